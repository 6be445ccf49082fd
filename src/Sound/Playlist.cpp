#include "Engine/Playlist.h"

#include "Engine/SystemUtils.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace
{
bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
} // namespace

std::vector<std::string> Playlist::SplitPlaylistText(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size())
    {
        const size_t feed = text.find('\n', start);
        const size_t end = feed == std::string::npos ? text.size() : feed;
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // A stored value written with CR LF line ends lists the same files as one with line feeds. Only a line
        // feed ends a line: a carriage return anywhere else stays in it, also at the very end of the text.
        if (feed != std::string::npos && !line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        lines.push_back(line);
    }
    return lines;
}

bool Playlist::ParsePlaylist(const std::string& baseFolder, const std::string& text)
{
    for (const std::string& line : SplitPlaylistText(text))
    {
        if (Exists(baseFolder + line))
            m_Entries.push_back(baseFolder + line);
        else if (Exists(line))
            m_Entries.push_back(line);
    }
    return !m_Entries.empty();
}

bool Playlist::ReadPlaylistFile(const std::string& path)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rt");
    if (file)
    {
        // Room for the longest line, its line feed and one character more that shows a line is too long.
        char line[kMaxFileLine + 2];
        while (std::fgets(line, sizeof(line), file))
        {
            size_t length = std::strlen(line);
            if (length > 0 && line[length - 1] == '\n')
                line[--length] = 0;
            if (length > kMaxFileLine)
                break;
            text.append(line, length);
            text += "\n";
        }
        std::fclose(file);
    }
    return ParsePlaylist(PathFolder(path), text);
}

void Playlist::WritePlaylistFile(const std::string& path) const
{
    FILE* file = std::fopen(path.c_str(), "wt");
    if (!file)
        return;
    for (const std::string& entry : m_Entries)
        std::fprintf(file, "%s\n", entry.c_str());
    std::fclose(file);
}

void Playlist::GetPlaylistText(std::string& text) const
{
    for (const std::string& entry : m_Entries)
        text += entry + "\n";
}

std::string Playlist::GetPlaylistItem(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_Entries.size())
        return std::string();
    return m_Entries[static_cast<size_t>(index)];
}

void Playlist::RemovePlaylistItem(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < m_Entries.size())
        m_Entries.erase(m_Entries.begin() + index);
}

bool Playlist::IsOggEntry(const std::string& entry)
{
    return entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0;
}
