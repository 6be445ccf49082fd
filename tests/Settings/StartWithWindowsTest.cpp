#include "CSettingsDlg.h"
#include "SettingsTestSupport.h"

#include <memory>

namespace
{
const char kEntry[] = "QuorvaneAnimatedWallpaper";
const char kRegistryError[] = "Error writing to the system registry. Please NOTE: You need to have sufficient "
                              "administrative rights to run this program successfully.";

// The "Run at Windows startup" box of an open dialog, and what its clicks leave in the Run key.
class StartWithWindowsTest : public SettingsTest
{
  protected:
    void TearDown() override
    {
        if (m_pDialog && m_pDialog->IsWindow())
            DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
        SettingsTest::TearDown();
    }

    void Open()
    {
        m_pDialog = std::make_unique<CSettingsDlg>();
        ASSERT_NE(m_pDialog->Create(nullptr), nullptr);
        SetWindowPos(m_pDialog->m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pump();
    }

    HWND Box() const { return GetDlgItem(m_pDialog->m_hWnd, 1072); }
    bool Ticked() const { return CWindow::IsChecked(Box()); }
    void Click()
    {
        SendMessageW(Box(), BM_CLICK, 0, 0);
        Pump();
    }
    std::string Entry() const { return Stored(GetSettingsLocations().runKey, kEntry); }

    std::unique_ptr<CSettingsDlg> m_pDialog;
};

TEST_F(StartWithWindowsTest, RefusedWriteIsReportedAndTheBoxStaysClear)
{
    ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", "C:\\Program Files\\Tarnwick"));
    // A root no key can be opened or created under.
    GetSettingsLocations().runRoot = reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x7654));
    Open();
    ASSERT_FALSE(Ticked());
    Click();
    EXPECT_FALSE(Ticked()) << "nothing was stored, so nothing starts with Windows";
    ASSERT_EQ(m_System.boxes.size(), 1u);
    EXPECT_EQ(m_System.boxes[0].text, kRegistryError);
    EXPECT_EQ(m_System.boxes[0].caption, "Error!");
    EXPECT_EQ(m_System.boxes[0].style, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(m_System.boxes[0].owner, m_pDialog->m_hWnd);
    EXPECT_TRUE(m_pDialog->IsWindow());
}

TEST_F(StartWithWindowsTest, WithNoInstalledFolderTickingWritesNothingAndShowsTheError)
{
    Open();
    ASSERT_FALSE(Ticked());
    Click();
    EXPECT_FALSE(Ticked());
    EXPECT_EQ(Entry(), "<absent>") << "an empty entry must not be written for a tick";
    ASSERT_EQ(m_System.boxes.size(), 1u);
    EXPECT_EQ(m_System.boxes[0].text, "Can't find the main file! Please reinstall screensaver.");
    EXPECT_EQ(m_System.boxes[0].caption, "Error!");
    EXPECT_EQ(m_System.boxes[0].owner, m_pDialog->m_hWnd);

    // Clearing a ticked box still writes the empty text, folder or not, and is no error.
    ASSERT_TRUE(TestRegistryKey::RawSetText(GetSettingsLocations().runKey, kEntry, "\"C:\\old\\x.exe\" /w"));
    CWindow::SetChecked(Box(), true);
    Click();
    EXPECT_FALSE(Ticked());
    EXPECT_EQ(Entry(), "");
    EXPECT_EQ(m_System.boxes.size(), 1u);
}

TEST_F(StartWithWindowsTest, AcceptedWritesShowNoError)
{
    ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", "C:\\Tarnwick"));
    Open();
    Click();
    EXPECT_TRUE(Ticked());
    EXPECT_EQ(Entry(), "\"C:\\Tarnwick\\Tarnwick 3D Screensaver.exe\" /w");
    Click();
    EXPECT_FALSE(Ticked());
    EXPECT_EQ(Entry(), "");
    EXPECT_TRUE(m_System.boxes.empty());
}
} // namespace
