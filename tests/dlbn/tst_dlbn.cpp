// The PDF library as the page writer uses it: pages of each kind, page sizes, streaming,
// compression settings, call order, failing paths and writes, PDF/A structure, threads.
#include "DlbnTestSupport.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QRegularExpression>
#include <QtEndian>
#include <QPainter>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <sys/resource.h>

using namespace dlbntest;

namespace {

// Three colour patches on a light page with some black bars, so that colour order, grey
// levels and bilevel runs all show in the decoded image.
QImage drawnPage(int width, int height)
{
    // The sizes follow from the width. At 851 by 1100, s is 141, so the patches start at x 70, 282
    // and 493, and the bars start at y 366, each 7 pixels high and 23 apart. The first bar is 680
    // - 366 % 97 = 605 pixels long from x 85. The changing length gives the rows different runs.
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor(235, 235, 235));
    QPainter p(&img);
    const int s = width / 6;
    p.fillRect(s / 2, s / 2, s, s, QColor(220, 20, 20));
    p.fillRect(s * 2, s / 2, s, s, QColor(20, 200, 20));
    p.fillRect(s * 7 / 2, s / 2, s, s, QColor(20, 20, 220));
    for (int y = height / 3; y < height - 20; y += 23)
        p.fillRect(width / 10, y, width * 8 / 10 - (y % 97), 7, Qt::black);
    return img;
}

// Gives the first image of one page as pdfimages takes it out, or a null image unless exactly one
// file matches. The page number joins the root name so that pages do not overwrite each other:
// root "img" and page 1 give "img1-000.*". The ending is left open because the netpbm kind depends
// on the image.
QImage extractedImage(const QString& pdf, int page, const QString& rootName)
{
    // The default netpbm output: pdfimages writes PNG slowly.
    const QString root = rootName + QString::number(page);
    runTool("pdfimages", {"-f", QString::number(page), "-l", QString::number(page), pdf, root});
    const QFileInfo info(root);
    const QStringList written = QDir(info.path()).entryList({info.fileName() + "-000.*"});
    return written.size() == 1 ? QImage(info.path() + "/" + written.first()) : QImage();
}

// Compares channel by channel, with the bound included and alpha left out. The default of 30
// leaves room for JPEG loss, yet tells the patches apart: red and green differ by 200 in the red
// channel.
bool near(QColor a, QColor b, int tolerance = 30)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
            && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A file that cannot be opened gives empty bytes, so a comparison with expected content fails
// without a separate check.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test calls each private slot as a test and runs a slot ending in _data first to fill the rows
// for the test of the same name. Each test writes into its own temporary folder, so no files pass
// between them. The library is driven in the order set up, pages, close, and the result is then
// read back by outside tools (qpdf, pdfimages, pdfinfo) rather than by the library itself.
class tst_dlbn : public QObject {
    Q_OBJECT

private slots:
    void pageOfEachKind_data();
    void pageOfEachKind();
    void pageSizeFromPixelsAndResolution_data();
    void pageSizeFromPixelsAndResolution();
    void pagesAreStreamedAsTheyCome();
    void qualityAndModeChangeTheImage();
    void codesOutsideTheirSetsAreRefused_data();
    void codesOutsideTheirSetsAreRefused();
    void callsOutOfOrder();
    void unwritablePathLeavesNoFile_data();
    void unwritablePathLeavesNoFile();
    void failedWriteDropsTheFile();
    void closeWithoutPagesWritesNothing();
    void destroyDropsTheOpenFile();
    void pdfaStructure();
    void plainPdfHasNoPdfaParts();
    void documentsOnTwoThreads();
    void closeWaitsForThePageInWork();
};

void tst_dlbn::pageOfEachKind_data()
{
    // The kind is the number of bits per pixel handed to the library. The other columns are what
    // pdfimages lists for the image in the file, so 24 and 32 bits both come out as rgb with 8
    // bits for each component.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("bitsPerComponent");
    QTest::newRow("colour, blue green red") << 24 << "jpeg" << "rgb" << 8;
    QTest::newRow("colour, 4 bytes red first") << 32 << "jpeg" << "rgb" << 8;
    QTest::newRow("grey") << 8 << "jpeg" << "gray" << 8;
    QTest::newRow("bilevel") << 1 << "ccitt" << "gray" << 1;
}

void tst_dlbn::pageOfEachKind()
{
    QFETCH(int, kind);
    QFETCH(QString, encoding);
    QFETCH(QString, colour);
    QFETCH(int, bitsPerComponent);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("page.pdf");
    // 851 bits fill 106 bytes and 3 bits of the next, so padding bits that leak into the image
    // would show.
    const QImage drawing = drawnPage(851, 1100); // odd width: bilevel rows end mid-byte
    const Page page = pageFromImage(drawing, kind, 100, 100);
    Options o;
    // The highest quality keeps the JPEG loss within the tolerance of the colour checks below.
    o.quality = 100;
    QCOMPARE(writePdf(pdf, {&page}, o), DLBN_OK);
    QByteArray report;
    QVERIFY2(qpdfAccepts(pdf, &report), report.constData());

    const QList<QStringList> images = pdfImages(pdf);
    QCOMPARE(images.size(), 1);
    const QStringList& row = images.first(); // page num type width height color comp bpc enc
    QCOMPARE(row.at(3), QString("851"));
    QCOMPARE(row.at(4), QString("1100"));
    QCOMPARE(row.at(5), colour);
    QCOMPARE(row.at(7).toInt(), bitsPerComponent);
    QCOMPARE(row.at(8), encoding);

    const QImage decoded = extractedImage(pdf, 1, dir.filePath("img"));
    QCOMPARE(decoded.size(), drawing.size());
    if (kind == 1) {
        // Lossless: every pixel as it went in.
        int wrong = 0;
        // Both images are cut at grey 128 before they are compared. By qGray the patches come to
        // 88, 110 and 51, so all three count as black like the bars, while the 235 background
        // counts as white.
        for (int y = 0; y < drawing.height(); ++y)
            for (int x = 0; x < drawing.width(); ++x)
                wrong += (qGray(decoded.pixel(x, y)) < 128) != (qGray(drawing.pixel(x, y)) < 128);
        QCOMPARE(wrong, 0);
    } else {
        // The points lie inside the areas drawnPage fills, away from edges where JPEG blurs. With
        // s = 141 they are (141,141), (352,141) and (564,141) in the three patches, (20,20) on the
        // background, and (88,369) inside the first bar, which starts at (85,366).
        const int s = drawing.width() / 6;
        for (const QPoint at : {QPoint(s, s), QPoint(s * 5 / 2, s), QPoint(s * 4, s), QPoint(20, 20),
                                QPoint(drawing.width() / 10 + 3, drawing.height() / 3 + 3)}) {
            QColor want = drawing.pixelColor(at);
            // A grey page cannot give the colour back, so the wanted value is its grey level: the
            // red patch (220,20,20) becomes (88,88,88).
            if (kind == 8)
                want = QColor(qGray(want.rgb()), qGray(want.rgb()), qGray(want.rgb()));
            QVERIFY2(near(decoded.pixelColor(at), want),
                     qPrintable(QString("at %1,%2: %3 for %4").arg(at.x()).arg(at.y())
                                .arg(decoded.pixelColor(at).name(), want.name())));
        }
    }
}

void tst_dlbn::pageSizeFromPixelsAndResolution_data()
{
    // The expected size is pixels * 72 / resolution, taken for each axis on its own. For A4, 2480
    // * 72 / 300 = 595.2 and 3508 * 72 / 300 = 841.92. With different resolutions, 400 * 72 / 200
    // = 144 and 300 * 72 / 100 = 216, so swapped axes would show.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("xRes");
    QTest::addColumn<int>("yRes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("size");
    QTest::newRow("A4 at 300 dpi") << 2480 << 3508 << 300 << 300 << 1 << "595.2 x 841.92 pts";
    QTest::newRow("letter at 200 dpi") << 1700 << 2200 << 200 << 200 << 8 << "612 x 792 pts";
    QTest::newRow("different resolutions") << 400 << 300 << 200 << 100 << 24 << "144 x 216 pts";
    QTest::newRow("odd size at 150 dpi") << 1001 << 77 << 150 << 150 << 1 << "480.48 x 36.96 pts";
}

void tst_dlbn::pageSizeFromPixelsAndResolution()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, xRes);
    QFETCH(int, yRes);
    QFETCH(int, kind);
    QFETCH(QString, size);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("size.pdf");
    QImage drawing(width, height, QImage::Format_RGB32);
    drawing.fill(Qt::white);
    const Page page = pageFromImage(drawing, kind, xRes, yRes);
    QCOMPARE(writePdf(pdf, {&page}), DLBN_OK);
    // Only the start is compared because pdfinfo adds the paper's name, such as (A4), after sizes
    // it knows.
    QVERIFY(pdfInfoField(pdf, "Page size").startsWith(size));
    const QList<QStringList> images = pdfImages(pdf);
    QCOMPARE(images.size(), 1);
    // After the encoding in column 8 come the interpolation flag and the two numbers of the
    // object, which puts the resolutions in columns 12 and 13. They are worked out from pixels and
    // page size, so they check the page size a second time.
    QCOMPARE(images.first().at(12).toInt(), xRes); // x-ppi
    QCOMPARE(images.first().at(13).toInt(), yRes);
}

// Follows the size of the hidden working file while 30 pages go in. The file under its final name
// must not exist until the close, and the working file must be gone after it.
void tst_dlbn::pagesAreStreamedAsTheyCome()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("many.pdf");
    const Page colour = pageFromImage(drawnPage(1240, 1754), 24, 150, 150);
    const Page bilevel = pageFromImage(drawnPage(1240, 1754), 1, 150, 150);
    Document d = makeDocument();
    QCOMPARE(setUp(d.get(), pdf, Options()), DLBN_OK);
    // Once set up, the document has one hidden file beside the target, and the pages go there
    // until the close.
    QStringList hidden = hiddenFiles(dir.path());
    QCOMPARE(hidden.size(), 1);
    const QString work = dir.filePath(hidden.first());
    // QFileInfo keeps the size it has read, so each measurement here and in the loop uses a new
    // object.
    qint64 previous = QFileInfo(work).size();
    const int pages = 30;
    for (int i = 0; i < pages; ++i) {
        // Pages 2, 5, 8 and so on are bilevel, 10 of the 30, so both encoders take turns in one
        // file. The check of the encodings at the end uses the same rule.
        const Page& p = i % 3 == 2 ? bilevel : colour;
        const DLBN_PageImage im = p.image();
        const DLBN_PageRect r = p.rect();
        QCOMPARE(DLBN_spmake(d.get(), &im, &r), DLBN_OK);
        // Each page is on disk when the call returns, not kept for the close.
        const qint64 now = QFileInfo(work).size();
        // The margin of 1000 bytes asks for real image data from each page, more than a small
        // amount of bookkeeping would add.
        QVERIFY2(now > previous + 1000, qPrintable(QString("page %1: %2 -> %3").arg(i).arg(previous).arg(now)));
        previous = now;
    }
    QVERIFY(!QFileInfo::exists(pdf));
    QCOMPARE(DLBN_exclose(d.get(), 0), DLBN_OK);
    QVERIFY(hiddenFiles(dir.path()).isEmpty());
    QVERIFY(qpdfAccepts(pdf));
    QCOMPARE(pdfInfoField(pdf, "Pages"), QString::number(pages));
    const QList<QStringList> images = pdfImages(pdf);
    QCOMPARE(images.size(), pages);
    for (int i = 0; i < pages; ++i)
        QCOMPARE(images.at(i).at(8), QString(i % 3 == 2 ? "ccitt" : "jpeg"));
}

void tst_dlbn::qualityAndModeChangeTheImage()
{
    QTemporaryDir dir;
    QImage drawing = drawnPage(1240, 1754);
    {
        // The painter's block ends before the image is turned into a page, so the drawing is
        // finished by then. The multipliers scatter the 3 by 3 squares over the page: i = 1 lands
        // at x 7919 % 1240 = 479 and y 104729 % 1754 = 1243.
        QPainter p(&drawing); // detail that costs bytes at high quality
        for (int i = 0; i < 4000; ++i)
            p.fillRect((i * 7919) % 1240, (i * 104729) % 1754, 3, 3, QColor::fromHsv(i % 360, 200, 200));
    }
    const Page page = pageFromImage(drawing, 24, 150, 150);
    // Writes the same page with the given settings and returns the file's size, or -1 when writing
    // fails. The mode's number is part of the file name, and the names q75m0.pdf and q75m2.pdf
    // read further down depend on it.
    auto sizeFor = [&](int quality, int mode) {
        const QString pdf = dir.filePath(QString("q%1m%2.pdf").arg(quality).arg(mode));
        Options o;
        o.quality = quality;
        o.mode = mode;
        if (writePdf(pdf, {&page}, o) != DLBN_OK)
            return qint64(-1);
        return QFileInfo(pdf).size();
    };
    const qint64 q100 = sizeFor(100, DLBN_MODE_STANDARD);
    const qint64 q75 = sizeFor(75, DLBN_MODE_STANDARD);
    const qint64 q25 = sizeFor(25, DLBN_MODE_STANDARD);
    const qint64 q1 = sizeFor(1, DLBN_MODE_STANDARD);
    const qint64 q75high = sizeFor(75, DLBN_MODE_HIGH_COMPRESSION);
    // Together with the falling order checked next, a smallest size above 0 shows that none of the
    // four writes returned -1.
    QVERIFY(q1 > 0);
    QVERIFY2(q100 > q75 && q75 > q25 && q25 > q1,
             qPrintable(QString("%1 %2 %3 %4").arg(q100).arg(q75).arg(q25).arg(q1)));
    QVERIFY2(q75high < q75, qPrintable(QString("%1 %2").arg(q75high).arg(q75)));
    // High compression changes only the coding: the decoded pixels are the same.
    const QImage standard = extractedImage(dir.filePath("q75m0.pdf"), 1, dir.filePath("a"));
    const QImage high = extractedImage(dir.filePath("q75m2.pdf"), 1, dir.filePath("b"));
    // Two null images would compare equal, so one of them has to be shown to hold a picture first.
    QVERIFY(!standard.isNull());
    QCOMPARE(standard, high);
}

void tst_dlbn::codesOutsideTheirSetsAreRefused_data()
{
    // What a, b and c mean depends on the call. For quality and profile they are the block's
    // version, its length and the value; for submode, a is the code; for mode they are the three
    // arguments after the document. For page, a is the pixel type, b sets the height only when
    // above 65535, and c picks the one field to spoil.
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::newRow("quality 0") << "quality" << 1 << 8 << 0;
    QTest::newRow("quality 101") << "quality" << 1 << 8 << 101;
    QTest::newRow("quality negative") << "quality" << 1 << 8 << -25;
    QTest::newRow("quality block of wrong length") << "quality" << 1 << 16 << 50;
    QTest::newRow("quality block of wrong version") << "quality" << 2 << 8 << 50;
    QTest::newRow("profile 0") << "profile" << 1 << 16 << 0;
    QTest::newRow("profile block of wrong length") << "profile" << 1 << 8 << int(DLBN_PROFILE_PDFA);
    QTest::newRow("unknown sub-mode") << "submode" << 51 << 0 << 0;
    QTest::newRow("mode 1") << "mode" << 1 << 0 << 0;
    QTest::newRow("unknown language bit") << "mode" << 0 << 512 << 0;
    QTest::newRow("unknown sub-language") << "mode" << 0 << 2 << 7;
    QTest::newRow("pixel type 12") << "page" << 12 << 0 << 0;
    QTest::newRow("height above 65535") << "page" << int(DLBN_PIXEL_GREY) << 65536 << 0;
    QTest::newRow("zero resolution") << "page" << int(DLBN_PIXEL_GREY) << 100 << 1;
    QTest::newRow("rectangle wider than the image") << "page" << int(DLBN_PIXEL_GREY) << 100 << 2;
    QTest::newRow("rectangle not at the origin") << "page" << int(DLBN_PIXEL_GREY) << 100 << 3;
    QTest::newRow("rows shorter than the width") << "page" << int(DLBN_PIXEL_COLOUR) << 100 << 4;
    QTest::newRow("no pixels") << "page" << int(DLBN_PIXEL_GREY) << 100 << 5;
}

// Each row makes one thing wrong in a call that is otherwise in order, so the refusal can be put
// down to that value. Every refusal must be the same parameter error, with its text.
void tst_dlbn::codesOutsideTheirSetsAreRefused()
{
    QFETCH(QString, call);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("codes.pdf");
    Document d = makeDocument();
    // The file is open and has no page yet, a state in which sub-modes and pages are taken, so a
    // refusal cannot come from the order of calls.
    QCOMPARE(setUp(d.get(), pdf, Options()), DLBN_OK);
    int result = DLBN_OK;
    if (call == "quality") {
        // The casts are needed because braces do not allow an int variable to be narrowed to 16
        // bits.
        const DLBN_QualityBlock q{static_cast<int16_t>(a), static_cast<int16_t>(b), c};
        result = DLBN_submodeset(d.get(), DLBN_SUBMODE_QUALITY, &q);
    } else if (call == "profile") {
        const DLBN_ProfileBlock p{static_cast<int16_t>(a), static_cast<int16_t>(b), c, 0, 0};
        result = DLBN_submodeset(d.get(), DLBN_SUBMODE_PROFILE, &p);
    } else if (call == "submode") {
        // The block itself is a valid quality block, which leaves the sub-mode code as the one
        // thing to refuse.
        const DLBN_QualityBlock q{1, 8, 50};
        result = DLBN_submodeset(d.get(), a, &q);
    } else if (call == "mode") {
        // The mode cannot be set while a file is open: that gives a state error, not the parameter
        // error wanted here. The close reports that there was no page, but it still ends the file.
        QCOMPARE(DLBN_exclose(d.get(), 0), DLBN_ERR_NO_PAGE);
        result = DLBN_exmodeset(d.get(), a, b, c);
    } else {
        // 100 rows of 300 bytes are enough for 100 by 100 pixels of any type used here, including
        // three bytes per pixel. Only the field changed below is out of range.
        std::vector<uint8_t> pixels(100 * 300, 255);
        DLBN_PageImage im{pixels.data(), 100, 100, 100, 100, 100, a, 0, 0};
        DLBN_PageRect r{0, 0, 100, 100};
        // The buffer stays at 30000 bytes, so the height has to be refused before any rows are
        // read by it.
        if (b > 65535)
            im.height = b;
        if (c == 1)
            im.xResolution = 0;
        if (c == 2)
            r.width = 101;
        if (c == 3)
            r.x = 1;
        // One byte less than the 300 that 100 colour pixels of three bytes need.
        if (c == 4)
            im.bytesPerRow = 299;
        if (c == 5)
            im.pixels = nullptr;
        result = DLBN_spmake(d.get(), &im, &r);
    }
    QCOMPARE(result, int(DLBN_ERR_PARAM));
    QCOMPARE(QString(DLBN_resultText(result)), QString("invalid argument"));
}

// Takes one document through two files and tries calls at the wrong moment on the way. The refused
// calls must leave the state as it was, which the successful calls after them show.
void tst_dlbn::callsOutOfOrder()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("order.pdf");
    const QByteArray path = QFile::encodeName(pdf);
    const Page page = pageFromImage(drawnPage(200, 300), 8, 100, 100);
    const DLBN_PageImage im = page.image();
    const DLBN_PageRect r = page.rect();
    const DLBN_ProfileBlock pdfa{1, 16, DLBN_PROFILE_PDFA, 0, 0};

    QCOMPARE(DLBN_spmake(nullptr, &im, &r), int(DLBN_ERR_PARAM));
    QCOMPARE(DLBN_exclose(nullptr, 0), int(DLBN_ERR_PARAM));
    Document d = makeDocument();
    QCOMPARE(DLBN_spmake(d.get(), &im, &r), int(DLBN_ERR_NOT_OPEN));
    QCOMPARE(DLBN_exclose(d.get(), 0), int(DLBN_ERR_NOT_OPEN));
    QCOMPARE(DLBN_exopen(d.get(), path.constData(), 1, 0), int(DLBN_ERR_STATE)); // OCR without languages
    // A missing path and an unknown flag are parameter errors. After these refusals the document
    // is still closed, so the next open succeeds.
    QCOMPARE(DLBN_exopen(d.get(), nullptr, 0, 0), int(DLBN_ERR_PARAM));
    QCOMPARE(DLBN_exopen(d.get(), path.constData(), 2, 0), int(DLBN_ERR_PARAM));
    QCOMPARE(DLBN_exopen(d.get(), path.constData(), 0, 0), DLBN_OK);
    // A second open is refused without harm to the first file, which goes on to take its page and
    // close.
    QCOMPARE(DLBN_exopen(d.get(), path.constData(), 0, 0), int(DLBN_ERR_STATE));
    QCOMPARE(DLBN_exmodeset(d.get(), 0, 0, 0), int(DLBN_ERR_STATE));
    QCOMPARE(DLBN_spmake(d.get(), &im, &r), DLBN_OK);
    // The file's form is fixed by its first page.
    QCOMPARE(DLBN_submodeset(d.get(), DLBN_SUBMODE_PROFILE, &pdfa), int(DLBN_ERR_STATE));
    QCOMPARE(DLBN_exclose(d.get(), 0), DLBN_OK);
    QCOMPARE(DLBN_exclose(d.get(), 0), int(DLBN_ERR_NOT_OPEN));
    // The document takes the next file after a close.
    QCOMPARE(DLBN_exmodeset(d.get(), DLBN_MODE_HIGH_COMPRESSION, 0, 0), DLBN_OK);
    QCOMPARE(DLBN_exopen(d.get(), QFile::encodeName(dir.filePath("second.pdf")).constData(), 0, 0), DLBN_OK);
    // After the open but before the first page, the profile can still be changed.
    QCOMPARE(DLBN_submodeset(d.get(), DLBN_SUBMODE_PROFILE, &pdfa), DLBN_OK);
    QCOMPARE(DLBN_spmake(d.get(), &im, &r), DLBN_OK);
    QCOMPARE(DLBN_exclose(d.get(), 0), DLBN_OK);
    QVERIFY(qpdfAccepts(pdf));
    QVERIFY(qpdfAccepts(dir.filePath("second.pdf")));
    // The profile set for the second file shows there, and the one refused after the first file's
    // page has left that file plain.
    QCOMPARE(pdfInfoField(dir.filePath("second.pdf"), "Metadata Stream"), QString("yes"));
    QCOMPARE(pdfInfoField(pdf, "Metadata Stream"), QString("no"));
}

void tst_dlbn::unwritablePathLeavesNoFile_data()
{
    // The path is relative to the test's folder. A system error of 0 means that the open was
    // refused without a failing system call to report, as for the empty path.
    QTest::addColumn<QString>("relative");
    QTest::addColumn<int>("systemError");  // what DLBN_syserror tells of it
    QTest::newRow("missing folder") << "missing/out.pdf" << ENOENT;
    QTest::newRow("folder is a file") << "plain.txt/out.pdf" << ENOTDIR;
    QTest::newRow("path is a folder") << "folder" << EISDIR;
    QTest::newRow("empty path") << "" << 0;
}

void tst_dlbn::unwritablePathLeavesNoFile()
{
    QFETCH(QString, relative);
    QFETCH(int, systemError);
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain.txt"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    // Hidden entries are listed too, because the library's working file is hidden and a leftover
    // would otherwise be missed.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    Document d = makeDocument();
    // An empty name must reach the library empty; joined to the folder it would name the folder
    // itself.
    const QString path = relative.isEmpty() ? QString() : dir.filePath(relative);
    QCOMPARE(DLBN_exopen(d.get(), QFile::encodeName(path).constData(), 0, 0), int(DLBN_ERR_CREATE));
    QCOMPARE(DLBN_syserror(d.get()), systemError);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QVERIFY(QDir(dir.filePath("folder")).isEmpty());
    // The document stays usable.
    const Page page = pageFromImage(drawnPage(100, 100), 1, 100, 100);
    const DLBN_PageImage im = page.image();
    const DLBN_PageRect r = page.rect();
    QCOMPARE(DLBN_spmake(d.get(), &im, &r), int(DLBN_ERR_NOT_OPEN));
    // The error number belongs to the latest call. This refusal has no system cause, so the number
    // from the failed open must not remain.
    QCOMPARE(DLBN_syserror(d.get()), 0);
    QCOMPARE(DLBN_exopen(d.get(), QFile::encodeName(dir.filePath("ok.pdf")).constData(), 0, 0), DLBN_OK);
    QCOMPARE(DLBN_spmake(d.get(), &im, &r), DLBN_OK);
    QCOMPARE(DLBN_exclose(d.get(), 0), DLBN_OK);
    QVERIFY(qpdfAccepts(dir.filePath("ok.pdf")));
}

// Adds pages until the working file meets the size limit, then checks that the error lasts through
// another page and the close, that the working file is removed, and that the older file under the
// final name is unchanged.
void tst_dlbn::failedWriteDropsTheFile()
{
    // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
    QTemporaryDir dir;
    const QString pdf = dir.filePath("full.pdf");
    QFile old(pdf);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older file that must survive");
    old.close();
    const Page page = pageFromImage(drawnPage(1240, 1754), 24, 150, 150);
    const DLBN_PageImage im = page.image();
    const DLBN_PageRect r = page.rect();

    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write return an error that the library can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit goes down, to 1 MiB. The hard limit stays, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 1 << 20;
    Document d = makeDocument();
    QCOMPARE(setUp(d.get(), pdf, Options()), DLBN_OK);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = DLBN_OK;
    int written = 0;
    // The 100 tries end the loop if no write ever fails. To reach 1048576 bytes within them, a
    // page must add about 10.5 kB on average.
    for (; written < 100 && result == DLBN_OK; ++written)
        result = DLBN_spmake(d.get(), &im, &r);
    // Each error number is read right after its call, since the next call on the document sets it
    // anew.
    const int failedBecause = DLBN_syserror(d.get());
    const int afterFailure = DLBN_spmake(d.get(), &im, &r);
    const int afterFailureBecause = DLBN_syserror(d.get());
    const int closed = DLBN_exclose(d.get(), 0);
    const int closedBecause = DLBN_syserror(d.get());
    // The limit is put back before the results are checked, because a failed QCOMPARE leaves the
    // function at once and later tests would run under the small limit.
    setrlimit(RLIMIT_FSIZE, &saved);

    QCOMPARE(result, int(DLBN_ERR_WRITE));
    // The count includes the call that failed, so more than 1 means that at least one page was
    // written before the limit was met.
    QVERIFY(written > 1);
    QCOMPARE(afterFailure, int(DLBN_ERR_WRITE));
    QCOMPARE(closed, int(DLBN_ERR_WRITE));
    // Each failure says why, the later ones too: the write that went past the limit.
    QCOMPARE(failedBecause, EFBIG);
    QCOMPARE(afterFailureBecause, EFBIG);
    QCOMPARE(closedBecause, EFBIG);
    QVERIFY(hiddenFiles(dir.path()).isEmpty());
    QCOMPARE(fileBytes(pdf), QByteArray("an older file that must survive"));
}

// An open followed directly by a close must report the missing page and leave the folder empty,
// including the hidden working file made by the open.
void tst_dlbn::closeWithoutPagesWritesNothing()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("empty.pdf");
    Document d = makeDocument();
    QCOMPARE(setUp(d.get(), pdf, Options()), DLBN_OK);
    QCOMPARE(DLBN_exclose(d.get(), 0), int(DLBN_ERR_NO_PAGE));
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

void tst_dlbn::destroyDropsTheOpenFile()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("dropped.pdf");
    const Page page = pageFromImage(drawnPage(300, 300), 24, 100, 100);
    const DLBN_PageImage im = page.image();
    const DLBN_PageRect r = page.rect();
    {
        // The inner block ends the document's life while its file is open and holds a page.
        // Neither the working file nor a file under the final name may remain.
        Document d = makeDocument();
        QCOMPARE(setUp(d.get(), pdf, Options()), DLBN_OK);
        QCOMPARE(DLBN_spmake(d.get(), &im, &r), DLBN_OK);
        QCOMPARE(hiddenFiles(dir.path()).size(), 1);
    }
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

void tst_dlbn::pdfaStructure()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("archive.pdf");
    const Page colour = pageFromImage(drawnPage(600, 800), 24, 100, 100);
    const Page bilevel = pageFromImage(drawnPage(600, 800), 1, 100, 100);
    Options o;
    o.pdfa = true;
    QCOMPARE(writePdf(pdf, {&colour, &bilevel}, o), DLBN_OK);
    QVERIFY(qpdfAccepts(pdf));

    const QByteArray bytes = fileBytes(pdf);
    QVERIFY(bytes.startsWith("%PDF-1.7\n%"));
    // The first line takes bytes 0 to 8 and the second percent sign is byte 9, so 10 and 13 are
    // the first and last of the four bytes that mark the file as binary. Without the cast, a
    // signed char above 127 would read as negative and fail.
    QVERIFY(static_cast<uint8_t>(bytes.at(10)) > 127 && static_cast<uint8_t>(bytes.at(13)) > 127);
    QVERIFY(bytes.endsWith("%%EOF\n"));

    const QJsonObject objects = qpdfObjects(pdf);
    const QJsonObject trailer = objects.value("trailer").toObject().value("value").toObject();
    const QJsonArray id = trailer.value("/ID").toArray();
    QCOMPARE(id.size(), 2);
    // qpdf's JSON writes a binary string as "b:" and hex digits, so 2 + 32 characters are 16
    // bytes. Both halves are equal in a file that has not been updated since it was first written.
    QVERIFY(id.at(0).toString().size() == 2 + 32 && id.at(0) == id.at(1));
    QVERIFY(!trailer.contains("/Encrypt"));
    const QJsonObject catalog = objectValue(objects, trailer.value("/Root"));

    // XMP: unfiltered, with the PDF/A-2b identification and the dates and producer of Info.
    const QJsonValue metadataRef = catalog.value("/Metadata");
    const QJsonObject metadataDict = streamDict(objects, metadataRef);
    QCOMPARE(metadataDict.value("/Type").toString(), QString("/Metadata"));
    QCOMPARE(metadataDict.value("/Subtype").toString(), QString("/XML"));
    QVERIFY(!metadataDict.contains("/Filter"));
    const QString xmp = QString::fromUtf8(streamData(objects, metadataRef));
    // The byte order mark stands inside the attribute, not at the start of the text, so fromUtf8
    // keeps it on both sides of the comparison.
    QVERIFY(xmp.startsWith(QString::fromUtf8("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>")));
    QVERIFY(xmp.endsWith("<?xpacket end=\"w\"?>"));
    QVERIFY(xmp.contains("<pdfaid:part>2</pdfaid:part>"));
    QVERIFY(xmp.contains("<pdfaid:conformance>B</pdfaid:conformance>"));
    const QJsonObject info = objectValue(objects, trailer.value("/Info"));
    const QString created = info.value("/CreationDate").toString().mid(2); // "u:"
    const QRegularExpression pdfDate("^D:(\\d{4})(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)([+-])(\\d\\d)'(\\d\\d)'$");
    const QRegularExpressionMatch m = pdfDate.match(created);
    QVERIFY2(m.hasMatch(), qPrintable(created));
    // Rebuilds the Info date in the form XMP uses: D:20240131120000+01'00' becomes
    // 2024-01-31T12:00:00+01:00. Both places must name the same moment, down to the offset.
    const QString xmpDate = QString("%1-%2-%3T%4:%5:%6%7%8:%9").arg(m.captured(1), m.captured(2),
            m.captured(3), m.captured(4), m.captured(5), m.captured(6), m.captured(7), m.captured(8), m.captured(9));
    QVERIFY(xmp.contains("<xmp:CreateDate>" + xmpDate + "</xmp:CreateDate>"));
    QVERIFY(xmp.contains("<xmp:ModifyDate>" + xmpDate + "</xmp:ModifyDate>"));
    QCOMPARE(info.value("/ModDate").toString(), info.value("/CreationDate").toString());
    QVERIFY(xmp.contains("<pdf:Producer>" + info.value("/Producer").toString().mid(2) + "</pdf:Producer>"));

    // Output intent with an sRGB display profile that a colour engine reads as sRGB.
    const QJsonArray intents = catalog.value("/OutputIntents").toArray();
    QCOMPARE(intents.size(), 1);
    const QJsonObject intent = objectValue(objects, intents.at(0));
    QCOMPARE(intent.value("/Type").toString(), QString("/OutputIntent"));
    QCOMPARE(intent.value("/S").toString(), QString("/GTS_PDFA1"));
    QVERIFY(!intent.value("/OutputConditionIdentifier").toString().isEmpty());
    QCOMPARE(streamDict(objects, intent.value("/DestOutputProfile")).value("/N").toInt(), 3);
    const QByteArray icc = streamData(objects, intent.value("/DestOutputProfile"));
    // The ICC header is 128 bytes long, so the reads at fixed places below stay inside the data.
    QVERIFY(icc.size() > 128);
    // The profile starts with its own length, most significant byte first, which must equal the
    // length of the stream.
    QCOMPARE(qFromBigEndian<quint32>(icc.constData()), quint32(icc.size()));
    QCOMPARE(icc.mid(12, 4), QByteArray("mntr"));
    QCOMPARE(icc.mid(16, 4), QByteArray("RGB "));
    QCOMPARE(icc.mid(36, 4), QByteArray("acsp"));
    QCOMPARE(static_cast<uint8_t>(icc.at(8)), uint8_t(2));
    const QColorSpace space = QColorSpace::fromIccProfile(icc);
    QVERIFY(space.isValid());
    const QColorTransform toSrgb = space.transformationToColorSpace(QColorSpace::SRgb);
    // Being readable is not enough: colours sent through the profile to sRGB must come back within
    // 2 levels per channel. The set has the pure primaries, a mixed colour and a near white.
    for (QRgb c : {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(128, 64, 200), qRgb(250, 250, 250)})
        QVERIFY2(near(QColor(toSrgb.map(c)), QColor(c), 2), qPrintable(QColor(toSrgb.map(c)).name()));

    // Nothing PDF/A forbids on the images: no transparency, no interpolation.
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        // Objects that are not streams give an empty dictionary here, because a missing JSON key
        // yields an empty value, and the test for /Image passes them over.
        const QJsonObject dict = it.value().toObject().value("stream").toObject().value("dict").toObject();
        if (dict.value("/Subtype").toString() == "/Image") {
            QVERIFY(!dict.contains("/SMask") && !dict.contains("/Interpolate"));
            QVERIFY(!dict.contains("/Alternates"));
        }
    }
}

// The counterpart of pdfaStructure: without the option the catalog has neither metadata nor an
// output intent, while the file identifier is written all the same.
void tst_dlbn::plainPdfHasNoPdfaParts()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("plain.pdf");
    const Page page = pageFromImage(drawnPage(300, 400), 8, 100, 100);
    QCOMPARE(writePdf(pdf, {&page}), DLBN_OK);
    const QJsonObject objects = qpdfObjects(pdf);
    const QJsonObject trailer = objects.value("trailer").toObject().value("value").toObject();
    const QJsonObject catalog = objectValue(objects, trailer.value("/Root"));
    QVERIFY(!catalog.contains("/Metadata"));
    QVERIFY(!catalog.contains("/OutputIntents"));
    QCOMPARE(trailer.value("/ID").toArray().size(), 2);
}

// Runs two documents at once, one for each thread. They differ in page kind, page count and
// profile, so settings or pages that crossed between them would show in the files.
void tst_dlbn::documentsOnTwoThreads()
{
    QTemporaryDir dir;
    const Page colour = pageFromImage(drawnPage(1240, 1754), 24, 150, 150);
    const Page bilevel = pageFromImage(drawnPage(1240, 1754), 1, 150, 150);
    std::atomic<int> failures{0};
    // Failures are counted and checked on the main thread, since a QCOMPARE in here would leave
    // only the lambda and not the test.
    auto writer = [&](const QString& path, const Page& page, int count, bool pdfa) {
        Document d = makeDocument();
        Options o;
        o.pdfa = pdfa;
        if (setUp(d.get(), path, o) != DLBN_OK)
            ++failures;
        const DLBN_PageImage im = page.image();
        const DLBN_PageRect r = page.rect();
        for (int i = 0; i < count; ++i)
            if (DLBN_spmake(d.get(), &im, &r) != DLBN_OK)
                ++failures;
        if (DLBN_exclose(d.get(), 0) != DLBN_OK)
            ++failures;
    };
    // std::thread copies its arguments, so cref is what hands over the pages without copying them.
    // They outlive both threads, which are joined before this function goes on.
    std::thread a(writer, dir.filePath("a.pdf"), std::cref(colour), 12, true);
    std::thread b(writer, dir.filePath("b.pdf"), std::cref(bilevel), 17, false);
    a.join();
    b.join();
    QCOMPARE(failures.load(), 0);
    QVERIFY(qpdfAccepts(dir.filePath("a.pdf")));
    QVERIFY(qpdfAccepts(dir.filePath("b.pdf")));
    QCOMPARE(pdfInfoField(dir.filePath("a.pdf"), "Pages"), QString("12"));
    QCOMPARE(pdfInfoField(dir.filePath("b.pdf"), "Pages"), QString("17"));
    QCOMPARE(pdfInfoField(dir.filePath("a.pdf"), "Metadata Stream"), QString("yes"));
    QCOMPARE(pdfInfoField(dir.filePath("b.pdf"), "Metadata Stream"), QString("no"));
    for (const QStringList& row : pdfImages(dir.filePath("b.pdf")))
        QCOMPARE(row.at(8), QString("ccitt"));
}

void tst_dlbn::closeWaitsForThePageInWork()
{
    // A close from another thread while a page is being made: either the page gets in whole
    // and the file has it, or the close came first and the page is refused. Never half of it.
    QTemporaryDir dir;
    const Page small = pageFromImage(drawnPage(200, 300), 8, 100, 100);
    const Page large = pageFromImage(drawnPage(2480, 3508), 24, 300, 300);
    for (int round = 0; round < 6; ++round) {
        const QString pdf = dir.filePath(QString("race%1.pdf").arg(round));
        Document d = makeDocument();
        QCOMPARE(setUp(d.get(), pdf, Options()), DLBN_OK);
        // The small page goes in first so that the close always has something to write; if the
        // large page is refused, the result is still OK and not the error for a file without
        // pages.
        const DLBN_PageImage first = small.image();
        const DLBN_PageRect firstRect = small.rect();
        QCOMPARE(DLBN_spmake(d.get(), &first, &firstRect), DLBN_OK);
        std::atomic<bool> started{false};
        int pageResult = 1;
        std::thread worker([&] {
            const DLBN_PageImage im = large.image();
            const DLBN_PageRect r = large.rect();
            // The flag is set before the call, so the main thread may still close first. The test
            // accepts both orders.
            started = true;
            pageResult = DLBN_spmake(d.get(), &im, &r);
        });
        while (!started)
            std::this_thread::yield();
        // Odd rounds give the page 2 ms to get under way, while even rounds close at once, so that
        // both orders get a chance.
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int closed = DLBN_exclose(d.get(), 0);
        // The join comes before any check, because a failed check leaves the function, and
        // destroying a thread that is still joinable ends the program.
        worker.join();
        QCOMPARE(closed, DLBN_OK);
        QVERIFY(pageResult == DLBN_OK || pageResult == DLBN_ERR_NOT_OPEN);
        QVERIFY(qpdfAccepts(pdf));
        // The page count must agree with what the worker was told: two pages if its call
        // succeeded, one if it was refused.
        QCOMPARE(pdfInfoField(pdf, "Pages"), QString(pageResult == DLBN_OK ? "2" : "1"));
    }
}

// Supplies the main function that runs the slots. The class is declared in this .cpp file, so the
// moc output has to be included after it.
QTEST_MAIN(tst_dlbn)
#include "tst_dlbn.moc"
