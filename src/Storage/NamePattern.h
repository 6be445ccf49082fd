#pragma once
// How every storage matches names against a caller's pattern.
#include <optional>
#include <regex>
#include <string>

namespace Storage
{

// ECMAScript, case-insensitive; nothing when the pattern does not compile (the layer throws nothing).
std::optional<std::regex> CompileNamePattern(const std::string& pattern);

// The matcher recurses once or more per character; no file name comes near this, and a longer text of outside
// origin would only run the stack out.
constexpr size_t kMaxMatchedNameLength = 1024;

inline bool MatchesWholeName(const std::regex& expression, const std::string& name)
{
    return name.size() <= kMaxMatchedNameLength && std::regex_match(name, expression);
}

} // namespace Storage
