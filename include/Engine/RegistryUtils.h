#pragma once
// Registry access for both programs. Keys under HKEY_LOCAL_MACHINE live in the 64-bit view on 64-bit
// Windows, so the 32-bit programs ask for that view explicitly. Results are S_OK or E_FAIL; nothing is logged,
// because callers routinely probe for values that need not exist.
#include <windows.h>

#include <string>

// True on 64-bit Windows: a 32-bit process under WOW64, or a 64-bit process.
bool IsWindows64Bit();

// HKEY_LOCAL_MACHINE only; the 64-bit view on 64-bit Windows. `value` is left alone on failure.
HRESULT ReadRegistryDword(const char* subKey, const char* valueName, DWORD& value);

// REG_SZ only. An empty value succeeds and leaves `value` as it was; so does nothing on failure.
HRESULT ReadRegistryString(HKEY root, const char* subKey, const char* valueName, std::string& value, bool use64BitView);
// The same in the view given as an access-mask addition (KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0 for the program's own).
HRESULT ReadRegistryStringInView(HKEY root, const char* subKey, const char* valueName, std::string& value, REGSAM view);

// Creates the key when missing and stores `value` as REG_SZ.
HRESULT WriteRegistryValue(HKEY root, const char* subKey, const char* valueName, const char* value, bool use64BitView);

// HKEY_LOCAL_MACHINE, in the same view the writes use.
HRESULT DeleteRegistryValue(const char* subKey, const char* valueName);

// The access mask addition for a key in the 64-bit view, or 0 when that view is not wanted or not there.
REGSAM RegistryViewFlag(bool use64BitView);
