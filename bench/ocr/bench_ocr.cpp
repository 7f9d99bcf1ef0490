// Searchable PDF: the PDF library against the tesseract command line, in one run on the same
// pages and all cores.
//  - Speed: 20 colour A4 pages at 300 dpi written with OCR through the page writer's calls,
//    against `tesseract page.png out pdf` run as one process a core, each held to one thread
//    (OMP_THREAD_LIMIT=1), the next page started as soon as a process ends.
//  - Reading order: a single-column and a two-column page of this file's own text, rendered
//    with QPainter; the words pdftotext gives back from our PDF and from tesseract's own PDF
//    are matched in order against the text (longest common subsequence).
// Usage: bench_ocr [pages] [runs]   (prints ratios; never fails a build)
#include "dlbn.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kDpi = 300;
constexpr int kQuality = 50; // the default compression level of a new output preset

// Written for this benchmark and given to the public domain.
const char* const kText[] = {
    "The lighthouse on the northern point was built of grey stone carried up from the quarry "
    "below the village, one cart at a time, over the course of three summers. Its keeper kept "
    "a ledger in which every ship that passed was written down with the hour, the weather and "
    "the direction of the wind, and the ledgers of forty years still stand on a shelf in the "
    "room beneath the lamp.",
    "In the winter months the keeper rose before dawn to trim the wick and polish the glass. "
    "Salt from the spray settled on the windows overnight, and a lamp that shone through a "
    "film of salt could be mistaken from the sea for a cottage window, which was the one "
    "mistake a keeper could never allow.",
    "Children from the village sometimes walked out along the cliff path on Sundays to bring "
    "bread and news. They counted the steps of the spiral stair on the way up and again on the "
    "way down, and they never agreed on the number, so the keeper painted a small figure on "
    "every tenth step to settle the matter for good.",
    "When the electric lamp arrived the old oil lamp was taken apart and its brass fittings "
    "were packed into wooden crates. The new light turned by itself and needed no keeper at "
    "night, yet for many years afterwards someone from the village still climbed the stair "
    "each evening, only to be sure that it was burning.",
    "Today the ledgers are read by people who study the weather of the past. They find storms "
    "that no newspaper reported, calm weeks in months that are known for gales, and the names "
    "of ships that sank far from the point without any other record. A careful hand and a "
    "regular habit have kept more than the keeper could have known.",
    "The quarry is now a pond where swans nest in the spring, and the cart track has become a "
    "path for walkers. Visitors who reach the top of the tower look out over the same water "
    "that the keeper watched, and on a clear day they can see the coast of the next county "
    "lying low and blue along the horizon.",
};

QStringList sourceWords()
{
    QStringList words;
    for (const char* paragraph : kText)
        words += QString::fromLatin1(paragraph).split(' ', Qt::SkipEmptyParts);
    return words;
}

// The text laid out in columns of the given count, paragraph by paragraph; each page of a run
// starts at another paragraph so that the pages differ.
QImage renderPage(int columns, int firstParagraph)
{
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.setDotsPerMeterX(qRound(kDpi / 0.0254));
    img.setDotsPerMeterY(qRound(kDpi / 0.0254));
    img.fill(QColor(250, 249, 245));
    QPainter p(&img);
    QFont font("DejaVu Serif");
    font.setPixelSize(46); // 11 points
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    const QFontMetrics m(font);
    const int margin = 250;
    const int gutter = 60;
    const int columnWidth = (kWidth - 2 * margin - (columns - 1) * gutter) / columns;
    const int lineStep = 58;
    const int count = static_cast<int>(std::size(kText));
    int column = 0;
    int y = margin;
    for (int k = 0; k < count && column < columns; ++k) {
        const QStringList words =
                QString::fromLatin1(kText[(firstParagraph + k) % count]).split(' ', Qt::SkipEmptyParts);
        QStringList line;
        // Justified as in print, but for the last line of a paragraph.
        auto flush = [&](bool justify) {
            if (y > kHeight - margin) {
                ++column;
                y = margin;
            }
            if (column < columns) {
                int inked = 0;
                for (const QString& w : line)
                    inked += m.horizontalAdvance(w);
                const double space = justify && line.size() > 1
                        ? double(columnWidth - inked) / (line.size() - 1)
                        : m.horizontalAdvance(' ');
                double x = margin + column * (columnWidth + gutter);
                for (const QString& w : line) {
                    p.drawText(QPointF(x, y), w);
                    x += m.horizontalAdvance(w) + space;
                }
            }
            y += lineStep;
            line.clear();
        };
        for (const QString& w : words) {
            if (!line.isEmpty() && m.horizontalAdvance((line + QStringList{w}).join(' ')) > columnWidth)
                flush(true);
            line << w;
        }
        if (!line.isEmpty())
            flush(false);
        y += lineStep / 2;
    }
    return img;
}

std::vector<uint8_t> bgrOf(const QImage& img)
{
    std::vector<uint8_t> bgr(static_cast<size_t>(img.width()) * img.height() * 3);
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        uint8_t* out = bgr.data() + static_cast<size_t>(y) * img.width() * 3;
        for (int x = 0; x < img.width(); ++x) {
            out[x * 3] = static_cast<uint8_t>(qBlue(line[x]));
            out[x * 3 + 1] = static_cast<uint8_t>(qGreen(line[x]));
            out[x * 3 + 2] = static_cast<uint8_t>(qRed(line[x]));
        }
    }
    return bgr;
}

// Resident memory of this process in MB: now, or the peak since the last reset.
double residentMb(const char* field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

void resetPeakMemory()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double cpuSeconds(int who)
{
    rusage u;
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double seconds = 0;
    double acceptedSeconds = 0; // until the last page's call returned
    double cpu = 0;
    double peakMb = 0;     // resident memory added at the peak of the run
    double retainedMb = 0; // and still there after it (the engines kept for the next file)
    bool ok = false;
};

// The page writer's calls, timed from the mode set to the close.
Run writeWithLibrary(const std::vector<std::vector<uint8_t>>& pages, const QString& path)
{
    Run run;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    resetPeakMemory();
    const double rss0 = residentMb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    DLBN_Document* d = DLBN_create();
    bool ok = DLBN_exmodeset(d, DLBN_MODE_STANDARD, DLBN_LANG_ENGLISH, 0) == 0;
    ok = ok && DLBN_exopen(d, QFile::encodeName(path).constData(), 1, 0) == 0;
    const DLBN_ProfileBlock profile{1, 16, DLBN_PROFILE_PDF, 0, 0};
    const DLBN_QualityBlock quality{1, 8, kQuality};
    ok = ok && DLBN_submodeset(d, DLBN_SUBMODE_PROFILE, &profile) == 0;
    ok = ok && DLBN_submodeset(d, DLBN_SUBMODE_QUALITY, &quality) == 0;
    const DLBN_PageRect rect{0, 0, kWidth, kHeight};
    for (size_t i = 0; ok && i < pages.size(); ++i) {
        const DLBN_PageImage im{pages[i].data(), kWidth * 3, kWidth, kHeight, kDpi, kDpi,
                                DLBN_PIXEL_COLOUR, 0, 0};
        ok = DLBN_spmake(d, &im, &rect) == 0;
    }
    run.acceptedSeconds = timer.nsecsElapsed() / 1e9;
    ok = DLBN_exclose(d, 0) == 0 && ok;
    DLBN_destroy(d);
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    run.peakMb = residentMb("VmHWM:") - rss0;
    // The workers give back what they freed just after the last page.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run.retainedMb = residentMb("VmRSS:") - rss0;
    run.ok = ok;
    return run;
}

QProcessEnvironment oneThread()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OMP_THREAD_LIMIT", "1");
    return env;
}

// The command line on the page files, as many processes at once as there are cores.
Run writeWithCommandLine(const QStringList& images, const QString& folder, int processes)
{
    Run run;
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> running;
    int next = 0;
    bool ok = true;
    while (next < images.size() || !running.empty()) {
        while (next < images.size() && static_cast<int>(running.size()) < processes) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(oneThread());
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setStandardOutputFile(QProcess::nullDevice());
            p->start("tesseract", {images[next], folder + QString("/cli%1").arg(next), "--dpi",
                                   QString::number(kDpi), "pdf"});
            ++next;
            running.push_back(std::move(p));
        }
        // The first to end makes room for the next.
        for (;;) {
            auto done = std::find_if(running.begin(), running.end(), [](const auto& p) {
                return p->state() == QProcess::NotRunning;
            });
            if (done != running.end()) {
                ok = ok && (*done)->exitStatus() == QProcess::NormalExit && (*done)->exitCode() == 0;
                running.erase(done);
                break;
            }
            running.front()->waitForFinished(5);
            for (auto& p : running)
                p->waitForFinished(0);
        }
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    run.ok = ok;
    return run;
}

QStringList extractedWords(const QString& pdf)
{
    QProcess p;
    p.start("pdftotext", {pdf, "-"});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified().split(' ', Qt::SkipEmptyParts);
}

QString bare(const QString& word)
{
    static const QRegularExpression edges("^[^\\w]+|[^\\w]+$");
    return QString(word).remove(edges);
}

// Share of the source's words that come out in their order.
double wordsInOrder(const QStringList& source, const QStringList& extracted)
{
    QStringList want, got;
    for (const QString& w : source)
        want << bare(w);
    for (const QString& w : extracted)
        got << bare(w);
    std::vector<int> previous(static_cast<size_t>(got.size()) + 1, 0);
    std::vector<int> row(previous.size(), 0);
    for (const QString& w : want) {
        for (int j = 0; j < got.size(); ++j)
            row[size_t(j) + 1] = w == got[j] ? previous[size_t(j)] + 1
                                             : std::max(row[size_t(j)], previous[size_t(j) + 1]);
        std::swap(previous, row);
    }
    return want.isEmpty() ? 0 : 100.0 * previous.back() / want.size();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const int pageCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QProcess probe;
    probe.start("tesseract", {"--version"});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        std::printf("the tesseract command line is not installed (Debian: tesseract-ocr)\n");
        return 0;
    }

    std::printf("\nOCR benchmark: %d colour A4 pages at %d dpi, English, %d cores, best of %d runs\n",
                pageCount, kDpi, cores, repeats);
    std::vector<std::vector<uint8_t>> pages;
    QStringList files;
    for (int i = 0; i < pageCount; ++i) {
        const QImage img = renderPage(i % 2 ? 2 : 1, i);
        pages.push_back(bgrOf(img));
        files << dir.filePath(QString("page%1.png").arg(i, 3, 10, QChar('0')));
        img.save(files.last());
    }

    // The two sides take turns, so that other work on the machine weighs on neither alone.
    Run ours, cli, first;
    for (int r = 0; r < repeats; ++r) {
        const Run o = writeWithLibrary(pages, dir.filePath("ours.pdf"));
        const Run c = writeWithCommandLine(files, dir.path(), cores);
        if (r == 0)
            first = o;
        if (r == 0 || o.seconds < ours.seconds)
            ours = o;
        if (r == 0 || c.seconds < cli.seconds)
            cli = c;
    }
    std::printf("  dlbn, one document          %6.2f s  (%.2f s/page; pages taken by %.2f s; %.1f CPU s)%s\n",
                ours.seconds, ours.seconds / pageCount, ours.acceptedSeconds, ours.cpu,
                ours.ok ? "" : "  FAILED");
    std::printf("  dlbn memory, first run: %.0f MB more at the peak, %.0f MB kept after the close (the engines)\n",
                first.peakMb, first.retainedMb);
    std::printf("  tesseract, %2d processes     %6.2f s  (%.2f s/page; %.1f CPU s)%s\n", cores,
                cli.seconds, cli.seconds / pageCount, cli.cpu, cli.ok ? "" : "  FAILED");
    std::printf("  time ratio dlbn / tesseract command line:  %.2f  (goal <= 1.0)\n",
                ours.seconds / cli.seconds);

    std::printf("\nReading order: words of the source text found in order in pdftotext's output\n");
    const QStringList source = sourceWords();
    for (const int columns : {1, 2}) {
        const QImage img = renderPage(columns, 0);
        const QString png = dir.filePath(QString("order%1.png").arg(columns));
        img.save(png);
        const QString ourPdf = dir.filePath(QString("order%1-ours.pdf").arg(columns));
        writeWithLibrary({bgrOf(img)}, ourPdf);
        QProcess t;
        t.setProcessEnvironment(oneThread());
        t.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        t.setStandardOutputFile(QProcess::nullDevice());
        const QString base = dir.filePath(QString("order%1-tesseract").arg(columns));
        t.start("tesseract", {png, base, "--dpi", QString::number(kDpi), "pdf"});
        t.waitForFinished(300000);
        const double our = wordsInOrder(source, extractedWords(ourPdf));
        const double their = wordsInOrder(source, extractedWords(base + ".pdf"));
        std::printf("  %s  dlbn %5.1f %%   tesseract's own PDF %5.1f %%   difference %+.1f points  (goal >= -1)\n",
                    columns == 1 ? "single column" : "two columns  ", our, their, our - their);
    }
    return 0;
}
