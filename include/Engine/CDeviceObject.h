#pragma once
// Base of everything that holds default-pool resources, which must go before the device is reset.

class CDeviceObject
{
  public:
    CDeviceObject();
    virtual ~CDeviceObject();
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    // Releases every D3DPOOL_DEFAULT resource and forgets it; it is created again on next use.
    virtual void InvalidateDeviceObjects() = 0;
};
