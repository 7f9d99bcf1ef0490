/*
 * Replaces the look, knob geometry and mouse handling of QScrollBar while range, value and signals
 * stay with the base class. rectForPart() maps the value to a knob rectangle and valueAt() maps a
 * knob position back, so painting, hit testing and dragging agree. Visibility is reported from
 * setVisible() and from an event filter on the scroll area's container, which watchContainer()
 * moves along whenever the parent changes.
 */
#include "QvScroller.h"

#include "NotificationCenter.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

const QString QvScroller::ScrollerHideDidChange = QStringLiteral("ScrollerHideDidChange");

namespace {
constexpr int kWidth = 8;
constexpr int kSlotInset = 2;
constexpr int kMinimumKnobLength = 16;
}  // namespace

QvScroller::QvScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

void QvScroller::setStyle(std::optional<int> style)
{
    mStyle = style;
    update();
}

QAbstractScrollArea* QvScroller::scrollView() const
{
    QWidget* parent = parentWidget();
    if (!parent)
        return nullptr;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(parent))
        return area;
    // A scroll area keeps its scroll bars in containers of its own.
    auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
    // The grandparent counts only if it really uses this scroller as one of its bars, not when the
    // scroller merely sits somewhere inside it.
    if (area && (area->verticalScrollBar() == this || area->horizontalScrollBar() == this))
        return area;
    return nullptr;
}

void QvScroller::postHideDidChange()
{
    if (QAbstractScrollArea* area = scrollView())
        NotificationCenter::defaultCenter().post(ScrollerHideDidChange, area);
}

void QvScroller::setVisible(bool visible)
{
    QScrollBar::setVisible(visible);
    postHideDidChange();
}

void QvScroller::watchContainer()
{
    QWidget* parent = parentWidget();
    // A scroll area as direct parent is not watched; only a container between the two is.
    QWidget* container = parent && !qobject_cast<QAbstractScrollArea*>(parent) && scrollView() ? parent : nullptr;
    if (container == mWatchedContainer)
        return;
    if (mWatchedContainer)
        mWatchedContainer->removeEventFilter(this);
    // The filter must be on one container at a time, or a former one would go on posting changes.
    mWatchedContainer = container;
    if (container)
        container->installEventFilter(this);
}

bool QvScroller::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        watchContainer();
    return QScrollBar::event(event);
}

bool QvScroller::eventFilter(QObject* watched, QEvent* event)
{
    // The scroll area shows and hides the scroller's container, never the scroller.
    if (watched == mWatchedContainer && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        postHideDidChange();
    return QScrollBar::eventFilter(watched, event);
}

QSize QvScroller::sizeHint() const
{
    const QSize hint = QScrollBar::sizeHint();
    return isHoriz() ? QSize(hint.width(), kWidth) : QSize(kWidth, hint.height());
}

QSize QvScroller::minimumSizeHint() const
{
    return isHoriz() ? QSize(kMinimumKnobLength + 2 * kSlotInset, kWidth)
                     : QSize(kWidth, kMinimumKnobLength + 2 * kSlotInset);
}

// The knob takes the page's share of the slot. With a height of 104, a range of 0 to 300, a page
// of 100 and value 150, the slot is 100 long, the knob 100 * 100 / 400 = 25, and its start
// round(75 * 0.5) = 38 into the slot, so y = 40. Without a range the knob fills the slot.
QRect QvScroller::rectForPart(Part part) const
{
    QRect slot = isHoriz() ? QRect(kSlotInset, 0, width() - 2 * kSlotInset, kWidth)
                           : QRect(0, kSlotInset, kWidth, height() - 2 * kSlotInset);
    if (part == KnobSlot)
        return slot;
    const int slotLength = isHoriz() ? slot.width() : slot.height();
    // Widened first, because the difference of two ints may not fit an int.
    const qint64 range = qint64(maximum()) - minimum();
    if (range <= 0 || slotLength <= 0)
        return slot;
    const double proportion = double(pageStep()) / double(range + pageStep());
    // The lower bound shrinks with a slot shorter than 16, since std::clamp needs ordered bounds.
    const int knobLength = std::clamp(int(std::lround(slotLength * proportion)), std::min(kMinimumKnobLength, slotLength),
                                      slotLength);
    const int start = int(std::lround(double(slotLength - knobLength) * double(value() - minimum()) / double(range)));
    return isHoriz() ? QRect(slot.x() + start, 0, knobLength, kWidth) : QRect(0, slot.y() + start, kWidth, knobLength);
}

// Inverse of rectForPart() to within a pixel: in the example there, a knob start of 40 gives 300 *
// 38 / 75 = 152. Positions beyond the slot end at the minimum or maximum.
int QvScroller::valueAt(int knobStart) const
{
    const QRect slot = rectForPart(KnobSlot);
    const QRect knob = rectForPart(Knob);
    const int travel = isHoriz() ? slot.width() - knob.width() : slot.height() - knob.height();
    // A knob that fills the slot has no travel to divide by.
    if (travel <= 0)
        return minimum();
    const int offset = knobStart - (isHoriz() ? slot.x() : slot.y());
    return minimum() + int(std::lround(double(maximum() - minimum()) * std::clamp(offset, 0, travel) / travel));
}

void QvScroller::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QRect knob = rectForPart(Knob);
    const int position = along(event->position().toPoint());
    const int knobStart = isHoriz() ? knob.x() : knob.y();
    // right() and bottom() of a QRect are the last pixel inside it, hence the inclusive comparison
    // below.
    const int knobEnd = isHoriz() ? knob.right() : knob.bottom();
    if (position >= knobStart && position <= knobEnd) {
        // Remembering where the knob was gripped keeps it from jumping to the pointer on the first
        // move.
        mDragOffset = position - knobStart;
        setSliderDown(true);
    } else {
        triggerAction(position < knobStart ? SliderPageStepSub : SliderPageStepAdd);
    }
    event->accept();
}

void QvScroller::mouseMoveEvent(QMouseEvent* event)
{
    if (!mDragOffset) {
        event->ignore();
        return;
    }
    setSliderPosition(valueAt(along(event->position().toPoint()) - *mDragOffset));
    event->accept();
}

void QvScroller::mouseReleaseEvent(QMouseEvent* event)
{
    if (mDragOffset) {
        mDragOffset.reset();
        setSliderDown(false);
    }
    event->accept();
}

void QvScroller::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The base class paints nothing here, so the background comes from the nearest ancestor that
    // fills its own.
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (ancestor->autoFillBackground()) {
            painter.save();
            painter.fillRect(rect(), ancestor->palette().color(ancestor->backgroundRole()));
            painter.restore();
            break;
        }
    }
    const QvUIDrawFlags flags = QvUIDraw::style(quint32(mStyle.value_or(0)));
    drawScrollerPart(painter, rectForPart(KnobSlot), 0, flags);
    drawScrollerPart(painter, rectForPart(Knob), 1, flags);
}

void QvScroller::drawScrollerPart(QPainter& painter, const QRectF& frame, quint32 isKnob, QvUIDrawFlags flags)
{
    QvUI::drawScrollerWithFrame(painter, frame, isKnob, flags);
}
