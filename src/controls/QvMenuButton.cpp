/*
 * Splits one button into a menu strip at the right and an ordinary push area. A press in the strip
 * opens the menu and sets a flag that makes the matching release end here; other presses and
 * releases go to QvButton. The arrow keys open the menu without that flag.
 */
#include "QvMenuButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <utility>

QvMenuButton::QvMenuButton(QWidget* parent)
    : QvButton(parent)
    , mBtnMenu(std::make_unique<QMenu>())
{
    // popup() returns at once, so the pressed look set in showBtnMenu() is undone only when the
    // menu hides.
    connect(mBtnMenu.get(), &QMenu::aboutToHide, this, [this] { setDown(false); });
}

QvMenuButton::~QvMenuButton() = default;

QRect QvMenuButton::menuPartRect() const
{
    return QRect(width() - kMenuPartWidth, 0, kMenuPartWidth, height());
}

QPoint QvMenuButton::btnMenuPosition() const
{
    const int menuWidth = mBtnMenu->sizeHint().width();
    // For a button 120 wide and 24 high and a menu 150 wide, the local point is (-30, 29), which
    // puts the menu's right edge at 120.
    return mapToGlobal(QPoint(width() - menuWidth, height() + kMenuGap));
}

void QvMenuButton::showBtnMenu()
{
    setDown(true);
    mBtnMenu->popup(btnMenuPosition());
}

void QvMenuButton::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled() && event->button() == Qt::LeftButton && menuPartRect().contains(event->position().toPoint())) {
        event->accept();
        mIsMenuPress = true;
        showBtnMenu();
        return;
    }
    QvButton::mousePressEvent(event);
}

void QvMenuButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The press that opened the menu is no click of the button.
    if (std::exchange(mIsMenuPress, false)) {
        event->accept();
        return;
    }
    QvButton::mouseReleaseEvent(event);
}

void QvMenuButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second click is a plain press wherever it lands.
    QvButton::mousePressEvent(event);
}

void QvMenuButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        event->accept();
        showBtnMenu();
        return;
    }
    QvButton::keyPressEvent(event);
}
