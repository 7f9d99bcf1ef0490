// The content of a flat window or a skinned alert: the panel face (style 0) or the alert
// face (style 1); every mouse movement over it is posted as
// "MouseMovedInFlatWindowContentViewDidChange", and a panel's window may follow the mouse
// with its alpha.
#pragma once

#include <QString>
#include <QWidget>

class QvFlatWindowContentView : public QWidget {
    Q_OBJECT
public:
    static const QString MouseMovedInFlatWindowContentViewDidChange;
    enum Style { PanelStyle = 0, AlertStyle = 1 };

    explicit QvFlatWindowContentView(QWidget* parent = nullptr);

    int style() const { return mStyle; }
    void setStyle(int style);
    bool isChangeAlpha() const { return mIsChangeAlpha; }
    void setIsChangeAlpha(bool isChangeAlpha) { mIsChangeAlpha = isChangeAlpha; }

protected:
    void childEvent(QChildEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void mouseDidMove(bool isInside);

    int mStyle = PanelStyle;
    bool mIsChangeAlpha = false;
};
