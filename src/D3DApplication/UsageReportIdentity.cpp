/*
 * Gathers what identifies an installation and its system for usage reports: a stored client GUID,
 * a session count, the Windows version, and the user's country and language. The GUID and the
 * count are kept as strings under the registry location that ReportSettings gives, read and
 * written through one pair of helpers. The system queries store nothing, and when they fail they
 * return an empty string or "Unknown".
 */
#include "Engine/UsageReportIdentity.h"

#include "Engine/RegistryUtils.h"
#include "Engine/ReportSettings.h"
#include "Engine/SystemUtils.h"

#include <windows.h>
#include <objbase.h>

#include <climits>
#include <cstdio>

namespace
{
HRESULT ReadMakerString(const char* name, std::string& value)
{
    const ReportSettings::Location& location = ReportSettings::GetLocation();
    return ReadRegistryString(location.root, location.key.c_str(), name, value, true);
}

HRESULT WriteMakerString(const char* name, const std::string& value)
{
    const ReportSettings::Location& location = ReportSettings::GetLocation();
    HKEY key = nullptr;
    if (RegCreateKeyExA(location.root, location.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | RegistryViewFlag(true), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    // The size of a REG_SZ value includes its terminating zero, hence the extra byte.
    const LONG result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>(value.size() + 1));
    RegFlushKey(key);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? S_OK : E_FAIL;
}
} // namespace

bool IsAnalyticsDisabled()
{
    std::string value;
    // Only the presence of a readable value counts: its text is ignored, so "0" disables analytics
    // as well.
    return SUCCEEDED(ReadMakerString("DisableAnalytics", value));
}

std::string NewGuidString()
{
    GUID guid = {};
    if (FAILED(CoCreateGuid(&guid)))
        return std::string();
    char text[40];
    // The text is 36 characters without braces, which with its terminator fits the 40 bytes.
    snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(guid.Data1),
             guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
             guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::pair<std::string, bool> GetClientGuid()
{
    std::string value;
    if (SUCCEEDED(ReadMakerString("ClientGuid", value)))
        return {value, false};
    std::string created = NewGuidString();
    // An id that could not be stored is not handed out, since the next run would make a different
    // one. The flag is true only for an id created and saved by this call.
    if (created.empty() || FAILED(WriteMakerString("ClientGuid", created)))
        return {std::string(), false};
    return {created, true};
}

int NextSessionCount(const std::string& stored)
{
    if (!IsAllDigits(stored))
        return 1;
    // A count at the largest int stays there: wrapping would make a negative count, starting again would pass an old
    // installation off as a new one.
    const size_t first = stored.find_first_not_of('0');
    if (first == std::string::npos)
        return 1;
    // With leading zeros gone, more than ten digits means a value above INT_MAX, and stoull sees
    // at most ten digits, which cannot overflow it. So "007" gives 8, and "2147483646" gives
    // 2147483647, where the count stays.
    const std::string digits = stored.substr(first);
    const unsigned long long count = digits.size() > 10 ? ULLONG_MAX : std::stoull(digits);
    return count >= static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(count) + 1;
}

int IncrementSessionCount()
{
    std::string value;
    // A failed read becomes empty text, for which NextSessionCount gives 1. The new count is
    // returned even if it could not be saved.
    if (FAILED(ReadMakerString("SessionCount", value)))
        value.clear();
    const int count = NextSessionCount(value);
    WriteMakerString("SessionCount", std::to_string(count));
    return count;
}

std::string GetOsVersionString()
{
    const char key[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    DWORD major = 0, minor = 0;
    // Both numbers are needed, for example 10 and 0 for "10.0"; otherwise the CurrentVersion
    // string is used.
    if (SUCCEEDED(ReadRegistryDword(key, "CurrentMajorVersionNumber", major)) &&
        SUCCEEDED(ReadRegistryDword(key, "CurrentMinorVersionNumber", minor)))
    {
        char text[32];
        snprintf(text, sizeof(text), "%u.%u", static_cast<unsigned>(major), static_cast<unsigned>(minor));
        return text;
    }
    std::string version;
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "CurrentVersion", version, true)) && !version.empty())
        return version;
    return "Unknown";
}

std::string GetOsBuildVersion()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll)
        return std::string();
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // RtlGetVersion reports the real version whatever the program's manifest declares. It needs
    // the structure size set beforehand and returns zero on success.
    auto getVersion =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!getVersion)
        return std::string();
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (getVersion(&version) != 0)
        return std::string();
    char text[64];
    snprintf(text, sizeof(text), "%i.%i.%i", static_cast<int>(version.dwMajorVersion),
             static_cast<int>(version.dwMinorVersion), static_cast<int>(version.dwBuildNumber));
    return text;
}

std::string GetUserCountryCode()
{
    GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    // The size includes the terminator; copying from c_str at the end drops it from the result.
    int size = GetGeoInfoA(nation, GEO_ISO2, nullptr, 0, 0);
    if (size <= 0)
        return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    if (GetGeoInfoA(nation, GEO_ISO2, text.data(), size, 0) <= 0)
        return std::string();
    return std::string(text.c_str());
}

std::string GetUserInterfaceLanguageCode()
{
    LANGID language = GetUserDefaultUILanguage();
    // LOCALE_CUSTOM_UNSPECIFIED names no language.
    if (language == 0x1400)
        return std::string();
    LCID locale = MAKELCID(language, SORT_DEFAULT);
    int size = GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, nullptr, 0);
    if (size <= 0)
        return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    if (GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, text.data(), size) <= 0)
        return std::string();
    return std::string(text.c_str());
}
