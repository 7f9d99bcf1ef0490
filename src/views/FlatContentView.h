// The content of a flat window drawn plainly: the panel face, dragging the window by its
// background, the window's alpha following the mouse, and every mouse movement reported
// as "MouseMovedInFlatWindowContentViewDidChange" with the view as object.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class FlatContentView : public QWidget {
    Q_OBJECT
public:
    static const QString MouseMovedInFlatWindowContentViewDidChange;

    explicit FlatContentView(QWidget* parent = nullptr);

    // When on, entering or moving over the view makes a flat window opaque and leaving
    // it returns the window to its base alpha.
    bool isChangeAlpha() const { return mIsChangeAlpha; }
    void setIsChangeAlpha(bool isChangeAlpha) { mIsChangeAlpha = isChangeAlpha; }

protected:
    void childEvent(QChildEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void mouseDidMove(bool isInside);

    bool mIsChangeAlpha = false;
    bool mIsDragging = false;
    QPoint mDragOffset;
};
