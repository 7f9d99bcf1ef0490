// TolvaApp: the scanner-button agent that lives in the system tray.
#include "Processes.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <unistd.h>

namespace {
int gSignalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &c, 1);
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("TolvaApp"));
    app.setQuitOnLastWindowClosed(false);

    InstanceGuard guard(QApplication::applicationFilePath());
    if (!guard.claim())
        return 0;

    // SIGTERM (log-out, power-off) and SIGINT end the agent through the event loop.
    if (pipe(gSignalPipe) == 0) {
        auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
        std::signal(SIGTERM, onTerminate);
        std::signal(SIGINT, onTerminate);
    }
    return app.exec();
}
