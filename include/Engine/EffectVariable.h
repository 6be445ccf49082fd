#pragma once
// A named, typed value that pass settings read when the pass is applied. Shared by reference count among
// techniques, passes and materials; the first single-value write decides the kind.
#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <memory>
#include <string>

enum EffectVariableKind : std::int32_t
{
    TVUndefined = 0,
    TVDWORD = 1,
    TVVector = 2,
    TVMatrix = 3,
    TVTexture = 4,
    TVMatrixArray = 5,
    TVVectorArray = 6,
};

class EffectVariable
{
  public:
    EffectVariable(const char* name, const char* effectName);
    EffectVariable(const EffectVariable& other) = default;
    // Copies values, kind, names and array views; whether the target is a pass's private variable stays.
    EffectVariable& operator=(const EffectVariable& other);

    // Writes of another kind than the variable's are ignored.
    void SetDWORD(std::uint32_t value);
    void SetVector(const float* value);
    void SetMatrix(const D3DMATRIX* value);
    void SetTexture(IDirect3DBaseTexture9* texture);
    // The views point into the caller's memory; counts are clamped to the array capacity.
    void SetMatrixArray(const D3DMATRIX* data, std::uint32_t count);
    void SetVectorArray(const float* data, std::uint32_t count);

    EffectVariableKind GetKind() const { return m_Kind; }
    std::uint32_t GetArrayCapacity() const { return m_ArrayCapacity; }
    void SetArrayCapacity(std::uint32_t capacity) { m_ArrayCapacity = capacity; }
    const std::string& GetName() const { return m_Name; }
    const std::string& GetEffectName() const { return m_EffectName; }
    void SetEffectName(const std::string& name) { m_EffectName = name; }

    std::uint32_t GetDWORD() const { return m_DWORD; }
    const float* GetVector() const { return m_Vector; }
    const D3DMATRIX& GetMatrix() const { return m_Matrix; }
    IDirect3DBaseTexture9* GetTexture() const { return m_pTexture; }
    const D3DMATRIX* GetMatrixArray() const { return m_pMatrixArray; }
    std::uint32_t GetMatrixArrayCount() const { return m_MatrixArrayCount; }
    const float* GetVectorArray() const { return m_pVectorArray; }
    // Private variables hold a pass's literal settings and are never found by name.
    bool IsPrivate() const { return m_bPrivate; }
    void MarkPrivate() { m_bPrivate = true; }
    std::uint32_t GetVectorArrayCount() const { return m_VectorArrayCount; }

  private:
    bool TakeKind(EffectVariableKind kind);

    std::uint32_t m_DWORD = 0;
    float m_Vector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    D3DMATRIX m_Matrix;
    IDirect3DBaseTexture9* m_pTexture = nullptr;
    EffectVariableKind m_Kind = TVUndefined;
    std::string m_Name;
    std::string m_EffectName;
    const D3DMATRIX* m_pMatrixArray = nullptr;
    std::uint32_t m_MatrixArrayCount = 0;
    const float* m_pVectorArray = nullptr;
    std::uint32_t m_VectorArrayCount = 0;
    std::uint32_t m_ArrayCapacity = 0;
    bool m_bPrivate = false;
};

using EffectVariablePtr = std::shared_ptr<EffectVariable>;

// Logs the variable's value for debugging.
void PrintEffectVariable(const EffectVariable& variable);
