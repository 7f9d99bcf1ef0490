// The title strip of a setting group, drawn by the painter, optionally with rounded ends.
#pragma once

#include <QLabel>

class QvTitleTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit QvTitleTextFieldCell(QWidget* parent = nullptr);

    bool isRounded() const { return mIsRounded; }
    void setIsRounded(bool isRounded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool mIsRounded = false;
};
