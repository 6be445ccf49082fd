#pragma once
// Process-wide pools of Direct3D vertex and index buffers. Clients get ranges (CManagedBuffer) that keep their data in
// system memory and share one pooled Direct3D buffer per format, usage and pool, so the pools can drop every buffer
// before a device reset and rebuild it on first use afterwards without the clients noticing.
#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>
#include <wrl/client.h>

#include "Engine/CDeviceObject.h"
#include "Engine/singleton.h"

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements> class CManagedBuffer;

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
class CBufferManager : public singleton<CBufferManager<TBuffer, TFormat, MaxElements, GrowElements>>,
                       public CDeviceObject
{
  public:
    using Range = CManagedBuffer<TBuffer, TFormat, MaxElements, GrowElements>;
    using BufferInterface = std::remove_pointer_t<TBuffer>;

    // One pooled Direct3D buffer and the ranges placed in it, in the order they lie inside it.
    struct TBufferInfo
    {
        ~TBufferInfo();

        // Creates or re-creates the Direct3D buffer when needed and uploads the ranges that changed.
        void UpdateManagedBuffers();
        // Drops the Direct3D buffer and takes its bytes off the counters; every range must upload again.
        void ReleaseBuffer();

        uint32_t totalBytes = 0;
        uint32_t allocatedBytes = 0;
        DWORD usage = 0;
        D3DPOOL pool = D3DPOOL_DEFAULT;
        TFormat format = TFormat();
        Microsoft::WRL::ComPtr<BufferInterface> buffer;
        uint32_t stride = 0;
        uint32_t elementCount = 0;
        std::vector<std::weak_ptr<Range>> ranges;
    };

    CBufferManager() = default;
    ~CBufferManager() override;

    // A new range of the given byte size, placed but not uploaded; null only when the format has no element size.
    std::shared_ptr<Range> Allocate(uint32_t size, TFormat format, DWORD usage, D3DPOOL pool, bool separate,
                                    const char* name);

    void InvalidateDeviceObjects() override;

    const std::vector<std::shared_ptr<TBufferInfo>>& GetBufferInfos() const { return m_BufferInfos; }
    // Pooled buffers and ranges looked at by the sweeps for dead ranges so far: the cost of placing.
    uint64_t GetSweptEntryCount() const { return m_SweptEntries; }

    // The fewest ranges placed between two sweeps for dead ranges.
    static constexpr size_t kMinPlacedBetweenSweeps = 16;

  private:
    void Place(const std::shared_ptr<Range>& range);
    // Drops pooled buffers whose ranges are all gone and compacts lists that are mostly dead, once enough ranges
    // were placed since it last did.
    void ForgetDeadRanges();

    std::vector<std::shared_ptr<TBufferInfo>> m_BufferInfos;
    size_t m_PlacedSinceSweep = 0;
    size_t m_EntriesAfterSweep = 0;
    uint64_t m_SweptEntries = 0;
};

using CIndexBufferManager = CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
using CVertexBufferManager = CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295UL, 5000>;

// The pools, created on first use; PeekInstance of either type reads one without creating it.
CIndexBufferManager* GetIndexBufferManager();
CVertexBufferManager* GetVertexBufferManager();

#include "Engine/CManagedBuffer.h"
