// Screenshots: the free numbered name, the refusal to overwrite, and the picture's size.
#include "Engine/Log.h"
#include "Engine/Screenshot.h"

#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// A fresh folder under the working directory, removed with its files afterwards.
class ShotFolder
{
  public:
    // The path ends in a backslash so that file names can be appended directly. The folder may
    // already exist with files from an interrupted run, so it is emptied here as well as in the
    // destructor.
    explicit ShotFolder(const char* name)
    {
        char current[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, current);
        m_Path = std::string(current) + "\\" + name + "\\";
        CreateDirectoryA(m_Path.c_str(), nullptr);
        Clear();
    }
    ~ShotFolder()
    {
        // RemoveDirectoryA removes only empty folders, so the files have to go first.
        Clear();
        RemoveDirectoryA(m_Path.c_str());
    }
    void Touch(const std::string& file, const char* content = "x") const
    {
        FILE* f = std::fopen((m_Path + file).c_str(), "wb");
        if (f)
        {
            std::fputs(content, f);
            std::fclose(f);
        }
    }
    // The width 2 is a minimum: 7 becomes "07" and 999 stays "999".
    std::string Shot(int n) const
    {
        char name[64];
        std::snprintf(name, sizeof(name), "Tarn Screenshot %02i.jpg", n);
        return name;
    }
    const std::string& Path() const { return m_Path; }

  private:
    void Clear() const
    {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((m_Path + "*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return;
        do
        {
            // The pattern also matches the "." and ".." entries, which are directories and are
            // passed over here.
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((m_Path + data.cFileName).c_str());
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    std::string m_Path;
};
} // namespace

TEST(ScreenshotName, FirstFreeNumberFillsGaps)
{
    ShotFolder folder("ShotNames");
    struct Case
    {
        std::vector<int> present;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "Tarn Screenshot 01.jpg"},
        {{1, 2}, "Tarn Screenshot 03.jpg"},
        {{1, 3}, "Tarn Screenshot 02.jpg"},
    };
    for (const Case& c : cases)
    {
        for (int n : c.present)
            folder.Touch(folder.Shot(n));
        std::string name;
        ASSERT_TRUE(MakeScreenshotFileNameIn(name, folder.Path(), "Tarn"));
        EXPECT_EQ(name, folder.Path() + c.expected);
        // The cases share one folder, so each one takes its own files away before the next begins.
        for (int n : c.present)
            DeleteFileA((folder.Path() + folder.Shot(n)).c_str());
    }
}

TEST(ScreenshotName, AllNumbersTakenRefusesAndKeepsTheUsersPicture)
{
    // Only the last of the 999 files holds "last", which makes an overwritten picture recognisable
    // by its content.
    ShotFolder folder("ShotFull");
    for (int n = 1; n <= 999; ++n)
        folder.Touch(folder.Shot(n), n == 999 ? "last" : "x");
    // The main log keeps the text of earlier tests, so only what is added after this length is
    // searched.
    const size_t before = g_MainLog.GetText().size();
    // A non-empty start value shows that a refusal clears the name instead of leaving the caller
    // an old one.
    std::string name = "stale";
    EXPECT_FALSE(MakeScreenshotFileNameIn(name, folder.Path(), "Tarn"));
    EXPECT_TRUE(name.empty());
    EXPECT_NE(g_MainLog.GetText().substr(before).find("FAILED to choose a screenshot name"), std::string::npos);

    // Numbers past 99 have three digits; the 999th picture is untouched.
    FILE* f = std::fopen((folder.Path() + "Tarn Screenshot 999.jpg").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // At most seven bytes are read into eight zeroed ones, which leaves a terminator for the
    // string comparison.
    char content[8] = {};
    std::fread(content, 1, sizeof(content) - 1, f);
    std::fclose(f);
    EXPECT_STREQ(content, "last");
}

TEST(ScreenshotName, PathBeyondMaxPathIsRejected)
{
    std::string name = "stale";
    // The prefix alone has MAX_PATH characters, so the full path is too long with any number.
    const std::string prefix(MAX_PATH, 'p');
    EXPECT_FALSE(MakeScreenshotFileNameIn(name, "C:\\", prefix.c_str()));
    EXPECT_TRUE(name.empty());
}

TEST(Screenshot, NullDeviceThrowsBeforeAnyNameIsChosen)
{
    // The exception is caught by hand because its text is compared as well as its type.
    try
    {
        Screenshot(0, false, nullptr, "Tarn", nullptr);
        FAIL() << "no exception";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    }
    EXPECT_THROW(ScreenshotWriteFailed("a.jpg"), std::runtime_error);
}

TEST(Screenshot, PictureHasTheDisplayModeSizeNotTheBackBuffers)
{
    // The window and back buffer are 64 x 48, so a picture with the size of the display mode
    // cannot have taken its size from them unless the two happen to agree.
    TestWindow window(64, 48);
    TestDevice device;
    ASSERT_TRUE(CreateTestDevice(window.GetHwnd(), 64, 48, device));
    device.device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(10, 200, 30), 1.0f, 0);
    device.device->Present(nullptr, nullptr, nullptr, nullptr);

    // A picture left by an earlier run would otherwise satisfy the size checks below even if
    // nothing new were written.
    DeleteFileA("ScreenshotSize.jpg");
    EXPECT_EQ(Screenshot(0, false, device.device.Get(), nullptr, "ScreenshotSize.jpg"), 0);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(device.d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileA("ScreenshotSize.jpg", &info), D3D_OK);
    EXPECT_EQ(info.Width, mode.Width);
    EXPECT_EQ(info.Height, mode.Height);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    DeleteFileA("ScreenshotSize.jpg");

    // A file that cannot be written is reported with its name.
    try
    {
        // The folder in this name does not exist, so the file cannot be created.
        Screenshot(0, false, device.device.Get(), nullptr, "no such folder\\x.jpg");
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Function \"Screenshot\": The file \"no such folder\\x.jpg\" could not be created.");
    }
}
