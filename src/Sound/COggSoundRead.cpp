/*
 * Decodes Ogg Vorbis sound to 16-bit PCM through vorbisfile, from an embedded resource held in
 * memory or from a file on disk. Open chooses the source and works out the wave format and PCM
 * size; Read then pulls decoded bytes in order. For a resource, vorbisfile works through the
 * Memory callbacks, which share the cursor in m_Memory.
 */
#include "Engine/COggSoundRead.h"

#include "Engine/CBackEndRequests.h"

#include <cstring>

COggSoundRead::COggSoundRead()
{
    std::memset(&m_Decoder, 0, sizeof(m_Decoder));
    m_Callbacks.read_func = &COggSoundRead::MemoryRead;
    m_Callbacks.seek_func = &COggSoundRead::MemorySeek;
    m_Callbacks.close_func = &COggSoundRead::MemoryClose;
    m_Callbacks.tell_func = &COggSoundRead::MemoryTell;
}

COggSoundRead::~COggSoundRead()
{
    Close();
}

size_t COggSoundRead::MemoryRead(void* destination, size_t elementSize, size_t count, void* source)
{
    MemorySource* memory = static_cast<MemorySource*>(source);
    // Tested first because the unsigned subtraction below would wrap. With size 100 and position
    // 90, a request for 4096 bytes copies 10, and the next returns 0, which vorbisfile takes as
    // the end of the data.
    if (memory->position >= memory->size)
        return 0;
    size_t n = memory->size - memory->position;
    if (elementSize * count < n)
        n = elementSize * count;
    std::memcpy(destination, memory->data + memory->position, n);
    memory->position += static_cast<DWORD>(n);
    return n;
}

int COggSoundRead::MemorySeek(void* source, ogg_int64_t offset, int origin)
{
    MemorySource* memory = static_cast<MemorySource*>(source);
    if (origin == SEEK_SET)
    {
        // An offset past the end stops at the end, so that no later read runs past the resource.
        if (offset < 0)
            offset = 0;
        memory->position = offset > memory->size ? memory->size : static_cast<DWORD>(offset);
    }
    else if (origin == SEEK_END)
    {
        memory->position = memory->size;
    }
    // vorbisfile takes -1 as a failed seek, so the position reports success. Its opening probe,
    // SEEK_CUR with offset 0, gets here with the cursor unmoved, and the source counts as
    // seekable.
    return static_cast<int>(memory->position);
}

int COggSoundRead::MemoryClose(void*)
{
    return 0;
}

long COggSoundRead::MemoryTell(void* source)
{
    return static_cast<long>(static_cast<MemorySource*>(source)->position);
}

HRESULT COggSoundRead::Open(unsigned resourceId, const char* name)
{
    Close();
    HRSRC resource = FindSoundResource(resourceId, name);
    if (resource)
    {
        HGLOBAL handle = LoadResource(nullptr, resource);
        const void* bytes = handle ? LockResource(handle) : nullptr;
        if (!bytes)
        {
            CBackEndRequests::LogOnThread("  CCOggSoundRead::LockResource error: returned NULL\n");
            return E_FAIL;
        }
        m_Memory.data = static_cast<const BYTE*>(bytes);
        m_Memory.size = SizeofResource(nullptr, resource);
        m_Memory.position = 0;
        // The decoder keeps the address of m_Memory, so this object must stay where it is while
        // open.
        int result = ov_open_callbacks(&m_Memory, &m_Decoder, nullptr, 0, m_Callbacks);
        if (result < 0)
        {
            CBackEndRequests::LogOnThread("  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
            return E_FAIL;
        }
        m_hResource = handle;
    }
    else
    {
        FILE* file = (name && *name) ? std::fopen(name, "rb") : nullptr;
        if (!file)
        {
            CBackEndRequests::LogOnThread("  CCOggSoundRead::Open error: fopen call failed\n");
            return E_FAIL;
        }
        int result = ov_open(file, &m_Decoder, nullptr, 0);
        if (result < 0)
        {
            CBackEndRequests::LogOnThread("  CCOggSoundRead::Open error: ov_open returned %i\n", result);
            // The decoder did not take the file over.
            std::fclose(file);
            return E_FAIL;
        }
        m_pFile = file;
    }
    vorbis_info* info = ov_info(&m_Decoder, -1);
    const WORD channels = info ? static_cast<WORD>(info->channels) : 0;
    const DWORD rate = info ? static_cast<DWORD>(info->rate) : 0;
    std::memset(&m_Format, 0, sizeof(m_Format));
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.nChannels = channels;
    m_Format.nSamplesPerSec = rate;
    // Two bytes a sample, as Read asks of ov_read: stereo at 44100 Hz gives 4 bytes a frame and
    // 176400 a second.
    m_Format.nBlockAlign = static_cast<WORD>(2 * channels);
    m_Format.nAvgBytesPerSec = 2u * channels * rate;
    m_Format.wBitsPerSample = 16;
    m_Format.cbSize = 0;
    const ogg_int64_t samples = ov_pcm_total(&m_Decoder, -1);
    // ov_pcm_total counts frames, not bytes, and is negative on failure, which gives 0 here.
    m_Size = samples > 0 ? static_cast<unsigned>(samples * 2 * channels) : 0;
    return S_OK;
}

HRESULT COggSoundRead::Reset()
{
    m_Memory.position = 0;
    if (m_pFile)
        std::fseek(m_pFile, 0, SEEK_SET);
    // Moving the source alone is not enough: ov_raw_seek also drops what the decoder has buffered.
    if (IsOpen())
        ov_raw_seek(&m_Decoder, 0);
    return S_OK;
}

// ov_read may return less than asked, so the loop runs until size is reached or the stream ends.
// The end is S_OK with a short count; after an error the count still covers the bytes decoded
// before it. Size should be a whole number of frames, since ov_read writes no partial ones.
HRESULT COggSoundRead::Read(unsigned size, BYTE* buffer, unsigned* count)
{
    unsigned done = 0;
    if (count)
        *count = 0;
    if (!IsOpen() || !buffer)
        return E_FAIL;
    while (done < size)
    {
        const unsigned ask = size - done < 4096 ? size - done : 4096;
        int section = 0;
        long n = ov_read(&m_Decoder, reinterpret_cast<char*>(buffer + done), static_cast<int>(ask), 0, 2, 1, &section);
        if (n == 0)
            break;
        if (n < 0)
        {
            CBackEndRequests::LogOnThread("  COggSoundRead::Read error: error in the stream\n");
            return E_FAIL;
        }
        done += static_cast<unsigned>(n);
        if (count)
            *count = done;
    }
    return S_OK;
}

HRESULT COggSoundRead::Close()
{
    // The decoder goes first, while the bytes it reads from are still held.
    if (IsOpen())
        ov_clear(&m_Decoder);
    std::memset(&m_Decoder, 0, sizeof(m_Decoder));
    if (m_hResource)
        FreeResource(m_hResource);
    m_hResource = nullptr;
    // ov_clear closed the file that ov_open took over.
    m_pFile = nullptr;
    m_Memory = MemorySource();
    return S_OK;
}

// Counts frames, not bytes. COggStream::FillStream takes 0 as the end of the track and then drains
// or rewinds.
unsigned COggSoundRead::GetRemaining()
{
    if (!IsOpen())
        return 0;
    const ogg_int64_t total = ov_pcm_total(&m_Decoder, -1);
    const ogg_int64_t position = ov_pcm_tell(&m_Decoder);
    return total > position ? static_cast<unsigned>(total - position) : 0;
}

float COggSoundRead::GetDuration()
{
    return IsOpen() ? static_cast<float>(ov_time_total(&m_Decoder, -1)) : 0.0f;
}

float COggSoundRead::GetPosition()
{
    return IsOpen() ? static_cast<float>(ov_time_tell(&m_Decoder)) : 0.0f;
}
