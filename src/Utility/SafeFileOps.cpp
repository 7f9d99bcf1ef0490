#include "SafeFileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefs {
namespace {

QByteArray enc(const QString& path)
{
    return QFile::encodeName(path);
}

// Closes a descriptor on every way out.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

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

}  // namespace

bool ensurePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray p = enc(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    Fd fd(::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd.fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.fd, 0700) != 0)
        return false;
    return true;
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
    Fd dirFd(::open(enc(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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

bool copyFileNoReplace(const QString& src, const QString& dst)
{
    Fd in(::open(enc(src).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0)
        return false;
    struct stat st;
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;

    const QFileInfo target(dst);
    QByteArray tmpl = enc(target.absolutePath() + QStringLiteral("/.vyn-move-XXXXXX"));
    Fd out(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (out.fd < 0)
        return false;
    const QString tmpPath = QFile::decodeName(tmpl);

    bool ok = true;
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in.fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out.fd, buf.data(), size_t(n))) {
            ok = false;
            break;
        }
    }
    if (ok) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ::fchmod(out.fd, st.st_mode & 0777) == 0 && ::futimens(out.fd, times) == 0 && ::fsync(out.fd) == 0;
    }
    if (::close(out.release()) != 0)
        ok = false;
    if (ok)
        ok = renameNoReplace(tmpPath, dst) == 0;
    if (!ok)
        ::unlink(tmpl.constData());
    return ok;
}

}  // namespace safefs
