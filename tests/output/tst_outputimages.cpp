// The TIFF, JPEG and PNG page writers: multi-page and split TIFF files read page by page by
// tiffinfo and libtiff, the compression and photometric of each depth, the resolution every
// file carries, and the errors of each writer.
#include "OutputTestDelegate.h"

#include <VynImagePageWriter.h>
#include <VynOutputCntlr.h>
#include <VynTIFFPageWriter.h>

#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <AppModel.h>
#include <Bundle.h>
#include <JobModel.h>

#include <tiffio.h>

#include <sys/stat.h>

using namespace outputtest;

namespace {

// Runs fn and hands back the name of the VynException it threw, or a null string when nothing was
// thrown, so comparing the result with an error name also fails when the writer wrongly succeeds.
// Exceptions of other types pass through to Qt Test. userInfo is written on a throw and otherwise
// left as it was.
QString errorOf(const std::function<void()>& fn, QVariantMap* userInfo = nullptr)
{
    try {
        fn();
    } catch (const VynException& e) {
        if (userInfo)
            *userInfo = e.userInfo();
        return e.name();
    }
    return QString();
}

// The largest file 32-bit TIFF offsets can reach.
constexpr qint64 kTiffFileLimit = 0xFFFFFFFFLL;

// Makes the file claim a size just short of the TIFF limit without writing it: a sparse
// tail after the page it holds. False where the file system would really store the bytes.
bool growToTheLimit(const QString& path, qint64 spare)
{
    // resize works on the closed file by its path and keeps the bytes already there. With spare =
    // 1024 the new size is 4294967295 - 1024 = 4294966271.
    QFile f(path);
    if (!f.resize(kTiffFileLimit - spare))
        return false;
    // st_blocks counts units of 512 bytes whatever the block size of the file system. Less than 64
    // MiB really stored, that is under 131072 units, means the tail is a hole.
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && qint64(st.st_blocks) * 512 < 64 * 1024 * 1024;
}

// Every directory of a TIFF file read by libtiff: its RGBA pixels, or empty images when
// the file does not read.
QList<QImage> readTiffPages(const QString& path)
{
    QList<QImage> pages;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    // An unreadable file gives an empty list, so the callers' check of the page count fails before
    // they look at a page.
    if (!tif)
        return pages;
    do {
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        QImage img(int(w), int(h), QImage::Format_ARGB32);
        std::vector<uint32_t> raster(size_t(w) * h);
        // Top-left orientation puts the first raster row at the top of the page, which lets y * w
        // + x serve both the raster and the QImage. The default of libtiff is a bottom-left
        // origin, which would turn the page upside down.
        if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    // The raster packs its channels in the order of libtiff, not that of QRgb, so
                    // they are taken out with the TIFFGet macros and packed again.
                    const uint32_t p = raster[size_t(y) * w + x];
                    img.setPixel(int(x), int(y), qRgb(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)));
                }
        } else {
            // A page that fails to decode still takes its place as a null image, so the page count
            // stays right and the later pages keep their positions.
            img = QImage();
        }
        // TIFFOpen has already loaded the first directory, hence the do loop: read first, then
        // advance until TIFFReadDirectory finds no further one.
        pages << img;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

// "Compression Scheme" and "Photometric Interpretation" of each directory in tiffinfo.
QStringList tiffinfoFields(const QString& path, const QString& field)
{
    // tiffinfo prints its fields directory by directory, so the values come back in page order,
    // one for each directory that has the field.
    const QString out = runTool(QStringLiteral("tiffinfo"), {path});
    QStringList values;
    // The field name goes into the pattern unescaped, so it must hold no characters special to a
    // regular expression. The capture runs to the end of the line: "Compression Scheme: CCITT
    // Group 4" gives "CCITT Group 4".
    const QRegularExpression re(field + QStringLiteral(":\\s*([^\\n]+)"));
    for (auto it = re.globalMatch(out); it.hasNext();)
        values << it.next().captured(1).trimmed();
    return values;
}

bool isDark(QRgb c)
{
    // Black paper gives 0 and white 255; a limit of 100 leaves room for the small shifts of JPEG
    // compression.
    return qGray(c) < 100;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a _data partner
// once for each row of its table. The tests share mDir and the program's temporary folder, so a
// test uses file names of its own and has to leave the folder in place for the next one.
class TstOutputImages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tiffFilesOfAnOutputRun_data();
    void tiffFilesOfAnOutputRun();
    void bilevelCompressionByHeight_data();
    void bilevelCompressionByHeight();
    void tiffWithoutMultiFolder();
    void tiffPastFourGiBSaysWhichSplitAvoidsIt_data();
    void tiffPastFourGiBSaysWhichSplitAvoidsIt();
    void outputRunKeepsThePagesWhenATiffWouldPassFourGiB();
    void bundleTiffPresetsHoldALongColourJob_data();
    void bundleTiffPresetsHoldALongColourJob();
    void fixBilevelPhotometric_data();
    void fixBilevelPhotometric();
    void jpegAndPngFiles_data();
    void jpegAndPngFiles();
    void jpegOfBilevelPageIsRefused();
    void jpegQualityByLevel_data();
    void jpegQualityByLevel();

private:
    // Removed with its contents when the test object goes.
    QTemporaryDir mDir;
};

void TstOutputImages::initTestCase()
{
    QVERIFY(mDir.isValid());
    // The appended pages of a TIFF pass through work files in this folder. A failed check in
    // initTestCase makes Qt Test skip the remaining test functions, so they do not fail one after
    // the other for the same reason.
    QVERIFY(VynUtilsMethod::createTmpFolder());
}

void TstOutputImages::tiffFilesOfAnOutputRun_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("pages");
    // 0 stands for one file holding all pages; the test turns it into Multi_AllPage and other
    // values into Multi_PartPage.
    QTest::addColumn<int>("splitEvery");
    // The expected page count of each file in writing order: 5 pages split every 3 give {3, 2}.
    QTest::addColumn<QList<int>>("pagesPerFile");
    QTest::addColumn<QString>("compression");
    QTest::addColumn<QString>("photometric");

    QTest::newRow("bilevel, one file") << 1 << 3 << 0 << QList<int>{3} << "CCITT Group 4" << "min-is-white";
    QTest::newRow("bilevel, split every 3: page 4 goes to the second file")
        << 1 << 5 << 3 << QList<int>{3, 2} << "CCITT Group 4" << "min-is-white";
    QTest::newRow("grey, one file") << 8 << 2 << 0 << QList<int>{2} << "None" << "min-is-black";
    QTest::newRow("colour, split every page") << 24 << 2 << 1 << QList<int>{1, 1} << "None" << "RGB color";
    QTest::newRow("colour with an unused byte") << 32 << 2 << 0 << QList<int>{2} << "None" << "RGB color";
}

void TstOutputImages::tiffFilesOfAnOutputRun()
{
    QFETCH(int, bpp);
    QFETCH(int, pages);
    QFETCH(int, splitEvery);
    QFETCH(QList<int>, pagesPerFile);
    QFETCH(QString, compression);
    QFETCH(QString, photometric);

    QTemporaryDir raw;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_TIFF);
    o->setFileOp_MultiType_TIFF(splitEvery ? OutputModel::Multi_PartPage : OutputModel::Multi_AllPage);
    o->setMultiPageNum_TIFF(splitEvery);
    d.setJob(makeJob({o}));
    // 201 is the state of an output run; a run that succeeds is expected to report 202 as its one
    // state change.
    d.setState(201);
    QList<QImage> drawn;
    for (int i = 0; i < pages; ++i) {
        drawn << drawPage(160 + 8 * i, 200, i + 1);  // each page its own width, to tell them apart
        d.addPage(makeRawPage(raw.path(), i, drawn.last(), bpp, 200.0f));
    }
    VynOutputCntlr cntlr(d);
    runOnWorker([&] { cntlr.readImgFiles(); });
    // The errors are compared first, so a failed run shows the name of its error and not just a
    // wrong number of files.
    QCOMPARE(d.errors(), QStringList());
    QCOMPARE(d.states(), QList<int>{202});
    const QStringList files = o->writeFilePathArray();
    QCOMPARE(files.size(), pagesPerFile.size());
    // Counts across the files, not within one: with {3, 2} the first page of the second file is
    // compared with drawn[3].
    int page = 0;
    for (int f = 0; f < files.size(); ++f) {
        QFile file(files[f]);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // "II" is the TIFF mark for little-endian byte order.
        QCOMPARE(file.read(2), QByteArray("II"));
        const QList<QImage> read = readTiffPages(files[f]);
        QCOMPARE(read.size(), pagesPerFile[f]);
        // The expected value is repeated once per page, so a single appended page with another
        // compression makes the lists differ.
        QCOMPARE(tiffinfoFields(files[f], QStringLiteral("Compression Scheme")),
                 QStringList(QVector<QString>(pagesPerFile[f], compression).toList()));
        QCOMPARE(tiffinfoFields(files[f], QStringLiteral("Photometric Interpretation")),
                 QStringList(QVector<QString>(pagesPerFile[f], photometric).toList()));
        const QStringList res = tiffinfoFields(files[f], QStringLiteral("Resolution"));
        // tiffinfo prints the unit after the two numbers, so only the start of the text is
        // compared. The first directory stands for the file here.
        QVERIFY2(!res.isEmpty() && res.first().startsWith(QLatin1String("200, 200")), qPrintable(res.join('|')));
        for (const QImage& img : read) {
            QVERIFY(!img.isNull());
            // The widths run 160, 168, 176 and so on, so a page that is lost, repeated or out of
            // order shows up here.
            QCOMPARE(img.width(), drawn[page].width());
            // The black block stays black and the paper white: the inverted rows and the
            // declared photometric agree.
            QVERIFY(isDark(img.pixel(drawn[page].width() / 12 + 2, 200 * 3 / 4 + 2)));
            QVERIFY(!isDark(img.pixel(2, 2)));
            ++page;
        }
    }
    // The loop checks the pages it finds; this makes sure that it went through as many as were put
    // in.
    QCOMPARE(page, pages);
    // The work files of the appended pages are gone.
    QCOMPARE(filesIn(VynUtilsMethod::createAndMultiFolderPath()), QStringList());
}

void TstOutputImages::bilevelCompressionByHeight_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("compression");
    // The two rows sit on either side of the switch: up to 10000 rows a bilevel page is Group 4,
    // from 10001 on it is Group 3.
    QTest::newRow("10000 rows") << 10000 << "CCITT Group 4";
    QTest::newRow("10001 rows") << 10001 << "CCITT Group 3";
}

void TstOutputImages::bilevelCompressionByHeight()
{
    QFETCH(int, height);
    QFETCH(QString, compression);
    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_TIFF)}));
    VynTIFFPageWriter writer(d);
    // The height alone decides the compression, so 16 pixels of width are enough and keep the
    // bitmap small.
    VynPageBitmap bitmap(16, height, 1);
    const QString path = mDir.filePath(QStringLiteral("h%1.tiff").arg(height));
    // Index 0 starts a new file at the given path, so the function that finds the path of an
    // existing file is not needed and stays empty.
    QVERIFY(writer.writeToTIFF(bitmap, 1, 300, 300, path, 0, true, {}));
    QCOMPARE(tiffinfoFields(path, QStringLiteral("Compression Scheme")), QStringList{compression});
}

void TstOutputImages::tiffWithoutMultiFolder()
{
    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_TIFF)}));
    VynTIFFPageWriter writer(d);
    VynPageBitmap bitmap(16, 16, 8);
    const QString first = mDir.filePath(QStringLiteral("m.tiff"));
    // The first page goes straight to its path and is marked as not the last, which leaves the
    // file waiting for another page.
    QVERIFY(writer.writeToTIFF(bitmap, 8, 300, 300, first, 0, false, {}));
    // Takes away the place for the work file of the page to be appended, so the next write has to
    // fail.
    VynUtilsMethod::removeTmpFolder();
    const QString error =
        errorOf([&] { writer.writeToTIFF(bitmap, 8, 300, 300, QString(), 1, true, [&](int) { return first; }); });
    // The folder is put back before the results are compared: a failing check returns from the
    // function at once, and the tests that follow would then run without the folder.
    QVERIFY(VynUtilsMethod::createTmpFolder());
    QCOMPARE(error, QStringLiteral("Err_FileCreateFailed"));
    // The failed append leaves the existing file readable with its one page.
    QCOMPARE(readTiffPages(first).size(), 1);
}

void TstOutputImages::tiffPastFourGiBSaysWhichSplitAvoidsIt_data()
{
    QTest::addColumn<int>("splitEvery");  // 0: all pages in one file
    QTest::addColumn<int>("index");       // of the page that no longer fits
    QTest::addColumn<int>("pagesPerFile");
    QTest::newRow("all pages in one file, page 164") << 0 << 163 << 163;
    // Index 363 with a split of 200 lies in the second file, which starts at index 200, so 363 -
    // 200 = 163 pages fit, the same answer as for one file and index 163.
    QTest::newRow("a new file every 200 pages, page 364") << 200 << 363 << 163;
}

// A page that would take its file past 4 GiB: the writer says which split avoids it, and
// the file keeps the pages it has.
void TstOutputImages::tiffPastFourGiBSaysWhichSplitAvoidsIt()
{
    QFETCH(int, splitEvery);
    QFETCH(int, index);
    QFETCH(int, pagesPerFile);
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_TIFF);
    o->setFileOp_MultiType_TIFF(splitEvery ? OutputModel::Multi_PartPage : OutputModel::Multi_AllPage);
    o->setMultiPageNum_TIFF(std::max(1, splitEvery));
    d.setJob(makeJob({o}));
    VynTIFFPageWriter writer(d);
    VynPageBitmap bitmap(64, 64, 24);
    const QString file = mDir.filePath(QStringLiteral("large%1.tiff").arg(splitEvery));
    // Integer division finds the file of the page: for index 363 and a split of 200, 363 / 200 = 1
    // is the file number and 1 * 200 = 200 the index of its first page.
    const int firstOfFile = splitEvery ? index / splitEvery * splitEvery : 0;
    const int fileNumber = splitEvery ? index / splitEvery : 0;
    // One real page is enough. The writer is told the later index in the next call, so the 163 it
    // must answer follows from the index and not from the pages in the file.
    QVERIFY(writer.writeToTIFF(bitmap, 24, 300, 300, file, firstOfFile, false, {}));
    // The next page has 64 * 64 * 3 = 12288 bytes of uncompressed pixels and cannot fit into the
    // 1024 bytes left.
    if (!growToTheLimit(file, 1024))
        QSKIP("no sparse files here: the test would write 4 GB");
    // Kept to show that the refused page neither lengthened the file nor cut it short.
    const qint64 claimed = QFileInfo(file).size();

    QVariantMap info;
    const QString error = errorOf(
        [&] {
            // The path argument is empty because the page belongs to a file that exists already.
            // The function answers for the expected file number alone, so asking for a wrong one
            // does not lead to the file.
            writer.writeToTIFF(bitmap, 24, 300, 300, QString(), index, false,
                               [&](int k) { return k == fileNumber ? file : QString(); });
        },
        &info);
    QCOMPARE(error, QStringLiteral("Err_TIFFAddPage"));
    QCOMPARE(info.value(QString::fromLatin1(VynTIFFPageWriter::kErrInfo_TIFFPagesPerFileKey)).toInt(), pagesPerFile);
    QCOMPARE(QFileInfo(file).size(), claimed);
    // The sparse tail does not disturb the reading: libtiff follows the offsets from the header
    // and never looks at the bytes behind the last directory.
    QCOMPARE(readTiffPages(file).size(), 1);
    QCOMPARE(filesIn(VynUtilsMethod::createAndMultiFolderPath()), QStringList());
    QFile::remove(file);
}

// The output run of a job whose TIFF would pass 4 GiB: the error names the split that
// avoids it, and every page stays for the next finish.
void TstOutputImages::outputRunKeepsThePagesWhenATiffWouldPassFourGiB()
{
    QTemporaryDir raw;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_TIFF);
    d.setJob(makeJob({o}));
    d.setState(201);
    for (int i = 0; i < 2; ++i)
        d.addPage(makeRawPage(raw.path(), i, drawPage(64, 80, i + 1), 24, 300.0f));
    // The progress hook runs more than once in a run; this flag makes the file grow a single time.
    bool grown = false;
    bool sparse = true;
    // Once the first page is in its file, that file claims nearly 4 GiB.
    d.onProgress = [&] {
        const QStringList files = o->writeFilePathArray();
        if (!grown && !files.isEmpty()) {
            grown = true;
            sparse = growToTheLimit(files.first(), 1024);
        }
    };
    VynOutputCntlr cntlr(d);
    runOnWorker([&] { cntlr.readImgFiles(); });
    // The skip has to wait until here, since QSKIP returns from the function it stands in and
    // inside the hook it would leave just the lambda.
    if (!sparse)
        QSKIP("no sparse files here: the test would write 4 GB");
    // Without this a hook that never saw a file would leave the size limit untested.
    QVERIFY(grown);
    QCOMPARE(d.errors(), QStringList{QStringLiteral("Err_TIFFAddPage")});
    // The first page fits and the second, index 1, does not, so the answer is one page per file.
    QCOMPARE(d.errorInfos().value(0).value(QString::fromLatin1(VynTIFFPageWriter::kErrInfo_TIFFPagesPerFileKey)).toInt(),
             1);
    // The failed run ends in 204, where the successful runs of these tests end in 202.
    QCOMPARE(d.states(), QList<int>{204});
    // A later finish needs both the entries and their raw files, so the list and the files on disk
    // are checked.
    QCOMPARE(d.countOfImgInfoDict(), 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY(QFileInfo(d.imgInfoAtIndex(i)->imgInfo_TmpImagePath()).isFile());
    for (const QString& file : o->writeFilePathArray())
        QFile::remove(file);
}

void TstOutputImages::bundleTiffPresetsHoldALongColourJob_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("pages");
    // One page has 2480 * 3508 * 3 = 26099520 bytes of pixels, so 200 pages in one file would take
    // 5219904000 bytes, more than the 4294967295 allowed.
    QTest::newRow("200 colour A4 pages at 300 dpi") << 2480 << 3508 << 200;
    // At 104398080 bytes a page, 42 pages pass the limit on their pixels alone, so a preset has to
    // split at 41 pages or fewer.
    QTest::newRow("200 colour A4 pages at 600 dpi, the finest input preset") << 4960 << 7016 << 200;
}

// Colour pages are written uncompressed, so a built-in TIFF preset must split a long job
// into files that stay under 4 GiB. Each page's bytes are those of a real written page.
void TstOutputImages::bundleTiffPresetsHoldALongColourJob()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, pages);
    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_TIFF)}));
    VynTIFFPageWriter writer(d);
    const QString one = mDir.filePath(QStringLiteral("a4.tiff"));
    {
        // The inner block frees this bitmap of about 26 MB as soon as its page is on disk.
        VynPageBitmap a4(2480, 3508, 24);
        QVERIFY(writer.writeToTIFF(a4, 24, 300, 300, one, 0, true, {}));
    }
    // What a page costs besides its pixels, and the byte that evens an appended page.
    const qint64 overhead = QFileInfo(one).size() - 2480LL * 3508 * 3 + 1;
    QFile::remove(one);
    // 64-bit from here on: the products with the page count below go far beyond the range of an
    // int.
    const qint64 pageBytes = qint64(width) * height * 3 + overhead;

    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    QList<std::pair<QString, OutputModelPtr>> tiffs;
    for (const QVariant& v : AppModel::bundlePresetList(AppModel::Preset_OutputList)) {
        const QVariantMap dict = v.toMap();
        const OutputModelPtr out = OutputModel::initWithOutputModelDict(&dict);
        if (out->fileFormatType() == OutputModel::FileFormat_TIFF)
            tiffs.append({out->dispTitle(), out});
    }
    // Job presets carry output settings of their own, so their TIFF outputs are checked as well,
    // with the job's title in front to tell them apart in a failure message.
    for (const QVariant& v : AppModel::bundlePresetList(AppModel::Preset_JobList)) {
        const QVariantMap dict = v.toMap();
        const JobModelPtr job = JobModel::initWithJobModelDict(&dict);
        for (const OutputModelPtr& out : job->jobOutputModel_List())
            if (out->fileFormatType() == OutputModel::FileFormat_TIFF)
                tiffs.append({job->dispTitle() + QStringLiteral(": ") + out->dispTitle(), out});
    }
    // An empty list would let the loop below pass without checking anything. Adding or removing a
    // TIFF preset in the bundle means changing this number.
    QCOMPARE(tiffs.size(), 3);
    for (const auto& [name, out] : tiffs) {
        // A split larger than the job cannot fill a file, hence the minimum with pages; a split of
        // 0 counts as 1. A split of 40 at 600 dpi gives about 4.18 GB and passes.
        const qint64 perFile = out->fileOp_MultiType_TIFF() == OutputModel::Multi_AllPage
                                   ? pages
                                   : std::min<qint64>(pages, std::max(1, int(out->multiPageNum_TIFF())));
        QVERIFY2(perFile * pageBytes <= kTiffFileLimit,
                 qPrintable(QStringLiteral("%1: %2 pages a file, %3 bytes").arg(name).arg(perFile).arg(perFile * pageBytes)));
    }
}

void TstOutputImages::fixBilevelPhotometric_data()
{
    QTest::addColumn<int>("photometric");
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("min-is-black becomes white-is-zero") << int(PHOTOMETRIC_MINISBLACK) << false;
    // The fix edits the bytes of the file itself, so it has to read offsets and tags in both byte
    // orders.
    QTest::newRow("big-endian file") << int(PHOTOMETRIC_MINISBLACK) << true;
    QTest::newRow("already white-is-zero: unchanged") << int(PHOTOMETRIC_MINISWHITE) << false;
}

void TstOutputImages::fixBilevelPhotometric()
{
    QFETCH(int, photometric);
    QFETCH(bool, bigEndian);
    const QString path = mDir.filePath(QStringLiteral("fix%1%2.tiff").arg(photometric).arg(bigEndian));
    for (int page = 0; page < 2; ++page) {
        // "wl" and "wb" create the file in a fixed byte order, and "a" adds a second directory to
        // it. With two pages, a fix that stops at the first directory is noticed.
        TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), page == 0 ? (bigEndian ? "wb" : "wl") : "a");
        QVERIFY(t);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
        // Eight one-bit pixels make one byte a row, so the two rows are the two bytes of a single
        // strip.
        uint8_t rows[2] = {0xF0, 0x0F};
        TIFFWriteEncodedStrip(t, 0, rows, 2);
        TIFFClose(t);
    }
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    // The bytes before the fix, taken while the file is as libtiff left it.
    const QByteArray bytes = before.readAll();
    before.close();
    VynTIFFPageWriter::FixBilevelTiffPhotometricInterpretation(path);
    QCOMPARE(tiffinfoFields(path, QStringLiteral("Photometric Interpretation")),
             (QStringList{QStringLiteral("min-is-white"), QStringLiteral("min-is-white")}));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    // A file that is already white-is-zero must not change by a single byte. In the others the tag
    // has to change, so just the size is compared: the fix may not add or drop bytes.
    if (photometric == PHOTOMETRIC_MINISWHITE)
        QCOMPARE(after.readAll(), bytes);
    else
        QCOMPARE(after.readAll().size(), bytes.size());
}

void TstOutputImages::jpegAndPngFiles_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("bpp");
    QTest::newRow("JPEG colour") << int(OutputModel::FileFormat_JPEG) << 24;
    QTest::newRow("JPEG grey") << int(OutputModel::FileFormat_JPEG) << 8;
    QTest::newRow("JPEG colour with an unused byte") << int(OutputModel::FileFormat_JPEG) << 32;
    QTest::newRow("PNG colour") << int(OutputModel::FileFormat_PNG) << 24;
    QTest::newRow("PNG bilevel, not inverted") << int(OutputModel::FileFormat_PNG) << 1;
    QTest::newRow("PNG grey") << int(OutputModel::FileFormat_PNG) << 8;
}

// Every page its own file; each file shows the page and carries its resolution.
void TstOutputImages::jpegAndPngFiles()
{
    QFETCH(int, format);
    QFETCH(int, bpp);
    QTemporaryDir raw;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(format);
    // Level 1 is the highest JPEG quality, 100, which keeps the colours close to the drawn ones
    // for the pixel checks. It has no bearing on the PNG rows.
    o->setCompRate_JPEG(1);
    d.setJob(makeJob({o}));
    d.setState(201);
    const QImage drawn = drawPage(300, 240, 1);
    for (int i = 0; i < 3; ++i)
        d.addPage(makeRawPage(raw.path(), i, drawn, bpp, 150.0f));
    VynOutputCntlr cntlr(d);
    runOnWorker([&] { cntlr.readImgFiles(); });
    QCOMPARE(d.errors(), QStringList());
    QCOMPARE(d.states(), QList<int>{202});
    const QStringList files = o->writeFilePathArray();
    // Three pages give three files although no split is set, unlike TIFF.
    QCOMPARE(files.size(), 3);
    for (const QString& file : files) {
        QVERIFY(file.endsWith(format == OutputModel::FileFormat_JPEG ? QLatin1String(".jpg") : QLatin1String(".png")));
        QImageReader reader(file);
        const QImage img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(img.size(), drawn.size());
        // The files are read back in whole dots per metre, and 150 dpi is 5905.5 of them, so the
        // way back gives 149.99 or 150.01 and needs rounding.
        QCOMPARE(qRound(img.dotsPerMeterX() * 0.0254), 150);
        QCOMPARE(qRound(img.dotsPerMeterY() * 0.0254), 150);
        // For this 300 x 240 page the point is (27, 182), just inside the black block.
        QVERIFY(isDark(img.pixel(300 / 12 + 2, 240 * 3 / 4 + 2)));
        QVERIFY(!isDark(img.pixel(3, 3)));
        // Grey and bilevel pages have no colour to check. In the colour ones, red and blue swapped
        // between the bitmap and the encoder would give a blue block here.
        if (bpp >= 24) {
            const QRgb red = img.pixel(300 / 2 + 20, 240 / 2 + 20);
            QVERIFY2(qRed(red) > 150 && qBlue(red) < 90, qPrintable(QString::number(red, 16)));
        }
    }
}

void TstOutputImages::jpegOfBilevelPageIsRefused()
{
    const QString path = mDir.filePath(QStringLiteral("bw.jpg"));
    VynPageBitmap bitmap(16, 16, 1);
    QCOMPARE(errorOf([&] { VynImagePageWriter::writeToJPEG(bitmap, 1.0f, 300, 300, path); }),
             QStringLiteral("Err_JPEGInvalidParam"));
    // The refusal must come without leaving an empty or half-written file at the path.
    QVERIFY(!QFileInfo::exists(path));
    // The filter keeps names that contain "bw.jpg", so a work file with something added to that
    // name is found too.
    QCOMPARE(filesIn(mDir.path()).filter(QStringLiteral("bw.jpg")), QStringList());
}

void TstOutputImages::jpegQualityByLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("quality");
    QTest::newRow("1") << 1 << 100;
    QTest::newRow("2") << 2 << 80;
    QTest::newRow("3") << 3 << 60;
    QTest::newRow("4") << 4 << 40;
    // Levels outside 1 to 4 do not fail; below and above the range they get the lowest quality,
    // 20.
    QTest::newRow("0, outside") << 0 << 20;
    QTest::newRow("7, outside") << 7 << 20;
}

void TstOutputImages::jpegQualityByLevel()
{
    QFETCH(int, level);
    QFETCH(int, quality);
    // Checks the two conversions as a chain, from level to factor and from factor to quality, the
    // way a setting reaches the encoder; level 3 must come out as 60.
    QCOMPARE(VynImagePageWriter::jpegQuality(OutputModel::jpegCompressionFactor(level)), quality);
}

// Supplies main. The .moc file is included below because the class with Q_OBJECT is declared in
// this source file and not in a header.
QTEST_MAIN(TstOutputImages)
#include "tst_outputimages.moc"
