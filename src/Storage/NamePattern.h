#pragma once
// How every storage matches names against a caller's pattern.
#include <optional>
#include <regex>
#include <string>

namespace Storage
{

// ECMAScript, case-insensitive; nothing when the pattern does not compile (the layer throws nothing).
std::optional<std::regex> CompileNamePattern(const std::string& pattern);

inline bool MatchesWholeName(const std::regex& expression, const std::string& name)
{
    return std::regex_match(name, expression);
}

} // namespace Storage
