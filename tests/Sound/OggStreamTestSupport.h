#pragma once
// What an Ogg Vorbis stream's decoder reads from a track, and what its ring holds, for tests that compare the two.
#include "Engine/COggSoundRead.h"
#include "Engine/DirectSoundStream.h"

#include <windows.h>

#include <vector>

// The track's first chunks as the decoder reads them from the start, one element a chunk.
inline std::vector<std::vector<BYTE>> FirstChunks(const char* name, DWORD chunk, int count)
{
    std::vector<std::vector<BYTE>> chunks;
    COggSoundRead reader;
    if (FAILED(reader.Open(0, name)) || FAILED(reader.Reset()))
        return chunks;
    for (int i = 0; i < count; ++i)
    {
        std::vector<BYTE> bytes(chunk);
        unsigned got = 0;
        if (FAILED(reader.Read(chunk, bytes.data(), &got)))
            break;
        bytes.resize(got);
        chunks.push_back(bytes);
    }
    return chunks;
}

// The ring's bytes from the given offset on, as the buffer will play them.
inline std::vector<BYTE> RingBytes(DirectSoundStream& ring, DWORD from, DWORD size)
{
    std::vector<BYTE> bytes;
    IDirectSoundBuffer* buffer = ring.GetSoundBuffer();
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstSize = 0;
    DWORD secondSize = 0;
    if (!buffer || FAILED(buffer->Lock(from, size, &first, &firstSize, &second, &secondSize, 0)))
        return bytes;
    bytes.assign(static_cast<BYTE*>(first), static_cast<BYTE*>(first) + firstSize);
    if (second)
        bytes.insert(bytes.end(), static_cast<BYTE*>(second), static_cast<BYTE*>(second) + secondSize);
    buffer->Unlock(first, firstSize, second, secondSize);
    return bytes;
}
