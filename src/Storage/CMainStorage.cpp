#include "Engine/CMainStorage.h"
#include "Engine/ProcessObjectOrder.h"

#include <memory>

namespace Storage
{

namespace
{
// Destroyed with the other statics when the process exits.
std::unique_ptr<CMainStorage> g_pMainStorage TARNWICK_PROCESS_OBJECT(25);
} // namespace

CMainStorage::CMainStorage()
{
    AddStorage(&m_Resources, false);
}

CMainStorage* GetMainStorage()
{
    if (!g_pMainStorage)
        SetMainStorage(new CMainStorage());
    return g_pMainStorage.get();
}

void SetMainStorage(CMainStorage* storage)
{
    if (storage == g_pMainStorage.get())
        return;
    // The old one goes after the new one is installed, so its destructor never sees itself as current.
    std::unique_ptr<CMainStorage> previous(g_pMainStorage.release());
    g_pMainStorage.reset(storage);
}

} // namespace Storage
