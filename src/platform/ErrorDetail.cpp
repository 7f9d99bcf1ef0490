/*
 * Turns failures into text for the user in two stages. First an errno or a check of the folder
 * becomes a cause string, either a localization key or the system's own words, and info(),
 * scannerInfo() and withDelivered() put such facts into a map. Later detailText() reads the map
 * back into lines, and messageText() sets them below the localized message. Both stages share the
 * map keys, and empty strings mean that nothing is known.
 */
#include "ErrorDetail.h"

#include "Bundle.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace errordetail {
namespace {

// The text of a localized line with one "%1" filled; the value is never read as a format.
QString line(const char* key, const QString& value)
{
    const QString format = VynLocalizedString(QString::fromLatin1(key));
    // A format without a placeholder, such as a key that has no translation, still shows the
    // value: it is appended after a space.
    return format.contains(QLatin1String("%1")) ? format.arg(value) : format + QLatin1Char(' ') + value;
}

}  // namespace

QVariantMap info(const QString& folder, const QString& cause)
{
    QVariantMap map;
    if (!folder.isEmpty())
        map.insert(QString::fromLatin1(kFolderKey), folder);
    if (!cause.isEmpty())
        map.insert(QString::fromLatin1(kCauseKey), cause);
    return map;
}

QVariantMap scannerInfo(const QString& scanner)
{
    QVariantMap map;
    if (!scanner.isEmpty())
        map.insert(QString::fromLatin1(kScannerKey), scanner);
    return map;
}

QVariantMap withDelivered(const QVariantMap& info, int delivered, int total, const QString& folder)
{
    // Without a delivered file or its folder there is nothing to add, and the map goes back
    // unchanged.
    if (delivered <= 0 || folder.isEmpty())
        return info;
    QVariantMap map = info;
    map.insert(QString::fromLatin1(kDeliveredCountKey), qint64(delivered));
    // The total never falls below the delivered count: 3 delivered of a stated 2 is stored as 3 of
    // 3.
    map.insert(QString::fromLatin1(kFileCountKey), qint64(std::max(total, delivered)));
    map.insert(QString::fromLatin1(kDeliveredFolderKey), folder);
    return map;
}

// Gives a cause key for the errors known here and the system's words for the rest; 0 gives an
// empty string, which info() leaves out.
QString causeOfErrno(int error)
{
    switch (error) {
    case 0: return QString();
    case ENOSPC:
    case EDQUOT: return QString::fromLatin1(kCauseDiskFull);
    case EFBIG: return QString::fromLatin1(kCauseFileTooLarge);
    case EROFS: return QString::fromLatin1(kCauseReadOnly);
    case EACCES:
    case EPERM: return QString::fromLatin1(kCauseNoPermission);
    case ENOENT: return QString::fromLatin1(kCauseMissing);
    case ENOTDIR: return QString::fromLatin1(kCauseNotFolder);
    case EEXIST:
    case EISDIR: return QString::fromLatin1(kCauseNameTaken);
    case ELOOP: return QString::fromLatin1(kCauseLink);
    case ENAMETOOLONG: return QString::fromLatin1(kCauseNameTooLong);
    case EIO: return QString::fromLatin1(kCauseIOError);
    default: return systemWords(error);
    }
}

// Separate from causeOfErrno() because the same number means something else when starting a
// program: ENOENT can come from a script whose interpreter is missing.
QString causeOfNoStart(int error)
{
    switch (error) {
    case 0: return QString();
    // The program's file is there: what is missing is what runs it.
    case ENOENT:
    case ELIBACC: return QString::fromLatin1(kCauseProgramPartMissing);
    case ENOEXEC:
    case ELIBBAD: return QString::fromLatin1(kCauseNotAProgram);
    case EACCES:
    case EPERM: return QString::fromLatin1(kCauseNotAllowedToRun);
    default: return systemWords(error);
    }
}

QString causeText(const QString& cause)
{
    // Our causes are keys; anything else is already in words.
    return cause.startsWith(QLatin1String("ErrCause_")) ? VynLocalizedString(cause) : cause;
}

QString systemWords(int error)
{
    // Converted at once, since a later strerror() call may overwrite the text it returned.
    return QString::fromLocal8Bit(std::strerror(error));
}

// Looks for the first obstacle to creating files in the folder: its existence and type, then a
// read-only file system, permissions and free space. Space counts as used up when no blocks, or no
// file entries, are left for unprivileged users.
QString causeOfFolder(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    const QByteArray p = QFile::encodeName(folder);
    struct stat st;
    // lstat() looks at the link itself, so a link whose target is missing is not reported as a
    // missing folder.
    if (::lstat(p.constData(), &st) != 0)
        return causeOfErrno(errno);
    // For a link, stat() also refills st with the target's data, so the folder test below judges
    // the target.
    if (S_ISLNK(st.st_mode) && ::stat(p.constData(), &st) != 0)
        return QString::fromLatin1(kCauseLink);  // a link to nothing
    if (!S_ISDIR(st.st_mode))
        return QString::fromLatin1(kCauseNotFolder);
    struct statvfs fs;
    // If this fails, the read-only and free space tests are skipped, but access() can still report
    // EROFS.
    const bool haveFs = ::statvfs(p.constData(), &fs) == 0;
    if (haveFs && (fs.f_flag & ST_RDONLY))
        return QString::fromLatin1(kCauseReadOnly);
    // Creating a file in a folder takes both write and search permission.
    if (::access(p.constData(), W_OK | X_OK) != 0)
        return causeOfErrno(errno);
    // A file system without blocks (such as /proc) is not full, it just holds no files.
    if (haveFs && fs.f_blocks > 0 && (fs.f_bavail == 0 || (fs.f_files > 0 && fs.f_favail == 0)))
        return QString::fromLatin1(kCauseDiskFull);
    // None of the checks found an obstacle; the cause stays unknown.
    return QString();
}

QString detailText(const QVariantMap& userInfo)
{
    QStringList lines;
    const QVariant scanner = userInfo.value(QString::fromLatin1(kScannerKey));
    // Values of another type are skipped rather than converted.
    if (scanner.typeId() == QMetaType::QString && !scanner.toString().isEmpty())
        lines << line("ErrDetail_Scanner", scanner.toString());
    const QVariant folder = userInfo.value(QString::fromLatin1(kFolderKey));
    if (folder.typeId() == QMetaType::QString && !folder.toString().isEmpty())
        lines << line("ErrDetail_Folder", folder.toString());
    const QVariant cause = userInfo.value(QString::fromLatin1(kCauseKey));
    if (cause.typeId() == QMetaType::QString && !cause.toString().isEmpty())
        lines << line("ErrDetail_Cause", causeText(cause.toString()));
    const qint64 delivered = userInfo.value(QString::fromLatin1(kDeliveredCountKey)).toLongLong();
    const QString deliveredFolder = userInfo.value(QString::fromLatin1(kDeliveredFolderKey)).toString();
    if (delivered > 0 && !deliveredFolder.isEmpty()) {
        // A map without a file count reads as 0, so 3 delivered files then show as 3 of 3.
        const qint64 total = std::max(delivered, userInfo.value(QString::fromLatin1(kFileCountKey)).toLongLong());
        // One pass over the format: a folder holding "%2" stays as it is.
        lines << VynLocalizedString(QStringLiteral("ErrDetail_Delivered"))
                     .arg(QString::number(delivered), QString::number(total), deliveredFolder);
    }
    return lines.join(QLatin1Char('\n'));
}

QString messageText(const QString& key, const QVariantMap& userInfo)
{
    const QString text = VynLocalizedString(key);
    const QString detail = detailText(userInfo);
    // Without details the message stands alone, with no trailing blank line.
    return detail.isEmpty() ? text : text + QStringLiteral("\n\n") + detail;
}

}  // namespace errordetail
