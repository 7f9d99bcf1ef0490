// The environment of a program a bench starts: a home, run-time, temporary and SANE
// configuration folder of its own under dir, so no run sees this user's settings, another
// run's leftovers or this machine's SANE configuration (which probes the network). The
// virtual scanner's control file is dir's "control.json"; without a display the run is
// offscreen.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace bench {

inline QProcessEnvironment privateRunEnvironment(const QTemporaryDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString runtime = dir.filePath(QStringLiteral("run"));
    const QString sane = dir.filePath(QStringLiteral("sane"));
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    for (const QString& d : {home, runtime, sane, tmp})
        QDir().mkpath(d);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("SANE_CONFIG_DIR"), sane);
    env.insert(QStringLiteral("VYNALIS_VSCANNER_CONTROL"), dir.filePath(QStringLiteral("control.json")));
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

}  // namespace bench
