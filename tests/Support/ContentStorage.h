#pragma once
// The generated content folder, behind the program's resources while a test runs. Only for test programs built
// with TARNWICK_CONTENT_DIR.
#include "TestPaths.h"
#include "Engine/CDiskStorage.h"
#include "Engine/CMainStorage.h"

class ContentStorage
{
  public:
    ContentStorage()
    {
        m_Storage.SetRoot(TARNWICK_CONTENT_DIR);
        Storage::GetMainStorage()->AddStorage(&m_Storage, false);
    }
    ~ContentStorage() { Storage::GetMainStorage()->RemoveStorage(&m_Storage); }
    ContentStorage(const ContentStorage&) = delete;
    ContentStorage& operator=(const ContentStorage&) = delete;

  private:
    Storage::CDiskStorage m_Storage;
};
