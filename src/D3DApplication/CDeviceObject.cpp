#include "Engine/CDeviceObject.h"

#include "Engine/CDeviceStateCache.h"

CDeviceObject::CDeviceObject()
{
    CDeviceStateCache::GetInstance()->AddDeviceObject(this);
}

CDeviceObject::~CDeviceObject()
{
    CDeviceStateCache::GetInstance()->RemoveDeviceObject(this);
}
