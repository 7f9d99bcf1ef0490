#include "AEEndpoint.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <unistd.h>

using namespace ae;

namespace {
const FourCC kClass = fourCC("evQP");
const FourCC kCheck = fourCC("CkSt");
const FourCC kTimer = fourCC("Timr");
const FourCC kParm = fourCC("Parm");
const FourCC kRtrn = fourCC("Rtrn");
}  // namespace

// The peer runs on its own thread, as the other program would run its own loop.
class Peer : public QThread {
public:
    std::atomic<int> timerValue{-99};
    std::atomic<int> slowMs{0};
    QString id;
    AEEndpoint* endpoint = nullptr;
    std::atomic<bool> ready{false};
    uid_t allowed = getuid();

    void run() override
    {
        AEEndpoint e;
        endpoint = &e;
        e.setAllowedPeerUid(allowed);
        e.installHandler(kClass, kCheck, [this](const AppleEvent&, AppleEvent& reply) {
            if (slowMs)
                QThread::msleep(slowMs);
            reply.setParam(kRtrn, typeAppParameters, "<plist/>");
        });
        e.installHandler(kClass, kTimer, [this](const AppleEvent& ev, AppleEvent&) {
            timerValue = ev.int32Param(kParm).value_or(-1);
        });
        if (!e.listen(id))
            return;
        ready = true;
        exec();
        endpoint = nullptr;
    }
};

class TestAppleEvent : public QObject {
    Q_OBJECT

    static void startPeer(Peer& p, const QString& id)
    {
        p.id = id;
        p.start();
        QTRY_VERIFY(p.ready);
    }

private slots:
    void encodesAndRefusesMalformedBytes()
    {
        AppleEvent ev(kClass, kTimer);
        ev.setInt32(kParm, -7);
        ev.setInt16(fourCC("shor"), -1);
        const auto back = AppleEvent::decode(ev.encode());
        QVERIFY(back);
        QCOMPARE(back->eventClass(), kClass);
        QCOMPARE(back->int32Param(kParm).value(), -7);
        QCOMPARE(back->int32Param(fourCC("shor")).value(), -1);  // 16-bit widened with its sign
        QVERIFY(!back->int32Param(fourCC("none")));
        const QByteArray bytes = ev.encode();
        for (int cut = 0; cut < bytes.size(); ++cut)
            QVERIFY(!AppleEvent::decode(bytes.left(cut)));
        QVERIFY(!AppleEvent::decode(bytes + "x"));
        QCOMPARE(fourCCString(fourCC("mqZK")), QString("mqZK"));
    }

    void repliesAndOneWayEventsReachTheHandlers()
    {
        Peer p;
        startPeer(p, "org.example.peer1");
        AppleEvent check(kClass, kCheck);
        check.setSendMode(kCanInteract | kWaitReply);
        AppleEvent reply;
        QCOMPARE(AEEndpoint::send("org.example.peer1", check, &reply), noErr);
        QCOMPARE(reply.dataParam(kRtrn), QByteArray("<plist/>"));
        QCOMPARE(reply.param(kRtrn)->type, typeAppParameters);

        AppleEvent timer(kClass, kTimer);
        timer.setInt32(kParm, 1);
        QCOMPARE(AEEndpoint::send("org.example.peer1", timer), noErr);
        QTRY_COMPARE(p.timerValue.load(), 1);

        AppleEvent unknown(kClass, fourCC("Xxxx"));
        unknown.setSendMode(kCanInteract | kWaitReply);
        QCOMPARE(AEEndpoint::send("org.example.peer1", unknown, &reply), errAEEventNotHandled);
        p.quit();
        p.wait();
    }

    void missingAndSlowPeersAreReported()
    {
        AppleEvent check(kClass, kCheck);
        check.setSendMode(kCanInteract | kWaitReply);
        QCOMPARE(AEEndpoint::send("org.example.nobody", check, nullptr, 500), procNotFound);

        Peer p;
        p.slowMs = 800;
        startPeer(p, "org.example.slow");
        QCOMPARE(AEEndpoint::send("org.example.slow", check, nullptr, 200), errAETimeout);
        p.quit();
        p.wait();
    }

    void refusesOtherUsersAndGarbage()
    {
        Peer p;
        p.allowed = getuid() + 4242;  // as if we were another user
        startPeer(p, "org.example.guarded");
        AppleEvent timer(kClass, kTimer);
        timer.setInt32(kParm, 1);
        AEEndpoint::send("org.example.guarded", timer);
        QTest::qWait(200);
        QCOMPARE(p.timerValue.load(), -99);
        p.quit();
        p.wait();

        Peer q;
        startPeer(q, "org.example.garbage");
        QLocalSocket raw;
        raw.connectToServer(AEEndpoint::socketPathFor("org.example.garbage"));
        QVERIFY(raw.waitForConnected(1000));
        raw.write(QByteArray("\xff\xff\xff\xff garbage", 12));
        raw.waitForBytesWritten(1000);
        QTRY_VERIFY(raw.state() != QLocalSocket::ConnectedState);
        // The endpoint still serves well-formed events afterwards.
        timer.setInt32(kParm, 0);
        QCOMPARE(AEEndpoint::send("org.example.garbage", timer), noErr);
        QTRY_COMPARE(q.timerValue.load(), 0);
        q.quit();
        q.wait();
    }

    void socketNamesCannotLeaveTheRuntimeFolder()
    {
        const QString path = AEEndpoint::socketPathFor("../../etc/evil");
        QVERIFY(!path.contains(".."));
        QVERIFY(path.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    }
};

QTEST_MAIN(TestAppleEvent)
#include "tst_appleevent.moc"
