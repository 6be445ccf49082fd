#pragma once
// What the settings program's tests share: registry places of the test's own, a system that records what the
// program asks of it, and message pumping.
#include "SettingsLocations.h"
#include "SettingsProgram.h"
#include "SettingsSystem.h"

#include "Utils/TestRegistryKey.h"

#include "Engine/CLanguageTable.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class RecordingSystem : public ISettingsSystem
{
  public:
    struct Box
    {
        HWND owner;
        std::string text;
        std::string caption;
        UINT style;
    };
    struct Start
    {
        std::string program;
        std::string commandLine;
        std::string workingFolder;
    };

    int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style) override
    {
        boxes.push_back({owner, text, caption, style});
        return IDOK;
    }

    bool StartProcessAndWait(const std::string& program, const std::string& commandLine,
                             const std::string& workingFolder, DWORD& error) override
    {
        starts.push_back({program, commandLine, workingFolder});
        if (startError != 0)
        {
            error = startError;
            return false;
        }
        // Only the stand-in player of the tests is ever really started.
        if (realStarts)
            return realSystem.StartProcessAndWait(program, commandLine, workingFolder, error);
        error = 0;
        return true;
    }

    bool ChooseFiles(OPENFILENAMEA& request) override
    {
        if (!chooseFiles)
            return false;
        return chooseFiles(request);
    }

    void OpenAddress(const std::string& address) override { addresses.push_back(address); }

    // Only this thread's windows, so windows of other test programs on the same desktop are not in the way.
    BOOL EnumTopLevelWindows(WNDENUMPROC proc, LPARAM param) override
    {
        return EnumThreadWindows(GetCurrentThreadId(), proc, param);
    }

    // The machine's Direct3D unless the test brings hardware of its own.
    IDirect3D9* CreateDirect3D() override { return direct3D ? direct3D() : realSystem.CreateDirect3D(); }

    // The registry's write unless the test refuses it; reads go to the registry either way.
    bool WriteRunValue(HKEY root, const std::string& key, const char* name, const std::string& text) override
    {
        runWrites.push_back(text);
        if (refuseRunWrites)
            return false;
        return realSystem.WriteRunValue(root, key, name, text);
    }

    std::vector<Box> boxes;
    std::vector<Start> starts;
    std::vector<std::string> addresses;
    std::vector<std::string> runWrites;
    DWORD startError = 0;
    bool realStarts = false;
    bool refuseRunWrites = false;
    ISettingsSystem& realSystem = GetSettingsSystem();
    std::function<bool(OPENFILENAMEA&)> chooseFiles;
    std::function<IDirect3D9*()> direct3D;
};

// Every registry place of the settings program moved below a key of the test's own; the system replaced by a
// recording one.
class SettingsTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_Saved = GetSettingsLocations();
        SettingsLocations& locations = GetSettingsLocations();
        locations.productRoot = HKEY_LOCAL_MACHINE;
        locations.makerKey = m_Key.Path("Maker");
        locations.productKey = m_Key.Path("Maker\\Product");
        locations.uninstallKey = m_Key.Path("Uninstall") + "\\";
        locations.runRoot = HKEY_LOCAL_MACHINE;
        locations.runKey = m_Key.Path("Run");
        locations.ownFolder = EmptyFolder("own") + "\\";
        locations.programFilesFolder = EmptyFolder("programs");
        SetSettingsSystem(&m_System);
        LanguageTableInit();
    }

    void TearDown() override
    {
        SetSettingsSystem(nullptr);
        GetSettingsLocations() = m_Saved;
        DrainQuit();
        CoUninitialize();
    }

    // A folder of this test's own below the working folder, emptied first.
    static std::string EmptyFolder(const std::string& name)
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(sizeof(current), current);
        std::string base = std::string(current) + "\\" + info->test_suite_name() + "." + info->name();
        for (char& c : base)
        {
            if (c == '/')
                c = '_';
        }
        std::string path = base + "\\" + name;
        CreateDirectoryA(base.c_str(), nullptr);
        RemoveFolder(path);
        CreateDirectoryA(path.c_str(), nullptr);
        return path;
    }

    static void RemoveFolder(const std::string& path)
    {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE)
        {
            do
            {
                std::string name = found.cFileName;
                if (name == "." || name == "..")
                    continue;
                std::string child = path + "\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveFolder(child);
                else
                    DeleteFileA(child.c_str());
            } while (FindNextFileA(find, &found));
            FindClose(find);
        }
        RemoveDirectoryA(path.c_str());
    }

    static bool WriteFile(const std::string& path, const std::string& text)
    {
        FILE* file = fopen(path.c_str(), "wb");
        if (!file)
            return false;
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
        return true;
    }

    // Runs the thread's messages for a while.
    static void Pump(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i)
        {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                if (msg.message == WM_QUIT)
                    continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(1);
        }
    }

    // A destroyed dialog posts WM_QUIT; it must not end the next test's loops.
    static void DrainQuit()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        {
        }
    }

    std::string Product() const { return GetSettingsLocations().productKey; }

    static std::string Stored(const std::string& key, const char* name)
    {
        DWORD type = 0;
        std::string data;
        if (!TestRegistryKey::RawGet(key, name, type, data) || type != REG_SZ)
            return "<absent>";
        return std::string(data.c_str());
    }

    TestRegistryKey m_Key;
    RecordingSystem m_System;

  private:
    SettingsLocations m_Saved;
};
