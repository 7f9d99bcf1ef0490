// The program: one running copy. A second start of the same copy ends at once with 0, and
// a start of another installed copy says which copy runs and ends with 0, while the first
// keeps running.
#include "ProgramFixture.h"
#include "Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kBundle = QStringLiteral(VYN_TEST_BUNDLE);

QString appExecutable(const QString& bundle)
{
    return bundle + QStringLiteral("/Contents/bin/Vynalis");
}

// The first copy has claimed its instance once its hand-over socket is there.
bool waitForInstance(const QProcess& first, int timeoutMs)
{
    const QDir run(processes::runtimeFolder());
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs && first.state() != QProcess::NotRunning) {
        for (const QString& name : run.entryList(QDir::System | QDir::Files | QDir::Hidden))
            if (name.startsWith(QLatin1String("instance-")) && !name.endsWith(QLatin1String(".lock")))
                return true;
        QTest::qWait(50);
    }
    return false;
}

}  // namespace

class TestVynalisMain : public QObject {
    Q_OBJECT

    QProcess mFirst;
    QSet<qint64> mAgentsBefore;

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(appExecutable(kBundle)));
        mAgentsBefore = programfixture::agentsOf(kBundle);
        mFirst.setProcessChannelMode(QProcess::ForwardedChannels);
        // Other builds on this machine run their own copies now and then (their tests),
        // and this one rightly ends while they run, after its alert says so (answered here
        // as a log-out does): try again a little later.
        for (int attempt = 0; attempt < 20; ++attempt) {
            mFirst.start(appExecutable(kBundle), {});
            QVERIFY(mFirst.waitForStarted(10000));
            if (waitForInstance(mFirst, 20000))
                return;
            if (mFirst.state() != QProcess::NotRunning)
                mFirst.terminate();
            QVERIFY(mFirst.waitForFinished(10000));
            QCOMPARE(mFirst.exitCode(), 0);
            QTest::qWait(500);
        }
        QSKIP("another installed copy of Vynalis or TolvaApp kept running on this machine");
    }

    void cleanupTestCase()
    {
        if (mFirst.state() != QProcess::NotRunning) {
            mFirst.terminate();
            if (!mFirst.waitForFinished(10000))
                mFirst.kill();
            mFirst.waitForFinished(5000);
        }
        // The program started its agent, which stays resident after it.
        programfixture::stopAgentsStartedSince(kBundle, mAgentsBefore);
    }

    void secondStartOfTheSameCopyEndsWithZero()
    {
        QProcess second;
        second.start(appExecutable(kBundle), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(mFirst.state(), QProcess::Running);
    }

    // Another installed copy says which copy runs, in an alert that stays until it is
    // answered (here by a log-out), and then ends with 0.
    void anotherInstalledCopySaysWhichRunsAndEndsWithZero()
    {
        // A second installation: the same bundle identifier at another path.
        QTemporaryDir dir;
        const QString other = dir.path() + QStringLiteral("/Other.app");
        QVERIFY(QDir().mkpath(other + QStringLiteral("/Contents/bin")));
        QVERIFY(QFile::copy(kBundle + QStringLiteral("/Contents/Info.plist"), other + QStringLiteral("/Contents/Info.plist")));
        QVERIFY(QFile::copy(appExecutable(kBundle), appExecutable(other)));
        QProcess copy;
        const programfixture::EndingProcess ending(&copy);
        copy.start(appExecutable(other), {});
        QByteArray said;
        QVERIFY(QTest::qWaitFor([&] {
            return (said += copy.readAllStandardError()).contains("this one ends") || copy.state() == QProcess::NotRunning;
        }, 20000));
        // It says why, naming the running copy.
        QVERIFY2(said.contains(QFile::encodeName(QFileInfo(appExecutable(kBundle)).canonicalFilePath())), said.constData());
        QCOMPARE(copy.state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(copy.processId()), SIGTERM), 0);
        QVERIFY(copy.waitForFinished(20000));
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 0);
        QCOMPARE(mFirst.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestVynalisMain)
#include "tst_vynalismain.moc"
