#include "NamePattern.h"

namespace Storage
{

std::optional<std::regex> CompileNamePattern(const std::string& pattern)
{
    try
    {
        return std::regex(pattern, std::regex::ECMAScript | std::regex::icase);
    }
    catch (const std::regex_error&)
    {
        return std::nullopt;
    }
}

} // namespace Storage
