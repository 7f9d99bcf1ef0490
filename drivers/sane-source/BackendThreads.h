// The threads a backend starts for a page (those born during sane_start), so that what ends
// them waits, for a bounded time, until they are safe to end. Backends that read in a thread
// of their own end it with an asynchronous cancel (in sane_cancel, and in the sane_read that
// takes a frame's last byte); one cut off inside the C library (its allocator, its thread
// exit) leaves a lock held, and every later call in the process that needs it waits for good.
// The pipes it reads them through are known too: sane_cancel closes the pipe before it
// cancels, which wakes a reader blocked on a full pipe on its way out, where the cancel is
// not safe; an end of the pipe held open here keeps it blocked until the cancel comes.
#pragma once

#include <QList>

#include <chrono>

#include <sys/types.h>

class BackendThreads {
public:
    // Before sane_start: the threads and files there are now.
    void before();
    // After it: the threads it started and the pipes it reads from.
    void after();
    // Waits, at most bound, until each thread started has ended, or, with writingWillDo,
    // until it has ended or waits in a write or a sleep (one that writes on into a pipe
    // nobody reads any more, which only the cancel ends, is safe to cancel there).
    void settle(bool writingWillDo = false, std::chrono::milliseconds bound = std::chrono::milliseconds(500));

    // Around a sane_cancel that ends a reader before its page's end.
    void holdPipesOpen();
    void releasePipes();

    static QList<int> currentThreads();

private:
    struct PipeEnd {
        int fd;
        dev_t device;
        ino_t inode;
    };

    QList<int> mBefore;
    QList<int> mStarted;
    QList<int> mFilesBefore;
    QList<PipeEnd> mPipes;
    QList<int> mHeld;
};
