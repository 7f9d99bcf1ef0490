/*
 * Sets the button's focus policy to none while it is excluded and puts the earlier policy back
 * afterwards.
 */
#include "QvToolButton.h"

QvToolButton::QvToolButton(QWidget* parent)
    : QvCellButton(parent)
{
}

void QvToolButton::setExcludeKeyViewLoop(bool exclude)
{
    if (exclude == mExcludeKeyViewLoop)
        return;
    // Reached only on a real change, so a repeated exclusion cannot overwrite the saved policy
    // with NoFocus.
    if (exclude)
        mIncludedFocusPolicy = focusPolicy();
    mExcludeKeyViewLoop = exclude;
    setFocusPolicy(exclude ? Qt::NoFocus : mIncludedFocusPolicy);
}

bool QvToolButton::canBecomeKeyView() const
{
    return !mExcludeKeyViewLoop && (focusPolicy() & Qt::TabFocus);
}
