#pragma once
// Small questions put to the operating system, and a few plain helpers beside them.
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

// The folder followed by one backslash; a folder that already ends in one gets no second one (the installer
// writes its folders with a trailing backslash).
std::string WithBackslash(std::string folder);

// Whether two paths, or two commands that hold one, are the same with letter case ignored and a run of backslashes
// read as one: entries written from a folder that ended in a backslash hold a doubled one.
bool EqualsPathNoCase(const std::string& a, const std::string& b);
