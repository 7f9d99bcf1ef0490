// A job preset on the top screen drawn plainly as a button: the job's icon with its
// title below, cut with an ellipsis when too long (the whole title is the tool tip).
#pragma once

#include <QAbstractButton>
#include <QImage>

class JobPanelButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 170;
    static constexpr int kHeight = 124;
    static constexpr int kIconSide = 72;

    explicit JobPanelButton(QWidget* parent = nullptr);

    void setPanelIcon(const QImage& icon);
    // The title as drawn at the button's width.
    QString displayedTitle() const;

    QSize sizeHint() const override { return QSize(kWidth, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage mIcon;
};
