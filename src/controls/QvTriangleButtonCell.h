// A disclosure button: the title painted by the painter, and the triangle
// "btn_expandor.png" (pointing right) turning a quarter turn to point down when on.
#pragma once

#include "QvButtonCell.h"

#include <QImage>
#include <QPointer>
#include <QTransform>
#include <QVariantAnimation>

class QvTriangleButtonCell : public QvButtonCell {
public:
    static constexpr qreal kTriangleX = 15.0;
    static constexpr int kTurnDurationMs = 250;

    QvTriangleButtonCell();
    ~QvTriangleButtonCell() override;

    QvUIDrawFlags drawFlags(const QvCellButton& button) const override;
    void drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button) override;
    void awake(QvCellButton& button) override;
    void stateChanged(QvCellButton& button) override;

    // Degrees clockwise on screen: 0 off, 90 on (the turn is animated).
    qreal triangleAngle() const { return mAngle; }
    qreal triangleOpacity(const QvCellButton& button) const;
    QRectF triangleFrame(const QvCellButton& button) const;
    // Maps the image's own coordinates to the button's.
    QTransform triangleTransform(const QvCellButton& button) const;
    bool isTurning() const;

private:
    static qreal targetAngle(const QvCellButton& button);

    QImage mTriangle;
    qreal mAngle = 0.0;
    QPointer<QVariantAnimation> mTurn;
};
