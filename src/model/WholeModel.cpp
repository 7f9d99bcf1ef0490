/*
 * Keeps a preset's title and icon settings, converts them to and from dictionary keys, and turns
 * an icon name or path into an image. Loading fills a fresh record through readFrom, and saving
 * goes through writeTo into the caller's dictionary or the user defaults. The strings are guarded
 * by mLock. The icon lookup is static and uses no record state: it tries the bundle, then the
 * file's own picture, then the workspace icon.
 */
#include "WholeModel.h"

#include <Bundle.h>
#include <PlistValue.h>
#include <UserDefaults.h>
#include <VynUtilsMethod.h>

#include <QFileInfo>
#include <QIcon>
#include <QPixmap>

const QString WholeModel::IconPathKey = QStringLiteral("Whole_IconPathKey");
const QString WholeModel::AlternateIconPathKey = QStringLiteral("Whole_AlternateIconPathKey");
const QString WholeModel::UseAlternateIconKey = QStringLiteral("Whole_UseAlternateIconKey");
const QString WholeModel::TitleKey = QStringLiteral("Whole_TitleKey");
const QString WholeModel::PanelUseCountKey = QStringLiteral("Whole_PanelUseCountKey");

WholeModel::WholeModel() = default;

std::shared_ptr<WholeModel> WholeModel::copyWithZone() const
{
    auto copy = std::make_shared<WholeModel>();
    {
        // Locking the source is enough, since no other thread can see the new record yet. The lock
        // keeps the three strings from being replaced halfway through the copy.
        std::lock_guard<std::mutex> guard(mLock);
        copy->mIconPath = mIconPath;
        copy->mAlternateIconPath = mAlternateIconPath;
        copy->mTitle = mTitle;
    }
    copy->mUseAlternateIcon = mUseAlternateIcon;
    return copy;
}

std::shared_ptr<WholeModel> WholeModel::initWithWholeModelDict(const QVariantMap* dict)
{
    auto model = std::make_shared<WholeModel>();
    model->readFrom(dict ? *dict : UserDefaults::standard().dictionaryRepresentation());
    return model;
}

void WholeModel::readFrom(const QVariantMap& dict)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Passing the current value as the fallback is what lets a missing key keep the initial value.
    mIconPath = plist::readString(dict, IconPathKey, mIconPath);
    mAlternateIconPath = plist::readString(dict, AlternateIconPathKey, mAlternateIconPath);
    mUseAlternateIcon = plist::readBool(dict, UseAlternateIconKey, mUseAlternateIcon);
    mTitle = plist::readString(dict, TitleKey, mTitle);
    mPanelUseCount = static_cast<qint32>(plist::readInt(dict, PanelUseCountKey, mPanelUseCount));
}

void WholeModel::writeTo(QVariantMap& dict) const
{
    // A null string would be an invalid value in the store: absent strings go out empty.
    auto text = [](const QString& s) { return QVariant(s.isNull() ? QStringLiteral("") : s); };
    // One lock spans the inserts, so the saved strings belong to the same moment. The public
    // string accessors take this mutex too and must not be called from here.
    std::lock_guard<std::mutex> guard(mLock);
    dict.insert(IconPathKey, text(mIconPath));
    dict.insert(AlternateIconPathKey, text(mAlternateIconPath));
    dict.insert(UseAlternateIconKey, plist::boolValue(mUseAlternateIcon));
    dict.insert(TitleKey, text(mTitle));
    dict.insert(PanelUseCountKey, plist::intValue(mPanelUseCount));
}

void WholeModel::saveWholeModel(QVariantMap* dict) const
{
    // The keys are merged into the caller's dictionary: entries under other keys stay, which lets
    // the owning preset store its own fields beside them.
    if (dict) {
        writeTo(*dict);
        return;
    }
    QVariantMap values;
    writeTo(values);
    UserDefaults::standard().setObjects(values);
}

namespace {

// The workspace icon at its largest size, as an image that worker threads may copy.
QImage imageOfIcon(const QIcon& icon)
{
    if (icon.isNull())
        return QImage();
    // 128 x 128 is the least size asked for, and a listed size replaces it just when its area is
    // larger. With 32 x 32 and 512 x 512 listed, 1024 pixels lose against 16384 and 262144 win, so
    // 512 x 512 is requested.
    QSize size(128, 128);
    for (const QSize& s : icon.availableSizes()) {
        if (s.width() * s.height() > size.width() * size.height())
            size = s;
    }
    return icon.pixmap(size).toImage();
}

}  // namespace

QImage WholeModel::namedImage(const QString& name)
{
    // A slash marks a file path, which is left to the later steps of iconImageWithPath.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QImage();
    // Bundle images are drawn as PNG files; the name's own extension (".icns", ".png")
    // only says what kind of image the name stood for.
    QString base = name;
    // Just the last extension is cut: "icn_C300.icns" has its dot at 8 and becomes "icn_C300". A
    // dot at position 0 is kept, since cutting there would leave an empty name.
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        base.truncate(dot);
    const QString path = Bundle::main().pathForResource(base, QStringLiteral("png"));
    if (path.isEmpty())
        return QImage();
    return QImage(path);
}

QImage WholeModel::iconImageWithPath(const QString& path)
{
    if (path.isEmpty())
        return QImage();
    // The bundle goes first, so a bare name that matches a resource wins over a file of that name.
    // A name the bundle lacks falls through and is tried as a path.
    QImage image = namedImage(path);
    if (!image.isNull())
        return image;
    // Starts as false so that the test below refuses the workspace icon unless the reader reports
    // a file without a picture or the path is a folder.
    bool isOtherFile = false;
    image = VynUtilsMethod::imageFromIconFile(path, &isOtherFile);
    if (!image.isNull())
        return image;
    // Only folders and files that hold no picture get the workspace's icon; a refused
    // picture, a FIFO or a device gets none, and the caller's default icon stands for it.
    if (!isOtherFile && !QFileInfo(path).isDir())
        return QImage();
    return imageOfIcon(VynUtilsMethod::fileIcnImage(path));
}

QString WholeModel::iconPath() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mIconPath;
}

void WholeModel::setIconPath(const QString& path)
{
    std::lock_guard<std::mutex> guard(mLock);
    mIconPath = path;
}

QString WholeModel::alternateIconPath() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mAlternateIconPath;
}

void WholeModel::setAlternateIconPath(const QString& path)
{
    std::lock_guard<std::mutex> guard(mLock);
    mAlternateIconPath = path;
}

QString WholeModel::title() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mTitle;
}

void WholeModel::setTitle(const QString& title)
{
    std::lock_guard<std::mutex> guard(mLock);
    mTitle = title;
}
