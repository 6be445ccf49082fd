#include "Engine/SystemUtils.h"

#include <windows.h>

#include <cctype>
#include <cmath>
#include <cstdio>

namespace
{
// GEOIDs of the two places that read temperatures in Fahrenheit.
constexpr GEOID kGeoBelize = 24;
constexpr GEOID kGeoUnitedStates = 244;
} // namespace

bool IsUserAdmin()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators))
        return false;
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

bool Uses24HourTime()
{
    char format[2] = {};
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, format, sizeof(format)) != 0 && format[0] == '1';
}

bool UsesCelsius()
{
    GEOID location = GetUserGeoID(GEOCLASS_NATION);
    if (location == GEOID_NOT_AVAILABLE)
        return true;
    return location != kGeoBelize && location != kGeoUnitedStates;
}

std::uint32_t GetFileSizeByName(const char* path, bool* opened)
{
    FILE* file = fopen(path, "rb");
    if (!file)
    {
        if (opened)
            *opened = false;
        return 0;
    }
    // 64-bit positions: the 32-bit ftell fails from 2 GiB on, and the failure read as an empty file.
    const long long position = _ftelli64(file);
    _fseeki64(file, 0, SEEK_END);
    const long long size = _ftelli64(file);
    _fseeki64(file, position, SEEK_SET);
    fclose(file);
    if (opened)
        *opened = true;
    if (size <= 0)
        return 0;
    // The answer is 32 bits wide: a larger file reads as the largest size it can give.
    return size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size);
}

float WrapAngle(float radians)
{
    const float twoPi = 6.2831855f;
    // Stored through memory, so the x87 unit's wider intermediates are rounded to float before the test below.
    volatile float r = std::fmod(radians, twoPi);
    if (r < 0.0f)
        r = r + twoPi;
    // A tiny negative remainder rounds up to 2 pi itself, which is outside the range.
    if (r >= twoPi)
        r = 0.0f;
    return r;
}

bool IsAllDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string WithBackslash(std::string folder)
{
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

bool EqualsPathNoCase(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size())
    {
        if (a[i] == '\\' && b[j] == '\\')
        {
            while (i < a.size() && a[i] == '\\')
                ++i;
            while (j < b.size() && b[j] == '\\')
                ++j;
            continue;
        }
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[j])))
            return false;
        ++i;
        ++j;
    }
    return i == a.size() && j == b.size();
}
