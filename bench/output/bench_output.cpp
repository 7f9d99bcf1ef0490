// Speed and size of the output run (state 201: raw page files loaded, prepared and written)
// for 50 A4 pages at 300 dpi: colour JPEG PDF and bilevel G4 PDF against img2pdf, the
// multi-page G4 TIFF against tiffcp, each on the same pages in the same run.
// Usage: bench_output [pages] [runs]   (prints ratios; never fails a build)
#include <PageTurnLock.h>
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

#include <jpeglib.h>
#include <tiffio.h>

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kDpi = 300;
constexpr int kDistinctPages = 10;  // raw files; the page list cycles through them

// The controller as far as an output run needs it.
class BenchDelegate : public VynOutputDelegate {
public:
    JobModelPtr job;
    QList<ImageInfoModelPtr> pages;
    std::atomic<int> state{201};
    std::atomic<int> reported{-1};
    std::atomic<bool> isOpen{false};
    std::atomic<bool> isCancel{false};
    std::mutex pathLock;
    PageTurnLock turns;
    QString lastError;

    int appState() const override { return state; }
    JobModelPtr tmpCopyJobModel_Scan() const override { return job; }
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
    bool isErrInFinalOutput() const override { return false; }
    bool isOpenPDF() const override { return isOpen; }
    void setIsOpenPDF(bool v) override { isOpen = v; }
    bool isFinishScan() const override { return true; }
    void setAppStateNum(const QVariant& n) override { reported = n.toInt(); }
    void setIsErrInFinalOutput(bool) override {}
    void cancelDriver(bool) override {}
    void showErrorPanel(const QString& key, const QVariantMap&) override { lastError = key; }
    void displayOfPreview(int, const ImageInfoModelPtr&) override {}
    void setStateInfoStrForProcWinForPfm(const QVariantList&) override {}
    int countOfPreImageModel() const override { return int(pages.size()); }
    void setCurrentOutput() override {}
    VynPluginPtr pluginObjectByID(const QString&) const override { return nullptr; }
    QWidget* processWindow() const override { return nullptr; }
    void setIsShowedPluginWin(bool) override {}
};

const char* const kWords[] = {"scanner", "document", "invoice", "paper", "output", "preset", "folder",
                              "quality", "colour", "page", "the", "and", "of", "to", "with",
                              "number", "total", "account", "delivery", "reference"};

// A scanned-looking page: heading, a photograph-like block, lines of text, paper noise.
// Rows as the scanner leaves them: RGB, and bilevel with 1 for white.
void makePage(int index, std::vector<uint8_t>& rgb, std::vector<uint8_t>& bilevel)
{
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(QColor(246, 244, 238));
    QPainter p(&img);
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
        if ((y / 62) % 9 == 8)
            continue;
        QString line;
        while (line.size() < 80)
            line += QString::fromLatin1(kWords[random() % 20]) + QLatin1Char(' ');
        p.drawText(200, y, line);
    }
    p.end();
    rgb.assign(size_t(kWidth) * kHeight * 3, 0);
    const int bilevelRow = (kWidth + 7) / 8;
    bilevel.assign(size_t(bilevelRow) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        uint8_t* out = rgb.data() + size_t(y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x) {
            const int noise = int(random() % 9) - 4;
            const QRgb c = line[x];
            out[3 * x] = uint8_t(std::clamp(qRed(c) + noise, 0, 255));
            out[3 * x + 1] = uint8_t(std::clamp(qGreen(c) + noise, 0, 255));
            out[3 * x + 2] = uint8_t(std::clamp(qBlue(c) + noise, 0, 255));
            if (qGray(c) + noise >= 140)
                bilevel[size_t(y) * bilevelRow + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
}

bool writeFile(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
                                               qint64(bytes.size());
}

// The reference's input, coded once per page: JPEG at the output's quality, G4 TIFF.
bool writeJpeg(const std::vector<uint8_t>& rgb, int quality, const QString& path)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.density_unit = 1;
    c.X_density = c.Y_density = kDpi;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(c.next_scanline) * kWidth * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

bool writeG4(const std::vector<uint8_t>& bilevel, const QString& path)
{
    std::vector<uint8_t> black(bilevel.size());
    for (size_t i = 0; i < bilevel.size(); ++i)
        black[i] = uint8_t(~bilevel[i]);
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(kDpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(kDpi));
    const bool ok = TIFFWriteEncodedStrip(t, 0, black.data(), tmsize_t(black.size())) >= 0;
    TIFFClose(t);
    return ok;
}

struct Run {
    double seconds = 0;
    qint64 bytes = 0;
    int pages = 0;
    bool ok = false;
    double pagesPerSecond() const { return seconds > 0 ? pages / seconds : 0; }
    double bytesPerPage() const { return pages ? double(bytes) / pages : 0; }
};

// Our output run of state 201 on the page list, timed from the thread's start to its report.
Run runOutput(const QString& rawFolder, int count, int format, bool bilevel, const QString& out)
{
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
        page->setImgInfo_TmpImagePath(rawFolder + QStringLiteral("/%1_%2").arg(bilevel ? "bw" : "rgb").arg(i % kDistinctPages));
        page->setImgInfo_bpp(bilevel ? 1 : 24);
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
        done = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    // The main thread idles as the application's would, serving the worker's steps.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    Run r;
    r.seconds = timer.nsecsElapsed() / 1e9;
    r.pages = count;
    for (const QString& f : o->writeFilePathArray())
        r.bytes += QFileInfo(f).size();
    r.ok = d.reported == 202 && d.lastError.isEmpty();
    if (!r.ok)
        std::printf("  output run failed: %s\n", qPrintable(d.lastError));
    for (const QString& f : o->writeFilePathArray())
        QFile::remove(f);
    return r;
}

Run runTool(const QString& program, const QStringList& args, const QString& out, int pages)
{
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    Run r;
    r.ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    r.seconds = timer.nsecsElapsed() / 1e9;
    r.pages = pages;
    r.bytes = QFileInfo(out).size();
    QFile::remove(out);
    return r;
}

void report(const char* what, const char* reference, const Run& ours, const Run& ref, double codingSeconds)
{
    std::printf("\n%s (%d pages)\n", what, ours.pages);
    std::printf("  output run            %7.2f pages/s  %9.0f bytes/page%s\n", ours.pagesPerSecond(),
                ours.bytesPerPage(), ours.ok ? "" : "  FAILED");
    std::printf("  %-10s wrap only  %7.2f pages/s  %9.0f bytes/page%s\n", reference, ref.pagesPerSecond(),
                ref.bytesPerPage(), ref.ok ? "" : "  FAILED");
    const double pipeline = ref.pages / (ref.seconds + codingSeconds);
    std::printf("  code + %-10s     %7.2f pages/s\n", reference, pipeline);
    std::printf("  speed ratio ours / %s wrap only:  %.2f  (goal >= 1)\n", reference,
                ours.pagesPerSecond() / ref.pagesPerSecond());
    std::printf("  speed ratio ours / code + %s:     %.2f\n", reference, ours.pagesPerSecond() / pipeline);
    std::printf("  size ratio ours / %s:             %.4f  (goal <= 1; %+.0f bytes/page)\n", reference,
                ours.bytesPerPage() / ref.bytesPerPage(), ours.bytesPerPage() - ref.bytesPerPage());
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir dir;
    if (!dir.isValid() || !VynUtilsMethod::createTmpFolder())
        return 1;
    const QString raw = dir.filePath(QStringLiteral("raw"));
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString ref = dir.filePath(QStringLiteral("ref"));
    QDir().mkpath(raw);
    QDir().mkpath(out);
    QDir().mkpath(ref);
    // The default PDF compression level of a new output preset, and img2pdf's JPEG input
    // coded at the same quality.
    const int quality = OutputModel::pdfImageQuality(OutputModel().compRate_PDF());

    std::printf("output benchmark: %d A4 pages at %d dpi, PDF quality %d, %u cores, best of %d runs\n", count, kDpi,
                quality, std::thread::hardware_concurrency(), repeats);
    std::printf("making pages...\n");
    QElapsedTimer coding;
    double jpegCoding = 0, g4Coding = 0;
    QStringList jpegFiles, tiffFiles;
    for (int i = 0; i < kDistinctPages; ++i) {
        std::vector<uint8_t> rgb, bilevel;
        makePage(i, rgb, bilevel);
        if (!writeFile(raw + QStringLiteral("/rgb_%1").arg(i), rgb) ||
            !writeFile(raw + QStringLiteral("/bw_%1").arg(i), bilevel))
            return 1;
        coding.start();
        writeJpeg(rgb, quality, ref + QStringLiteral("/p%1.jpg").arg(i));
        jpegCoding += coding.nsecsElapsed() / 1e9;
        coding.start();
        writeG4(bilevel, ref + QStringLiteral("/p%1.tif").arg(i));
        g4Coding += coding.nsecsElapsed() / 1e9;
    }
    for (int i = 0; i < count; ++i) {
        jpegFiles << ref + QStringLiteral("/p%1.jpg").arg(i % kDistinctPages);
        tiffFiles << ref + QStringLiteral("/p%1.tif").arg(i % kDistinctPages);
    }
    jpegCoding *= double(count) / kDistinctPages;
    g4Coding *= double(count) / kDistinctPages;

    struct Case {
        const char* name;
        int format;
        bool bilevel;
        const char* reference;
    };
    const Case cases[] = {{"colour JPEG PDF", OutputModel::FileFormat_PDF, false, "img2pdf"},
                          {"bilevel G4 PDF", OutputModel::FileFormat_PDF, true, "img2pdf"},
                          {"multi-page G4 TIFF", OutputModel::FileFormat_TIFF, true, "tiffcp"}};
    for (const Case& c : cases) {
        Run best, bestRef;
        for (int r = 0; r < repeats; ++r) {
            // Taking turns, the fastest run of each side counts.
            const Run o = runOutput(raw, count, c.format, c.bilevel, out);
            Run i;
            if (c.format == OutputModel::FileFormat_PDF) {
                const QString pdf = ref + QStringLiteral("/img2pdf.pdf");
                i = runTool(QStringLiteral("img2pdf"),
                            QStringList{QStringLiteral("--output"), pdf} + (c.bilevel ? tiffFiles : jpegFiles), pdf,
                            count);
            } else {
                const QString tif = ref + QStringLiteral("/tiffcp.tif");
                i = runTool(QStringLiteral("tiffcp"), tiffFiles + QStringList{tif}, tif, count);
            }
            if (r == 0 || o.seconds < best.seconds)
                best = o;
            if (r == 0 || i.seconds < bestRef.seconds)
                bestRef = i;
        }
        report(c.name, c.reference, best, bestRef, c.bilevel ? g4Coding : jpegCoding);
    }
    return 0;
}
