/*
 * Adds up mouse movement from DirectInput into running totals for three axes. GetMouseDevice
 * creates the shared object at the first request, and Poll takes one reading and returns the
 * totals, which stay unchanged if there is no device or the reading fails.
 */
#include "Engine/CMouseDevice.h"
#include "Engine/ProcessObjectOrder.h"

#include "Engine/CDirectInput.h"

#include <memory>

namespace
{
std::unique_ptr<CMouseDevice> g_MouseHolder TARNWICK_PROCESS_OBJECT(13);

std::unique_ptr<CMouseDevice>& MouseHolder()
{
    return g_MouseHolder;
}
} // namespace

CMouseDevice::CMouseDevice(CDirectInput* input)
{
    if (input && input->GetInterface())
    {
        // A mouse that cannot be created simply reports no movement.
        if (FAILED(input->GetInterface()->CreateDevice(GUID_SysMouse, &m_pDevice, nullptr)))
            m_pDevice = nullptr;
    }
    if (m_pDevice)
        m_pDevice->SetDataFormat(&c_dfDIMouse);
}

// Takes over the caller's reference: the destructor releases it, and no AddRef is made here.
CMouseDevice::CMouseDevice(IDirectInputDevice8A* device) : m_pDevice(device)
{
    if (m_pDevice)
        m_pDevice->SetDataFormat(&c_dfDIMouse);
}

CMouseDevice::~CMouseDevice()
{
    if (m_pDevice)
        m_pDevice->Release();
}

void CMouseDevice::Update()
{
    if (!m_pDevice)
        return;
    DIMOUSESTATE state = {};
    if (m_pDevice->GetDeviceState(sizeof(state), &state) != DI_OK)
        return;
    // The readings are relative, so they are summed: moves of 5 and then -2 leave 3.
    m_Totals[0] += state.lX;
    m_Totals[1] += state.lY;
    m_Totals[2] += state.lZ;
}

const int32_t* CMouseDevice::Poll()
{
    Update();
    // Points at the live totals; a caller that wants the movement between two polls must keep its
    // own copy.
    return m_Totals;
}

CMouseDevice* GetMouseDevice()
{
    std::unique_ptr<CMouseDevice>& holder = MouseHolder();
    if (!holder)
    {
        std::unique_ptr<CMouseDevice> created(new CMouseDevice(GetDirectInput()));
        holder = std::move(created);
    }
    return holder.get();
}
