#pragma once
// Small questions put to the operating system, and a few plain helpers beside them.
#include <cstddef>
#include <cstdint>
#include <string>

bool IsUserAdmin();
bool Uses24HourTime();
// False only where the user's location is Belize or the United States.
bool UsesCelsius();

// Size of a file in bytes, 0 when it cannot be opened; `opened` (when given) tells which. A file of 4 GiB or more
// reads as 0xFFFFFFFF, the largest size the answer holds.
std::uint32_t GetFileSizeByName(const char* path, bool* opened = nullptr);

// The angle in radians wrapped into [0, 2 pi).
float WrapAngle(float radians);

// True for a non-empty text of decimal digits only.
bool IsAllDigits(const std::string& text);

// Whether two texts are the same with letter case ignored (ASCII letters; paths and switches are compared so).
bool EqualsNoCase(const std::string& a, const std::string& b);

// Paths are ANSI texts in a code page. On the double-byte code pages (932, 936, 949, 950) the second byte of a
// character may be 0x5C, the backslash, or an ASCII letter ("\x95\x5C" is one character in 932), so the path helpers
// below step a whole character at a time. 0 is the system's ANSI code page (CP_ACP), the one the "A" functions read
// paths in.
constexpr unsigned kAnsiCodePage = 0;

// Where the character after the one that starts at `at` starts; a lead byte and its second byte are one character.
size_t NextCharacter(const std::string& text, size_t at, unsigned codePage = kAnsiCodePage);

// Where the last character that is one of the single-byte `characters` starts, npos when there is none.
size_t FindLastCharacterOf(const std::string& text, const char* characters, unsigned codePage = kAnsiCodePage);

// Where the last backslash character is, npos when there is none.
size_t FindLastBackslash(const std::string& path, unsigned codePage = kAnsiCodePage);

// The path up to and including its last backslash; empty when it has none.
std::string PathFolder(const std::string& path, unsigned codePage = kAnsiCodePage);

// The part after the last backslash; the whole path when it has none.
std::string PathFileName(const std::string& path, unsigned codePage = kAnsiCodePage);

// The folder followed by one backslash; a folder that already ends in one gets no second one (the installer
// writes its folders with a trailing backslash).
std::string WithBackslash(std::string folder, unsigned codePage = kAnsiCodePage);

// Whether two paths, or two commands that hold one, are the same with letter case ignored and a run of backslashes
// read as one: entries written from a folder that ended in a backslash hold a doubled one. Only single-byte letters
// fold; the second byte of a double-byte character is compared as it is.
bool EqualsPathNoCase(const std::string& a, const std::string& b, unsigned codePage = kAnsiCodePage);
