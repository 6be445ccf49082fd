/*
 * Converts strings between UTF-8, UTF-16 and a chosen Windows codepage. UTF-16 is the midpoint of
 * each byte-to-byte conversion, and empty input or a failed size query gives an empty string.
 */
#include "Engine/TextConversion.h"

#include <windows.h>

namespace
{
std::wstring ToWide(const std::string& text, UINT codepage)
{
    if (text.empty())
        return std::wstring();
    // The first call only measures. The length is passed explicitly, so the result counts no
    // terminator and zero characters inside the text are converted too; the second call fills a
    // string of exactly that size.
    int length = MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}
} // namespace

std::wstring Utf8ToWide(const std::string& text)
{
    return ToWide(text, CP_UTF8);
}

std::string WideToCodepage(const std::wstring& text, unsigned int codepage)
{
    if (text.empty())
        return std::string();
    int length =
        WideCharToMultiByte(codepage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::string();
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codepage, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

std::string AnsiToUtf8(const std::string& text)
{
    return WideToCodepage(ToWide(text, CP_ACP), CP_UTF8);
}

std::string Utf8ToCodepage(const std::string& text, unsigned int codepage)
{
    return WideToCodepage(Utf8ToWide(text), codepage);
}
