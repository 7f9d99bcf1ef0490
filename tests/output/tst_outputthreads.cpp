// Page loading and the two thread entries: raw and edited page files, the pixel
// preparation per format, pages written in page order whatever thread wakes first, the
// reports to the controller, and what a failing page writer does to the scan.
#include "OutputTestDelegate.h"

#include <VynOutputCntlr.h>
#include <VynPageLoader.h>

#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

using namespace outputtest;

namespace {

// Runs fn and gives back the name of the VynException it threw, or a null string when it returned
// normally. Tables can therefore write "" for success, since QString compares null and empty as
// equal. An exception of another type is not caught here and passes on to the caller.
QString errorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const VynException& e) {
        return e.name();
    }
    return QString();
}

// Gives the width of each page in file order, so a test that gives its pages different widths can
// read the page order off the finished file. A file that cannot be opened gives an empty list,
// which no expected list of widths matches.
QList<int> tiffPageWidths(const QString& path)
{
    QList<int> widths;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return widths;
    // TIFFOpen has already read the first directory, so its width is taken before the first step
    // onwards. TIFFReadDirectory gives 0 after the last page and ends the loop.
    do {
        uint32_t w = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        widths << int(w);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return widths;
}

// An uncompressed 8-bit grey TIFF as page editing leaves it, white-is-one photometric.
void writeEditedPage(const QString& path, int w, int h, uint8_t value)
{
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // One strip holds the whole image, so the single write to strip 0 below is complete: a 33 by
    // 21 page is 693 bytes.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<uint8_t> rows(size_t(w) * h, value);
    TIFFWriteEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size()));
    TIFFClose(t);
}

}  // namespace

class TstOutputThreads : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pageSources_data();
    void pageSources();
    void shortRawFileKeepsZeroRows();
    void pixelPreparation_data();
    void pixelPreparation();
    void preparedOnTheWayIn_data();
    void preparedOnTheWayIn();
    void writersKeepPageOrder();
    void lastWriterAfterTheTransferReports103();
    void cancelledWriterWithBadPairWritesNothing();
    void failingWriterCancelsScanAndKeepsPages();
    void failingWriterOnMainScreenShowsNothing();
    void outputRunEdgeCases_data();
    void outputRunEdgeCases();
    void scanFinishWaitIsWoken();

private:
    QTemporaryDir mDir;
};

// QtTest runs this slot before the tests and runs none of them if it fails, so later code can rely
// on mDir and on the temporary folder.
void TstOutputThreads::initTestCase()
{
    QVERIFY(mDir.isValid());
    QVERIFY(VynUtilsMethod::createTmpFolder());
}

// An empty error means that the page must load, and only then are width and bpp compared. The
// zeros in the failing rows are placeholders that nothing reads.
void TstOutputThreads::pageSources_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bpp");

    QTest::newRow("raw page") << "raw" << "" << 40 << 24;
    // The edited file is 33 pixels wide at 8 bits and the raw page 40 at 24, so the two numbers
    // tell which of the files was loaded.
    QTest::newRow("edited file wins even with the raw file gone") << "edited" << "" << 33 << 8;
    QTest::newRow("raw file gone: stop without a message") << "gone" << "NoErr_OnlyThrow" << 0 << 0;
    QTest::newRow("no page record") << "norecord" << "NoErr_OnlyThrow" << 0 << 0;
    QTest::newRow("raw file of 0 bytes") << "empty" << "Err_FileDecodeFailed" << 0 << 0;
    QTest::newRow("a depth the writers do not take") << "depth16" << "Err_FileDecodeFailed" << 0 << 0;
    QTest::newRow("edited file unreadable") << "badedit" << "Err_MemFullError" << 0 << 0;
}

// Sets up one page record per row, damages it as kind says, and loads page 0 through the
// controller. The record is altered before it is added, and for "norecord" it is not added at all,
// so index 0 then points at nothing.
void TstOutputThreads::pageSources()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QFETCH(int, width);
    QFETCH(int, bpp);

    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_PNG)}));
    const QImage img = drawPage(40, 30, 1);
    const QByteArray empty;
    auto page = makeRawPage(mDir.path(), 7, img, kind == QLatin1String("depth16") ? 16 : 24, 300.0f,
                            kind == QLatin1String("empty") ? &empty : nullptr);
    // Both edited kinds point the record at dstImg_7. "badedit" only creates that file by opening
    // it for writing, which leaves 0 bytes and thus no TIFF header to read.
    if (kind == QLatin1String("edited") || kind == QLatin1String("badedit")) {
        const QString edited = mDir.filePath(QStringLiteral("dstImg_7"));
        if (kind == QLatin1String("edited"))
            writeEditedPage(edited, 33, 21, 200);
        else
            QFile(edited).open(QIODevice::WriteOnly);
        page->setImgInfo_DstImagePath(edited);
        // With the raw file gone, a page that loads can only have come from the edited file, and a
        // broken edited file has nothing to fall back on.
        QFile::remove(page->imgInfo_TmpImagePath());
    }
    if (kind == QLatin1String("gone"))
        QFile::remove(page->imgInfo_TmpImagePath());
    if (kind != QLatin1String("norecord"))
        d.addPage(page);

    VynOutputCntlr cntlr(d);
    VynPageLoader::Geometry g;
    std::unique_ptr<VynPageBitmap> bitmap;
    QCOMPARE(errorOf([&] { bitmap = cntlr.imageRepByIndex(0, &g); }), error);
    if (error.isEmpty()) {
        QVERIFY(bitmap);
        QCOMPARE(g.width, width);
        QCOMPARE(g.bpp, bpp);
        QCOMPARE(g.xRes, 300.0f);
    }
    // The rows share mDir and use the same name, so the edited file is taken away before the next
    // row. Where a row made none, the removal just returns false.
    QFile::remove(mDir.filePath(QStringLiteral("dstImg_7")));
}

// The raw file holds 16 of the 32 bytes that an 8 by 4 grey page needs. The load must succeed at
// full height: the last byte of row 1 comes from the file as 0xFF, and row 2 is zero from its
// first byte on.
void TstOutputThreads::shortRawFileKeepsZeroRows()
{
    OutputTestDelegate d;
    const QImage white = [] {
        QImage i(8, 4, QImage::Format_RGB888);
        i.fill(Qt::white);
        return i;
    }();
    const QByteArray twoRows(2 * 8, char(0xFF));
    d.addPage(makeRawPage(mDir.path(), 8, white, 8, 300.0f, &twoRows));
    VynOutputCntlr cntlr(d);
    VynPageLoader::Geometry g;
    const std::unique_ptr<VynPageBitmap> bitmap = cntlr.imageRepByIndex(0, &g);
    QCOMPARE(g.height, 4);
    QCOMPARE(bitmap->row(1)[7], uint8_t(0xFF));
    QCOMPARE(bitmap->row(2)[0], uint8_t(0));
    QCOMPARE(bitmap->row(3)[7], uint8_t(0));
    // A negative index is an error with a name of its own, unlike an index without a page record,
    // which stops with NoErr_OnlyThrow in pageSources.
    QCOMPARE(errorOf([&] { cntlr.imageRepByIndex(-1, &g); }), QStringLiteral("Err_UnknownError"));
}

// The format column uses the numbers 0 PDF, 1 TIFF, 2 JPEG and 3 PNG, as the row names show. Rows
// that stay unchanged matter as much as the others: they pin down which pairs of depth and format
// the steps must leave alone.
void TstOutputThreads::pixelPreparation_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const QByteArray bilevel("\x81\x40\x0F\xC0", 4);  // two rows of 10 pixels, padding bits set
    // Each byte of bilevel with all its bits flipped: 81 gives 7E, 40 gives BF, 0F gives F0 and C0
    // gives 3F. A row of 10 pixels has 6 padding bits in its second byte, and those flip as well.
    const QByteArray inverted("\x7E\xBF\xF0\x3F", 4);
    const QByteArray rgb("\x01\x02\x03\x04\x05\x06", 6);
    QTest::newRow("bilevel PDF: every byte, padding too") << 1 << 0 << bilevel << inverted;
    QTest::newRow("bilevel TIFF") << 1 << 1 << bilevel << inverted;
    QTest::newRow("bilevel PNG stays") << 1 << 3 << bilevel << bilevel;
    QTest::newRow("bilevel JPEG stays") << 1 << 2 << bilevel << bilevel;
    QTest::newRow("24-bit PDF: blue first") << 24 << 0 << rgb << QByteArray("\x03\x02\x01\x06\x05\x04", 6);
    QTest::newRow("24-bit TIFF stays") << 24 << 1 << rgb << rgb;
    QTest::newRow("32-bit PDF keeps its order") << 32 << 0 << QByteArray("\x01\x02\x03\x00", 4)
                                                << QByteArray("\x01\x02\x03\x00", 4);
    QTest::newRow("grey PDF stays") << 8 << 0 << rgb << rgb;
}

void TstOutputThreads::pixelPreparation()
{
    QFETCH(int, bpp);
    QFETCH(int, format);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const int rowBytes = bpp == 1 ? 2 : bpp == 24 ? 6 : bpp == 32 ? 4 : 6;
    const int width = bpp == 1 ? 10 : bpp == 24 ? 2 : bpp == 32 ? 1 : 6;
    const int height = before.size() / rowBytes;
    VynPageBitmap bitmap(width, height, bpp);
    // Proves that the bitmap adds no bytes to its rows, so the copy below fills it exactly and the
    // comparison at the end covers the whole of it.
    QCOMPARE(int(bitmap.byteCount()), before.size());
    memcpy(bitmap.bitmapData(), before.constData(), size_t(before.size()));
    // Both steps run for every row of the table, so each of them must also recognise the input
    // that belongs to the other and leave it as it is.
    VynPageLoader::reversalImageBW(bitmap, bpp, width, height, format);
    VynPageLoader::conversionRGBToBGRImage(bitmap, bpp, width, height, format);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bitmap.bitmapData()), before.size()), after);
}

void TstOutputThreads::preparedOnTheWayIn_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("shortBy");  // bytes the raw file lacks

    QTest::newRow("24-bit PDF") << 24 << 0 << 0;
    // At 4500 bytes a row the page has 4950000 bytes. Without 1000001 of them 3949999 are left,
    // which is 1316666 whole pixels and one byte, so the blue-first swap meets a pixel that is
    // only partly in the file.
    QTest::newRow("24-bit PDF, file ends inside a pixel") << 24 << 0 << 1000001;
    QTest::newRow("24-bit TIFF") << 24 << 1 << 0;
    QTest::newRow("bilevel TIFF, short file") << 1 << 1 << 777;
    QTest::newRow("bilevel PDF") << 1 << 0 << 0;
    QTest::newRow("bilevel PNG") << 1 << 3 << 5;
    QTest::newRow("grey PDF, short file") << 8 << 0 << 4099;
}

// A page big enough to be read in several parts comes out of the loader's own preparation
// exactly as the two preparation steps leave it.
void TstOutputThreads::preparedOnTheWayIn()
{
    QFETCH(int, bpp);
    QFETCH(int, format);
    QFETCH(int, shortBy);
    QTemporaryDir raw;
    const int width = bpp == 1 ? 16000 : 1500, height = bpp == 1 ? 3000 : 1100;
    QByteArray bytes(VynPageBitmap::bytesPerRowByImgSetting(bpp, width) * height - shortBy, '\0');
    // A fixed pattern whose neighbouring bytes differ, so bytes lost, doubled or swapped at the
    // seam between two parts show in the comparison. It is the same in each run.
    for (qsizetype k = 0; k < bytes.size(); ++k)
        bytes[k] = char((k * 2654435761u) >> 11);
    OutputTestDelegate d;
    QImage geometry(width, height, QImage::Format_Mono);
    d.addPage(makeRawPage(raw.path(), 0, geometry, bpp, 300.0f, &bytes));
    VynOutputCntlr cntlr(d);
    VynPageLoader::Geometry g;
    // The same page is loaded twice. With a format the loader prepares it while reading; without
    // one it comes back untouched and the two steps, which pixelPreparation checks by themselves,
    // are applied here to the complete page.
    const std::unique_ptr<VynPageBitmap> prepared = cntlr.imageRepByIndex(0, &g, format);
    const std::unique_ptr<VynPageBitmap> plain = cntlr.imageRepByIndex(0, &g);
    VynPageLoader::reversalImageBW(*plain, g.bpp, g.width, g.height, format);
    VynPageLoader::conversionRGBToBGRImage(*plain, g.bpp, g.width, g.height, format);
    QCOMPARE(prepared->byteCount(), plain->byteCount());
    QVERIFY(memcmp(prepared->bitmapData(), plain->bitmapData(), plain->byteCount()) == 0);
    // The rows the file does not cover, prepared as zero rows are.
    if (shortBy) {
        // Missing bytes count as zero before the preparation. Inverting turns them into 0xFF for
        // bilevel PDF and TIFF, while bilevel PNG is not inverted and swapping the colours of a
        // zero pixel changes nothing.
        const uint8_t expected = bpp == 1 && format != 3 ? 0xFF : 0x00;
        QCOMPARE(prepared->bitmapData()[prepared->byteCount() - 1], expected);
    }
}

// Writers started in reverse order still append their pages in page order.
void TstOutputThreads::writersKeepPageOrder()
{
    QTemporaryDir raw;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_TIFF);
    d.setJob(makeJob({o}));
    d.setState(101);
    d.setFinishScan(false);
    // The widths run 64, 72 and so on up to 104. As no two pages share one, the widths read back
    // from the file give the order in which the pages were appended.
    QList<int> widths;
    for (int i = 0; i < 6; ++i) {
        widths << 64 + 8 * i;
        d.addPage(makeRawPage(raw.path(), i, drawPage(widths.last(), 48, i + 1), 1));
    }
    VynOutputCntlr cntlr(d);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int i = 5; i >= 0; --i)
        threads.emplace_back([&, i] {
            cntlr.readImgFileForJobScn({i, d.imgInfoAtIndex(i)});
            ++done;
        });
    // QTRY_COMPARE keeps handling events while it waits. Joining at once would block the main
    // thread, and reports that the writers pass to it could not be served, so the threads are
    // joined only after all six have counted themselves done.
    QTRY_COMPARE(done.load(), 6);
    for (auto& t : threads)
        t.join();
    QCOMPARE(d.errors(), QStringList());
    QCOMPARE(d.pagesInLockOrder(), (QList<int>{0, 1, 2, 3, 4, 5}));
    QCOMPARE(tiffPageWidths(o->writeFilePathArray().value(0)), widths);
    QCOMPARE(d.countWritedFile(), 6);
    QCOMPARE(d.previews(), (QList<int>{0, 1, 2, 3, 4, 5}));
    QCOMPARE(d.readImgFileForJobScnCount(), 0);
    QCOMPARE(d.states(), QList<int>());  // the transfer has not ended: nothing to report yet
    QVERIFY(!d.wasCalledOffMain());
}

// State 102 alone does not make a writer report. Page 0 finishes before the delegate knows the
// last index and stays silent; page 1 finishes after it and must report 103 exactly once.
void TstOutputThreads::lastWriterAfterTheTransferReports103()
{
    QTemporaryDir raw;
    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_JPEG)}));
    d.setState(102);
    for (int i = 0; i < 2; ++i)
        d.addPage(makeRawPage(raw.path(), i, drawPage(32, 32, i), 24));
    VynOutputCntlr cntlr(d);
    runOnWorker([&] { cntlr.readImgFileForJobScn({0, d.imgInfoAtIndex(0)}); });
    QCOMPARE(d.states(), QList<int>());
    d.setFinScanLastIndex(true);  // the transfer has ended after page 1
    runOnWorker([&] { cntlr.readImgFileForJobScn({1, d.imgInfoAtIndex(1)}); });
    QCOMPARE(d.states(), QList<int>{103});
}

// The pair has no page record, which makes a writer fail in failingWriterOnMainScreenShowsNothing.
// Here the cancel flag is already set, so the writer must leave before the bad pair counts: no
// error, no state and no cancelled driver.
void TstOutputThreads::cancelledWriterWithBadPairWritesNothing()
{
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_PDF);
    d.setJob(makeJob({o}));
    d.setState(101);
    d.setIsWriteFileCancel(true);
    VynOutputCntlr cntlr(d);
    runOnWorker([&] { cntlr.readImgFileForJobScn({3, nullptr}); });
    // One writer did enter, and the count below is back at 0, so the early way out also undoes its
    // own counting.
    QCOMPARE(d.maxWriters(), 1);
    QCOMPARE(d.readImgFileForJobScnCount(), 0);
    QCOMPARE(d.errors(), QStringList());
    QCOMPARE(d.states(), QList<int>());
    QCOMPARE(d.cancelDriverCount(), 0);
    QVERIFY(o->writeFilePathArray().isEmpty());
}

// Page 3 of five cannot be read while the scan runs: the driver is cancelled, the writer
// waits for the end of the scan, the error shows, 104 is reported, the pages all stay and
// the output counts as failed, so that the next finish writes them all again.
void TstOutputThreads::failingWriterCancelsScanAndKeepsPages()
{
    QTemporaryDir raw;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_PDF);
    d.setJob(makeJob({o}));
    d.setState(101);
    // The scan is still running when page 3 fails, which forces the failing writer into its wait
    // until onCancelDriver has ended the scan.
    d.setFinishScan(false);
    const QByteArray empty;
    for (int i = 0; i < 5; ++i)
        d.addPage(makeRawPage(raw.path(), i, drawPage(48, 48, i), 24, 300.0f, i == 3 ? &empty : nullptr));
    VynOutputCntlr cntlr(d);
    const QString firstFolder = cntlr.remakeTmpDirForSendPlugin();
    QVERIFY(VynOutputCntlr::isOutputTmpFolder(firstFolder));
    // The end of the scan comes from another thread and 50 ms late, so the cancel call returns
    // while the scan still runs. The flag is set before the notification, because a waiter that
    // wakes checks the flag.
    d.onCancelDriver = [&] {
        // The driver ends the scan some time after the cancel.
        std::thread([&] {
            QThread::msleep(50);
            d.setFinishScan(true);
            cntlr.notifyScanStateChanged();
        }).detach();
    };
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i)
        threads.emplace_back([&, i] {
            cntlr.readImgFileForJobScn({i, d.imgInfoAtIndex(i)});
            ++done;
        });
    QTRY_COMPARE(done.load(), 5);
    for (auto& t : threads)
        t.join();
    const QString newFolder = o->tmpDirForSendPlugin();
    // Page 4 comes after the failure and must not add a second error, a second cancel or a second
    // 104.
    QCOMPARE(d.errors(), QStringList{QStringLiteral("Err_FileDecodeFailed")});
    QCOMPARE(d.cancelDriverCount(), 1);
    QCOMPARE(d.states(), QList<int>{104});
    QCOMPARE(d.countOfImgInfoDict(), 5);
    QVERIFY(d.isErrInFinalOutput());
    QVERIFY(d.isWriteFileCancel());
    QVERIFY(!d.isOpenPDF());
    // The half-written output is gone: a fresh, empty temporary folder and list.
    QVERIFY(o->writeFilePathArray().isEmpty());
    QVERIFY(!QFileInfo::exists(firstFolder));
    QVERIFY(VynOutputCntlr::isOutputTmpFolder(newFolder));
    QCOMPARE(filesIn(newFolder), QStringList());
    QCOMPARE(d.countWritedFile(), 3);  // page 4 wrote nothing
    QVERIFY(!d.wasCalledOffMain());
}

// The same failure as during a scan, but in state 0: the driver is still cancelled once, while
// neither the error nor a state is reported.
void TstOutputThreads::failingWriterOnMainScreenShowsNothing()
{
    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_PDF)}));
    d.setState(0);
    VynOutputCntlr cntlr(d);
    runOnWorker([&] { cntlr.readImgFileForJobScn({0, nullptr}); });
    QCOMPARE(d.cancelDriverCount(), 1);
    QCOMPARE(d.errors(), QStringList());
    QCOMPARE(d.states(), QList<int>());
}

// A JPEG output writes one file per page, so files shows how far a run came: with a faulty second
// page the list still holds the file of page 0.
void TstOutputThreads::outputRunEdgeCases_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<int>("files");

    QTest::newRow("no pages: delivery follows") << "none" << QList<int>{202} << QStringList() << 0;
    QTest::newRow("last page without resolution: skipped, still reported")
        << "nores" << QList<int>{202} << QStringList() << 1;
    QTest::newRow("raw page gone: stops silently with 204") << "gone" << QList<int>{204} << QStringList() << 1;
    QTest::newRow("raw page of 0 bytes: the error and 204")
        << "empty" << QList<int>{204} << QStringList{QStringLiteral("Err_FileDecodeFailed")} << 1;
    QTest::newRow("page-editing job in a scan state reports 204")
        << "editjob" << QList<int>{204} << QStringList{QStringLiteral("Err_FileDecodeFailed")} << 1;
}

void TstOutputThreads::outputRunEdgeCases()
{
    QFETCH(QString, kind);
    QFETCH(QList<int>, states);
    QFETCH(QStringList, errors);
    QFETCH(int, files);

    QTemporaryDir raw;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_JPEG);
    JobModelPtr job = makeJob({o});
    d.setJob(job);
    d.setState(201);
    // Page 0 is always sound, and the row's fault is put into the second page, so each run has
    // written something before it meets the fault.
    if (kind != QLatin1String("none")) {
        const QByteArray empty;
        d.addPage(makeRawPage(raw.path(), 0, drawPage(32, 32, 0), 24));
        auto second = makeRawPage(raw.path(), 1, drawPage(32, 32, 1), 24, 300.0f,
                                  kind == QLatin1String("empty") || kind == QLatin1String("editjob") ? &empty
                                                                                                    : nullptr);
        if (kind == QLatin1String("nores"))
            second->setImgInfo_XRes(0.0f);
        if (kind == QLatin1String("gone"))
            QFile::remove(second->imgInfo_TmpImagePath());
        // This kind differs from "empty" only in the job flag and in starting from state 103
        // instead of 201. Both must end with the same error and 204.
        if (kind == QLatin1String("editjob")) {
            job->setIsImageProcess(true);
            d.setState(103);
        }
        d.addPage(second);
    }
    VynOutputCntlr cntlr(d);
    runOnWorker([&] { cntlr.readImgFiles(); });
    QCOMPARE(d.states(), states);
    QCOMPARE(d.errors(), errors);
    QCOMPARE(o->writeFilePathArray().size(), files);
}

void TstOutputThreads::scanFinishWaitIsWoken()
{
    OutputTestDelegate d;
    d.setFinishScan(false);
    VynOutputCntlr cntlr(d);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        cntlr.waitToFinishScan();
        returned = true;
    });
    // A pause long enough for the waiter to reach its wait. If it had returned by now, it would
    // not have waited for the scan at all.
    QTest::qWait(150);
    QVERIFY(!returned.load());
    // The flag has to change before the notification. A waiter woken first would still find the
    // scan running and could go back to sleep with nobody left to wake it.
    d.setFinishScan(true);
    cntlr.notifyScanStateChanged();
    QTRY_VERIFY(returned.load());
    waiter.join();

    // A scan that never ends does not hold a waiter past quit.
    d.setFinishScan(false);
    returned = false;
    std::thread second([&] {
        cntlr.waitToFinishScan();
        returned = true;
    });
    QTest::qWait(50);
    QVERIFY(!returned.load());
    // The scan still counts as running here, so only the call to abandon the waits can release
    // this second waiter.
    cntlr.abandonScanWaits();
    QTRY_VERIFY(returned.load());
    second.join();
}

QTEST_MAIN(TstOutputThreads)
#include "tst_outputthreads.moc"
