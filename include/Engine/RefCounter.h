#pragma once
// Intrusive reference count for objects several holders share; the last Release deletes the object.
#include <cstdint>

class RefCounter
{
  public:
    RefCounter() = default;
    virtual ~RefCounter() = default;
    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;

    void AddRef() { ++m_RefCount; }
    // Deletes the object when the count drops from 1 to 0.
    void Release()
    {
        if (m_RefCount-- == 1)
            delete this;
    }
    int32_t GetRefCount() const { return m_RefCount; }

  private:
    int32_t m_RefCount = 0;
};
