// The threads a backend starts for a page (those born during sane_start), so that what ends
// them waits, for a bounded time, until they are safe to end. Backends that read in a thread
// of their own end it with an asynchronous cancel (in sane_cancel, and in the sane_read that
// takes a frame's last byte); one cut off inside the C library (its allocator, its thread
// exit) leaves a lock held, and every later call in the process that needs it waits for good.
#pragma once

#include <QList>

#include <chrono>

class BackendThreads {
public:
    // Before sane_start: the threads there are now.
    void before();
    // After it: the threads it started.
    void after();
    // Waits, at most bound, until each thread started has ended, or, with writingWillDo,
    // until it has ended or waits in a write or a sleep (one that writes on into a pipe
    // nobody reads any more, which only the cancel ends, is safe to cancel there).
    void settle(bool writingWillDo = false, std::chrono::milliseconds bound = std::chrono::milliseconds(500));

    static QList<int> currentThreads();

private:
    QList<int> mBefore;
    QList<int> mStarted;
};
