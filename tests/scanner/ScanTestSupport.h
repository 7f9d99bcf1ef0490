// Helpers shared by the scan tests: the control file, the request log, waiting for the
// end of a scan with the event loop running, and the temporary page folder.
#pragma once

#include "FakeDeviceDelegate.h"
#include "VynDeviceCntlr.h"
#include "VynUtilsMethod.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtTest>

namespace scantest {

// Replaces the file at once, as every writer of the control file must.
inline bool writeJson(const QString& path, const QJsonObject& o)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(o).toJson());
    return f.commit();
}

inline QList<QJsonObject> readLog(const QString& path)
{
    QList<QJsonObject> entries;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            entries << QJsonDocument::fromJson(line).object();
    return entries;
}

// A scan has ended when its state is final for the test, no transfer thread runs and the
// source is closed again.
inline bool waitForScanEnd(FakeDeviceDelegate& d, VynDeviceCntlr* device, int timeoutMs = 30000)
{
    return QTest::qWaitFor(
        [&] {
            const int s = d.appState();
            return (s == 102 || s == 103 || s == 104) && !device->isRunningMemXfer()
                   && device->curDSState() == QV_TWAINHandler::DSState_DSClosed;
        },
        timeoutMs);
}

// Lets the main loop run the steps still queued (late performs, the page hand-over).
inline void settle(int ms = 200)
{
    QTest::qWait(ms);
}

inline QStringList tmpImgFiles()
{
    const QString dir = VynUtilsMethod::createAndTmpImgFolderPath();
    return dir.isEmpty() ? QStringList() : QDir(dir).entryList(QDir::Files, QDir::Name);
}

}  // namespace scantest
