/*
 * Exercises the button family through real widgets: a cell is built, handed to its button, the
 * button is put into a state by setters or synthetic events, and then the cell's flag word, the
 * geometry, the menu or the rendered pixels are compared. Tests that need focus wait until their
 * Host window is active. Menu, triangle and rollover tests follow state over time, so the order of
 * their steps matters. The program has its own main because it must run at scale factor 2, which
 * is set before the application object exists.
 */
#include "Bundle.h"
#include "QvArrowButtonCell.h"
#include "QvButton.h"
#include "QvColoredPushButtonCell.h"
#include "QvImageButtonCell.h"
#include "QvMenuButton.h"
#include "QvMenuButtonCell.h"
#include "QvPreviewButtonCell.h"
#include "QvRoundedButtonCell.h"
#include "QvSegmentedControl.h"
#include "QvToolButton.h"
#include "QvTriangleButtonCell.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QtTest>

using namespace QvUIDraw;

namespace {

// Names the cell class a data row wants. Rows carry it as an int, and the tests cast it back with
// Kind(kind) for makeCell.
enum Kind { Rounded, Arrow, ColoredPush, Image, Preview, Triangle, Menu };

// Builds a new cell on each call; the caller owns it until it is moved into a button by setCell. A
// new Kind needs a case here, or the null pointer at the end is returned.
std::unique_ptr<QvButtonCell> makeCell(Kind kind)
{
    switch (kind) {
    case Rounded: return std::make_unique<QvRoundedButtonCell>();
    case Arrow: return std::make_unique<QvArrowButtonCell>();
    case ColoredPush: return std::make_unique<QvColoredPushButtonCell>();
    case Image: return std::make_unique<QvImageButtonCell>();
    case Preview: return std::make_unique<QvPreviewButtonCell>();
    case Triangle: return std::make_unique<QvTriangleButtonCell>();
    case Menu: return std::make_unique<QvMenuButtonCell>();
    }
    return nullptr;
}

// Bits that a data row combines to describe the button's condition before drawing, such as Down |
// Focus = 5. They are inputs only and separate from the QvUIDraw flags expected in the result.
enum State : int { None = 0, Down = 1, Off = 2, Focus = 4, Checked = 8, Checkable = 16, Inside = 32 };

// A window to hold the buttons under test, active so that focus counts.
struct Host : QWidget {
    // The window is shown before it has children, and Qt leaves a child added to a visible parent
    // hidden. That is why the tests call show() on each button they put in it.
    Host()
    {
        resize(600, 400);
        show();
        activateWindow();
    }
};

}  // namespace

class tst_QvButtons : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cellsBuildTheirFlagWords_data();
    void cellsBuildTheirFlagWords();
    void toolButtonNeverRollsOver();
    void rollOverEndsWhenTheButtonOrAnAncestorChangesFrame();
    void imageCellSuppliesTheToolTip();

    void setBestWidthKeepsRightEdgeAndBottom_data();
    void setBestWidthKeepsRightEdgeAndBottom();
    void fittedButtonIsNeverNarrowerThanItsDrawnTitle();

    void menuButtonOpensItsMenuFromItsRightPart_data();
    void menuButtonOpensItsMenuFromItsRightPart();
    void menuButtonOpensItsMenuOnArrowKeys();
    void menuOpensBelowTheButtonInLogicalCoordinates();

    void triangleTurnsAQuarterTurn();
    void triangleIsDrawnPointingItsWay();
    void disabledTriangleIsHalfOpaque();

    void toolButtonCanLeaveTheKeyViewLoop();
    void segmentedControlStaysThirtyOneHigh();
    void segmentsBuildTheirFlagWords_data();
    void segmentsBuildTheirFlagWords();
};

// Runs once before the other tests. VYN_TEST_BUNDLE has to expand to a string literal, because
// QStringLiteral accepts nothing else.
void tst_QvButtons::initTestCase()
{
    // The triangle takes its image from the bundle.
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
}

// Each row pairs a cell kind and a state with the complete flag word. The rows named "never" give
// a state that this kind must leave out: a disabled rounded button still yields Flipped alone.
void tst_QvButtons::cellsBuildTheirFlagWords_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("rounded plain") << int(Rounded) << int(None) << quint32(Flipped);
    QTest::newRow("rounded never disabled") << int(Rounded) << int(Off) << quint32(Flipped);
    QTest::newRow("rounded focused") << int(Rounded) << int(Focus) << quint32(Flipped | Focused);
    QTest::newRow("arrow disabled") << int(Arrow) << int(Off) << quint32(Flipped | Disabled);
    QTest::newRow("arrow pressed") << int(Arrow) << int(Down) << quint32(Flipped | Pressed);
    QTest::newRow("arrow never on") << int(Arrow) << int(Checkable | Checked) << quint32(Flipped);
    QTest::newRow("menu pressed and focused") << int(Menu) << int(Down | Focus) << quint32(Flipped | Pressed | Focused);
    QTest::newRow("image on only as a toggle") << int(Image) << int(Checkable | Checked) << quint32(Flipped | On);
    QTest::newRow("image rolled over") << int(Image) << int(Inside) << quint32(Flipped | RollOver);
    QTest::newRow("image disabled") << int(Image) << int(Off) << quint32(Flipped | Disabled);
    QTest::newRow("preview on") << int(Preview) << int(Checkable | Checked) << quint32(Flipped | On);
    QTest::newRow("preview rolled over") << int(Preview) << int(Inside) << quint32(Flipped | RollOver);
    QTest::newRow("triangle on") << int(Triangle) << int(Checkable | Checked) << quint32(Flipped | On);
    QTest::newRow("triangle disabled") << int(Triangle) << int(Off) << quint32(Flipped | Disabled);
}

void tst_QvButtons::cellsBuildTheirFlagWords()
{
    QFETCH(int, kind);
    QFETCH(int, state);
    QFETCH(quint32, expected);

    Host host;
    // A widget has keyboard focus only in the active window, so the Focus rows depend on this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    auto* button = new QvButton(&host);
    button->setGeometry(10, 10, 120, 30);
    button->setCell(makeCell(Kind(kind)));
    button->show();
    // Must come before setChecked, which Qt ignores on a button that is not checkable.
    button->setCheckable(state & Checkable);
    button->setChecked(state & Checked);
    button->setDown(state & Down);
    if (state & Focus)
        button->setFocus();
    button->setEnabled(!(state & Off));
    if (state & Inside) {
        // The enter event is sent directly, so the result does not depend on where the real
        // pointer is. The point (5, 5) in the button is (15, 15) in the host, as the button sits
        // at (10, 10).
        QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
        QApplication::sendEvent(button, &enter);
        QVERIFY(button->isRollOverState());
    }
    // The whole word is compared, so an extra flag fails the row just as a missing one does.
    QCOMPARE(button->cell()->drawFlags(*button), expected);
}

void tst_QvButtons::toolButtonNeverRollsOver()
{
    Host host;
    auto* tool = new QvToolButton(&host);
    auto cell = std::make_unique<QvImageButtonCell>();
    // The image index travels in the style part of the flag word, which gives the style(7)
    // expected below.
    cell->setImageIndex(7);
    tool->setCell(std::move(cell));
    tool->setGeometry(10, 10, 30, 30);
    tool->show();
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(tool, &enter);
    // The same enter event makes an image cell in a plain QvButton report RollOver; in a tool
    // button the flag must be absent.
    QCOMPARE(tool->cell()->drawFlags(*tool), quint32(Flipped | style(7)));
}

// Rollover has to end when the button's place may have shifted under a resting pointer, as no
// leave event needs to arrive then. The three cases are the button moved, its parent resized and
// its parent moved.
void tst_QvButtons::rollOverEndsWhenTheButtonOrAnAncestorChangesFrame()
{
    Host host;
    auto* box = new QWidget(&host);
    box->setGeometry(0, 0, 300, 200);
    auto* button = new QvButton(box);
    button->setCell(std::make_unique<QvImageButtonCell>());
    button->setGeometry(10, 10, 30, 30);
    box->show();
    // Starts the rollover afresh for each case. A failing QVERIFY in here records the failure but
    // returns only from the lambda, so the test body goes on.
    auto enter = [button] {
        QEnterEvent event(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
        QApplication::sendEvent(button, &event);
        QVERIFY(button->isRollOverState());
    };

    enter();
    button->move(50, 10);
    QVERIFY(!button->isRollOverState());

    enter();
    // Only the parent's size changes; the button keeps its own geometry, so the end of the
    // rollover must come from watching the ancestor.
    box->resize(280, 200);
    QVERIFY(!button->isRollOverState());

    enter();
    box->move(5, 5);
    QVERIFY(!button->isRollOverState());

    // Moving the whole window changes no view's frame.
    enter();
    host.move(host.pos() + QPoint(20, 20));
    QVERIFY(button->isRollOverState());

    // The ordinary way out, checked last while the rollover is still on after the window move.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QVERIFY(!button->isRollOverState());
}

void tst_QvButtons::imageCellSuppliesTheToolTip()
{
    Host host;
    auto* button = new QvButton(&host);
    auto cell = std::make_unique<QvImageButtonCell>();
    cell->setToolTipString(QStringLiteral("Fit to window"));
    button->setCell(std::move(cell));
    button->setGeometry(10, 10, 30, 30);
    button->show();
    // Asks for the tip the way Qt does when the pointer rests, without waiting for the hover
    // delay. The text is set on the cell only, so the button has to fetch it from there.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QVERIFY(QApplication::sendEvent(button, &help));
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Fit to window"));
    // Tool tips are shared by the whole application; hiding this one keeps it out of later tests.
    QToolTip::hideText();
}

// The second column tells whether setBestWidth resizes this kind of cell or must leave the
// button's geometry untouched.
void tst_QvButtons::setBestWidthKeepsRightEdgeAndBottom_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("fits");
    QTest::newRow("coloured push") << int(ColoredPush) << true;
    QTest::newRow("arrow") << int(Arrow) << true;
    QTest::newRow("menu") << int(Menu) << true;
    QTest::newRow("rounded: not fitted") << int(Rounded) << false;
    QTest::newRow("image: not fitted") << int(Image) << false;
}

void tst_QvButtons::setBestWidthKeepsRightEdgeAndBottom()
{
    QFETCH(int, kind);
    QFETCH(bool, fits);

    QWidget parent;
    parent.resize(500, 300);
    auto* button = new QvButton(&parent);
    button->setText(QStringLiteral("OK"));
    auto cell = makeCell(Kind(kind));
    // Only the coloured push cell is given a minimum width; for the other kinds the cast yields
    // null and the step is skipped.
    if (auto* push = dynamic_cast<QvColoredPushButtonCell*>(cell.get()))
        push->setMinSize(120);
    button->setCell(std::move(cell));
    // Right edge 499 and bottom edge 149 are the fixed points. A fitted size of 120 x 36 therefore
    // moves the top left corner to (380, 114).
    const QRect before(200, 100, 300, 50);
    button->setGeometry(before);

    button->setBestWidth();

    if (!fits) {
        QCOMPARE(button->geometry(), before);
        return;
    }
    // Dereferencing needs a best size to exist, so the kinds that are not fitted have to return
    // above.
    const QSizeF best = *button->cell()->bestSize(button->text());
    // Best sizes may be fractional and are rounded up, so a width of 57.2 would give 58 rather
    // than clip the title.
    QCOMPARE(button->width(), int(std::ceil(best.width())));
    QCOMPARE(button->height(), int(std::ceil(best.height())));
    QCOMPARE(button->geometry().right(), before.right());
    QCOMPARE(button->geometry().bottom(), before.bottom());
    if (kind == ColoredPush)
        QCOMPARE(button->size(), QSize(120, 36));
}

// Measures the title with a font built here instead of asking the cell, so a fit computed with a
// narrower font than the drawn one is caught. The start width of 50 is far too small, which makes
// growth necessary.
void tst_QvButtons::fittedButtonIsNeverNarrowerThanItsDrawnTitle()
{
    QWidget parent;
    parent.resize(800, 300);
    auto* button = new QvButton(&parent);
    button->setText(QStringLiteral("Scan and Save Every Page Now"));
    auto cell = std::make_unique<QvColoredPushButtonCell>();
    cell->setStyle(2);
    button->setCell(std::move(cell));
    button->setGeometry(100, 100, 50, 36);

    button->setBestWidth();

    // Style 2 draws its title bold at 16.
    QFont drawn(QStringLiteral("DejaVu Sans"));
    drawn.setPixelSize(16);
    drawn.setBold(true);
    // The 10 on top of the bare text width demands some room beside the title.
    QVERIFY2(button->width() >= QFontMetricsF(drawn).horizontalAdvance(button->text()) + 10,
             qPrintable(QString::number(button->width())));
}

// The button is 200 wide and its menu part covers the last 34 points, x = 166 to 199. The rows at
// 165 and 166 pin down that border; a second click of a double click counts as the action even
// inside the menu part.
void tst_QvButtons::menuButtonOpensItsMenuFromItsRightPart_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<bool>("opens");
    QTest::newRow("left part: the action") << 20 << false << false;
    QTest::newRow("just left of the menu part") << 200 - 35 << false << false;
    QTest::newRow("right 34 points") << 200 - 34 << false << true;
    QTest::newRow("right edge") << 199 << false << true;
    QTest::newRow("second click in the menu part") << 190 << true << false;
}

void tst_QvButtons::menuButtonOpensItsMenuFromItsRightPart()
{
    QFETCH(int, x);
    QFETCH(bool, doubleClick);
    QFETCH(bool, opens);

    Host host;
    auto* button = new QvMenuButton(&host);
    button->setCell(std::make_unique<QvMenuButtonCell>());
    button->setGeometry(50, 50, 200, 29);
    button->btnMenu()->addAction(QStringLiteral("New input"));
    button->show();
    QSignalSpy clicked(button, &QAbstractButton::clicked);

    const QPointF pos(x, 10);
    if (doubleClick) {
        // The double click is built by hand because QTest::mouseDClick first sends an ordinary
        // press and release, which would already open the menu here.
        QMouseEvent press(QEvent::MouseButtonDblClick, pos, button->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, button->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(button, &release);
    } else {
        // Returns with the menu still open, which the checks below need: the menu must pop up
        // without blocking the caller.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, pos.toPoint());
    }
    QCOMPARE(button->btnMenu()->isVisible(), opens);
    // A press does one thing or the other: opening the menu suppresses clicked, and the action
    // emits it exactly once.
    QCOMPARE(clicked.count(), opens ? 0 : 1);
    // Closing the menu must also release the button, which stays down while its menu is open. On
    // rows where nothing opened this changes nothing.
    button->btnMenu()->hide();
    QVERIFY(!button->isDown());
}

void tst_QvButtons::menuButtonOpensItsMenuOnArrowKeys()
{
    // Each key gets its own window and button, so the menu of the first pass cannot affect the
    // second.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host));
        auto* button = new QvMenuButton(&host);
        button->setGeometry(50, 50, 200, 29);
        button->btnMenu()->addAction(QStringLiteral("New output"));
        button->show();
        // Key events go to the focused widget, and focus needs the active window waited for above.
        button->setFocus();
        QTest::keyClick(button, key);
        QVERIFY(button->btnMenu()->isVisible());
        QVERIFY(button->isDown());
        button->btnMenu()->hide();
    }
}

void tst_QvButtons::menuOpensBelowTheButtonInLogicalCoordinates()
{
    // This program runs at scale factor 2: a position divided by it lands half-way.
    QVERIFY(qApp->devicePixelRatio() > 1.5);
    Host host;
    // Window and button both sit away from the origin, so a position that was scaled, or left in
    // local coordinates, differs from the right one. At (0, 0) such values could agree by chance.
    host.move(40, 30);
    auto* button = new QvMenuButton(&host);
    button->setGeometry(150, 60, 200, 29);
    button->btnMenu()->addAction(QStringLiteral("New job preset"));
    button->show();
    button->showBtnMenu();
    QMenu* menu = button->btnMenu();
    QVERIFY(menu->isVisible());
    const QRect buttonOnScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
    // The menu lines up with the button's right edge, not its left one.
    QCOMPARE(menu->geometry().right(), buttonOnScreen.right());
    // QRect::bottom() is the last row inside the button, so 1 more is the first row below it, and
    // the gap starts there.
    QCOMPARE(menu->geometry().top(), buttonOnScreen.bottom() + 1 + QvMenuButton::kMenuGap);
    menu->hide();
}

// Follows the angle between 0 for off and 90 for on. The turn is animated, so each step waits for
// isTurning to become false before it reads the angle.
void tst_QvButtons::triangleTurnsAQuarterTurn()
{
    Host host;
    auto* button = new QvButton(&host);
    button->setCheckable(true);
    button->setText(QStringLiteral("Details"));
    button->setGeometry(10, 10, 200, 24);
    button->setCell(std::make_unique<QvTriangleButtonCell>());
    button->show();
    auto* cell = button->cellAs<QvTriangleButtonCell>();

    QCOMPARE(cell->triangleAngle(), 0.0);
    button->setChecked(true);
    // Checked right after the state change: the turn has started but is not expected to have
    // finished.
    QVERIFY(cell->isTurning());
    QTRY_VERIFY(!cell->isTurning());
    QCOMPARE(cell->triangleAngle(), 90.0);

    button->setChecked(false);
    QTRY_VERIFY(!cell->isTurning());
    QCOMPARE(cell->triangleAngle(), 0.0);

    // A state set quietly (a refused click put back, a pane closed by its neighbour) turns
    // it too.
    {
        // With signals blocked no toggled signal goes out, so the cell has to learn of the new
        // state some other way and still arrive at 90.
        const QSignalBlocker quiet(button);
        button->setChecked(true);
    }
    QTRY_VERIFY(!cell->isTurning());
    QCOMPARE(cell->triangleAngle(), 90.0);
    // A click turns it once.
    button->click();
    // The click switches the button off again, so this turn runs from 90 back to 0.
    QVERIFY(cell->isTurning());
    QTRY_VERIFY(!cell->isTurning());
    QCOMPARE(cell->triangleAngle(), 0.0);
}

void tst_QvButtons::triangleIsDrawnPointingItsWay()
{
    // A 12 x 12 triangle image marked red at its tip, the middle of its right edge.
    QvUI::setImageLookup([](const QString& name) {
        // Other names get a null image, so no other picture can put red pixels into the rendering.
        if (name != QLatin1String("btn_expandor.png"))
            return QImage();
        QImage image(12, 12, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 4; y < 8; ++y)
            for (int x = 9; x < 12; ++x)
                image.setPixel(x, y, qRgb(0xFF, 0, 0));
        return image;
    });
    // Created after the lookup is installed, so the cell draws the marked image and not the
    // bundle's.
    Host host;
    auto* button = new QvButton(&host);
    button->setCheckable(true);
    button->setGeometry(10, 10, 200, 24);
    button->setCell(std::make_unique<QvTriangleButtonCell>());
    button->show();
    auto isRed = [](const QImage& image, int x, int y) { return image.pixel(x, y) == qRgb(0xFF, 0, 0); };
    // Draws onto plain white. DrawChildren without DrawWindowBackground keeps the widget's
    // background out, and the image has a pixel ratio of 1, so its pixels match the button's
    // logical coordinates even at scale factor 2.
    auto render = [button] {
        QImage image(button->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };

    // The image's frame is (15, 6, 12, 12): the tip lies right of its centre (21, 12).
    QImage image = render();
    // The mark covers x 9 to 11 and y 4 to 7 of the image, which the frame shifts to x 24 to 26
    // and y 10 to 13 of the button.
    QVERIFY(isRed(image, 25, 12));
    QVERIFY(!isRed(image, 21, 16));

    button->setChecked(true);
    QTRY_VERIFY(!button->cellAs<QvTriangleButtonCell>()->isTurning());
    image = render();
    // A clockwise quarter turn about (21, 12) carries the tip from the right of the centre to
    // below it, so (25, 12) goes to about (21, 16).
    QVERIFY2(isRed(image, 21, 16), "on, the tip points down");
    QVERIFY(!isRed(image, 25, 12));
    // Red here would mean that the triangle had turned the other way, with its tip up.
    QVERIFY(!isRed(image, 21, 7));
    // The lookup is global; without this reset later tests would get the stub's images.
    QvUI::setImageLookup(nullptr);
}

void tst_QvButtons::disabledTriangleIsHalfOpaque()
{
    // No window is needed, because the opacity is asked of the cell directly and depends here on
    // the button's enabled state.
    QvButton button;
    button.setCell(std::make_unique<QvTriangleButtonCell>());
    auto* cell = button.cellAs<QvTriangleButtonCell>();
    QCOMPARE(cell->triangleOpacity(button), 1.0);
    button.setEnabled(false);
    QCOMPARE(cell->triangleOpacity(button), 0.5);
}

void tst_QvButtons::toolButtonCanLeaveTheKeyViewLoop()
{
    Host host;
    QVERIFY(QTest::qWaitForWindowActive(&host));
    auto* first = new QvToolButton(&host);
    auto* tool = new QvToolButton(&host);
    auto* last = new QvToolButton(&host);
    // Tab skips hidden widgets, so all three must be visible for the focus step below to prove
    // anything.
    for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(tool), static_cast<QWidget*>(last)})
        w->show();
    QVERIFY(tool->canBecomeKeyView());
    tool->setExcludeKeyViewLoop(true);
    QVERIFY(!tool->canBecomeKeyView());
    first->setFocus();
    // Qt's default tab order follows creation, so Tab from first would reach tool; with tool
    // excluded it has to land on last.
    QTest::keyClick(first, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), last);
    tool->setExcludeKeyViewLoop(false);
    QVERIFY(tool->canBecomeKeyView());
}

void tst_QvButtons::segmentedControlStaysThirtyOneHigh()
{
    QWidget parent;
    auto* control = new QvSegmentedControl(&parent);
    QCOMPARE(control->height(), QvSegmentedControl::kHeight);
    // Asks for 50 on purpose; the control must hold its height at 31 against an explicit geometry.
    control->setGeometry(0, 0, 200, 50);
    QCOMPARE(control->height(), 31);
}

// A value of -1 means no segment is selected or disabled. The expected list has one flag word per
// segment, and a lone segment carries both the first and the last mark.
void tst_QvButtons::segmentsBuildTheirFlagWords_data()
{
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("disabled");
    QTest::addColumn<QList<quint32>>("expected");

    QTest::newRow("one segment is first and last") << QStringList{QStringLiteral("All")} << -1 << -1
                                                   << QList<quint32>{Flipped | FirstSegment | LastSegment};
    QTest::newRow("middle selected, last disabled")
        << QStringList{QStringLiteral("All"), QStringLiteral("Odd"), QStringLiteral("Even")} << 1 << 2
        << QList<quint32>{Flipped | FirstSegment, Flipped | On, Flipped | Disabled | LastSegment};
}

void tst_QvButtons::segmentsBuildTheirFlagWords()
{
    QFETCH(QStringList, labels);
    QFETCH(int, selected);
    QFETCH(int, disabled);
    QFETCH(QList<quint32>, expected);

    QvSegmentedControl control;
    // Labels and widths are parallel lists, so the width list is built to the labels' length, 60
    // for each.
    control.setSegments(labels, QList<qreal>(labels.size(), 60.0));
    control.setSelectedSegment(selected);
    if (disabled >= 0)
        control.setEnabledForSegment(disabled, false);
    for (int i = 0; i < labels.size(); ++i)
        QCOMPARE(control.cell().segmentFlags(i, control), expected[i]);
}

// Written out instead of using QTEST_MAIN, because Qt reads QT_SCALE_FACTOR while the application
// object is being created. Set any later it would have no effect, and
// menuOpensBelowTheButtonInLogicalCoordinates would fail its first check.
int main(int argc, char** argv)
{
    // The menu position is checked on a screen that scales.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    tst_QvButtons test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qvbuttons.moc"
