// Stateless application utilities: the temporary page-folder tree, file-name checks, the
// single-instance test, bundle and Info look-ups, archiving, moves, and view/size helpers.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace desktopopener {
struct Failure;
}

class InstanceGuard;
class QObject;
class QWidget;

class VynUtilsMethod {
public:
    VynUtilsMethod() = delete;

    // ---- Temporary folder tree (null strings mean none) ----
    // This user's own temporary folder, $TMPDIR (or /tmp)/"vynalis-<uid>": made with mode
    // 0700 when missing. Anything else that holds the name (a link, a file, another user's
    // folder, one that others may write to) is set aside under a new name beside it, never
    // followed, and a fresh folder made; where it cannot be moved (another user's, in a
    // folder where only owners may rename) a folder of ours "vynalis-<uid>-XXXXXX" serves.
    // Null only when no folder can be had at all.
    static QString userTmpFolderPath();
    // This running copy's own folder inside userTmpFolderPath(), "copy-<pid>-XXXXXX": made
    // at the first call and held locked while the process lives, so that other copies
    // leave it alone. Everything the copy keeps for a while goes in it. Null when it
    // cannot be made.
    static QString copyTmpFolderPath();
    // Removes from userTmpFolderPath() everything no running copy holds: the folders of
    // copies that ended without tidying up (a kill, a crash) and whatever else lies
    // there. This copy's own folder goes too when isOwnIncluded (at quit).
    static void removeDisusedTmpFolders(bool isOwnIncluded);
    // The tree's root, "Vyn_<QVDeviceName>_Tmp" inside copyTmpFolderPath().
    static QString tmpImageFolderPath();
    static bool createTmpFolder();
    static void removeTmpFolder();
    static QString createAndTmpImgFolderPath();
    static QString createAndDstImgFolderPath();
    static QString createAndMultiFolderPath();
    // Path formats with one "%d" for the page number, to fill with QString::asprintf.
    static QString tmpBaseImageFilePathFormat();
    static QString tmpDstImageFilePathFormat();
    static bool checkAndMakeTargetDirectory(const QString& path);
    static void removeMultiFolder();
    // Why the page folder of the tree cannot be had now, for a message: the folder (the
    // first level of the tree that is not there, or the one that could not take it) and
    // the cause, as error user information (ErrorDetail.h); none when nothing is seen.
    static QVariantMap tmpFolderFailureInfo();

    // ---- File names and strings ----
    static bool isValidNameInString(const QString& name);
    static bool isHeadCharDotInString(const QString& name);
    // Without leading and trailing spaces and tabs; none for an empty string.
    static std::optional<QString> deleteSpaceHeadAndTail(const QString& str);

    enum SearchOption : unsigned {
        CaseInsensitiveSearch = 1,
        AnchoredSearch = 8,
        BackwardsSearch = 4,
    };
    struct Range {
        qsizetype location = 0;  // -1 when not found
        qsizetype length = 0;    // 0 when not found
    };
    // The first character of chkStr that is one of chars (searched by the options).
    static Range rangeOfCharInStrByOption(const QString& chars, const QString& chkStr, unsigned option);
    // str without the first occurrence of part; none when part does not occur.
    static std::optional<QString> deleteString(const QString& str, const QString& intoString);
    static qint64 maxDigNumForFileWrite(qint64 digits);

    // ---- Processes and bundles ----
    // Another installed copy (other executable path, same bundle identifier) of the
    // application or of its agent is running.
    static bool isAppLaunched();
    // The executable of that running copy; empty when there is none.
    static QString runningOtherInstalledCopy();
    // Every process of those other copies.
    struct OtherCopy {
        qint64 pid = 0;
        QString executablePath;  // canonical
        QString folder;          // the copy's application bundle (its executable outside one)
        bool isAgent = false;    // the copy's agent, not its application
    };
    static QList<OtherCopy> runningOtherInstalledCopies();
    // The per-user guard against a second start of the same copy: the guard when this
    // process is the first (its activationRequested asks to come forward), or null after
    // handing over to the running one, which the caller then leaves by ending with 0.
    // holderSilent: set when null came because the running copy never took the hand-over;
    // unreachable: where and why, "FOLDER (CAUSE)", when null came because no socket can
    // reach the running copy, else empty.
    // Needs the application object; claim it before anything touches the temporary tree.
    static std::unique_ptr<InstanceGuard> claimSingleInstance(bool* holderSilent = nullptr,
                                                              QString* unreachable = nullptr);
    static QString targetAppPath();
    static bool isLaunchedApp(const QString& bundlePath);
    static QString installedPluginPath();
    // Names ending in ".plugin" in the plug-ins folder, sorted so that positions are stable.
    static QStringList pluginNameList();
    static QString appName();
    static QVariant objectFromInfoDict(const QString& key);
    static QString currentLocaleStr();
    static bool isEqualToLocaleStr(const QString& localeStr);
    static QString uuidString();
    // Opens a folder in the desktop's file manager by file URL; nothing when path is not a
    // folder. When nothing could show it, notOpened runs later on the main loop with the
    // reason, unless context has gone by then.
    static void openLinkPath(const QString& path, QObject* context = nullptr,
                             std::function<void(const desktopopener::Failure&)> notOpened = {});

    // ---- Files and archives ----
    // Moves a file without ever replacing one at the destination, across file systems too;
    // the source stays when anything fails, and error receives why (an errno).
    static bool enhancedMovePath(const QString& srcPath, const QString& toPath, int* error = nullptr);
    static std::optional<QByteArray> dataFromPath(const QString& path);
    static qint64 fileBytesByPath(const QString& path);
    static QIcon fileIcnImage(const QString& path);
    static QIcon defaultOSFolderIcnImage();
    static std::optional<QByteArray> encodeDictToData(const QVariant& dict);
    static std::optional<QVariant> decodeDataToDict(const QByteArray& data);

    // ---- Sizes and images ----
    static QSizeF sizeForPreviewFitImage(const QSizeF& size, const QSizeF& baseSize);
    static QSizeF resizeKeepRatio(const QSizeF& size, const QSizeF& baseSize);
    static QIcon imageForMenuIcon(const QIcon& image);
    // The text a menu item shows for a title: every "&" shows as itself, none marks a key.
    static QString menuItemText(const QString& title);
    static QImage remakeNewImage(const QImage& image);
    // An image file that settings name (an icon file, perhaps restored from a backup):
    // read only when it is a regular file within kMaxIconFileBytes and kMaxIconFileSide,
    // never blocking on a FIFO or device; a null image otherwise. isOtherFile tells a
    // regular file within the bound that holds no image at all (it may show its file icon).
    static QImage imageFromIconFile(const QString& path, bool* isOtherFile = nullptr);
    static constexpr qint64 kMaxIconFileBytes = 16 * 1024 * 1024;
    static constexpr int kMaxIconFileSide = 4096;
    static constexpr int kMaxIconFileAllocationMB = 128;

    // ---- Views (Qt coordinates: y down from the parent's top-left) ----
    // Every module tags widgets and menu items through these: the "tag" property.
    static void setViewTag(QObject* item, int tag);
    static int viewTag(const QObject* item);  // -1 when untagged
    static bool hasViewTag(const QObject* item);
    // The view itself or its first descendant (depth first) that carries the tag.
    static QWidget* itemInViewFromTag(QWidget* view, int targetTag);
    static void addViewInParentView(QWidget* parentView, QWidget* targetView);
    // The removed view has no parent afterwards: the caller owns it.
    static void removeViewInParentView(QWidget* parentView, QWidget* targetView);
    static bool isAddedView(QWidget* parentView, QWidget* targetView);
    static void addViewsInParentView(QWidget* parentView, const QList<QWidget*>& subViews);
    static void removeViewsInParentView(QWidget* parentView, const QList<QWidget*>& subViews);
    static void setHiddenForViews(const QList<QWidget*>& views, bool isHidden);
    static void setHiddenItem(QWidget* item, bool isHidden);
    static int lengthOfViews(const QList<QWidget*>& views, bool isHorizon);
    // Stacks the views top to bottom from the parent's top and gives the parent the height.
    static void layoutViews(const QList<QWidget*>& views, QWidget* parentView, int viewLength);
    static void addViewAndFitView(QWidget* view, QWidget* parentView);

    // ---- Text and colour ----
    static void setEnabledForText(bool enabled, QWidget* item);
    static QColor colorWithDeviceWithComp();
    static QColor colorWithDeviceWithComp(const std::array<qreal, 4>& comp);
    static int frameWidthFitString(const QString& str, const QFont& attrDic, qreal marginFrac);

    // One destination row of a 1-bit image (MSB first, rows of (w + 7) / 8 bytes):
    // direct 1 and 0 turn the image a quarter either way, 2 mirrors the row at srcPtr.
    static void rotate_Image1Bpp(uchar* dst, int dstLine, const uchar* srcPtr, int srcW, int srcH, int direct);
};
