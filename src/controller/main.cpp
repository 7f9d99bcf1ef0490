// Vynalis: the scanning application.
#include "AEEndpoint.h"
#include "AppMainCntlr.h"
#include "Bundle.h"
#include "DataSourceChoice.h"
#include "Processes.h"
#include "QV_Message.h"
#include "QvWindow.h"
#include "TerminationSignals.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QFile>
#include <QThreadPool>

#include <csignal>
#include <cstdio>
#include <memory>

#include <malloc.h>
#include <sys/resource.h>

namespace {

// How long another copy's agent has to end once asked.
constexpr int kOtherAgentEndWaitMs = 10000;

// The start's own alert, which a log-out or Ctrl-C under it ends at once.
void showStartAlert(QApplication& app, const QString& key, const QString& message)
{
    if (TerminationSignals* watch = TerminationSignals::instance())
        QObject::connect(watch, &TerminationSignals::terminationRequested, &app, [] { QV_Message::dismissOpenPanel(); });
    QV_Message::showPanel(QStringLiteral("Error"), key, message, QStringLiteral("OK"), QString(), QString(), 2, 0,
                          false);
}

// False when this start ends beside another installed copy, after it has said so.
bool takeOverFromOtherInstalledCopies(QApplication& app)
{
    const QList<VynUtilsMethod::OtherCopy> others = VynUtilsMethod::runningOtherInstalledCopies();
    for (const VynUtilsMethod::OtherCopy& other : others) {
        if (other.isAgent)
            continue;
        std::fprintf(stderr, "Vynalis: another installed copy is running (%s); this one ends.\n",
                     QFile::encodeName(other.executablePath).constData());
        ae::AppleEvent activate(ae::fourCC("mqZK"), ae::fourCC("actW"));
        activate.setSendMode(ae::kNoReply);
        activate.setInt32(ae::fourCC("Parm"), 1);
        ae::AEEndpoint::send(Bundle::main().bundleIdentifier(), activate, nullptr, 1000);
        showStartAlert(app, QStringLiteral("Err_OtherCopyRunning"),
                       VynLocalizedString(QStringLiteral("Err_OtherCopyRunning")).arg(other.folder));
        return false;
    }
    for (const VynUtilsMethod::OtherCopy& agent : others) {
        // Its quit keeps its own login entry, which this copy's agent removes as it starts.
        if (processes::endProcess(agent.pid, agent.executablePath, kOtherAgentEndWaitMs)) {
            std::fprintf(stderr, "Vynalis: the agent of another installed copy (%s) was running; it was ended, "
                                 "and this copy's agent takes its place.\n",
                         QFile::encodeName(agent.folder).constData());
            continue;
        }
        if (!processes::isRunning(agent.pid))
            continue;
        std::fprintf(stderr, "Vynalis: the agent of another installed copy is running (%s) and does not end; "
                             "this one ends.\n",
                     QFile::encodeName(agent.executablePath).constData());
        showStartAlert(app, QStringLiteral("Err_OtherAgentRunning"),
                       VynLocalizedString(QStringLiteral("Err_OtherAgentRunning")).arg(agent.folder));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // A log-out, a closed terminal or Ctrl-C while it starts is answered by the quit once
    // the main loop runs, not by the end of the process halfway through its start.
    TerminationSignals::catchSignals();
    // A file-size limit fails the write that meets it, which is then checked and said as
    // a full disk is, instead of ending the program on the spot.
    std::signal(SIGXFSZ, SIG_IGN);
    // A write into a closed socket or pipe fails with EPIPE and is checked, instead of ending
    // the program. Set here before anything else runs, so that it is the program's own that
    // the scanner drivers keep (the toolkit's sockets set it too, but only once).
    std::signal(SIGPIPE, SIG_IGN);
    // Under an address-space limit (ulimit -v) the allocator's reserve of 64 MB for each
    // thread's own heap would take the room a page needs: the threads share two instead.
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        mallopt(M_ARENA_MAX, 2);
    QApplication app(argc, argv);
    // The toolkit paints large areas and scales images on its shared pool's threads and waits
    // for them, and a pool thread it cannot make (short memory, a task limit) leaves the
    // window waiting for ever: the threads it made stay, so that it seldom needs a new one.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    app.setApplicationName(QStringLiteral("Vynalis"));
    // The installed desktop entry's name, by which the desktop ties windows to its icon.
    app.setDesktopFileName(QStringLiteral("org.vynalis.Vynalis"));
    // Quitting is the controller's decision, never a side effect of closing a window.
    app.setQuitOnLastWindowClosed(false);

    // --data-source: the agent, started later, inherits the choice.
    QString error;
    if (!DataSourceChoice::applyArguments(app.arguments(), &error)) {
        std::fprintf(stderr, "Vynalis: %s\n", qPrintable(error));
        return 2;
    }

    // Another installed copy of the application runs: this one ends, says on screen which
    // copy runs and how to end it, and asks that copy to come forward (it answers when it
    // has its event link). Only another copy's agent: it is ended, and this copy starts its
    // own, so that one agent serves the scanner's button and starts this copy.
    if (!takeOverFromOtherInstalledCopies(app))
        return 0;
    // This same copy started twice: the running one comes forward, this one ends. A copy
    // that holds the instance and never answers is not left to look like a failed start.
    bool holderSilent = false;
    QString unreachable;
    std::unique_ptr<InstanceGuard> guard = VynUtilsMethod::claimSingleInstance(&holderSilent, &unreachable);
    if (!guard && (holderSilent || !unreachable.isEmpty())) {
        QString message;
        if (holderSilent) {
            std::fprintf(stderr, "Vynalis: a running copy holds the instance but does not answer; this one ends.\n");
        } else {
            std::fprintf(stderr, "Vynalis: a running copy cannot be reached: no socket can be made in %s; this one ends.\n",
                         QFile::encodeName(unreachable).constData());
            message = VynLocalizedString(QStringLiteral("Err_RunningCopyNotReachable")).arg(unreachable);
        }
        showStartAlert(app, QStringLiteral("Err_RunningCopyNotAnswering"), message);
        return 1;
    }
    if (!guard)
        return 0;
    for (const QString& note : guard->notes())
        std::fprintf(stderr, "Vynalis: %s\n", QFile::encodeName(note).constData());

    app.setWindowIcon(AppMainCntlr::applicationIcon());
    AppMainCntlr::initialize();
    AppMainCntlr cntlr;
    // Log-out, power-off and a terminal end the application through its quit, from the start.
    cntlr.watchSessionEnd();
    cntlr.init();
    cntlr.loadMainNib();
    cntlr.awakeFromNib();
    cntlr.applicationWillFinishLaunching();
    cntlr.applicationDidFinishLaunching();

    QObject::connect(guard.get(), &InstanceGuard::activationRequested, &cntlr, [&cntlr] {
        if (QvWindow* window = cntlr.mainWindow()) {
            window->showNormal();
            window->raise();
            window->activateWindow();
        }
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &cntlr, [&cntlr] {
        // Ended by something other than the quit request: still save.
        if (!cntlr.isTerminating())
            cntlr.applicationWillTerminate();
    });
    return app.exec();
}
