// SANE's test backend as the scanner when the source cannot get its threads: the scan is
// said as short of memory, nothing half-made is kept, and the next scan runs as ever.
#include "../controller/ScanFixture.h"

#include "DataSourceChoice.h"
#include "SaneTestBed.h"

#include <QTest>

using namespace scanfixture;

class TestSaneShortMemory : public QObject {
    Q_OBJECT

private slots:
    void init() { qputenv(VYN_DATA_SOURCE_ENV, "sane"); }
    void aBatchWithoutItsEventThreadIsSaidAsShortMemory();
};

void TestSaneShortMemory::aBatchWithoutItsEventThreadIsSaidAsShortMemory()
{
    SaneTestBed::shared().configure({});
    ScanWorld world;
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    const JobModelPtr twoPages = job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false,
                                     false);
    twoPages->jobInputModel_List().first()->setCap_XFERCOUNT(2);
    c.launch(twoPages);

    qputenv("VYNALIS_REFUSED_THREADS", "SANE events");
    QVERIFY(c.clickJob(0));
    const bool said = QTest::qWaitFor([&] { return !c.alerts.isEmpty(); }, 60000);
    qunsetenv("VYNALIS_REFUSED_THREADS");
    QVERIFY(said);
    QVERIFY(waitForState(c, AppState::MainTop));
    QCOMPARE(c.alerts, QStringList{QStringLiteral("Err_MemFullError")});
    QCOMPARE(c.countOfImgInfoDict(), 0);
    QVERIFY(filesIn(folder).isEmpty());

    // The source is whole: the same job scans its pages.
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop && !filesIn(folder).isEmpty(); }, 120000));
    QCOMPARE(filesIn(folder).size(), 1);
    QCOMPARE(pdfPages(folder + QLatin1Char('/') + filesIn(folder).first()), 2);
    QCOMPARE(c.alerts.size(), 1);
    QCOMPARE(c.errors, QStringList());
}

QTEST_MAIN(TestSaneShortMemory)
#include "tst_saneshortmemory.moc"
