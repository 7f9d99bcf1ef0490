// Speed and size of the output run (state 201: raw page files loaded, prepared and written)
// for 50 A4 pages at 300 dpi, against the same work from the same pixels on the same cores
// in the same run: a cjpeg or ppm2tiff process a core at once, then img2pdf for the colour
// JPEG PDF and the bilevel G4 PDF, tiffcp for the multi-page G4 TIFF.
// Also a multi-page grey TIFF against ppm2tiff (uncompressed) and tiffcp, and the assembly
// alone ("TIFF assembly"): the same uncompressed one-page grey files joined into one file by
// the TIFF writer's appending and by tiffcp, each file synced at its end.
// Usage: bench_output [pages] [runs] [case name...]   (prints ratios; never fails a build)
#include "ParallelPeer.h"

#include <PageTurnLock.h>
#include <tifffunc.h>
#include <Perform.h>
#include <VynOutputCntlr.h>
#include <VynUtilsMethod.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>


namespace {

// A4 is 210 x 297 mm, so at 300 dpi it measures 210 / 25.4 * 300 = 2480 by 297 / 25.4 * 300 = 3508
// pixels. The three constants have to change together.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kDpi = 300;
// Page 13 of a run reads raw file 3, and a run of 50 pages reads each file five times. All ten are
// made even when fewer pages are asked for.
constexpr int kDistinctPages = 10;  // raw files; the page list cycles through them

// The controller as far as an output run needs it.
class BenchDelegate : public VynOutputDelegate {
public:
    // runOutput fills the job and the page list before it starts the worker; neither has a lock,
    // so they must not change during the run.
    JobModelPtr job;
    QList<ImageInfoModelPtr> pages;
    // Stays at 201 for the whole run: setAppStateNum stores into reported instead, which lets
    // runOutput see the outcome without changing the state being read.
    std::atomic<int> state{201};
    // -1 means that nothing has been reported yet; runOutput accepts only 202 as success.
    std::atomic<int> reported{-1};
    std::atomic<bool> isOpen{false};
    std::atomic<bool> isCancel{false};
    std::mutex pathLock;
    PageTurnLock turns;
    // A plain string without a lock; runOutput reads it only after joining the worker.
    QString lastError;

    int appState() const override { return state; }
    JobModelPtr tmpCopyJobModel_Scan() const override { return job; }
    // An index outside the list gives a null pointer instead of reading past its end.
    ImageInfoModelPtr imgInfoAtIndex(int i) const override { return i >= 0 && i < pages.size() ? pages[i] : nullptr; }
    int countOfImgInfoDict() const override { return int(pages.size()); }
    bool isFinScanAndWritedFile(bool, int) override { return false; }
    void upReadImgFileForJobScnCount() override {}
    void downReadImgFileForJobScnCount() override {}
    int readImgFileForJobScnCount() const override { return 0; }
    void lockReadWriteFile(int i) override { turns.lock(i); }
    void unlockReadWriteFile() override { turns.unlock(); }
    std::mutex& writeFilePathArrayLock() override { return pathLock; }
    bool isWriteFileCancel() const override { return isCancel; }
    void setIsWriteFileCancel(bool v) override { isCancel = v; }
    // Constant, and its setter below drops the value, so a failure shows up only through
    // showErrorPanel's key or a final state other than 202.
    bool isErrInFinalOutput() const override { return false; }
    bool isOpenPDF() const override { return isOpen; }
    void setIsOpenPDF(bool v) override { isOpen = v; }
    bool isFinishScan() const override { return true; }
    void setAppStateNum(const QVariant& n) override { reported = n.toInt(); }
    void setIsErrInFinalOutput(bool) override {}
    void cancelDriver(bool) override {}
    // Keeps the latest key alone. Any key that isn't empty marks the run as failed, even when 202
    // was reported.
    void showErrorPanel(const QString& key, const QVariantMap&) override { lastError = key; }
    void displayOfPreview(int, const ImageInfoModelPtr&) override {}
    void setStateInfoStrForProcWinForPfm(const QVariantList&) override {}
    int countOfPreImageModel() const override { return int(pages.size()); }
    void setCurrentOutput() override {}
    VynPluginPtr pluginObjectByID(const QString&) const override { return nullptr; }
    QWidget* processWindow() const override { return nullptr; }
    void setIsShowedPluginWin(bool) override {}
};

// makePage picks with random() % 20, so the number of words here and that divisor must stay equal.
const char* const kWords[] = {"scanner", "document", "invoice", "paper", "output", "preset", "folder",
                              "quality", "colour", "page", "the", "and", "of", "to", "with",
                              "number", "total", "account", "delivery", "reference"};

// A scanned-looking page: heading, a photograph-like block, lines of text, paper noise.
// Rows as the scanner leaves them: RGB, grey, and bilevel with 1 for white.
void makePage(int index, std::vector<uint8_t>& rgb, std::vector<uint8_t>& grey, std::vector<uint8_t>& bilevel)
{
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(QColor(246, 244, 238));
    QPainter p(&img);
    // The seed depends on the page index alone (page 0 gives 11, page 1 gives 7930), so a page
    // gets the same words and noise every time. The generator's sequence is fixed by the C++
    // standard, and plain remainders, unlike the library's distributions, keep it the same
    // everywhere.
    std::mt19937 random(static_cast<unsigned>(index) * 7919u + 11u);
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setPixelSize(90);
    heading.setBold(true);
    p.setFont(heading);
    p.setPen(QColor(20, 40, 120));
    p.drawText(200, 330, QStringLiteral("Statement %1").arg(index + 1));
    QLinearGradient g(200, 450, 1400, 1300);
    g.setColorAt(0, QColor(190, 70, 40));
    g.setColorAt(0.5, QColor(235, 205, 70));
    g.setColorAt(1, QColor(40, 110, 190));
    p.fillRect(1300, 450, 980, 800, g);
    QFont body(QStringLiteral("DejaVu Serif"));
    body.setPixelSize(42);
    p.setFont(body);
    p.setPen(QColor(25, 25, 25));
    for (int y = 1400; y < kHeight - 250; y += 62) {
        // Leaves a blank line between paragraphs. The first line, y = 1400, has 1400 / 62 = 22 and
        // 22 % 9 = 4, so four lines are drawn, the one at y = 1648 (26 % 9 = 8) is skipped, and
        // from then on eight lines stand between gaps.
        if ((y / 62) % 9 == 8)
            continue;
        QString line;
        // Whole words are added until 80 characters are reached, so a line ends up with 80 to 89,
        // counting the trailing space.
        while (line.size() < 80)
            line += QString::fromLatin1(kWords[random() % 20]) + QLatin1Char(' ');
        p.drawText(200, y, line);
    }
    // Painting has to be finished before the loop below reads the pixels.
    p.end();
    rgb.assign(size_t(kWidth) * kHeight * 3, 0);
    grey.assign(size_t(kWidth) * kHeight, 0);
    // Rounded up to whole bytes: 2480 pixels take 310 bytes with no padding bits, while 2481 would
    // take 311.
    const int bilevelRow = (kWidth + 7) / 8;
    // The zeros matter: the loop only sets bits for white, so a pixel it leaves alone is black.
    bilevel.assign(size_t(bilevelRow) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        uint8_t* out = rgb.data() + size_t(y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x) {
            // One value from -4 to 4 for each pixel, shared by all channels and by the grey and
            // bilevel copies, so the three files show the same page. Drawing it once per pixel,
            // row by row, is also what keeps the result repeatable.
            const int noise = int(random() % 9) - 4;
            const QRgb c = line[x];
            // Clamped before the cast, because a sum such as 254 + 4 = 258 would wrap round to 2.
            out[3 * x] = uint8_t(std::clamp(qRed(c) + noise, 0, 255));
            out[3 * x + 1] = uint8_t(std::clamp(qGreen(c) + noise, 0, 255));
            out[3 * x + 2] = uint8_t(std::clamp(qBlue(c) + noise, 0, 255));
            grey[size_t(y) * kWidth + x] = uint8_t(std::clamp(qGray(c) + noise, 0, 255));
            // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. The
            // paper colour has a grey value of 243 and becomes white; the body text at 25 stays
            // black.
            if (qGray(c) + noise >= 140)
                bilevel[size_t(y) * bilevelRow + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
}

// False when the file can't be opened or takes fewer bytes than given; an empty vector leaves an
// empty file and counts as success.
bool writeFile(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
                                               qint64(bytes.size());
}

// The result of one output run, filled by runOutput, compared by main and printed by report. The
// defaults describe a run that has not succeeded.
struct Run {
    double seconds = 0;
    qint64 bytes = 0;
    int pages = 0;
    bool ok = false;
    // 50 pages in 2.5 s give 20; a run without a time gives 0 instead of dividing by zero.
    double pagesPerSecond() const { return seconds > 0 ? pages / seconds : 0; }
    double bytesPerPage() const { return pages ? double(bytes) / pages : 0; }
};

// Our output run of state 201 on the page list, timed from the thread's start to its report.
Run runOutput(const QString& rawFolder, int count, int format, int bpp, const QString& out)
{
    // Declared before the controller that is built on it, so it is destroyed after it.
    BenchDelegate d;
    OutputModelPtr o = std::make_shared<OutputModel>();
    o->setFileFormatType(format);
    o->setIsAddOCR(false);
    o->setTmpDirForSendPlugin(out);
    d.job = std::make_shared<JobModel>();
    d.job->setIsImageProcess(false);
    d.job->setJobOutputModel_List({o});
    for (int i = 0; i < count; ++i) {
        auto page = std::make_shared<ImageInfoModel>();
        // These names must match the raw files main writes: rgb_, grey_ and bw_ followed by the
        // index. Any depth other than 1 or 8 is taken as colour.
        const char* kind = bpp == 1 ? "bw" : bpp == 8 ? "grey" : "rgb";
        page->setImgInfo_TmpImagePath(rawFolder + QStringLiteral("/%1_%2").arg(kind).arg(i % kDistinctPages));
        page->setImgInfo_bpp(bpp);
        page->setImgInfo_Width(kWidth);
        page->setImgInfo_Height(kHeight);
        page->setImgInfo_XRes(kDpi);
        page->setImgInfo_YRes(kDpi);
        d.pages << page;
    }
    VynOutputCntlr cntlr(d);
    std::atomic<bool> done{false};
    QElapsedTimer timer;
    timer.start();
    std::thread worker([&] {
        cntlr.readImgFiles();
        // Set before the empty call is posted. That call only wakes the main loop; posted first,
        // it could be handled while done was still false, and the loop would then wait for an
        // event that never comes.
        done = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    // The main thread idles as the application's would, serving the worker's steps.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Joined only after the loop, since a main thread blocked here could not serve the worker. The
    // thread must be joined before its object goes away, or the program would be terminated.
    worker.join();
    // The delivery makes each file durable before it takes its place (the PDF library syncs
    // its own as it closes it); the peer's file is synced too.
    if (format != OutputModel::FileFormat_PDF)
        for (const QString& f : o->writeFilePathArray())
            bench::syncFile(f);
    Run r;
    // Read after the syncs above, so their cost counts, and before the files are measured and
    // deleted, which does not.
    r.seconds = timer.nsecsElapsed() / 1e9;
    r.pages = count;
    for (const QString& f : o->writeFilePathArray())
        r.bytes += QFileInfo(f).size();
    // Both are needed: the final state alone would hide an error key, and an empty key alone would
    // hide a run that never reported 202.
    r.ok = d.reported == 202 && d.lastError.isEmpty();
    if (!r.ok)
        std::printf("  output run failed: %s\n", qPrintable(d.lastError));
    // Deleted only once their sizes are summed, so that the next run doesn't find them in the
    // folder.
    for (const QString& f : o->writeFilePathArray())
        QFile::remove(f);
    return r;
}

// Joins the one-page files (page i is pages[i % size]) into out, as the TIFF writer appends
// each page to its file; the seconds it took, or -1.
double assembleByAppending(const QStringList& pages, int count, const QString& out)
{
    // QFile::copy refuses to overwrite, so the file of an earlier run has to go first; this
    // happens before the timer starts.
    QFile::remove(out);
    QElapsedTimer timer;
    timer.start();
    // The copy serves as page 0 and counts in the time. The list must not be empty.
    if (!QFile::copy(pages.first(), out))
        return -1;
    const QByteArray a = QFile::encodeName(out);
    // Starts at 1 because the copy already holds page 0. With ten files, i = 13 appends pages[3].
    // The first failure ends the run with -1.
    for (int i = 1; i < count; ++i)
        if (ConcatTiff(a.constData(), QFile::encodeName(pages[i % pages.size()]).constData()) != 0)
            return -1;
    bench::syncFile(out);
    return timer.nsecsElapsed() / 1e9;
}

double assembleByTiffcp(const QStringList& pages, int count, const QString& out)
{
    // Removed outside the timing, as on the other side, so both write to a fresh name.
    QFile::remove(out);
    QStringList args;
    for (int i = 0; i < count; ++i)
        args << pages[i % pages.size()];
    // tiffcp takes its last argument as the output file.
    args << out;
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start(QStringLiteral("tiffcp"), args);
    // The -1 sets no time limit. A program that can't be started also makes the wait return false,
    // so a missing tiffcp gives -1 as well.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    bench::syncFile(out);
    return timer.nsecsElapsed() / 1e9;
}

// Makes one-page TIFF files untimed, then times both ways of joining them. If a page can't be
// made, it says so and returns without a ratio.
void reportAssembly(const QStringList& pgmFiles, int count, int repeats, const QString& folder)
{
    QStringList pages;
    for (int i = 0; i < pgmFiles.size(); ++i) {
        const QString page = folder + QStringLiteral("/page_%1.tif").arg(i);
        // With as many rows to a strip as the page has, each file holds a single strip. ConvertII
        // runs only if ppm2tiff returned 0.
        if (QProcess::execute(QStringLiteral("ppm2tiff"),
                              {QStringLiteral("-c"), QStringLiteral("none"), QStringLiteral("-r"),
                               QString::number(kHeight), QStringLiteral("-R"), QString::number(kDpi), pgmFiles[i], page})
                != 0
            || ConvertII(QFile::encodeName(page).constData()) != 0) {
            std::printf("\nTIFF assembly: the one-page files could not be made\n");
            return;
        }
        pages << page;
    }
    // -1 stands for no successful run so far; a failed run returns a negative time and never
    // replaces a good one.
    double ours = -1, peer = -1;
    for (int r = 0; r < repeats; ++r) {
        // Taking turns, the fastest run of each side counts.
        const double o = assembleByAppending(pages, count, folder + QStringLiteral("/ours.tif"));
        const double t = assembleByTiffcp(pages, count, folder + QStringLiteral("/tiffcp.tif"));
        if (o >= 0 && (ours < 0 || o < ours))
            ours = o;
        if (t >= 0 && (peer < 0 || t < peer))
            peer = t;
    }
    // Measures the file left by the last run, so it must come before the removal below. Fifty grey
    // pages of 2480 x 3508 bytes make about 435 MB.
    const double bytes = QFileInfo(folder + QStringLiteral("/ours.tif")).size();
    std::printf("\nTIFF assembly (%d uncompressed grey pages, %.0f MB)\n", count, bytes / 1e6);
    std::printf("  appended by the TIFF writer        %7.2f s%s\n", ours, ours < 0 ? "  FAILED" : "");
    std::printf("  tiffcp of the same files           %7.2f s%s\n", peer, peer < 0 ? "  FAILED" : "");
    // Skipped unless both sides have a time, as -1 would give a meaningless ratio. This one
    // compares seconds, so lower is better: 4 s against 5 s gives 0.80.
    if (ours > 0 && peer > 0)
        std::printf("  time ratio ours / tiffcp:  %.2f  (goal <= 1)\n", ours / peer);
    QFile::remove(folder + QStringLiteral("/ours.tif"));
    QFile::remove(folder + QStringLiteral("/tiffcp.tif"));
}

// Compares rates, not times, so a higher speed ratio is better here: 20 pages/s against 16 gives
// 1.25. For size, lower is better.
void report(const char* what, const char* peerName, const Run& ours, const bench::PeerRun& peer)
{
    std::printf("\n%s (%d pages)\n", what, ours.pages);
    std::printf("  output run from raw files     %7.2f pages/s  %9.0f bytes/page%s\n", ours.pagesPerSecond(),
                ours.bytesPerPage(), ours.ok ? "" : "  FAILED");
    std::printf("  %2d x %-20s    %7.2f pages/s  %9.0f bytes/page  (%s%scoding %.2f s, wrapping %.2f s)%s\n",
                bench::peerProcesses(), peerName, peer.pagesPerSecond(), peer.bytesPerPage(),
                qPrintable(peer.imageEncoding), peer.imageEncoding.isEmpty() ? "" : "; ", peer.codingSeconds,
                peer.wrappingSeconds, peer.ok ? "" : "  FAILED");
    if (!peer.ok)
        std::printf("    %s\n", qPrintable(peer.error));
    std::printf("  speed ratio ours / parallel peer:  %.2f  (goal >= 1)\n",
                ours.pagesPerSecond() / peer.pagesPerSecond());
    std::printf("  size ratio ours / parallel peer:   %.4f  (goal <= 1; %+.0f bytes/page)\n",
                ours.bytesPerPage() / peer.bytesPerPage(), ours.bytesPerPage() - peer.bytesPerPage());
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin when it is built. A
    // value already set is kept; otherwise no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // atoi gives 0 for text that isn't a number, which is raised to 1 here and for the runs.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir dir;
    if (!dir.isValid() || !VynUtilsMethod::createTmpFolder())
        return 1;
    const QString raw = dir.filePath(QStringLiteral("raw"));
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString peerRaw = dir.filePath(QStringLiteral("peer-raw"));
    const QString peerOut = dir.filePath(QStringLiteral("peer"));
    QDir().mkpath(raw);
    QDir().mkpath(out);
    QDir().mkpath(peerRaw);
    QDir().mkpath(peerOut);
    // The default PDF compression level of a new output preset, and cjpeg's at the same.
    const int quality = OutputModel::pdfImageQuality(OutputModel().compRate_PDF());

    std::printf("output benchmark: %d A4 pages at %d dpi, PDF quality %d, %u cores, best of %d runs\n", count, kDpi,
                quality, std::thread::hardware_concurrency(), repeats);
    std::printf("making pages...\n");
    // The same pixels twice before any timing: raw page files for the output run, PPM and
    // PBM files for the peer.
    QStringList ppmFiles, pgmFiles, pbmFiles;
    for (int i = 0; i < kDistinctPages; ++i) {
        std::vector<uint8_t> rgb, grey, bilevel;
        makePage(i, rgb, grey, bilevel);
        if (!writeFile(raw + QStringLiteral("/rgb_%1").arg(i), rgb) ||
            !writeFile(raw + QStringLiteral("/grey_%1").arg(i), grey) ||
            !writeFile(raw + QStringLiteral("/bw_%1").arg(i), bilevel))
            return 1;
        // The raw files use 1 for white, PBM uses 1 for black, so the bits are flipped once the
        // raw file has been written and before the PBM is. Flipping whole bytes is enough because
        // a row of 2480 pixels has no padding bits.
        for (uint8_t& b : bilevel)
            b = uint8_t(~b);
        ppmFiles << peerRaw + QStringLiteral("/rgb_%1.ppm").arg(i);
        pgmFiles << peerRaw + QStringLiteral("/grey_%1.pgm").arg(i);
        pbmFiles << peerRaw + QStringLiteral("/bw_%1.pbm").arg(i);
        if (!bench::writeNetpbm(ppmFiles.last(), "P6", kWidth, kHeight, rgb.data(), rgb.size()) ||
            !bench::writeNetpbm(pgmFiles.last(), "P5", kWidth, kHeight, grey.data(), grey.size()) ||
            !bench::writeNetpbm(pbmFiles.last(), "P4", kWidth, kHeight, bilevel.data(), bilevel.size()))
            return 1;
    }
    // Grey pages as the TIFF writer leaves them: uncompressed, one strip a page.
    const bench::PeerCoder greyCoder{QStringLiteral("ppm2tiff"), QStringLiteral("tif"),
                                     [](const QString& in, const QString& coded) {
                                         return QStringList{QStringLiteral("-c"), QStringLiteral("none"),
                                                            QStringLiteral("-r"), QString::number(kHeight),
                                                            QStringLiteral("-R"), QString::number(kDpi), in, coded};
                                     }};
    const bench::PeerWrapper tiffcp{QStringLiteral("tiffcp"), QStringLiteral("tif"),
                                    [](const QStringList& coded, const QString& file) { return coded + QStringList{file}; }};

    // One comparison: format and bpp steer runOutput, and coder and wrapper do the same work for
    // the peer. The name is both the printed title and the key matched against the command line.
    struct Case {
        const char* name;
        int format;
        int bpp;
        const char* peerName;
        bench::PeerCoder coder;
        bench::PeerWrapper wrapper;
    };
    const Case cases[] = {
        {"colour JPEG PDF", OutputModel::FileFormat_PDF, 24, "cjpeg + img2pdf", bench::cjpegCoder(quality),
         bench::img2pdfWrapper(kDpi)},
        {"bilevel G4 PDF", OutputModel::FileFormat_PDF, 1, "ppm2tiff + img2pdf", bench::g4Coder(kHeight, kDpi),
         bench::img2pdfWrapper(kDpi)},
        {"multi-page G4 TIFF", OutputModel::FileFormat_TIFF, 1, "ppm2tiff + tiffcp", bench::g4Coder(kHeight, kDpi),
         tiffcp},
        {"multi-page grey TIFF", OutputModel::FileFormat_TIFF, 8, "ppm2tiff + tiffcp", greyCoder, tiffcp}};
    // Cases by name: bench_output [pages] [runs] [case...]
    QStringList only;
    // Names start at the third argument, so pages and runs must be given before them. A name with
    // spaces needs quotes in the shell.
    for (int k = 3; k < argc; ++k)
        only << QString::fromLocal8Bit(argv[k]);
    for (const Case& c : cases) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(c.name)))
            continue;
        Run best;
        bench::PeerRun bestPeer;
        for (int r = 0; r < repeats; ++r) {
            // Taking turns, the fastest run of each side counts.
            const Run o = runOutput(raw, count, c.format, c.bpp, out);
            // The same choice by depth as in runOutput, so both sides work from the same pixels.
            const QStringList& peerFiles = c.bpp == 1 ? pbmFiles : c.bpp == 8 ? pgmFiles : ppmFiles;
            const bench::PeerRun i = bench::runPeer(c.coder, c.wrapper, peerFiles, count, peerOut);
            if (r == 0 || o.seconds < best.seconds)
                best = o;
            // A good peer run replaces a failed one whatever its time, and a failed run never
            // replaces a good one.
            if (r == 0 || (i.ok && (!bestPeer.ok || i.seconds() < bestPeer.seconds())))
                bestPeer = i;
        }
        report(c.name, c.peerName, best, bestPeer);
    }
    // The assembly test has no entry in the table above, so its name is checked separately.
    if (only.isEmpty() || only.contains(QStringLiteral("TIFF assembly"))) {
        const QString assembly = dir.filePath(QStringLiteral("assembly"));
        QDir().mkpath(assembly);
        reportAssembly(pgmFiles, count, repeats, assembly);
    }
    // Only the setup returns 1; a case printed as FAILED still ends here.
    return 0;
}
