/*
 * Drives the playlist dialog with the messages a user's clicks would cause and compares three
 * things: the lines in the list control, the dialog's entries and the stored PlayList value. The
 * stored text is read when the dialog opens and written back on OK. Files are added through
 * m_System.chooseFiles, which Answer fills with a function that replies as the system's open-file
 * dialog would. The last test calls the parsing functions directly, without a window.
 */
#include "CPlaylistDlg.h"
#include "SettingsPlaylist.h"
#include "SettingsTestSupport.h"
#include "Support/StoredPlaylists.h"

#include <commctrl.h>

#include <cstring>
#include <memory>

namespace
{
class PlaylistDialogTest : public SettingsTest
{
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        m_Music = EmptyFolder("music");
        // The content does not matter for these files, as the cases add them by name; a playlist
        // that is to be read gets its lines in the case itself.
        for (const char* name : {"a.ogg", "b.mp3", "c.wav", "d.ogg", "e.mid", "b.pls", "A.M3U"})
            WriteFile(m_Music + "\\" + name, "x");
    }

    void TearDown() override
    {
        // A case may have closed the window already. If it is still open it goes before the object
        // that owns it, and the base class cleans up last.
        if (m_pDialog && m_pDialog->IsWindow())
            DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
        SettingsTest::TearDown();
    }

    CPlaylistDlg& Open()
    {
        // A second call replaces the earlier dialog object, so its window has to be closed by
        // then.
        m_pDialog = std::make_unique<CPlaylistDlg>("Tarnwick 3D Screensaver");
        EXPECT_NE(m_pDialog->Create(nullptr), nullptr);
        Pump();
        return *m_pDialog;
    }

    HWND List() const { return GetDlgItem(m_pDialog->m_hWnd, 1053); }
    // Reads the text back from the control itself, so a difference between what is shown and what
    // GetEntries holds would come to light.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> items;
        int count = static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
        {
            wchar_t text[1024] = {};
            LVITEMW item = {};
            item.iSubItem = 0;
            item.pszText = text;
            item.cchTextMax = 1024;
            SendMessageW(List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            items.push_back(CWindow::Narrow(text));
        }
        return items;
    }
    void Press(int id)
    {
        // This is the message of a real click: the control's number in the low word, BN_CLICKED in
        // the high word and the control's handle in lParam. SendMessageW returns after the handler
        // has finished, so the result can be checked at once.
        SendMessageW(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(m_pDialog->m_hWnd, id)));
        Pump();
    }
    std::string M(const char* name) const { return m_Music + "\\" + name; }

    // The next open-file answer: one full path, or a folder and names as a multiple choice.
    void Answer(const std::string& folder, const std::vector<std::string>& names)
    {
        // Folder and names are captured by value, because the function runs after Answer has
        // returned. It stays in place until replaced, so every later press of 1054 gets the same
        // answer.
        m_System.chooseFiles = [folder, names, this](OPENFILENAMEA& request) {
            m_LastFilter.assign(request.lpstrFilter, 0);
            const char* f = request.lpstrFilter;
            // The filter is a row of null-terminated strings closed by an empty one. Each null
            // becomes "|", so the pair for MP3 reads "MP3 (*.mp3)|*.mp3|".
            while (*f)
            {
                m_LastFilter.append(f).push_back('|');
                f += std::strlen(f) + 1;
            }
            m_LastFlags = request.Flags;
            std::string answer = folder;
            if (names.size() == 1 && folder.empty())
            {
                answer = names[0];
                // For one file the buffer holds the full path and the offset points to the name:
                // in "C:\m\e.mid" the last backslash is at 4, so the offset is 5.
                request.nFileOffset = static_cast<WORD>(answer.find_last_of('\\') + 1);
            }
            else
            {
                // For several files the buffer holds the folder, a null, then each name with its
                // null, and one more null at the end. The offset points behind the first null: the
                // folder "C:\m" has 4 characters, which gives 5.
                request.nFileOffset = static_cast<WORD>(folder.size() + 1);
                answer.push_back('\0');
                for (const std::string& name : names)
                    answer.append(name).push_back('\0');
            }
            answer.push_back('\0');
            EXPECT_LT(answer.size(), request.nMaxFile);
            std::memcpy(request.lpstrFile, answer.data(), answer.size());
            return true;
        };
    }

    std::string m_Music;
    std::string m_LastFilter;
    DWORD m_LastFlags = 0;
    std::unique_ptr<CPlaylistDlg> m_pDialog;
};

TEST_F(PlaylistDialogTest, StoredLinesAreShownAndKeptEvenWhenTheirFileIsAway)
{
    const std::string stored = M("a.ogg") + "\n# a comment\n\nX:\\unplugged\\song.mp3\n" + M("b.mp3") + "\n";
    ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "PlayList", stored));
    Open();
    const std::vector<std::string> expected = {M("a.ogg"), "X:\\unplugged\\song.mp3", M("b.mp3")};
    EXPECT_EQ(Shown(), expected);
    Press(IDOK);
    EXPECT_FALSE(m_pDialog->IsWindow());
    // Saving writes the entries and not the old text, so the comment and the empty line are gone.
    // The song on the missing drive stays, since stored lines are not tested for existence.
    EXPECT_EQ(Stored(Product(), "PlayList"), M("a.ogg") + "\nX:\\unplugged\\song.mp3\n" + M("b.mp3") + "\n");
}

TEST_F(PlaylistDialogTest, StoredValuesAreListedLineByLineWhateverTheirLineEnds)
{
    // The same table as the player's music choice: the dialog lists every line the player reads.
    for (const StoredPlaylistCase& c : StoredPlaylistCases(M("a.ogg"), M("b.mp3"), "X:\\away\\c.mp3"))
    {
        ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "PlayList", c.stored));
        Open();
        EXPECT_EQ(Shown(), c.lines) << c.what;
        EXPECT_EQ(m_pDialog->GetEntries(), c.lines) << c.what;
        // The stored value is read on opening, so each case needs a new dialog. Destroying the
        // window directly avoids the OK button, which would write the value.
        DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
    }
}

TEST_F(PlaylistDialogTest, AddsSeveralFilesExpandsM3uAndKeepsOtherPlaylistsWhole)
{
    // The playlist mixes a relative name, a full path, a missing file, a comment and an empty
    // line.
    WriteFile(M("list.m3u"), "#EXTM3U\r\nc.wav\r\n\r\nmissing.ogg\r\n" + M("d.ogg") + "\r\n");
    Open();
    Answer(m_Music, {"a.ogg", "list.m3u", "b.pls", "A.M3U"});
    Press(1054);
    // The playlist's two existing files take its place in the order, with "c.wav" completed by the
    // playlist's folder and "missing.ogg" dropped. "b.pls" and the upper-case "A.M3U" stay as
    // entries of their own.
    const std::vector<std::string> expected = {M("a.ogg"), M("c.wav"), M("d.ogg"), M("b.pls"), M("A.M3U")};
    EXPECT_EQ(Shown(), expected);
    EXPECT_EQ(m_pDialog->GetEntries(), expected);
    // Searching backwards from position 0 can match at the start only, so this tests how the
    // filter begins.
    EXPECT_EQ(m_LastFilter.rfind("All supported files (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)|"
                                 "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid|Playlist Files",
                                 0),
              0u);
    EXPECT_NE(m_LastFilter.find("|Playlist Files (*.m3u,*.pls)|*.m3u;*.pls|MP3 (*.mp3)|*.mp3|"), std::string::npos);
    EXPECT_NE(m_LastFilter.find("|MIDI File (*.mid)|*.mid|"), std::string::npos);
    EXPECT_EQ(m_LastFlags,
              static_cast<DWORD>(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT));

    // One file chosen; then the same again: no duplicate test.
    Answer("", {M("e.mid")});
    Press(1054);
    Press(1054);
    // Five entries from before and the same file twice make seven.
    EXPECT_EQ(Shown().size(), 7u);
    EXPECT_EQ(Shown().back(), M("e.mid"));
}

TEST_F(PlaylistDialogTest, FilesInADrivesRootGetOneBackslash)
{
    Open();
    Answer("C:\\", {"x.ogg", "y.ogg", "z.ogg"});
    Press(1054);
    // The folder already ends in a backslash, so joining must not add a second. The case creates
    // none of these files, so adding must not depend on their presence.
    const std::vector<std::string> expected = {"C:\\x.ogg", "C:\\y.ogg", "C:\\z.ogg"};
    EXPECT_EQ(Shown(), expected);
}

TEST_F(PlaylistDialogTest, CancelledChoiceChangesNothing)
{
    Open();
    m_System.chooseFiles = [](OPENFILENAMEA&) { return false; };
    Press(1054);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(PlaylistDialogTest, RemoveTakesEverySelectedItemAndKeepsTheOrder)
{
    Open();
    Answer(m_Music, {"a.ogg", "b.mp3", "c.wav", "d.ogg", "e.mid"});
    Press(1054);
    // Items 1 and 3 are "b.mp3" and "d.ogg". Once item 1 is gone, index 3 means "e.mid", so
    // removal has to allow for the shift or work from the end.
    for (int i : {1, 3})
    {
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    Press(1055);
    const std::vector<std::string> expected = {M("a.ogg"), M("c.wav"), M("e.mid")};
    EXPECT_EQ(Shown(), expected);
    EXPECT_EQ(m_pDialog->GetEntries(), expected);
    Press(IDOK);
    EXPECT_EQ(Stored(Product(), "PlayList"), M("a.ogg") + "\n" + M("c.wav") + "\n" + M("e.mid") + "\n");
}

TEST_F(PlaylistDialogTest, OkWithAnEmptyListStoresAnEmptyText)
{
    ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "PlayList", "# only a comment\n"));
    Open();
    EXPECT_TRUE(Shown().empty());
    Press(IDOK);
    // The comment in the old value does not survive: OK stores an empty text and does not leave
    // the value as it was.
    EXPECT_EQ(Stored(Product(), "PlayList"), "");
}

TEST_F(PlaylistDialogTest, CancelAndCloseWriteNothing)
{
    ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "PlayList", M("a.ogg") + "\n"));
    Open();
    Answer(m_Music, {"b.mp3", "c.wav"});
    Press(1054);
    Press(IDCANCEL);
    EXPECT_FALSE(m_pDialog->IsWindow());
    EXPECT_EQ(Stored(Product(), "PlayList"), M("a.ogg") + "\n");
    Open();
    // The answer set above is still in place, so this adds the two files again before the window
    // is closed by WM_CLOSE, which must discard them as Cancel does.
    Press(1054);
    SendMessageW(m_pDialog->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(Stored(Product(), "PlayList"), M("a.ogg") + "\n");
}

TEST_F(PlaylistDialogTest, RefusedWriteIsReportedAndTheDialogStays)
{
    Open();
    Answer(m_Music, {"a.ogg", "b.mp3"});
    Press(1054);
    // The root is replaced by a number that is no open key once the entries are in, so it is the
    // write on OK that fails.
    GetSettingsLocations().productRoot = reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x7654));
    Press(IDOK);
    ASSERT_EQ(m_System.boxes.size(), 1u);
    EXPECT_EQ(m_System.boxes[0].caption, "Error!");
    EXPECT_TRUE(m_pDialog->IsWindow());
    // The entries are still listed after the failure, so nothing the user chose is lost.
    EXPECT_EQ(Shown().size(), 2u);
}

TEST_F(PlaylistDialogTest, DialogTextsAreTranslated)
{
    // The language is chosen before the dialog is opened, so that its controls get German texts
    // from the start.
    GetLanguageTexts().SelectLanguage("de");
    Open();
    EXPECT_EQ(CWindow::GetText(GetDlgItem(m_pDialog->m_hWnd, IDCANCEL)), "Abbrechen");
}

TEST(SettingsPlaylist, ParsingSkipsCommentsEmptyLinesAndMissingFiles)
{
    using namespace SettingsPlaylist;
    Playlist playlist;
    // This parser drops files that do not exist and returns false when no entry is gained.
    EXPECT_FALSE(ParsePlaylist(playlist, "", "\n#x\n\nZ:\\surely\\not\\there.ogg\n"));
    EXPECT_TRUE(playlist.empty());
    // The stored form keeps lines without looking for the files. The "\r" is cut from "a", and the
    // last line counts although it has no line end.
    ParseStoredPlaylist(playlist, "a\r\n#b\n\nc");
    EXPECT_EQ(playlist, (Playlist{"a", "c"}));
    EXPECT_EQ(GetPlaylistText(playlist), "a\nc\n");
    // An index past the end changes nothing. Removing item 0 then takes "a", and "c" moves up to
    // its place.
    RemovePlaylistItem(playlist, 5);
    RemovePlaylistItem(playlist, 0);
    EXPECT_EQ(GetPlaylistItem(playlist, 0), "c");
    EXPECT_EQ(GetPlaylistItem(playlist, 3), "");
    EXPECT_EQ(GetPlaylistSize(playlist), 1u);
    EXPECT_EQ(GetPlaylistText(Playlist()), "");
    EXPECT_FALSE(ReadPlaylistFile("Z:\\surely\\not\\there.m3u", playlist));
}
} // namespace
