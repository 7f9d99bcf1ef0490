// The skinned alert: the plain alert's texts, buttons, keys and modal run in a borderless
// panel with the alert face, laid out as a centred column with its own icon by style. It
// announces its modal run with "kQvAlertRunModalNotification", itself as the object, so
// the controller dims behind it. In Qt the alert is its own window, so the panel of the
// alert and the alert are one object here.
#pragma once

#include "VynAlert.h"

#include <QPoint>

class QvFlatWindowContentView;

class QvAlert : public VynAlert {
    Q_OBJECT
public:
    explicit QvAlert(QWidget* parent = nullptr);

    int runModal() override;
    // Sizes the panel and places icon, texts and buttons; runModal does it first.
    void layoutAlertParts();

    // The icon of an alert style: a caution mark for warnings and information, an error
    // mark for errors, none otherwise.
    static QString iconNameForStyle(int alertStyle);
    static QFont messageFont();
    static QFont informativeFont();

    QvFlatWindowContentView* contentView() const { return mContentView; }
    bool isMovableByWindowBackground() const { return true; }

protected:
    QAbstractButton* makeButton(const QString& title) override;
    void placeButton(QAbstractButton* button) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QvFlatWindowContentView* mContentView;
    bool mIsShapedByMask = false;
    bool mIsDragging = false;
    QPoint mDragOffset;
};
