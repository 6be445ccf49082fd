#include "SettingsPlaylist.h"

#include "Engine/Playlist.h"

#include <windows.h>

namespace SettingsPlaylist
{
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
    // The player's own line reading, so that both programs see the same lines in one stored value.
    for (const std::string& line : ::Playlist::SplitPlaylistText(text))
        playlist.push_back(line);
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
