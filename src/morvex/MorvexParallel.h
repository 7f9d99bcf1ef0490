// Runs the rows of one image as bands on a few threads made for the call: the steps are simple
// passes over memory, so a page goes as fast as the cores can read it, and nothing is shared
// between two calls.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "ThreadStart.h"

namespace morvex {

// Calls band(first, last) for consecutive ranges that cover [0, rows). A band holds about
// bandBytes bytes of rows of rowBytes each, so small images stay on the calling thread.
// The first exception of any band is rethrown here after every thread has ended.
template <typename Band>
void forEachBand(int rows, size_t rowBytes, Band&& band, size_t bandBytes = 256 * 1024)
{
    if (rows <= 0)
        return;
    const int rowsPerBand = int(std::clamp<size_t>(bandBytes / std::max<size_t>(1, rowBytes), 1, size_t(rows)));
    const int bands = (rows + rowsPerBand - 1) / rowsPerBand;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = std::min({bands, cores, 32});
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&] {
        for (int i = next++; i < bands; i = next++) {
            try {
                band(i * rowsPerBand, std::min(rows, (i + 1) * rowsPerBand));
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
                next = bands;
            }
        }
    };
    // Threads that cannot be had leave their bands to the ones that could, this one among them.
    threadstart::runOnThreads("image processing", threads, run);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace morvex
