#include "SaneWorker.h"

#include "BackendSignals.h"
#include "ThreadStart.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
// A call that answers within this time never turns the loop: the capability exchange's
// many quick calls keep their order with everything else on the application's thread.
constexpr int kQuickAnswerMs = 5;
constexpr int kLookAgainMs = 5;
}  // namespace

SaneWorker::SaneWorker()
{
    std::lock_guard<std::mutex> g(mLock);
    startThreadLocked();
}

SaneWorker::~SaneWorker()
{
    // A job stuck in a backend must not hold up the end of the process: the thread is
    // not joined, it ends when it sees the stop.
    std::lock_guard<std::mutex> g(mLock);
    mStop = true;
    mCond.notify_all();
}

void SaneWorker::startThreadLocked()
{
    if (!mStarted)
        mStarted = threadstart::startDetached("SANE", [this] { run(); });
}

void SaneWorker::post(std::function<void()> job)
{
    std::lock_guard<std::mutex> g(mLock);
    startThreadLocked();
    mJobs.push_back(std::move(job));
    mCond.notify_all();
}

bool SaneWorker::isWorkerThread() const
{
    return std::this_thread::get_id() == mThreadId.load();
}

bool SaneWorker::waitIdle(int timeoutMs, Wait how)
{
    if (isWorkerThread())
        return true;
    return wait(
        [this](int ms) {
            std::unique_lock<std::mutex> lk(mLock);
            return mCond.wait_for(lk, std::chrono::milliseconds(ms), [this] { return mJobs.empty() && !mRunning; });
        },
        timeoutMs, how);
}

bool SaneWorker::wait(const std::function<bool(int)>& done, int timeoutMs, Wait how)
{
    QCoreApplication* app = QCoreApplication::instance();
    const bool painting = how == Wait::Painting && qobject_cast<QGuiApplication*>(app)
                          && QThread::currentThread() == app->thread();
    if (!painting)
        return done(timeoutMs);
    QElapsedTimer t;
    t.start();
    if (done(std::min(timeoutMs, kQuickAnswerMs)))
        return true;
    bool answered = false;
    {
        QEventLoop loop;
        QTimer look;
        look.setInterval(kLookAgainMs);
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            answered = done(0);
            if (answered || t.elapsed() >= timeoutMs)
                loop.quit();
        });
        look.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    }
    if (answered)
        return true;
    // The application is quitting and ends its loops at once: the rest of the time blocks.
    return done(int(std::max<qint64>(0, timeoutMs - t.elapsed())));
}

void SaneWorker::run()
{
    mThreadId = std::this_thread::get_id();
    BackendSignals::holdQuitSignals();
    std::unique_lock<std::mutex> lk(mLock);
    for (;;) {
        mCond.wait(lk, [this] { return mStop || !mJobs.empty(); });
        if (mStop)
            return;
        std::function<void()> job = std::move(mJobs.front());
        mJobs.pop_front();
        mRunning = true;
        lk.unlock();
        try {
            job();
        } catch (...) {
            // A job short of memory fails alone: its caller's wait runs out, the next job runs.
            std::fputs("Vynalis SANE source: a request failed for want of memory\n", stderr);
        }
        BackendSignals::restore();
        lk.lock();
        mRunning = false;
        mCond.notify_all();
    }
}
