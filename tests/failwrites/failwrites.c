/* Loaded into a test (LD_PRELOAD) that wants a folder on a failing disk. Nothing fails
 * until the file VYN_FAIL_FROM exists; it holds "<how> <bytes> <part>". Then writes to
 * files whose path holds <part> fail with EIO once <bytes> have gone to such files, counted
 * from the time that file was made. With <how> "late" the writes past that point seem to
 * succeed but keep nothing, and the sync and the close of such a file fail instead, as a
 * disk that reports its failure only when the data is written back; with <how> "sync" only
 * the sync fails, as a local disk's write-back error is told. With <how> "reads"
 * the writes go through and the reads of such files fail, once <bytes> were written. Each
 * failure adds a line to <VYN_FAIL_FROM>".failed". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define MAX_FDS 65536

static char sPart[1024]; /* the part of the failing paths, from the arming file */
static long long sWritten; /* bytes that went to the failing files before they failed */
static unsigned char sLost[MAX_FDS]; /* fds whose writes were dropped in the "late" way */

static void *next(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

enum How { Off, Now, Late, Sync, Reads };

/* How writes fail now, read from the arming file; the count starts again with a new one. */
static enum How armed(long long *budget)
{
    const char *from = getenv("VYN_FAIL_FROM");
    if (!from || !*from)
        return Off;
    int (*realClose)(int) = (int (*)(int))next("close");
    ssize_t (*realRead)(int, void *, size_t) = (ssize_t (*)(int, void *, size_t))next("read");
    const int fd = open(from, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Off;
    static struct timespec sMadeAt;
    static ino_t sMade;
    struct stat st;
    char text[1100] = {0};
    const ssize_t n = fstat(fd, &st) == 0 ? realRead(fd, text, sizeof text - 1) : -1;
    realClose(fd);
    if (n <= 0)
        return Off;
    if (st.st_ino != sMade || st.st_mtim.tv_sec != sMadeAt.tv_sec || st.st_mtim.tv_nsec != sMadeAt.tv_nsec) {
        sMade = st.st_ino;
        sMadeAt = st.st_mtim;
        __atomic_store_n(&sWritten, 0, __ATOMIC_SEQ_CST);
    }
    char how[16] = {0};
    long long bytes = 0;
    if (sscanf(text, "%15s %lld %1023s", how, &bytes, sPart) < 3)
        return Off;
    if (budget)
        *budget = bytes;
    if (strcmp(how, "late") == 0)
        return Late;
    if (strcmp(how, "sync") == 0)
        return Sync;
    if (strcmp(how, "reads") == 0)
        return Reads;
    return Now;
}

static int pathOf(int fd, char *path, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return 1;
}

/* Whether fd is a file of the failing disk, and how it fails now. */
static enum How failingNow(int fd, char *path, size_t size, long long *budget)
{
    if (fd < 0)
        return Off;
    const enum How how = armed(budget);
    if (how == Off || !sPart[0] || !pathOf(fd, path, size) || !strstr(path, sPart))
        return Off;
    return how;
}

static void note(const char *what, const char *path)
{
    const char *from = getenv("VYN_FAIL_FROM");
    if (!from || !*from)
        return;
    char name[4200], line[4200];
    snprintf(name, sizeof name, "%s.failed", from);
    ssize_t (*realWrite)(int, const void *, size_t) = (ssize_t (*)(int, const void *, size_t))next("write");
    int (*realClose)(int) = (int (*)(int))next("close");
    const int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const int n = snprintf(line, sizeof line, "%s %s\n", what, path);
    if (n > 0 && realWrite(fd, line, (size_t)n) < 0) {
        /* the note is only for the test's messages */
    }
    realClose(fd);
}

/* How many of size bytes a write to fd may really write: size when fd is not failing, -1
 * (errno EIO) when it fails now; in the "late" way a failing write answers -2: claim the
 * bytes, keep none. */
static ssize_t allowed(int fd, size_t size)
{
    char path[4096];
    long long budget = 0;
    const enum How how = failingNow(fd, path, sizeof path, &budget);
    if (how == Off)
        return (ssize_t)size;
    const long long done = __atomic_load_n(&sWritten, __ATOMIC_SEQ_CST);
    if (done < budget || how == Reads) {
        const long long room = how == Reads ? (long long)size : budget - done;
        const size_t n = (long long)size < room ? size : (size_t)room;
        __atomic_add_fetch(&sWritten, (long long)n, __ATOMIC_SEQ_CST);
        return (ssize_t)n;
    }
    if (how == Late || how == Sync) {
        if (fd < MAX_FDS && !sLost[fd])
            note("write (late)", path);
        if (fd < MAX_FDS)
            sLost[fd] = how == Late ? 1 : 2;
        return -2;
    }
    note("write", path);
    errno = EIO;
    return -1;
}

ssize_t write(int fd, const void *data, size_t size)
{
    ssize_t (*real)(int, const void *, size_t) = (ssize_t (*)(int, const void *, size_t))next("write");
    const ssize_t n = allowed(fd, size);
    if (n == -2)
        return (ssize_t)size;
    if (n < 0)
        return -1;
    if (n == 0 && size > 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, data, (size_t)n);
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t at)
{
    ssize_t (*real)(int, const void *, size_t, off_t) =
        (ssize_t (*)(int, const void *, size_t, off_t))next("pwrite");
    const ssize_t n = allowed(fd, size);
    if (n == -2)
        return (ssize_t)size;
    if (n < 0)
        return -1;
    if (n == 0 && size > 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, data, (size_t)n, at);
}

ssize_t pwrite64(int fd, const void *data, size_t size, off_t at)
{
    return pwrite(fd, data, size, at);
}

ssize_t writev(int fd, const struct iovec *iov, int count)
{
    /* One piece at a time, so that the count above applies. */
    ssize_t total = 0;
    for (int i = 0; i < count; ++i) {
        const ssize_t n = write(fd, iov[i].iov_base, iov[i].iov_len);
        if (n < 0)
            return total > 0 ? total : -1;
        total += n;
        if ((size_t)n < iov[i].iov_len)
            break;
    }
    return total;
}

size_t fwrite(const void *data, size_t size, size_t count, FILE *stream)
{
    size_t (*real)(const void *, size_t, size_t, FILE *) =
        (size_t (*)(const void *, size_t, size_t, FILE *))next("fwrite");
    const int fd = fileno(stream);
    if (size == 0 || count == 0 || fd < 0)
        return real(data, size, count, stream);
    /* Around the stream's own buffer, whose flush this library does not see: what it holds
     * goes out first, then the bytes through the count above. */
    char path[4096];
    if (failingNow(fd, path, sizeof path, NULL) != Off) {
        int (*realFflush)(FILE *) = (int (*)(FILE *))next("fflush");
        realFflush(stream);
        /* Written through as the stream would, to the end or to the write that fails. */
        const char *bytes = (const char *)data;
        size_t done = 0;
        while (done < size * count) {
            const ssize_t n = write(fd, bytes + done, size * count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                stream->_flags |= 0x20; /* the stream's error flag, as a failed write sets it */
                break;
            }
            done += (size_t)n;
        }
        return done / size;
    }
    return real(data, size, count, stream);
}

/* Whether the sync (or the close, with isClose) of fd fails: after writes dropped in the
 * "late" way, or in the "sync" way, where the close says nothing. */
static int failsAtTheEnd(int fd, int isClose)
{
    char path[4096];
    if (fd < 0 || fd >= MAX_FDS || !sLost[fd] || (isClose && sLost[fd] == 2))
        return 0;
    if (pathOf(fd, path, sizeof path))
        note("sync or close", path);
    return 1;
}

int fsync(int fd)
{
    int (*real)(int) = (int (*)(int))next("fsync");
    if (failsAtTheEnd(fd, 0)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int fdatasync(int fd)
{
    int (*real)(int) = (int (*)(int))next("fdatasync");
    if (failsAtTheEnd(fd, 0)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int close(int fd)
{
    int (*real)(int) = (int (*)(int))next("close");
    const int fails = failsAtTheEnd(fd, 1);
    if (fd >= 0 && fd < MAX_FDS)
        sLost[fd] = 0;
    const int r = real(fd);
    if (fails) {
        errno = EIO;
        return -1;
    }
    return r;
}

int fclose(FILE *stream)
{
    int (*real)(FILE *) = (int (*)(FILE *))next("fclose");
    const int fd = fileno(stream);
    if (fd >= 0) {
        char path[4096];
        if (failingNow(fd, path, sizeof path, NULL) != Off) {
            int (*realFflush)(FILE *) = (int (*)(FILE *))next("fflush");
            /* What the buffer holds goes through write above. */
            const int flushed = realFflush(stream);
            const int fails = failsAtTheEnd(fd, 1);
            if (fd < MAX_FDS)
                sLost[fd] = 0;
            const int r = real(stream);
            if (flushed != 0 || fails) {
                errno = EIO;
                return EOF;
            }
            return r;
        }
    }
    return real(stream);
}

static int readFails(int fd)
{
    char path[4096];
    long long budget = 0;
    if (failingNow(fd, path, sizeof path, &budget) != Reads || __atomic_load_n(&sWritten, __ATOMIC_SEQ_CST) < budget)
        return 0;
    note("read", path);
    errno = EIO;
    return 1;
}

ssize_t read(int fd, void *data, size_t size)
{
    ssize_t (*real)(int, void *, size_t) = (ssize_t (*)(int, void *, size_t))next("read");
    return readFails(fd) ? -1 : real(fd, data, size);
}

ssize_t pread(int fd, void *data, size_t size, off_t at)
{
    ssize_t (*real)(int, void *, size_t, off_t) = (ssize_t (*)(int, void *, size_t, off_t))next("pread");
    return readFails(fd) ? -1 : real(fd, data, size, at);
}

ssize_t pread64(int fd, void *data, size_t size, off_t at)
{
    return pread(fd, data, size, at);
}
