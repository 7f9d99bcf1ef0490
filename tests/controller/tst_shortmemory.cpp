// Threads that cannot be had, through the whole controller on the virtual scanner: the scan
// ends as short of memory with the pages before kept and the program still at work, and
// parallel work done with fewer threads than it asked for makes the same pages.
#include "ScanFixture.h"

#include "NotificationCenter.h"

#include <QScopeGuard>

#include <QTest>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 60000;

// Thread starts refused from here on, as under an address-space or task limit: the named
// starts (each "purpose[@n]": its n-th start and every later one) fail as a refused clone.
class RefusedThreads {
public:
    explicit RefusedThreads(const QByteArray& which) { qputenv("VYNALIS_REFUSED_THREADS", which); }
    ~RefusedThreads() { qunsetenv("VYNALIS_REFUSED_THREADS"); }
    RefusedThreads(const RefusedThreads&) = delete;
    RefusedThreads& operator=(const RefusedThreads&) = delete;
};

// Memory refused from here on, as under an address-space limit: the named asks (each
// "purpose[@n]": its n-th ask and every later one) cannot have their memory.
class RefusedMemory {
public:
    explicit RefusedMemory(const QByteArray& which) { qputenv("VYNALIS_REFUSED_MEMORY", which); }
    ~RefusedMemory() { qunsetenv("VYNALIS_REFUSED_MEMORY"); }
    RefusedMemory(const RefusedMemory&) = delete;
    RefusedMemory& operator=(const RefusedMemory&) = delete;
};

// The text of each page of a PDF, as poppler reads it.
QStringList textOfEachPage(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(kLongWaitMs) || p.exitCode() != 0)
        return {};
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString& page : pages)
        page = page.simplified();
    return pages;
}

OutputModelPtr searchablePdf(const QString& folder)
{
    OutputModelPtr out = fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"));
    out->setIsAddOCR(true);
    out->setFileOp_OCRLangType(2);  // English
    return out;
}

// The pages of a PDF as pixels, small: equal for equal pages whatever else the file holds.
QByteArray pagePixels(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), pdf});
    if (!p.waitForFinished(kLongWaitMs) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

}  // namespace

class TestShortMemory : public QObject {
    Q_OBJECT

private slots:
    void aPageWithoutItsThreadEndsTheScanWithThePagesBeforeKept();
    void aScannerWithoutItsThreadSaysSoAndTheProgramGoesOn();
    void aSearchablePDFWithoutMemoryForItsTextSaysSoAndKeepsThePages_data();
    void aSearchablePDFWithoutMemoryForItsTextSaysSoAndKeepsThePages();
    void aPageTheScannerHasNoMemoryForIsSaidAsShortMemory_data();
    void aPageTheScannerHasNoMemoryForIsSaidAsShortMemory();
    void parallelWorkOnFewerThreadsMakesTheSamePages_data();
    void parallelWorkOnFewerThreadsMakesTheSamePages();
};

void TestShortMemory::aPageWithoutItsThreadEndsTheScanWithThePagesBeforeKept()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 5}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, true));
    const RefusedThreads refused("page transfer@3");
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanCancelled, kLongWaitMs));
    QCOMPARE(c.alerts, QStringList{QStringLiteral("Err_MemFullError")});
    QCOMPARE(c.countOfImgInfoDict(), 2);
    QVERIFY(c.isScanScreenShown());

    // The pages kept make the file at the finish.
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop; }, kLongWaitMs));
    QCOMPARE(filesIn(folder).size(), 1);
    const QString pdf = folder + QLatin1Char('/') + filesIn(folder).first();
    QCOMPARE(pdfPages(pdf), 2);
    QVERIFY(qpdfCheck(pdf));
    QCOMPARE(c.errors, QStringList());
}

void TestShortMemory::aScannerWithoutItsThreadSaysSoAndTheProgramGoesOn()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 3}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, false));
    {
        const RefusedThreads refused("virtual scan");
        QVERIFY(c.clickJob(0));
        QVERIFY(QTest::qWaitFor([&] { return !c.alerts.isEmpty(); }, kLongWaitMs));
        QVERIFY(waitForState(c, AppState::MainTop, kLongWaitMs));
        QCOMPARE(c.alerts, QStringList{QStringLiteral("Err_MemFullError")});
        QCOMPARE(c.countOfImgInfoDict(), 0);
        QVERIFY(filesIn(folder).isEmpty());
    }

    // With threads again, the same job scans as ever.
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop && !filesIn(folder).isEmpty(); },
                            kLongWaitMs));
    QCOMPARE(filesIn(folder).size(), 1);
    QCOMPARE(pdfPages(folder + QLatin1Char('/') + filesIn(folder).first()), 3);
    QCOMPARE(c.alerts.size(), 1);
    QCOMPARE(c.errors, QStringList());
}

void TestShortMemory::aSearchablePDFWithoutMemoryForItsTextSaysSoAndKeepsThePages_data()
{
    QTest::addColumn<int>("sheets");
    QTest::addColumn<bool>("isImageProcess");
    QTest::addColumn<bool>("isContinueScan");
    QTest::addColumn<bool>("refusedFromTheFinish");
    // Pages written while they come, the file closed and delivered at the scan's end.
    QTest::newRow("a job that runs through") << 3 << false << false << false;
    // Pages written while they come, the file closed by the user's finish.
    QTest::newRow("the finish of a job that goes on scanning") << 1 << false << true << false;
    // Every page written at the finish.
    QTest::newRow("the finish of a job that edits its pages") << 2 << true << false << true;
}

// A page's recognition that cannot have its memory, as under `prlimit --as`: never a crash
// and never a page without its text, but the short memory said, no file delivered, and the
// pages on screen for a finish that, with the memory back, makes the whole searchable PDF.
void TestShortMemory::aSearchablePDFWithoutMemoryForItsTextSaysSoAndKeepsThePages()
{
    QFETCH(int, sheets);
    QFETCH(bool, isImageProcess);
    QFETCH(bool, isContinueScan);
    QFETCH(bool, refusedFromTheFinish);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), sheets}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({searchablePdf(folder)}, isImageProcess, isContinueScan));
    {
        std::optional<RefusedMemory> refused;
        if (!refusedFromTheFinish)
            refused.emplace("OCR page");
        QVERIFY(c.clickJob(0));
        if (isImageProcess || isContinueScan) {
            // The pages stay on screen until the user finishes.
            QVERIFY(waitForState(c, AppState::ScanFinished, kLongWaitMs));
            QCOMPARE(c.errors, QStringList());
            if (refusedFromTheFinish)
                refused.emplace("OCR page");
            QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
        }
        QVERIFY(QTest::qWaitFor([&] { return !c.errors.isEmpty(); }, kLongWaitMs));
        QVERIFY(waitForState(c, AppState::ScanCancelled, kLongWaitMs));
    }
    QCOMPARE(c.errors, QStringList{QStringLiteral("Err_MemFullError")});
    // The message is of the memory alone: no folder, no file, no cause.
    QCOMPARE(c.errorInfos.value(0), QVariantMap());
    QCOMPARE(c.alerts, QStringList());
    QVERIFY(filesIn(folder).isEmpty());
    const int kept = c.countOfImgInfoDict();
    QCOMPARE(kept, sheets);
    QVERIFY(c.isScanScreenShown());

    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop; }, kLongWaitMs));
    QCOMPARE(c.errors.size(), 1);
    QCOMPARE(filesIn(folder).size(), 1);
    const QString pdf = folder + QLatin1Char('/') + filesIn(folder).first();
    QCOMPARE(pdfPages(pdf), kept);
    QVERIFY(qpdfCheck(pdf));
    const QStringList texts = textOfEachPage(pdf);
    QCOMPARE(texts.size(), kept);
    for (const QString& text : texts)
        QVERIFY2(text.size() > 10, qPrintable(texts.join(QStringLiteral(" | "))));
}

void TestShortMemory::aPageTheScannerHasNoMemoryForIsSaidAsShortMemory_data()
{
    QTest::addColumn<QByteArray>("refused");
    QTest::addColumn<int>("kept");
    QTest::newRow("the first page") << QByteArray("scanner page") << 0;
    QTest::newRow("the third page") << QByteArray("scanner page@3") << 2;
}

// A page the scanner cannot make for want of memory is said as short memory, in the
// scanner's own message as for its other faults, not as an empty feeder with sheets in it;
// the pages before it stay.
void TestShortMemory::aPageTheScannerHasNoMemoryForIsSaidAsShortMemory()
{
    QFETCH(QByteArray, refused);
    QFETCH(int, kept);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 10}, {QStringLiteral("message_answer"), QStringLiteral("ok")}}));
    const QString folder = world.folder(QStringLiteral("out"));
    QStringList messages;
    NotificationCenter::defaultCenter().addObserver(
        &messages, QStringLiteral("ShowZKWindowNotification"), nullptr, [&](const Notification& n) {
            if (const auto* window = static_cast<const QWidget*>(n.object))
                messages << window->property("condition").toString();
        });
    const auto stopObserving = qScopeGuard([&] { NotificationCenter::defaultCenter().removeObserver(&messages); });
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, false));
    {
        const RefusedMemory memory(refused);
        QVERIFY(c.clickJob(0));
        QVERIFY(QTest::qWaitFor([&] { return !messages.isEmpty(); }, kLongWaitMs));
        QVERIFY(waitForState(c, AppState::ScanCancelled, kLongWaitMs));
    }
    QCOMPARE(messages, QStringList{QStringLiteral("out_of_memory")});
    QCOMPARE(c.alerts, QStringList());
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.countOfImgInfoDict(), kept);
    QVERIFY(filesIn(folder).isEmpty());
}

void TestShortMemory::parallelWorkOnFewerThreadsMakesTheSamePages_data()
{
    QTest::addColumn<QByteArray>("refused");
    QTest::newRow("no helper at all")
        << QByteArray("page preparation,page reading,encoding,image processing,scaling,PDF closing");
    QTest::newRow("the first two helpers only") << QByteArray("page preparation@3,encoding@3,scaling@3,image processing@3");
}

void TestShortMemory::parallelWorkOnFewerThreadsMakesTheSamePages()
{
    QFETCH(QByteArray, refused);
    QByteArray pixels[2];
    for (int withRefusals = 0; withRefusals < 2; ++withRefusals) {
        ScanWorld world;
        QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
        const QString folder = world.folder(QStringLiteral("out"));
        ScanCntlr c;
        c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, false));
        const RefusedThreads threads(withRefusals ? refused : QByteArray());
        QVERIFY(c.clickJob(0));
        QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop && !filesIn(folder).isEmpty(); },
                                kLongWaitMs));
        QCOMPARE(c.errors, QStringList());
        QCOMPARE(c.alerts, QStringList());
        QCOMPARE(filesIn(folder).size(), 1);
        const QString pdf = folder + QLatin1Char('/') + filesIn(folder).first();
        QCOMPARE(pdfPages(pdf), 2);
        pixels[withRefusals] = pagePixels(pdf);
    }
    QVERIFY(!pixels[0].isEmpty());
    QVERIFY(pixels[1] == pixels[0]);
}

QTEST_MAIN(TestShortMemory)
#include "tst_shortmemory.moc"
