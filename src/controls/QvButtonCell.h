// What a skinned button looks like: a cell turns the button's state into the painter's
// flag word and hands frame, title or image and the word to one painter of QvUI. The
// button (QvCellButton) only holds the cell and its own behaviour.
#pragma once

#include "QvUI.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;
class QvCellButton;

class QvButtonCell {
public:
    virtual ~QvButtonCell() = default;

    // The word for one drawing pass of the button.
    virtual QvUIDrawFlags drawFlags(const QvCellButton& button) const;
    virtual void drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button) = 0;

    // The size that fits the title, for the kinds that fit themselves; none for others.
    virtual std::optional<QSizeF> bestSize(const QString& title) const;
    virtual QString toolTipString() const { return QString(); }

    // The cell was given to a button, or the button's state changed.
    virtual void awake(QvCellButton& button);
    virtual void stateChanged(QvCellButton& button);

protected:
    // Flipped, pressed, disabled and focused: the bits every cell sets. The cells draw no
    // focus ring of their own: the painters mark the focus in the skin's orange.
    static QvUIDrawFlags commonFlags(const QvCellButton& button);
    static bool isFocused(const QvCellButton& button);
};
