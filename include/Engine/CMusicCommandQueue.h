#pragma once
// The small commands the music player works through, first in first out; an interrupting command drops the
// plain ones queued before it.
#include <utility>
#include <vector>

enum MusicCommand
{
    CmdStop = 0,
    CmdPlay = 1,
    CmdPlayLooped = 2,
    CmdSetMinVolume = 4,
    CmdSetVolume = 5,
    CmdFadeOut = 6,
    CmdFadeIn = 7,
    CmdNextTrack = 8,
    CmdWaitForEnd = 9,
    CmdWaitForFadeOutPoint = 10,
    CmdIdle = 11,
};

class CMusicCommandQueue
{
  public:
    void Push(int command, int interrupting);
    int Pop();
    bool IsNotEmpty() const { return !m_Commands.empty(); }
    bool IsInterruptPending() const { return m_bInterruptPending; }
    const std::vector<std::pair<int, int>>& GetCommands() const { return m_Commands; }

  private:
    std::vector<std::pair<int, int>> m_Commands;
    bool m_bInterruptPending = false;
};
