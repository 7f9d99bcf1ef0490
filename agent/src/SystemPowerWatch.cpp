#include "SystemPowerWatch.h"

#include <QDBusConnection>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kLogindService = "org.freedesktop.login1";
const char* const kLogindPath = "/org/freedesktop/login1";
const char* const kLogindManager = "org.freedesktop.login1.Manager";

int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

}  // namespace

SystemPowerWatch::SystemPowerWatch(QObject* parent, bool watchLogind) : QObject(parent)
{
    if (!watchLogind)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    const bool sleep = bus.connect(QLatin1String(kLogindService), QLatin1String(kLogindPath),
                                   QLatin1String(kLogindManager), QStringLiteral("PrepareForSleep"), this,
                                   SLOT(prepareForSleep(bool)));
    const bool shutdown = bus.connect(QLatin1String(kLogindService), QLatin1String(kLogindPath),
                                      QLatin1String(kLogindManager), QStringLiteral("PrepareForShutdown"), this,
                                      SLOT(prepareForShutdown(bool)));
    mHasLogind = sleep || shutdown;
}

SystemPowerWatch::~SystemPowerWatch()
{
    if (!mHasLogind)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    bus.disconnect(QLatin1String(kLogindService), QLatin1String(kLogindPath), QLatin1String(kLogindManager),
                   QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    bus.disconnect(QLatin1String(kLogindService), QLatin1String(kLogindPath), QLatin1String(kLogindManager),
                   QStringLiteral("PrepareForShutdown"), this, SLOT(prepareForShutdown(bool)));
}

SystemPowerWatch* SystemPowerWatch::installTerminationSignals(QObject* parent)
{
    if (gSignalPipe[0] >= 0 || ::pipe(gSignalPipe) != 0)
        return nullptr;
    ::fcntl(gSignalPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(gSignalPipe[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(gSignalPipe[1], F_SETFL, O_NONBLOCK);
    auto* watch = new SystemPowerWatch(parent, false);
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, watch);
    QObject::connect(notifier, &QSocketNotifier::activated, watch, [watch] {
        char buf[16];
        [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], buf, sizeof buf);
        emit watch->terminationRequested();
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    return watch;
}

void SystemPowerWatch::prepareForSleep(bool start)
{
    if (start)
        emit willSleep();
    else
        emit didWake();
}

void SystemPowerWatch::prepareForShutdown(bool start)
{
    if (start)
        emit willPowerOff();
}
