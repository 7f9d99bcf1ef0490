/*
 * Supplies the defaults of a button cell: no preferred size, nothing done on awake or a state
 * change, and draw flags read from the button's current state.
 */
#include "QvButtonCell.h"

#include "QvCellButton.h"

QvUIDrawFlags QvButtonCell::drawFlags(const QvCellButton& button) const
{
    return commonFlags(button);
}

std::optional<QSizeF> QvButtonCell::bestSize(const QString& title) const
{
    Q_UNUSED(title);
    return std::nullopt;
}

void QvButtonCell::awake(QvCellButton& button)
{
    Q_UNUSED(button);
}

void QvButtonCell::stateChanged(QvCellButton& button)
{
    Q_UNUSED(button);
}

bool QvButtonCell::isFocused(const QvCellButton& button)
{
    // Focus shows only in the active window.
    const QWidget* window = button.window();
    return window && window->isActiveWindow() && button.hasFocus();
}

QvUIDrawFlags QvButtonCell::commonFlags(const QvCellButton& button)
{
    // Qt's views are all y-down: the painters always draw their images upright.
    QvUIDrawFlags flags = QvUIDraw::Flipped;
    // The states add up: a pressed button with focus carries Flipped, Pressed and Focused.
    if (button.isDown())
        flags |= QvUIDraw::Pressed;
    if (!button.isEnabled())
        flags |= QvUIDraw::Disabled;
    if (isFocused(button))
        flags |= QvUIDraw::Focused;
    return flags;
}
