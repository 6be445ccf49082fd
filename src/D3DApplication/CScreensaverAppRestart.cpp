// Wallpaper mode's automatic restarts: their reasons, the chain they form and its counts, the switches that carry a
// run's state to the player that follows, and the chain's end.
#include "Engine/CScreensaverApp.h"

#include "Engine/CSystemClock.h"
#include "Engine/Log.h"

#include "WallpaperShared.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Automatic restarts this close together, by the tick count, form one chain: a loop restarts within minutes, and the
// tick count runs on through a sleep, so no loop spans one, while a dock at work and an undock at home are apart.
constexpr DWORD kRestartChainGapMs = 10 * 60 * 1000;
const char kRestartSwitch[] = "/RESTARTED=";
// "/RESTARTCHAIN=count,tick[,sound]": the chain's restarts for the picture, the tick count its last was asked at,
// and its restarts for sound when it has any (an older player wrote none).
const char kRestartChainSwitch[] = "/RESTARTCHAIN=";
const char kRestartStoppedSwitch[] = "/RESTARTSTOPPED";

struct RestartReasonEntry
{
    CScreensaverApp::RestartReason reason;
    // On the new player's command line.
    const char* name;
    // In the log: "the wallpaper restarted because ...".
    const char* cause;
};

const RestartReasonEntry kRestartReasons[] = {
    {CScreensaverApp::RestartReason::Shell, "shell", "the desktop shell restarted"},
    {CScreensaverApp::RestartReason::Display, "display", "the display changed"},
    {CScreensaverApp::RestartReason::Device, "device", "the device could not be reset"},
    {CScreensaverApp::RestartReason::Sound, "sound", "a sound output came back"},
};

const RestartReasonEntry* FindRestartReason(CScreensaverApp::RestartReason reason)
{
    for (const RestartReasonEntry& entry : kRestartReasons)
    {
        if (entry.reason == reason)
            return &entry;
    }
    return nullptr;
}
} // namespace

std::string CScreensaverApp::BuildRestartSwitches(RestartReason reason, unsigned chainCount, DWORD chainTick,
                                                  bool stopped, unsigned soundCount)
{
    const RestartReasonEntry* entry = FindRestartReason(reason);
    if (!entry)
        return std::string();
    char chain[64];
    std::snprintf(chain, sizeof(chain), " %s%u,%lu", kRestartChainSwitch, chainCount,
                  static_cast<unsigned long>(chainTick));
    std::string switches = std::string(" ") + kRestartSwitch + entry->name + chain;
    // A chain without restarts for sound reads the same to a player of before the sound's own count.
    if (soundCount > 0)
        switches += "," + std::to_string(soundCount);
    if (stopped)
        switches += std::string(" ") + kRestartStoppedSwitch;
    return switches;
}

void CScreensaverApp::RestartWallpaper(RestartReason reason, unsigned chainCount, DWORD chainTick, bool stopped,
                                       unsigned soundCount)
{
    // The new player ends this one about a second after it starts, whether or not this one's end steps are done
    // by then: the user's desktop comes back first, and nothing is drawn on it again.
    SetActive(false);
    MarkStopWhileSettingUp();
    GiveDesktopBack();
    const std::string switches = BuildRestartSwitches(reason, chainCount, chainTick, stopped, soundCount);
    const std::string command = GetAutostartCommand() + switches;
    LogPrintf(&g_MainLog, "Restarting %s ... ", command.c_str());
    std::string commandLine = command;
    PROCESS_INFORMATION started = {};
    if (m_Shell.createProcess(nullptr, commandLine.data(), &started))
    {
        LogPrintf(&g_MainLog, "succeeded\n");
    }
    else
    {
        LogPrintf(&g_MainLog, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
        // The program and its switches apart: the quoted command is no file name.
        m_Wallpaper.shellOpen(OwnModulePath().c_str(), ("/w" + switches).c_str());
    }
    if (started.hThread)
        CloseHandle(started.hThread);
    if (started.hProcess)
        CloseHandle(started.hProcess);
    // The new player opens the same log file.
    g_MainLog.Close();
    CloseRun();
}

bool CScreensaverApp::IsInRestartChain(DWORD tick) const
{
    // The difference of two tick counts holds across the count's wrap.
    return (m_RestartChainCount > 0 || m_RestartSoundCount > 0) && tick - m_RestartChainTick < kRestartChainGapMs;
}

void CScreensaverApp::ForgetPassedRestartChain()
{
    if ((m_RestartChainCount > 0 || m_RestartSoundCount > 0) && !IsInRestartChain(GetSystemClock().ReadTickCount()))
    {
        m_RestartChainCount = 0;
        m_RestartSoundCount = 0;
    }
}

bool CScreensaverApp::IsStoppedForRestart() const
{
    // Before its device exists a run is as it was started.
    if (m_bDeviceCreationHeld)
        return m_bStartStopped;
    if (m_bWindowGone)
        return m_bStoppedWhenWindowWent;
    if (m_bSettingUpDevice)
        return m_bStoppedWhileSettingUp;
    // The screensaver's pause is the new run's to find again; a stop is the user's to undo.
    return IsWallpaperStopped() && !m_bPausedByScreensaver;
}

void CScreensaverApp::RestartForReason(RestartReason reason)
{
    // A new player could make no device behind a lock screen, a secure desktop or a full-screen program; the
    // caller asks again once the screen is the user's. A run whose own device failed there has nothing to ask
    // again with: its new player waits for the screen itself.
    if (!m_bDeviceCreationHeld && IsScreenHeld())
        return;
    // One restart per process: whatever asks again while this run ends has nothing to add.
    if (m_bRestartAsked)
        return;
    if (!FindRestartReason(reason))
        return;
    const DWORD tick = GetSystemClock().ReadTickCount();
    const bool chained = IsInRestartChain(tick);
    unsigned picture = chained ? m_RestartChainCount : 0;
    unsigned sound = chained ? m_RestartSoundCount : 0;
    // Sound restarts are counted apart: a lost output never takes the picture's places in the chain, and a display
    // or device that keeps changing never takes the sound's.
    unsigned& count = reason == RestartReason::Sound ? sound : picture;
    if (++count > kMaxChainRestarts)
    {
        EndRestartChain(reason);
        return;
    }
    m_bRestartAsked = true;
    RestartWallpaper(reason, picture, tick, IsStoppedForRestart(), sound);
}

void CScreensaverApp::EndRestartChain(RestartReason reason)
{
    const char* cause = DescribeRestartReason(reason);
    switch (reason)
    {
    case RestartReason::Shell:
        if (m_RestartChainCount > kMaxChainRestarts)
        {
            // This is the stopped run the chain's end started, and its window went too: nothing is left to show.
            LogPrintf(&g_MainLog, "The wallpaper was stopped after %u restarts in a row, and %s again: it ends\n",
                      kMaxChainRestarts, cause);
            EndRunWithoutWindow();
            return;
        }
        // The window went with the desktop, and the tray icon with it: one more run, stopped, brings the icon back
        // for the user's Start. It logs the stop and shows the balloon itself, into its own log.
        LogPrintf(&g_MainLog, "The wallpaper restarted %u times in a row, and %s again: it starts once more, stopped\n",
                  kMaxChainRestarts, cause);
        m_bRestartAsked = true;
        RestartWallpaper(reason, m_RestartChainCount + 1, GetSystemClock().ReadTickCount(), true, m_RestartSoundCount);
        return;
    case RestartReason::Sound:
        // Sound never stops the picture.
        DropSoundForRun();
        return;
    case RestartReason::Device:
        if (m_bDeviceCreationHeld)
        {
            // This run never had a device or a tray icon to stop: as after the shell's, one more run, stopped,
            // waits for the screen and brings the icon back for the user's Start. Its failure was the screen's,
            // not the device's, so a stopped run whose creation the screen took again stays the ninth.
            LogPrintf(&g_MainLog,
                      "The wallpaper restarted %u times in a row, and %s again: it starts once more, stopped\n",
                      kMaxChainRestarts, cause);
            m_bRestartAsked = true;
            RestartWallpaper(reason, std::min(m_RestartChainCount + 1, kMaxChainRestarts + 1),
                             GetSystemClock().ReadTickCount(), true, m_RestartSoundCount);
            return;
        }
        break;
    case RestartReason::Display:
    case RestartReason::None:
        break;
    }
    LogPrintf(&g_MainLog, "The wallpaper restarted %u times in a row, and %s again: it stops\n", kMaxChainRestarts,
              cause);
    StopWallpaper();
    ShowBalloon(kWallpaperStopped, 3.0f);
}

CScreensaverApp::RestartReason CScreensaverApp::ReadRestartReason(const std::string& commandLine, std::string& unknown)
{
    unknown.clear();
    const size_t at = commandLine.find(kRestartSwitch);
    if (at == std::string::npos)
        return RestartReason::None;
    const size_t start = at + std::strlen(kRestartSwitch);
    const size_t end = commandLine.find_first_of(" \t\"", start);
    const std::string name = commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (const RestartReasonEntry& entry : kRestartReasons)
    {
        if (name == entry.name)
            return entry.reason;
    }
    unknown = name.empty() ? std::string("(none)") : name;
    return RestartReason::None;
}

bool CScreensaverApp::ReadRestartChain(const std::string& commandLine, RestartChain& chain, std::string& text)
{
    chain = RestartChain();
    text.clear();
    chain.stopped = commandLine.find(kRestartStoppedSwitch) != std::string::npos;
    const size_t at = commandLine.find(kRestartChainSwitch);
    if (at == std::string::npos)
        return true;
    const size_t start = at + std::strlen(kRestartChainSwitch);
    const size_t end = commandLine.find_first_of(" \t\"", start);
    text = commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (text.empty())
    {
        text = "(none)";
        return false;
    }
    // Two or three decimal numbers, each at most 10 digits: the picture's count, the tick within 32 bits and the
    // sound's count, each count within what a chain can reach, and at least one restart between them.
    uint64_t numbers[3] = {};
    size_t read = 0;
    size_t position = 0;
    while (read < 3)
    {
        if (read > 0)
        {
            if (position >= text.size())
                break;
            if (text[position] != ',')
                return false;
            ++position;
        }
        const size_t first = position;
        while (position < text.size() && position - first < 11 && text[position] >= '0' && text[position] <= '9')
            numbers[read] = numbers[read] * 10 + static_cast<uint64_t>(text[position++] - '0');
        if (position == first || position - first > 10)
            return false;
        ++read;
    }
    if (read < 2 || position != text.size() || numbers[0] > kMaxChainRestarts + 1 || numbers[1] > 0xFFFFFFFFu ||
        numbers[2] > kMaxChainRestarts || numbers[0] + numbers[2] == 0)
        return false;
    chain.pictureCount = static_cast<unsigned>(numbers[0]);
    chain.tick = static_cast<DWORD>(numbers[1]);
    chain.soundCount = static_cast<unsigned>(numbers[2]);
    text.clear();
    return true;
}

bool CScreensaverApp::ReadRestartChain(const std::string& commandLine, unsigned& count, DWORD& tick, bool& stopped,
                                       std::string& text)
{
    RestartChain chain;
    const bool readable = ReadRestartChain(commandLine, chain, text);
    count = chain.pictureCount;
    tick = chain.tick;
    stopped = chain.stopped;
    return readable;
}

const char* CScreensaverApp::DescribeRestartReason(RestartReason reason)
{
    const RestartReasonEntry* entry = FindRestartReason(reason);
    return entry ? entry->cause : "";
}

void CScreensaverApp::LogStartReason()
{
    // The log starts afresh with each run: its first line tells where this run stands in its chain.
    if (m_StartReason != RestartReason::None)
    {
        const char* stopped = m_bStartStopped ? ", stopped as the run before it was" : "";
        // Each reason's place in its own count.
        const unsigned place = m_StartReason == RestartReason::Sound ? m_RestartSoundCount : m_RestartChainCount;
        if (m_RestartChainCount > kMaxChainRestarts)
            LogPrintf(&g_MainLog,
                      "Restarted by the wallpaper because %s, after %u restarts in a row: the wallpaper has been "
                      "stopped\n",
                      DescribeRestartReason(m_StartReason), kMaxChainRestarts);
        else
            LogPrintf(&g_MainLog, "Restarted by the wallpaper because %s, restart %u of at most %u in a row%s\n",
                      DescribeRestartReason(m_StartReason), place, kMaxChainRestarts, stopped);
        if (!m_UnreadableRestartChain.empty())
            LogPrintf(&g_MainLog,
                      "Error: unreadable restart count \"%s\" on the command line; the run counts as the first "
                      "restart in a row\n",
                      m_UnreadableRestartChain.c_str());
    }
    else if (!m_UnknownStartReason.empty())
        LogPrintf(&g_MainLog, "Error: unknown restart reason \"%s\" on the command line; the run starts as any other\n",
                  m_UnknownStartReason.c_str());
}
