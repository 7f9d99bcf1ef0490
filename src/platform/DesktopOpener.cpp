#include "DesktopOpener.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <memory>

#include <sys/mman.h>
#include <sys/stat.h>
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
// reader would end that program on its next word.
class ErrorOutput {
public:
    ErrorOutput() : mFd(memfd_create("vynalis-opener-answer", MFD_CLOEXEC)) {}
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
    // The end of what was written, where the reason for a failure usually stands.
    QByteArray tail() const
    {
        struct stat st {};
        if (mFd < 0 || fstat(mFd, &st) != 0 || st.st_size <= 0)
            return {};
        const qint64 size = qMin<qint64>(st.st_size, kWordsReadLimit);
        QByteArray bytes(size, Qt::Uninitialized);
        const ssize_t got = pread(mFd, bytes.data(), size_t(size), off_t(st.st_size - size));
        if (got <= 0)
            return {};
        bytes.truncate(got);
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

    // The opener may stay running as the program it starts. Owned by the application rather
    // than by the caller: a window that closes meanwhile does not end it.
    auto* process = new QProcess(app);
    auto output = std::make_shared<ErrorOutput>();
    process->setProgram(opener.program);
    process->setArguments(opener.arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // Its error output goes to the file, put in place in the child; our own if none.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (output->fd() >= 0) {
        const int fd = output->fd();
        process->setChildProcessModifier([fd] { ::dup2(fd, STDERR_FILENO); });
    }

    auto* wait = new QTimer(process);
    wait->setSingleShot(true);
    wait->setInterval(kAnswerWaitMs);
    QObject::connect(wait, &QTimer::timeout, process, [request, output] {
        request->isSettled = true;
        output->close();
    });
    QObject::connect(process, &QProcess::started, wait, qOverload<>(&QTimer::start));
    QObject::connect(process, &QProcess::finished, process,
                     [process, request, output, name, target](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || exitCode != 0) {
                             Failure failure;
                             failure.opener = name;
                             failure.isCrashed = status != QProcess::NormalExit;
                             failure.exitStatus = failure.isCrashed ? 0 : exitCode;
                             failure.words = wordsOf(output->tail(), name, target);
                             request->say(failure);
                         }
                         output->close();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, request, output, name](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;  // the end that follows says the rest
                         Failure failure;
                         failure.opener = name;
                         failure.isStarted = false;
                         failure.words = process->errorString();
                         request->say(failure);
                         output->close();
                         process->deleteLater();
                     });
    process->start();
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
