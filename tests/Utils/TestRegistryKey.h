#pragma once
// A registry key of one test's own under HKEY_LOCAL_MACHINE, removed again from both views afterwards, and raw
// access to it that bypasses the code under test.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

class TestRegistryKey
{
  public:
    static constexpr const char* kParent = "Software\\Quorvane\\TarnwickTests";

    TestRegistryKey()
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
        {
            if (c == '/' || c == '\\')
                c = '_';
        }
        m_Path = std::string(kParent) + "\\" + name;
        Remove();
    }

    ~TestRegistryKey() { Remove(); }

    const std::string& Path() const { return m_Path; }
    std::string Path(const std::string& below) const { return m_Path + "\\" + below; }

    // Writes exactly these bytes, whatever the type.
    static bool RawSet(const std::string& subKey, const char* name, DWORD type, const void* data, DWORD size,
                       REGSAM view = KEY_WOW64_64KEY)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        bool ok = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }

    static bool RawSetText(const std::string& subKey, const char* name, const std::string& text, bool terminated = true)
    {
        return RawSet(subKey, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + (terminated ? 1 : 0)));
    }

    // The stored bytes and type of a value; false when it is not there.
    static bool RawGet(const std::string& subKey, const char* name, DWORD& type, std::string& data,
                       REGSAM view = KEY_WOW64_64KEY)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        bool ok = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
        if (ok)
        {
            data.assign(size, '\0');
            ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
                 ERROR_SUCCESS;
            data.resize(size);
        }
        RegCloseKey(key);
        return ok;
    }

    static bool KeyExists(const std::string& subKey, REGSAM view)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

  private:
    void Remove()
    {
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        {
            HKEY parent = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvane", 0, KEY_ALL_ACCESS | view, &parent) !=
                ERROR_SUCCESS)
                continue;
            std::string below = m_Path.substr(strlen("Software\\Quorvane\\"));
            RegDeleteTreeA(parent, below.c_str());
            // The shared parent stays: test programs run side by side in one prefix, and deleting it while empty
            // races another program's RegCreateKeyEx of its own key below it.
            RegCloseKey(parent);
        }
    }

    std::string m_Path;
};
