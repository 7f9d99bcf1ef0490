#include "ViewsLook.h"

#include <QApplication>
#include <QWidget>

QFont ViewsLook::baseFont()
{
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("DejaVu Sans"));
    return font;
}

QFont ViewsLook::boldFont(qreal scale)
{
    QFont font = baseFont();
    font.setBold(true);
    if (scale != 1.0 && font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

void ViewsLook::applyBaseFont(QWidget* widget)
{
    if (widget)
        widget->setFont(baseFont());
}

QColor ViewsLook::screenBackgroundColor()
{
    return QColor(0xEC, 0xEC, 0xEC);
}
