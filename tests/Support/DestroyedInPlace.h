#pragma once
// An object made in storage of its own, destroyed there on request and its bytes then overwritten with a pattern
// that stays until the holder goes: anything that still reads or writes the object afterwards shows up as a crash
// or as changed bytes, not as a quiet use of freed memory.
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

template <class T> class DestroyedInPlace
{
  public:
    static constexpr unsigned char kPattern = 0xDD;

    template <class... Args> explicit DestroyedInPlace(Args&&... args)
    {
        m_pObject = ::new (static_cast<void*>(m_Storage)) T(std::forward<Args>(args)...);
    }
    ~DestroyedInPlace()
    {
        if (!m_bDestroyed)
            m_pObject->~T();
    }
    DestroyedInPlace(const DestroyedInPlace&) = delete;
    DestroyedInPlace& operator=(const DestroyedInPlace&) = delete;

    T* Get() const { return m_pObject; }
    void Destroy()
    {
        m_pObject->~T();
        m_bDestroyed = true;
        std::memset(m_Storage, kPattern, sizeof(m_Storage));
    }
    // Whether every byte still holds the pattern written when the object was destroyed.
    bool IsUntouched() const
    {
        for (unsigned char byte : m_Storage)
        {
            if (byte != kPattern)
                return false;
        }
        return m_bDestroyed;
    }

  private:
    alignas(T) unsigned char m_Storage[sizeof(T)];
    T* m_pObject = nullptr;
    bool m_bDestroyed = false;
};
