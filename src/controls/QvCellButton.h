// A button drawn by its cell (QvButtonCell): the common base of the skinned buttons.
// Without a cell it draws nothing and fits nothing.
#pragma once

#include "QvButtonCell.h"

#include <QAbstractButton>

#include <memory>

class QvCellButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit QvCellButton(QWidget* parent = nullptr);
    ~QvCellButton() override;

    // The button owns its cell.
    void setCell(std::unique_ptr<QvButtonCell> cell);
    QvButtonCell* cell() const { return mCell.get(); }
    template <typename Cell>
    Cell* cellAs() const { return dynamic_cast<Cell*>(mCell.get()); }

    // Fits the button to its title by its cell's size: the right edge and the bottom stay
    // where they were. Buttons whose cell does not fit itself are left as they are.
    void setBestWidth();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The cell follows every change of state, also one made with the signals blocked.
    void checkStateSet() override;
    void nextCheckState() override;

private:
    std::unique_ptr<QvButtonCell> mCell;
};
