// The agent's polling, its reaction to each change, the drain at start, the launch of the
// application and the handshake, pause and resume, and the binding to the virtual scanner.
#include "AgentFixture.h"
#include "FakeWorld.h"

#include "AEEndpoint.h"
#include "AEFrameReader.h"
#include "Bundle.h"
#include "SenderProcess.h"
#include "TolvaAppCntlr.h"
#include "TolvaApp_Utility.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace agenttest;
using ae::fourCC;

namespace {
const ae::FourCC kEvQP = fourCC("evQP");
const ae::FourCC kMqZK = fourCC("mqZK");
const ae::FourCC kCnct = fourCC("Cnct");
// The same key means different things by event: in Cnct it carries the connection status, in Timr
// it carries the pause switch, where 1 lets polling go on and the other tested values stop it.
const ae::FourCC kParm = fourCC("Parm");
const ae::FourCC kPmSt = fourCC("PmSt");
const ae::FourCC kPmLa = fourCC("PmLa");
const ae::FourCC kRtrn = fourCC("Rtrn");

using Answers = QList<QPair<qint32, quint32>>;

// The CheckStatusReply of a reply: [launch type, data], or [-99, -99] when unreadable.
QPair<qint64, qint64> launchOf(const ae::AppleEvent& reply)
{
    // The missing parameter is tested first because the later conditions dereference it. A reply
    // with the wrong type, or without the XML start, counts as unreadable before any parsing is
    // tried.
    const auto d = reply.param(kRtrn);
    if (!d || d->type != ae::typeAppParameters || !d->bytes.startsWith("<?xml"))
        return {-99, -99};
    const auto v = plist::fromData(d->bytes);
    // Exactly two entries are required, so an extra key fails the comparison just as a missing one
    // does.
    if (!v || plist::kindOf(*v) != plist::Kind::Dict || v->toMap().size() != 2)
        return {-99, -99};
    const QVariantMap m = v->toMap();
    // A key that is absent reads as -99, a value no data row expects, so it cannot pass for a real
    // 0 or -1.
    return {plist::readInt(m, "VYNCom_LaunchType", -99), plist::readInt(m, "VYNCom_DataForScan", -99)};
}

// The application's end of the link, on its own thread as in its own process.
class AppPeer : public QThread {
public:
    QString agentId;
    ae::AppleEvent event;
    // Atomic because the test thread polls it while run() is still working.
    std::atomic<bool> done{false};
    std::atomic<int> result{1};
    ae::AppleEvent reply;
    void run() override
    {
        // The reply buffer is passed only for an event that asks for an answer; otherwise reply
        // keeps its empty default.
        result = ae::AEEndpoint::send(agentId, event, event.wantsReply() ? &reply : nullptr, 5000);
        // Set last, so a test that sees it true knows that send() has returned and its result is
        // stored.
        done = true;
    }
};

}  // namespace

// Each test builds a fresh controller on a FakeWorld, which supplies the scanner answers, clock,
// launches, alerts and outgoing events and records them for checking. Most tests drive the
// controller by calling its handlers and ticks directly; those about the event link send real
// events from another thread or process. The fake install is shared by all tests, so a test that
// changes it has to put it back.
class TestAgentPolling : public QObject {
    Q_OBJECT

    QTemporaryDir mDir;
    FakeInstall mInstall;
    std::unique_ptr<FakeWorld> mWorld;
    // Declared after mWorld and so destroyed before it: the controller works through services that
    // the world handed out.
    std::unique_ptr<TolvaAppCntlr> mCntlr;

    // Brings up a new controller in a new world; init() already drains the scanner, so the first
    // answers are used up here and not at the first tick. The default is a reachable scanner with
    // no button pressed and a clock that stands still. The returned reference is good only until
    // the next start() or cleanup().
    TolvaAppCntlr& start(const Answers& answers = {{0, 0}}, qint64 clockStep = 0)
    {
        // The old controller goes before its world is replaced, since it still holds that world's
        // services.
        mCntlr.reset();
        mWorld = std::make_unique<FakeWorld>();
        mWorld->answers = answers;
        mWorld->clockStepPerCall = clockStep;
        mCntlr = std::make_unique<TolvaAppCntlr>(mWorld->services());
        mCntlr->init();
        return *mCntlr;
    }

    // Performs the application's CkSt request by calling the handler directly, without the link.
    // It needs a controller from start(), and leaves the agent taking the application for open
    // with polling running.
    ae::AppleEvent handshake()
    {
        // The process must count as running, or the next checkMainAppProcess() would treat the
        // application as ended.
        mWorld->appProcessRunning = true;
        ae::AppleEvent check(kEvQP, fourCC("CkSt")), reply;
        check.setSendMode(ae::kCanInteract | ae::kWaitReply);
        mCntlr->handleCheckStatus(check, reply);
        return reply;
    }

    // Returns once the peer's send has ended. For an event without kWaitReply this does not mean
    // the agent has handled it, so callers then wait with QTRY; with kWaitReply the effect can be
    // checked at once.
    void sendFromApp(ae::AppleEvent event)
    {
        AppPeer peer;
        peer.agentId = mInstall.agentId;
        peer.event = event;
        peer.start();
        // QTRY_VERIFY runs the event loop while it waits, which is what lets the agent on this
        // thread receive the event.
        QTRY_VERIFY(peer.done);
        peer.wait();
        QCOMPARE(peer.result.load(), ae::noErr);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(mInstall.make(mDir.path() + "/install"));
        // The test program stands in for the agent: the application is looked up starting from the
        // main bundle, so this has to point at the installed agent before any lookup.
        Bundle::setMainBundlePath(mInstall.agentPath);
        QCOMPARE(TolvaApp_Utility::getMainAppPath(), mInstall.appPath);
    }

    void cleanup()
    {
        // The controller is dropped first because it uses the world's services.
        mCntlr.reset();
        mWorld.reset();
        // Some tests move the main bundle or alter its Info.plist; setting the path again keeps
        // that from reaching the next test.
        Bundle::setMainBundlePath(mInstall.agentPath);
        // init() leaves a login item behind when no settings exist, and applicationEnd counts
        // these files from a fresh start.
        clearAutostart();
    }

    // Each row gives a stored state, a new reading and the expected reaction. Status -1 means
    // unreachable and is the only one here with icon 1. Start on connect launches only on the step
    // from -1 to 0: the rows 0 to 5 and 5 to 0 launch nothing even with the setting on.
    void tickReactsToEachChange_data()
    {
        QTest::addColumn<bool>("appOpen");
        QTest::addColumn<bool>("startOnConnect");
        QTest::addColumn<int>("prevStatus");
        QTest::addColumn<uint>("prevBits");
        QTest::addColumn<int>("status");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<bool>("forwarded");
        QTest::addColumn<bool>("launched");
        QTest::addColumn<int>("icon");

        QTest::newRow("same state: nothing") << false << true << 0 << 0u << 0 << 0u << false << false << 0;
        QTest::newRow("same state while open: nothing") << true << false << -1 << 0u << -1 << 0u << false << false << 1;
        QTest::newRow("press while closed launches") << false << false << 0 << 0u << 0 << 2u << false << true << 0;
        QTest::newRow("press while open is forwarded") << true << false << 0 << 0u << 0 << 2u << true << false << 0;
        QTest::newRow("release while open is forwarded") << true << false << 0 << 2u << 0 << 0u << true << false << 0;
        QTest::newRow("release while closed: nothing") << false << false << 0 << 2u << 0 << 0u << false << false << 0;
        QTest::newRow("plugged in, start on connect") << false << true << -1 << 0u << 0 << 0u << false << true << 0;
        QTest::newRow("plugged in, setting off: icon only") << false << false << -1 << 0u << 0 << 0u << false << false << 0;
        QTest::newRow("unplugged while closed: icon only") << false << true << 0 << 0u << -1 << 0u << false << false << 1;
        QTest::newRow("0 to 5 while closed: stored only") << false << true << 0 << 0u << 5 << 0u << false << false << 0;
        QTest::newRow("5 to 0, start on connect: no launch") << false << true << 5 << 0u << 0 << 0u << false << false << 0;
        QTest::newRow("unplugged while open is forwarded") << true << false << 0 << 0u << -1 << 0u << true << false << 1;
        // 65535 has the same low 16 bits as -1 but must not be taken for it: the icon stays 0 and
        // the value is forwarded unchanged.
        QTest::newRow("status 65535 while open") << true << false << 0 << 0u << 65535 << 0u << true << false << 0;
    }

    // Sets up the previous state, clears the world's records, then feeds one new reading to
    // checkScannerAction() and compares what was sent, launched and stored.
    void tickReactsToEachChange()
    {
        QFETCH(bool, appOpen);
        QFETCH(bool, startOnConnect);
        QFETCH(int, prevStatus);
        QFETCH(uint, prevBits);
        QFETCH(int, status);
        QFETCH(uint, bits);
        QFETCH(bool, forwarded);
        QFETCH(bool, launched);
        QFETCH(int, icon);

        // The drain stores the previous status from this answer. It cannot store previous bits,
        // because it ends with the button status at 0, so these are fed in separately below.
        TolvaAppCntlr& c = start({{prevStatus, 0}});
        c.createCustomMenuItem(QVariantMap{{sharedsettings::kStartAppPlugInScnKey, startOnConnect}}, false);
        if (appOpen)
            handshake();
        if (prevBits)
            c.checkScannerAction(prevStatus, prevBits);
        // Setting up the previous bits may itself have launched the application, as in the row
        // "release while closed", where bits 2 arrive first. Those records must not be counted as
        // the reaction under test.
        mWorld->forget();

        c.checkScannerAction(status, bits);
        const QList<ae::AppleEvent> cnct = mWorld->sentOf(kMqZK, kCnct);
        QCOMPARE(cnct.size(), forwarded ? 1 : 0);
        // For the row "press while open" the event carries Parm 0, PmSt 2 and PmLa 1. It asks for
        // no reply, so the agent does not wait on the application during a tick.
        if (forwarded) {
            QCOMPARE(mWorld->sentTargets.first(), mInstall.appId);
            QCOMPARE(cnct.first().param(kParm)->type, ae::typeSInt32);
            QCOMPARE(cnct.first().int32Param(kParm).value(), status);
            // The bits travel as a signed 32-bit value and are turned back to unsigned before the
            // comparison.
            QCOMPARE(quint32(cnct.first().int32Param(kPmSt).value()), bits);
            QCOMPARE(cnct.first().int32Param(kPmLa).value(), 1);
            QVERIFY(!cnct.first().wantsReply());
        }
        QCOMPARE(mWorld->launches, launched ? 1 : 0);
        // Status and bits are stored in every row, also when nothing is sent or launched;
        // otherwise the same reading would count as a change again at the next tick.
        QCOMPARE(c.connectErr(), status);
        QCOMPARE(c.buttonStatus(), quint32(bits));
        QCOMPARE(c.statusIconIndex(), icon);
        QCOMPARE(mWorld->alerts, 0);
    }

    // The drain reads until no button bit is left, but gives up after a number of calls or a span
    // of time. The last answer in a list repeats, which is how the single {0, 8} can feed 21
    // calls.
    void drainDropsLatchedPresses_data()
    {
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<qint64>("clockStep");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("connectErr");

        QTest::newRow("nothing latched") << Answers{{0, 0}} << qint64(0) << 1 << 0;
        QTest::newRow("one latched press") << Answers{{0, 4}, {0, 0}} << qint64(0) << 2 << 0;
        QTest::newRow("stuck button: 21 calls") << Answers{{0, 8}} << qint64(0) << 21 << 0;
        // The clock moves on by 1000 per call, so time ends this drain at 4 calls, long before the
        // limit of 21.
        QTest::newRow("slow scanner: past 3 s") << Answers{{0, 8}} << qint64(1000) << 4 << 0;
        QTest::newRow("unreachable scanner") << Answers{{-1, 0}} << qint64(0) << 1 << -1;
        // The status kept is that of the last call: 7, 7, 3 leaves 3.
        QTest::newRow("status passed on") << Answers{{7, 1}, {7, 1}, {3, 0}} << qint64(0) << 3 << 3;
    }

    // Everything is checked straight after start(), since the drain runs within init(). Whatever
    // was read, the button status ends at 0 and nothing is launched, so a press made before the
    // agent ran has no effect.
    void drainDropsLatchedPresses()
    {
        QFETCH(Answers, answers);
        QFETCH(qint64, clockStep);
        QFETCH(int, calls);
        QFETCH(int, connectErr);
        TolvaAppCntlr& c = start(answers, clockStep);
        QCOMPARE(mWorld->scannerCalls, calls);
        QCOMPARE(c.connectErr(), connectErr);
        QCOMPARE(c.buttonStatus(), 0u);
        QCOMPARE(c.statusIconIndex(), connectErr == -1 ? 1 : 0);
        QCOMPARE(mWorld->launches, 0);
    }

    void firstTickAfterDrain()
    {
        // A latched press is gone after the drain; a stuck one shows at the first tick.
        TolvaAppCntlr& c = start({{0, 4}, {0, 0}});
        c.checkConnectStatus();
        QCOMPARE(mWorld->launches, 0);

        // This call destroys the first controller, so c must not be used from here on. The drain
        // gives up on the stuck bit 8 and stores 0; the next tick reads 8, sees a change and
        // launches.
        TolvaAppCntlr& stuck = start({{0, 8}});
        stuck.checkConnectStatus();
        QCOMPARE(mWorld->launches, 1);
        QCOMPARE(stuck.buttonStatus(), 8u);
    }

    // With no button stored the reply is type 0 and the connection status as data; with a button
    // it is type 2 and the bits. Bits held while the status is -1 give type 2 with data 0.
    void handshakeReportsWhyTheAppStarted_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<qint64>("launchType");
        QTest::addColumn<qint64>("data");

        QTest::newRow("started by the user, connected") << 0 << 0u << qint64(0) << qint64(0);
        QTest::newRow("started by the user, unreachable") << -1 << 0u << qint64(0) << qint64(-1);
        QTest::newRow("other status passed on") << 5 << 0u << qint64(0) << qint64(5);
        QTest::newRow("started by a button") << 0 << 2u << qint64(2) << qint64(2);
        QTest::newRow("button while unreachable") << -1 << 2u << qint64(2) << qint64(0);
        // 0x80000001 must come back as 2147483649. Passing through a signed 32-bit value on the
        // way would make it negative.
        QTest::newRow("high bits stay unsigned") << 0 << 0x80000001u << qint64(2) << qint64(0x80000001u);
    }

    // Without bits the handshake meets an application the agent did not launch; with bits the
    // press launches it first. Both paths must end with the application open, polling on and no
    // launch pending.
    void handshakeReportsWhyTheAppStarted()
    {
        QFETCH(int, status);
        QFETCH(uint, bits);
        QFETCH(qint64, launchType);
        QFETCH(qint64, data);
        TolvaAppCntlr& c = start({{status, 0}});
        if (bits) {
            c.checkScannerAction(status, bits);
            QCOMPARE(mWorld->launches, 1);
            // A launch stops polling, so the bits that caused it cannot be overwritten by a later
            // reading before the handshake reports them.
            QVERIFY(!c.isTimerRunning());
        }
        const ae::AppleEvent first = handshake();
        QCOMPARE(launchOf(first), qMakePair(launchType, data));
        QVERIFY(c.openAppStatus());
        QVERIFY(c.isTimerRunning());
        QVERIFY(!c.isLaunchPending());
        // No tick between: the same answer again; the bits are not cleared by it.
        QCOMPARE(launchOf(handshake()), qMakePair(launchType, data));
        QCOMPARE(c.buttonStatus(), quint32(bits));
    }

    // Runs the handshake and the pause through the agent's real endpoint, where the other tests
    // mostly call the handlers directly, and checks that the endpoint filters on the sender's
    // user.
    void handshakeAndPauseOverTheEventLink()
    {
        TolvaAppCntlr& c = start({{0, 0}});
        // Status 0 with bits 2 starts the application, which is why the reply further down must
        // read type 2, data 2.
        c.checkScannerAction(0, 2);
        mWorld->appProcessRunning = true;

        AppPeer peer;
        peer.agentId = mInstall.agentId;
        peer.event = ae::AppleEvent(kEvQP, fourCC("CkSt"));
        peer.event.setSendMode(ae::kCanInteract | ae::kWaitReply);
        peer.start();
        QTRY_VERIFY(peer.done);
        peer.wait();
        QCOMPARE(peer.result.load(), ae::noErr);
        QCOMPARE(launchOf(peer.reply), qMakePair(qint64(2), qint64(2)));
        QVERIFY(c.openAppStatus());

        ae::AppleEvent pause(kEvQP, fourCC("Timr"));
        pause.setInt32(kParm, 0);
        sendFromApp(pause);
        // The pause was sent without asking for a reply, so the agent may handle it only after
        // sendFromApp() has returned.
        QTRY_VERIFY(!c.isValidWatchingDeviceBtn());

        // Another user's process is refused by the link itself.
        c.endpoint()->setAllowedPeerUid(getuid() + 4242);
        ae::AppleEvent resume(kEvQP, fourCC("Timr"));
        resume.setInt32(kParm, 1);
        AppPeer stranger;
        stranger.agentId = mInstall.agentId;
        stranger.event = resume;
        stranger.start();
        QTRY_VERIFY(stranger.done);
        stranger.wait();
        // Gives the event loop time to deliver the resume if it had been let in; checking at once
        // would prove nothing.
        QTest::qWait(100);
        QVERIFY(!c.isValidWatchingDeviceBtn());
        c.endpoint()->setAllowedPeerUid(getuid());
        // The same event now takes effect, which shows that the user ID, and not the event's
        // content, held it back before.
        sendFromApp(resume);
        QTRY_VERIFY(c.isValidWatchingDeviceBtn());
    }

    // Among these values only 1 lets polling go on; it is not a test for nonzero, as 2 and -1
    // show.
    void pauseAndResume_data()
    {
        QTest::addColumn<int>("parm");
        QTest::addColumn<bool>("polling");
        QTest::newRow("0 pauses") << 0 << false;
        QTest::newRow("1 resumes") << 1 << true;
        QTest::newRow("2 pauses") << 2 << false;
        QTest::newRow("-1 pauses") << -1 << false;
    }

    void pauseAndResume()
    {
        QFETCH(int, parm);
        QFETCH(bool, polling);
        TolvaAppCntlr& c = start();
        handshake();
        ae::AppleEvent timr(kEvQP, fourCC("Timr")), reply;
        timr.setInt32(kParm, parm);
        c.handleChangeValidWatchingDeviceBtn(timr, reply);
        QCOMPARE(c.isValidWatchingDeviceBtn(), polling);

        mWorld->forget();
        // 16 differs from the stored 0, so a tick that does poll has a change to forward; without
        // one, the zero count of the paused rows would say nothing about the pause.
        mWorld->answers = {{0, 16}};
        c.checkConnectStatus();
        // A paused tick does not call the scanner at all. Reading and discarding would lose a
        // latched press.
        QCOMPARE(mWorld->scannerCalls, polling ? 1 : 0);
        QCOMPARE(mWorld->sentOf(kMqZK, kCnct).size(), polling ? 1 : 0);

        // The pause ends with the application; the next copy starts without it.
        mWorld->appProcessRunning = false;
        // Seeing the process gone closes the application's state and lifts the pause in the same
        // step.
        c.checkMainAppProcess();
        QVERIFY(!c.openAppStatus());
        QVERIFY(c.isValidWatchingDeviceBtn());
        handshake();
        QVERIFY(c.isValidWatchingDeviceBtn());
    }

    void pauseEndsWithTheProcessThatAskedForIt_data()
    {
        QTest::addColumn<bool>("collected");
        // A killed child stays in the process table until its parent collects it, so its process
        // ID still exists in this row. The agent has to count such a process as gone.
        QTest::newRow("killed, not yet collected by its parent") << false;
        QTest::newRow("killed and collected") << true;
    }

    // The application is killed while it opens the scanner: the agent still takes it for
    // open (its end is not seen yet), but the process that asked for the pause is gone.
    void pauseEndsWithTheProcessThatAskedForIt()
    {
        QFETCH(bool, collected);
        TolvaAppCntlr& c = start();
        handshake();
        ae::AppleEvent pause(kEvQP, fourCC("Timr"));
        pause.setInt32(kParm, 0);
        // A real child process is needed here because the agent ties the pause to the process at
        // the other end of the connection, and this one can be killed without ending the test.
        sendertest::SenderProcess sender;
        QVERIFY(sender.start(ae::AEEndpoint::socketPathFor(mInstall.agentId), ae::AEFrameReader::frame(pause.encode())));
        QTRY_VERIFY(!c.isValidWatchingDeviceBtn());
        mWorld->forget();
        mWorld->answers = {{0, 16}};
        c.checkConnectStatus();
        // Shows that the pause holds while its sender lives, so the forwarding further down can
        // only follow from the kill.
        QCOMPARE(mWorld->scannerCalls, 0);

        sender.kill();
        if (collected)
            sender.reap();
        // No tick is called by hand: the agent's own timer has to notice that the sender is gone
        // and poll again, hence the longer time limit.
        QTRY_COMPARE_WITH_TIMEOUT(mWorld->sentOf(kMqZK, kCnct).size(), 1, 10000);
        QCOMPARE(quint32(mWorld->sentOf(kMqZK, kCnct).first().int32Param(kPmSt).value()), 16u);
        QVERIFY(c.isValidWatchingDeviceBtn());
        // The fake world still reports the application as running, so it was not the end of the
        // application that lifted the pause.
        QVERIFY(c.openAppStatus());
    }

    // The first row lets the agent see the paused copy end before the new handshake. In the second
    // the agent still takes the old copy for open when the new one reports.
    void nextCopysHandshakeEndsAPauseLeftBehind_data()
    {
        QTest::addColumn<bool>("endSeen");
        QTest::newRow("end of the paused copy seen") << true;
        QTest::newRow("next copy before its end was seen") << false;
    }

    // The sender of the pause is alive throughout, so its death cannot end the pause; without the
    // handshake doing it, a new copy of the application could inherit a pause it never asked for.
    void nextCopysHandshakeEndsAPauseLeftBehind()
    {
        QFETCH(bool, endSeen);
        TolvaAppCntlr& c = start();
        handshake();
        // Paused by a sender that keeps running (this process).
        ae::AppleEvent pause(kEvQP, fourCC("Timr"));
        pause.setSendMode(ae::kCanInteract | ae::kWaitReply);  // answered once it is handled
        pause.setInt32(kParm, 0);
        sendFromApp(pause);
        QTRY_VERIFY(!c.isValidWatchingDeviceBtn());
        if (endSeen) {
            mWorld->appProcessRunning = false;
            c.checkMainAppProcess();
            QVERIFY(!c.openAppStatus());
            mWorld->appProcessRunning = true;
        }

        ae::AppleEvent check(kEvQP, fourCC("CkSt"));
        check.setSendMode(ae::kCanInteract | ae::kWaitReply);
        // Sent with a reply requested, so the handshake has been handled when this returns and the
        // state can be checked without waiting.
        sendFromApp(check);
        QVERIFY(c.openAppStatus());
        QVERIFY(c.isValidWatchingDeviceBtn());
        mWorld->forget();
        // The tick must both reach the scanner and forward the new bits, which shows that polling
        // really works and not just that the flag is back.
        mWorld->answers = {{0, 16}};
        c.checkConnectStatus();
        QCOMPARE(mWorld->scannerCalls, 1);
        QCOMPARE(mWorld->sentOf(kMqZK, kCnct).size(), 1);
    }

    // With L for kPauseLimitMs, the pause made at 0 still holds at L - 1. A second pause made then
    // holds at L, where the first would have ended, and ends at 2L - 1, exactly L after it began.
    void pauseEndsAfterItsLimit()
    {
        TolvaAppCntlr& c = start();
        handshake();
        ae::AppleEvent pause(kEvQP, fourCC("Timr"));
        pause.setSendMode(ae::kCanInteract | ae::kWaitReply);  // answered once it is handled
        pause.setInt32(kParm, 0);
        sendFromApp(pause);
        QTRY_VERIFY(!c.isValidWatchingDeviceBtn());
        mWorld->forget();
        mWorld->answers = {{0, 16}};
        // The limit is on the controller's clock, not on how long the test takes.
        mWorld->now += TolvaAppCntlr::kPauseLimitMs - 1;
        c.checkConnectStatus();
        QCOMPARE(mWorld->scannerCalls, 0);
        QVERIFY(!c.isValidWatchingDeviceBtn());

        // A new pause starts its own time.
        sendFromApp(pause);
        mWorld->now += 1;
        c.checkConnectStatus();
        QCOMPARE(mWorld->scannerCalls, 0);
        mWorld->now += TolvaAppCntlr::kPauseLimitMs - 1;
        c.checkConnectStatus();
        // The tick that finds the limit reached ends the pause and polls in the same call; no
        // further tick is needed.
        QCOMPARE(mWorld->scannerCalls, 1);
        QCOMPARE(mWorld->sentOf(kMqZK, kCnct).size(), 1);
        QVERIFY(c.isValidWatchingDeviceBtn());
        QVERIFY(c.openAppStatus());
    }

    // While the application is closed, either the event's PmLa flag or the start on connect
    // setting is enough to launch it. While it is open, the event is passed on instead.
    void incomingConnectEvent_data()
    {
        QTest::addColumn<bool>("appOpen");
        QTest::addColumn<bool>("startOnConnect");
        QTest::addColumn<int>("pmLa");
        QTest::addColumn<bool>("forwarded");
        QTest::addColumn<bool>("launched");
        QTest::newRow("closed, flag 0, setting off: nothing") << false << false << 0 << false << false;
        QTest::newRow("closed, flag 1: launch") << false << false << 1 << false << true;
        QTest::newRow("closed, setting on: launch") << false << true << 0 << false << true;
        QTest::newRow("open: forwarded as connected") << true << false << 0 << true << false;
    }

    // Starts from an unreachable scanner and sends no Parm, so the Parm 0 in the forwarded event
    // cannot come from the stored status or from the sender: an event from outside is itself taken
    // as proof of a connection.
    void incomingConnectEvent()
    {
        QFETCH(bool, appOpen);
        QFETCH(bool, startOnConnect);
        QFETCH(int, pmLa);
        QFETCH(bool, forwarded);
        QFETCH(bool, launched);
        TolvaAppCntlr& c = start({{-1, 0}});
        c.createCustomMenuItem(QVariantMap{{sharedsettings::kStartAppPlugInScnKey, startOnConnect}}, false);
        if (appOpen)
            handshake();
        mWorld->forget();
        ae::AppleEvent cnct(kMqZK, kCnct), reply;
        cnct.setInt32(kPmSt, 32);
        cnct.setInt32(kPmLa, pmLa);
        c.handleButtonAction(cnct, reply);
        const auto sent = mWorld->sentOf(kMqZK, kCnct);
        QCOMPARE(sent.size(), forwarded ? 1 : 0);
        if (forwarded) {
            QCOMPARE(sent.first().int32Param(kParm).value(), 0);
            QCOMPARE(sent.first().int32Param(kPmSt).value(), 32);
            QCOMPARE(c.buttonStatus(), 32u);
        } else {
            QCOMPARE(c.buttonStatus(), 0u);  // not kept: the handshake reports a plain start
        }
        QCOMPARE(mWorld->launches, launched ? 1 : 0);
    }

    // Follows a launch from start to handshake: polling stops, the launch stays pending, and the
    // handshake turns both round.
    void launchStopsPollingUntilTheHandshake()
    {
        TolvaAppCntlr& c = start();
        QVERIFY(c.isTimerRunning());
        QVERIFY(c.launchMainApp());
        QVERIFY(!c.isTimerRunning());
        QVERIFY(c.isLaunchPending());
        QVERIFY(!c.openAppStatus());
        // The watch keeps waiting while the process runs and the time is not up.
        mWorld->now += TolvaAppCntlr::kHandshakeWaitMs - 1;
        c.checkMainAppProcess();
        QVERIFY(!c.isTimerRunning());
        handshake();
        QVERIFY(c.isTimerRunning());
        // Open: a launch does nothing more.
        QVERIFY(c.launchMainApp());
        // The count is still 1 although launchMainApp() was called twice and returned true both
        // times.
        QCOMPARE(mWorld->launches, 1);
        QVERIFY(c.isTimerRunning());
    }

    // A failed launch must not leave the agent waiting for a handshake that cannot come: polling
    // goes on and nothing is pending.
    void failedLaunchAlertsAndResumes()
    {
        TolvaAppCntlr& c = start();
        mWorld->launchSucceeds = false;
        QVERIFY(!c.launchMainApp());
        QCOMPARE(mWorld->alerts, 1);
        QCOMPARE(mWorld->alertMessage, QString("Error"));
        // The alert text is a pattern with a place for the application's name; a leftover %s would
        // mean it was shown unfilled.
        QVERIFY2(mWorld->alertText.contains("Vynalis") && !mWorld->alertText.contains("%s"),
                 qPrintable(mWorld->alertText));
        QVERIFY(c.isTimerRunning());
        QVERIFY(!c.isLaunchPending());
    }

    // A launch can end without a handshake in two ways: the process ends or the time runs out.
    // Both resume polling, but the agent quits only if the process ended and it is not set to stay
    // resident.
    void launchWithoutHandshakeResumesPolling_data()
    {
        QTest::addColumn<bool>("processEnds");
        QTest::addColumn<bool>("resident");
        QTest::newRow("launched process ended") << true << true;
        QTest::newRow("launched process ended, not resident") << true << false;
        QTest::newRow("no handshake in time") << false << true;
    }

    void launchWithoutHandshakeResumesPolling()
    {
        QFETCH(bool, processEnds);
        QFETCH(bool, resident);
        TolvaAppCntlr& c = start();
        if (!resident)
            c.createCustomMenuItem(QVariantMap{{sharedsettings::kIsResidingKey, false}}, false);
        c.checkScannerAction(0, 1);
        QVERIFY(c.isLaunchPending());
        QVERIFY(!c.isTimerRunning());
        if (processEnds) {
            mWorld->appProcessRunning = false;
            // The application's exit leaves its settings behind; the agent reads them.
            QVERIFY(mInstall.writeSettings({{sharedsettings::kIsResidingKey, resident}}));
        } else {
            // Reaching the limit exactly is already enough to give up waiting.
            mWorld->now += TolvaAppCntlr::kHandshakeWaitMs;
        }
        c.checkMainAppProcess();
        QVERIFY(!c.isLaunchPending());
        QVERIFY(c.isTimerRunning());
        QCOMPARE(mWorld->terminations, processEnds && !resident ? 1 : 0);
        if (processEnds)
            QCOMPARE(c.buttonStatus(), 0u);
        // cleanup() does not remove the settings files, and applicationEnd relies on a start
        // without any.
        QFile::remove(sharedsettings::sharedFilePath(mInstall.appId));
        QFile::remove(sharedsettings::defaultsFilePath(mInstall.appId));
    }

    // An alert runs its own event loop, in which the poll timer can still fire. Such a nested tick
    // must return before it calls the scanner, or alerts could pile up on one another.
    void tickDoesNothingInsideAnAlert()
    {
        TolvaAppCntlr& c = start();
        mWorld->launchSucceeds = false;
        mWorld->answers = {{0, 2}};
        // Starts at -1 so that the later comparison with 0 also proves that the alert was shown
        // and the inner tick tried.
        int callsInside = -1;
        mWorld->insideAlert = [&] {
            const int before = mWorld->scannerCalls;
            c.checkConnectStatus();  // as a timer firing in the alert's own loop
            callsInside = mWorld->scannerCalls - before;
        };
        c.checkConnectStatus();
        QCOMPARE(mWorld->alerts, 1);
        QCOMPARE(callsInside, 0);
        // The bits are stored even though the launch failed, so a button held down does not raise
        // the same alert at every tick.
        QCOMPARE(c.buttonStatus(), 2u);
    }

    // A button event from outside whose launch fails: the alert's loop runs inside the
    // event's handler while the sender's connection closes.
    void alertOfAButtonEventOutlivesItsSender()
    {
        TolvaAppCntlr& c = start();
        mWorld->launchSucceeds = false;
        int alertsDone = 0;
        mWorld->insideAlert = [&] {
            // A nested loop stands in for the alert's own. Its 400 ms give the endpoint time to
            // process the sender's closed connection while the handler is still on the stack.
            QEventLoop loop;
            QTimer::singleShot(400, &loop, &QEventLoop::quit);
            loop.exec();
            // Counted after the loop has ended, so waiting for this number also waits until the
            // alert is over.
            ++alertsDone;
        };
        ae::AppleEvent cnct(kMqZK, kCnct);
        cnct.setInt32(kPmSt, 1);
        cnct.setInt32(kPmLa, 1);
        // The second press shows that the endpoint still accepts and handles events after the
        // first handler outlived its connection.
        for (int press = 1; press <= 2; ++press) {
            sendFromApp(cnct);
            QTRY_COMPARE(alertsDone, press);
        }
        QCOMPARE(mWorld->alerts, 2);
        // The link goes on answering.
        mWorld->appProcessRunning = true;
        ae::AppleEvent check(kEvQP, fourCC("CkSt"));
        check.setSendMode(ae::kCanInteract | ae::kWaitReply);
        sendFromApp(check);
        QVERIFY(c.openAppStatus());
    }

    void noApplicationFound()
    {
        // An agent bundle that no application bundle encloses.
        const QString lone = mDir.path() + "/lone/TolvaApp.app";
        QVERIFY(QDir().mkpath(lone + "/Contents/bin"));
        // The property list is a copy of the real one, so the application's name is known; only
        // the enclosing bundle is absent.
        QVERIFY(QFile::copy(mInstall.agentPath + "/Contents/Info.plist", lone + "/Contents/Info.plist"));
        Bundle::setMainBundlePath(lone);
        QVERIFY(TolvaApp_Utility::getMainAppPath().isEmpty());

        TolvaAppCntlr& c = start({{0, 0}});
        QVERIFY(c.getTargetDescriptor().isEmpty());
        // With nothing to launch, the press ends as a failed launch does: one alert, and polling
        // goes on.
        c.checkScannerAction(0, 2);
        QCOMPARE(mWorld->launches, 0);
        QCOMPARE(mWorld->alerts, 1);
        QVERIFY(c.isTimerRunning());
        QVERIFY(mWorld->sent.isEmpty());
        // The handshake is still answered.
        QCOMPARE(launchOf(handshake()), qMakePair(qint64(2), qint64(2)));
        // The release is a change with the application open, which would normally be forwarded,
        // but there is no target to send it to.
        c.checkScannerAction(0, 0);
        QVERIFY(mWorld->sent.isEmpty());
    }

    // The name in the agent's Info.plist may be given with or without .app. A name that does not
    // match, or an empty one, gives an empty path rather than whichever bundle encloses the agent.
    void findsTheApplicationByItsExecutableName_data()
    {
        QTest::addColumn<QString>("mainAppName");
        QTest::addColumn<bool>("found");
        QTest::newRow("plain name") << "Vynalis" << true;
        QTest::newRow("with extension") << "Vynalis.app" << true;
        QTest::newRow("another name") << "Other" << false;
        QTest::newRow("empty") << "" << false;
    }

    void findsTheApplicationByItsExecutableName()
    {
        QFETCH(QString, mainAppName);
        QFETCH(bool, found);
        const QString info = mInstall.agentPath + "/Contents/Info.plist";
        QVariantMap d = plist::readFile(info)->toMap();
        const QVariantMap saved = d;
        d.insert("QVMainAppName", mainAppName);
        QVERIFY(plist::writeFile(info, d));
        Bundle::setMainBundlePath(mInstall.agentPath);
        const QString path = TolvaApp_Utility::getMainAppPath();
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the changed name for the tests that follow.
        QVERIFY(plist::writeFile(info, saved));
        QCOMPARE(path, found ? mInstall.appPath : QString());
    }

    // Covers the timer across sleep and wake-up. Being asleep outranks the usual rule that a
    // launch which times out resumes polling; only wakeUp() starts it again.
    void sleepWakeAndPowerOff()
    {
        TolvaAppCntlr& c = start();
        // The timers are counted as children of the controller, so one that a needless wakeUp()
        // added would show even if polling looked normal.
        const int timers = c.findChildren<QTimer*>().size();
        c.wakeUp();  // without a sleep: no second timer
        QCOMPARE(c.findChildren<QTimer*>().size(), timers);
        c.sleep();
        QVERIFY(!c.isTimerRunning());
        // A launch that times out during sleep does not restart polling.
        c.checkScannerAction(0, 1);
        mWorld->now += TolvaAppCntlr::kHandshakeWaitMs;
        c.checkMainAppProcess();
        QVERIFY(!c.isTimerRunning());
        c.wakeUp();
        QVERIFY(c.isTimerRunning());
        QCOMPARE(mWorld->terminations, 0);
        c.willPowerOff();
        QCOMPARE(mWorld->terminations, 1);
    }

    // The word "app" stands for the installed application's path and is replaced in the test. The
    // first row writes settings that say not resident, yet the agent must ignore them, since
    // another application ended.
    void applicationEnd_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("resident");
        QTest::addColumn<bool>("ends");
        QTest::newRow("another application") << "/usr/bin/other" << false << false;
        QTest::newRow("resident: keeps running") << "app" << true << false;
        QTest::newRow("not resident: quits") << "app" << false << true;
    }

    void applicationEnd()
    {
        QFETCH(QString, path);
        QFETCH(bool, resident);
        QFETCH(bool, ends);
        TolvaAppCntlr& c = start();
        QCOMPARE(autostartFiles().size(), 1);  // no settings yet: a login item
        c.checkScannerAction(0, 4);
        handshake();
        QVERIFY(c.openAppStatus());
        // Written before the end is reported, as the application would leave them: the agent reads
        // them while it handles that end.
        QVERIFY(mInstall.writeSettings({{sharedsettings::kIsResidingKey, resident}}));
        c.didTerminateApp(path == "app" ? mInstall.appPath : path);
        const bool ours = path == "app";
        QCOMPARE(c.openAppStatus(), !ours);
        // The bits 4 are cleared with the application they started, so a later start by the user
        // is not reported as a button launch.
        QCOMPARE(c.buttonStatus(), ours ? 0u : 4u);
        QCOMPARE(c.isResiding(), ours ? resident : true);
        QCOMPARE(autostartFiles().size(), ours && !resident ? 0 : 1);
        QCOMPARE(mWorld->terminations, ends ? 1 : 0);
        // The application is already gone, so the agent's own quitting must not send it a quit
        // event.
        QVERIFY(mWorld->sentOf(fourCC("aevt"), fourCC("quit")).isEmpty());
        QFile::remove(sharedsettings::sharedFilePath(mInstall.appId));
        QFile::remove(sharedsettings::defaultsFilePath(mInstall.appId));
    }

    void quitAsksAnOpenApplicationToQuit_data()
    {
        QTest::addColumn<bool>("appOpen");
        QTest::addColumn<bool>("resident");
        QTest::newRow("open, resident") << true << true;
        QTest::newRow("closed, not resident") << false << false;
    }

    // On its way out the agent stops polling, sends a quit event only if the application is open,
    // and keeps the login item only if it is resident.
    void quitAsksAnOpenApplicationToQuit()
    {
        QFETCH(bool, appOpen);
        QFETCH(bool, resident);
        TolvaAppCntlr& c = start();
        if (!resident)
            c.createCustomMenuItem(QVariantMap{{sharedsettings::kIsResidingKey, false}}, false);
        if (appOpen)
            handshake();
        mWorld->forget();
        c.applicationWillTerminate();
        QVERIFY(!c.isTimerRunning());
        QCOMPARE(mWorld->sentOf(fourCC("aevt"), fourCC("quit")).size(), appOpen ? 1 : 0);
        QCOMPARE(autostartFiles().size(), resident ? 1 : 0);
        // The second call must send nothing; the total number of events stays at 1 for an open
        // application and 0 for a closed one.
        c.applicationWillTerminate();  // once only
        QCOMPARE(mWorld->sent.size(), appOpen ? 1 : 0);
    }

    // Uses the real scanner binding, with a control file playing the device. It first checks
    // binding, losing and finding the data source again, then runs a controller with the real
    // status call and everything else faked.
    void bindsTheVirtualScanner()
    {
        const QString control = mDir.path() + "/control.json";
        qputenv("VYNALIS_VSCANNER_CONTROL", control.toLocal8Bit());
        // Drops a binding that may be left from before, so the next status call has to bind
        // afresh.
        TolvaApp_Utility::releaseBundleRef();
        // Both start at 99 so that a value that was written can be told from one left alone; even
        // an unreachable scanner sets the bits to 0.
        quint32 bits = 99, usb = 99;
        QVERIFY(writeControl(control, QJsonObject{{"connected", false}}));
        QCOMPARE(TolvaApp_Utility::dsButtonStatusCheck(&bits, &usb), -1);
        QVERIFY(TolvaApp_Utility::dsBtnFunctionCheck());
        QCOMPARE(bits, 0u);
        QCOMPARE(TolvaApp_Utility::dsButtonStatusCheck(nullptr, &usb), -1);

        QVERIFY(writeControl(control, press(1001, 0x10)));
        QCOMPARE(TolvaApp_Utility::dsButtonStatusCheck(&bits, &usb), 0);
        QCOMPARE(bits, 0x10u);
        // The control file is unchanged, yet the bits are gone: reading a press clears it. This is
        // the latch that the drain at start relies on.
        QCOMPARE(TolvaApp_Utility::dsButtonStatusCheck(&bits, &usb), 0);
        QCOMPARE(bits, 0u);

        // Missing from the bundle: unbound, retried quietly, bound again once it is back,
        // also from the extra sources folder.
        TolvaApp_Utility::releaseBundleRef();
        const QString link = mInstall.appPath + "/Contents/DataSources/VynalisVirtualScanner.ds";
        // Read before the link is removed, since it is needed twice later: for the extra folder
        // and for putting the link back.
        const QString target = QFileInfo(link).symLinkTarget();
        QVERIFY(QFile::remove(link));
        QVERIFY(!TolvaApp_Utility::dsBtnFunctionCheck());
        QCOMPARE(TolvaApp_Utility::dsButtonStatusCheck(&bits, &usb), -1);
        const QString extra = mDir.path() + "/sources";
        QVERIFY(QDir().mkpath(extra));
        QVERIFY(QFile::link(target, extra + "/VynalisVirtualScanner.ds"));
        // The source is in place, but the folder is not looked at until the environment variable
        // names it.
        QVERIFY(!TolvaApp_Utility::dsBtnFunctionCheck());
        qputenv("VYNALIS_TWAIN_SOURCES", extra.toLocal8Bit());
        // Bound again without releaseBundleRef() in between, so an earlier failure is not
        // remembered.
        QVERIFY(TolvaApp_Utility::dsBtnFunctionCheck());
        // The extra folder is switched off and the binding dropped, so that the rest of the test
        // binds through the restored link in the application bundle.
        qunsetenv("VYNALIS_TWAIN_SOURCES");
        TolvaApp_Utility::releaseBundleRef();
        QVERIFY(QFile::link(target, link));

        // The whole road with the real binding: a press while the application is closed
        // starts it, and the handshake carries the button.
        TolvaAppCntlr::Services services;
        mWorld = std::make_unique<FakeWorld>();
        services = mWorld->services();
        // Only the status call is real. Launches, alerts and sent events still go to the fake
        // world, where they can be counted.
        services.buttonStatus = &TolvaApp_Utility::dsButtonStatusCheck;
        QVERIFY(writeControl(control, press(1002, 0x4)));  // latched before start: drained
        mCntlr = std::make_unique<TolvaAppCntlr>(services);
        mCntlr->init();
        QCOMPARE(mCntlr->buttonStatus(), 0u);
        QCOMPARE(mCntlr->connectErr(), 0);
        QCOMPARE(mCntlr->statusIconIndex(), 0);
        mCntlr->checkConnectStatus();
        QCOMPARE(mWorld->launches, 0);
        QVERIFY(writeControl(control, press(1003, 0x2)));
        // The drain left 0 stored, so the new press of 2 is a change and launches the application,
        // which has not yet shaken hands.
        mCntlr->checkConnectStatus();
        QCOMPARE(mWorld->launches, 1);
        QCOMPARE(launchOf(handshake()), qMakePair(qint64(2), qint64(2)));
        // By now the application is open, so losing the scanner changes the icon and is also
        // forwarded, with Parm -1.
        QVERIFY(writeControl(control, QJsonObject{{"connected", false}}));
        mCntlr->checkConnectStatus();
        QCOMPARE(mCntlr->statusIconIndex(), 1);
        QCOMPARE(mWorld->sentOf(kMqZK, kCnct).last().int32Param(kParm).value(), -1);
        qunsetenv("VYNALIS_VSCANNER_CONTROL");
    }
};

// QTEST_MAIN creates the application object before the tests run; the timers, nested loops and
// QTRY waits used here depend on its event handling.
QTEST_MAIN(TestAgentPolling)
#include "tst_agentpolling.moc"
