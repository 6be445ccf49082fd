#pragma once
// The user's own music: an ordered list of file paths, read from playlist text (one path a line, "#" lines and
// empty lines skipped, paths that name nothing dropped) and written back as one path a line.
#include <string>
#include <vector>

class Playlist
{
  public:
    // Lines at most this long are read from a playlist file; a longer line ends the reading.
    static const size_t kMaxFileLine = 2022;

    // The lines of playlist text that name entries: split at line feeds and at carriage return and line feed (any
    // other carriage return stays in its line), empty lines and "#" lines skipped. The player and the settings program
    // read the stored list through this.
    static std::vector<std::string> SplitPlaylistText(const std::string& text);
    // Appends each kept line, as base + line when that exists, else as the line when that exists; true when the
    // playlist then holds any entry.
    bool ParsePlaylist(const std::string& baseFolder, const std::string& text);
    bool ReadPlaylistFile(const std::string& path);
    void WritePlaylistFile(const std::string& path) const;
    void GetPlaylistText(std::string& text) const;
    int GetPlaylistSize() const { return static_cast<int>(m_Entries.size()); }
    std::string GetPlaylistItem(int index) const;
    void AddPlaylistItem(const std::string& entry) { m_Entries.push_back(entry); }
    void RemovePlaylistItem(int index);

    // Whether an entry plays as an Ogg Vorbis track: it ends in exactly "ogg".
    static bool IsOggEntry(const std::string& entry);

  private:
    std::vector<std::string> m_Entries;
};
