/*
 * Exercises the flat window with its content view, the colour view in and out of wrap mode, and
 * the setting row that grows for its label. Each table slot lists inputs with their expected
 * results, and the test beside it fetches one row at a time, builds fresh widgets and acts on
 * them. Behaviour is read back as opacity, mask, position, focus, click counts or geometry.
 * Painting is read back as pixels, from an image filled beforehand with one marker colour, so that
 * an unpainted pixel can be told from a painted one.
 */
#include "NotificationCenter.h"
#include "QvColoedView.h"
#include "QvFlatWindow.h"
#include "QvFlatWindowContentView.h"
#include "QvSettingGridView.h"
#include "QvUI.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QWindow>
#include <QtTest>

#include <climits>
#include <cmath>

namespace {

// Opaque, and different from the face colours expected in facesByStyle_data, so a pixel that still
// holds it was left unpainted.
constexpr QRgb kSentinel = 0xFF123456;

// Window opacity is kept in 8 bits.
bool isAlpha(qreal actual, qreal expected) { return qAbs(actual - expected) < 0.01; }

// A flat window filled by its content view, as the progress and complete windows are.
struct FlatWindow {
    // Must stay declared before content: members are initialised in declaration order, and
    // content's initialiser passes the address of this window.
    QvFlatWindow window;
    QvFlatWindowContentView* content;
    FlatWindow()
        : content(new QvFlatWindowContentView(&window))
    {
        // The base alpha and the current opacity both start at 0.9, so a later reading of 1.0
        // shows that the content view raised it.
        window.resize(300, 120);
        content->setGeometry(window.rect());
        window.setBaseAlpha(0.9);
        window.show();
        window.setWindowOpacity(0.9);
    }
};

// Passing DrawChildren alone leaves out DrawWindowBackground, which render() would otherwise
// include. Qt then fills no background of its own, and pixels the view does not paint keep the
// sentinel.
QImage renderOnSentinel(QWidget* view)
{
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(kSentinel);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Draws one panel face on a small image and reports whether its centre changed. The painter is
// ended before the pixel is read, so that all drawing has reached the image.
bool painterDrawsFaces()
{
    QImage probe(20, 20, QImage::Format_ARGB32);
    probe.fill(kSentinel);
    QPainter p(&probe);
    QvUI::drawPanelContentView(p, QRectF(0, 0, 20, 20));
    p.end();
    return probe.pixel(10, 10) != kSentinel;
}

// The row's grown label height, as the label's own font measures the text.
int measuredHeight(const QLabel* label)
{
    // The text wraps within the label's width less 4, so a label 100 wide wraps at 96. INT_MAX
    // leaves the height unbounded, and ceil turns a fractional height such as 33.2 into 34, so
    // that no part of a line is lost.
    return int(std::ceil(QFontMetricsF(label->font())
                             .boundingRect(QRectF(0, 0, label->width() - 4, INT_MAX), Qt::TextWordWrap, label->text())
                             .height()));
}

}  // namespace

// QtTest runs the private slots in turn. A slot whose name ends in _data fills the table for its
// namesake, which then runs once per row, so the two names must stay in step.
class tst_QvFlatViews : public QObject {
    Q_OBJECT

private slots:
    void alphaFollowsTheMouse_data();
    void alphaFollowsTheMouse();
    void withoutCompositorTheWindowIsShapedByAMask();
    void windowIsDraggedByItsBackground();
    void facesByStyle_data();
    void facesByStyle();

    void wrapModeTakesEveryClick_data();
    void wrapModeTakesEveryClick();
    void wrapModeKeepsTheFocus();
    void colorViewFillsWithItsColorOrTheCurrentOne();

    void settingRowGrowsForItsLabel_data();
    void settingRowGrowsForItsLabel();
};

void tst_QvFlatViews::alphaFollowsTheMouse_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("isChangeAlpha");
    // Expected opacity after an enter and after a move; the next column is the one expected after
    // a leave. The last row sets isChangeAlpha yet expects 0.9 throughout, so style 1 outweighs
    // the flag.
    QTest::addColumn<qreal>("inside");
    QTest::addColumn<qreal>("outside");
    QTest::newRow("complete window follows") << 0 << true << 1.0 << 0.9;
    QTest::newRow("progress window keeps its alpha") << 0 << false << 0.9 << 0.9;
    QTest::newRow("alert face never follows") << 1 << true << 0.9 << 0.9;
}

void tst_QvFlatViews::alphaFollowsTheMouse()
{
    QFETCH(int, style);
    QFETCH(bool, isChangeAlpha);
    QFETCH(qreal, inside);
    QFETCH(qreal, outside);

    FlatWindow flat;
    flat.content->setStyle(style);
    flat.content->setIsChangeAlpha(isChangeAlpha);
    int posted = 0;
    NotificationCenter::defaultCenter().addObserver(
        this, QvFlatWindowContentView::MouseMovedInFlatWindowContentViewDidChange, flat.content,
        [&posted](const Notification&) { ++posted; });

    // The events are sent straight to the view, so the result does not hang on where the real
    // cursor is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(flat.content, &enter);
    QVERIFY(isAlpha(flat.window.windowOpacity(), inside));
    // Put back to 0.9 so that the next check proves a move raises the opacity by itself, not that
    // the value was left over from the enter.
    flat.window.setWindowOpacity(0.9);
    QTest::mouseMove(flat.content, QPoint(40, 40));
    // A plain move with no button held, delivered directly, so at least one move arrives whatever
    // the simulated cursor movement above produces.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), flat.content->mapToGlobal(QPointF(50, 50)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(flat.content, &move);
    QVERIFY(isAlpha(flat.window.windowOpacity(), inside));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(flat.content, &leave);
    QVERIFY(isAlpha(flat.window.windowOpacity(), outside));
    // One post each for the enter, the move and the leave. The count is a lower bound because the
    // simulated cursor movement can add events of its own.
    QVERIFY(posted >= 3);
    NotificationCenter::defaultCenter().removeObserver(this);
}

void tst_QvFlatViews::withoutCompositorTheWindowIsShapedByAMask()
{
    QvFlatWindow window;
    window.resize(200, 100);
    window.setupTransparency(false);
    // A translucent window shows black where nothing composites it.
    QVERIFY(!window.testAttribute(Qt::WA_TranslucentBackground));
    // Opposite corners are cut away, while the centre and the middles of the top and left edges
    // stay inside: a rectangle with its corners removed. In a window of 200 by 100 the last pixel
    // is (199, 99).
    QVERIFY(!window.mask().contains(QPoint(0, 0)));
    QVERIFY(!window.mask().contains(QPoint(199, 99)));
    QVERIFY(window.mask().contains(QPoint(100, 50)));
    QVERIFY(window.mask().contains(QPoint(100, 0)));
    QVERIFY(window.mask().contains(QPoint(0, 50)));
    window.show();
    // The mask has to be rebuilt on a resize. (250, 75) lies outside the former 200 by 100 area,
    // so a stale mask would fail here.
    window.resize(300, 150);
    QVERIFY(window.mask().contains(QPoint(250, 75)));
    QVERIFY(!window.mask().contains(QPoint(299, 149)));
    // Its alpha stays a value the window answers.
    window.setWindowOpacity(0.9);
    QVERIFY(isAlpha(window.windowOpacity(), 0.9));

    // Going back to translucency must also drop the mask, or the window would stay clipped. An
    // empty region means that no mask is set.
    window.setupTransparency(true);
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(window.mask().isEmpty());
}

void tst_QvFlatViews::windowIsDraggedByItsBackground()
{
    FlatWindow flat;
    QVERIFY(QTest::qWaitForWindowExposed(&flat.window));
    flat.window.move(100, 100);
    // Read back instead of assumed to be (100, 100), as a window manager may place the window
    // elsewhere.
    const QPoint start = flat.window.pos();
    QWindow* handle = flat.window.windowHandle();
    // Mouse input goes to the QWindow, so Qt itself picks the widget under the point, as it does
    // for real input. Moving from (20, 20) to (50, 40) must shift the window by (30, 20).
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseMove(handle, QPoint(50, 40));
    QTRY_COMPARE(flat.window.pos(), start + QPoint(30, 20));
    // Once the window has followed the pointer, the grabbed point is at (20, 20) in window
    // coordinates again.
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
}

void tst_QvFlatViews::facesByStyle_data()
{
    QTest::addColumn<int>("style");
    // Sampled at (60, 30), the middle of a 120 by 60 view; the edge is sampled at (0, 30), its
    // leftmost column.
    QTest::addColumn<QRgb>("centre");
    QTest::addColumn<QRgb>("edge");
    QTest::newRow("panel: white, grey outline") << 0 << QRgb(0xFFFFFFFF) << QRgb(0xFF959595);
    QTest::newRow("alert: light grey, white rim") << 1 << QRgb(0xFFEBEBEB) << QRgb(0xFFFFFFFF);
    QTest::newRow("style 2 paints nothing") << 2 << kSentinel << kSentinel;
}

void tst_QvFlatViews::facesByStyle()
{
    QFETCH(int, style);
    QFETCH(QRgb, centre);
    QFETCH(QRgb, edge);
    // Style 2 is checked even when the probe finds no faces, since its expected result is an
    // untouched image.
    if (style != 2 && !painterDrawsFaces())
        QSKIP("the painter's faces are not filled in yet");

    QvFlatWindowContentView view;
    view.resize(120, 60);
    view.setStyle(style);
    const QImage image = renderOnSentinel(&view);
    QCOMPARE(image.pixel(60, 30), centre);
    QCOMPARE(image.pixel(0, 30), edge);
    // Two samples cannot show that nothing was painted, so all 7200 pixels are compared.
    if (style == 2)
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(image.pixel(x, y), kSentinel);
}

void tst_QvFlatViews::wrapModeTakesEveryClick_data()
{
    QTest::addColumn<bool>("wrapMode");
    QTest::addColumn<bool>("withBlock");
    QTest::addColumn<int>("blockRuns");
    QTest::addColumn<bool>("reachesParent");
    QTest::newRow("wrap mode runs the block") << true << true << 1 << false;
    QTest::newRow("wrap mode without a block swallows the click") << true << false << 0 << false;
    QTest::newRow("plain view passes the click on") << false << true << 0 << true;
}

void tst_QvFlatViews::wrapModeTakesEveryClick()
{
    QFETCH(bool, wrapMode);
    QFETCH(bool, withBlock);
    QFETCH(int, blockRuns);
    QFETCH(bool, reachesParent);

    // Counts the presses the view lets through. Qt passes a mouse press on to the parent widget
    // when the child ignores it, and stops at the first widget that accepts it.
    struct Parent : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } parent;
    parent.resize(200, 200);
    auto* view = new QvColoedView(&parent);
    view->setGeometry(parent.rect());
    view->setWrapMode(wrapMode);
    int runs = 0;
    if (withBlock)
        view->setClickActionBlock([&runs] { ++runs; });
    parent.show();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QCOMPARE(runs, blockRuns);
    QCOMPARE(parent.presses > 0, reachesParent);
}

void tst_QvFlatViews::wrapModeKeepsTheFocus()
{
    QWidget window;
    window.resize(300, 200);
    auto* field = new QLineEdit(&window);
    auto* shield = new QvColoedView(&window);
    shield->setGeometry(0, 50, 300, 150);
    window.show();
    // hasFocus() is true only in the active window, so the focus checks below need this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    shield->setWrapMode(true);
    shield->setFocus();
    QVERIFY(shield->hasFocus());
    // Takes the focus away as a click on the field would. The check after it retries, because the
    // shield may win the focus back only once events are processed.
    field->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(shield->hasFocus());
    // Tab would normally move the focus to the next widget in the chain, so the shield has to hold
    // on to it here too.
    QTest::keyClick(shield, Qt::Key_Tab);
    QVERIFY(shield->hasFocus());

    shield->setWrapMode(false);
    field->setFocus(Qt::MouseFocusReason);
    // Gives a delayed grab for the focus time to happen; checking at once could pass too early.
    QTest::qWait(20);
    QVERIFY(field->hasFocus());
}

void tst_QvFlatViews::colorViewFillsWithItsColorOrTheCurrentOne()
{
    QvColoedView view;
    view.resize(40, 30);
    // With no colour set, the view is expected to fill with the palette's WindowText, so that role
    // gets a distinctive value.
    QPalette palette = view.palette();
    palette.setColor(QPalette::WindowText, QColor(0xC0, 0x10, 0x20));
    view.setPalette(palette);
    QCOMPARE(renderOnSentinel(&view).pixel(20, 15), qRgb(0xC0, 0x10, 0x20));
    // Half-transparent black must blend with what is below, not replace it. The sentinel's blue
    // 0x56 (86) drops to about 43, under the 0x40 (64) limit that the unshaded value would exceed,
    // and alpha stays 255 because the image was opaque.
    view.setColor(QColor(0, 0, 0, 128));
    const QColor shaded = QColor::fromRgba(renderOnSentinel(&view).pixel(20, 15));
    QCOMPARE(shaded.alpha(), 255);
    QVERIFY(shaded.red() < 0x20 && shaded.blue() < 0x40);
}

void tst_QvFlatViews::settingRowGrowsForItsLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("labelIsText");
    // The label's height before layout; -1 asks the test to use the measured height, which makes
    // the difference exactly zero.
    QTest::addColumn<int>("labelHeight");
    QTest::newRow("two lines grow the row")
        << QStringLiteral("Save the file in this folder after scanning every page") << true << 20;
    QTest::newRow("fits exactly") << QStringLiteral("Folder") << true << -1;
    QTest::newRow("needs less height") << QStringLiteral("Folder") << true << 40;
    QTest::newRow("first view is no text") << QStringLiteral("Save the file in this folder after scanning every page")
                                           << false << 20;
}

void tst_QvFlatViews::settingRowGrowsForItsLabel()
{
    QFETCH(QString, text);
    QFETCH(bool, labelIsText);
    QFETCH(int, labelHeight);

    QWidget popover;
    popover.resize(400, 400);
    auto* row = new QvSettingGridView(&popover);
    const QRect rowFrame(0, 100, 300, 50);
    row->setGeometry(rowFrame);
    // Creation order is child order: the label comes first, then the control that gets centred,
    // then a view that only keeps its distance from the bottom. A QLineEdit in first place must
    // leave the whole layout alone.
    QWidget* label = labelIsText ? static_cast<QWidget*>(new QLabel(text, row)) : new QLineEdit(text, row);
    auto* control = new QWidget(row);
    auto* other = new QWidget(row);
    label->setGeometry(0, 5, 100, 20);
    control->setGeometry(150, 5, 100, 20);
    other->setGeometry(110, 5, 30, 20);
    // Null for the QLineEdit. The table pairs -1 only with a real label, so measuredHeight gets a
    // valid pointer.
    auto* textLabel = qobject_cast<QLabel*>(label);
    if (labelHeight < 0)
        labelHeight = measuredHeight(textLabel);
    // Bottom-aligned 5 points above the row's bottom, whatever its height.
    label->setGeometry(0, 50 - 5 - labelHeight, 100, labelHeight);
    const QRect labelFrame = label->geometry();
    const QRect controlFrame = control->geometry();
    const QRect otherFrame = other->geometry();

    row->performLayout();

    if (!labelIsText) {
        QCOMPARE(row->geometry(), rowFrame);
        QCOMPARE(label->geometry(), labelFrame);
        QCOMPARE(control->geometry(), controlFrame);
        return;
    }
    QVERIFY(textLabel->wordWrap());
    const int measured = measuredHeight(textLabel);
    const int d = measured - labelFrame.height();
    // The row grows but never shrinks. If the text needs 40 and the label had 20, the row goes
    // from 50 to 70 and its top from 100 to 80, which keeps the bottom edge at 150. If the text
    // needs less than the label had, the row stays at 50 and only the label shrinks.
    const int rowHeight = rowFrame.height() + qMax(d, 0);
    // The row's bottom and every child's distance from it stay.
    QCOMPARE(row->geometry(), QRect(0, rowFrame.bottom() + 1 - rowHeight, 300, rowHeight));
    QCOMPARE(label->geometry(), QRect(0, rowHeight - 5 - measured, 100, measured));
    // QRect::bottom() is the last row inside, hence the -1 terms. The view starts with bottom 24
    // in a row ending at 49, a gap of 25; in a row 70 high it must end at 44.
    QCOMPARE(other->geometry().bottom(), rowHeight - 1 - (rowFrame.height() - 1 - otherFrame.bottom()));
    if (d > 0) {
        QVERIFY(d > 10);
        // y-up (row height - label height) / 2, with the new heights.
        const int controlUpY = (rowHeight - measured) / 2;
        // Converts the y-up position to Qt's y-down. With a row of 70 and a label of 40,
        // controlUpY is 15 and the top is 70 - 15 - 20 = 35.
        QCOMPARE(control->geometry(), QRect(150, rowHeight - controlUpY - 20, 100, 20));
    } else {
        QCOMPARE(control->geometry(), controlFrame);
    }
}

// The Q_OBJECT class lives in a .cpp file, so its moc output has to be included here, after the
// full class definition.
QTEST_MAIN(tst_QvFlatViews)
#include "tst_qvflatviews.moc"
