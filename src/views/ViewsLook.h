// The plain look the views share until the flat skin draws them: one font family and
// the screens' background.
#pragma once

#include <QColor>
#include <QFont>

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
};
