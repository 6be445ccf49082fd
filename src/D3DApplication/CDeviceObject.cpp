#include "Engine/CDeviceObject.h"

#include "Engine/CDeviceStateCache.h"

CDeviceObject::CDeviceObject()
{
    CDeviceStateCache::GetInstance()->AddDeviceObject(this);
}

CDeviceObject::~CDeviceObject()
{
    // At exit the cache may be gone before a process-wide device object; then there is nothing to leave.
    if (CDeviceStateCache* cache = CDeviceStateCache::PeekInstance())
        cache->RemoveDeviceObject(this);
}
