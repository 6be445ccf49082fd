#pragma once
// Ogg Vorbis decoded to 16-bit PCM through libvorbisfile, from a program resource in memory or from a file.
#include "Engine/CSoundRead.h"

#include <cstdio>
// The library's own stdio callbacks are not used and would only warn as unused statics.
#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

class COggSoundRead : public CSoundRead
{
  public:
    // The resource bytes that the decoder reads through the memory callbacks.
    struct MemorySource
    {
        const BYTE* data;
        DWORD size;
        DWORD position;
    };

    COggSoundRead();
    ~COggSoundRead() override;

    HRESULT Open(unsigned resourceId, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(unsigned size, BYTE* buffer, unsigned* count) override;
    HRESULT Close() override;
    unsigned GetSize() override { return m_Size; }
    WAVEFORMATEX GetFormat() override { return m_Format; }
    unsigned GetRemaining() override;

    float GetDuration();
    float GetPosition();

    static size_t MemoryRead(void* destination, size_t elementSize, size_t count, void* source);
    static int MemorySeek(void* source, ogg_int64_t offset, int origin);
    static int MemoryClose(void* source);
    static long MemoryTell(void* source);

  private:
    bool IsOpen() const { return m_hResource != nullptr || m_pFile != nullptr; }

    OggVorbis_File m_Decoder;
    ov_callbacks m_Callbacks;
    MemorySource m_Memory = {};
    unsigned m_Size = 0;
    WAVEFORMATEX m_Format = {};
    HGLOBAL m_hResource = nullptr;
    FILE* m_pFile = nullptr;
};
