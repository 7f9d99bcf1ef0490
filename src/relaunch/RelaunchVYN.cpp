/*
 * Resolves a bundle to its program, polls the process list until no other process runs it, then
 * starts it detached. relaunchBundle() runs these steps in order and stops at the first that
 * fails. Programs are compared by canonical path, so symbolic links don't hide a match.
 */
#include "RelaunchVYN.h"

#include <Bundle.h>
#include <Processes.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace relaunch {

QString applicationPath(const QString& bundlePath)
{
    if (bundlePath.isEmpty() || !QFileInfo(bundlePath).isAbsolute())
        return QString();
    const QString path = Bundle(bundlePath).executablePath();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isExecutable())
        return QString();
    return info.canonicalFilePath();
}

// executablePath must be canonical and not empty, as applicationPath() gives it: an entry whose
// file cannot be resolved has an empty canonical path and would match an empty one.
bool isApplicationRunning(const QString& executablePath)
{
    const qint64 self = QCoreApplication::applicationPid();
    for (const processes::RunningProcess& p : processes::runningProcesses()) {
        if (p.pid != self && QFileInfo(p.executablePath).canonicalFilePath() == executablePath)
            return true;
    }
    return false;
}

bool waitForApplicationToEnd(const QString& executablePath, int waitMs)
{
    // The check comes before the deadline, so a wait of 0 still looks once. With 120 ms, the looks
    // fall at about 0, 50, 100 and 150 ms, and the last gives up.
    const QDeadlineTimer deadline(waitMs);
    while (isApplicationRunning(executablePath)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

int relaunchBundle(const QString& bundlePath, int waitMs)
{
    const QString program = applicationPath(bundlePath);
    if (program.isEmpty())
        return 1;
    if (!waitForApplicationToEnd(program, waitMs))
        return 2;
    return processes::startDetached(program) ? 0 : 3;
}

}  // namespace relaunch
