#include "SaneWorker.h"

SaneWorker::SaneWorker()
    : mThread([this] { run(); })
{
}

SaneWorker::~SaneWorker()
{
    {
        std::lock_guard<std::mutex> g(mLock);
        mStop = true;
        mCond.notify_all();
    }
    // A job stuck in a backend must not hold up the end of the process.
    mThread.detach();
}

void SaneWorker::post(std::function<void()> job)
{
    std::lock_guard<std::mutex> g(mLock);
    mJobs.push_back(std::move(job));
    mCond.notify_all();
}

bool SaneWorker::isWorkerThread() const
{
    return std::this_thread::get_id() == mThread.get_id();
}

bool SaneWorker::waitIdle(int timeoutMs)
{
    if (isWorkerThread())
        return true;
    std::unique_lock<std::mutex> lk(mLock);
    return mCond.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return mJobs.empty() && !mRunning; });
}

void SaneWorker::run()
{
    std::unique_lock<std::mutex> lk(mLock);
    for (;;) {
        mCond.wait(lk, [this] { return mStop || !mJobs.empty(); });
        if (mStop)
            return;
        std::function<void()> job = std::move(mJobs.front());
        mJobs.pop_front();
        mRunning = true;
        lk.unlock();
        job();
        lk.lock();
        mRunning = false;
        mCond.notify_all();
    }
}
