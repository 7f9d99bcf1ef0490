/*
 * Checks a static label, a link field and a text field by building real widgets and reading back
 * geometry, enabled state, text attributes, emitted signals and grabbed pixels. Each slot ending
 * in _data fills a table, and Qt Test runs the slot of the same name once per row. The layout and
 * enable tests link a label to a related object, trigger the update and then compare. Tests that
 * depend on live resizing or focus show their window and wait for it first.
 */
#include "QvOpenLinkTextField.h"
#include "QvStaticTextField.h"
#include "QvTextField.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QtTest>

namespace {

// Samples the left edge halfway down, where the frame is expected; for a field 24 high that is (0,
// 12). grab() renders the widget itself, so other windows on the screen can't affect the colour.
QRgb framePixel(QWidget& widget)
{
    return widget.grab().toImage().pixel(0, widget.height() / 2);
}

}  // namespace

class tst_QvTextControls : public QObject {
    Q_OBJECT
private slots:
    void labelLayout_data();
    void labelLayout();
    void labelFollowsItsParentsResize();
    void syncEnableState_data();
    void syncEnableState();
    void syncStaticTextInViewReachesNestedLabels();
    void disabledLabelIsDimmed();
    void linkActsOnPress_data();
    void linkActsOnPress();
    void textFieldFrame();
};

void tst_QvTextControls::labelLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("relatedWidth");
    QTest::addColumn<int>("expectedLabelWidth");  // -1: the text's width
    QTest::addColumn<int>("expectedRelatedX");    // -1: 5 after the label

    // The parent is 400 wide, and 155 is half of that less 45. The resize test expects the same
    // relation: 105 in a parent 300 wide.
    QTest::newRow("short text") << "Size" << 100 << 155 << 160;
    // 160 + 300 is 60 past 400, and the scroller's 15 are kept clear too.
    QTest::newRow("related control too wide") << "Size" << 300 << 80 << 85;
    // The width of this text depends on the installed font, so -1 defers both expectations to the
    // test. The related control is only 10 wide, to keep it from forcing the label narrower.
    QTest::newRow("text wider than half") << QString(16, QLatin1Char('W')) << 10 << -1 << -1;
}

void tst_QvTextControls::labelLayout()
{
    QFETCH(QString, text);
    QFETCH(int, relatedWidth);
    QFETCH(int, expectedLabelWidth);
    QFETCH(int, expectedRelatedX);

    QWidget superview;
    superview.resize(400, 100);
    auto* label = new QvStaticTextField(text, &superview);
    auto* related = new QLineEdit(&superview);
    // The starting x and width are deliberately wrong, so the comparison passes only if the layout
    // sets them; y and height must come through unchanged.
    label->setGeometry(30, 12, 10, 20);
    related->setGeometry(0, 10, relatedWidth, 24);
    label->setRelatedObject(related);
    label->viewFrameDidChangeForStaticText();

    if (expectedLabelWidth < 0) {
        // Measured with the font the label reports for drawing, which is bold, not with the
        // label's own font. Rounding up keeps a fractional width from cutting the text: 200.3
        // needs 201.
        const qreal textWidth = QFontMetricsF(label->dictForAttributedString().font).horizontalAdvance(text);
        expectedLabelWidth = int(std::ceil(textWidth));
        // With a font narrow enough to fit in 155 this row would merely repeat the ordinary case,
        // so it fails instead.
        QVERIFY(expectedLabelWidth > 155);
    }
    if (expectedRelatedX < 0)
        expectedRelatedX = expectedLabelWidth + 5;
    QCOMPARE(label->geometry(), QRect(0, 12, expectedLabelWidth, 20));
    QCOMPARE(related->geometry(), QRect(expectedRelatedX, 10, relatedWidth, 24));
}

void tst_QvTextControls::labelFollowsItsParentsResize()
{
    QWidget superview;
    auto* label = new QvStaticTextField(QStringLiteral("Size"), &superview);
    superview.resize(300, 50);
    superview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&superview));
    superview.resize(400, 50);
    // Polls while events are processed, because the resize may reach the label only after resize()
    // has returned.
    QTRY_COMPARE(label->width(), 155);

    // Moved to another parent, it follows that one instead.
    QWidget other;
    other.resize(200, 50);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    label->setParent(&other);
    // The old parent changes too, so a label still following it would end up at 205 (500 / 2 - 45)
    // and not at 105. setParent() also hides the label, so the layout has to work on a hidden one.
    superview.resize(500, 50);
    other.resize(300, 50);
    QTRY_COMPARE(label->width(), 105);
}

void tst_QvTextControls::syncEnableState_data()
{
    QTest::addColumn<int>("related");  // 0 none, 1 enabled widget, 2 disabled widget, 3 plain object
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no related control") << 0 << true;
    QTest::newRow("enabled related control") << 1 << true;
    QTest::newRow("disabled related control") << 2 << false;
    QTest::newRow("related object without an enabled state") << 3 << false;
}

void tst_QvTextControls::syncEnableState()
{
    QFETCH(int, related);
    QFETCH(bool, enabled);

    QWidget superview;
    // Declared after the parent so that they are destroyed first and detach from it. In the
    // reverse order the parent would try to delete objects that live on the stack.
    QvStaticTextField label(&superview);
    QLineEdit control(&superview);
    QObject plain;
    // Starts in the opposite state, so the row passes only if syncEnableState() really changes it.
    label.setEnabled(!enabled);
    if (related == 1 || related == 2) {
        control.setEnabled(related == 1);
        label.setRelatedObject(&control);
    } else if (related == 3) {
        label.setRelatedObject(&plain);
    }
    label.syncEnableState();
    QCOMPARE(label.isEnabled(), enabled);
}

void tst_QvTextControls::syncStaticTextInViewReachesNestedLabels()
{
    QWidget top;
    auto* group = new QWidget(&top);
    auto* inner = new QvStaticTextField(group);
    auto* outer = new QvStaticTextField(&top);
    auto* control = new QLineEdit(group);
    control->setEnabled(false);
    inner->setRelatedObject(control);
    // The outer label sits outside the group that holds its control: the link is the related
    // object, not a shared parent.
    outer->setRelatedObject(control);
    QvStaticTextField::syncStaticTextInView(&top);
    QVERIFY(!inner->isEnabled());
    QVERIFY(!outer->isEnabled());
    control->setEnabled(true);
    QvStaticTextField::syncStaticTextInView(&top);
    QVERIFY(inner->isEnabled());
    QVERIFY(outer->isEnabled());
}

void tst_QvTextControls::disabledLabelIsDimmed()
{
    QvStaticTextField label(QStringLiteral("Size"));
    QFont font;
    font.setPointSize(11);
    label.setFont(font);
    QCOMPARE(label.dictForAttributedString().color.alphaF(), 1.0);
    QVERIFY(label.dictForAttributedString().font.bold());
    QCOMPARE(label.dictForAttributedString().font.pointSize(), 11);
    label.setEnabled(false);
    // A colour stores alpha as an integer, so 0.3 doesn't come back exactly.
    QVERIFY(qAbs(label.dictForAttributedString().color.alphaF() - 0.3) < 0.01);
}

void tst_QvTextControls::linkActsOnPress_data()
{
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("sent");
    // Every later row turns off one condition only, so a failure points at the condition that was
    // ignored.
    QTest::newRow("visible, enabled, connected") << true << true << true << 1;
    QTest::newRow("hidden") << false << true << true << 0;
    QTest::newRow("disabled") << true << false << true << 0;
    QTest::newRow("no action") << true << true << false << 0;
}

void tst_QvTextControls::linkActsOnPress()
{
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(bool, connected);
    QFETCH(int, sent);

    QvOpenLinkTextField link;
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!link.outputModel());
    link.resize(100, 20);
    link.setVisible(visible);
    link.setEnabled(enabled);
    int received = 0;
    if (connected)
        connect(&link, &QvOpenLinkTextField::action, this, [&](QvOpenLinkTextField* field) {
            QCOMPARE(field, &link);
            ++received;
        });
    // The press alone acts; no release follows.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, {});
    // sendEvent() delivers straight to the link even while it is hidden, so the hidden row relies
    // on the link's own check of its visibility.
    QCoreApplication::sendEvent(&link, &press);
    QCOMPARE(received, sent);
}

void tst_QvTextControls::textFieldFrame()
{
    QWidget window;
    window.resize(300, 100);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x33, 0x66, 0x99));
    window.setPalette(palette);
    auto* field = new QvTextField(&window);
    // Gives the focus somewhere to go, so the field can be seen both with and without it.
    auto* other = new QLineEdit(&window);
    field->setGeometry(10, 10, 150, 24);
    other->setGeometry(10, 50, 150, 24);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    // With no frame colour set, an unfocused field is expected to blend into the window. The
    // unusual palette colour shows that the value comes from the palette.
    QCOMPARE(framePixel(*field), qRgb(0x33, 0x66, 0x99));

    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(framePixel(*field), qRgb(0xFF, 0xA2, 0x00));

    // Set while the field still has focus but compared after it leaves, so this covers the
    // unfocused frame only.
    field->setFrameColor(QColor(0x10, 0x20, 0x30));
    other->setFocus();
    QTRY_VERIFY(!field->hasFocus());
    QCOMPARE(framePixel(*field), qRgb(0x10, 0x20, 0x30));
}

QTEST_MAIN(tst_QvTextControls)
#include "tst_qvtextcontrols.moc"
