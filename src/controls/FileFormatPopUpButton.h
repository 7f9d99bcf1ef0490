// The pop-up of the file formats (FileFormatType) of an output preset. Besides the full
// menu it keeps one reduced menu per plug-in that takes only some formats, and shows the
// one of the plug-in of the preset shown.
#pragma once

#include "QvPopUpButton.h"

#include <QPair>

#include <array>
#include <optional>

class FileFormatPopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    struct Row {
        const char* key;
        const char* image;
        qint32 tag;
    };
    static const std::array<Row, 4> sFileFormatInfo;
    static const QString FileFormatBaseMenuKey;  // "FileFormatBaseMenuKey"

    using QvPopUpButton::QvPopUpButton;
    // Builds the four items and keeps them as the base menu, the first entry.
    void awakeFromNib() override;

    // Keeps a menu for the plug-in with only the formats it lists, in base order; none
    // listed leaves it empty. The first menu kept for a plug-in is the one it shows.
    void addOtherMenu(const std::optional<QList<qint32>>& fileFormatTypes, const QString& pluginID);
    // Shows the plug-in's menu; a null or empty identifier the base menu; an identifier
    // without a menu leaves the shown one.
    void changeMenuByPluginID(const QString& pluginID);
    // Forgets the plug-in's menu, showing the base menu first when it is the one shown.
    void removeMenuByPluginID(const QString& pluginID);

    // The identifiers with a menu, the base key first, in the order they came.
    QStringList menuKeys() const;
    QString shownMenuKey() const { return mShownKey; }

private:
    int indexOfMenuKey(const QString& key) const;

    QList<QPair<QString, QvPopUpMenu>> mMenuArray;
    QString mShownKey;
};
