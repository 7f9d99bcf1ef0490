// Speed and size of the PDF library against img2pdf on the same 50 A4 pages at 300 dpi:
// colour JPEG and bilevel G4, and the OCR time per page on the library's workers.
// Usage: bench_dlbn [pages] [ocr pages] [runs]   (prints ratios; never fails a build)
#include "dlbn.h"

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

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kDpi = 300;
constexpr int kQuality = 50; // the default compression level of a new output preset

struct Page {
    std::vector<uint8_t> bgr;     // 3 bytes per pixel, blue first
    std::vector<uint8_t> bilevel; // 1 is black
};

const char* const kWords[] = {"scanner", "document", "invoice", "paper", "output", "preset",
                              "folder", "quality", "colour", "page", "the", "and", "of", "to",
                              "with", "number", "total", "account", "delivery", "reference"};

// A page as a scanner gives it: paragraphs of text, a photograph-like block, paper noise.
Page makePage(int index)
{
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(QColor(246, 244, 238));
    QPainter p(&img);
    std::mt19937 random(static_cast<unsigned>(index) * 7919u + 1u);
    QFont heading("DejaVu Sans");
    heading.setPixelSize(90);
    heading.setBold(true);
    p.setFont(heading);
    p.setPen(QColor(20, 40, 120));
    p.drawText(200, 330, QString("Report %1").arg(index + 1));
    QLinearGradient g(200, 450, 1400, 1300);
    g.setColorAt(0, QColor(200, 60, 40));
    g.setColorAt(0.5, QColor(240, 200, 60));
    g.setColorAt(1, QColor(40, 110, 190));
    p.fillRect(1300, 450, 980, 800, g);
    QFont body("DejaVu Serif");
    body.setPixelSize(42);
    p.setFont(body);
    p.setPen(QColor(25, 25, 25));
    for (int y = 1400; y < kHeight - 250; y += 62) {
        QString line;
        while (line.size() < 80)
            line += QString(kWords[random() % 20]) + ' ';
        if ((y / 62) % 9 == 8)
            continue; // paragraph gap
        p.drawText(200, y, line);
    }
    p.end();

    Page page;
    page.bgr.resize(static_cast<size_t>(kWidth) * kHeight * 3);
    const int bilevelRow = (kWidth + 7) / 8;
    page.bilevel.assign(static_cast<size_t>(bilevelRow) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        uint8_t* out = page.bgr.data() + static_cast<size_t>(y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x) {
            const int noise = static_cast<int>(random() % 9) - 4;
            const QRgb c = line[x];
            out[x * 3] = static_cast<uint8_t>(std::clamp(qBlue(c) + noise, 0, 255));
            out[x * 3 + 1] = static_cast<uint8_t>(std::clamp(qGreen(c) + noise, 0, 255));
            out[x * 3 + 2] = static_cast<uint8_t>(std::clamp(qRed(c) + noise, 0, 255));
            if (qGray(c) + noise < 140)
                page.bilevel[static_cast<size_t>(y) * bilevelRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return page;
}

DLBN_PageImage imageOf(const Page& page, bool bilevel)
{
    if (bilevel)
        return DLBN_PageImage{page.bilevel.data(), (kWidth + 7) / 8, kWidth, kHeight, kDpi, kDpi,
                              DLBN_PIXEL_BILEVEL, 0, 0};
    return DLBN_PageImage{page.bgr.data(), kWidth * 3, kWidth, kHeight, kDpi, kDpi,
                          DLBN_PIXEL_COLOUR, 0, 0};
}

struct Run {
    double seconds = 0;
    double closeSeconds = 0; // of which the close: cross-reference table and sync to disk
    qint64 bytes = 0;
    int pages = 0;
    bool ok = false;
    double pagesPerSecond() const { return seconds > 0 ? pages / seconds : 0; }
    double bytesPerPage() const { return pages ? double(bytes) / pages : 0; }
};

// The page writer's calls, timed from the open to the close.
Run writeWithLibrary(const std::vector<Page>& pages, int count, bool bilevel, bool ocr,
                     const QString& path)
{
    Run run;
    run.pages = count;
    QElapsedTimer timer;
    timer.start();
    DLBN_Document* d = DLBN_create();
    bool ok = DLBN_exmodeset(d, DLBN_MODE_STANDARD, ocr ? DLBN_LANG_ENGLISH : 0, 0) == 0;
    ok = ok && DLBN_exopen(d, QFile::encodeName(path).constData(), ocr ? 1 : 0, 0) == 0;
    const DLBN_ProfileBlock profile{1, 16, DLBN_PROFILE_PDF, 0, 0};
    const DLBN_QualityBlock quality{1, 8, kQuality};
    ok = ok && DLBN_submodeset(d, DLBN_SUBMODE_PROFILE, &profile) == 0;
    ok = ok && DLBN_submodeset(d, DLBN_SUBMODE_QUALITY, &quality) == 0;
    const DLBN_PageRect rect{0, 0, kWidth, kHeight};
    for (int i = 0; ok && i < count; ++i) {
        const DLBN_PageImage im = imageOf(pages[static_cast<size_t>(i) % pages.size()], bilevel);
        ok = DLBN_spmake(d, &im, &rect) == 0;
    }
    const qint64 beforeClose = timer.nsecsElapsed();
    ok = DLBN_exclose(d, 0) == 0 && ok;
    DLBN_destroy(d);
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.closeSeconds = (timer.nsecsElapsed() - beforeClose) / 1e9;
    run.bytes = QFileInfo(path).size();
    run.ok = ok;
    return run;
}

// What img2pdf is given: each page coded once by libjpeg-turbo (cjpeg's defaults) or libtiff.
bool writeJpegFile(const Page& page, const QString& path)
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
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kQuality, TRUE);
    c.density_unit = 1;
    c.X_density = c.Y_density = kDpi;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(page.bgr.data() + static_cast<size_t>(c.next_scanline) * kWidth * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

bool writeG4File(const Page& page, const QString& path)
{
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
    const bool ok = TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(page.bilevel.data()),
                                          tmsize_t(page.bilevel.size())) >= 0;
    TIFFClose(t);
    return ok;
}

struct Reference {
    Run wrapOnly;  // img2pdf on files coded before
    Run pipeline;  // coding the files plus img2pdf
    QString imageEncoding;
};

Reference withImg2pdf(const std::vector<Page>& pages, int count, bool bilevel, const QString& folder)
{
    Reference r;
    QDir().mkpath(folder);
    QStringList files;
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const QString file = folder + QString("/page%1.%2").arg(i, 3, 10, QChar('0')).arg(bilevel ? "tif" : "jpg");
        ok = bilevel ? writeG4File(pages[size_t(i) % pages.size()], file)
                     : writeJpegFile(pages[size_t(i) % pages.size()], file);
        files << file;
    }
    const double coding = timer.nsecsElapsed() / 1e9;
    const QString out = folder + "/img2pdf.pdf";
    QProcess p;
    timer.restart();
    p.start("img2pdf", QStringList{"--output", out} + files);
    ok = ok && p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const double wrapping = timer.nsecsElapsed() / 1e9;
    r.wrapOnly.seconds = wrapping;
    r.wrapOnly.bytes = QFileInfo(out).size();
    r.wrapOnly.pages = count;
    r.wrapOnly.ok = ok;
    r.pipeline = r.wrapOnly;
    r.pipeline.seconds = coding + wrapping;
    QProcess list;
    list.start("pdfimages", {"-list", "-f", "1", "-l", "1", out});
    list.waitForFinished();
    const QList<QByteArray> lines = list.readAllStandardOutput().split('\n');
    if (lines.size() > 2) {
        const QList<QByteArray> cols = lines[2].simplified().split(' ');
        if (cols.size() > 8)
            r.imageEncoding = QString::fromLatin1(cols[8]);
    }
    return r;
}

void report(const char* what, const Run& ours, const Reference& ref)
{
    std::printf("\n%s (%d pages)\n", what, ours.pages);
    std::printf("  dlbn                 %7.2f pages/s  %9.0f bytes/page  (close %.0f ms)%s\n",
                ours.pagesPerSecond(), ours.bytesPerPage(), ours.closeSeconds * 1000,
                ours.ok ? "" : "  FAILED");
    std::printf("  img2pdf, wrap only   %7.2f pages/s  %9.0f bytes/page  (%s)%s\n",
                ref.wrapOnly.pagesPerSecond(), ref.wrapOnly.bytesPerPage(),
                qPrintable(ref.imageEncoding), ref.wrapOnly.ok ? "" : "  FAILED");
    std::printf("  code + img2pdf       %7.2f pages/s\n", ref.pipeline.pagesPerSecond());
    std::printf("  speed ratio dlbn / img2pdf wrap only:   %.2f  (goal >= 1)\n",
                ours.pagesPerSecond() / ref.wrapOnly.pagesPerSecond());
    std::printf("  speed ratio dlbn / code + img2pdf:      %.2f\n",
                ours.pagesPerSecond() / ref.pipeline.pagesPerSecond());
    std::printf("  size ratio dlbn / img2pdf:              %.5f  (goal <= 1; %+.0f bytes/page)\n",
                ours.bytesPerPage() / ref.wrapOnly.bytesPerPage(),
                ours.bytesPerPage() - ref.wrapOnly.bytesPerPage());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const int pageCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int ocrPages = argc > 2 ? std::max(0, std::atoi(argv[2])) : 8;
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    std::printf("dlbn benchmark: %d A4 pages at %d dpi, JPEG quality %d, %u cores, best of %d runs\n",
                pageCount, kDpi, kQuality, std::thread::hardware_concurrency(), repeats);
    std::printf("making pages...\n");
    std::vector<Page> pages;
    const int distinct = std::min(pageCount, 10); // 26 MB each; the 50 pages cycle through them
    for (int i = 0; i < distinct; ++i)
        pages.push_back(makePage(i));

    // Each side runs several times, taking turns, and the fastest run of each counts, so that
    // other work on the machine weighs on neither side alone.
    for (const bool bilevel : {false, true}) {
        Run ours;
        Reference ref;
        for (int r = 0; r < repeats; ++r) {
            const Run o = writeWithLibrary(pages, pageCount, bilevel, false,
                                           dir.filePath(bilevel ? "bilevel.pdf" : "colour.pdf"));
            const Reference i = withImg2pdf(pages, pageCount, bilevel, dir.filePath(bilevel ? "tif" : "jpg"));
            if (r == 0 || o.seconds < ours.seconds)
                ours = o;
            if (r == 0 || i.wrapOnly.seconds < ref.wrapOnly.seconds)
                ref.wrapOnly = i.wrapOnly;
            if (r == 0 || i.pipeline.seconds < ref.pipeline.seconds)
                ref.pipeline = i.pipeline;
            ref.imageEncoding = i.imageEncoding;
        }
        report(bilevel ? "bilevel G4" : "colour JPEG", ours, ref);
    }

    if (ocrPages > 0) {
        std::printf("\nOCR, English, on the library's workers (one a core, one thread each)\n");
        const Run plain = writeWithLibrary(pages, ocrPages, false, false, dir.filePath("plain.pdf"));
        const Run one = writeWithLibrary(pages, ocrPages, false, true, dir.filePath("ocr.pdf"));
        std::printf("  one document:   %6.2f s/page with OCR, %6.3f s/page without%s\n",
                    one.seconds / one.pages, plain.seconds / plain.pages, one.ok ? "" : "  FAILED");
        const int parallel = static_cast<int>(std::max(2u, std::min(4u, std::thread::hardware_concurrency() / 2)));
        std::vector<Run> runs(static_cast<size_t>(parallel));
        std::vector<std::thread> threads;
        QElapsedTimer timer;
        timer.start();
        for (int t = 0; t < parallel; ++t)
            threads.emplace_back([&, t] {
                runs[size_t(t)] = writeWithLibrary(pages, ocrPages, false, true,
                                                   dir.filePath(QString("ocr%1.pdf").arg(t)));
            });
        for (auto& t : threads)
            t.join();
        const double wall = timer.nsecsElapsed() / 1e9;
        double slowest = 0;
        bool ok = true;
        for (const Run& r : runs) {
            slowest = std::max(slowest, r.seconds / r.pages);
            ok = ok && r.ok;
        }
        std::printf("  %d documents at once: %6.2f s/page each (slowest), %6.2f pages/s together%s\n",
                    parallel, slowest, parallel * ocrPages / wall, ok ? "" : "  FAILED");
        // The documents share the workers, so together they go as fast as the workers do.
        std::printf("  pages/s of the documents together / of one document alone: %.2f\n",
                    (parallel * ocrPages / wall) / (one.pages / one.seconds));
    }
    return 0;
}
