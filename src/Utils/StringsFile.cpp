/*
 * Cuts a text buffer into lines, dropping the line breaks themselves.
 */
#include "Engine/StringsFile.h"

void SplitStringsFileText(const char* data, size_t size, std::vector<std::string>& lines)
{
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
    {
        // Either character ends a line by itself, so "a\r\nb" gives "a", "" and "b".
        if (data[i] == '\n' || data[i] == '\r')
        {
            lines.emplace_back(data + start, i - start);
            start = i + 1;
        }
    }
    // The rest after the last break is added even when empty.
    lines.emplace_back(data + start, size - start);
}
