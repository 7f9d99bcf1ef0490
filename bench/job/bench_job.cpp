// A whole job through the application controller, as a user runs it: the job button, the
// virtual scanner, the page list and its thumbnails, a page writer per page and the
// delivery, into one PDF. A4 at 300 dpi on both sides, 1,000 black-and-white pages and
// 300 colour pages. Prints the seconds per page at pages 10, 100 and 1,000, resident
// memory, the bytes kept per page for thumbnails and temporary disk as the job grows, and the PDF's page count by qpdf. The named
// reference, measured in the same run: the same pages from the virtual scanner alone, taken
// by a bare TWAIN client that keeps nothing.
// Goal: time per page and memory per page flat in the page count.
// Run by hand: bench_job [black-and-white pages [colour pages]]   (default 1000 300; 0 skips)

#include "AppMainCntlr.h"
#include "BareTwainClient.h"
#include "Bundle.h"
#include "ImageIBView.h"
#include "MainWindowViews.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "QV_Message.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int kBlackAndWhite = 5;  // the input preset's colour mode codes
constexpr int kColour = 1;
constexpr int kResolution300 = 3;
constexpr int kBothSides = 2;
constexpr int kPaperA4 = 1;

// Resident memory of this process in kB: now (VmRSS) or its peak (VmHWM).
qint64 statusKb(const char* field)
{
    // A line reads like "VmRSS:   123456 kB". The field name is cut off, the rest trimmed, and the
    // part before the next space is the number. Callers pass the name with its colon. The result
    // is -1 if the file can't be opened or has no such line.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Adds up file lengths, not disk blocks, with hidden files included and symbolic links left out.
// Each call walks the whole tree, so runJob() calls it only at checkpoints and at the end, not for
// each page.
qint64 treeBytes(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// QSaveFile writes to a temporary file and renames it on commit, so a reader finds either no new
// file or a complete one. A failed write makes commit() return false.
bool writeControl(const QString& path, int sheets)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(QJsonObject{{"sheets", sheets}}).toJson());
    return f.commit();
}

// The pages at which the job is measured: 10, 100, 1,000 and the last, those the job has.
QList<int> checkpoints(int pages)
{
    // 1000 pages give 10, 100, 1000: the strict comparison leaves out 1000, which then comes in
    // once as the last page. 300 pages give 10, 100, 300; 5 give just 5; 0 gives an empty list.
    QList<int> at;
    for (int n : {10, 100, 1000})
        if (n < pages)
            at << n;
    if (pages > 0)
        at << pages;
    return at;
}

// Seconds per page over the pages before n, from the times (ms) at which pages 1.. arrived.
double secondsPerPageAt(const std::vector<qint64>& ms, int n)
{
    // At most the last 10 gaps count, so the figure shows the speed around page n and not the
    // average since the start. n = 100 takes (ms[99] - ms[89]) / 10; n = 5 has only 4 gaps and
    // takes (ms[4] - ms[0]) / 4. The wait for the first page is never included. A single page has
    // no gap and gives 0.
    const int window = std::min(10, n - 1);
    if (n < 2 || n > int(ms.size()) || window < 1)
        return 0.0;
    return double(ms[std::size_t(n - 1)] - ms[std::size_t(n - 1 - window)]) / 1000.0 / window;
}

// Callers pass the number of pages that actually arrived, so the last checkpoint has a recorded
// time even when a run ended early.
QJsonArray perPage(const std::vector<qint64>& ms, int pages)
{
    QJsonArray out;
    for (int n : checkpoints(pages))
        out.append(QJsonObject{{"page", n}, {"s_per_page", secondsPerPageAt(ms, n)}});
    return out;
}

// Bytes the page list keeps for its thumbnails: the items' images, and the scaled
// pictures of the cells in view (32 bits a pixel).
qint64 thumbnailBytes(const QList<PanelModelPtr>& items, const ImageIBView* browser)
{
    qint64 bytes = 0;
    for (const PanelModelPtr& item : items)
        bytes += item ? item->dispImage().sizeInBytes() : 0;
    if (browser) {
        // Each scaled picture is counted as a full cell in device pixels, whatever its real size.
        // 20 pictures in cells of 100 x 140 at a ratio of 1 count as 1,120,000 bytes.
        const QSize cell = browser->cellSize() * browser->devicePixelRatioF();
        bytes += qint64(browser->scaledPixmapCount()) * cell.width() * cell.height() * 4;
    }
    return bytes;
}

// The application controller with the user's side taken: alerts answered OK and counted,
// no folder opened, no quit; each page's arrival on the scan screen is measured.
class BenchCntlr : public AppMainCntlr {
public:
    // Goes through the controller's start-up steps first and sets the job list after them, then
    // reloads the browsers so that the panel clickJob() looks for is there. It must run once
    // before clickJob().
    void launch(const JobModelPtr& job)
    {
        init();
        loadMainNib();
        awakeFromNib();
        applicationWillFinishLaunching();
        applicationDidFinishLaunching();
        appModel()->setJobModel_List({job});
        reloadPanelBrowsers();
    }
    // The first job's panel, clicked as the user does; false without it.
    bool clickJob()
    {
        PanelIBView* browser = mainWindowViews() ? mainWindowViews()->jobBrowser() : nullptr;
        PanelIBCell* cell = browser ? browser->panelCellAtIndex(0) : nullptr;
        if (!cell)
            return false;
        // The favourites into view, as their header's button brings them.
        if (mainWindowViews()->favoritScanSubView()->isHidden())
            updateMainTopDisplay(VynUtilsMethod::itemInViewFromTag(_Top_ContentView, 1002), false);
        // The click aims at the middle of the panel's picture. If the title covers that point, it
        // moves to 4 pixels below the picture's top edge.
        QPoint at = cell->imageFrame().center();
        if (cell->titleFrame().contains(at))
            at.setY(cell->imageFrame().top() + 4);
        // The cell's frames are in content coordinates, while mouse events need the viewport's,
        // which differ once the browser is scrolled.
        const QPointF local = browser->contentToViewport(at);
        const QPointF global = browser->viewport()->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() returns only after the event has been handled, so the press is complete
        // before the release is built. The release carries NoButton as its held buttons, since the
        // left one is up by then.
        QApplication::sendEvent(browser->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(browser->viewport(), &release);
        // True means that the click was sent, not that a job has started.
        return true;
    }

    void displayOfPreview(int index, const ImageInfoModelPtr& imgInfo) override
    {
        // Only growth of the page list counts as an arrival, so showing a page that is already in
        // it reports nothing. The new length serves as the page number, starting at 1.
        const qsizetype before = preImageModel_List().size();
        AppMainCntlr::displayOfPreview(index, imgInfo);
        if (preImageModel_List().size() > before && onPage)
            onPage(int(preImageModel_List().size()));
    }
    void startCompleteWindowByPerform() override
    {
        // runJob() polls this flag as one of its three signs that the job is over.
        completeWindowOpened = true;
        AppMainCntlr::startCompleteWindowByPerform();
    }
    // Returning false without calling the base class keeps any other program from being started by
    // the run.
    bool launchTaskApp(const QString&) override { return false; }

    std::function<void(int)> onPage;
    bool completeWindowOpened = false;
    QStringList alerts;

protected:
    // Answers at once with the first button and opens no dialog, which nobody would be there to
    // close. The text is kept for the report, the localized one if the plain one is empty.
    int showAlertPanel(const QString&, const QString& msg, const QString& localizedMsg, const QString&, const QString&,
                       const QString&, int, int, bool, QWidget*) override
    {
        alerts << (msg.isEmpty() ? localizedMsg : msg);
        return QV_Message::kButton1;
    }
    // Keeps the error's key, not a readable text, in the same list as the alerts, so the report
    // shows both in the order they came.
    void showErrorAlert(const QString& errorKey, const std::optional<QVariantMap>&) override { alerts << errorKey; }
    void openLinkPath(const QString&) override {}
    void exitApplication() override {}
};

// One input and one output, with OCR, image processing and continued scanning off, so that none of
// these adds to the time per page. The file name is fixed, without date or number; runJob() then
// looks for a single PDF in the folder.
JobModelPtr pdfJob(int colorType, const QString& folder)
{
    auto input = std::make_shared<InputModel>();
    input->setScnStColorType(colorType);
    input->setScnStResolutionType(kResolution300);
    input->setScnStReaderSideType(kBothSides);
    input->setScnStPaperSizeType(kPaperA4);
    auto output = std::make_shared<OutputModel>();
    output->setDispTitle(QStringLiteral("One PDF"));
    output->setFileFormatType(OutputModel::FileFormat_PDF);
    output->setSaveType(OutputModel::FileSave_Custom);
    output->setFileSavePath(folder);
    output->setFreeFileName(QStringLiteral("job"));
    output->setIsUseFNSetting(true);
    output->setIsAddDateTime(false);
    output->setIsAddNumber(false);
    output->setIsAddOCR(false);
    auto job = std::make_shared<JobModel>();
    job->setDispTitle(QStringLiteral("Long job"));
    job->setJobInputModel_List({input});
    job->setJobOutputModel_List({output});
    job->setIsImageProcess(false);
    job->setIsContinueScan(false);
    return job;
}

QJsonObject runJob(int colorType, int pages, const QString& outFolder)
{
    // Has to come before the controller is constructed and launched, so that its start-up doesn't
    // pick up settings stored earlier.
    UserDefaults::standard().removePersistentDomain();
    // runChild() points TMPDIR into this run's own folder, so the sizes measured below hold no
    // other process's files.
    const QString tmp = QDir::tempPath();
    BenchCntlr c;
    c.launch(pdfJob(colorType, outFolder));
    // clickJob()'s result isn't looked at below. Without this test a missing panel would leave the
    // event loop waiting for its time limit.
    if (!c.mainWindowViews() || !c.mainWindowViews()->jobBrowser()->panelCellAtIndex(0))
        return QJsonObject{{"errors", "no job panel"}};

    QElapsedTimer t;
    std::vector<qint64> arrived;
    QJsonArray marks;
    // These checkpoints come from the pages asked for, whereas "per_page" uses those that arrived.
    // A job that ends early therefore has fewer marks.
    const QList<int> at = checkpoints(pages);
    c.onPage = [&](int n) {
        // The time is taken before the memory and disk are sampled, so the sampling falls into the
        // gap to the following page. With 1000 or 300 pages that gap lies outside the 10 gaps
        // measured at the next checkpoint.
        arrived.push_back(t.elapsed());
        if (at.contains(n))
            marks.append(QJsonObject{{"page", n},
                                     {"rss_kb", statusKb("VmRSS:")},
                                     {"thumbnail_bytes", double(thumbnailBytes(c.preImageModel_List(),
                                                                               c.mainWindowViews()->preImageBrowser()))},
                                     {"tmp_bytes", treeBytes(tmp)}});
    };
    // The clock starts before the click, so the first arrival and the total include the start of
    // the scan. onPage reads this clock, so it must be running by then.
    t.start();
    c.clickJob();
    QEventLoop loop;
    QTimer check;
    // The job is over only when all three hold: the complete window was opened, the controller is
    // back on the main screen and the scan thread has ended. One alone could be true while
    // delivery or scanning still goes on.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (c.completeWindowOpened && c.appState() == AppState::MainTop && !c.isRunningScanThread())
            loop.quit();
        // A job that stops on the scan screen (an error, a cancel) is over too.
        if ((c.appState() == AppState::ScanCancelled) && !c.isRunningScanThread() && c.readImgFileForJobScnCount() == 0)
            loop.quit();
    });
    // Polling every 10 ms means the total may come out about that much too long, which is little
    // against a whole job.
    check.start(10);
    // A job that never reaches an end state is cut off after four hours. The result is then still
    // built, and its "state" shows where the job stood.
    QTimer::singleShot(4 * 3600 * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    // Read before the tree walk and the qpdf run below, so that neither counts in the job's time.
    const qint64 ms = t.elapsed();

    // The controller is still alive here, so "tmp_after_bytes" includes whatever it would remove
    // only on destruction.
    QJsonObject r{{"pages", int(arrived.size())},
                  {"ms", ms},
                  {"state", c.appState()},
                  {"alerts", c.alerts.join(QLatin1Char(','))},
                  {"per_page", perPage(arrived, int(arrived.size()))},
                  {"marks", marks},
                  {"peak_kb", statusKb("VmHWM:")},
                  {"tmp_after_bytes", treeBytes(tmp)}};
    const QStringList pdfs = QDir(outFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    r.insert("pdf_files", pdfs.size());
    // Pages are counted only if there is exactly one PDF. If qpdf can't be started or takes over
    // ten minutes, "pdf_pages" stays out and report() prints 0.
    if (pdfs.size() == 1) {
        const QString pdf = outFolder + QLatin1Char('/') + pdfs.first();
        r.insert("pdf_bytes", QFileInfo(pdf).size());
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), pdf});
        if (qpdf.waitForFinished(10 * 60 * 1000))
            r.insert("pdf_pages", QString::fromLatin1(qpdf.readAllStandardOutput()).trimmed().toInt());
    }
    return r;
}

QJsonObject runReference(int colorType)
{
    bench::BareTwainClient client;
    std::vector<qint64> arrived;
    const int images = client.scan(colorType == kBlackAndWhite ? TWPT_BW : TWPT_RGB,
                                   [&](int, qint64 ms) { arrived.push_back(ms); });
    if (images < 0)
        return QJsonObject{{"errors", "no virtual scanner"}};
    // The total here is the arrival time of the last page, whereas the job's total runs on until
    // delivery is done. The ratio of totals therefore includes the job's work after the last page.
    return QJsonObject{{"pages", images},
                       {"ms", arrived.empty() ? 0 : arrived.back()},
                       {"per_page", perPage(arrived, images)},
                       {"peak_kb", statusKb("VmHWM:")}};
}

// Each run in a process of its own, with its own HOME, XDG folders and TMPDIR, so that its
// peak memory and temporary files are its own.
QJsonObject runChild(const QString& mode, int colorType, int pages, const QString& root)
{
    const QString home = root + QStringLiteral("/home");
    for (const QString& sub : {QStringLiteral("/home/Desktop"), QStringLiteral("/home/Documents"),
                               QStringLiteral("/config"), QStringLiteral("/runtime"), QStringLiteral("/tmp"),
                               QStringLiteral("/data"), QStringLiteral("/cache"), QStringLiteral("/out")})
        QDir().mkpath(root + sub);
    // The XDG base directory specification requires the run-time folder to be accessible to its
    // owner only.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("VYNALIS_VSCANNER_CONTROL"), root + QStringLiteral("/control.json"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Each sheet has two sides, so the count is rounded up: 1000 pages need 500 sheets, and 5 need
    // 3. The file must be in place before the child starts the scanner.
    if (!writeControl(root + QStringLiteral("/control.json"), (pages + 1) / 2))
        return {};
    QProcess p;
    p.setProcessEnvironment(env);
    // The child's errors go straight to this process's error output, which keeps its standard
    // output for the result.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same program again with a mode as first argument; main() then does that one run
    // and prints its result.
    p.start(QCoreApplication::applicationFilePath(),
            {mode, QString::number(colorType), QString::number(pages), root + QStringLiteral("/out")});
    // -1 waits without limit, because QProcess's default of 30 seconds would give up on a long
    // job. The job child has its own four-hour limit.
    if (!p.waitForStarted() || !p.waitForFinished(-1))
        return {};
    // Only the last line is parsed, so anything printed before the result does no harm. Output
    // that isn't a JSON object gives an empty one, which main() counts as a failed run.
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.value(lines.size() - 1)).object();
}

double mb(double kb) { return kb / 1024.0; }

// The offscreen platform's notes on window opacity and raising, hundreds a job.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Debug, info and warning messages are dropped in both the parent and the children; critical
    // and fatal ones still reach the error output.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

void report(const char* title, int requested, const QJsonObject& ref, const QJsonObject& job)
{
    const int pages = job.value("pages").toInt();
    std::printf("\n%s: %d pages asked for (%d sheets, both sides)\n", title, requested, (requested + 1) / 2);
    std::printf("%-40s", "seconds per page at page");
    const QJsonArray jobPer = job.value("per_page").toArray();
    const QJsonArray refPer = ref.value("per_page").toArray();
    // The job's checkpoints head the columns and the reference's figures are placed under them by
    // position, so they compare like with like when both runs took the same number of pages.
    for (const QJsonValue& v : jobPer)
        std::printf(" %9d", v.toObject().value("page").toInt());
    std::printf(" %9s %9s\n", "total s", "peak MB");
    const auto row = [](const char* name, const QJsonObject& o, const QJsonArray& per) {
        std::printf("%-40s", name);
        for (const QJsonValue& v : per)
            std::printf(" %9.3f", v.toObject().value("s_per_page").toDouble());
        std::printf(" %9.1f %9.0f\n", o.value("ms").toDouble() / 1000.0, mb(o.value("peak_kb").toDouble()));
    };
    row("reference: virtual scanner alone", ref, refPer);
    row("job through the controller into a PDF", job, jobPer);
    std::printf("%-40s", "ratio job / reference");
    for (int i = 0; i < jobPer.size() && i < refPer.size(); ++i) {
        const double r = refPer.at(i).toObject().value("s_per_page").toDouble();
        // A reference time of 0, as a run of one page gives, prints as 0.00 instead of dividing by
        // zero.
        std::printf(" %9.2f", r > 0 ? jobPer.at(i).toObject().value("s_per_page").toDouble() / r : 0.0);
    }
    const double refMs = ref.value("ms").toDouble();
    std::printf(" %9.2f\n", refMs > 0 ? job.value("ms").toDouble() / refMs : 0.0);

    const QJsonArray marks = job.value("marks").toArray();
    std::printf("%-40s", "resident memory MB at page");
    for (const QJsonValue& v : marks)
        std::printf(" %9.0f", mb(v.toObject().value("rss_kb").toDouble()));
    std::printf("\n%-40s", "thumbnails kept, kB per page, at page");
    // The bytes kept at a checkpoint are divided by its page number, so a flat row means that the
    // store grows in step with the pages.
    for (const QJsonValue& v : marks)
        std::printf(" %9.1f", v.toObject().value("thumbnail_bytes").toDouble() / 1024.0
                                  / std::max(1, v.toObject().value("page").toInt()));
    std::printf("\n%-40s", "temporary disk MB at page");
    for (const QJsonValue& v : marks)
        std::printf(" %9.0f", v.toObject().value("tmp_bytes").toDouble() / 1048576.0);
    std::printf("\n");
    if (!marks.isEmpty()) {
        const QJsonObject last = marks.last().toObject();
        std::printf("temporary disk %.2f MB per page", last.value("tmp_bytes").toDouble() / 1048576.0
                                                           / std::max(1, last.value("page").toInt()));
        // From each checkpoint to the last: the pages' own share, past the start-up.
        for (int i = 0; i + 1 < marks.size(); ++i) {
            const QJsonObject from = marks.at(i).toObject();
            // With 200,000 kB at page 100 and 209,000 kB at page 1000, the growth is 9000 / 900 =
            // 10.0 kB per page. A plain quotient at one checkpoint would spread the start-up
            // memory over the pages as well.
            const int span = last.value("page").toInt() - from.value("page").toInt();
            if (span > 0)
                std::printf("; memory growth page %d to %d: %.1f kB per page", from.value("page").toInt(),
                            last.value("page").toInt(),
                            (last.value("rss_kb").toDouble() - from.value("rss_kb").toDouble()) / span);
        }
        std::printf("\n");
    }
    // With a single checkpoint, first and last are the same and the ratio is 1. If no time could
    // be measured at the first, it prints 0.00.
    const double early = jobPer.isEmpty() ? 0.0 : jobPer.first().toObject().value("s_per_page").toDouble();
    const double late = jobPer.isEmpty() ? 0.0 : jobPer.last().toObject().value("s_per_page").toDouble();
    std::printf("time per page, last checkpoint / first: %.2f (goal: about 1, flat)\n", early > 0 ? late / early : 0.0);
    // Keys missing from the result read as 0 or empty text, so a job without a single PDF shows 0
    // pages and 0.0 MB here.
    std::printf("PDF: %d file(s), %d pages by qpdf --show-npages, %.1f MB; %d of %d pages shown; end state %d; "
                "temporary files left %.0f MB%s%s\n",
                job.value("pdf_files").toInt(), job.value("pdf_pages").toInt(),
                job.value("pdf_bytes").toDouble() / 1048576.0, pages, ref.value("pages").toInt(),
                job.value("state").toInt(), job.value("tmp_after_bytes").toDouble() / 1048576.0,
                job.value("alerts").toString().isEmpty() ? "" : "; alerts ",
                qPrintable(job.value("alerts").toString()));
}

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which picks the platform then. A platform
    // set by the caller is kept in this process, but runChild() gives the children the offscreen
    // one regardless.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before QApplication so that messages from its construction are filtered too.
    qInstallMessageHandler(quietMessages);
    QApplication app(argc, argv);
    Bundle::setMainBundlePath(QStringLiteral(VYN_BENCH_BUNDLE));
    const QStringList args = app.arguments();
    const QString mode = args.value(1);

    // The child side of runChild(): the arguments are mode, colour code, pages and output folder.
    // The reference doesn't use the page count, since the control file already tells the scanner
    // how many sheets to feed.
    if (mode == QLatin1String("job") || mode == QLatin1String("reference")) {
        const int colorType = args.value(2).toInt();
        const int pages = args.value(3).toInt();
        const QJsonObject r = mode == QLatin1String("job") ? runJob(colorType, pages, args.value(4))
                                                           : runReference(colorType);
        // Compact JSON holds no line breaks, which runChild() depends on when it parses only the
        // last line.
        std::printf("%s\n", QJsonDocument(r).toJson(QJsonDocument::Compact).constData());
        return 0;
    }

    bool ok = false;
    int bwPages = args.value(1).toInt(&ok);
    // A missing, unreadable or negative count becomes the default, while 0 is kept and skips that
    // run below.
    if (!ok || bwPages < 0)
        bwPages = 1000;
    int colourPages = args.value(2).toInt(&ok);
    if (!ok || colourPages < 0)
        colourPages = 300;
    std::printf("bench_job: A4, 300 dpi, both sides, virtual scanner, one PDF output through the application "
                "controller; reference: the same pages from the virtual scanner alone (bare TWAIN client)\n");
    int failed = 0;
    const struct {
        const char* title;
        int colorType;
        int pages;
    } runs[] = {{"black and white", kBlackAndWhite, bwPages}, {"colour", kColour, colourPages}};
    for (const auto& run : runs) {
        if (run.pages <= 0)
            continue;
        // Fresh folders for each of the two runs, deleted with all their files at the end of this
        // pass, so one colour mode's output doesn't take up disk during the next.
        QTemporaryDir refRoot;
        QTemporaryDir jobRoot;
        if (!refRoot.isValid() || !jobRoot.isValid())
            return 1;
        // The two children run one after the other, so they don't compete for the processor or the
        // disk.
        const QJsonObject ref = runChild(QStringLiteral("reference"), run.colorType, run.pages, refRoot.path());
        const QJsonObject job = runChild(QStringLiteral("job"), run.colorType, run.pages, jobRoot.path());
        // A failed pair is noted and the next colour mode still runs; the exit code is then 1.
        if (ref.isEmpty() || job.isEmpty()) {
            std::printf("\n%s: a run failed\n", run.title);
            ++failed;
            continue;
        }
        report(run.title, run.pages, ref, job);
        // Output to a file or pipe is buffered, so without this the first table might not appear
        // until the long second run is over.
        std::fflush(stdout);
    }
    std::printf("\n");
    return failed ? 1 : 0;
}
