// Runs a numbered set of independent tasks on a few threads made for the call, so that one
// page is encoded on several cores and nothing is shared between two documents.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "ThreadStart.h"

namespace dlbn {

inline int workerCount(int tasks)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, std::min({tasks, cores, 16}));
}

// Calls task(i) for every i in [0, count); the first exception of any task is rethrown here
// after every thread has ended.
template <typename Task>
void parallelFor(int count, Task&& task)
{
    const int threads = workerCount(count);
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&] {
        for (int i = next++; i < count; i = next++) {
            try {
                task(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
                next = count;
            }
        }
    };
    // Threads that cannot be had leave their share to the ones that could, this one among them.
    threadstart::runOnThreads("encoding", threads, run);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace dlbn
