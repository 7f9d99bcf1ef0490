// A4 pages at 300 dpi in colour from SANE's test backend through the SANE source into raw
// page files, against the named reference in the same run: scanimage --batch writing PNM
// files of the same pages from the same backend. The test backend's feeder holds ten
// sheets, so both take batches of ten. Also shown: the same through the device controller,
// which makes each page's thumbnail too.
// Goal: the source is not the slower of the two.
// Run by hand: bench_sane [batches]   (default 5 batches, 50 images)

#include "BareTwainClient.h"
#include "Bundle.h"
#include "DataSourceChoice.h"
#include "ImageInfoModel.h"
#include "InputModel.h"
#include "VynDeviceCntlr.h"
#include "VynDeviceCntlrDelegate.h"
#include "VynUtilsMethod.h"
#include "MemoryHandle.h"
#include "ScannerDriverCodes.h"
#include "SourceManager.h"
#include "TwainContainer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <cstdio>
#include <vector>

namespace {

// The least of the application controller a scan needs.
class BenchDelegate : public VynDeviceCntlrDelegate {
public:
    // Idle (0) and ended (103, 104) both move to 100, so a batch can follow one that has ended. A
    // ready call that comes while the state is 101 is ignored and does not set the scan back.
    void scanReadyByTwainCB() override
    {
        if (mState == 0 || mState == 103 || mState == 104)
            mState = 100;
    }
    // The ending states 103 and 104 count only once a scan has begun. After runSource has set the
    // state back to 0, a 103 that comes before the next ready call is dropped, so it cannot end
    // the new batch's wait.
    void setAppState(int v) override
    {
        if ((v == 103 || v == 104) && !(mState >= 100 && mState <= 104))
            return;
        mState = v;
    }
    void setAppStateNum(const QVariant& n) override { setAppState(n.toInt()); }
    // The page models are kept until the clock has stopped; runSource then reads the file sizes
    // through their paths.
    void addImgInfo(const std::shared_ptr<ImageInfoModel>& p) override { pages.push_back(p); }
    void sendChangeValidWatchingDeviceBtn(bool) override {}
    void showDeviceErrorPanel(const QString& key, bool, const QVariantMap&) override { errors << key; }
    void setStateInfoStrForProcWinForPfm(const QVariantList&) override {}
    int appState() const override { return mState; }
    bool isExeScningState() const override { return mState == 100 || mState == 101; }
    bool isScnCancelOnMain() const override { return false; }
    void setIsInvalidScanCancelOnMain(bool) override {}
    void scanCancelOnMainFromDeviveCntlr() override {}
    int countOfImgInfoDict() const override { return 0; }
    bool isFinScanAndWritedFile(bool, int) override { return true; }
    JobModelPtr tmpCopyJobModel_Scan() const override { return nullptr; }
    bool isErrInFinalOutput() const override { return false; }
    void setIsWriteFileCancel(bool) override {}
    QSizeF previewSizeByMainWindow(bool byMin) const override { return byMin ? QSizeF(400, 300) : QSizeF(600, 800); }
    QSizeF previewSizeWithLimitationForIKImageBrowserMemLeak(bool pane) const override
    {
        return previewSizeByMainWindow(!pane);
    }

    // Atomic, so the timer's check in runSource can read it without a lock even if it is set on
    // another thread.
    std::atomic<int> mState{0};
    std::vector<std::shared_ptr<ImageInfoModel>> pages;
    QStringList errors;
};

// One way's totals over its batches. An empty error means nothing failed; retries is counted by
// runScanimage alone.
struct Result {
    int images = 0;
    qint64 ms = 0;
    qint64 bytes = 0;
    int retries = 0;
    QString error;
};

Result runSource(int batches)
{
    Result r;
    auto* device = VynDeviceCntlr::sharedDeviceCntlr();
    BenchDelegate d;
    device->setDelegate(&d);
    VynUtilsMethod::createTmpFolder();
    auto preset = std::make_shared<InputModel>();
    preset->setScnStColorType(1);
    preset->setScnStPaperSizeType(1);
    preset->setScnStResolutionType(3);
    preset->setScnStReaderSideType(1);
    QElapsedTimer t;
    t.start();
    for (int b = 0; b < batches && r.error.isEmpty(); ++b) {
        // The last batch left 103 here. Without the reset the check below could end the new wait
        // at once.
        d.mState = 0;
        // When the open fails there is nothing to wait for: the keys the delegate gathered become
        // the error, and the pages of earlier batches still count.
        if (!device->openDS(preset, false, false)) {
            r.error = d.errors.join(QLatin1Char(','));
            break;
        }
        QEventLoop loop;
        QTimer check;
        // An ending state alone is not enough. The transfer must have stopped and the source be
        // back at state 80 too, so that the next openDS, or the teardown after the last batch,
        // does not meet a batch still under way.
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if ((d.mState == 103 || d.mState == 104) && !device->isRunningMemXfer() && device->curDSState() == 80)
                loop.quit();
        });
        // The end of a batch is noticed about 2 ms late at worst, which is little beside ten
        // pages.
        check.start(2);
        loop.exec();
        // State 104 ends the wait as well but is an error here, and a set error stops the outer
        // loop.
        if (d.mState != 103)
            r.error = QStringLiteral("batch ended in state %1").arg(int(d.mState));
    }
    // The clock stops before the files are sized, so that work is not charged to the source.
    r.ms = t.elapsed();
    r.images = int(d.pages.size());
    for (const auto& p : d.pages)
        r.bytes += QFileInfo(p->imgInfo_TmpImagePath()).size();
    // The delegate is a local of this function, so the controller must let go of it before the
    // return. The page files go last, after their sizes have been read.
    device->setDelegate(nullptr);
    d.pages.clear();
    VynDeviceCntlr::terminateDeviceCntlr();
    VynUtilsMethod::removeTmpFolder();
    return r;
}

// The source alone: the benches' bare TWAIN client on this thread, each page's rows
// written to a raw page file, as scanimage writes its PNM files.
Result scanIntoRawFiles(int batches, const QString& folder)
{
    Result r;
    bench::BareTwainClient client;
    bench::BareTwainClient::Batch how;
    how.productName.clear();  // the SANE source is the only one listed
    how.duplex = false;
    how.autofeed = true;
    QElapsedTimer t;
    t.start();
    for (int b = 0; b < batches && r.error.isEmpty(); ++b) {
        // One file object serves the whole batch: the first callback opens it for a page, the
        // second fills it, the third sizes and closes it.
        QFile out;
        const int images = client.scanBatch(
            how,
            [&](int image) {
                // The batch number keeps later batches from writing over earlier ones: image 3 of
                // batch 1 goes to b1-p3.raw.
                out.setFileName(QStringLiteral("%1/b%2-p%3.raw").arg(folder).arg(b).arg(image));
                return out.open(QIODevice::WriteOnly);
            },
            [&](const unsigned char* bytes, size_t count) { out.write(reinterpret_cast<const char*>(bytes), qint64(count)); },
            [&](int, qint64) {
                r.bytes += out.size();
                out.close();
            });
        // A negative result is a failure code and adds no images; zero or more is the number of
        // pages taken.
        if (images == -1)
            r.error = QStringLiteral("no SANE source");
        else if (images == -2)
            r.error = QStringLiteral("the SANE source does not open");
        else if (images == -3)
            r.error = QStringLiteral("cannot write a page file");
        else
            r.images += images;
    }
    r.ms = t.elapsed();
    return r;
}

Result runScanimage(int batches, const QString& folder)
{
    Result r;
    // tries runs over all batches and is not reset for each: three lock-ups in the whole run are
    // taken again, the fourth ends it.
    for (int b = 0, tries = 0; b < batches; ++b) {
        QProcess p;
        // scanimage's messages end up in the QProcess and stay out of the printed table.
        p.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        // arg() fills %1 and %2 and leaves %d for scanimage's page number. The area of 210 x 297
        // mm at 300 dpi is about 2480 x 3508 pixels, so some 25 MB a page at three bytes a pixel.
        p.start(QStringLiteral("scanimage"),
                {QStringLiteral("-d"), QStringLiteral("test:0"), QStringLiteral("--format=pnm"),
                 QStringLiteral("--batch=%1/b%2-p%d.pnm").arg(folder).arg(b), QStringLiteral("--source"),
                 QStringLiteral("Automatic Document Feeder"), QStringLiteral("--mode"), QStringLiteral("Color"),
                 QStringLiteral("--depth"), QStringLiteral("8"), QStringLiteral("--resolution"), QStringLiteral("300"),
                 QStringLiteral("-l"), QStringLiteral("0"), QStringLiteral("-t"), QStringLiteral("0"),
                 QStringLiteral("-x"), QStringLiteral("210"), QStringLiteral("-y"), QStringLiteral("297")});
        if (!p.waitForStarted()) {
            r.error = QStringLiteral("scanimage did not start");
            break;
        }
        // The test backend now and then locks up starting its reader thread (inside the C
        // library); such a batch is taken again and its time left out.
        if (!p.waitForFinished(30 * 1000)) {
            // The process must be gone before its files are removed, or it could still write one.
            // Pages left from a broken batch would be counted below.
            p.kill();
            p.waitForFinished();
            for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("b%1-*").arg(b)}, QDir::Files))
                QFile::remove(f.filePath());
            ++r.retries;
            if (++tries > 3) {
                r.error = QStringLiteral("scanimage locked up");
                break;
            }
            // Cancels the loop's ++b, so the batch runs again under the same number and file
            // names.
            --b;
            continue;
        }
        r.ms += t.elapsed();
    }
    // The images are counted from what lies in the folder, so a run that broke off still shows the
    // pages of its finished batches.
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.pnm")}, QDir::Files)) {
        ++r.images;
        r.bytes += f.size();
    }
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    // QApplication picks its platform when it is made, so this has to come first. A value set by
    // the user wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // SANE's test backend only, with room for A4, before anything starts SANE.
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QString config = tmp.filePath(QStringLiteral("sane"));
    QDir().mkpath(config);
    QFile dll(config + QStringLiteral("/dll.conf"));
    QFile conf(config + QStringLiteral("/test.conf"));
    if (!dll.open(QIODevice::WriteOnly) || !conf.open(QIODevice::WriteOnly))
        return 1;
    dll.write("test\n");
    // The limit of 300 mm leaves room for A4's long side of 297 mm.
    conf.write("number_of_devices 1\ntest-picture \"Color pattern\"\ngeometry_max 300.0\n");
    dll.close();
    conf.close();
    // The scanimage processes inherit this, so both sides read the same configuration.
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(config));
    qputenv(VYN_DATA_SOURCE_ENV, "sane:test:0");
    // Set after tmp is made, so tmp itself lies in the usual temporary folder and what follows
    // goes inside it.
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));

    QApplication app(argc, argv);
    Bundle::setMainBundlePath(QStringLiteral(VYN_BENCH_BUNDLE));
    // toInt gives 0 for a missing or unreadable argument, so those, 0 and negative numbers all
    // mean 5 batches.
    const int batches = qMax(1, app.arguments().value(1).toInt() > 0 ? app.arguments().value(1).toInt() : 5);
    std::printf("bench_sane: A4, 300 dpi, colour, %d batches of the test backend's ten-sheet feeder\n", batches);

    const QString pnm = tmp.filePath(QStringLiteral("pnm"));
    QDir().mkpath(pnm);
    const QString raw = tmp.filePath(QStringLiteral("raw"));
    QDir().mkpath(raw);
    const Result ref = runScanimage(batches, pnm);
    const Result ours = scanIntoRawFiles(batches, raw);
    // Fifty pages come to about 1.2 GB in each folder, so both are emptied before the third run
    // writes its own.
    QDir(raw).removeRecursively();
    QDir(pnm).removeRecursively();
    const Result cntlr = runSource(batches);
    // 50 images in 25000 ms give 120 a minute; a run without a time gives 0.
    const auto perMinute = [](const Result& r) { return r.ms > 0 ? r.images * 60000.0 / double(r.ms) : 0.0; };
    std::printf("\n%-48s %8s %9s %11s %10s\n", "", "images", "seconds", "images/min", "MB");
    std::printf("%-48s %8d %9.2f %11.0f %10.0f\n", "reference: scanimage --batch into PNM files", ref.images,
                double(ref.ms) / 1000.0, perMinute(ref), double(ref.bytes) / 1048576.0);
    std::printf("%-48s %8d %9.2f %11.0f %10.0f\n", "SANE source into raw page files", ours.images,
                double(ours.ms) / 1000.0, perMinute(ours), double(ours.bytes) / 1048576.0);
    std::printf("%-48s %8d %9.2f %11.0f %10.0f\n", "  and with the device controller's thumbnails", cntlr.images,
                double(cntlr.ms) / 1000.0, perMinute(cntlr), double(cntlr.bytes) / 1048576.0);
    if (ref.retries > 0)
        std::printf("scanimage batches taken again after a lock-up: %d\n", ref.retries);
    if (!ref.error.isEmpty() || !ours.error.isEmpty() || !cntlr.error.isEmpty())
        std::printf("errors: %s %s %s\n", qPrintable(ref.error), qPrintable(ours.error), qPrintable(cntlr.error));
    // A ratio of rates, so above 1 the source is the faster: 130 against 120 gives 1.08. Without a
    // reference rate it is 0 and the goal counts as not met.
    const double ratio = perMinute(ref) > 0 ? perMinute(ours) / perMinute(ref) : 0.0;
    std::printf("ratio source / scanimage (images a minute): %.2f; goal not slower: %s\n\n", ratio,
                ratio >= 1.0 ? "met" : "NOT met");
    return 0;
}
