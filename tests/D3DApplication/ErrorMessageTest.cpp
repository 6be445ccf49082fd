// The error message boxes, through the frame's message-box call that tests replace.
#include "LoopTestApplication.h"
#include "Utils/TestRegistryKey.h"

#include "Engine/ReportSettings.h"

#include <gtest/gtest.h>

namespace
{
// Checks the message boxes that DisplayErrorMsg shows for Direct3D failure codes. Each test builds
// an application whose message-box call stores "caption|text" in messageBoxes, passes it a code
// and compares the stored string. This subclass puts angle brackets around what goes through
// TranslateText, so an expected string also shows which part was translated and which was added
// raw. The last test points the report settings at a temporary registry key, and it puts the saved
// location back at the end.
class TranslatingApplication : public LoopTestApplication
{
  public:
    std::string TranslateText(const std::string& text) override { return "<" + text + ">"; }
};
} // namespace

TEST(ErrorMessage, TextCaptionAndTranslationByCode)
{
    struct Case
    {
        // Passed to DisplayErrorMsg, which must also return it unchanged.
        HRESULT code;
        std::string start;
    };
    const Case cases[] = {
        // Untranslated Direct3D text.
        {static_cast<HRESULT>(0x82000001), "Could not initialize Direct3D. You may\nwant to check"},
        {E_OUTOFMEMORY, "<Not enough memory.>"},
        {D3DERR_OUTOFVIDEOMEMORY, "<Not enough video memory for selected mode.>"},
        // Without a configured help page the sentence that would name it is left out.
        {static_cast<HRESULT>(0x82000005), "<No hardware-accelerated Direct3D devices were found.>\n\n"},
        {static_cast<HRESULT>(0x82000003), "<Could not find any compatible Direct3D devices.>\n\n"},
        {static_cast<HRESULT>(0x8200000C), "Could not reset the Direct3D device."},
        {E_FAIL, "Generic application error. Enable\ndebug output for detailed information."},
    };
    for (const Case& c : cases)
    {
        // A fresh application for each case keeps messageBoxes at exactly one entry.
        TranslatingApplication app;
        app.m_strWindowTitle = "Caption";
        EXPECT_EQ(app.DisplayErrorMsg(c.code), c.code);
        ASSERT_EQ(app.messageBoxes.size(), 1u);
        const std::string& box = app.messageBoxes[0];
        // rfind with position 0 can only match at the very start, so this is a starts-with test on
        // caption and text together.
        EXPECT_EQ(box.rfind("Caption|" + c.start, 0), 0u) << box;
        const std::string tail = "\n\n<This screensaver will now exit.>";
        EXPECT_EQ(box.substr(box.size() - tail.size()), tail) << box;
        // Without a main window there is nothing to close.
        EXPECT_FALSE(app.m_bActive);
    }
}

TEST(ErrorMessage, WithAWindowTheFrameClosesItself)
{
    LoopTestApplication app;
    HWND window = CreateWindowA("STATIC", "error", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    app.m_hWnd = window;
    // Set beforehand, so that the false expected below must come from DisplayErrorMsg.
    app.m_bActive = true;
    app.DisplayErrorMsg(static_cast<HRESULT>(0x8200000D));
    EXPECT_FALSE(app.m_bActive);
    MSG msg;
    // PeekMessage returns posted messages only, so the close request has to be waiting in the
    // queue. PM_REMOVE takes it out again.
    EXPECT_TRUE(PeekMessageA(&msg, window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    ASSERT_EQ(app.messageBoxes.size(), 1u);
    EXPECT_NE(app.messageBoxes[0].find("Could not initialize wallpaper mode.\n\n"), std::string::npos)
        << app.messageBoxes[0];
    // Cleared before the window goes, so the application is not left holding a destroyed handle.
    app.m_hWnd = nullptr;
    DestroyWindow(window);
}

TEST(ErrorMessage, ConfiguredHelpPageAndSupportAddressEndTheirTexts)
{
    TestRegistryKey key;
    // A copy, not a reference, because the next line overwrites the key in the shared location.
    const ReportSettings::Location saved = ReportSettings::GetLocation();
    ReportSettings::GetLocation().key = key.Path();
    ASSERT_TRUE(TestRegistryKey::RawSetText(key.Path(), "SupportWebPage", "https://help.example.test/"));
    ASSERT_TRUE(TestRegistryKey::RawSetText(key.Path(), "SupportMailAddress", "help@example.test"));
    const struct
    {
        HRESULT code;
        // The closing bracket stands before the address: the sentence is translated first and the
        // configured value follows it untranslated.
        std::string start;
    } cases[] = {
        {static_cast<HRESULT>(0x82000005),
         "<No hardware-accelerated Direct3D devices were found.\nPlease refer to >https://help.example.test/\n\n"},
        {static_cast<HRESULT>(0x82000003),
         "<Could not find any compatible Direct3D devices.\nPlease refer to >https://help.example.test/\n\n"},
        {static_cast<HRESULT>(0x8200000D),
         "<Could not initialize wallpaper mode. Please write us at >help@example.test\n\n"},
    };
    for (const auto& c : cases)
    {
        TranslatingApplication app;
        app.m_strWindowTitle = "Caption";
        app.DisplayErrorMsg(c.code);
        ASSERT_EQ(app.messageBoxes.size(), 1u);
        EXPECT_EQ(app.messageBoxes[0].rfind("Caption|" + c.start, 0), 0u) << app.messageBoxes[0];
    }
    ReportSettings::GetLocation() = saved;
}
