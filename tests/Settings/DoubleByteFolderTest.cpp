// Folders on a double-byte code page (932 here) whose last character has 0x5C, the backslash's byte, as its second
// byte, or an ASCII letter: the playlist editor and the start-with-Windows check read them a character at a time.
#include "CPlaylistDlg.h"
#include "SettingsStore.h"
#include "SettingsTestSupport.h"

#include <cstring>
#include <memory>

namespace
{
// U+8868 and U+80FD in code page 932: 0x95 0x5C and 0x94 0x5C.
const char kHyou[] = "\x95\x5C";
const char kNou[] = "\x94\x5C";
// U+30A2 and U+30C2 in code page 932: 0x83 0x41 and 0x83 0x61, second bytes 'A' and 'a'.
const char kKataA[] = "\x83\x41";
const char kKataDi[] = "\x83\x61";

class DoubleByteFolderTest : public SettingsTest
{
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        GetSettingsLocations().pathCodePage = 932;
    }
    void TearDown() override
    {
        if (m_pDialog && m_pDialog->IsWindow())
            DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
        SettingsTest::TearDown();
    }

    std::unique_ptr<CPlaylistDlg> m_pDialog;
};
} // namespace

TEST_F(DoubleByteFolderTest, SeveralFilesChosenInSuchAFolderAreJoinedWithASeparator)
{
    ASSERT_EQ(std::strlen(kHyou), 2u);
    const struct
    {
        std::string folder;
        std::string joinedFolder;
    } cases[] = {
        {std::string("C:\\Music\\") + kHyou, std::string("C:\\Music\\") + kHyou + "\\"},
        {std::string("D:\\") + kNou, std::string("D:\\") + kNou + "\\"},
        {"C:\\", "C:\\"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.folder);
        m_pDialog = std::make_unique<CPlaylistDlg>("Tarnwick 3D Screensaver");
        ASSERT_NE(m_pDialog->Create(nullptr), nullptr);
        Pump();
        // The open-file dialog's answer for a multiple choice: the folder, then each name, each ending in a zero.
        m_System.chooseFiles = [&c](OPENFILENAMEA& request) {
            std::string answer = c.folder;
            request.nFileOffset = static_cast<WORD>(answer.size() + 1);
            answer.push_back('\0');
            for (const char* name : {"a.ogg", "b.mp3"})
                answer.append(name).push_back('\0');
            answer.push_back('\0');
            std::memcpy(request.lpstrFile, answer.data(), answer.size());
            return true;
        };
        SendMessageW(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(1054, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(m_pDialog->m_hWnd, 1054)));
        Pump();
        const std::vector<std::string> expected = {c.joinedFolder + "a.ogg", c.joinedFolder + "b.mp3"};
        EXPECT_EQ(m_pDialog->GetEntries(), expected);
        DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
    }
}

TEST_F(DoubleByteFolderTest, TheStartEntryMatchesByCharacterNotByByte)
{
    const std::string player = "\\Tarnwick 3D Screensaver.exe\" /w";
    const std::string command = std::string("\"C:\\") + kKataA + "\\" + kHyou + player;
    const struct
    {
        std::string entry;
        bool same;
    } cases[] = {
        {command, true},
        // The letters of one byte in another case, and the separator written twice, are still the player's.
        {std::string("\"c:\\") + kKataA + "\\" + kHyou + "\\\\TARNWICK 3D SCREENSAVER.EXE\" /W", true},
        // Another folder whose names differ only in the case of a second byte.
        {std::string("\"C:\\") + kKataDi + "\\" + kHyou + player, false},
        // The second byte 0x5C and the separator are not one run of backslashes.
        {std::string("\"C:\\") + kKataA + "\\" + kHyou + player.substr(1), false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsStartEntryFor(c.entry, command), c.same) << c.entry;
        EXPECT_EQ(IsStartEntryFor(command, c.entry), c.same) << c.entry << " (the other way round)";
    }
}
