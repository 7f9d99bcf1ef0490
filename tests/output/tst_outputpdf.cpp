// The PDF page writer: the order of the library calls for one file, split files and pages
// written while scanning, the values it passes, its errors; and real files read back by
// qpdf, pdfinfo, pdfimages and pdftotext.
#include "OutputTestDelegate.h"

#include <Bundle.h>
#include <VynOutputCntlr.h>
#include <VynPDFPageWriter.h>

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <thread>

using namespace outputtest;

namespace {

// Records every call as one word ("mode", "open", "page", "close", "drop") and the values
// the checks below look at; answers can be set per call.
struct CallLog {
    // The tests join these words with spaces and compare the whole sequence, so an extra, missing
    // or misplaced call fails.
    QStringList calls;
    QList<QList<qint64>> modeArgs;
    QList<qint32> qualities;
    QList<qint32> profiles;
    // Copies of the structures, but the pixel pointers inside still point into the caller's
    // bitmap. The length of this list also serves as the running page number.
    QList<DLBN_PageImage> images;
    QList<DLBN_PageRect> rects;
    // In these answers 0 means success; a test puts in an error code to make that call fail.
    int32_t modeResult = 0;
    int32_t openResult = 0;
    int32_t pageResult = 0;
    int failPage = -1;  // the page (counted from 0 over the run) whose spmake fails
    int32_t closeResult = 0;
    int systemError = 0;  // the errno the library tells of its failures
    // Makes spmake last this long, so that a test can act while a page is being written.
    int pageDelayMs = 0;
    std::function<void()> onClose;  // run in the close, before it answers
    // The methods of RecordingFramework take this lock because the writer may call them from
    // another thread than the test's.
    std::mutex lock;
};

// Takes the place of the PDF library behind VynPDFFramework: it writes no file, notes what it is
// given and answers what the log tells it to. The writer owns the framework, but the log is
// shared, so the test can change answers and read calls while the writer is in use.
class RecordingFramework : public VynPDFFramework {
public:
    explicit RecordingFramework(std::shared_ptr<CallLog> log) : mLog(std::move(log)) {}
    int32_t exmodeset(int32_t mode, int32_t langBits, int32_t subLang) override
    {
        std::lock_guard<std::mutex> g(mLog->lock);
        mLog->calls << QStringLiteral("mode");
        mLog->modeArgs << QList<qint64>{mode, langBits, subLang};
        return mLog->modeResult;
    }
    int32_t exopen(const char*, int32_t, int32_t) override
    {
        std::lock_guard<std::mutex> g(mLog->lock);
        mLog->calls << QStringLiteral("open");
        return mLog->openResult;
    }
    int32_t submodeset(int32_t subMode, const void* block) override
    {
        std::lock_guard<std::mutex> g(mLog->lock);
        // The type of the block depends on subMode, so it is cast only after the mode is known.
        // These calls go into lists of their own and not into calls, which is why the expected
        // sequences do not show them.
        if (subMode == DLBN_SUBMODE_QUALITY)
            mLog->qualities << static_cast<const DLBN_QualityBlock*>(block)->quality;
        else if (subMode == DLBN_SUBMODE_PROFILE)
            mLog->profiles << static_cast<const DLBN_ProfileBlock*>(block)->profile;
        return 0;
    }
    int32_t spmake(const DLBN_PageImage* image, const DLBN_PageRect* rect) override
    {
        int delay;
        {
            // The delay is copied under the lock and slept without it, so other calls and the test
            // are not held up while a page is in progress.
            std::lock_guard<std::mutex> g(mLog->lock);
            delay = mLog->pageDelayMs;
        }
        if (delay)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        std::lock_guard<std::mutex> g(mLog->lock);
        // Taken before the image is added, so the first page is 0 and the count goes on across
        // split files. The default failPage of -1 matches no page.
        const int n = int(mLog->images.size());
        // Noted after the delay, so a close that did not wait for a slow page would stand before
        // that page in the log.
        mLog->calls << QStringLiteral("page");
        mLog->images << *image;
        mLog->rects << *rect;
        return n == mLog->failPage ? DLBN_ERR_WRITE : mLog->pageResult;
    }
    int32_t exclose(int32_t) override
    {
        // Runs before the lock is taken, so the hook may wait for something else without blocking
        // the log.
        if (mLog->onClose)
            mLog->onClose();
        std::lock_guard<std::mutex> g(mLog->lock);
        mLog->calls << QStringLiteral("close");
        return mLog->closeResult;
    }
    void drop() override {}
    int systemError() const override
    {
        std::lock_guard<std::mutex> g(mLog->lock);
        return mLog->systemError;
    }

private:
    std::shared_ptr<CallLog> mLog;
};

}  // namespace

// Most of these tests give the writer or the controller a RecordingFramework and compare the calls
// it noted. realFiles and pdfaAndRecognizedText pass no framework, write actual files and read
// them back with command line tools.
class TstOutputPdf : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fileOpensAndCloses_data();
    void fileOpensAndCloses();
    void valuesPassedToTheLibrary_data();
    void valuesPassedToTheLibrary();
    void tallPageIsCutToTheLimit();
    void libraryFailures_data();
    void libraryFailures();
    void closeWithoutOpenFileCallsNothing();
    void closeWaitsForRunningWriter();
    void slowCloseLeavesTheMainThreadServing();
    void realFiles_data();
    void realFiles();
    void pdfaAndRecognizedText();

private:
    QTemporaryDir mDir;
};

void TstOutputPdf::initTestCase()
{
    // The progress texts that realFiles checks come from this bundle, so its path is set before
    // the first test.
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    QVERIFY(mDir.isValid());
}

void TstOutputPdf::fileOpensAndCloses_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("splitEvery");  // 0: one file
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("calls");
    // The calls that checkClosePDF alone adds once all pages are written; empty when the last page
    // has closed the file already.
    QTest::addColumn<QString>("afterCheckClose");

    QTest::newRow("one file, output run") << 201 << 0 << 3 << "mode open page page page close" << "";
    // The last page is marked as such here too, but in state 101 that does not close the file; the
    // close comes with checkClosePDF.
    QTest::newRow("one file, while scanning: open until the finish")
        << 101 << 0 << 3 << "mode open page page page" << "close";
    // A full file is closed at once even while scanning. Five pages split every 2 leave one page
    // in the third file, which stays open until the finish.
    QTest::newRow("split every 2, while scanning")
        << 102 << 2 << 5 << "mode open page page close mode open page page close mode open page" << "close";
    QTest::newRow("split every 2, output run")
        << 201 << 2 << 5 << "mode open page page close mode open page page close mode open page close" << "";
}

void TstOutputPdf::fileOpensAndCloses()
{
    QFETCH(int, state);
    QFETCH(int, splitEvery);
    QFETCH(int, pages);
    QFETCH(QString, calls);
    QFETCH(QString, afterCheckClose);

    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_PDF);
    o->setFileOp_MultiType_PDF(splitEvery ? OutputModel::Multi_PartPage : OutputModel::Multi_AllPage);
    o->setMultiPageNum_PDF(splitEvery);
    d.setJob(makeJob({o}));
    d.setState(state);
    auto log = std::make_shared<CallLog>();
    VynPDFPageWriter writer(d, std::make_unique<RecordingFramework>(log));
    VynPageBitmap bitmap(16, 16, 8);
    for (int i = 0; i < pages; ++i)
        QVERIFY(writer.writeToPDF(bitmap, 8, 16, 16, 300, 300, mDir.filePath("x.pdf"), i, i == pages - 1));
    QCOMPARE(log->calls.join(' '), calls);
    // Cleared so that the second comparison sees only what checkClosePDF does.
    log->calls.clear();
    writer.checkClosePDF();
    QCOMPARE(log->calls.join(' '), afterCheckClose);
    // Whichever way the file was closed, the delegate must no longer report an open PDF.
    QVERIFY(!d.isOpenPDF());
}

void TstOutputPdf::valuesPassedToTheLibrary_data()
{
    QTest::addColumn<bool>("ocr");
    QTest::addColumn<int>("ocrLang");
    QTest::addColumn<int>("compRate");
    QTest::addColumn<int>("compType");
    QTest::addColumn<bool>("pdfa");
    QTest::addColumn<int>("bpp");
    // The three arguments of exmodeset in order: mode, langBits, subLang.
    QTest::addColumn<QList<qint64>>("modeArgs");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("profile");
    QTest::addColumn<int>("pixelType");

    // Language 11 is set here as in the next row, but with recognition off both language values
    // must be 0.
    QTest::newRow("OCR off ignores the language") << false << 11 << 1 << 0 << false << 24
                                                  << QList<qint64>{0, 0, 0} << 100 << 497 << 136;
    QTest::newRow("Russian") << true << 11 << 2 << 0 << false << 8 << QList<qint64>{0, 8, 3} << 75 << 497 << 8;
    // Sets PDF/A and compression type 1 together, and expects mode 2 and profile 1008 where the
    // other rows have 0 and 497.
    QTest::newRow("Traditional Chinese, high compression, PDF/A")
        << true << 9 << 3 << 1 << true << 1 << QList<qint64>{2, 4, 256} << 50 << 1008 << 33;
    // A 32-bit page is announced with the same pixel type, 136, as a 24-bit one.
    QTest::newRow("Turkish") << true << 12 << 4 << 0 << false << 32 << QList<qint64>{0, 8192, 5} << 25 << 497 << 136;
    QTest::newRow("language code outside the set is English, level 0 quality 1")
        << true << 13 << 0 << 0 << false << 24 << QList<qint64>{0, 2, 0} << 1 << 497 << 136;
    // Levels 1 to 4 give the qualities 100, 75, 50 and 25. Level 5 lies above that range, as level
    // 0 lies below it, and both end at 1.
    QTest::newRow("Japanese and English, level 5 quality 1")
        << true << 0 << 5 << 0 << false << 24 << QList<qint64>{0, 3, 0} << 1 << 497 << 136;
}

void TstOutputPdf::valuesPassedToTheLibrary()
{
    QFETCH(bool, ocr);
    QFETCH(int, ocrLang);
    QFETCH(int, compRate);
    QFETCH(int, compType);
    QFETCH(bool, pdfa);
    QFETCH(int, bpp);
    QFETCH(QList<qint64>, modeArgs);
    QFETCH(int, quality);
    QFETCH(int, profile);
    QFETCH(int, pixelType);

    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_PDF);
    o->setIsAddOCR(ocr);
    o->setFileOp_OCRLangType(ocrLang);
    o->setCompRate_PDF(compRate);
    o->setFileOp_CompType(compType);
    o->setIsPDFA(pdfa);
    d.setJob(makeJob({o}));
    d.setState(201);
    auto log = std::make_shared<CallLog>();
    VynPDFPageWriter writer(d, std::make_unique<RecordingFramework>(log));
    VynPageBitmap bitmap(40, 10, bpp);
    // The fractions tell truncating from rounding: 200.7 must arrive as 200, where rounding would
    // give 201.
    QVERIFY(writer.writeToPDF(bitmap, bpp, 40, 10, 200.7f, 150.2f, mDir.filePath("v.pdf"), 0, true));
    // value(0) yields an empty list when the mode was never set, so the check fails instead of
    // reading past the end.
    QCOMPARE(log->modeArgs.value(0), modeArgs);
    QCOMPARE(log->qualities, QList<qint32>{quality});
    QCOMPARE(log->profiles, QList<qint32>{profile});
    // Has to hold before first() is called, which needs a list that is not empty.
    QCOMPARE(log->images.size(), 1);
    const DLBN_PageImage im = log->images.first();
    QCOMPARE(im.pixelType, pixelType);
    QCOMPARE(im.bytesPerRow, VynPageBitmap::bytesPerRowByImgSetting(bpp, 40));
    QCOMPARE(im.xResolution, 200);  // truncated
    QCOMPARE(im.yResolution, 150);
    // The library gets the bitmap's own memory and no copy, so the bitmap must stay alive until
    // the page call returns.
    QCOMPARE(im.pixels, static_cast<const void*>(bitmap.bitmapData()));
}

void TstOutputPdf::tallPageIsCutToTheLimit()
{
    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_PDF)}));
    d.setState(201);
    auto log = std::make_shared<CallLog>();
    VynPDFPageWriter writer(d, std::make_unique<RecordingFramework>(log));
    // One bit per pixel and 8 pixels of width keep a page of 70000 rows small.
    VynPageBitmap bitmap(8, 70000, 1);
    QVERIFY(writer.writeToPDF(bitmap, 1, 8, 70000, 300, 300, mDir.filePath("t.pdf"), 0, true));
    // 70000 rows become 65535 and the remaining 4465 are left out. The image and the rectangle
    // must be cut alike, or the page would be stretched; the width is not touched.
    QCOMPARE(log->images.first().height, 65535);
    QCOMPARE(log->rects.first().height, 65535);
    QCOMPARE(log->rects.first().width, 8);
}

void TstOutputPdf::libraryFailures_data()
{
    QTest::addColumn<int>("modeResult");
    QTest::addColumn<int>("openResult");
    QTest::addColumn<int>("failPage");
    QTest::addColumn<int>("closeResult");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("cause");  // the cause the error names; empty for none
    QTest::addColumn<QString>("calls");
    QTest::addColumn<bool>("isOpen");

    // No open follows a refused mode, so there is no file to close and the PDF does not count as
    // open.
    QTest::newRow("module cannot be loaded: nothing opened")
        << int(DLBN_ERR_LOAD_MODULE) << 0 << -1 << 0 << 0 << "Err_LoadModuleFailed" << "" << "mode" << false;
    QTest::newRow("modes refused") << int(DLBN_ERR_PARAM) << 0 << -1 << 0 << 0 << "Err_PDFInitFault" << ""
                                   << "mode" << false;
    // The open was tried and failed, so no close follows; ENOENT is named as the missing cause.
    QTest::newRow("file cannot be made") << 0 << int(DLBN_ERR_CREATE) << -1 << 0 << ENOENT << "Err_FileCreateFailed"
                                         << "ErrCause_Missing" << "mode open" << false;
    // failPage 1 is the second page: the log shows two pages and then the close, with the error
    // thrown to the caller after it.
    QTest::newRow("page fails: the file is closed first")
        << 0 << 0 << 1 << 0 << ENOSPC << "Err_FileWriteFailed" << "ErrCause_DiskFull" << "mode open page page close"
        << false;
    QTest::newRow("page fails, the library tells no cause")
        << 0 << 0 << 1 << 0 << 0 << "Err_FileWriteFailed" << "" << "mode open page page close" << false;
    // The file's end could not be written: a failed write, not a file that was never open.
    QTest::newRow("close fails to write on the last page")
        << 0 << 0 << -1 << int(DLBN_ERR_WRITE) << EFBIG << "Err_FileWriteFailed" << "ErrCause_FileTooLarge"
        << "mode open page page page close" << true;
    // A close that finds no file has an error name of its own and no cause. As in the row before,
    // the delegate still reports the PDF as open after a failed close.
    QTest::newRow("close finds no open file on the last page")
        << 0 << 0 << -1 << int(DLBN_ERR_NOT_OPEN) << 0 << "Err_PDFNotOpen" << ""
        << "mode open page page page close" << true;
}

void TstOutputPdf::libraryFailures()
{
    QFETCH(int, modeResult);
    QFETCH(int, openResult);
    QFETCH(int, failPage);
    QFETCH(int, closeResult);
    QFETCH(int, systemError);
    QFETCH(QString, error);
    QFETCH(QString, cause);
    QFETCH(QString, calls);
    QFETCH(bool, isOpen);

    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_PDF)}));
    d.setState(201);
    auto log = std::make_shared<CallLog>();
    log->modeResult = modeResult;
    log->openResult = openResult;
    log->failPage = failPage;
    log->closeResult = closeResult;
    log->systemError = systemError;
    VynPDFPageWriter writer(d, std::make_unique<RecordingFramework>(log));
    VynPageBitmap bitmap(16, 16, 24);
    QString got;
    QVariantMap info;
    // Stops at the first error, so the log ends with the calls that belong to it. The third page,
    // i == 2, is the last one and brings the close.
    for (int i = 0; i < 3 && got.isEmpty(); ++i) {
        try {
            writer.writeToPDF(bitmap, 24, 16, 16, 300, 300, mDir.filePath("f.pdf"), i, i == 2);
        } catch (const VynException& e) {
            got = e.name();
            info = e.userInfo();
        }
    }
    QCOMPARE(got, error);
    // Without a cause the error must carry an empty map, not the key with an empty text.
    const QVariantMap named = cause.isEmpty() ? QVariantMap() : QVariantMap{{QStringLiteral("ErrInfo_Cause"), cause}};
    QCOMPARE(info, named);
    QCOMPARE(log->calls.join(' '), calls);
    QCOMPARE(d.isOpenPDF(), isOpen);
}

void TstOutputPdf::closeWithoutOpenFileCallsNothing()
{
    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_PDF)}));
    auto log = std::make_shared<CallLog>();
    VynPDFPageWriter writer(d, std::make_unique<RecordingFramework>(log));
    // 0 is the answer for success: closing with nothing open is not an error, and the finish may
    // ask for it without knowing whether a file is open.
    QCOMPARE(writer.closePDF(), 0);
    writer.checkClosePDF();
    QVERIFY(log->calls.isEmpty());
}

// The finish comes while the writer of the last scanned page is still in the library: the
// file is closed after that page, not before it.
void TstOutputPdf::closeWaitsForRunningWriter()
{
    QTemporaryDir raw;
    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_PDF)}));
    d.setState(101);
    const QImage img = drawPage(64, 64, 1);
    d.addPage(makeRawPage(raw.path(), 0, img, 24));
    d.addPage(makeRawPage(raw.path(), 1, img, 24));
    auto log = std::make_shared<CallLog>();
    VynOutputCntlr cntlr(d, std::make_unique<RecordingFramework>(log));
    // Written without delay, so the file is open before the slow page starts.
    cntlr.readImgFileForJobScn({0, d.imgInfoAtIndex(0)});
    // Set between the pages, while no other thread is running, so just the second page is slow.
    log->pageDelayMs = 400;
    // Set by the writer thread and polled by the main thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        cntlr.readImgFileForJobScn({1, d.imgInfoAtIndex(1)});
        done = true;
    });
    // Waits until the second page has entered the controller. Calling the finish earlier could
    // close the file before that page and would test nothing.
    QTRY_COMPARE(d.readImgFileForJobScnCount(), 1);
    cntlr.checkClosePDF();
    // This wait keeps the event loop running, which a bare join would not; by the time of the join
    // the thread has nothing left to do.
    QTRY_VERIFY(done.load());
    writer.join();
    // The second page is logged at the end of its 400 ms, so this order shows that the close
    // waited for it.
    QCOMPARE(log->calls.join(' '), QStringLiteral("mode open page page close"));
    QVERIFY(!d.wasCalledOffMain());
}

// The library's close waits for the text of the last pages while they are being recognised;
// the finish on the main thread goes on serving its queued steps meanwhile.
void TstOutputPdf::slowCloseLeavesTheMainThreadServing()
{
    QTemporaryDir raw;
    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_PDF)}));
    d.setState(101);
    d.addPage(makeRawPage(raw.path(), 0, drawPage(64, 64, 1), 24));
    auto log = std::make_shared<CallLog>();
    std::atomic<bool> served{false};
    bool servedDuringClose = false;
    // Waits in steps of 10 ms for the timer on the main thread, for 5 seconds at most. If the
    // close ran on the main thread itself, the timer could not fire, and the loop would run out
    // with servedDuringClose false.
    log->onClose = [&] {
        for (int waited = 0; waited < 5000 && !served; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        servedDuringClose = served;
    };
    VynOutputCntlr cntlr(d, std::make_unique<RecordingFramework>(log));
    cntlr.readImgFileForJobScn({0, d.imgInfoAtIndex(0)});
    // Queued before the finish, but it fires only when the main thread handles events, so it can
    // be served during the close only if checkClosePDF keeps handling them.
    QTimer::singleShot(0, [&] { served = true; });
    cntlr.checkClosePDF();
    // Read after checkClosePDF has returned, when the hook has already stored its answer.
    QVERIFY(servedDuringClose);
    QCOMPARE(log->calls.join(' '), QStringLiteral("mode open page close"));
    QVERIFY(!d.isOpenPDF());
}

void TstOutputPdf::realFiles_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("splitEvery");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("files");

    QTest::newRow("colour JPEG, one file") << 24 << 0 << "jpeg" << 1;
    QTest::newRow("colour with an unused byte") << 32 << 0 << "jpeg" << 1;
    QTest::newRow("grey JPEG") << 8 << 0 << "jpeg" << 1;
    // Three pages split every 2 make two files, with two pages and one.
    QTest::newRow("bilevel CCITT, split every 2") << 1 << 2 << "ccitt" << 2;
}

// The whole output run of state 201 on raw pages: the files pass qpdf, have their pages at
// the page size of the resolution, and hold images of the right kind.
void TstOutputPdf::realFiles()
{
    QFETCH(int, bpp);
    QFETCH(int, splitEvery);
    QFETCH(QString, encoding);
    QFETCH(int, files);

    QTemporaryDir raw;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_PDF);
    o->setFileOp_MultiType_PDF(splitEvery ? OutputModel::Multi_PartPage : OutputModel::Multi_AllPage);
    o->setMultiPageNum_PDF(splitEvery);
    d.setJob(makeJob({o}));
    d.setState(201);
    // 850 x 1100 pixels at 100 dpi are 8.5 x 11 inches; at 72 points an inch that is the 612 x 792
    // pts looked for below.
    for (int i = 0; i < 3; ++i)
        d.addPage(makeRawPage(raw.path(), i, drawPage(850, 1100, i + 1), bpp, 100.0f));
    VynOutputCntlr cntlr(d);
    runOnWorker([&] { cntlr.readImgFiles(); });
    QCOMPARE(d.errors(), QStringList());
    QCOMPARE(d.states(), QList<int>{202});
    const QStringList written = o->writeFilePathArray();
    QCOMPARE(written.size(), files);
    int pages = 0;
    for (const QString& pdf : written) {
        // Starts at -1 so that a result which was never filled in does not pass for the 0 of a
        // successful check.
        int code = -1;
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &code);
        QCOMPARE(code, 0);
        const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+612 x 792 pts"))), qPrintable(info));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
        // Added up over the files, 2 + 1 in the split row. Without a match the captured text is
        // empty and counts as 0, so the sum falls short and the test fails.
        pages += m.captured(1).toInt();
        const QString images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
        // The spaces around the name make it match a whole column of the list and not a part of
        // another word.
        QVERIFY2(images.contains(QStringLiteral(" ") + encoding + QStringLiteral(" ")), qPrintable(images));
    }
    QCOMPARE(pages, 3);
    // The progress text of each page, from the bundle's strings.
    QCOMPARE(d.progressTexts().size(), 3);
    QVERIFY2(d.progressTexts().last().contains(QLatin1String("3")), qPrintable(d.progressTexts().last()));
    // A percent sign left in the text would be a placeholder that was not filled in.
    QVERIFY(!d.progressTexts().last().contains(QLatin1String("%")));
}

void TstOutputPdf::pdfaAndRecognizedText()
{
    QTemporaryDir raw;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_PDF);
    o->setIsPDFA(true);
    o->setIsAddOCR(true);
    o->setFileOp_OCRLangType(2);
    d.setJob(makeJob({o}));
    d.setState(201);
    // These words are drawn into the page as pixels. The raw page carries no text, so finding them
    // in the PDF means that they were recognised.
    const QStringList words{QStringLiteral("Invoice"), QStringLiteral("Harbour"), QStringLiteral("Lantern")};
    // At 150 dpi this is again a page of 8.5 x 11 inches, with more pixels for the letters than
    // the 100 dpi pages above.
    d.addPage(makeRawPage(raw.path(), 0, drawPage(1275, 1650, 1, words), 24, 150.0f));
    VynOutputCntlr cntlr(d);
    runOnWorker([&] { cntlr.readImgFiles(); });
    QCOMPARE(d.errors(), QStringList());
    // value(0) gives an empty path when nothing was written, so the test fails at the qpdf check
    // and does not crash.
    const QString pdf = o->writeFilePathArray().value(0);
    int code = -1;
    runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &code);
    QCOMPARE(code, 0);
    const QString meta = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), pdf});
    // pdfaid:part is the metadata property by which a PDF declares the PDF/A part it follows.
    QVERIFY2(meta.contains(QStringLiteral("pdfaid:part")), qPrintable(meta));
    // The dash sends the text to standard output, where runTool picks it up, instead of into a
    // file beside the PDF.
    const QString text = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // The words are looked for one by one, so their order and the line breaks between them do not
    // matter.
    for (const QString& w : words)
        QVERIFY2(text.contains(w), qPrintable(text));
}

// The application object made here provides the event handling that the zero timer and the QTRY
// checks rely on.
QTEST_MAIN(TstOutputPdf)
#include "tst_outputpdf.moc"
