#pragma once
// Text files from storage, as lists of lines.
#include "Engine/CMainStorage.h"
#include "Engine/Log.h"

#include <string>
#include <vector>

// Splits at every "\n" and every "\r": each one ends an entry, so CR LF leaves an empty entry between two lines
// and a final line break an empty last entry.
void SplitStringsFileText(const char* data, size_t size, std::vector<std::string>& lines);

// Reads the named file from `storage` (anything with OpenFile and CloseFile whose files have GetSize and Read,
// such as the main storage) and replaces `lines` by its lines. An empty or missing file leaves `lines` as it was.
// Returns whether the file was there.
template <class TStorage> bool LoadStringsFile(TStorage& storage, const char* name, std::vector<std::string>& lines)
{
    auto* file = storage.OpenFile(name);
    if (!file)
    {
        LogPrintf(&g_MainLog, "Error: Failed to open strings file name \"%s\".\n", name);
        return false;
    }
    const int size = file->GetSize();
    if (size > 0)
    {
        std::string text(static_cast<size_t>(size), '\0');
        file->Read(text.data(), size);
        lines.clear();
        SplitStringsFileText(text.data(), text.size(), lines);
    }
    storage.CloseFile(file);
    return true;
}

// The usual form: through the main storage.
inline bool LoadStringsFile(const char* name, std::vector<std::string>& lines)
{
    return LoadStringsFile(*Storage::GetMainStorage(), name, lines);
}
