// The threads a backend starts for a page (those born during sane_start), so that the next
// start or the cancel waits, for a bounded time, until they have ended. Backends that
// read in a thread of their own end it with an asynchronous cancel; one cut off inside the
// C library (its allocator, its thread exit) leaves a lock held, and every later call in
// the process that needs the lock waits for good.
#pragma once

#include <QList>

#include <chrono>

class BackendThreads {
public:
    // Before sane_start: the threads there are now.
    void before();
    // After it: the threads it started.
    void after();
    // Waits, at most bound, until each thread started has ended, or, with asleepWillDo,
    // until it has ended or sleeps in a system call (one that writes on into a pipe nobody
    // reads any more, which only the cancel ends, is safe to cancel there).
    void settle(bool asleepWillDo = false, std::chrono::milliseconds bound = std::chrono::milliseconds(500));

    static QList<int> currentThreads();

private:
    QList<int> mBefore;
    QList<int> mStarted;
};
