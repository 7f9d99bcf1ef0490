// TolvaApp: the scanner-button agent that lives in the system tray.
#include "Bundle.h"
#include "DataSourceChoice.h"
#include "Processes.h"
#include "TerminationSignals.h"
#include "TolvaAppCntlr.h"
#include "TolvaApp_Utility.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

QtMessageHandler sDefaultMessageHandler = nullptr;

// Without XDG_RUNTIME_DIR the toolkit warns each time it is asked for the run-time folder,
// at its own start and again where the scanner looks for its files: the log has it once.
void sayRuntimeFolderWarningOnce(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static std::atomic<bool> isSaid{false};
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))
        && isSaid.exchange(true))
        return;
    sDefaultMessageHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit fails the write that meets it (the instance lock's among them)
    // instead of ending the agent on the spot, as in the application.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed terminal or a log reader that has gone fails the write into its pipe with
    // EPIPE instead of ending the agent at its first line of standard error, as in the
    // application; set before anything else, so that it is the agent's own.
    std::signal(SIGPIPE, SIG_IGN);
    sDefaultMessageHandler = qInstallMessageHandler(sayRuntimeFolderWarningOnce);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("TolvaApp"));
    app.setQuitOnLastWindowClosed(false);

    QString error;
    if (!DataSourceChoice::applyArguments(app.arguments(), &error)) {
        std::fprintf(stderr, "TolvaApp: %s\n", qPrintable(error));
        return 2;
    }

    // One agent serves the user's scanner: another copy's, or one beside another copy of
    // Vynalis, would start and address the wrong one. That copy's Vynalis ends its agent
    // when it starts and then starts its own.
    if (const QString other = TolvaApp_Utility::runningOtherInstalledCopy(); !other.isEmpty()) {
        std::fprintf(stderr, "TolvaApp: another installed copy is running (%s); this one ends.\n",
                     QFile::encodeName(other).constData());
        return 0;
    }
    // The same copy started twice would take over the first one's event endpoint.
    const QString id = Bundle::main().bundleIdentifier();
    InstanceGuard guard(QStringLiteral("agent:") + (id.isEmpty() ? Bundle::main().bundlePath() : id));
    if (!guard.claim()) {
        if (!guard.unreachableHolder().isEmpty()) {
            std::fprintf(stderr, "TolvaApp: a running copy cannot be reached: no socket can be made in %s; this one ends.\n",
                         QFile::encodeName(guard.unreachableHolder()).constData());
            return 1;
        }
        if (!guard.isHolderSilent()) {
            // Handed over to the running one, which goes on: said, as a start that did nothing
            // would otherwise look like one that failed.
            const qint64 pid = guard.holderPid();
            const QString exe = pid > 0 ? QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() : QString();
            const QString bundle = exe.isEmpty() ? QString() : Bundle::bundlePathForExecutable(exe);
            const QString where = bundle.isEmpty() ? Bundle::main().bundlePath() : bundle;
            if (pid > 0)
                std::fprintf(stderr, "TolvaApp: this agent is running already (process %lld, %s); this one ends.\n",
                             static_cast<long long>(pid), QFile::encodeName(where).constData());
            else
                std::fprintf(stderr, "TolvaApp: this agent is running already (%s); this one ends.\n",
                             QFile::encodeName(where).constData());
            return 0;
        }
        std::fprintf(stderr, "TolvaApp: a running copy holds the instance but does not answer; this one ends.\n");
        return 1;
    }
    for (const QString& note : guard.notes())
        std::fprintf(stderr, "TolvaApp: %s\n", QFile::encodeName(note).constData());

    const QString icon = Bundle::main().pathForResource(QStringLiteral("icn_Agent"), QStringLiteral("png"));
    if (!icon.isEmpty())
        app.setWindowIcon(QIcon(icon));

    TolvaAppCntlr controller;
    // SIGTERM is what a Linux session sends at log-out and power-off, SIGHUP when its
    // terminal goes: the agent ends as at power-off, through the application's quit.
    if (TerminationSignals* termination = TerminationSignals::instance())
        QObject::connect(termination, &TerminationSignals::terminationRequested, &controller,
                         &TolvaAppCntlr::willPowerOff);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &TolvaAppCntlr::applicationWillTerminate);
    controller.init();
    return app.exec();
}
