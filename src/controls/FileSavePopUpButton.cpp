#include "FileSavePopUpButton.h"

#include "Bundle.h"
#include "QV_Func.h"
#include "VynUtilsMethod.h"

#include <QPixmap>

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
        VynUtilsMethod::fileIcnImage(QV_Func::defaultPictureFolder()),
        VynUtilsMethod::fileIcnImage(QV_Func::defaultDocumentFolder()),
        VynUtilsMethod::fileIcnImage(QV_Func::defaultDesktopPath()),
        VynUtilsMethod::defaultOSFolderIcnImage(),
        QIcon(blank),
    };
    for (size_t i = 0; i < sFileSaveInfo.size(); ++i) {
        const QString key = QString::fromLatin1(sFileSaveInfo[i].key);
        // The custom folder's title stays empty until a folder is chosen.
        const QString title = key.isEmpty() ? QString() : VynLocalizedString(key);
        addItemWithTag(title, sFileSaveInfo[i].tag, VynUtilsMethod::imageForMenuIcon(icons[i]));
    }
}
