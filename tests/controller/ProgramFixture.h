// For tests that start the built program: a copy of the bundle under identifiers of its
// own, the virtual scanner's control file, and the agents that the program starts from its
// bundle, which outlive it, so the test ends those it caused, by their process ids.
#pragma once

#include "Processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QTest>

#include <csignal>
#include <memory>

namespace programfixture {

inline QString runTool(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    // No time of its own: a tool on a loaded machine takes what it takes, CTest bounds the test.
    if (!p.waitForFinished(-1))
        return QString();
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

inline bool replaceInFile(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = f.readAll();
    f.close();
    if (!text.contains(from))
        return false;
    text.replace(from, to);
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

// Replaces the virtual scanner's control file at once, as every writer of it must.
inline bool writeControl(const QString& path, const QJsonObject& o)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(o).toJson()) > 0 && f.commit();
}

// The built bundle copied into folder, the application and its agent under identifiers
// that carry this test's process id.
struct BundleCopy {
    QString bundle;
    QString appID;

    bool make(const QString& folder)
    {
        bundle = folder + QStringLiteral("/Vynalis.app");
        int code = -1;
        runTool(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(VYN_TEST_BUNDLE), bundle}, &code);
        if (code != 0)
            return false;
        const QByteArray suffix = "." + QByteArray::number(QCoreApplication::applicationPid());
        appID = QStringLiteral("org.vynalis.Vynalis") + QString::fromLatin1(suffix);
        return replaceInFile(bundle + QStringLiteral("/Contents/Info.plist"), "<string>org.vynalis.Vynalis</string>",
                             "<string>" + appID.toLatin1() + "</string>")
            && replaceInFile(bundle + QStringLiteral("/Contents/SharedSupport/TolvaApp.app/Contents/Info.plist"),
                             "<string>org.vynalis.TolvaApp</string>",
                             "<string>org.vynalis.TolvaApp" + suffix + "</string>");
    }
    QString executable() const { return bundle + QStringLiteral("/Contents/bin/Vynalis"); }
};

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

// A further process a test starts, killed when the test leaves, whatever the outcome.
struct ProcessEnder {
    void operator()(QProcess* p) const
    {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
};
using EndingProcess = std::unique_ptr<QProcess, ProcessEnder>;

}  // namespace programfixture
