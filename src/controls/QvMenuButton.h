// A skinned new-item button with a drop-down menu: a click in its right 34 points, or
// the up or down arrow key, opens the menu; a click elsewhere is the button's action.
#pragma once

#include "QvButton.h"

#include <QMenu>

#include <memory>

class QvMenuButton : public QvButton {
    Q_OBJECT
public:
    static constexpr int kMenuPartWidth = 34;
    static constexpr int kMenuGap = 5;

    explicit QvMenuButton(QWidget* parent = nullptr);
    ~QvMenuButton() override;

    // Filled by the application controller.
    QMenu* btnMenu() const { return mBtnMenu.get(); }

    QRect menuPartRect() const;
    // Where the menu opens, in screen coordinates (logical, as Qt places windows): its
    // right edge on the button's, its top 5 points below the button.
    QPoint btnMenuPosition() const;
    void showBtnMenu();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<QMenu> mBtnMenu;
    bool mIsMenuPress = false;
};
