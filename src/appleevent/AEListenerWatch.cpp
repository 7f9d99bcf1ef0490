/*
 * Blocks a thread until a socket's name changes in its folder or a process ends. The constructor
 * opens up to two descriptors, one from inotify for the folder and one for the process, and
 * waitForChange polls whichever of them exist. Folder events are drained and filtered by name, so
 * other files in the folder do not end the wait. Where a watch is lacking, the wait falls back to
 * short steps that the caller answers by looking again.
 */
#include "AEListenerWatch.h"

#include "AEEndpoint.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ae {

ListenerWatch::ListenerWatch(const QString& bundleIdentifier, qint64 pid)
{
    const QString path = AEEndpoint::socketPathFor(bundleIdentifier);
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        mName = QFile::encodeName(info.fileName());
        mInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        const uint32_t events = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        const QByteArray folder = QFile::encodeName(info.absolutePath());
        if (mInotify >= 0 && ::inotify_add_watch(mInotify, folder.constData(), events) < 0)
            stopWatchingFolder();
    }
#ifdef SYS_pidfd_open
    if (pid > 0)
        mPidFd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#endif
    // With no process asked for, nothing is lacking; a pid without a descriptor forces the short
    // steps.
    mIsProcessWatched = pid <= 0 || mPidFd >= 0;
}

ListenerWatch::~ListenerWatch()
{
    stopWatchingFolder();
    if (mPidFd >= 0)
        ::close(mPidFd);
}

void ListenerWatch::stopWatchingFolder()
{
    if (mInotify >= 0)
        ::close(mInotify);
    // The -1 keeps the destructor from closing the number again and sends later waits into the
    // short steps.
    mInotify = -1;
}

bool ListenerWatch::takeFolderEvents()
{
    alignas(struct inotify_event) char buffer[4096];
    bool isChange = false;
    for (;;) {
        const ssize_t n = ::read(mInotify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN) {
                stopWatchingFolder();
                return true;
            }
            return isChange;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                // The folder itself went: nothing more comes from it.
                stopWatchingFolder();
                return true;
            }
            // An overflow record carries no name, and the lost events may have been the socket's,
            // so it counts as a change.
            if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && qstrcmp(event->name, mName.constData()) == 0))
                isChange = true;
            // Records vary in size, as len counts the name with its padding: a 16-byte head with
            // len 16 puts the next one 32 bytes on.
            at += ssize_t(sizeof(struct inotify_event)) + ssize_t(event->len);
        }
    }
}

bool ListenerWatch::waitForChange(const QDeadlineTimer& deadline)
{
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        const bool isWatched = mInotify >= 0 && mIsProcessWatched;
        int timeout = left < 0 ? -1 : int(std::min<qint64>(left, 1 << 30));
        // With 5000 ms left an unwatched wait polls for 100 ms, with 40 ms left for 40; with no
        // descriptor at all poll just sleeps.
        if (!isWatched)
            timeout = timeout < 0 ? kUnwatchedStepMs : std::min(timeout, kUnwatchedStepMs);
        struct pollfd fds[2];
        nfds_t count = 0;
        if (mInotify >= 0)
            fds[count++] = {mInotify, POLLIN, 0};
        if (mPidFd >= 0)
            fds[count++] = {mPidFd, POLLIN, 0};
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return !deadline.hasExpired();
        }
        if (ready == 0)
            return !isWatched && !deadline.hasExpired();  // an unwatched step: look again
        for (nfds_t i = 0; i < count; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP)))
                continue;
            if (fds[i].fd == mPidFd)
                return true;  // the process has ended (and its descriptor stays readable)
            if (takeFolderEvents())
                return true;
        }
    }
}

}  // namespace ae
