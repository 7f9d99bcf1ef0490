// The one thread that makes SANE calls: backends are not safe from several threads on one
// handle, so every request is queued to it and the caller waits, for a bounded time.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class SaneWorker {
public:
    SaneWorker();
    ~SaneWorker();
    SaneWorker(const SaneWorker&) = delete;
    SaneWorker& operator=(const SaneWorker&) = delete;

    // Queues job; it runs after the jobs before it.
    void post(std::function<void()> job);
    // Runs f on the worker and answers its result, or nothing when it has not finished
    // within timeoutMs (it still runs later; f must hold what it uses by value). Called on
    // the worker itself it runs f at once.
    template <class T>
    std::optional<T> call(std::function<T()> f, int timeoutMs)
    {
        if (isWorkerThread())
            return f();
        auto state = std::make_shared<Result<T>>();
        post([state, f] {
            T value = f();
            std::lock_guard<std::mutex> g(state->lock);
            state->value = std::move(value);
            state->cond.notify_all();
        });
        std::unique_lock<std::mutex> lk(state->lock);
        state->cond.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return state->value.has_value(); });
        return state->value;
    }
    bool isWorkerThread() const;
    // Nothing queued and nothing running.
    bool waitIdle(int timeoutMs);

private:
    template <class T>
    struct Result {
        std::mutex lock;
        std::condition_variable cond;
        std::optional<T> value;
    };
    void run();

    std::mutex mLock;
    std::condition_variable mCond;
    std::deque<std::function<void()>> mJobs;
    bool mRunning = false;
    bool mStop = false;
    std::thread mThread;
};
