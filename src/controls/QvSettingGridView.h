// One row of the setting popover: a label at the left, its control at the right, on the
// painter's setting-row background. A label that needs more lines grows the row once.
#pragma once

#include <QWidget>

class QvSettingGridView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDrawViewType = 13;

    explicit QvSettingGridView(QWidget* parent = nullptr);

    void performLayout();

protected:
    void paintEvent(QPaintEvent* event) override;
};
