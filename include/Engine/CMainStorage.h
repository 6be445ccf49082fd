#pragma once
// The process-wide storage: the program's resources first, disk folders around them as components add them.
#include "Engine/CMetaStorage.h"
#include "Engine/CResourceStorage.h"

namespace Storage
{

class CMainStorage : public CMetaStorage
{
  public:
    CMainStorage();

  private:
    CResourceStorage m_Resources;
};

// Created on first use and kept until the process exits.
CMainStorage* GetMainStorage();
// Installs storage and destroys the previously installed one.
void SetMainStorage(CMainStorage* storage);

} // namespace Storage
