#include "AEEndpoint.h"
#include "AEFrameReader.h"
#include "SenderProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace ae;

namespace {
const FourCC kClass = fourCC("evQP");
const FourCC kCheck = fourCC("CkSt");
const FourCC kTimer = fourCC("Timr");
const FourCC kParm = fourCC("Parm");
const FourCC kRtrn = fourCC("Rtrn");

QByteArray timerFrame(qint32 parm, bool wantsReply = false, qsizetype padding = 0)
{
    AppleEvent e(kClass, kTimer);
    e.setSendMode(kCanInteract | (wantsReply ? kWaitReply : kNoReply));
    e.setInt32(kParm, parm);
    if (padding > 0)
        e.setParam(fourCC("pad "), fourCC("data"), QByteArray(padding, 'p'));
    return AEFrameReader::frame(e.encode());
}

// A peer of the test's own making on this thread, which writes exactly the given bytes.
std::unique_ptr<QLocalSocket> rawPeer(const QString& id, const QByteArray& bytes = QByteArray())
{
    auto s = std::make_unique<QLocalSocket>();
    s->connectToServer(AEEndpoint::socketPathFor(id));
    if (!s->waitForConnected(1000))
        return nullptr;
    if (!bytes.isEmpty()) {
        s->write(bytes);
        s->waitForBytesWritten(1000);
    }
    return s;
}

// Sends from another thread while this thread's loop serves the endpoint. The default
// time-out is the longest a send waits: only a hung endpoint, never a loaded machine, runs
// out of it.
int sendWhileServing(const QString& id, const AppleEvent& event, AppleEvent* reply = nullptr,
                     int timeout = AEEndpoint::kLongestWaitMs)
{
    std::atomic<bool> done{false};
    int result = 1;
    std::thread sender([&] {
        result = AEEndpoint::send(id, event, reply, timeout);
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done.load(); }, timeout + 5000))
        qWarning("the endpoint did not take the event in time");
    sender.join();
    return result;
}

AppleEvent timerRequest(qint32 parm, bool wantsReply = false)
{
    AppleEvent e(kClass, kTimer);
    e.setSendMode(kCanInteract | (wantsReply ? kWaitReply : kNoReply));
    e.setInt32(kParm, parm);
    return e;
}

// Joins a helper thread however the test function ends, after telling it to end.
struct JoinAtEnd {
    std::thread& thread;
    std::function<void()> stop = [] {};
    ~JoinAtEnd()
    {
        stop();
        if (thread.joinable())
            thread.join();
    }
};

// What an alert does to the caller: a loop of its own for a while.
void runNestedLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A loop of its own until done says so (an alert answered once something has happened),
// or at the latest after capMs.
void runNestedLoopUntil(const std::function<bool()>& done, int capMs = 30000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(capMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
}

int highestDescriptor()
{
    int highest = 2;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    for (const QString& fd : fds)
        highest = std::max(highest, fd.toInt());
    return highest;
}

}  // namespace

// The peer runs on its own thread, as the other program would run its own loop.
class Peer : public QThread {
public:
    std::atomic<int> timerValue{-99};
    std::atomic<int> slowMs{0};
    QString id;
    AEEndpoint* endpoint = nullptr;
    std::atomic<bool> ready{false};
    std::atomic<int> refused{0};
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
        QObject::connect(&e, &AEEndpoint::peerRefused, [this] { ++refused; });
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
        QTRY_COMPARE_WITH_TIMEOUT(p.refused.load(), 1, 30000);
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

    // A handler runs an alert's loop; meanwhile its peer, other peers, the handler table or
    // the endpoint itself change. Nothing freed is used, and nothing sent is lost or mixed.
    void handlerLoopOutlivesWhatChangesMeanwhile_data()
    {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QStringList>("order");
        const QStringList once{"begin 1", "end 1"};
        QTest::newRow("its peer closes") << "close" << once;
        QTest::newRow("its peer gives up waiting for the reply") << "give up" << once;
        QTest::newRow("its peer sends the next event in two pieces")
            << "next" << QStringList{"begin 1", "end 1", "begin 2", "end 2"};
        QTest::newRow("another peer sends an event") << "other" << QStringList{"begin 1", "begin 3", "end 3", "end 1"};
        QTest::newRow("the handler replaces itself") << "replace" << once;
        QTest::newRow("the endpoint is deleted") << "delete" << once;
    }

    void handlerLoopOutlivesWhatChangesMeanwhile()
    {
        QFETCH(QString, during);
        QFETCH(QStringList, order);
        const QString id = QStringLiteral("org.example.nested");
        auto* endpoint = new AEEndpoint;
        const QPointer<AEEndpoint> alive(endpoint);
        QVERIFY(endpoint->listen(id));
        QStringList seen;
        std::unique_ptr<QLocalSocket> peer, other;
        const QByteArray second = timerFrame(2);
        std::atomic<int> gaveUp{1};
        // What must have happened before the handler's loop ends, where the order depends on
        // it; the other rows' loops run for a fixed time.
        const std::function<bool()> happened = [&]() -> bool {
            if (during == "give up")
                return gaveUp.load() != 1;
            if (during == "other")
                return seen.contains(QStringLiteral("end 3"));
            return !alive;  // "delete"
        };
        endpoint->installHandler(kClass, kTimer, [&](const AppleEvent& ev, AppleEvent&) {
            const qint32 n = ev.int32Param(kParm).value_or(-1);
            seen << QStringLiteral("begin %1").arg(n);
            if (n == 1) {
                if (during == "next") {
                    peer->write(second.mid(5));
                    peer->waitForBytesWritten(1000);
                } else if (during == "other") {
                    other = rawPeer(id, timerFrame(3));
                } else if (during == "replace") {
                    endpoint->removeHandler(kClass, kTimer);
                    endpoint->installHandler(kClass, kTimer, [&](const AppleEvent& e, AppleEvent&) {
                        seen << QStringLiteral("new %1").arg(e.int32Param(kParm).value_or(-1));
                    });
                } else if (during == "delete") {
                    QTimer::singleShot(50, [endpoint] { delete endpoint; });
                }
                if (during == "give up" || during == "other" || during == "delete")
                    runNestedLoopUntil(happened);
                else
                    runNestedLoop(500);
            }
            seen << QStringLiteral("end %1").arg(n);
        });

        std::thread waiter;
        const JoinAtEnd joinWaiter{waiter};
        if (during == "close") {
            peer = rawPeer(id, timerFrame(1));
            QVERIFY(peer);
            peer->disconnectFromServer();
        } else if (during == "give up") {
            waiter = std::thread([&] { gaveUp = AEEndpoint::send(id, timerRequest(1, true), nullptr, 150); });
        } else {
            peer = rawPeer(id, during == "next" ? timerFrame(1) + second.left(5) : timerFrame(1));
            QVERIFY(peer);
        }
        QTRY_COMPARE_WITH_TIMEOUT(seen, order, 60000);
        if (during == "give up") {
            waiter.join();
            QCOMPARE(gaveUp.load(), errAETimeout);
        }
        if (during == "delete") {
            QVERIFY(!alive);
            QCOMPARE(AEEndpoint::send(id, timerRequest(9)), procNotFound);
            return;
        }
        // The endpoint goes on serving.
        QCOMPARE(sendWhileServing(id, timerRequest(9, true)), noErr);
        QCOMPARE(seen.last(), QString(during == "replace" ? "new 9" : "end 9"));
        delete endpoint;
    }

    // A peer gets a few seconds (here a short time) to send each whole event, except while
    // its handler runs.
    void peersThatSendNoWholeEventAreDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("handled");
        QTest::newRow("silent") << QByteArray() << 0;
        QTest::newRow("half a header") << QByteArray("\0\0", 2) << 0;
        QTest::newRow("half an event") << timerFrame(1).left(9) << 0;
        QTest::newRow("an event, then silence") << timerFrame(1) << 1;
    }

    void peersThatSendNoWholeEventAreDropped()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, handled);
        const QString id = QStringLiteral("org.example.idle");
        constexpr int kTimeoutMs = 300;
        AEEndpoint endpoint;
        endpoint.setPeerTimeoutMs(kTimeoutMs);
        QVERIFY(endpoint.listen(id));
        int calls = 0;
        endpoint.installHandler(kClass, kTimer, [&](const AppleEvent&, AppleEvent&) { ++calls; });
        QElapsedTimer clock;
        clock.start();
        const std::unique_ptr<QLocalSocket> peer = rawPeer(id, bytes);
        QVERIFY(peer);
        QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QLocalSocket::UnconnectedState, 30000);
        // Dropped by its time-out, not at once (a coarse timer may fire a twentieth early);
        // after the event, the time-out runs again.
        QVERIFY2(clock.elapsed() >= kTimeoutMs - kTimeoutMs / 20, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(endpoint.peerCount(), 0);
        QCOMPARE(calls, handled);
    }

    void handlerLongerThanThePeerTimeOutStillAnswers()
    {
        const QString id = QStringLiteral("org.example.patient");
        AEEndpoint endpoint;
        endpoint.setPeerTimeoutMs(200);
        QVERIFY(endpoint.listen(id));
        endpoint.installHandler(kClass, kTimer, [&](const AppleEvent&, AppleEvent& reply) {
            runNestedLoop(800);
            reply.setInt32(kRtrn, 1);
        });
        AppleEvent reply;
        QCOMPARE(sendWhileServing(id, timerRequest(1, true), &reply), noErr);
        QCOMPARE(reply.int32Param(kRtrn), std::optional<qint32>(1));
    }

    void peersBeyondTheCapAreClosed()
    {
        const QString id = QStringLiteral("org.example.crowded");
        const int crowd = AEEndpoint::kMaxPeers + 5;
        std::vector<std::unique_ptr<QLocalSocket>> peers;
        std::vector<qint64> closedAt;
        QElapsedTimer clock;
        // More silent peers than the cap, in order; each one's end noted as it sees it.
        const auto crowdIn = [&] {
            peers.clear();
            closedAt.assign(std::size_t(crowd), -1);
            clock.start();
            for (int i = 0; i < crowd; ++i) {
                peers.push_back(rawPeer(id, timerFrame(i).left(9)));
                if (!peers.back())
                    return false;
                QObject::connect(peers.back().get(), &QLocalSocket::disconnected,
                                 [&closedAt, &clock, i] { closedAt[std::size_t(i)] = clock.elapsed(); });
            }
            return true;
        };
        const auto connected = [&] {
            return int(std::count_if(peers.begin(), peers.end(),
                                     [](const auto& p) { return p->state() == QLocalSocket::ConnectedState; }));
        };
        {
            // No peer is dropped for its silence here, however long the machine takes.
            AEEndpoint endpoint;
            endpoint.setPeerTimeoutMs(600000);
            QVERIFY(endpoint.listen(id));
            QVERIFY(crowdIn());
            QTRY_COMPARE_WITH_TIMEOUT(connected(), AEEndpoint::kMaxPeers, 30000);
            QCOMPARE(endpoint.peerCount(), AEEndpoint::kMaxPeers);
            // Those beyond the cap are the last ones to come.
            for (int i = AEEndpoint::kMaxPeers; i < crowd; ++i)
                QCOMPARE(peers[std::size_t(i)]->state(), QLocalSocket::UnconnectedState);
        }

        // The first ones are dropped in time, no sooner (a coarse timer may fire a twentieth
        // early), and whoever comes next is served.
        constexpr int kTimeoutMs = 1500;
        AEEndpoint endpoint;
        endpoint.setPeerTimeoutMs(kTimeoutMs);
        QVERIFY(endpoint.listen(id));
        QVERIFY(crowdIn());
        QTRY_COMPARE_WITH_TIMEOUT(connected(), 0, 60000);
        for (int i = 0; i < AEEndpoint::kMaxPeers; ++i)
            QVERIFY2(closedAt[std::size_t(i)] >= kTimeoutMs - kTimeoutMs / 20,
                     qPrintable(QStringLiteral("peer %1 closed at %2 ms").arg(i).arg(closedAt[std::size_t(i)])));
        QCOMPARE(endpoint.peerCount(), 0);
        int calls = 0;
        endpoint.installHandler(kClass, kTimer, [&](const AppleEvent&, AppleEvent&) { ++calls; });
        QCOMPARE(sendWhileServing(id, timerRequest(1, true)), noErr);
        QCOMPARE(calls, 1);
    }

    // A peer that goes on writing while its handler runs is held back: the endpoint holds
    // one frame a peer at most, the rest stays with the sender.
    void busyPeerIsHeldBack()
    {
        const QString id = QStringLiteral("org.example.flood");
        AEEndpoint endpoint;
        QVERIFY(endpoint.listen(id));
        constexpr int kBigEvents = 4;
        const QByteArray big = timerFrame(2, false, AppleEvent::kMaxBytes - 100);
        std::atomic<bool> allWritten{false};
        std::atomic<bool> release{false};
        qint64 heldWhileBusy = -1;
        bool writtenWhileBusy = true;
        int calls = 0;
        endpoint.installHandler(kClass, kTimer, [&](const AppleEvent& e, AppleEvent&) {
            ++calls;
            if (e.int32Param(kParm) != 1)
                return;
            runNestedLoop(1000);
            heldWhileBusy = endpoint.bufferedBytes();
            writtenWhileBusy = allWritten;
        });
        std::thread writer([&] {
            QLocalSocket s;
            s.connectToServer(AEEndpoint::socketPathFor(id));
            if (!s.waitForConnected(1000))
                return;
            s.write(timerFrame(1));
            for (int i = 0; i < kBigEvents; ++i)
                s.write(big);
            while (s.bytesToWrite() > 0 && s.waitForBytesWritten(10000)) {
            }
            allWritten = s.bytesToWrite() == 0;
            // Open until the test is done: only the writing is looked at here.
            while (!release)
                QThread::msleep(10);
        });
        const JoinAtEnd joinWriter{writer, [&] { release = true; }};
        QTRY_VERIFY(heldWhileBusy >= 0);
        QVERIFY2(heldWhileBusy <= AEFrameReader::kHeaderBytes + AppleEvent::kMaxBytes,
                 qPrintable(QString::number(heldWhileBusy)));
        QVERIFY(!writtenWhileBusy);
        // Then everything comes through, in order.
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1 + kBigEvents, 20000);
        QTRY_VERIFY(allWritten);
    }

    // Its socket file removed, or its server closed by a failed accept (no descriptor left):
    // the endpoint listens again, and the peers find it.
    void listensAgainWhenItsSocketGoes_data()
    {
        QTest::addColumn<bool>("exhaustDescriptors");
        QTest::newRow("its file is removed") << false;
        QTest::newRow("no descriptor left to accept with") << true;
    }

    void listensAgainWhenItsSocketGoes()
    {
        QFETCH(bool, exhaustDescriptors);
        const QString id = QStringLiteral("org.example.relisten");
        AEEndpoint endpoint;
        QVERIFY(endpoint.listen(id));
        int calls = 0;
        endpoint.installHandler(kClass, kTimer, [&](const AppleEvent&, AppleEvent&) { ++calls; });
        const QString path = AEEndpoint::socketPathFor(id);
        int restarts = 0;
        if (!exhaustDescriptors) {
            QVERIFY(QFile::remove(path));
        } else {
            // Connected before the descriptors run out, so only the endpoint's accept fails.
            auto peer = rawPeer(id);
            QVERIFY(peer);
            rlimit old;
            QCOMPARE(getrlimit(RLIMIT_NOFILE, &old), 0);
            rlimit low = old;
            low.rlim_cur = rlim_t(highestDescriptor() + 1);
            QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
            // Holes in the descriptor table would still let the accept through: fill them.
            std::vector<int> fillers;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                fillers.push_back(fd);
            // The periodic check may start a new server before the loop looks: either
            // shows that the failed accept closed the old one.
            connect(&endpoint, &AEEndpoint::listeningRestarted, this, [&restarts] { ++restarts; });
            const bool stopped = QTest::qWaitFor([&] { return !endpoint.isListening() || restarts > 0; }, 30000);
            for (int fd : fillers)
                ::close(fd);
            QCOMPARE(setrlimit(RLIMIT_NOFILE, &old), 0);
            QVERIFY(stopped);
        }
        // Listening again once its periodic check has run; then one event, answered however
        // long a loaded machine takes (a retried send could be handled twice).
        QTRY_VERIFY_WITH_TIMEOUT(endpoint.isListening() && QFileInfo::exists(path), 30000);
        QCOMPARE(sendWhileServing(id, timerRequest(1, true)), noErr);
        QVERIFY(endpoint.isListening());
        QCOMPARE(calls, 1);
    }

    // A handler learns which process sent its event, whatever the event says.
    void handlersLearnTheSendingProcess()
    {
        const QString id = QStringLiteral("org.example.senderpid");
        AEEndpoint endpoint;
        QVERIFY(endpoint.listen(id));
        QList<qint64> senders;
        endpoint.installHandler(kClass, kTimer, [&](const AppleEvent& e, AppleEvent&) { senders << e.senderPid(); });

        sendertest::SenderProcess other;
        AppleEvent forged(kClass, kTimer);
        forged.setSenderPid(4242);  // not part of what travels
        QVERIFY(other.start(AEEndpoint::socketPathFor(id), AEFrameReader::frame(forged.encode())));
        QTRY_COMPARE(senders.size(), 1);
        QCOMPARE(senders.first(), other.pid());
        QVERIFY(other.pid() != qint64(getpid()));

        QCOMPARE(sendWhileServing(id, timerRequest(1, true)), noErr);
        QCOMPARE(senders.size(), 2);
        QCOMPARE(senders.last(), qint64(getpid()));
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
