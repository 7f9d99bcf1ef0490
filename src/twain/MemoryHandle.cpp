#include "MemoryHandle.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// The handle points at the first member, so a handle and its record convert both ways.
struct HandleRecord {
    char* master;
    TW_UINT32 size;
};
static_assert(offsetof(HandleRecord, master) == 0, "a handle is the address of its master pointer");
}  // namespace

TW_HANDLE NewHandleClear(TW_UINT32 size)
{
    auto* rec = static_cast<HandleRecord*>(std::malloc(sizeof(HandleRecord)));
    if (!rec)
        return nullptr;
    // One extra byte keeps an empty block a distinct, valid pointer.
    rec->master = static_cast<char*>(std::calloc(std::size_t(size) + 1, 1));
    if (!rec->master) {
        std::free(rec);
        return nullptr;
    }
    rec->size = size;
    return &rec->master;
}

void DisposeHandle(TW_HANDLE h)
{
    if (!h)
        return;
    auto* rec = reinterpret_cast<HandleRecord*>(h);
    std::free(rec->master);
    std::free(rec);
}

TW_UINT32 GetHandleSize(TW_HANDLE h)
{
    return h ? reinterpret_cast<HandleRecord*>(h)->size : 0;
}
