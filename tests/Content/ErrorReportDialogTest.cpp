// The player's error report dialog resource as the dialog manager reads it: DIALOGEX 199 in US English, with
// its caption, size, font and four controls laid out and worded exactly.
#include "TestPaths.h"
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Reads the variable-length parts of a dialog template: words, sized fields and strings, each aligned as the
// format wants.
class TemplateReader
{
  public:
    // Keeps only the pointer, so the module behind it must stay loaded while the reader is in use.
    TemplateReader(const uint8_t* data, size_t size) : m_pData(data), m_Size(size) {}

    // A read past the end returns zero but still advances, and nothing moves m_At back, so Ok()
    // stays false from then on. With size 10 and m_At 8, a 4-byte read gives 0 and leaves m_At at
    // 12.
    template <typename T> T Read()
    {
        T value = {};
        if (m_At + sizeof(T) <= m_Size)
            memcpy(&value, m_pData + m_At, sizeof(T));
        m_At += sizeof(T);
        return value;
    }
    // A string, or an ordinal (0xFFFF then a word) as "#number".
    std::string ReadText()
    {
        std::string text;
        uint16_t c = Read<uint16_t>();
        // 0xFFFF followed by 0x0080 comes back as "#128", which is how the expected controls name
        // the button class.
        if (c == 0xFFFF)
            return "#" + std::to_string(Read<uint16_t>());
        // Ends at the terminating zero, or past the end of the data, where Read supplies zeros.
        // Characters outside ASCII become '?', so they cannot match the expected wording.
        for (; c != 0 && m_At <= m_Size; c = Read<uint16_t>())
            text += c < 0x80 ? static_cast<char>(c) : '?';
        return text;
    }
    // Rounds the offset up to a multiple of to: 30 becomes 32 for 4, and 32 stays.
    void Align(size_t to) { m_At = (m_At + to - 1) / to * to; }
    bool Ok() const { return m_At <= m_Size; }

  private:
    const uint8_t* m_pData;
    size_t m_Size;
    size_t m_At = 0;
};

// One control record, with its strings copied out of the template and its class held in ReadText's
// form.
struct Control
{
    uint32_t style;
    int16_t x, y, cx, cy;
    uint32_t id;
    std::string className;
    std::string text;
};
} // namespace

TEST(ErrorReportDialog, PlayerHasDialog199InUsEnglishWithTheGivenLayout)
{
    const std::string player = std::string(TARNWICK_BIN_DIR) + "/Tarnwick 3D Screensaver.exe";
    HMODULE module = LoadLibraryExA(player.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module) << player;
    HRSRC info = FindResourceExA(module, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(199),
                                 MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_TRUE(info);
    // Points into the mapped module, so FreeLibrary has to wait until the reader is finished.
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, info)));
    ASSERT_TRUE(data);
    TemplateReader reader(data, SizeofResource(module, info));

    EXPECT_EQ(reader.Read<uint16_t>(), 1u);      // dlgVer
    EXPECT_EQ(reader.Read<uint16_t>(), 0xFFFFu); // signature: DIALOGEX
    // Fields that are not checked must still be read, since each Read moves the position to the
    // next field.
    reader.Read<uint32_t>();                     // help id
    reader.Read<uint32_t>();                     // extended style
    const uint32_t style = reader.Read<uint32_t>();
    // Some of these are several bits at once, WS_CAPTION for one, so the masked value is compared
    // with the whole flag and not just with zero.
    for (uint32_t flag :
         {static_cast<uint32_t>(WS_POPUP), static_cast<uint32_t>(WS_CAPTION), static_cast<uint32_t>(WS_SYSMENU),
          static_cast<uint32_t>(DS_MODALFRAME), static_cast<uint32_t>(DS_CENTER), static_cast<uint32_t>(DS_SHELLFONT)})
        EXPECT_EQ(style & flag, flag) << std::hex << flag;
    const uint16_t count = reader.Read<uint16_t>();
    EXPECT_EQ(count, 4u);
    // The position is skipped; the two values after it are the width and height in dialog units.
    reader.Read<int16_t>();
    reader.Read<int16_t>();
    EXPECT_EQ(reader.Read<int16_t>(), 211);
    EXPECT_EQ(reader.Read<int16_t>(), 86);
    EXPECT_EQ(reader.ReadText(), "");      // menu
    EXPECT_EQ(reader.ReadText(), "");      // class
    EXPECT_EQ(reader.ReadText(), "Error"); // caption
    // Point size, then weight, where 400 is normal. These font fields are present only because
    // DS_SHELLFONT includes DS_SETFONT.
    EXPECT_EQ(reader.Read<uint16_t>(), 8u);
    EXPECT_EQ(reader.Read<uint16_t>(), 400u);
    reader.Read<uint8_t>(); // italic
    reader.Read<uint8_t>(); // character set
    EXPECT_EQ(reader.ReadText(), "MS Shell Dlg");

    std::vector<Control> controls;
    // Checking Ok() stops the loop when a record runs past the end, whatever the count says.
    for (uint16_t i = 0; i < count && reader.Ok(); ++i)
    {
        // The strings vary in length, but the format starts each control record on a 4-byte
        // boundary.
        reader.Align(4);
        Control control;
        reader.Read<uint32_t>(); // help id
        reader.Read<uint32_t>(); // extended style
        control.style = reader.Read<uint32_t>();
        control.x = reader.Read<int16_t>();
        control.y = reader.Read<int16_t>();
        control.cx = reader.Read<int16_t>();
        control.cy = reader.Read<int16_t>();
        control.id = reader.Read<uint32_t>();
        control.className = reader.ReadText();
        control.text = reader.ReadText();
        // The byte count of the creation data, which has to be stepped over to reach the next
        // record.
        const uint16_t extra = reader.Read<uint16_t>();
        for (uint16_t b = 0; b < extra; ++b)
            reader.Read<uint8_t>();
        controls.push_back(control);
    }
    // Stops here on a wrong number, as the comparison below indexes four entries.
    ASSERT_EQ(controls.size(), 4u);
    // Buttons are class 0x80, static texts 0x82.
    const Control expected[] = {
        {static_cast<uint32_t>(BS_DEFPUSHBUTTON | WS_TABSTOP), 137, 65, 67, 14, 202, "#128", "Send Error Report"},
        {static_cast<uint32_t>(BS_PUSHBUTTON | WS_TABSTOP), 89, 65, 43, 14, 200, "#128", "Don't send"},
        {static_cast<uint32_t>(SS_LEFT), 7, 7, 197, 24, 201, "#130",
         "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the inconvenience."},
        {static_cast<uint32_t>(SS_LEFT), 7, 30, 197, 27, 203, "#130",
         "We have created an error report that you can send to us.\nWe will treat this report as confidencial and "
         "anonymous.\nPlease tell Quorvane about this problem."},
    };
    // Compares by position, so the order of the controls counts too; the dialog manager takes its
    // tab order from it.
    for (size_t i = 0; i < 4; ++i)
    {
        const Control& got = controls[i];
        const Control& want = expected[i];
        EXPECT_EQ(got.id, want.id) << i;
        EXPECT_EQ(got.className, want.className) << i;
        EXPECT_EQ(got.text, want.text) << i;
        EXPECT_EQ(got.x, want.x) << i;
        EXPECT_EQ(got.y, want.y) << i;
        EXPECT_EQ(got.cx, want.cx) << i;
        EXPECT_EQ(got.cy, want.cy) << i;
        // The low word is the control's own style: default or plain push button, left-aligned text.
        EXPECT_EQ(got.style & 0xFFFF, want.style & 0xFFFF) << i;
        // Only this bit of the high word is compared, and both ways: the buttons must have it and
        // the static texts must not. Others, such as WS_VISIBLE, are ignored.
        EXPECT_EQ(got.style & WS_TABSTOP, want.style & WS_TABSTOP) << i;
    }
    FreeLibrary(module);
}
