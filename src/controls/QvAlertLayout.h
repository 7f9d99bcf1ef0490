// Where the skinned alert puts its parts: a centred column of icon, message and
// informative text over a centred button row. Pure geometry, in the panel's y-down
// coordinates, from the sizes the texts and buttons ask for.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

struct QvAlertLayout {
    static constexpr int kMinButtonWidth = 120;
    static constexpr int kButtonGap = 3;
    static constexpr int kButtonBottom = 14;
    static constexpr int kButtonHeight = 29;
    static constexpr int kIconTopMargin = 13;
    static constexpr int kTextGap = 3;
    static constexpr int kTextExtraWidth = 6;
    static constexpr int kTextSideMargin = 3;
    static constexpr int kPanelWidth = 420;
    static constexpr int kRowSideMargin = 20;  // room beside a row wider than the panel

    // What is to be placed. A missing text or icon has an empty size; buttons are listed
    // in the alert's order (the first, the default, stands rightmost).
    struct Input {
        QSize icon;
        QSize message;      // as the text measured at the width it may take
        QSize informative;
        QList<int> buttonWidths;
    };
    struct Result {
        int width = 0;
        int height = 0;
        QRect icon;
        QRect message;
        QRect informative;
        QList<QRect> buttons;  // in the input's order
    };

    // The panel's width: 420, wider when the button row needs it.
    static int panelWidth(const QList<int>& buttonWidths);
    // The widest a text may be measured at, so that it keeps its margins.
    static int textWidthLimit(int panelWidth) { return panelWidth - 2 * kTextSideMargin - kTextExtraWidth; }
    static Result layout(const Input& in);
};
