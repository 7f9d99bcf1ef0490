// The scan screen's preview controller: preview images of each depth from raw rows (short
// files too) and from edited page files, their fit and enlarged forms, new pages handed over
// in their place, the page counter and marks, surplus thumbnails, and the scan information
// pane's output pager.
#include "EditFixture.h"

#include "Bundle.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "PlainPreviewView.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <tiffio.h>

using namespace edittest;

namespace {

// A controller brought up with only three steps, main window loaded, then set up, then the page
// record array, without launching the program. Tests that check geometry also call
// showScanScreen(); the others work on the views unshown.
class PreviewCntlr : public EditCntlr {
public:
    PreviewCntlr()
    {
        loadMainNib();
        setUpMainWindowAtLoad();
        initImgInfoArray();
    }
    PreviewBaseView* preview() const { return previewView(); }
    // The scan screen in the shown main window, laid out.
    bool showScanScreen()
    {
        // The screen is switched and the size set before the window is shown, so the first layout
        // already has its final width. A window that is not exposed in time gives false, which
        // callers must check before they read positions.
        transitionViewToScanning();
        mainWindow()->resize(1000, 700);
        mainWindow()->show();
        if (!QTest::qWaitForWindowExposed(mainWindow()))
            return false;
        // Runs the layout requests still queued after the window is exposed; positions and widths
        // read before that could be stale.
        QCoreApplication::processEvents();
        return true;
    }
    QString text(int tag) const
    {
        QWidget* w = VynUtilsMethod::itemInViewFromTag(mainWindowViews()->scanContentView(), tag);
        if (auto* field = qobject_cast<QLineEdit*>(w))
            return field->text();
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        return QStringLiteral("<none>");
    }
};

// A bilevel page: black left half, white right half.
QImage halfBlackPage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(Qt::white);
    // Integer division sets the border: for a width of 80, columns 0 to 39 are black and 40 to 79
    // white. With an odd width the middle column stays white.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixelColor(x, y, Qt::black);
    return image;
}

// A page record as it is when handed to the preview: size, depth and a thumbnail, but no raw file
// written for it. The default 60 by 40 is the size newPagesGoAtTheEndInTheirPlace expects from the
// view afterwards.
ImageInfoModelPtr arrivingPage(int w = 60, int h = 40)
{
    auto page = std::make_shared<ImageInfoModel>();
    page->setImgInfo_Width(w);
    page->setImgInfo_Height(h);
    page->setImgInfo_bpp(24);
    QImage thumb(w, h, QImage::Format_RGB888);
    thumb.fill(Qt::darkCyan);
    page->setImgInfo_PreThumbImage(thumb);
    return page;
}

// A page with detail in every pixel, so that a misplaced row, column or band shows.
QImage detailedPage(int w, int h, int bpp)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // Two patterns of different period are combined by exclusive or. At (0, 0) both hold,
            // so there is no ink: white in bilevel, (0, 0, 230) in colour. At (1, 0) only the
            // first holds, so there is ink: black in bilevel, (7, 1, 20) in colour.
            const bool ink = ((x / 3 + y / 5) % 4 == 0) != ((x * 7 + y * 13) % 11 == 0);
            // For bilevel the three channels are equal and either 0 or 255, so the later
            // conversion to Mono meets no in-between tone that it would have to dither.
            row[3 * x] = bpp == 1 ? (ink ? 0 : 255) : uchar((x * 7 + y * 3) & 255);
            row[3 * x + 1] = bpp == 1 ? row[3 * x] : uchar((x ^ y) & 255);
            row[3 * x + 2] = bpp == 1 ? row[3 * x] : uchar(ink ? 20 : 230);
        }
    }
    return image;
}

// The image in the page's depth: RGB888, Grayscale8, or Mono with 1 for white.
QImage inDepth(const QImage& image, int bpp)
{
    // The colour table passed for Mono fixes the meaning of the bits: index 0 is black and index 1
    // is white. writeTiff relies on this when it decides whether to invert the rows.
    return bpp == 24  ? image.convertToFormat(QImage::Format_RGB888)
           : bpp == 8 ? image.convertToFormat(QImage::Format_Grayscale8)
                      : image.convertToFormat(QImage::Format_Mono, {qRgb(0, 0, 0), qRgb(255, 255, 255)});
}

// The share of pixels darker than mid-grey, from 0 to 1; halfBlackPage(80, 100) gives 4000 / 8000
// = 0.5. The image must not be empty, because the pixel count is the divisor.
double blackShare(const QImage& image)
{
    qint64 black = 0;
    // Pixels are read through pixel(), which resolves the colour table, so Mono and RGB888 images
    // can be compared with each other.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            black += qGray(image.pixel(x, y)) < 128;
    return double(black) / (qint64(image.width()) * image.height());
}

// An edited page file in a layout the program's own writer does not make: strips of some rows,
// white as zero, or compressed.
bool writeTiff(const QImage& drawn, int bpp, const QString& path, int rowsPerStrip, bool isWhiteZero, bool isLzw)
{
    const QImage image = inDepth(drawn, bpp);
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    // TIFFSetField takes variable arguments and reads them by the type each tag prescribes, so the
    // casts to 16 and 32 bits have to match the tag.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bpp == 1 ? 1 : 8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(bpp == 24 ? 3 : 1));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 bpp == 24 ? PHOTOMETRIC_RGB : (isWhiteZero ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, isLzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    // The last strip may hold fewer rows than the others: 1417 rows in strips of 7 make 202 full
    // strips and one of 3 rows. That is the case a loader assuming full strips would get wrong.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
    // Bilevel rows in memory have 1 for white: white-is-zero rows are their inverse.
    const bool isInverted = isWhiteZero && bpp != 24;
    bool ok = true;
    for (int y = 0; ok && y < image.height(); ++y) {
        // The row is copied because it may be inverted and libtiff wants a writable buffer. QImage
        // pads rows to four bytes, 3003 bytes of colour becoming 3004, but libtiff takes only the
        // scan line length that follows from the tags, so the padding never reaches the file.
        QByteArray row(reinterpret_cast<const char*>(image.constScanLine(y)), image.bytesPerLine());
        if (isInverted)
            for (char& c : row)
                c = char(~c);
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    }
    // Reached after a failed row too, as the loop stops on ok. Closing also writes out what
    // libtiff still holds, including the directory, so the file must not be read before this.
    TIFFClose(tif);
    return ok;
}

JobModelPtr jobWithOutputs(int outputs, int outputIndex)
{
    // The outputs are default-constructed, which the pager test expects to show as file outputs.
    // outputIndex counts from 0, while the pager shows it from 1.
    auto job = std::make_shared<JobModel>();
    job->setJobInputModel_List({std::make_shared<InputModel>()});
    QList<OutputModelPtr> list;
    for (int i = 0; i < outputs; ++i)
        list << std::make_shared<OutputModel>();
    job->setJobOutputModel_List(list);
    job->setOutputIndex(outputIndex);
    return job;
}

}  // namespace

// Each test function builds its own controller, and each data row gets a fresh temporary folder
// from init(), so page files written for one row cannot be picked up by the next.
class TestPreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useTestBundle(); }
    // When this check fails, Qt Test skips the test function, so no test runs without its folder.
    void init() { QVERIFY(VynUtilsMethod::createTmpFolder()); }
    void cleanup() { VynUtilsMethod::removeTmpFolder(); }

    void previewOfEachDepth_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("isFitSize");
        // Stored as int because the value is compared with int(shown.format()). Format_Invalid is
        // no expected result here but the mark for rows where the preview must stay untouched.
        QTest::addColumn<int>("format");  // QImage::Format; Invalid: the preview is kept
        QTest::addColumn<QSize>("size");
        QTest::newRow("colour, fit") << 24 << true << int(QImage::Format_RGB888) << QSize(80, 100);
        // The enlarged form of this small page is four times its size: 80 by 100 becomes 320 by
        // 400.
        QTest::newRow("colour, enlarged") << 24 << false << int(QImage::Format_RGB888) << QSize(320, 400);
        QTest::newRow("grey, fit") << 8 << true << int(QImage::Format_Grayscale8) << QSize(80, 100);
        QTest::newRow("bilevel is always enlarged") << 1 << true << int(QImage::Format_Mono) << QSize(320, 400);
        QTest::newRow("16 bits keep the preview") << 16 << true << int(QImage::Format_Invalid) << QSize();
        QTest::newRow("32 bits keep the preview") << 32 << true << int(QImage::Format_Invalid) << QSize();
        QTest::newRow("48 bits keep the preview") << 48 << false << int(QImage::Format_Invalid) << QSize();
    }

    void previewOfEachDepth()
    {
        QFETCH(int, bpp);
        QFETCH(bool, isFitSize);
        QFETCH(int, format);
        QFETCH(QSize, size);
        PreviewCntlr c;
        const QImage drawn = bpp == 1 ? halfBlackPage(80, 100) : colourPage(80, 100);
        // Rows of the depths the scanner never writes, made up from 24-bit ones.
        const ImageInfoModelPtr page = addPage(c, 0, drawn, bpp > 24 || bpp == 16 ? 24 : bpp);
        // The depth is changed only after addPage has made the 24-bit rows, so the record alone
        // claims 16, 32 or 48 bits.
        if (bpp > 24 || bpp == 16)
            page->setImgInfo_bpp(bpp);
        // A marker image put in the view beforehand. Comparing cache keys later shows that the
        // very same image is still there, not merely one that looks alike.
        QImage before(5, 5, QImage::Format_RGB888);
        before.fill(Qt::green);
        c.preview()->setPreviewImage(before);
        c.createPreviewImage(0, isFitSize);
        const QImage shown = c.preview()->previewImage();
        if (format == QImage::Format_Invalid) {
            QCOMPARE(shown.cacheKey(), before.cacheKey());
            return;
        }
        QCOMPARE(int(shown.format()), format);
        QCOMPARE(shown.size(), size);
        // Both sizes are in page pixels and do not grow with the enlarged image.
        QCOMPARE(c.preview()->srcFitImageSize(), QSizeF(80, 100));
        QCOMPARE(c.preview()->realImageSize(), QSizeF(80, 100));
        // This follows the requested form, not the image size: a bilevel page asked for as fit is
        // shown at 320 by 400 and still counts as not expanded.
        QCOMPARE(c.preview()->isExpanded(), !isFitSize);
        if (bpp == 1) {
            // Black on white, as the page writers read the rows.
            QCOMPARE(shown.pixelColor(20, 200), QColor(Qt::black));
            QCOMPARE(shown.pixelColor(300, 200), QColor(Qt::white));
        } else {
            // The point is taken relative to the size, so the fit image at (20, 50) and the
            // enlarged one at (80, 200) show the same spot of the page.
            const QColor red = shown.pixelColor(size.width() / 4, size.height() / 2);
            QVERIFY2(bpp == 8 ? red.red() == red.green() : red.red() > 150 && red.blue() < 80,
                     qPrintable(red.name()));
        }
    }

    void aShortRawFileGivesWhiteRows_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::newRow("colour") << 24;
        QTest::newRow("grey") << 8;
        QTest::newRow("bilevel") << 1;
    }

    void aShortRawFileGivesWhiteRows()
    {
        QFETCH(int, bpp);
        PreviewCntlr c;
        // Bytes in a row of 80 pixels: 10, 80 or 240. The call below takes 59.5 rows off the file;
        // for colour that is 14280 of 24000 bytes, which leaves 9720, or 40.5 rows.
        const int rowBytes = bpp == 1 ? 10 : 80 * bpp / 8;
        const QImage drawn = bpp == 1 ? halfBlackPage(80, 100) : colourPage(80, 100);
        // Only the first 40 of 100 rows, and half of the 41st.
        addPage(c, 0, drawn, bpp, qsizetype(rowBytes) * 60 - rowBytes / 2);
        c.createPreviewImage(0, true);
        const QImage shown = c.preview()->previewImage();
        QVERIFY(!shown.isNull());
        // A bilevel page is enlarged even when fit is asked for, so the page coordinates below are
        // multiplied by 4 for it.
        const int scale = bpp == 1 ? 4 : 1;
        QCOMPARE(shown.size(), QSize(80, 100) * scale);
        // The rows the file has are the page's; the rest is white.
        QVERIFY(shown.pixelColor(10 * scale, 20 * scale) != QColor(Qt::white));
        // The sampled rows lie below the half row at 40, which is not checked. In the bilevel page
        // columns 5 and 30 belong to the black half, so white there shows that the lost rows were
        // filled with white and neither left as zero bits nor taken from the page.
        for (int y : {45, 70, 99})
            for (int x : {5, 30, 60, 79})
                QCOMPARE(shown.pixelColor(x * scale, y * scale), QColor(Qt::white));
    }

    void anEditedPageShowsAsTheEditorScalesIt_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("isFitSize");
        QTest::addColumn<int>("rowsPerStrip");  // 0: as the program writes its edited pages
        QTest::addColumn<bool>("isWhiteZero");
        QTest::addColumn<bool>("isLzw");
        QTest::addColumn<qsizetype>("cutBytes");  // taken off the file's end
        for (int bpp : {24, 8, 1}) {
            const char* kind = bpp == 24 ? "colour" : bpp == 8 ? "grey" : "bilevel";
            QTest::addRow("%s, fit", kind) << bpp << true << 0 << false << false << qsizetype(0);
            QTest::addRow("%s, enlarged", kind) << bpp << false << 0 << false << false << qsizetype(0);
            QTest::addRow("%s, strips of 7 rows", kind) << bpp << true << 7 << false << false << qsizetype(0);
            QTest::addRow("%s, compressed", kind) << bpp << true << 64 << false << true << qsizetype(0);
        }
        // White as zero is tried only for grey and bilevel, since writeTiff ignores the flag for
        // colour. The bilevel row below puts all 1417 rows into one strip.
        QTest::newRow("grey, white as zero") << 8 << true << 9 << true << false << qsizetype(0);
        QTest::newRow("bilevel, white as zero") << 1 << true << 1417 << true << false << qsizetype(0);
        QTest::newRow("colour, file cut short: the raw rows") << 24 << true << 0 << false << false << qsizetype(5000);
        QTest::newRow("bilevel, file cut short: the raw rows") << 1 << true << 0 << false << false << qsizetype(2000);
    }

    // An odd size, so that the scaler's bands and strips end inside the page.
    void anEditedPageShowsAsTheEditorScalesIt()
    {
        QFETCH(int, bpp);
        QFETCH(bool, isFitSize);
        QFETCH(int, rowsPerStrip);
        QFETCH(bool, isWhiteZero);
        QFETCH(bool, isLzw);
        QFETCH(qsizetype, cutBytes);
        PreviewCntlr c;
        const QImage drawn = detailedPage(1001, 1417, bpp);
        const ImageInfoModelPtr page = addPage(c, 0, drawn, bpp);
        // The preview is taken first while the record has no edited file. It gives the size the
        // edited page must come out at, and the image expected when the edited file cannot be
        // read.
        c.createPreviewImage(0, isFitSize);
        const QImage fromRaw = c.preview()->previewImage();
        QVERIFY(!fromRaw.isNull());

        // The path format carries the page index in place of %d; this is page 0.
        const QString path = VynUtilsMethod::tmpDstImageFilePathFormat().replace(QStringLiteral("%d"), QStringLiteral("0"));
        QVERIFY(rowsPerStrip == 0 ? AppMainCntlr::writeEditedPageFile(inDepth(drawn, bpp), path)
                                  : writeTiff(drawn, bpp, path, rowsPerStrip, isWhiteZero, isLzw));
        if (cutBytes > 0)
            QVERIFY(QFile::resize(path, QFileInfo(path).size() - cutBytes));
        // From here on createPreviewImage has an edited file to prefer. The path is set only once
        // the file is complete, and cut where the row asks for it.
        page->setImgInfo_DstImagePath(path);
        // An enlarged preview is not built again while the view says it is expanded. Without this
        // reset the enlarged rows would keep the raw image and the edited file would go untested.
        c.preview()->setIsExpanded(false);
        c.createPreviewImage(0, isFitSize);
        const QImage shown = c.preview()->previewImage();
        QCOMPARE(c.preview()->isExpanded(), !isFitSize);
        QCOMPARE(c.preview()->srcFitImageSize(), QSizeF(1001, 1417));
        if (cutBytes > 0) {
            // The loader cannot read the file: the raw rows are shown, as before editing.
            QCOMPARE(shown, fromRaw);
            return;
        }
        // The page loaded whole and scaled by the editor, to the size the raw rows got.
        const QImage loaded = AppMainCntlr::imageRepByImageInfoModel(page.get());
        const QImage expected = AppMainCntlr::resizeImage(loaded, QSizeF(fromRaw.size()));
        // Size and format are compared first because they give a readable message, while the pixel
        // comparison below only says that something differs.
        QCOMPARE(shown.size(), expected.size());
        QCOMPARE(shown.format(), expected.format());
        QVERIFY(shown == expected);
        // The same pixels as the raw rows give, scaled in one run to the same size.
        QVERIFY(shown == AppMainCntlr::scaledRawPageImage(*page, shown.size()));
        if (bpp == 1) {
            // The table must be the same for files stored with white as zero: index 0 is black
            // however the file was written.
            QCOMPARE(shown.colorTable(), QList<QRgb>({qRgb(0, 0, 0), qRgb(255, 255, 255)}));
            // Black on white: about as much black as the page has.
            QVERIFY(std::abs(blackShare(shown) - blackShare(drawn)) < 0.05);
        }
    }

    void aWheelZoomShowsTheEnlargedPage()
    {
        PreviewCntlr c;
        addPage(c, 0, colourPage(80, 100), 24);
        // The notification below carries the view but no page index, so the displayed page has to
        // be set beforehand.
        c.setPreDisplayIndex(0);
        c.createPreviewImage(0, true);
        QVERIFY(!c.preview()->isExpanded());
        // The view zooms itself by the wheel, then tells the controller.
        c.preview()->setScaleValue(2.0f);
        c.scrollWheelDidChange(Notification{AppMainCntlr::ScrollWheelDidChange, c.preview(), {}});
        QVERIFY(c.preview()->isExpanded());
        // Building the enlarged image must not reset the zoom the user has just chosen, and the
        // controller takes the same value over.
        QCOMPARE(c.preview()->scaleValue(), 2.0f);
        QCOMPARE(c.previewScale(), 2.0f);
    }

    void theEnlargedFormIsBuiltOnce()
    {
        PreviewCntlr c;
        addPage(c, 0, colourPage(80, 100), 24);
        c.createPreviewImage(0, false);
        const qint64 enlarged = c.preview()->previewImage().cacheKey();
        QVERIFY(c.preview()->isExpanded());
        // The same request again while the view is expanded: the equal cache key shows that the
        // image was kept, not rebuilt with the same content.
        c.createPreviewImage(0, false);
        QCOMPARE(c.preview()->previewImage().cacheKey(), enlarged);
        c.createPreviewImage(0, true);
        QVERIFY(c.preview()->previewImage().cacheKey() != enlarged);
        QVERIFY(!c.preview()->isExpanded());
        const qint64 fitted = c.preview()->previewImage().cacheKey();
        c.createPreviewImage(0, true);
        QVERIFY(c.preview()->previewImage().cacheKey() != fitted);  // YES always rebuilds
        // No record at the index: the preview stays.
        for (int index : {-1, 1, 7}) {
            const qint64 shown = c.preview()->previewImage().cacheKey();
            c.createPreviewImage(index, true);
            QCOMPARE(c.preview()->previewImage().cacheKey(), shown);
        }
    }

    void aLargePageFitsTheScreenArea()
    {
        PreviewCntlr c;
        addPage(c, 0, colourPage(2400, 3000), 24);
        c.createPreviewImage(0, true);
        const QSizeF area = c.previewAreaOfScreen();
        const QSize shown = c.preview()->previewImage().size();
        QVERIFY(!area.isEmpty());
        // The width and height may exceed the fractional area only by rounding up, and the next
        // check wants at least one side to reach it within a pixel. In an area of 600 by 700, for
        // example, the page would become 560 by 700: the height touches and the width has room.
        QVERIFY2(shown.width() <= std::ceil(area.width()) && shown.height() <= std::ceil(area.height()),
                 qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
        QVERIFY(shown.width() >= area.width() - 1 || shown.height() >= area.height() - 1);
        QCOMPARE(c.preview()->srcFitImageSize(), QSizeF(2400, 3000));
    }

    void newPagesGoAtTheEndInTheirPlace_data()
    {
        QTest::addColumn<QList<int>>("handOvers");  // page record index, or -1 - k for record k given index k + 1
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("shown");
        // Whether each of the three records still has its thumbnail afterwards. An accepted
        // hand-over takes the image out of the record; a refused one, or none at all, leaves it
        // there.
        QTest::addColumn<QList<bool>>("imageKept");
        QTest::newRow("in order") << QList<int>{0, 1, 2} << 3 << 2 << QList<bool>{false, false, false};
        QTest::newRow("a page twice") << QList<int>{0, 1, 1} << 2 << 1 << QList<bool>{false, false, true};
        QTest::newRow("a negative index") << QList<int>{0, -100} << 1 << 0 << QList<bool>{false, true, true};
        QTest::newRow("an index of another record") << QList<int>{0, -2} << 1 << 0 << QList<bool>{false, true, true};
    }

    void newPagesGoAtTheEndInTheirPlace()
    {
        QFETCH(QList<int>, handOvers);
        QFETCH(int, items);
        QFETCH(int, shown);
        QFETCH(QList<bool>, imageKept);
        PreviewCntlr c;
        QList<ImageInfoModelPtr> pages;
        // All three records exist before the first hand-over, so an index is refused for not
        // matching its record and not because the record is missing.
        for (int i = 0; i < 3; ++i) {
            pages << arrivingPage();
            c.addImgInfo(pages.last());
        }
        for (int h : handOvers) {
            // The value -100 stands for index -1 with record 1; -2 gives record 1 under index 2.
            // The qualified calls run AppMainCntlr's own displayOfPreview, even where a derived
            // class overrides it.
            if (h == -100)
                c.AppMainCntlr::displayOfPreview(-1, pages.at(1));
            else if (h < 0)
                c.AppMainCntlr::displayOfPreview(-h, pages.at(-h - 1));  // record 1 under index 2
            else
                c.AppMainCntlr::displayOfPreview(h, pages.at(h));
        }
        QCOMPARE(c.preImageModel_List().size(), items);
        QCOMPARE(c.preDisplayIndex(), shown);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(!pages.at(i)->imgInfo_PreThumbImage().isNull(), imageKept.at(i));
        // The counter counts from 1: after three pages in order, index 2 is shown as "3" and "/3".
        QCOMPARE(c.text(4004), QString::number(shown + 1));
        QCOMPARE(c.text(4005), QStringLiteral("/%1").arg(items));
        for (int i = 0; i < items; ++i)
            QCOMPARE(c.preImageModel_List().at(i)->isSelected(), i == shown);
        QCOMPARE(c.mainWindowViews()->selectionIndexes(), QList<int>{shown});
        QCOMPARE(c.preview()->realImageSize(), QSizeF(60, 40));
    }

    void surplusThumbnailsGoAndTheCounterEmpties()
    {
        PreviewCntlr c;
        for (int i = 0; i < 2; ++i) {
            const ImageInfoModelPtr page = arrivingPage();
            c.addImgInfo(page);
            c.AppMainCntlr::displayOfPreview(i, page);
        }
        c.createPreviewImage(0, false);  // no raw file: the shown page stays
        QVERIFY(!c.preview()->previewImage().isNull());
        QList<PanelModelPtr> items;
        for (int i = 0; i < 3; ++i)
            items << std::make_shared<PanelModel>();
        // Three thumbnails now stand against two page records, with the surplus one displayed.
        // renewTempArrayOfPre must drop the third and move the index from 2 back to 1, the last
        // one left.
        c.setPreImageModel_List(items);
        c.setPreDisplayIndex(2);
        c.AppMainCntlr::renewTempArrayOfPre();
        QCOMPARE(c.preImageModel_List(), items.mid(0, 2));
        QCOMPARE(c.text(4005), QStringLiteral("/2"));
        QCOMPARE(c.preDisplayIndex(), 1);

        // The pages gone, the preview is empty for the next job.
        c.clearPreviewAndThumbnails();
        QVERIFY(c.preview()->previewImage().isNull());
        QVERIFY(!c.preview()->isExpanded());

        // With no pages and index -1 the counter must be empty, not "0" or "/0". The loop below
        // passes over a tag whose widget is not found, so it checks only controls that exist.
        PreviewCntlr none;
        none.setPreDisplayIndex(-1);
        none.updatePageDisplay();
        none.updateControls();
        QCOMPARE(none.text(4004), QString());
        QCOMPARE(none.text(4005), QString());
        for (int tag : {4100, 4200, 4300, 4042, 4020})
            if (QWidget* w = VynUtilsMethod::itemInViewFromTag(none.mainWindowViews()->scanContentView(), tag))
                QVERIFY2(!w->isEnabled(), qPrintable(QString::number(tag)));
    }

    void aPageShownAfterTheScanEndedCanBeFinished()
    {
        // The scan ended (a jam) while its last page's thumbnail was still on its way.
        PreviewCntlr c;
        const ImageInfoModelPtr page = arrivingPage();
        c.addImgInfo(page);
        // The record is there but its thumbnail has not been handed over, so ending the scan now
        // leaves the finish button disabled. Handing the page over first would hide the case under
        // test.
        c.storeAppState(104);
        c.restorePreviewByEndScan();
        QWidget* finish = VynUtilsMethod::itemInViewFromTag(c.mainWindowViews()->scanContentView(), 4042);
        QVERIFY(finish && !finish->isEnabled());

        c.AppMainCntlr::displayOfPreview(0, page);
        // The late hand-over itself has to enable the controls, as nothing else runs after the
        // scan has ended.
        for (int tag : {4100, 4200, 4300, 4042, 4020})
            if (QWidget* w = VynUtilsMethod::itemInViewFromTag(c.mainWindowViews()->scanContentView(), tag))
                QVERIFY2(w->isEnabled(), qPrintable(QString::number(tag)));
    }

    void thePagerRunsFromTheOutputBeingDelivered_data()
    {
        QTest::addColumn<int>("outputs");
        QTest::addColumn<int>("delivering");
        QTest::addColumn<QList<int>>("steps");  // 4036 back, 4038 on, 0 nil
        QTest::addColumn<QStringList>("numbers");
        // The pager goes round from the output being delivered to the last and never shows the
        // ones before it. With index 1 of three the range is 2 to 3: on from 3 leads back to 2,
        // not to 1, and back from 2 leads to 3.
        QTest::newRow("second of three") << 3 << 1 << QList<int>{0, 4038, 4038, 4036, 4036}
                                         << QStringList{"2", "3", "2", "3", "2"};
        // Here the range is the whole list, so back from 1 goes round to 2.
        QTest::newRow("first of two") << 2 << 0 << QList<int>{0, 4036, 4038, 4038}
                                      << QStringList{"1", "2", "1", "2"};
        // The last output is being delivered, so the range holds only number 3 and a step back
        // stays on it.
        QTest::newRow("nil follows the delivery") << 3 << 2 << QList<int>{0, 4036, 0}
                                                  << QStringList{"3", "3", "3"};
    }

    void thePagerRunsFromTheOutputBeingDelivered()
    {
        QFETCH(int, outputs);
        QFETCH(int, delivering);
        QFETCH(QList<int>, steps);
        QFETCH(QStringList, numbers);
        PreviewCntlr c;
        QVERIFY(c.showScanScreen());
        QWidget* scan = c.mainWindowViews()->scanContentView();
        QWidget* pager = c.outputPagerView();
        QVERIFY(pager);
        auto* back = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(pager, 4036));
        auto* number = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(pager, 4037));
        auto* next = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(pager, 4038));
        QVERIFY(back && number && next);
        QWidget* title = VynUtilsMethod::itemInViewFromTag(scan, 4033);
        auto* type = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(scan, 4034));
        c.setTmpCopyJobModel_Scan(jobWithOutputs(outputs, delivering));
        QStringList seen;
        for (int step : steps) {
            // The button passed tells the direction, as in a real click; null returns to the
            // output being delivered. The steps build on each other, so their order matters.
            c.setCurrentOutput(step == 4036 ? back : (step == 4038 ? next : nullptr));
            seen << number->text();
        }
        QCOMPARE(seen, numbers);
        QVERIFY(!pager->isHidden());
        // The heading whole, 7 points before the pager, as its row lays them out.
        QTRY_VERIFY(pager->isVisible());
        // Holds only for a laid-out, visible window, hence showScanScreen() at the start and the
        // wait for the pager just above.
        QCOMPARE(title->x() + title->width() + 7, pager->x());
        QVERIFY(title->width() >= title->sizeHint().width());
        QCOMPARE(type->text(), Bundle::main().localizedString(QStringLiteral("OutputType_ToFile")));
    }

    void aNewScanShowsTheOutputItFeeds()
    {
        PreviewCntlr c;
        QWidget* pager = c.outputPagerView();
        QVERIFY(pager);
        auto* next = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(pager, 4038));
        auto* number = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(pager, 4037));
        QVERIFY(next && number);
        // The user looked at the second output of the last job, then starts the next one.
        c.setTmpCopyJobModel_Scan(jobWithOutputs(2, 0));
        // Leaves the pager on output 2, so the "1" at the end can only come from the start of the
        // next scan returning to that job's output index 0.
        c.setCurrentOutput(next);
        QCOMPARE(number->text(), QStringLiteral("2"));
        c.setTmpCopyJobModel_Scan(jobWithOutputs(2, 0));
        c.setupPreviewByStartScan();
        QCOMPARE(number->text(), QStringLiteral("1"));
    }

    void oneOutputHidesThePager()
    {
        PreviewCntlr c;
        QVERIFY(c.showScanScreen());
        QWidget* scan = c.mainWindowViews()->scanContentView();
        QWidget* pager = c.outputPagerView();
        QVERIFY(pager);
        QWidget* title = VynUtilsMethod::itemInViewFromTag(scan, 4033);
        // The last job had two outputs, this one has one.
        c.setTmpCopyJobModel_Scan(jobWithOutputs(2, 0));
        // The pager is first made visible by a job with two outputs; otherwise its being hidden at
        // the end would prove nothing.
        c.showScanInfo();
        QTRY_VERIFY(pager->isVisible());
        c.setTmpCopyJobModel_Scan(nullptr);
        c.setTmpCopyJobModel_Scan(jobWithOutputs(1, 0));
        c.showScanInfo();
        // isHidden() reads the pager's own state at once, while the heading's width is checked
        // only after the events that lay the row out again.
        QVERIFY(pager->isHidden());
        QCoreApplication::processEvents();
        QVERIFY(title->isVisible());
        QVERIFY(title->width() >= title->sizeHint().width());
    }
};

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
