#pragma once
// Shared pieces of the tuning text grammars (values file, typed numbers, editor filter).
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_position_iterator.hpp>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace TuningParsing
{
namespace sp = BOOST_SPIRIT_CLASSIC_NS;

using Iterator = sp::position_iterator<std::string::const_iterator>;
using Scanner = sp::scanner<Iterator, sp::scanner_policies<sp::skipper_iteration_policy<>>>;
using Rule = sp::rule<Scanner>;

// Name characters: ASCII letters, digits and "_", whatever the locale says.
inline auto NameChar()
{
    return sp::range_p('a', 'z') | sp::range_p('A', 'Z') | sp::range_p('0', '9') | sp::ch_p('_');
}

inline auto IdentifierStart()
{
    return sp::range_p('a', 'z') | sp::range_p('A', 'Z') | sp::ch_p('_');
}

// Numbers are read as doubles and kept as floats; out-of-range ones become infinite instead of undefined.
inline float ToFloat(double value)
{
    if (std::isnan(value))
        return static_cast<float>(value);
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(value);
}

// printf formatting of one number into a string of any length.
inline std::string FormatNumber(const char* format, double value)
{
    char buffer[64];
    int n = std::snprintf(buffer, sizeof(buffer), format, value);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof(buffer))
        return std::string(buffer, n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&out[0], out.size(), format, value);
    out.resize(n);
    return out;
}

inline std::string FormatInt(const char* format, int value)
{
    char buffer[32];
    int n = std::snprintf(buffer, sizeof(buffer), format, value);
    return n < 0 ? std::string()
                 : std::string(buffer, static_cast<size_t>(n) < sizeof(buffer) ? n : sizeof(buffer) - 1);
}
} // namespace TuningParsing

namespace TuningParsing
{
// Splits a dotted path at every "." without compressing: "A..B" has an empty middle name.
inline std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true)
    {
        const size_t dot = path.find('.', start);
        if (dot == std::string::npos)
        {
            parts.push_back(path.substr(start));
            return parts;
        }
        parts.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
}
} // namespace TuningParsing
