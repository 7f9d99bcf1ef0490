/*
 * Hands its text and rounded flag to QvUI for painting and repaints when the flag is set; QLabel's
 * own drawing is not used.
 */
#include "QvTitleTextFieldCell.h"

#include "QvUI.h"

#include <QPainter>

QvTitleTextFieldCell::QvTitleTextFieldCell(QWidget* parent)
    : QLabel(parent)
{
}

void QvTitleTextFieldCell::setIsRounded(bool isRounded)
{
    mIsRounded = isRounded;
    update();
}

void QvTitleTextFieldCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QvUI::drawSettingTitleWithFrame(painter, rect(), text(), mIsRounded);
}
