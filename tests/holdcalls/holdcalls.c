/* Loaded into a built program (LD_PRELOAD) by a test that wants to look at what the program
 * does while it syncs or removes certain files: such calls wait until a file the test makes
 * appears. VYN_HOLD_LATCH names that file; VYN_HOLD_SYNC_OF, VYN_HOLD_REMOVE_OF and
 * VYN_HOLD_READ_OF are parts of the paths whose fsync/fdatasync, unlink/unlinkat and opens
 * for reading only are held. While a call is held, the
 * file VYN_HOLD_LATCH".held" exists. A held call goes on after two minutes in any case, so
 * that a test that fails never leaves a program hanging. The calls still reach the kernel. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdarg.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int matches(const char *path, const char *variable)
{
    const char *part = getenv(variable);
    return path && part && *part && strstr(path, part) != NULL;
}

static void waitForLatch(const char *what)
{
    const char *latch = getenv("VYN_HOLD_LATCH");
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
        close(fd);
    }
    const struct timespec step = {0, 20 * 1000 * 1000};
    for (int i = 0; i < 6000 && access(latch, F_OK) != 0; ++i)
        nanosleep(&step, NULL);
}

static void holdIfNamed(int fd)
{
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return;
    path[n] = '\0';
    if (matches(path, "VYN_HOLD_SYNC_OF"))
        waitForLatch(path);
}

int fsync(int fd)
{
    const int saved = errno;
    holdIfNamed(fd);
    errno = saved;
    return (int)syscall(SYS_fsync, fd);
}

int fdatasync(int fd)
{
    const int saved = errno;
    holdIfNamed(fd);
    errno = saved;
    return (int)syscall(SYS_fdatasync, fd);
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
static int openHeld(int dirfd, const char *path, int flags, mode_t mode)
{
    if ((flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT) && matches(path, "VYN_HOLD_READ_OF"))
        waitForLatch(path);
    return (int)syscall(SYS_openat, dirfd, path, flags, mode);
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openHeld(AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openHeld(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openHeld(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openHeld(dirfd, path, flags, mode);
}
