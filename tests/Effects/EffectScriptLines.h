#pragma once
// What the effect script tests look for in the log, and one expansion of a meta text through a manager's state.
#include "Engine/CLuaMetaText.h"
#include "Engine/EffectManager.h"
#include "MemoryStorage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>

inline const char* const kLibraryWorkLine =
    "Error: effect script spent more than 200000000 steps in library calls; stopped";
inline const char* const kInstructionsLine = "Error: effect script ran more than 200000000 instructions; stopped";
inline const char* const kTimeLine = "Error: effect script ran longer than 2000 ms; stopped";
inline const char* const kMemoryLine = "Error: effect script used more than 32 MB of memory; stopped";
inline const char* const kLogCapLine = "Error: effect script logged more than 64 KB; the rest is not logged\n";

inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The text one expansion of a meta text prints, run in the manager's script state without variables.
inline std::string ExpandMetaText(EffectManager& manager, const std::string& text)
{
    CLuaMetaText meta;
    meta.SetScriptState(&manager.GetScriptState());
    meta.SetText(text.data(), text.size());
    meta.Parse();
    const EffectStaticVariables none;
    meta.Update(&none);
    return meta.GetResult();
}

// Expansions through a manager over a storage in memory; each keeps what the log gained.
class EffectScriptExpansionTest : public testing::Test
{
  protected:
    EffectScriptExpansionTest() : manager(&storage) {}

    std::string Expand(const std::string& text)
    {
        LogWatch watch;
        const std::string result = ExpandMetaText(manager, text);
        log = watch.Added();
        return result;
    }

    MemoryStorage storage;
    EffectManager manager;
    std::string log;
};
