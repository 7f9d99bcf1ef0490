#include "FileIO.h"

#include "ErrorDetail.h"
#include "FileMode.h"
#include "LocalNames.h"
#include "UniqueFd.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {
namespace {

bool writeAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        len -= size_t(n);
    }
    return true;
}

// The file that writing to path changes: a link is followed to the name it gives, even
// when nothing is there yet.
QString writtenThrough(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.absoluteFilePath();
}

// A new empty file beside target, under a hidden name of its own, made by us alone.
int createBeside(const QByteArray& target, QByteArray* name)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = target.left(slash + 1);
    // Room for the dot and the letters within a file name's 255 bytes.
    const QByteArray base = target.mid(slash + 1).left(200);
    for (int attempt = 0; attempt < 64; ++attempt) {
        QByteArray candidate = folder + '.' + base + '.';
        for (int i = 0; i < 6; ++i)
            candidate += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *name = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, ReadFault* fault, QString* error)
{
    const auto refuse = [fault, error](ReadFault why, const QString& words) -> std::optional<QByteArray> {
        if (fault)
            *fault = why;
        if (error)
            *error = words;
        return std::nullopt;
    };
    if (path.isEmpty())
        return refuse(ReadFault::Missing, errordetail::systemWords(ENOENT));
    const QByteArray p = QFile::encodeName(path);
    // Looked at before it is opened: opening a device may do something by itself.
    struct stat st;
    if (::stat(p.constData(), &st) != 0)
        return refuse(errno == ENOENT ? ReadFault::Missing : ReadFault::Failed, errordetail::systemWords(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(ReadFault::NotRegular, QStringLiteral("not a regular file"));
    // Without blocking, should a pipe have taken the file's place since.
    UniqueFd fd(::open(p.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.fd < 0)
        return refuse(errno == ENOENT ? ReadFault::Missing : ReadFault::Failed, errordetail::systemWords(errno));
    if (::fstat(fd.fd, &st) != 0)
        return refuse(ReadFault::Failed, errordetail::systemWords(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(ReadFault::NotRegular, QStringLiteral("not a regular file"));
    const auto tooLarge = [&] {
        return refuse(ReadFault::TooLarge, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    };
    if (st.st_size > maxBytes)
        return tooLarge();
    // The size may change while it is read: one byte past the bound tells a longer file.
    QByteArray bytes(qsizetype(qMin<qint64>(qMax<qint64>(st.st_size, 0), maxBytes) + 1), Qt::Uninitialized);
    qint64 have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > maxBytes)
                return tooLarge();
            bytes.resize(qsizetype(qMin<qint64>(have * 2 + 4096, maxBytes + 1)));
        }
        const ssize_t n = ::read(fd.fd, bytes.data() + have, size_t(bytes.size() - have));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return refuse(ReadFault::Failed, errordetail::systemWords(errno));
        }
        if (n == 0)
            break;
        have += n;
    }
    if (have > maxBytes)
        return tooLarge();
    bytes.truncate(qsizetype(have));
    if (fault)
        *fault = ReadFault::None;
    return bytes;
}

bool replaceFile(const QString& path, const QByteArray& bytes, QString* error)
{
    // Which step failed matters to nobody who reads the message; why it failed does.
    const auto failWith = [error](const QString& cause) {
        if (error)
            *error = cause;
        return false;
    };
    const auto fail = [&failWith](int e) { return failWith(errordetail::causeOfErrno(e)); };
    if (!localnames::unheldFolderOf(path).isEmpty())
        return failWith(QString::fromLatin1(errordetail::kCauseNameNotHeld));
    const QByteArray target = QFile::encodeName(writtenThrough(path));
    // The rename puts a regular file in the place of whatever the name holds: only a regular
    // file, or nothing yet, may be there. A device, a pipe or a socket belongs to others.
    const auto refusal = [&target](struct stat* st, bool* exists) -> QString {
        *exists = ::lstat(target.constData(), st) == 0;
        if (!*exists)
            return errno == ENOENT ? QString() : errordetail::causeOfErrno(errno);
        if (S_ISREG(st->st_mode))
            return QString();
        if (S_ISDIR(st->st_mode))
            return errordetail::causeOfErrno(EISDIR);
        if (S_ISLNK(st->st_mode))  // more links in a row than are followed
            return errordetail::systemWords(ELOOP);
        return QString::fromLatin1(errordetail::kCauseNotRegularFile);
    };
    struct stat old;
    bool hasOld = false;
    if (const QString why = refusal(&old, &hasOld); !why.isEmpty())
        return failWith(why);

    QByteArray tmpName;
    UniqueFd fd(createBeside(target, &tmpName));
    if (fd.fd < 0)
        return fail(errno);
    const auto failAndClean = [&](int e) {
        ::unlink(tmpName.constData());
        return fail(e);
    };
    if (hasOld && !filemode::setMode(fd.fd, old.st_mode & 07777))
        return failAndClean(errno);
    // Each step is checked: a full disk may show at the write, at the sync or at the close.
    if (!writeAll(fd.fd, bytes.constData(), size_t(bytes.size())))
        return failAndClean(errno);
    if (::fdatasync(fd.fd) != 0)
        return failAndClean(errno);
    if (!fd.close())
        return failAndClean(errno);
    // Looked at again at the last moment: the write may have taken long enough for
    // something else to be put there.
    struct stat now;
    bool hasNow = false;
    if (const QString why = refusal(&now, &hasNow); !why.isEmpty()) {
        ::unlink(tmpName.constData());
        return failWith(why);
    }
    // Where nothing was there, nothing put there since is replaced: the name is taken only
    // while it is free. A file system that cannot say so is renamed onto as before.
    if (!hasNow) {
        if (::renameat2(AT_FDCWD, tmpName.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST) {
            if (const QString why = refusal(&now, &hasNow); !why.isEmpty()) {
                ::unlink(tmpName.constData());
                return failWith(why);
            }
        } else if (errno != EINVAL && errno != ENOSYS) {
            return failAndClean(errno);
        }
    }
    if (::rename(tmpName.constData(), target.constData()) != 0)
        return failAndClean(errno);
    return true;
}

}  // namespace fileio
