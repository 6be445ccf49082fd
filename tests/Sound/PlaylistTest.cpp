/*
 * Checks how playlist text becomes entries and goes back to text, using empty files on disk
 * because parsing keeps only lines that name something existing. The table-driven tests feed text
 * to the parser, the line splitter and the extension check; the later ones go through the text,
 * file and registry-style routes. Each test that needs files makes its own folder helper first,
 * and the full paths it yields go into both the input and the expected entries.
 */
#include "SoundTestSupport.h"

#include "Engine/Playlist.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// A folder of its own under the run folder, with a few files to name; its full path ends in a backslash.
struct PlaylistFolder
{
    // Can run again for each test: an existing folder only makes CreateDirectoryA fail, which is
    // ignored, and the files are rewritten empty. The trailing backslash survives
    // GetFullPathNameA, so a file name can be appended directly.
    PlaylistFolder()
    {
        char full[MAX_PATH];
        CreateDirectoryA("playlists", nullptr);
        GetFullPathNameA("playlists\\", MAX_PATH, full, nullptr);
        folder = full;
        for (const char* name : {"a.ogg", "b.mp3", "c.OGG", " blank.ogg", "local.ogg"})
            Touch(folder + name);
        // Lies in the run folder and not in the playlist folder, so a lookup under the base misses
        // it and only the bare name finds it.
        Touch("here.ogg");
    }
    static void Touch(const std::string& path)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f)
            std::fclose(f);
    }
    std::string folder;
};

std::vector<std::string> Entries(const Playlist& playlist)
{
    std::vector<std::string> entries;
    for (int i = 0; i < playlist.GetPlaylistSize(); ++i)
        entries.push_back(playlist.GetPlaylistItem(i));
    return entries;
}
} // namespace

TEST(Playlist, ParsingKeepsExistingEntriesInOrder)
{
    PlaylistFolder files;
    const std::string f = files.folder;
    // Entries are expected in text order, each spelled as the path that was found: with the base
    // folder, "a.ogg" becomes the full path, while "here.ogg" stays bare. In the blank case "
    // a.ogg" is dropped because the blank is not trimmed and no file has that name.
    const struct
    {
        const char* what;
        std::string base;
        std::string text;
        std::vector<std::string> entries;
    } cases[] = {
        {"comment, ogg, empty line, mp3",
         "",
         "# my music\n" + f + "a.ogg\n\n" + f + "b.mp3\n",
         {f + "a.ogg", f + "b.mp3"}},
        {"relative to the base folder", f, "a.ogg\nb.mp3", {f + "a.ogg", f + "b.mp3"}},
        {"relative to the current folder when not in the base", f, "here.ogg\n", {"here.ogg"}},
        {"missing files are dropped", f, "gone.ogg\n" + f + "gone.mp3\n", {}},
        {"a blank is part of the name", f, " blank.ogg\n a.ogg\n", {f + " blank.ogg"}},
        {"a hash inside a line is kept", "", "#" + f + "a.ogg\n", {}},
        {"a carriage return ends a line with the line feed",
         "",
         f + "a.ogg\r\n" + f + "b.mp3\r\n",
         {f + "a.ogg", f + "b.mp3"}},
        {"a carriage return inside a line stays in it", "", f + "a.ogg\rb\n", {}},
        {"a carriage return alone ends no line", "", f + "a.ogg\r" + f + "b.mp3\n", {}},
        {"a carriage return at the very end stays in its line", "", f + "a.ogg\r\n" + f + "b.mp3\r", {f + "a.ogg"}},
        {"folders count as existing", "", f + "\n", {f}},
        {"consecutive separators", f, "\n\n\na.ogg\n\n", {f + "a.ogg"}},
    };
    for (const auto& c : cases)
    {
        // A new playlist for each case, since parsing adds to what is already there and the result
        // depends on it.
        Playlist playlist;
        EXPECT_EQ(!c.entries.empty(), playlist.ParsePlaylist(c.base, c.text)) << c.what;
        EXPECT_EQ(c.entries, Entries(playlist)) << c.what;
    }
}

// Only one carriage return goes with the line feed: "a\r\r\nb\r" gives "a\r" and "b\r". Empty
// lines and lines starting with a hash are left out, so "\r\n\r\n#c\r\nd\r\r" gives just "d\r\r".
TEST(Playlist, LinesEndAtLineFeedsAndCarriageReturnLineFeeds)
{
    const struct
    {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nb\r\nc", {"a", "b", "c"}},     {"a\rb\r", {"a\rb\r"}}, {"a\r\r\nb\r", {"a\r", "b\r"}},
        {"\r\n\r\n#c\r\nd\r\r", {"d\r\r"}}, {"\r", {"\r"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.lines, Playlist::SplitPlaylistText(c.text)) << c.text;
}

// The last three characters decide, with no dot needed, so "ogg" alone counts; "og" and the empty
// string are too short and must give false.
TEST(Playlist, EntriesBecomeOggTracksOnlyForLowerCaseOgg)
{
    const struct
    {
        const char* entry;
        bool ogg;
    } cases[] = {{"x.ogg", true}, {"x.OGG", false}, {"x.mp3", false}, {"og", false}, {"ogg", true}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.ogg, Playlist::IsOggEntry(c.entry)) << c.entry;
}

TEST(Playlist, ParsingIntoAFilledPlaylistIsTrueEvenWhenNothingIsAdded)
{
    Playlist playlist;
    // Added without a check that such a file exists, unlike a parsed line.
    playlist.AddPlaylistItem("kept as given");
    EXPECT_TRUE(playlist.ParsePlaylist("", "# nothing\n"));
    EXPECT_EQ(1, playlist.GetPlaylistSize());
}

TEST(Playlist, TextRoundTripsAndItemsCanBeRemoved)
{
    PlaylistFolder files;
    Playlist playlist;
    playlist.AddPlaylistItem(files.folder + "a.ogg");
    playlist.AddPlaylistItem(files.folder + "b.mp3");
    playlist.AddPlaylistItem(files.folder + "c.OGG");
    std::string text;
    playlist.GetPlaylistText(text);
    EXPECT_EQ(files.folder + "a.ogg\n" + files.folder + "b.mp3\n" + files.folder + "c.OGG\n", text);
    Playlist again;
    again.ParsePlaylist("", text);
    EXPECT_EQ(Entries(playlist), Entries(again));
    again.RemovePlaylistItem(1);
    // After the first removal two entries are left, so index 7 is out of range and must change
    // nothing.
    again.RemovePlaylistItem(7);
    EXPECT_EQ((std::vector<std::string>{files.folder + "a.ogg", files.folder + "c.OGG"}), Entries(again));
    EXPECT_EQ("", again.GetPlaylistItem(-1));
}

TEST(Playlist, FilesReadRelativeToTheirFolderAndStopAtAnOverlongLine)
{
    PlaylistFolder files;
    const std::string path = files.folder + "list.m3u";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("# list\r\nlocal.ogg\r\nb.mp3\r\n", f);
    // Reading ends at this line, which is why a.ogg after it is not listed although the file
    // exists.
    std::fputs((std::string(2023, 'x') + "\r\n").c_str(), f);
    std::fputs("a.ogg\r\n", f);
    std::fclose(f);
    Playlist playlist;
    EXPECT_TRUE(playlist.ReadPlaylistFile(path));
    EXPECT_EQ((std::vector<std::string>{files.folder + "local.ogg", files.folder + "b.mp3"}), Entries(playlist));

    // Written back, one entry a line.
    const std::string written = files.folder + "written.m3u";
    playlist.WritePlaylistFile(written);
    Playlist reread;
    EXPECT_TRUE(reread.ReadPlaylistFile(written));
    EXPECT_EQ(Entries(playlist), Entries(reread));
}

TEST(Playlist, MissingFileGivesAnEmptyPlaylist)
{
    Playlist playlist;
    EXPECT_FALSE(playlist.ReadPlaylistFile("no such folder\\no such list.m3u"));
    EXPECT_EQ(0, playlist.GetPlaylistSize());
}

TEST(Playlist, RegistryTextParsesWithAnEmptyBase)
{
    PlaylistFolder files;
    const std::string value = files.folder + "a.ogg\n" + files.folder + "gone.ogg\n" + files.folder + "b.mp3\n";
    Playlist playlist;
    EXPECT_TRUE(playlist.ParsePlaylist("", value));
    EXPECT_EQ(2, playlist.GetPlaylistSize());
}
