// The skinned browser base: the edge strips in the shadow colour, following the size at
// once, and the Edit menu handed to the controller while the browser has the focus.
#include "BrowserFixture.h"
#include "QvApplicationDelegate.h"
#include "QvIBView.h"
#include "VynUtilsMethod.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

using namespace browserfixture;

namespace {

// Notes the menus it is handed and switches their auto-enabling property off, which gives the
// focus tests a mark they can watch being set and put back.
class RecordingAppDelegate : public QvApplicationDelegate {
public:
    // Gains one entry per call, so handing the same menu over twice shows up as two entries.
    QList<QMenu*> menus;
    bool isVisibleSettingWindow() const override { return false; }
    void setStateInfoStrForProcWinForPfm(const QVariantList&) override {}
    void menuWillOpen(QMenu* menu) override
    {
        menus << menu;
        menu->setProperty(QvIBView::kAutoenablesItemsProperty, false);
    }
};

// Paints the viewport straight into an image, so the view need not be shown. The image starts with
// undefined pixels, so the view has to paint its whole background for the comparisons to mean
// anything.
QImage render(QvIBView& view)
{
    QImage image(view.viewportSize(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view.renderViewport(painter, QRect(QPoint(), view.viewportSize()));
    return image;
}

// Channel value of colour c at alpha a over white.
int over(int c, double a)
{
    // For a channel of 0 at alpha 0.95 this gives 255 * 0.05 = 12.75, rounded to 13; a channel of
    // 255 stays 255 at any alpha.
    return qRound(c * a + 255 * (1 - a));
}

}  // namespace

class tst_QvIBView : public QObject {
    Q_OBJECT
private slots:
    void stripsFadeFromTheEdges_data();
    void stripsFadeFromTheEdges();
    void focusHandsTheEditMenuOver();
    void withoutAnEditMenuFocusDoesNothing();
};

void tst_QvIBView::stripsFadeFromTheEdges_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<quint32>("colour");

    QTest::newRow("set before the first paint") << QSize(300, 200) << quint32(0xFF0000);
    QTest::newRow("grown taller") << QSize(300, 520) << quint32(0x0000FF);
    // The getter must return the whole word, while the painting uses only the low 24 bits, here
    // 0x00FF00.
    QTest::newRow("a wider word keeps its 24 bits") << QSize(200, 100) << quint32(0x7F00FF00);
}

void tst_QvIBView::stripsFadeFromTheEdges()
{
    QFETCH(QSize, size);
    QFETCH(quint32, colour);
    ListSource source;
    QvIBView view;
    // A scroll bar would take its width from the viewport, and the strips are compared with the
    // full width of the view.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setDataSource(&source);
    view.setBackgroundColor(Qt::white);
    view.resize(QSize(120, 80));
    // Set first and replaced at once: a strip that kept this green would fail the red and blue
    // rows.
    view.setShadowColor(0x00FF00);
    view.setShadowColor(colour);
    QCOMPARE(view.shadowColor(), colour);
    view.resize(size);
    // Checked before anything is painted, so the rectangles must follow the resize itself. At a
    // height of 200 the bottom strip starts at 194 and covers rows 194 to 199.
    QCOMPARE(view.topShadowRect(), QRect(0, 0, size.width(), 6));
    QCOMPARE(view.bottomShadowRect(), QRect(0, size.height() - 6, size.width(), 6));

    const QImage shot = render(view);
    const QColor c = QColor::fromRgb(colour & 0xFFFFFF);
    const int x = size.width() / 2;
    const auto near = [](const QColor& got, const QColor& want) {
        return qAbs(got.red() - want.red()) <= 12 && qAbs(got.green() - want.green()) <= 12
            && qAbs(got.blue() - want.blue()) <= 12;
    };
    // The outermost row of each strip is close to the full colour and the innermost close to the
    // background. In a channel of 0 that is 13 against about 230, so a tolerance of 12 cannot
    // confuse the two.
    const QColor strong(over(c.red(), 0.95), over(c.green(), 0.95), over(c.blue(), 0.95));
    const QColor faint(over(c.red(), 0.1), over(c.green(), 0.1), over(c.blue(), 0.1));
    QVERIFY2(near(shot.pixelColor(x, 0), strong), qPrintable(shot.pixelColor(x, 0).name()));
    QVERIFY2(near(shot.pixelColor(x, 5), faint), qPrintable(shot.pixelColor(x, 5).name()));
    QVERIFY2(near(shot.pixelColor(x, size.height() - 1), strong), qPrintable(shot.pixelColor(x, size.height() - 1).name()));
    QVERIFY2(near(shot.pixelColor(x, size.height() - 6), faint), qPrintable(shot.pixelColor(x, size.height() - 6).name()));
    // Row 6 is the first one below the top strip and must be exactly white, with no tolerance: the
    // fade may not run past its six rows.
    QCOMPARE(shot.pixelColor(x, 6), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(x, size.height() - 7), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(x, size.height() / 2), QColor(Qt::white));
}

void tst_QvIBView::focusHandsTheEditMenuOver()
{
    RecordingAppDelegate appDelegate;
    QvApplicationDelegate::setShared(&appDelegate);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QMenuBar(&window);
    QMenu* fileMenu = bar->addMenu(QStringLiteral("File"));
    // A second tagged menu ahead of Edit, so that taking simply the first menu of the bar would
    // fail.
    VynUtilsMethod::setViewTag(fileMenu->menuAction(), 100);
    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    VynUtilsMethod::setViewTag(edit->menuAction(), QvIBView::kEditMenuTag);
    layout->setMenuBar(bar);
    ListSource source;
    source.items = makeItems(3);
    auto* browser = new QvIBView(&window);
    browser->setDataSource(&source);
    browser->reloadData();
    auto* field = new QLineEdit(&window);
    layout->addWidget(browser);
    layout->addWidget(field);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    // Activating the window may already have given the browser the focus, so the record is cleared
    // once the field holds it.
    appDelegate.menus.clear();

    browser->setFocus(Qt::MouseFocusReason);
    // Exactly one hand-over, and of the Edit menu alone.
    QTRY_COMPARE(appDelegate.menus, QList<QMenu*>{edit});
    QCOMPARE(edit->property(QvIBView::kAutoenablesItemsProperty), QVariant(false));

    // The menu opening from the bar takes the focus as a pop-up: the browser's
    // enabling holds while it is open.
    QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
    // Delivered directly, so the handler has finished when the call returns and the real focus has
    // not moved.
    QApplication::sendEvent(browser, &popupOut);
    QCOMPARE(edit->property(QvIBView::kAutoenablesItemsProperty), QVariant(false));

    field->setFocus(Qt::TabFocusReason);
    // A real loss of focus, unlike the pop-up one, turns auto-enabling back on.
    QTRY_COMPARE(edit->property(QvIBView::kAutoenablesItemsProperty), QVariant(true));
    // Neither the pop-up event nor leaving the browser handed the menu over again.
    QCOMPARE(appDelegate.menus.size(), 1);
    // The delegate is a local object, so the shared pointer is cleared before it goes out of
    // scope.
    QvApplicationDelegate::setShared(nullptr);
}

void tst_QvIBView::withoutAnEditMenuFocusDoesNothing()
{
    RecordingAppDelegate appDelegate;
    QvApplicationDelegate::setShared(&appDelegate);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* browser = new QvIBView(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(browser);
    layout->addWidget(field);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    browser->setFocus(Qt::MouseFocusReason);
    // Waiting until the focus has really arrived gives the empty record below its meaning: the
    // browser was focused and still handed nothing over.
    QTRY_VERIFY(browser->hasFocus());
    field->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(appDelegate.menus.isEmpty());
    QCOMPARE(QvIBView::editMenu(&window), nullptr);
    QvApplicationDelegate::setShared(nullptr);
}

QTEST_MAIN(tst_QvIBView)
#include "tst_qvibview.moc"
