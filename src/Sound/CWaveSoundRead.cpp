/*
 * Reads RIFF/WAVE sound from an embedded resource or a file through the Windows mmio calls. Open
 * has ReadMMIO check the header and load the format into m_pFormat, then Reset moves to the start
 * of the sample data. Read copies from there and lowers m_DataChunk.cksize as it goes, so that
 * field holds the bytes still to come. Calling Reset again rewinds. Both chunk searches are
 * preceded by a check that the chunks on the way fit the file.
 */
#include "Engine/CWaveSoundRead.h"

#include "Engine/Log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// mmioDescend looking for a chunk steps over the ones before it by their stated sizes; a size near 4 GB wraps its
// position round to the same chunk and it searches for ever. So every chunk it would step over, from the current
// position up to the wanted one, is first checked to end inside the file; the position is left as it was.
bool ChunksBeforeFitTheFile(HMMIO file, FOURCC wanted, const char* caller)
{
    const LONG start = mmioSeek(file, 0, SEEK_CUR);
    const LONG end = mmioSeek(file, 0, SEEK_END);
    if (start == -1 || end == -1 || mmioSeek(file, start, SEEK_SET) == -1)
    {
        LogPrintf(&g_MainLog, "  %s error: mmioSeek returned -1\n", caller);
        return false;
    }
    bool fits = true;
    // Kept in 64 bits so that a huge chunk size cannot wrap. At offset 12, a size of 0xFFFFFFF8
    // would come back to 12 in 32 bits; here it lands far past the end and is refused.
    std::int64_t offset = start;
    // A chunk header takes 8 bytes, so with fewer left there is nothing more to step over. Running
    // out without meeting the wanted chunk still returns true: the mmioDescend that follows
    // reports it missing.
    while (offset + 8 <= end)
    {
        DWORD header[2] = {};
        if (mmioSeek(file, static_cast<LONG>(offset), SEEK_SET) == -1 ||
            mmioRead(file, reinterpret_cast<HPSTR>(header), sizeof(header)) != sizeof(header) || header[0] == wanted)
            break;
        // Chunks are padded to an even size.
        const std::int64_t next = offset + 8 + ((static_cast<std::int64_t>(header[1]) + 1) & ~std::int64_t(1));
        // From offset 12, a chunk of 5 bytes is padded to 6 and leads to 26, one of 4 bytes to 24.
        // Ending exactly at the end of the file is allowed.
        if (next > end)
        {
            LogPrintf(&g_MainLog, "  %s error: a chunk of %u bytes runs past the end of the file\n", caller,
                      static_cast<unsigned>(header[1]));
            fits = false;
            break;
        }
        offset = next;
    }
    mmioSeek(file, start, SEEK_SET);
    return fits;
}

} // namespace

CWaveSoundRead::~CWaveSoundRead()
{
    // Close leaves the format block alone, so it is freed separately.
    Close();
    std::free(m_pFormat);
    m_pFormat = nullptr;
}

HRESULT CWaveSoundRead::Open(unsigned resourceId, const char* name)
{
    // ReadMMIO stores a new block without looking at the old pointer, so the old format must go
    // first. This also leaves m_pFormat null if opening fails before a format is read.
    std::free(m_pFormat);
    m_pFormat = nullptr;
    Close();

    HRSRC resource = FindSoundResource(resourceId, name);
    if (resource)
    {
        HGLOBAL handle = LoadResource(nullptr, resource);
        void* bytes = handle ? LockResource(handle) : nullptr;
        MMIOINFO info;
        std::memset(&info, 0, sizeof(info));
        // The memory file reads straight from the resource bytes; mmioClose does not free a buffer
        // the caller supplied.
        info.fccIOProc = FOURCC_MEM;
        info.cchBuffer = SizeofResource(nullptr, resource);
        info.pchBuffer = static_cast<HPSTR>(bytes);
        // Memory files are read only here; the resource itself is never written.
        m_hFile = bytes ? mmioOpenA(nullptr, &info, MMIO_READWRITE) : nullptr;
    }
    else if (name && *name)
    {
        // The buffer is required: Read takes its bytes directly from it through mmioGetInfo and
        // mmioAdvance.
        m_hFile = mmioOpenA(const_cast<LPSTR>(name), nullptr, MMIO_ALLOCBUF | MMIO_READ);
    }
    // Close left the handle null, so this also catches a call with neither a resource nor a name,
    // and a resource that could not be locked.
    if (!m_hFile)
    {
        LogPrintf(&g_MainLog, "  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }
    HRESULT hr = ReadMMIO();
    if (FAILED(hr))
    {
        Close();
        return hr;
    }
    return Reset();
}

// Expects the file at its start and m_pFormat null. On success m_RiffChunk and m_pFormat are set;
// on each failure m_pFormat is null, and Open closes the file.
HRESULT CWaveSoundRead::ReadMMIO()
{
    MMRESULT result = mmioDescend(m_hFile, &m_RiffChunk, nullptr, 0);
    if (result != 0)
    {
        LogPrintf(&g_MainLog, "  ReadMMIO error: mmioDescend returned %x\n", (unsigned)result);
        return E_FAIL;
    }
    if (m_RiffChunk.ckid != FOURCC_RIFF || m_RiffChunk.fccType != mmioFOURCC('W', 'A', 'V', 'E'))
    {
        LogPrintf(&g_MainLog, "  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }
    MMCKINFO chunk;
    std::memset(&chunk, 0, sizeof(chunk));
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (!ChunksBeforeFitTheFile(m_hFile, chunk.ckid, "ReadMMIO"))
        return E_FAIL;
    result = mmioDescend(m_hFile, &chunk, &m_RiffChunk, MMIO_FINDCHUNK);
    if (result != 0)
    {
        LogPrintf(&g_MainLog, "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", (unsigned)result);
        return E_FAIL;
    }
    PCMWAVEFORMAT pcm;
    if (chunk.cksize < sizeof(PCMWAVEFORMAT))
    {
        LogPrintf(&g_MainLog, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    if (mmioRead(m_hFile, reinterpret_cast<HPSTR>(&pcm), sizeof(pcm)) != sizeof(pcm))
    {
        LogPrintf(&g_MainLog, "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    if (pcm.wf.wFormatTag == WAVE_FORMAT_PCM)
    {
        // The 16 bytes of PCMWAVEFORMAT lack the cbSize field that WAVEFORMATEX adds, so it is set
        // here rather than read.
        m_pFormat = static_cast<WAVEFORMATEX*>(std::calloc(1, sizeof(WAVEFORMATEX)));
        if (!m_pFormat)
            return E_FAIL;
        std::memcpy(m_pFormat, &pcm, sizeof(pcm));
        m_pFormat->cbSize = 0;
    }
    else
    {
        WORD extraBytes = 0;
        if (mmioRead(m_hFile, reinterpret_cast<HPSTR>(&extraBytes), sizeof(WORD)) != sizeof(WORD))
        {
            LogPrintf(&g_MainLog, "  ReadMMIO error: mmioRead returned != size of WORD\n");
            return E_FAIL;
        }
        // The extra bytes follow the 18-byte structure in the same block: 32 of them make a block
        // of 50. The count is a WORD, which keeps the allocation small whatever the file says.
        m_pFormat = static_cast<WAVEFORMATEX*>(std::calloc(1, sizeof(WAVEFORMATEX) + extraBytes));
        if (!m_pFormat)
            return E_FAIL;
        std::memcpy(m_pFormat, &pcm, sizeof(pcm));
        m_pFormat->cbSize = extraBytes;
        if (mmioRead(m_hFile, reinterpret_cast<HPSTR>(m_pFormat + 1), extraBytes) != extraBytes)
        {
            LogPrintf(&g_MainLog, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
            std::free(m_pFormat);
            m_pFormat = nullptr;
            return E_FAIL;
        }
    }
    result = mmioAscend(m_hFile, &chunk, 0);
    if (result != 0)
    {
        LogPrintf(&g_MainLog, "  ReadMMIO error: mmioAscend returned %x\n", (unsigned)result);
        std::free(m_pFormat);
        m_pFormat = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CWaveSoundRead::Reset()
{
    if (!m_hFile)
        return E_FAIL;
    // The RIFF chunk's data begins with its 4-byte form type, so the first inner chunk comes right
    // after it: offset 8 + 4 = 12 for a RIFF header at the start of the file.
    if (mmioSeek(m_hFile, m_RiffChunk.dwDataOffset + sizeof(FOURCC), SEEK_SET) == -1)
    {
        LogPrintf(&g_MainLog, "  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    // Read has counted cksize down, so the chunk is looked up afresh to get its full size back.
    std::memset(&m_DataChunk, 0, sizeof(m_DataChunk));
    m_DataChunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (!ChunksBeforeFitTheFile(m_hFile, m_DataChunk.ckid, "WaveStartDataRead"))
        return E_FAIL;
    MMRESULT result = mmioDescend(m_hFile, &m_DataChunk, &m_RiffChunk, MMIO_FINDCHUNK);
    if (result != 0)
    {
        LogPrintf(&g_MainLog, "  WaveStartDataRead error: mmioDescend returned %x\n", (unsigned)result);
        return E_FAIL;
    }
    return S_OK;
}

// Gives at most what is left of the data chunk: with 1000 bytes left, two reads of 600 return 600
// and 400, and a third returns S_OK with a count of 0. The count is set only at the end, so a
// failed read reports 0 even if some bytes reached the buffer.
HRESULT CWaveSoundRead::Read(unsigned size, BYTE* buffer, unsigned* count)
{
    if (count)
        *count = 0;
    if (!m_hFile || !buffer)
        return E_FAIL;
    MMIOINFO info;
    MMRESULT result = mmioGetInfo(m_hFile, &info, 0);
    if (result != 0)
    {
        LogPrintf(&g_MainLog, "  WaveReadFile error: mmioGetInfo returned %x\n", (unsigned)result);
        return E_FAIL;
    }
    const unsigned n = size < m_DataChunk.cksize ? size : static_cast<unsigned>(m_DataChunk.cksize);
    m_DataChunk.cksize -= n;
    for (unsigned i = 0; i < n; ++i)
    {
        if (info.pchNext == info.pchEndRead)
        {
            result = mmioAdvance(m_hFile, &info, MMIO_READ);
            if (result != 0)
            {
                LogPrintf(&g_MainLog, "  WaveReadFile error: mmioAdvance returned %x\n", (unsigned)result);
                return E_FAIL;
            }
            // Still nothing after a refill: the file ends before the size its data chunk states.
            if (info.pchNext == info.pchEndRead)
            {
                LogPrintf(&g_MainLog, "  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
                return E_FAIL;
            }
        }
        buffer[i] = static_cast<BYTE>(*info.pchNext++);
    }
    // Hands the advanced pointer back to mmio; without this the next read would start again at the
    // old place.
    result = mmioSetInfo(m_hFile, &info, 0);
    if (result != 0)
    {
        LogPrintf(&g_MainLog, "  WaveReadFile error: mmioSetInfo returned %x\n", (unsigned)result);
        return E_FAIL;
    }
    if (count)
        *count = n;
    return S_OK;
}

HRESULT CWaveSoundRead::Close()
{
    if (m_hFile)
        mmioClose(m_hFile, 0);
    m_hFile = nullptr;
    return S_OK;
}

// The bytes not yet read, which is the full data size only right after Open or Reset.
unsigned CWaveSoundRead::GetSize()
{
    return static_cast<unsigned>(m_DataChunk.cksize);
}

// Copies the fixed part of the format only, without the extra bytes that cbSize counts. It is all
// zero when no format is loaded, and still answers after Close, which keeps m_pFormat.
WAVEFORMATEX CWaveSoundRead::GetFormat()
{
    WAVEFORMATEX format;
    std::memset(&format, 0, sizeof(format));
    if (m_pFormat)
        std::memcpy(&format, m_pFormat, sizeof(format));
    return format;
}
