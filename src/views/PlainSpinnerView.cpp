/*
 * Draws a ring of fading spokes that steps round while a timer runs. Each timeout moves the
 * current frame on by one, wrapping at kFrameCount, and asks for a repaint. Stopping leaves the
 * frame where it is, so the next start goes on from there.
 */
#include "PlainSpinnerView.h"

#include <QPainter>
#include <QtMath>

PlainSpinnerView::PlainSpinnerView(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
    mTimer.setInterval(kFrameDurationMs);
    mTimer.setTimerType(Qt::PreciseTimer);
    connect(&mTimer, &QTimer::timeout, this, &PlainSpinnerView::incrementCurrentFrame);
}

void PlainSpinnerView::startThreadAnimation()
{
    // Starting an active QTimer begins its interval anew, so the check keeps repeated calls from
    // delaying the next step.
    if (!mTimer.isActive())
        mTimer.start();
}

void PlainSpinnerView::stopThreadAnimation()
{
    mTimer.stop();
}

void PlainSpinnerView::incrementCurrentFrame()
{
    mCurrentFrame = (mCurrentFrame + 1) % kFrameCount;
    update();
}

void PlainSpinnerView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0 - 1.0;
    const qreal inner = outer * 0.45;
    QPen pen;
    pen.setWidthF(qMax(2.0, side / 11.0));
    pen.setCapStyle(Qt::RoundCap);
    // The spoke of the current frame is darkest; those behind it fade out.
    for (int i = 0; i < kFrameCount; ++i) {
        // Adding kFrameCount keeps the remainder from going negative: at frame 1, spoke 11 has age
        // (1 - 11 + 12) % 12 = 2.
        const int age = (mCurrentFrame - i + kFrameCount) % kFrameCount;
        // Runs from 70 for the current spoke to 70 + 11 * 14 = 224 for the oldest, within the 255
        // a colour allows.
        const int grey = 70 + age * 14;
        pen.setColor(QColor(grey, grey, grey));
        painter.setPen(pen);
        // Less 90 degrees, spoke 0 points up; as y grows downwards, higher spokes follow
        // clockwise.
        const qreal angle = qDegreesToRadians(i * 360.0 / kFrameCount - 90.0);
        painter.drawLine(QPointF(qCos(angle) * inner, qSin(angle) * inner),
                         QPointF(qCos(angle) * outer, qSin(angle) * outer));
    }
}
