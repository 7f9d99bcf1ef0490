// The built agent in a fake installation, with the virtual scanner's control file and a
// fake application that records what reaches it: launch by a button, events while it
// runs, pause and resume, residing or quitting when it ends, and the refused second copy.
#include "AgentFixture.h"

#include "AEEndpoint.h"
#include "LoginItems.h"
#include "Processes.h"
#include "SharedSettings.h"
#include "SpecialFiles.h"
#include "TakenRuntimeFolder.h"

#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

using namespace agenttest;
using ae::fourCC;

namespace {

// Each wait ends with the state it waits for; this long only where a loaded machine is slow.
constexpr int kWait = 60000;

// A file-size limit in force from the start that no file fits in: a full run-time folder.
void limitFilesToOneByte()
{
    const rlimit limit{1, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

struct AgentRun {
    FakeInstall install;
    QString control;
    QString log;
    std::unique_ptr<QProcess> agent = std::make_unique<QProcess>();
    // The built agent ended by a signal leaves memory of Qt's bus connection behind at its
    // exit; these tests are about what it does, the agent's own objects are checked in-process.
    bool isLeakCheckedAtExit = false;
    // Its standard error goes to the test's own unless a test reads it.
    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel;

    bool make(const QString& folder, const QString& agentId = QString())
    {
        control = folder + "/control.json";
        log = folder + "/app.log";
        return install.make(folder, QStringLiteral(FAKE_VYNALIS_EXE), QStringLiteral(AGENT_EXE), agentId);
    }

    // The control file named to the agent; otherwise the scanner finds it where it looks by
    // default, in the run-time folder.
    bool isControlNamed = true;

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (isControlNamed)
            env.insert("VYNALIS_VSCANNER_CONTROL", control);
        else
            env.remove("VYNALIS_VSCANNER_CONTROL");
        env.insert("FAKEVYN_LOG", log);
        if (!isLeakCheckedAtExit && env.contains("ASAN_OPTIONS"))
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        agent->setProcessEnvironment(env);
        agent->setProcessChannelMode(channels);
        agent->start(install.agentExecutable(), {});
    }

    // Started once its event link is open; false where it neither opened it nor ended.
    bool waitForItsLink() const
    {
        const QString socket = ae::AEEndpoint::socketPathFor(install.agentId);
        return QTest::qWaitFor([&] { return QFile::exists(socket) || agent->state() == QProcess::NotRunning; }, kWait);
    }

    // SIGTERM, as a desktop session sends it at its end: true where it exits normally with 0.
    bool endsWellOnSigterm()
    {
        ::kill(pid_t(agent->processId()), SIGTERM);
        return agent->waitForFinished(kWait) && agent->exitStatus() == QProcess::NormalExit && agent->exitCode() == 0;
    }

    QList<QJsonObject> lines(const QString& event = QString()) const
    {
        QList<QJsonObject> out;
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& l : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            if (!o.isEmpty() && (event.isEmpty() || o.value("event").toString() == event))
                out << o;
        }
        return out;
    }

    bool hasOwnLoginItem() const
    {
        const QString key = QFileInfo(install.agentPath).canonicalFilePath();
        const auto items = loginitems::copyLoginItems();
        if (!items)
            return false;
        for (const auto& i : *items)
            if (i.bundlePath == key)
                return true;
        return false;
    }

    // Tells the fake application something by the test-only events.
    int tell(const char (&id)[5], qint32 parm) const
    {
        ae::AppleEvent e(fourCC("tEST"), fourCC(id));
        e.setSendMode(ae::kCanInteract | ae::kNoReply);
        e.setInt32(fourCC("Parm"), parm);
        return ae::AEEndpoint::send(install.appId, e);
    }

    ~AgentRun()
    {
        // The fake applications we started, and the agent if a check failed midway.
        for (const QJsonObject& o : lines("started"))
            ::kill(pid_t(o.value("pid").toInteger()), SIGKILL);
        if (agent->state() != QProcess::NotRunning) {
            agent->kill();
            agent->waitForFinished(5000);
        }
    }
};

}  // namespace

class TestAgentApp : public QObject {
    Q_OBJECT

    QTemporaryDir mDir;

    static bool cnctWith(const AgentRun& run, int parm, qint64 bits)
    {
        for (const QJsonObject& o : run.lines("Cnct"))
            if (o.value("Parm").toInteger() == parm && o.value("PmSt").toInteger() == bits)
                return true;
        return false;
    }

private slots:
    void initTestCase() { QVERIFY(mDir.isValid()); }

    void cleanup() { clearAutostart(); }

    void buttonStartsTheApplicationAndReachesIt()
    {
        AgentRun run;
        QVERIFY(run.make(mDir.path() + "/one"));
        // A press latched before the agent starts is drained, not acted on.
        QVERIFY(writeControl(run.control, press(1, 8)));
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.hasOwnLoginItem(), kWait);  // start-up done: no settings yet
        QTest::qWait(1200);
        QVERIFY(run.lines("started").isEmpty());

        QVERIFY(writeControl(run.control, press(2, 2)));
        QTRY_COMPARE_WITH_TIMEOUT(run.lines("CkSt").size(), 1, kWait);
        const QJsonObject handshake = run.lines("CkSt").first();
        QCOMPARE(handshake.value("result").toInt(), ae::noErr);
        QCOMPARE(handshake.value("LaunchType").toInteger(), 2);
        QCOMPARE(handshake.value("DataForScan").toInteger(), 2);

        // While it runs, a press and its release reach it as events, all 32 bits of the status.
        QVERIFY(writeControl(run.control, press(3, 4)));
        QTRY_VERIFY_WITH_TIMEOUT(cnctWith(run, 0, 4), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(cnctWith(run, 0, 0), kWait);
        const QJsonObject first = run.lines("Cnct").first();
        QCOMPARE(first.value("ParmType").toString(), QString("long"));
        QCOMPARE(first.value("PmLa").toInteger(), 1);
        QVERIFY(writeControl(run.control, QJsonObject{{"connected", false}}));
        QTRY_VERIFY_WITH_TIMEOUT(cnctWith(run, -1, 0), kWait);

        // Paused while the application opens the data source: the scanner is not asked.
        QCOMPARE(run.tell("Timr", 0), ae::noErr);
        QTRY_COMPARE_WITH_TIMEOUT(run.lines("TimrSent").size(), 1, kWait);
        QCOMPARE(run.lines("TimrSent").first().value("result").toInt(), ae::noErr);
        QTest::qWait(300);
        QVERIFY(writeControl(run.control, press(4, 16)));
        QTest::qWait(1500);
        QVERIFY(!cnctWith(run, 0, 16));
        QCOMPARE(run.tell("Timr", 1), ae::noErr);
        QTRY_VERIFY_WITH_TIMEOUT(cnctWith(run, 0, 16), kWait);

        // The application ends saying the agent is not to stay: it leaves and takes its
        // login item with it.
        QCOMPARE(run.tell("exit", 0), ae::noErr);
        QVERIFY(run.agent->waitForFinished(kWait));
        QCOMPARE(run.agent->exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.agent->exitCode(), 0);
        QVERIFY(!run.hasOwnLoginItem());
        QVERIFY(run.lines("quit").isEmpty());
    }

    void residentAgentOutlivesTheApplication()
    {
        AgentRun run;
        QVERIFY(run.make(mDir.path() + "/two"));
        QVERIFY(writeControl(run.control, QJsonObject{{"connected", true}}));
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.hasOwnLoginItem(), kWait);
        QVERIFY(writeControl(run.control, press(1, 1)));
        QTRY_COMPARE_WITH_TIMEOUT(run.lines("CkSt").size(), 1, kWait);

        QCOMPARE(run.tell("exit", 1), ae::noErr);
        QTRY_COMPARE_WITH_TIMEOUT(run.lines("exit").size(), 1, kWait);
        QTest::qWait(2500);
        QCOMPARE(run.agent->state(), QProcess::Running);
        QVERIFY(run.hasOwnLoginItem());

        // Polling went on: the next press starts it again.
        QVERIFY(writeControl(run.control, press(2, 1)));
        QTRY_COMPARE_WITH_TIMEOUT(run.lines("CkSt").size(), 2, kWait);
        QCOMPARE(run.lines("CkSt").last().value("LaunchType").toInteger(), 2);

        // Log-out or power-off: the agent asks the open application to quit, stays a login item.
        ::kill(pid_t(run.agent->processId()), SIGTERM);
        QVERIFY(run.agent->waitForFinished(kWait));
        QCOMPARE(run.agent->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(run.lines("quit").size(), 1, kWait);
        QVERIFY(run.hasOwnLoginItem());
    }

    void killedWhilePausedLeavesNoDeadButton_data()
    {
        QTest::addColumn<bool>("startedByHand");
        QTest::newRow("next copy started by a press") << false;
        QTest::newRow("next copy started by the user") << true;
    }

    // The application is killed while it has the polling paused (as while it opens the
    // scanner): the scanner's button goes on working, for its next copy too.
    void killedWhilePausedLeavesNoDeadButton()
    {
        QFETCH(bool, startedByHand);
        AgentRun run;
        QVERIFY(run.make(mDir.path() + (startedByHand ? "/killedhand" : "/killedpress")));
        QVERIFY(writeControl(run.control, QJsonObject{{"connected", true}}));
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.hasOwnLoginItem(), kWait);
        QVERIFY(writeControl(run.control, press(1, 1)));
        QTRY_COMPARE_WITH_TIMEOUT(run.lines("CkSt").size(), 1, kWait);
        QCOMPARE(run.tell("Timr", 0), ae::noErr);
        QTRY_COMPARE_WITH_TIMEOUT(run.lines("TimrSent").size(), 1, kWait);
        QCOMPARE(run.lines("TimrSent").first().value("result").toInt(), ae::noErr);
        const qint64 first = run.lines("started").first().value("pid").toInteger();
        QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!processes::isRunning(first), kWait);

        if (startedByHand) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("FAKEVYN_LOG", run.log);
            QProcess app;
            app.setProcessEnvironment(env);
            app.setProgram(run.install.appExecutable());
            QVERIFY(app.startDetached());
        } else {
            QVERIFY(writeControl(run.control, press(2, 2)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(run.lines("CkSt").size(), 2, kWait);
        const qint64 next = run.lines("started").last().value("pid").toInteger();
        QVERIFY(next != first);

        // A press now reaches the running copy.
        QVERIFY(writeControl(run.control, press(3, 8)));
        const auto reached = [&] {
            for (const QJsonObject& o : run.lines("Cnct"))
                if (o.value("pid").toInteger() == next && o.value("PmSt").toInteger() == 8)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(reached(), kWait);
    }

    void aSignalEndsTheAgentAsAtPowerOff_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("log-out") << int(SIGTERM);
        QTest::newRow("terminal closed") << int(SIGHUP);
        QTest::newRow("Ctrl-C") << int(SIGINT);
    }

    void aSignalEndsTheAgentAsAtPowerOff()
    {
        QFETCH(int, signalNumber);
        AgentRun run;
        QVERIFY(run.make(mDir.path() + "/signal" + QString::number(signalNumber)));
        // An application that cannot be started: a press brings up the agent's error alert.
        QVERIFY(QFile::setPermissions(run.install.appExecutable(), QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(writeControl(run.control, QJsonObject{{"connected", true}}));
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.hasOwnLoginItem(), kWait);
        QVERIFY(writeControl(run.control, press(1, 1)));
        QTest::qWait(2000);
        QCOMPARE(run.agent->state(), QProcess::Running);

        ::kill(pid_t(run.agent->processId()), signalNumber);
        QVERIFY(run.agent->waitForFinished(kWait));
        QCOMPARE(run.agent->exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.agent->exitCode(), 0);
        // Resident, it stays a login item for the next session.
        QVERIFY(run.hasOwnLoginItem());
        QVERIFY(run.lines("started").isEmpty());
    }

    void secondCopyIsRefused()
    {
        AgentRun first;
        QVERIFY(first.make(mDir.path() + "/first"));
        first.start();
        QTRY_VERIFY_WITH_TIMEOUT(first.hasOwnLoginItem(), kWait);

        // Another installed copy of the agent (same identifier, another place) ends at once.
        AgentRun other;
        QVERIFY(other.make(mDir.path() + "/other", first.install.agentId));
        other.start();
        QVERIFY(other.agent->waitForFinished(kWait));
        QCOMPARE(other.agent->exitCode(), 0);
        QVERIFY(!other.hasOwnLoginItem());

        // So does the same copy started twice.
        QProcess again;
        again.start(first.install.agentExecutable(), {});
        QVERIFY(again.waitForFinished(kWait));
        QCOMPARE(again.exitCode(), 0);

        QCOMPARE(first.agent->state(), QProcess::Running);
        first.agent->terminate();
        QVERIFY(first.agent->waitForFinished(kWait));
        QCOMPARE(first.agent->exitCode(), 0);
    }

    void secondCopyOfAStoppedAgentSaysSo()
    {
        AgentRun first;
        QVERIFY(first.make(mDir.path() + "/stopped"));
        first.start();
        QTRY_VERIFY_WITH_TIMEOUT(first.hasOwnLoginItem(), kWait);
        // Stopped (kill -STOP), it still has its socket and the kernel takes the connection
        // for it; it goes on again whatever the outcome.
        QCOMPARE(::kill(pid_t(first.agent->processId()), SIGSTOP), 0);
        const auto goOn = [](QProcess* p) {
            if (p->state() != QProcess::NotRunning)
                ::kill(pid_t(p->processId()), SIGCONT);
        };
        std::unique_ptr<QProcess, decltype(goOn)> goingOn(first.agent.get(), goOn);

        QProcess again;
        again.start(first.install.agentExecutable(), {});
        QVERIFY(again.waitForFinished(2 * kWait));
        QCOMPARE(again.exitStatus(), QProcess::NormalExit);
        QCOMPARE(again.exitCode(), 1);
        const QByteArray said = again.readAllStandardError();
        QVERIFY2(said.contains("TolvaApp: a running copy holds the instance but does not answer"), said.constData());

        // Going on, it answers the next start, which ends quietly.
        goingOn.reset();
        QProcess later;
        later.start(first.install.agentExecutable(), {});
        QVERIFY(later.waitForFinished(2 * kWait));
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(!later.readAllStandardError().contains("does not answer"));

        QCOMPARE(first.agent->state(), QProcess::Running);
        first.agent->terminate();
        QVERIFY(first.agent->waitForFinished(kWait));
        QCOMPARE(first.agent->exitCode(), 0);
    }

    // The shared settings that cannot be read as a file: said, with the file and why, at the
    // start, where the agent first reads them. Rows of kind -1 are a folder, -2 a file
    // larger than such settings are.
    void sharedSettingsThatAreNoFileAreSaid_data()
    {
        specialfiles::addRows();
        QTest::newRow("a folder") << -1 << false;
        QTest::newRow("a file of 2 MB") << -2 << false;
    }

    void sharedSettingsThatAreNoFileAreSaid()
    {
        QFETCH(int, kind);
        QFETCH(bool, throughLink);
        AgentRun run;
        QVERIFY(run.make(mDir.path() + "/unread-" + QTest::currentDataTag()));
        QVERIFY(run.install.writeSettings({{sharedsettings::kIsResidingKey, true}}));
        const QString file = sharedsettings::sharedFilePath(run.install.appId);
        QVERIFY(QFile::remove(file));
        const auto removeIt = qScopeGuard([&] {
            if (!QFile::remove(file))
                QDir(file).removeRecursively();
        });
        QByteArray cause = "a device, a pipe or a socket stands where the file should be";
        QString node;
        if (kind == -1) {
            QVERIFY(QDir().mkdir(file));
            cause = "something else already has that name";
        } else if (kind == -2) {
            QFile big(file);
            QVERIFY(big.open(QIODevice::WriteOnly));
            QVERIFY(big.resize(2 * 1024 * 1024));
            cause = "larger than 1048576 bytes";
        } else {
            PLACE_SPECIAL_FILE(kind, throughLink, file, run.install.root, node);
        }
        run.channels = QProcess::SeparateChannels;
        run.start();
        QVERIFY(run.waitForItsLink());
        QVERIFY(run.endsWellOnSigterm());
        const QByteArray said = run.agent->readAllStandardError();
        const QByteArray expected = "TolvaApp: the settings Vynalis shares cannot be read from "
                                  + QFile::encodeName(file) + ": " + cause + ".\n";
        QVERIFY2(said.contains(expected), said.constData());
        // Said once, however often they were read.
        QCOMPARE(said.count("the settings Vynalis shares"), 1);
        if (kind >= 0)
            QVERIFY(specialfiles::isStill(specialfiles::Kind(kind), node));
    }

    // The run-time folder full (a file-size limit that no lock file fits in): no copy of
    // the agent runs, so none is blamed; it starts without its lock, says where and why,
    // and ends as usual.
    void aStartWhoseLockCannotBeMadeGoesOn()
    {
        AgentRun run;
        QVERIFY(run.make(mDir.path() + "/full"));
        QVERIFY(writeControl(run.control, QJsonObject{{"connected", true}}));
        run.agent->setChildProcessModifier(limitFilesToOneByte);
        run.channels = QProcess::SeparateChannels;
        run.start();
        // Its login item cannot be written; its event link opens all the same.
        QVERIFY(run.waitForItsLink());
        QCOMPARE(run.agent->state(), QProcess::Running);

        QVERIFY(run.endsWellOnSigterm());
        const QByteArray said = run.agent->readAllStandardError();
        const QByteArray expected = "TolvaApp: no single-copy lock can be made in "
                                  + QFile::encodeName(processes::runtimeFolder())
                                  + " (the file is larger than this system allows)";
        QVERIFY2(said.contains(expected), said.constData());
        QVERIFY2(!said.contains("does not answer"), said.constData());
    }

    // No XDG_RUNTIME_DIR, and another user came first to the name of this user's run-time
    // folder in the shared temporary folder: the agent says so, keeps its run-time files in
    // a folder truly its own, and the same copy started again meets it there and ends.
    void aRuntimeFolderTakenByAnotherUserKeepsOneAgent_data() { TakenRuntimeFolder::addRows(); }

    void aRuntimeFolderTakenByAnotherUserKeepsOneAgent()
    {
        QFETCH(int, how);
        QFETCH(QByteArray, causeWords);
        const TakenRuntimeFolder session{TakenRuntimeFolder::How(how)};
        if (!session.isMade())
            QSKIP("only root can make a folder of another user");
        AgentRun first;
        QVERIFY(first.make(mDir.path() + "/taken" + QString::number(how)));
        QVERIFY(writeControl(first.control, QJsonObject{{"connected", true}}));
        first.channels = QProcess::SeparateChannels;
        first.start();
        QVERIFY(ae::AEEndpoint::socketPathFor(first.install.agentId).startsWith(session.runtimeFolder() + "/"));
        QVERIFY(first.waitForItsLink());
        QCOMPARE(first.agent->state(), QProcess::Running);

        QProcess again;
        again.start(first.install.agentExecutable(), {});
        QVERIFY(again.waitForFinished(kWait));
        QCOMPARE(again.exitStatus(), QProcess::NormalExit);
        QCOMPARE(again.exitCode(), 0);
        QCOMPARE(first.agent->state(), QProcess::Running);

        first.agent->terminate();
        QVERIFY(first.agent->waitForFinished(kWait));
        QCOMPARE(first.agent->exitCode(), 0);
        const QByteArray said = first.agent->readAllStandardError();
        const QByteArray expected = "TolvaApp: no run-time files can be kept in " + QFile::encodeName(session.taken())
                                  + " (" + causeWords + "); this copy keeps them in "
                                  + QFile::encodeName(session.runtimeFolder()) + ".";
        QVERIFY2(said.contains(expected), said.constData());
    }

    // A run-time folder whose path leaves no room for a socket's address, and a temporary
    // folder as deep: the application runs, but nothing the agent sends reaches it. The
    // agent says once where and why, not at every press.
    void anApplicationThatCannotBeReachedIsSaidOnce()
    {
        QString runtime = mDir.path() + "/rt";
        QString tmp = mDir.path() + "/tmp";
        for (QString* deep : {&runtime, &tmp}) {
            while (deep->size() < 138)
                *deep += 'x';
            QVERIFY(QDir().mkpath(*deep));
            QVERIFY(QFile::setPermissions(*deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("TMPDIR", QFile::encodeName(tmp));
        const auto restore = qScopeGuard([&saved, &savedTmp] {
            qputenv("XDG_RUNTIME_DIR", saved);
            qputenv("TMPDIR", savedTmp);
        });
        AgentRun run;
        QVERIFY(run.make(mDir.path() + "/unreachable"));
        const QString requests = mDir.path() + "/unreachable/requests.log";
        QJsonObject scanner{{"connected", true}, {"log", requests}};
        QVERIFY(writeControl(run.control, scanner));
        // The application, started by hand before the agent, runs without its link.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FAKEVYN_LOG", run.log);
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProgram(run.install.appExecutable());
        QVERIFY(app.startDetached());
        QTRY_COMPARE_WITH_TIMEOUT(run.lines("CkSt").size(), 1, kWait);
        QCOMPARE(run.lines("noLink").size(), 1);

        run.channels = QProcess::SeparateChannels;
        run.start();
        // Two presses that the agent takes from the scanner and tells the application of.
        const auto pressesTaken = [&] {
            QFile f(requests);
            int n = 0;
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray& line : f.readAll().split('\n'))
                    n += line.contains("\"GetZKButtonStatus\"") && !line.contains("\"bits\":0") ? 1 : 0;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(QFile(requests).size() > 0, kWait);
        for (int seq = 1; seq <= 2; ++seq) {
            scanner["press"] = QJsonObject{{"seq", seq}, {"bits", 1}};
            QVERIFY(writeControl(run.control, scanner));
            QTRY_COMPARE_WITH_TIMEOUT(pressesTaken(), seq, kWait);
        }

        QVERIFY(run.endsWellOnSigterm());
        const QByteArray said = run.agent->readAllStandardError();
        const QByteArray expected = "TolvaApp: Vynalis cannot be reached: no socket can be made in "
                                  + QFile::encodeName(runtime) + "/vynalis (the path is longer than this system allows).";
        QVERIFY2(said.count(expected) == 1, said.constData());
        QVERIFY(run.lines("started").size() == 1);  // no second copy was started for the presses
    }

    // No XDG_RUNTIME_DIR: the scanner's control file lies in the run-time folder the toolkit
    // picks then, with a warning that the variable is not set. The warning comes once, not
    // at every look at the buttons.
    void withoutARuntimeFolderVariableTheWarningComesOnce()
    {
        const TakenRuntimeFolder session(TakenRuntimeFolder::NotTaken);
        QVERIFY(session.isMade());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("XDG_RUNTIME_DIR not set"));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/vynalis";
        QVERIFY(QDir().mkpath(folder));
        AgentRun run;
        QVERIFY(run.make(mDir.path() + "/noruntime"));
        run.control = folder + "/virtual-scanner.json";
        run.isControlNamed = false;
        const QString requests = mDir.path() + "/noruntime/requests.log";
        QVERIFY(writeControl(run.control, QJsonObject{{"connected", true}, {"log", requests}}));
        run.channels = QProcess::SeparateChannels;
        run.start();
        QVERIFY(run.waitForItsLink());
        // Some twenty looks at the buttons, each of which asked anew before.
        const auto looks = [&] {
            QFile f(requests);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count("\"GetZKButtonStatus\"") : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(looks() >= 20, 4 * kWait);

        QVERIFY(run.endsWellOnSigterm());
        const QByteArray said = run.agent->readAllStandardError();
        QVERIFY2(said.count("XDG_RUNTIME_DIR not set") <= 1, said.constData());
    }

    // Its output on a pipe whose reader has gone (a closed terminal, a log reader that
    // ended), with SIGPIPE as a shell leaves it: the lock line of a full run-time folder is
    // its first write there, which fails, and the agent goes on and ends as usual.
    void aPipeWithoutReaderForItsOutputDoesNotEndIt()
    {
        AgentRun run;
        QVERIFY(run.make(mDir.path() + "/deadpipe"));
        QVERIFY(writeControl(run.control, QJsonObject{{"connected", true}}));
        run.agent->setChildProcessModifier([] {
            limitFilesToOneByte();
            int ends[2];
            if (::pipe(ends) != 0)
                ::_exit(125);
            ::close(ends[0]);
            ::dup2(ends[1], STDOUT_FILENO);
            ::dup2(ends[1], STDERR_FILENO);
            ::close(ends[1]);
            ::signal(SIGPIPE, SIG_DFL);
        });
        run.start();
        QVERIFY(run.waitForItsLink());
        QCOMPARE(run.agent->state(), QProcess::Running);

        QVERIFY(run.endsWellOnSigterm());
    }
};

QTEST_MAIN(TestAgentApp)
#include "tst_agentapp.moc"
