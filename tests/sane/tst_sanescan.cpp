// The application's real scan road on the SANE source, with SANE's test backend as the
// scanner: the pages' size, depth and resolution, the feeder that empties, the faults
// that end a batch with the good pages kept, each said by its own cause, whether the
// scanner meets it as it starts or as it reads, a cancel in the middle of a page, the test
// pictures in a searchable PDF, blank pages skipped where the job asks, and the sides a job
// asks for on a one-sided feeder and, through a backend of the fixture's own, on a feeder of
// both sides only; and the process's signals as the program set them up, whatever the
// backend's reader did to them.
#include "../controller/ScanFixture.h"

#include "DataSourceChoice.h"
#include "ImageInfoModel.h"
#include "LocalizedFormat.h"
#include "NotificationCenter.h"
#include "SaneTestBed.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>

#include <QTest>

#include <csignal>
#include <cstring>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 60000;

bool waitForMainScreen(ScanCntlr& c)
{
    return QTest::qWaitFor([&] { return c.appState() == AppState::MainTop && !c.isRunningScanThread(); }, kLongWaitMs);
}

// The job launched and started by a click on its panel, scanning both sides of each sheet.
bool startOnBothSides(ScanCntlr& c, const JobModelPtr& j)
{
    j->jobInputModel_List().first()->setScnStReaderSideType(2);
    c.launch(j);
    return c.clickJob(0);
}

using Settings = QMap<QString, QString>;

// The driver's windows as the controller is told of them: the scanner's message is one.
struct DriverWindows {
    QList<const void*> shown;

    DriverWindows()
    {
        NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("ShowZKWindowNotification"), nullptr,
                                                        [this](const Notification& n) { shown << n.object; });
    }
    ~DriverWindows() { NotificationCenter::defaultCenter().removeObserver(this); }
    QDialog* last() const
    {
        return shown.isEmpty() ? nullptr
                               : qobject_cast<QDialog*>(static_cast<QWidget*>(const_cast<void*>(shown.last())));
    }
};

// How the process takes the session's quit signals and SIGPIPE: each one's handler and flags.
QStringList signalSetUp()
{
    QStringList setUp;
    for (const int s : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) {
        struct sigaction a = {};
        ::sigaction(s, nullptr, &a);
        setUp << QStringLiteral("%1: handler %2, flags %3")
                     .arg(QString::fromLocal8Bit(strsignal(s)))
                     .arg(quintptr(a.sa_handler), 0, 16)
                     .arg(quint32(a.sa_flags), 0, 16);
    }
    return setUp;
}

}  // namespace

class TestSaneScan : public QObject {
    Q_OBJECT

    QStringList mSignalsAtStart;

private slots:
    void initTestCase()
    {
        // The fixture's own backends are found where SANE's dll backend looks first.
        const QByteArray paths = qgetenv("LD_LIBRARY_PATH");
        qputenv("LD_LIBRARY_PATH", paths.isEmpty() ? QByteArray(VYN_TEST_SANE_BACKENDS)
                                                   : QByteArray(VYN_TEST_SANE_BACKENDS) + ':' + paths);
        SaneTestBed::shared();
        mSignalsAtStart = signalSetUp();
    }
    void init() { qputenv(VYN_DATA_SOURCE_ENV, "sane"); }
    void cleanup() { qunsetenv(VYN_DATA_SOURCE_ENV); }

    void pagesArriveAsTheBackendSendsThem_data();
    void pagesArriveAsTheBackendSendsThem();
    void threePassColourIsTheSamePageAsOnePass();
    void faultEndsTheBatchWithTheGoodPagesKept_data();
    void faultEndsTheBatchWithTheGoodPagesKept();
    void faultBeforeAnyPageIsSaidByItsCause_data();
    void faultBeforeAnyPageIsSaidByItsCause();
    void faultAfterGoodPagesShowsThemUnderTheMessage_data();
    void faultAfterGoodPagesShowsThemUnderTheMessage();
    void frameCutShortIsCompletedToItsSize();
    void scannerThatDoesNotOpenIsSaidByItsCause_data();
    void scannerThatDoesNotOpenIsSaidByItsCause();
    void cancelMidPageLeavesNoPartialPage();
    void feederPagesReachThePdf();
    void bundledJobScansTheSideTheScannerHas_data();
    void bundledJobScansTheSideTheScannerHas();
    void oneSideOnATwoSidedScannerIsSaidAndNothingIsScanned();
    void twoSidedScannerSaysTheSidesItScans_data();
    void twoSidedScannerSaysTheSidesItScans();
    void testPicturesMakeASearchablePdf_data();
    void testPicturesMakeASearchablePdf();
    void blankPagesAreSkippedWhereTheJobAsks_data();
    void blankPagesAreSkippedWhereTheJobAsks();
    void blankBatchKeepsThePagesAroundItInOrder();
    void batchLeavesTheSignalsAsTheProgramSetThemUp_data();
    void batchLeavesTheSignalsAsTheProgramSetThemUp();
};

namespace {

QStringList rawPageFiles()
{
    return QDir(VynUtilsMethod::tmpImageFolderPath() + QStringLiteral("/tmpImg")).entryList(QDir::Files);
}

// A job in the driver's own settings, as the test device's dialog leaves them: one side,
// colour at 150 dpi, from the feeder or the flatbed, blank pages skipped or not.
JobModelPtr driverSettingsJob(const QString& folder, bool skipBlank, bool feeder = true)
{
    const JobModelPtr j = job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, true);
    const InputModelPtr input = j->jobInputModel_List().first();
    input->setIsUseDriverSetting(true);
    input->setCap_AUTOFEED(feeder ? 1 : 0);
    input->setCap_DUPLEXENABLED(0);
    input->setCcap_QVI_BLANKSKIP(skipBlank ? 1 : 0);
    input->setIcap_XRESOLUTION(150.0f);
    input->setIcap_YRESOLUTION(150.0f);
    return j;
}

// The pages the job holds are the raw page files 0, 1, 2 ... in order, and no others.
bool pagesNumberedInOrder(ScanCntlr& c)
{
    QStringList expected;
    for (int i = 0; i < c.countOfImgInfoDict(); ++i) {
        const AppMainCntlr::ImageInfoModelPtr page = c.imgInfoAtIndex(i);
        const QString name = QStringLiteral("tmpImg_%1").arg(i);
        if (!page || QFileInfo(page->imgInfo_TmpImagePath()).fileName() != name)
            return false;
        expected << name;
    }
    QStringList files = rawPageFiles();
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return a.mid(7).toInt() < b.mid(7).toInt();
    });
    return files == expected;
}

QByteArray rawPage(ScanCntlr& c, int index)
{
    const AppMainCntlr::ImageInfoModelPtr page = c.imgInfoAtIndex(index);
    if (!page)
        return QByteArray();
    QFile f(page->imgInfo_TmpImagePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The scanner's message as the user reads it: its condition and its text.
void checkMessage(QDialog* shown, const QString& condition, const QString& says)
{
    QVERIFY(shown && shown->isVisible());
    QCOMPARE(shown->property("condition").toString(), condition);
    const QLabel* text = shown->findChild<QLabel*>(QStringLiteral("text"));
    QVERIFY(text);
    QVERIFY2(text->text().contains(says), qPrintable(text->text()));
}

// The scan screen's line of the sides as the pages' transfer starts.
void recordSidesSaid(ScanCntlr& c, QStringList* said)
{
    c.onState = [&c, said](int state) {
        if (state == AppState::Transferring)
            if (QWidget* sides = VynUtilsMethod::itemInViewFromTag(c.mainWindowViews()->scanContentView(), 4032))
                *said << sides->property("text").toString();
    };
}

}  // namespace

void TestSaneScan::pagesArriveAsTheBackendSendsThem_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<int>("colorType");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    // A4 at 150 dpi, clamped to the test device's 200 mm: 1181 x 1181 pixels (a hand scanner
    // is 11 cm wide).
    QTest::newRow("colour") << Settings{} << 1 << 24 << 1181 << 1181;
    QTest::newRow("grey") << Settings{} << 3 << 8 << 1181 << 1181;
    QTest::newRow("black and white: grey at one bit") << Settings{} << 5 << 1 << 1181 << 1181;
    QTest::newRow("colour asked as 16 bits a sample") << Settings{{"depth", "16"}} << 1 << 24 << 1181 << 1181;
    QTest::newRow("three-pass colour") << Settings{{"three-pass", "true"}} << 1 << 24 << 1181 << 1181;
    // A hand scanner stops where the hand does: a height known only at the end (-1: any).
    QTest::newRow("hand scanner: height known at the end")
        << Settings{{"hand-scanner", "true"}} << 3 << 8 << 649 << -1;
    QTest::newRow("limited reads") << Settings{{"read-limit", "true"}, {"read-limit-size", "977"}} << 3 << 8 << 1181
                                   << 1181;
    QTest::newRow("delayed reads") << Settings{{"read-delay", "true"}, {"read-delay-duration", "1000"}} << 5 << 1
                                   << 1181 << 1181;
    QTest::newRow("pixels lost at each line's end") << Settings{{"ppl-loss", "7"}} << 1 << 24 << 1174 << 1181;
}

void TestSaneScan::pagesArriveAsTheBackendSendsThem()
{
    QFETCH(Settings, settings);
    QFETCH(int, colorType);
    QFETCH(int, bpp);
    QFETCH(int, width);
    QFETCH(int, height);
    SaneTestBed& bed = SaneTestBed::shared();
    bed.configure(settings);
    ScanWorld world;
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    // Three pages a batch (the driver's page count) are enough to see the format; the feeder
    // that runs empty is seen by the rows that scan it to its end.
    const JobModelPtr j = job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, true,
                              colorType);
    j->jobInputModel_List().first()->setCap_XFERCOUNT(3);
    c.launch(j);
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.alerts, QStringList());
    QCOMPARE(c.countOfImgInfoDict(), 3);
    for (int i = 0; i < c.countOfImgInfoDict(); ++i) {
        const AppMainCntlr::ImageInfoModelPtr page = c.imgInfoAtIndex(i);
        QVERIFY(page);
        QCOMPARE(page->imgInfo_bpp(), bpp);
        QCOMPARE(page->imgInfo_Width(), width);
        if (height > 0)
            QCOMPARE(page->imgInfo_Height(), height);
        QVERIFY(page->imgInfo_Height() > 0);
        QCOMPARE(page->imgInfo_XRes(), 150.0f);
        QCOMPARE(page->imgInfo_YRes(), 150.0f);
        const qint64 rowBytes = bpp == 1 ? (width + 7) / 8 : qint64(bpp / 8) * width;
        QCOMPARE(QFileInfo(page->imgInfo_TmpImagePath()).size(), rowBytes * page->imgInfo_Height());
    }
    // A page of the colour pattern is not blank.
    const QByteArray first = rawPage(c, 0);
    QVERIFY(first.count(first.at(0)) < first.size());
}

void TestSaneScan::threePassColourIsTheSamePageAsOnePass()
{
    QByteArray pages[2];
    for (int threePass = 0; threePass < 2; ++threePass) {
        SaneTestBed::shared().configure(
            {{QStringLiteral("three-pass"), threePass ? QStringLiteral("true") : QStringLiteral("false")}});
        ScanWorld world;
        ScanCntlr c;
        c.launch(job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("d"))},
                     false, true, 1));
        QVERIFY(c.clickJob(0));
        QVERIFY(waitForState(c, AppState::ScanFinished));
        pages[threePass] = rawPage(c, 0);
    }
    QVERIFY(!pages[0].isEmpty());
    QCOMPARE(pages[1].size(), pages[0].size());
    QVERIFY(pages[1] == pages[0]);
}

void TestSaneScan::faultEndsTheBatchWithTheGoodPagesKept_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");  // the driver's message, empty for none
    QTest::addColumn<QString>("says");     // in its text
    QTest::newRow("paper jam") << QStringLiteral("SANE_STATUS_JAMMED") << "paper_jam" << "jammed";
    QTest::newRow("cover open") << QStringLiteral("SANE_STATUS_COVER_OPEN") << "cover_open" << "cover is open";
    QTest::newRow("I/O error: the scanner gone") << QStringLiteral("SANE_STATUS_IO_ERROR") << "disconnected"
                                                 << "disconnected";
    QTest::newRow("empty feeder") << QStringLiteral("SANE_STATUS_NO_DOCS") << "feeder_empty" << "feeder is empty";
    QTest::newRow("device busy") << QStringLiteral("SANE_STATUS_DEVICE_BUSY") << "device_busy"
                                 << "in use by another program";
    QTest::newRow("out of memory") << QStringLiteral("SANE_STATUS_NO_MEM") << "out_of_memory"
                                   << "There is not enough memory.";
    QTest::newRow("access denied") << QStringLiteral("SANE_STATUS_ACCESS_DENIED") << "access_denied"
                                   << "Access to the scanner was denied.";
    QTest::newRow("invalid") << QStringLiteral("SANE_STATUS_INVAL") << "scanner_error" << "stopped with an error";
    QTest::newRow("unsupported") << QStringLiteral("SANE_STATUS_UNSUPPORTED") << "scanner_error"
                                 << "stopped with an error";
    // The page's first read already its end: not a byte of it came, and no page stands for it.
    QTest::newRow("end of the page before its first byte") << QStringLiteral("SANE_STATUS_EOF") << "scanner_error"
                                                           << "stopped with an error";
    // The scanner's own cancel ends the batch as the user's does: nothing to say.
    QTest::newRow("cancelled by the scanner") << QStringLiteral("SANE_STATUS_CANCELLED") << "" << "";
}

void TestSaneScan::faultEndsTheBatchWithTheGoodPagesKept()
{
    QFETCH(QString, status);
    QFETCH(QString, message);
    QFETCH(QString, says);
    SaneTestBed& bed = SaneTestBed::shared();
    bed.configure({});
    ScanWorld world;
    DriverWindows windows;
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    // Three good pages first (the driver's page count), then the batch that meets the fault.
    const JobModelPtr threePages = job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false,
                                       true, 3);
    threePages->jobInputModel_List().first()->setCap_XFERCOUNT(3);
    c.launch(threePages);
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.countOfImgInfoDict(), 3);

    // The next batch of the same job meets the fault on its first page.
    bed.configure({{QStringLiteral("read-status-code"), QLatin1Char('"') + status + QLatin1Char('"')}});
    QAbstractButton* scanMore = c.scanScreenButton(4040);
    QVERIFY(scanMore && scanMore->isEnabled());
    QTest::mouseClick(scanMore, Qt::LeftButton);
    if (!message.isEmpty()) {
        // The scanner's message for the cause, once; the scan ends when it has been read.
        QVERIFY(QTest::qWaitFor([&] { return !windows.shown.isEmpty(); }, kLongWaitMs));
        QDialog* shown = windows.last();
        checkMessage(shown, message, says);
        QVERIFY(shown->windowTitle().contains(QStringLiteral("test:0")));
        shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }
    QVERIFY(waitForState(c, AppState::ScanCancelled));
    QCOMPARE(windows.shown.size(), message.isEmpty() ? 0 : 1);
    QTest::qWait(300);
    QCOMPARE(c.appState(), int(AppState::ScanCancelled));
    QCOMPARE(c.countOfImgInfoDict(), 3);
    QCOMPARE(rawPageFiles().size(), 3);  // the half page is gone
    QVERIFY(c.isScanScreenShown());
    QCOMPARE(c.errors, QStringList());

    // The kept pages still make the file.
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), 3);
}

void TestSaneScan::faultBeforeAnyPageIsSaidByItsCause_data()
{
    QTest::addColumn<QByteArray>("backend");
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("says");
    // The job's first page read: SANE's test backend answers every read so.
    const auto read = [](const char* status) {
        return Settings{{"read-status-code", QStringLiteral("\"%1\"").arg(QLatin1String(status))}};
    };
    QTest::newRow("read: device busy") << QByteArray("test") << read("SANE_STATUS_DEVICE_BUSY") << "device_busy"
                                       << "in use by another program";
    QTest::newRow("read: out of memory") << QByteArray("test") << read("SANE_STATUS_NO_MEM") << "out_of_memory"
                                         << "There is not enough memory.";
    QTest::newRow("read: the page ends before its first byte") << QByteArray("test") << read("SANE_STATUS_EOF")
                                                               << "scanner_error" << "stopped with an error";
    // The scanner's start: the fixture's feeder answers every start so, and no page is
    // ever described.
    const auto start = [](const char* status) { return Settings{{"start-status-code", QString::fromLatin1(status)}}; };
    const QByteArray fixture("vyntwosided");
    QTest::newRow("start: device busy") << fixture << start("SANE_STATUS_DEVICE_BUSY") << "device_busy"
                                        << "in use by another program";
    QTest::newRow("start: out of memory") << fixture << start("SANE_STATUS_NO_MEM") << "out_of_memory"
                                          << "There is not enough memory.";
    QTest::newRow("start: paper jam") << fixture << start("SANE_STATUS_JAMMED") << "paper_jam" << "jammed";
    QTest::newRow("start: cover open") << fixture << start("SANE_STATUS_COVER_OPEN") << "cover_open"
                                       << "cover is open";
    QTest::newRow("start: empty feeder") << fixture << start("SANE_STATUS_NO_DOCS") << "feeder_empty"
                                         << "feeder is empty";
    QTest::newRow("start: I/O error") << fixture << start("SANE_STATUS_IO_ERROR") << "disconnected"
                                      << "disconnected";
    QTest::newRow("start: access denied") << fixture << start("SANE_STATUS_ACCESS_DENIED") << "access_denied"
                                          << "Access to the scanner was denied.";
    QTest::newRow("start: invalid") << fixture << start("SANE_STATUS_INVAL") << "scanner_error"
                                    << "stopped with an error";
}

void TestSaneScan::faultBeforeAnyPageIsSaidByItsCause()
{
    QFETCH(QByteArray, backend);
    QFETCH(Settings, settings);
    QFETCH(QString, message);
    QFETCH(QString, says);
    SaneTestBed::shared().configure(settings, backend);
    ScanWorld world;
    DriverWindows windows;
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    // Both sides: what the fixture's feeder scans, and what the test device scans one of.
    const JobModelPtr j = job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, true, 3);
    QVERIFY(startOnBothSides(c, j));
    QVERIFY(QTest::qWaitFor([&] { return !windows.shown.isEmpty(); }, kLongWaitMs));
    checkMessage(windows.last(), message, says);
    windows.last()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QVERIFY(waitForState(c, AppState::ScanCancelled));
    QTest::qWait(300);
    QCOMPARE(windows.shown.size(), 1);
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.alerts, QStringList());
    QCOMPARE(c.countOfImgInfoDict(), 0);
    QCOMPARE(rawPageFiles(), QStringList());
    QVERIFY(c.isScanScreenShown());
    QCOMPARE(filesIn(folder), QStringList());
}

void TestSaneScan::faultAfterGoodPagesShowsThemUnderTheMessage_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("out of memory") << QStringLiteral("SANE_STATUS_NO_MEM") << "out_of_memory";
    QTest::newRow("device busy") << QStringLiteral("SANE_STATUS_DEVICE_BUSY") << "device_busy";
    QTest::newRow("access denied") << QStringLiteral("SANE_STATUS_ACCESS_DENIED") << "access_denied";
}

void TestSaneScan::faultAfterGoodPagesShowsThemUnderTheMessage()
{
    // The fixture's feeder scans two sides well, then its third start meets the fault.
    QFETCH(QString, status);
    QFETCH(QString, message);
    SaneTestBed::shared().configure({{QStringLiteral("start-status-code"), status},
                                     {QStringLiteral("start-status-after"), QStringLiteral("2")}},
                                    "vyntwosided");
    ScanWorld world;
    DriverWindows windows;
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    // A searchable PDF: each page is on screen once its text is read, which takes longer
    // than the scanner takes to meet the fault.
    const OutputModelPtr out = fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"));
    out->setIsAddOCR(true);
    const JobModelPtr j = job({out}, false, true, 1);
    QVERIFY(startOnBothSides(c, j));
    QVERIFY(QTest::qWaitFor([&] { return !windows.shown.isEmpty(); }, kLongWaitMs));
    QDialog* shown = windows.last();
    QCOMPARE(shown->property("condition").toString(), message);
    // Under the message, as the user reads it: both pages on the scan screen and counted.
    const QString counted = LocalizedFormat::localized(QStringLiteral("ScanState_Scning"), {QStringLiteral("2")});
    QVERIFY2(QTest::qWaitFor([&] { return c.countOfPreImageModel() == 2 && c.procWindow()->stateText() == counted; },
                             kLongWaitMs),
             qPrintable(QStringLiteral("%1 on screen, \"%2\"").arg(c.countOfPreImageModel()).arg(c.procWindow()->stateText())));
    QVERIFY(shown->isVisible());
    QCOMPARE(c.countOfImgInfoDict(), 2);
    shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QVERIFY(waitForState(c, AppState::ScanCancelled));
    QCOMPARE(c.countOfImgInfoDict(), 2);
    QCOMPARE(c.countOfPreImageModel(), 2);
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(windows.shown.size(), 1);
}

void TestSaneScan::frameCutShortIsCompletedToItsSize()
{
    // Every frame ends after 10 of its 225 lines: each page keeps its size, white below.
    SaneTestBed::shared().configure({{QStringLiteral("frame-end-after-lines"), QStringLiteral("10")}}, "vyntwosided");
    ScanWorld world;
    ScanCntlr c;
    const JobModelPtr j =
        job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("doc"))},
            false, true, 3);
    QVERIFY(startOnBothSides(c, j));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.countOfImgInfoDict(), 6);
    const AppMainCntlr::ImageInfoModelPtr page = c.imgInfoAtIndex(0);
    QVERIFY(page);
    const int width = page->imgInfo_Width();
    QCOMPARE(page->imgInfo_Height(), 225);
    const QByteArray raw = rawPage(c, 0);
    QCOMPARE(raw.size(), qint64(width) * 225);
    const QByteArray sent = raw.left(width * 10);
    QVERIFY(sent.count(char(0xFF)) < sent.size());  // the stripes that came
    QCOMPARE(raw.mid(width * 10).count(char(0xFF)), raw.size() - width * 10);
}

void TestSaneScan::scannerThatDoesNotOpenIsSaidByItsCause_data()
{
    QTest::addColumn<QString>("status");  // the fixture's answer to an open
    QTest::addColumn<QString>("device");  // as the user names it; empty for SANE's first
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("scanner");  // as the message names it
    const QString feeder = QStringLiteral("vyntwosided:0 (Vynalis two-sided feeder)");
    QTest::newRow("busy: another program has it") << QStringLiteral("SANE_STATUS_DEVICE_BUSY") << QString()
                                                  << QStringLiteral("Err_ScannerInUse") << feeder;
    QTest::newRow("busy, the device named") << QStringLiteral("SANE_STATUS_DEVICE_BUSY")
                                            << QStringLiteral("vyntwosided:0") << QStringLiteral("Err_ScannerInUse")
                                            << feeder;
    QTest::newRow("access denied") << QStringLiteral("SANE_STATUS_ACCESS_DENIED") << QString()
                                   << QStringLiteral("Err_ScannerAccessDenied") << feeder;
    QTest::newRow("no memory") << QStringLiteral("SANE_STATUS_NO_MEM") << QString()
                               << QStringLiteral("Err_ScannerNoMemory") << feeder;
    QTest::newRow("I/O error") << QStringLiteral("SANE_STATUS_IO_ERROR") << QString()
                               << QStringLiteral("Err_NotUseScannerDriver") << feeder;
    QTest::newRow("a device SANE does not know") << QString() << QStringLiteral("vyntwosided:9")
                                                 << QStringLiteral("Err_NotUseScannerDriver")
                                                 << QStringLiteral("vyntwosided:9");
}

void TestSaneScan::scannerThatDoesNotOpenIsSaidByItsCause()
{
    QFETCH(QString, status);
    QFETCH(QString, device);
    QFETCH(QString, key);
    QFETCH(QString, scanner);
    SaneTestBed::shared().configure(status.isEmpty() ? Settings{} : Settings{{QStringLiteral("open-status-code"), status}},
                                    "vyntwosided");
    if (!device.isEmpty())
        qputenv(VYN_DATA_SOURCE_ENV, QStringLiteral("sane:%1").arg(device).toLocal8Bit());
    ScanWorld world;
    DriverWindows windows;
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    const JobModelPtr j = job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, true, 3);
    QVERIFY(startOnBothSides(c, j));
    QVERIFY(QTest::qWaitFor([&] { return !c.alerts.isEmpty(); }, kLongWaitMs));
    QVERIFY(waitForMainScreen(c));
    // The application's one message: the cause in its words, and the scanner it asked for.
    QCOMPARE(c.alerts, QStringList{VynLocalizedString(key) + QStringLiteral("\n\nScanner: ") + scanner});
    QCOMPARE(windows.shown.size(), 0);
    QCOMPARE(c.countOfImgInfoDict(), 0);
    QCOMPARE(filesIn(folder), QStringList());
}

void TestSaneScan::cancelMidPageLeavesNoPartialPage()
{
    // Slow rows: a page takes seconds, so the cancel comes in its middle.
    SaneTestBed::shared().configure({{QStringLiteral("read-limit"), QStringLiteral("true")},
                                     {QStringLiteral("read-limit-size"), QStringLiteral("4096")},
                                     {QStringLiteral("read-delay"), QStringLiteral("true")},
                                     {QStringLiteral("read-delay-duration"), QStringLiteral("20000")}});
    ScanWorld world;
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("d"))},
                 false, true, 3));
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::Transferring && c.isRunningScanThread(); },
                            kLongWaitMs));
    QTest::qWait(500);
    QCOMPARE(c.countOfImgInfoDict(), 0);
    QTest::mouseClick(c.procWindow()->cancelButton(), Qt::LeftButton);
    QVERIFY(waitForState(c, AppState::ScanCancelled));
    QTest::qWait(300);
    QCOMPARE(c.countOfImgInfoDict(), 0);
    QCOMPARE(rawPageFiles(), QStringList());
}

void TestSaneScan::feederPagesReachThePdf()
{
    SaneTestBed& bed = SaneTestBed::shared();
    bed.configure({});
    ScanWorld world;
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, false, 1));
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.msAtCompleteWindow() >= 0; }, kLongWaitMs));
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(c.errors, QStringList());
    const QString pdf = folder + QStringLiteral("/doc_001.pdf");
    QCOMPARE(pdfPages(pdf), 10);
    QVERIFY(qpdfCheck(pdf));
}

void TestSaneScan::bundledJobScansTheSideTheScannerHas_data()
{
    QTest::addColumn<int>("readerSide");  // the job's sides; -1 as the bundle has them
    QTest::newRow("as bundled: both sides, blank pages skipped") << -1;
    QTest::newRow("both sides") << 2;
}

void TestSaneScan::bundledJobScansTheSideTheScannerHas()
{
    // The test device's feeder scans one side: a job for both sides scans that side, says
    // so while it scans, and the job keeps asking for both, for a scanner that has them.
    QFETCH(int, readerSide);
    SaneTestBed::shared().configure({});
    ScanWorld world;
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(nullptr);  // the first start: the bundle's jobs
    JobModelPtr documents;
    for (const JobModelPtr& j : c.appModel()->jobModel_List())
        if (j->dispTitle() == VynLocalizedString(QStringLiteral("Preset_Job_Documents")))
            documents = j;
    QVERIFY(documents);
    const InputModelPtr input = documents->jobInputModel_List().first();
    QCOMPARE(input->scnStReaderSideType(), 0);
    if (readerSide >= 0)
        input->setScnStReaderSideType(readerSide);
    const qint32 asked = input->scnStReaderSideType();
    for (const OutputModelPtr& out : documents->jobOutputModel_List()) {
        out->setSaveType(OutputModel::FileSave_Custom);
        out->setFileSavePath(folder);
    }
    c.appModel()->setJobModel_List({documents});
    c.reloadPanelBrowsers();

    QStringList saidWhileScanning;
    recordSidesSaid(c, &saidWhileScanning);
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.alerts, QStringList());
    QCOMPARE(c.countOfImgInfoDict(), 10);
    QVERIFY(!saidWhileScanning.isEmpty());
    const QString simplex = VynLocalizedString(QStringLiteral("ReadPage_One"));
    QCOMPARE(saidWhileScanning, QStringList(saidWhileScanning.size(), simplex));
    QCOMPARE(input->scnStReaderSideType(), asked);

    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(c.errors, QStringList());
    const QStringList pdfs = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    QCOMPARE(pdfs.size(), 1);
    QCOMPARE(pdfPages(folder + QLatin1Char('/') + pdfs.first()), 10);
    QCOMPARE(input->scnStReaderSideType(), asked);
}

void TestSaneScan::oneSideOnATwoSidedScannerIsSaidAndNothingIsScanned()
{
    // The fixture's feeder scans both sides only: a job for one side is not given backs
    // it did not ask for.
    SaneTestBed::shared().configure({}, "vyntwosided");
    ScanWorld world;
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, true, 3));
    QVERIFY(c.clickJob(0));
    const QStringList said{QStringLiteral("Err_DriverSetFault")};
    QVERIFY(QTest::qWaitFor([&] { return c.errors == said || c.alerts == said; }, kLongWaitMs));
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(c.countOfImgInfoDict(), 0);
    QCOMPARE(rawPageFiles(), QStringList());
    QCOMPARE(filesIn(folder), QStringList());
}

void TestSaneScan::twoSidedScannerSaysTheSidesItScans_data()
{
    QTest::addColumn<int>("readerSide");
    QTest::addColumn<QString>("said");
    QTest::newRow("both sides, blank pages skipped") << 0 << QStringLiteral("ReadPage_Skip");
    QTest::newRow("both sides") << 2 << QStringLiteral("ReadPage_Both");
}

void TestSaneScan::twoSidedScannerSaysTheSidesItScans()
{
    QFETCH(int, readerSide);
    QFETCH(QString, said);
    SaneTestBed::shared().configure({}, "vyntwosided");
    ScanWorld world;
    ScanCntlr c;
    const JobModelPtr j =
        job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("doc"))},
            false, true, 3);
    j->jobInputModel_List().first()->setScnStReaderSideType(readerSide);
    c.launch(j);
    QStringList saidWhileScanning;
    recordSidesSaid(c, &saidWhileScanning);
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.alerts, QStringList());
    QCOMPARE(c.countOfImgInfoDict(), 6);  // three sheets, both sides
    QVERIFY(!saidWhileScanning.isEmpty());
    QCOMPARE(saidWhileScanning, QStringList(saidWhileScanning.size(), VynLocalizedString(said)));
}

void TestSaneScan::testPicturesMakeASearchablePdf_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("colorType");
    // Pages without a word, as the test device sends them.
    QTest::newRow("solid black, colour") << QStringLiteral("Solid black") << 1;
    QTest::newRow("solid black, one bit") << QStringLiteral("Solid black") << 5;
    QTest::newRow("grid, grey") << QStringLiteral("Grid") << 3;
    QTest::newRow("solid white, grey") << QStringLiteral("Solid white") << 3;
}

void TestSaneScan::testPicturesMakeASearchablePdf()
{
    QFETCH(QString, picture);
    QFETCH(int, colorType);
    SaneTestBed::shared().configure({{QStringLiteral("test-picture"), QLatin1Char('"') + picture + QLatin1Char('"')}});
    ScanWorld world;
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    const OutputModelPtr out = fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"));
    out->setIsAddOCR(true);
    const JobModelPtr j = job({out}, false, false, colorType);
    j->jobInputModel_List().first()->setCap_XFERCOUNT(2);
    c.launch(j);
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.msAtCompleteWindow() >= 0; }, kLongWaitMs));
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(c.errors, QStringList());
    const QString pdf = folder + QStringLiteral("/doc_001.pdf");
    QCOMPARE(pdfPages(pdf), 2);
    QVERIFY(qpdfCheck(pdf));
}

void TestSaneScan::blankPagesAreSkippedWhereTheJobAsks_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<bool>("skipBlank");
    QTest::addColumn<bool>("feeder");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("message");  // the driver's message, empty for none

    const Settings white{{"test-picture", "\"Solid white\""}};
    const Settings black{{"test-picture", "\"Solid black\""}};
    const Settings pattern{{"test-picture", "\"Color pattern\""}};
    // Ten sheets in the test device's feeder.
    QTest::newRow("blank pages skipped: none kept, said as skipped") << white << true << true << 0
                                                                     << "blank_pages_skipped";
    QTest::newRow("blank pages skipped: pages with ink all kept") << pattern << true << true << 10 << "";
    QTest::newRow("blank pages skipped: dark pages all kept") << black << true << true << 10 << "";
    QTest::newRow("blank pages kept: all kept") << white << false << true << 10 << "";
    QTest::newRow("blank pages skipped, three-pass colour: none kept")
        << Settings{{"test-picture", "\"Solid white\""}, {"three-pass", "true"}} << true << true << 0
        << "blank_pages_skipped";
    QTest::newRow("blank pages skipped, three-pass colour: pages with ink kept")
        << Settings{{"test-picture", "\"Color pattern\""}, {"three-pass", "true"}} << true << true << 10 << "";
    QTest::newRow("blank page skipped on the flatbed: said as skipped") << white << true << false << 0
                                                                        << "blank_pages_skipped";
    // No page came at all: the feeder's own cause, not the blank pages'.
    QTest::newRow("blank pages skipped, feeder empty: said as empty")
        << Settings{{"read-status-code", "\"SANE_STATUS_NO_DOCS\""}} << true << true << 0 << "feeder_empty";
    QTest::newRow("page with ink on the flatbed: kept") << pattern << true << false << 1 << "";
}

void TestSaneScan::blankPagesAreSkippedWhereTheJobAsks()
{
    QFETCH(Settings, settings);
    QFETCH(bool, skipBlank);
    QFETCH(bool, feeder);
    QFETCH(int, pages);
    QFETCH(QString, message);
    SaneTestBed::shared().configure(settings);
    ScanWorld world;
    DriverWindows windows;
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(driverSettingsJob(folder, skipBlank, feeder));
    QVERIFY(c.clickJob(0));
    if (!message.isEmpty()) {
        // The scanner's message, then the scan screen without a page.
        QVERIFY(QTest::qWaitFor([&] { return !windows.shown.isEmpty(); }, kLongWaitMs));
        QDialog* shown = windows.last();
        const bool skipped = message == QLatin1String("blank_pages_skipped");
        checkMessage(shown, message,
                     skipped ? QStringLiteral("The pages were blank and were skipped.")
                             : QStringLiteral("feeder is empty"));
        shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }
    QVERIFY(waitForState(c, pages > 0 ? AppState::ScanFinished : AppState::ScanCancelled));
    QTest::qWait(300);
    QCOMPARE(windows.shown.size(), message.isEmpty() ? 0 : 1);
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.alerts, QStringList());
    QCOMPARE(c.countOfImgInfoDict(), pages);
    QVERIFY(pagesNumberedInOrder(c));
    QVERIFY(c.isScanScreenShown());
    QCOMPARE(filesIn(folder), QStringList());
    if (pages == 0)
        return;
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), pages);
}

void TestSaneScan::blankBatchKeepsThePagesAroundItInOrder()
{
    SaneTestBed& bed = SaneTestBed::shared();
    bed.configure({});
    ScanWorld world;
    DriverWindows windows;
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    // Three pages a batch (the driver's page count), blank ones not counted.
    const JobModelPtr j = driverSettingsJob(folder, true);
    j->jobInputModel_List().first()->setCap_XFERCOUNT(3);
    c.launch(j);
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.countOfImgInfoDict(), 3);

    // A batch of blank sheets: said as skipped, the pages before it kept.
    bed.configure({{QStringLiteral("test-picture"), QStringLiteral("\"Solid white\"")}});
    QTest::mouseClick(c.scanScreenButton(4040), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !windows.shown.isEmpty(); }, kLongWaitMs));
    QCOMPARE(windows.last()->property("condition").toString(), QStringLiteral("blank_pages_skipped"));
    windows.last()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QVERIFY(waitForState(c, AppState::ScanCancelled));
    QCOMPARE(c.countOfImgInfoDict(), 3);

    // Pages with ink again: they follow on, numbered after the first three.
    bed.configure({});
    QAbstractButton* scanMore = c.scanScreenButton(4040);
    QVERIFY(QTest::qWaitFor([&] { return scanMore->isEnabled(); }, kLongWaitMs));
    QTest::mouseClick(scanMore, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return c.countOfImgInfoDict() == 6 && c.appState() == AppState::ScanFinished; },
                            kLongWaitMs));
    QCOMPARE(windows.shown.size(), 1);
    QCOMPARE(c.errors, QStringList());
    QVERIFY(pagesNumberedInOrder(c));
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), 6);
}

void TestSaneScan::batchLeavesTheSignalsAsTheProgramSetThemUp_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<bool>("cancelInAPage");
    QTest::addColumn<QString>("message");  // the driver's message, empty for none
    QTest::addColumn<int>("endState");
    // The test device's reader, a thread, sets SIGTERM to its default as it starts; the end of
    // its batch sets SIGPIPE to its default. Here the test framework catches the one and the
    // test bed ignores the other, as the application does.
    QTest::newRow("the feeder's ten sheets") << Settings{} << false << QString() << int(AppState::ScanFinished);
    QTest::newRow("a jam in the first page") << Settings{{"read-status-code", "\"SANE_STATUS_JAMMED\""}} << false
                                             << "paper_jam" << int(AppState::ScanCancelled);
    QTest::newRow("cancelled in a page")
        << Settings{{"read-limit", "true"}, {"read-limit-size", "4096"}, {"read-delay", "true"},
                    {"read-delay-duration", "20000"}}
        << true << QString() << int(AppState::ScanCancelled);
}

void TestSaneScan::batchLeavesTheSignalsAsTheProgramSetThemUp()
{
    QFETCH(Settings, settings);
    QFETCH(bool, cancelInAPage);
    QFETCH(QString, message);
    QFETCH(int, endState);
    SaneTestBed::shared().configure(settings);
    ScanWorld world;
    DriverWindows windows;
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("d"))},
                 false, true));
    QVERIFY(c.clickJob(0));
    if (cancelInAPage) {
        QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::Transferring && c.isRunningScanThread(); },
                                kLongWaitMs));
        QTest::qWait(500);
        QTest::mouseClick(c.procWindow()->cancelButton(), Qt::LeftButton);
    }
    if (!message.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return !windows.shown.isEmpty(); }, kLongWaitMs));
        QDialog* shown = windows.last();
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(shown->property("condition").toString(), message);
        shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }
    QVERIFY(waitForState(c, endState));
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(signalSetUp(), mSignalsAtStart);
}

QTEST_MAIN(TestSaneScan)
#include "tst_sanescan.moc"
