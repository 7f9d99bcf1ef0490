/*
 * Keeps one spare page buffer between pages, under a lock so that threads can share the pool. A
 * caller takes a buffer together with its real capacity and gives both back when the page is done.
 */
#include "VynPageBufferPool.h"

#include <new>

std::unique_ptr<uint8_t[]> VynPageBufferPool::take(size_t size, size_t* capacity)
{
    {
        std::lock_guard<std::mutex> g(mLock);
        // A spare far larger than the page would keep memory for nothing.
        if (mSpare && mSpareCapacity >= size && mSpareCapacity / 2 <= size) {
            *capacity = mSpareCapacity;
            mSpareCapacity = 0;
            return std::move(mSpare);
        }
        // Freed before the new allocation, so a misfit spare and its replacement do not fill
        // memory together.
        mSpare.reset();
        mSpareCapacity = 0;
    }
    *capacity = size;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

void VynPageBufferPool::give(std::unique_ptr<uint8_t[]> buffer, size_t capacity)
{
    if (!buffer)
        return;
    std::lock_guard<std::mutex> g(mLock);
    if (!mSpare || capacity > mSpareCapacity) {
        mSpare = std::move(buffer);
        mSpareCapacity = capacity;
    }
}

void VynPageBufferPool::clear()
{
    std::lock_guard<std::mutex> g(mLock);
    mSpare.reset();
    mSpareCapacity = 0;
}
