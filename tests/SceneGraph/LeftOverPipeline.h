#pragma once
// A pixel shader and a texture on every stage, bound on the device as a material's pass leaves them (past the state
// cache), and what the next mesh draw finds of them.
#include "Engine/CDeviceStateCache.h"
#include "Engine/Mesh.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <functional>

#include <wrl/client.h>

class LeftOverPipeline
{
  public:
    // What the device held when a mesh drew: whether our pixel shader was still bound, and on how many stages any
    // texture was.
    struct Seen
    {
        int draws = 0;
        bool pixelShader = false;
        int texturedStages = 0;
    };

    explicit LeftOverPipeline(IDirect3DDevice9* device) : m_pDevice(device)
    {
        const char source[] = "ps_2_0\nmov oC0, c0\n";
        Microsoft::WRL::ComPtr<ID3DXBuffer> code;
        EXPECT_EQ(D3DXAssembleShader(source, sizeof(source) - 1, nullptr, nullptr, 0, code.GetAddressOf(), nullptr),
                  D3D_OK);
        if (code)
        {
            EXPECT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                                m_pPixelShader.GetAddressOf()),
                      D3D_OK);
        }
        EXPECT_EQ(
            device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, m_pTexture.GetAddressOf(), nullptr),
            D3D_OK);
    }
    ~LeftOverPipeline()
    {
        Mesh::SetDrawObserver(nullptr);
        m_pDevice->SetPixelShader(nullptr);
        for (DWORD stage = 0; stage < CDeviceStateCache::kStageCount; ++stage)
            m_pDevice->SetTexture(stage, nullptr);
    }
    LeftOverPipeline(const LeftOverPipeline&) = delete;
    LeftOverPipeline& operator=(const LeftOverPipeline&) = delete;

    bool IsReady() const { return m_pPixelShader && m_pTexture; }

    // Binds the shader and the texture on every stage, then runs the draw and records what each mesh draw found.
    Seen Draw(const std::function<void()>& draw)
    {
        m_pDevice->SetPixelShader(m_pPixelShader.Get());
        for (DWORD stage = 0; stage < CDeviceStateCache::kStageCount; ++stage)
            m_pDevice->SetTexture(stage, m_pTexture.Get());
        Seen seen;
        Mesh::SetDrawObserver([this, &seen](const Mesh::DrawRecord&) {
            ++seen.draws;
            Microsoft::WRL::ComPtr<IDirect3DPixelShader9> shader;
            m_pDevice->GetPixelShader(shader.GetAddressOf());
            seen.pixelShader = shader.Get() == m_pPixelShader.Get() && shader;
            seen.texturedStages = 0;
            for (DWORD stage = 0; stage < CDeviceStateCache::kStageCount; ++stage)
            {
                Microsoft::WRL::ComPtr<IDirect3DBaseTexture9> texture;
                m_pDevice->GetTexture(stage, texture.GetAddressOf());
                seen.texturedStages += texture ? 1 : 0;
            }
        });
        draw();
        Mesh::SetDrawObserver(nullptr);
        return seen;
    }

  private:
    IDirect3DDevice9* m_pDevice;
    Microsoft::WRL::ComPtr<IDirect3DPixelShader9> m_pPixelShader;
    Microsoft::WRL::ComPtr<IDirect3DTexture9> m_pTexture;
};
