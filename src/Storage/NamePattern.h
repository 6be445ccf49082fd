#pragma once
// How every storage matches names against a caller's pattern.
#include <optional>
#include <regex>
#include <string>

namespace Storage
{

// The matcher recurses once or more per character; no file name comes near this, and a longer text of outside
// origin would only run the stack out.
constexpr size_t kMaxMatchedNameLength = 1024;
// The compiler recurses per character of the pattern too: room for the longest name with every character escaped.
constexpr size_t kMaxNamePatternLength = 2 * kMaxMatchedNameLength;

// ECMAScript, case-insensitive; nothing when the pattern does not compile or is longer than any name pattern can
// usefully be (the layer throws nothing).
std::optional<std::regex> CompileNamePattern(const std::string& pattern);

// ECMAScript and case-sensitive, for lookups that report a bad pattern in their own line: throws std::regex_error, as
// the expression itself does, for a pattern that does not compile and for one longer than kMaxNamePatternLength.
std::regex CompileExactNamePattern(const std::string& pattern);

// The pattern as such a line quotes it; of a pattern past the cap only its head and its length, so that the line
// stays whole.
std::string QuotedNamePattern(const std::string& pattern);

inline bool MatchesWholeName(const std::regex& expression, const std::string& name)
{
    return name.size() <= kMaxMatchedNameLength && std::regex_match(name, expression);
}

} // namespace Storage
