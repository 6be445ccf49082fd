#pragma once
// A standard allocator that places every block on an Alignment-byte boundary, for containers read with aligned
// vector instructions (the 32-bit runtime's operator new gives only 8 bytes).
#include <malloc.h>

#include <cstddef>
#include <new>

template <class T, std::size_t Alignment = 16> class AlignedAllocator
{
  public:
    using value_type = T;
    template <class U> struct rebind
    {
        using other = AlignedAllocator<U, Alignment>;
    };

    AlignedAllocator() = default;
    template <class U> AlignedAllocator(const AlignedAllocator<U, Alignment>&) {}

    T* allocate(std::size_t count)
    {
        void* block = _aligned_malloc(count * sizeof(T), Alignment);
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) { _aligned_free(block); }

    template <class U> bool operator==(const AlignedAllocator<U, Alignment>&) const { return true; }
    template <class U> bool operator!=(const AlignedAllocator<U, Alignment>&) const { return false; }
};
