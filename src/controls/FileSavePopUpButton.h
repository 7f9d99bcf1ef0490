// The pop-up of the save folders (SaveType) of an output preset: the user's Pictures,
// Documents and Desktop folders, the custom folder (titled with its path once chosen)
// and the action that lets the user choose one.
#pragma once

#include "QvPopUpButton.h"

#include <array>

class FileSavePopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    static const std::array<QvPopUpRow, 5> sFileSaveInfo;
    static constexpr qint32 kCustomFolderTag = 3;
    static constexpr qint32 kChooseFolderTag = 4;  // an action, never stored as a code

    using QvPopUpButton::QvPopUpButton;
    void awakeFromNib() override;
};
