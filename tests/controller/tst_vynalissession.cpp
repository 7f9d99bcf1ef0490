// The built program at the end of a session: SIGTERM, SIGHUP and SIGINT, as a log-out, a
// closed terminal and Ctrl-C send them, end it as its quit does, without questions. The
// settings and the agent's shared settings are stored, an alert that is open goes, the scan
// of a job that saves by itself ends with the sheet in hand and goes to its output, pages
// still on the scan screen are dropped with one line on standard error, and nothing of them
// stays behind; outputs under way are written to their end. A press as the job's file shows
// runs its job once that one is done. A start in
// a full run-time folder blames no running copy. So too with SANE's test backend as the scanner, whose
// reader sets up the process's signals as a reader process would.
#include "SessionProgram.h"

#include "AEEndpoint.h"
#include "AppleEvent.h"
#include "PlistValue.h"
#include "PropertyList.h"
#include "SharedSettings.h"
#include "TakenRuntimeFolder.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <cstring>
#include <memory>
#include <optional>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The signals a process catches and ignores, as the system sees them.
struct Dispositions {
    quint64 caught = 0;
    quint64 ignored = 0;
    QString of(int signalNumber) const
    {
        const quint64 bit = quint64(1) << (signalNumber - 1);
        return QStringLiteral("%1 %2").arg(QString::fromLocal8Bit(strsignal(signalNumber)),
                                           caught & bit    ? QStringLiteral("caught")
                                           : ignored & bit ? QStringLiteral("ignored")
                                                           : QStringLiteral("at its default"));
    }
    QStringList ofSessionSignals() const { return {of(SIGTERM), of(SIGHUP), of(SIGINT), of(SIGPIPE)}; }
};

std::optional<Dispositions> dispositionsOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    Dispositions d;
    int found = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        bool ok = false;
        if (line.startsWith("SigCgt:"))
            d.caught = line.mid(7).trimmed().toULongLong(&ok, 16);
        else if (line.startsWith("SigIgn:"))
            d.ignored = line.mid(7).trimmed().toULongLong(&ok, 16);
        found += ok ? 1 : 0;
    }
    return found == 2 ? std::optional<Dispositions>(d) : std::nullopt;
}

}  // namespace

class TestVynalisSession : public QObject, public SessionProgram {
    Q_OBJECT

    // SANE's test backend as the scanner, set up as the README says (a folder whose dll.conf
    // names "test"), with the test.conf lines given: the program started on it.
    bool startAppOnSane(const QByteArray& testConf = QByteArray())
    {
        const QString folder = mDir.filePath(QStringLiteral("sane"));
        QDir().mkpath(folder);
        QFile dll(folder + QStringLiteral("/dll.conf"));
        QFile conf(folder + QStringLiteral("/test.conf"));
        if (!dll.open(QIODevice::WriteOnly) || dll.write("test\n") != 5 || !conf.open(QIODevice::WriteOnly)
            || conf.write(testConf) != testConf.size())
            return false;
        dll.close();
        conf.close();
        QProcessEnvironment sane;
        sane.insert(QStringLiteral("SANE_CONFIG_DIR"), folder);
        return startApp({}, {QStringLiteral("--data-source"), QStringLiteral("sane")}, sane);
    }

    // A press of button 1 as the agent tells of it: SANE's test backend has no buttons.
    bool pressAsTheAgentSays() const
    {
        ae::AppleEvent connect(ae::fourCC("mqZK"), ae::fourCC("Cnct"));
        connect.setSendMode(ae::kCanInteract | ae::kNoReply);
        connect.setInt32(ae::fourCC("Parm"), 0);
        connect.setInt32(ae::fourCC("PmSt"), 1);
        connect.setInt32(ae::fourCC("PmLa"), 1);
        return ae::AEEndpoint::send(mCopy.appID, connect, nullptr, 5000) == ae::noErr;
    }

    qint64 bundleFileVersion() const
    {
        const std::optional<QVariant> info = plist::readFile(mCopy.bundle + QStringLiteral("/Contents/Info.plist"));
        return info ? info->toMap().value(QStringLiteral("QVCurrentFileVersion")).toLongLong() : -1;
    }

    // The running program's raw page file of the page at index (counted from 0).
    QFileInfo rawPageFile(int index) const
    {
        const QString name = QStringLiteral("/tmpImg_%1").arg(index);
        const QString own = QStringLiteral("/copy-%1-").arg(mApp->processId());
        for (const QString& file : pageAndOutputFiles())
            if (file.contains(own) && file.endsWith(name))
                return QFileInfo(file);
        return QFileInfo();
    }

    // After a quit that waited for the output: no page dropped, one whole PDF of the pages
    // given in the Documents folder, no page or output file left behind, the settings stored.
    void checkTheWholeOutputOf(int pageCount)
    {
        int pages = -1;
        checkTheOneWholeOutput(&pages);
        QCOMPARE(pages, pageCount);
    }

    // The same for an output of as many pages as were scanned: their number in *pageCount.
    void checkTheOneWholeOutput(int* pageCount)
    {
        QVERIFY2(droppedLines(mStandardError).isEmpty(), mStandardError.right(4000).constData());
        const QStringList pdfs = documentsPDFs();
        QCOMPARE(pdfs.size(), 1);
        const QString pdf = QDir(mDocuments).filePath(pdfs.first());
        int code = -1;
        const QString info = programfixture::runTool(QStringLiteral("pdfinfo"), {pdf}, &code);
        QCOMPARE(code, 0);
        static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                              QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = pages.match(info);
        QVERIFY2(match.hasMatch(), qPrintable(info));
        *pageCount = match.captured(1).toInt();
        programfixture::runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &code);
        QCOMPARE(code, 0);
        QCOMPARE(pageAndOutputFiles(), QStringList());
        QCOMPARE(storedDefaults().value(QStringLiteral("FileVerKey")).toLongLong(), bundleFileVersion());
    }

    static QStringList cutShortLines(const QByteArray& err)
    {
        return QString::fromLocal8Bit(err).split(QLatin1Char('\n')).filter(QStringLiteral("scan was cut short"));
    }

    // The environment that holds every look at folder (stat, open, ...) as a share that went
    // away holds it, until the latch file appears; with armedBy, only once that file exists.
    // The held looks are listed in lookLatch.held, each with its thread.
    static QProcessEnvironment holdingLooksAt(const QString& folder, const QString& lookLatch,
                                              const QString& armedBy = QString())
    {
        QProcessEnvironment env = holdingCalls();
        env.insert(QStringLiteral("VYN_HOLD_LOOK_OF"), folder);
        env.insert(QStringLiteral("VYN_HOLD_LOOK_LATCH"), lookLatch);
        if (!armedBy.isEmpty())
            env.insert(QStringLiteral("VYN_HOLD_LOOK_FROM"), armedBy);
        return env;
    }

private slots:
    void initTestCase() { QVERIFY(setUp()); }

    // Every test meets the program as on its first run.
    void init() { startAfresh(); }

    void cleanup() { endTheProgram(); }

    void aSignalQuitsAndKeepsTheSession_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("scanFirst");
        QTest::newRow("log-out after a scan") << int(SIGTERM) << true;
        QTest::newRow("terminal closed on a first run") << int(SIGHUP) << false;
        QTest::newRow("Ctrl-C on a first run") << int(SIGINT) << false;
    }

    void aSignalQuitsAndKeepsTheSession()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, scanFirst);
        const QJsonObject scanner{{QStringLiteral("sheets"), 1}};
        QVERIFY(startApp(scanner));
        if (scanFirst) {
            QVERIFY(press(scanner, 1));
            QVERIFY(QTest::qWaitFor([&] { return !documentsPDFs().isEmpty(); }, 180000));
            QVERIFY(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_AppState")).toInt() == 0; }));
        }
        forgetStoredSettings();

        QCOMPARE(::kill(pid_t(mApp->processId()), signalNumber), 0);
        const QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));

        // Without the settings version the next start would empty the settings.
        const QVariantMap stored = storedDefaults();
        QCOMPARE(stored.value(QStringLiteral("FileVerKey")).toLongLong(), bundleFileVersion());
        QVERIFY(!stored.value(QStringLiteral("MainWindowFrameKey")).toString().isEmpty());
        const QVariantList jobs = stored.value(QStringLiteral("App_JobModel_DictListKey")).toList();
        QVERIFY(!jobs.isEmpty());
        bool found = false;
        for (const QVariant& job : jobs) {
            const QVariantMap dict = job.toMap();
            if (dict.value(QStringLiteral("Job_ScanBtnStatusKey")).toLongLong() != 1)
                continue;
            found = true;
            QCOMPARE(dict.value(QStringLiteral("Whole_PanelUseCountKey")).toLongLong(), scanFirst ? 1 : 0);
        }
        QVERIFY(found);

        const std::optional<QVariantMap> shared = sharedsettings::readFile(sharedPath());
        QVERIFY(shared);
        QCOMPARE(shared->value(QStringLiteral("ZK_AppState")).toInt(), 0);
        QCOMPARE(shared->value(QStringLiteral("ZK_IsInitialized")).toBool(), true);
        QVERIFY(droppedLines(mStandardError).isEmpty());
    }

    void aSignalEndsTheQuitsOwnQuestion()
    {
        // A jam on the second sheet leaves the first page on the scan screen (the scanner's
        // message answered by itself).
        const QJsonObject scanner{{QStringLiteral("sheets"), 3}, {QStringLiteral("jam_at_page"), 2},
                                  {QStringLiteral("message_answer"), QStringLiteral("ok")}};
        QVERIFY(startApp(scanner));
        QVERIFY(press(scanner, 1));
        QVERIFY(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_AppState")).toInt() == 104; }));
        QTest::qWait(500);

        // The agent asks it to quit: with pages on the scan screen, it asks the user first.
        ae::AppleEvent quit(ae::fourCC("aevt"), ae::fourCC("quit"));
        quit.setSendMode(ae::kCanInteract | ae::kNoReply);
        QCOMPARE(ae::AEEndpoint::send(mCopy.appID, quit), ae::noErr);
        QVERIFY(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_IsModal")).toBool(); }));
        forgetStoredSettings();

        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        const QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
        const QStringList lines = droppedLines(mStandardError);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QLatin1String("1 scanned page was dropped")), qPrintable(lines.first()));
        QCOMPARE(storedDefaults().value(QStringLiteral("FileVerKey")).toLongLong(), bundleFileVersion());
        QVERIFY(documentsPDFs().isEmpty());
        QCOMPARE(pageAndOutputFiles(), QStringList());
    }

    // A folder of ours whose path leaves no room for a socket's address.
    QString tooDeepForASocket(const QString& name) const
    {
        QString folder = mDir.filePath(name);
        while (folder.size() < 138)
            folder += QLatin1Char('x');
        return QDir().mkpath(folder)
                && QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            ? folder
            : QString();
    }

    // A session's run-time folder that takes no socket, too deep for a socket's address or
    // read-only: the program and its agent meet in this user's own folder of the temporary
    // folder instead, and a press scans its job into its file. The program says once where
    // it keeps its run-time files and why.
    void aPressReachesTheProgramWhereTheRunTimeFolderTakesNoSocket_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("too deep for a socket's address") << false;
        QTest::newRow("read-only") << true;
    }

    void aPressReachesTheProgramWhereTheRunTimeFolderTakesNoSocket()
    {
        QFETCH(bool, readOnly);
        QString runtime;
        QByteArray cause;
        if (readOnly) {
            // A read-only disk in a mount table of this thread's own, which the programs it
            // starts inherit; root may write into any folder that is only marked so.
            runtime = mDir.filePath(QStringLiteral("ro"));
            QVERIFY(QDir().mkpath(runtime));
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("none", QFile::encodeName(runtime).constData(), "tmpfs", MS_RDONLY, "size=64k,mode=0700") != 0)
                QSKIP("no read-only mount can be made here");
            cause = "the disk can only be read, not written";
        } else {
            runtime = tooDeepForASocket(QStringLiteral("rt-press"));
            QVERIFY(!runtime.isEmpty());
            cause = "the path is longer than this system allows";
        }
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            if (readOnly)
                ::umount2(QFile::encodeName(runtime).constData(), MNT_DETACH);
        });
        const QJsonObject scanner{{QStringLiteral("sheets"), 1}};
        QVERIFY(startApp(scanner));
        QVERIFY(press(scanner, 1));
        QVERIFY(QTest::qWaitFor([&] { return !documentsPDFs().isEmpty(); }, 180000));
        QVERIFY(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_AppState")).toInt() == 0; }));
        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        const QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
        int pages = -1;
        checkTheOneWholeOutput(&pages);
        const QByteArray said = "Vynalis: no run-time files can be kept in " + QFile::encodeName(runtime) + "/vynalis ("
                              + cause + "); this copy keeps them in " + QFile::encodeName(processes::runtimeFolder()) + ".";
        QVERIFY2(mStandardError.count(said) == 1, mStandardError.constData());
        QVERIFY2(!mStandardError.contains("cannot be reached"), mStandardError.constData());
    }

    // A run-time folder whose path leaves no room for a socket's address, and a temporary
    // folder as deep: the program runs without its event link. A second start says that the
    // running copy cannot be reached, where and why, in an alert that a log-out ends, and
    // ends with 1.
    void aSecondStartBesideAnUnreachableCopySaysWhy()
    {
        const QString runtime = tooDeepForASocket(QStringLiteral("rt"));
        const QString tmp = tooDeepForASocket(QStringLiteral("tmp"));
        QVERIFY(!runtime.isEmpty() && !tmp.isEmpty());
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("TMPDIR"), tmp);
        mIsLinkExpected = false;
        QVERIFY(startApp({}, {}, env));
        const QString folder = runtime + QStringLiteral("/vynalis");
        const QByteArray cause = "the path is longer than this system allows";

        QProcess second;
        const programfixture::EndingProcess ending(&second);
        QProcessEnvironment secondEnv = QProcessEnvironment::systemEnvironment();
        secondEnv.insert(env);
        second.setProcessEnvironment(secondEnv);
        second.start(mCopy.executable(), {});
        QByteArray said;
        QVERIFY(QTest::qWaitFor([&] {
            return (said += second.readAllStandardError()).contains("this one ends")
                || second.state() == QProcess::NotRunning;
        }, kWait));
        const QByteArray expected = "Vynalis: a running copy cannot be reached: no socket can be made in "
                                  + QFile::encodeName(folder) + " (" + cause + "); this one ends.";
        QVERIFY2(said.contains(expected), said.constData());
        QVERIFY2(!said.contains("does not answer"), said.constData());
        QCOMPARE(second.state(), QProcess::Running);  // the alert stays until it is answered
        QCOMPARE(::kill(pid_t(second.processId()), SIGTERM), 0);
        QVERIFY(second.waitForFinished(kWait));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        QCOMPARE(mApp->state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        const QString ended = unlessEndsNormally();
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
    }

    // A second start beside a stopped first copy (kill -STOP), whose socket still takes the
    // connection: the start says that the copy does not answer, in an alert that a log-out
    // ends, and ends with 1. Going on, the first copy answers the next start, which ends
    // quietly with 0.
    void aSecondStartBesideAStoppedCopySaysSo()
    {
        QVERIFY(startApp({}));
        QCOMPARE(::kill(pid_t(mApp->processId()), SIGSTOP), 0);
        // It goes on again whatever the outcome.
        const auto goOn = [](QProcess* p) {
            if (p->state() != QProcess::NotRunning)
                ::kill(pid_t(p->processId()), SIGCONT);
        };
        std::unique_ptr<QProcess, decltype(goOn)> goingOn(mApp.get(), goOn);
        QProcess second;
        const programfixture::EndingProcess ending(&second);
        second.start(mCopy.executable(), {});
        QByteArray said;
        QVERIFY(QTest::qWaitFor([&] {
            return (said += second.readAllStandardError()).contains("does not answer")
                || second.state() == QProcess::NotRunning;
        }, kWait));
        QVERIFY2(said.contains("Vynalis: a running copy holds the instance but does not answer"), said.constData());
        QCOMPARE(second.state(), QProcess::Running);  // the alert stays until it is answered
        QCOMPARE(::kill(pid_t(second.processId()), SIGTERM), 0);
        QVERIFY(second.waitForFinished(kWait));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);

        goingOn.reset();
        QProcess third;
        third.start(mCopy.executable(), {});
        QVERIFY(third.waitForFinished(kWait));
        QCOMPARE(third.exitStatus(), QProcess::NormalExit);
        QCOMPARE(third.exitCode(), 0);
        QVERIFY(!third.readAllStandardError().contains("does not answer"));
        QCOMPARE(mApp->state(), QProcess::Running);
    }

    void signalsDuringAScan_data()
    {
        QTest::addColumn<QList<int>>("signalNumbers");
        QTest::addColumn<bool>("endsAsAQuit");
        QTest::newRow("one") << QList<int>{SIGTERM} << true;
        QTest::newRow("a second while the scan ends") << QList<int>{SIGTERM, SIGHUP} << false;
        QTest::newRow("a third ends at once") << QList<int>{SIGTERM, SIGHUP, SIGINT} << false;
    }

    // The job of button 1 saves by itself: the press asked for its PDF. A log-out while it
    // scans ends the scan with the sheet in hand, says so, and waits for the pages scanned
    // so far to arrive as the job's PDF; further signals end the program at once.
    void signalsDuringAScan()
    {
        QFETCH(QList<int>, signalNumbers);
        QFETCH(bool, endsAsAQuit);
        // Far more sheets than come in the time a signal takes to be seen.
        constexpr int kSheets = 20;
        const QJsonObject scanner{{QStringLiteral("sheets"), kSheets}, {QStringLiteral("page_delay_ms"), 700}};
        QVERIFY(startApp(scanner));
        QVERIFY(press(scanner, 1));
        // A page has come and the next is coming: each page's file is there from its start.
        const auto begunPages = [] {
            return int(pageAndOutputFiles().filter(QRegularExpression(QStringLiteral("/tmpImg_[^/]*$"))).size());
        };
        QVERIFY(QTest::qWaitFor([&] { return begunPages() >= 2; }, kWait));
        QVERIFY(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_AppState")).toInt() == 101; }));
        forgetStoredSettings();

        const int begun = begunPages();
        for (int s : signalNumbers)
            QCOMPARE(::kill(pid_t(mApp->processId()), s), 0);
        if (!endsAsAQuit) {
            QVERIFY(mApp->waitForFinished(kWait));
            QCOMPARE(mApp->exitStatus(), QProcess::CrashExit);
            // What the program ended on the spot left behind is no later test's.
            for (const QString& file : pageAndOutputFiles())
                QFile::remove(file);
            return;
        }
        // No time of its own: the recognition takes what it takes, CTest bounds the test.
        QVERIFY(mApp->waitForFinished(-1));
        mStandardError = mApp->readAllStandardError();
        QVERIFY2(mApp->exitStatus() == QProcess::NormalExit && mApp->exitCode() == 0,
                 mStandardError.right(4000).constData());
        QCOMPARE(cutShortLines(mStandardError).size(), 1);
        int pages = -1;
        checkTheOneWholeOutput(&pages);
        if (QTest::currentTestFailed())
            return;
        // Every page begun is in it, and whole sheets only (the job scans both sides).
        QVERIFY2(pages >= begun && pages % 2 == 0, qPrintable(QStringLiteral("%1 pages, %2 begun").arg(pages).arg(begun)));
    }

    // A log-out after the last sheet of the job of button 1 has been read, before its output
    // run starts: the last page's writer is held as it opens the page. Nothing was cut; the
    // log-out waits for the whole PDF, and the program answers meanwhile.
    void aLogOutAfterTheLastSheetWaitsForTheOutput()
    {
        constexpr int kSheets = 3;
        const QString latch = freshLatch(QStringLiteral("latch"));
        const QString isHeld = latch + QStringLiteral(".held");
        const auto letGo = qScopeGuard([&] {
            QFile f(latch);
            f.open(QIODevice::WriteOnly);
        });
        QProcessEnvironment env = holdingCalls();
        env.insert(QStringLiteral("VYN_HOLD_LATCH"), latch);
        env.insert(QStringLiteral("VYN_HOLD_READ_OF"), QStringLiteral("/tmpImg_%1").arg(2 * kSheets - 1));

        const QJsonObject scanner{{QStringLiteral("sheets"), kSheets}};
        QVERIFY(startApp(scanner, {}, env));
        QVERIFY(press(scanner, 1));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(isHeld) || mApp->state() != QProcess::Running; }, 180000));
        QFile held(isHeld);
        QVERIFY(held.open(QIODevice::ReadOnly));
        QVERIFY2(held.readAll().contains("on the a worker thread"), "the page is read on the main thread");
        const auto isWriting = [](const QVariantMap& s) { return s.value(QStringLiteral("ZK_AppState")).toInt() == 102; };
        QVERIFY(waitForApp(isWriting));
        forgetStoredSettings();

        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        // Taken in turn with what the program is asked, and the program still answers.
        QVERIFY(waitForApp(isWriting));
        QVERIFY(waitForApp(isWriting));
        QCOMPARE(mApp->state(), QProcess::Running);
        QFile(latch).open(QIODevice::WriteOnly);
        QVERIFY(mApp->waitForFinished(-1));
        mStandardError = mApp->readAllStandardError();
        QVERIFY2(mApp->exitStatus() == QProcess::NormalExit && mApp->exitCode() == 0,
                 mStandardError.right(4000).constData());
        QCOMPARE(cutShortLines(mStandardError), QStringList());
        checkTheWholeOutputOf(2 * kSheets);
    }

    // After a scan on SANE's test backend the program still catches the session's signals
    // and ignores SIGPIPE, as before it, and a log-out ends it as in any session.
    void aLogOutAfterASaneScanQuitsAsAfterAnyScan()
    {
        QVERIFY(startAppOnSane());
        const qint64 pid = mApp->processId();
        const std::optional<Dispositions> before = dispositionsOf(pid);
        QVERIFY(before);
        QVERIFY2(before->of(SIGTERM).endsWith(QLatin1String("caught")), qPrintable(before->of(SIGTERM)));
        QVERIFY2(before->of(SIGPIPE).endsWith(QLatin1String("ignored")), qPrintable(before->of(SIGPIPE)));
        QVERIFY(pressAsTheAgentSays());
        QVERIFY(QTest::qWaitFor([&] { return !documentsPDFs().isEmpty(); }, 180000));
        QVERIFY(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_AppState")).toInt() == 0; }));
        const std::optional<Dispositions> after = dispositionsOf(pid);
        QVERIFY(after);
        QCOMPARE(after->ofSessionSignals(), before->ofSessionSignals());
        forgetStoredSettings();

        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        const QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
        QCOMPARE(storedDefaults().value(QStringLiteral("FileVerKey")).toLongLong(), bundleFileVersion());
        QVERIFY(droppedLines(mStandardError).isEmpty());
        QCOMPARE(documentsPDFs().size(), 1);
    }

    // A log-out while SANE's test backend scans for the job of button 1 ends the scan with
    // the sheet in hand, and the pages scanned so far arrive as the job's PDF.
    void aLogOutDuringASaneScanSavesThePagesSoFar()
    {
        // The reader waits before each block it writes: a page takes seconds.
        QVERIFY(startAppOnSane("read-delay true\nread-delay-duration 20000\n"));
        QVERIFY(pressAsTheAgentSays());
        // The second page's rows are coming, at most half of them: its reader has begun, and
        // the next page is seconds away.
        QVERIFY(QTest::qWaitFor([&] {
            const QFileInfo first = rawPageFile(0);
            const QFileInfo second = rawPageFile(1);
            return second.exists() && second.size() > 0 && 2 * second.size() < first.size();
        }, kWait));
        forgetStoredSettings();

        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        QVERIFY(mApp->waitForFinished(-1));
        mStandardError = mApp->readAllStandardError();
        QVERIFY2(mApp->exitStatus() == QProcess::NormalExit && mApp->exitCode() == 0,
                 mStandardError.right(4000).constData());
        QCOMPARE(cutShortLines(mStandardError).size(), 1);
        int pages = -1;
        checkTheOneWholeOutput(&pages);
        QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    }

    void signalsWhileTheOutputRuns_data()
    {
        QTest::addColumn<QList<int>>("signalNumbers");
        QTest::addColumn<bool>("endsAsAQuit");
        QTest::newRow("one") << QList<int>{SIGTERM} << true;
        QTest::newRow("a third ends at once") << QList<int>{SIGTERM, SIGHUP, SIGINT} << false;
    }

    // The job of button 1 goes on to its output as its scan ends: the searchable PDF closes
    // once the text of its last pages has been read, and is delivered. A log-out meanwhile
    // waits for the whole output, however long it takes; further signals end the program at
    // once (a third even when its main loop does not turn).
    void signalsWhileTheOutputRuns()
    {
        QFETCH(QList<int>, signalNumbers);
        QFETCH(bool, endsAsAQuit);
        constexpr int kSheets = 10;
        const QJsonObject scanner{{QStringLiteral("sheets"), kSheets}};
        QVERIFY(startApp(scanner));
        QVERIFY(press(scanner, 1));
        const auto isOutputUnderWay = [](const QVariantMap& s) {
            const int state = s.value(QStringLiteral("ZK_AppState")).toInt();
            return state == 103 || (state >= 200 && state <= 202);
        };
        // A machine that outran the look has delivered already: the quit then has nothing to wait for.
        QVERIFY(QTest::qWaitFor([&] {
            const std::optional<QVariantMap> s = appSettings();
            return (s && isOutputUnderWay(*s)) || !documentsPDFs().isEmpty();
        }, 180000));
        forgetStoredSettings();

        for (int s : signalNumbers)
            QCOMPARE(::kill(pid_t(mApp->processId()), s), 0);
        if (!endsAsAQuit) {
            QVERIFY(mApp->waitForFinished(kWait));
            QCOMPARE(mApp->exitStatus(), QProcess::CrashExit);
            // What the program ended on the spot left behind is no later test's.
            for (const QString& file : pageAndOutputFiles())
                QFile::remove(file);
            return;
        }
        // No time of its own: the recognition takes what it takes, CTest bounds the test.
        QVERIFY(mApp->waitForFinished(-1));
        mStandardError = mApp->readAllStandardError();
        QVERIFY2(mApp->exitStatus() == QProcess::NormalExit && mApp->exitCode() == 0,
                 mStandardError.right(4000).constData());
        checkTheWholeOutputOf(2 * kSheets);
    }

    void aLogOutWaitsForTheFilesToArrive_data()
    {
        QTest::addColumn<bool>("isWorkOnTmpfs");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QList<int>>("signalNumbers");
        QTest::addColumn<bool>("endsAsAQuit");
        QTest::newRow("copy to another file system, a log-out")
            << true << "sync" << QList<int>{SIGTERM} << true;
        QTest::newRow("copy to another file system, a second signal")
            << true << "sync" << QList<int>{SIGTERM, SIGHUP} << false;
        QTest::newRow("removal of the pages, a log-out") << false << "remove" << QList<int>{SIGTERM} << true;
    }

    // The working folder on a tmpfs of the program's own, the Documents folder on disk: the
    // PDF is copied across. The copy's sync, or the removal of the pages after the delivery,
    // is held where the program makes it. Meanwhile the window answers and the state is the
    // output run's; a log-out waits for the whole file, and a second signal ends the program
    // at once with no part of the file in the folder.
    void aLogOutWaitsForTheFilesToArrive()
    {
        QFETCH(bool, isWorkOnTmpfs);
        QFETCH(QString, held);
        QFETCH(QList<int>, signalNumbers);
        QFETCH(bool, endsAsAQuit);
        QStringList launcher;
        QProcessEnvironment env;
        if (isWorkOnTmpfs) {
            if (!canMakeAMountNamespace())
                QSKIP("no mount namespace can be made here (unshare -m needs the right to mount)");
            launcher = launcherOnATmpfs(&env);
            QVERIFY(!launcher.isEmpty());
        }
        const QString latch = freshLatch(QStringLiteral("latch"));
        const QString isHeld = latch + QStringLiteral(".held");
        // Let go at the end whatever happens.
        const auto letGo = qScopeGuard([&] {
            QFile f(latch);
            f.open(QIODevice::WriteOnly);
        });
        env.insert(holdingCalls());
        env.insert(QStringLiteral("VYN_HOLD_LATCH"), latch);
        env.insert(held == QLatin1String("sync") ? QStringLiteral("VYN_HOLD_SYNC_OF")
                                                 : QStringLiteral("VYN_HOLD_REMOVE_OF"),
                   held == QLatin1String("sync") ? programfixture::canonical(mDocuments) + QLatin1Char('/')
                                                 : QStringLiteral("tmpImg_"));

        const QJsonObject scanner{{QStringLiteral("sheets"), 2}};
        QVERIFY(startApp(scanner, {}, env, 0, launcher));
        QVERIFY(press(scanner, 1));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(isHeld) || mApp->state() != QProcess::Running; }, 180000));
        QVERIFY(QFile::exists(isHeld));

        const auto isDelivering = [](const QVariantMap& s) { return s.value(QStringLiteral("ZK_AppState")).toInt() == 202; };
        const auto whatIsHeld = [&] {
            QFile f(isHeld);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QVERIFY2(waitForApp(isDelivering), "the window does not answer under the hold of " + whatIsHeld());
        if (held == QLatin1String("sync"))
            QCOMPARE(documentsPDFs(), QStringList());
        forgetStoredSettings();

        for (int s : signalNumbers)
            QCOMPARE(::kill(pid_t(mApp->processId()), s), 0);
        if (!endsAsAQuit) {
            QVERIFY(mApp->waitForFinished(kWait));
            QCOMPARE(mApp->exitStatus(), QProcess::CrashExit);
            QCOMPARE(QDir(mDocuments).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                     QStringList());
            return;
        }
        // The quit waits, and the window still answers meanwhile.
        QVERIFY(waitForApp(isDelivering));
        QCOMPARE(mApp->state(), QProcess::Running);
        QFile(latch).open(QIODevice::WriteOnly);
        const QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
        checkTheWholeOutputOf(4);
    }

    // A press as soon as the job's file shows, while the delivery still removes the job's
    // pages (held there): the scanner tells of it once, and the press is kept for the end of
    // the run; its job then runs and makes its own file.
    void aPressAsTheFileShowsRunsItsJob()
    {
        const QString latch = freshLatch(QStringLiteral("latch"));
        const QString isHeld = latch + QStringLiteral(".held");
        const auto letGo = qScopeGuard([&] { QFile(latch).open(QIODevice::WriteOnly); });
        QProcessEnvironment env = holdingCalls();
        env.insert(QStringLiteral("VYN_HOLD_LATCH"), latch);
        env.insert(QStringLiteral("VYN_HOLD_REMOVE_OF"), QStringLiteral("tmpImg_"));

        const QJsonObject scanner{{QStringLiteral("sheets"), 2}};
        QVERIFY(startApp(scanner, {}, env));
        QVERIFY(press(scanner, 1));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(isHeld) || mApp->state() != QProcess::Running; }, 180000));
        QVERIFY(QFile::exists(isHeld));
        QVERIFY(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_AppState")).toInt() == 202; }));
        QCOMPARE(documentsPDFs().size(), 1);

        QVERIFY(press(scanner, 2));
        QByteArray err;
        const QByteArray kept("its job starts once that one is done");
        QVERIFY2(QTest::qWaitFor([&] {
            err += mApp->readAllStandardError();
            return err.contains(kept) || mApp->state() != QProcess::Running;
        }, kWait), err.right(2000).constData());
        QVERIFY2(err.contains(kept), err.right(2000).constData());

        QFile(latch).open(QIODevice::WriteOnly);
        QVERIFY(QTest::qWaitFor([&] { return documentsPDFs().size() == 2 || mApp->state() != QProcess::Running; },
                                180000));
        QCOMPARE(documentsPDFs().size(), 2);
        QVERIFY(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_AppState")).toInt() == 0; }));
        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        const QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
        QCOMPARE(pageAndOutputFiles(), QStringList());
    }

    // Button 1's job saves into a folder on a share that went away: every look at it blocks,
    // as under a hard mount. The start comes up all the same, and looks at the folder only
    // off its main thread. A press on the button keeps the window answering and says in an
    // alert that the folder does not answer, without a scan; a log-out ends the program.
    void aFolderThatDoesNotAnswerHoldsNeitherTheStartNorAPress()
    {
        const QString share = programfixture::canonical(mDir.filePath(QStringLiteral("share")));
        QVERIFY(QDir().mkpath(share));
        QVERIFY(storeButton1SavingIn(share));
        const QString latch = freshLatch(QStringLiteral("look-latch"));
        const QString isHeld = latch + QStringLiteral(".held");
        const auto letGo = qScopeGuard([&] { QFile(latch).open(QIODevice::WriteOnly); });

        QVERIFY(startApp({}, {}, holdingLooksAt(share, latch)));
        QVERIFY2(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_IsInitialized")).toBool(); }),
                 "the start did not come up; held: " + contentsOf(isHeld));
        QVERIFY(press({}, 1));
        QVERIFY2(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_IsModal")).toBool(); }),
                 "no alert; held: " + contentsOf(isHeld));
        const std::optional<QVariantMap> now = appSettings();
        QVERIFY(now);
        QCOMPARE(now->value(QStringLiteral("ZK_AppState")).toInt(), 0);
        const QByteArray held = contentsOf(isHeld);
        QVERIFY2(held.contains(share.toLocal8Bit()), held.constData());
        QVERIFY2(!held.contains("on the main thread"), held.constData());

        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        const QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
        QCOMPARE(QDir(share).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The share goes away while the pages are scanned: the delivery waits on it, the window
    // answers meanwhile, and a log-out ends the program, which says which folder did not
    // answer. The folder holds no part of a file.
    void aLogOutEndsADeliveryToAFolderThatDoesNotAnswer()
    {
        const QString share = programfixture::canonical(mDir.filePath(QStringLiteral("share")));
        QVERIFY(QDir().mkpath(share));
        QVERIFY(storeButton1SavingIn(share));
        // The PDF's close is held until the share has gone away: the job's folder has been
        // asked by then, and the delivery is still to come.
        const QString latch = mDir.filePath(QStringLiteral("latch"));
        const QString lookLatch = mDir.filePath(QStringLiteral("look-latch"));
        const QString gone = mDir.filePath(QStringLiteral("share-gone"));
        for (const QString& file : {latch, latch + QStringLiteral(".held"), lookLatch,
                                    lookLatch + QStringLiteral(".held"), gone})
            QFile::remove(file);
        const auto letGo = qScopeGuard([&] {
            QFile(latch).open(QIODevice::WriteOnly);
            QFile(lookLatch).open(QIODevice::WriteOnly);
        });
        QProcessEnvironment env = holdingLooksAt(share, lookLatch, gone);
        env.insert(QStringLiteral("VYN_HOLD_LATCH"), latch);
        env.insert(QStringLiteral("VYN_HOLD_SYNC_OF"), QStringLiteral(".pdf"));

        const QJsonObject scanner{{QStringLiteral("sheets"), 2}};
        QVERIFY(startApp(scanner, {}, env));
        QVERIFY(press(scanner, 1));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(latch + QStringLiteral(".held")); }, 180000));
        QVERIFY(QFile(gone).open(QIODevice::WriteOnly));
        QVERIFY(QFile(latch).open(QIODevice::WriteOnly));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(lookLatch + QStringLiteral(".held")); }, 180000));
        QVERIFY2(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_AppState")).toInt() == 202; }),
                 "the window does not answer under the hold of " + contentsOf(lookLatch + QStringLiteral(".held")));
        QVERIFY2(!contentsOf(lookLatch + QStringLiteral(".held")).contains("on the main thread"),
                 contentsOf(lookLatch + QStringLiteral(".held")).constData());

        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        const QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
        const QByteArray said = "the folder " + share.toLocal8Bit() + " does not answer";
        QVERIFY2(mStandardError.contains(said), mStandardError.constData());
        QCOMPARE(QDir(share).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(pageAndOutputFiles(), QStringList());
    }

    // A file-size limit fails the write that meets it, not the program: the quit's save of
    // the first-run presets is refused and said, and the quit ends as usual.
    void aFileSizeLimitFailsTheWriteNotTheProgram()
    {
        QVERIFY(startApp({}));
        // Room for the small files of a run, not for the presets.
        const rlimit limit{4096, RLIM_INFINITY};
        QCOMPARE(::prlimit(pid_t(mApp->processId()), RLIMIT_FSIZE, &limit, nullptr), 0);

        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        const QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
        QVERIFY2(mStandardError.contains("Settings could not be saved to " + QFile::encodeName(defaultsPath())),
                 mStandardError.constData());
    }

    // The run-time folder full (a file-size limit that no lock file fits in): no copy runs,
    // so none is blamed. The program goes on without its lock, says where and why, and
    // later quits as usual; the agent it starts goes on the same way.
    void aStartWhoseLockCannotBeMadeGoesOn()
    {
        QVERIFY(startApp({}, {}, QProcessEnvironment(), 1));
        QVERIFY(!programfixture::agentsOf(mCopy.bundle).isEmpty());
        QCOMPARE(mApp->state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        const QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
        const QByteArray said = QByteArray("Vynalis: no single-copy lock can be made in ")
                              + QFile::encodeName(processes::runtimeFolder())
                              + " (the file is larger than this system allows)";
        QVERIFY2(mStandardError.contains(said), mStandardError.constData());
        QVERIFY2(!mStandardError.contains("does not answer"), mStandardError.constData());
    }

    // No XDG_RUNTIME_DIR, and another user came first to the name of this user's run-time
    // folder in the shared temporary folder: the program says so and keeps its run-time
    // files in a folder truly its own, where its agent and a second start meet it; the
    // second start hands over and ends.
    void aRuntimeFolderTakenByAnotherUserKeepsOneCopy_data() { TakenRuntimeFolder::addRows(); }

    void aRuntimeFolderTakenByAnotherUserKeepsOneCopy()
    {
        QFETCH(int, how);
        QFETCH(QByteArray, causeWords);
        const TakenRuntimeFolder session{TakenRuntimeFolder::How(how)};
        if (!session.isMade())
            QSKIP("only root can make a folder of another user");
        QVERIFY(startApp({}));
        QCOMPARE(programfixture::agentsOf(mCopy.bundle).size(), 1);

        QProcess second;
        second.start(mCopy.executable(), {});
        QVERIFY(second.waitForFinished(kWait));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardError().contains("does not answer"));
        QCOMPARE(mApp->state(), QProcess::Running);
        QCOMPARE(programfixture::agentsOf(mCopy.bundle).size(), 1);

        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        const QString ended = unlessEndsNormally();
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
        const QByteArray said = "Vynalis: no run-time files can be kept in " + QFile::encodeName(session.taken()) + " ("
                              + causeWords + "); this copy keeps them in " + QFile::encodeName(session.runtimeFolder()) + ".";
        QVERIFY2(mStandardError.contains(said), mStandardError.constData());
    }
};

QTEST_GUILESS_MAIN(TestVynalisSession)
#include "tst_vynalissession.moc"
