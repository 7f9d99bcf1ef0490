#include "QvUI.h"

#include <QLabel>
#include <QPainter>

// Placeholder bodies: the painters are filled in with their tables.

const char* const QvUI::sButtonImages[kButtonImageRows][kButtonImageSlots] = {};
const quint32 QvUI::sScrollerAttribute[3][8] = {};
const quint32 QvUI::sSliderAttribute[2][8] = {};
const quint32 QvUI::sPushButtonAttribute[4][12] = {};
const StQvUIParts QvUI::sUI_ImageParts[14] = {};

void QvUI::setImageLookup(ImageLookup) {}
QImage QvUI::namedImage(const QString&) { return QImage(); }
void QvUI::loadUIImageParts(const StQvUIParts*, int) {}
void QvUI::loadDefaultUIImageParts() {}
QvUIImageRef QvUI::imagePartsAtTag(int) { return nullptr; }
void QvUI::setupSpinnerImage() {}
QColor QvUI::controlTitleColor(int) { return Qt::black; }
QColor QvUI::colorWithDeviceRGB(quint32 rgb) { return colorWithDeviceRGB(rgb, 1.0); }
QColor QvUI::colorWithDeviceRGB(quint32 rgb, qreal alpha)
{
    return QColor::fromRgbF(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}
void QvUI::setBestWidth(QLabel*) {}
void QvUI::drawRectForView(QPainter&, const QRectF&, int) {}
void QvUI::drawAlertContentView(QPainter&, const QRectF&) {}
void QvUI::drawPanelContentView(QPainter&, const QRectF&) {}
void QvUI::drawColoredPushButtonWithFrame(QPainter&, const QRectF&, const QString&, QvUIDrawFlags) {}
void QvUI::drawArrowButtonWithFrame(QPainter&, const QRectF&, const QString&, QvUIDrawFlags) {}
void QvUI::drawMenuButtonWithFrame(QPainter&, const QRectF&, const QString&, QvUIDrawFlags) {}
void QvUI::drawRoundedButtonWithFrame(QPainter&, const QRectF&, QvUIDrawFlags) {}
void QvUI::drawImageButtonWithFrame(QPainter&, const QRectF&, QvUIDrawFlags) {}
void QvUI::drawPreviewButtonWithFrame(QPainter&, const QRectF&, const QImage&, QvUIDrawFlags) {}
void QvUI::drawTriangleButtonWithFrame(QPainter&, const QRectF&, const QString&, QvUIDrawFlags) {}
void QvUI::drawScrollerWithFrame(QPainter&, const QRectF&, quint32, QvUIDrawFlags) {}
void QvUI::drawSliderKnobWithFrame(QPainter&, const QRectF&, QvUIDrawFlags) {}
void QvUI::drawSliderBarWithFrame(QPainter&, const QRectF&, QvUIDrawFlags) {}
void QvUI::drawSegmentWithFrame(QPainter&, const QRectF&, const QString&, QvUIDrawFlags) {}
void QvUI::drawSettingTitleWithFrame(QPainter&, const QRectF&, const QString&, bool) {}
QSizeF QvUI::calcBestArrowButtonSizeWithTitle(const QString&) { return QSizeF(34, 29); }
QSizeF QvUI::calcColoredPushButtonButtonSizeWithTitle(const QString&, qreal minSize) { return QSizeF(qMax<qreal>(minSize, 10), 36); }
QSizeF QvUI::calcMenuButtonButtonSizeWithTitle(const QString&) { return QSizeF(72, 29); }
