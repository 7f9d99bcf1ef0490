// The relaunch tool: it starts the application again only once the old copy has ended,
// and not at all while the old copy lives on.
#include "RelaunchVYN.h"

#include <PropertyList.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The member order matters: bundle, program and log are built from dir.path(), so dir must be
// declared first. The folder and the copied program go away with the object, so processes started
// from it should have ended by then.
struct ProbeBundle {
    QTemporaryDir dir;
    QString bundle = dir.path() + QStringLiteral("/Vynalis.app");
    QString program = bundle + QStringLiteral("/Contents/bin/Vynalis");
    QString log = dir.path() + QStringLiteral("/starts.log");

    ProbeBundle()
    {
        QDir().mkpath(bundle + QStringLiteral("/Contents/bin"));
        plist::writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                         QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.vynalis.test.relaunch")},
                                     {QStringLiteral("CFBundleExecutable"), QStringLiteral("Vynalis")}});
        // QFile::copy carries the permissions over, so the copy can be executed just as the built
        // probe can.
        QFile::copy(QStringLiteral(VYN_PROBE), program);
        // The variable belongs to the whole test process and is inherited by children started
        // later. Each new ProbeBundle points it at its own log.
        qputenv("VYN_PROBE_LOG", log.toLocal8Bit());
    }
    // The start times noted so far.
    QList<qint64> starts() const
    {
        // A log that does not exist yet gives an empty list, and the empty piece after the last
        // newline is skipped.
        QList<qint64> out;
        QFile f(log);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    out << line.split(' ').value(0).toLongLong();
        return out;
    }
    // Polls the log and succeeds on count or more, so a caller that needs an exact number must
    // compare it itself.
    bool waitForStarts(int count, int ms = 30000) const
    {
        QElapsedTimer t;
        t.start();
        while (starts().size() < count && t.elapsed() < ms)
            QTest::qWait(20);
        return starts().size() >= count;
    }
};

}  // namespace

class tst_Relaunch : public QObject {
    Q_OBJECT

private slots:
    void startsOnceTheOldCopyHasEnded_data();
    void startsOnceTheOldCopyHasEnded();
    void badBundleStartsNothing_data();
    void badBundleStartsNothing();
    void theProgramItself();
};

void tst_Relaunch::startsOnceTheOldCopyHasEnded_data()
{
    QTest::addColumn<int>("oldLifeMs");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<int>("result");
    // Waits and lives far apart, so that a loaded machine's slow starts and ends cannot
    // turn one row into another.
    QTest::newRow("no old copy: at once") << -1 << 2000 << 0;
    QTest::newRow("old copy ends within the wait") << 800 << 60000 << 0;
    QTest::newRow("old copy outlives the wait: nothing started") << 60000 << 500 << 2;
}

void tst_Relaunch::startsOnceTheOldCopyHasEnded()
{
    QFETCH(int, oldLifeMs);
    QFETCH(int, waitMs);
    QFETCH(int, result);
    ProbeBundle b;
    QProcess old;
    if (oldLifeMs >= 0) {
        old.start(b.program, {QString::number(oldLifeMs)});
        QVERIFY(old.waitForStarted());
        // waitForStarted only tells that the process runs. Without waiting for its log line, the
        // old copy's own start could arrive after before is taken and pass for the new one.
        QVERIFY(b.waitForStarts(1));
    }
    const int before = b.starts().size();
    QCOMPARE(relaunch::relaunchBundle(b.bundle, waitMs), result);
    if (result == 0) {
        // The old copy was gone before the new one started.
        QVERIFY(b.waitForStarts(before + 1));
        QCOMPARE(b.starts().size(), before + 1);
        if (oldLifeMs >= 0) {
            // QProcess learns of an exit only while waiting or handling events, so a copy already
            // gone may still read as running until waitForFinished.
            QVERIFY(old.state() == QProcess::NotRunning || old.waitForFinished(100));
            // The probe logs first and sleeps afterwards, so with a life of 800 ms a new start
            // less than 800 ms later would overlap the old copy.
            QVERIFY(b.starts().last() - b.starts().first() >= oldLifeMs);
        }
    } else {
        // Leaves a wrongly started copy 200 ms to show up in the log.
        QTest::qWait(200);
        QCOMPARE(b.starts().size(), before);
        old.kill();
        old.waitForFinished();
    }
}

void tst_Relaunch::badBundleStartsNothing_data()
{
    QTest::addColumn<QString>("bundle");
    QTest::newRow("empty") << QString();
    QTest::newRow("relative") << QStringLiteral("Vynalis.app");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/Vynalis.app");
}

void tst_Relaunch::badBundleStartsNothing()
{
    QFETCH(QString, bundle);
    QCOMPARE(relaunch::relaunchBundle(bundle, 100), 1);
}

void tst_Relaunch::theProgramItself()
{
    ProbeBundle b;
    QProcess old;
    old.start(b.program, {QStringLiteral("700")});
    QVERIFY(old.waitForStarted());
    QVERIFY(b.waitForStarts(1));
    QProcess tool;
    // Only the bundle is passed, so how long to wait is left to the tool.
    tool.start(QStringLiteral(VYN_RELAUNCH_TOOL), {b.bundle});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(old.state() == QProcess::NotRunning || old.waitForFinished(100));
    QVERIFY(b.waitForStarts(2));
    QVERIFY(b.starts().at(1) - b.starts().at(0) >= 700);
}

QTEST_GUILESS_MAIN(tst_Relaunch)
#include "tst_relaunch.moc"
