#include "FileSavePopUpButton.h"

#include "Bundle.h"
#include "QV_Func.h"
#include "VynUtilsMethod.h"

#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QPixmap>

namespace {

// The folders of the named rows, in tag order 0, 1, 2.
QStringList namedFolders()
{
    return {QV_Func::defaultPictureFolder(), QV_Func::defaultDocumentFolder(), QV_Func::defaultDesktopPath()};
}

// One spelling per folder: links resolved where the folder is there, the path cleaned
// where it is not.
QString comparableFolder(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

QIcon folderIcon(const QString& path)
{
    const QIcon own = VynUtilsMethod::fileIcnImage(path);
    return VynUtilsMethod::imageForMenuIcon(own.isNull() ? VynUtilsMethod::defaultOSFolderIcnImage() : own);
}

}  // namespace

const std::array<QvPopUpRow, 5> FileSavePopUpButton::sFileSaveInfo = {{
    {"FileSave_Picture", 0},
    {"FileSave_Document", 1},
    {"FileSave_Desktop", 2},
    {"", kCustomFolderTag},
    {"FileSave_Action", kChooseFolderTag},
}};

void FileSavePopUpButton::awakeFromNib()
{
    clear();
    QPixmap blank(kMenuIconSize, kMenuIconSize);
    blank.fill(Qt::transparent);
    const QIcon icons[] = {
        QIcon(), QIcon(), QIcon(),  // the named folders', below
        VynUtilsMethod::defaultOSFolderIcnImage(),
        QIcon(blank),
    };
    for (size_t i = 0; i < sFileSaveInfo.size(); ++i) {
        const QString key = QString::fromLatin1(sFileSaveInfo[i].key);
        // The custom folder's title stays empty until a folder is chosen.
        const QString title = key.isEmpty() ? QString() : VynLocalizedString(key);
        addItemWithTag(title, sFileSaveInfo[i].tag, VynUtilsMethod::imageForMenuIcon(icons[i]));
    }
    updateFolderIcons();
}

void FileSavePopUpButton::updateFolderIcons()
{
    const QStringList folders = namedFolders();
    for (int tag = 0; tag < folders.size(); ++tag)
        changeItemWithTag(tag, QString(), folderIcon(folders.at(tag)));
}

void FileSavePopUpButton::showSaveFolder(qint32 saveType, const QString& customPath)
{
    const int custom = indexOfItemWithTag(kCustomFolderTag);
    if (custom < 0)
        return;
    setItemText(custom, customPath);
    const QString folder = comparableFolder(customPath);
    const QStringList named = namedFolders();
    qint32 sameAs = -1;
    for (int tag = 0; tag < named.size() && sameAs < 0 && !folder.isEmpty(); ++tag)
        if (comparableFolder(named.at(tag)) == folder)
            sameAs = tag;
    const bool isShown = sameAs < 0 && (!customPath.isEmpty() || saveType == kCustomFolderTag);
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setRowHidden(custom, !isShown);
    // Disabled as well, so that the keys pass over it like the list does.
    setEnabledItemWithTag(isShown, kCustomFolderTag);
    updateFolderIcons();
    selectItemWithTag(saveType == kCustomFolderTag && sameAs >= 0 ? sameAs : saveType);
}

void FileSavePopUpButton::showPopup()
{
    updateFolderIcons();
    QvPopUpButton::showPopup();
}
