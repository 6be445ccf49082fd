#pragma once
// What the restart tests need of the chain of restarts: the switches a restart gave its new player, with or without
// the tick count it was asked at, and a tick count that only the test moves.
#include "Engine/CSystemClock.h"

#include <cctype>
#include <fstream>
#include <string>

// The command a restart started with the chain's tick written as "T", for a test on the system's own tick count.
inline std::string WithoutChainTick(const std::string& command)
{
    const std::string chain = "/RESTARTCHAIN=";
    const size_t at = command.find(chain);
    if (at == std::string::npos)
        return command;
    const size_t comma = command.find(',', at + chain.size());
    if (comma == std::string::npos)
        return command;
    size_t end = comma + 1;
    while (end < command.size() && std::isdigit(static_cast<unsigned char>(command[end])))
        ++end;
    return command.substr(0, comma + 1) + "T" + command.substr(end);
}

// A run's first log line, without its time stamp: where the run stands in its chain.
inline std::string FirstLogLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    const size_t stamp = line.find(" - ");
    return stamp == std::string::npos ? line : line.substr(stamp + 3);
}

// The switches of a started command after the program: what the next player's command line is.
inline std::string SwitchesOf(const std::string& command)
{
    const size_t at = command.find("\" ");
    return at == std::string::npos ? std::string() : command.substr(at + 2);
}

// The tick count as the test holds it, every other time source the system's; installed while it lives.
class TickCountStandIn : public CSystemClock
{
  public:
    TickCountStandIn() : m_pPrevious(SetSystemClock(this)) {}
    ~TickCountStandIn() override { SetSystemClock(m_pPrevious); }
    TickCountStandIn(const TickCountStandIn&) = delete;
    TickCountStandIn& operator=(const TickCountStandIn&) = delete;

    uint32_t ReadTickCount() override { return tick; }

    uint32_t tick = 0x10000000u;

  private:
    CSystemClock* m_pPrevious;
};
