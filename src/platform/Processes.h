// The running programs of this user, the per-user single-instance guard, and starting a
// program detached by absolute path, with its arguments and no shell.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

namespace processes {

struct RunningProcess {
    qint64 pid = 0;
    QString executablePath;
    QString bundlePath;        // empty when the program is not inside a bundle
    QString bundleIdentifier;  // from the bundle's Info.plist
};

// Programs of the current user, read from /proc; the calling process included.
QList<RunningProcess> runningProcesses();
// Whether the process runs: false once it has ended, also before its parent has reaped it.
bool isRunning(qint64 pid);

// Ends the process pid politely (SIGTERM), only when it is still this user's and still runs
// executablePath (canonical paths), and waits up to waitMs for it to end. True once it has
// ended; false when it is not that process, or still runs after waitMs.
bool endProcess(qint64 pid, const QString& executablePath, int waitMs);

// Starts program (an absolute path to an executable file) with args, detached.
bool startDetached(const QString& program, const QStringList& args = {}, qint64* pid = nullptr);

// Where this user's run-time files go: $XDG_RUNTIME_DIR/vynalis, or without it (or where
// that folder takes no socket: too deep for a socket's address, read-only) a folder of the
// shared temporary folder, made with mode 0700 and of this user alone. Every program of
// the user computes the same one.
struct RuntimeFolderChoice {
    QString folder;  // empty when no such folder can be had safely
    // Why no folder: the folder that could not be had and its cause, "FOLDER (CAUSE)".
    QString failure;
    // Folders passed over on the way to folder: the session's one that takes no socket, and
    // those of the shared temporary folder that are not this user's own; "FOLDER (CAUSE)".
    QStringList passedOver;
};
RuntimeFolderChoice chooseRuntimeFolder();
// chooseRuntimeFolder's folder.
QString runtimeFolder();
// Why no socket can be made at path, as far as can be seen from beside it: a path longer
// than a socket's address holds, or what a socket made in its folder meets (no permission,
// a read-only disk...), said as a cause is said. Null when one can be made there.
QString causeOfNoSocket(const QString& path);

}  // namespace processes

// One running copy per user and key: the first claims the key; a later start hands over
// to it (the first gets activationRequested, then answers) and should end. A lock that no
// running copy holds (its process gone, or its id since given to another process) is taken over.
class InstanceGuard : public QObject {
    Q_OBJECT
public:
    explicit InstanceGuard(const QString& key, QObject* parent = nullptr);
    ~InstanceGuard() override;

    // True when this process is the first; false after handing over to the running one,
    // or when a running copy holds the key but did not answer within a few seconds, as a
    // stopped or hung copy does not (isHolderSilent), or when a running copy cannot be
    // reached at all (unreachableHolder). Also true, unguarded, when no lock can be made
    // (lockFailure), as when no run-time folder can be had: only a lock that a running copy
    // holds, or without a lock a running copy of this same program, keeps a start from going on.
    bool claim();
    // The last claim failed because the copy holding the key did not take the hand-over.
    bool isHolderSilent() const { return mHolderSilent; }
    // The last claim failed because a copy runs that no socket can reach, as none can be
    // made where copies meet: the folder and the cause, "FOLDER (CAUSE)"; empty otherwise.
    QString unreachableHolder() const { return mUnreachable; }
    // The process that took the last claim's hand-over, as its lock names it; 0 otherwise.
    qint64 holderPid() const { return mHolderPid; }
    // Why the last claim went on without a lock: the folder and the cause; empty otherwise.
    QString lockFailure() const { return mLockFailure; }
    // What the start says of the last claim: the run-time folders it could not use, and
    // the lock it goes on without; one sentence each, to follow the program's name.
    QStringList notes() const;

signals:
    void activationRequested();

private:
    QString mKey;
    std::unique_ptr<QLockFile> mLock;
    QLocalServer* mServer = nullptr;
    bool mHolderSilent = false;
    qint64 mHolderPid = 0;
    QString mLockFailure;
    QString mUnreachable;
    QString mFolder;
    QStringList mFoldersPassedOver;
};
