#include "ShortMemory.h"

#include "Refusals.h"

#include <cstdint>
#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace shortmemory {

std::size_t addressSpaceLeft()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    // The first figure of statm is the size of every mapping, which is what the limit counts.
    unsigned long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const std::size_t used = std::size_t(pages) * std::size_t(sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? std::size_t(limit.rlim_cur - used) : 0;
}

namespace {

// Under an address-space limit glibc's own heap for each thread (64 MB of address space
// apiece, kept as long as the process lives) would take most of what the limit allows
// before any page is made; a few heaps that all threads share leave it to the pages.
const bool sHeapsFitted = [] {
#ifdef __GLIBC__
    if (addressSpaceLeft() != SIZE_MAX)
        mallopt(M_ARENA_MAX, 2);
#endif
    return true;
}();

}  // namespace

bool isRefused(const char* purpose)
{
    static Refusals refusals("VYNALIS_REFUSED_MEMORY");
    return refusals.refuses(purpose);
}

bool canHave(const char* purpose, std::size_t bytes)
{
    if (isRefused(purpose))
        return false;
    if (bytes == 0)
        return true;
    // A mapping without access costs no memory, but the address-space limit counts it as
    // any other: the kernel answers exactly what the allocations to come would meet.
    void* trial = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (trial == MAP_FAILED)
        return false;
    munmap(trial, bytes);
    return true;
}

}  // namespace shortmemory
