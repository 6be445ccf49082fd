#pragma once
// A range of a pooled vertex or index buffer: the client's system-memory copy and its place in the shared Direct3D
// buffer. Buffer and offset are read again for every draw, because an upload may move the range.
#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/CBufferManager.h"

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements> class CManagedBuffer
{
  public:
    using Manager = CBufferManager<TBuffer, TFormat, MaxElements, GrowElements>;
    using BufferInfo = typename Manager::TBufferInfo;

    CManagedBuffer(Manager* manager, uint32_t size, TFormat format, DWORD usage, D3DPOOL pool, bool separate,
                   uint32_t stride, const char* name);
    CManagedBuffer(const CManagedBuffer&) = delete;
    CManagedBuffer& operator=(const CManagedBuffer&) = delete;

    // With modify set the range counts as changed: the caller is about to write at most GetSize() bytes.
    uint8_t* GetData(bool modify);
    // Uploads the range (and whatever else changed in its pooled buffer) when it is not uploaded.
    void Update();
    TBuffer GetBuffer();
    uint32_t GetOffset();
    // Index of the range's first element inside the pooled buffer.
    uint32_t GetStartIndex();

    uint32_t GetSize() const { return static_cast<uint32_t>(m_Data.size()); }
    uint32_t GetStride() const { return m_Stride; }
    uint32_t GetElementCount() const { return m_ElementCount; }
    TFormat GetFormat() const { return m_Format; }
    DWORD GetUsage() const { return m_Usage; }
    D3DPOOL GetPool() const { return m_Pool; }
    bool IsSeparate() const { return m_bSeparate; }
    bool IsUploaded() const { return m_bUploaded; }
    // False once the pool that placed the range is gone; such a range can no longer be drawn.
    bool IsPlaced() const { return !m_Info.expired(); }
    const std::string& GetName() const { return m_Name; }
    std::shared_ptr<BufferInfo> GetBufferInfo() const { return m_Info.lock(); }
    // The pool that placed the range; not owned.
    Manager* GetManager() const { return m_pManager; }

  private:
    friend Manager;
    friend BufferInfo;

    std::vector<uint8_t> m_Data;
    Manager* m_pManager;
    std::weak_ptr<BufferInfo> m_Info;
    TBuffer m_pBuffer = nullptr;
    uint32_t m_Offset = 0;
    bool m_bUploaded = false;
    bool m_bSeparate;
    TFormat m_Format;
    DWORD m_Usage;
    D3DPOOL m_Pool;
    uint32_t m_Stride;
    uint32_t m_ElementCount;
    std::string m_Name;
};

using CManagedIndexBuffer = CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
using CManagedVertexBuffer = CManagedBuffer<IDirect3DVertexBuffer9*, unsigned long, 4294967295UL, 5000>;
