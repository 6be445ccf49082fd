#pragma once
// RIFF/WAVE samples through the multimedia file functions.
#include "Engine/CSoundRead.h"

class CWaveSoundRead : public CSoundRead
{
  public:
    CWaveSoundRead() = default;
    ~CWaveSoundRead() override;

    HRESULT Open(unsigned resourceId, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(unsigned size, BYTE* buffer, unsigned* count) override;
    HRESULT Close() override;
    unsigned GetSize() override;
    WAVEFORMATEX GetFormat() override;
    unsigned GetRemaining() override { return 0; }

    // The whole format with its extra bytes; null before a successful open.
    const WAVEFORMATEX* GetFullFormat() const { return m_pFormat; }

  private:
    HRESULT ReadMMIO();

    WAVEFORMATEX* m_pFormat = nullptr;
    HMMIO m_hFile = nullptr;
    MMCKINFO m_DataChunk = {};
    MMCKINFO m_RiffChunk = {};
};
