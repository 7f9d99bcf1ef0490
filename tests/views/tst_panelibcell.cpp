// The panel pictures painted into images and probed pixel by pixel, and the icon files
// behind them read safely.
#include "PanelIBCell.h"
#include "QvUI.h"
#include "ViewsFixture.h"
#include "VynUtilsMethod.h"

#include <QFile>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

using namespace viewsfixture;

namespace {

// Drops the alpha byte so a pixel can be compared with a plain 0xRRGGBB literal. A fully
// transparent pixel then reads as 0, the same as black, which is why the checks outside the
// rounded corners use qAlpha on the raw pixel instead.
QRgb rgbAt(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

// Compares channel by channel with an inclusive limit: 0x80 against 0x98 differs by 24 and passes,
// 0x99 fails. It is meant for pictures that were scaled, where the centre pixel may be blended
// with its neighbours and exact equality would be too strict.
bool isNear(QRgb a, QRgb b, int tolerance = 24)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Whether any pixel of r differs between a and b.
bool differsIn(const QImage& a, const QImage& b, const QRect& r)
{
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops. The rectangle must lie inside both images, since pixel() has no defined result
    // outside them.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return true;
    return false;
}

// Rows and columns of pixels much darker than the panel's fill.
QRect darkBounds(const QImage& image, const QRect& within)
{
    // A default QRect is null, and uniting it with the first dark pixel gives just that pixel.
    // With no dark pixel the result stays null, so isEmpty() means nothing dark was painted.
    QRect bounds;
    // A transparent pixel has a grey value of 0 and would count as dark. The rectangles passed in
    // therefore start at least 2 pixels inside the panel, clear of the cut corners.
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

InputModelPtr makeInput(const QString& title)
{
    auto input = std::make_shared<InputModel>();
    input->input_WholeModel()->setTitle(title);
    return input;
}

// Builds an environment in which plug-ins give no text at all, so no icon path either, and answer
// one flag. An empty showsFileFormat stands for a plug-in that gives no answer. The value is
// captured by copy because the returned environment outlives this call.
PanelPaintEnv envWith(std::optional<bool> showsFileFormat, bool isMultiButtons = false)
{
    PanelPaintEnv env;
    env.pluginText = [](const QString&, int) { return QString(); };
    env.pluginFlag = [showsFileFormat](const QString&, int type) -> std::optional<bool> {
        return type == PanelIBCell::kPluginInfoShowsFileFormat ? showsFileFormat : std::nullopt;
    };
    env.isSupportedMultiDeviceBtns = isMultiButtons;
    return env;
}

// Writes a one-colour picture, RGB32 so that no alpha can alter the colour read back. The file is
// saved first and then grown to padTo bytes; the zeros land behind the finished PNG data, so the
// picture stays valid and just the file size changes. A padTo of 0 leaves the file as saved.
bool writePng(const QString& path, const QSize& size, QColor color, qint64 padTo = 0)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    if (!image.save(path, "PNG"))
        return false;
    return padTo <= 0 || QFile::resize(path, padTo);
}

}  // namespace

// Pixel coordinates in these tests run y down, while many layout figures are given y up from the
// panel's bottom edge. A box at y with height h in a panel of height H starts at row H - y - h.
// The picture lookup and the icon cache are shared by the tests, so they are reset between them.
class TestPanelIBCell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useBuiltBundle();
        PanelIBCell::clearIconCache();
    }
    // Qt Test runs this after every test function and every data row, even after a failed check. A
    // lookup may hold a reference to a local variable of the test that set it, so it has to be
    // gone before another test paints; leftover icons would upset the cache counts.
    void cleanup()
    {
        QvUI::setImageLookup(nullptr);
        PanelIBCell::clearIconCache();
    }

    // Qt Test fills the table from the slot ending in _data, then runs the slot of the same name
    // once for each row.
    void panelSize_data();
    void panelSize();
    void outline();
    void mediumInputPanel();
    void smallPanelsPaintNoButtons();
    void jobGeometry_data();
    void jobGeometry();
    void jobToggles();
    void scanButtonBadge();
    void fileFormatBadge_data();
    void fileFormatBadge();
    void fallbackIcons();
    void titleStrip();
    void iconCache();
    void createPanelImage();
    void iconFiles_data();
    void iconFiles();
};

void TestPanelIBCell::panelSize_data()
{
    QTest::addColumn<int>("kind");  // 0 input, 1 output, 2 job, 3 plain item
    QTest::addColumn<int>("outputs");
    // 0 is small, 1 medium and 2 large. The values streamed into each row must match these columns
    // in order and type.
    QTest::addColumn<int>("sizeType");
    QTest::addColumn<QSizeF>("size");

    QTest::newRow("input small") << 0 << 0 << 0 << QSizeF(110, 110);
    QTest::newRow("input medium") << 0 << 0 << 1 << QSizeF(140, 140);
    QTest::newRow("output large") << 1 << 0 << 2 << QSizeF(190, 190);
    // Each further output makes a small job 78 points taller, 68 for the icon box and 10 for the
    // gap: 110, 188, 266.
    QTest::newRow("job small 1") << 2 << 1 << 0 << QSizeF(210, 110);
    QTest::newRow("job small 2") << 2 << 2 << 0 << QSizeF(210, 188);
    QTest::newRow("job small 3") << 2 << 3 << 0 << QSizeF(210, 266);
    // From medium size up the step is 92: 232 to 324 for one more output at medium, and 190 to 374
    // for two more at large.
    QTest::newRow("job medium 2") << 2 << 2 << 1 << QSizeF(280, 232);
    QTest::newRow("job medium 3") << 2 << 3 << 1 << QSizeF(280, 324);
    QTest::newRow("job large 1") << 2 << 1 << 2 << QSizeF(354, 190);
    QTest::newRow("job large 3") << 2 << 3 << 2 << QSizeF(354, 374);
    // A default QSizeF is -1 by -1, which isEmpty() reports as empty. The size function has to
    // return exactly this value where nothing can be drawn: a job needs one to three outputs, and
    // a bare PanelModel has no picture.
    QTest::newRow("job without outputs") << 2 << 0 << 1 << QSizeF();
    QTest::newRow("job of four outputs") << 2 << 4 << 1 << QSizeF();
    QTest::newRow("plain item") << 3 << 0 << 1 << QSizeF();
    // A damaged stored size type counts as medium, never as an invisible panel.
    QTest::newRow("input size 7") << 0 << 0 << 7 << QSizeF(140, 140);
    QTest::newRow("output size -1") << 1 << 0 << -1 << QSizeF(140, 140);
    QTest::newRow("job size 3") << 2 << 2 << 3 << QSizeF(280, 232);
}

void TestPanelIBCell::panelSize()
{
    QFETCH(int, kind);
    QFETCH(int, outputs);
    QFETCH(int, sizeType);
    QFETCH(QSizeF, size);

    PanelModelPtr item;
    if (kind == 0)
        item = makeInput(QStringLiteral("In"));
    else if (kind == 1)
        item = makeOutput(QStringLiteral("Out"));
    else if (kind == 2) {
        QList<OutputModelPtr> list;
        for (int i = 0; i < outputs; ++i)
            list << makeOutput(QStringLiteral("Out"));
        item = makeJob(QStringLiteral("Job"), list);
    } else
        item = std::make_shared<PanelModel>();
    QCOMPARE(PanelIBCell::makePanelSize(item.get(), sizeType), size);
    // The reported size and the painted image are held to the same expectation, one pixel per
    // point. If they drifted apart, a layout built on makePanelSize would not fit the picture.
    const QImage image = PanelIBCell::contentsForPanel(item.get(), sizeType, envWith(std::nullopt));
    if (size.isEmpty())
        QVERIFY(image.isNull());
    else
        QCOMPARE(QSizeF(image.size()), size);
    QCOMPARE(PanelIBCell::makePanelSize(nullptr, 1), QSizeF());
}

void TestPanelIBCell::outline()
{
    // The rectangle starts away from the origin so that a path ignoring its offset would fail.
    const QRectF r(10, 20, 140, 100);
    const QPainterPath path = PanelIBCell::contentsPathWithFrame(r);
    QCOMPARE(path.boundingRect(), r);
    // The large corner is the bottom-right one (y down): its cut reaches further in.
    QVERIFY(path.contains(QPointF(r.left() + 2.5, r.bottom() - 2.5)));
    // With a radius of 4, a point 2.5 in from both edges is about 2.1 from the arc's centre and so
    // inside the outline.
    QVERIFY(path.contains(QPointF(r.right() - 2.5, r.top() + 2.5)));
    // A point 4 in from both edges falls outside only if the radius is above about 13.7; together
    // with the next check, at 8 in, this holds the large corner's radius between roughly 14 and
    // 27.
    QVERIFY(!path.contains(QPointF(r.right() - 4, r.bottom() - 4)));
    QVERIFY(path.contains(QPointF(r.right() - 8, r.bottom() - 8)));
    // Clockwise in the picture's y-up space: start at the bottom edge, going left.
    QCOMPARE(path.elementAt(0).x, r.left() + 4);
    // QRectF::bottom() is the true edge, 20 + 100 = 120, not the last row inside as it is for
    // QRect.
    QCOMPARE(path.elementAt(0).y, r.bottom());
    // A cubic curve takes three path elements, two control points and then its end. With the start
    // at index 0, index 3 is where the first corner ends.
    const QPainterPath::Element next = path.elementAt(3);
    QCOMPARE(QPointF(next.x, next.y), QPointF(r.left(), r.bottom() - 4));
    // Control points 0.5523 of the radius from the curve's ends.
    QCOMPARE(path.elementAt(1).x, r.left() + 4 - 4 * 0.5523);
}

void TestPanelIBCell::mediumInputPanel()
{
    const InputModelPtr input = makeInput(QStringLiteral("Colour"));
    const PanelPaintEnv env = envWith(std::nullopt);
    // The same model is painted before and after it is selected, so any difference between the two
    // images comes from the selection alone.
    const QImage plain = PanelIBCell::contentsForPanel(input.get(), 1, env);
    input->setIsSelected(true);
    const QImage selected = PanelIBCell::contentsForPanel(input.get(), 1, env);
    QCOMPARE(plain.size(), QSize(140, 140));

    // Unselected: a 1-point grey border and white inside.
    QCOMPARE(rgbAt(plain, 70, 0), QRgb(0xDCDCDC));
    // Border probes sit at the middle of an edge, 70 of 140, where the corners cannot affect them.
    QCOMPARE(rgbAt(plain, 0, 70), QRgb(0xDCDCDC));
    QCOMPARE(rgbAt(plain, 70, 1), QRgb(0xFFFFFF));
    QCOMPARE(rgbAt(plain, 139, 70), QRgb(0xDCDCDC));
    QCOMPARE(rgbAt(plain, 138, 70), QRgb(0xFFFFFF));
    // Selected: a 2-point orange border and the light fill.
    QCOMPARE(rgbAt(selected, 70, 0), QRgb(0xFFA200));
    QCOMPARE(rgbAt(selected, 1, 70), QRgb(0xFFA200));
    QCOMPARE(rgbAt(selected, 70, 2), QRgb(0xFFF9E4));
    QCOMPARE(rgbAt(selected, 2, 70), QRgb(0xFFF9E4));
    // Outside the rounded corners stays clear.
    QCOMPARE(qAlpha(plain.pixel(0, 0)), 0);
    // This pixel is about 3.5 in from both edges. A corner of radius 4 would still cover it, so it
    // is clear only because the bottom-right corner is the large one.
    QCOMPARE(qAlpha(plain.pixel(136, 136)), 0);

    // The icon box: 68 points centred, its top 36 points below the top edge.
    const QImage icon = PanelIBCell::getInputIcon(*input);
    // The box starts at (140 - 68) / 2 = 36 both ways, so panel pixel (70, 70) is icon pixel (34,
    // 34), and row 35 is the last one above the icon.
    QCOMPARE(icon.size(), QSize(68, 68));
    QCOMPARE(rgbAt(plain, 70, 70), rgbAt(icon, 34, 34));
    QCOMPARE(rgbAt(plain, 70, 35), QRgb(0xFFFFFF));
    QVERIFY(rgbAt(plain, 70, 37) != 0xFFFFFF);
    QCOMPARE(rgbAt(selected, 70, 70), rgbAt(plain, 70, 70));

    // The painted edit button at {104, 4, 32, 32} y-up: its face inside the ring.
    QCOMPARE(rgbAt(plain, 110, 120), QRgb(0xF6F6F6));
    // In a panel 140 high the button covers rows 104 to 135 and columns 104 to 135. The probe is 6
    // in from its left side and half way down; the next one, at column 102, lies just outside.
    QCOMPARE(rgbAt(selected, 110, 120), QRgb(0xF6F6F6));
    QCOMPARE(rgbAt(plain, 102, 120), QRgb(0xFFFFFF));

    // The title strip {7, 106, 126, 19} y-up, that is rows 15 to 33.
    const QRect dark = darkBounds(plain, QRect(2, 2, 136, 34));
    // The searched rows are 2 to 35. They end right above the icon at row 36, so dark pixels in
    // the icon cannot pass for title text.
    QVERIFY(!dark.isEmpty());
    QVERIFY2(dark.top() >= 15 && dark.bottom() <= 33, qPrintable(QStringLiteral("title rows %1-%2").arg(dark.top()).arg(dark.bottom())));
    // Selection must not move the title. The light selected fill is far too bright to count as
    // dark, so the bounds can be compared directly.
    QCOMPARE(darkBounds(selected, QRect(2, 2, 136, 34)), dark);
}

void TestPanelIBCell::smallPanelsPaintNoButtons()
{
    QStringList asked;
    // Records every name the painter asks for and answers with a real picture, so the list shows
    // which button pictures were wanted. The list is a local held by reference, valid only until
    // this test returns.
    QvUI::setImageLookup([&asked](const QString& name) {
        asked << name;
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        return image;
    });
    const auto job = makeJob(QStringLiteral("Job"), {makeOutput(QStringLiteral("A"))});
    const QList<PanelModelPtr> items = {makeInput(QStringLiteral("In")), makeOutput(QStringLiteral("Out")), job};
    for (const PanelModelPtr& item : items)
        QVERIFY(!PanelIBCell::contentsForPanel(item.get(), 0, envWith(true)).isNull());
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join(u' ')));

    // From the medium size up the edit button is painted; only the large job has toggles.
    PanelIBCell::contentsForPanel(items[0].get(), 1, envWith(true));
    // The list was empty before this one painting, so equality also proves that the edit picture
    // was looked up exactly once.
    QCOMPARE(asked, QStringList{QStringLiteral("panel_edit.png")});
}

void TestPanelIBCell::jobGeometry_data()
{
    QTest::addColumn<bool>("hasInput");
    QTest::newRow("with input") << true;
    QTest::newRow("empty input list") << false;
}

void TestPanelIBCell::jobGeometry()
{
    QFETCH(bool, hasInput);
    const auto job = makeJob(QStringLiteral("Two"), {makeOutput(QStringLiteral("A")), makeOutput(QStringLiteral("B"))});
    // Without an input the panel must keep its size and its output positions; only the input box
    // stays blank. The branch that calls first() on the input list is therefore limited to the row
    // that has one.
    if (!hasInput)
        job->setJobInputModel_List({});
    const QImage image = PanelIBCell::contentsForPanel(job.get(), 0, envWith(std::nullopt));
    QCOMPARE(image.size(), QSize(210, 188));

    // Output boxes 89 and 11 points above the bottom (tops at 31 and 109 y down) at the
    // right inset of 18; the input box 50 above the bottom (top at 70) at the left inset.
    const QImage folder = PanelIBCell::getOutputIcon(*job->jobOutputModel_List().first(), envWith(std::nullopt));
    // The left edge of the output boxes is 124, so their centre column is 158. The tops follow
    // from the height: 188 - 89 - 68 = 31 and 188 - 11 - 68 = 109, and for the input 188 - 50 - 68
    // = 70, half way between them.
    const int outX = 210 - 18 - 68;
    QCOMPARE(rgbAt(image, outX + 34, 31 + 34), rgbAt(folder, 34, 34));
    QCOMPARE(rgbAt(image, outX + 34, 109 + 34), rgbAt(folder, 34, 34));
    QCOMPARE(rgbAt(image, outX + 34, 29), QRgb(0xFFFFFF));
    // The first box ends at row 98 and the second begins at row 109, so row 104 is in the middle
    // of the gap.
    QCOMPARE(rgbAt(image, outX + 34, 104), QRgb(0xFFFFFF));  // the 10-point gap
    // The second box ends at row 176; two rows further down the panel is blank again.
    QCOMPARE(rgbAt(image, outX + 34, 178), QRgb(0xFFFFFF));
    if (hasInput) {
        const QImage icon = PanelIBCell::getInputIcon(*job->jobInputModel_List().first());
        QCOMPARE(rgbAt(image, 18 + 34, 70 + 34), rgbAt(icon, 34, 34));
        QCOMPARE(rgbAt(image, 18 + 34, 68), QRgb(0xFFFFFF));
        QVERIFY(rgbAt(image, 18 + 34, 71) != 0xFFFFFF);
    } else {
        // No placeholder is drawn for the absent input.
        QCOMPARE(rgbAt(image, 18 + 34, 70 + 34), QRgb(0xFFFFFF));
    }
    // The arrow sits centred, its top 95 points below the top edge.
    const QImage arrow = WholeModel::namedImage(QStringLiteral("panel_jobarrow.png"));
    // Checked first because the probe positions come from the arrow's own size, and a null picture
    // would make them meaningless.
    QVERIFY(!arrow.isNull());
    QCOMPARE(rgbAt(image, 105, 95 + arrow.height() / 2), rgbAt(arrow, arrow.width() / 2, arrow.height() / 2));
    QCOMPARE(rgbAt(image, 105, 93), QRgb(0xFFFFFF));
    // And the title.
    QVERIFY(!darkBounds(image, QRect(22, 12, 166, 19)).isEmpty());
}

void TestPanelIBCell::jobToggles()
{
    const auto job = makeJob(QStringLiteral("Job"), {makeOutput(QStringLiteral("A"))});
    const PanelPaintEnv env = envWith(std::nullopt);
    // Sets both flags on the shared job at every call, so no rendering depends on the one before
    // it.
    const auto render = [&](int sizeType, bool continueScan, bool imageProcess) {
        job->setIsContinueScan(continueScan);
        job->setIsImageProcess(imageProcess);
        return PanelIBCell::contentsForPanel(job.get(), sizeType, env);
    };
    // Large: each toggle shows its state in its own frame ({9, 6, 36, 30} and {52, 6, 36,
    // 30} y-up), and nowhere else.
    const QImage offOff = render(2, false, false);
    const QImage onOff = render(2, true, false);
    const QImage offOn = render(2, false, true);
    const int H = offOff.height();
    // Six up from the bottom and 30 high puts the frame's top at H - 36: with H = 190, rows 154 to
    // 183.
    const QRect continueFrame(9, H - 36, 36, 30);
    const QRect processFrame(52, H - 36, 36, 30);
    QVERIFY(differsIn(offOff, onOff, continueFrame));
    QVERIFY(!differsIn(offOff, onOff, processFrame));
    QVERIFY(differsIn(offOff, offOn, processFrame));
    QVERIFY(!differsIn(offOff, offOn, continueFrame));
    // Takes the picture with one toggle on and puts the unchanged frame back over it. If the
    // result equals the picture with both off, nothing outside that frame changed. The temporary
    // painter ends with its statement, so the drawing is finished before the comparison.
    QImage outside = onOff;
    QPainter(&outside).drawImage(continueFrame.topLeft(), offOff.copy(continueFrame));
    QCOMPARE(outside, offOff);
    // Medium: no toggles, whatever the flags; the edit button is there.
    QCOMPARE(render(1, true, true), render(1, false, false));
    const QImage medium = render(1, false, false);
    // The same place in the button as on an input panel: 6 in from its left side at 280 - 36 =
    // 244, and 20 up from the bottom.
    QCOMPARE(rgbAt(medium, 280 - 36 + 6, medium.height() - 20), QRgb(0xF6F6F6));
}

void TestPanelIBCell::scanButtonBadge()
{
    const auto job = makeJob(QStringLiteral("Job"), {makeOutput(QStringLiteral("A"))});
    const QImage scan = WholeModel::namedImage(QStringLiteral("panel_scan.png"));
    QVERIFY(!scan.isNull());
    const QRect badge(6, 6, scan.width(), scan.height());
    // The number stands directly right of the badge, and its box reaches 3 below the badge's
    // bottom edge. For a badge 30 high the box would cover rows 13 to 38.
    const QRect number(scan.width() + 6, 6 + scan.height() + 3 - 26, 20, 26);

    // Painted with several buttons supported but before a button is set, so it also shows that the
    // support flag alone draws nothing.
    const QImage none = PanelIBCell::contentsForPanel(job.get(), 1, envWith(std::nullopt, true));
    job->setScanBtnStatus(4);
    const QImage single = PanelIBCell::contentsForPanel(job.get(), 1, envWith(std::nullopt, false));
    const QImage multi = PanelIBCell::contentsForPanel(job.get(), 1, envWith(std::nullopt, true));
    QCOMPARE(rgbAt(none, badge.center().x(), badge.center().y()), QRgb(0xFFFFFF));
    QCOMPARE(rgbAt(single, badge.center().x(), badge.center().y()), rgbAt(scan, scan.width() / 2, scan.height() / 2));
    // Without support for several buttons the badge appears but its number does not.
    QVERIFY(!differsIn(none, single, number));
    QVERIFY(differsIn(single, multi, number));
    // A small panel shows no badge.
    QCOMPARE(rgbAt(PanelIBCell::contentsForPanel(job.get(), 0, envWith(std::nullopt, true)), badge.center().x(),
                   badge.center().y()),
             QRgb(0xFFFFFF));

    // The status is a single bit and the number is its position counted from 1: 4 is bit 2 and
    // gives 3, 256 is bit 8 and gives 9. Two bits together, as in 3, or a bit past the ninth, as
    // in 512, give no text.
    QCOMPARE(PanelIBCell::scanButtonNumber(1), QStringLiteral("1"));
    QCOMPARE(PanelIBCell::scanButtonNumber(4), QStringLiteral("3"));
    QCOMPARE(PanelIBCell::scanButtonNumber(256), QStringLiteral("9"));
    QCOMPARE(PanelIBCell::scanButtonNumber(3), QString());
    QCOMPARE(PanelIBCell::scanButtonNumber(512), QString());
}

void TestPanelIBCell::fileFormatBadge_data()
{
    QTest::addColumn<QString>("pluginID");
    QTest::addColumn<int>("showsFileFormat");  // -1 no answer (not loaded), 0 NO, 1 YES
    QTest::addColumn<int>("sizeType");
    QTest::addColumn<bool>("shown");

    // An output without a plug-in shows its badge even though the flag has no answer; for a
    // plug-in output a missing answer hides it just as NO does.
    QTest::newRow("file output medium") << QString() << -1 << 1 << true;
    QTest::newRow("file output large") << QString() << -1 << 2 << true;
    QTest::newRow("plug-in answering YES") << QStringLiteral("Send.plugin") << 1 << 1 << true;
    QTest::newRow("plug-in answering NO") << QStringLiteral("Send.plugin") << 0 << 1 << false;
    QTest::newRow("plug-in not loaded") << QStringLiteral("Gone.plugin") << -1 << 2 << false;
}

void TestPanelIBCell::fileFormatBadge()
{
    QFETCH(QString, pluginID);
    QFETCH(int, showsFileFormat);
    QFETCH(int, sizeType);
    QFETCH(bool, shown);

    // The table holds an int because a bool column could not express the third state, no answer.
    const std::optional<bool> flag = showsFileFormat < 0 ? std::nullopt : std::optional<bool>(showsFileFormat == 1);
    const PanelPaintEnv env = envWith(flag);
    const auto output = makeOutput(QStringLiteral("Out"), pluginID);
    const QImage image = PanelIBCell::contentsForPanel(output.get(), sizeType, env);
    const QImage badge = output->dispFileFormatImage();
    QVERIFY(!badge.isNull());
    // Bottom-left corner at (9, 9) y-up.
    const QPoint probe(9 + badge.width() / 2, image.height() - 9 - badge.height() / 2);
    // The badge's centre is compared with the same pixel of the model's own picture; where no
    // badge belongs, the panel's white fill must show through.
    const QRgb expected = shown ? rgbAt(badge, badge.width() / 2, badge.height() / 2) : QRgb(0xFFFFFF);
    QCOMPARE(rgbAt(image, probe.x(), probe.y()), expected);

    // In a job, under the output's icon.
    const auto job = makeJob(QStringLiteral("Job"), {makeOutput(QStringLiteral("Out"), pluginID)});
    const QImage jobImage = PanelIBCell::contentsForPanel(job.get(), sizeType, env);
    const int W = jobImage.width();
    // The centre column of the output icon, worked back from the right edge: 280 - 41 - 68 + 34 =
    // 205 at medium and 354 - 52 - 68 + 34 = 268 at large.
    const int x = W - (sizeType == 1 ? 41 : 52) - 68 + 34;
    // The icon's top is 36 down at medium and 52 at large, so it ends at 104 or 120. The badge
    // begins 1 below that.
    const int iconBottom = (sizeType == 1 ? 36 : 52) + 68;
    const QRgb under = rgbAt(jobImage, x, iconBottom + 1 + badge.height() / 2);
    QCOMPARE(under, expected);
}

void TestPanelIBCell::fallbackIcons()
{
    const PanelPaintEnv env = envWith(std::nullopt);
    const QImage folder = WholeModel::namedImage(QStringLiteral("icn_folder.icns"));
    const QImage plugin = WholeModel::namedImage(QStringLiteral("icn_plugin.icns"));
    QVERIFY(!folder.isNull() && !plugin.isNull());
    // The two pictures must differ at the centre by more than the tolerance, or the checks below
    // would pass with the wrong one.
    QVERIFY(!isNear(rgbAt(folder, folder.width() / 2, folder.height() / 2), rgbAt(plugin, plugin.width() / 2, plugin.height() / 2)));

    const auto fileOutput = makeOutput(QStringLiteral("File"));
    const QImage fileIcon = PanelIBCell::getOutputIcon(*fileOutput, env);
    QCOMPARE(fileIcon.size(), QSize(68, 68));
    // Near rather than equal, because the bundle picture is scaled to the 68-point box.
    QVERIFY(isNear(rgbAt(fileIcon, 34, 34), rgbAt(folder, folder.width() / 2, folder.height() / 2)));

    const auto pluginOutput = makeOutput(QStringLiteral("Send"), QStringLiteral("Gone.plugin"));
    const QImage pluginIcon = PanelIBCell::getOutputIcon(*pluginOutput, env);
    QCOMPARE(pluginIcon.size(), QSize(68, 68));
    QVERIFY(isNear(rgbAt(pluginIcon, 34, 34), rgbAt(plugin, plugin.width() / 2, plugin.height() / 2)));
    // Neither is kept: bundle icons are not icon files.
    QCOMPARE(PanelIBCell::iconCacheCount(), 0);
}

void TestPanelIBCell::titleStrip()
{
    // A title far wider than the strip is cut with an ellipsis inside it.
    const QString longTitle = QStringLiteral("An extremely long title that cannot fit the strip of any panel");
    const PanelPaintEnv env = envWith(std::nullopt);
    const auto input = makeInput(longTitle);
    const QImage image = PanelIBCell::contentsForPanel(input.get(), 1, env);
    const QRect dark = darkBounds(image, QRect(2, 2, 136, 34));
    QVERIFY(!dark.isEmpty());
    // The strip starts at 7 and is 126 wide, so its last column is 132.
    QVERIFY2(dark.left() >= 7 && dark.right() <= 132, qPrintable(QStringLiteral("title columns %1-%2").arg(dark.left()).arg(dark.right())));

    const auto job = makeJob(longTitle, {makeOutput(QStringLiteral("A"))});
    const QImage jobImage = PanelIBCell::contentsForPanel(job.get(), 2, env);
    const QRect jobDark = darkBounds(jobImage, QRect(2, 2, 350, 44));
    // The title has 68 points free on both sides. An empty result would have a left of 0 and fail
    // here too, so a missing title cannot slip through.
    QVERIFY(jobDark.left() >= 68 && jobDark.right() <= 354 - 68);
    QVERIFY(jobDark.top() >= 22 && jobDark.bottom() <= 22 + 18);

    // A preset without a title shows none.
    input->input_WholeModel()->setTitle(QString());
    // It also confirms that the dark pixels found earlier in this area came from the title.
    QVERIFY(darkBounds(PanelIBCell::contentsForPanel(input.get(), 1, env), QRect(2, 2, 136, 34)).isEmpty());
}

void TestPanelIBCell::iconCache()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("shared.png"));
    QVERIFY(writePng(path, QSize(200, 100), Qt::red));

    const PanelPaintEnv env = envWith(std::nullopt);
    const auto a = makeOutput(QStringLiteral("A"));
    const auto b = makeOutput(QStringLiteral("B"));
    // Two separate models point at one file. The path takes effect together with the flag, so both
    // are set.
    for (const auto& output : {a, b}) {
        output->output_WholeModel()->setAlternateIconPath(path);
        output->output_WholeModel()->setUseAlternateIcon(true);
    }
    const QImage first = PanelIBCell::getOutputIcon(*a, env);
    // The picture is fitted into 68 by 68 with its proportions kept: 200 by 100 becomes 68 by 34.
    QCOMPARE(first.size(), QSize(68, 34));
    QCOMPARE(rgbAt(first, 34, 17), QRgb(0xFF0000));
    const QImage second = PanelIBCell::getOutputIcon(*b, env);
    // Equal cache keys mean that both images share the same pixel data. Comparing pixels would not
    // tell a cached icon from a second reading of the file.
    QCOMPARE(second.cacheKey(), first.cacheKey());
    QCOMPARE(PanelIBCell::iconCacheCount(), 1);
    // A file changed on disk keeps its cached icon until the cache ends.
    QVERIFY(writePng(path, QSize(50, 50), Qt::blue));
    QCOMPARE(PanelIBCell::getOutputIcon(*a, env).cacheKey(), first.cacheKey());
    PanelIBCell::clearIconCache();
    QCOMPARE(PanelIBCell::iconCacheCount(), 0);
    const QImage fresh = PanelIBCell::getOutputIcon(*a, env);
    // A picture smaller than the box is scaled up: 50 by 50 becomes 68 by 68.
    QCOMPARE(fresh.size(), QSize(68, 68));
    QCOMPARE(rgbAt(fresh, 34, 34), QRgb(0x0000FF));

    // A plug-in's icon file, by its path.
    PanelPaintEnv pluginEnv = env;
    pluginEnv.pluginText = [path](const QString&, int type) {
        return type == PanelIBCell::kPluginInfoIconPath ? path : QString();
    };
    const auto send = makeOutput(QStringLiteral("Send"), QStringLiteral("Send.plugin"));
    const QImage pluginIcon = PanelIBCell::getOutputIcon(*send, pluginEnv);
    QCOMPARE(rgbAt(pluginIcon, 34, 34), QRgb(0x0000FF));
    // A different output of the same plug-in gets the same image, so sharing does not depend on
    // the model.
    QCOMPARE(PanelIBCell::getOutputIcon(*makeOutput(QStringLiteral("Send 2"), QStringLiteral("Send.plugin")), pluginEnv).cacheKey(),
             pluginIcon.cacheKey());
}

void TestPanelIBCell::createPanelImage()
{
    const auto input = makeInput(QStringLiteral("In"));
    // Starts from a size other than the one requested, so the later check proves that the new size
    // was stored.
    input->setPanelSizeType(0);
    PanelIBCell::createPanelImage(input.get(), 2, envWith(std::nullopt));
    QCOMPARE(input->dispImage().size(), QSize(190, 190));
    QCOMPARE(input->panelSizeType(), 2);
    // A stored size outside 0 to 2 draws and stores medium.
    PanelIBCell::createPanelImage(input.get(), 5, envWith(std::nullopt));
    QCOMPARE(input->dispImage().size(), QSize(140, 140));
    QCOMPARE(input->panelSizeType(), 1);
    // No picture for a job without outputs: the preset keeps what it had.
    const auto job = makeJob(QStringLiteral("Job"), {});
    // Stored as 0 while 2 is requested: if the size were written before the picture was known to
    // exist, the last check would find 2.
    job->setPanelSizeType(0);
    PanelIBCell::createPanelImage(job.get(), 2, envWith(std::nullopt));
    QVERIFY(job->dispImage().isNull());
    QCOMPARE(job->panelSizeType(), 0);
    // Nothing to compare; a null item just has to be accepted without a crash.
    PanelIBCell::createPanelImage(nullptr, 1, envWith(std::nullopt));

    const QList<PanelModelPtr> list = {makeInput(QStringLiteral("A")), makeOutput(QStringLiteral("B"))};
    PanelIBCell::createPanelImageWithList(list, 0);
    for (const PanelModelPtr& item : list)
        QCOMPARE(item->dispImage().size(), QSize(110, 110));
}

void TestPanelIBCell::iconFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("isRead");

    QTest::newRow("small PNG") << QStringLiteral("png") << true;
    // One pixel over the side limit with a height of 2, so the file stays small and the width
    // alone is what rules it out.
    QTest::newRow("PNG wider than the bound") << QStringLiteral("wide") << false;
    // The picture is valid and small; one byte past the size limit is what rules it out.
    QTest::newRow("file larger than the bound") << QStringLiteral("large") << false;
    // A plain open of a FIFO for reading waits until something opens it for writing. Nothing does
    // here, so a reader that opened it that way would hang instead of failing.
    QTest::newRow("FIFO") << QStringLiteral("fifo") << false;
    // /dev/zero never reaches an end, so reading until the end of the file would never finish.
    QTest::newRow("device") << QStringLiteral("device") << false;
    QTest::newRow("missing") << QStringLiteral("missing") << false;
    QTest::newRow("not an image") << QStringLiteral("text") << false;
}

void TestPanelIBCell::iconFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, isRead);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The missing row matches no branch below and leaves this path without a file.
    QString path = dir.filePath(QStringLiteral("icon.png"));
    if (kind == QLatin1String("png"))
        QVERIFY(writePng(path, QSize(40, 40), Qt::green));
    else if (kind == QLatin1String("wide"))
        QVERIFY(writePng(path, QSize(VynUtilsMethod::kMaxIconFileSide + 1, 2), Qt::green));
    else if (kind == QLatin1String("large"))
        QVERIFY(writePng(path, QSize(40, 40), Qt::green, VynUtilsMethod::kMaxIconFileBytes + 1));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("device"))
        path = QStringLiteral("/dev/zero");
    else if (kind == QLatin1String("text")) {
        // The file object is local to this block, so it is flushed and closed before the path is
        // read.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }

    const QImage read = VynUtilsMethod::imageFromIconFile(path);
    QCOMPARE(!read.isNull(), isRead);

    // An input's alternate icon that cannot be read shows as its default icon.
    const auto input = makeInput(QStringLiteral("In"));
    // Taken before the alternate icon is set, as the picture to expect when the file is refused.
    const QImage defaultIcon = PanelIBCell::getInputIcon(*input);
    QVERIFY(!defaultIcon.isNull());
    input->input_WholeModel()->setAlternateIconPath(path);
    input->input_WholeModel()->setUseAlternateIcon(true);
    const QImage icon = PanelIBCell::getInputIcon(*input);
    QVERIFY(!icon.isNull());
    if (isRead)
        QCOMPARE(rgbAt(icon, 34, 34), QRgb(0x00FF00));
    else if (kind != QLatin1String("text"))  // a plain file may show its file icon
        QCOMPARE(icon, defaultIcon);

    // A plug-in icon path of any kind gives an icon; one that cannot be read the plug-in's.
    PanelPaintEnv env = envWith(std::nullopt);
    env.pluginText = [path](const QString&, int type) {
        return type == PanelIBCell::kPluginInfoIconPath ? path : QString();
    };
    // Whatever the path leads to, the caller must get a picture; a null one would leave a hole in
    // the panel.
    const QImage pluginIcon = PanelIBCell::getOutputIcon(*makeOutput(QStringLiteral("S"), QStringLiteral("S.plugin")), env);
    QVERIFY(!pluginIcon.isNull());
    if (isRead)
        QCOMPARE(rgbAt(pluginIcon, 34, 34), QRgb(0x00FF00));
}

// The macro supplies main() with the application object that fonts and text painting need. The moc
// output is included below because a Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestPanelIBCell)
#include "tst_panelibcell.moc"
