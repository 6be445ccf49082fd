/*
 * Manages effects, which hold techniques and the texture maps they are meant for, and builds them
 * from XML or from meta effect text. LoadMetaEffect reads only the name and condition;
 * MakeMetaEffectWithoutStaticVariables later expands the text where needed and CompileExpandedText
 * reads the techniques from the result. LoadFile reads a plain effect in one step.
 * FindValidTechnique then tries the techniques on the device, and the TryCopy functions turn a
 * lack of memory into a false result.
 */
#include "Engine/Effect.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/EffectLuaState.h"
#include "Engine/EffectXmlReader.h"
#include "Engine/Log.h"
#include "Engine/XmlUtils.h"

#include <tinyxml.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

// The stored copy gets the effect's name, not the caller's object, so m_Name should be set before
// techniques are added.
void Effect::AddTechnique(const Technique& technique)
{
    m_Techniques.push_back(technique);
    m_Techniques.back().SetEffectName(m_Name.c_str());
}

void Effect::AddConditionTexture(const char* mapName, const char* type)
{
    // A null pointer becomes an empty string, because a std::string must not be built from null.
    m_ConditionTextures.push_back({mapName ? mapName : "", type ? type : ""});
}

// Order does not matter, but the counts must agree: conditions A and B match the maps B, A, but
// not A alone or A, B, C.
bool Effect::MatchesConditionTextures(const std::vector<std::string>& maps) const
{
    if (maps.size() != m_ConditionTextures.size())
        return false;
    for (const ConditionTexture& texture : m_ConditionTextures)
        if (std::find(maps.begin(), maps.end(), texture.mapName) == maps.end())
            return false;
    return true;
}

// Appends to maps without clearing it, so the caller can collect the names of several effects.
void Effect::GetConditionTextures(std::vector<std::string>& maps) const
{
    for (const ConditionTexture& texture : m_ConditionTextures)
        maps.push_back(texture.mapName);
}

// Leaves m_MetaText alone, as LoadMetaEffect has already filled it when it calls this.
void Effect::ClearForMeta()
{
    m_Name.clear();
    m_Techniques.clear();
    m_ConditionTextures.clear();
    m_bMeta = true;
}

bool Effect::LoadMetaEffect(const char* text, size_t length)
{
    m_MetaText.SetText(text, length);
    m_MetaText.Parse();
    // Text without blocks is refused before the clearing, so the effect keeps its name and
    // techniques, though its meta text has already been replaced.
    if (!m_MetaText.HasBlocks())
        return false;
    ClearForMeta();
    ParseMetaEffect(*this, "Name");
    ParseMetaEffect(*this, "Condition");
    return true;
}

// A line break ends the search for the close tag, as "." of a pattern would not cross it; the plain search
// keeps long texts off the recursive matcher. A tag with no close tag before its line's end leaves none for a later
// tag of that line either, so the search goes on at the next line: each byte is looked at a bounded number of times.
bool FindOneLineBlock(const std::string& text, const std::string& name, size_t from, size_t* start, size_t* end)
{
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    const std::string_view whole(text);
    size_t position = from;
    while (position <= text.size())
    {
        const size_t tag = text.find(open, position);
        if (tag == std::string::npos)
            return false;
        const size_t body = tag + open.size();
        const size_t lineEnd = text.find_first_of("\r\n", body);
        const size_t lineLength = (lineEnd == std::string::npos ? text.size() : lineEnd) - body;
        // For <Name>Fog</Name> at the start of a text, body is 6 and the line length 10; the close
        // tag is found at 3, so the end is 6 + 3 + 7 = 16, just past the tag.
        const size_t closeAt = whole.substr(body, lineLength).find(close);
        if (closeAt != std::string_view::npos)
        {
            *start = tag;
            *end = body + closeAt + close.size();
            return true;
        }
        if (lineEnd == std::string::npos)
            return false;
        position = lineEnd;
    }
    return false;
}

// Reads the first block of the given name and hands it to XML parsing; if there is none, the
// effect is left as it is.
void ParseMetaEffect(Effect& effect, const std::string& blockName)
{
    EffectXmlReader reader;
    reader.SetEffect(&effect);
    const std::string& text = effect.m_MetaText.GetText();
    size_t start = 0;
    size_t end = 0;
    if (!FindOneLineBlock(text, blockName, 0, &start, &end))
        return;
    // The range includes both tags, so the block is a complete XML element and can be parsed on
    // its own.
    const std::string block = text.substr(start, end - start);
    if (blockName == "Name")
    {
        TiXmlDocument document;
        ParseXmlDocument(document, block, TIXML_DEFAULT_ENCODING, "meta effect");
        TiXmlNode* first = document.FirstChild();
        effect.m_Name = (first && first->ToElement()) ? GetElementText(first->ToElement()) : std::string();
    }
    else if (blockName == "Condition")
    {
        TiXmlDocument document;
        ParseXmlDocument(document, block, TIXML_DEFAULT_ENCODING, "meta effect");
        TiXmlNode* first = document.FirstChild();
        if (first && first->ToElement())
            reader.ReadCondition(first->ToElement());
    }
    else
        LogPrintf(&g_MainLog, "Error: unknown block name '%s' in meta effect \n", blockName.c_str());

    size_t secondStart = 0;
    size_t secondEnd = 0;
    // The search starts behind the first block. Only a repeated Condition is logged, and its
    // content is not used.
    if (FindOneLineBlock(text, blockName, end, &secondStart, &secondEnd) && blockName == "Condition")
        LogPrintf(&g_MainLog, "Error: second %s block in meta effect \n", blockName.c_str());
}

// Needs the meta text to be expanded already. The old lists are cleared first, so compiling again
// does not add the techniques twice.
void Effect::CompileExpandedText()
{
    EffectXmlReader reader;
    m_ConditionTextures.clear();
    m_Techniques.clear();
    const std::string& text = m_MetaText.GetResult();
    // Reading copies the expanded text more than once; a text too large for that leaves the effect without
    // techniques rather than ending the process.
    try
    {
        reader.Load(text.c_str(), text.size(), this);
        if (!reader.GetMessageList().empty())
        {
            // The scripts decide how many messages there are: they share the log's bounded share of an expansion.
            EffectScriptBudget share;
            EffectScriptLogEntry heading;
            heading.Printf("Messages on load meta effect %s:\n", m_Name.c_str());
            if (heading.Write())
            {
                for (const std::string& message : reader.GetMessageList())
                {
                    EffectScriptLogEntry entry;
                    entry.Printf("%s\n", message.c_str());
                    // Once the log refuses an entry, the remaining messages are dropped.
                    if (!entry.Write())
                        break;
                }
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        SetCompiledWithoutTechniques();
        LogPrintf(&g_MainLog, "FAILED to read meta effect %s: out of memory\n", m_Name.c_str());
    }
    // Set after a failure too, so the same text is not read again on each call.
    m_bCompiled = true;
}

void Effect::SetCompiledWithoutTechniques()
{
    m_Techniques.clear();
    m_ConditionTextures.clear();
    m_bCompiled = true;
}

namespace
{
EffectCopyHook g_EffectCopyHook = nullptr;
// The copies below allocate first and then move, which must not fail half way.
static_assert(std::is_nothrow_move_assignable<Effect>::value, "an effect moves without throwing");
static_assert(std::is_nothrow_move_assignable<Technique>::value, "a technique moves without throwing");
} // namespace

void SetEffectCopyHook(EffectCopyHook hook)
{
    g_EffectCopyHook = hook;
}

// On false the target is unchanged, since it is written only after the copy is complete.
// Exceptions other than bad_alloc pass through to the caller.
bool TryCopyEffect(Effect& target, const Effect& source)
{
    try
    {
        if (g_EffectCopyHook)
        {
            size_t passes = 0;
            for (std::int32_t i = 0; i < source.GetTechniqueCount(); ++i)
                passes += size_t(source.GetTechnique(i).GetPassCount());
            // Called inside the try block, so a hook that throws bad_alloc makes the copy fail
            // like a real lack of memory. Techniques with 3 and 1 passes report 4.
            g_EffectCopyHook(source.GetName(), passes);
        }
        Effect copy(source);
        target = std::move(copy);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// Gives the same guarantee as TryCopyEffect for a single technique.
bool TryCopyTechnique(Technique& target, const Technique& source)
{
    try
    {
        if (g_EffectCopyHook)
            g_EffectCopyHook(source.GetEffectName(), size_t(source.GetPassCount()));
        Technique copy(source);
        target = std::move(copy);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

void MakeMetaEffectWithoutStaticVariables(Effect* effect, const EffectStaticVariables* variables)
{
    if (!effect || !effect->IsMetaEffect())
        return;
    // The reader's messages on an expanded text share the expansion's share of the log.
    std::optional<EffectScriptBudget> budget;
    // The variables count only for the first expansion; text that is already expanded is kept.
    if (!effect->GetMetaText().IsExpanded())
    {
        budget.emplace();
        // Clearing the flag makes the check at the end compile the new text.
        effect->ClearCompiled();
        const EffectStaticVariables empty;
        if (!effect->GetMetaText().Update(variables ? variables : &empty).empty())
            LogPrintf(&g_MainLog, "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    }
    if (!effect->IsCompiled())
        effect->CompileExpandedText();
}

// Returns the first technique whose passes all validate; one without passes counts as valid.
// Without a device, techniques with passes fail. The reference points into m_Techniques and ends
// when that list changes.
Technique& Effect::FindValidTechnique()
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    IDirect3DDevice9* device = cache->GetDevice();
    for (Technique& technique : m_Techniques)
    {
        bool valid = true;
        for (std::int32_t i = 0; i < technique.GetPassCount() && valid; ++i)
        {
            // Each pass is tried between a push and a pop, so its states do not leak into the next
            // trial or the caller's rendering.
            cache->PushStates();
            if (technique.GetPrePassFunction())
                technique.GetPrePassFunction()(technique);
            technique.GetPass(i).Apply();
            DWORD passes = 0;
            valid = device && SUCCEEDED(device->ValidateDevice(&passes));
            cache->PopStates();
        }
        if (valid)
            return technique;
    }
    LogPrintf(&g_MainLog, "Error: Can't find valid technique in effect %s\n", m_Name.c_str());
    // One object shared by all effects that find nothing, so callers should not modify it.
    static Technique empty;
    return empty;
}

// A null path or an unreadable file returns false before the reader touches the effect.
bool Effect::LoadFile(const char* path)
{
    TiXmlDocument document;
    if (!path || !LoadXmlDocumentFile(document, path, TIXML_DEFAULT_ENCODING, "effect description"))
        return false;
    EffectXmlReader reader;
    reader.SetEffect(this);
    return reader.ReadDocument(&document);
}
