#pragma once
// Conversions between the ANSI code page, UTF-8 and other code pages. Each call keeps its own buffers, so
// several threads may convert at once.
#include <string>

std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToCodepage(const std::string& text, unsigned int codepage);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToCodepage(const std::wstring& text, unsigned int codepage);
