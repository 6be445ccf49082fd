#pragma once
// Skins the meshes of one geometry object on the CPU from the current world matrices of its bone objects: linear
// blend skinning with up to four bones per vertex, 4-wide single precision. The bind pose is taken in world space
// once, so a frame costs one matrix product per bone and one blended transform per vertex.
#include "Engine/AlignedAllocator.h"
#include "Engine/CLocalTimer.h"
#include "Engine/ObjectModifier.h"

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class CTimer;
class Object;
class Scene;

// One bone slot: the inverse of the bone's world matrix at registration, and the bone (null: empty slot).
struct alignas(16) SkinBone
{
    D3DXMATRIX inverseBind;
    Object* bone = nullptr;
    std::uint8_t reserved[144 - sizeof(D3DXMATRIX) - sizeof(Object*)] = {};
};

// Bind-pose vertex record; a stride of 64 ends after the bone indices, 80 carries texture sets 1 and 2.
struct alignas(16) SkinVertexRecord
{
    float position[4];
    float normal[4];
    float weights[4];
    float texture0[2];
    std::uint32_t influences;
    std::uint8_t bones[4];
    float texture1[2];
    float texture2[2];
};

struct SkinMeshRecord
{
    std::vector<std::uint8_t, AlignedAllocator<std::uint8_t>> records;
    // Tangent and binormal, four floats each, per vertex; empty without tangent frames.
    std::vector<float, AlignedAllocator<float>> tangentFrames;
    int stride = 64;
    // The mesh of the object this record skins.
    std::size_t meshIndex = 0;
    std::uint32_t vertexCount = 0;
};

class SkeletalAnimationModifierSSE : public ObjectModifier
{
  public:
    static constexpr int kBoneSlots = 255;
    static constexpr std::uint8_t kNoBone = 255;

    // The clock's source is the global frame clock unless another is given.
    explicit SkeletalAnimationModifierSSE(Scene* scene, CTimer* clockSource = nullptr);
    ~SkeletalAnimationModifierSSE() override;

    void Apply(Object* object) override;
    std::string GetName() override { return "SkeletalAnimationModifierSSE"; }

    void RegisterBone(Object* bone, int index);
    void UnregisterBone(int index);
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }
    static void SetGlobalEnabled(bool enabled);
    static bool IsGlobalEnabled();

    bool IsSetUp() const { return m_bSetUp; }
    int GetBoneCount() const { return m_BoneCount; }
    const SkinBone& GetBone(int index) const { return m_Bones[static_cast<size_t>(index)]; }
    const std::vector<SkinMeshRecord, AlignedAllocator<SkinMeshRecord>>& GetMeshRecords() const
    {
        return m_MeshRecords;
    }
    const D3DXMATRIX& GetPaletteMatrix(int index) const { return m_Palette[static_cast<size_t>(index)]; }

    // The kernels, open to tests: every pointer 16-byte aligned except the destination.
    static void SkinPositionNormal(std::uint32_t count, const std::uint8_t* records, int stride,
                                   std::uint8_t* destination, std::uint32_t destinationSize, const D3DXMATRIX* palette);
    static void SkinTangents(std::uint32_t count, const std::uint8_t* records, int stride, const float* frames,
                             std::uint8_t* destination, std::uint32_t destinationSize, float* tangentDestination,
                             const D3DXMATRIX* palette);

  private:
    void Setup(Object* object);
    bool NeedsSetup(Object* object) const;

    std::vector<SkinMeshRecord, AlignedAllocator<SkinMeshRecord>> m_MeshRecords;
    std::vector<SkinBone, AlignedAllocator<SkinBone>> m_Bones;
    std::vector<D3DXMATRIX, AlignedAllocator<D3DXMATRIX>> m_Palette;
    int m_BoneCount = 0;
    bool m_bSetUp = false;
    Scene* m_pScene;
    bool m_bEnabled = true;
    CLocalTimer m_Clock;
};
