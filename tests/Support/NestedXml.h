#pragma once
// Element bodies nested deeper and deeper, for every reader of XML from outside: each reader places a body inside
// the document element it expects, so the whole document nests one level more than the body.
#include "Engine/XmlUtils.h"

#include <string>
#include <vector>

struct NestedXmlCase
{
    const char* what;
    std::string body;
    bool read;
};

inline std::string NestedElements(int depth, const std::string& open, const std::string& close)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

inline std::vector<NestedXmlCase> NestedXmlCases()
{
    std::string unclosed;
    for (int i = 0; i < 10000; ++i)
        unclosed += "<a>";
    return {
        {"nested as deep as allowed", NestedElements(kMaxXmlNesting - 1, "<a>", "</a>"), true},
        {"side by side", NestedElements(10000, "<a/>", ""), true},
        {"one level deeper", NestedElements(kMaxXmlNesting, "<a>", "</a>"), false},
        {"10,000 levels", NestedElements(10000, "<a>", "</a>"), false},
        {"10,000 levels never closed", unclosed, false},
        {"10,000 levels behind comments that close them", NestedElements(10000, "<a><!--</a>-->", "</a>"), false},
        {"10,000 levels behind attribute values that close them", NestedElements(10000, "<a v=\"/>\">", "</a>"), false},
    };
}
