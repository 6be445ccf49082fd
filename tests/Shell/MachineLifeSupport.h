#pragma once
// The machine a wallpaper lives on for weeks, as the players one after another find it: whose the screen is, the
// product's screensaver, the display's power and layout, the desktop shell, the Direct3D device, the sound output,
// the tick count and one notification area that every player's icon goes into. A player is wired to it before its
// Create; what a new process would find fresh (its own mutes, its own device's troubles) is the player's.
#include "DisplayStandIn.h"
#include "RestartChainSupport.h"
#include "ScreenHoldSupport.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CScreensaverApp.h"

#include <shellapi.h>

#include <cstdint>
#include <set>
#include <string>

// The icons in the taskbar's notification area: one per window that added one, gone with a restarted shell.
class NotificationArea
{
  public:
    BOOL Notify(DWORD message, const NOTIFYICONDATAA* data)
    {
        // A shell that is restarting has no notification area to add to.
        if (!m_bShellUp)
            return FALSE;
        const auto key = std::make_pair(data->hWnd, data->uID);
        switch (message)
        {
        case NIM_ADD:
            return m_Icons.insert(key).second ? TRUE : FALSE;
        case NIM_MODIFY:
            if (m_Icons.count(key) == 0)
                return FALSE;
            if ((data->uFlags & NIF_INFO) != 0)
                ++balloons;
            return TRUE;
        case NIM_DELETE:
            return m_Icons.erase(key) != 0 ? TRUE : FALSE;
        default:
            return TRUE;
        }
    }
    // Explorer ends: its icons go with it; a new one starts empty.
    void ShellGoes()
    {
        m_bShellUp = false;
        m_Icons.clear();
    }
    void ShellBack() { m_bShellUp = true; }
    // A new logon: a new shell.
    void Clear() { m_Icons.clear(); }

    size_t Count() const { return m_Icons.size(); }
    bool Has(HWND window) const
    {
        for (const auto& icon : m_Icons)
        {
            if (icon.first == window)
                return true;
        }
        return false;
    }

    int balloons = 0;

  private:
    bool m_bShellUp = true;
    std::set<std::pair<HWND, UINT>> m_Icons;
};

// The machine's state that outlives every player.
struct MachineState
{
    Hold hold = Hold::None;
    bool screensaver = false;
    bool displayLit = true;
    // The desktop shell: its desktop window there, and answering.
    bool desktopThere = true;
    bool shellHung = false;
    // The Direct3D device of the running player: lost, and a reset that the driver refuses.
    bool deviceLost = false;
    bool resetRefused = false;
    // The default sound output: there, its audio service up, and not held by another program alone.
    bool outputPresent = true;
    bool audioServiceDown = false;
    bool outputExclusive = false;
    std::string output = "{0.0.0.00000000}.{speakers}";

    bool ScreenHeld() const { return hold != Hold::None || screensaver; }
    bool OutputPlays() const { return outputPresent && !audioServiceDown && !outputExclusive; }
};

// The running player's device as the frame and the state cache reach it: a reset is due once the device was lost
// or refused, answered by the machine's state; the pause after a failed reset passes on the machine's tick count.
class MachineDevice
{
  public:
    MachineDevice(MachineState& machine, TickCountStandIn& ticks) : m_Machine(machine), m_Ticks(ticks)
    {
        CDeviceStateCache::ResetCalls& calls = CDeviceStateCache::GetInstance()->m_ResetCalls;
        // A reset that works leaves the real device as it is: nothing of the test's was lost.
        calls.reset = [this](IDirect3DDevice9*, D3DPRESENT_PARAMETERS*) {
            if (m_Machine.deviceLost)
                return D3DERR_DEVICELOST;
            if (m_Machine.resetRefused)
                return D3DERR_NOTAVAILABLE;
            resetDue = false;
            return D3D_OK;
        };
        calls.wait = [this](DWORD milliseconds) { m_Ticks.tick += milliseconds; };
    }
    ~MachineDevice() { CDeviceStateCache::GetInstance()->m_ResetCalls = CDeviceStateCache::ResetCalls(); }
    MachineDevice(const MachineDevice&) = delete;
    MachineDevice& operator=(const MachineDevice&) = delete;

    void Install(CD3DApplication& app)
    {
        // A new player's device is its own: the last one's troubles went with it.
        resetDue = false;
        app.m_System.testCooperativeLevel = [this](IDirect3DDevice9* device) {
            if (m_Machine.deviceLost)
                return D3DERR_DEVICELOST;
            return resetDue ? D3DERR_DEVICENOTRESET : device->TestCooperativeLevel();
        };
    }

    bool resetDue = false;

  private:
    MachineState& m_Machine;
    TickCountStandIn& m_Ticks;
};
