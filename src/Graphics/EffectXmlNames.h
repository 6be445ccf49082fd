#pragma once
// Element, attribute and state names of effect descriptions compare without regard to case.
#include <string>

inline std::string Upper(const char* text)
{
    std::string copy = text ? text : "";
    for (char& c : copy)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return copy;
}

inline bool SameName(const char* a, const char* b)
{
    return a && b && Upper(a) == Upper(b);
}
