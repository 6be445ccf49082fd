#pragma once
#include "Engine/Log.h"

#include <string>

// What the main log gained since the watch was made.
class LogWatch
{
  public:
    LogWatch() : m_Start(g_MainLog.GetText().size()) {}
    std::string Added() const
    {
        const std::string text = g_MainLog.GetText();
        return m_Start <= text.size() ? text.substr(m_Start) : text;
    }

  private:
    size_t m_Start;
};

// How often a part (a log line, say) stands in a text.
inline size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
