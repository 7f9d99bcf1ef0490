// Splits work on a page's bytes over a few threads: loading and preparing a colour page is
// memory work on tens of megabytes that one core does far slower than the encoder after it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

class VynParallelFor {
public:
    VynParallelFor() = delete;

    // Calls fn(begin, end) over [0, count) in consecutive parts of at least minPart items,
    // at most maxThreads at a time; the last part runs on the calling thread. Answers when
    // every part is done.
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
        std::vector<std::thread> threads;
        threads.reserve(parts - 1);
        const size_t step = (count + parts - 1) / parts;
        size_t begin = 0;
        for (size_t p = 0; p + 1 < parts && begin < count; ++p, begin += step)
            threads.emplace_back(fn, begin, std::min(count, begin + step));
        if (begin < count)
            fn(begin, count);
        for (std::thread& t : threads)
            t.join();
    }
};
