#include "Engine/SystemUtils.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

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

size_t NextCharacter(const std::string& text, size_t at, unsigned codePage)
{
    if (at >= text.size())
        return text.size();
    // The system's own lead-byte table for the code page; a zero byte, where CharNextExA stays put, is a character
    // of its own, and a lead byte cut off at the end is one too.
    const char* here = text.c_str() + at;
    const char* next = CharNextExA(static_cast<WORD>(codePage), here, 0);
    const size_t step = next > here ? static_cast<size_t>(next - here) : 1;
    return std::min(at + step, text.size());
}

size_t FindLastCharacterOf(const std::string& text, const char* characters, unsigned codePage)
{
    size_t found = std::string::npos;
    for (size_t at = 0; at < text.size();)
    {
        const size_t next = NextCharacter(text, at, codePage);
        if (next == at + 1 && text[at] != '\0' && std::strchr(characters, text[at]))
            found = at;
        at = next;
    }
    return found;
}

size_t FindLastBackslash(const std::string& path, unsigned codePage)
{
    return FindLastCharacterOf(path, "\\", codePage);
}

std::string PathFolder(const std::string& path, unsigned codePage)
{
    const size_t slash = FindLastBackslash(path, codePage);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string PathFileName(const std::string& path, unsigned codePage)
{
    const size_t slash = FindLastBackslash(path, codePage);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithBackslash(std::string folder, unsigned codePage)
{
    if (folder.empty() || FindLastBackslash(folder, codePage) != folder.size() - 1)
        folder += '\\';
    return folder;
}

bool EqualsPathNoCase(const std::string& a, const std::string& b, unsigned codePage)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size())
    {
        const size_t nextA = NextCharacter(a, i, codePage);
        const size_t nextB = NextCharacter(b, j, codePage);
        // A backslash is never a lead byte, so a run of them is a run of characters.
        if (nextA == i + 1 && nextB == j + 1 && a[i] == '\\' && b[j] == '\\')
        {
            while (i < a.size() && a[i] == '\\')
                ++i;
            while (j < b.size() && b[j] == '\\')
                ++j;
            continue;
        }
        if (nextA - i != nextB - j)
            return false;
        if (nextA == i + 1)
        {
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[j])))
                return false;
        }
        else if (a.compare(i, nextA - i, b, j, nextB - j) != 0)
        {
            return false;
        }
        i = nextA;
        j = nextB;
    }
    return i == a.size() && j == b.size();
}
