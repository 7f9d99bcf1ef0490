// For tests that start the built program: the agents that program starts from its bundle
// outlive it, so the test ends those it caused, by their process ids.
#pragma once

#include "Processes.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include <csignal>

namespace programfixture {

inline QString canonical(const QString& path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(path) : c;
}

// Running agents of this user started from the bundle's SharedSupport folder.
inline QSet<qint64> agentsOf(const QString& appBundle)
{
    const QString agent = canonical(appBundle + QStringLiteral("/Contents/SharedSupport/TolvaApp.app"));
    QSet<qint64> pids;
    for (const processes::RunningProcess& p : processes::runningProcesses())
        if (!p.bundlePath.isEmpty() && canonical(p.bundlePath) == agent)
            pids.insert(p.pid);
    return pids;
}

// Ends the agents of the bundle that were not running before.
inline void stopAgentsStartedSince(const QString& appBundle, const QSet<qint64>& before)
{
    QSet<qint64> started = agentsOf(appBundle) - before;
    for (qint64 pid : started)
        ::kill(pid_t(pid), SIGTERM);
    if (!QTest::qWaitFor([&] {
            for (qint64 pid : started)
                if (processes::isRunning(pid))
                    return false;
            return true;
        }, 10000)) {
        for (qint64 pid : started)
            if (processes::isRunning(pid))
                ::kill(pid_t(pid), SIGKILL);
    }
}

}  // namespace programfixture
