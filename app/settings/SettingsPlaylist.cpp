#include "SettingsPlaylist.h"

#include "Engine/Playlist.h"

#include <windows.h>

namespace SettingsPlaylist
{
namespace
{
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
    ::Playlist parsed;
    const bool added = parsed.ParsePlaylist(baseFolder, text);
    for (int i = 0; i < parsed.GetPlaylistSize(); ++i)
        playlist.push_back(parsed.GetPlaylistItem(i));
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
    // The player's own reader, so that a list file adds here exactly what the player would play from it.
    ::Playlist parsed;
    const bool added = parsed.ReadPlaylistFile(path);
    for (int i = 0; i < parsed.GetPlaylistSize(); ++i)
        playlist.push_back(parsed.GetPlaylistItem(i));
    return added;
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
