// Page editing off the screen: the library's command texts (also under a decimal-comma
// locale), what each command does to small pages, bad commands, the page as it stands, the
// edited page file, and the editing and revert threads with their failures.
#include "EditFixture.h"
#include "FileSizeLimit.h"
#include "SyncCalls.h"

#include "VynPageLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <clocale>
#include <cmath>
#include <csignal>

#include <sys/inotify.h>
#include <sys/resource.h>

using namespace edittest;

namespace {

// Fills the caller's model for the custom path and returns its address, so the call can stand
// inside an argument list. The caller owns e, which must outlive the use of the pointer.
EditImageInfoModel* customEdit(EditImageInfoModel& e, int b, int c, bool gray, bool bw)
{
    e.setIsTypicalMode(false);
    e.setBrightnessValue(b);
    e.setContrastValue(c);
    e.setIsGray(gray);
    e.setIsBW(bw);
    return &e;
}

// Builds one command text from a data row. The number columns change meaning with kind: a is the
// sample type, the custom brightness or the resize width; b is the contrast or the height; c and d
// are the grey and black-and-white flags when not 0; f is the slant and g the rotation. Any kind
// not named here falls through to the resize text, so a misspelt kind fails on its text and not
// with a message about the kind.
QString commandFor(const QString& kind, int a, int b, int c, int d, double f, int g, const QList<float>& trims)
{
    EditImageInfoModel e;
    if (kind == QLatin1String("sample")) {
        e.setSampleType(a);
        return AppMainCntlr::imageProcString(e, nullptr);
    }
    if (kind == QLatin1String("custom"))
        return AppMainCntlr::imageProcString(*customEdit(e, a, b, c != 0, d != 0), nullptr);
    if (kind == QLatin1String("straighten")) {
        e.setSlantValue(float(f));
        // Only a full set of four counts, in the order top, bottom, left, right. An empty list
        // leaves the model's own trims, which the "straighten 2.5" row expects to come out as 0.
        if (trims.size() == 4) {
            e.setTrim_T(trims.at(0));
            e.setTrim_B(trims.at(1));
            e.setTrim_L(trims.at(2));
            e.setTrim_R(trims.at(3));
        }
        return AppMainCntlr::imageTransformString(e);
    }
    if (kind == QLatin1String("rotate")) {
        e.setRotateValue(g);
        return AppMainCntlr::imageRotateString(e);
    }
    return AppMainCntlr::imageResizeString(a, b);
}

// Gives an empty array both for an empty file and for one that cannot be opened, so a caller that
// compares contents has to check first that the bytes are not empty.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the edited page folder with hidden and system entries included, so a leftover whose name
// starts with a dot shows up too. QDir sorts by name by default, which lets tests compare against
// a fixed list.
QStringList dstFolderEntries()
{
    return QDir(VynUtilsMethod::createAndDstImgFolderPath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The row of the darkest pixel in column x.
int darkestRow(const QImage& image, int x)
{
    // 256 is one above the brightest grey, so the first pixel is taken even in a white column. The
    // strict comparison keeps the topmost row on a tie: for a line three pixels thick it gives the
    // upper edge, the same bias in each column.
    int best = 0, value = 256;
    for (int y = 0; y < image.height(); ++y)
        if (qGray(image.pixel(x, y)) < value) {
            value = qGray(image.pixel(x, y));
            best = y;
        }
    return best;
}

// Reads a file's tags with the tiffinfo program, a reader independent of the code under test. If
// the program cannot be started the text is empty, and the field checks in editedFileFormat then
// fail.
QString tiffinfo(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("tiffinfo"), {path});
    p.waitForFinished();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name, and init and cleanup run around every row, so each row starts with its own
// temporary folder.
class TestEditImage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useTestBundle();
        // A decimal-comma locale of our own, for the texts that must not follow it.
        mLocaleDir = QDir::tempPath() + QStringLiteral("/locales");
        QDir().mkpath(mLocaleDir);
        mHasCommaLocale = QProcess::execute(QStringLiteral("localedef"),
                                            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                             QStringLiteral("UTF-8"), mLocaleDir + QStringLiteral("/de_DE.UTF-8")})
                          <= 1;
        // glibc looks in LOCPATH when setlocale loads a locale, so this has to be set before
        // commandTextsUnderDecimalComma asks for de_DE.UTF-8.
        qputenv("LOCPATH", QFile::encodeName(mLocaleDir));
    }

    void init()
    {
        QVERIFY(VynUtilsMethod::createTmpFolder());
    }

    // Runs after each row, also after one that failed and returned early, so whatever a test
    // changes outside its own objects is put back here.
    void cleanup()
    {
        // aFailedWriteKeepsThePageAsItWas takes the write permission from this folder. It must be
        // back before the removal, since entries of a folder without write permission cannot be
        // deleted.
        QFile::setPermissions(VynUtilsMethod::createAndDstImgFolderPath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        VynUtilsMethod::removeTmpFolder();
        // The decimal-comma test sets LC_NUMERIC for the whole process and does not reset it
        // itself; without this line later tests would print and parse numbers with a comma.
        std::setlocale(LC_NUMERIC, "C");
    }

    // ---- Command texts ----------------------------------------------------------------------------

    void commandTexts_data()
    {
        // The columns a to g are handed to commandFor unchanged, and text is the exact string
        // expected, down to key order and the lack of spaces.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("d");
        QTest::addColumn<double>("f");
        QTest::addColumn<int>("g");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<float>>("trims");  // top, bottom, left, right
        // The index is the sample type: i / 3 picks colour, grey or black and white, and i % 3
        // picks brightness -50, 0 or 50. Type 7 gives 7 / 3 = 2 and 7 % 3 = 1, so black and white
        // at brightness 0; type 4 is grey at brightness 0. The tests further down use these
        // numbers.
        const char* const samples[9] = {
            "{\"Brightness\":{\"brightness\":-50,\"contrast\":0}}",
            "{\"Brightness\":{\"brightness\":0,\"contrast\":0}}",
            "{\"Brightness\":{\"brightness\":50,\"contrast\":0}}",
            "{\"Brightness\":{\"brightness\":-50,\"contrast\":0},\"CvtColor\":{\"type\":1}}",
            "{\"Brightness\":{\"brightness\":0,\"contrast\":0},\"CvtColor\":{\"type\":1}}",
            "{\"Brightness\":{\"brightness\":50,\"contrast\":0},\"CvtColor\":{\"type\":1}}",
            "{\"Brightness\":{\"brightness\":-50,\"contrast\":0},\"Binarize\":{\"whitezero\":false}}",
            "{\"Brightness\":{\"brightness\":0,\"contrast\":0},\"Binarize\":{\"whitezero\":false}}",
            "{\"Brightness\":{\"brightness\":50,\"contrast\":0},\"Binarize\":{\"whitezero\":false}}",
        };
        for (int i = 0; i < 9; ++i)
            QTest::addRow("sample %d", i) << "sample" << i << 0 << 0 << 0 << 0.0 << 0 << QString::fromLatin1(samples[i]) << QList<float>();
        QTest::newRow("custom grey") << "custom" << 10 << -20 << 1 << 0 << 0.0 << 0
                                     << "{\"Brightness\":{\"brightness\":10,\"contrast\":-20},\"CvtColor\":{\"type\":1}}" << QList<float>();
        QTest::newRow("custom black and white")
            << "custom" << -5 << 30 << 0 << 1 << 0.0 << 0
            << "{\"Brightness\":{\"brightness\":-5,\"contrast\":30},\"Binarize\":{\"whitezero\":false}}" << QList<float>();
        QTest::newRow("custom plain") << "custom" << 100 << -100 << 0 << 0 << 0.0 << 0
                                      << "{\"Brightness\":{\"brightness\":100,\"contrast\":-100}}" << QList<float>();
        // The sign turns over between model and command: a slant of 2.5 is sent as degree -2.5,
        // with six decimals. 2.5 and 1.25 are exact in a float, so no rounding noise reaches the
        // text.
        QTest::newRow("straighten 2.5") << "straighten" << 0 << 0 << 0 << 0 << 2.5 << 0
                                        << "{\"Straighten\":{\"degree\":-2.500000,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":0,\"trim_right\":0}}" << QList<float>();
        // The list is top, bottom, left, right: 3.9 becomes 3, 0.2 becomes 0, 12.7 becomes 12 and
        // 5.5 becomes 5.
        QTest::newRow("truncated trims")
            << "straighten" << 0 << 0 << 0 << 0 << -1.25 << 0
            << "{\"Straighten\":{\"degree\":1.250000,\"trim_top\":3,\"trim_bottom\":0,\"trim_left\":12,\"trim_right\":5}}" << QList<float>{3.9f, 0.2f, 12.7f, 5.5f};  // truncated, not rounded
        QTest::newRow("rotate 90") << "rotate" << 0 << 0 << 0 << 0 << 0.0 << 90 << "{\"Rotate\":{\"rotate\":90}}" << QList<float>();
        QTest::newRow("rotate 270") << "rotate" << 0 << 0 << 0 << 0 << 0.0 << 270 << "{\"Rotate\":{\"rotate\":270}}" << QList<float>();
        QTest::newRow("rescon") << "rescon" << 500 << 707 << 0 << 0 << 0.0 << 0
                                << "{\"ResCon\":{\"width\":500,\"height\":707,\"xdpi\":72,\"ydpi\":72}}" << QList<float>();
    }

    void commandTexts()
    {
        QFETCH(QString, kind);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, d);
        QFETCH(double, f);
        QFETCH(int, g);
        QFETCH(QString, text);
        QFETCH(QList<float>, trims);
        QCOMPARE(commandFor(kind, a, b, c, d, f, g, trims), text);
    }

    void commandTextsUnderDecimalComma_data() { commandTexts_data(); }

    // Runs the same rows with both number locales set to German, the C library's and Qt's. The
    // expected texts keep their decimal point, because a comma inside a number would break the
    // JSON.
    void commandTextsUnderDecimalComma()
    {
        if (!mHasCommaLocale)
            QSKIP("localedef could not make de_DE");
        QVERIFY(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"));
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 2.5);
        QCOMPARE(QByteArray(probe), QByteArray("2,5"));  // the locale is really in force
        // Qt keeps its default locale apart from the C library's, so setlocale alone would not
        // show a text built through a default QLocale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // A failed comparison in here returns only from commandTexts, so the line below still
        // resets Qt's locale. The QFETCH calls inside read the current row of this test, whose
        // columns are the same.
        commandTexts();
        QLocale::setDefault(QLocale::c());
    }

    // ---- The crop in pixels ----------------------------------------------------------------------

    void trimsOfACrop_data()
    {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QRectF>("crop");
        QTest::addColumn<QList<float>>("trims");  // top, bottom, left, right
        // Trims are the pixels cut off each side, while the crop is a rectangle in fractions of
        // the page. Keeping all of it cuts nothing.
        QTest::newRow("whole page") << QSizeF(1000, 800) << QRectF(0, 0, 1, 1) << QList<float>{0, 0, 0, 0};
        // The crop runs from 0.25 to 0.75 of 1000 pixels, so 250 go on the left and 1000 - 750 =
        // 250 on the right.
        QTest::newRow("half width in the middle") << QSizeF(1000, 800) << QRectF(0.25, 0, 0.5, 1)
                                                  << QList<float>{0, 0, 250, 250};
        // A hundredth of 1000 is 10 pixels, below the minimum of 60. The crop already touches the
        // right edge, so it grows to the left: the left trim is 1000 - 60 = 940. The top is 0.5 *
        // 800 = 400.
        QTest::newRow("narrower than 60 at the right edge")
            << QSizeF(1000, 800) << QRectF(0.99, 0.5, 0.01, 0.5) << QList<float>{400, 0, 940, 0};
        // A negative origin moves to 0 and the size is kept: 500 of 1000 pixels across and 400 of
        // 800 down remain, which leaves 500 to cut on the right and 400 at the bottom.
        QTest::newRow("negative origin") << QSizeF(1000, 800) << QRectF(-0.1, -0.2, 0.5, 0.5)
                                         << QList<float>{0, 400, 0, 500};
        // A page smaller than 60 pixels cannot hold the minimum crop, so it is not trimmed at all.
        QTest::newRow("page under 60 pixels") << QSizeF(40, 30) << QRectF(0.5, 0.5, 0.1, 0.1)
                                              << QList<float>{0, 0, 0, 0};
        // Each direction is judged on its own. Across, 0.1 * 200 = 20 grows to 60 and leaves 140
        // to cut on the right; down, the page has only 50 pixels, so the crop's top of 0.2 is
        // dropped.
        QTest::newRow("page under 60 pixels one way") << QSizeF(200, 50) << QRectF(0.0, 0.2, 0.1, 0.1)
                                                      << QList<float>{0, 0, 0, 140};
    }

    void trimsOfACrop()
    {
        QFETCH(QSizeF, page);
        QFETCH(QRectF, crop);
        QFETCH(QList<float>, trims);
        EditImageInfoModel e;
        e.setRatioOfCropInfo(crop);
        AppMainCntlr::setTrimsByRatioOfCrop(e, page.width(), page.height());
        QCOMPARE((QList<float>{e.trim_T(), e.trim_B(), e.trim_L(), e.trim_R()}), trims);
    }

    // ---- Pixels of each command ----------------------------------------------------------------------

    void identityAtZeroZero_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::newRow("colour") << colourPage();
        QTest::newRow("grey") << colourPage().convertToFormat(QImage::Format_Grayscale8);
        // Sizes go to the library in pixels, whatever the screen's scale.
        QImage scaled = colourPage();
        // The pixel data is the same as in the first row; only the ratio differs. A size taken in
        // device-independent units would come out at half of each side.
        scaled.setDevicePixelRatio(2.0);
        QTest::newRow("colour at twice the scale") << scaled;
    }

    // A fresh model is expected to change nothing: brightness 0 and contrast 0 must give back the
    // same format, size and pixels.
    void identityAtZeroZero()
    {
        QFETCH(QImage, image);
        EditImageInfoModel e;
        const QImage out = AppMainCntlr::createImageWithImageAndParam(image, AppMainCntlr::imageProcString(e, nullptr));
        QCOMPARE(out.format(), image.format());
        QCOMPARE(out.size(), image.size());
        // Both sides go to RGB32 so that the comparison is about colours and not about row layout.
        // The expected ratio is set to 1.0 because QCOMPARE on images compares the device pixel
        // ratio too, and the result carries no scale.
        QImage expected = image.convertToFormat(QImage::Format_RGB32);
        expected.setDevicePixelRatio(1.0);
        QCOMPARE(out.convertToFormat(QImage::Format_RGB32), expected);
    }

    // The expected greys are the rounded weights 0.299, 0.587 and 0.114 times 255: 76.2, 149.7 and
    // 29.1 give 76, 150 and 29. Qt's qGray weighs differently and would give 87, 127 and 39, so
    // the values also show that the conversion is not Qt's.
    void greyOfPureColours()
    {
        QImage image(3, 1, QImage::Format_RGB888);
        image.setPixelColor(0, 0, QColor(255, 0, 0));
        image.setPixelColor(1, 0, QColor(0, 255, 0));
        image.setPixelColor(2, 0, QColor(0, 0, 255));
        EditImageInfoModel e;
        e.setSampleType(4);
        const QImage out = AppMainCntlr::createImageWithImageAndParam(image, AppMainCntlr::imageProcString(e, nullptr));
        QCOMPARE(out.format(), QImage::Format_Grayscale8);
        QCOMPARE(out.constScanLine(0)[0], uchar(76));
        QCOMPARE(out.constScanLine(0)[1], uchar(150));
        QCOMPARE(out.constScanLine(0)[2], uchar(29));
    }

    // Pins the cut between black and white: 127 turns black and 128 turns white. pixelColor reads
    // through the colour table, so the check holds whichever bit value stands for white.
    void blackAndWhiteThreshold()
    {
        QImage image(2, 1, QImage::Format_Grayscale8);
        image.scanLine(0)[0] = 127;
        image.scanLine(0)[1] = 128;
        EditImageInfoModel e;
        e.setSampleType(7);
        const QImage out = AppMainCntlr::createImageWithImageAndParam(image, AppMainCntlr::imageProcString(e, nullptr));
        QCOMPARE(out.format(), QImage::Format_Mono);
        QCOMPARE(out.pixelColor(0, 0), QColor(Qt::black));
        QCOMPARE(out.pixelColor(1, 0), QColor(Qt::white));
    }

    void cornerMarkerAfterAQuarterTurn_data()
    {
        QTest::addColumn<int>("degree");
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QPoint>("marker");
        const QImage colour = colourPage(80, 100);
        // A plain page with a 10 by 10 black block in the top left corner, drawn here so that the
        // bilevel rows have only pure black and white.
        QImage paper(80, 100, QImage::Format_RGB888);
        paper.fill(Qt::white);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                paper.setPixelColor(x, y, Qt::black);
        // Qt's own bilevel images may say 0 is white in their colour table: they are read as such.
        const QImage mono = paper.convertToFormat(QImage::Format_Mono, {qRgb(255, 255, 255), qRgb(0, 0, 0)});
        // A quarter turn clockwise takes (x, y) to (99 - y, x) on a page 100 high, so (5, 4) in
        // the block lands on (95, 5). To the left it goes to (y, 79 - x), so (4, 5) lands on (5,
        // 75).
        QTest::newRow("colour right") << 90 << colour << QPoint(95, 5);
        QTest::newRow("colour left") << 270 << colour << QPoint(5, 75);
        QTest::newRow("bilevel right") << 90 << mono << QPoint(95, 5);
        QTest::newRow("bilevel left") << 270 << mono << QPoint(5, 75);
    }

    // The size check alone would pass for a turn the wrong way, as both directions give 100 by 80.
    // The marker's corner tells them apart, and the light opposite corner rules out an image that
    // is black throughout.
    void cornerMarkerAfterAQuarterTurn()
    {
        QFETCH(int, degree);
        QFETCH(QImage, image);
        QFETCH(QPoint, marker);
        EditImageInfoModel e;
        e.setRotateValue(degree);
        const QImage out = AppMainCntlr::createImageWithImageAndParam(image, AppMainCntlr::imageRotateString(e));
        QCOMPARE(out.size(), QSize(100, 80));
        QCOMPARE(qGray(out.pixel(marker)), 0);
        // The opposite corner is no marker.
        QVERIFY(qGray(out.pixel(out.width() - 1 - marker.x(), out.height() - 1 - marker.y())) > 0);
    }

    // The left trim of 3.9 counts as 3, so 80 - 3 - 7 = 70 pixels remain across and 100 - 5 - 10 =
    // 85 down.
    void sizeAfterTrims()
    {
        EditImageInfoModel e;
        e.setTrim_T(5);
        e.setTrim_B(10);
        e.setTrim_L(3.9f);
        e.setTrim_R(7);
        const QImage out =
            AppMainCntlr::createImageWithImageAndParam(colourPage(80, 100), AppMainCntlr::imageTransformString(e));
        QCOMPARE(out.size(), QSize(70, 85));
    }

    void straightenLevelsATiltedLine()
    {
        // A line that rises 2.5 degrees to the right: straightened by turning the page
        // clockwise, which is a positive angle on screen.
        QImage image(400, 200, QImage::Format_Grayscale8);
        image.fill(255);
        // Rows grow downwards, so subtracting the slope makes the line rise to the right. The
        // slope is about 0.0437: the middle of the line is at row 104 for x = 100 and at row 96
        // for x = 300.
        const double slope = std::tan(2.5 * M_PI / 180.0);
        for (int x = 20; x < 380; ++x) {
            const int y = int(std::lround(100 - (x - 200) * slope));
            for (int k = -1; k <= 1; ++k)
                image.scanLine(y + k)[x] = 0;
        }
        // Makes sure the drawn line really tilts, 8 rows between the two columns, so that the
        // check after the straightening cannot pass on a line that was level from the start.
        QVERIFY(std::abs(darkestRow(image, 100) - darkestRow(image, 300)) >= 8);
        EditImageInfoModel e;
        e.setSlantValue(2.5f);
        const QImage out = AppMainCntlr::createImageWithImageAndParam(image, AppMainCntlr::imageTransformString(e));
        QCOMPARE(out.size(), image.size());
        // One row of difference is allowed, since the turned line falls between whole pixel rows.
        QVERIFY2(std::abs(darkestRow(out, 100) - darkestRow(out, 300)) <= 1,
                 qPrintable(QStringLiteral("%1 %2").arg(darkestRow(out, 100)).arg(darkestRow(out, 300))));
    }

    // Each row breaks one thing only, so a command that starts to be accepted points to the rule
    // that was lost. The page is 20 by 20 pixels unless the row needs a bilevel one.
    void badCommandsGiveNoImage_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("command");
        const QImage colour = colourPage(20, 20);
        const QImage mono = colour.convertToFormat(QImage::Format_Mono);
        QTest::newRow("brightness on bilevel") << mono << "{\"Brightness\":{\"brightness\":0,\"contrast\":0}}";
        QTest::newRow("rotate 45") << colour << "{\"Rotate\":{\"rotate\":45}}";
        QTest::newRow("brightness past 100") << colour << "{\"Brightness\":{\"brightness\":101,\"contrast\":0}}";
        // The top and bottom trims add up to 20, the whole height of the page, so no row would be
        // left.
        QTest::newRow("trims leave no pixel")
            << colour << "{\"Straighten\":{\"degree\":0,\"trim_top\":10,\"trim_bottom\":10,\"trim_left\":0,\"trim_right\":0}}";
        QTest::newRow("truncated") << colour << "{\"Rotate\":{\"rot";
        QTest::newRow("unknown item") << colour << "{\"Sharpen\":{}}";
        // 70000 by 5 is a small image in total, about 1 MB at three bytes a pixel, so this row is
        // about the length of one side. The next one is about the total: 40000 * 40000 * 3 is 4.8
        // billion bytes, past the 2147483648 of 2 GiB.
        QTest::newRow("scale too large") << colour << "{\"ResCon\":{\"width\":70000,\"height\":5,\"xdpi\":72,\"ydpi\":72}}";
        QTest::newRow("scale past 2 GiB") << colour << "{\"ResCon\":{\"width\":40000,\"height\":40000,\"xdpi\":72,\"ydpi\":72}}";
        QTest::newRow("contrast past -100") << colour << "{\"Brightness\":{\"brightness\":0,\"contrast\":-101}}";
        QTest::newRow("missing value") << colour << "{\"Brightness\":{\"brightness\":0}}";
        QTest::newRow("unknown key") << colour << "{\"Rotate\":{\"rotate\":90,\"mirror\":1}}";
        // The number is well-formed JSON but beyond what a double can hold, so it overflows when
        // read and must not reach the rotation.
        QTest::newRow("infinite degree")
            << colour << "{\"Straighten\":{\"degree\":1e999,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":0,\"trim_right\":0}}";
    }

    // A refused command shows as a null image. An exception would fail the test as well, since
    // nothing here catches one.
    void badCommandsGiveNoImage()
    {
        QFETCH(QImage, image);
        QFETCH(QString, command);
        QVERIFY(AppMainCntlr::createImageWithImageAndParam(image, command).isNull());
    }

    void randomAndTruncatedTextsNeverCrash()
    {
        const QImage image = colourPage(16, 12);
        const QString valid =
            QStringLiteral("{\"Brightness\":{\"brightness\":-50,\"contrast\":20},\"CvtColor\":{\"type\":1},\"Binarize\":{\"whitezero\":false}}");
        // Tries every prefix from the empty text to the whole command. The result is ignored,
        // since getting through the loop is what counts.
        for (int n = 0; n <= valid.size(); ++n)
            AppMainCntlr::createImageWithImageAndParam(image, valid.left(n));
        // The fixed seed makes every run try the same 2000 texts, so a failure can be repeated.
        QRandomGenerator random(15);
        const QString alphabet = QStringLiteral("{}[]:,\"-.0123456789eE ResConBrightnessCvtColorStraightenRotate");
        for (int n = 0; n < 2000; ++n) {
            // Starts from the valid command each round and overwrites four places, which may
            // coincide, so that much of the text still parses and deeper code is reached.
            QString text = valid;
            for (int k = 0; k < 4; ++k)
                text[random.bounded(int(text.size()))] = alphabet.at(random.bounded(int(alphabet.size())));
            // The upper bound of bounded is exclusive; the + 1 lets the uncut text come up as well
            // as the empty one.
            const QImage out = AppMainCntlr::createImageWithImageAndParam(image, text.left(random.bounded(int(text.size()) + 1)));
            // A damaged text may still be a valid command, so either outcome is accepted; an image
            // that does come back must have pixels.
            if (!out.isNull())
                QVERIFY(out.width() > 0 && out.height() > 0);
        }
        QVERIFY(AppMainCntlr::createImageWithImageAndParam(QImage(), valid).isNull());
        QVERIFY(AppMainCntlr::createImageWithImageAndParam(image, QString()).isNull());
    }

    // 80 by 100 has to fit into 40 by 40: the height decides with a factor of 0.4, and 80 * 0.4 =
    // 32. A null image stays null.
    void resizeKeepsTheRatio()
    {
        const QImage out = AppMainCntlr::resizeImage(colourPage(80, 100), QSizeF(40, 40));
        QCOMPARE(out.size(), QSize(32, 40));
        QVERIFY(AppMainCntlr::resizeImage(QImage(), QSizeF(40, 40)).isNull());
    }

    // ---- The page as it stands ------------------------------------------------------------------------

    void pageAsItStands_data()
    {
        // An empty key means that no exception is expected and that the page must come back pixel
        // for pixel.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("key");
        QTest::newRow("read-only raw page") << "readonly" << QString();
        QTest::newRow("short raw page") << "short" << "Err_FileDecodeFailed";
        QTest::newRow("empty raw page") << "empty" << "Err_FileDecodeFailed";
        QTest::newRow("missing raw page") << "missing" << "Err_UnknownError";
        QTest::newRow("no record") << "norecord" << "Err_UnknownError";
    }

    void pageAsItStands()
    {
        QFETCH(QString, fault);
        QFETCH(QString, key);
        EditCntlr c;
        c.initImgInfoArray();
        const QImage image = colourPage(30, 20);
        // The number of bytes left off the raw page. At three bytes a pixel, 30 by 20 pixels are
        // 1800 bytes, so 1800 leaves nothing and 90 leaves off one row.
        const qsizetype cut = fault == QLatin1String("short") ? 90 : (fault == QLatin1String("empty") ? 1800 : 0);
        const ImageInfoModelPtr page = addPage(c, 0, image, 24, cut);
        QVERIFY(page);
        if (fault == QLatin1String("readonly"))
            QVERIFY(QFile::setPermissions(page->imgInfo_TmpImagePath(), QFile::ReadOwner));
        if (fault == QLatin1String("missing"))
            QVERIFY(QFile::remove(page->imgInfo_TmpImagePath()));
        // Permission bits do not hold back root, so without this check the read-only row could
        // pass without having tested anything.
        PermissionBitsBind bind;
        QVERIFY(bind.isBinding());
        // Stays empty when nothing is thrown, so a single comparison with key covers the good row
        // and the failing ones.
        QString thrown;
        QImage out;
        try {
            out = AppMainCntlr::imageRepByImageInfoModel(fault == QLatin1String("norecord") ? nullptr : page.get());
        } catch (const VynException& e) {
            thrown = e.name();
        }
        QCOMPARE(thrown, key);
        if (key.isEmpty())
            QCOMPARE(out, image);
    }

    // The raw page is colour and the edited file grey, so the last comparison shows which of the
    // two was read: once the page has an edited path, that file is used. Writing the file is not
    // enough; the page knows it only after setImgInfo_DstImagePath.
    void editedFileStandsForThePage()
    {
        EditCntlr c;
        c.initImgInfoArray();
        const ImageInfoModelPtr page = addPage(c, 3, colourPage(30, 20), 24);
        const QImage grey = colourPage(30, 20).convertToFormat(QImage::Format_Grayscale8);
        const QString path = AppMainCntlr::editedPageFilePath(*page);
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("dstImg_3"));
        QVERIFY(AppMainCntlr::writeEditedPageFile(grey, path));
        page->setImgInfo_DstImagePath(path);
        QCOMPARE(AppMainCntlr::imageRepByImageInfoModel(page.get()), grey);
    }

    // ---- The edited page file ------------------------------------------------------------------------

    void editedFileFormat_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QStringList>("fields");
        const QImage colour = colourPage(24, 10);
        QTest::newRow("bilevel") << colour.convertToFormat(QImage::Format_Mono)
                                 << QStringList{"Bits/Sample: 1", "min-is-black", "Samples/Pixel: 1"};
        QTest::newRow("grey") << colour.convertToFormat(QImage::Format_Grayscale8)
                              << QStringList{"Bits/Sample: 8", "min-is-black", "Samples/Pixel: 1"};
        QTest::newRow("colour") << colour << QStringList{"Bits/Sample: 8", "RGB color", "Samples/Pixel: 3"};
    }

    // Checks a written file three ways: its tags through tiffinfo, the loader of the page writers,
    // and reading it back as a page.
    void editedFileFormat()
    {
        QFETCH(QImage, image);
        QFETCH(QStringList, fields);
        const QString path = VynUtilsMethod::createAndDstImgFolderPath() + QStringLiteral("/dstImg_0");
        // Throws away the sync calls recorded so far, so that the count after the write covers the
        // write alone.
        synccalls::take();
        QVERIFY(AppMainCntlr::writeEditedPageFile(image, path));
        // A working file of the run, gone with the temporary folder: never synced.
        QCOMPARE(synccalls::take().size(), 0);
        const QString info = tiffinfo(path);
        for (const QString& field : fields + QStringList{"Compression Scheme: None", "Resolution: 72, 72 pixels/inch"})
            QVERIFY2(info.contains(field), qPrintable(field + QStringLiteral(" in\n") + info));
        // The page writers read it back as the same pixels, 1 for white in bilevel rows.
        const std::unique_ptr<VynPageBitmap> bitmap = VynPageLoader::bitmapFromTiffFile(path);
        QVERIFY(bitmap);
        EditCntlr c;
        c.initImgInfoArray();
        // This page has an edited path and no raw page, so the pixels can only come from the file
        // just written.
        auto page = std::make_shared<ImageInfoModel>();
        page->setImgInfo_DstImagePath(path);
        QCOMPARE(AppMainCntlr::imageRepByImageInfoModel(page.get()).convertToFormat(QImage::Format_RGB32),
                 image.convertToFormat(QImage::Format_RGB32));
        // The set-aside name must not be left behind, even by a first write that had no earlier
        // version to set aside.
        QVERIFY(!dstFolderEntries().contains(QStringLiteral("dstImg_0+")));
    }

    void aStalePlusNeverBlocksAWrite()
    {
        const QString path = VynUtilsMethod::createAndDstImgFolderPath() + QStringLiteral("/dstImg_4");
        const QImage first = colourPage(20, 20);
        QVERIFY(AppMainCntlr::writeEditedPageFile(first, path));
        // Occupies the name under which an earlier version is set aside during a replacement, with
        // contents that are no image.
        QFile stale(path + QStringLiteral("+"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("left by a run that ended mid-write");
        stale.close();
        const QImage second = first.convertToFormat(QImage::Format_Grayscale8);
        // The replacement has to get past the stale file, put the new page in place and leave only
        // dstImg_4. The read below expects the grey image, so neither the first version nor the
        // stale bytes may survive.
        QVERIFY(AppMainCntlr::replaceEditedPageFile(second, path));
        QCOMPARE(dstFolderEntries(), QStringList{QStringLiteral("dstImg_4")});
        auto page = std::make_shared<ImageInfoModel>();
        page->setImgInfo_DstImagePath(path);
        QCOMPARE(AppMainCntlr::imageRepByImageInfoModel(page.get()), second);
    }

    // ---- The editing thread ------------------------------------------------------------------------------

    void aBrightnessEditSkipsABilevelPageAndCountsIt()
    {
        EditCntlr c;
        c.initImgInfoArray();
        const ImageInfoModelPtr colour0 = addPage(c, 0, colourPage(), 24);
        const ImageInfoModelPtr bilevel = addPage(c, 1, colourPage(), 1);
        const ImageInfoModelPtr colour2 = addPage(c, 2, colourPage(), 24);
        // The cache key changes when a thumbnail is replaced or altered, so an equal key
        // afterwards shows that the skipped page was not touched.
        const qint64 bilevelThumb = c.preImageModel_List().at(1)->dispImage().cacheKey();
        auto edit = std::make_shared<EditImageInfoModel>();
        edit->setSampleType(4);
        // Called directly, the whole process runs on the test's own thread and is finished when
        // the call returns, so the results can be checked without waiting.
        c.executeAllImageProcess(edit, {0, 1, 2}, c.preImageModel_List());
        QCOMPARE(c.errorAlerts, QStringList());
        QVERIFY(bilevel->imgInfo_DstImagePath().isEmpty());
        QCOMPARE(c.preImageModel_List().at(1)->dispImage().cacheKey(), bilevelThumb);
        for (const ImageInfoModelPtr& page : {colour0, colour2}) {
            QVERIFY(QFileInfo::exists(page->imgInfo_DstImagePath()));
            QVERIFY(page->isConvertedGray());
            QCOMPARE(AppMainCntlr::imageRepByImageInfoModel(page.get()).format(), QImage::Format_Grayscale8);
        }
        QVERIFY(c.preImageModel_List().at(2)->dispImage().allGray());
        // The skipped page in the middle still takes its number: three texts appear and the last
        // one is 3 of 3.
        QCOMPARE(c.progressTexts.last(), QStringLiteral("Editing page 3 of 3"));
        QCOMPARE(c.progressTexts.size(), 3);
        // The end steps ran: the edit is dropped and the window closed.
        QVERIFY(!c.editImageInfoModel());
        QCOMPARE(c.count(QStringLiteral("endProcWindow")), 1);
        // A grey page counts as 8 bits from now on.
        c.setPreDisplayIndex(0);
        QCOMPARE(c.curPreDispImageBpp(), 8);
    }

    // Two quarter turns make a half turn only if the second one starts from the first one's file.
    // Starting again from the raw page would give 100 by 80 a second time.
    void aSecondEditStartsFromTheFirst()
    {
        EditCntlr c;
        c.initImgInfoArray();
        const ImageInfoModelPtr page = addPage(c, 0, colourPage(80, 100), 24);
        auto edit = std::make_shared<EditImageInfoModel>();
        edit->setImageProcessType(EditImageInfoModel::kRotate);
        edit->setRotateValue(90);
        c.executeAllImageProcess(edit, {0}, c.preImageModel_List());
        QCOMPARE(AppMainCntlr::imageRepByImageInfoModel(page.get()).size(), QSize(100, 80));
        c.executeAllImageProcess(edit, {0}, c.preImageModel_List());
        const QImage twice = AppMainCntlr::imageRepByImageInfoModel(page.get());
        QCOMPARE(twice.size(), QSize(80, 100));
        // A half turn takes (x, y) to (79 - x, 99 - y), so (75, 95) shows what was at (4, 4),
        // inside the corner marker.
        QCOMPARE(qGray(twice.pixel(75, 95)), 0);  // the marker went to the opposite corner
        QCOMPARE(dstFolderEntries(), QStringList{QStringLiteral("dstImg_0")});
        QCOMPARE(c.errorAlerts, QStringList());
    }

    void duringAWriteTheEarlierVersionWaitsAsPlus()
    {
        EditCntlr c;
        c.initImgInfoArray();
        addPage(c, 0, colourPage(), 24);
        auto turn = std::make_shared<EditImageInfoModel>();
        turn->setImageProcessType(EditImageInfoModel::kRotate);
        turn->setRotateValue(90);
        // This first turn comes before the watch starts. It makes the earlier version that the
        // second write has to set aside.
        c.executeAllImageProcess(turn, {0}, c.preImageModel_List());
        // The folder's changes during the second write, in the order they happened.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        // Only arrivals and deletions are watched. A rename reports its new name through
        // IN_MOVED_TO, and the name it leaves is not listed.
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(VynUtilsMethod::createAndDstImgFolderPath()).constData(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_TO) >= 0);
        c.executeAllImageProcess(turn, {0}, c.preImageModel_List());
        QStringList changes;
        // The events are read in place through a cast, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const QString name = QString::fromLocal8Bit(event->name);
                if (!name.startsWith(QLatin1Char('.')))  // the new version's own name while it is written
                    changes << ((event->mask & IN_DELETE) ? QStringLiteral("gone ") : QStringLiteral("made ")) + name;
                // Events vary in length: the fixed part is followed by len bytes that hold the
                // name and its padding. Stepping by the fixed size alone would land inside a name.
                at += sizeof(inotify_event) + event->len;
            }
        ::close(watch);
        // The order is the point: dstImg_0+ is removed only after the new dstImg_0 is in place, so
        // a write that is cut short leaves a version under one of the two names.
        QCOMPARE(changes, (QStringList{"made dstImg_0+", "made dstImg_0", "gone dstImg_0+"}));
        QCOMPARE(dstFolderEntries(), QStringList{QStringLiteral("dstImg_0")});
        QCOMPARE(c.errorAlerts, QStringList());
    }

    void straightenAndTrimOfAPage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRectF>("crop");
        QTest::addColumn<QSize>("result");
        // A quarter of 200 pixels goes on either side, 50 and 50, which leaves 100. In the next
        // row both sides are below the minimum crop of 60, so the page keeps its size although the
        // crop asks for a fifth of it.
        QTest::newRow("half the width") << QSize(200, 100) << QRectF(0.25, 0, 0.5, 1) << QSize(100, 100);
        QTest::newRow("a page under 60 pixels") << QSize(40, 40) << QRectF(0.5, 0.5, 0.2, 0.2) << QSize(40, 40);
    }

    void straightenAndTrimOfAPage()
    {
        QFETCH(QSize, size);
        QFETCH(QRectF, crop);
        QFETCH(QSize, result);
        EditCntlr c;
        c.initImgInfoArray();
        const ImageInfoModelPtr page = addPage(c, 0, colourPage(size.width(), size.height()), 24);
        auto edit = std::make_shared<EditImageInfoModel>();
        edit->setImageProcessType(EditImageInfoModel::kStraightenTrim);
        edit->setRatioOfCropInfo(crop);
        c.executeAllImageProcess(edit, {0}, c.preImageModel_List());
        QCOMPARE(c.errorAlerts, QStringList());
        QCOMPARE(AppMainCntlr::imageRepByImageInfoModel(page.get()).size(), result);
    }

    void aFailedWriteKeepsThePageAsItWas_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("full disk") << "full";
    }

    // A write fails in the middle of a selection. The page it happens on must keep its earlier
    // edit, the pages before it keep their new files, and the pages after it are not touched.
    void aFailedWriteKeepsThePageAsItWas()
    {
        QFETCH(QString, fault);
        EditCntlr c;
        c.initImgInfoArray();
        // A small page that fits on the full disk, then a page with a good edit, then one
        // that is never reached.
        const ImageInfoModelPtr small = addPage(c, 0, colourPage(12, 10), 24);
        const ImageInfoModelPtr edited = addPage(c, 1, colourPage(80, 100), 24);
        const ImageInfoModelPtr later = addPage(c, 2, colourPage(80, 100), 24);
        auto turn = std::make_shared<EditImageInfoModel>();
        turn->setImageProcessType(EditImageInfoModel::kRotate);
        turn->setRotateValue(90);
        // Gives page 1 an edit to lose, before any fault is in force: the turned colour page takes
        // 100 * 80 * 3 = 24000 bytes and would not fit under the limit set below.
        c.executeAllImageProcess(turn, {1}, c.preImageModel_List());
        const QString goodPath = edited->imgInfo_DstImagePath();
        const QByteArray good = fileBytes(goodPath);
        QVERIFY(!good.isEmpty());
        // The file's bytes and the thumbnail's key are taken after the good edit, so the checks
        // compare with that state and not with the scan.
        const qint64 thumb = c.preImageModel_List().at(1)->dispImage().cacheKey();

        auto grey = std::make_shared<EditImageInfoModel>();
        grey->setSampleType(4);
        QList<int> selection{1, 2};
        {
            // Only one of the two is set in a row. Both end with this block, so the fault is gone
            // before the checks below read files.
            std::unique_ptr<FileSizeLimit> limit;
            std::unique_ptr<PermissionBitsBind> bind;
            if (fault == QLatin1String("full")) {
                // The grey version of page 0 has 12 * 10 = 120 bytes of pixels and fits into 4096
                // bytes; page 1 needs 100 * 80 = 8000 and does not. This is why page 0 joins the
                // selection only in this row, as a page that succeeds before the failure.
                limit = std::make_unique<FileSizeLimit>(4096);
                QVERIFY(limit->isOk());
                selection = {0, 1, 2};
            } else {
                bind = std::make_unique<PermissionBitsBind>();
                QVERIFY(bind->isBinding());
                // Without write permission on the folder no new name can be made in it, while the
                // files already there can still be read.
                QVERIFY(QFile::setPermissions(VynUtilsMethod::createAndDstImgFolderPath(),
                                              QFile::ReadOwner | QFile::ExeOwner));
            }
            c.executeAllImageProcess(grey, selection, c.preImageModel_List());
            QFile::setPermissions(VynUtilsMethod::createAndDstImgFolderPath(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // One alert for the whole run: the process ends at the failing page and does not go on to
        // report page 2.
        QCOMPARE(c.errorAlerts, QStringList{QStringLiteral("Err_FileCreateFailed")});
        // The failing page keeps its file, thumbnail and flags.
        QCOMPARE(edited->imgInfo_DstImagePath(), goodPath);
        QCOMPARE(fileBytes(goodPath), good);
        QCOMPARE(c.preImageModel_List().at(1)->dispImage().cacheKey(), thumb);
        QVERIFY(!edited->isConvertedGray());
        // Later pages stay as they were; an earlier one keeps its new file.
        QVERIFY(later->imgInfo_DstImagePath().isEmpty());
        QVERIFY(!later->isConvertedGray());
        if (fault == QLatin1String("full")) {
            QVERIFY(small->isConvertedGray());
            QVERIFY(QFileInfo::exists(small->imgInfo_DstImagePath()));
        }
        // Nothing half written or set aside is left.
        QStringList expected{QStringLiteral("dstImg_1")};
        // Goes to the front because the folder listing is sorted by name.
        if (fault == QLatin1String("full"))
            expected.prepend(QStringLiteral("dstImg_0"));
        QCOMPARE(dstFolderEntries(), expected);
        QVERIFY(!c.editImageInfoModel());
    }

    void threadFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("key");
        QTest::newRow("not an ErrorKey") << "exception" << "Err_UnknownError";
        QTest::newRow("missing raw page") << "missing" << "Err_UnknownError";
        QTest::newRow("short raw page") << "short" << "Err_FileDecodeFailed";
    }

    // The middle page of three fails before its edited file is written. The first keeps its
    // result, the other two stay without an edited file, and the closing step still runs exactly
    // once.
    void threadFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, key);
        EditCntlr c;
        c.initImgInfoArray();
        const ImageInfoModelPtr first = addPage(c, 0, colourPage(), 24);
        const ImageInfoModelPtr failing = addPage(c, 1, colourPage(), 24, fault == QLatin1String("short") ? 100 : 0);
        const ImageInfoModelPtr last = addPage(c, 2, colourPage(), 24);
        // Makes the work on page 1 fail with something that is no error key, which must still
        // reach the user as Err_UnknownError.
        if (fault == QLatin1String("exception"))
            c.failLookUpAt = 1;
        if (fault == QLatin1String("missing"))
            QVERIFY(QFile::remove(failing->imgInfo_TmpImagePath()));
        auto edit = std::make_shared<EditImageInfoModel>();
        edit->setSampleType(3);
        c.executeAllImageProcess(edit, {0, 1, 2}, c.preImageModel_List());
        QCOMPARE(c.errorAlerts, QStringList{key});
        QVERIFY(QFileInfo::exists(first->imgInfo_DstImagePath()));
        QVERIFY(failing->imgInfo_DstImagePath().isEmpty());
        QVERIFY(last->imgInfo_DstImagePath().isEmpty());
        QCOMPARE(c.count(QStringLiteral("endProcWindow")), 1);
    }

    // The folder is deleted after the page was added, so the edit itself has to make it again and
    // not rely on what init prepared. Here the temporary folder around it still exists; the next
    // test takes that away too.
    void aVanishedEditedPageFolderIsMadeAgain()
    {
        EditCntlr c;
        c.initImgInfoArray();
        const ImageInfoModelPtr page = addPage(c, 0, colourPage(), 24);
        QVERIFY(QDir(VynUtilsMethod::createAndDstImgFolderPath()).removeRecursively());
        auto edit = std::make_shared<EditImageInfoModel>();
        edit->setSampleType(4);
        c.executeAllImageProcess(edit, {0}, c.preImageModel_List());
        QCOMPARE(c.errorAlerts, QStringList());
        QVERIFY(QFileInfo::exists(page->imgInfo_DstImagePath()));
    }

    // With the whole temporary folder gone no name for the edited file can be made. The edit ends
    // with an alert and leaves the page's path and flags alone.
    void aVanishedTemporaryFolderEndsWithoutAName()
    {
        EditCntlr c;
        c.initImgInfoArray();
        const ImageInfoModelPtr page = addPage(c, 0, colourPage(), 24);
        // The raw page is read before the name is made: it stays readable elsewhere.
        QVERIFY(QDir().mkpath(QDir::tempPath() + QStringLiteral("/kept")));
        const QString kept = QDir::tempPath() + QStringLiteral("/kept/tmpImg_0");
        // The copy has to be made before the folder is removed, and the page is then pointed at
        // it. Otherwise reading the raw page would fail first and give a different error key.
        QVERIFY(QFile::copy(page->imgInfo_TmpImagePath(), kept));
        VynUtilsMethod::removeTmpFolder();
        page->setImgInfo_TmpImagePath(kept);
        auto edit = std::make_shared<EditImageInfoModel>();
        edit->setSampleType(4);
        c.executeAllImageProcess(edit, {0}, c.preImageModel_List());
        QCOMPARE(c.errorAlerts, QStringList{QStringLiteral("Err_MakeFileNameFailed")});
        QVERIFY(page->imgInfo_DstImagePath().isEmpty());
        QVERIFY(!page->isConvertedGray());
        QFile::remove(kept);
    }

    void theThreadRunsOffTheMainThread()
    {
        EditCntlr c;
        c.initImgInfoArray();
        const ImageInfoModelPtr page = addPage(c, 0, colourPage(), 24);
        auto edit = std::make_shared<EditImageInfoModel>();
        edit->setSampleType(5);
        const QList<PanelModelPtr> items = c.preImageModel_List();
        // The thread gets its own copies of the list and of the shared pointer to the edit, but
        // only a reference to c, so c must still exist when the thread ends.
        QVERIFY(c.startWorkerThread([&c, edit, items] { c.executeAllImageProcess(edit, {0}, items); }));
        // QTRY_COMPARE keeps the event loop running while it waits, so calls that the worker posts
        // to the main thread can be delivered.
        QTRY_COMPARE_WITH_TIMEOUT(c.count(QStringLiteral("endProcWindow")), 1, 20000);
        // The window step is counted before the thread has fully ended. Waiting here comes before
        // the page is read and before c is destroyed at the end of the test.
        QVERIFY(c.waitForWorkerThreads(10000));
        QVERIFY(page->isConvertedGray());
    }

    // ---- Revert to the scanned page ------------------------------------------------------------------------

    void revertToScanOfABlackAndWhitePage()
    {
        EditCntlr c;
        c.initImgInfoArray();
        const ImageInfoModelPtr page = addPage(c, 0, colourPage(80, 100), 24);
        // curPreDispImageBpp answers for the page on display, so one has to be chosen before the
        // depths are compared: 1 after the edit and 24 after the revert.
        c.setPreDisplayIndex(0);
        auto bw = std::make_shared<EditImageInfoModel>();
        bw->setSampleType(7);
        c.executeAllImageProcess(bw, {0}, c.preImageModel_List());
        QCOMPARE(c.curPreDispImageBpp(), 1);
        const QString edited = page->imgInfo_DstImagePath();
        QVERIFY(QFileInfo::exists(edited));
        c.revertOriginImages({0}, c.preImageModel_List());
        QCOMPARE(c.errorAlerts, QStringList());
        QCOMPARE(c.curPreDispImageBpp(), 24);
        QVERIFY(!QFileInfo::exists(edited));
        QVERIFY(page->imgInfo_DstImagePath().isEmpty());
        // Fetched again after the revert, since the thumbnail made for the black-and-white page
        // must have given way to one from the scan. Not being all grey shows that the colour is
        // back.
        const QImage thumb = c.preImageModel_List().at(0)->dispImage();
        QVERIFY(!thumb.isNull());
        QVERIFY(!thumb.allGray());
        // 80 by 100 gives 0.8, so the new thumbnail has the proportions of the scanned page.
        QCOMPARE(double(thumb.width()) / thumb.height(), 0.8);
    }

    // Unlike an edit, a revert goes on after a failure: page 0 has lost its raw file and keeps its
    // edited file, flag and thumbnail, while page 1 is still reverted.
    void aPageThatCannotBeRevertedKeepsItsEdit()
    {
        EditCntlr c;
        c.initImgInfoArray();
        const ImageInfoModelPtr lost = addPage(c, 0, colourPage(), 24);
        const ImageInfoModelPtr other = addPage(c, 1, colourPage(), 24);
        auto bw = std::make_shared<EditImageInfoModel>();
        bw->setSampleType(7);
        c.executeAllImageProcess(bw, {0, 1}, c.preImageModel_List());
        QVERIFY(QFile::remove(lost->imgInfo_TmpImagePath()));
        const qint64 thumb = c.preImageModel_List().at(0)->dispImage().cacheKey();
        c.revertOriginImages({0, 1}, c.preImageModel_List());
        // A missing raw page is reported here as a decoding failure, while the editing process
        // reports the same loss as Err_UnknownError.
        QCOMPARE(c.errorAlerts, QStringList{QStringLiteral("Err_FileDecodeFailed")});
        QVERIFY(QFileInfo::exists(lost->imgInfo_DstImagePath()));
        QVERIFY(lost->isConvertedBW());
        QCOMPARE(c.preImageModel_List().at(0)->dispImage().cacheKey(), thumb);
        QVERIFY(other->imgInfo_DstImagePath().isEmpty());
        QVERIFY(!other->isConvertedBW());
    }

private:
    // Set once in initTestCase. It lies outside the folder that init and cleanup make and remove,
    // so the locale lasts for the whole run.
    QString mLocaleDir;
    bool mHasCommaLocale = false;
};

// The class is declared in a source file and not in a header, so moc's output has to be included
// here, after the class it refers to.
QTEST_MAIN(TestEditImage)
#include "tst_editimage.moc"
