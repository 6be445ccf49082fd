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

// Numbers are read as doubles and kept as floats. Past the float range they become the largest float of their sign:
// an infinity would be saved as "inf" or "-inf", which the values file does not read back.
inline float ToFloat(double value)
{
    // The parser multiplies the digits by a power of ten, which is infinite past the double range: a zero in front of
    // such an exponent ("0e400") comes out as NaN where the number is 0.
    if (std::isnan(value))
        return 0.0f;
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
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
// One path part as the values file reads it back: one or more ASCII letters, digits and "_".
inline bool IsName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name)
    {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// The longest line the writer writes, line end left out: with CR LF it is the 1,023 characters the file reader takes
// as one line, with CR the 1,022 a resource line may have.
constexpr size_t kMaxWrittenLine = 1021;

// A path for a log line: a long one by its head and length.
inline std::string QuotedPath(const std::string& path)
{
    constexpr size_t kQuotedHead = 64;
    if (path.size() <= kQuotedHead)
        return "'" + path + "'";
    return "'" + path.substr(0, kQuotedHead) + "...' (" + std::to_string(path.size()) + " characters)";
}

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
