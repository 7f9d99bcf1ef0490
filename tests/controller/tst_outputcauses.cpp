// A job whose pages cannot go where its settings say, on the virtual scanner with the real
// device controller, page writers and delivery: a file-size limit is said as such (never as
// a full disk).
#include "ScanFixture.h"

#include "../FileSizeLimit.h"

#include <QTest>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 60000;

}  // namespace

class TestOutputCauses : public QObject {
    Q_OBJECT

    qint64 mRawPageBytes = 0;

private slots:
    void initTestCase();
    void scanUnderAFileSizeLimitSaysSo_data();
    void scanUnderAFileSizeLimitSaysSo();
};

// The size of one raw page of the scanner as the jobs below scan: a page kept on the scan
// screen by a job that goes on scanning.
void TestOutputCauses::initTestCase()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("doc"))},
                 false, true));
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.countOfImgInfoDict(), 1);
    mRawPageBytes = QFileInfo(c.imgInfoAtIndex(0)->imgInfo_TmpImagePath()).size();
    QVERIFY(mRawPageBytes > 0);
}

void TestOutputCauses::scanUnderAFileSizeLimitSaysSo_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("limitInPages");  // in eighths of a raw page
    QTest::addColumn<QString>("error");     // an error alert's key, or empty for the scan's own alert
    // The raw page itself does not fit: the scan stops with its own message.
    QTest::newRow("a page larger than a file may be") << int(OutputModel::FileFormat_PDF) << 4 << QString();
    // Each page fits, two in one TIFF file do not.
    QTest::newRow("a TIFF file that grows past the limit") << int(OutputModel::FileFormat_TIFF) << 12
                                                           << "Err_TIFFAddPage";
}

// A scan under a file-size limit, as `prlimit --fsize` sets one: the message says that the
// file is larger than the system allows, not that the disk is full, and names the folder.
void TestOutputCauses::scanUnderAFileSizeLimitSaysSo()
{
    QFETCH(int, format);
    QFETCH(int, limitInPages);
    QFETCH(QString, error);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString dest = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(format, dest, QStringLiteral("doc"))}, false, false));
    {
        FileSizeLimit limit{rlim_t(mRawPageBytes * limitInPages / 8)};
        QVERIFY(limit.isOk());
        QVERIFY(c.clickJob(0));
        QVERIFY(QTest::qWaitFor([&] { return !c.alerts.isEmpty() || !c.errors.isEmpty(); }, kLongWaitMs));
        QVERIFY(waitForState(c, AppState::ScanCancelled));
    }
    const QString tooLarge = VynLocalizedString(QStringLiteral("ErrCause_FileTooLarge"));
    const QString diskFull = VynLocalizedString(QStringLiteral("ErrCause_DiskFull"));
    if (error.isEmpty()) {
        QCOMPARE(c.errors, QStringList());
        QCOMPARE(c.alerts.size(), 1);
        const QString text = c.alerts.first();
        QVERIFY2(text.startsWith(VynLocalizedString(QStringLiteral("Err_TmpPageNotStored"))), qPrintable(text));
        QVERIFY2(text.contains(VynUtilsMethod::createAndTmpImgFolderPath()), qPrintable(text));
        QVERIFY2(text.contains(tooLarge), qPrintable(text));
        QVERIFY2(!text.contains(diskFull), qPrintable(text));
    } else {
        QCOMPARE(c.alerts, QStringList());
        QCOMPARE(c.errors, QStringList{error});
        const QVariantMap info = c.errorInfos.value(0);
        QVERIFY(!info.value(QStringLiteral("ErrInfo_Folder")).toString().isEmpty());
        QCOMPARE(info.value(QStringLiteral("ErrInfo_Cause")).toString(), QStringLiteral("ErrCause_FileTooLarge"));
        // Both pages stay on the scan screen for another finish.
        QCOMPARE(c.countOfImgInfoDict(), 2);
        QVERIFY(c.isScanScreenShown());
    }
    QCOMPARE(filesIn(dest), QStringList());
}

QTEST_MAIN(TestOutputCauses)
#include "tst_outputcauses.moc"
