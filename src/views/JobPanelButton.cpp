/*
 * Paints a fixed-size button, an icon above a one-line title, leaving the frame and focus mark to
 * the current style and click handling to QAbstractButton. Each paint works from the widget's
 * present state, so setting the icon only stores it and asks for a repaint.
 */
#include "JobPanelButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {
constexpr int kPadding = 10;
}

JobPanelButton::JobPanelButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void JobPanelButton::setPanelIcon(const QImage& icon)
{
    mIcon = icon;
    update();
}

QString JobPanelButton::displayedTitle() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, width() - 2 * kPadding);
}

void JobPanelButton::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    // initFrom() does not cover whether the button is held down, so that is added here.
    if (isDown())
        option.state |= QStyle::State_Sunken;
    else
        option.state |= QStyle::State_Raised;
    painter.drawPrimitive(QStyle::PE_PanelButtonCommand, option);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(4, 4, -4, -4);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }

    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect iconRect((width() - kIconSide) / 2, kPadding + 2, kIconSide, kIconSide);
    if (!mIcon.isNull()) {
        const QSize fitted = mIcon.size().scaled(iconRect.size(), Qt::KeepAspectRatio);
        // QRect::center() rounds down for an even side, which the + 1 makes up: the box spans 49
        // to 120, its centre is 84, and a 72-wide picture starts at 84 - 36 + 1 = 49.
        const QRect target(iconRect.center().x() - fitted.width() / 2 + 1,
                           iconRect.center().y() - fitted.height() / 2 + 1, fitted.width(), fitted.height());
        painter.drawImage(target, mIcon);
    }
    // From 89, 25 high: ends kPadding above the bottom edge.
    const QRect textRect(kPadding, iconRect.bottom() + 6, width() - 2 * kPadding, height() - iconRect.bottom() - 6 - kPadding);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, displayedTitle());
}
