/*
 * Delivers scanned files into a folder kept for each settings identifier, by moving or by copying
 * them. The whole state is one settings map: connect() takes it from the host, changes go into it
 * and are written back as a whole by save(), and disconnect() writes it once more. Calls that take
 * an identifier mostly turn it into a path with folderOfID() first and stop with ErrUnknownID on a
 * null string, so null and empty must not be mixed up. connect() has to come before the other
 * calls that use settings; otherwise the next save() hands the host a map without the earlier
 * entries.
 */
#include "Fetra2Folder.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

namespace {

const QString kDefaultFolderKey = QStringLiteral("DefaultFolder");
const QString kOutputsKey = QStringLiteral("Outputs");
const QString kFolderKey = QStringLiteral("Folder");

bool isWritableFolder(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isDir() && info.isWritable();
}

}  // namespace

Fetra2Folder::Fetra2Folder(VynPluginHostServices* host) : mHost(host) {}

void Fetra2Folder::connect()
{
    mSettings = mHost->pluginSettings();
}

void Fetra2Folder::disconnect()
{
    save();
}

void Fetra2Folder::save()
{
    mHost->setPluginSettings(mSettings);
}

QString Fetra2Folder::getName()
{
    return QStringLiteral("Fetra2Folder");
}

QString Fetra2Folder::getTitle()
{
    return QStringLiteral("Folder");
}

QString Fetra2Folder::getDescription()
{
    return QStringLiteral("Puts the scanned files into a folder chosen for each output.");
}

QString Fetra2Folder::getVersion()
{
    return QStringLiteral("1.0");
}

QString Fetra2Folder::getIcon()
{
    return mHost->bundlePath() + QStringLiteral("/Contents/Resources/icn_Fetra2Folder.png");
}

qint32 Fetra2Folder::isSupportedFileType(const QString& extension, bool* enabled)
{
    // The match is exact and case-sensitive, without a dot: "pdf" is supported, "PDF" and ".pdf"
    // are not. The answer goes to *enabled, while the return value is NoErr either way.
    static const QStringList types{QStringLiteral("pdf"), QStringLiteral("tiff"), QStringLiteral("jpg"),
                                   QStringLiteral("png")};
    *enabled = types.contains(extension);
    return NoErr;
}

QString Fetra2Folder::defaultFolder() const
{
    // A missing entry and an empty one both fall back to the user's documents folder.
    const QString folder = mSettings.value(kDefaultFolderKey).toString();
    return folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : folder;
}

QString Fetra2Folder::folderOfID(const QString& settingsID) const
{
    const QVariantMap outputs = mSettings.value(kOutputsKey).toMap();
    if (settingsID.isEmpty() || !outputs.contains(settingsID))
        return QString();
    // An entry with an empty path still counts as known and follows the default folder of the
    // moment, whereas the null above marks an unknown identifier.
    const QString folder = outputs.value(settingsID).toMap().value(kFolderKey).toString();
    return folder.isEmpty() ? defaultFolder() : folder;
}

void Fetra2Folder::setFolderOfID(const QString& settingsID, const QString& folder)
{
    // toMap() gives a copy, so the changed map has to be put back before saving. insert() replaces
    // the whole entry of an identifier that already exists.
    QVariantMap outputs = mSettings.value(kOutputsKey).toMap();
    outputs.insert(settingsID, QVariantMap{{kFolderKey, folder}});
    mSettings.insert(kOutputsKey, outputs);
    save();
}

qint32 Fetra2Folder::createID(QString* newID)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The path itself is stored, so a later change of the default folder does not move this
    // output.
    setFolderOfID(id, defaultFolder());
    *newID = id;
    return NoErr;
}

qint32 Fetra2Folder::copyID(const QString& settingsID, QString* to)
{
    const QString folder = folderOfID(settingsID);
    if (folder.isNull())
        return ErrUnknownID;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    setFolderOfID(id, folder);
    *to = id;
    return NoErr;
}

qint32 Fetra2Folder::deleteID(const QString& settingsID)
{
    QVariantMap outputs = mSettings.value(kOutputsKey).toMap();
    // remove() returns the number of entries removed; 0 means an unknown identifier, and nothing
    // is saved.
    if (!outputs.remove(settingsID))
        return ErrUnknownID;
    mSettings.insert(kOutputsKey, outputs);
    save();
    return NoErr;
}

QString Fetra2Folder::chooseFolder(QWidget* parentWindow, const QString& title, const QString& start) const
{
    return QFileDialog::getExistingDirectory(parentWindow, title, start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

qint32 Fetra2Folder::showSettingWithID(const QString& settingsID, QWidget* parentWindow)
{
    const QString folder = folderOfID(settingsID);
    if (folder.isNull())
        return ErrUnknownID;
    const QString chosen = chooseFolder(parentWindow, QStringLiteral("Folder for the scanned files"), folder);
    // Cancelling the dialog gives an empty string, which keeps the old folder and still counts as
    // NoErr.
    if (!chosen.isEmpty())
        setFolderOfID(settingsID, chosen);
    return NoErr;
}

qint32 Fetra2Folder::showSettingSummaryWithID(const QString& settingsID, QString* summary)
{
    const QString folder = folderOfID(settingsID);
    if (folder.isNull())
        return ErrUnknownID;
    *summary = QStringLiteral("Folder: ") + QDir::toNativeSeparators(folder);
    return NoErr;
}

qint32 Fetra2Folder::showCommonSettingWithParentWindow(QWidget* parentWindow)
{
    const QString chosen =
        chooseFolder(parentWindow, QStringLiteral("Folder for new outputs"), defaultFolder());
    if (!chosen.isEmpty()) {
        mSettings.insert(kDefaultFolderKey, chosen);
        save();
    }
    return NoErr;
}

qint32 Fetra2Folder::isSupportLinkButton(const QString& settingsID, bool* enabled)
{
    const QString folder = folderOfID(settingsID);
    if (folder.isNull())
        return ErrUnknownID;
    *enabled = QFileInfo(folder).isDir();
    return NoErr;
}

qint32 Fetra2Folder::copyLinkLable(const QString& settingsID, QString* label)
{
    const QString folder = folderOfID(settingsID);
    if (folder.isNull())
        return ErrUnknownID;
    // fileName() is empty for a path that ends in a slash: "/home/user/Scans" gives "Open Scans",
    // but "/" gives "Open /".
    const QString name = QFileInfo(folder).fileName();
    *label = QStringLiteral("Open ") + (name.isEmpty() ? QDir::toNativeSeparators(folder) : name);
    return NoErr;
}

qint32 Fetra2Folder::clickedLinkLabel(const QString& settingsID)
{
    const QString folder = folderOfID(settingsID);
    if (folder.isNull())
        return ErrUnknownID;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    return NoErr;
}

QString Fetra2Folder::freeTargetPath(const QString& folder, const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName();
    // The name is split at its last dot, so "scan.v2.pdf" is followed by "scan.v2 (2).pdf";
    // without a suffix the number simply goes at the end.
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1; n <= 9999; ++n) {
        const QString name = n == 1 ? fileName : base + QStringLiteral(" (%1)").arg(n) + suffix;
        const QString path = folder + QLatin1Char('/') + name;
        // exists() follows links and says false for one whose target is gone, so the link test
        // keeps such a name from being taken as free.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return path;
    }
    return QString();
}

qint32 Fetra2Folder::executeOperationWithID(const QString& settingsID, const QStringList& fileList, bool fileDelete,
                                            QWidget* parentWindow)
{
    Q_UNUSED(parentWindow);
    const QString folder = folderOfID(settingsID);
    if (folder.isNull())
        return ErrUnknownID;
    // Tested before the loop, so that a missing folder is reported as ErrNoFolder with no file
    // touched.
    if (!isWritableFolder(folder))
        return ErrNoFolder;
    for (const QString& file : fileList) {
        // The name is looked up right before the file is placed, so two files called "a.pdf" in
        // one list end up as "a.pdf" and "a (2).pdf".
        const QString target = freeTargetPath(folder, QFileInfo(file).fileName());
        // QFile refuses a target that exists, by rename and by copy; across file systems
        // its rename copies and removes the source only after the whole copy.
        const bool done = !target.isNull() && (fileDelete ? QFile::rename(file, target) : QFile::copy(file, target));
        if (!done)
            return ErrFileFailed;
    }
    return NoErr;
}

VYN_DECLARE_PLUGIN(Fetra2Folder)
