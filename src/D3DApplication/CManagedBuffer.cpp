/*
 * Keeps a CPU-side copy of vertex or index data and tells callers which Direct3D buffer, offset
 * and start index it occupies. GetData hands out the bytes and can mark them as changed; the
 * getters run Update first, which asks the shared BufferInfo to bring changed data up to date
 * before the result is read.
 */
#include "Engine/CManagedBuffer.h"

// The bytes start as zeros. A stride of 0 gives an element count of 0 instead of a division by
// zero; 100 bytes at stride 32 count as 3 elements.
template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
CManagedBuffer<TBuffer, TFormat, MaxElements, GrowElements>::CManagedBuffer(Manager* manager, uint32_t size,
                                                                            TFormat format, DWORD usage, D3DPOOL pool,
                                                                            bool separate, uint32_t stride,
                                                                            const char* name)
    : m_Data(size, 0), m_pManager(manager), m_bSeparate(separate), m_Format(format), m_Usage(usage), m_Pool(pool),
      m_Stride(stride), m_ElementCount(stride ? size / stride : 0), m_Name(name ? name : "")
{
}

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
uint8_t* CManagedBuffer<TBuffer, TFormat, MaxElements, GrowElements>::GetData(bool modify)
{
    // Pass true when writing through the pointer: the cleared flag is what makes the next Update
    // act.
    if (modify)
        m_bUploaded = false;
    return m_Data.data();
}

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
void CManagedBuffer<TBuffer, TFormat, MaxElements, GrowElements>::Update()
{
    if (m_bUploaded)
        return;
    // The link is weak, so once the BufferInfo is gone nothing is refreshed and the getters return
    // their last values.
    if (std::shared_ptr<BufferInfo> info = m_Info.lock())
        info->UpdateManagedBuffers();
}

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
TBuffer CManagedBuffer<TBuffer, TFormat, MaxElements, GrowElements>::GetBuffer()
{
    Update();
    return m_pBuffer;
}

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
uint32_t CManagedBuffer<TBuffer, TFormat, MaxElements, GrowElements>::GetOffset()
{
    Update();
    return m_Offset;
}

template <class TBuffer, class TFormat, unsigned long MaxElements, unsigned long GrowElements>
uint32_t CManagedBuffer<TBuffer, TFormat, MaxElements, GrowElements>::GetStartIndex()
{
    Update();
    // Turns bytes into elements, so 640 at stride 32 gives 20. The stride must not be 0 here.
    return m_Offset / m_Stride;
}

template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
template class CManagedBuffer<IDirect3DVertexBuffer9*, unsigned long, 4294967295UL, 5000>;
