#include "DesktopOpener.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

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

}  // namespace

void openUrl(const QUrl& url, QObject* context, std::function<void()> failed)
{
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    // Said once, whichever way the opener fails.
    auto isSaid = std::make_shared<bool>(false);
    const auto fail = [hasContext, guard, failed, isSaid] {
        if (*isSaid || (hasContext && !guard))
            return;
        *isSaid = true;
        if (failed)
            failed();
    };

    // A URL, never a path: nothing the opener is given can be read as one of its options.
    const Opener opener = findOpener(url.toString(QUrl::FullyEncoded));
    QCoreApplication* app = QCoreApplication::instance();
    if (opener.program.isEmpty() || !app) {
        if (app)
            QMetaObject::invokeMethod(app, fail, Qt::QueuedConnection);
        else
            fail();
        return;
    }

    // The opener may wait for the program it starts. Owned by the application rather than
    // by the caller: a window that closes meanwhile does not end it.
    auto* process = new QProcess(app);
    process->setProgram(opener.program);
    process->setArguments(opener.arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // Its own words of why it failed stay where they always went.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, &QProcess::finished, process,
                     [process, fail](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || exitCode != 0)
                             fail();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, fail](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;  // the end that follows says the rest
        fail();
        process->deleteLater();
    });
    process->start();
}

}  // namespace desktopopener
