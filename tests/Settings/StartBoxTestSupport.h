#pragma once
// The "Run at Windows startup" box of an open dialog, what its clicks leave in the Run key, and installed players
// for the start command to find.
#include "CSettingsDlg.h"
#include "SettingsTestSupport.h"

#include <memory>
#include <string>

class StartBoxTest : public SettingsTest
{
  protected:
    static constexpr const char* kEntry = "QuorvaneAnimatedWallpaper";
    static constexpr const char* kPlayer = "Tarnwick 3D Screensaver.exe";
    static constexpr const char* kRegistryError =
        "Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights to run "
        "this program successfully.";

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
    bool StoreEntry(const std::string& text) const
    {
        return TestRegistryKey::RawSetText(GetSettingsLocations().runKey, kEntry, text);
    }

    // A folder of the test's own holding a file under the player's name; returns the player's path.
    static std::string InstallPlayer(const std::string& name)
    {
        const std::string path = EmptyFolder(name) + "\\" + kPlayer;
        EXPECT_TRUE(WriteFile(path, "MZ"));
        return path;
    }
    // The player beside the settings program, where run mode looks first.
    std::string InstallPlayerBeside()
    {
        const std::string path = InstallPlayer("beside");
        GetSettingsLocations().ownFolder = FolderOf(path) + "\\";
        return path;
    }
    // The folder of a path, without its last backslash, as the installer's values name it.
    static std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('\\')); }
    static std::string CommandFor(const std::string& player) { return "\"" + player + "\" /w"; }

    std::unique_ptr<CSettingsDlg> m_pDialog;
};
