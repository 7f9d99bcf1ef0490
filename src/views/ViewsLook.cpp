/*
 * Gives the views' widgets a shared font, colours and fitted sizes through static helpers that
 * keep no state. The fitting helpers fix a widget's size from the text it has at the call, so text
 * and font must be set first.
 */
#include "ViewsLook.h"

#include "QvCellButton.h"
#include "QvUI.h"

#include <QApplication>
#include <QLabel>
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
    // A font sized in pixels reports a point size of -1 and is left unscaled.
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

void ViewsLook::setTitleColorKind(QWidget* label, int kind)
{
    if (!label)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QvUI::controlTitleColor(kind));
    label->setPalette(palette);
}

void ViewsLook::fitLabel(QLabel* label)
{
    if (!label)
        return;
    QvUI::setBestWidth(label);
    label->setMaximumWidth(label->width());
    if (!label->wordWrap())
        label->setMinimumWidth(label->width());
}

void ViewsLook::fitButton(QvCellButton* button)
{
    // Without a cell, or a best size for its title, the button keeps its present size.
    if (!button || !button->cell() || !button->cell()->bestSize(button->text()))
        return;
    button->setBestWidth();
    button->setFixedSize(button->size());
}
