/*
 * Gives each test a fresh font and text, and renders the text over a black target so tests can
 * compare exact pixels.
 */
#pragma once
// A cached text in the standard test font, drawn on the shared test device and read back.
#include "Engine/CachedText.h"
#include "Engine/Font.h"
#include "GraphicsTestDevice.h"
#include "TestFontFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class CachedTextFixture : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_pDevice = GetGraphicsTestDevice();
        // A fatal failure in SetUp makes gtest skip the test body, so Render needs no null check.
        ASSERT_NE(m_pDevice, nullptr);
        std::vector<uint8_t> file = StandardFontFile();
        ASSERT_TRUE(m_Font.LoadFromMemory(file.data(), file.size()));
        m_Text.SetFont(&m_Font);
        m_Text.SetPointFiltering();
    }

    std::vector<uint32_t> Render()
    {
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        m_pDevice->BeginScene();
        m_Text.Draw();
        m_pDevice->EndScene();
        return ReadBackBuffer(m_pDevice);
    }

    IDirect3DDevice9* m_pDevice = nullptr;
    // Declared before the text that is given its address, so it is destroyed after it.
    Font m_Font;
    CachedText m_Text;
};
