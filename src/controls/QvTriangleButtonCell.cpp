/*
 * Paints a button whose triangle turns with the checked state. awake loads the image and sets the
 * angle at once, so it has to run before the first drawing; stateChanged later animates mAngle,
 * and each step asks the button to repaint with the new angle.
 */
#include "QvTriangleButtonCell.h"

#include "QvCellButton.h"

#include <QPainter>

QvTriangleButtonCell::QvTriangleButtonCell() = default;

QvTriangleButtonCell::~QvTriangleButtonCell()
{
    // The turn belongs to the button but its callback writes to this cell, so it must not outlive
    // the cell.
    delete mTurn.data();
}

QvUIDrawFlags QvTriangleButtonCell::drawFlags(const QvCellButton& button) const
{
    QvUIDrawFlags flags = commonFlags(button);
    if (button.isCheckable() && button.isChecked())
        flags |= QvUIDraw::On;
    return flags;
}

qreal QvTriangleButtonCell::targetAngle(const QvCellButton& button)
{
    return button.isChecked() ? 90.0 : 0.0;
}

void QvTriangleButtonCell::awake(QvCellButton& button)
{
    mTriangle = QvUI::namedImage(QStringLiteral("btn_expandor.png"));
    mAngle = targetAngle(button);
}

void QvTriangleButtonCell::stateChanged(QvCellButton& button)
{
    // Deleting the old turn leaves mAngle where it was: if the button is unchecked at 40 degrees,
    // the new turn runs from 40 to 0.
    delete mTurn.data();
    const qreal target = targetAngle(button);
    if (mAngle == target || !button.isVisible()) {
        mAngle = target;
        button.update();
        return;
    }
    auto* turn = new QVariantAnimation(&button);
    turn->setDuration(kTurnDurationMs);
    turn->setStartValue(mAngle);
    turn->setEndValue(target);
    QPointer<QvCellButton> view(&button);
    QObject::connect(turn, &QVariantAnimation::valueChanged, turn, [this, view](const QVariant& value) {
        mAngle = value.toReal();
        if (view)
            view->update();
    });
    // The animation deletes itself when it stops, which clears this guarded pointer.
    mTurn = turn;
    turn->start(QAbstractAnimation::DeleteWhenStopped);
}

bool QvTriangleButtonCell::isTurning() const
{
    return mTurn && mTurn->state() == QAbstractAnimation::Running;
}

qreal QvTriangleButtonCell::triangleOpacity(const QvCellButton& button) const
{
    return button.isEnabled() ? 1.0 : 0.5;
}

QRectF QvTriangleButtonCell::triangleFrame(const QvCellButton& button) const
{
    const QSizeF size = mTriangle.deviceIndependentSize();
    return QRectF(kTriangleX, (button.height() - size.height()) / 2, size.width(), size.height());
}

QTransform QvTriangleButtonCell::triangleTransform(const QvCellButton& button) const
{
    // About the image's centre; Qt's y grows downwards, so a positive angle turns a
    // right-pointing triangle clockwise, to point down.
    const QRectF frame = triangleFrame(button);
    QTransform transform;
    // Points pass through these steps in reverse: centre to origin, turn, move into place. A 10 x
    // 10 image in a 30 high button has its centre at (20, 15), and at 90 degrees its tip (10, 5)
    // lands at (20, 20).
    transform.translate(frame.center().x(), frame.center().y());
    transform.rotate(mAngle);
    transform.translate(-frame.width() / 2, -frame.height() / 2);
    return transform;
}

void QvTriangleButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button)
{
    if (!mTriangle.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(triangleOpacity(button));
        // Combined with the painter's current transform instead of replacing it, so an offset
        // already set is kept.
        painter.setTransform(triangleTransform(button), true);
        painter.drawImage(QPointF(0, 0), mTriangle);
        painter.restore();
    }
    QvUI::drawTriangleButtonWithFrame(painter, frame, button.text(), drawFlags(button));
}
