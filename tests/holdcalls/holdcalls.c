/* Loaded into a built program (LD_PRELOAD) by a test that wants to look at what the program
 * does while it syncs or removes certain files: such calls wait until a file the test makes
 * appears. VYN_HOLD_LATCH names that file; VYN_HOLD_SYNC_OF, VYN_HOLD_REMOVE_OF and
 * VYN_HOLD_READ_OF are parts of the paths whose fsync/fdatasync, unlink/unlinkat and opens
 * for reading only are held; VYN_HOLD_LOOK_OF one of
 * the paths whose every look is held (stat, open, opendir, access, mkdir, realpath...), as
 * a share that went away under a hard mount holds them. The looks wait for a latch of their
 * own when VYN_HOLD_LOOK_LATCH names one, and are held only once the file VYN_HOLD_LOOK_FROM
 * exists when that is set. VYN_HOLD_WRITE_OF is part of the paths whose descriptors' writes,
 * syncs and closes are held (write, pwrite, writev, fsync, fdatasync, close...), as a share
 * that answers looks but not writes holds them; armed the same way by VYN_HOLD_WRITE_LATCH
 * and VYN_HOLD_WRITE_FROM. While a call is held, the
 * file <latch>".held" exists, a line for each held call. A held call goes on after two minutes in any case, so
 * that a test that fails never leaves a program hanging. The calls still reach the kernel. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdarg.h>
#include <sys/statvfs.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int matches(const char *path, const char *variable)
{
    const char *part = getenv(variable);
    return path && part && *part && strstr(path, part) != NULL;
}

static void waitForLatchOf(const char *latchVariable, const char *what)
{
    const char *latch = getenv(latchVariable);
    if (!latch || !*latch)
        return;
    char held[4096];
    snprintf(held, sizeof held, "%s.held", latch);
    /* What was held, and where: for the test's messages. */
    const int fd = open(held, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[4200];
        const int n = snprintf(line, sizeof line, "%s on the %s thread\n", what,
                               (pid_t)syscall(SYS_gettid) == getpid() ? "main" : "a worker");
        if (n > 0 && write(fd, line, (size_t)n) < 0) {
            /* the hold goes on without its note */
        }
        /* Where the main thread was held, for the test's message. */
        if ((pid_t)syscall(SYS_gettid) == getpid()) {
            void *frames[32];
            backtrace_symbols_fd(frames, backtrace(frames, 32), fd);
        }
        close(fd);
    }
    const struct timespec step = {0, 20 * 1000 * 1000};
    for (int i = 0; i < 6000 && access(latch, F_OK) != 0; ++i)
        nanosleep(&step, NULL);
}

static void waitForLatch(const char *what)
{
    waitForLatchOf("VYN_HOLD_LATCH", what);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* The path a descriptor was opened at, into path; 0 when it has none. */
static int pathOfFd(int fd, char *path, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return 1;
}

/* A write, sync or close on a descriptor opened below the folder whose writes are held. */
static void holdWriteOf(int fd, const char *what)
{
    const char *part = getenv("VYN_HOLD_WRITE_OF");
    if (!part || !*part)
        return;
    const int saved = errno;
    char path[4096];
    const char *at = pathOfFd(fd, path, sizeof path) ? strstr(path, part) : NULL;
    /* Below the folder only: the folder's own descriptor is a look. */
    if (at && at[strlen(part)] == '/') {
        const char *from = getenv("VYN_HOLD_WRITE_FROM");
        const char *own = getenv("VYN_HOLD_WRITE_LATCH");
        if (!from || !*from || NEXT(access)(from, F_OK) == 0) {
            char note[4200];
            snprintf(note, sizeof note, "%s of %s", what, path);
            waitForLatchOf(own && *own ? "VYN_HOLD_WRITE_LATCH" : "VYN_HOLD_LATCH", note);
        }
    }
    errno = saved;
}

static void holdIfNamed(int fd)
{
    char path[4096];
    if (pathOfFd(fd, path, sizeof path) && matches(path, "VYN_HOLD_SYNC_OF"))
        waitForLatch(path);
}

int fsync(int fd)
{
    const int saved = errno;
    holdIfNamed(fd);
    errno = saved;
    holdWriteOf(fd, "fsync");
    return (int)syscall(SYS_fsync, fd);
}

int fdatasync(int fd)
{
    const int saved = errno;
    holdIfNamed(fd);
    errno = saved;
    holdWriteOf(fd, "fdatasync");
    return (int)syscall(SYS_fdatasync, fd);
}

ssize_t write(int fd, const void *data, size_t size)
{
    holdWriteOf(fd, "write");
    return (ssize_t)syscall(SYS_write, fd, data, size);
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    holdWriteOf(fd, "pwrite");
    return NEXT(pwrite)(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void *data, size_t size, off64_t offset)
{
    holdWriteOf(fd, "pwrite");
    return NEXT(pwrite64)(fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec *parts, int count)
{
    holdWriteOf(fd, "writev");
    return NEXT(writev)(fd, parts, count);
}

int close(int fd)
{
    holdWriteOf(fd, "close");
    return (int)syscall(SYS_close, fd);
}

/* Only the removal of a file that is there: making sure a name is free is no removal. */
static int exists(int dirfd, const char *name)
{
    struct stat st;
    return fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int unlinkat(int dirfd, const char *name, int flags)
{
    if (matches(name, "VYN_HOLD_REMOVE_OF") && exists(dirfd, name))
        waitForLatch(name);
    return (int)syscall(SYS_unlinkat, dirfd, name, flags);
}

int unlink(const char *path)
{
    if (matches(path, "VYN_HOLD_REMOVE_OF") && exists(AT_FDCWD, path))
        waitForLatch(path);
    return (int)syscall(SYS_unlinkat, AT_FDCWD, path, 0);
}

/* Opens for reading only: a file being made or written is never held. */
static void holdRead(const char *path, int flags)
{
    if ((flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT) && matches(path, "VYN_HOLD_READ_OF"))
        waitForLatch(path);
}

/* The looks: the path as given, or below the folder of a descriptor. */
static void holdLookAt(int dirfd, const char *name)
{
    const char *part = getenv("VYN_HOLD_LOOK_OF");
    if (!name || !part || !*part)
        return;
    const char *own = getenv("VYN_HOLD_LOOK_LATCH");
    const char *latch = own && *own ? "VYN_HOLD_LOOK_LATCH" : "VYN_HOLD_LATCH";
    const char *from = getenv("VYN_HOLD_LOOK_FROM");
    if (name[0] == '/' || dirfd == AT_FDCWD) {
        if (strstr(name, part) && (!from || !*from || NEXT(access)(from, F_OK) == 0))
            waitForLatchOf(latch, name);
        return;
    }
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return;
    path[n] = '\0';
    snprintf(path + n, sizeof path - (size_t)n, "/%s", name);
    if (strstr(path, part) && (!from || !*from || NEXT(access)(from, F_OK) == 0))
        waitForLatchOf(latch, path);
}

int stat(const char *path, struct stat *st)
{
    holdLookAt(AT_FDCWD, path);
    return NEXT(stat)(path, st);
}

int lstat(const char *path, struct stat *st)
{
    holdLookAt(AT_FDCWD, path);
    return NEXT(lstat)(path, st);
}

int fstatat(int dirfd, const char *path, struct stat *st, int flags)
{
    holdLookAt(dirfd, path);
    return NEXT(fstatat)(dirfd, path, st, flags);
}

int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *st)
{
    holdLookAt(dirfd, path);
    return NEXT(statx)(dirfd, path, flags, mask, st);
}

int statvfs(const char *path, struct statvfs *st)
{
    holdLookAt(AT_FDCWD, path);
    return NEXT(statvfs)(path, st);
}

int access(const char *path, int mode)
{
    holdLookAt(AT_FDCWD, path);
    return NEXT(access)(path, mode);
}

int faccessat(int dirfd, const char *path, int mode, int flags)
{
    holdLookAt(dirfd, path);
    return NEXT(faccessat)(dirfd, path, mode, flags);
}

int mkdir(const char *path, mode_t mode)
{
    holdLookAt(AT_FDCWD, path);
    return NEXT(mkdir)(path, mode);
}

char *realpath(const char *path, char *resolved)
{
    holdLookAt(AT_FDCWD, path);
    return NEXT(realpath)(path, resolved);
}

DIR *opendir(const char *path)
{
    holdLookAt(AT_FDCWD, path);
    return NEXT(opendir)(path);
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdLookAt(AT_FDCWD, path);
    holdRead(path, flags);
    return NEXT(open)(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdLookAt(dirfd, path);
    holdRead(path, flags);
    return NEXT(openat)(dirfd, path, flags, mode);
}

/* The large-file names, which programs built for 64-bit offsets call. */
int stat64(const char *path, struct stat64 *st)
{
    holdLookAt(AT_FDCWD, path);
    return NEXT(stat64)(path, st);
}

int lstat64(const char *path, struct stat64 *st)
{
    holdLookAt(AT_FDCWD, path);
    return NEXT(lstat64)(path, st);
}

int fstatat64(int dirfd, const char *path, struct stat64 *st, int flags)
{
    holdLookAt(dirfd, path);
    return NEXT(fstatat64)(dirfd, path, st, flags);
}

int statvfs64(const char *path, struct statvfs64 *st)
{
    holdLookAt(AT_FDCWD, path);
    return NEXT(statvfs64)(path, st);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdLookAt(AT_FDCWD, path);
    holdRead(path, flags);
    return NEXT(open64)(path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdLookAt(dirfd, path);
    holdRead(path, flags);
    return NEXT(openat64)(dirfd, path, flags, mode);
}
