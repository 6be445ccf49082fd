#pragma once
// A stored sound turned into PCM samples: an RCDATA resource of the program (by number or name) or, when there
// is no such resource, a file of that name.
#include <windows.h>

#include <mmsystem.h>

class CSoundRead
{
  public:
    virtual ~CSoundRead() = default;
    virtual HRESULT Open(unsigned resourceId, const char* name) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Read(unsigned size, BYTE* buffer, unsigned* count) = 0;
    virtual HRESULT Close() = 0;
    virtual unsigned GetSize() = 0;
    virtual WAVEFORMATEX GetFormat() = 0;
    virtual unsigned GetRemaining() = 0;

    // The program's RCDATA resource by the low 16 bits of the id, or by name when the id is 0; null when absent.
    static HRSRC FindSoundResource(unsigned resourceId, const char* name);
};
