/*
 * Turns two logind signals on the system bus into Qt signals for sleep, wake and power-off. The
 * constructor subscribes both private slots by name, the slots read the one boolean argument and
 * emit, and the destructor takes the subscriptions back. With no system bus the object stays
 * usable but silent, and hasLogind() is false.
 */
#include "SystemPowerWatch.h"

#include <QDBusConnection>

namespace {

const char* const kLogindService = "org.freedesktop.login1";
const char* const kLogindPath = "/org/freedesktop/login1";
const char* const kLogindManager = "org.freedesktop.login1.Manager";

}  // namespace

SystemPowerWatch::SystemPowerWatch(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // The slot is found by its text signature, so a renamed slot or a changed argument still
    // compiles but no longer gets the signal.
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

void SystemPowerWatch::prepareForSleep(bool start)
{
    if (start)
        emit willSleep();
    else
        emit didWake();
}

void SystemPowerWatch::prepareForShutdown(bool start)
{
    // Unlike sleep, the false value has no counterpart here and emits nothing.
    if (start)
        emit willPowerOff();
}
