// Claims the single-instance guard of the bundle named by the first argument.
// Ends with 0 after handing over to a running copy, with 3 when it became the first, with
// 4 when a running copy holds the guard and never answered, and with 5, writing
// "unreachable FOLDER (CAUSE)", when a running copy cannot be reached at all.
// With "hold" as the second argument, a first claim writes "held", keeps the guard until
// its standard input ends, and writes "activated" for each hand-over it takes.
#include <VynUtilsMethod.h>

#include <Bundle.h>
#include <Processes.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Bundle::setMainBundlePath(QString::fromLocal8Bit(argv[1]));
    bool holderSilent = false;
    QString unreachable;
    const auto guard = VynUtilsMethod::claimSingleInstance(&holderSilent, &unreachable);
    if (!guard && !unreachable.isEmpty()) {
        std::printf("unreachable %s\n", qPrintable(unreachable));
        return 5;
    }
    if (!guard)
        return holderSilent ? 4 : 0;
    if (argc > 2 && qstrcmp(argv[2], "hold") == 0) {
        // Hand-overs are answered by the event loop, as in the programs.
        QObject::connect(guard.get(), &InstanceGuard::activationRequested, [] {
            std::fputs("activated\n", stdout);
            std::fflush(stdout);
        });
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&app, &input] {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                input.setEnabled(false);
                app.quit();
            }
        });
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        app.exec();
    }
    return 3;
}
