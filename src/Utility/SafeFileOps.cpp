#include "SafeFileOps.h"

#include <ErrorDetail.h>
#include <FileMode.h>
#include <UniqueFd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace safefs {
namespace {

thread_local CopyCallWatch* tCopyCallWatch = nullptr;

// Marks the watched call under way for as long as it lives.
struct CopyCallMark {
    CopyCallMark()
    {
        if (tCopyCallWatch)
            tCopyCallWatch->store(std::max<qint64>(monotonicMs(), 1));
    }
    ~CopyCallMark()
    {
        if (tCopyCallWatch)
            tCopyCallWatch->store(0);
    }
    CopyCallMark(const CopyCallMark&) = delete;
    CopyCallMark& operator=(const CopyCallMark&) = delete;
};

// The copy's file closed: on a share the close sends what is still to go.
void closeCopy(UniqueFd& out)
{
    const CopyCallMark mark;
    const int fd = out.release();
    if (fd >= 0)
        ::close(fd);
}

QByteArray enc(const QString& path)
{
    return QFile::encodeName(path);
}

QString resolved(const QString& path)
{
    char* real = ::realpath(enc(path).constData(), nullptr);
    if (!real)
        return QString();
    const QString out = QFile::decodeName(real);
    std::free(real);
    return out;
}

// Removes the entry name of the folder dirFd, descending into folders without following links.
bool removeAt(int dirFd, const char* name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP)
            return ::unlinkat(dirFd, name, 0) == 0;
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // Names first: removing entries while reading the folder may skip some.
    std::vector<QByteArray> names;
    while (dirent* e = ::readdir(dir)) {
        if (qstrcmp(e->d_name, ".") == 0 || qstrcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    bool ok = true;
    for (const QByteArray& n : names) {
        struct stat st;
        if (::fstatat(fd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            ok = removeAt(fd, n.constData()) && ok;
        else if (::unlinkat(fd, n.constData(), 0) != 0 && errno != ENOENT)
            ok = false;
    }
    ::closedir(dir);
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && ok;
}

bool isNoReplaceUnsupported(int e)
{
    return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP;
}

bool isLinkUnsupported(int e)
{
    return e == EPERM || e == EOPNOTSUPP || e == ENOSYS || e == EMLINK;
}

// The names in the folder dirFd, read before anything in it changes.
std::vector<QByteArray> entryNames(int dirFd)
{
    std::vector<QByteArray> names;
    const int fd = ::dup(dirFd);
    if (fd < 0)
        return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (dirent* e = ::readdir(dir)) {
        if (qstrcmp(e->d_name, ".") == 0 || qstrcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return names;
}

bool isSameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The descriptor still holds the item that carries the name (nobody took it away meanwhile).
bool holdsNamedItem(int fd, int dirFd, const char* name)
{
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           isSameFile(held, named);
}

// 0 when locked now, EWOULDBLOCK when someone else holds it, another errno when the file
// system cannot lock.
int tryLock(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

bool isUnfinishedCopyName(const QByteArray& name)
{
    const QByteArray prefix(kUnfinishedCopyPrefix);
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char c = name.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool isUnnamedFileUnsupported(int e)
{
    // EISDIR: a kernel without O_TMPFILE opens the folder itself.
    return e == EOPNOTSUPP || e == EISDIR || e == EINVAL || e == ENOSYS;
}

bool writeAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        const CopyCallMark mark;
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

}  // namespace

QString setAside(const QString& path, int* error)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int e = EEXIST;
    for (int attempt = 0; attempt < 16 && e == EEXIST; ++attempt) {
        QString to = QDir::cleanPath(path) + QLatin1String(kSetAsidePart);
        for (int i = 0; i < 6; ++i)
            to += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
        // rename() takes the name itself: a link is moved, not what it points to.
        e = renameNoReplace(path, to);
        if (e == 0)
            return to;
    }
    if (error)
        *error = e;
    return QString();
}

bool isStrictlyInside(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QFileInfo fi(clean);
    const QString name = fi.fileName();
    if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
        return false;
    const QString parent = resolved(fi.path());
    const QString base = resolved(folder);
    if (parent.isEmpty() || base.isEmpty())
        return false;
    const QString full = (parent == QLatin1String("/") ? QString() : parent) + QLatin1Char('/') + name;
    const QString prefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
    return full.startsWith(prefix) && full.size() > prefix.size();
}

bool removeTree(const QString& path, const QString& insideFolder)
{
    if (!isStrictlyInside(path, insideFolder))
        return false;
    const QFileInfo fi(QDir::cleanPath(QDir(path).absolutePath()));
    const QString parent = resolved(fi.path());
    UniqueFd dirFd(::open(enc(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.fd < 0)
        return false;
    const QByteArray name = enc(fi.fileName());
    struct stat st;
    if (::fstatat(dirFd.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return removeAt(dirFd.fd, name.constData());
}

bool removeNonFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray p = enc(path);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(p.constData()) == 0;
}

int renameNoReplace(const QString& from, const QString& to)
{
    if (::renameat2(AT_FDCWD, enc(from).constData(), AT_FDCWD, enc(to).constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int e = errno;
    return isNoReplaceUnsupported(e) ? renameByLink(from, to) : e;
}

int renameByLink(const QString& from, const QString& to)
{
    const QByteArray f = enc(from);
    const QByteArray t = enc(to);
    struct stat st;
    if (::lstat(f.constData(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return renameByPlaceholder(from, to);
    // A hard link fails when the name is taken, which is the test we need.
    if (::link(f.constData(), t.constData()) == 0) {
        ::unlink(f.constData());
        return 0;
    }
    const int e = errno;
    return isLinkUnsupported(e) ? renameByPlaceholder(from, to) : e;
}

int renameByPlaceholder(const QString& from, const QString& to)
{
    const QByteArray f = enc(from);
    const QByteArray t = enc(to);
    struct stat st;
    if (::lstat(f.constData(), &st) != 0)
        return errno;
    const bool isDir = S_ISDIR(st.st_mode);
    // Claim the name exclusively, then rename over our own placeholder.
    if (isDir) {
        if (::mkdir(t.constData(), 0700) != 0)
            return errno;
    } else {
        const int fd = ::open(t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        ::close(fd);
    }
    if (::rename(f.constData(), t.constData()) == 0)
        return 0;
    const int e = errno;
    if (isDir)
        ::rmdir(t.constData());
    else
        ::unlink(t.constData());
    return e;
}

namespace {

// The regular file at src, opened for reading, and its attributes.
int openSource(const QString& src, struct stat* st)
{
    UniqueFd in(::open(enc(src).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0 || ::fstat(in.fd, st) != 0 || !S_ISREG(st->st_mode))
        return -1;
    return in.release();
}

// Streams in into out, then gives out the permission bits and times of st, on disk. Only
// the data decide: a file system that keeps no mode or time still gets the whole file.
bool copyContents(int in, int out, const struct stat& st)
{
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        if (!writeAll(out, buf.data(), size_t(n)))
            return false;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!filemode::setMode(out, st.st_mode & 0777) || !filemode::setTimes(out, times))
        return false;
    const CopyCallMark mark;
    return ::fsync(out) == 0;
}

// Gives the unnamed file fd the name dst; EEXIST when dst is taken.
int linkUnnamed(int fd, const QByteArray& dst)
{
    // AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH; the descriptor's name in /proc does not.
    const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, dst.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// A new file of ours in folder, locked, with its path. A cleaner that came between the
// making and the lock may have taken the name away: then another name is tried.
int makeLockedCopyFile(const QString& folder, QByteArray* path)
{
    const QByteArray dir = enc(folder);
    UniqueFd dirFd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.fd < 0)
        return -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray tmpl = dir + '/' + kUnfinishedCopyPrefix + "XXXXXX";
        UniqueFd out(::mkostemp(tmpl.data(), O_CLOEXEC));
        if (out.fd < 0)
            return -1;
        const QByteArray name = tmpl.mid(tmpl.lastIndexOf('/') + 1);
        // A file system without locks still gets its copy; no cleaner removes it while unsure.
        if (tryLock(out.fd) != EWOULDBLOCK && holdsNamedItem(out.fd, dirFd.fd, name.constData())) {
            *path = tmpl;
            return out.release();
        }
    }
    return -1;
}

}  // namespace

bool copyFileNoReplace(const QString& src, const QString& dst, int* error)
{
    const auto failed = [error](int e) {
        if (error)
            *error = e;
        return false;
    };
    struct stat st;
    UniqueFd in(openSource(src, &st));
    if (in.fd < 0)
        return failed(errno);
    const QByteArray target = enc(QFileInfo(dst).absoluteFilePath());
    UniqueFd out(::open(enc(QFileInfo(dst).absolutePath()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (out.fd < 0) {
        const int e = errno;
        return isUnnamedFileUnsupported(e) ? copyFileByNamedFile(src, dst, error) : failed(e);
    }
    // On any failure the unnamed file goes with its descriptor.
    if (!copyContents(in.fd, out.fd, st))
        return failed(errno);
    int e = 0;
    {
        const CopyCallMark mark;
        e = linkUnnamed(out.fd, target);
    }
    if (e == 0) {
        closeCopy(out);
        return true;
    }
    // No /proc to link through: the named way. Anything else (a name taken) is a failure.
    return e == ENOENT ? copyFileByNamedFile(src, dst, error) : failed(e);
}

bool copyFileByNamedFile(const QString& src, const QString& dst, int* error)
{
    const auto failed = [error](int e) {
        if (error)
            *error = e;
        return false;
    };
    struct stat st;
    UniqueFd in(openSource(src, &st));
    if (in.fd < 0)
        return failed(errno);
    QByteArray tmpPath;
    UniqueFd out(makeLockedCopyFile(QFileInfo(dst).absolutePath(), &tmpPath));
    if (out.fd < 0)
        return failed(errno);
    // Renamed while still locked, so that no cleaner takes it away on the way.
    int e = copyContents(in.fd, out.fd, st) ? 0 : errno;
    if (e == 0) {
        const CopyCallMark mark;
        e = renameNoReplace(QFile::decodeName(tmpPath), dst);
    }
    if (e == 0) {
        closeCopy(out);
        return true;
    }
    ::unlink(tmpPath.constData());
    return failed(e);
}

void setCopyCallWatch(CopyCallWatch* watch)
{
    tCopyCallWatch = watch;
}

qint64 monotonicMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int removeUnfinishedCopies(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    UniqueFd dirFd(::open(enc(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.fd < 0)
        return 0;
    int removed = 0;
    for (const QByteArray& name : entryNames(dirFd.fd)) {
        if (!isUnfinishedCopyName(name))
            continue;
        // Looked at before opening: opening a device or a pipe is not harmless.
        struct stat st;
        if (::fstatat(dirFd.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        UniqueFd f(::openat(dirFd.fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (f.fd < 0)
            continue;
        // Locked: a copy is writing it now. Unlockable: nobody can tell, so it stays.
        if (tryLock(f.fd) != 0 || !holdsNamedItem(f.fd, dirFd.fd, name.constData()))
            continue;
        if (::unlinkat(dirFd.fd, name.constData(), 0) == 0)
            ++removed;
    }
    return removed;
}

int makeLockedFolder(const QString& parent, const QString& prefix, QString* path)
{
    const QByteArray dir = enc(parent);
    UniqueFd dirFd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.fd < 0)
        return -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray tmpl = dir + '/' + enc(prefix) + "XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            return -1;
        const QByteArray name = tmpl.mid(tmpl.lastIndexOf('/') + 1);
        UniqueFd fd(::openat(dirFd.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A cleaner between the making and the lock took the folder: another name.
        if (fd.fd < 0 || tryLock(fd.fd) == EWOULDBLOCK || !holdsNamedItem(fd.fd, dirFd.fd, name.constData()))
            continue;
        if (path)
            *path = QFile::decodeName(tmpl);
        return fd.release();
    }
    return -1;
}

bool removeTreeUnlessLocked(const QString& path, const QString& insideFolder)
{
    if (!isStrictlyInside(path, insideFolder))
        return false;
    const QFileInfo fi(QDir::cleanPath(QDir(path).absolutePath()));
    UniqueFd dirFd(::open(enc(resolved(fi.path())).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.fd < 0)
        return false;
    const QByteArray name = enc(fi.fileName());
    struct stat st;
    if (::fstatat(dirFd.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return removeAt(dirFd.fd, name.constData());
    UniqueFd fd(::openat(dirFd.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Held while it goes, so that nobody can claim it half removed.
    if (fd.fd < 0 || tryLock(fd.fd) != 0 || !holdsNamedItem(fd.fd, dirFd.fd, name.constData()))
        return false;
    return removeAt(dirFd.fd, name.constData());
}

}  // namespace safefs
