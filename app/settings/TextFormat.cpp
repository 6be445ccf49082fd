#include "TextFormat.h"

#include "ILanguageTexts.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

std::string FormatDirectives(const std::string& format)
{
    std::string out;
    for (size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != '%')
            continue;
        size_t end = i + 1;
        while (end < format.size() && std::strchr("-+ #0123456789.lhLIjzt", format[end]))
            ++end;
        if (end < format.size())
            ++end;
        out += format.substr(i, end - i);
        out += '|';
        i = end - 1;
    }
    return out;
}

std::string FormatTranslated(const ILanguageTexts& texts, const char* key, ...)
{
    std::string format = texts.Translate(key);
    if (FormatDirectives(format) != FormatDirectives(key))
        format = key;
    va_list args;
    va_start(args, key);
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
