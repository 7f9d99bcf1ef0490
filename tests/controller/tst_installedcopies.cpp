// Two installed copies of the program, one bundle in two folders under the same identifiers,
// as the clone's build and the copy installed from it, on a display of the test's own. A
// start of the one copy where only the other's agent runs ends that agent and shows its
// window, with its own agent in that agent's place (where that agent does not end, the start
// says so on screen); a start beside the other copy's running Vynalis says on screen which
// copy runs. An agent that ends because one runs says which.
#include "ProgramFixture.h"
#include "X11Session.h"

#include "AEEndpoint.h"
#include "AppleEvent.h"
#include "SharedSettings.h"
#include "UserDefaults.h"

#include <QDirIterator>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>

namespace {

using programfixture::canonical;

constexpr int kWait = 30000;

QString agentBundleOf(const QString& appBundle)
{
    return appBundle + QStringLiteral("/Contents/SharedSupport/TolvaApp.app");
}

QString agentExecutableOf(const QString& appBundle)
{
    return agentBundleOf(appBundle) + QStringLiteral("/Contents/bin/TolvaApp");
}

// A socket file that an earlier agent left behind takes no connection: only a program that
// listens there has finished its start.
bool listensAt(const QString& socket)
{
    QLocalSocket probe;
    probe.connectToServer(socket);
    const bool ok = probe.waitForConnected(2000);
    probe.abort();
    return ok;
}

QString autostartFolder()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    return (config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : config) + QStringLiteral("/autostart");
}

// The bundles that the login entries start an agent of.
QStringList loginEntryBundles()
{
    QStringList bundles;
    QDirIterator it(autostartFolder(), {QStringLiteral("*.desktop")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("X-Vynalis-TolvaApp-Bundle="))
                bundles << canonical(QString::fromUtf8(line.mid(int(strlen("X-Vynalis-TolvaApp-Bundle=")))));
    }
    return bundles;
}

}  // namespace

class TestInstalledCopies : public QObject {
    Q_OBJECT

    std::unique_ptr<X11Session> mSession;
    QTemporaryDir mDir;
    programfixture::BundleCopy mFirst;
    QString mSecond;  // the same bundle in another folder
    QString mControl;
    QString mAgentID;
    QList<QProcess*> mStarted;

    QProcess* start(const QString& program)
    {
        auto* p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VYNALIS_VSCANNER_CONTROL"), mControl);
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(mSession->display()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/vynalis-test-bus"));
        p->setProcessEnvironment(env);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(program, {});
        mStarted << p;
        return p;
    }

    static QString executableOf(const QString& appBundle) { return appBundle + QStringLiteral("/Contents/bin/Vynalis"); }

    // The first copy's agent runs alone and listens, its login entry written.
    bool startFirstAgentAlone()
    {
        QProcess* agent = start(agentExecutableOf(mFirst.bundle));
        const QString socket = ae::AEEndpoint::socketPathFor(mAgentID);
        return agent->waitForStarted(10000)
            && QTest::qWaitFor([&] { return listensAt(socket) || agent->state() == QProcess::NotRunning; }, kWait)
            && agent->state() == QProcess::Running
            && QTest::qWaitFor([&] { return loginEntryBundles().contains(canonical(agentBundleOf(mFirst.bundle))); },
                               kWait);
    }

    // The program of a copy runs with its event link open and its own agent, which listens.
    bool startProgramOf(const QString& bundle, QProcess** program)
    {
        QProcess* p = start(executableOf(bundle));
        *program = p;
        const QString socket = ae::AEEndpoint::socketPathFor(mFirst.appID);
        const QString agentSocket = ae::AEEndpoint::socketPathFor(mAgentID);
        return p->waitForStarted(10000)
            && QTest::qWaitFor([&] {
                   return (listensAt(socket) && listensAt(agentSocket)) || p->state() == QProcess::NotRunning;
               }, kWait)
            && p->state() == QProcess::Running
            && QTest::qWaitFor([&] { return !programfixture::agentsOf(bundle).isEmpty(); }, kWait);
    }

    // Standard error up to a line with words, or up to the end of the process.
    static QByteArray saidUpTo(QProcess* p, const QByteArray& words)
    {
        QByteArray said;
        (void)QTest::qWaitFor([&] {
            return (said += p->readAllStandardError()).contains(words) || p->state() == QProcess::NotRunning;
        }, kWait);
        return said + p->readAllStandardError();
    }

    static bool endsWellOnSigterm(QProcess* p)
    {
        return ::kill(pid_t(p->processId()), SIGTERM) == 0 && p->waitForFinished(kWait)
            && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        mSession = std::make_unique<X11Session>();
        if (!mSession->isRunning())
            QSKIP(qPrintable(QStringLiteral("no X display of the test's own: ") + mSession->unavailableReason()));
        QVERIFY(mDir.isValid());
        QVERIFY(QDir().mkpath(mDir.filePath(QStringLiteral("first"))));
        QVERIFY(QDir().mkpath(mDir.filePath(QStringLiteral("second"))));
        QVERIFY(mFirst.make(mDir.filePath(QStringLiteral("first"))));
        mSecond = mDir.filePath(QStringLiteral("second/Vynalis.app"));
        int code = -1;
        programfixture::runTool(QStringLiteral("cp"), {QStringLiteral("-a"), mFirst.bundle, mSecond}, &code);
        QCOMPARE(code, 0);
        mAgentID = QStringLiteral("org.vynalis.TolvaApp.") + QString::number(QCoreApplication::applicationPid());
        mControl = mDir.filePath(QStringLiteral("control.json"));
        QVERIFY(programfixture::writeControl(mControl, {{QStringLiteral("sheets"), 1}}));
    }

    void cleanup()
    {
        for (QProcess* p : std::as_const(mStarted)) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
            delete p;
        }
        mStarted.clear();
        programfixture::stopAgentsStartedSince(mFirst.bundle, {});
        programfixture::stopAgentsStartedSince(mSecond, {});
        // Each test meets the copies as on a first run, when the agent writes its login entry.
        QDir(autostartFolder()).removeRecursively();
        QFile::remove(sharedsettings::sharedFilePath(mFirst.appID));
        QFile::remove(UserDefaults::domainFilePath(mFirst.appID));
    }

    void cleanupTestCase() { mSession.reset(); }

    // Only the first copy's agent runs, as after the clone's program has quit: the second
    // copy's start ends that agent, starts its own, which takes the login entry, and shows
    // its window.
    void aCopyInAnotherFolderTakesOverTheOtherCopysAgent()
    {
        QVERIFY(startFirstAgentAlone());
        const QSet<qint64> firstAgent = programfixture::agentsOf(mFirst.bundle);
        QCOMPARE(firstAgent.size(), 1);

        QProcess* second = nullptr;
        QVERIFY(startProgramOf(mSecond, &second));
        QVERIFY(QTest::qWaitFor([&] { return !mSession->titlesOfWindowsOf(second->processId()).isEmpty(); }, kWait));
        QCOMPARE(second->state(), QProcess::Running);
        QCOMPARE(programfixture::agentsOf(mFirst.bundle), QSet<qint64>());
        QCOMPARE(programfixture::agentsOf(mSecond).size(), 1);
        // The next log-in starts the agent of the copy the user now runs, not the other's.
        QVERIFY(QTest::qWaitFor([&] {
            return !loginEntryBundles().contains(canonical(agentBundleOf(mFirst.bundle)));
        }, kWait));

        // Its agent's link is its own: the program answers as the agent asks.
        ae::AppleEvent request(ae::fourCC("mqZK"), ae::fourCC("Data"));
        request.setSendMode(ae::kCanInteract | ae::kWaitReply);
        ae::AppleEvent reply;
        QCOMPARE(ae::AEEndpoint::send(mFirst.appID, request, &reply, 10000), ae::noErr);

        QVERIFY(endsWellOnSigterm(second));
        const QByteArray said = second->readAllStandardError();
        const QByteArray expected = "Vynalis: the agent of another installed copy (" + QFile::encodeName(canonical(mFirst.bundle))
                                  + ") was running; it was ended, and this copy's agent takes its place.";
        QVERIFY2(said.contains(expected), said.constData());
    }

    // The first copy's agent runs but does not end when asked (stopped, kill -STOP): the
    // second copy's start says so in an alert that names that copy, and ends once it is
    // answered, leaving the agent as it was.
    void anOtherCopysAgentThatDoesNotEndIsSaidOnScreen()
    {
        QVERIFY(startFirstAgentAlone());
        const QSet<qint64> firstAgent = programfixture::agentsOf(mFirst.bundle);
        QCOMPARE(firstAgent.size(), 1);
        const pid_t stopped = pid_t(*firstAgent.cbegin());
        QCOMPARE(::kill(stopped, SIGSTOP), 0);
        const auto goOn = qScopeGuard([stopped] { ::kill(stopped, SIGCONT); });

        QProcess* second = start(executableOf(mSecond));
        const QByteArray said = saidUpTo(second, "this one ends");
        const QByteArray expected = "Vynalis: the agent of another installed copy is running ("
                                  + QFile::encodeName(canonical(agentExecutableOf(mFirst.bundle)))
                                  + ") and does not end; this one ends.";
        QVERIFY2(said.contains(expected), said.constData());
        QStringList titles;
        QVERIFY2(QTest::qWaitFor([&] {
            titles = mSession->titlesOfWindowsOf(second->processId());
            return !titles.isEmpty() || second->state() == QProcess::NotRunning;
        }, kWait), said.constData());
        QVERIFY2(titles.size() == 1 && titles.first().startsWith(QLatin1String("Error")), qPrintable(titles.join('|')));
        QVERIFY(endsWellOnSigterm(second));
        QCOMPARE(programfixture::agentsOf(mSecond), QSet<qint64>());
        QCOMPARE(programfixture::agentsOf(mFirst.bundle), firstAgent);
    }

    // The first copy's program runs: the second's start shows an alert that names the
    // running copy, and ends once it is answered (here by a log-out), leaving the first
    // copy and its agent as they were.
    void aCopyInAnotherFolderBesideTheOtherCopyRunningSaysWhichRuns()
    {
        QProcess* first = nullptr;
        QVERIFY(startProgramOf(mFirst.bundle, &first));
        const QSet<qint64> firstAgent = programfixture::agentsOf(mFirst.bundle);
        QCOMPARE(firstAgent.size(), 1);

        QProcess* second = start(executableOf(mSecond));
        const QByteArray said = saidUpTo(second, "this one ends");
        const QByteArray expected = "Vynalis: another installed copy is running ("
                                  + QFile::encodeName(canonical(executableOf(mFirst.bundle))) + "); this one ends.";
        QVERIFY2(said.contains(expected), said.constData());
        // Its alert is on the screen, the only window of this start.
        QStringList titles;
        QVERIFY2(QTest::qWaitFor([&] {
            titles = mSession->titlesOfWindowsOf(second->processId());
            return !titles.isEmpty() || second->state() == QProcess::NotRunning;
        }, kWait), said.constData());
        QVERIFY2(titles.size() == 1 && titles.first().startsWith(QLatin1String("Error")), qPrintable(titles.join('|')));
        QCOMPARE(second->state(), QProcess::Running);
        QVERIFY(endsWellOnSigterm(second));

        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(programfixture::agentsOf(mFirst.bundle), firstAgent);
        QCOMPARE(programfixture::agentsOf(mSecond), QSet<qint64>());
    }

    void aSecondAgentSaysWhichOneRuns_data()
    {
        QTest::addColumn<bool>("ofTheOtherCopy");
        QTest::newRow("the same copy's agent") << false;
        QTest::newRow("the other copy's agent") << true;
    }

    // An agent started beside the first copy's running agent ends with 0 and says which
    // runs: the same copy's by its process and folder, another copy's by its program.
    void aSecondAgentSaysWhichOneRuns()
    {
        QFETCH(bool, ofTheOtherCopy);
        QVERIFY(startFirstAgentAlone());
        const QSet<qint64> running = programfixture::agentsOf(mFirst.bundle);
        QCOMPARE(running.size(), 1);

        QProcess* later = start(agentExecutableOf(ofTheOtherCopy ? mSecond : mFirst.bundle));
        QVERIFY(later->waitForFinished(kWait));
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
        const QByteArray said = later->readAllStandardError();
        const QByteArray expected = ofTheOtherCopy
            ? "TolvaApp: another installed copy is running (" + QFile::encodeName(canonical(agentExecutableOf(mFirst.bundle)))
                  + "); this one ends."
            : "TolvaApp: this agent is running already (process " + QByteArray::number(*running.cbegin()) + ", "
                  + QFile::encodeName(canonical(agentBundleOf(mFirst.bundle))) + "); this one ends.";
        QVERIFY2(said.contains(expected), said.constData());
        QCOMPARE(programfixture::agentsOf(mFirst.bundle), running);
    }
};

QTEST_GUILESS_MAIN(TestInstalledCopies)
#include "tst_installedcopies.moc"
