// Every fdatasync and fsync this process makes, with the file it named, that file's size at
// the time and whether the main thread made it: which files the program makes durable, when
// and where. A test may hold the syncs of some files where they are made, to look at what
// goes on meanwhile. Include in one source file of a test program only; the calls still
// reach the kernel.
#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace synccalls {

struct Call {
    QString path;
    qint64 size = -1;
    bool isMainThread = false;
};

// The thread that starts the program, before main(): its main thread.
inline const std::thread::id kMainThread = std::this_thread::get_id();

inline std::mutex& lock()
{
    static std::mutex m;
    return m;
}

inline QList<Call>& calls()
{
    static QList<Call> c;
    return c;
}

// What is held: syncs of files whose path contains part, made off the main thread (on the
// main thread nothing could let one go on). A held sync waits until release(), at most a
// minute, so that a test that fails never hangs.
struct Hold {
    std::mutex lock;
    std::condition_variable changed;
    QString part;
    int waiting = 0;
    int held = 0;
    bool isReleased = false;
};

inline Hold& hold()
{
    static Hold h;
    return h;
}

inline void holdSyncsOf(const QString& part)
{
    std::lock_guard<std::mutex> g(hold().lock);
    hold().part = part;
    hold().isReleased = false;
    hold().held = 0;
}

// Syncs held so far, and whether one waits now.
inline int heldCount()
{
    std::lock_guard<std::mutex> g(hold().lock);
    return hold().held;
}

inline bool isHolding()
{
    std::lock_guard<std::mutex> g(hold().lock);
    return hold().waiting > 0;
}

// Lets the held syncs go on, and every later one of those files pass.
inline void release()
{
    std::lock_guard<std::mutex> g(hold().lock);
    hold().isReleased = true;
    hold().changed.notify_all();
}

inline void waitIfHeld(const QString& path, bool isMainThread)
{
    std::unique_lock<std::mutex> lk(hold().lock);
    Hold& h = hold();
    if (isMainThread || h.part.isEmpty() || h.isReleased || !path.contains(h.part))
        return;
    ++h.waiting;
    ++h.held;
    h.changed.wait_for(lk, std::chrono::minutes(1), [&] { return h.isReleased; });
    --h.waiting;
}

inline void note(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    struct stat st;
    Call c;
    c.path = n > 0 ? QString::fromLocal8Bit(target, int(n)) : QString();
    c.size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
    c.isMainThread = std::this_thread::get_id() == kMainThread;
    {
        std::lock_guard<std::mutex> g(lock());
        calls() << c;
    }
    waitIfHeld(c.path, c.isMainThread);
}

inline QList<Call> take()
{
    std::lock_guard<std::mutex> g(lock());
    QList<Call> c = calls();
    calls().clear();
    return c;
}

}  // namespace synccalls

extern "C" int fdatasync(int fd)
{
    synccalls::note(fd);
    return int(::syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd)
{
    synccalls::note(fd);
    return int(::syscall(SYS_fsync, fd));
}
