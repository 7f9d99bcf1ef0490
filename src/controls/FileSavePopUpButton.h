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

    // Shows an output's save folder: the custom row takes the custom folder's path and
    // is left out while that path is one of the named folders (a custom folder that is
    // the Desktop shows as the Desktop row) or while there is none and it is not chosen.
    void showSaveFolder(qint32 saveType, const QString& customPath);
    // The named folders' icons as the folders are now: a folder made after the menu
    // was built gets its own icon, one that is not there yet the plain folder icon.
    void updateFolderIcons();

    void showPopup() override;
};
