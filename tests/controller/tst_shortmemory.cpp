// Threads that cannot be had, through the whole controller on the virtual scanner: the scan
// ends as short of memory with the pages before kept and the program still at work, and
// parallel work done with fewer threads than it asked for makes the same pages.
#include "ScanFixture.h"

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
