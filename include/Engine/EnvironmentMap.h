#pragma once
// A reflection cube (one DDS cube file or six face images) or a plain sphere-mapped image. Cubes are shared by
// map name through a process-wide registry.
#include "Engine/Map.h"

#include <string>
#include <unordered_map>
#include <vector>

class EnvironmentMap;

// One registered cube. The entry holds no reference of its own: it lists the maps that hold the cube and goes when
// the last of them lets go, so it never keeps a cube (and through it the device) alive nor names a released one.
struct RegisteredCube
{
    IDirect3DCubeTexture9* cube = nullptr;
    std::vector<const EnvironmentMap*> holders;
};
using CubeTextureRegistry = std::unordered_map<std::string, RegisteredCube>;

// The process-wide cube registry by map name. Null once it has been freed at exit, so that a map released later
// leaves it alone; the cubes themselves are never released by it.
CubeTextureRegistry* GetCubeTextureRegistry();

class EnvironmentMap : public Map
{
  public:
    EnvironmentMap() = default;
    EnvironmentMap(const EnvironmentMap& other);
    EnvironmentMap& operator=(const EnvironmentMap& other);
    ~EnvironmentMap() override;

    void UpdateTransform() override;
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                const TextureLoadParams& params) override;
    std::int32_t GetType() override { return 4; }
    std::uint32_t GetTexCoordIndex() override;
    DWORD GetTextureTransformFlags() override;
    IDirect3DBaseTexture9* GetTexture() override;

    // Holds cube (one reference of its own) and stops loading faces.
    void SetCubeTexture(IDirect3DCubeTexture9* cube);
    IDirect3DCubeTexture9* GetCubeTexture() const { return m_pCubeTexture; }
    bool IsCubeReady() const { return m_bCubeReady; }
    // The cube registered under name while a map holds it and it belongs to the device in use; else null.
    static IDirect3DCubeTexture9* FindRegisteredCubeTexture(const std::string& name);

  protected:
    // The empty cube that face images are loaded into: one level, managed pool.
    virtual HRESULT CreateEmptyCube(UINT edge, D3DFORMAT format, IDirect3DCubeTexture9** out);

  private:
    // Holds cube (a reference of its own) in place of the one held so far.
    void HoldCube(IDirect3DCubeTexture9* cube);
    void Register();

    IDirect3DCubeTexture9* m_pCubeTexture = nullptr;
    bool m_bCubeReady = false;
};
