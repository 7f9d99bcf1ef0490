/*
 * Parks files that could not reach their folder and moves them on later. keep fills a new folder
 * of its own below keptRoot and writes a manifest with the destination and file names; that
 * manifest is what makes the folder count as a delivery for the other functions. deliverAll reads
 * it back, works out the destination afresh and moves the files, so a delivery that succeeds only
 * in part is taken up again by a later call. The state is all on disk, and an empty marker file
 * records that the user has been told.
 */
#include "KeptDeliveries.h"

#include "VynOutputCntlr.h"

#include <ErrorDetail.h>
#include <SafeFileOps.h>
#include <VynUtilsMethod.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace keptdeliveries {
namespace {

const QString kManifest = QStringLiteral("delivery.json");
const QString kTold = QStringLiteral("told");
const QString kSaveTypeKey = QStringLiteral("saveType");
const QString kSavePathKey = QStringLiteral("fileSavePath");
const QString kFilesKey = QStringLiteral("files");
// Names tried for a file whose own name is taken in its folder.
constexpr int kMaxNumbers = 10000;

// Sees a symbolic link itself, so a link whose target is missing still counts as a taken name.
bool existsNoFollow(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Answers an empty object for a missing or malformed manifest, and reads at most 1 MiB (1 << 20
// bytes).
QJsonObject manifestOf(const QString& kept)
{
    QFile f(kept + QLatin1Char('/') + kManifest);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(f.read(1 << 20)).object();
}

// Only plain names of files in the kept folder: the manifest is ours, but it lies on disk.
QStringList fileNamesOf(const QJsonObject& manifest)
{
    QStringList names;
    for (const QJsonValue& v : manifest.value(kFilesKey).toArray()) {
        const QString name = v.toString();
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
            && name != QLatin1String("..") && name != kManifest && name != kTold)
            names << name;
    }
    return names;
}

QStringList keptFolders()
{
    const QString root = keptRoot();
    QStringList folders;
    // A folder without the final manifest is passed over, which includes one whose manifest exists
    // only under its temporary name.
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        if (QFile::exists(root + QLatin1Char('/') + name + QLatin1Char('/') + kManifest))
            folders << root + QLatin1Char('/') + name;
    return folders;
}

// A free name for name in folder: itself, else with a number before the extension.
QString freeTarget(const QString& folder, const QString& name)
{
    const QString first = folder + QLatin1Char('/') + name;
    if (!existsNoFollow(first))
        return first;
    // The dot must not lead the name: a taken scan.pdf becomes scan_001.pdf, but .scan becomes
    // .scan_001. Numbers run to 9999, growing past three digits when needed, and a null string
    // means none was free.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n < kMaxNumbers; ++n) {
        const QString next = QStringLiteral("%1/%2_%3%4").arg(folder, base).arg(n, 3, 10, QLatin1Char('0')).arg(extension);
        if (!existsNoFollow(next))
            return next;
    }
    return QString();
}

}  // namespace

QString keptRoot()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data) + QLatin1Char('/') + VynUtilsMethod::appName() + QStringLiteral("/Undelivered");
}

QString keep(const QStringList& files, const QStringList& names, qint32 saveType, const QString& fileSavePath,
             QString* error)
{
    const auto failed = [error](int e) {
        if (error)
            *error = errordetail::causeOfErrno(e);
        return QString();
    };
    const QString root = keptRoot();
    if (!QDir().mkpath(root))
        return failed(errno ? errno : EACCES);
    const QString kept = root + QLatin1Char('/') + VynUtilsMethod::uuidString();
    // mkdir fails on a name that exists, so two deliveries cannot share a folder, and mode 0700
    // keeps the pages to their owner.
    if (::mkdir(QFile::encodeName(kept).constData(), 0700) != 0)
        return failed(errno);
    QJsonArray keptNames;
    int lastError = 0;
    for (int i = 0; i < files.size(); ++i) {
        if (!existsNoFollow(files.at(i)))
            continue;
        // value answers an empty string past the end of names, and the file's own name then stands
        // in, as it does for a name that holds a slash or equals the manifest or the marker.
        QString name = names.value(i);
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == kManifest || name == kTold)
            name = QFileInfo(files.at(i)).fileName();
        // Two files of one delivery may be meant for one name: the folder numbers them anyway.
        if (keptNames.contains(name))
            name = QStringLiteral("%1-%2").arg(i + 1).arg(name);
        // A failed move does not stop the others; its cause reaches the caller only when no file
        // was kept.
        int e = 0;
        if (VynUtilsMethod::enhancedMovePath(files.at(i), kept + QLatin1Char('/') + name, &e))
            keptNames.append(name);
        else
            lastError = e ? e : EIO;
    }
    if (keptNames.isEmpty()) {
        ::rmdir(QFile::encodeName(kept).constData());
        return failed(lastError ? lastError : ENOENT);
    }
    const QJsonObject manifest{{kSaveTypeKey, saveType}, {kSavePathKey, fileSavePath}, {kFilesKey, keptNames}};
    // Written whole before it counts: a manifest cut short would leave the files unclaimed.
    const QString path = kept + QLatin1Char('/') + kManifest;
    QFile f(path + QStringLiteral(".new"));
    const QByteArray bytes = QJsonDocument(manifest).toJson();
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush() || ::fsync(f.handle()) != 0) {
        const int e = errno ? errno : EIO;
        f.close();
        f.remove();
        // The files are there all the same: said, so that they are not lost.
        if (error)
            *error = errordetail::causeOfErrno(e);
        return kept;
    }
    f.close();
    // keptFolders looks for the final name alone, so this rename is what makes the delivery
    // visible, and only after its bytes were synced.
    if (::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) != 0 && error)
        *error = errordetail::causeOfErrno(errno);
    return kept;
}

QStringList untoldFolders()
{
    QStringList untold;
    for (const QString& kept : keptFolders())
        if (!QFile::exists(kept + QLatin1Char('/') + kTold))
            untold << kept;
    return untold;
}

void markTold(const QString& kept)
{
    // The file stays empty, since only its existence is looked at.
    QFile f(kept + QLatin1Char('/') + kTold);
    if (f.open(QIODevice::WriteOnly))
        f.close();
}

QString destinationOf(const QString& kept)
{
    const QJsonObject manifest = manifestOf(kept);
    return VynOutputCntlr::namedDestinationFolder(manifest.value(kSaveTypeKey).toInt(),
                                                  manifest.value(kSavePathKey).toString());
}

bool isAnyKept()
{
    return !keptFolders().isEmpty();
}

QList<Undelivered> deliverAll(const std::function<void(const QString&)>& at)
{
    QList<Undelivered> left;
    for (const QString& kept : keptFolders()) {
        const QJsonObject manifest = manifestOf(kept);
        const qint32 saveType = manifest.value(kSaveTypeKey).toInt();
        const QString savePath = manifest.value(kSavePathKey).toString();
        // namedDestinationFolder only builds the name, while destinationFolder looks at the disk
        // and may wait there, so the listener hears the name first.
        if (at)
            at(VynOutputCntlr::namedDestinationFolder(saveType, savePath));
        const QString folder = VynOutputCntlr::destinationFolder(saveType, savePath);
        QString cause;
        if (folder.isEmpty()) {
            cause = errordetail::causeOfFolder(savePath);
            if (cause.isEmpty())
                cause = QString::fromLatin1(errordetail::kCauseMissing);
        }
        // The folder found can differ from the one named, as when a standard folder is missing and
        // the pictures folder takes its place.
        if (at && !folder.isEmpty())
            at(folder);
        bool isAllGone = !folder.isEmpty();
        for (const QString& name : fileNamesOf(manifest)) {
            const QString file = kept + QLatin1Char('/') + name;
            // A file no longer in the kept folder is skipped without counting as a failure, so an
            // earlier partial delivery can be completed.
            if (folder.isEmpty() || !existsNoFollow(file))
                continue;
            const QString target = freeTarget(folder, name);
            int e = 0;
            if (target.isEmpty() || !VynUtilsMethod::enhancedMovePath(file, target, &e)) {
                isAllGone = false;
                cause = target.isEmpty() ? QString::fromLatin1(errordetail::kCauseNameTaken)
                                         : errordetail::causeOfErrno(e ? e : EIO);
            }
        }
        if (isAllGone) {
            safefs::removeTree(kept, keptRoot());
            continue;
        }
        // A delivery already told of stays on disk and is tried again at the next call, but is
        // left out of the answer.
        if (!QFile::exists(kept + QLatin1Char('/') + kTold))
            left << Undelivered{kept, folder.isEmpty() ? VynOutputCntlr::namedDestinationFolder(saveType, savePath) : folder,
                                cause};
    }
    return left;
}

}  // namespace keptdeliveries
