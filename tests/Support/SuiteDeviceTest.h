#pragma once
#include "Engine/CDeviceStateCache.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

// One window and device for a whole test suite, made the state cache's device before every test.
template <int Width, int Height> class SuiteDeviceTest : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        s_Window = new TestWindow(Width, Height);
        s_Device = new TestDevice;
        CreateTestDevice(s_Window->GetHwnd(), Width, Height, *s_Device);
    }
    static void TearDownTestSuite()
    {
        // Whatever was made on this device goes with it, as in a reset.
        CDeviceStateCache::GetInstance()->InvalidateDeviceObjects();
        CDeviceStateCache::GetInstance()->SetDevice(nullptr);
        delete s_Device;
        delete s_Window;
        s_Device = nullptr;
        s_Window = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_Device->device);
        device = s_Device->device.Get();
        // Objects of other suites made their resources on another device; they go as in a reset.
        if (CDeviceStateCache::GetInstance()->GetDevice() != device)
            CDeviceStateCache::GetInstance()->InvalidateDeviceObjects();
        CDeviceStateCache::GetInstance()->SetDevice(device);
    }

    IDirect3DDevice9* device = nullptr;
    static inline TestWindow* s_Window = nullptr;
    static inline TestDevice* s_Device = nullptr;
};
