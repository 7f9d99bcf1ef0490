#include "BackendThreads.h"

#include <QDir>
#include <QFile>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The state letter of the thread's stat line ('R', 'S', 'Z' ...); 0 when it is gone.
char stateOf(int tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return 0;
    return line.at(close + 2);
}

// A thread that waits in a write into its pipe or in a sleep holds no lock of the C library;
// one asleep elsewhere (a lock, a new heap of the allocator) may.
bool waitsInWriteOrSleep(int tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const long call = f.readLine().split(' ').value(0).trimmed().toLong(&ok);
    return ok && (call == SYS_write || call == SYS_nanosleep || call == SYS_clock_nanosleep);
}

QList<int> openFiles()
{
    QList<int> fds;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        // Not the listing's own, closed by now, whose number the backend may take next.
        if (fcntl(name.toInt(), F_GETFD) != -1)
            fds << name.toInt();
    return fds;
}

}  // namespace

QList<int> BackendThreads::currentThreads()
{
    QList<int> tids;
    for (const QString& name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        tids << name.toInt();
    return tids;
}

void BackendThreads::before()
{
    mBefore = currentThreads();
    mFilesBefore = openFiles();
    mStarted.clear();
    mPipes.clear();
}

void BackendThreads::after()
{
    mStarted.clear();
    for (int tid : currentThreads())
        if (!mBefore.contains(tid))
            mStarted << tid;
    mPipes.clear();
    for (int fd : openFiles()) {
        struct stat st {};
        if (mFilesBefore.contains(fd) || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
            continue;
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY)
            mPipes << PipeEnd{fd, st.st_dev, st.st_ino};
    }
}

void BackendThreads::holdPipesOpen()
{
    for (const PipeEnd& p : mPipes) {
        struct stat st {};
        // Still the backend's pipe, not a file that took its number since.
        if (fstat(p.fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_dev != p.device || st.st_ino != p.inode)
            continue;
        const int held = fcntl(p.fd, F_DUPFD_CLOEXEC, 0);
        if (held >= 0)
            mHeld << held;
    }
    mPipes.clear();
}

void BackendThreads::releasePipes()
{
    for (int fd : mHeld)
        ::close(fd);
    mHeld.clear();
}

void BackendThreads::settle(bool writingWillDo, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!mStarted.isEmpty()) {
        for (int i = mStarted.size() - 1; i >= 0; --i) {
            const char s = stateOf(mStarted.at(i));
            if (s == 0 || s == 'Z' || s == 'X' || (writingWillDo && waitsInWriteOrSleep(mStarted.at(i))))
                mStarted.removeAt(i);
        }
        if (mStarted.isEmpty() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    mStarted.clear();
}
