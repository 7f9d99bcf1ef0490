// A4 pages at 300 dpi in colour from SANE's test backend through the SANE source into raw
// page files, against the named reference in the same run: scanimage --batch writing PNM
// files of the same pages from the same backend. The test backend's feeder holds ten
// sheets, so both take batches of ten. Also shown: the same through the device controller,
// which makes each page's thumbnail too.
// Goal: the source is not the slower of the two.
// Run by hand: bench_sane [batches]   (default 5 batches, 50 images)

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
    void scanReadyByTwainCB() override
    {
        if (mState == 0 || mState == 103 || mState == 104)
            mState = 100;
    }
    void setAppState(int v) override
    {
        if ((v == 103 || v == 104) && !(mState >= 100 && mState <= 104))
            return;
        mState = v;
    }
    void setAppStateNum(const QVariant& n) override { setAppState(n.toInt()); }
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

    std::atomic<int> mState{0};
    std::vector<std::shared_ptr<ImageInfoModel>> pages;
    QStringList errors;
};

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
        d.mState = 0;
        if (!device->openDS(preset, false, false)) {
            r.error = d.errors.join(QLatin1Char(','));
            break;
        }
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if ((d.mState == 103 || d.mState == 104) && !device->isRunningMemXfer() && device->curDSState() == 80)
                loop.quit();
        });
        check.start(2);
        loop.exec();
        if (d.mState != 103)
            r.error = QStringLiteral("batch ended in state %1").arg(int(d.mState));
    }
    r.ms = t.elapsed();
    r.images = int(d.pages.size());
    for (const auto& p : d.pages)
        r.bytes += QFileInfo(p->imgInfo_TmpImagePath()).size();
    device->setDelegate(nullptr);
    d.pages.clear();
    VynDeviceCntlr::terminateDeviceCntlr();
    VynUtilsMethod::removeTmpFolder();
    return r;
}

// The source alone: a bare TWAIN client on this thread that writes each page's rows to a
// raw page file, as scanimage writes its PNM files.
class RawFileClient {
public:
    Result scan(int batches, const QString& folder)
    {
        Result r;
        self() = this;
        mApp.Id = 1;
        mApp.ProtocolMajor = 1;
        mApp.ProtocolMinor = 9;
        mApp.SupportedGroups = DG_CONTROL | DG_IMAGE;
        twain::setString(mApp.ProductName, "Reference");
        manager(DAT_PARENT, MSG_OPENDSM, nullptr);
        TW_CALLBACK cb{};
        cb.CallBackProc = reinterpret_cast<TW_MEMREF>(&RawFileClient::callback);
        manager(DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb);
        QElapsedTimer t;
        t.start();
        std::vector<unsigned char> buffer;
        for (int b = 0; b < batches && r.error.isEmpty(); ++b) {
            TW_IDENTITY id{};
            if (manager(DAT_IDENTITY, MSG_GETFIRST, &id) != TWRC_SUCCESS) {
                r.error = QStringLiteral("no SANE source");
                break;
            }
            mSource = id;
            if (manager(DAT_IDENTITY, MSG_OPENDS, &mSource) != TWRC_SUCCESS) {
                r.error = QStringLiteral("the SANE source does not open");
                break;
            }
            setWord(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB);
            setWord(CCAP_QVIM_PAPERSIZE, TWTY_INT32, QVPaper_A4);
            const TW_FIX32 dpi = twain::doubleToFix32(300.0);
            TW_UINT32 dpiWord = 0;
            std::memcpy(&dpiWord, &dpi, sizeof dpi);
            setWord(ICAP_XRESOLUTION, TWTY_FIX32, dpiWord);
            setWord(ICAP_YRESOLUTION, TWTY_FIX32, dpiWord);
            setWord(CAP_AUTOFEED, TWTY_BOOL, 1);
            {
                std::lock_guard<std::mutex> g(mLock);
                mReady = false;
            }
            TW_USERINTERFACE ui{};
            toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
            {
                std::unique_lock<std::mutex> lk(mLock);
                mCond.wait_for(lk, std::chrono::seconds(60), [&] { return mReady; });
            }
            for (;;) {
                TW_IMAGEINFO info{};
                TW_SETUPMEMXFER setup{};
                if (toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS
                    || toSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS)
                    break;
                buffer.resize(setup.MaxBufSize);
                QFile out(QStringLiteral("%1/b%2-p%3.raw").arg(folder).arg(b).arg(r.images));
                if (!out.open(QIODevice::WriteOnly)) {
                    r.error = QStringLiteral("cannot write a page file");
                    break;
                }
                TW_UINT16 x;
                do {
                    TW_IMAGEMEMXFER m{};
                    m.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
                    m.Memory.Length = setup.MaxBufSize;
                    m.Memory.TheMem = buffer.data();
                    x = toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &m);
                    if (x == TWRC_SUCCESS || x == TWRC_XFERDONE)
                        out.write(reinterpret_cast<const char*>(buffer.data()), qint64(m.BytesWritten));
                } while (x == TWRC_SUCCESS);
                r.bytes += out.size();
                ++r.images;
                TW_PENDINGXFERS p{};
                if (x != TWRC_XFERDONE || toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p) != TWRC_SUCCESS
                    || p.Count == 0)
                    break;
            }
            toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
            manager(DAT_IDENTITY, MSG_CLOSEDS, &mSource);
        }
        r.ms = t.elapsed();
        manager(DAT_PARENT, MSG_CLOSEDSM, nullptr);
        return r;
    }

private:
    static RawFileClient*& self()
    {
        static RawFileClient* client = nullptr;
        return client;
    }
    static TW_UINT16 callback(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF)
    {
        if (msg == MSG_XFERREADY) {
            RawFileClient* c = self();
            std::lock_guard<std::mutex> g(c->mLock);
            c->mReady = true;
            c->mCond.notify_all();
        }
        return TWRC_SUCCESS;
    }
    TW_UINT16 manager(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return DSM_Entry(&mApp, nullptr, DG_CONTROL, dat, msg, data);
    }
    TW_UINT16 toSource(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return DSM_Entry(&mApp, &mSource, dg, dat, msg, data);
    }
    void setWord(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 w)
    {
        TW_CAPABILITY c{cap, TWON_ONEVALUE, twain::newOneValue(type, &w)};
        toSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        DisposeHandle(c.hContainer);
    }

    TW_IDENTITY mApp{};
    TW_IDENTITY mSource{};
    std::mutex mLock;
    std::condition_variable mCond;
    bool mReady = false;
};

Result runScanimage(int batches, const QString& folder)
{
    Result r;
    for (int b = 0, tries = 0; b < batches; ++b) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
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
            p.kill();
            p.waitForFinished();
            for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("b%1-*").arg(b)}, QDir::Files))
                QFile::remove(f.filePath());
            ++r.retries;
            if (++tries > 3) {
                r.error = QStringLiteral("scanimage locked up");
                break;
            }
            --b;
            continue;
        }
        r.ms += t.elapsed();
    }
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.pnm")}, QDir::Files)) {
        ++r.images;
        r.bytes += f.size();
    }
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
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
    conf.write("number_of_devices 1\ntest-picture \"Color pattern\"\ngeometry_max 300.0\n");
    dll.close();
    conf.close();
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(config));
    qputenv(VYN_DATA_SOURCE_ENV, "sane:test:0");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));

    QApplication app(argc, argv);
    Bundle::setMainBundlePath(QStringLiteral(VYN_BENCH_BUNDLE));
    const int batches = qMax(1, app.arguments().value(1).toInt() > 0 ? app.arguments().value(1).toInt() : 5);
    std::printf("bench_sane: A4, 300 dpi, colour, %d batches of the test backend's ten-sheet feeder\n", batches);

    const QString pnm = tmp.filePath(QStringLiteral("pnm"));
    QDir().mkpath(pnm);
    const QString raw = tmp.filePath(QStringLiteral("raw"));
    QDir().mkpath(raw);
    const Result ref = runScanimage(batches, pnm);
    const Result ours = RawFileClient().scan(batches, raw);
    QDir(raw).removeRecursively();
    QDir(pnm).removeRecursively();
    const Result cntlr = runSource(batches);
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
    const double ratio = perMinute(ref) > 0 ? perMinute(ours) / perMinute(ref) : 0.0;
    std::printf("ratio source / scanimage (images a minute): %.2f; goal not slower: %s\n\n", ratio,
                ratio >= 1.0 ? "met" : "NOT met");
    return 0;
}
