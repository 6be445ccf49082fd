/*
 * Formats in two passes, one to measure and one to write, so no length limit applies.
 */
#include "TextFormat.h"

#include "Engine/CLanguageTable.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string FormatTranslated(const CLanguageTable& texts, const char* key, ...)
{
    const std::string format = texts.TranslateUtf8(key);
    va_list args;
    va_start(args, key);
    // Measuring uses up the list it reads, so it gets a copy and args stays unread for the second
    // pass.
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format.c_str(), copy);
    va_end(copy);
    std::string out;
    if (length > 0)
    {
        std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
        vsnprintf(buffer.data(), buffer.size(), format.c_str(), args);
        out.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return out;
}
