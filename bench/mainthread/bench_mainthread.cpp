// How long the window stops answering while the whole application scans: a 10 ms heartbeat
// timer on the main thread, and how late each beat comes (the main thread was busy or
// waiting meanwhile). Six runs, each in a process of its own with its own settings:
//   virtual    20 sheets at 2.5 s a sheet from the virtual scanner, into a PDF
//   sane       SANE's test backend (its ten-sheet feeder) through the SANE source, into a PDF
//   sanebusy   as sane, with the device held by the agent for 1 s as the job starts (the
//              open waits for it, as it waits for a slow scanner to answer)
//   noscanner  a scan start with no scanner (no SANE device, the virtual scanner unplugged)
//   bigtiff    100 sheets, both sides, grey at 300 dpi from the virtual scanner into one
//              uncompressed TIFF (about 1.74 GB) that is delivered into the folder, whose
//              data must reach the disk before it takes its name there
//   crossfs    as bigtiff with 60 sheets, the working folder (TMPDIR) on a tmpfs (/dev/shm)
//              and the destination on the disk of the bench's own temporary folder: the file
//              is copied to another file system
// The destination is a folder in the run's home. Each run starts the job as its panel click
// does and lasts until the main screen is back (or, without a scanner, until the error is
// shown and 2 s have passed); the stall that ends the job counts too. Printed: the
// longest stall, the 99th percentile of the beats' lateness, and the beats over 50 ms, also
// of the stalls that began while the files were being delivered (state 202), against the
// reference of the same heartbeat on an idle main thread for 3 s in the same process.
// Goal: no stall over 50 ms.
// Run by hand: bench_mainthread           (all six)
//              bench_mainthread MODE      (one; a display is used when DISPLAY is set)
// Every run has SANE read a configuration of its own: never the machine's, whose network
// backends would probe the network.

#include "AppMainCntlr.h"
#include "Bundle.h"
#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "PrivateRunEnvironment.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kBeatMs = 10;

class BenchCntlr : public AppMainCntlr {
public:
    QStringList alerts;

protected:
    bool launchTaskApp(const QString&) override { return false; }
    int showAlertPanel(const QString&, const QString& msg, const QString& localizedMsg, const QString&,
                       const QString&, const QString&, int, int, bool, QWidget*) override
    {
        alerts << (msg.isEmpty() ? localizedMsg : msg);
        return 1;
    }
    void showErrorAlert(const QString& errorKey, const std::optional<QVariantMap>&) override { alerts << errorKey; }
    void openLinkPath(const QString&) override {}
    void exitApplication() override {}
};

// The heartbeat: lateness of each beat in ms.
class Heartbeat {
public:
    // phase: what the main thread is at, read at each beat; a stall counts for the phase
    // it began in.
    explicit Heartbeat(std::function<int()> phase = [] { return 0; }) : mPhase(std::move(phase))
    {
        mTimer.setTimerType(Qt::PreciseTimer);
        mTimer.setInterval(kBeatMs);
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            const qint64 now = mClock.nsecsElapsed();
            if (mLast >= 0) {
                mLate.push_back(std::max(0.0, (now - mLast) / 1e6 - kBeatMs));
                mLatePhase.push_back(mLastPhase);
            }
            mLast = now;
            mLastPhase = mPhase();
        });
    }
    void start()
    {
        mLate.clear();
        mLatePhase.clear();
        mLastPhase = mPhase();
        // The first beat counts from here: a job that blocks as it starts is a stall too.
        mClock.start();
        mLast = 0;
        mTimer.start();
    }
    // The time since the last beat counts as one more beat: a stall that ends the job is
    // followed by no beat before the stop, and would otherwise not count.
    void stop()
    {
        if (mTimer.isActive() && mLast >= 0) {
            mLate.push_back(std::max(0.0, (mClock.nsecsElapsed() - mLast) / 1e6 - kBeatMs));
            mLatePhase.push_back(mLastPhase);
        }
        mTimer.stop();
    }
    struct Figures {
        double longest = 0, p99 = 0;
        int beats = 0, over50 = 0;
    };
    // The beats of one phase only, or of all (phase < 0).
    Figures figures(int phase = -1) const
    {
        Figures f;
        std::vector<double> v;
        for (std::size_t i = 0; i < mLate.size(); ++i)
            if (phase < 0 || mLatePhase[i] == phase)
                v.push_back(mLate[i]);
        f.beats = int(v.size());
        if (v.empty())
            return f;
        std::sort(v.begin(), v.end());
        f.longest = v.back();
        f.p99 = v[std::min(v.size() - 1, std::size_t(v.size() * 0.99))];
        f.over50 = int(std::count_if(v.begin(), v.end(), [](double d) { return d > 50.0; }));
        return f;
    }

private:
    QTimer mTimer;
    QElapsedTimer mClock;
    qint64 mLast = -1;
    std::vector<double> mLate;
    std::function<int()> mPhase;
    int mLastPhase = 0;
    std::vector<int> mLatePhase;
};

bool writeJson(const QString& path, const QJsonObject& o)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(o).toJson());
    return f.commit();
}

void waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

void print(const char* what, const Heartbeat::Figures& f)
{
    std::printf("%-44s %10.1f %10.1f %8d %8d\n", what, f.longest, f.p99, f.over50, f.beats);
}

int runOne(const QString& mode)
{
    BenchCntlr c;
    Heartbeat beat([&c] { return c.appState(); });
    c.init();
    c.loadMainNib();
    c.awakeFromNib();
    c.applicationWillFinishLaunching();
    c.applicationDidFinishLaunching();

    // The reference: the same heartbeat on a main thread with nothing to do.
    beat.start();
    waitUntil([] { return false; }, 3000);
    beat.stop();
    const Heartbeat::Figures idle = beat.figures();

    const QString out = QDir::home().filePath(QStringLiteral("bench_mainthread_out"));
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const bool isBigTiff = mode == QLatin1String("bigtiff") || mode == QLatin1String("crossfs");
    auto input = std::make_shared<InputModel>();
    input->setScnStColorType(isBigTiff ? 3 : 1);         // grey : colour
    input->setScnStReaderSideType(isBigTiff ? 2 : 1);    // both sides, none skipped : one
    input->setScnStResolutionType(isBigTiff ? 3 : 1);    // 300 : 150 dpi
    input->setScnStPaperSizeType(1);
    input->setCap_AUTOFEED(1);
    auto output = std::make_shared<OutputModel>();
    output->setDispTitle(QStringLiteral("Bench"));
    output->setFileFormatType(isBigTiff ? OutputModel::FileFormat_TIFF : OutputModel::FileFormat_PDF);
    output->setSaveType(OutputModel::FileSave_Custom);
    output->setFileSavePath(out);
    output->setFreeFileName(QStringLiteral("bench"));
    output->setIsUseFNSetting(true);
    output->setIsAddDateTime(false);
    output->setIsAddNumber(true);
    output->setIsAddOCR(false);
    auto job = std::make_shared<JobModel>();
    job->setDispTitle(QStringLiteral("Bench job"));
    job->setJobInputModel_List({input});
    job->setJobOutputModel_List({output});
    job->setIsImageProcess(false);
    job->setIsContinueScan(false);
    c.appModel()->setJobModel_List({job});
    c.reloadPanelBrowsers();

    QElapsedTimer wall;
    bool started = false;
    int pages = 0;
    std::thread agent;
    if (mode == QLatin1String("sanebusy")) {
        const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/vynalis");
        QDir().mkpath(dir);
        const int fd = ::open(QFile::encodeName(dir + QStringLiteral("/sane-device.lock")).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX) == 0)
            agent = std::thread([fd] {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                ::close(fd);
            });
    }
    beat.start();
    wall.start();
    c.executeScan(nullptr, 0);
    if (mode == QLatin1String("noscanner")) {
        waitUntil([&] { return !c.alerts.isEmpty(); }, 60000);
        waitUntil([] { return false; }, 2000);
    } else {
        waitUntil(
            [&] {
                started = started || c.appState() != 0;
                pages = std::max(pages, c.countOfImgInfoDict());
                return started && c.appState() == 0 && !c.isRunningScanThread();
            },
            300000);
    }
    beat.stop();
    if (agent.joinable())
        agent.join();
    const Heartbeat::Figures scan = beat.figures();
    const Heartbeat::Figures delivery = beat.figures(202);
    qint64 delivered = 0;
    for (const QFileInfo& f : QDir(out).entryInfoList(QDir::Files))
        delivered += f.size();
    struct stat tmpDisk = {}, outDisk = {};
    const bool isOtherDisk = ::stat(QFile::encodeName(QDir::tempPath()).constData(), &tmpDisk) == 0
                          && ::stat(QFile::encodeName(out).constData(), &outDisk) == 0 && tmpDisk.st_dev != outDisk.st_dev;
    std::printf("%s: %d pages in %.1f s, %.1f MB delivered %s%s%s\n", qPrintable(mode), pages,
                wall.elapsed() / 1000.0, delivered / 1e6,
                isOtherDisk ? "to another file system than the working folder's" : "on the working folder's disk",
                c.alerts.isEmpty() ? "" : ", alerts: ", qPrintable(c.alerts.join(QStringLiteral(", "))));
    std::printf("%-44s %10s %10s %8s %8s\n", "main-thread stall, ms", "longest", "99th pct", ">50 ms", "beats");
    print("reference: idle main thread, 3 s", idle);
    print(qPrintable(mode + QStringLiteral(": the job")), scan);
    if (delivery.beats > 0)
        print(qPrintable(mode + QStringLiteral(": of it, the delivery (202)")), delivery);
    std::printf("goal no stall over 50 ms: %s\n\n", scan.longest <= 50.0 ? "met" : "NOT met");
    c.applicationWillTerminate();
    QDir(out).removeRecursively();
    return 0;
}

// Each run in a process of its own: SANE reads its configuration once per process.
int runAll(const QString& self, const QString& only)
{
    const char* modes[] = {"virtual", "sane", "sanebusy", "noscanner", "bigtiff", "crossfs"};
    for (const char* mode : modes) {
        if (!only.isEmpty() && only != QLatin1String(mode))
            continue;
        QTemporaryDir dir;
        std::unique_ptr<QTemporaryDir> shm;
        QProcessEnvironment env = bench::privateRunEnvironment(dir);
        const QString sane = env.value(QStringLiteral("SANE_CONFIG_DIR"));
        const QString control = env.value(QStringLiteral("VYNALIS_VSCANNER_CONTROL"));
        QFile dll(sane + QStringLiteral("/dll.conf"));
        dll.open(QIODevice::WriteOnly);
        if (qstrcmp(mode, "virtual") == 0) {
            env.insert(QStringLiteral("VYNALIS_DATA_SOURCE"), QStringLiteral("virtual"));
            writeJson(control, {{"sheets", 20}, {"page_delay_ms", 2500}});
        } else if (qstrcmp(mode, "bigtiff") == 0) {
            env.insert(QStringLiteral("VYNALIS_DATA_SOURCE"), QStringLiteral("virtual"));
            writeJson(control, {{"sheets", 100}});
        } else if (qstrcmp(mode, "crossfs") == 0) {
            env.insert(QStringLiteral("VYNALIS_DATA_SOURCE"), QStringLiteral("virtual"));
            writeJson(control, {{"sheets", 60}});
            shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/bench_mainthread-XXXXXX"));
            if (shm->isValid())
                env.insert(QStringLiteral("TMPDIR"), shm->path());
        } else if (qstrcmp(mode, "sane") == 0 || qstrcmp(mode, "sanebusy") == 0) {
            env.insert(QStringLiteral("VYNALIS_DATA_SOURCE"), QStringLiteral("sane"));
            dll.write("test\n");
            QFile conf(sane + QStringLiteral("/test.conf"));
            conf.open(QIODevice::WriteOnly);
            conf.write("number_of_devices 1\ntest-picture \"Color pattern\"\n");
        } else {
            writeJson(control, {{"connected", false}});
        }
        dll.close();
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        p.start(self, {QStringLiteral("--run"), QString::fromLatin1(mode)});
        p.waitForFinished(-1);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Bundle::setMainBundlePath(QStringLiteral(VYN_BENCH_BUNDLE));
    if (argc < 3 || qstrcmp(argv[1], "--run") != 0)
        return runAll(QCoreApplication::applicationFilePath(), argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    UserDefaults::standard().removePersistentDomain();
    return runOne(QString::fromLocal8Bit(argv[2]));
}
