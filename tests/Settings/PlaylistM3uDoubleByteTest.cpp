// The playlist editor's "m3u" test on a double-byte code page (932 here): a file is read as a playlist only when its
// last three characters are "m", "3" and "u"; a name whose last double-byte character has 'm' as its second byte,
// followed by "3u", is a music file like any other.
#include "CPlaylistDlg.h"
#include "SettingsTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
class PlaylistM3uDoubleByteTest : public SettingsTest
{
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        GetSettingsLocations().pathCodePage = 932;
        m_Music = EmptyFolder("music");
        WriteFile(m_Music + "\\c.wav", "x");
    }
    void TearDown() override
    {
        if (m_pDialog && m_pDialog->IsWindow())
            DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
        SettingsTest::TearDown();
    }

    std::string m_Music;
    std::unique_ptr<CPlaylistDlg> m_pDialog;
};
} // namespace

TEST_F(PlaylistM3uDoubleByteTest, OnlyAnMOfItsOwnBeforeThe3uMakesAPlaylist)
{
    const struct
    {
        const char* what;
        std::string name;
        bool playlist;
    } cases[] = {
        // U+30E0 in code page 932 is 0x83 0x6D: its second byte is 'm'.
        {"a katakana Mu before 3u", "\x83m3u", false},
        {"the same at the end of a longer name", "song \x83\x41\x83m3u", false},
        // U+30A2 is 0x83 0x41: the 'm' after it is a character of its own.
        {"an m of its own after a double-byte character", "\x83\x41m3u", true},
        {"a playlist with its extension", "list.m3u", true},
        {"upper case is no playlist", "LIST.M3U", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = m_Music + "\\" + c.name;
        // Read as a playlist, the file gives the music file it names.
        ASSERT_TRUE(WriteFile(path, "#EXTM3U\r\nc.wav\r\n"));
        m_pDialog = std::make_unique<CPlaylistDlg>("Tarnwick 3D Screensaver");
        ASSERT_NE(m_pDialog->Create(nullptr), nullptr);
        Pump();
        m_pDialog->AddEntry(path);
        const std::vector<std::string> expected = {c.playlist ? m_Music + "\\c.wav" : path};
        EXPECT_EQ(m_pDialog->GetEntries(), expected);
        DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
    }
}
