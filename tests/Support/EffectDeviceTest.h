#pragma once
// A suite device with a fresh effect library for every test; the device is left without textures, shaders or a
// second stream afterwards.
#include "Engine/CMainStorage.h"
#include "Engine/EffectManager.h"
#include "Support/SuiteDeviceTest.h"

template <int Width, int Height> class EffectDeviceTest : public SuiteDeviceTest<Width, Height>
{
  protected:
    void SetUp() override
    {
        SuiteDeviceTest<Width, Height>::SetUp();
        ReleaseEffectManager();
        GetEffectManager(Storage::GetMainStorage());
    }
    void TearDown() override
    {
        IDirect3DDevice9* device = this->device;
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetStreamSource(1, nullptr, 0, 0);
        ReleaseEffectManager();
    }
};
