/*
 * Computes the alert's frames from the measured sizes alone. The panel width comes first, then the
 * height as the sum of the column's parts, then the column from the top down and the button row.
 * Positions are worked out y-up and turned into y-down rectangles as they are stored.
 */
#include "QvAlertLayout.h"

#include "QvUI.h"

#include <algorithm>
#include <cmath>

namespace {

int rowWidth(const QList<int>& widths)
{
    // Narrow buttons count as 120 wide. Three of 130 give 390 plus two gaps of 3, 396, and so a
    // panel of 436.
    int total = 0;
    for (int w : widths)
        total += std::max(w, QvAlertLayout::kMinButtonWidth);
    return widths.isEmpty() ? 0 : total + QvAlertLayout::kButtonGap * int(widths.size() - 1);
}

}  // namespace

int QvAlertLayout::panelWidth(const QList<int>& buttonWidths)
{
    return std::max(kPanelWidth, rowWidth(buttonWidths) + 2 * kRowSideMargin);
}

QvAlertLayout::Result QvAlertLayout::layout(const Input& given)
{
    Input in = given;
    for (QSize* s : {&in.icon, &in.message, &in.informative})
        *s = s->expandedTo(QSize(0, 0));
    Result r;
    const int W = panelWidth(in.buttonWidths);
    // Without buttons the negative height cancels the bottom margin, so the row adds nothing.
    r.width = W;
    // The heights of the column: a missing part still leaves its gap.
    const int buttonHeight = in.buttonWidths.isEmpty() ? -kButtonBottom : kButtonHeight;
    // The 16 is the icon's top margin plus one text gap. Icon 64, message 18 and informative 17
    // high, with buttons, give 34 + 20 + 67 + 43 = 164.
    const int H = (in.message.height() + 16) + (in.informative.height() + kTextGap) + (in.icon.height() + kTextGap)
        + (buttonHeight + kButtonBottom);
    r.height = H;

    // The column is laid out y-up from the panel's bottom, as the row is; converted once.
    const QRectF icon((W - in.icon.width()) / 2, H - in.icon.height() - kIconTopMargin, in.icon.width(), in.icon.height());
    r.icon = yUpRect(icon, H).toRect();
    auto textFrame = [W](const QSize& size, qreal above) {
        const int w = std::min(size.width() + kTextExtraWidth, W - 2 * kTextSideMargin);
        return QRectF((W - w) / 2, above - size.height() - kTextGap, w, size.height());
    };
    const QRectF message = textFrame(in.message, icon.y());
    r.message = yUpRect(message, H).toRect();
    r.informative = yUpRect(textFrame(in.informative, message.y()), H).toRect();

    // Right to left from the first button, then the row centred.
    QList<int> xs;
    int x = 8;
    int leftmost = 65535;
    int rightmost = 0;
    for (int i = 0; i < in.buttonWidths.size(); ++i) {
        const int w = std::max(in.buttonWidths.at(i), kMinButtonWidth);
        // The starting 5 is arbitrary, as leftmost is subtracted later. Two buttons of 120 get x
        // -115 and -238, a row 243 wide; in a 420 panel the offset is 89, which puts them at 212
        // and 89.
        x = i == 0 ? 5 - w : x - (w + kButtonGap);
        xs << x;
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x + w);
    }
    const int offset = int(std::ceil((W - (rightmost - leftmost)) / 2.0));
    for (int i = 0; i < in.buttonWidths.size(); ++i) {
        const int w = std::max(in.buttonWidths.at(i), kMinButtonWidth);
        r.buttons << yUpRect(QRectF(xs.at(i) - leftmost + offset, kButtonBottom, w, kButtonHeight), H).toRect();
    }
    return r;
}
