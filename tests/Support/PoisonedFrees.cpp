/*
 * Replaces the global operator new and delete so that blocks freed by one chosen thread are filled
 * and, while there is room, held in a fixed array. The constructor names the thread, delete
 * consults it, Untouched rereads the held blocks and the destructor frees them.
 */
#include "Support/PoisonedFrees.h"

#include <windows.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
std::atomic<DWORD> g_PoisoningThread{0};
// The kept blocks live in fixed storage: keeping one must not allocate or free.
constexpr size_t kKeptCapacity = 1 << 16;
void* g_Kept[kKeptCapacity];
size_t g_KeptCount = 0;

bool Poisoning()
{
    return g_PoisoningThread != 0 && g_PoisoningThread == GetCurrentThreadId();
}
} // namespace

PoisonedFrees::PoisonedFrees()
{
    g_PoisoningThread = GetCurrentThreadId();
}

PoisonedFrees::~PoisonedFrees()
{
    g_PoisoningThread = 0;
    for (size_t i = 0; i < g_KeptCount; ++i)
        std::free(g_Kept[i]);
    g_KeptCount = 0;
}

bool PoisonedFrees::Untouched()
{
    for (size_t i = 0; i < g_KeptCount; ++i)
    {
        const auto* bytes = static_cast<const unsigned char*>(g_Kept[i]);
        for (size_t at = 0, size = _msize(g_Kept[i]); at < size; ++at)
        {
            if (bytes[at] != kPattern)
                return false;
        }
    }
    return true;
}

void* operator new(size_t size)
{
    // malloc(0) may return null, which here would count as a failure.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void operator delete(void* p) noexcept
{
    if (!p)
        return;
    if (Poisoning())
    {
        std::memset(p, PoisonedFrees::kPattern, _msize(p));
        // Once 65536 blocks are held, further ones are still filled but go back to the heap, and
        // Untouched does not see them.
        if (g_KeptCount < kKeptCapacity)
        {
            g_Kept[g_KeptCount++] = p;
            return;
        }
    }
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    ::operator delete(p);
}
