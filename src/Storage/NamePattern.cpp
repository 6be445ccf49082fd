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

} // namespace Storage
