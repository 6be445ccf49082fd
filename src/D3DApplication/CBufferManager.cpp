#include "Engine/CBufferManager.h"
#include "Engine/ProcessObjectOrder.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/Log.h"

#include <d3dx9.h>

#include <algorithm>
#include <cstring>

namespace
{
template <class TBuffer> struct PoolKind;

template <> struct PoolKind<IDirect3DIndexBuffer9*>
{
    static constexpr const char* kUpdateName = "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,"
                                               "40000>::TBufferInfo::UpdateManagedBuffers";

    static uint32_t Stride(D3DFORMAT format) { return format == D3DFMT_INDEX16 ? 2 : 4; }
    static HRESULT Create(uint32_t size, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out)
    {
        return CDeviceStateCache::GetInstance()->CreateIndexBuffer(size, usage, format, pool, out);
    }
    static void ReleaseMemory(uint32_t bytes) { CDeviceStateCache::GetInstance()->ReleaseIndexBufferMemory(bytes); }
};

template <> struct PoolKind<IDirect3DVertexBuffer9*>
{
    static constexpr const char* kUpdateName = "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,"
                                               "4294967295,5000>::TBufferInfo::UpdateManagedBuffers";

    static uint32_t Stride(unsigned long fvf) { return D3DXGetFVFVertexSize(fvf); }
    static HRESULT Create(uint32_t size, DWORD usage, unsigned long fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out)
    {
        return CDeviceStateCache::GetInstance()->CreateVertexBuffer(size, usage, fvf, pool, out);
    }
    static void ReleaseMemory(uint32_t bytes) { CDeviceStateCache::GetInstance()->ReleaseVertexBufferMemory(bytes); }
};
} // namespace

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
CBufferManager<TBuffer, TFormat, MaxElements, GrowElements>::TBufferInfo::~TBufferInfo()
{
    // The pool is going away: ranges that outlive it must not keep pointing at the buffer released here.
    for (const std::weak_ptr<Range>& weak : ranges)
    {
        if (std::shared_ptr<Range> range = weak.lock())
        {
            range->m_pBuffer = nullptr;
            range->m_bUploaded = false;
        }
    }
}

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
void CBufferManager<TBuffer, TFormat, MaxElements, GrowElements>::TBufferInfo::ReleaseBuffer()
{
    PoolKind<TBuffer>::ReleaseMemory(allocatedBytes);
    allocatedBytes = 0;
    buffer.Reset();
    for (const std::weak_ptr<Range>& weak : ranges)
    {
        if (std::shared_ptr<Range> range = weak.lock())
        {
            range->m_pBuffer = nullptr;
            range->m_bUploaded = false;
        }
    }
}

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
void CBufferManager<TBuffer, TFormat, MaxElements, GrowElements>::TBufferInfo::UpdateManagedBuffers()
{
    if (ranges.empty())
    {
        PoolKind<TBuffer>::ReleaseMemory(allocatedBytes);
        totalBytes = 0;
        allocatedBytes = 0;
        elementCount = 0;
        buffer.Reset();
        return;
    }

    bool created = false;
    // A pool of nothing but empty ranges still gets a buffer, so its ranges can be bound like any other.
    if (!buffer || allocatedBytes < totalBytes)
    {
        ReleaseBuffer();
        const uint64_t granule = static_cast<uint64_t>(stride) * GrowElements;
        const uint64_t newSize = (totalBytes / granule + 1) * granule;
        HRESULT hr = E_OUTOFMEMORY;
        if (newSize <= UINT32_MAX)
            hr = PoolKind<TBuffer>::Create(static_cast<uint32_t>(newSize), usage, format, pool,
                                           buffer.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr) && buffer)
        {
            allocatedBytes = static_cast<uint32_t>(newSize);
            created = true;
        }
        else
        {
            buffer.Reset();
            LogPrintf(&g_MainLog, "FAILED to create buffer: %s (%s)\n", PoolKind<TBuffer>::kUpdateName,
                      DXGetErrorString(hr));
        }
    }
    if (!buffer)
        return;

    const bool dynamic = (usage & D3DUSAGE_DYNAMIC) != 0;
    const DWORD lockFlags = dynamic ? D3DLOCK_DISCARD : 0;
    size_t first = 0;
    size_t end = ranges.size();
    uint32_t lockOffset = 0;
    uint32_t lockSize = totalBytes;
    if (!created && !dynamic)
    {
        bool decided = false;
        bool haveChanged = false;
        size_t firstChanged = 0;
        size_t lastChanged = 0;
        uint32_t firstChangedOffset = 0;
        uint32_t lastChangedEnd = 0;
        uint32_t running = 0;
        for (size_t i = 0; i < ranges.size() && !decided; ++i)
        {
            std::shared_ptr<Range> range = ranges[i].lock();
            if (!range)
            {
                // A dead range leaves a hole; everything behind it moves down.
                first = 0;
                lockOffset = 0;
                lockSize = totalBytes;
                decided = true;
            }
            else if (range->m_pBuffer != buffer.Get())
            {
                first = haveChanged ? firstChanged : i;
                lockOffset = haveChanged ? firstChangedOffset : running;
                lockSize = totalBytes - lockOffset;
                decided = true;
            }
            else
            {
                if (!range->m_bUploaded)
                {
                    if (!haveChanged)
                    {
                        firstChanged = i;
                        firstChangedOffset = running;
                        haveChanged = true;
                    }
                    lastChanged = i;
                    lastChangedEnd = running + range->GetSize();
                }
                running += range->GetSize();
            }
        }
        if (!decided)
        {
            if (haveChanged)
            {
                // Only changed ranges that were uploaded before: the copy stops after the last of them.
                first = firstChanged;
                end = lastChanged + 1;
                lockOffset = firstChangedOffset;
                lockSize = lastChangedEnd - firstChangedOffset;
            }
            else
            {
                first = 0;
                lockOffset = 0;
                lockSize = 0;
            }
        }
    }

    void* locked = nullptr;
    if (FAILED(buffer->Lock(lockOffset, lockSize, &locked, lockFlags)) || !locked)
        return;

    bool dropped = false;
    uint32_t running = 0;
    for (size_t i = first; i < end;)
    {
        std::shared_ptr<Range> range = ranges[i].lock();
        if (!range)
        {
            ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i));
            --end;
            dropped = true;
            continue;
        }
        range->m_Offset = lockOffset + running;
        range->m_pBuffer = buffer.Get();
        if (!range->m_Data.empty())
            std::memcpy(static_cast<uint8_t*>(locked) + running, range->m_Data.data(), range->m_Data.size());
        range->m_bUploaded = true;
        running += range->GetSize();
        ++i;
    }
    buffer->Unlock();

    if (dropped)
    {
        totalBytes = 0;
        elementCount = 0;
        for (const std::weak_ptr<Range>& weak : ranges)
        {
            if (std::shared_ptr<Range> range = weak.lock())
            {
                totalBytes += range->GetSize();
                elementCount += range->GetElementCount();
            }
        }
    }
}

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
CBufferManager<TBuffer, TFormat, MaxElements, GrowElements>::~CBufferManager() = default;

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
std::shared_ptr<typename CBufferManager<TBuffer, TFormat, MaxElements, GrowElements>::Range>
CBufferManager<TBuffer, TFormat, MaxElements, GrowElements>::Allocate(uint32_t size, TFormat format, DWORD usage,
                                                                      D3DPOOL pool, bool separate, const char* name)
{
    // Without stream offsets a range cannot be drawn from the middle of a shared buffer.
    const D3DCAPS9* caps = CDeviceStateCache::GetInstance()->GetDeviceCaps();
    if (!(caps->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
        separate = true;

    const uint32_t stride = PoolKind<TBuffer>::Stride(format);
    if (stride == 0)
    {
        LogPrintf(&g_MainLog, "FAILED to allocate buffer \"%s\": format 0x%lx has no element size\n", name ? name : "",
                  static_cast<unsigned long>(format));
        return nullptr;
    }
    auto range = std::make_shared<Range>(this, size, format, usage, pool, separate, stride, name);
    Place(range);
    return range;
}

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
void CBufferManager<TBuffer, TFormat, MaxElements, GrowElements>::ForgetDeadRanges()
{
    // A range its client let go stays listed until its pooled buffer is next uploaded; ranges placed and let go
    // without a draw in between (a scene loaded again and again) would pile up for good. Pooled buffers that hold
    // neither a live range nor a Direct3D buffer go; a list at least half dead is compacted, and its live ranges
    // are all written anew, from the start of the buffer, at the next upload. A Direct3D buffer stays until a reset.
    // A sweep looks at every listed range, so it runs only once the ranges placed since the last one are as many as
    // the entries that sweep left (and at least a few): the work per placed range stays the same however many
    // ranges the pools hold, and at most about half of the listed ranges are dead ones waiting.
    ++m_PlacedSinceSweep;
    if (m_PlacedSinceSweep < std::max<size_t>(kMinPlacedBetweenSweeps, m_EntriesAfterSweep))
        return;
    m_PlacedSinceSweep = 0;
    m_EntriesAfterSweep = 0;
    for (size_t i = 0; i < m_BufferInfos.size();)
    {
        TBufferInfo& info = *m_BufferInfos[i];
        m_SweptEntries += 1 + info.ranges.size();
        size_t live = 0;
        for (const std::weak_ptr<Range>& weak : info.ranges)
            live += weak.expired() ? 0 : 1;
        if (live == 0 && !info.buffer)
        {
            m_BufferInfos.erase(m_BufferInfos.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (info.ranges.size() > live && info.ranges.size() - live >= live)
        {
            std::vector<std::weak_ptr<Range>> kept;
            kept.reserve(live);
            info.totalBytes = 0;
            info.elementCount = 0;
            for (const std::weak_ptr<Range>& weak : info.ranges)
            {
                if (std::shared_ptr<Range> alive = weak.lock())
                {
                    info.totalBytes += alive->GetSize();
                    info.elementCount += alive->GetElementCount();
                    alive->m_bUploaded = false;
                    kept.push_back(alive);
                }
            }
            info.ranges.swap(kept);
        }
        m_EntriesAfterSweep += 1 + info.ranges.size();
        ++i;
    }
}

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
void CBufferManager<TBuffer, TFormat, MaxElements, GrowElements>::Place(const std::shared_ptr<Range>& range)
{
    ForgetDeadRanges();
    const uint32_t size = range->GetSize();
    if (!range->m_bSeparate)
    {
        for (const std::shared_ptr<TBufferInfo>& info : m_BufferInfos)
        {
            if (info->format != range->m_Format || info->usage != range->m_Usage || info->pool != range->m_Pool)
                continue;
            if (static_cast<uint64_t>(info->elementCount) + range->m_ElementCount > MaxElements)
                continue;
            // The byte total must stay countable in 32 bits; such a range starts a buffer of its own.
            if (static_cast<uint64_t>(info->totalBytes) + size > UINT32_MAX)
                continue;
            info->totalBytes += size;
            info->elementCount += range->m_ElementCount;
            info->ranges.push_back(range);
            range->m_Info = info;
            return;
        }
    }
    auto info = std::make_shared<TBufferInfo>();
    info->totalBytes = size;
    info->usage = range->m_Usage;
    info->pool = range->m_Pool;
    info->format = range->m_Format;
    info->stride = range->m_Stride;
    info->elementCount = range->m_ElementCount;
    info->ranges.push_back(range);
    range->m_Info = info;
    m_BufferInfos.push_back(info);
}

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
void CBufferManager<TBuffer, TFormat, MaxElements, GrowElements>::InvalidateDeviceObjects()
{
    for (const std::shared_ptr<TBufferInfo>& info : m_BufferInfos)
        info->ReleaseBuffer();
}

template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
template class CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295UL, 5000>;

CIndexBufferManager* GetIndexBufferManager()
{
    return CIndexBufferManager::GetInstance();
}

CVertexBufferManager* GetVertexBufferManager()
{
    return CVertexBufferManager::GetInstance();
}

namespace
{
ProcessExitCleanup g_VertexBufferPoolCleanup TARNWICK_PROCESS_OBJECT(1)([]() {
    CVertexBufferManager::DeleteInstance();
});
ProcessExitCleanup g_IndexBufferPoolCleanup TARNWICK_PROCESS_OBJECT(2)([]() { CIndexBufferManager::DeleteInstance(); });
} // namespace
