#include "Processes.h"

#include "Bundle.h"
#include "ErrorDetail.h"
#include "PrivateFolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace processes {

QList<RunningProcess> runningProcesses()
{
    QList<RunningProcess> out;
    const uid_t me = getuid();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        struct stat st;
        const QByteArray dir = QByteArrayLiteral("/proc/") + entry.toLatin1();
        if (stat(dir.constData(), &st) != 0 || st.st_uid != me)
            continue;
        QString exe = QFileInfo(QString::fromLatin1(dir) + QStringLiteral("/exe")).symLinkTarget();
        if (exe.isEmpty())
            continue;
        // A program whose file was replaced while it runs (an update of the installed copy)
        // is named with the system's mark of a deleted file: it is still the program at that
        // path.
        static const QString deleted = QStringLiteral(" (deleted)");
        if (exe.endsWith(deleted) && !QFileInfo::exists(exe))
            exe.chop(deleted.size());
        RunningProcess p;
        p.pid = pid;
        p.executablePath = exe;
        p.bundlePath = Bundle::bundlePathForExecutable(exe);
        if (!p.bundlePath.isEmpty())
            p.bundleIdentifier = Bundle(p.bundlePath).bundleIdentifier();
        out << p;
    }
    return out;
}

bool isRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) S ...": the name may hold anything, the state follows its last ')'. A
    // process that has ended but is not yet reaped (its parent may be one that never
    // reaps) is no longer running.
    const QByteArray line = stat.read(1024);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return true;
    const char state = line.at(close + 2);
    return state != 'Z' && state != 'X';
}

bool endProcess(qint64 pid, const QString& executablePath, int waitMs)
{
    const QString wanted = QFileInfo(executablePath).canonicalFilePath();
    if (pid <= 0 || pid == ::getpid() || wanted.isEmpty())
        return false;
    // A handle on the process itself: the checks below and the signal then go to that one,
    // never to a process that got its id after it ended. Without one (an older kernel) the
    // checks stand right before the signal.
    const int handle = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    const auto closeHandle = qScopeGuard([handle] {
        if (handle >= 0)
            ::close(handle);
    });
    const QByteArray dir = QByteArrayLiteral("/proc/") + QByteArray::number(pid);
    struct stat st;
    if (::stat(dir.constData(), &st) != 0 || st.st_uid != ::getuid()
        || QFileInfo(QString::fromLatin1(dir) + QStringLiteral("/exe")).canonicalFilePath() != wanted
        || !isRunning(pid))
        return false;
    const int sent = handle >= 0 ? int(::syscall(SYS_pidfd_send_signal, handle, SIGTERM, nullptr, 0))
                                 : ::kill(pid_t(pid), SIGTERM);
    if (sent != 0)
        return errno == ESRCH;
    const QDeadlineTimer deadline(waitMs);
    while (isRunning(pid)) {
        if (deadline.hasExpired())
            return false;
        if (handle >= 0) {
            pollfd ended{handle, POLLIN, 0};
            ::poll(&ended, 1, int(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
        } else {
            QThread::msleep(20);
        }
    }
    return true;
}

bool startDetached(const QString& program, const QStringList& args, qint64* pid)
{
    const QFileInfo fi(program);
    if (!fi.isAbsolute() || !fi.isFile() || !fi.isExecutable())
        return false;
    return QProcess::startDetached(fi.absoluteFilePath(), args, QString(), pid);
}

namespace {

// Whether path is a folder of this user alone (made so when make is set and it is not
// there), refusing one that another user made first or a link somewhere else. cause: why
// not, as a cause is said.
safefs::PrivateFolder checkRuntimeFolder(const QString& path, bool make, QString* cause)
{
    QString why;
    int error = 0;
    const safefs::PrivateFolder f = safefs::checkPrivateFolder(path, make, &why, &error);
    if (f == safefs::PrivateFolder::NotOurs)
        *cause = errordetail::causeText(why);
    else if (f == safefs::PrivateFolder::Failed)
        *cause = errordetail::causeText(why.isEmpty() ? errordetail::causeOfErrno(error) : why);
    return f;
}

QString folderAndCause(const QString& folder, const QString& cause)
{
    return QStringLiteral("%1 (%2)").arg(folder, cause);
}

// In the temporary folder that all users share, the name can be taken by another user
// first: a few numbered names after it, in the same folder and checked the same way, are
// the next choices. Every program of this user takes the first of them that is its own
// already, else the first it can make, so they all meet in the same one; one whose
// name was freed later does not part a later start from copies already running.
constexpr int kSharedTempChoices = 8;

QString sharedTempChoice(const QString& first, int index)
{
    return index == 0 ? first : first + QLatin1Char('.') + QString::number(index);
}

}  // namespace

namespace {

// The longest name a program of ours gives a socket in the run-time folder: a folder that
// takes one of this length takes them all (a longer event name is hashed to fit).
constexpr int kLongestSocketName = 48;

// Why sockets cannot be had in folder: too deep for a socket's address, or a disk that
// takes none (read-only...); null where they can.
QString causeOfNoSocketIn(const QString& folder)
{
    return causeOfNoSocket(folder + QLatin1Char('/') + QString(kLongestSocketName, QLatin1Char('s')));
}

// This user's folder in the shared temporary folder: the first of its names that is this
// user's own already, else the first that can be made.
RuntimeFolderChoice chooseSharedTempFolder()
{
    RuntimeFolderChoice choice;
    QString cause;
    const QString first = QDir::tempPath() + QStringLiteral("/vynalis-runtime-") + QString::number(getuid());
    QString base;
    for (const bool make : {false, true}) {
        QStringList passedOver;
        for (int i = 0; i < kSharedTempChoices && base.isEmpty(); ++i) {
            const QString candidate = sharedTempChoice(first, i);
            const safefs::PrivateFolder f = checkRuntimeFolder(candidate, make, &cause);
            if (f == safefs::PrivateFolder::Usable)
                base = candidate;
            else if (f == safefs::PrivateFolder::NotOurs)
                passedOver << folderAndCause(candidate, cause);
            else if (make) {
                choice.failure = folderAndCause(candidate, cause);
                return choice;
            }
        }
        if (!base.isEmpty()) {
            choice.passedOver = passedOver;
            break;
        }
        if (make) {
            choice.failure = passedOver.value(0);
            return choice;
        }
    }
    const QString dir = base + QStringLiteral("/vynalis");
    if (checkRuntimeFolder(dir, true, &cause) == safefs::PrivateFolder::Usable)
        choice.folder = dir;
    else
        choice.failure = folderAndCause(dir, cause);
    return choice;
}

}  // namespace

RuntimeFolderChoice chooseRuntimeFolder()
{
    const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        return chooseSharedTempFolder();
    const QString dir = base + QStringLiteral("/vynalis");
    QString cause;
    RuntimeFolderChoice choice;
    if (checkRuntimeFolder(dir, true, &cause) == safefs::PrivateFolder::Usable) {
        choice.folder = dir;
        cause = causeOfNoSocketIn(dir);
        if (cause.isEmpty())
            return choice;
    }
    // A session folder that takes no socket (too deep for a socket's address, read-only...)
    // would part the agent from the application: they meet in this user's own folder of the
    // shared temporary folder instead, where every program of the user finds the same one.
    const QString failure = folderAndCause(dir, cause);
    RuntimeFolderChoice instead = chooseSharedTempFolder();
    if (!instead.folder.isEmpty() && causeOfNoSocketIn(instead.folder).isEmpty()) {
        instead.passedOver.prepend(failure);
        return instead;
    }
    // Nowhere better: the session folder still holds the locks where it holds files.
    if (choice.folder.isEmpty())
        choice.failure = failure;
    return choice;
}

QString runtimeFolder()
{
    return chooseRuntimeFolder().folder;
}

}  // namespace processes

InstanceGuard::InstanceGuard(const QString& key, QObject* parent) : QObject(parent), mKey(key) {}

InstanceGuard::~InstanceGuard() = default;

namespace {

// How long a later start looks for the holder of the key, and waits for its answer: a copy
// that has just taken it listens a moment later, and answers once its event loop runs.
constexpr int kHolderAnswerWaitMs = 5000;
constexpr int kLookAgainMs = 100;

// A stopped or hung copy still has its socket: the kernel takes the connection for it, so
// only its answer, given after it has come forward, shows that it took the hand-over.
constexpr char kHandOverRequest[] = "activate\n";
constexpr char kHandOverAnswer[] = "activated\n";

enum class HandOver { NotReached, Answered, NotAnswered };

HandOver handOver(const QString& socketPath, const QDeadlineTimer& deadline)
{
    const auto left = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    QLocalSocket s;
    s.connectToServer(socketPath);
    if (!s.waitForConnected(std::min(1000, left())))
        return HandOver::NotReached;
    s.write(kHandOverRequest);
    if (!s.waitForBytesWritten(left()))
        return HandOver::NotAnswered;
    while (!s.canReadLine()) {
        if (deadline.hasExpired() || !s.waitForReadyRead(left()))
            return HandOver::NotAnswered;
    }
    return s.readLine() == kHandOverAnswer ? HandOver::Answered : HandOver::NotAnswered;
}

// The lock could not be made at all, which is not a lock that another copy holds.
bool isLockUnmakeable(QLockFile::LockError error)
{
    return error == QLockFile::PermissionError || error == QLockFile::UnknownError;
}

// Why no lock can be made in folder, said as every message says a cause: what a file of a
// lock's size meets there (a full disk, a file-size limit, a read-only mount...).
QString causeOfNoLock(const QString& folder)
{
    QByteArray probe = QFile::encodeName(folder) + "/.instance-probe-XXXXXX";
    int error = 0;
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        error = errno;
    } else {
        const char bytes[64] = {};
        for (size_t done = 0; done < sizeof bytes && error == 0;) {
            const ssize_t n = ::write(fd, bytes + done, sizeof bytes - done);
            if (n > 0)
                done += size_t(n);
            else if (n < 0 && errno != EINTR)
                error = errno;
        }
        ::close(fd);
        ::unlink(probe.constData());
    }
    const QString cause = error != 0 ? errordetail::causeOfErrno(error) : errordetail::causeOfFolder(folder);
    return errordetail::causeText(cause.isEmpty() ? QString::fromLatin1(errordetail::kCauseCannotCreate) : cause);
}

// Whether another process of this same program runs: without a lock, the only sign of a
// running copy.
bool isAnotherCopyOfThisProgramRunning()
{
    const QString own = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (own.isEmpty())
        return false;
    const qint64 self = ::getpid();
    for (const processes::RunningProcess& p : processes::runningProcesses())
        if (p.pid != self && QFileInfo(p.executablePath).canonicalFilePath() == own && processes::isRunning(p.pid))
            return true;
    return false;
}

}  // namespace

namespace processes {

QString causeOfNoSocket(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    if (size_t(p.size()) >= sizeof(sockaddr_un::sun_path))
        return errordetail::causeText(errordetail::causeOfErrno(ENAMETOOLONG));
    // A socket of its own beside path, never at it: the copy that owns that name may be
    // about to listen there.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray probe = QFile::encodeName(QFileInfo(path).path()) + "/.socket-probe-" + QByteArray::number(::getpid());
    if (size_t(probe.size()) >= sizeof address.sun_path)
        return QString();
    std::memcpy(address.sun_path, probe.constData(), size_t(probe.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errordetail::causeText(errordetail::causeOfErrno(errno));
    ::unlink(probe.constData());
    int error = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        error = errno;
    else
        ::unlink(probe.constData());
    ::close(fd);
    // A name in use is no cause: the folder takes sockets.
    return error == 0 || error == EADDRINUSE ? QString() : errordetail::causeText(errordetail::causeOfErrno(error));
}

}  // namespace processes

bool InstanceGuard::claim()
{
    mHolderSilent = false;
    mHolderPid = 0;
    mLockFailure.clear();
    mUnreachable.clear();
    mFoldersPassedOver.clear();
    mFolder.clear();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(mKey.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    const processes::RuntimeFolderChoice where = processes::chooseRuntimeFolder();
    mFoldersPassedOver = where.passedOver;
    mFolder = where.folder;
    const QString dir = where.folder;
    // Nowhere safe to meet another copy: run unguarded rather than not at all, and say why;
    // but a copy of this same program that runs already cannot be reached there either.
    const auto goOnUnguarded = [this](const QString& failure) {
        mLock.reset();
        if (isAnotherCopyOfThisProgramRunning()) {
            mUnreachable = failure;
            return false;
        }
        mLockFailure = failure;
        return true;
    };
    if (dir.isEmpty())
        return goOnUnguarded(where.failure);
    const QString socketPath = dir + QStringLiteral("/instance-") + hash;
    mLock = std::make_unique<QLockFile>(socketPath + QStringLiteral(".lock"));
    mLock->setStaleLockTime(0);
    // A lock that cannot be made at all (the folder full or read-only) is held by nobody:
    // run unguarded, as without a folder.
    const auto noLock = [&] { return goOnUnguarded(QStringLiteral("%1 (%2)").arg(dir, causeOfNoLock(dir))); };
    if (!mLock->tryLock(200)) {
        if (isLockUnmakeable(mLock->error()))
            return noLock();
        // The lock's process id alone proves nothing: after a crash the id may belong to
        // another process, even to this one. A running copy listens on its socket and
        // holds the file's lock for its whole life; a lock that nobody holds is stale.
        const QDeadlineTimer deadline(kHolderAnswerWaitMs);
        for (;;) {
            const HandOver h = handOver(socketPath, deadline);
            if (h == HandOver::Answered) {
                QString host, name;
                if (!mLock->getLockInfo(&mHolderPid, &host, &name))
                    mHolderPid = 0;
                mLock.reset();
                return false;
            }
            if (h == HandOver::NotReached && mLock->removeStaleLockFile()) {
                if (mLock->tryLock(0))
                    break;
                if (isLockUnmakeable(mLock->error()))
                    return noLock();
            }
            // A holder that is there but that no socket can reach, where none can be made:
            // said at once, as what it is, not after a wait as a copy that does not answer.
            if (h == HandOver::NotReached) {
                const QString cause = processes::causeOfNoSocket(socketPath);
                if (!cause.isEmpty()) {
                    mLock.reset();
                    mUnreachable = QStringLiteral("%1 (%2)").arg(dir, cause);
                    return false;
                }
            }
            if (deadline.hasExpired()) {
                mLock.reset();
                mHolderSilent = true;
                return false;
            }
            QThread::msleep(kLookAgainMs);
        }
    }
    QLocalServer::removeServer(socketPath);
    mServer = new QLocalServer(this);
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!mServer->listen(socketPath)) {
        QString cause = processes::causeOfNoSocket(socketPath);
        if (cause.isEmpty())
            cause = causeOfNoLock(dir);
        qWarning("A later start cannot reach this one: no socket can be made in %s.",
                 qPrintable(QStringLiteral("%1 (%2)").arg(dir, cause)));
    }
    connect(mServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* c = mServer->nextPendingConnection()) {
            connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            connect(c, &QLocalSocket::readyRead, this, [this, c] {
                if (!c->canReadLine()) {
                    if (c->bytesAvailable() > qint64(sizeof kHandOverRequest))
                        c->disconnectFromServer();
                    return;
                }
                if (c->readLine() == kHandOverRequest) {
                    emit activationRequested();
                    c->write(kHandOverAnswer);
                }
                c->disconnectFromServer();
            });
        }
    });
    return true;
}

QStringList InstanceGuard::notes() const
{
    QStringList out;
    for (const QString& passedOver : mFoldersPassedOver)
        out << QStringLiteral("no run-time files can be kept in %1; this copy keeps them in %2.").arg(passedOver, mFolder);
    if (!mLockFailure.isEmpty())
        out << QStringLiteral("no single-copy lock can be made in %1; this copy starts without it.").arg(mLockFailure);
    return out;
}
