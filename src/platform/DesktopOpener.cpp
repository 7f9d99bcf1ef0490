#include "DesktopOpener.h"

#include "ErrorDetail.h"
#include "ThreadStart.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace desktopopener {
namespace {

struct Opener {
    QString program;
    QStringList arguments;
};

// xdg-open knows the desktop it runs on; gio is what a GNOME-like desktop without it has.
Opener findOpener(const QString& target)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty())
        return {xdgOpen, {target}};
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (!gio.isEmpty())
        return {gio, {QStringLiteral("open"), target}};
    return {};
}

constexpr qint64 kWordsReadLimit = 4096;
constexpr int kWordsLimit = 200;

// The opener's error output. A file, not a pipe: a program the opener leaves running
// writes to it too, also once we have stopped reading or have quit, and a pipe without a
// reader would end that program on its next word. Sealed at kAnswerCaptureBytes, so that
// a browser that keeps writing there cannot make it grow: its writes past that fail.
class ErrorOutput {
public:
    ErrorOutput() : mFd(memfd_create("vynalis-opener-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING))
    {
        if (mFd >= 0
            && (ftruncate(mFd, off_t(kAnswerCaptureBytes)) != 0
                || fcntl(mFd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0))
            close();
    }
    ~ErrorOutput() { close(); }
    ErrorOutput(const ErrorOutput&) = delete;
    ErrorOutput& operator=(const ErrorOutput&) = delete;

    int fd() const { return mFd; }
    void close()
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
    }
    // The end of what was written, where the reason for a failure usually stands. The
    // file's size is the cap; how far the opener wrote is the offset it shares with us.
    QByteArray tail() const
    {
        const off_t end = mFd >= 0 ? lseek(mFd, 0, SEEK_CUR) : -1;
        if (end <= 0)
            return {};
        const qint64 size = qMin<qint64>(end, kWordsReadLimit);
        QByteArray bytes(size, Qt::Uninitialized);
        const ssize_t got = pread(mFd, bytes.data(), size_t(size), off_t(end - size));
        if (got <= 0)
            return {};
        bytes.truncate(got);
        // A capture that filled up most likely stops in the middle of a line.
        if (end >= off_t(kAnswerCaptureBytes))
            bytes.truncate(bytes.lastIndexOf('\n') + 1);
        return bytes;
    }

private:
    int mFd;
};

// Its last line, on one line and short, without the program's own name and the target in
// front (gio's way): the message names the target already.
QString wordsOf(const QByteArray& output, const QString& opener, const QString& target)
{
    const QStringList lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString words;
    for (auto it = lines.crbegin(); it != lines.crend() && words.isEmpty(); ++it)
        words = it->trimmed();
    for (const QString& prefix : {opener + QLatin1Char(':'), target + QLatin1Char(':')}) {
        if (words.startsWith(prefix))
            words = words.mid(prefix.size()).trimmed();
    }
    for (QChar& c : words)
        if (!c.isPrint())
            c = QLatin1Char(' ');
    words = words.simplified();
    if (words.size() > kWordsLimit)
        words = words.left(kWordsLimit - 1).trimmed() + QChar(0x2026);
    return words;
}

// One request to the opener: answered once at most, and not after its asker has gone.
struct Request {
    std::function<void(const Failure&)> failed;
    bool hasContext = false;
    QPointer<QObject> context;
    bool isSettled = false;  // said, or past the time its failure would be said

    void say(const Failure& failure)
    {
        if (isSettled || (hasContext && !context) || QCoreApplication::closingDown())
            return;
        isSettled = true;
        if (failed)
            failed(failure);
    }
};

// Started as a detached start would, so that it outlives us: in a session of its own,
// with the signals as a new program has them, nothing of ours open but what it is given.
// Returns 0 or why it could not be run.
int spawnOpener(const Opener& opener, int errorFd, pid_t* pid)
{
    const QByteArray program = QFile::encodeName(opener.program);
    std::vector<QByteArray> words{program};
    for (const QString& argument : opener.arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    const int error = posix_spawn(pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

int gRunningOpeners = 0;

// Learns when one started opener ends and reaps it; never ends it. Owned by the
// application: at the quit only our own descriptors go, the opener runs on.
class OpenerWatch : public QObject {
public:
    OpenerWatch(pid_t pid, std::function<void(int status)> ended, QObject* parent)
        : QObject(parent), mPid(pid), mEnded(std::move(ended))
    {
        ++gRunningOpeners;
        mFd = int(syscall(SYS_pidfd_open, pid, 0));
        if (mFd < 0) {
            // A kernel without pidfds: a thread of its own waits for this child alone and
            // hands its status on through an eventfd it holds a copy of.
            mIsPidFd = false;
            mFd = eventfd(0, EFD_CLOEXEC);
            const int told = mFd >= 0 ? fcntl(mFd, F_DUPFD_CLOEXEC, 0) : -1;
            const bool watching = threadstart::startDetached("opener watch", [pid, told] {
                int status = 0;
                pid_t got;
                while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
                }
                if (told < 0)
                    return;
                const std::uint64_t value = got == pid ? std::uint64_t(unsigned(status)) + 1 : 0;
                if (value != 0)
                    (void)!write(told, &value, sizeof value);
                ::close(told);
            });
            if (!watching && told >= 0)
                ::close(told);
            if (told < 0 || !watching) {
                closeFd();
                deleteLater();
                return;  // reaped all the same, its end unknown
            }
        }
        mNotifier = new QSocketNotifier(mFd, QSocketNotifier::Read, this);
        connect(mNotifier, &QSocketNotifier::activated, this, &OpenerWatch::onReady);
    }
    ~OpenerWatch() override { closeFd(); }

private:
    void onReady()
    {
        int status = 0;
        if (mIsPidFd) {
            const pid_t got = waitpid(mPid, &status, WNOHANG);
            if (got == 0)
                return;
            if (got != mPid) {
                closeFd();
                deleteLater();
                return;
            }
        } else {
            std::uint64_t value = 0;
            if (read(mFd, &value, sizeof value) != ssize_t(sizeof value))
                return;
            status = int(unsigned(value - 1));
        }
        closeFd();
        if (mEnded)
            mEnded(status);
        deleteLater();
    }
    // Done watching: the notifier goes before the descriptor it watches.
    void closeFd()
    {
        delete mNotifier;
        mNotifier = nullptr;
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
        if (mIsWatching)
            --gRunningOpeners;
        mIsWatching = false;
    }

    pid_t mPid;
    std::function<void(int status)> mEnded;
    int mFd = -1;
    bool mIsWatching = true;
    bool mIsPidFd = true;
    QSocketNotifier* mNotifier = nullptr;
};

}  // namespace

void openUrl(const QUrl& url, QObject* context, std::function<void(const Failure&)> failed)
{
    auto request = std::make_shared<Request>();
    request->failed = std::move(failed);
    request->hasContext = context != nullptr;
    request->context = context;

    // A URL, never a path: nothing the opener is given can be read as one of its options.
    const QString target = url.toString(QUrl::FullyEncoded);
    const Opener opener = findOpener(target);
    QCoreApplication* app = QCoreApplication::instance();
    if (opener.program.isEmpty() || !app) {
        const auto sayMissing = [request] { request->say(Failure{}); };
        if (app)
            QMetaObject::invokeMethod(app, sayMissing, Qt::QueuedConnection);
        else
            sayMissing();
        return;
    }
    const QString name = QFileInfo(opener.program).fileName();

    auto output = std::make_shared<ErrorOutput>();
    // Its error output goes to the file; our own if there is none.
    pid_t pid = -1;
    const int error = spawnOpener(opener, output->fd(), &pid);
    if (error != 0) {
        Failure failure;
        failure.opener = name;
        failure.isStarted = false;
        failure.words = errordetail::causeText(errordetail::causeOfNoStart(error));
        QMetaObject::invokeMethod(app, [request, failure] { request->say(failure); }, Qt::QueuedConnection);
        return;
    }

    // The opener may stay running as the program it starts. Watched for the application
    // rather than the caller: a window that closes meanwhile does not end the watch.
    auto* watch = new OpenerWatch(
        pid,
        [request, output, name, target](int status) {
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                Failure failure;
                failure.opener = name;
                failure.isCrashed = !WIFEXITED(status);
                failure.exitStatus = failure.isCrashed ? 0 : WEXITSTATUS(status);
                failure.words = wordsOf(output->tail(), name, target);
                request->say(failure);
            }
            output->close();
        },
        app);
    auto* wait = new QTimer(watch);
    wait->setSingleShot(true);
    QObject::connect(wait, &QTimer::timeout, watch, [request, output] {
        request->isSettled = true;
        output->close();
    });
    wait->start(kAnswerWaitMs);
}

int runningOpeners()
{
    return gRunningOpeners;
}

QString answerText(const Failure& failure, const std::function<QString(const QString& key)>& localized)
{
    if (failure.isOpenerMissing())
        return QString();
    // Filled in one pass, so that the opener's words are never read as placeholders.
    if (!failure.isStarted)
        return localized(QStringLiteral("Opener_NotStarted")).arg(failure.opener, failure.words);
    if (failure.isCrashed)
        return localized(QStringLiteral("Opener_Crashed")).arg(failure.opener);
    const QString status = QString::number(failure.exitStatus);
    if (failure.words.isEmpty())
        return localized(QStringLiteral("Opener_Ended")).arg(failure.opener, status);
    return localized(QStringLiteral("Opener_Answered")).arg(failure.opener, status, failure.words);
}

}  // namespace desktopopener
