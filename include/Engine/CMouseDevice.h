#pragma once
// The system mouse read through DirectInput: running totals of relative movement and wheel turns.
#include <windows.h>

#include <dinput.h>

#include <cstdint>

class CDirectInput;

class CMouseDevice
{
  public:
    // Creates the GUID_SysMouse device on the given DirectInput object (none when it has no interface).
    explicit CMouseDevice(CDirectInput* input);
    // Takes over a device made elsewhere (one reference).
    explicit CMouseDevice(IDirectInputDevice8A* device);
    ~CMouseDevice();
    CMouseDevice(const CMouseDevice&) = delete;
    CMouseDevice& operator=(const CMouseDevice&) = delete;

    // Reads the device and adds the movement; returns x, y, wheel and a spare value that stays 0.
    const int32_t* Poll();
    void Update();

    IDirectInputDevice8A* GetDevice() const { return m_pDevice; }

  private:
    IDirectInputDevice8A* m_pDevice = nullptr;
    // Readers copy all four as one block.
    int32_t m_Totals[4] = {0, 0, 0, 0};
};

CMouseDevice* GetMouseDevice();
