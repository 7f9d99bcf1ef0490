// The start-up handshake with an agent that opens its end only after the application's
// first attempt to reach it: the application goes on as soon as the agent listens, woken by
// its readiness, without sleeping on its main thread. The calls to connect and to sleep are
// seen where they reach the C library; the agent's end opens once the first attempt has
// failed, so the order of events is the same in every run.
#include "ScanFixture.h"

#include "AEEndpoint.h"
#include "AppleEvent.h"
#include "PlistValue.h"
#include "PropertyList.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

using namespace scanfixture;
using ae::fourCC;

namespace {

const std::thread::id kMainThread = std::this_thread::get_id();

// What the main thread did while watched: its attempts to reach the agent's end (with
// their errno, 0 for a connection) and its sleeps between them.
struct Watch {
    std::mutex lock;
    QByteArray agentPath;  // empty: not watched
    QList<int> attempts;
    int sleeps = 0;
    QSemaphore firstAttemptFailed;
};

Watch& watch()
{
    static Watch w;
    return w;
}

bool isWatchedMainThread()
{
    std::lock_guard<std::mutex> g(watch().lock);
    return !watch().agentPath.isEmpty() && std::this_thread::get_id() == kMainThread;
}

// Sleeps between the attempt that failed and the next one: the wait for the agent.
void noteSleep()
{
    if (!isWatchedMainThread())
        return;
    std::lock_guard<std::mutex> g(watch().lock);
    if (watch().attempts.size() == 1)
        ++watch().sleeps;
}

}  // namespace

extern "C" int connect(int fd, const struct sockaddr* addr, socklen_t len)
{
    const long r = ::syscall(SYS_connect, fd, addr, len);
    const int error = r < 0 ? errno : 0;
    const socklen_t pathOffset = socklen_t(offsetof(struct sockaddr_un, sun_path));
    if (addr && addr->sa_family == AF_UNIX && len > pathOffset && isWatchedMainThread()) {
        const auto* un = reinterpret_cast<const struct sockaddr_un*>(addr);
        const QByteArray target(un->sun_path, qsizetype(strnlen(un->sun_path, len - pathOffset)));
        std::lock_guard<std::mutex> g(watch().lock);
        if (target == watch().agentPath) {
            watch().attempts << error;
            if (watch().attempts.size() == 1 && error != 0)
                watch().firstAttemptFailed.release();
        }
    }
    errno = error;
    return int(r);
}

extern "C" int nanosleep(const struct timespec* req, struct timespec* rem)
{
    noteSleep();
    return int(::syscall(SYS_nanosleep, req, rem));
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem)
{
    noteSleep();
    const long r = ::syscall(SYS_clock_nanosleep, clock, flags, req, rem);
    return r < 0 ? errno : 0;
}

extern "C" int usleep(useconds_t us)
{
    noteSleep();
    const struct timespec t = {time_t(us / 1000000), long(us % 1000000) * 1000};
    return int(::syscall(SYS_nanosleep, &t, nullptr));
}

namespace {

QString agentIdentifier()
{
    return Bundle(QStringLiteral(VYN_TEST_AGENT_BUNDLE)).bundleIdentifier();
}

// The agent's end on a thread of its own, opened once the application has tried it once
// in vain; it answers the handshake as a button start of button 1.
class LateAgent : public QThread {
public:
    ~LateAgent() override
    {
        watch().firstAttemptFailed.release();  // a run that never tried lets it end
        quit();
        wait();
    }
    std::atomic<int> checkStatus{0};

protected:
    void run() override
    {
        if (!watch().firstAttemptFailed.tryAcquire(1, 60000))
            return;
        ae::AEEndpoint endpoint;
        endpoint.installHandler(fourCC("evQP"), fourCC("CkSt"), [this](const ae::AppleEvent&, ae::AppleEvent& r) {
            ++checkStatus;
            const QVariantMap answer{{QStringLiteral("VYNCom_LaunchType"), plist::intValue(2)},
                                     {QStringLiteral("VYNCom_DataForScan"), plist::intValue(1)}};
            r.setParam(fourCC("Rtrn"), ae::typeAppParameters, plist::toXml(answer).value_or(QByteArray()));
        });
        if (!endpoint.listen(agentIdentifier()))
            return;
        exec();
    }
};

// The agent counts as started by this launch; its answer is all the test gives.
class StartingCntlr : public ScanCntlr {
public:
    QStringList launched;
    bool launchTaskApp(const QString& path) override
    {
        launched << path;
        return true;
    }
};

}  // namespace

class TestAgentReadiness : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppMainCntlr::initialize(); }
    void handshakeGoesOnWhenTheAgentListens();
};

void TestAgentReadiness::handshakeGoesOnWhenTheAgentListens()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    const QString path = ae::AEEndpoint::socketPathFor(agentIdentifier());
    QVERIFY(!path.isEmpty());
    QVERIFY(!QFileInfo::exists(path));
    LateAgent agent;
    agent.start();
    StartingCntlr c;
    {
        std::lock_guard<std::mutex> g(watch().lock);
        watch().agentPath = QFile::encodeName(path);
    }
    c.init();
    QList<int> attempts;
    int sleeps = 0;
    {
        std::lock_guard<std::mutex> g(watch().lock);
        watch().agentPath.clear();
        attempts = watch().attempts;
        sleeps = watch().sleeps;
    }
    QCOMPARE(c.launched.size(), 1);
    // Tried once before the agent listened, and once more when it did.
    QCOMPARE(attempts.size(), 2);
    QVERIFY(attempts.first() == ENOENT || attempts.first() == ECONNREFUSED);
    QCOMPARE(attempts.last(), 0);
    QCOMPARE(sleeps, 0);
    QCOMPARE(agent.checkStatus.load(), 1);
    QCOMPARE(c.targetDescForAE(), agentIdentifier());
    QVERIFY(c.agentEndpoint());
    QCOMPARE(c.launchType(), 2);
}

QTEST_MAIN(TestAgentReadiness)
#include "tst_agentreadiness.moc"
