/*
 * Turns name patterns into regular expressions for two kinds of caller: one gets an empty result
 * for a bad pattern, the other an exception. Both test the length before the expression is built,
 * because building it is what recurses.
 */
#include "NamePattern.h"

#include "Engine/Log.h"

namespace Storage
{

std::optional<std::regex> CompileNamePattern(const std::string& pattern)
{
    if (pattern.size() > kMaxNamePatternLength)
    {
        LogPrintf(&g_MainLog, "Error: name pattern of %u characters is too long to search for\n",
                  unsigned(pattern.size()));
        return std::nullopt;
    }
    try
    {
        return std::regex(pattern, std::regex::ECMAScript | std::regex::icase);
    }
    catch (const std::regex_error&)
    {
        return std::nullopt;
    }
}

std::regex CompileExactNamePattern(const std::string& pattern)
{
    if (pattern.size() > kMaxNamePatternLength)
        throw std::regex_error(std::regex_constants::error_complexity);
    return std::regex(pattern, std::regex::ECMAScript);
}

// A pattern of 3000 characters comes out as its first 64, three dots and (3000 characters).
std::string QuotedNamePattern(const std::string& pattern)
{
    // The head of a long one is enough to tell which it was.
    constexpr size_t kQuotedHead = 64;
    if (pattern.size() <= kMaxNamePatternLength)
        return "\"" + pattern + "\"";
    return "\"" + pattern.substr(0, kQuotedHead) + "...\" (" + std::to_string(pattern.size()) + " characters)";
}

} // namespace Storage
