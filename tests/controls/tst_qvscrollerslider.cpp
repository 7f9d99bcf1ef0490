/*
 * Tests a scroll bar and a slider: the notifications the bar posts on hide and show, the geometry
 * of track and knob, the flags handed to the painting hooks, and mouse and key input. Recording
 * subclasses replace those hooks and store each call, so painting is checked by its arguments and
 * order, not by pixels. countPosts wraps an action in a temporary observer and returns how many
 * notifications arrived while it ran.
 */
#include "NotificationCenter.h"
#include "QvScroller.h"
#include "QvSlider.h"

#include <QImage>
#include <QKeyEvent>
#include <QScrollArea>
#include <QtTest>

namespace {

// Arguments of one painting call, shared by both recorders; isKnob is 0 for the track and 1 for
// the knob.
struct PaintCall {
    QRectF frame;
    quint32 isKnob;
    QvUIDrawFlags flags;
};

// The override does not call the base class, so a paint event draws no part and leaves only the
// list of calls, in painting order.
struct RecordingScroller : QvScroller {
    using QvScroller::QvScroller;
    QList<PaintCall> calls;
    void drawScrollerPart(QPainter&, const QRectF& frame, quint32 isKnob, QvUIDrawFlags flags) override
    {
        calls.append({frame, isKnob, flags});
    }
};

struct RecordingSliderCell : QvSliderCell {
    QList<PaintCall> calls;  // isKnob 0 for the bar
    void drawBarInside(QPainter&, const QRectF& frame, QvUIDrawFlags flags) override { calls.append({frame, 0, flags}); }
    void drawKnob(QPainter&, const QRectF& frame, QvUIDrawFlags flags) override { calls.append({frame, 1, flags}); }
};

// Renders off screen, which runs the paint event at once without showing the widget. The image
// takes the widget's size, so resize first; its content is discarded.
void paintOnce(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&image);
}

// The address of a local serves as the observer's identity. The observer is removed before
// returning because its callback refers to the local counter. Only posts made while the action
// runs are counted.
int countPosts(const std::function<void()>& action)
{
    int posts = 0;
    int observer = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, QvScroller::ScrollerHideDidChange, nullptr,
                                                    [&](const Notification&) { ++posts; });
    action();
    NotificationCenter::defaultCenter().removeObserver(&observer);
    return posts;
}

}  // namespace

class tst_QvScrollerSlider : public QObject {
    Q_OBJECT
private slots:
    void scrollerPostsEveryHideAndShow();
    void scrollerPostsWhenItsScrollAreaShowsOrHidesIt();
    void scrollerOutsideAScrollViewPostsNothing();
    void scrollerParts_data();
    void scrollerParts();
    void scrollerPaintsSlotThenKnobInItsRow_data();
    void scrollerPaintsSlotThenKnobInItsRow();
    void scrollerDragMovesTheValue();

    void sliderKnob_data();
    void sliderKnob();
    void sliderKeys_data();
    void sliderKeys();
    void sliderFlags_data();
    void sliderFlags();
    void sliderIsKnobHigh();
};

void tst_QvScrollerSlider::scrollerPostsEveryHideAndShow()
{
    QScrollArea area;
    // The scroll area takes ownership of the bar, so nothing here deletes it.
    auto* scroller = new RecordingScroller(Qt::Vertical);
    area.setVerticalScrollBar(scroller);
    const void* posted = nullptr;
    int observer = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, QvScroller::ScrollerHideDidChange, nullptr,
                                                    [&](const Notification& n) { posted = n.object; });
    scroller->setHidden(true);
    NotificationCenter::defaultCenter().removeObserver(&observer);
    // The notification carries the scroll area as its object, not the bar that was hidden.
    QCOMPARE(posted, static_cast<const void*>(&area));

    // The bar is already hidden here, so both calls change nothing, yet each must still post.
    QCOMPARE(countPosts([&] { scroller->setHidden(true); scroller->setHidden(true); }), 2);
    QCOMPARE(countPosts([&] { scroller->show(); }), 1);
}

void tst_QvScrollerSlider::scrollerPostsWhenItsScrollAreaShowsOrHidesIt()
{
    QScrollArea area;
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area.setVerticalScrollBar(new QvScroller(Qt::Vertical));
    auto* content = new QWidget;
    content->resize(100, 100);
    area.setWidget(content);
    area.resize(200, 200);
    area.show();
    // Lets the first show finish, so that its own notifications are not counted below.
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    // Content 1000 high no longer fits the area of 200, so the bar appears. Sending the posted
    // events inside the action makes any queued layout work happen while the observer is still
    // registered.
    QCOMPARE(countPosts([&] {
                 content->resize(100, 1000);
                 QCoreApplication::sendPostedEvents();
             }),
             1);
    QCOMPARE(countPosts([&] {
                 content->resize(100, 100);
                 QCoreApplication::sendPostedEvents();
             }),
             1);
}

void tst_QvScrollerSlider::scrollerOutsideAScrollViewPostsNothing()
{
    QWidget plain;
    RecordingScroller scroller(Qt::Vertical, &plain);
    // The same calls as under a scroll area, but with a plain parent no post is expected.
    QCOMPARE(countPosts([&] { scroller.setHidden(true); scroller.setHidden(false); }), 0);
}

void tst_QvScrollerSlider::scrollerParts_data()
{
    QTest::addColumn<bool>("isHoriz");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("value");
    QTest::addColumn<QRect>("slot");
    QTest::addColumn<QRect>("knob");

    // Range 0-100, page 100: the knob is half the slot.
    QTest::newRow("vertical at the top") << false << QSize(12, 104) << 0 << QRect(0, 2, 8, 100) << QRect(0, 2, 8, 50);
    // The slot loses 2 at each end, 104 - 4 = 100, and is 8 across even in a wider widget. The
    // knob takes page / (range + page) of it, 100 / 200, so 50 long with 50 of travel; value 100
    // puts it at 2 + 50 = 52.
    QTest::newRow("vertical at the end") << false << QSize(12, 104) << 100 << QRect(0, 2, 8, 100) << QRect(0, 52, 8, 50);
    // Half the range is half the travel: 2 + 25 = 27.
    QTest::newRow("horizontal halfway") << true << QSize(104, 20) << 50 << QRect(2, 0, 100, 8) << QRect(27, 0, 50, 8);
}

void tst_QvScrollerSlider::scrollerParts()
{
    QFETCH(bool, isHoriz);
    QFETCH(QSize, size);
    QFETCH(int, value);
    QFETCH(QRect, slot);
    QFETCH(QRect, knob);

    // Built vertical and then switched, so the horizontal row also proves that setIsHoriz changes
    // the geometry.
    QvScroller scroller(Qt::Vertical);
    scroller.setIsHoriz(isHoriz);
    QCOMPARE(scroller.isHoriz(), isHoriz);
    scroller.resize(size);
    scroller.setRange(0, 100);
    scroller.setPageStep(100);
    scroller.setValue(value);
    QCOMPARE(scroller.rectForPart(QvScroller::KnobSlot), slot);
    QCOMPARE(scroller.rectForPart(QvScroller::Knob), knob);
    QCOMPARE(QvScroller::scrollerWidthForControlSize(), 8.0);
}

void tst_QvScrollerSlider::scrollerPaintsSlotThenKnobInItsRow_data()
{
    QTest::addColumn<int>("style");  // -1: none
    QTest::addColumn<quint32>("flags");
    QTest::newRow("no style paints row 0") << -1 << 0u;
    // The style sits in the bits from 16 up: 2 shifted left by 16 is 0x20000. With -1 setStyle is
    // not called, and the flags must equal those of style 0.
    QTest::newRow("row 2") << 2 << 0x20000u;
}

void tst_QvScrollerSlider::scrollerPaintsSlotThenKnobInItsRow()
{
    QFETCH(int, style);
    QFETCH(quint32, flags);

    RecordingScroller scroller(Qt::Vertical);
    scroller.resize(8, 100);
    if (style >= 0)
        scroller.setStyle(style);
    scroller.setEnabled(false);  // no other bit reaches the painter
    paintOnce(scroller);
    // Exactly two calls, the slot before the knob, since the knob has to end up on top.
    QCOMPARE(scroller.calls.size(), 2);
    QCOMPARE(scroller.calls[0].isKnob, 0u);
    QCOMPARE(scroller.calls[0].frame, QRectF(scroller.rectForPart(QvScroller::KnobSlot)));
    QCOMPARE(scroller.calls[1].isKnob, 1u);
    QCOMPARE(scroller.calls[1].frame, QRectF(scroller.rectForPart(QvScroller::Knob)));
    QCOMPARE(scroller.calls[0].flags, flags);
    QCOMPARE(scroller.calls[1].flags, flags);
}

void tst_QvScrollerSlider::scrollerDragMovesTheValue()
{
    QvScroller scroller(Qt::Vertical);
    scroller.resize(8, 104);
    scroller.setRange(0, 100);
    scroller.setPageStep(100);
    // Drag the knob's top from 2 to 27: half of its 50-point travel.
    QTest::mousePress(&scroller, Qt::LeftButton, {}, QPoint(4, 10));
    // The press at y 10 hits the knob 8 below its top, and that offset must be kept during the
    // drag: 25 of 50 travel gives 50. Moving the knob's top to the pointer would give (35 - 2) /
    // 50, or 66.
    QTest::mouseMove(&scroller, QPoint(4, 35));
    QTest::mouseRelease(&scroller, Qt::LeftButton, {}, QPoint(4, 35));
    QCOMPARE(scroller.value(), 50);
    // A press below the knob pages down.
    scroller.setPageStep(10);
    // From 0, one page must give exactly 10; a jump to the pressed point near the end would give
    // far more.
    scroller.setValue(0);
    QTest::mouseClick(&scroller, Qt::LeftButton, {}, QPoint(4, 100));
    QCOMPARE(scroller.value(), 10);
}

void tst_QvScrollerSlider::sliderKnob_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("width");
    // Travel is the width less the knob's 28, so 228 leaves 200 and the halfway value lands at
    // 100.
    QTest::addColumn<double>("expectedX");

    QTest::newRow("halfway") << 0.0 << 100.0 << 50.0 << 228 << 100.0;
    QTest::newRow("at the minimum") << 0.0 << 100.0 << 0.0 << 228 << 0.0;
    QTest::newRow("at the maximum") << 0.0 << 100.0 << 100.0 << 228 << 200.0;
    // 1 / 400 of 200 is 0.5, rounded up to 1.
    QTest::newRow("a half rounds up") << 0.0 << 400.0 << 1.0 << 228 << 1.0;
    // (2 - 1) / (4 - 1) of 150 is 50, which shows that the minimum is subtracted first.
    QTest::newRow("zoom range") << 1.0 << 4.0 << 2.0 << 178 << 50.0;
    // An empty range must give 0 instead of a division by zero, and in the next row a negative
    // travel of 20 - 28 must also give 0.
    QTest::newRow("minimum equals maximum") << 5.0 << 5.0 << 5.0 << 228 << 0.0;
    QTest::newRow("narrower than the knob") << 0.0 << 100.0 << 100.0 << 20 << 0.0;
}

void tst_QvScrollerSlider::sliderKnob()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, value);
    QFETCH(int, width);
    QFETCH(double, expectedX);

    QvSlider slider;
    slider.setMaxValue(maximum);
    slider.setMinValue(minimum);
    slider.setDoubleValue(value);
    slider.resize(width, 28);
    QCOMPARE(slider.cell()->knobRectFlipped(slider), QRectF(expectedX, 0, 28, 28));
}

void tst_QvScrollerSlider::sliderKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // Caps Lock has no Qt::KeyboardModifier value, so its row passes it through the native
    // modifier bits.
    QTest::addColumn<quint32>("nativeModifiers");
    QTest::addColumn<double>("expected");

    // Range 1-4 (a twentieth is 0.15), alternate increment 0.05, starting at 2.
    QTest::newRow("right alone: alternate") << int(Qt::Key_Right) << 0 << 0u << 2.05;
    QTest::newRow("left alone: alternate") << int(Qt::Key_Left) << 0 << 0u << 1.95;
    QTest::newRow("up alone: alternate") << int(Qt::Key_Up) << 0 << 0u << 2.05;
    QTest::newRow("control does not stop it") << int(Qt::Key_Right) << int(Qt::ControlModifier) << 0u << 2.05;
    // Shift switches to a twentieth of the range: 2 + 0.15 = 2.15.
    QTest::newRow("shift: unchanged") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 0u << 2.15;
    QTest::newRow("caps lock: unchanged") << int(Qt::Key_Right) << 0 << 0x2u << 2.15;
    QTest::newRow("alt: its own alternate step") << int(Qt::Key_Right) << int(Qt::AltModifier) << 0u << 2.05;
}

void tst_QvScrollerSlider::sliderKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(quint32, nativeModifiers);
    QFETCH(double, expected);

    QvSlider slider;
    slider.setMaxValue(4.0);
    slider.setMinValue(1.0);
    slider.setAltIncrementValue(0.05);
    slider.setDoubleValue(2.0);
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), 0, 0, nativeModifiers);
    QCoreApplication::sendEvent(&slider, &press);
    // Steps such as 0.05 have no exact binary form, so the comparison allows for rounding, and a
    // failure prints the value reached.
    QVERIFY2(qFuzzyCompare(slider.doubleValue(), expected), qPrintable(QString::number(slider.doubleValue())));
}

void tst_QvScrollerSlider::sliderFlags_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<int>("style");
    QTest::addColumn<quint32>("flags");

    QTest::newRow("plain") << true << false << -1 << 0x80000000u;
    // The top bit is set in every row, disabled adds 0x4, and style 1 adds 1 shifted left by 16:
    // together 0x80010004. In the row below, a press adds 0x2.
    QTest::newRow("disabled, row 1") << false << false << 1 << 0x80010004u;
    QTest::newRow("pressed") << true << true << 0 << 0x80000002u;
}

void tst_QvScrollerSlider::sliderFlags()
{
    QFETCH(bool, enabled);
    QFETCH(bool, pressed);
    QFETCH(int, style);
    QFETCH(quint32, flags);

    QvSlider slider;
    auto cell = std::make_unique<RecordingSliderCell>();
    // The slider takes ownership of the cell on setCell, so this plain pointer is taken before the
    // move and is used only while the slider lives.
    RecordingSliderCell* recorder = cell.get();
    if (style >= 0)
        cell->setStyle(style);
    slider.setCell(std::move(cell));
    slider.resize(228, 28);
    slider.setEnabled(enabled);
    // No release follows, so the slider is still pressed when it is painted.
    if (pressed)
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(14, 14));
    paintOnce(slider);
    QCOMPARE(recorder->calls.size(), 2);
    QCOMPARE(recorder->calls[0].isKnob, 0u);
    // The bar's frame is the full widget, while the knob's must match what the cell itself
    // computes for this slider.
    QCOMPARE(recorder->calls[0].frame, QRectF(0, 0, 228, 28));
    QCOMPARE(recorder->calls[1].isKnob, 1u);
    QCOMPARE(recorder->calls[1].frame, recorder->knobRectFlipped(slider));
    QCOMPARE(recorder->calls[0].flags, flags);
    QCOMPARE(recorder->calls[1].flags, flags);
}

void tst_QvScrollerSlider::sliderIsKnobHigh()
{
    QvSlider slider;
    slider.resize(200, 60);
    // The slider stays 28 high although 60 was asked for.
    QCOMPARE(slider.height(), 28);
    // A width of 10 is raised to the knob's 28, while a height of 40, already larger, is kept.
    QCOMPARE(QvSliderCell::cellSizeForBounds(QRectF(0, 0, 10, 40)), QSizeF(28, 40));
}

QTEST_MAIN(tst_QvScrollerSlider)
#include "tst_qvscrollerslider.moc"
