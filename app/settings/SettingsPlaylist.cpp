#include "SettingsPlaylist.h"

#include <windows.h>

#include <fstream>
#include <sstream>

namespace SettingsPlaylist
{
namespace
{
bool FileExists(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The lines of a text without their line ends; a "\r" before the "\n" belongs to the line end.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}
} // namespace

bool ParsePlaylist(Playlist& playlist, const std::string& baseFolder, const std::string& text)
{
    bool added = false;
    for (const std::string& line : SplitLines(text))
    {
        if (line.empty() || line[0] == '#')
            continue;
        if (!baseFolder.empty() && FileExists(baseFolder + line))
        {
            playlist.push_back(baseFolder + line);
            added = true;
        }
        else if (FileExists(line))
        {
            playlist.push_back(line);
            added = true;
        }
    }
    return added;
}

void ParseStoredPlaylist(Playlist& playlist, const std::string& text)
{
    for (const std::string& line : SplitLines(text))
    {
        if (!line.empty() && line[0] != '#')
            playlist.push_back(line);
    }
}

bool ReadPlaylistFile(const std::string& path, Playlist& playlist)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    size_t slash = path.find_last_of('\\');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return ParsePlaylist(playlist, folder, text.str());
}

std::string GetPlaylistText(const Playlist& playlist)
{
    std::string text;
    for (const std::string& item : playlist)
        text += item + "\n";
    return text;
}

size_t GetPlaylistSize(const Playlist& playlist)
{
    return playlist.size();
}

std::string GetPlaylistItem(const Playlist& playlist, size_t index)
{
    return index < playlist.size() ? playlist[index] : std::string();
}

void AddPlaylistItem(Playlist& playlist, const std::string& text)
{
    playlist.push_back(text);
}

void RemovePlaylistItem(Playlist& playlist, size_t index)
{
    if (index < playlist.size())
        playlist.erase(playlist.begin() + static_cast<std::ptrdiff_t>(index));
}
} // namespace SettingsPlaylist
