// Quitting: refusals while scanning, writing or with a blocking window open, the one
// confirmation in 103 and 104, the main window's close, auto-quit and the teardown; the
// session's end, which quits without questions, also from inside an alert, menu or fade.
#include "TestCntlr.h"
#include "../settings/PrefsTestSupport.h"
#include "FileSizeLimit.h"

#include "AppModel.h"
#include "CompleteWindow.h"
#include "EditingPanes.h"
#include "ErrorDetail.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "SharedSettings.h"
#include "PropertyList.h"
#include "QvWindow.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"
#include "WholeModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSplitter>
#include <QScopeGuard>
#include <QCloseEvent>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

// The input and output lists hold one model each. Tests that take first() of a job's output list,
// such as the session's end with two outputs, need that list not to be empty.
JobModelPtr makeJob()
{
    auto job = std::make_shared<JobModel>();
    job->setIsImageProcess(true);
    job->setIsContinueScan(true);
    job->setJobInputModel_List({std::make_shared<InputModel>()});
    job->setJobOutputModel_List({std::make_shared<OutputModel>()});
    return job;
}

// A launched controller with its main window shown, in the given state.
void launch(TestCntlr& c, int state = 0, int pages = 0)
{
    // A new job is built on each call, so a second launch of the same controller, as in
    // initializeFromThePreferences, does not carry over changes made to the first job.
    c.launchInState(state, pages, makeJob());
}

// Reads the settings file afresh, so a test sees what was saved and not what UserDefaults holds in
// memory. A missing or unreadable file gives an empty map, so isEmpty() on the result also holds
// when there is no file at all.
QVariantMap defaultsOnDisk()
{
    const std::optional<QVariant> v = plist::readFile(UserDefaults::standard().filePath());
    return v ? v->toMap() : QVariantMap();
}

// What is written to standard error while it lives.
class StderrCapture {
public:
    // The redirection is done on the descriptor, not on the stream, so text is caught whether it
    // comes through stdio, Qt's message handler or a plain write. If the temporary file does not
    // open, mSaved stays -1, nothing is redirected and lines() gives an empty list.
    StderrCapture()
    {
        // Text buffered before the capture still belongs to the old standard error; without this
        // flush it could turn up among the captured lines.
        std::fflush(stderr);
        if (mFile.open()) {
            mSaved = ::dup(STDERR_FILENO);
            ::dup2(mFile.handle(), STDERR_FILENO);
        }
    }
    // The destructor's body runs before mFile is destroyed, so standard error is back in place
    // before the temporary file goes, also when a failed check leaves the test early.
    ~StderrCapture() { restore(); }
    // Ends the capture: what is written after this call goes to the real standard error again. A
    // second call finds nothing to restore and reads the same text from the start.
    QStringList lines()
    {
        restore();
        // The duplicated descriptor shares its file offset with mFile, so after the writes the
        // position is at the end and a read without the seek would find nothing.
        mFile.seek(0);
        return QString::fromLocal8Bit(mFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    // Called from lines() and from the destructor. A negative mSaved means that there was no
    // redirection or that it has been undone, which makes the second call do nothing.
    void restore()
    {
        if (mSaved < 0)
            return;
        // Must come before the dup2 below, or text still buffered would go to the real standard
        // error and be absent from the captured lines.
        std::fflush(stderr);
        ::dup2(mSaved, STDERR_FILENO);
        ::close(mSaved);
        mSaved = -1;
    }
    QTemporaryFile mFile;
    int mSaved = -1;
};

// Gives the singular for 1 and the plural otherwise: 2 becomes "2 scanned pages were dropped
// without output". Callers pass it to QStringList::filter, which looks for a substring, so a
// prefix in front of the text on the same line does no harm.
QString droppedLine(int pages)
{
    return pages == 1 ? QStringLiteral("1 scanned page was dropped without output")
                      : QStringLiteral("%1 scanned pages were dropped without output").arg(pages);
}

// A file that cannot be opened gives an empty array, the same as an empty file. Callers that
// compare two readings therefore check first that the earlier one is not empty, or two missing
// files would count as equal.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The warning of a save to path that failed for the disk being full.
// The log line of a file the file-size limit stopped, its cause said as every message says it.
QByteArray fullDiskWarning(const QString& start, const QString& path, const QString& end = QString())
{
    // Puts together start, path, ": ", the cause and end. QTest::ignoreMessage is given this as
    // the whole expected text, so a change of wording, spacing or punctuation in the program's
    // warning must be made here or in the callers' start and end too.
    return (start + path + QStringLiteral(": ") + errordetail::causeText(QStringLiteral("ErrCause_FileTooLarge")) +
            end)
        .toLocal8Bit();
}

// Returns the path as the sign of success and a null string if the file cannot be opened or does
// not take all 4 bytes. This lets a caller store the path and test for success with isEmpty() in
// one go.
QString writeFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("page") == 4 ? path : QString();
}

}  // namespace

// Each test drives a TestCntlr of its own. Its exit and relaunch are counted instead of ending the
// program, and its alerts are recorded and, unless realAlerts is set, answered from the list in
// answers. Slots ending in _data supply the rows for the slot of the same name, which QTest then
// runs once per row.
class TestQuit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useTestBundle(); }

    // QTest calls this before each test function and again before each data row, so no row sees
    // what the one before it left behind.
    void init()
    {
        // The flag is static and outlives the controllers. confirmsOnceAfterAScan and
        // sessionEndQuitsWithoutQuestions compare its value, so a quit accepted in an earlier test
        // must not leave it set.
        AppMainCntlr::setIsQuitApp(false);
        // Without this, a window frame or file version saved by an earlier test could satisfy
        // checks meant for the present one.
        UserDefaults::standard().removePersistentDomain();
    }

    // The state picks the message: 100 to 102 name scanning, 200 to 202 name processing. A running
    // transfer alone also refuses, but without a message, and in 103 it comes before the
    // confirmation that state would otherwise ask for.
    void refusedWhileScanningOrWriting_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("transferRunning");
        QTest::addColumn<QString>("message");  // empty: refused without a message
        QTest::newRow("100") << 100 << false << "Err_NotQuitAppInScanning";
        QTest::newRow("101") << 101 << false << "Err_NotQuitAppInScanning";
        QTest::newRow("102") << 102 << false << "Err_NotQuitAppInScanning";
        QTest::newRow("200") << 200 << false << "Err_NotQuitAppInProcessing";
        QTest::newRow("201") << 201 << false << "Err_NotQuitAppInProcessing";
        QTest::newRow("202") << 202 << false << "Err_NotQuitAppInProcessing";
        QTest::newRow("transfer running on the main screen") << 0 << true << "";
        QTest::newRow("transfer running in 101") << 101 << true << "Err_NotQuitAppInScanning";
        QTest::newRow("transfer running in 103") << 103 << true << "";
    }

    void refusedWhileScanningOrWriting()
    {
        QFETCH(int, state);
        QFETCH(bool, transferRunning);
        QFETCH(QString, message);
        TestCntlr c;
        launch(c, state, 1);
        c.runningScanThread = transferRunning;
        // Set on purpose, so that the check below can show that a refusal clears it. Left set, the
        // next ordinary quit would empty the settings and relaunch.
        c.setIsTerminateByInitInPrefs(true);

        QVERIFY(!c.terminate());
        QCOMPARE(c.exitCalls, 0);
        QCOMPARE(c.alerts.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(c.alerts[0].title, QStringLiteral("Error"));
            QCOMPARE(c.alerts[0].msg, message);
            QCOMPARE(c.alerts[0].style, 2);
        }
        // Nothing of the teardown ran, and the initialize mark is gone.
        QVERIFY(!c.calls().contains("disconnectPlugins"));
        QVERIFY(!c.isTerminateByInitInPrefs());
        QCOMPARE(c.appState(), state);
        // One page was asked for at launch in every row, yet state 0 holds none; in the other
        // states the page must survive the refusal.
        QCOMPARE(c.countOfImgInfoDict(), state == 0 ? 0 : 1);
        QVERIFY(c.mainWindow()->isVisible());

        // The window's close button is refused the same way and the window stays.
        c.alerts.clear();
        c.mainWindow()->close();
        // A quit that follows from closing the window arrives through the event loop, not inside
        // close(). The wait gives such a quit time to show up before the checks that none came.
        QTest::qWait(20);
        QVERIFY(c.mainWindow()->isVisible());
        QCOMPARE(c.exitCalls, 0);
        QCOMPARE(c.alerts.size(), message.isEmpty() ? 0 : 1);
        c.runningScanThread = false;
        c.releaseImgInfoArray(false);
    }

    void quitReachesTheControllerWhileTheWindowIsShielded_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("scanning") << 101 << "Err_NotQuitAppInScanning";
        QTest::newRow("writing") << 201 << "Err_NotQuitAppInProcessing";
    }

    void quitReachesTheControllerWhileTheWindowIsShielded()
    {
        // The progress window shields the main window during a scan; the quit key, the
        // menu bar and the close button still reach the controller, which answers.
        QFETCH(int, state);
        QFETCH(QString, message);
        TestCntlr c;
        launch(c, state, 1);
        QWidget* window = c.mainWindow();
        QvWindow::setShieldWindow(window, false);
        QWidget progress;
        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress));
        QApplication::setActiveWindow(&progress);

        // Three requests follow by three routes: the key in the progress window, the key in the
        // shielded main window and a close event. Each must bring one alert, hence the count of 3
        // below.
        QTest::keyClick(&progress, Qt::Key_Q, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QCloseEvent close;
        QApplication::sendEvent(window, &close);
        QCOMPARE(c.alerts.size(), 3);
        for (const AlertCall& a : c.alerts)
            QCOMPARE(a.msg, message);
        QVERIFY(window->isVisible());
        QCOMPARE(c.exitCalls, 0);

        // The menu bar is left uncovered, as an application menu is.
        auto* bar = window->findChild<QMenuBar*>();
        QVERIFY(bar);
        // childAt returns the topmost visible child at a point, so a shield lying over the menu
        // bar would be returned here in its place.
        QCOMPARE(window->childAt(bar->geometry().center()), bar);
        QVERIFY(QvWindow::shieldWindow(window)->geometry().top() > bar->geometry().bottom());

        QvWindow::removeShieldWindow(window);
        c.releaseImgInfoArray(false);
    }

    void quitsWithoutAskingOutsideTheScan_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("main screen") << 0;
        QTest::newRow("outputs complete") << 203;
    }

    void quitsWithoutAskingOutsideTheScan()
    {
        QFETCH(int, state);
        TestCntlr c;
        // No pages are launched, and unlike 103 and 104 without pages, these states must not even
        // bring the plain question whether to quit.
        launch(c, state);
        QVERIFY(c.terminate());
        QVERIFY(c.alerts.isEmpty());
        QCOMPARE(c.exitCalls, 1);
    }

    void blockingWindowsRefuseSilently_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::newRow("setting popover") << "popover";
        QTest::newRow("driver window") << "driver";
        QTest::newRow("driver sub window") << "driverSub";
        QTest::newRow("plug-in window") << "plugin";
        QTest::newRow("application modal dialog") << "modal";
    }

    void blockingWindowsRefuseSilently()
    {
        QFETCH(QString, blocker);
        TestCntlr c;
        launch(c);
        QvWindow popover;
        QWidget driver;
        if (blocker == "popover") {
            c.setSettingWindow(&popover);
            popover.show();
        } else if (blocker == "driver") {
            c.setZkMainWin(&driver);
            driver.show();
        } else if (blocker == "driverSub") {
            c.setZkSubWin(&driver);
            driver.show();
        } else if (blocker == "plugin") {
            c.setIsShowedPluginWin(true);
        }
        // An implication: if a driver window is reported open, the row must be one of the two
        // driver rows. It catches a popover or plug-in window being taken for a driver window,
        // which would make the row pass for the wrong reason.
        QVERIFY(!c.isOpenZKWin() || blocker.startsWith("driver"));

        // Both results start at the failing value. A QVERIFY that fails inside tryBoth returns
        // from the lambda only, and the checks further down then fail as well instead of passing
        // on values never set.
        bool quitResult = true;
        bool closeStayed = false;
        const auto tryBoth = [&] {
            QVERIFY(c.isModalWindow());
            quitResult = c.terminate();
            c.mainWindow()->close();
            closeStayed = c.mainWindow()->isVisible();
        };
        if (blocker == "modal") {
            QDialog dialog;
            // exec() does not return until the dialog ends, so the attempts must run inside its
            // loop. The timer fires as soon as that loop starts, and reject() must follow even
            // after a failed check, or the test would hang.
            QTimer::singleShot(0, &dialog, [&] {
                tryBoth();
                dialog.reject();
            });
            dialog.exec();
        } else {
            tryBoth();
        }
        // Lets a quit queued by close() arrive before the checks that nothing was asked and
        // nothing ended.
        QTest::qWait(20);
        QVERIFY(!quitResult);
        QVERIFY(closeStayed);
        QVERIFY(c.alerts.isEmpty());
        QCOMPARE(c.exitCalls, 0);
    }

    // The message depends on whether there are pages, not on the state: with pages the question is
    // about giving up the scan, without them about quitting. Only the answer 1, OK, quits; -2, for
    // an alert that could not be shown, must be taken like Cancel so that no pages are lost
    // unasked.
    void confirmsOnceAfterAScan_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("quits");
        QTest::newRow("103 with pages, OK") << 103 << 2 << 1 << "Cnfm_ScanCancelToMainYesOrNo" << true;
        QTest::newRow("104 with pages, OK") << 104 << 1 << 1 << "Cnfm_ScanCancelToMainYesOrNo" << true;
        QTest::newRow("103 without pages, OK") << 103 << 0 << 1 << "Cnfm_QuitAppYesOrNo" << true;
        QTest::newRow("104 without pages, OK") << 104 << 0 << 1 << "Cnfm_QuitAppYesOrNo" << true;
        QTest::newRow("103 Cancel") << 103 << 2 << 0 << "Cnfm_ScanCancelToMainYesOrNo" << false;
        QTest::newRow("104 no alert shown") << 104 << 2 << -2 << "Cnfm_ScanCancelToMainYesOrNo" << false;
    }

    void confirmsOnceAfterAScan()
    {
        QFETCH(int, state);
        QFETCH(int, pages);
        QFETCH(int, answer);
        QFETCH(QString, message);
        QFETCH(bool, quits);
        TestCntlr c;
        launch(c, state, pages);
        // The folder must exist beforehand, or its absence after an accepted quit would prove
        // nothing.
        VynUtilsMethod::createTmpFolder();
        c.answers << answer;
        QCOMPARE(c.terminate(), quits);
        QCOMPARE(c.alerts.size(), 1);
        const AlertCall& a = c.alerts[0];
        QCOMPARE(a.title, QStringLiteral("Confirm"));
        QCOMPARE(a.localizedMsg, VynLocalizedString(message));
        QCOMPARE(a.btn1, QStringLiteral("OK"));
        QCOMPARE(a.btn2, QStringLiteral("Cancel"));
        QCOMPARE(a.style, 1);
        QCOMPARE(a.defBtn, 0);
        QVERIFY(a.isUseQvAlert);
        QCOMPARE(c.exitCalls, quits ? 1 : 0);
        QCOMPARE(AppMainCntlr::isQuitApp(), quits);
        if (quits) {
            // The pages and the files written for them went with the answer.
            QVERIFY(c.calls().contains("releaseWriteFiles(delete,all)"));
            QVERIFY(!QFileInfo::exists(VynUtilsMethod::tmpImageFolderPath()));
        } else {
            // A refusal must leave everything usable: the same number of pages, the temporary
            // folder and the files written.
            QCOMPARE(c.countOfImgInfoDict(), pages);
            QVERIFY(QFileInfo::exists(VynUtilsMethod::tmpImageFolderPath()));
            QVERIFY(!c.calls().contains("releaseWriteFiles(delete,all)"));
            // Refused: asked again on the next try.
            c.answers << 1;
            // The earlier refusal must not be remembered as an answer. The second try raises its
            // own alert, which brings the count to 2, and is accepted this time.
            QVERIFY(c.terminate());
            QCOMPARE(c.alerts.size(), 2);
        }
        VynUtilsMethod::removeTmpFolder();
    }

    void closingTheWindowAndTheQuitThatFollowsAskOnce()
    {
        TestCntlr c;
        launch(c, 103, 1);
        // A single answer is supplied, because the question is to be asked while the window closes
        // and not again by the quit that follows.
        c.answers << 1;
        // close() asks the question and leaves the quit to the event loop. That is why exitCalls
        // is still 0 straight afterwards and only QTRY_COMPARE, which runs the loop, sees it
        // become 1.
        c.mainWindow()->close();
        QCOMPARE(c.alerts.size(), 1);
        // The window stays until the quit itself goes ahead.
        QVERIFY(c.mainWindow()->isVisible());
        QCOMPARE(c.exitCalls, 0);
        QTRY_COMPARE(c.exitCalls, 1);
        QCOMPARE(c.alerts.size(), 1);
        // Further requests after the teardown change nothing.
        QVERIFY(c.terminate());
        QCOMPARE(c.exitCalls, 1);
    }

    void teardownSavesEverythingInOrder()
    {
        TestCntlr c;
        launch(c);
        c.mainWindow()->setGeometry(QRect(30, 40, 850, 650));
        // Read before the quit, so the saved height is compared with the layout the user last saw
        // and not with one the teardown may have changed.
        const int step1Height = c.mainWindowViews()->stepSplitView()->sizes().value(0);
        VynUtilsMethod::createTmpFolder();
        QVERIFY(c.terminate());

        const QStringList calls = c.calls();
        const QStringList order{"disconnectPlugins", "terminateSettingCntlrs", "clearIconCache", "exit"};
        // indexOf gives -1 for a step that was not recorded, so starting at -1 with a strict
        // comparison catches both a missing and a misplaced step. With the steps at 3, 5, 4 and 9,
        // for example, the third fails because 4 is not above 5.
        int last = -1;
        for (const QString& step : order) {
            const int at = calls.indexOf(step);
            QVERIFY2(at > last, qPrintable(step));
            last = at;
        }
        QVERIFY(!QFileInfo::exists(VynUtilsMethod::tmpImageFolderPath()));

        const QVariantMap disk = defaultsOnDisk();
        const std::optional<QRect> frame = AppMainCntlr::rectFromString(disk.value(AppMainCntlr::MainWindowFrameKey).toString());
        QVERIFY(frame);
        // Compared with the geometry the window has, not with the rectangle set above, because the
        // platform or the window's minimum size may have adjusted that.
        QCOMPARE(*frame, c.mainWindow()->geometry());
        QCOMPARE(disk.value(AppMainCntlr::Step1SplitSubView_H_Key).toDouble(), double(step1Height));
        QCOMPARE(disk.value(AppMainCntlr::ThumbnailSplitSubView_W_Key).toDouble(), 186.0);
        QVERIFY(disk.contains(AppModel::JobModel_DictListKey));
        QVERIFY(disk.contains(PrefsModel::IsVYNResidingKey));
        QCOMPARE(disk.value(AppModel::FileVerKey).toLongLong(), qint64(AppModel::currentFileVersion()));

        // The agent's copy of the state, in the defaults and in its own file.
        const std::optional<QVariantMap> shared =
            sharedsettings::decode(disk.value(AppMainCntlr::ZK_AppSettingKey).toByteArray());
        // An empty optional means that the bytes did not decode; it must be caught here, since
        // dereferencing it on the next line would be undefined.
        QVERIFY(shared);
        const QVariantMap s = *shared;
        QCOMPARE(s.value(AppMainCntlr::ZK_IsInitializedKey).toBool(), true);
        QCOMPARE(s.value(AppMainCntlr::ZK_IsModalKey).toBool(), false);
        QCOMPARE(s.value(AppMainCntlr::ZK_AppStateKey).toInt(), 0);
        QCOMPARE(s.value(AppMainCntlr::ZK_IsResidingKey).toBool(), true);
        QCOMPARE(s.value(AppMainCntlr::ZK_StartAppPlugInScnKey).toBool(), false);
        // What the agent reads.
        const QString id = Bundle::main().bundleIdentifier();
        // The path the agent looks up from the bundle identifier must be the one the controller
        // writes to. If the two drifted apart, both programs would work on their own and the agent
        // would never see the state.
        QCOMPARE(sharedsettings::pathToRead(id), AppMainCntlr::appSettingForLoginFilePath());
        const std::optional<QVariantMap> file = sharedsettings::readFile(sharedsettings::pathToRead(id));
        QVERIFY(file);
        QCOMPARE(*file, s);
        QCOMPARE(c.relaunchCalls, 0);
    }

    // A full disk at quit: the settings and the agent's copy of the state stay as last saved,
    // and each failure is reported with its reason.
    void aFullDiskAtQuitKeepsTheSavedSettings()
    {
        TestCntlr c;
        launch(c);
        // Saves once while writing still works, so that there are good copies whose survival can
        // be checked.
        c.commitSessionData();
        const QString settings = UserDefaults::standard().filePath();
        const QString shared = AppMainCntlr::appSettingForLoginFilePath();
        const QByteArray settingsBefore = readBytes(settings);
        const QByteArray sharedBefore = readBytes(shared);
        QVERIFY(!settingsBefore.isEmpty());
        QVERIFY(!sharedBefore.isEmpty());
        // Gives the quit something new to save. With unchanged settings, a file that was written
        // anyway could look the same as one that was kept.
        c.mainWindow()->setGeometry(QRect(60, 70, 900, 700));

        // Both expected warnings must be announced before the quit. QTest fails the test if an
        // announced message does not arrive, so these calls also prove that each failure is
        // reported.
        QTest::ignoreMessage(QtWarningMsg, fullDiskWarning("Settings could not be saved to ", settings).constData());
        QTest::ignoreMessage(QtWarningMsg, fullDiskWarning("The agent's copy of the application's state was not saved to ",
                                                           shared, "; the agent keeps the copy saved before.")
                                               .constData());
        {
            // The limit is confined to this block, so it has ended before the files are read back
            // and before QTest writes its results.
            FileSizeLimit full(0);
            QVERIFY(full.isOk());
            QVERIFY(c.terminate());
        }
        QCOMPARE(readBytes(settings), settingsBefore);
        QCOMPARE(readBytes(shared), sharedBefore);
        // Beyond being unchanged, the kept copy must still decode for the agent.
        QVERIFY(sharedsettings::readFile(sharedsettings::pathToRead(Bundle::main().bundleIdentifier())));
    }

    // A quit the user asked for that cannot save the settings says so before the program
    // ends, with the folder and why: the changes of the session are lost. The session's end
    // quits without a word, as ever.
    void aQuitThatCannotSaveTheSettingsSaysSo_data()
    {
        // how picks the route of the quit, fault picks what stops the saving, and isSaid tells
        // whether the user must hear of it. The two session rows use the same faults as the others
        // but expect silence.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("isSaid");
        QTest::newRow("the Quit item, a file-size limit") << "quit item" << "file-size limit" << true;
        QTest::newRow("the quit key, a file where the settings folder should be")
            << "quit key" << "file for folder" << true;
        QTest::newRow("the window's close button, a file-size limit") << "close button" << "file-size limit" << true;
        QTest::newRow("the session's end, a file-size limit") << "session end" << "file-size limit" << false;
        QTest::newRow("the session's end, a file where the settings folder should be")
            << "session end" << "file for folder" << false;
    }
    void aQuitThatCannotSaveTheSettingsSaysSo()
    {
        QFETCH(QString, how);
        QFETCH(QString, fault);
        QFETCH(bool, isSaid);
        TestCntlr c;
        launch(c);
        QTemporaryDir dir;
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        // A scope guard, because a failed QVERIFY or the early return for the session rows leaves
        // the function halfway; without it, later tests would look for their settings under a
        // file. It refers to configHome, which is declared before it and so outlives it.
        const auto restore = qScopeGuard([&configHome] { qputenv("XDG_CONFIG_HOME", configHome); });
        QString folder = QFileInfo(UserDefaults::standard().filePath()).absolutePath();
        // Said as the scan's messages say it.
        QString cause = VynLocalizedString(QStringLiteral("ErrCause_FileTooLarge"));
        if (fault == "file for folder") {
            // A plain file takes the place of the configuration folder, so no folder can be made
            // there and the save fails with another cause than the size limit does.
            folder = dir.filePath("config");
            QVERIFY(!writeFile(folder).isEmpty());
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
            cause = VynLocalizedString(QStringLiteral("ErrCause_NotFolder"));
        }
        // A key shortcut fires only in the active window, so the row is skipped where the platform
        // cannot activate one; otherwise it would fail for a reason unrelated to quitting.
        if (how == "quit key") {
            c.mainWindow()->activateWindow();
            if (!QTest::qWaitForWindowActive(c.mainWindow()))
                QSKIP("this platform does not activate windows");
        }
        c.mainWindow()->setGeometry(QRect(60, 70, 900, 700));
        {
            // An optional, so that the limit is built for one fault only and still lasts to the
            // end of the block. It has to cover the wait below as well, because the close button's
            // quit, and with it the save, comes later from the event loop.
            std::optional<FileSizeLimit> full;
            if (fault == "file-size limit") {
                full.emplace(0);
                QVERIFY(full->isOk());
            }
            if (how == "quit item")
                c.mainMenuItemOfTag(106)->trigger();
            else if (how == "quit key")
                QTest::keySequence(c.mainWindow(), QvWindow::quitKeySequence());
            else if (how == "close button")
                c.mainWindow()->close();
            else
                c.terminateBySession();
            QTRY_COMPARE(c.exitCalls, 1);
        }
        // The quit itself has been checked by the wait above; for the session's end it remains to
        // show that no alert was raised.
        if (!isSaid) {
            QVERIFY(c.alerts.isEmpty());
            return;
        }
        QCOMPARE(c.alerts.size(), 1);
        const AlertCall& alert = c.alerts.first();
        QCOMPARE(alert.title, QStringLiteral("Error"));
        QCOMPARE(alert.msg, QStringLiteral("Err_SettingsNotSavedAtQuit"));
        QCOMPARE(alert.btn1, QStringLiteral("OK"));
        QCOMPARE(alert.style, 2);
        const QString text = alert.localizedMsg;
        QVERIFY2(text.startsWith(VynLocalizedString(alert.msg)), qPrintable(text));
        QVERIFY(VynLocalizedString(alert.msg).contains(QLatin1String("changes of this session could not be kept")));
        // The folder and the cause must each make up a whole line of the text, so a line with
        // anything added to it or joined to another does not match.
        const QStringList lines = text.split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(VynLocalizedString(QStringLiteral("ErrDetail_Folder")).arg(folder)), qPrintable(text));
        QVERIFY2(lines.contains(VynLocalizedString(QStringLiteral("ErrDetail_Cause")).arg(cause)), qPrintable(text));
        // Said after everything was let go, standing alone, and before the end.
        const QStringList calls = c.calls();
        // Alerts are recorded in the same list as the teardown's steps, so their order can be
        // compared by position: after terminateSettingCntlrs, before exit.
        const int said = calls.indexOf(QStringLiteral("alert Err_SettingsNotSavedAtQuit"));
        QVERIFY(said > calls.indexOf(QStringLiteral("terminateSettingCntlrs")));
        QVERIFY(said < calls.indexOf(QStringLiteral("exit")));
        QVERIFY(!c.mainWindow()->isVisible());
    }

    // The session may end while that alert is open: the alert goes, and the quit ends.
    void theSessionsEndUnderTheQuitsAlertEndsIt()
    {
        TestCntlr c;
        // A real alert runs an event loop of its own. The scripted answers would return at once
        // and leave no moment at which the session could end underneath it.
        c.realAlerts = true;
        launch(c);
        bool wasOpen = false;
        QTimer watch;
        // Polls every 10 ms from inside the alert's loop. The timer is stopped before
        // terminateBySession is called, so the end is not requested again at the next tick.
        connect(&watch, &QTimer::timeout, &c, [&] {
            if (!QV_Message::isDisplayedMessageNow())
                return;
            watch.stop();
            wasOpen = true;
            c.terminateBySession();
        });
        watch.start(10);
        {
            FileSizeLimit full(0);
            QVERIFY(full.isOk());
            // trigger() returns only after the alert has closed and the quit has finished, so the
            // counts below are compared directly, without waiting.
            c.mainMenuItemOfTag(106)->trigger();
        }
        // Shows that the session did end under an open alert; without it the test could pass
        // although the alert never appeared.
        QVERIFY(wasOpen);
        QCOMPARE(c.exitCalls, 1);
        QCOMPARE(c.alerts.size(), 1);
        QCOMPARE(c.alerts.first().msg, QStringLiteral("Err_SettingsNotSavedAtQuit"));
        QVERIFY(!QV_Message::isDisplayedMessageNow());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void aWidthKeptWhileThePreviewWasHiddenIsSaved()
    {
        TestCntlr c;
        launch(c);
        // A width kept by the controller must be saved in place of the splitter's own: 300 goes in
        // here and 300.0 is expected on disk.
        c.setScanThumbnailView_W(300.0f);
        QVERIFY(c.terminate());
        QCOMPARE(defaultsOnDisk().value(AppMainCntlr::ThumbnailSplitSubView_W_Key).toDouble(), 300.0);
    }

    void initializeEmptiesTheSettingsAndRelaunches()
    {
        TestCntlr c;
        launch(c);
        // With this mark the teardown empties the settings instead of leaving them saved, both in
        // the file and in memory, and then relaunches once.
        c.setIsTerminateByInitInPrefs(true);
        QVERIFY(c.terminate());
        QCOMPARE(c.relaunchCalls, 1);
        QVERIFY(defaultsOnDisk().isEmpty());
        QVERIFY(UserDefaults::standard().dictionaryRepresentation().isEmpty());
    }

    // The preferences' initialize: a refused quit clears the mark and keeps everything,
    // so the next ordinary quit resets nothing; an accepted one empties and relaunches.
    void initializeFromThePreferences_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("quits");
        QTest::newRow("quit refused while scanning") << 101 << false;
        QTest::newRow("quit accepted") << 0 << true;
    }

    void initializeFromThePreferences()
    {
        QFETCH(int, state);
        QFETCH(bool, quits);
        auto* prefs = new TestPrefsCntlr();  // the controller's preferences from here on
        TestCntlr c;
        launch(c, state, state ? 1 : 0);
        QCOMPARE(static_cast<PrefsCntlr*>(prefs), c.prefsCntlr());
        c.runningScanThread = !quits;
        // Initializing raises two alerts and both are answered with the first button; the count of
        // 2 below holds for the refused row as well.
        prefs->answers = {QV_Message::kButton1, QV_Message::kButton1};
        // An accepted quit ends the preferences with the rest.
        QList<PrefsAlert> alerts;
        // An accepted quit frees the preferences controller, so its alerts are collected in a list
        // owned by the test. Reading them through prefs after the click would touch freed memory.
        prefs->alertsOutliving = &alerts;
        c.showVynPrefs(nullptr);
        // A changed setting makes the two outcomes distinguishable: after an accepted quit nothing
        // is left on disk, after a refused one the value true must survive and be saved by the
        // later quit.
        c.prefsModel()->setIsShowPlugInScan(true);
        qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(prefs->tabMaintenanceView(), 301))->click();
        QCOMPARE(alerts.size(), 2);
        QCOMPARE(c.exitCalls, quits ? 1 : 0);
        QCOMPARE(c.relaunchCalls, quits ? 1 : 0);
        // Only the refused row is held to a cleared mark; after an accepted quit either value will
        // do.
        QVERIFY(!c.isTerminateByInitInPrefs() || quits);
        if (quits) {
            QVERIFY(defaultsOnDisk().isEmpty());
            return;
        }
        c.runningScanThread = false;
        // Back to state 0 without pages, so that the next quit is an ordinary one. Had the mark
        // survived the refusal, this quit would relaunch and wipe the setting checked below.
        launch(c);
        QVERIFY(c.terminate());
        QCOMPARE(c.relaunchCalls, 0);
        QCOMPARE(defaultsOnDisk().value(PrefsModel::IsShowPlugInScanKey).toBool(), true);
    }

    // armedAfter is separate from quits because not quitting has two meanings. An open popover
    // cancels auto-quit for good, while in 103 it stays armed and waits until the pages have been
    // dealt with.
    void autoQuit_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("armed");
        QTest::addColumn<bool>("popoverOpen");
        QTest::addColumn<bool>("quits");
        QTest::addColumn<bool>("armedAfter");
        QTest::newRow("armed on the main screen") << 0 << true << false << true << false;
        QTest::newRow("popover open: disarmed, no quit") << 0 << true << true << false << false;
        QTest::newRow("not armed") << 0 << false << false << false << false;
        QTest::newRow("armed after a scan: waits") << 103 << true << false << false << true;
    }

    void autoQuit()
    {
        QFETCH(int, state);
        QFETCH(bool, armed);
        QFETCH(bool, popoverOpen);
        QFETCH(bool, quits);
        QFETCH(bool, armedAfter);
        TestCntlr c;
        launch(c, state, 1);
        QvWindow popover;
        if (popoverOpen) {
            c.setSettingWindow(&popover);
            popover.show();
        }
        // An armed controller starts with its window made transparent. Where auto-quit ends up
        // disarmed, the window must be opaque again, or the user would be left with a running
        // program whose window cannot be seen.
        c.setIsAutoCloseApp(armed);
        if (armed)
            c.setMainWindowAlpha(0.0);
        c.terminateByAutoClose();
        QCOMPARE(c.exitCalls, quits ? 1 : 0);
        QCOMPARE(c.isAutoCloseApp(), armedAfter);
        if (!armedAfter)
            QCOMPARE(c.mainWindowAlpha(), 1.0);
        QVERIFY(c.alerts.isEmpty());
        c.releaseImgInfoArray(false);
    }

    void anAlertDisarmsAutoQuit()
    {
        TestCntlr c;
        launch(c);
        c.setIsAutoCloseApp(true);
        // As a plain alert announces itself: the class marker as its object.
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kQvAlertRunModalNotification),
                                                 QV_Message::classObject(),
                                                 {{QString::fromLatin1(kIsStartRunmodalKey), true}});
        // Checked straight after the post, without running the event loop, so the controller must
        // react while the notification is being delivered.
        QVERIFY(!c.isAutoCloseApp());
    }

    void closeCommandNeedsASender()
    {
        TestCntlr c;
        launch(c);
        // A null sender must be ignored altogether. The short wait follows because an accepted
        // close quits only later, from the event loop.
        c.performCloseVyn(nullptr);
        QTest::qWait(20);
        QCOMPARE(c.exitCalls, 0);
        c.mainWindow()->activateWindow();
        if (!QTest::qWaitForWindowActive(c.mainWindow()))
            QSKIP("this platform does not activate windows");
        QObject sender;
        c.performCloseVyn(&sender);
        QTRY_COMPARE(c.exitCalls, 1);
    }

    void sessionEndQuitsWithoutQuestions_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("transferRunning");
        // The states the output run then goes through, one each 100 ms: longer than the
        // wait for a cancelled scan.
        QTest::addColumn<QList<int>>("outputSteps");
        // dropped is the number of pages expected in the log line. Output that reaches 203
        // delivers them and gives 0; in the last row the second output ends in 204, so both pages
        // count as dropped although the first output was delivered.
        QTest::addColumn<int>("dropped");  // pages named on standard error; 0: no line
        QTest::newRow("main screen") << 0 << 0 << false << QList<int>{} << 0;
        QTest::newRow("pages after a scan") << 103 << 2 << false << QList<int>{} << 2;
        QTest::newRow("pages after a cancelled scan") << 104 << 1 << false << QList<int>{} << 1;
        QTest::newRow("scanning: cancelled first") << 101 << 1 << true << QList<int>{} << 1;
        QTest::newRow("output delivers") << 202 << 2 << false << QList<int>{203} << 0;
        QTest::newRow("outputs hand over and deliver")
            << 202 << 2 << false << QList<int>{201, 202, 201, 202, 203} << 0;
        QTest::newRow("second output fails") << 201 << 2 << false << QList<int>{202, 201, 204} << 2;
    }

    void sessionEndQuitsWithoutQuestions()
    {
        QFETCH(int, state);
        QFETCH(int, pages);
        QFETCH(bool, transferRunning);
        QFETCH(QList<int>, outputSteps);
        QFETCH(int, dropped);
        QTemporaryDir dir;
        TestCntlr c;
        launch(c, state, pages);
        // Shorter than the longest output run on purpose: its five steps end at 500 ms. If the
        // limit meant for a cancelled scan also applied to outputs, the exit would come at about
        // 300 ms and the steps still to come would find exitCalls at 1.
        c.setSessionEndWaitMs(300);
        VynUtilsMethod::createTmpFolder();

        // Two outputs: the first delivered to the user's folder, the second under way.
        QString delivered, written;
        // Without a job for the scan, both paths stay null and the checks on the two files further
        // down are skipped.
        if (const JobModelPtr job = c.tmpCopyJobModel_Scan()) {
            auto first = std::make_shared<OutputModel>();
            first->setWriteFilePathArray({delivered = writeFile(dir.filePath("Scan_001.pdf"))});
            const OutputModelPtr second = job->jobOutputModel_List().first();
            second->setWriteFilePathArray({written = writeFile(dir.filePath("tmp-output.pdf"))});
            job->setJobOutputModel_List({first, second});
            // Points at the second output, so the file of the first counts as delivered and that
            // of the second as unfinished.
            job->setOutputIndex(1);
        }
        c.runningScanThread = transferRunning;
        // Stands in for the driver's answer to a cancel. It asks for the session's end once more
        // from within, which must not cancel twice, and 20 ms later stops the transfer and moves
        // on to 104, well within the 300 ms allowed.
        c.onCancelDriver = [&c] {
            // The driver stops; a second signal meanwhile starts nothing again.
            c.terminateBySession();
            QTimer::singleShot(20, &c, [&c] {
                c.runningScanThread = false;
                c.setAppState(104);
            });
        };
        for (int i = 0; i < outputSteps.size(); ++i)
            QTimer::singleShot(100 * (i + 1), &c, [&c, state = outputSteps[i]] {
                // The program must still be running when each step comes. state is captured by
                // value, since the loop has long finished when the timers fire.
                QCOMPARE(c.exitCalls, 0);
                c.setAppState(state);
            });

        StderrCapture err;
        c.terminateBySession();
        // Asked for twice in a row, as a session may do; exit, the cancel and the log line must
        // still come once at most.
        c.terminateBySession();
        QTRY_COMPARE(c.exitCalls, 1);
        // Leaves time for a wrongly repeated exit to show before the count is compared again.
        QTest::qWait(50);
        const QStringList lines = err.lines();

        QCOMPARE(c.exitCalls, 1);
        QVERIFY(c.alerts.isEmpty());
        QCOMPARE(c.cancelDriverCalls.load(), transferRunning ? 1 : 0);
        QCOMPARE(lines.filter(QLatin1String("dropped")).size(), dropped > 0 ? 1 : 0);
        if (dropped > 0)
            QVERIFY2(lines.filter(droppedLine(dropped)).size() == 1, qPrintable(lines.join('\n')));
        // The pages go as at a confirmed quit, with the files written for them, never with
        // what has been delivered.
        QCOMPARE(AppMainCntlr::isQuitApp(), dropped > 0);
        if (!delivered.isEmpty())
            QVERIFY(QFileInfo::exists(delivered));
        if (!written.isEmpty())
            QCOMPARE(QFileInfo::exists(written), dropped == 0);
        QVERIFY(!QFileInfo::exists(VynUtilsMethod::tmpImageFolderPath()));
        QCOMPARE(defaultsOnDisk().value(AppModel::FileVerKey).toLongLong(), qint64(AppModel::currentFileVersion()));
    }

    void sessionEndWaitsForTheLoopsOpenUnderIt_data()
    {
        QTest::addColumn<QString>("loop");
        QTest::addColumn<int>("pages");
        QTest::newRow("the quit's own question") << "quit question" << 1;
        QTest::newRow("the question before going back") << "cancel question" << 2;
        QTest::newRow("an error alert") << "error alert" << 0;
        QTest::newRow("a context menu") << "menu" << 1;
        QTest::newRow("a dialog of someone else's") << "dialog" << 0;
        QTest::newRow("the complete window fading in") << "fade" << 0;
        QTest::newRow("the editing area sliding in") << "slide" << 1;
    }

    void sessionEndWaitsForTheLoopsOpenUnderIt()
    {
        QFETCH(QString, loop);
        QFETCH(int, pages);
        TestCntlr c;
        // The alerts must open for real, as their event loops are part of what is tested.
        c.realAlerts = true;
        launch(c, pages > 0 ? 103 : 0, pages);
        StderrCapture err;
        // The session ends while the loop runs.
        QTimer::singleShot(100, &c, [&c] { c.terminateBySession(); });

        if (loop == "quit question") {
            // Answered as Cancel: the quit it asked for does not go on by itself.
            QVERIFY(!c.terminate());
        } else if (loop == "cancel question") {
            QVERIFY(!c.clearProcessAndShiftToMain());
            // Going back to the main screen was not confirmed, so the pages are still there at
            // this point and are dropped later by the quit, with their log line.
            QCOMPARE(c.countOfImgInfoDict(), pages);
        } else if (loop == "error alert") {
            QV_Message::showErrorPanel(QStringLiteral("Err_NotFindSaveFPath"));
        } else if (loop == "menu") {
            QMenu menu;
            menu.addAction(QStringLiteral("Item"));
            menu.exec(QPoint(10, 10));
        } else if (loop == "dialog") {
            QDialog dialog;
            dialog.exec();
        } else if (loop == "slide") {
            // On the animation's clock instead of the timer above: the session ends midway.
            struct MidwayClock : ViewAnimationClock {
                TestCntlr* cntlr = nullptr;
                qint64 now = 0;
                // Each reading moves the time on by 50 ms. Times measured between readings are
                // therefore multiples of 50, which is why frameDone can wait for exactly 100.
                qint64 nowMs() override { return now += 50; }
                int frameIntervalMs() const override { return 0; }
                void frameDone(qint64 elapsedMs) override
                {
                    if (elapsedMs == 100)
                        cntlr->terminateBySession();
                }
            };
            auto clock = std::make_shared<MidwayClock>();
            clock->cntlr = &c;
            // The clock is shared by all view animations, so it is put back right after the slide;
            // later tests would otherwise run on a clock that still points at this controller.
            ViewAnimation::setClock(clock);
            // The throttle on a clock of its own, afresh: no earlier animation holds it back.
            AppMainCntlr::setAnimationClock([] { return 1000.0; });
            c.showHideEditImageDisplay(nullptr, true, true);
            AppMainCntlr::setAnimationClock({});
            ViewAnimation::setClock(nullptr);
            QWidget* area = c.editingAreaView();
            // Although the session ended midway, the slide must have been completed: the area
            // exists, is shown and has no leftover effect on it.
            QVERIFY(area && !area->isHidden() && !area->graphicsEffect());
        } else {
            c.completeWindow()->startCompleteWindow();
        }
        // Nothing has been freed under the loop while it ran.
        QCOMPARE(c.exitCalls, 0);
        QVERIFY(c.appModel());
        QTRY_COMPARE(c.exitCalls, 1);
        QCOMPARE(defaultsOnDisk().value(AppModel::FileVerKey).toLongLong(), qint64(AppModel::currentFileVersion()));
        if (pages > 0)
            QCOMPARE(err.lines().filter(droppedLine(pages)).size(), 1);
        // No alert was left open, and none came after.
        QVERIFY(!QApplication::activeModalWidget());
        // The two questions are asked through the controller and recorded once each. The error
        // alert is opened directly through QV_Message and so is not in this list.
        QCOMPARE(c.alerts.size(), loop.endsWith(QLatin1String("question")) ? 1 : 0);
    }

    void theSessionsEndArrivesAsAQuit_data()
    {
        QTest::addColumn<bool>("bySignal");
        // One signal only in this program: every one counts towards ending it at once.
        QTest::newRow("SIGTERM") << true;
        QTest::newRow("the session manager's end") << false;
    }

    void theSessionsEndArrivesAsAQuit()
    {
        QFETCH(bool, bySignal);
        TestCntlr c;
        // Must come before the signal is raised: without a handler in place, SIGTERM would end the
        // test program itself.
        c.watchSessionEnd();
        launch(c, 103, 2);
        StderrCapture err;
        if (bySignal) {
            // A zero result says only that the signal was sent. The quit follows from the event
            // loop, which the wait below runs.
            QCOMPARE(::raise(SIGTERM), 0);
        } else {
            // Sent to the application object, where a request to quit the whole program arrives,
            // and not to the controller; it must lead to the same quit without questions as the
            // signal.
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        }
        QTRY_COMPARE(c.exitCalls, 1);
        QVERIFY(c.alerts.isEmpty());
        QCOMPARE(err.lines().filter(droppedLine(2)).size(), 1);
        QCOMPARE(defaultsOnDisk().value(AppModel::FileVerKey).toLongLong(), qint64(AppModel::currentFileVersion()));
    }

    void committingTheSessionStoresTheSettingsAndGoesOn()
    {
        TestCntlr c;
        launch(c);
        c.mainWindow()->setGeometry(QRect(30, 40, 850, 650));
        const JobModelPtr job = c.appModel()->jobModel_List().value(0);
        QVERIFY(job);
        // Changed in memory only. Finding 7 in the file afterwards shows that the commit writes
        // the current job list and not the one loaded at launch.
        job->job_WholeModel()->setPanelUseCount(7);
        c.commitSessionData();

        const QVariantMap disk = defaultsOnDisk();
        QCOMPARE(disk.value(AppModel::FileVerKey).toLongLong(), qint64(AppModel::currentFileVersion()));
        // Compared as optionals, so a frame string that cannot be parsed makes the check fail
        // instead of being dereferenced.
        QCOMPARE(AppMainCntlr::rectFromString(disk.value(AppMainCntlr::MainWindowFrameKey).toString()),
                 std::optional<QRect>(c.mainWindow()->geometry()));
        const QVariantList jobs = disk.value(AppModel::JobModel_DictListKey).toList();
        QVERIFY(!jobs.isEmpty());
        QCOMPARE(jobs.first().toMap().value(WholeModel::PanelUseCountKey).toLongLong(), 7);
        QVERIFY(disk.contains(AppMainCntlr::ZK_AppSettingKey));
        QVERIFY(sharedsettings::readFile(AppMainCntlr::appSettingForLoginFilePath()));
        // Committing may be followed by the session going on after all, so the program must
        // neither exit nor hide its window.
        QCOMPARE(c.exitCalls, 0);
        QVERIFY(c.mainWindow()->isVisible());
    }
};

// Supplies main() with an application object and runs the slots above. The moc file is included
// below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestQuit)
#include "tst_quit.moc"
