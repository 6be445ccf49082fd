/*
 * Checks how windows are sorted into player, desktop view and icon list, and which of them the
 * reload notice reaches. A helper registers window classes on demand, creates small windows of
 * them, and logs the registered message in its window procedure. A test builds a window tree, runs
 * the search, then sends the notice and pumps messages before it counts. A static pointer ties the
 * window procedure to the helper, so one helper may live at a time.
 */
#include "ReloadMessage.h"
#include "SettingsTestSupport.h"

namespace
{
// Windows of given classes that count the reload messages they get.
class ReloadWindows
{
  public:
    ReloadWindows() : m_Message(RegisterWindowMessageA("QuorvaneReloadRegInfoMessage")) { s_pThis = this; }
    ~ReloadWindows()
    {
        // Make puts new windows at the front, so a child is destroyed before its parent. The other
        // way round, the parent would take its children along and leave dead handles in the list.
        for (HWND window : m_Windows)
            DestroyWindow(window);
        // A class can't be unregistered while a window of it exists, so this comes after the
        // windows are gone.
        for (const std::string& name : m_Classes)
            UnregisterClassA(name.c_str(), GetModuleHandleA(nullptr));
        s_pThis = nullptr;
    }

    HWND Make(const char* className, HWND parent = nullptr)
    {
        WNDCLASSA wc = {};
        if (!GetClassInfoA(GetModuleHandleA(nullptr), className, &wc))
        {
            wc.lpfnWndProc = Proc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = className;
            RegisterClassA(&wc);
            m_Classes.push_back(className);
        }
        HWND window = CreateWindowA(className, "reload test", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent,
                                    nullptr, GetModuleHandleA(nullptr), nullptr);
        m_Windows.insert(m_Windows.begin(), window);
        return window;
    }

    int Count(HWND window) const
    {
        int count = 0;
        // Proc keeps both parameters OR-ed into one number: a message with wParam 0 and lParam 5
        // is logged as 5 and isn't counted.
        for (const auto& got : m_Got)
            count += got.first == window && got.second == 0 ? 1 : 0;
        return count;
    }

  private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (s_pThis && message == s_pThis->m_Message)
            s_pThis->m_Got.push_back({window, static_cast<int>(wParam | lParam)});
        return DefWindowProcA(window, message, wParam, lParam);
    }

    static ReloadWindows* s_pThis;
    UINT m_Message;
    std::vector<HWND> m_Windows;
    std::vector<std::string> m_Classes;
    std::vector<std::pair<HWND, int>> m_Got;
};
ReloadWindows* ReloadWindows::s_pThis = nullptr;

class ReloadMessageTest : public SettingsTest
{
  protected:
    ReloadWindows m_Windows;
};

TEST_F(ReloadMessageTest, FullScreenPlayerWindowGetsTheMessage)
{
    HWND other = m_Windows.Make("TarnwickReloadOther");
    HWND player = m_Windows.Make("Direct3D Window");
    DesktopWindows found = FindDesktopWindows();
    EXPECT_EQ(found.player, player);
    NotifyPlayerReload();
    Pump();
    EXPECT_EQ(m_Windows.Count(player), 1);
    // A broadcast would have reached this top-level window too, so 0 shows that the player was
    // addressed directly.
    EXPECT_EQ(m_Windows.Count(other), 0);
}

TEST_F(ReloadMessageTest, WallpaperPlayerIsFoundAmongTheDesktopsChildren)
{
    HWND desktop = m_Windows.Make("TarnwickReloadDesktop");
    HWND view = m_Windows.Make("SHELLDLL_DefView", desktop);
    HWND icons = m_Windows.Make("SysListView32", view);
    HWND player = m_Windows.Make("Direct3D Window", desktop);
    DesktopWindows found = FindDesktopWindows();
    EXPECT_EQ(found.desktopView, view);
    EXPECT_EQ(found.iconList, icons);
    EXPECT_EQ(found.player, player);
    NotifyPlayerReload();
    Pump();
    EXPECT_EQ(m_Windows.Count(player), 1);
}

TEST_F(ReloadMessageTest, ListViewOutsideTheDesktopViewIsPassedOver)
{
    HWND host = m_Windows.Make("TarnwickReloadHost");
    m_Windows.Make("SysListView32", host);
    DesktopWindows found = FindDesktopWindows();
    EXPECT_EQ(found.iconList, nullptr);
    EXPECT_EQ(found.desktopView, nullptr);
}

TEST_F(ReloadMessageTest, WithoutAPlayerTheMessageIsBroadcast)
{
    HWND other = m_Windows.Make("TarnwickReloadOther");
    EXPECT_EQ(FindDesktopWindows().player, nullptr);
    NotifyPlayerReload();
    Pump(20);
    // Every top-level window gets it, with both parameters 0.
    EXPECT_EQ(m_Windows.Count(other), 1);
}
} // namespace
