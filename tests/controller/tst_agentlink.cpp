// The application's side of the agent link against a fake agent that listens where the
// real one would: the start-up handshake and a button start (shown or hidden), pausing
// and resuming the button polling around opening the source, button events (kept while a
// job ends, said where they start nothing, none after the session's end has begun), the
// shared settings, the other events and an agent that never answers.
#include "ScanFixture.h"
#include "FileSizeLimit.h"
#include "SpecialFiles.h"
#include "SyncCalls.h"

#include "AEEndpoint.h"
#include "AppleEvent.h"
#include "ErrorDetail.h"
#include "PlistValue.h"
#include "PrefsModel.h"
#include "Processes.h"
#include "PropertyList.h"
#include "SharedSettings.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace scanfixture;
using ae::fourCC;

namespace {

constexpr int kLongWaitMs = 60000;

QString agentIdentifier()
{
    return Bundle(QStringLiteral(VYN_TEST_AGENT_BUNDLE)).bundleIdentifier();
}

// The agent's end, on a thread of its own: the application waits for its answers on the
// main thread.
class FakeAgent : public QThread {
public:
    explicit FakeAgent(bool isAnswering = true) : mIsAnswering(isAnswering) {}
    ~FakeAgent() override
    {
        quit();
        wait();
    }

    void setReply(qint64 launchType, qint64 data)
    {
        std::lock_guard<std::mutex> g(mLock);
        mLaunchType = launchType;
        mData = data;
    }
    QList<qint32> timr() const
    {
        std::lock_guard<std::mutex> g(mLock);
        return mTimr;
    }
    int checkStatusCount() const { return mCheckStatus.load(); }

    void startListening()
    {
        start();
        mListening.acquire();
    }

protected:
    void run() override
    {
        ae::AEEndpoint endpoint;
        endpoint.listen(agentIdentifier());
        endpoint.installHandler(fourCC("evQP"), fourCC("CkSt"), [this](const ae::AppleEvent&, ae::AppleEvent& r) {
            ++mCheckStatus;
            if (!mIsAnswering) {
                QThread::msleep(ae::AEEndpoint::kDefaultTimeoutMs + 2000);  // never in time
                return;
            }
            std::lock_guard<std::mutex> g(mLock);
            const QVariantMap answer{{QStringLiteral("VYNCom_LaunchType"), plist::intValue(mLaunchType)},
                                     {QStringLiteral("VYNCom_DataForScan"), plist::intValue(mData)}};
            r.setParam(fourCC("Rtrn"), ae::typeAppParameters, plist::toXml(answer).value_or(QByteArray()));
        });
        endpoint.installHandler(fourCC("evQP"), fourCC("Timr"), [this](const ae::AppleEvent& e, ae::AppleEvent&) {
            std::lock_guard<std::mutex> g(mLock);
            mTimr << e.int32Param(fourCC("Parm")).value_or(-99);
        });
        mListening.release();
        exec();
    }

private:
    const bool mIsAnswering;
    mutable std::mutex mLock;
    qint64 mLaunchType = 0;
    qint64 mData = 0;
    QList<qint32> mTimr;
    std::atomic<int> mCheckStatus{0};
    QSemaphore mListening;
};

// Sends an event to the application from another thread while the main loop runs.
int sendToApp(const ae::AppleEvent& event, ae::AppleEvent* reply = nullptr)
{
    std::atomic<bool> done{false};
    int result = 0;
    std::thread sender([&] {
        result = ae::AEEndpoint::send(Bundle::main().bundleIdentifier(), event, reply, 10000);
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done.load(); }, 20000))
        qWarning("the application did not take the event in time");
    sender.join();
    return result;
}

ae::AppleEvent connectEvent(bool isShort, qint32 status, quint32 buttons)
{
    ae::AppleEvent e(fourCC("mqZK"), fourCC("Cnct"));
    e.setSendMode(ae::kCanInteract | ae::kNoReply);
    if (isShort)
        e.setInt16(fourCC("Parm"), qint16(status));
    else
        e.setInt32(fourCC("Parm"), status);
    e.setInt32(fourCC("PmSt"), qint32(buttons));
    e.setInt32(fourCC("PmLa"), 1);
    return e;
}

// Three jobs: no button, button 2 (editing its pages), button 1, each into its own folder.
QList<JobModelPtr> buttonJobs(const ScanWorld& world)
{
    QList<JobModelPtr> jobs;
    const qint32 buttons[] = {JobModel::ScanBtn_None, 2, 1};
    for (int i = 0; i < 3; ++i) {
        JobModelPtr j = job({fileOutput(OutputModel::FileFormat_PNG, world.folder(QStringLiteral("job%1").arg(i)),
                                        QStringLiteral("page"))},
                            i == 1, false);
        j->setScanBtnStatus(buttons[i]);
        jobs << j;
    }
    return jobs;
}

class AgentCntlr : public ScanCntlr {
public:
    QStringList launched;
    int aboutCalls = 0;
    // How long an error alert stays open, in a loop of its own as the real one; 0: none.
    int alertLoopMs = 0;
    int alertsOpen = 0;
    bool launchTaskApp(const QString& path) override
    {
        launched << path;
        return true;
    }
    void showVynAbout(QObject*) override { ++aboutCalls; }
    int completeWindows = 0;
    void startCompleteWindowByPerform() override
    {
        ++completeWindows;
        ScanCntlr::startCompleteWindowByPerform();
    }

protected:
    void showErrorAlert(const QString& errorKey, const std::optional<QVariantMap>& userInfo) override
    {
        ScanCntlr::showErrorAlert(errorKey, userInfo);
        if (alertLoopMs <= 0)
            return;
        ++alertsOpen;
        QEventLoop loop;
        QTimer::singleShot(alertLoopMs, &loop, &QEventLoop::quit);
        loop.exec();
        --alertsOpen;
    }
};

// The application as main() starts it, with the job list replaced before the window
// shows (so that a button start finds these jobs).
void launchWithJobs(AgentCntlr& c, const QList<JobModelPtr>& jobs)
{
    c.init();
    c.appModel()->setJobModel_List(jobs);
    c.loadMainNib();
    c.awakeFromNib();
    c.applicationWillFinishLaunching();
    c.applicationDidFinishLaunching();
}

// What the program writes on standard error meanwhile: fd 2 goes to a file of its own.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        std::fflush(stderr);
        mSaved = ::dup(2);
        mFile = QDir::temp().filePath(QStringLiteral("stderr-%1").arg(::getpid()));
        const int fd = ::open(QFile::encodeName(mFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::close(fd);
        }
    }
    ~StandardErrorCapture()
    {
        std::fflush(stderr);
        if (mSaved >= 0) {
            ::dup2(mSaved, 2);
            ::close(mSaved);
        }
        QFile::remove(mFile);
    }
    QStringList lines() const
    {
        std::fflush(stderr);
        QFile f(mFile);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    int mSaved = -1;
    QString mFile;
};

// The progress window's second line, and the scan screen's line of news.
QString progressLine(AppMainCntlr& c)
{
    auto* w = qobject_cast<ProcessWindow*>(c.processWindow());
    return w ? w->infoText() : QString();
}

QString scanScreenLine(AppMainCntlr& c)
{
    return c.mainWindowViews() ? c.mainWindowViews()->scanStateText() : QString();
}

}  // namespace

class TestAgentLink : public QObject {
    Q_OBJECT

private slots:
    // The version gate runs once per process, before these tests write preferences.
    void initTestCase() { AppMainCntlr::initialize(); }
    void handshakeTellsWhyTheApplicationStarted_data();
    void handshakeTellsWhyTheApplicationStarted();
    void hiddenButtonStartRunsThroughAndQuits_data();
    void hiddenButtonStartRunsThroughAndQuits();
    void pollingPausesWhileTheSourceOpens();
    void buttonEventStartsTheAssignedJob_data();
    void buttonEventStartsTheAssignedJob();
    void buttonAfterAScanScansMorePages();
    void alertOfAButtonEventOutlivesItsSender();
    void pressWhileAJobEndsRunsItsJobOnceIdle_data();
    void pressWhileAJobEndsRunsItsJobOnceIdle();
    void pressThatStartsNothingIsSaid_data();
    void pressThatStartsNothingIsSaid();
    void pressAfterTheLogOutSignalStartsNoScan_data();
    void pressAfterTheLogOutSignalStartsNoScan();
    void settingsRequestWritesTheSharedSettings();
    void sharedSettingsLeaveWhatIsNoFileAsItIs_data();
    void sharedSettingsLeaveWhatIsNoFileAsItIs();
    void windowAndAboutAndQuitEvents();
    void agentQuitThatCannotSaveTheSettingsSaysSo();
    void agentThatNeverAnswersLeavesNoLink();
    void agentOfAnotherSessionIsNotWaitedFor();
    void startedAgentThatEndsIsNotWaitedFor();
};

void TestAgentLink::handshakeTellsWhyTheApplicationStarted_data()
{
    QTest::addColumn<qint64>("launchType");
    QTest::addColumn<qint64>("data");
    QTest::addColumn<int>("launchedJob");  // -1: none
    QTest::addColumn<int>("connectStatus");
    QTest::newRow("button 1") << qint64(2) << qint64(1) << 2 << 0;
    QTest::newRow("button 2 of the second bank") << qint64(2) << qint64(0x00010002) << 1 << 0;
    QTest::newRow("normal start, scanner away") << qint64(0) << qint64(-1) << -1 << -1;
    QTest::newRow("scan-mode start ignores its data") << qint64(1) << qint64(1) << -1 << 0;
    QTest::newRow("button start while not connected") << qint64(2) << qint64(0) << -1 << 0;
}

void TestAgentLink::handshakeTellsWhyTheApplicationStarted()
{
    QFETCH(qint64, launchType);
    QFETCH(qint64, data);
    QFETCH(int, launchedJob);
    QFETCH(int, connectStatus);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    FakeAgent agent;
    agent.setReply(launchType, data);
    agent.startListening();

    AgentCntlr c;
    const QList<JobModelPtr> jobs = buttonJobs(world);
    launchWithJobs(c, jobs);
    QCOMPARE(agent.checkStatusCount(), 1);
    QCOMPARE(c.launched.size(), 1);
    QVERIFY(c.launched.first().endsWith(QLatin1String("SharedSupport/TolvaApp.app")));
    QCOMPARE(c.targetDescForAE(), agentIdentifier());
    QVERIFY(c.agentEndpoint());
    QCOMPARE(c.launchType(), int(launchType));
    QCOMPARE(c.connectStatus(), connectStatus);

    if (launchedJob < 0) {
        QTest::qWait(300);
        QCOMPARE(c.appState(), int(AppState::MainTop));
        QVERIFY(!c.tmpCopyJobModel_Scan());
        for (int i = 0; i < jobs.size(); ++i)
            QCOMPARE(filesIn(world.folder(QStringLiteral("job%1").arg(i))), QStringList());
        return;
    }
    if (jobs.at(launchedJob)->isImageProcess()) {
        // Shown, a job that edits its pages keeps them on the scan screen.
        QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::ScanFinished && c.countOfImgInfoDict() == 1; },
                                kLongWaitMs));
        QCOMPARE(c.tmpCopyJobModel_Scan()->userInfoList(),
                 (QVariantList{QVariant(
                     QVariantList{plist::intValue(2), QVariant(QVariantList{plist::intValue(launchedJob)})})}));
        QVERIFY(c.isScanScreenShown());
        QCOMPARE(c.mainWindowAlpha(), 1.0);
    } else {
        QVERIFY(QTest::qWaitFor([&] { return c.msAtCompleteWindow() >= 0; }, kLongWaitMs));
        QCOMPARE(filesIn(world.folder(QStringLiteral("job%1").arg(launchedJob))),
                 QStringList{QStringLiteral("page_001.png")});
    }
    for (int i = 0; i < jobs.size(); ++i)
        if (i != launchedJob)
            QCOMPARE(filesIn(world.folder(QStringLiteral("job%1").arg(i))), QStringList());
}

void TestAgentLink::hiddenButtonStartRunsThroughAndQuits_data()
{
    QTest::addColumn<bool>("isMenuOpened");
    QTest::newRow("left alone") << false;
    // A menu ends auto-quit and shows the window; the scan already asked for still runs
    // through, since nobody was there to edit its pages when it was started.
    QTest::newRow("a menu opened before the scan started") << true;
}

void TestAgentLink::hiddenButtonStartRunsThroughAndQuits()
{
    QFETCH(bool, isMenuOpened);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    UserDefaults::standard().setObject(PrefsModel::IsHideAppStartFromButtonKey, true);
    FakeAgent agent;
    agent.setReply(2, 2);  // button 2: the job that edits its pages
    agent.startListening();

    AgentCntlr c;
    const QList<JobModelPtr> jobs = buttonJobs(world);
    launchWithJobs(c, jobs);
    QVERIFY(c.completeWindow());
    c.completeWindow()->setAutoCloseInterval(300);
    // The start is hidden and stays so while its scan is on its way.
    QVERIFY(c.isHiddenButtonScanPending());
    QVERIFY(c.isAutoCloseApp());
    QCOMPARE(c.mainWindowAlpha(), 0.0);
    QCOMPARE(c.appState(), int(AppState::MainTop));
    if (isMenuOpened) {
        c.setIsAutoCloseApp(false);
        QCOMPARE(c.mainWindowAlpha(), 1.0);
    }

    QVERIFY(QTest::qWaitFor([&] { return c.msAtCompleteWindow() >= 0; }, kLongWaitMs));
    QVERIFY(c.states().contains(AppState::OutputComplete));
    QCOMPARE(filesIn(world.folder(QStringLiteral("job1"))),
             (QStringList{QStringLiteral("page_001.png"), QStringLiteral("page_002.png")}));
    // The preset itself still edits its pages.
    QVERIFY(jobs.at(1)->isImageProcess());
    QVERIFY(!c.isHiddenButtonScanPending());
    if (isMenuOpened) {
        QTest::qWait(1500);
        QCOMPARE(c.exitCalls, 0);
    } else {
        QVERIFY(QTest::qWaitFor([&] { return c.exitCalls > 0; }, kLongWaitMs));
        QCOMPARE(c.exitCalls, 1);
    }
}

void TestAgentLink::pollingPausesWhileTheSourceOpens()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    FakeAgent agent;
    agent.startListening();
    AgentCntlr c;
    launchWithJobs(c, buttonJobs(world));
    QTest::qWait(100);
    QCOMPARE(agent.timr(), QList<qint32>());

    QVERIFY(c.clickJob(0));
    // Paused before the source is looked for, resumed as soon as it is open.
    QTRY_COMPARE(agent.timr(), (QList<qint32>{0, 1}));
    QVERIFY(QTest::qWaitFor([&] { return c.msAtCompleteWindow() >= 0; }, kLongWaitMs));
    QCOMPARE(agent.timr(), (QList<qint32>{0, 1}));

    // A source that cannot be opened resumes the polling all the same.
    QVERIFY(world.scanner({{QStringLiteral("offline"), true}}));
    c.defaultAnswer = QV_Message::kButton1;
    QVERIFY(c.clickJob(0));
    QTRY_COMPARE(agent.timr(), (QList<qint32>{0, 1, 0, 1}));
    QCOMPARE(c.appState(), int(AppState::MainTop));
    QVERIFY(!c.alerts.isEmpty());
    QVERIFY(!c.tmpCopyJobModel_Scan());
}

void TestAgentLink::buttonEventStartsTheAssignedJob_data()
{
    QTest::addColumn<bool>("isShort");
    QTest::addColumn<qint32>("status");
    QTest::addColumn<quint32>("buttons");
    QTest::addColumn<int>("startedJob");  // -1: none
    QTest::newRow("button 1") << false << 0 << quint32(1) << 2;
    QTest::newRow("button 2 from a 16-bit sender") << true << 0 << quint32(2) << 1;
    QTest::newRow("button 2 of the second bank") << false << 0 << quint32(0x00010002) << 1;
    QTest::newRow("scanner away, 16 bits") << true << -1 << quint32(1) << -1;
    QTest::newRow("scanner away, 32 bits") << false << -1 << quint32(1) << -1;
    QTest::newRow("a button no job has") << false << 0 << quint32(4) << -1;
    QTest::newRow("no press") << false << 0 << quint32(0) << -1;
}

void TestAgentLink::buttonEventStartsTheAssignedJob()
{
    QFETCH(bool, isShort);
    QFETCH(qint32, status);
    QFETCH(quint32, buttons);
    QFETCH(int, startedJob);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    FakeAgent agent;
    agent.startListening();
    AgentCntlr c;
    QList<JobModelPtr> jobs = buttonJobs(world);
    for (const JobModelPtr& j : jobs)
        j->setIsImageProcess(true);  // each stops with its pages on screen
    launchWithJobs(c, jobs);

    QCOMPARE(sendToApp(connectEvent(isShort, status, buttons)), ae::noErr);
    QTRY_COMPARE(c.connectStatus(), status);
    if (startedJob < 0) {
        QTest::qWait(300);
        QCOMPARE(c.appState(), int(AppState::MainTop));
        QVERIFY(!c.tmpCopyJobModel_Scan());
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::ScanFinished && c.countOfImgInfoDict() == 1; },
                            kLongWaitMs));
    QCOMPARE(c.tmpCopyJobModel_Scan()->userInfoList(),
             (QVariantList{QVariant(QVariantList{plist::intValue(2), QVariant(QVariantList{plist::intValue(startedJob)})})}));
}

void TestAgentLink::buttonAfterAScanScansMorePages()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    FakeAgent agent;
    agent.startListening();
    AgentCntlr c;
    QList<JobModelPtr> jobs = buttonJobs(world);
    jobs[1]->setIsImageProcess(false);
    jobs[1]->setIsContinueScan(true);   // button 2 takes more pages
    jobs[2]->setIsImageProcess(true);   // button 1 does not
    jobs[2]->setIsContinueScan(false);
    launchWithJobs(c, jobs);

    QCOMPARE(sendToApp(connectEvent(false, 0, 2)), ae::noErr);
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::ScanFinished && c.countOfImgInfoDict() == 2
                                         && !c.isRunningScanThread(); },
                            kLongWaitMs));
    QCOMPARE(sendToApp(connectEvent(false, 0, 2)), ae::noErr);
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::ScanFinished && c.countOfImgInfoDict() == 4
                                         && !c.isRunningScanThread(); },
                            kLongWaitMs));
    // Any button continues the job on the scan screen, never starts another.
    QCOMPARE(sendToApp(connectEvent(false, 0, 1)), ae::noErr);
    QVERIFY(QTest::qWaitFor([&] { return c.countOfImgInfoDict() == 6 && c.appState() == AppState::ScanFinished
                                         && !c.isRunningScanThread(); },
                            kLongWaitMs));
    QVERIFY(c.tmpCopyJobModel_Scan()->isContinueScan());

    // The same job without more pages: the press does nothing.
    c.answers = {QV_Message::kButton1};
    QTest::mouseClick(c.scanScreenButton(4041), Qt::LeftButton);
    QCOMPARE(c.appState(), int(AppState::MainTop));
    QCOMPARE(sendToApp(connectEvent(false, 0, 1)), ae::noErr);
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::ScanFinished && c.countOfImgInfoDict() == 2
                                         && !c.isRunningScanThread(); },
                            kLongWaitMs));
    QAbstractButton* scanMore = c.scanScreenButton(4040);
    QVERIFY(scanMore && !scanMore->isEnabled());
    QCOMPARE(sendToApp(connectEvent(false, 0, 1)), ae::noErr);
    QTest::qWait(500);
    QCOMPARE(c.countOfImgInfoDict(), 2);
}

void TestAgentLink::alertOfAButtonEventOutlivesItsSender()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    FakeAgent agent;
    agent.startListening();
    AgentCntlr c;
    c.alertLoopMs = 400;
    launchWithJobs(c, buttonJobs(world));
    // Button 1's job saves into a folder that has gone: the press ends in an error alert,
    // open inside the event's handler while the agent's connection closes.
    QVERIFY(QDir(world.folder(QStringLiteral("job2"))).removeRecursively());
    for (int press = 1; press <= 2; ++press) {
        QCOMPARE(sendToApp(connectEvent(false, 0, 1)), ae::noErr);
        QTRY_COMPARE(c.errors.size(), press);
        QTRY_COMPARE(c.alertsOpen, 0);
    }
    QCOMPARE(c.errors, QStringList(2, QStringLiteral("Err_NotFindSaveFPath")));
    QCOMPARE(c.appState(), int(AppState::MainTop));
    // The link goes on taking events.
    QCOMPARE(sendToApp(connectEvent(false, -1, 0)), ae::noErr);
    QTRY_COMPARE(c.connectStatus(), -1);
}

void TestAgentLink::pressWhileAJobEndsRunsItsJobOnceIdle_data()
{
    QTest::addColumn<QList<quint32>>("presses");
    QTest::addColumn<QList<int>>("filesPerJob");  // of jobs 0, 1, 2 in the end
    QTest::newRow("another job's button") << QList<quint32>{2} << QList<int>{0, 1, 1};
    QTest::newRow("the same job's button") << QList<quint32>{1} << QList<int>{0, 0, 2};
    QTest::newRow("a later press takes the place of the first") << QList<quint32>{1, 2} << QList<int>{0, 1, 1};
}

// Button 1's job delivers its file; a press comes while the file reaches the disk (held
// there): it waits, and its job runs once the first one is done, in place of the first
// job's complete window.
void TestAgentLink::pressWhileAJobEndsRunsItsJobOnceIdle()
{
    QFETCH(QList<quint32>, presses);
    QFETCH(QList<int>, filesPerJob);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    FakeAgent agent;
    agent.startListening();
    AgentCntlr c;
    QList<JobModelPtr> jobs = buttonJobs(world);
    jobs[1]->setIsImageProcess(false);  // button 2 runs through to its file too
    launchWithJobs(c, jobs);
    StandardErrorCapture err;
    synccalls::take();
    synccalls::holdSyncsOf(QStringLiteral(".png"));
    struct Release {
        ~Release() { synccalls::release(); }
    } releaseAtEnd;

    QCOMPARE(sendToApp(connectEvent(false, 0, 1)), ae::noErr);
    QVERIFY(QTest::qWaitFor([&] { return synccalls::isHolding() || c.states().contains(AppState::OutputComplete); },
                            kLongWaitMs));
    QVERIFY(synccalls::isHolding());
    QCOMPARE(c.appState(), int(AppState::OutputDeliver));
    for (quint32 press : presses) {
        QCOMPARE(sendToApp(connectEvent(false, 0, press)), ae::noErr);
        QCOMPARE(sendToApp(connectEvent(false, 0, 0)), ae::noErr);  // let go
    }
    const QString held = VynLocalizedString(QStringLiteral("ScanState_BtnHeld"));
    QTRY_COMPARE(progressLine(c), held);
    QCOMPARE(c.appState(), int(AppState::OutputDeliver));
    QVERIFY(err.lines().filter(QStringLiteral("its job starts once that one is done")).size() >= 1);

    c.clearStates();
    synccalls::release();
    QVERIFY(QTest::qWaitFor([&] {
        return c.states().count(AppState::OutputComplete) == 2 && c.appState() == AppState::MainTop
               && !c.isRunningScanThread();
    }, kLongWaitMs));
    for (int i = 0; i < jobs.size(); ++i)
        QCOMPARE(filesIn(world.folder(QStringLiteral("job%1").arg(i))).size(), filesPerJob.at(i));
    QCOMPARE(withoutOptional(c.states()),
             (QList<int>{AppState::OutputComplete, AppState::MainTop, AppState::ScanStarted, AppState::Transferring,
                         AppState::ScanFinished, AppState::OutputStarted, AppState::OutputDeliver,
                         AppState::OutputComplete, AppState::MainTop}));
    // The one complete window is the second job's, after its end: the first job's did not
    // open over the second scan.
    QVERIFY(QTest::qWaitFor([&] { return c.msAtCompleteWindow() >= 0; }, kLongWaitMs));
    QVERIFY(c.msAtCompleteWindow() >= c.msAtState(AppState::OutputComplete));
    QCOMPARE(c.completeWindows, 1);
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.alerts, QStringList());
}

void TestAgentLink::pressThatStartsNothingIsSaid_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("during a scan") << "scan";
    QTest::newRow("while an editing job waits for Finish") << "finish";
    QTest::newRow("during a scan, the window hidden") << "hidden scan";
}

void TestAgentLink::pressThatStartsNothingIsSaid()
{
    QFETCH(QString, when);
    ScanWorld world;
    const bool isScan = when.endsWith(QLatin1String("scan"));
    // A scan that goes on for as long as the test needs it to: each sheet waits.
    QVERIFY(world.scanner(isScan ? QJsonObject{{QStringLiteral("sheets"), 2}, {QStringLiteral("page_delay_ms"), 4000}}
                                 : QJsonObject{{QStringLiteral("sheets"), 2}}));
    FakeAgent agent;
    agent.startListening();
    AgentCntlr c;
    QList<JobModelPtr> jobs = buttonJobs(world);
    launchWithJobs(c, jobs);

    // Button 1 runs through to its file; button 2 keeps its pages on screen for editing.
    QCOMPARE(sendToApp(connectEvent(false, 0, isScan ? 1 : 2)), ae::noErr);
    if (isScan) {
        QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::Transferring; }, kLongWaitMs));
        if (when.startsWith(QLatin1String("hidden"))) {
            c.mainWindow()->hide();
            c.processWindow()->hide();
        }
    } else {
        QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::ScanFinished && c.countOfImgInfoDict() == 2
                                             && !c.isRunningScanThread(); },
                                kLongWaitMs));
    }
    const int started = int(c.states().count(AppState::ScanStarted));
    QCOMPARE(sendToApp(connectEvent(false, 0, isScan ? 2 : 1)), ae::noErr);
    QCOMPARE(sendToApp(connectEvent(false, 0, 0)), ae::noErr);
    const QString key = isScan ? QStringLiteral("ScanState_BtnDuringScan") : QStringLiteral("ScanState_BtnPagesWait");
    if (when == "scan")
        QTRY_COMPARE(progressLine(c), VynLocalizedString(key));
    else if (when == "finish")
        QTRY_COMPARE(scanScreenLine(c), VynLocalizedString(key));
    else
        QTRY_COMPARE(c.alerts, QStringList{key});

    if (isScan) {
        QVERIFY(QTest::qWaitFor([&] { return c.states().contains(AppState::OutputComplete)
                                             && c.appState() == AppState::MainTop && !c.isRunningScanThread(); },
                                kLongWaitMs));
        QCOMPARE(filesIn(world.folder(QStringLiteral("job2"))).size(), 2);
    } else {
        QCOMPARE(c.appState(), int(AppState::ScanFinished));
        QCOMPARE(c.countOfImgInfoDict(), 2);
    }
    // Said once, and nothing started.
    QCOMPARE(int(c.states().count(AppState::ScanStarted)), started);
    QCOMPARE(filesIn(world.folder(QStringLiteral("job1"))).size(), 0);
    if (when.startsWith(QLatin1String("hidden")))
        QCOMPARE(c.alerts, QStringList{key});
    else
        QCOMPARE(c.alerts, QStringList());
}

void TestAgentLink::pressAfterTheLogOutSignalStartsNoScan_data()
{
    QTest::addColumn<bool>("isDuringDelivery");
    QTest::newRow("on the main screen") << false;
    // Held while the delivery ends: the signal comes before the run is over.
    QTest::newRow("held while a delivery ends") << true;
}

void TestAgentLink::pressAfterTheLogOutSignalStartsNoScan()
{
    QFETCH(bool, isDuringDelivery);
    AppMainCntlr::setIsQuitApp(false);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 3}}));
    FakeAgent agent;
    agent.startListening();
    AgentCntlr c;
    c.setSessionEndWaitMs(0);
    QList<JobModelPtr> jobs = buttonJobs(world);
    launchWithJobs(c, jobs);
    StandardErrorCapture err;
    struct Release {
        ~Release() { synccalls::release(); }
    } releaseAtEnd;

    ae::AppleEvent reply;
    if (isDuringDelivery) {
        synccalls::take();
        synccalls::holdSyncsOf(QStringLiteral(".png"));
        QCOMPARE(sendToApp(connectEvent(false, 0, 1)), ae::noErr);
        QVERIFY(QTest::qWaitFor([&] { return synccalls::isHolding() || c.states().contains(AppState::OutputComplete); },
                                kLongWaitMs));
        QVERIFY(synccalls::isHolding());
        c.handleConnectInfo(connectEvent(false, 0, 1), reply);
        c.terminateBySession();
        synccalls::release();
    } else {
        // The signal and the press in one turn of the loop: the quit has begun, not ended.
        c.terminateBySession();
        c.handleConnectInfo(connectEvent(false, 0, 1), reply);
        QVERIFY(!c.tmpCopyJobModel_Scan());
    }
    QVERIFY(QTest::qWaitFor([&] { return c.exitCalls > 0; }, kLongWaitMs));
    QCOMPARE(c.exitCalls, 1);
    QCOMPARE(int(c.states().count(AppState::ScanStarted)), isDuringDelivery ? 1 : 0);
    QCOMPARE(filesIn(world.folder(QStringLiteral("job2"))).size(), isDuringDelivery ? 3 : 0);
    QCOMPARE(err.lines().filter(QStringLiteral("a press of the scanner's button started no scan")).size(), 1);
}

void TestAgentLink::settingsRequestWritesTheSharedSettings()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    FakeAgent agent;
    agent.startListening();
    AgentCntlr c;
    QList<JobModelPtr> jobs = buttonJobs(world);
    launchWithJobs(c, jobs);
    const QString appID = Bundle::main().bundleIdentifier();
    const QString file = sharedsettings::sharedFilePath(appID);
    QFile::remove(file);

    ae::AppleEvent request(fourCC("mqZK"), fourCC("Data"));
    request.setSendMode(ae::kCanInteract | ae::kWaitReply);
    ae::AppleEvent reply;
    QCOMPARE(sendToApp(request, &reply), ae::noErr);
    QCOMPARE(reply.param(fourCC("Rtrn"))->bytes.size(), 4);
    QCOMPARE(reply.int32Param(fourCC("Rtrn")), std::optional<qint32>(1));

    const std::optional<QVariantMap> shared = sharedsettings::readFile(file);
    QVERIFY(shared);
    const PrefsModelPtr prefs = c.prefsModel();
    const QVariantMap expected{{QStringLiteral("ZK_IsInitialized"), true},
                               {QStringLiteral("ZK_IsModal"), false},
                               {QStringLiteral("ZK_AppState"), plist::intValue(0)},
                               {QStringLiteral("ZK_IsResiding"), prefs->isVYNResiding()},
                               {QStringLiteral("ZK_StartAppPlugInScn"), prefs->isShowPlugInScan()}};
    QCOMPARE(shared->keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(plist::toInt(shared->value(it.key())), plist::toInt(it.value()));
    const QByteArray stored = UserDefaults::standard().objectForKey(QStringLiteral("ZK_AppSetting")).toByteArray();
    QCOMPARE(sharedsettings::decode(stored), shared);

    // The settings describe the moment of the request: on the scan screen, its state.
    QVERIFY(c.clickJob(1));
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::ScanFinished; }, kLongWaitMs));
    QCOMPARE(sendToApp(request, &reply), ae::noErr);
    QCOMPARE(plist::toInt(sharedsettings::readFile(file)->value(QStringLiteral("ZK_AppState"))),
             std::optional<qint64>(103));
}

void TestAgentLink::sharedSettingsLeaveWhatIsNoFileAsItIs_data()
{
    specialfiles::addRows();
}

// Whatever stands at the shared settings' name that is not a file, or a link to one, is
// left as it is: the request is answered, the copy is not saved, and that is said.
void TestAgentLink::sharedSettingsLeaveWhatIsNoFileAsItIs()
{
    QFETCH(int, kind);
    QFETCH(bool, throughLink);
    ScanWorld world;
    FakeAgent agent;
    agent.startListening();
    AgentCntlr c;
    launchWithJobs(c, buttonJobs(world));
    const QString file = sharedsettings::sharedFilePath(Bundle::main().bundleIdentifier());
    QFile::remove(file);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QString node;
    PLACE_SPECIAL_FILE(kind, throughLink, file, elsewhere.path(), node);
    const auto removeNode = qScopeGuard([&] { QFile::remove(file); });

    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("The agent's copy of the application's state was not saved to ") + file
                                    + QStringLiteral(": ")
                                    + errordetail::causeText(QStringLiteral("ErrCause_NotRegularFile"))
                                    + QStringLiteral("; the agent keeps the copy saved before.")));
    ae::AppleEvent request(fourCC("mqZK"), fourCC("Data"));
    request.setSendMode(ae::kCanInteract | ae::kWaitReply);
    ae::AppleEvent reply;
    QCOMPARE(sendToApp(request, &reply), ae::noErr);
    QCOMPARE(reply.int32Param(fourCC("Rtrn")), std::optional<qint32>(1));
    QVERIFY(specialfiles::isStill(specialfiles::Kind(kind), node));
    QCOMPARE(specialfiles::isLink(file), throughLink);
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             throughLink ? QStringList{"node"} : QStringList());
    QCOMPARE(QDir(QFileInfo(file).absolutePath())
                 .entryList({"." + QFileInfo(file).fileName() + "*"}, QDir::AllEntries | QDir::System | QDir::Hidden),
             QStringList());
}

void TestAgentLink::windowAndAboutAndQuitEvents()
{
    ScanWorld world;
    FakeAgent agent;
    agent.startListening();
    AgentCntlr c;
    launchWithJobs(c, buttonJobs(world));
    c.mainWindow()->hide();

    const auto event = [](const char (&id)[5], qint32 parm, bool wait) {
        ae::AppleEvent e(fourCC("mqZK"), fourCC(id));
        e.setSendMode(ae::kCanInteract | (wait ? ae::kWaitReply : ae::kNoReply));
        e.setInt32(fourCC("Parm"), parm);
        return e;
    };
    QCOMPARE(sendToApp(event("actW", 0, false)), ae::noErr);
    QTest::qWait(200);
    QVERIFY(!c.mainWindow()->isVisible());
    QCOMPARE(sendToApp(event("actW", 1, false)), ae::noErr);
    QTRY_VERIFY(c.mainWindow()->isVisible());

    ae::AppleEvent reply;
    QCOMPARE(sendToApp(event("verI", 0, true), &reply), ae::noErr);
    QCOMPARE(c.aboutCalls, 0);
    QCOMPARE(sendToApp(event("verI", 1, true), &reply), ae::noErr);
    QCOMPARE(c.aboutCalls, 1);

    ae::AppleEvent quit(fourCC("aevt"), fourCC("quit"));
    quit.setSendMode(ae::kCanInteract | ae::kNoReply);
    QCOMPARE(sendToApp(quit), ae::noErr);
    QTRY_COMPARE(c.exitCalls, 1);
}

// The agent's quit is one the user asked for, from its menu: settings it cannot save are said.
void TestAgentLink::agentQuitThatCannotSaveTheSettingsSaysSo()
{
    ScanWorld world;
    FakeAgent agent;
    agent.startListening();
    AgentCntlr c;
    launchWithJobs(c, buttonJobs(world));
    QVERIFY(c.agentEndpoint());

    ae::AppleEvent quit(fourCC("aevt"), fourCC("quit"));
    quit.setSendMode(ae::kCanInteract | ae::kNoReply);
    {
        FileSizeLimit full(0);
        QVERIFY(full.isOk());
        QCOMPARE(sendToApp(quit), ae::noErr);
        QTRY_COMPARE(c.exitCalls, 1);
    }
    QCOMPARE(c.alerts, QStringList{QStringLiteral("Err_SettingsNotSavedAtQuit")});
    // Nothing the agent sends from then on reaches the torn-down application.
    QVERIFY(!c.agentEndpoint());
}

void TestAgentLink::agentThatNeverAnswersLeavesNoLink()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    FakeAgent agent(false);
    agent.startListening();
    AgentCntlr c;
    QElapsedTimer t;
    t.start();
    launchWithJobs(c, buttonJobs(world));
    QVERIFY2(t.elapsed() >= AppMainCntlr::kAgentAnswerWaitMs - 500, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(agent.checkStatusCount(), 1);
    QCOMPARE(c.targetDescForAE(), QString());
    QVERIFY(!c.agentEndpoint());
    QCOMPARE(c.launchType(), 0);
    // The handshake itself waits its one wait, not a second one (timed apart from the
    // launch, whose length a loaded machine stretches; the bound leaves it a whole wait).
    QCOMPARE(c.launched.size(), 1);
    t.start();
    c.sendAEToTolvaApp(c.launched.constFirst());
    const qint64 waited = t.elapsed();
    QVERIFY2(waited >= AppMainCntlr::kAgentAnswerWaitMs - 500 && waited < 2 * AppMainCntlr::kAgentAnswerWaitMs,
             qPrintable(QString::number(waited)));
    QCOMPARE(c.targetDescForAE(), QString());

    // Without the link nothing is sent and nothing is received.
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.msAtCompleteWindow() >= 0; }, kLongWaitMs));
    QCOMPARE(agent.timr(), QList<qint32>());
    QCOMPARE(sendToApp(connectEvent(false, 0, 1)), ae::procNotFound);
}

void TestAgentLink::agentOfAnotherSessionIsNotWaitedFor()
{
    // The agent runs (launchTaskApp finds it) but has no end in this session's run-time
    // folder: the window comes without the handshake's long wait, and without a link.
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    QVERIFY(!QFileInfo::exists(ae::AEEndpoint::socketPathFor(agentIdentifier())));
    AgentCntlr c;
    launchWithJobs(c, buttonJobs(world));
    QCOMPARE(c.launched.size(), 1);
    QCOMPARE(c.targetDescForAE(), QString());
    QVERIFY(!c.agentEndpoint());
    // The handshake, timed apart from the launch (whose length a loaded machine stretches):
    // not the wait for an agent of this session's link (the bound leaves the short wait
    // all the rest of it).
    QElapsedTimer t;
    t.start();
    c.sendAEToTolvaApp(c.launched.constFirst());
    const qint64 waited = t.elapsed();
    QVERIFY2(waited < AppMainCntlr::kAgentAnswerWaitMs, qPrintable(QString::number(waited)));
    QCOMPARE(c.targetDescForAE(), QString());
}

void TestAgentLink::startedAgentThatEndsIsNotWaitedFor()
{
    // A broken install: the bundle's agent ends at once. The application starts it itself,
    // and its handshake ends with it instead of waiting for an answer that cannot come.
    ScanWorld world;
    const QString app = world.dir.filePath(QStringLiteral("Vynalis.app"));
    const QString contents = app + QStringLiteral("/Contents");
    QVERIFY(QDir().mkpath(contents));
    const QDir real(QStringLiteral(VYN_TEST_BUNDLE) + QStringLiteral("/Contents"));
    for (const QString& entry : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (entry != QLatin1String("SharedSupport"))
            QVERIFY(QFile::link(real.filePath(entry), contents + QLatin1Char('/') + entry));
    const QString agent = contents + QStringLiteral("/SharedSupport/TolvaApp.app/Contents");
    QVERIFY(QDir().mkpath(agent + QStringLiteral("/bin")));
    QVERIFY(QFile::copy(QStringLiteral(VYN_TEST_AGENT_BUNDLE) + QStringLiteral("/Contents/Info.plist"),
                        agent + QStringLiteral("/Info.plist")));
    const QString ran = world.dir.filePath(QStringLiteral("agent-ran"));
    const QString script = agent + QStringLiteral("/bin/TolvaApp");
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(ran) + "'\nexit 1\n");
    }
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    Bundle::setMainBundlePath(app);
    QVERIFY(!QFileInfo::exists(ae::AEEndpoint::socketPathFor(agentIdentifier())));

    // Raised when the launch is still waiting near the end of the handshake's wait for an
    // answer (well past what a loaded machine needs for the launch itself).
    std::mutex lock;
    std::condition_variable launched;
    bool isLaunched = false;
    bool isStillWaiting = false;
    std::thread watch([&] {
        std::unique_lock<std::mutex> lk(lock);
        if (!launched.wait_for(lk, std::chrono::milliseconds(AppMainCntlr::kAgentAnswerWaitMs - 1000),
                               [&] { return isLaunched; }))
            isStillWaiting = true;
    });
    class RealAgentStart : public ScanCntlr {
    public:
        bool launchTaskApp(const QString& path) override { return AppMainCntlr::launchTaskApp(path); }
    } c;
    c.init();
    {
        std::lock_guard<std::mutex> g(lock);
        isLaunched = true;
    }
    launched.notify_all();
    watch.join();

    // The agent was started and had ended when the handshake gave up.
    QFile marker(ran);
    QVERIFY(marker.open(QIODevice::ReadOnly));
    const qint64 pid = marker.readAll().trimmed().toLongLong();
    QVERIFY(pid > 0);
    QVERIFY(!processes::isRunning(pid));
    QVERIFY(!isStillWaiting);
    QCOMPARE(c.targetDescForAE(), QString());
    QVERIFY(!c.agentEndpoint());
    QCOMPARE(c.launchType(), 0);
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
}

QTEST_MAIN(TestAgentLink)
#include "tst_agentlink.moc"
