// One job from the click to the delivered files on the virtual scanner, with the real
// device controller, page writers, delivery and windows: the states on the way, the files
// and their names, the complete window, more pages, cancel, jam, a vanished folder and the
// wait for a driver that is not ready yet.
#include "ScanFixture.h"

#include "ErrorDetail.h"
#include "ImageIBView.h"
#include "LocalizedFormat.h"
#include "NotificationCenter.h"
#include "EditingPanes.h"
#include "Perform.h"
#include "PlainPreviewView.h"
#include "QV_TWAINHandler.h"
#include "QvPopoverWindow.h"
#include "QvToolButton.h"
#include "VynDeviceCntlr.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 60000;

bool waitForMainScreen(ScanCntlr& c)
{
    return QTest::qWaitFor([&] { return c.appState() == AppState::MainTop && !c.isRunningScanThread(); }, kLongWaitMs);
}

// The main window shown at the size given and active, the favourites' jobs brought into
// view by their header's button; false where the window does not become active.
bool showMainWindowWithJobs(ScanCntlr& c, const QSize& size)
{
    QWidget* window = c.mainWindow();
    window->resize(size);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    if (c.mainWindowViews()->favoritScanSubView()->isHidden())
        c.updateMainTopDisplay(VynUtilsMethod::itemInViewFromTag(c.mainWindowViews()->topContentView(), 1002), false);
    return true;
}

}  // namespace

class TestScanWorkflow : public QObject {
    Q_OBJECT

private slots:
    void jobOfTwoOutputsRunsThroughToTheCompleteWindow();
    void pagesStayOnScreenUntilTheUserFinishes_data();
    void pagesStayOnScreenUntilTheUserFinishes();
    void scanMoreAddsTheNextBatchToTheSameJob();
    void scanMoreKeepsTheOutputHeading_data();
    void scanMoreKeepsTheOutputHeading();
    void finishIsOnOnlyWhileItActs();
    void pagesKeepOneSmallThumbnailAndOneCellEach_data();
    void pagesKeepOneSmallThumbnailAndOneCellEach();
    void cancelDuringTransferKeepsTheScannedPages();
    void cancelAsksAtOnceWhileTheNextSheetGoesThrough();
    void jamKeepsTheGoodPages();
    void vanishedFolderKeepsThePagesAndTheNextFinishRewritesThem();
    void temporaryFolderThatIsNotOursIsSetAside();
    void jobWhosePresetsAreMissingSaysSo_data();
    void jobWhosePresetsAreMissingSaysSo();
    void destinationThatCannotBeUsedIsNamed_data();
    void destinationThatCannotBeUsedIsNamed();
    void destinationWhoseNameCannotBeHeldIsNamed_data();
    void destinationWhoseNameCannotBeHeldIsNamed();
    void desktopNamedInOtherBytesIsNamed();
    void presetFromTheSettingsFileThatTheDialogsRefuseIsNotScanned_data();
    void presetFromTheSettingsFileThatTheDialogsRefuseIsNotScanned();
    void buttonStartRefusedAtScanStartSaysSoOverTheWindow_data();
    void buttonStartRefusedAtScanStartSaysSoOverTheWindow();
    void driverNotReadyIsWaitedForAsLongAsACloseTakes_data();
    void driverNotReadyIsWaitedForAsLongAsACloseTakes();
    void clickWhileTheLastScanStillClosesScansAfterTheClose();
    void scanMoreAtTheLastPageIsTakenOrShownOff_data();
    void scanMoreAtTheLastPageIsTakenOrShownOff();
    void progressWindowSaysWhatGoesOnUntilTheOutput();
    void sessionEndDuringATransferFreesNothingTheTransferStillUses();
    void cancelToMainAsksAndDeletesTheWrittenFiles_data();
    void cancelToMainAsksAndDeletesTheWrittenFiles();
    void backToMainAfterAPartlyDeliveredJobKeepsTheDeliveredFiles();
    void deliveryThatStopsPartWaySaysWhatWasDelivered();
    void finishNeedsAPage_data();
    void finishNeedsAPage();
    void thePencilOpensTheSettingsWithoutAMoveAfterAChange_data();
    void thePencilOpensTheSettingsWithoutAMoveAfterAChange();
    void editingAreaHeaderIsWholeOrGone_data();
    void editingAreaHeaderIsWholeOrGone();
    void onlyAClickOnAJobsPanelAsDrawnStartsIt_data();
    void onlyAClickOnAJobsPanelAsDrawnStartsIt();
};

void TestScanWorkflow::jobOfTwoOutputsRunsThroughToTheCompleteWindow()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 3}}));
    const QString pdfFolder = world.folder(QStringLiteral("pdf"));
    const QString jpegFolder = world.folder(QStringLiteral("jpeg"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, pdfFolder, QStringLiteral("report")),
                  fileOutput(OutputModel::FileFormat_JPEG, jpegFolder, QStringLiteral("photo"))},
                 false, false));
    QVERIFY(c.jobPanelPoint(0));

    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.msAtCompleteWindow() >= 0; }, kLongWaitMs));
    QVERIFY(waitForMainScreen(c));

    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.alerts, QStringList());
    // Output 1 was written during the scan and is delivered first; output 2 is written
    // from the pages afterwards.
    QCOMPARE(withoutOptional(c.states()), (QList<int>{100, 101, 103, 200, 202, 201, 202, 203, 0}));
    QVERIFY(!c.isScanScreenShown());

    QCOMPARE(filesIn(pdfFolder), QStringList{QStringLiteral("report_001.pdf")});
    const QString pdf = pdfFolder + QStringLiteral("/report_001.pdf");
    QCOMPARE(pdfPages(pdf), 3);
    QVERIFY(qpdfCheck(pdf));
    QCOMPARE(filesIn(jpegFolder), (QStringList{QStringLiteral("photo_001.jpg"), QStringLiteral("photo_002.jpg"),
                                              QStringLiteral("photo_003.jpg")}));
    for (const QString& name : filesIn(jpegFolder)) {
        QImage page(jpegFolder + QLatin1Char('/') + name);
        QVERIFY2(!page.isNull() && page.width() > 100, qPrintable(name));
    }

    // The complete window opens half a second after the outputs complete, with a link
    // to each output's folder.
    const qint64 opened = c.msAtCompleteWindow() - c.msAtState(AppState::OutputComplete);
    QVERIFY2(opened >= 450 && opened < 3000, qPrintable(QString::number(opened)));
    CompleteWindow* complete = c.completeWindow();
    QVERIFY(complete->isShowCompleteWindow());
    QCOMPARE(complete->linkField(0)->isHidden(), false);
    QCOMPARE(complete->linkField(1)->isHidden(), false);
    QTest::mouseClick(complete->linkField(1), Qt::LeftButton);
    QCOMPARE(c.openedFolders, QStringList{jpegFolder});
    // The temporary pages are gone with the way back.
    QVERIFY(!QFileInfo::exists(VynUtilsMethod::tmpImageFolderPath()));
    QVERIFY(!c.tmpCopyJobModel_Scan());
    QVERIFY(c.tmpJobModel_Complete());
    c.actionFromCompleteWindow(complete->closeButton());
    QVERIFY(!c.tmpJobModel_Complete());
}

void TestScanWorkflow::pagesStayOnScreenUntilTheUserFinishes_data()
{
    QTest::addColumn<bool>("isImageProcess");
    QTest::addColumn<bool>("isContinueScan");
    QTest::addColumn<QList<int>>("finishStates");
    // A job that edits pages writes everything at the finish; one that continues scanning
    // has written its pages during the scan already.
    QTest::newRow("edits pages") << true << false << QList<int>{200, 201, 202, 203, 0};
    QTest::newRow("continues scanning") << false << true << QList<int>{200, 202, 203, 0};
}

void TestScanWorkflow::pagesStayOnScreenUntilTheUserFinishes()
{
    QFETCH(bool, isImageProcess);
    QFETCH(bool, isContinueScan);
    QFETCH(QList<int>, finishStates);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, isImageProcess,
                 isContinueScan));
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QTest::qWait(300);
    QCOMPARE(c.appState(), int(AppState::ScanFinished));
    QVERIFY(c.isScanScreenShown());
    QCOMPARE(c.countOfImgInfoDict(), 2);
    QCOMPARE(c.preImageModel_List().size(), 2);
    QCOMPARE(filesIn(folder), QStringList());
    QVERIFY(!c.procWindow()->isShowProcWindow());

    c.clearStates();
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(c.states(), finishStates);
    QCOMPARE(filesIn(folder), QStringList{QStringLiteral("doc_001.pdf")});
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), 2);
    QCOMPARE(c.errors, QStringList());
}

void TestScanWorkflow::scanMoreAddsTheNextBatchToTheSameJob()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 3}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, true));
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    const JobModelPtr working = c.tmpCopyJobModel_Scan();
    QVERIFY(working);
    QAbstractButton* scanMore = c.scanScreenButton(4040);
    QVERIFY(scanMore && scanMore->isEnabled());

    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    c.clearStates();
    QTest::mouseClick(scanMore, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return c.countOfImgInfoDict() == 5; }, kLongWaitMs));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(withoutOptional(c.states()), (QList<int>{100, 101, 103}));
    QCOMPARE(c.tmpCopyJobModel_Scan(), working);
    QCOMPARE(c.preImageModel_List().size(), 5);

    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(filesIn(folder), QStringList{QStringLiteral("doc_001.pdf")});
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), 5);
    QVERIFY(qpdfCheck(folder + QStringLiteral("/doc_001.pdf")));
}

void TestScanWorkflow::scanMoreKeepsTheOutputHeading_data()
{
    QTest::addColumn<int>("outputs");
    QTest::newRow("one output, no pager") << 1;
    QTest::newRow("two outputs, beside the pager") << 2;
}

// The bold "Output" heading of the scan information stands whole over the output's lines
// after every batch, drawn where the user reads it and clear of the pager.
void TestScanWorkflow::scanMoreKeepsTheOutputHeading()
{
    QFETCH(int, outputs);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    QList<OutputModelPtr> list;
    for (int i = 0; i < outputs; ++i)
        list << fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out%1").arg(i)),
                           QStringLiteral("doc"));
    ScanCntlr c;
    c.launch(job(list, false, true));
    QVERIFY(showMainWindowWithJobs(c, QSize(1200, 700)));
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    auto* heading = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(c.mainWindowViews()->scanContentView(),
                                                                           MainWindowViews::OutputTitleLabelTag));
    QVERIFY(heading);
    QCOMPARE(heading->text(), QStringLiteral("Output"));
    QWidget* window = c.mainWindow();
    const auto verifyHeadingShown = [&](const char* when) {
        QCoreApplication::processEvents();
        const QString at = QString::fromLatin1(when);
        QVERIFY2(heading->isVisible(), qPrintable(at));
        QVERIFY2(heading->width() >= heading->sizeHint().width(),
                 qPrintable(at + QStringLiteral(": %1 wide of %2").arg(heading->width()).arg(heading->sizeHint().width())));
        // Where its text stands.
        const QRect frame(heading->mapTo(window, QPoint(0, 0)), heading->sizeHint());
        QVERIFY2(window->rect().contains(frame), qPrintable(at));
        QWidget* pager = c.outputPagerView();
        QVERIFY(pager);
        QCOMPARE(pager->isVisible(), outputs > 1);
        if (pager->isVisible())
            QVERIFY2(!QRect(pager->mapTo(window, QPoint(0, 0)), pager->size()).intersects(frame), qPrintable(at));
        // Its letters are on screen: dark strokes on the pane's light ground.
        const QImage shot = window->grab().toImage().copy(frame);
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                dark += qGray(shot.pixel(x, y)) < 110 ? 1 : 0;
        QVERIFY2(dark > 20, qPrintable(at + QStringLiteral(": %1 dark pixels").arg(dark)));
    };
    verifyHeadingShown("after the first batch");
    if (QTest::currentTestFailed())
        return;

    for (const char* when : {"after a Scan More", "after a second Scan More"}) {
        QAbstractButton* scanMore = c.scanScreenButton(MainWindowViews::ScanMoreButtonTag);
        QVERIFY(scanMore && scanMore->isEnabled());
        const int pages = c.countOfImgInfoDict();
        QTest::mouseClick(scanMore, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return c.countOfImgInfoDict() > pages; }, kLongWaitMs));
        QVERIFY(waitForState(c, AppState::ScanFinished));
        verifyHeadingShown(when);
        if (QTest::currentTestFailed())
            return;
    }
}

namespace {

// Notes the finish button's state after each window update and each change of the page
// list, with the app state it was set for.
class FinishWatchCntlr : public ScanCntlr {
public:
    struct Sample {
        int state;
        int pages;
        bool isEnabled;
    };
    QList<Sample> samples;
    QAbstractButton* finish() const { return scanScreenButton(MainWindowViews::ExecuteOutputButtonTag); }
    void updateUIByAppState() override
    {
        ScanCntlr::updateUIByAppState();
        note();
    }
    void updateControls() override
    {
        ScanCntlr::updateControls();
        note();
    }

private:
    void note()
    {
        if (QAbstractButton* button = finish())
            samples << Sample{appState(), int(preImageModel_List().size()), button->isEnabled()};
    }
};

}  // namespace

// During a scan, the first one or a scan more, the window takes no click on the scan
// screen: Finish is off there and while the output runs, and on whenever the pages it
// would finish are on screen after their scan.
void TestScanWorkflow::finishIsOnOnlyWhileItActs()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}, {QStringLiteral("page_delay_ms"), 200}}));
    const QString folder = world.folder(QStringLiteral("out"));
    FinishWatchCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, true));
    QAbstractButton* finish = c.finish();
    QVERIFY(finish);
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QVERIFY(finish->isEnabled());

    // A finish that reaches the controller while the next batch comes (a late click)
    // leaves the scan alone.
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 3}, {QStringLiteral("page_delay_ms"), 200}}));
    std::optional<int> lateFinish;  // the state it came in, when it came during the scan
    c.onState = [&](int state) {
        if (state != AppState::Transferring || lateFinish)
            return;
        QTimer::singleShot(0, &c, [&] {
            const int before = c.appState();
            if (before < AppState::ScanStarted || before > AppState::ScanEndWriting)
                return;
            c.executeFunction(finish);
            lateFinish = c.appState() == before ? before : -c.appState();
        });
    };
    QTest::mouseClick(c.scanScreenButton(MainWindowViews::ScanMoreButtonTag), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return c.countOfImgInfoDict() == 5 || (lateFinish && *lateFinish < 0); },
                            kLongWaitMs));
    if (lateFinish)
        QVERIFY2(*lateFinish > 0, qPrintable(QStringLiteral("went to %1").arg(-*lateFinish)));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    c.onState = nullptr;
    QVERIFY(finish->isEnabled());

    QTest::mouseClick(finish, Qt::LeftButton);
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), 5);

    bool wasScanMoreSeen = false;
    for (const FinishWatchCntlr::Sample& sample : std::as_const(c.samples)) {
        const bool isActing = (sample.state == AppState::ScanFinished || sample.state == AppState::ScanCancelled)
                              && sample.pages > 0;
        const QString what = QStringLiteral("state %1, %2 pages").arg(sample.state).arg(sample.pages);
        if (sample.state != AppState::MainTop)
            QVERIFY2(sample.isEnabled == isActing, qPrintable(what));
        wasScanMoreSeen = wasScanMoreSeen || (sample.state == AppState::Transferring && sample.pages > 0);
    }
    QVERIFY(wasScanMoreSeen);
}

void TestScanWorkflow::pagesKeepOneSmallThumbnailAndOneCellEach_data()
{
    QTest::addColumn<int>("colorType");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("bytesPerPixel");  // at most, in the kept thumbnail
    QTest::newRow("black and white") << 5 << 1 << 1;
    QTest::newRow("colour") << 1 << 24 << 4;
}

void TestScanWorkflow::pagesKeepOneSmallThumbnailAndOneCellEach()
{
    QFETCH(int, colorType);
    QFETCH(int, bpp);
    QFETCH(int, bytesPerPixel);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 4}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    // A4, 300 dpi, both sides: the pages of a long office job.
    const JobModelPtr longJob = job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false,
                                    true, colorType);
    longJob->jobInputModel_List().first()->setScnStResolutionType(3);
    longJob->jobInputModel_List().first()->setScnStReaderSideType(2);
    c.launch(longJob);
    ImageIBView* browser = c.mainWindowViews()->preImageBrowser();
    // The first page's cell, kept for that page while the others arrive.
    const ImageBrowserCell* firstCell = nullptr;

    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.countOfImgInfoDict(), 8);
    QCOMPARE(browser->numberOfItems(), 8);

    const QSize display = c.mainWindowViews()->thumbnailDisplaySize();
    QVERIFY(display.width() > 0 && display.width() <= 1000 && display.height() > 0 && display.height() <= 1000);
    const QList<PanelModelPtr> items = c.preImageModel_List();
    QCOMPARE(items.size(), 8);
    for (int i = 0; i < 8; ++i) {
        const AppMainCntlr::ImageInfoModelPtr page = c.imgInfoAtIndex(i);
        QVERIFY(page);
        QCOMPARE(page->imgInfo_bpp(), bpp);
        QVERIFY2(page->imgInfo_Width() >= 2400 && page->imgInfo_Height() >= 3400,
                 qPrintable(QStringLiteral("%1 x %2").arg(page->imgInfo_Width()).arg(page->imgInfo_Height())));
        // The record gave its thumbnail up once shown; the item keeps one at the cell's
        // size, and the cell draws that one, without a copy of its own.
        QVERIFY(page->imgInfo_PreThumbImage().isNull());
        const QImage kept = items.at(i)->dispImage();
        QVERIFY(!kept.isNull());
        QVERIFY2(kept.width() <= display.width() && kept.height() <= display.height(),
                 qPrintable(QStringLiteral("page %1: %2 x %3").arg(i).arg(kept.width()).arg(kept.height())));
        QVERIFY2(kept.sizeInBytes() <= qint64(display.width()) * display.height() * bytesPerPixel,
                 qPrintable(QStringLiteral("page %1: %2 bytes").arg(i).arg(kept.sizeInBytes())));
        // Each page has its own cell, titled by its number.
        const ImageBrowserCell* cell = browser->cellForItemAtIndex(i);
        QVERIFY2(cell && cell->representedItem() == items.at(i), qPrintable(QStringLiteral("page %1").arg(i)));
        QCOMPARE(items.at(i)->dispTitle(), QString::number(i + 1));
    }
    // A reload keeps every cell with its page: none is made again for a page that came.
    firstCell = browser->cellForItemAtIndex(0);
    c.renewTempArrayOfPre();
    QCOMPARE(browser->cellForItemAtIndex(0), firstCell);
    // Only cells in view keep a scaled picture.
    QVERIFY(browser->scaledPixmapCount() <= browser->visibleItemIndexes().size());

    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), 8);
    QCOMPARE(browser->numberOfItems(), 0);
}

void TestScanWorkflow::cancelDuringTransferKeepsTheScannedPages()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 8}, {QStringLiteral("page_delay_ms"), 250}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, false));
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::Transferring && c.countOfImgInfoDict() >= 2; },
                            kLongWaitMs));
    QVERIFY(c.procWindow()->isShowProcWindow());

    // The progress window's cancel asks first, since pages exist.
    c.answers = {QV_Message::kButton1};
    QTest::mouseClick(c.procWindow()->cancelButton(), Qt::LeftButton);
    QCOMPARE(c.alerts, QStringList{VynLocalizedString(QStringLiteral("Cnfm_ScanCancelYesOrNo"))});
    QVERIFY(waitForState(c, AppState::ScanCancelled));
    QTest::qWait(300);
    QCOMPARE(c.appState(), int(AppState::ScanCancelled));
    const int kept = c.countOfImgInfoDict();
    QVERIFY2(kept >= 2 && kept < 8, qPrintable(QString::number(kept)));
    QVERIFY(c.isScanScreenShown());
    QCOMPARE(c.preImageModel_List().size(), kept);
    QVERIFY(!c.procWindow()->isShowProcWindow());

    // Finishing writes every kept page again, so none is missing from the file.
    c.clearStates();
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(c.states(), (QList<int>{200, 201, 202, 203, 0}));
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), kept);

    // After the quit nothing of the job is left in the temporary tree: neither the file
    // of the first write nor the output's folder.
    c.applicationWillTerminate();
    QCOMPARE(QDir(VynUtilsMethod::userTmpFolderPath())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList());
}

void TestScanWorkflow::cancelAsksAtOnceWhileTheNextSheetGoesThrough()
{
    ScanWorld world;
    const QString log = world.dir.filePath(QStringLiteral("requests.jsonl"));
    auto control = [&](int delayMs) {
        return world.scanner({{QStringLiteral("sheets"), 2}, {QStringLiteral("page_delay_ms"), delayMs},
                              {QStringLiteral("log"), log}});
    };
    QVERIFY(control(2000));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, false));
    // The scanner has read the first sheet's settings once it says it scans: the second
    // sheet then takes far longer to go through than this test waits.
    bool slowed = false;
    c.onState = [&](int state) {
        if (state == AppState::Transferring && !slowed)
            slowed = control(600000);
    };
    c.answers = {QV_Message::kButton1};

    // Once the second sheet is well inside its time in the scanner (the scanner has asked
    // three times whether to cancel since the first page was let go), the user clicks the
    // progress window's cancel. Should the click not be taken up, the scan is ended from
    // here after a while so that the test can end.
    std::atomic<bool> asked{false};
    std::atomic<bool> askedInTime{false};
    std::atomic<bool> gaveUp{false};
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        QElapsedTimer t;
        t.start();
        bool posted = false;
        while (!stop.load() && t.elapsed() < 120000) {
            if (!posted) {
                int checksAfterFirstPage = -1;
                QFile f(log);
                if (f.open(QIODevice::ReadOnly)) {
                    for (const QByteArray& line : f.readAll().split('\n')) {
                        const QJsonObject e = QJsonDocument::fromJson(line).object();
                        if (checksAfterFirstPage < 0) {
                            if (e.value(QStringLiteral("triplet")).toString().endsWith(QLatin1String("MSG_ENDXFER"))
                                && e.value(QStringLiteral("count")).toInt() == 0xFFFF)
                                checksAfterFirstPage = 0;
                        } else if (e.value(QStringLiteral("to_app")).toString().endsWith(QLatin1String("MSG_DEVICEEVENT"))
                                   && e.value(QStringLiteral("event")).toInt() == QVDeviceEvent_CheckCancel) {
                            ++checksAfterFirstPage;
                        }
                    }
                }
                if (checksAfterFirstPage >= 3) {
                    posted = true;
                    t.restart();
                    QMetaObject::invokeMethod(
                        qApp,
                        [&] {
                            QTest::mouseClick(c.procWindow()->cancelButton(), Qt::LeftButton);
                            askedInTime.store(!gaveUp.load());
                            asked.store(true);
                        },
                        Qt::QueuedConnection);
                }
            } else if (asked.load()) {
                break;
            } else if (t.elapsed() > 30000) {
                gaveUp.store(true);
                VynDeviceCntlr::sharedDeviceCntlr()->sendCancelToDS();
                break;
            }
            QThread::msleep(10);
        }
    });
    QVERIFY(c.clickJob(0));
    const bool clicked = QTest::qWaitFor([&] { return asked.load(); }, 150000);
    stop.store(true);
    watcher.join();
    QVERIFY(slowed);
    QVERIFY(clicked);
    QVERIFY2(askedInTime.load(), "the window took the click only once the sheet had gone through");
    QCOMPARE(c.alerts, QStringList{VynLocalizedString(QStringLiteral("Cnfm_ScanCancelYesOrNo"))});
    QVERIFY(waitForState(c, AppState::ScanCancelled));
    QCOMPARE(c.countOfImgInfoDict(), 1);
}

void TestScanWorkflow::jamKeepsTheGoodPages()
{
    ScanWorld world;
    // The scanner's own message about the jam answers itself.
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 5}, {QStringLiteral("jam_at_page"), 3},
                           {QStringLiteral("message_answer"), QStringLiteral("ok")}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_JPEG, folder, QStringLiteral("page"))}, false, false));
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanCancelled));
    QTest::qWait(300);
    QCOMPARE(c.appState(), int(AppState::ScanCancelled));
    QCOMPARE(c.countOfImgInfoDict(), 2);
    QVERIFY(c.isScanScreenShown());
    QCOMPARE(filesIn(folder), QStringList());

    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(filesIn(folder), (QStringList{QStringLiteral("page_001.jpg"), QStringLiteral("page_002.jpg")}));
}

void TestScanWorkflow::vanishedFolderKeepsThePagesAndTheNextFinishRewritesThem()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 3}, {QStringLiteral("page_delay_ms"), 200}}));
    const QString folder = world.folder(QStringLiteral("gone"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, false));
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::Transferring; }, kLongWaitMs));
    QVERIFY(QDir(folder).removeRecursively());

    QVERIFY(waitForState(c, AppState::ScanCancelled));
    QTest::qWait(300);
    QCOMPARE(c.errors, QStringList{QStringLiteral("Err_NotFindSaveFPath")});
    QCOMPARE(c.errorInfos, (QList<QVariantMap>{{{QStringLiteral("ErrInfo_Folder"), folder},
                                                {QStringLiteral("ErrInfo_Cause"), QStringLiteral("ErrCause_Missing")}}}));
    QVERIFY(c.states().contains(AppState::DeliveryFailed));
    QCOMPARE(c.appState(), int(AppState::ScanCancelled));
    QVERIFY(c.isErrInFinalOutput());
    QCOMPARE(c.countOfImgInfoDict(), 3);
    QVERIFY(c.isScanScreenShown());
    QVERIFY(!c.procWindow()->isShowProcWindow());
    QVERIFY(!QFileInfo::exists(folder));

    // While the folder is missing the finish is refused; once it is back, every page is
    // written again.
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QCOMPARE(c.errors.size(), 2);
    QCOMPARE(c.appState(), int(AppState::ScanCancelled));
    QVERIFY(QDir().mkpath(folder));
    c.clearStates();
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(c.states(), (QList<int>{200, 201, 202, 203, 0}));
    QCOMPARE(filesIn(folder), QStringList{QStringLiteral("doc_001.pdf")});
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), 3);
}

// While the application runs, a link to a folder elsewhere takes the name of the user's
// temporary folder: the scan sets it aside, keeps its pages in a fresh folder of its own
// and delivers them, and nothing goes where the link points.
void TestScanWorkflow::temporaryFolderThatIsNotOursIsSetAside()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString folder = world.folder(QStringLiteral("out"));
    const QString elsewhere = world.folder(QStringLiteral("elsewhere"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_JPEG, folder, QStringLiteral("page"))}, false, false));
    const QString user = VynUtilsMethod::userTmpFolderPath();
    QVERIFY(!user.isEmpty());
    QVERIFY(QFile::rename(user, world.dir.filePath(QStringLiteral("earlier"))));
    QVERIFY(QFile::link(elsewhere, user));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("set aside as ")
                                                          + QRegularExpression::escape(user)));
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.states().contains(AppState::OutputComplete)
                                         || c.states().contains(AppState::ScanCancelled); },
                            kLongWaitMs));
    QCOMPARE(c.alerts, QStringList());
    QCOMPARE(c.errors, QStringList());
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(filesIn(folder), (QStringList{QStringLiteral("page_001.jpg"), QStringLiteral("page_002.jpg")}));
    QVERIFY(QFileInfo(user).isDir() && !QFileInfo(user).isSymLink());
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestScanWorkflow::jobWhosePresetsAreMissingSaysSo_data()
{
    QTest::addColumn<bool>("hasInput");
    QTest::addColumn<bool>("hasOutput");
    QTest::addColumn<QString>("key");
    QTest::newRow("input gone") << false << true << "Err_JobWithoutInput";
    QTest::newRow("outputs gone") << true << false << "Err_JobWithoutOutput";
    QTest::newRow("both gone") << false << false << "Err_JobWithoutInput";
}

// A stored job that lost its input or its outputs: its button says so, by the job's title,
// and no scan starts.
void TestScanWorkflow::jobWhosePresetsAreMissingSaysSo()
{
    QFETCH(bool, hasInput);
    QFETCH(bool, hasOutput);
    QFETCH(QString, key);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    const QString folder = world.folder(QStringLiteral("out"));
    JobModelPtr broken = job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, false);
    if (!hasInput)
        broken->setJobInputModel_List({});
    if (!hasOutput)
        broken->setJobOutputModel_List({});
    ScanCntlr c;
    c.launch(broken);
    c.clearStates();
    QVERIFY(c.clickJob(0));
    // The job browser holds a click back for the double-click time.
    QTRY_COMPARE(c.alerts, QStringList{VynLocalizedString(key).arg(QStringLiteral("Test job"))});
    QCOMPARE(c.states(), QList<int>());
    QCOMPARE(c.appState(), int(AppState::MainTop));
    QVERIFY(!c.tmpCopyJobModel_Scan());
    QCOMPARE(filesIn(folder), QStringList());
}

void TestScanWorkflow::destinationThatCannotBeUsedIsNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing") << "missing" << "Err_NotFindSaveFPath" << "ErrCause_Missing";
    QTest::newRow("a file in its place") << "file" << "Err_NotFindSaveFPath" << "ErrCause_NotFolder";
    QTest::newRow("a link to nothing in its place") << "dangling" << "Err_NotFindSaveFPath" << "ErrCause_Link";
    QTest::newRow("not writable") << "readonly" << "Err_RightOfAccessFile" << "ErrCause_NoPermission";
}

// The job's destination cannot take files: the message names the folder and why, and the
// scan does not start.
void TestScanWorkflow::destinationThatCannotBeUsedIsNamed()
{
    QFETCH(QString, kind);
    QFETCH(QString, key);
    QFETCH(QString, cause);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    const QString folder = world.dir.filePath(QStringLiteral("out"));
    if (kind == QLatin1String("file"))
        QVERIFY(QFile(folder).open(QIODevice::WriteOnly));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(world.dir.filePath(QStringLiteral("none")), folder));
    else if (kind == QLatin1String("readonly"))
        QVERIFY(QDir().mkpath(folder) && QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, false));
    c.clearStates();
    QVERIFY(c.clickJob(0));
    QTRY_COMPARE(c.errors, QStringList{key});
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(c.errorInfos, (QList<QVariantMap>{{{QStringLiteral("ErrInfo_Folder"), folder},
                                                {QStringLiteral("ErrInfo_Cause"), cause}}}));
    QCOMPARE(c.states(), QList<int>());
    QVERIFY(!c.tmpCopyJobModel_Scan());
}

void TestScanWorkflow::destinationWhoseNameCannotBeHeldIsNamed_data()
{
    QTest::addColumn<int>("saveType");
    QTest::newRow("the Desktop") << int(OutputModel::FileSave_Desktop);
    QTest::newRow("the Documents folder") << int(OutputModel::FileSave_Document);
    QTest::newRow("the Pictures folder") << int(OutputModel::FileSave_Picture);
    QTest::newRow("a folder chosen in the home") << int(OutputModel::FileSave_Custom);
}

// A home folder whose name is Latin-1 where the system speaks UTF-8: the job is refused
// before the scan with the folder named, and nothing is made or written under a look-alike
// name, nor anywhere else.
void TestScanWorkflow::destinationWhoseNameCannotBeHeldIsNamed()
{
    QFETCH(int, saveType);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    const QByteArray parent = QFile::encodeName(world.dir.path());
    const QByteArray home = parent + "/j\xf6rg";
    for (const QByteArray& folder : {home, home + "/Desktop", home + "/Documents", home + "/Pictures", home + "/Scans"})
        QVERIFY(::mkdir(folder.constData(), 0700) == 0);
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home);
    const auto restoreHome = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        // Qt does not list these names, so it does not remove them either.
        for (const char* sub : {"/Desktop", "/Documents", "/Pictures", "/Scans", ""})
            ::rmdir((home + sub).constData());
    });
    const QString shownHome = QFile::decodeName(home);

    auto output = fileOutput(OutputModel::FileFormat_PDF, shownHome + QStringLiteral("/Scans"), QStringLiteral("doc"));
    output->setSaveType(saveType);
    ScanCntlr c;
    c.launch(job({output}, false, false));
    c.clearStates();
    QVERIFY(c.clickJob(0));
    QTRY_COMPARE(c.errors, QStringList{QStringLiteral("Err_FolderNameNotUsable")});
    QCOMPARE(c.errorInfos, (QList<QVariantMap>{{{QStringLiteral("ErrInfo_Folder"), shownHome}}}));
    QCOMPARE(c.states(), QList<int>());
    QVERIFY(!c.tmpCopyJobModel_Scan());
    // No look-alike, and the real home as it was: its four folders, each empty.
    struct stat st;
    QVERIFY(::lstat((parent + "/j\xef\xbf\xbdrg").constData(), &st) != 0);
    const auto entriesOf = [](const QByteArray& folder) {
        QList<QByteArray> names;
        if (DIR* d = ::opendir(folder.constData())) {
            while (dirent* e = ::readdir(d))
                if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                    names << QByteArray(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    QCOMPARE(entriesOf(home), (QList<QByteArray>{"Desktop", "Documents", "Pictures", "Scans"}));
    for (const char* sub : {"/Desktop", "/Documents", "/Pictures", "/Scans"})
        QCOMPARE(entriesOf(home + sub), QList<QByteArray>());
}

// The desktop's own list of folders names the Desktop in Latin-1 (a home made by an older
// system): the job is refused with that folder named, and no look-alike of it is made.
void TestScanWorkflow::desktopNamedInOtherBytesIsNamed()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    const QByteArray home = QFile::encodeName(QDir::homePath());
    const QByteArray desktop = home + "/Schreibtisch\xe4";
    QVERIFY(::mkdir(desktop.constData(), 0700) == 0);
    const QString list = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\xe4\"\n");
    f.close();
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(list);
        ::rmdir(desktop.constData());
    });
    const QString shown = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QVERIFY2(shown.contains(QChar::ReplacementCharacter), qPrintable(shown));

    auto output = fileOutput(OutputModel::FileFormat_PDF, QString(), QStringLiteral("doc"));
    output->setSaveType(OutputModel::FileSave_Desktop);
    ScanCntlr c;
    c.launch(job({output}, false, false));
    c.clearStates();
    QVERIFY(c.clickJob(0));
    QTRY_COMPARE(c.errors, QStringList{QStringLiteral("Err_FolderNameNotUsable")});
    QCOMPARE(c.errorInfos, (QList<QVariantMap>{{{QStringLiteral("ErrInfo_Folder"), shown}}}));
    QCOMPARE(c.states(), QList<int>());
    QVERIFY(!QFileInfo::exists(shown));
    DIR* d = ::opendir(desktop.constData());
    QVERIFY(d);
    int entries = 0;
    while (dirent* e = ::readdir(d))
        entries += qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0;
    ::closedir(d);
    QCOMPARE(entries, 0);
}

void TestScanWorkflow::presetFromTheSettingsFileThatTheDialogsRefuseIsNotScanned_data()
{
    QTest::addColumn<QString>("freeName");
    QTest::addColumn<QString>("error");
    QTest::newRow("line break in the name") << "line1\nline2" << "Err_InValidFileName";
    QTest::newRow("carriage return in the name") << "a\rb" << "Err_InValidFileName";
    QTest::newRow("tab inside the name") << "a\tb" << "Err_InValidFileName";
    QTest::newRow("colon in the name") << "a:b" << "Err_InValidFileName";
    QTest::newRow("leading dot") << ".doc" << "Err_HeadCharDotFileName";
    QTest::newRow("longer than a file name can be") << QString(250, QLatin1Char('x')) << "Err_TooLongFileName";
    QTest::newRow("300 letters") << QString(300, QLatin1Char('x')) << "Err_TooLongFileName";
}

// A job in the settings file whose output holds a name the file-name dialog refuses: the
// click says so with its message and nothing is scanned or written.
void TestScanWorkflow::presetFromTheSettingsFileThatTheDialogsRefuseIsNotScanned()
{
    QFETCH(QString, freeName);
    QFETCH(QString, error);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString dest = world.folder(QStringLiteral("out"));
    const JobModelPtr stored = job({fileOutput(OutputModel::FileFormat_JPEG, dest, freeName)}, false, false);
    UserDefaults& defaults = UserDefaults::standard();
    AppModel::saveFileVersionToFile(nullptr);
    defaults.setObject(AppModel::JobModel_DictListKey, JobModel::dictListFromModelList({stored}));
    QVERIFY(defaults.synchronize());
    defaults.reload();
    ScanCntlr c;
    c.launch(nullptr);
    const QList<JobModelPtr> jobs = c.appModel()->jobModel_List();
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.first()->jobOutputModel_List().first()->freeFileName(), freeName);
    QCOMPARE(jobs.first()->jobOutputModel_List().first()->fileSavePath(), dest);
    c.clearStates();

    QVERIFY(c.clickJob(0));
    // The job browser holds a click back for the double-click time.
    QTRY_COMPARE_WITH_TIMEOUT(c.errors, QStringList{error}, kLongWaitMs);
    QCOMPARE(c.alerts, QStringList());
    QCOMPARE(c.states(), QList<int>());
    QCOMPARE(c.appState(), int(AppState::MainTop));
    QVERIFY(!c.tmpCopyJobModel_Scan());
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QDir(dest).removeRecursively();
}

namespace {

// Sees over which window each error alert would stand.
class AlertOverCntlr : public ScanCntlr {
public:
    QList<bool> errorOverTheMainWindow;

protected:
    void showErrorAlert(const QString& errorKey, const std::optional<QVariantMap>& userInfo) override
    {
        errorOverTheMainWindow << (mainWindow() && alertModalWindow() == mainWindow());
        ScanCntlr::showErrorAlert(errorKey, userInfo);
    }
};

}  // namespace

void TestScanWorkflow::buttonStartRefusedAtScanStartSaysSoOverTheWindow_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::newRow("shown start") << false;
    QTest::newRow("start that stays hidden") << true;
}

// Started by the scanner's button for a job whose file name from the settings file is
// refused: the main window is there first, and the refusal is said over it, also when the
// start was to stay hidden.
void TestScanWorkflow::buttonStartRefusedAtScanStartSaysSoOverTheWindow()
{
    QFETCH(bool, hidden);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    const QString dest = world.folder(QStringLiteral("out"));
    const JobModelPtr stored = job({fileOutput(OutputModel::FileFormat_JPEG, dest, QStringLiteral("a:b"))}, false, false);
    stored->setScanBtnStatus(1);
    UserDefaults& defaults = UserDefaults::standard();
    AppModel::saveFileVersionToFile(nullptr);
    defaults.setObject(AppModel::JobModel_DictListKey, JobModel::dictListFromModelList({stored}));
    defaults.setObject(PrefsModel::IsHideAppStartFromButtonKey, hidden);
    QVERIFY(defaults.synchronize());
    defaults.reload();

    AlertOverCntlr c;
    // As the agent's handshake leaves it for a start by button 1.
    c.init();
    c.setLaunchType(2);
    c.setBtnStatus(1);
    c.loadMainNib();
    c.awakeFromNib();
    c.applicationWillFinishLaunching();
    QTRY_COMPARE_WITH_TIMEOUT(c.errors, QStringList{QStringLiteral("Err_InValidFileName")}, kLongWaitMs);
    QCOMPARE(c.errorOverTheMainWindow, QList<bool>{true});
    c.applicationDidFinishLaunching();
    QVERIFY(c.mainWindow()->isVisible());
    QCOMPARE(c.appState(), int(AppState::MainTop));
    QVERIFY(!c.tmpCopyJobModel_Scan());
    QCOMPARE(filesIn(dest), QStringList());
}

void TestScanWorkflow::driverNotReadyIsWaitedForAsLongAsACloseTakes_data()
{
    QTest::addColumn<int>("notReady");
    QTest::addColumn<bool>("scans");
    QTest::newRow("ready at the fifth retry") << 5 << true;
    QTest::newRow("ready at the twentieth retry") << 20 << true;
    QTest::newRow("never ready") << std::numeric_limits<int>::max() << false;
}

// A start from the main screen waits while the driver is not ready, as long as the last
// scan's close may take; when the driver is still not ready then, the user hears of it.
void TestScanWorkflow::driverNotReadyIsWaitedForAsLongAsACloseTakes()
{
    QFETCH(int, notReady);
    QFETCH(bool, scans);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PNG, folder, QStringLiteral("page"))}, false, false));
    c.notReadyAnswers = notReady;
    QVERIFY(c.clickJob(0));
    QCOMPARE(c.appState(), int(AppState::MainTop));
    if (scans) {
        QVERIFY(QTest::qWaitFor([&] { return c.msAtCompleteWindow() >= 0; }, kLongWaitMs));
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("page_001.png")});
        QCOMPARE(c.alerts, QStringList());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(c.alerts, QStringList{QStringLiteral("Err_ScannerStillClosing")},
                                  AppMainCntlr::kWaitDriverCloseMs + kLongWaitMs);
        QCOMPARE(perform::pendingCount(&c), 0);
        QCOMPARE(c.states(), QList<int>());
        QCOMPARE(filesIn(folder), QStringList());
        QVERIFY(!c.tmpCopyJobModel_Scan());
    }
    QCOMPARE(c.errors, QStringList());
}

// A scanner that takes seconds to close its connection after a scan (as SANE devices
// do, with the application's loop turning): Scan More clicked meanwhile scans once it
// has closed, and is not lost.
void TestScanWorkflow::clickWhileTheLastScanStillClosesScansAfterTheClose()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}, {QStringLiteral("close_delay_ms"), 5000}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PNG, folder, QStringLiteral("page"))}, false, true));

    // The click comes once the batch's connection is disabled and closing; the close
    // turns the loop, so the look runs inside it.
    bool clickedWhileClosing = false;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &c, [&] {
        QAbstractButton* more = c.scanScreenButton(4040);
        if (c.curDSStateOnCntlr() != QV_TWAINHandler::DSState_DSDisabled || !more || !more->isEnabled())
            return;
        look.stop();
        QTest::mouseClick(more, Qt::LeftButton);
        clickedWhileClosing = true;
    });
    look.start();
    QVERIFY(c.clickJob(0));
    QTRY_VERIFY_WITH_TIMEOUT(clickedWhileClosing, kLongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(c.states().count(AppState::ScanStarted), 2, kLongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(c.countOfImgInfoDict(), 2, kLongWaitMs);
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.alerts, QStringList());
}

namespace {

// Clicks Scan More as the user does, through the main window, the moment the batch's
// last page is on the list; when it looks disabled then, the moment it looks enabled.
class LastPageClickCntlr : public ScanCntlr {
public:
    int lastPage = 0;
    std::optional<bool> wasEnabledAtLastPage;
    bool isClicked = false;

    QAbstractButton* scanMore() const { return scanScreenButton(MainWindowViews::ScanMoreButtonTag); }
    void addImgInfo(const ImageInfoModelPtr& imgInfo) override
    {
        ScanCntlr::addImgInfo(imgInfo);
        if (wasEnabledAtLastPage || countOfImgInfoDict() != lastPage)
            return;
        wasEnabledAtLastPage = scanMore()->isEnabled();
        if (*wasEnabledAtLastPage)
            clickScanMore();
    }
    void updateUIByAppState() override
    {
        ScanCntlr::updateUIByAppState();
        // The click comes at the next turn of the loop, as the user's would.
        if (wasEnabledAtLastPage && !isClicked && scanMore()->isEnabled())
            QTimer::singleShot(0, this, [this] {
                if (!isClicked)
                    clickScanMore();
            });
    }

private:
    void clickScanMore()
    {
        isClicked = true;
        QAbstractButton* more = scanMore();
        QWidget* window = mainWindow();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          window->mapFromGlobal(more->mapToGlobal(more->rect().center())));
    }
};

}  // namespace

void TestScanWorkflow::scanMoreAtTheLastPageIsTakenOrShownOff_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("closeDelayMs");
    QTest::newRow("PDF, pages written as they come") << int(OutputModel::FileFormat_PDF) << 0;
    QTest::newRow("PNG, a scanner slow to close") << int(OutputModel::FileFormat_PNG) << 1000;
}

// Scan More clicked as the batch's last page comes: a button that looks enabled takes the
// click and the next batch joins the job once the last one has ended; one that does not
// take the click then looks disabled, and takes it the moment it looks enabled again.
void TestScanWorkflow::scanMoreAtTheLastPageIsTakenOrShownOff()
{
    QFETCH(int, format);
    QFETCH(int, closeDelayMs);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 3}, {QStringLiteral("close_delay_ms"), closeDelayMs}}));
    const QString folder = world.folder(QStringLiteral("out"));
    LastPageClickCntlr c;
    c.lastPage = 3;
    c.launch(job({fileOutput(format, folder, QStringLiteral("doc"))}, false, true));
    c.mainWindow()->show();
    c.mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.mainWindow()));
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.isClicked; }, kLongWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return c.states().count(AppState::ScanStarted) == 2; }, kLongWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return c.countOfImgInfoDict() == 6; }, kLongWaitMs));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.alerts, QStringList());
}

namespace {

// The progress window as each window update leaves it.
class ProgressWatchCntlr : public ScanCntlr {
public:
    struct Sample {
        int state;
        bool isShown;
        QString stateText;
        bool isCancelEnabled;
    };
    QList<Sample> samples;
    void updateUIByAppState() override
    {
        ScanCntlr::updateUIByAppState();
        ProcessWindow* window = procWindow();
        samples << Sample{appState(), window->isShowProcWindow(), window->stateText(),
                          window->cancelButton()->isEnabled()};
    }
};

}  // namespace

// From the last page until the output starts (the scanner letting go, which may take
// seconds) the progress window names what goes on, and its Cancel is off whenever a click
// could not stop the scan: before the first page and once the transfer has ended.
void TestScanWorkflow::progressWindowSaysWhatGoesOnUntilTheOutput()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 3}, {QStringLiteral("close_delay_ms"), 1000}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ProgressWatchCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, false));
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.msAtCompleteWindow() >= 0; }, kLongWaitMs));
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), 3);

    const QString scanned = LocalizedFormat::localized(QStringLiteral("ScanState_Scning"), {QStringLiteral("3")});
    bool wasEndSeen = false;
    for (const ProgressWatchCntlr::Sample& sample : std::as_const(c.samples)) {
        // Before the first page a click could not stop this scan (no sheets fed by hand).
        if (sample.state == AppState::ScanStarted)
            QVERIFY2(!sample.isCancelEnabled, "state 100");
        if (sample.state != AppState::ScanEndWriting && sample.state != AppState::ScanFinished)
            continue;
        const QString what = QStringLiteral("state %1: \"%2\"").arg(sample.state).arg(sample.stateText);
        QVERIFY2(sample.isShown, qPrintable(what));
        QVERIFY2(!sample.stateText.isEmpty(), qPrintable(what));
        QVERIFY2(!sample.isCancelEnabled, qPrintable(what));
        if (sample.state == AppState::ScanFinished) {
            QCOMPARE(sample.stateText, scanned);
            wasEndSeen = true;
        }
    }
    QVERIFY(wasEndSeen);
    QCOMPARE(c.errors, QStringList());
}

// The session ends while a page comes from a scanner that takes long to let go: the quit
// drops the pages of a job that edits first at once, and the controller it frees is no
// longer used by the transfer, which closes the connection to its end first.
void TestScanWorkflow::sessionEndDuringATransferFreesNothingTheTransferStillUses()
{
    ScanWorld world;
    const QString log = world.dir.filePath(QStringLiteral("requests.log"));
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 4},
                           {QStringLiteral("page_delay_ms"), 500},
                           {QStringLiteral("close_delay_ms"), 12000},
                           {QStringLiteral("log"), log}}));
    const QString folder = world.folder(QStringLiteral("out"));
    auto c = std::make_unique<ScanCntlr>();
    c->launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, true, false));
    QVERIFY(c->clickJob(0));
    QVERIFY(QTest::qWaitFor([&] {
        return c->appState() == AppState::Transferring && c->countOfImgInfoDict() >= 1 && c->isRunningScanThread();
    }, kLongWaitMs));

    c->setSessionEndWaitMs(0);
    c->terminateBySession();
    QVERIFY(QTest::qWaitFor([&] { return c->exitCalls == 1; }, kLongWaitMs));
    c.reset();

    QFile requests(log);
    QVERIFY(requests.open(QIODevice::ReadOnly));
    bool isClosed = false;
    for (const QByteArray& line : requests.readAll().split('\n')) {
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        isClosed = isClosed
                   || (request.value(QStringLiteral("triplet")).toString().endsWith(QLatin1String("/MSG_CLOSEDS"))
                       && request.value(QStringLiteral("rc")).toInt(-1) == TWRC_SUCCESS);
    }
    QVERIFY2(isClosed, "the controller went while its source still closed");
    QCOMPARE(filesIn(folder), QStringList());
}

void TestScanWorkflow::cancelToMainAsksAndDeletesTheWrittenFiles_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("backToMain");
    QTest::newRow("OK") << QV_Message::kButton1 << true;
    QTest::newRow("Cancel") << QV_Message::kButton2 << false;
    QTest::newRow("the alert could not be shown: as Cancel") << QV_Message::kNotShown << false;
}

void TestScanWorkflow::cancelToMainAsksAndDeletesTheWrittenFiles()
{
    QFETCH(int, answer);
    QFETCH(bool, backToMain);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_JPEG, folder, QStringLiteral("page"))}, false, true));
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    const QStringList written = c.tmpCopyJobModel_Scan()->jobOutputModel_List().first()->writeFilePathArray();
    QCOMPARE(written.size(), 2);

    c.answers = {answer};
    QTest::mouseClick(c.scanScreenButton(4041), Qt::LeftButton);
    QCOMPARE(c.alerts, QStringList{VynLocalizedString(QStringLiteral("Cnfm_ScanCancelToMainYesOrNo"))});
    if (backToMain) {
        QCOMPARE(c.appState(), int(AppState::MainTop));
        QVERIFY(!c.isScanScreenShown());
        QVERIFY(!c.tmpCopyJobModel_Scan());
        for (const QString& file : written)
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    } else {
        QCOMPARE(c.appState(), int(AppState::ScanFinished));
        QCOMPARE(c.countOfImgInfoDict(), 2);
        for (const QString& file : written)
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    }
    QCOMPARE(filesIn(folder), QStringList());
}

void TestScanWorkflow::backToMainAfterAPartlyDeliveredJobKeepsTheDeliveredFiles()
{
    // The first output is delivered, the second's folder goes while it is written: the
    // pages stay for another try. Going back to the main screen drops the pages and the
    // work files, never the file already in the user's folder.
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString pdfFolder = world.folder(QStringLiteral("pdf"));
    const QString jpegFolder = world.folder(QStringLiteral("jpeg"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, pdfFolder, QStringLiteral("report")),
                  fileOutput(OutputModel::FileFormat_JPEG, jpegFolder, QStringLiteral("photo"))},
                 false, false));
    bool removed = false;
    c.onState = [&](int state) {
        if (state == AppState::OutputRewrite && !removed)
            removed = QDir(jpegFolder).removeRecursively();
    };
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return removed && c.appState() == AppState::ScanCancelled; }, kLongWaitMs));
    QCOMPARE(c.errors, QStringList{QStringLiteral("Err_NotFindSaveFPath")});
    QCOMPARE(filesIn(pdfFolder), QStringList{QStringLiteral("report_001.pdf")});

    c.answers = {QV_Message::kButton1};
    QTest::mouseClick(c.scanScreenButton(4041), Qt::LeftButton);
    QCOMPARE(c.appState(), int(AppState::MainTop));
    QCOMPARE(filesIn(pdfFolder), QStringList{QStringLiteral("report_001.pdf")});
    QCOMPARE(pdfPages(pdfFolder + QStringLiteral("/report_001.pdf")), 2);
}

// Five pages, one JPEG file each; the third file is gone when the delivery comes to it.
// The message says that two of the five are in the folder, and which folder; the pages
// stay, and the next finish delivers the other three.
void TestScanWorkflow::deliveryThatStopsPartWaySaysWhatWasDelivered()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 5}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_JPEG, folder, QStringLiteral("page"))}, false, false));
    bool removed = false;
    c.onState = [&](int state) {
        if (state != AppState::OutputDeliver || removed)
            return;
        const QStringList written = c.tmpCopyJobModel_Scan()->jobOutputModel_List().first()->writeFilePathArray();
        removed = written.size() == 5 && QFile::remove(written.at(2));
    };
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return removed && c.appState() == AppState::ScanCancelled; }, kLongWaitMs));
    QCOMPARE(c.errors, QStringList{QStringLiteral("Err_FileWriteFailed")});
    const QVariantMap info = c.errorInfos.value(0);
    QCOMPARE(info.value(QStringLiteral("ErrInfo_DeliveredCount")).toLongLong(), 2);
    QCOMPARE(info.value(QStringLiteral("ErrInfo_FileCount")).toLongLong(), 5);
    QCOMPARE(info.value(QStringLiteral("ErrInfo_DeliveredFolder")).toString(), folder);
    const QString text = errordetail::messageText(QStringLiteral("Err_FileWriteFailed"), info);
    QVERIFY2(text.split(QLatin1Char('\n')).contains(QStringLiteral("2 of 5 files were delivered to %1.").arg(folder)),
             qPrintable(text));
    QVERIFY(c.states().contains(AppState::DeliveryFailed));
    QCOMPARE(filesIn(folder), (QStringList{QStringLiteral("page_001.jpg"), QStringLiteral("page_002.jpg")}));
    for (const QString& name : filesIn(folder))
        QVERIFY2(!QImage(folder + QLatin1Char('/') + name).isNull(), qPrintable(name));
    QCOMPARE(c.countOfImgInfoDict(), 5);
    QVERIFY(c.isScanScreenShown());

    c.clearStates();
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(c.errors.size(), 1);
    QCOMPARE(filesIn(folder).size(), 5);
    for (const QString& name : filesIn(folder))
        QVERIFY2(!QImage(folder + QLatin1Char('/') + name).isNull(), qPrintable(name));
}

void TestScanWorkflow::finishNeedsAPage_data()
{
    QTest::addColumn<bool>("isImageProcess");
    QTest::addColumn<bool>("isContinueScan");
    QTest::newRow("runs through to its outputs") << false << false;
    QTest::newRow("continues scanning") << false << true;
    QTest::newRow("edits pages") << true << false;
}

void TestScanWorkflow::finishNeedsAPage()
{
    QFETCH(bool, isImageProcess);
    QFETCH(bool, isContinueScan);
    ScanWorld world;
    // The scanner says its feeder is empty; its message answers by itself.
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 0}, {QStringLiteral("message_answer"), QStringLiteral("ok")}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, isImageProcess,
                 isContinueScan));
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.isFinishScnState() && !c.isRunningScanThread()
                                         && c.readImgFileForJobScnCount() == 0; },
                            kLongWaitMs));
    QTest::qWait(300);
    QCOMPARE(c.countOfImgInfoDict(), 0);
    QVERIFY(c.isScanScreenShown());
    QAbstractButton* finish = c.scanScreenButton(4042);
    QVERIFY(finish);
    QVERIFY(!finish->isEnabled());
    QVERIFY(!c.procWindow()->isShowProcWindow());
    auto* stateLabel = qobject_cast<QLabel*>(
        VynUtilsMethod::itemInViewFromTag(c.mainWindowViews()->scanContentView(), MainWindowViews::ScanStateLabelTag));
    QVERIFY(stateLabel);
    const QString noPage = VynLocalizedString(QStringLiteral("ScanState_NoPage"));
    QVERIFY(noPage != QLatin1String("ScanState_NoPage"));
    QCOMPARE(stateLabel->text(), noPage);
    QVERIFY(!stateLabel->isHidden());

    // A finish that comes all the same (a key, a late click) writes and reports nothing.
    const int state = c.appState();
    c.clearStates();
    c.executeFunction(finish);
    c.executeFunction(nullptr);
    QTest::qWait(800);
    QCOMPARE(c.states(), QList<int>());
    QCOMPARE(c.appState(), state);
    QCOMPARE(c.msAtCompleteWindow(), qint64(-1));
    QVERIFY(!c.completeWindow()->isShowCompleteWindow());
    QCOMPARE(filesIn(folder), QStringList());
    QCOMPARE(stateLabel->text(), noPage);
    QVERIFY(c.isScanScreenShown());

    // Pages in the feeder and scan more: the job goes on as any other.
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    QAbstractButton* scanMore = c.scanScreenButton(4040);
    QVERIFY(scanMore && scanMore->isEnabled());
    QTest::mouseClick(scanMore, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return c.msAtCompleteWindow() >= 0
                                         || (c.appState() == AppState::ScanFinished && !c.isRunningScanThread()
                                             && c.readImgFileForJobScnCount() == 0); },
                            kLongWaitMs));
    if (c.msAtCompleteWindow() < 0) {
        QVERIFY(finish->isEnabled());
        QCOMPARE(stateLabel->text(), QString());
        QTest::mouseClick(finish, Qt::LeftButton);
    }
    QVERIFY(waitForMainScreen(c));
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(filesIn(folder), QStringList{QStringLiteral("doc_001.pdf")});
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), 2);
}

void TestScanWorkflow::thePencilOpensTheSettingsWithoutAMoveAfterAChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("wheel a notch down and up") << QStringLiteral("wheel");
    QTest::newRow("the list refreshed") << QStringLiteral("reload");
    QTest::newRow("the window resized") << QStringLiteral("resize");
}

// The pointer rests on a job panel's pencil, the list changes under it (which takes the
// live button away until the pointer moves), and the user clicks without moving: the
// painted pencil is still the pencil.
void TestScanWorkflow::thePencilOpensTheSettingsWithoutAMoveAfterAChange()
{
    QFETCH(QString, change);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    ScanCntlr c;
    c.launch(nullptr);
    QList<JobModelPtr> jobs;
    for (int i = 0; i < 8; ++i)
        jobs << job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("doc"))},
                    false, false);
    c.appModel()->setJobModel_List(jobs);
    c.reloadPanelBrowsers();
    QWidget* window = c.mainWindow();
    QVERIFY(showMainWindowWithJobs(c, QSize(1100, 700)));
    // The first run's guide, which dims the window under the pointer, clicked away.
    QTRY_VERIFY(!c.navigationBalloons().isEmpty() || UserDefaults::standard().boolForKey(AppMainCntlr::IsShowedNavigationKey));
    c.hideVynNavigation();
    PanelIBView* browser = c.mainWindowViews()->jobBrowser();
    QTRY_VERIFY(browser->isVisible() && browser->verticalScrollBar()->maximum() > 0);
    const int index = 1;
    const auto pencil = [&] {
        PanelIBCell* cell = browser->panelCellAtIndex(index);
        return cell ? cell->editButtonFrame() : QRect();
    };
    const QRect frame = pencil();
    QVERIFY(!frame.isEmpty() && browser->visibleRect().contains(frame));
    const QPoint at = window->mapFromGlobal(browser->viewport()->mapToGlobal(browser->contentToViewport(frame.center())));
    // From wherever the pointer was onto the pencil: a move to the point it is at is none.
    QTest::mouseMove(window->windowHandle(), QPoint(1, 1));
    QTest::mouseMove(window->windowHandle(), at);
    const auto isLiveButtonShown = [&] {
        QvToolButton* button = PanelIBView::toolButton(PanelIBCell::EditTool);
        return button && button->parentWidget() == browser->viewport() && button->isVisible()
               && PanelIBCell::toolTarget(PanelIBCell::EditTool) == browser->panelCellAtIndex(index);
    };
    QTRY_VERIFY(isLiveButtonShown());

    if (change == QLatin1String("wheel")) {
        const QPoint local = browser->viewport()->mapFromGlobal(window->mapToGlobal(at));
        for (const int delta : {-120, 120}) {
            const int before = browser->verticalScrollBar()->value();
            QWheelEvent wheel(QPointF(local), QPointF(window->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(browser->viewport(), &wheel);
            QVERIFY(browser->verticalScrollBar()->value() != before);
        }
    } else if (change == QLatin1String("reload")) {
        c.reloadPanelBrowsers();
    } else {
        const QSize before = browser->size();
        window->resize(window->width(), window->height() + 60);
        QTRY_VERIFY(browser->size() != before);
    }
    // The pencil is painted where it was, under the pointer; its live button is gone.
    QCOMPARE(pencil(), frame);
    QVERIFY(!isLiveButtonShown());

    QList<uint> clicks;
    NotificationCenter::defaultCenter().addObserver(&clicks, PanelIBView::ClickCellNotification, browser,
                                                    [&clicks](const Notification& n) {
                                                        clicks << n.userInfo.value(PanelIBView::ClickCellIndexKey).toUInt();
                                                    });
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(c.settingWindow() && c.settingWindow()->isVisible());
    QCOMPARE(c.tmpPanelModel_Setting(), PanelModelPtr(jobs.at(index)));
    // A panel's click waits out the double-click time before it scans; longer than that,
    // and still none came.
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    NotificationCenter::defaultCenter().removeObserver(&clicks);
    QCOMPARE(clicks, QList<uint>());
    QVERIFY(!c.states().contains(AppState::ScanStarted));
    QCOMPARE(c.appState(), AppState::MainTop);
    QVERIFY(!c.isScanScreenShown());
    c.actionFromSettingWindow(c.settingControl(2000));
    QTRY_VERIFY(!c.settingWindow()->isVisible());
    PanelIBView::hideTools(nullptr);
}

void TestScanWorkflow::editingAreaHeaderIsWholeOrGone_data()
{
    QTest::addColumn<bool>("isImageProcess");
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<QSize>("size");  // empty: as the launch makes it
    for (const QSize& size : {QSize(), QSize(800, 600), QSize(1400, 900)}) {
        const QByteArray at = size.isEmpty() ? QByteArray("launch size")
                                             : QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
        QTest::addRow("no page editing, by click, %s", at.constData()) << false << false << size;
        QTest::addRow("page editing, by click, %s", at.constData()) << true << false << size;
    }
    QTest::newRow("no page editing, by the scanner's button") << false << true << QSize();
}

// On the scan screen the editing area starts out of view. Its header stays as a strip at
// the screen's right edge in line with the header row for a job that does not edit pages,
// drawn whole (nothing in it cut), and leaves the screen for one that does; the pages below
// take the whole width either way.
void TestScanWorkflow::editingAreaHeaderIsWholeOrGone()
{
    QFETCH(bool, isImageProcess);
    QFETCH(bool, byButton);
    QFETCH(QSize, size);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    // A job that does not edit pages keeps them on the screen by scanning on.
    const JobModelPtr theJob = job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")),
                                               QStringLiteral("doc"))},
                                   isImageProcess, !isImageProcess);
    ScanCntlr c;
    if (byButton) {
        theJob->setScanBtnStatus(1);
        UserDefaults& defaults = UserDefaults::standard();
        AppModel::saveFileVersionToFile(nullptr);
        defaults.setObject(AppModel::JobModel_DictListKey, JobModel::dictListFromModelList({theJob}));
        QVERIFY(defaults.synchronize());
        defaults.reload();
        c.init();
        c.setLaunchType(2);
        c.setBtnStatus(1);
        c.loadMainNib();
        c.awakeFromNib();
        c.applicationWillFinishLaunching();
        c.applicationDidFinishLaunching();
    } else {
        c.launch(theJob);
        QVERIFY(c.clickJob(0));
    }
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.errors, QStringList());
    QWidget* window = c.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (!size.isEmpty()) {
        // As on a screen that has room for it.
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
    }
    MainWindowViews* views = c.mainWindowViews();
    QWidget* screen = views->scanContentView();
    QWidget* header = views->editingPanes()->headerView();
    QWidget* headerRow = views->scanHeaderView();
    QVERIFY(screen && header && headerRow);
    QTRY_COMPARE(screen->width(), window->width());
    QCoreApplication::processEvents();
    // Below the header row the pages take the whole width: the preview and its pane reach
    // the screen's right edge, with no strip beside them.
    QWidget* preview = views->previewView();
    QVERIFY(preview && preview->isVisible());
    for (const QWidget* pages : {static_cast<const QWidget*>(views->scanSplitView()), static_cast<const QWidget*>(preview)})
        QVERIFY2(pages->mapTo(screen, QPoint(pages->width(), 0)).x() == screen->width(),
                 qPrintable(pages->objectName() + QStringLiteral(" ends at %1 of %2")
                                                      .arg(pages->mapTo(screen, QPoint(pages->width(), 0)).x())
                                                      .arg(screen->width())));
    if (isImageProcess) {
        QVERIFY(!header->isVisible());
        QCOMPARE(headerRow->mapTo(screen, QPoint(headerRow->width(), 0)).x(), screen->width());
        return;
    }
    QVERIFY(header->isVisible());
    const QRect strip(header->mapTo(screen, QPoint(0, 0)), header->size());
    QCOMPARE(strip.width(), EditingPanes::kAreaHeaderStripWidth);
    QCOMPARE(strip.right(), screen->width() - 1);
    QCOMPARE(strip.top(), headerRow->mapTo(screen, QPoint(0, 0)).y());
    QCOMPARE(headerRow->mapTo(screen, QPoint(headerRow->width(), 0)).x(), strip.left());
    for (const QWidget* child : header->findChildren<QWidget*>())
        if (child->isVisible()) {
            const QRect inHeader(child->mapTo(header, QPoint(0, 0)), child->size());
            QVERIFY2(header->rect().contains(inHeader) && child->width() >= child->sizeHint().width(),
                     qPrintable(child->objectName() + QLatin1Char(' ') + QString::number(VynUtilsMethod::viewTag(child))
                                + QStringLiteral(" cut: %1 wide of %2").arg(child->width()).arg(child->sizeHint().width())));
        }
}

void TestScanWorkflow::onlyAClickOnAJobsPanelAsDrawnStartsIt_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("isDouble");
    QTest::addColumn<bool>("scans");
    QTest::newRow("50 px above the panel") << QStringLiteral("above") << false << false;
    QTest::newRow("below the panel") << QStringLiteral("below") << false << false;
    QTest::newRow("double click above the panel") << QStringLiteral("above") << true << false;
    QTest::newRow("on the panel") << QStringLiteral("panel") << false << true;
}

// Every job cell is as tall as a job of three outputs; a job of one output is drawn
// smaller, in its middle. Only the panel as drawn is the job's: the space around it
// starts nothing.
void TestScanWorkflow::onlyAClickOnAJobsPanelAsDrawnStartsIt()
{
    QFETCH(QString, where);
    QFETCH(bool, isDouble);
    QFETCH(bool, scans);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    ScanCntlr c;
    c.launch(nullptr);
    // A first-run job of one output that scans on: its scan waits on the scan screen.
    const QList<JobModelPtr> jobs = c.appModel()->jobModel_List();
    int index = -1;
    for (int i = 0; i < jobs.size() && index < 0; ++i)
        if (jobs.at(i)->jobOutputModel_List().size() == 1 && jobs.at(i)->isContinueScan())
            index = i;
    QVERIFY(index >= 0);
    QVERIFY(showMainWindowWithJobs(c, QSize(1200, 800)));
    PanelIBView* browser = c.mainWindowViews()->jobBrowser();
    QTRY_VERIFY(browser->isVisible() && browser->panelCellAtIndex(index));
    const QRect cell = browser->itemFrameAtIndex(index);
    const QRect panel = browser->panelCellAtIndex(index)->imageFrame();
    QPoint at = panel.center();
    if (where == QLatin1String("above"))
        at.setY(panel.top() - 50);
    else if (where == QLatin1String("below"))
        at.setY((panel.bottom() + cell.bottom()) / 2);
    else if (browser->panelCellAtIndex(index)->titleFrame().contains(at))
        at.setY(panel.top() + 4);
    QCOMPARE(browser->indexAtPoint(at), index);
    QCOMPARE(panel.contains(at), scans);
    QVERIFY(browser->visibleRect().contains(at));
    const IndexSet selected = browser->selectionIndexes();

    if (isDouble)
        QTest::mouseDClick(browser->viewport(), Qt::LeftButton, {}, browser->contentToViewport(at));
    else
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->contentToViewport(at));
    if (scans) {
        QVERIFY(waitForState(c, AppState::ScanFinished));
        QCOMPARE(c.tmpCopyJobModel_Scan()->dispTitle(), jobs.at(index)->dispTitle());
    } else {
        // A panel's click waits out the double-click time before it scans; longer than
        // that, and still nothing started.
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        QVERIFY(!c.states().contains(AppState::ScanStarted));
        QCOMPARE(c.appState(), AppState::MainTop);
        QVERIFY(!c.isScanScreenShown());
        // Nor is the job's setting popover asked for, nor the panel selected.
        QVERIFY(!c.settingWindow() || !c.settingWindow()->isVisible());
        QCOMPARE(browser->selectionIndexes(), selected);
    }
}

QTEST_MAIN(TestScanWorkflow)
#include "tst_scanworkflow.moc"
