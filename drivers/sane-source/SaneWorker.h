// The one thread that makes SANE calls: backends are not safe from several threads on one
// handle, so every request is queued to it and the caller waits, for a bounded time. The
// quit signals are held back from it and from the threads backends start on it, and what a
// job's backend calls did to the program's signals is undone as the job ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class SaneWorker {
public:
    // How the application's thread waits. Painting: a call that has not answered at once
    // lets the windows paint and the timers run meanwhile (an open or a setting can take
    // seconds on a real scanner); clicks, keys and the agent's messages wait for the answer,
    // as they would for a call that blocks, so nothing else reaches the scanner meanwhile.
    // Other threads always block.
    enum class Wait { Block, Painting };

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
    std::optional<T> call(std::function<T()> f, int timeoutMs, Wait how = Wait::Block)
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
        auto answered = [state](int ms) {
            std::unique_lock<std::mutex> lk(state->lock);
            return state->cond.wait_for(lk, std::chrono::milliseconds(ms), [&] { return state->value.has_value(); });
        };
        wait(answered, timeoutMs, how);
        std::lock_guard<std::mutex> g(state->lock);
        return state->value;
    }
    bool isWorkerThread() const;
    // Nothing queued and nothing running.
    bool waitIdle(int timeoutMs, Wait how = Wait::Block);

    // Waits until done(ms), which waits at most ms itself, answers true, or timeoutMs have
    // passed; how as for call. Answers done's last answer.
    static bool wait(const std::function<bool(int)>& done, int timeoutMs, Wait how);

private:
    template <class T>
    struct Result {
        std::mutex lock;
        std::condition_variable cond;
        std::optional<T> value;
    };
    void run();
    // Starts the thread if it is not running yet: one that could not be had at first is
    // tried again with the next job. Called with mLock held.
    void startThreadLocked();

    std::mutex mLock;
    std::condition_variable mCond;
    std::deque<std::function<void()>> mJobs;
    bool mRunning = false;
    bool mStop = false;
    bool mStarted = false;
    std::atomic<std::thread::id> mThreadId{};
};
