// Waits for a program to open its end of the event link: woken when the end's socket comes
// into place in the run-time folder, or when a given process (the program just started)
// has ended, instead of looking again at fixed steps.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

namespace ae {

// Made before the first attempt to reach the program, so that nothing that happens between
// that attempt and the wait is missed. A local server puts its socket in place already
// listening (bound and listening under a name of its own, then renamed), so a change of
// that name is the moment to try again. The wait blocks the calling thread and runs no
// event loop: nothing else of the program runs meanwhile.
class ListenerWatch {
public:
    // pid > 0: that process's end wakes the wait too.
    explicit ListenerWatch(const QString& bundleIdentifier, qint64 pid = 0);
    ~ListenerWatch();
    ListenerWatch(const ListenerWatch&) = delete;
    ListenerWatch& operator=(const ListenerWatch&) = delete;

    // Returns once the socket's name has changed in its folder or the process has ended
    // (true), or at the deadline (false). Where the folder cannot be watched (no inotify),
    // it returns after a short step, and the caller looks again.
    bool waitForChange(const QDeadlineTimer& deadline);

    // Without a watch of the folder, or of the process, each wait is at most this long.
    static constexpr int kUnwatchedStepMs = 100;

private:
    // Reads what the folder reported: whether it concerns the socket's name, or the folder
    // itself (gone or moved, which ends the watch) or events were lost.
    bool takeFolderEvents();
    void stopWatchingFolder();

    int mInotify = -1;
    int mPidFd = -1;
    bool mIsProcessWatched = false;
    QByteArray mName;
};

}  // namespace ae
