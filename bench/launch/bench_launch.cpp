// How long the application takes from its start to its first drawn window, and how much
// of it goes to starting the agent and the handshake with it. Each launch runs in a
// process of its own with settings and a run-time folder of its own, so the agent is not
// running yet and the application starts it from the bundle, as at a user's first start
// of the day. The named reference, measured in the same run: the same launch without the
// agent (none started, no handshake). Printed per case, the median of the runs: the time
// from the process start to the first paint of the main window, the time of the agent's
// start and handshake, and the main thread's sleeping in it.
// Goal: the agent's part no longer than the agent takes to open its end and answer.
// Run by hand: bench_launch [runs]   (default 7; a display is used when DISPLAY is set)

#include "AEEndpoint.h"
#include "AppMainCntlr.h"
#include "Bundle.h"
#include "PrivateRunEnvironment.h"
#include "QvWindow.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The main thread's sleeping while the agent link is made, in microseconds.
std::atomic<bool> gCountSleep{false};
std::atomic<qint64> gSleptUs{0};
pthread_t gMainThread;

void noteSleep(const struct timespec* t)
{
    if (t && gCountSleep.load() && pthread_equal(pthread_self(), gMainThread))
        gSleptUs += qint64(t->tv_sec) * 1000000 + t->tv_nsec / 1000;
}

}  // namespace

// Every sleep of this process passes here on its way to the kernel.
extern "C" int nanosleep(const struct timespec* req, struct timespec* rem)
{
    noteSleep(req);
    return int(::syscall(SYS_nanosleep, req, rem));
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem)
{
    if (!(flags & TIMER_ABSTIME))
        noteSleep(req);
    const long r = ::syscall(SYS_clock_nanosleep, clock, flags, req, rem);
    return r < 0 ? errno : 0;
}

namespace {

class LaunchCntlr : public AppMainCntlr {
public:
    explicit LaunchCntlr(bool isWithAgent) : mIsWithAgent(isWithAgent) {}
    qint64 agentLinkMs = 0;

protected:
    bool launchTaskApp(const QString& path) override { return mIsWithAgent && AppMainCntlr::launchTaskApp(path); }
    void setAppleEvent() override
    {
        QElapsedTimer t;
        t.start();
        gCountSleep = true;
        AppMainCntlr::setAppleEvent();
        gCountSleep = false;
        agentLinkMs = t.elapsed();
    }
    void exitApplication() override {}

private:
    const bool mIsWithAgent;
};

// The first paint of the main window or anything in it.
class FirstPaint : public QObject {
public:
    bool isPainted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            isPainted = true;
        return false;
    }
};

// The agent this launch started goes with it: found by the process at the other end of
// its socket, asked to end, and waited for.
void endStartedAgent()
{
    const QString agentPath = VynUtilsMethod::targetAppPath();
    const QString path = ae::AEEndpoint::socketPathFor(Bundle(agentPath).bundleIdentifier());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || name.size() >= int(sizeof addr.sun_path))
        return;
    std::copy(name.begin(), name.end(), addr.sun_path);
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
                    && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.pid > 0;
    ::close(fd);
    if (!ok)
        return;
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(cred.pid)).canonicalFilePath();
    if (exe != QFileInfo(Bundle(agentPath).executablePath()).canonicalFilePath())
        return;
    ::kill(cred.pid, SIGTERM);
    for (int i = 0; i < 500 && ::kill(cred.pid, 0) == 0; ++i)
        QThread::msleep(10);
}

int runOne(bool isWithAgent)
{
    gMainThread = pthread_self();
    LaunchCntlr c(isWithAgent);
    AppMainCntlr::initialize();
    c.init();
    c.loadMainNib();
    FirstPaint paint;
    if (QvWindow* window = c.mainWindow()) {
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets << window;
        for (QWidget* w : widgets)
            w->installEventFilter(&paint);
    }
    c.awakeFromNib();
    c.applicationWillFinishLaunching();
    c.applicationDidFinishLaunching();
    QElapsedTimer wait;
    wait.start();
    while (!paint.isPainted && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // The parent takes the time of this line.
    std::printf("painted %d link %lld slept %lld\n", paint.isPainted ? 1 : 0, c.agentLinkMs,
                gSleptUs.load() / 1000);
    std::fflush(stdout);
    c.applicationWillTerminate();
    if (isWithAgent)
        endStartedAgent();
    return 0;
}

struct Launch {
    double toPaintMs = -1, linkMs = -1, sleptMs = -1;
};

Launch launchOnce(const QString& self, bool isWithAgent)
{
    QTemporaryDir dir;
    QProcessEnvironment env = bench::privateRunEnvironment(dir);
    env.insert(QStringLiteral("VYNALIS_DATA_SOURCE"), QStringLiteral("virtual"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(self, {QStringLiteral("--run"), isWithAgent ? QStringLiteral("agent") : QStringLiteral("none")});
    Launch l;
    while (p.state() != QProcess::NotRunning || p.canReadLine()) {
        if (!p.canReadLine() && !p.waitForReadyRead(30000))
            break;
        while (p.canReadLine()) {
            const QList<QByteArray> f = p.readLine().trimmed().split(' ');
            if (f.size() == 6 && f[0] == "painted") {
                l.toPaintMs = f[1] == "1" ? double(clock.elapsed()) : -1;
                l.linkMs = f[3].toDouble();
                l.sleptMs = f[5].toDouble();
            }
        }
        if (l.linkMs >= 0)
            break;
    }
    p.waitForFinished(30000);
    return l;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int runAll(const QString& self, int runs)
{
    std::vector<double> paint[2], link[2], slept[2];
    for (int i = 0; i < runs; ++i) {
        // Alternating, so that both cases meet the machine in the same moods.
        for (int withAgent = 0; withAgent < 2; ++withAgent) {
            const Launch l = launchOnce(self, withAgent == 1);
            if (l.toPaintMs < 0) {
                std::printf("run %d %s: no window drawn\n", i + 1, withAgent ? "with agent" : "reference");
                continue;
            }
            paint[withAgent].push_back(l.toPaintMs);
            link[withAgent].push_back(l.linkMs);
            slept[withAgent].push_back(l.sleptMs);
        }
    }
    std::printf("launch to the first drawn window, median of %d runs, ms %12s %12s %12s\n", runs, "to window",
                "agent link", "of it slept");
    std::printf("%-50s %12.0f %12.0f %12.0f\n", "reference: no agent", median(paint[0]), median(link[0]),
                median(slept[0]));
    std::printf("%-50s %12.0f %12.0f %12.0f\n", "agent started by the application", median(paint[1]), median(link[1]),
                median(slept[1]));
    std::printf("the agent's part of the launch: %.0f ms (%.2f x the reference's window time)\n",
                median(paint[1]) - median(paint[0]), median(paint[1]) / std::max(1.0, median(paint[0])));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--run") == 0) {
        QApplication app(argc, argv);
        Bundle::setMainBundlePath(QStringLiteral(VYN_BENCH_BUNDLE));
        UserDefaults::standard().removePersistentDomain();
        return runOne(qstrcmp(argv[2], "agent") == 0);
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    return runAll(QCoreApplication::applicationFilePath(), runs);
}
