// Splits work on a page's bytes over a few threads: loading and preparing a colour page is
// memory work on tens of megabytes that one core does far slower than the encoder after it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "ThreadStart.h"

class VynParallelFor {
public:
    VynParallelFor() = delete;

    // Calls fn(begin, end) over [0, count) in consecutive parts of at least minPart items,
    // at most maxThreads at a time, the calling thread among them. Answers when every part
    // is done; the first exception of a part is rethrown here.
    static void run(size_t count, size_t minPart, const std::function<void(size_t, size_t)>& fn,
                    unsigned maxThreads = 8)
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const size_t byWork = minPart ? std::max<size_t>(1, count / minPart) : 1;
        const size_t parts = std::min<size_t>({byWork, cores, std::max(1u, maxThreads)});
        if (parts <= 1 || count == 0) {
            fn(0, count);
            return;
        }
        // Parts are taken in turn by as many threads as can be had, this one among them.
        const size_t step = (count + parts - 1) / parts;
        std::atomic<size_t> next{0};
        threadstart::runOnThreads("page preparation", int(parts), [&] {
            for (size_t begin = step * next++; begin < count; begin = step * next++)
                fn(begin, std::min(count, begin + step));
        });
    }
};
