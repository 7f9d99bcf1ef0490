// Speed and size of the PDF library on 50 A4 pages at 300 dpi from raw pixels, colour JPEG and
// bilevel G4, against the same work on the same cores: a cjpeg or ppm2tiff process a core
// at once plus img2pdf; and the OCR time per page on the library's workers.
// Usage: bench_dlbn [pages] [ocr pages] [runs]   (prints ratios; never fails a build)
#include "ParallelPeer.h"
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


namespace {

// A4 is 210 x 297 mm, so at 300 dpi it is 2480 x 3508 pixels. 2480 divides by 8, so a bilevel row
// is exactly 310 bytes with no padding bits.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kDpi = 300;
constexpr int kQuality = 50; // the default compression level of a new output preset

// Both rasters come from one drawing and one noise sequence. Rows are packed without padding: 7440
// bytes in colour and 310 in bilevel, the row sizes imageOf() hands to the library.
struct Page {
    std::vector<uint8_t> bgr;     // 3 bytes per pixel, blue first
    std::vector<uint8_t> bilevel; // 1 is black
};

// makePage() picks with "random() % 20", so the number of words and that 20 must change together.
const char* const kWords[] = {"scanner", "document", "invoice", "paper", "output", "preset",
                              "folder", "quality", "colour", "page", "the", "and", "of", "to",
                              "with", "number", "total", "account", "delivery", "reference"};

// A page as a scanner gives it: paragraphs of text, a photograph-like block, paper noise.
Page makePage(int index)
{
    // RGB32 holds one QRgb per pixel, which is what lets the loop below read a scan line as an
    // array of QRgb.
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(QColor(246, 244, 238));
    QPainter p(&img);
    // The seed depends on the index alone (page 0 gets 1, page 1 gets 7920) and the standard fixes
    // mt19937's sequence, so words and noise repeat from run to run while pages differ from each
    // other.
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
    // This makes 30 rows, from y = 1400 to 3198. The gap test skips those at 1648, 2206 and 2764
    // (1648 / 62 = 26, and 26 % 9 = 8), so 27 lines are drawn.
    for (int y = 1400; y < kHeight - 250; y += 62) {
        QString line;
        // Words are added until the line has at least 80 characters, so the last one may run past
        // that. A row that becomes a gap has used up its random numbers too; moving the gap test
        // above this loop would change every later word and the noise.
        while (line.size() < 80)
            line += QString(kWords[random() % 20]) + ' ';
        if ((y / 62) % 9 == 8)
            continue; // paragraph gap
        p.drawText(200, y, line);
    }
    // Painting has to be finished before the pixels are read below.
    p.end();

    Page page;
    page.bgr.resize(static_cast<size_t>(kWidth) * kHeight * 3);
    const int bilevelRow = (kWidth + 7) / 8;
    // All bits start as white, because the loop below only sets black ones.
    page.bilevel.assign(static_cast<size_t>(bilevelRow) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        uint8_t* out = page.bgr.data() + static_cast<size_t>(y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x) {
            // One value from -4 to 4 is shared by the three channels, so the grain changes
            // brightness rather than hue. The bilevel threshold uses the same value.
            const int noise = static_cast<int>(random() % 9) - 4;
            const QRgb c = line[x];
            out[x * 3] = static_cast<uint8_t>(std::clamp(qBlue(c) + noise, 0, 255));
            out[x * 3 + 1] = static_cast<uint8_t>(std::clamp(qGreen(c) + noise, 0, 255));
            out[x * 3 + 2] = static_cast<uint8_t>(std::clamp(qRed(c) + noise, 0, 255));
            // Paper has a grey of 243 and stays white under any noise, and body text at 25 stays
            // black. Only greys from 136 to 143 are decided by the noise, which gives the picture
            // block a ragged edge. The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1
            // of the row.
            if (qGray(c) + noise < 140)
                page.bilevel[static_cast<size_t>(y) * bilevelRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return page;
}

// The result points into the page's own buffers and copies no pixels, so the page must outlive its
// use.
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
    // A run that took no time, such as a default one, yields 0 instead of a division by zero.
    // bytesPerPage() guards its page count likewise.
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
    // A result of 0 counts as success. Once a call fails, "ok &&" skips the remaining set-up and
    // page calls, while the close and the destroy below still run.
    bool ok = DLBN_exmodeset(d, DLBN_MODE_STANDARD, ocr ? DLBN_LANG_ENGLISH : 0, 0) == 0;
    ok = ok && DLBN_exopen(d, QFile::encodeName(path).constData(), ocr ? 1 : 0, 0) == 0;
    const DLBN_ProfileBlock profile{1, 16, DLBN_PROFILE_PDF, 0, 0};
    const DLBN_QualityBlock quality{1, 8, kQuality};
    ok = ok && DLBN_submodeset(d, DLBN_SUBMODE_PROFILE, &profile) == 0;
    ok = ok && DLBN_submodeset(d, DLBN_SUBMODE_QUALITY, &quality) == 0;
    const DLBN_PageRect rect{0, 0, kWidth, kHeight};
    for (int i = 0; ok && i < count; ++i) {
        // The pages are reused in turn: with 10 made, page 12 of the document is pages[2]. The
        // list must not be empty, which main() ensures by making at least one.
        const DLBN_PageImage im = imageOf(pages[static_cast<size_t>(i) % pages.size()], bilevel);
        ok = DLBN_spmake(d, &im, &rect) == 0;
    }
    const qint64 beforeClose = timer.nsecsElapsed();
    // The close stands on the left of && so that it runs even after an earlier failure; the other
    // way round, a failed page would leave the document unclosed.
    ok = DLBN_exclose(d, 0) == 0 && ok;
    DLBN_destroy(d);
    // Both times are read after DLBN_destroy(), so the library's teardown counts as well. The size
    // is read only now, when the file has been closed.
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.closeSeconds = (timer.nsecsElapsed() - beforeClose) / 1e9;
    run.bytes = QFileInfo(path).size();
    run.ok = ok;
    return run;
}

// The peer's input: the same pixels as the library is given, as PPM and PBM files.
bool writeRawFiles(const std::vector<Page>& pages, const QString& folder, QStringList* colour,
                   QStringList* bilevel)
{
    QDir().mkpath(folder);
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::vector<uint8_t>& bgr = pages[i].bgr;
        // PPM stores red first and the library's raster blue first, so the outer two bytes of each
        // pixel change places. One buffer serves all pages.
        for (size_t p = 0; p < rgb.size(); p += 3) {
            rgb[p] = bgr[p + 2];
            rgb[p + 1] = bgr[p + 1];
            rgb[p + 2] = bgr[p];
        }
        *colour << folder + QString("/rgb%1.ppm").arg(i);
        *bilevel << folder + QString("/bw%1.pbm").arg(i);
        // P4 has the layout of Page::bilevel (1 is black, leftmost pixel in the top bit, rows
        // filled to whole bytes), so those bytes go out unchanged. The first failed write ends the
        // function, and main() then gives up.
        if (!bench::writeNetpbm(colour->last(), "P6", kWidth, kHeight, rgb.data(), rgb.size()) ||
            !bench::writeNetpbm(bilevel->last(), "P4", kWidth, kHeight, pages[i].bilevel.data(),
                                pages[i].bilevel.size()))
            return false;
    }
    return true;
}

void report(const char* what, const char* coder, const Run& ours, const bench::PeerRun& peer)
{
    std::printf("\n%s (%d pages)\n", what, ours.pages);
    std::printf("  dlbn from raw pixels          %7.2f pages/s  %9.0f bytes/page  (close %.0f ms)%s\n",
                ours.pagesPerSecond(), ours.bytesPerPage(), ours.closeSeconds * 1000,
                ours.ok ? "" : "  FAILED");
    std::printf("  %2d x %-20s    %7.2f pages/s  %9.0f bytes/page  (%s; coding %.2f s, img2pdf %.2f s)%s\n",
                bench::peerProcesses(), coder, peer.pagesPerSecond(), peer.bytesPerPage(),
                qPrintable(peer.imageEncoding), peer.codingSeconds, peer.wrappingSeconds,
                peer.ok ? "" : "  FAILED");
    if (!peer.ok)
        std::printf("    %s\n", qPrintable(peer.error));
    // Both ratios divide the library's figure by the peer's, so a higher speed ratio is better but
    // a lower size ratio is. With 30 against 20 pages/s the first is 1.50; with 100000 against
    // 101000 bytes the second is 0.99010, shown with -1000 bytes/page.
    std::printf("  speed ratio dlbn / parallel peer:  %.2f  (goal >= 1)\n",
                ours.pagesPerSecond() / peer.pagesPerSecond());
    std::printf("  size ratio dlbn / parallel peer:   %.5f  (goal <= 1; %+.0f bytes/page)\n",
                ours.bytesPerPage() / peer.bytesPerPage(), ours.bytesPerPage() - peer.bytesPerPage());
}
} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen while QGuiApplication is constructed, so this has to come
    // first. A platform already set by the caller is kept. The application object is needed for
    // drawing text in makePage().
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // atoi() gives 0 for text that is no number, so such a page or run count becomes 1, not the
    // default. An OCR page count of 0 skips the OCR part.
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

    // The peer is given the same pixels as files, written before any timing.
    QStringList colourFiles, bilevelFiles;
    if (!writeRawFiles(pages, dir.filePath("raw"), &colourFiles, &bilevelFiles))
        return 1;
    const QString peerFolder = dir.filePath("peer");
    QDir().mkpath(peerFolder);

    // Each side runs several times, taking turns, and the fastest run of each counts, so that
    // other work on the machine weighs on neither side alone.
    for (const bool bilevel : {false, true}) {
        const bench::PeerCoder coder = bilevel ? bench::g4Coder(kHeight, kDpi) : bench::cjpegCoder(kQuality);
        Run ours;
        bench::PeerRun peer;
        for (int r = 0; r < repeats; ++r) {
            const Run o = writeWithLibrary(pages, pageCount, bilevel, false,
                                           dir.filePath(bilevel ? "bilevel.pdf" : "colour.pdf"));
            const bench::PeerRun i =
                bench::runPeer(coder, bench::img2pdfWrapper(kDpi), bilevel ? bilevelFiles : colourFiles, pageCount,
                               peerFolder);
            if (r == 0 || o.seconds < ours.seconds)
                ours = o;
            // The first run is kept even if it failed, so that report() has an error to print.
            // After that only a successful run can replace it: any success replaces a failure, and
            // a faster one replaces a slower.
            if (r == 0 || (i.ok && (!peer.ok || i.seconds() < peer.seconds())))
                peer = i;
        }
        report(bilevel ? "bilevel G4" : "colour JPEG", bilevel ? "ppm2tiff + img2pdf" : "cjpeg + img2pdf", ours, peer);
    }

    if (ocrPages > 0) {
        std::printf("\nOCR, English, on the library's workers (one a core, one thread each)\n");
        // The same pages without OCR show how much of the next run's time per page the recognition
        // adds. Each is run once, not best of several.
        const Run plain = writeWithLibrary(pages, ocrPages, false, false, dir.filePath("plain.pdf"));
        const Run one = writeWithLibrary(pages, ocrPages, false, true, dir.filePath("ocr.pdf"));
        std::printf("  one document:   %6.2f s/page with OCR, %6.3f s/page without%s\n",
                    one.seconds / one.pages, plain.seconds / plain.pages, one.ok ? "" : "  FAILED");
        // Half the cores, but from 2 to 4 documents: 6 cores give 3 and 16 give 4.
        // hardware_concurrency() may return 0 when the count is unknown, which gives 2.
        const int parallel = static_cast<int>(std::max(2u, std::min(4u, std::thread::hardware_concurrency() / 2)));
        // The vector has its full size before any thread starts. Each thread writes only its own
        // element, so no lock is needed; growing it meanwhile would move the elements under the
        // threads.
        std::vector<Run> runs(static_cast<size_t>(parallel));
        std::vector<std::thread> threads;
        QElapsedTimer timer;
        timer.start();
        // t is captured by value, since the loop changes it while threads run. Each thread writes
        // a file of its own, and the pages are shared but only read.
        for (int t = 0; t < parallel; ++t)
            threads.emplace_back([&, t] {
                runs[size_t(t)] = writeWithLibrary(pages, ocrPages, false, true,
                                                   dir.filePath(QString("ocr%1.pdf").arg(t)));
            });
        // The results may be read only after every thread has been joined; the wall time then
        // spans the first start to the last finish.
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
