#include "QvIBView.h"

#include "QvApplicationDelegate.h"
#include "QvUI.h"
#include "VynUtilsMethod.h"

#include <QFocusEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

QvIBView::QvIBView(QWidget* parent)
    : ImageBrowserView(parent)
{
}

void QvIBView::setShadowColor(quint32 rgb)
{
    mShadowColor = rgb;
    viewport()->update();
}

QRect QvIBView::topShadowRect() const
{
    return QRect(0, 0, viewportSize().width(), kShadowHeight);
}

QRect QvIBView::bottomShadowRect() const
{
    return QRect(0, viewportSize().height() - kShadowHeight, viewportSize().width(), kShadowHeight);
}

void QvIBView::drawOverlay(QPainter& painter, const QRect& viewportRect)
{
    ImageBrowserView::drawOverlay(painter, viewportRect);
    const QColor strong = QvUI::colorWithDeviceRGB(mShadowColor, 0.95);
    const QColor faint = QvUI::colorWithDeviceRGB(mShadowColor, 0.1);
    // The strong end lies on the outer edge, so the content fades into the background;
    // the ends sit on pixel centres, so the edge pixel is the strong colour itself.
    const QRect top = topShadowRect();
    QLinearGradient topGradient(QPointF(0, top.top() + 0.5), QPointF(0, top.bottom() + 0.5));
    topGradient.setColorAt(0, strong);
    topGradient.setColorAt(1, faint);
    painter.fillRect(top, topGradient);
    const QRect bottom = bottomShadowRect();
    QLinearGradient bottomGradient(QPointF(0, bottom.bottom() + 0.5), QPointF(0, bottom.top() + 0.5));
    bottomGradient.setColorAt(0, strong);
    bottomGradient.setColorAt(1, faint);
    painter.fillRect(bottom, bottomGradient);
}

QMenu* QvIBView::editMenu(const QWidget* window)
{
    if (!window)
        return nullptr;
    for (const QMenuBar* bar : window->findChildren<QMenuBar*>())
        for (QAction* action : bar->actions())
            if (action->menu() && VynUtilsMethod::viewTag(action) == kEditMenuTag)
                return action->menu();
    return nullptr;
}

// A pop-up menu taking the focus is not the browser losing it: the Edit menu opening
// from the menu bar must keep the browser's enabling.
void QvIBView::focusInEvent(QFocusEvent* event)
{
    ImageBrowserView::focusInEvent(event);
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (QMenu* menu = editMenu(window()))
        if (QvApplicationDelegate* delegate = QvApplicationDelegate::shared())
            delegate->menuWillOpen(menu);
}

void QvIBView::focusOutEvent(QFocusEvent* event)
{
    ImageBrowserView::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (QMenu* menu = editMenu(window()))
        menu->setProperty(kAutoenablesItemsProperty, true);
}
