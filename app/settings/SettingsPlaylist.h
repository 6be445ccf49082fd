#pragma once
// The playlist dialog's list: parsing and list files go through the engine's playlist reader; the stored list is
// kept as the user left it.
#include <string>
#include <vector>

namespace SettingsPlaylist
{
typedef std::vector<std::string> Playlist;

// Appends base folder + line, or the line itself, for each line naming an existing file; true when any was.
bool ParsePlaylist(Playlist& playlist, const std::string& baseFolder, const std::string& text);
// Appends every line that is not empty and not a comment, whether its file is there now or not.
void ParseStoredPlaylist(Playlist& playlist, const std::string& text);
// Reads a playlist file, relative names taken against its folder; a file that cannot be read adds nothing.
bool ReadPlaylistFile(const std::string& path, Playlist& playlist);
std::string GetPlaylistText(const Playlist& playlist);
size_t GetPlaylistSize(const Playlist& playlist);
std::string GetPlaylistItem(const Playlist& playlist, size_t index);
void AddPlaylistItem(Playlist& playlist, const std::string& text);
void RemovePlaylistItem(Playlist& playlist, size_t index);
} // namespace SettingsPlaylist
