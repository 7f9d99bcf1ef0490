// Keeps the pixel buffer of the last page for the next one: a page of an A4 scan is tens
// of megabytes, and a fresh buffer costs the kernel a page fault for every 4 KiB of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class VynPageBufferPool {
public:
    VynPageBufferPool() = default;
    VynPageBufferPool(const VynPageBufferPool&) = delete;
    VynPageBufferPool& operator=(const VynPageBufferPool&) = delete;

    // A buffer of at least size bytes, its contents undefined; null when memory is short.
    std::unique_ptr<uint8_t[]> take(size_t size, size_t* capacity);
    // Keeps the buffer for the next take (one is kept; a smaller one is let go).
    void give(std::unique_ptr<uint8_t[]> buffer, size_t capacity);
    // Lets the kept buffer go (no page is coming soon).
    void clear();

private:
    std::mutex mLock;
    std::unique_ptr<uint8_t[]> mSpare;
    size_t mSpareCapacity = 0;
};
