/*
 * Makes the menu in two stages: awakeFromNib creates the file-output item and keeps that menu as
 * the base, and remakeMenuList goes back to the base and appends the plug-ins. The base therefore
 * has to be in place, from awakeFromNib or setBaseMenu, before the list is remade. A plug-in
 * item's tag is its index in the delegate's list, which need not be its position in the menu.
 */
#include "OutputTypePopUpButton.h"

#include "Bundle.h"
#include "QvApplicationDelegate.h"
#include "QvUI.h"
#include "VynUtilsMethod.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

namespace {

constexpr int kPluginInfoTitle = 1;
constexpr int kPluginInfoIconPath = 4;
constexpr qint64 kMaxIconFileBytes = 16 * 1024 * 1024;

QIcon menuIcon(const QImage& image)
{
    // The longer side is fitted and the proportions stay: with a side of 16, a 1024 x 512 image
    // becomes 16 x 8.
    const int side = QvPopUpButton::kMenuIconSize;
    return QIcon(QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// The image of an icon file, refusing what is missing, broken or too large to decode.
QImage iconFileImage(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > kMaxIconFileBytes)
        return QImage();
    QImageReader reader(path);
    // The size is asked for before read(), so a small file that declares huge dimensions is
    // refused without allocating its pixels. A format that can't tell its size in advance gives an
    // invalid QSize and is refused as well.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > OutputTypePopUpButton::kMaxIconSide
        || size.height() > OutputTypePopUpButton::kMaxIconSide)
        return QImage();
    return reader.read();
}

}  // namespace

void OutputTypePopUpButton::awakeFromNib()
{
    clear();
    const QImage folder = QvUI::namedImage(QStringLiteral("icn_folder"));
    addItemWithTag(VynLocalizedString(QStringLiteral("OutputType_ToFile")), kFileOutputTag,
                   folder.isNull() ? QIcon() : VynUtilsMethod::imageForMenuIcon(menuIcon(folder)));
    mBaseMenu = menu();
}

QIcon OutputTypePopUpButton::pluginIcon(const QString& iconPath)
{
    if (const QImage image = iconFileImage(iconPath); !image.isNull())
        return VynUtilsMethod::imageForMenuIcon(menuIcon(image));
    if (const QIcon fileIcon = VynUtilsMethod::fileIcnImage(iconPath); !fileIcon.isNull())
        return VynUtilsMethod::imageForMenuIcon(fileIcon);
    const QvUIImageRef plugin = QvUI::imagePartsAtTag(13);  // "icn_plugin"
    if (plugin && !plugin->isNull())
        return VynUtilsMethod::imageForMenuIcon(menuIcon(plugin->representations.first()));
    return QIcon();
}

void OutputTypePopUpButton::remakeMenuList(const QStringList& pluginIDs)
{
    setMenu(mBaseMenu);
    QvApplicationDelegate* delegate = QvApplicationDelegate::shared();
    for (const QString& pluginID : pluginIDs) {
        // The -1 for a missing delegate also protects the calls below, which use the pointer
        // without testing it.
        const int index = delegate ? delegate->indexOfPluginInfoListByPluginID(pluginID) : -1;
        // -1 is file output's code: a plug-in item must never read back as it.
        if (index < 0)
            continue;
        const QString title = delegate->valueForPluginIDWithType(pluginID, kPluginInfoTitle);
        const QIcon icon = pluginIcon(delegate->valueForPluginIDWithType(pluginID, kPluginInfoIconPath));
        addItemWithTag(title.isNull() ? QString() : title, index, icon);
    }
}
