// The look the views share: one font family, the colours of the panel face, and the
// flat skin's title colours and fitting for the screens' labels and buttons.
#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QvCellButton;
class QWidget;

class ViewsLook {
public:
    ViewsLook() = delete;

    // DejaVu Sans at the application's point size (a known family, so text widths and
    // the layouts fitted to them are the same everywhere).
    static QFont baseFont();
    static QFont boldFont(qreal scale = 1.0);
    static void applyBaseFont(QWidget* widget);

    static QColor screenBackgroundColor();

    // The label draws its text in the skin's title colour of that kind.
    static void setTitleColorKind(QWidget* label, int kind);
    // Fitted to the text as the skin fits a label, and kept so by the layouts: never
    // wider than that; a label that wraps may still be narrower.
    static void fitLabel(QLabel* label);
    // Fitted to the title by the button's cell (never below the cell's minimum) and kept
    // at that size by the layouts.
    static void fitButton(QvCellButton* button);
};
