// A skinned button that knows when the mouse is over it (its image cell then shows the
// roll-over image) and shows its cell's tool tip.
#pragma once

#include "QvCellButton.h"

#include <QPointer>

class QvButton : public QvCellButton {
    Q_OBJECT
public:
    explicit QvButton(QWidget* parent = nullptr);

    bool isRollOverState() const { return mIsRollOverState; }
    void setIsRollOverState(bool isRollOverState);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void watchAncestors();

    bool mIsRollOverState = false;
    QList<QPointer<QWidget>> mWatchedAncestors;
};
