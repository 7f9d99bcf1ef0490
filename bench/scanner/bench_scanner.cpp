// Scans A4 sheets at 300 dpi in colour on both sides from the virtual scanner into raw page
// files with thumbnails through the device controller, and, in the same run as the named
// reference, the same batch taken by a bare TWAIN client that keeps nothing: the virtual
// scanner's own time. Prints images per minute, time per image and peak memory of both.
// Goal: keep up with a 150-sheet-a-minute duplex scanner (300 images a minute, 0.2 s an
// image) with memory that does not grow with the number of pages.
// Run by hand: bench_scanner [sheets]   (default 50 sheets, 100 images)

#include "AppMainCntlr.h"
#include "BareTwainClient.h"
#include "Bundle.h"
#include "ImageInfoModel.h"
#include "InputModel.h"
#include "Perform.h"
#include "ThumbnailSize.h"
#include "VynDeviceCntlr.h"
#include "VynDeviceCntlrDelegate.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Resident memory of this process in kB: now, and its peak.
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   51234 kB" loses the field's name, then its blanks, and the first
    // word left is 51234. The field must be given with its colon.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// QSaveFile puts the file in place only at commit, so a reader finds the whole text, {"sheets":
// 50} for instance, and not half of it.
bool writeControl(const QString& path, int sheets)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(QJsonObject{{"sheets", sheets}}).toJson());
    return f.commit();
}

// The least of the application controller a scan needs.
class BenchDelegate : public VynDeviceCntlrDelegate {
public:
    // A new scan may begin from idle or from an ended one; in the other states the call changes
    // nothing.
    void scanReadyByTwainCB() override
    {
        if (mState == 0 || mState == 103 || mState == 104)
            mState = 100;
    }
    void setAppState(int v) override
    {
        // An end reported while no scan is under way is dropped, so runScan's wait cannot finish
        // before the scan has started.
        if ((v == 103 || v == 104) && !(mState >= 100 && mState <= 104))
            return;
        mState = v;
    }
    void setAppStateNum(const QVariant& n) override { setAppState(n.toInt()); }
    void addImgInfo(const std::shared_ptr<ImageInfoModel>& p) override
    {
        // The list keeps each model, and with it the thumbnail, to the end of the run. That memory
        // grows with the pages, which is why it is summed here and taken off the peak in the
        // report.
        pages.push_back(p);
        const QImage thumbnail = p->imgInfo_PreThumbImage();
        thumbnailBytes += thumbnail.sizeInBytes();
        // Width and height grow separately: thumbnails of 300 x 400 and 400 x 300 give 400 x 400,
        // a size neither of them has.
        largestThumbnail = largestThumbnail.expandedTo(thumbnail.size());
        // Read once, at the tenth page, as the level to hold the final figure against. With fewer
        // than ten pages it stays at -1.
        if (pages.size() == 10)
            rssAfter10Kb = statusKb("VmRSS:");
    }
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
    // The application controller's sizes and its thumbnail rule, with the preview pane not
    // laid out yet, as nothing is shown.
    QSizeF previewSizeByMainWindow(bool byMin) const override
    {
        return byMin ? QSizeF(mMainWindowMinSize.width() * 0.5, mMainWindowMinSize.height() * 0.5) : mPreviewPaneSize;
    }
    QSizeF previewSizeWithLimitationForIKImageBrowserMemLeak(bool pane) const override
    {
        return ThumbnailSize::bound(pane, mPreviewPaneSize, mMainWindowMinSize);
    }

    // A default QSizeF is -1 x -1 and so not valid, which stands for the pane that has no layout
    // yet.
    const QSizeF mPreviewPaneSize;
    const QSizeF mMainWindowMinSize{AppMainCntlr::kMainWindowMinWidth, AppMainCntlr::kMainWindowMinHeight};
    std::atomic<int> mState{0};
    std::vector<std::shared_ptr<ImageInfoModel>> pages;
    qint64 thumbnailBytes = 0;
    QSize largestThumbnail{0, 0};
    qint64 rssAfter10Kb = -1;
    QStringList errors;
};

// Runs in a child process of its own, so the peak it reads belongs to this scan. A failed open
// still gives a full report, with the errors and the state reached.
QJsonObject runScan()
{
    auto* device = VynDeviceCntlr::sharedDeviceCntlr();
    BenchDelegate d;
    device->setDelegate(&d);
    VynUtilsMethod::createTmpFolder();
    auto preset = std::make_shared<InputModel>();
    preset->setScnStColorType(1);
    preset->setScnStPaperSizeType(1);
    preset->setScnStResolutionType(3);
    preset->setScnStReaderSideType(2);

    // Opening the source is part of the measured time, as the reference's whole scan call is.
    QElapsedTimer t;
    t.start();
    const bool opened = device->openDS(preset, false, false);
    // After a failed open no end would be reported, and the wait would not return.
    if (opened) {
        QEventLoop loop;
        QTimer check;
        // The state may turn to 103 or 104 while a transfer still runs or the source is not yet
        // back at 80. All three are awaited, so that the time covers the whole scan and the
        // teardown meets no running transfer.
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if ((d.mState == 103 || d.mState == 104) && !device->isRunningMemXfer() && device->curDSState() == 80)
                loop.quit();
        });
        check.start(5);
        loop.exec();
    }
    const qint64 ms = t.elapsed();
    qint64 rawBytes = 0;
    for (const auto& p : d.pages)
        rawBytes += QFileInfo(p->imgInfo_TmpImagePath()).size();
    // Built while the pages are still held, so the memory at the end includes their thumbnails,
    // and the files are sized before their folder goes.
    QJsonObject r{{"images", int(d.pages.size())},
                  {"ms", ms},
                  {"state", int(d.mState)},
                  {"errors", d.errors.join(QLatin1Char(','))},
                  {"raw_mb", double(rawBytes) / 1048576.0},
                  {"thumb_mb", double(d.thumbnailBytes) / 1048576.0},
                  {"thumb_w", d.largestThumbnail.width()},
                  {"thumb_h", d.largestThumbnail.height()},
                  {"rss_after_10_kb", d.rssAfter10Kb},
                  {"rss_end_kb", statusKb("VmRSS:")},
                  {"peak_kb", statusKb("VmHWM:")}};
    // The delegate dies with this function, so the controller is parted from it before it is shut
    // down.
    device->setDelegate(nullptr);
    d.pages.clear();
    VynDeviceCntlr::terminateDeviceCntlr();
    VynUtilsMethod::removeTmpFolder();
    return r;
}

QJsonObject runReference()
{
    bench::BareTwainClient client;
    QElapsedTimer t;
    t.start();
    const int images = client.scan(TWPT_RGB, nullptr);
    const qint64 ms = t.elapsed();
    // This report has no images and no ms, so the parent's rates come out as 0 and nothing is
    // divided by zero.
    if (images < 0)
        return QJsonObject{{"errors", "no virtual scanner"}};
    return QJsonObject{{"images", images}, {"ms", ms}, {"peak_kb", statusKb("VmHWM:")}};
}

// Starts this same program again in the given mode. A process's peak memory does not go down, so
// both runs in one process would share the higher peak. An empty object means that the child did
// not start, did not end in time or printed no JSON last.
QJsonObject runChild(const QString& mode, int sheets, const QString& tmp)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    // The child writes the sheet count to this path itself before it scans, so the path is all it
    // needs from here.
    env.insert(QStringLiteral("VYNALIS_VSCANNER_CONTROL"), tmp + QStringLiteral("/control.json"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString runtime = tmp + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // The XDG rules want a runtime directory that its owner alone may use, and Qt warns about
    // wider rights.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    p.setProcessEnvironment(env);
    // Errors pass straight to the terminal, while standard output is kept apart as the way the
    // result comes back.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {mode, QString::number(sheets)});
    // After half an hour the run is given up; the QProcess kills the child when it goes out of
    // scope.
    if (!p.waitForFinished(30 * 60 * 1000))
        return {};
    // The result is the last line, so lines printed before it do no harm. Without trimmed() the
    // closing newline would leave an empty last entry.
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.value(lines.size() - 1)).object();
}

}  // namespace

int main(int argc, char** argv)
{
    // Nothing is shown: the virtual scanner only needs a GUI application for its text.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Bundle::setMainBundlePath(QStringLiteral(VYN_BENCH_BUNDLE));
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    // The first argument is a mode or a number: "scan 75" is the child's form, "75" the user's,
    // and nothing or an unreadable number means 50 sheets.
    const int sheets = (mode == QLatin1String("scan") || mode == QLatin1String("reference"))
                           ? args.value(2).toInt()
                           : (args.value(1).toInt() > 0 ? args.value(1).toInt() : 50);

    // The child's part. The control file must stand before the scanner is opened, and the result
    // must be compact JSON because the parent reads a single line.
    if (mode == QLatin1String("scan") || mode == QLatin1String("reference")) {
        if (!writeControl(qEnvironmentVariable("VYNALIS_VSCANNER_CONTROL"), sheets))
            return 1;
        const QJsonObject r = mode == QLatin1String("scan") ? runScan() : runReference();
        std::printf("%s\n", QJsonDocument(r).toJson(QJsonDocument::Compact).constData());
        return 0;
    }

    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    std::printf("bench_scanner: %d A4 sheets, 300 dpi, colour, both sides (%d images), virtual scanner\n", sheets,
                2 * sheets);
    // One after the other, so the two runs do not compete for the processor or the disk.
    const QJsonObject ref = runChild(QStringLiteral("reference"), sheets, tmp.path());
    const QJsonObject scan = runChild(QStringLiteral("scan"), sheets, tmp.path());
    if (scan.isEmpty() || ref.isEmpty()) {
        std::printf("a run failed\n");
        return 1;
    }
    // 100 images in 20000 ms give 300 a minute here and 200 ms an image below, which is just the
    // goal.
    const auto perMinute = [](const QJsonObject& o) {
        return o.value("ms").toDouble() > 0 ? o.value("images").toDouble() * 60000.0 / o.value("ms").toDouble() : 0.0;
    };
    const auto perImage = [](const QJsonObject& o) {
        return o.value("images").toInt() > 0 ? o.value("ms").toDouble() / o.value("images").toDouble() : 0.0;
    };
    std::printf("\n%-44s %8s %9s %11s %10s\n", "", "images", "seconds", "images/min", "ms/image");
    std::printf("%-44s %8d %9.2f %11.0f %10.1f\n", "reference: virtual scanner alone (bare client)",
                ref.value("images").toInt(), ref.value("ms").toDouble() / 1000.0, perMinute(ref), perImage(ref));
    std::printf("%-44s %8d %9.2f %11.0f %10.1f\n", "device controller: raw files and thumbnails",
                scan.value("images").toInt(), scan.value("ms").toDouble() / 1000.0, perMinute(scan), perImage(scan));
    // The subtraction means something because both runs took the same sheets: 20 s less 15 s
    // leaves 5 s, or 50 ms an image for 100 images.
    std::printf("%-44s %8s %9.2f %11s %10.1f\n", "  of which ours (controller minus scanner)", "",
                (scan.value("ms").toDouble() - ref.value("ms").toDouble()) / 1000.0, "",
                perImage(scan) - perImage(ref));
    // This ratio is of times, so above 1 the controller takes longer than the scanner alone. The
    // goal is judged by the rate.
    std::printf("ratio controller / reference: %.2f; goal 300 images/min (200 ms/image): %s\n",
                ref.value("ms").toDouble() > 0 ? scan.value("ms").toDouble() / ref.value("ms").toDouble() : 0.0,
                perMinute(scan) >= 300.0 ? "met" : "NOT met");
    // A delegate made just for this call gives the bound by the same rule that the child's
    // controller was given, to stand beside the largest thumbnail seen.
    const QSizeF bound = BenchDelegate().previewSizeWithLimitationForIKImageBrowserMemLeak(false);
    std::printf("\nmemory (MB)  reference peak %.1f | controller peak %.1f, after 10 images %.1f, at the end %.1f\n",
                ref.value("peak_kb").toDouble() / 1024.0, scan.value("peak_kb").toDouble() / 1024.0,
                scan.value("rss_after_10_kb").toDouble() / 1024.0, scan.value("rss_end_kb").toDouble() / 1024.0);
    // What is left after the thumbnails is the part that should stay level as the number of sheets
    // grows.
    std::printf("controller peak less the thumbnails the page list keeps: %.1f MB\n",
                scan.value("peak_kb").toDouble() / 1024.0 - scan.value("thumb_mb").toDouble());
    std::printf("largest thumbnail %d x %d (bound %.0f x %.0f)\n", scan.value("thumb_w").toInt(),
                scan.value("thumb_h").toInt(), bound.width(), bound.height());
    std::printf("thumbnails kept by the page list %.1f MB; raw page files on disk %.0f MB; end state %d%s%s\n\n",
                scan.value("thumb_mb").toDouble(), scan.value("raw_mb").toDouble(), scan.value("state").toInt(),
                scan.value("errors").toString().isEmpty() ? "" : ", errors ",
                qPrintable(scan.value("errors").toString()));
    return 0;
}
