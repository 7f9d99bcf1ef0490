// The skinned base of the application's image browsers: fading strips at the top and
// bottom edges, and the Edit menu handed to the controller while the browser has focus.
#pragma once

#include "ImageBrowserView.h"

class QMenu;

class QvIBView : public ImageBrowserView {
    Q_OBJECT
public:
    static constexpr int kShadowHeight = 6;
    static constexpr int kEditMenuTag = 200;
    // The Edit menu's property that says its items are enabled by validation again,
    // rather than as the controller set them for the focused browser.
    static constexpr char kAutoenablesItemsProperty[] = "autoenablesItems";

    explicit QvIBView(QWidget* parent = nullptr);

    quint32 shadowColor() const { return mShadowColor; }
    void setShadowColor(quint32 rgb);
    // In viewport coordinates; they follow every size change at once.
    QRect topShadowRect() const;
    QRect bottomShadowRect() const;

    // The submenu of the window's menu-bar item tagged 200, or null.
    static QMenu* editMenu(const QWidget* window);

protected:
    void drawOverlay(QPainter& painter, const QRect& viewportRect) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    quint32 mShadowColor = 0;
};
