// Every fdatasync and fsync this process makes, with the file it named and that file's size
// at the time: which files the program makes durable, and when. Include in one source file
// of a test program only; the calls still reach the kernel.
#pragma once

#include <QList>
#include <QString>

#include <mutex>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace synccalls {

struct Call {
    QString path;
    qint64 size = -1;
};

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
    std::lock_guard<std::mutex> g(lock());
    calls() << c;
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
