/*
 * Reads, writes and deletes registry values, choosing between the 32-bit and 64-bit registry
 * views. Each operation opens its own key through a small owner that closes it on early returns,
 * and reports S_OK or E_FAIL without saying which step failed. Reads ask for type and size first,
 * then fetch the data, and touch the caller's variable only once the key has closed successfully.
 */
#include "Engine/RegistryUtils.h"

#include <cstring>
#include <vector>

namespace
{
typedef BOOL(WINAPI* IsWow64ProcessFn)(HANDLE, PBOOL);

// Closes the key on every way out of a helper.
class OpenKey
{
  public:
    ~OpenKey()
    {
        if (m_hKey)
            RegCloseKey(m_hKey);
    }
    bool Close()
    {
        // The handle is cleared before closing, so the destructor can't close it a second time.
        // With no key open this returns false.
        HKEY key = m_hKey;
        m_hKey = nullptr;
        return key && RegCloseKey(key) == ERROR_SUCCESS;
    }
    HKEY m_hKey = nullptr;
};
} // namespace

bool IsWindows64Bit()
{
    // A 64-bit process only runs on 64-bit Windows, and its own view is already the 64-bit one.
    if constexpr (sizeof(void*) == 8)
        return true;
    // Looked up by name: older systems lack both functions.
    HMODULE kernel = GetModuleHandleA("kernel32");
    if (!kernel)
        return false;
    // Only the presence of this function is tested; it is never called.
    if (!GetProcAddress(kernel, "GetNativeSystemInfo"))
        return false;
    auto isWow64Process =
        reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    if (!isWow64Process)
        return false;
    BOOL wow64 = FALSE;
    if (!isWow64Process(GetCurrentProcess(), &wow64))
        return false;
    // A 32-bit process runs under WOW64 only on 64-bit Windows, so the flag answers the question.
    return wow64 != FALSE;
}

REGSAM RegistryViewFlag(bool use64BitView)
{
    // Zero leaves the choice to the system, which gives the process its default view.
    return (use64BitView && IsWindows64Bit()) ? KEY_WOW64_64KEY : 0;
}

HRESULT ReadRegistryDword(const char* subKey, const char* valueName, DWORD& value)
{
    OpenKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ | RegistryViewFlag(true), &key.m_hKey) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    // Anything but a four-byte REG_DWORD is refused here, so the second query can write straight
    // into a DWORD.
    if (RegQueryValueExA(key.m_hKey, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_DWORD ||
        size != sizeof(DWORD))
        return E_FAIL;
    DWORD read = 0;
    if (RegQueryValueExA(key.m_hKey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return E_FAIL;
    if (!key.Close())
        return E_FAIL;
    value = read;
    return S_OK;
}

HRESULT ReadRegistryString(HKEY root, const char* subKey, const char* valueName, std::string& value, bool use64BitView)
{
    return ReadRegistryStringInView(root, subKey, valueName, value, RegistryViewFlag(use64BitView));
}

HRESULT ReadRegistryStringInView(HKEY root, const char* subKey, const char* valueName, std::string& value, REGSAM view)
{
    OpenKey key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ | view, &key.m_hKey) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key.m_hKey, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return E_FAIL;
    // The buffer has the size just reported. If the value grows between the two queries, the
    // second one fails and so does the read.
    std::vector<char> data(size);
    if (size != 0 && (RegQueryValueExA(key.m_hKey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                                       &size) != ERROR_SUCCESS ||
                      type != REG_SZ))
        return E_FAIL;
    if (!key.Close())
        return E_FAIL;
    // A value of zero bytes still succeeds, but leaves the caller's string as it was.
    if (size != 0)
    {
        // Any program may have stored the text without its terminating zero.
        size_t length = 0;
        // Stops at the first zero or at the end of the data: the three bytes "abc" give length 3,
        // and "ab" with its zero gives 2.
        while (length < size && data[length] != '\0')
            ++length;
        value.assign(data.data(), length);
    }
    return S_OK;
}

HRESULT WriteRegistryValue(HKEY root, const char* subKey, const char* valueName, const char* value, bool use64BitView)
{
    OpenKey key;
    // Opens the key if it exists and creates it otherwise, so a write needs no earlier set-up.
    if (RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | RegistryViewFlag(use64BitView), nullptr, &key.m_hKey, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    // The text's own length, without a terminating zero; every reader of ours takes either form.
    const DWORD size = static_cast<DWORD>(strlen(value));
    if (RegSetValueExA(key.m_hKey, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), size) != ERROR_SUCCESS)
        return E_FAIL;
    // Pushes the change to disk before returning. The result already rests on the set call, so
    // neither the flush nor the close can turn it into a failure.
    RegFlushKey(key.m_hKey);
    key.Close();
    return S_OK;
}

HRESULT DeleteRegistryValue(const char* subKey, const char* valueName)
{
    OpenKey key;
    // The same view as the writes, or the value deleted would be a different one.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_SET_VALUE | RegistryViewFlag(true), &key.m_hKey) !=
        ERROR_SUCCESS)
        return E_FAIL;
    // A value that doesn't exist counts as a failure too.
    if (RegDeleteValueA(key.m_hKey, valueName) != ERROR_SUCCESS)
        return E_FAIL;
    if (!key.Close())
        return E_FAIL;
    return S_OK;
}
