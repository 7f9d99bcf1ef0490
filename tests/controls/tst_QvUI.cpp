// The flat skin's painter, painted into images through a recording image lookup.
#include "Bundle.h"
#include "QvUI.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// Lets the flag word be a column of test data: addColumn() and QFETCH need a type that Qt's
// meta-type system knows.
Q_DECLARE_METATYPE(QvUIDrawFlags)

namespace {

using namespace QvUIDraw;

// Answers every name with a small solid image (magenta unless told otherwise), except the
// names it is told are missing, and records what it was asked.
struct RecordingLookup {
    // Holds every name in the order asked, including the missing ones. As the painter caches its
    // answers, a name that is drawn twice appears here once.
    QStringList asked;
    QSet<QString> missing;
    QHash<QString, QImage> images;
    QSize size{6, 6};

    // The lookup captures this object's address, so the object must stay in place while it is
    // installed. A name listed as missing wins over an image given for it, and that over the solid
    // default.
    void install()
    {
        QvUI::setImageLookup([this](const QString& name) {
            asked.append(name);
            if (missing.contains(name))
                return QImage();
            if (images.contains(name))
                return images.value(name);
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(0xFF, 0x00, 0xFF));
            return image;
        });
    }
};

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The colour at a pixel without its coverage (pixel() answers premultiplied values here).
quint32 rgbAt(const QImage& image, int x, int y) { return qUnpremultiply(image.pixel(x, y)) & 0xFFFFFF; }
int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

// Six digits with leading zeros, so a failed comparison prints colours such as 0x0000ff in the
// form the tables use.
QString hex(quint32 v) { return QStringLiteral("0x%1").arg(v, 6, 16, QLatin1Char('0')); }

// A macro, not a function, so that a failure is reported at the caller's line and QCOMPARE's
// return leaves the test itself.
#define COMPARE_RGB(image, x, y, expected) QCOMPARE(hex(rgbAt(image, x, y)), hex(expected))

// On curves the edge pixels mix the stroke with the fill beside it.
bool nearRgb(quint32 a, quint32 b, int tolerance = 12)
{
    // Each channel is compared on its own; a large difference in one is not evened out by the
    // others.
    for (const int shift : {0, 8, 16})
        if (qAbs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Every painter behind one signature, for the cases that hold for all of them.
using Paint = std::function<void(QPainter&, const QRectF&, QvUIDrawFlags)>;
// The title is captured by value because the functions are used after this one has returned. The
// flag word is passed on whole where it can be: the view background takes it as its type, so big
// words arrive there as negative numbers, while the setting title takes just its lowest bit.
QList<QPair<const char*, Paint>> allPainters()
{
    const QString t = QStringLiteral("Title");
    return {
        {"colouredPush", [t](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawColoredPushButtonWithFrame(p, f, t, fl); }},
        {"arrow", [t](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawArrowButtonWithFrame(p, f, t, fl); }},
        {"menu", [t](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawMenuButtonWithFrame(p, f, t, fl); }},
        {"rounded", [](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawRoundedButtonWithFrame(p, f, fl); }},
        {"image", [](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawImageButtonWithFrame(p, f, fl); }},
        {"preview", [](QPainter& p, const QRectF& f, QvUIDrawFlags fl) {
             // Twice as wide as high, so fitting it into a frame has a ratio to keep.
             QImage i(8, 4, QImage::Format_RGB32);
             i.fill(Qt::blue);
             QvUI::drawPreviewButtonWithFrame(p, f, i, fl);
         }},
        {"triangle", [t](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawTriangleButtonWithFrame(p, f, t, fl); }},
        {"scrollerTrack", [](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawScrollerWithFrame(p, f, 0, fl); }},
        {"scrollerKnob", [](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawScrollerWithFrame(p, f, 7, fl); }},
        {"sliderKnob", [](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawSliderKnobWithFrame(p, f, fl); }},
        {"sliderBar", [](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawSliderBarWithFrame(p, f, fl); }},
        {"segment", [t](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawSegmentWithFrame(p, f, t, fl); }},
        {"settingTitle", [t](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawSettingTitleWithFrame(p, f, t, fl & 1); }},
        {"viewBackground", [](QPainter& p, const QRectF& f, QvUIDrawFlags fl) { QvUI::drawRectForView(p, f, int(fl)); }},
        {"alertFace", [](QPainter& p, const QRectF& f, QvUIDrawFlags) { QvUI::drawAlertContentView(p, f); }},
        {"panelFace", [](QPainter& p, const QRectF& f, QvUIDrawFlags) { QvUI::drawPanelContentView(p, f); }},
    };
}

}  // namespace

// Each test paints into an image of its own and then reads single pixels, so most expectations are
// coordinates worked out from the frame. Coordinates are y down, as in Qt. The lookup is shared by
// the tests but reset before each.
class tst_QvUI : public QObject {
    Q_OBJECT

    RecordingLookup mLookup;

private slots:
    void init()
    {
        // Assigning keeps the object at its address and empties its lists. Installing it again
        // also empties the painter's cache, without which a name cached by an earlier test would
        // not be asked for and the lists would come out short.
        mLookup = RecordingLookup();
        mLookup.install();
    }
    // The installed lookup points into this object, so it is taken out before the object goes.
    void cleanupTestCase() { QvUI::setImageLookup(nullptr); }

    void yUpConversion_data();
    void yUpConversion();

    void imagePartsOutOfRange_data();
    void imagePartsOutOfRange();
    void spinnerImage();

    void deviceRGB_data();
    void deviceRGB();
    void titleColours_data();
    void titleColours();
    void labelBestWidth();

    void viewBackground_data();
    void viewBackground();
    void viewBackgroundOtherTypesAsGrid_data();
    void viewBackgroundOtherTypesAsGrid();
    void faces();

    void imageButtonSlot_data();
    void imageButtonSlot();
    void imageButtonFocusFrame();
    void colouredPushColours_data();
    void colouredPushColours();
    void colouredPushImageRow();
    void arrowButton_data();
    void arrowButton();
    void menuButtonImages();
    void roundedButton();
    void previewButton_data();
    void previewButton();
    void triangleFocus();
    void scroller_data();
    void scroller();
    void slider_data();
    void slider();
    void segmentShapes_data();
    void segmentShapes();
    void settingTitle();
    void sizeCalculators();

    void tangentArc();
    void graphicsStateKept();
    void noFlagWordCrashes();
    void imagesCachedByName();
    void denseScreenAsksForDoubleImage();
    void missingImageDrawsNothingAndWarnsOnce();
    void bundleLookupByNameThenPng();
};

// The conversion is y' = height - y - h. For the bottom line in a space 20 high that is 20 - 0 - 1
// = 19, and for the lower half of 45 it is 45 - 0 - 22 = 23.
void tst_QvUI::yUpConversion_data()
{
    QTest::addColumn<QRectF>("yUp");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<QRectF>("yDown");
    QTest::newRow("bottom line") << QRectF(0, 0, 50, 1) << qreal(20) << QRectF(0, 19, 50, 1);
    QTest::newRow("top line") << QRectF(0, 18, 50, 2) << qreal(20) << QRectF(0, 0, 50, 2);
    QTest::newRow("whole space") << QRectF(3, 0, 7, 20) << qreal(20) << QRectF(3, 0, 7, 20);
    QTest::newRow("lower half") << QRectF(0, 0, 10, 22) << qreal(45) << QRectF(0, 23, 10, 22);
    QTest::newRow("empty rect") << QRectF(4, 5, 0, 0) << qreal(10) << QRectF(4, 5, 0, 0);
}

void tst_QvUI::yUpConversion()
{
    QFETCH(QRectF, yUp);
    QFETCH(qreal, height);
    QFETCH(QRectF, yDown);
    QCOMPARE(yUpRect(yUp, height), yDown);
    QCOMPARE(yUpRect(yUpRect(yUp, height), height), yUp);  // its own inverse
    // A point has no height to take off, so y = 0 becomes 20 in a space 20 high, where a rect 1
    // high at y = 0 becomes 19.
    QCOMPARE(yUpPoint(yUp.topLeft(), height), QPointF(yUp.x(), height - yUp.y()));
}

// Tags 0 to 13 are valid, so 14 is the first one past the end. The smallest int is included
// because negating it overflows.
void tst_QvUI::imagePartsOutOfRange_data()
{
    QTest::addColumn<int>("tag");
    QTest::newRow("14") << 14;
    QTest::newRow("100") << 100;
    QTest::newRow("-1") << -1;
    QTest::newRow("min int") << std::numeric_limits<int>::min();
}

void tst_QvUI::imagePartsOutOfRange()
{
    QFETCH(int, tag);
    QVERIFY(!QvUI::imagePartsAtTag(tag));
}

// The image parts are loaded first and the spinner is then built in place from them: the shared
// part at tag 0 grows from one image to twelve opaque frames. The lookup has to be prepared before
// the load, since the names are asked for there.
void tst_QvUI::spinnerImage()
{
    // Frame 3 is missing: it becomes a white frame, not a hole in the animation.
    mLookup.missing.insert(QStringLiteral("anim_spinnder3.png"));
    mLookup.size = QSize(10, 10);
    QImage half(10, 10, QImage::Format_ARGB32_Premultiplied);
    half.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the image is finished before it is copied
    // into the lookup.
    QPainter(&half).fillRect(0, 0, 5, 10, Qt::black);
    mLookup.images.insert(QStringLiteral("anim_spinnder1.png"), half);
    QvUI::loadDefaultUIImageParts();
    // One missing image leaves a null part at its own tag only; the tags after it do not move up.
    for (int tag = 0; tag < 14; ++tag)
        QCOMPARE(bool(QvUI::imagePartsAtTag(tag)), tag != 3);
    QVERIFY(mLookup.asked.contains(QStringLiteral("general_32")));
    QVERIFY(mLookup.asked.contains(QStringLiteral("icn_plugin")));

    const QvUIImageRef held = QvUI::imagePartsAtTag(0);
    QCOMPARE(held->representations.size(), 1);
    // Must come after the load, as it works on the parts that the load made.
    QvUI::setupSpinnerImage();
    QCOMPARE(held->representations.size(), 12);  // every holder sees the change
    QCOMPARE(QvUI::imagePartsAtTag(0), held);
    QCOMPARE(held->firstFrameDuration, 0.1);
    for (const QImage& frame : held->representations) {
        QCOMPARE(frame.size(), QSize(10, 10));
        // The frames have no alpha channel left, so whatever was transparent must already have
        // been laid over white.
        QVERIFY(!frame.hasAlphaChannel());
    }
    const QImage f1 = held->representations.at(1);
    COMPARE_RGB(f1, 2, 5, 0x000000);
    COMPARE_RGB(f1, 8, 5, 0xFFFFFF);  // transparent parts become white
    COMPARE_RGB(held->representations.at(3), 5, 5, 0xFFFFFF);
    COMPARE_RGB(held->representations.at(0), 5, 5, 0xFF00FF);

    const QList<QImage> before = held->representations;
    // A second call must not append another twelve frames or change those there.
    QvUI::setupSpinnerImage();
    QCOMPARE(held->representations.size(), 12);
    QCOMPARE(held->representations.first(), before.first());
}

// The colour is the low 24 bits of the word, and alpha is a separate argument. The top byte is not
// read as alpha: 0x3E3E3E has none set and still comes out opaque.
void tst_QvUI::deviceRGB_data()
{
    QTest::addColumn<quint32>("rgb");
    QTest::addColumn<qreal>("alpha");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("dark grey") << quint32(0x3E3E3E) << qreal(1) << QColor::fromRgbF(62 / 255.0, 62 / 255.0, 62 / 255.0, 1);
    QTest::newRow("focus orange") << quint32(0xFFA200) << qreal(1) << QColor::fromRgbF(1.0, 162 / 255.0, 0, 1);
    QTest::newRow("translucent") << quint32(0x101010) << qreal(0.5) << QColor::fromRgbF(16 / 255.0, 16 / 255.0, 16 / 255.0, 0.5);
    // Bits above 24 are no colour: red stays within 1.0.
    QTest::newRow("wide word masked") << quint32(0x1FFA200) << qreal(1) << QColor::fromRgbF(1.0, 162 / 255.0, 0, 1);
    QTest::newRow("all bits") << quint32(0xFFFFFFFF) << qreal(1) << QColor::fromRgbF(1, 1, 1, 1);
    // Alpha is limited to 1, because QColor would reject a value outside 0 to 1 and give an
    // invalid colour.
    QTest::newRow("alpha above one") << quint32(0x000000) << qreal(3) << QColor::fromRgbF(0, 0, 0, 1);
}

void tst_QvUI::deviceRGB()
{
    QFETCH(quint32, rgb);
    QFETCH(qreal, alpha);
    QFETCH(QColor, expected);
    // Rows with alpha 1 take the call without the argument, so its default is tested as well.
    const QColor c = alpha == 1 ? QvUI::colorWithDeviceRGB(rgb) : QvUI::colorWithDeviceRGB(rgb, alpha);
    QVERIFY(c.isValid());
    // QColor keeps 16 bits per channel, so a value like 62 / 255 comes back slightly rounded and
    // cannot be compared exactly.
    QVERIFY(qAbs(c.redF() - expected.redF()) < 1e-4);
    QVERIFY(qAbs(c.greenF() - expected.greenF()) < 1e-4);
    QVERIFY(qAbs(c.blueF() - expected.blueF()) < 1e-4);
    QVERIFY(qAbs(c.alphaF() - expected.alphaF()) < 1e-4);
}

// Kinds 0 to 4 have a colour of their own; the rows 5 and -1 stand for those outside, which fall
// back to black.
void tst_QvUI::titleColours_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QRgb>("expected");
    QTest::newRow("0 black") << 0 << qRgb(0, 0, 0);
    QTest::newRow("1 white") << 1 << qRgb(255, 255, 255);
    QTest::newRow("2 grey") << 2 << qRgb(105, 105, 105);
    QTest::newRow("3 white") << 3 << qRgb(255, 255, 255);
    QTest::newRow("4 dark grey") << 4 << qRgb(16, 16, 16);
    QTest::newRow("5 black") << 5 << qRgb(0, 0, 0);
    QTest::newRow("-1 black") << -1 << qRgb(0, 0, 0);
}

void tst_QvUI::titleColours()
{
    QFETCH(int, kind);
    QFETCH(QRgb, expected);
    QCOMPARE(QvUI::controlTitleColor(kind).rgba(), expected);
}

// Only the width changes: the text's advance plus 6, rounded up. The odd position (37, 12) and
// height 21 would show if anything else moved.
void tst_QvUI::labelBestWidth()
{
    QLabel label(QStringLiteral("Resolution of the scan"));
    label.setGeometry(37, 12, 400, 21);
    const qreal tw = QFontMetricsF(label.font()).horizontalAdvance(label.text());
    QvUI::setBestWidth(&label);
    QCOMPARE(label.geometry(), QRect(37, 12, int(std::ceil(tw + 6)), 21));
    // A null label must be accepted and do nothing.
    QvUI::setBestWidth(nullptr);
}

void tst_QvUI::viewBackground_data()
{
    // Points of a 100 x 40 view at (0, 0), named as a user sees them (y down).
    QTest::addColumn<int>("type");
    QTest::addColumn<QPoint>("at");
    // A colour uses 24 bits, so -1 cannot be mistaken for one.
    QTest::addColumn<int>("expected");  // -1: left unpainted
    QTest::newRow("0 fill") << 0 << QPoint(50, 20) << 0x3E3E3E;
    QTest::newRow("1 right line") << 1 << QPoint(99, 20) << 0x747474;
    QTest::newRow("1 fill") << 1 << QPoint(98, 20) << 0x3E3E3E;
    QTest::newRow("2 left line") << 2 << QPoint(0, 20) << 0x747474;
    QTest::newRow("3 fill") << 3 << QPoint(50, 20) << 0xE2E2E2;
    QTest::newRow("3 right line") << 3 << QPoint(99, 0) << 0xF7F7F7;
    QTest::newRow("4 left line") << 4 << QPoint(0, 39) << 0xF7F7F7;
    QTest::newRow("4 fill") << 4 << QPoint(1, 39) << 0xF1F1F1;
    QTest::newRow("6 fill") << 6 << QPoint(50, 20) << 0x6E6E6E;
    // The line covers columns 0 and 1, so column 1 is its last and column 2 the first of the fill.
    QTest::newRow("7 left line 2 wide") << 7 << QPoint(1, 20) << 0xB7B7B7;
    QTest::newRow("7 fill") << 7 << QPoint(2, 20) << 0x3E3E3E;
    QTest::newRow("8 fill") << 8 << QPoint(50, 20) << 0xF3F3F3;
    QTest::newRow("9 top line 2 high") << 9 << QPoint(50, 1) << 0xACACAC;
    QTest::newRow("9 fill") << 9 << QPoint(50, 2) << 0xFFFFFF;
    QTest::newRow("10 unpainted") << 10 << QPoint(50, 20) << -1;
    QTest::newRow("10 bottom line") << 10 << QPoint(50, 39) << 0xAEAEAE;
    QTest::newRow("11 fill") << 11 << QPoint(50, 39) << 0xFFFFFF;
    // The line is inset by 19 on both sides: columns 19 to 80 of 100 are line, while 18 and 81
    // show the fill.
    QTest::newRow("12 top line") << 12 << QPoint(19, 0) << 0xAEAEAE;
    QTest::newRow("12 line inset") << 12 << QPoint(18, 0) << 0xFFFFFF;
    QTest::newRow("12 line inset right") << 12 << QPoint(81, 0) << 0xFFFFFF;
    // Half of 40 rows is 20, so row 19 is the last one left clear and row 20 the first one filled.
    QTest::newRow("13 upper half unpainted") << 13 << QPoint(50, 19) << -1;
    QTest::newRow("13 lower half") << 13 << QPoint(50, 20) << 0xF6F6F6;
    QTest::newRow("13 bottom line") << 13 << QPoint(50, 39) << 0xD8D8D8;
}

void tst_QvUI::viewBackground()
{
    QFETCH(int, type);
    QFETCH(QPoint, at);
    QFETCH(int, expected);
    QImage image = canvas(100, 40);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&image);
        QvUI::drawRectForView(p, QRectF(0, 0, 100, 40), type);
    }
    if (expected < 0) {
        QCOMPARE(alphaAt(image, at.x(), at.y()), 0);
    } else {
        QCOMPARE(alphaAt(image, at.x(), at.y()), 255);
        COMPARE_RGB(image, at.x(), at.y(), quint32(expected));
    }
}

// Types beyond the known ones, negative ones included, are drawn like type 13. The frame one high
// has a lower half of int(0.5) = 0 rows, so only its line remains.
void tst_QvUI::viewBackgroundOtherTypesAsGrid_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QRect>("frame");
    QTest::newRow("14") << 14 << QRect(0, 0, 60, 45);
    QTest::newRow("100") << 100 << QRect(0, 0, 60, 45);
    QTest::newRow("-1") << -1 << QRect(0, 0, 60, 45);
    QTest::newRow("min int") << std::numeric_limits<int>::min() << QRect(0, 0, 60, 45);
    QTest::newRow("one high") << 13 << QRect(0, 0, 60, 1);
    QTest::newRow("offset frame") << -7 << QRect(5, 8, 50, 30);
}

// Walks down one column in the middle of the frame and tells for each row whether it must be
// clear, filled or line, including the rows outside the frame.
void tst_QvUI::viewBackgroundOtherTypesAsGrid()
{
    QFETCH(int, type);
    QFETCH(QRect, frame);
    QImage image = canvas(80, 60);
    {
        QPainter p(&image);
        QvUI::drawRectForView(p, frame, type);
    }
    // The lower half: h × 0.5 truncated (45 → 22 rows); the grid line is the bottom row.
    const int filled = int(frame.height() * 0.5);
    for (int y = 0; y < 60; ++y) {
        const int x = frame.x() + frame.width() / 2;
        const bool inFrame = y >= frame.y() && y < frame.y() + frame.height();
        // Counts rows up from the bottom one as 0. At height 45 the filled rows are 0 to 21, that
        // is y = 23 to 44, and row 0 is the line.
        const int fromBottom = frame.y() + frame.height() - 1 - y;
        if (!inFrame || (fromBottom >= filled && fromBottom != 0)) {
            QVERIFY2(alphaAt(image, x, y) == 0, qPrintable(QString::number(y)));
        } else {
            COMPARE_RGB(image, x, y, fromBottom == 0 ? 0xD8D8D8u : 0xF6F6F6u);
        }
    }
    // Looks beside the frame on the line's own row. A frame at x = 0 has no column to its left, so
    // column 79 is read, which lies right of the 60 wide frame.
    QCOMPARE(alphaAt(image, frame.x() - 1 < 0 ? 79 : frame.x() - 1, frame.bottom()), 0);
}

// Points are taken on both sides of each border: column 1 is still rim on the alert and column 3
// already face, while on the panel column 0 is outline and column 1 already white.
void tst_QvUI::faces()
{
    QImage alert = canvas(60, 40);
    QImage panel = canvas(60, 40);
    {
        QPainter p(&alert);
        QvUI::drawAlertContentView(p, QRectF(0, 0, 60, 40));
        QPainter q(&panel);
        QvUI::drawPanelContentView(q, QRectF(0, 0, 60, 40));
    }
    COMPARE_RGB(alert, 1, 20, 0xFFFFFF);   // the 3-point white rim
    COMPARE_RGB(alert, 30, 1, 0xFFFFFF);
    COMPARE_RGB(alert, 30, 20, 0xEBEBEB);  // the face
    COMPARE_RGB(alert, 3, 20, 0xEBEBEB);
    QCOMPARE(alphaAt(alert, 0, 0), 0);      // rounded corners
    COMPARE_RGB(panel, 0, 20, 0x959595);   // the 1-point grey outline
    COMPARE_RGB(panel, 30, 39, 0x959595);
    COMPARE_RGB(panel, 1, 20, 0xFFFFFF);
    COMPARE_RGB(panel, 30, 20, 0xFFFFFF);
    QCOMPARE(alphaAt(panel, 0, 0), 0);
}

// Each row of the image table holds the pictures of one button, and the flags choose the slot.
// Disabled wins over roll-over and pressed, and the focus does not change the picture.
void tst_QvUI::imageButtonSlot_data()
{
    QTest::addColumn<QvUIDrawFlags>("flags");
    QTest::addColumn<QString>("name");  // empty: no image asked for
    QTest::newRow("row 0 off") << QvUIDrawFlags(style(0)) << "btn_arrow_R.png";
    QTest::newRow("row 0 disabled focused") << QvUIDrawFlags(style(0) | Disabled | Focused) << "btn_arrow_R_G.png";
    QTest::newRow("row 0 roll-over") << QvUIDrawFlags(style(0) | RollOver) << "btn_arrow_R_O.png";
    QTest::newRow("row 0 disabled roll-over pressed") << QvUIDrawFlags(style(0) | Disabled | RollOver | Pressed)
                                                      << "btn_arrow_R_G.png";
    QTest::newRow("row 2 on") << QvUIDrawFlags(style(2) | On) << "btn_arrow_L.png";
    QTest::newRow("row 2 disabled on") << QvUIDrawFlags(style(2) | Disabled | On) << "btn_arrow_L_G.png";
    QTest::newRow("row 2 roll-over on") << QvUIDrawFlags(style(2) | RollOver | On) << "btn_arrow_L_O.png";
    QTest::newRow("row 2 pressed has no slot 6") << QvUIDrawFlags(style(2) | Pressed) << "btn_arrow_R.png";
    // An empty slot draws nothing and does not borrow a neighbour's picture, although the same row
    // has one for on and pressed together.
    QTest::newRow("row 3 on: empty slot") << QvUIDrawFlags(style(3) | On) << "";
    QTest::newRow("row 3 on pressed") << QvUIDrawFlags(style(3) | On | Pressed) << "btn_select_all_C.png";
    QTest::newRow("row 4 roll-over pressed") << QvUIDrawFlags(style(4) | RollOver | Pressed) << "btn_select_even_C.png";
    QTest::newRow("row 5 disabled pressed: empty") << QvUIDrawFlags(style(5) | Disabled | Pressed) << "";
    QTest::newRow("row 7 disabled on") << QvUIDrawFlags(style(7) | Disabled | On) << "btn_thumbnail_G.png";
    QTest::newRow("row 7 roll-over on") << QvUIDrawFlags(style(7) | RollOver | On) << "btn_thumbnail_O.png";
    QTest::newRow("row 10 on") << QvUIDrawFlags(style(10) | On) << "panel_continue_S.png";
    QTest::newRow("row 11 on") << QvUIDrawFlags(style(11) | On) << "panel_delayedit_S.png";
    QTest::newRow("row 14 roll-over") << QvUIDrawFlags(style(14) | RollOver) << "bmp_close_O.png";
    // Row 21 is the last of the table, so 22 is the first that must be refused.
    QTest::newRow("row 21") << QvUIDrawFlags(style(21)) << "btn_select_next_G.png";
    QTest::newRow("row 22 beyond the table") << QvUIDrawFlags(style(22)) << "";
    QTest::newRow("row 255 beyond the table") << QvUIDrawFlags(style(255) | On | RollOver) << "";
}

void tst_QvUI::imageButtonSlot()
{
    QFETCH(QvUIDrawFlags, flags);
    QFETCH(QString, name);
    QImage image = canvas(30, 30);
    {
        QPainter p(&image);
        QvUI::drawImageButtonWithFrame(p, QRectF(0, 0, 30, 30), flags);
    }
    // Exactly one name or none: a lookup of some other name tried on the way would show up here
    // too.
    QCOMPARE(mLookup.asked, name.isEmpty() ? QStringList() : QStringList{name});
    // The 6 x 6 image, centred: (12, 12) to (18, 18).
    if (name.isEmpty()) {
        QCOMPARE(alphaAt(image, 15, 15), 0);
    } else {
        COMPARE_RGB(image, 12, 12, 0xFF00FF);
        COMPARE_RGB(image, 17, 17, 0xFF00FF);
        QCOMPARE(alphaAt(image, 11, 15), 0);
        QCOMPARE(alphaAt(image, 18, 15), 0);
    }
}

// The stroke centred on 2 runs from 1.5 to 2.5, so it covers its rows only half and the test asks
// for some colour, not a full one. The button is disabled as well, which here does not hide the
// focus.
void tst_QvUI::imageButtonFocusFrame()
{
    QImage image = canvas(30, 30);
    {
        QPainter p(&image);
        QvUI::drawImageButtonWithFrame(p, QRectF(0, 0, 30, 30), style(0) | Disabled | Focused);
    }
    // The frame inset by 2, stroked 1 wide: centred on 2, it shades rows 1 and 2.
    QVERIFY(alphaAt(image, 15, 2) > 0);
    // The pixel is premultiplied, but both channels are scaled by the same alpha, so comparing
    // them with each other still holds. The focus orange has more red than green.
    QVERIFY(qRed(image.pixel(15, 2)) > qGreen(image.pixel(15, 2)));
    QCOMPARE(alphaAt(image, 15, 0), 0);
    QCOMPARE(alphaAt(image, 15, 5), 0);
}

// Disabled has the last word on this button: with focus and pressed set as well, it keeps the
// disabled fill and border. Otherwise pressed changes the fill and focus the border, independently
// of each other. Styles past 3 use the colours of style 0.
void tst_QvUI::colouredPushColours_data()
{
    QTest::addColumn<QvUIDrawFlags>("flags");
    QTest::addColumn<quint32>("fill");
    QTest::addColumn<quint32>("border");
    QTest::newRow("style 0") << QvUIDrawFlags(style(0)) << 0xFFFFFFu << 0xA3A3A3u;
    QTest::newRow("style 0 pressed") << QvUIDrawFlags(style(0) | Pressed) << 0xDFDFDFu << 0xA3A3A3u;
    QTest::newRow("style 0 focused") << QvUIDrawFlags(style(0) | Focused) << 0xFFFFFFu << 0xFFA200u;
    QTest::newRow("style 1 pressed focused") << QvUIDrawFlags(style(1) | Pressed | Focused) << 0x3E3E3Eu << 0xFFA200u;
    QTest::newRow("style 1 pressed") << QvUIDrawFlags(style(1) | Pressed) << 0x3E3E3Eu << 0x2E2E2Eu;
    QTest::newRow("style 2") << QvUIDrawFlags(style(2)) << 0x60B699u << 0x36AB8Bu;
    QTest::newRow("style 2 disabled") << QvUIDrawFlags(style(2) | Disabled) << 0xC3D4CEu << 0xAECCC4u;
    QTest::newRow("style 3 disabled focused") << QvUIDrawFlags(style(3) | Disabled | Focused) << 0xBFBFBFu << 0xB1B1B1u;
    QTest::newRow("style 0 disabled focused pressed") << QvUIDrawFlags(style(0) | Disabled | Focused | Pressed) << 0xFFFFFFu
                                                      << 0xDDDDDDu;
    QTest::newRow("style 4 beyond the table") << QvUIDrawFlags(style(4)) << 0xFFFFFFu << 0xA3A3A3u;
    QTest::newRow("style 255 beyond the table") << QvUIDrawFlags(style(255) | Pressed) << 0xDFDFDFu << 0xA3A3A3u;
}

// The fill is read at the centre, which is why the title is empty: a glyph there would be measured
// instead.
void tst_QvUI::colouredPushColours()
{
    QFETCH(QvUIDrawFlags, flags);
    QFETCH(quint32, fill);
    QFETCH(quint32, border);
    QImage image = canvas(100, 36);
    {
        QPainter p(&image);
        QvUI::drawColoredPushButtonWithFrame(p, QRectF(0, 0, 100, 36), QString(), flags);
    }
    COMPARE_RGB(image, 50, 18, fill);
    COMPARE_RGB(image, 50, 0, border);
    COMPARE_RGB(image, 0, 18, border);
    COMPARE_RGB(image, 50, 35, border);
    QCOMPARE(alphaAt(image, 0, 0), 0);  // radius 5
}

// The image row sits in the same flag word as the style, and the two must not disturb each other:
// style 1 gives the fill 0x616161, row 1 the picture.
void tst_QvUI::colouredPushImageRow()
{
    QImage image = canvas(120, 36);
    {
        QPainter p(&image);
        QvUI::drawColoredPushButtonWithFrame(p, QRectF(0, 0, 120, 36), QString(), style(1) | imageRow(1));
    }
    QCOMPARE(mLookup.asked, QStringList{QStringLiteral("btn_arrow_L.png")});
    // A picture 6 high in a button 36 high starts at (36 - 6) / 2 = 15 and ends with row 20.
    COMPARE_RGB(image, 20, 15, 0xFF00FF);  // left edge at 20, centred: rows 15-20
    COMPARE_RGB(image, 25, 20, 0xFF00FF);
    COMPARE_RGB(image, 19, 18, 0x616161);
    COMPARE_RGB(image, 26, 18, 0x616161);

    mLookup.asked.clear();
    QImage none = canvas(120, 36);
    {
        QPainter p(&none);
        // Row 22 is the first past the table and 127 a far one; neither may lead to a lookup,
        // though the button and its title are still painted.
        QvUI::drawColoredPushButtonWithFrame(p, QRectF(0, 0, 120, 36), QStringLiteral("Scan"), style(1) | imageRow(22));
        QvUI::drawColoredPushButtonWithFrame(p, QRectF(0, 0, 120, 36), QStringLiteral("Scan"), style(1) | imageRow(127));
    }
    QVERIFY(mLookup.asked.isEmpty());
}

// As on the coloured button, disabled overrides both pressed and focused.
void tst_QvUI::arrowButton_data()
{
    QTest::addColumn<QvUIDrawFlags>("flags");
    QTest::addColumn<quint32>("fill");
    QTest::addColumn<quint32>("border");
    QTest::newRow("plain") << QvUIDrawFlags(0) << 0xD8D8D8u << 0x999999u;
    QTest::newRow("pressed focused") << QvUIDrawFlags(Pressed | Focused) << 0xC7C7C7u << 0xFFA200u;
    QTest::newRow("disabled focused pressed") << QvUIDrawFlags(Disabled | Focused | Pressed) << 0xDEDEDEu << 0xC9C9C9u;
}

void tst_QvUI::arrowButton()
{
    QFETCH(QvUIDrawFlags, flags);
    QFETCH(quint32, fill);
    QFETCH(quint32, border);
    // The arrow and the menu button share their colours, so each row is painted with both; only
    // the shape tests below are the arrow's own.
    for (const bool menu : {false, true}) {
        QImage image = canvas(120, 29);
        {
            QPainter p(&image);
            if (menu)
                QvUI::drawMenuButtonWithFrame(p, QRectF(0, 0, 120, 29), QString(), flags);
            else
                QvUI::drawArrowButtonWithFrame(p, QRectF(0, 0, 120, 29), QString(), flags);
        }
        COMPARE_RGB(image, 60, 14, fill);
        COMPARE_RGB(image, 60, 0, border);
        COMPARE_RGB(image, 0, 14, border);
        if (!menu) {
            // The point: the body ends 16 short of the right edge at top and bottom.
            QCOMPARE(alphaAt(image, 117, 2), 0);
            QCOMPARE(alphaAt(image, 117, 26), 0);
            // The body is 120 - 16 = 104 wide at top and bottom, so fill at column 113 on the
            // middle row can only belong to the point.
            COMPARE_RGB(image, 113, 14, fill);
            // Near the tip the rounded outline covers pixels in part, so only some paint is asked
            // for.
            QVERIFY(alphaAt(image, 115, 14) > 0);
        }
    }
}

void tst_QvUI::menuButtonImages()
{
    // Gives the plus a size and colour unlike the default image, so that the two pictures can be
    // told apart in the result.
    mLookup.images.insert(QStringLiteral("btn_create_plus"), [] {
        QImage i(13, 13, QImage::Format_ARGB32_Premultiplied);
        i.fill(Qt::green);
        return i;
    }());
    QImage image = canvas(150, 29);
    {
        QPainter p(&image);
        QvUI::drawMenuButtonWithFrame(p, QRectF(0, 0, 150, 29), QStringLiteral("New"), 0);
    }
    // Compared as sets, because the order in which the two pictures are drawn does not matter.
    QCOMPARE(QSet<QString>(mLookup.asked.begin(), mLookup.asked.end()),
             (QSet<QString>{QStringLiteral("btn_create_drop"), QStringLiteral("btn_create_plus")}));
    COMPARE_RGB(image, 127, 13, 0xFF00FF);  // drop at w - 23, centred (6 high: 11.5 to 17.5)
    COMPARE_RGB(image, 126, 14, 0xD8D8D8);
    // The plus is 13 high in a button of 29: (29 - 13) / 2 = 8 is its first row. Column 11 just
    // before it must still show the fill.
    COMPARE_RGB(image, 12, 8, 0x00FF00);    // plus at 12, 13 high: rows 8-20
    COMPARE_RGB(image, 11, 14, 0xD8D8D8);
}

void tst_QvUI::roundedButton()
{
    mLookup.size = QSize(4, 4);
    struct Case {
        QvUIDrawFlags flags;
        quint32 fill, border;
    };
    // Pressed darkens the fill even when the button is disabled, unlike on the coloured push
    // button; focus changes only the border.
    for (const Case& c : {Case{0, 0xF6F6F6, 0xCECECE}, Case{Pressed | Disabled | On, 0xE5E5E5, 0xCECECE},
                          Case{Focused, 0xF6F6F6, 0xFFA200}}) {
        QImage image = canvas(31, 31);
        {
            QPainter p(&image);
            QvUI::drawRoundedButtonWithFrame(p, QRectF(0, 0, 31, 31), c.flags);
        }
        COMPARE_RGB(image, 15, 15, 0xFF00FF);  // panel_edit.png centred
        // Row 6 lies between the oval's edge and the picture, which is 4 high around the middle of
        // 31, so it shows the plain fill.
        COMPARE_RGB(image, 15, 6, c.fill);
        // The oval's edge is smoothed and mixes with what lies beside it, hence the wide tolerance
        // of 40 per channel.
        QVERIFY2(nearRgb(rgbAt(image, 15, 1), c.border, 40), qPrintable(hex(rgbAt(image, 15, 1))));  // the oval in F inset 1.5
        QCOMPARE(alphaAt(image, 2, 2), 0);
    }
    QCOMPARE(mLookup.asked, QStringList{QStringLiteral("panel_edit.png")});  // decoded once
}

// The on state has a border 2 wide and the focus one 1 wide. With both set, the 2 wide border
// stands alone and does not grow to 3.
void tst_QvUI::previewButton_data()
{
    QTest::addColumn<QvUIDrawFlags>("flags");
    QTest::addColumn<quint32>("background");
    QTest::addColumn<int>("borderWidth");
    QTest::newRow("plain") << QvUIDrawFlags(0) << 0xFFFFFFu << 0;
    QTest::newRow("focused") << QvUIDrawFlags(Focused) << 0xFFFFFFu << 1;
    QTest::newRow("on") << QvUIDrawFlags(On) << 0xE2E2E2u << 2;
    QTest::newRow("on focused: only the 2-point border") << QvUIDrawFlags(On | Focused) << 0xE2E2E2u << 2;
    QTest::newRow("pressed disabled roll-over ignored") << QvUIDrawFlags(Pressed | Disabled | RollOver) << 0xFFFFFFu << 0;
}

void tst_QvUI::previewButton()
{
    QFETCH(QvUIDrawFlags, flags);
    QFETCH(quint32, background);
    QFETCH(int, borderWidth);
    // A picture of 10 x 5 in a 100 x 100 frame is scaled by 10 to 100 x 50 and fills rows 25 to
    // 74, so rows 20 and 80 show the background.
    QImage picture(10, 5, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QImage image = canvas(100, 100);
    {
        QPainter p(&image);
        QvUI::drawPreviewButtonWithFrame(p, QRectF(0, 0, 100, 100), picture, flags);
    }
    // Enlarged to fit, keeping its ratio: 100 x 50, centred.
    COMPARE_RGB(image, 50, 26, 0x0000FF);
    COMPARE_RGB(image, 50, 73, 0x0000FF);
    COMPARE_RGB(image, 50, 20, background);
    COMPARE_RGB(image, 50, 80, background);
    // Row 10 is above the picture, so columns 0 to 2 there show the border alone: 1 wide colours
    // column 0, 2 wide also column 1, and column 2 is never border.
    COMPARE_RGB(image, 0, 10, borderWidth >= 1 ? 0xFFA200u : background);
    COMPARE_RGB(image, 1, 10, borderWidth >= 2 ? 0xFFA200u : background);
    COMPARE_RGB(image, 2, 10, background);
}

// Both buttons are disabled, so the test also shows that the focus frame does not depend on being
// enabled.
void tst_QvUI::triangleFocus()
{
    QImage plain = canvas(200, 24), focused = canvas(200, 24);
    {
        QPainter p(&plain);
        QvUI::drawTriangleButtonWithFrame(p, QRectF(0, 0, 200, 24), QStringLiteral("Details"), Disabled);
        QPainter q(&focused);
        QvUI::drawTriangleButtonWithFrame(q, QRectF(0, 0, 200, 24), QStringLiteral("Details"), Disabled | Focused);
    }
    QCOMPARE(alphaAt(plain, 0, 12), 0);
    COMPARE_RGB(focused, 0, 12, 0xFFA200);
    COMPARE_RGB(focused, 100, 23, 0xFFA200);
    // The title starts 36 in; nothing is drawn left of it but the focus.
    for (int x = 1; x < 36; ++x)
        for (int y = 1; y < 23; ++y)
            QCOMPARE(alphaAt(focused, x, y), 0);
    // Guards the loop above against passing on an empty button: something has to be painted from
    // column 36 on.
    QVERIFY(plain.copy(36, 0, 100, 24) != canvas(100, 24));
}

// The track takes its colour from the style row, with rows past 2 using that of row 0. The knob
// has one colour for all flags.
void tst_QvUI::scroller_data()
{
    QTest::addColumn<quint32>("isKnob");
    QTest::addColumn<QvUIDrawFlags>("flags");
    QTest::addColumn<quint32>("colour");
    QTest::newRow("track row 0") << 0u << QvUIDrawFlags(style(0)) << 0xF7F7F7u;
    QTest::newRow("track row 1") << 0u << QvUIDrawFlags(style(1) | Disabled | Pressed) << 0xFFFFFFu;
    QTest::newRow("track row 2") << 0u << QvUIDrawFlags(style(2)) << 0xE9E9E9u;
    QTest::newRow("track row 3 beyond") << 0u << QvUIDrawFlags(style(3)) << 0xF7F7F7u;
    QTest::newRow("knob") << 1u << QvUIDrawFlags(style(2)) << 0xA4A4A4u;
    // Only the top bit is set, so a knob test that looked at the low bits or asked for a value
    // above 0 as a signed number would fail here.
    QTest::newRow("knob any non-zero") << 0x80000000u << QvUIDrawFlags(0xFFFFFFFF) << 0xA4A4A4u;
}

void tst_QvUI::scroller()
{
    QFETCH(quint32, isKnob);
    QFETCH(QvUIDrawFlags, flags);
    QFETCH(quint32, colour);
    QImage image = canvas(8, 60);
    {
        QPainter p(&image);
        QvUI::drawScrollerWithFrame(p, QRectF(0, 0, 8, 60), isKnob, flags);
    }
    COMPARE_RGB(image, 4, 30, colour);
    // Both the track and the knob have rounded ends, which leave the corner clear.
    QCOMPARE(alphaAt(image, 0, 0), 0);
}

// Disabled changes the centre only in row 0, from 0x333333 to 0x999999; row 1 stays as it is. The
// focus ring appears with or without disabled, and row 9 falls back to row 0.
void tst_QvUI::slider_data()
{
    QTest::addColumn<QvUIDrawFlags>("flags");
    QTest::addColumn<quint32>("ring");
    QTest::addColumn<quint32>("centre");
    // An int and not a colour type, so that -1 can say there is no ring.
    QTest::addColumn<int>("focusRing");  // -1: none
    QTest::newRow("row 0") << QvUIDrawFlags(style(0)) << 0xFFFFFFu << 0x333333u << -1;
    QTest::newRow("row 0 disabled") << QvUIDrawFlags(style(0) | Disabled | Pressed) << 0xFFFFFFu << 0x999999u << -1;
    QTest::newRow("row 1") << QvUIDrawFlags(style(1)) << 0x3E3E3Eu << 0xFFFFFFu << -1;
    QTest::newRow("row 1 disabled focused") << QvUIDrawFlags(style(1) | Disabled | Focused) << 0x3E3E3Eu << 0xFFFFFFu
                                            << 0xFFA200;
    QTest::newRow("row 9 beyond") << QvUIDrawFlags(style(9) | Focused) << 0xFFFFFFu << 0x333333u << 0xFFA200;
}

void tst_QvUI::slider()
{
    QFETCH(QvUIDrawFlags, flags);
    QFETCH(quint32, ring);
    QFETCH(quint32, centre);
    QFETCH(int, focusRing);
    QImage knob = canvas(21, 21);
    QImage bar = canvas(100, 28);
    {
        QPainter p(&knob);
        QvUI::drawSliderKnobWithFrame(p, QRectF(0, 0, 21, 21), flags);
        QPainter q(&bar);
        QvUI::drawSliderBarWithFrame(q, QRectF(0, 0, 100, 28), flags);
    }
    COMPARE_RGB(knob, 10, 10, centre);
    COMPARE_RGB(knob, 10, 3, ring);
    if (focusRing >= 0) {
        const QRgb px = knob.pixel(10, 1);
        // A thin ring is smoothed into its surroundings, so orange is recognised by ranges around
        // 255, 162, 0 and not by an exact value.
        QVERIFY2(qRed(px) > 200 && qGreen(px) > 100 && qGreen(px) < 200 && qBlue(px) < 80, qPrintable(hex(px)));
    } else {
        COMPARE_RGB(knob, 10, 1, ring);
    }
    // The bar: 2 high, 14 short of each end, in the centre's colour.
    const quint32 barColour = centre;
    // In a bar frame 28 high the 2 rows are (28 - 2) / 2 = 13 and 14; across 100 the bar runs from
    // column 14 to 85. The points just outside must stay clear.
    COMPARE_RGB(bar, 50, 13, barColour);
    COMPARE_RGB(bar, 14, 14, barColour);
    COMPARE_RGB(bar, 85, 14, barColour);
    QCOMPARE(alphaAt(bar, 13, 13), 0);
    QCOMPARE(alphaAt(bar, 86, 13), 0);
    QCOMPARE(alphaAt(bar, 50, 12), 0);
    QCOMPARE(alphaAt(bar, 50, 15), 0);
}

// A segment is rounded only at the outer ends of the row. On and pressed share one darker fill,
// and disabled overrides both the fill and the focus border.
void tst_QvUI::segmentShapes_data()
{
    QTest::addColumn<QvUIDrawFlags>("flags");
    QTest::addColumn<bool>("leftRounded");
    QTest::addColumn<bool>("rightRounded");
    QTest::addColumn<quint32>("fill");
    QTest::addColumn<quint32>("border");
    // With both flags set, first is looked at before last, so only the left side is rounded.
    QTest::newRow("only segment") << QvUIDrawFlags(FirstSegment | LastSegment) << true << false << 0xFFFFFFu << 0xA3A3A3u;
    QTest::newRow("first on") << QvUIDrawFlags(FirstSegment | On) << true << false << 0xDFDFDFu << 0xA3A3A3u;
    QTest::newRow("last pressed focused") << QvUIDrawFlags(LastSegment | Pressed | Focused) << false << true << 0xDFDFDFu
                                          << 0xFFA200u;
    QTest::newRow("inner disabled focused on") << QvUIDrawFlags(Disabled | Focused | On) << false << false << 0xFFFFFFu
                                               << 0xDDDDDDu;
}

void tst_QvUI::segmentShapes()
{
    QFETCH(QvUIDrawFlags, flags);
    QFETCH(bool, leftRounded);
    QFETCH(bool, rightRounded);
    QFETCH(quint32, fill);
    QFETCH(quint32, border);
    QImage image = canvas(60, 31);
    {
        QPainter p(&image);
        QvUI::drawSegmentWithFrame(p, QRectF(0, 0, 60, 31), QString(), flags);
    }
    COMPARE_RGB(image, 30, 15, fill);
    COMPARE_RGB(image, 30, 0, border);
    COMPARE_RGB(image, 30, 30, border);
    // Checks the top and the bottom corner of each side. The comparison with a bool also demands
    // that a side not meant to be rounded has its corner painted.
    for (const int y : {0, 30}) {
        QCOMPARE(alphaAt(image, 0, y) == 0, leftRounded);
        QCOMPARE(alphaAt(image, 59, y) == 0, rightRounded);
    }
}

// With rounding asked for, only the two top corners are cut; the bottom ones stay square. The
// second title is empty so that the centre shows the fill.
void tst_QvUI::settingTitle()
{
    QImage rounded = canvas(200, 30), square = canvas(200, 30);

    {
        QPainter p(&rounded);
        QvUI::drawSettingTitleWithFrame(p, QRectF(0, 0, 200, 30), QStringLiteral("Scan side"), true);
        QPainter q(&square);
        QvUI::drawSettingTitleWithFrame(q, QRectF(0, 0, 200, 30), QString(), false);
    }
    QVERIFY(alphaAt(rounded, 0, 0) < 32);  // radius 3
    QVERIFY(alphaAt(rounded, 199, 0) < 32);
    COMPARE_RGB(rounded, 0, 29, 0x747474);
    COMPARE_RGB(rounded, 199, 29, 0x747474);
    COMPARE_RGB(square, 0, 0, 0x747474);
    COMPARE_RGB(square, 100, 15, 0x747474);
    // White title from x = 15.
    bool white = false;
    // The fill 0x74 is below 0x80 and the title is white, so any brighter pixel left of 15 would
    // be text that starts too early.
    for (int x = 0; x < 15; ++x)
        for (int y = 0; y < 30; ++y)
            QVERIFY(qRed(rounded.pixel(x, y)) < 0x80 || alphaAt(rounded, x, y) == 0);
    for (int x = 15; x < 60 && !white; ++x)
        for (int y = 0; y < 30; ++y)
            white = white || rgbAt(rounded, x, y) == 0xFFFFFF;
    QVERIFY(white);
}

// Each calculator gives the title's width, rounded up to whole points, plus a fixed margin for its
// button: 34 for the arrow, 72 for the menu, 10 for the coloured button. The font set here must be
// the one the painter uses, or the widths differ.
void tst_QvUI::sizeCalculators()
{
    QFont regular15(QStringLiteral("DejaVu Sans"));
    regular15.setPixelSize(15);
    QFont bold16 = regular15;
    bold16.setPixelSize(16);
    bold16.setBold(true);
    const QString title = QStringLiteral("Scan");
    const qreal tw15 = std::ceil(QFontMetricsF(regular15).horizontalAdvance(title));
    QCOMPARE(QvUI::calcBestArrowButtonSizeWithTitle(title), QSizeF(tw15 + 34, 29));
    QCOMPARE(QvUI::calcMenuButtonButtonSizeWithTitle(title), QSizeF(tw15 + 72, 29));
    QCOMPARE(QvUI::calcColoredPushButtonButtonSizeWithTitle(title, 0), QSizeF(tw15 + 10, 36));
    // A width of 120 is taken as given, while 0 and -5 both mean that the title decides.
    QCOMPARE(QvUI::calcColoredPushButtonButtonSizeWithTitle(title, 120), QSizeF(120, 36));
    QCOMPARE(QvUI::calcColoredPushButtonButtonSizeWithTitle(title, -5), QSizeF(tw15 + 10, 36));
    QCOMPARE(QvUI::calcColoredPushButtonButtonSizeWithTitle(title, tw15 + 10), QSizeF(tw15 + 10, 36));
    // Style 2 draws bold 16: the fitted button holds the title in that font.
    const QString wide = QStringLiteral("Finish and save the pages");
    const qreal twBold = QFontMetricsF(bold16).horizontalAdvance(wide);
    // The style has to be passed on for this: measured in the regular font, the bold title would
    // come out too narrow.
    QVERIFY(QvUI::calcColoredPushButtonButtonSizeWithTitle(wide, 0, 2).width() >= twBold + 10);
    QVERIFY(QvUI::calcColoredPushButtonButtonSizeWithTitle(wide, 0, 2).width()
            > QvUI::calcColoredPushButtonButtonSizeWithTitle(wide, 0).width());
    // A style past the table is measured like the default, which matches how it is drawn.
    QCOMPARE(QvUI::calcColoredPushButtonButtonSizeWithTitle(wide, 0, 99), QvUI::calcColoredPushButtonButtonSizeWithTitle(wide, 0));

    // A title fits the frame the calculator gives: no end is cut off.
    for (const int s : {0, 1, 2, 3}) {
        const QSizeF size = QvUI::calcColoredPushButtonButtonSizeWithTitle(wide, 0, s);
        QImage image = canvas(int(size.width()), int(size.height()));
        {
            QPainter p(&image);
            QvUI::drawColoredPushButtonWithFrame(p, QRectF(QPointF(0, 0), size), wide, style(s));
        }
        // Whole title: its last glyph's ink lies right of the centre.
        const QRgb fill = QvUI::colorWithDeviceRGB(QvUI::sPushButtonAttribute[s][0]).rgb();
        int rightmostInk = 0;
        // The outermost columns and three rows at top and bottom are left out, so that the border
        // is not taken for text. Setting the alpha bits on both sides compares the colours alone.
        for (int x = 1; x < image.width() - 1; ++x)
            for (int y = 3; y < image.height() - 3; ++y)
                if ((image.pixel(x, y) | 0xFF000000) != (fill | 0xFF000000))
                    rightmostInk = x;
        // The margin of 10 leaves about 5 on each side, so the last glyph must end within the last
        // 11 columns; a title cut short would stop earlier.
        QVERIFY2(rightmostInk > image.width() - 12, qPrintable(QString::number(s)));
    }
}

// The arc comes from the current position towards the corner, touches both lines at the radius and
// ends on the second one. The caller must therefore have moved the path to a start point first.
void tst_QvUI::tangentArc()
{
    // The quarter corner at the origin, radius 5: tangent points (0, 5) and (5, 0), the
    // middle of the arc 5 from the centre (5, 5).
    QPainterPath path;
    path.moveTo(0, 20);
    QvUI::appendArcCorner(path, QPointF(0, 0), QPointF(20, 0), 5);
    QCOMPARE(path.currentPosition(), QPointF(5, 0));
    QVERIFY(path.elementCount() >= 3);
    // Element 0 is the start at (0, 20), so element 1 is the line drawn to the first tangent
    // point.
    QCOMPARE(QPointF(path.elementAt(1)), QPointF(0, 5));
    QPainterPath arc;
    // Starts right at the tangent point, so that the length of the path is that of the arc alone
    // and a percentage of it is a point on the curve.
    arc.moveTo(0, 5);
    QvUI::appendArcCorner(arc, QPointF(0, 0), QPointF(20, 0), 5);
    for (const qreal t : {0.25, 0.5, 0.75}) {
        const QPointF pt = arc.pointAtPercent(t);
        // The arc is made of cubic curves, which only come close to a circle, hence the tolerance
        // of 0.01.
        QVERIFY2(qAbs(std::hypot(pt.x() - 5, pt.y() - 5) - 5) < 0.01, qPrintable(QString::number(t)));
    }
    const QPointF middle = arc.pointAtPercent(0.5);
    // Halfway round, the arc is 5 / sqrt(2) = 3.54 left of the centre, at x = 1.46.
    QVERIFY(qAbs(middle.x() - (5 - 5 / std::sqrt(2.0))) < 0.01);

    // An obtuse corner (the arrow's point): both tangent points lie on their lines.
    QPainterPath point;
    point.moveTo(0, 0);
    QvUI::appendArcCorner(point, QPointF(10, 10), QPointF(0, 20), 5);
    const QPointF end = point.currentPosition();
    // The second line is x + y = 20. The end must lie on it and before the corner at x = 10; with
    // radius 5 it is about (6.46, 13.54).
    QVERIFY(qAbs(end.x() + end.y() - 20) < 1e-6 && end.x() < 10);

    // Degenerate corners become a line to the corner.
    for (const qreal r : {0.0, -3.0}) {
        QPainterPath p;
        p.moveTo(0, 10);
        QvUI::appendArcCorner(p, QPointF(0, 0), QPointF(10, 0), r);
        QCOMPARE(p.currentPosition(), QPointF(0, 0));
    }
    // Three points on one line have no corner to round, and the tangent calculation would have
    // nothing to work with.
    QPainterPath straight;
    straight.moveTo(0, 0);
    QvUI::appendArcCorner(straight, QPointF(5, 0), QPointF(10, 0), 5);
    QCOMPARE(straight.currentPosition(), QPointF(5, 0));
    // The start is the corner itself, so the first line has no length and no direction.
    QPainterPath same;
    same.moveTo(3, 3);
    QvUI::appendArcCorner(same, QPointF(3, 3), QPointF(10, 0), 5);
    QCOMPARE(same.currentPosition(), QPointF(3, 3));
}

// A caller goes on drawing with the same painter, so each function has to restore all it changes.
void tst_QvUI::graphicsStateKept()
{
    for (const auto& [name, paint] : allPainters()) {
        QImage image = canvas(80, 40);
        QPainter p(&image);
        // All values set here differ from QPainter's defaults, so a painter function that resets
        // the state instead of restoring it is noticed too.
        const QPen pen(QColor(1, 2, 3), 3.5);
        const QBrush brush(QColor(4, 5, 6));
        const QFont font(QStringLiteral("DejaVu Sans"), 7);
        p.setPen(pen);
        p.setBrush(brush);
        p.setFont(font);
        p.setOpacity(0.75);
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Several flags, a style and an image row together send the functions through their focus,
        // title and picture branches in one call.
        paint(p, QRectF(0, 0, 80, 40), Disabled | Focused | On | style(1) | imageRow(3));
        QVERIFY2(p.pen() == pen, name);
        QVERIFY2(p.brush() == brush, name);
        QVERIFY2(p.font() == font, name);
        QVERIFY2(p.opacity() == 0.75, name);
        QVERIFY2(p.compositionMode() == QPainter::CompositionMode_Multiply, name);
        QVERIFY2(!p.testRenderHint(QPainter::Antialiasing), name);
    }
}

// Runs 16 painters over 5 frames and 208 words, so any flag word, even one with undefined bits,
// must be drawable. The words written out reach the last valid rows, the first ones past them and
// the sign bit.
void tst_QvUI::noFlagWordCrashes()
{
    QList<QvUIDrawFlags> words = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x00FF0000, 0x7F000000, style(21) | imageRow(21),
                                  style(22) | imageRow(22)};
    // The seed is fixed, so a word that fails comes back in the next run.
    QRandomGenerator random(20261218);
    for (int i = 0; i < 200; ++i)
        words.append(random.generate());
    // Empty, tiny and negative sizes are included because insets and radii could turn such a frame
    // inside out; the last one starts outside the image.
    const QList<QRectF> frames = {QRectF(0, 0, 80, 40), QRectF(0, 0, 0, 0), QRectF(0, 0, 1, 1), QRectF(5, 5, -10, -3),
                                  QRectF(-20, -20, 30, 10)};
    for (const auto& [name, paint] : allPainters()) {
        for (const QRectF& f : frames) {
            for (const QvUIDrawFlags w : words) {
                // The image is smaller than the largest frame, so drawing past its edge is tested
                // as well.
                QImage image = canvas(40, 20);
                QPainter p(&image);
                paint(p, f, w);
            }
        }
    }
    // Every name asked for comes from the painter's own tables.
    for (const QString& n : std::as_const(mLookup.asked))
        QVERIFY2(n.startsWith(QLatin1String("btn_")) || n.startsWith(QLatin1String("panel_"))
                     || n.startsWith(QLatin1String("bmp_")) || n.startsWith(QLatin1String("popup_")),
                 qPrintable(n));
}

void tst_QvUI::imagesCachedByName()
{
    for (int i = 0; i < 3; ++i) {
        QImage image = canvas(150, 29);
        QPainter p(&image);
        QvUI::drawMenuButtonWithFrame(p, QRectF(0, 0, 150, 29), QStringLiteral("New"), 0);
        QvUI::drawImageButtonWithFrame(p, QRectF(0, 0, 30, 29), style(7) | On);
    }
    // Three passes draw three different pictures, the two of the menu button and one thumbnail;
    // without the cache there would be nine requests.
    QCOMPARE(mLookup.asked.size(), 3);
    // Painting keeps no other state: a second pass paints the same pixels.
    QImage first = canvas(150, 29), again = canvas(150, 29);
    {
        QPainter p(&first);
        QvUI::drawSegmentWithFrame(p, QRectF(0, 0, 150, 29), QStringLiteral("A"), FirstSegment | On);
    }
    {
        QImage other = canvas(50, 50);
        QPainter p(&other);
        QvUI::drawColoredPushButtonWithFrame(p, QRectF(0, 0, 50, 50), QStringLiteral("B"), style(2) | Pressed);
    }
    {
        QPainter p(&again);
        QvUI::drawSegmentWithFrame(p, QRectF(0, 0, 150, 29), QStringLiteral("A"), FirstSegment | On);
    }
    // The coloured button painted in between uses another font, fill and title, and none of it may
    // show in the second segment.
    QCOMPARE(again, first);
    // A new lookup empties the cache.
    mLookup.asked.clear();
    // The name was cached by the passes above, so its turning up again shows that the cache was
    // emptied.
    mLookup.install();
    {
        QImage image = canvas(30, 29);
        QPainter p(&image);
        QvUI::drawImageButtonWithFrame(p, QRectF(0, 0, 30, 29), style(7) | On);
    }
    QCOMPARE(mLookup.asked, QStringList{QStringLiteral("btn_thumbnail.png")});
}

void tst_QvUI::denseScreenAsksForDoubleImage()
{
    QImage dense(12, 12, QImage::Format_ARGB32_Premultiplied);
    dense.fill(Qt::green);
    mLookup.images.insert(QStringLiteral("btn_grid@2x.png"), dense);
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    // 60 pixels at ratio 2 make 30 points, the same frame as in the slot tests. Only the device's
    // ratio tells the painter to want the dense picture.
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        QvUI::drawImageButtonWithFrame(p, QRectF(0, 0, 30, 30), style(7));
    }
    // The plain name must not be asked for when the dense one is found.
    QCOMPARE(mLookup.asked, QStringList{QStringLiteral("btn_grid@2x.png")});
    // Drawn at its natural size of 6 x 6 points, that is 12 x 12 device pixels.
    COMPARE_RGB(image, 24, 24, 0x00FF00);
    COMPARE_RGB(image, 35, 35, 0x00FF00);
    QCOMPARE(alphaAt(image, 23, 30), 0);
    QCOMPARE(alphaAt(image, 36, 30), 0);
}

namespace {
// Qt takes a plain function pointer as its message handler, so the warnings have to be collected
// in a global. Tests clear it before they use it.
QStringList gWarnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        gWarnings.append(message);
}
}  // namespace

void tst_QvUI::missingImageDrawsNothingAndWarnsOnce()
{
    mLookup.missing.insert(QStringLiteral("btn_grid.png"));
    gWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    QImage image = canvas(30, 30);
    {
        QPainter p(&image);
        for (int i = 0; i < 5; ++i)
            QvUI::drawImageButtonWithFrame(p, QRectF(0, 0, 30, 30), style(7));
    }
    // The old handler is put back before the comparisons, so that their output takes its usual
    // way.
    qInstallMessageHandler(previous);
    QCOMPARE(image, canvas(30, 30));
    QCOMPARE(gWarnings.size(), 1);
    QVERIFY(gWarnings.first().contains(QLatin1String("btn_grid.png")));
    // Five paints and one request: the failed answer is cached like a good one, which is also what
    // keeps the warning from repeating.
    QCOMPARE(mLookup.asked.size(), 1);
}

// Builds a small bundle on disk, looks names up in it without the recording lookup, and then does
// the same with the real test bundle.
void tst_QvUI::bundleLookupByNameThenPng()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString resources = dir.path() + QStringLiteral("/Test.app/Contents/Resources");
    QVERIFY(QDir().mkpath(resources));
    QImage good(3, 2, QImage::Format_ARGB32);
    good.fill(Qt::red);
    QVERIFY(good.save(resources + QStringLiteral("/good.png")));
    QFile bad(resources + QStringLiteral("/bad.png"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // Begins like a PNG but holds no picture, so the file is found and only the decoding fails.
    bad.write("\x89PNG\r\n\x1a\n not really");
    bad.close();
    Bundle::setMainBundlePath(dir.path() + QStringLiteral("/Test.app"));
    // With no lookup installed, names are answered from the main bundle, whose path was set just
    // before.
    QvUI::setImageLookup(nullptr);

    // The name works with and without its extension; without one, .png is added in the search.
    QCOMPARE(QvUI::namedImage(QStringLiteral("good")).size(), QSize(3, 2));
    QCOMPARE(QvUI::namedImage(QStringLiteral("good.png")).size(), QSize(3, 2));
    QVERIFY(QvUI::namedImage(QStringLiteral("Good")).isNull());  // names are case-sensitive
    QVERIFY(QvUI::namedImage(QString()).isNull());
    gWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    QVERIFY(QvUI::namedImage(QStringLiteral("bad")).isNull());
    // The second request must not warn again: the count below stays at 1 for both.
    QVERIFY(QvUI::namedImage(QStringLiteral("bad")).isNull());
    qInstallMessageHandler(previous);
    QCOMPARE(gWarnings.size(), 1);
    QVERIFY(gWarnings.first().contains(QLatin1String("bad")));
    QVERIFY(gWarnings.first().contains(QLatin1String("decoded")));

    // The built bundle holds every image the painter's tables and the parts name.
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    QvUI::setImageLookup(nullptr);
    for (int r = 0; r < QvUI::kButtonImageRows; ++r)
        for (int s = 0; s < QvUI::kButtonImageSlots; ++s)
            if (const char* name = QvUI::sButtonImages[r][s])
                QVERIFY2(!QvUI::namedImage(QString::fromLatin1(name)).isNull(), name);
    for (const StQvUIParts& part : QvUI::sUI_ImageParts)
        QVERIFY2(!QvUI::namedImage(QString::fromLatin1(part.name)).isNull(), part.name);
    // These names are given apart from the two tables above, so the loops do not cover them.
    for (const char* name : {"btn_create_plus", "btn_create_drop", "btn_expandor", "panel_edit.png", "bmp_caution.png",
                             "bmp_error.png", "icn_pdf", "icn_tiff", "icn_jpeg", "icn_png", "icn_folder", "btn_grid@2x.png"})
        QVERIFY2(!QvUI::namedImage(QString::fromLatin1(name)).isNull(), name);
}

QTEST_MAIN(tst_QvUI)
#include "tst_QvUI.moc"
