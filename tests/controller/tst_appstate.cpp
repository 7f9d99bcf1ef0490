// The app-state machine: the setter's guards, the follow-up of every state, the entry
// for worker threads and the range predicates.
#include "TestCntlr.h"

#include "Perform.h"
#include "QV_Func.h"
#include "QvWindow.h"
#include "VynUtilsMethod.h"
#include "WindowUpdate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <thread>

namespace {

// Builds a job with one default input and the asked number of default outputs. The second flag
// matters most here: a job that does not continue scanning gets its finish triggered when state
// 103 is entered, so tests that only look at the state pass true.
JobModelPtr makeJob(bool isImageProcess, bool isContinueScan, int outputs = 1)
{
    auto job = std::make_shared<JobModel>();
    job->setIsImageProcess(isImageProcess);
    job->setIsContinueScan(isContinueScan);
    job->setJobInputModel_List({std::make_shared<InputModel>()});
    QList<OutputModelPtr> outs;
    for (int i = 0; i < outputs; ++i)
        outs << std::make_shared<OutputModel>();
    job->setJobOutputModel_List(outs);
    return job;
}

// Brings the controller to a state the way the application gets there.
void reach(AppMainCntlr& c, int state)
{
    // The setter takes 103 and 104 only while a scan state is current, so the scan codes from 101
    // on are entered by way of 100. For 104 that means two changes, 0 to 100 to 104, and both land
    // in the call log. Codes from 200 up are set directly.
    if (state >= 101 && state <= 104)
        c.setAppState(100);
    c.setAppState(state);
}

// Creates the file with one byte in it, or empties an existing one first. A failing QVERIFY leaves
// only this helper, and the calling test runs on with the failure recorded.
void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

}  // namespace

class TestAppState : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so every test below finds the test bundle in
    // use.
    void initTestCase() { useTestBundle(); }

    // The two last columns are separate because the state alone does not tell a refusal from a
    // repeat: for 100 to 100 the expected state is reached, yet no window update may follow.
    void setterGuards_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("updated");

        // These five rows start outside the scan states. 103 and 104 are turned down there, and
        // the state stays where it was, even at 203, where the outputs are complete.
        QTest::newRow("104 refused on the main screen") << 0 << 104 << 0 << false;
        QTest::newRow("103 refused on the main screen") << 0 << 103 << 0 << false;
        QTest::newRow("104 refused in the output run") << 200 << 104 << 200 << false;
        QTest::newRow("103 refused after delivery") << 202 << 103 << 202 << false;
        QTest::newRow("104 refused at outputs complete") << 203 << 104 << 203 << false;
        QTest::newRow("104 from scan started") << 100 << 104 << 104 << true;
        QTest::newRow("104 from transferring") << 101 << 104 << 104 << true;
        QTest::newRow("103 from writing") << 102 << 103 << 103 << true;
        QTest::newRow("104 from finished") << 103 << 104 << 104 << true;
        QTest::newRow("103 from cancelled") << 104 << 103 << 103 << true;
        // Setting the current value again has to be a complete no-op, for scan states and the main
        // screen alike.
        QTest::newRow("same value 100") << 100 << 100 << 100 << false;
        QTest::newRow("same value 0") << 0 << 0 << 0 << false;
        QTest::newRow("same value 104") << 104 << 104 << 104 << false;
        QTest::newRow("more pages from 103") << 103 << 100 << 100 << true;
        QTest::newRow("output from 103") << 103 << 200 << 200 << true;
        QTest::newRow("back to main from 104") << 104 << 0 << 0 << true;
        // The setter does not check for a known code: 150 is accepted and updates the window like
        // the others.
        QTest::newRow("value outside the codes") << 0 << 150 << 150 << true;
    }

    void setterGuards()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, expected);
        QFETCH(bool, updated);
        TestCntlr c;
        // A continuing job keeps the rows that pass through 103 from triggering the finish.
        c.setTmpCopyJobModel_Scan(makeJob(true, true));
        reach(c, from);
        QCOMPARE(c.appState(), from);
        // Reaching the start state has logged its own updates. Without this, the row from 100 to
        // 100 would count the "updateUI 100" left by reach().
        c.clearLog();
        c.setAppState(to);
        QCOMPARE(c.appState(), expected);
        QCOMPARE(c.count(QStringLiteral("updateUI %1").arg(to)), updated ? 1 : 0);
        // A refused or repeated value must leave no trace at all, so the whole log is checked and
        // not just the window update.
        if (!updated)
            QVERIFY(c.calls().isEmpty());
    }

    void finishedStartsTheFinishUnlessTheJobContinues_data()
    {
        QTest::addColumn<bool>("isContinueScan");
        QTest::newRow("job finishes") << false;
        QTest::newRow("job continues scanning") << true;
    }

    void finishedStartsTheFinishUnlessTheJobContinues()
    {
        QFETCH(bool, isContinueScan);
        TestCntlr c;
        QWidget scanScreen;
        auto* finish = new QPushButton(&scanScreen);
        // The finish is logged as a call with a button, so the scan screen gets one under the tag
        // 4042 before state 103 is entered.
        VynUtilsMethod::setViewTag(finish, 4042);
        c.setScanContentView(&scanScreen);
        c.setTmpCopyJobModel_Scan(makeJob(false, isContinueScan));
        reach(c, 102);
        c.setAppState(103);
        // Deferred, never inline.
        QCOMPARE(c.count(QStringLiteral("finishScan(button)")), 0);
        if (isContinueScan) {
            // There is nothing to poll for when a call must not come, so the event loop runs for a
            // fixed time in which a deferred finish would show up.
            QTest::qWait(100);
            QCOMPARE(c.count(QStringLiteral("finishScan(button)")), 0);
        } else {
            // The macro keeps the event loop running until the count is right, which gives the
            // deferred call its chance to run.
            QTRY_COMPARE(c.count(QStringLiteral("finishScan(button)")), 1);
        }
    }

    void finishedAndCancelledRemoveOnlyUnusedPageFiles_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("103") << 103;
        QTest::newRow("104") << 104;
    }

    void finishedAndCancelledRemoveOnlyUnusedPageFiles()
    {
        QFETCH(int, state);
        TestCntlr c;
        c.setTmpCopyJobModel_Scan(makeJob(true, true));
        reach(c, 100);
        c.initImgInfoArray();
        QVERIFY(VynUtilsMethod::createTmpFolder());
        const QString folder = VynUtilsMethod::createAndTmpImgFolderPath();
        QVERIFY(!folder.isEmpty());
        // Three files for three cases: tmpImg_0 will be named by a page, tmpImg_1 matches the
        // naming but belongs to no page, and notes.txt belongs to no page and does not match
        // either. Only tmpImg_1 may go.
        touch(folder + "/tmpImg_0");
        touch(folder + "/tmpImg_1");
        touch(folder + "/notes.txt");
        auto page = std::make_shared<ImageInfoModel>();
        // The path held by a listed page is what keeps its file, so the page has to be added
        // before the state changes.
        page->setImgInfo_TmpImagePath(folder + "/tmpImg_0");
        c.addImgInfo(page);
        // The files are checked straight after this call without running the event loop, so the
        // removal has to be done by the time the setter returns.
        c.setAppState(state);
        QVERIFY(QFile::exists(folder + "/tmpImg_0"));
        QVERIFY(!QFile::exists(folder + "/tmpImg_1"));
        QVERIFY(QFile::exists(folder + "/notes.txt"));
        // The page list and the folder are given up at the end so that the next row starts with a
        // folder of its own making.
        c.releaseImgInfoArray(false);
        VynUtilsMethod::removeTmpFolder();
    }

    // One row for the cancelled state itself and two for the output errors, which pass through 204
    // or 205 before they end in 104.
    void cancelledAndOutputErrorsDisarmAutoQuit_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("104") << 101 << 104;
        QTest::newRow("204") << 201 << 204;
        QTest::newRow("205") << 202 << 205;
    }

    void cancelledAndOutputErrorsDisarmAutoQuit()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        TestCntlr c;
        // The alpha is read back from the main window, so that window is loaded first.
        c.loadMainNib();
        c.setTmpCopyJobModel_Scan(makeJob(true, true));
        reach(c, from);
        // Both values start as the opposite of what is expected, armed and fully transparent, so
        // the checks can pass only if the state change resets them.
        c.setIsAutoCloseApp(true);
        c.setMainWindowAlpha(0.0);
        c.setAppState(to);
        QVERIFY(!c.isAutoCloseApp());
        QCOMPARE(c.mainWindowAlpha(), 1.0);
    }

    void outputErrorsEndInCancelledWithTheErrorFlag_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("error");
        QTest::newRow("write error") << 201 << 204;
        QTest::newRow("delivery failed") << 202 << 205;
    }

    void outputErrorsEndInCancelledWithTheErrorFlag()
    {
        QFETCH(int, from);
        QFETCH(int, error);
        TestCntlr c;
        // This job has one output and does not continue scanning. It is set before the start state
        // because entering 201 starts the output thread.
        c.setTmpCopyJobModel_Scan(makeJob(false, false));
        reach(c, from);
        // Only state 201 starts that thread. Its readImgFiles entry must be in the log before the
        // log is cleared, or it could turn up later and spoil the exact comparison of calls below.
        if (from == 201)
            QTRY_COMPARE(c.count("readImgFiles"), 1);  // the output thread has come and gone
        QTest::qWait(10);
        // The PDF flag and the last-index flag are raised on purpose, so that finding them down
        // afterwards shows the error follow-up cleared them.
        c.setIsOpenPDF(true);
        c.isFinScanAndWritedFile(true, -1);
        c.clearLog();
        c.setAppState(error);
        // 204 and 205 do not last: the same setter call moves on to 104, although 104 is refused
        // when asked for from 200 or 203.
        QCOMPARE(c.appState(), 104);
        QVERIFY(c.isErrInFinalOutput());
        QVERIFY(!c.isOpenPDF());
        QVERIFY(!c.isFinScanLastIndex());
        // One window update (for the error), then the follow-up of 104, not a second update.
        QCOMPARE(c.calls().filter(QStringLiteral("updateUI")), QStringList{QStringLiteral("updateUI %1").arg(error)});
        const QStringList expected{QStringLiteral("remakeTmpDir"), QStringLiteral("releaseWriteFiles(keep,current)"),
                                   QStringLiteral("initWriteFiles(current)")};
        // The window updates were checked above, so they are taken out here. What remains must
        // match in content and order: the temporary folder is remade first, then the write files
        // are released, then set up again.
        QStringList seen = c.calls();
        seen.removeAll(QStringLiteral("updateUI %1").arg(error));
        QCOMPARE(seen, expected);
        // 104 is the state now: finishing again is accepted, a late 103 too.
        c.setAppState(103);
        QCOMPARE(c.appState(), 103);
    }

    void rewriteStartsTheOutputThreadWithFreshBookkeeping()
    {
        TestCntlr c;
        c.setTmpCopyJobModel_Scan(makeJob(true, false));
        reach(c, 200);
        // Leftovers of an earlier run: the last-index flag, a written file and the PDF flag.
        // Entering 201 has to reset them all before the new output run counts its files.
        c.isFinScanAndWritedFile(true, -1);
        c.isFinScanAndWritedFile(false, 4);
        c.setIsOpenPDF(true);
        c.clearLog();
        c.setAppState(201);
        QVERIFY(!c.isFinScanLastIndex());
        QCOMPARE(c.countWritedFile(), 0);
        QVERIFY(!c.isOpenPDF());
        // The reading happens on another thread, so its log entry is waited for. The flag checked
        // next records that the call did not run on the main thread.
        QTRY_COMPARE(c.count(QStringLiteral("readImgFiles")), 1);
        QVERIFY(c.readImgFilesOffMain);
        const QStringList calls = c.calls();
        // indexOf gives -1 for a missing entry, and -1 is less than any real position. Without
        // this check the order comparison below would pass even if the release never happened.
        QVERIFY(calls.indexOf(QStringLiteral("releaseWriteFiles(keep,current)")) >= 0);
        QVERIFY(calls.indexOf(QStringLiteral("releaseWriteFiles(keep,current)"))
                < calls.indexOf(QStringLiteral("initWriteFiles(current)")));
    }

    void deliverRunsLaterOnTheMainThread()
    {
        TestCntlr c;
        reach(c, 200);
        // Half a second later, and the main loop runs meanwhile: a timer of the loop fires
        // in the second half of the wait, before the delivery (the loop runs due timers in
        // the order they came due, however late a loaded machine runs them).
        QElapsedTimer clock;
        bool tickedLateInTheWait = false;
        QTimer ticker;
        // A tick counts only in the second half of the wait and only while the delivery is still
        // outstanding. With a delay of 500 ms, a tick at 260 ms counts and one at 240 ms does not.
        // A blocking wait inside the setter would let none through.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (clock.elapsed() >= windowupdate::kDeliverDelayMs / 2
                && c.count(QStringLiteral("maybeSendFileToPlugin")) == 0)
                tickedLateInTheWait = true;
        });
        ticker.start(20);
        // Started before the state is set, so the measured time includes the whole delay and the
        // lower bound below cannot fail through late starting.
        clock.start();
        c.setAppState(202);
        QCOMPARE(c.count(QStringLiteral("maybeSendFileToPlugin")), 0);
        // The long limit is for slow machines; the test only sets a lower bound on the time, never
        // an upper one.
        QTRY_COMPARE_WITH_TIMEOUT(c.count(QStringLiteral("maybeSendFileToPlugin")), 1, 30000);
        QVERIFY2(clock.elapsed() >= windowupdate::kDeliverDelayMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(tickedLateInTheWait);
    }

    void deliverStepIsDroppedWhenTheStateMovedOn()
    {
        TestCntlr c;
        reach(c, 202);
        // Entering 202 has scheduled the delivery, and 205 comes before it is due. The wait then
        // runs past the due time, so a step that ignored the state would be seen.
        c.setAppState(205);
        QTest::qWait(windowupdate::kDeliverDelayMs + 100);
        QCOMPARE(c.count(QStringLiteral("maybeSendFileToPlugin")), 0);
    }

    void completeKeepsTheJobAndOpensTheCompleteWindowLater()
    {
        TestCntlr c;
        // The controller knows one plug-in with settings stored under "plug-in/id". Output 0 uses
        // it, output 1 names a plug-in that is not loaded, and output 2 has none.
        c.loadedPlugins << QStringLiteral("Mail.plugin");
        c.pluginSettings << QStringLiteral("Mail.plugin/orig");
        JobModelPtr job = makeJob(false, false, 3);
        QList<OutputModelPtr> outs = job->jobOutputModel_List();
        outs[0]->setPluginID(QStringLiteral("Mail.plugin"));
        outs[0]->setPluginGUID(QStringLiteral("orig"));
        outs[1]->setPluginID(QStringLiteral("Missing.plugin"));
        outs[1]->setPluginGUID(QStringLiteral("gone"));
        c.setTmpCopyJobModel_Scan(job);
        // Setting the job stores a copy, so the outputs to work on must be fetched again; changes
        // to the passed job's outputs would not reach the controller's.
        JobModelPtr working = c.tmpCopyJobModel_Scan();
        QVERIFY(working && working != job);
        const QList<OutputModelPtr> wOuts = working->jobOutputModel_List();
        // The paths go on the working copy only. Finding them in the completed job shows it was
        // made from the working job and not from the original.
        wOuts[0]->setWriteFilePathArray({QStringLiteral("/tmp/a.pdf")});
        wOuts[2]->setWriteFilePathArray({QStringLiteral("/tmp/c.pdf"), QStringLiteral("/tmp/d.pdf")});
        const QString workingID = wOuts[0]->pluginGUID();
        QVERIFY(workingID != QStringLiteral("orig"));

        reach(c, 202);
        c.clearLog();
        QElapsedTimer clock;
        clock.start();
        c.setAppState(203);
        const JobModelPtr complete = c.tmpJobModel_Complete();
        QVERIFY(complete);
        const QList<OutputModelPtr> cOuts = complete->jobOutputModel_List();
        QCOMPARE(cOuts.size(), 3);
        QCOMPARE(cOuts[0]->pluginID(), QStringLiteral("Mail.plugin"));
        QVERIFY(!cOuts[0]->pluginGUID().isEmpty());
        // Each copy gets its own plug-in id, so three are in play: "orig", the working one and
        // this one. The settings must exist under the new id, or the completed job would point at
        // nothing.
        QVERIFY(cOuts[0]->pluginGUID() != workingID);
        QVERIFY(c.pluginSettings.contains(QStringLiteral("Mail.plugin/") + cOuts[0]->pluginGUID()));
        // An output whose plug-in is not loaded loses both ids instead of keeping a reference that
        // cannot be resolved.
        QCOMPARE(cOuts[1]->pluginID(), QString());
        QCOMPARE(cOuts[1]->pluginGUID(), QString());
        QCOMPARE(cOuts[0]->writeFilePathArray(), QStringList{QStringLiteral("/tmp/a.pdf")});
        QCOMPARE(cOuts[2]->writeFilePathArray().size(), 2);

        const QStringList calls = c.calls();
        QVERIFY(calls.indexOf(QStringLiteral("endProcWindow")) >= 0);
        QVERIFY(calls.indexOf(QStringLiteral("endProcWindow")) < calls.indexOf(QStringLiteral("cancelToMain")));
        // The complete window must not open inside the setter call; exactly one request for it has
        // to be queued under its name.
        QCOMPARE(c.count(QStringLiteral("startCompleteWindow")), 0);
        QCOMPARE(perform::pendingCount(&c, QStringLiteral("startCompleteWindowByPerform")), 1);
        // Half a second later: seen no sooner than that, however late it is seen.
        QTRY_COMPARE_WITH_TIMEOUT(c.count(QStringLiteral("startCompleteWindow")), 1, 30000);
        QVERIFY2(clock.elapsed() >= 500, qPrintable(QString::number(clock.elapsed())));
    }

    // With no working job there is nothing to keep, so the completed job stays null, but the way
    // back to the main screen is still taken once.
    void completeWithoutAWorkingJobStillReturns()
    {
        TestCntlr c;
        reach(c, 202);
        c.setAppState(203);
        QVERIFY(!c.tmpJobModel_Complete());
        QCOMPARE(c.count(QStringLiteral("cancelToMain")), 1);
    }

    void workerThreadsReachTheStateThroughTheMainThread()
    {
        TestCntlr c;
        reach(c, 100);
        std::thread worker([&] {
            // The state arrives as a QVariant, first as a number and then as the text "104", and
            // both are understood.
            perform::onMainThread([&] { c.setAppStateNum(QVariant(101)); }, true);
            perform::onMainThread([&] { c.setAppStateNum(QVariant(QStringLiteral("104"))); }, true);
            // An empty QVariant would convert to 0 and send the application back to the main
            // screen. It has to be ignored instead.
            perform::onMainThread([&] { c.setAppStateNum(QVariant()); }, true);
            // A direct call from a worker is handed over too.
            c.setAppState(104);
        });
        QTRY_COMPARE(c.appState(), 104);
        worker.join();
        // Three updates for five settings: the empty value would have added "updateUI 0", and the
        // final direct 104 repeats the current state and adds nothing.
        const QStringList updates = c.calls().filter(QStringLiteral("updateUI"));
        QCOMPARE(updates, (QStringList{"updateUI 100", "updateUI 101", "updateUI 104"}));
    }

    void predicates_data()
    {
        // The rows sit on the edges of the ranges. 102 is no longer scanning but still counts as
        // scanning or writing, 150 may be cancelled though no scan is executing, and 203 has left
        // the output range but is both finish and fix.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("yes");  // the predicates that answer YES
        QTest::newRow("0") << 0 << "main standby";
        QTest::newRow("100") << 100 << "execute scanning scanOrWrite cancel scanFunc";
        QTest::newRow("101") << 101 << "execute scanning scanOrWrite cancel scanFunc";
        QTest::newRow("102") << 102 << "execute scanOrWrite cancel scanFunc";
        QTest::newRow("103") << 103 << "execute finishScan standby cancel scanFunc";
        QTest::newRow("104") << 104 << "execute finishScan standby cancel scanFunc";
        QTest::newRow("150") << 150 << "cancel scanFunc";
        QTest::newRow("200") << 200 << "scanFunc finish output";
        QTest::newRow("202") << 202 << "scanFunc finish output";
        QTest::newRow("203") << 203 << "finish fix";
        QTest::newRow("210") << 210 << "fix";
    }

    void predicates()
    {
        QFETCH(int, state);
        QFETCH(QString, yes);
        TestCntlr c;
        // The continuing job keeps 103 in place while it is examined. 204 and 205 cannot be rows
        // here, since setting either ends in 104.
        c.setTmpCopyJobModel_Scan(makeJob(true, true));
        reach(c, state);
        QCOMPARE(c.appState(), state);
        // The list is compared word by word, so "finishScan" in the row for 103 does not count as
        // "finish". Every predicate is checked in every row, which also catches a wrong yes.
        const QStringList y = yes.split(' ');
        QCOMPARE(c.isMainTopState(), y.contains("main"));
        QCOMPARE(c.isExecuteScnState(), y.contains("execute"));
        QCOMPARE(c.isExeScningState(), y.contains("scanning"));
        QCOMPARE(c.isScanningOrWritingState(), y.contains("scanOrWrite"));
        QCOMPARE(c.isFinishScnState(), y.contains("finishScan"));
        QCOMPARE(c.isStandbyScnState(), y.contains("standby"));
        QCOMPARE(c.isValidCancelState(), y.contains("cancel"));
        QCOMPARE(c.isExecuteScnFuncState(), y.contains("scanFunc"));
        QCOMPARE(c.isFinishState(), y.contains("finish"));
        QCOMPARE(c.isOutputProcessingState(), y.contains("output"));
        QCOMPARE(c.isFinishFixState(), y.contains("fix"));
    }
};

// The test class is declared in this source file, so its moc output has to be included after it or
// the Q_OBJECT parts would not link.
QTEST_MAIN(TestAppState)
#include "tst_appstate.moc"
