/*
 * Keeps a list of menus keyed by plug-in identifier, the base menu first, and swaps one of them
 * into the pop-up. awakeFromNib has to run before the rest, since addOtherMenu filters the base
 * entry and does nothing without it. Adding a menu does not show it; that takes
 * changeMenuByPluginID, which removal also uses to fall back to the base menu.
 */
#include "FileFormatPopUpButton.h"

#include "Bundle.h"
#include "QvUI.h"
#include "VynUtilsMethod.h"

#include <QPixmap>

const std::array<FileFormatPopUpButton::Row, 4> FileFormatPopUpButton::sFileFormatInfo = {{
    {"FileFormat_PDF", "icn_pdf", 0},
    {"FileFormat_TIFF", "icn_tiff", 1},
    {"FileFormat_JPEG", "icn_jpeg", 2},
    {"FileFormat_PNG", "icn_png", 3},
}};

const QString FileFormatPopUpButton::FileFormatBaseMenuKey = QStringLiteral("FileFormatBaseMenuKey");

void FileFormatPopUpButton::awakeFromNib()
{
    clear();
    for (const Row& row : sFileFormatInfo) {
        const QImage image = QvUI::namedImage(QString::fromLatin1(row.image));
        // An image that is not found leaves the item without an icon; the item is still added.
        const QIcon icon = image.isNull() ? QIcon() : VynUtilsMethod::imageForMenuIcon(QIcon(QPixmap::fromImage(image)));
        addItemWithTag(VynLocalizedString(QString::fromLatin1(row.key)), row.tag, icon);
    }
    mMenuArray.clear();
    mMenuArray.append({FileFormatBaseMenuKey, menu()});
    mShownKey = FileFormatBaseMenuKey;
}

int FileFormatPopUpButton::indexOfMenuKey(const QString& key) const
{
    // The first match wins, so a second menu added under the same identifier is not reached until
    // the first is removed.
    for (int i = 0; i < mMenuArray.size(); ++i)
        if (mMenuArray.at(i).first == key)
            return i;
    return -1;
}

void FileFormatPopUpButton::addOtherMenu(const std::optional<QList<qint32>>& fileFormatTypes, const QString& pluginID)
{
    if (pluginID.isEmpty() || pluginID == FileFormatBaseMenuKey || mMenuArray.isEmpty()
        || mMenuArray.first().first != FileFormatBaseMenuKey)
        return;
    QvPopUpMenu reduced;
    // Walking the base menu sets the order: formats listed as 2, 0 still give tags 0, 2.
    for (const QvPopUpMenuItem& item : mMenuArray.first().second)
        if (fileFormatTypes && fileFormatTypes->contains(item.tag))
            reduced << item;
    mMenuArray.append({pluginID, reduced});
}

void FileFormatPopUpButton::changeMenuByPluginID(const QString& pluginID)
{
    const int index = indexOfMenuKey(pluginID.isEmpty() ? FileFormatBaseMenuKey : pluginID);
    if (index < 0)
        return;
    mShownKey = mMenuArray.at(index).first;
    setMenu(mMenuArray.at(index).second);
}

void FileFormatPopUpButton::removeMenuByPluginID(const QString& pluginID)
{
    if (pluginID == FileFormatBaseMenuKey)
        return;
    const int index = indexOfMenuKey(pluginID);
    if (index < 0)
        return;
    // Done while the entry is still in the list, so the shown key is not left naming a removed
    // menu.
    if (mShownKey == pluginID)
        changeMenuByPluginID(QString());
    mMenuArray.removeAt(index);
}

QStringList FileFormatPopUpButton::menuKeys() const
{
    QStringList keys;
    for (const auto& entry : mMenuArray)
        keys << entry.first;
    return keys;
}
