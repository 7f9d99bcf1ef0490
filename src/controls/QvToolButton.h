// A skinned button that can be kept out of the keyboard's key-view loop (the preset
// panels' hover buttons). It never shows roll-over images.
#pragma once

#include "QvCellButton.h"

class QvToolButton : public QvCellButton {
    Q_OBJECT
public:
    explicit QvToolButton(QWidget* parent = nullptr);

    bool excludeKeyViewLoop() const { return mExcludeKeyViewLoop; }
    void setExcludeKeyViewLoop(bool exclude);
    bool canBecomeKeyView() const;

private:
    bool mExcludeKeyViewLoop = false;
    Qt::FocusPolicy mIncludedFocusPolicy = Qt::StrongFocus;
};
