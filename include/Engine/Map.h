#pragma once
// One texture slot of a material: its frames, addressing, texture-coordinate set and animated transform.
#include "Engine/CLocalTimer.h"
#include "Engine/TextureLoading.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ScenePack
{
class TextureMap;
class TextureImage;
} // namespace ScenePack

struct TransformAnimation
{
    float rotationSpeed = 0.0f;
    float rotationCentreU = 0.0f;
    float rotationCentreV = 0.0f;
    float scrollSpeedU = 0.0f;
    float scrollSpeedV = 0.0f;
    float scaleU = 1.0f;
    float scaleV = 1.0f;

    // Scales the speeds; centre and scale stay.
    TransformAnimation operator*(float factor) const;
};

struct StaticTransform
{
    // Four zeros, six values drawn from rand() in 0..1000, a zero.
    StaticTransform();
    float values[11];
};

// A package's images by name; a later image of the same name replaces an earlier one.
using TextureImageTable = std::map<std::string, const ScenePack::TextureImage*>;
// The scene's loaded textures by (full name, map type); the scene owns and releases them.
using TextureCache = std::map<std::pair<std::string, int>, IDirect3DBaseTexture9*>;

class Map
{
  public:
    class CTextureSizeModifier
    {
      public:
        // May lower width and height; name is the record's spelling, without a prefix.
        virtual void ModifyTextureSize(const std::string& name, std::int32_t& width, std::int32_t& height) = 0;

      protected:
        ~CTextureSizeModifier() = default;
    };

    // What environment and projection maps need of a camera.
    class CViewSource
    {
      public:
        virtual void UpdateViewMatrix() = 0;
        virtual const D3DXMATRIX& GetViewMatrix() const = 0;

      protected:
        ~CViewSource() = default;
    };

    Map();
    Map(const Map& other);
    Map& operator=(const Map& other);

    virtual void UpdateTransform();
    virtual IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                        const TextureLoadParams& params) = 0;
    virtual std::int32_t GetType() = 0;
    virtual std::int32_t GetFrameIndex();
    virtual void SetFrameRate(float framesPerSecond);
    virtual void SetTimeOffset(float seconds);
    virtual void SetTransformAnimation(const TransformAnimation& animation, float startTime);
    virtual TransformAnimation GetTransformAnimation();
    virtual void SetStaticTransform(const StaticTransform& transform);
    virtual void AddTexture(IDirect3DBaseTexture9* texture);
    virtual std::uint32_t GetTexCoordIndex();
    virtual ~Map();
    virtual DWORD GetTextureTransformFlags();
    virtual IDirect3DBaseTexture9* GetTexture();

    // Fills the map from a package record and loads its frames through the cache, the package's images and then
    // the main storage. namePrefix goes in front of every name in the cache key and the map's name.
    void FindAndLoadTexture(const ScenePack::TextureMap& record, const TextureImageTable& images, TextureCache& cache,
                            IDirect3DDevice9* device, const std::string& namePrefix);
    // With a partner: loads under the partner's name and merges the partner's colour into fresh frames.
    void LoadTexture(const ScenePack::TextureMap& record, const TextureImageTable& images, TextureCache& cache,
                     IDirect3DDevice9* device, Map* partner);
    void CombineDiffuseAlpha(Map* partner);

    // True while a frame animation runs; otherwise whether anything changed since the last call.
    bool HasChanged();
    void ChangeFrameRate(float framesPerSecond);
    void SetFrameIndex(std::int32_t index);
    void SetAddressModes(D3DTEXTUREADDRESS u, D3DTEXTUREADDRESS v);
    D3DTEXTUREADDRESS GetAddressU() const { return m_AddressU; }
    D3DTEXTUREADDRESS GetAddressV() const { return m_AddressV; }
    std::uint16_t GetAddressModes() const { return m_AddressModes; }
    void SetTexCoordIndex(std::uint32_t index);
    void SetTransformOffset(float u, float v);
    void SetTransformScale(float u, float v);
    void ClearTextures();
    std::uint32_t GetTextureCount() const { return static_cast<std::uint32_t>(m_Textures.size()); }
    IDirect3DBaseTexture9* const* GetTextures() const { return m_Textures.empty() ? nullptr : m_Textures.data(); }
    const D3DXMATRIX* GetTextureTransform() const { return &m_TextureTransform; }
    const std::string& GetName() const { return m_Name; }
    bool IsLoadedFresh() const { return m_bLoadedFresh; }

    static void SetTextureSizeModifier(CTextureSizeModifier* modifier);
    static DWORD SetLoadFilter(DWORD filter);
    static DWORD GetLoadFilter();
    static void SetEnvironmentCamera(CViewSource* camera);
    static void SetProjectionCamera(CViewSource* camera);
    static void SetProjector(CViewSource* projector);
    // A view source that ends is no longer the maps' camera or projector.
    static void ForgetViewSource(const CViewSource* source);

  protected:
    static CViewSource* GetEnvironmentCamera();
    static CViewSource* GetProjectionCamera();
    static CViewSource* GetProjector();

    std::string m_Name;
    std::uint16_t m_TexCoordIndex = 0;
    std::vector<IDirect3DBaseTexture9*> m_Textures;
    CLocalTimer m_FrameClock;
    float m_FrameRate = 0.0f;
    std::uint16_t m_AddressModes = 0;
    D3DTEXTUREADDRESS m_AddressU = D3DTADDRESS_WRAP;
    D3DTEXTUREADDRESS m_AddressV = D3DTADDRESS_WRAP;
    CLocalTimer m_TransformClock;
    bool m_bTransformAnimated = false;
    bool m_bStaticTransformSet = false;
    TransformAnimation m_Animation;
    StaticTransform m_StaticTransform;
    TransformAnimation m_Current;
    float m_OffsetU = 0.0f;
    float m_OffsetV = 0.0f;
    float m_ScaleFactorU = 1.0f;
    float m_ScaleFactorV = 1.0f;
    D3DXMATRIX m_TextureTransform;
    bool m_bLoadedFresh = false;
    bool m_bChanged = false;
    // Frames reached before the last rate change: they grow with the run, so they stay a double.
    double m_FramePhase = 0.0;
    std::int32_t m_FrameOverride = -1;
};
