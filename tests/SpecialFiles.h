// What may stand where a program saves a file and must stay as it is: a pipe, a socket or
// a device, at the name itself or at the end of a link. Every node is made in the test's
// own folders; the device is a node of its own with the numbers of the null device, so
// that a save that wrongly replaces it harms nothing outside the test.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace specialfiles {

enum Kind { Pipe, Socket, Device };

// Makes the node at path; false, with why, where it cannot be (a device needs the right to
// make one, which a test run as an ordinary user has not).
inline bool make(Kind kind, const QString& path, QString* why)
{
    const QByteArray p = QFile::encodeName(path);
    switch (kind) {
    case Pipe:
        if (::mkfifo(p.constData(), 0600) == 0)
            return true;
        break;
    case Device:
        if (::mknod(p.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
            return true;
        break;
    case Socket: {
        // Bound by its name in its folder: a socket's full path may be longer than the
        // address takes.
        const QFileInfo info(path);
        const QByteArray name = QFile::encodeName(info.fileName());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            break;
        }
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool bound = false;
        if (here >= 0 && ::chdir(QFile::encodeName(info.absolutePath()).constData()) == 0) {
            bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            const int e = errno;
            if (::fchdir(here) != 0)
                bound = false;
            errno = e;
        }
        const int e = errno;
        if (here >= 0)
            ::close(here);
        // The name stays once the socket is closed; what is at the name is what matters.
        ::close(fd);
        errno = e;
        if (bound)
            return true;
        break;
    }
    }
    if (why)
        *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Whether the node at path, itself and not what a link there names, is still of kind.
inline bool isStill(Kind kind, const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    switch (kind) {
    case Pipe: return S_ISFIFO(st.st_mode);
    case Socket: return S_ISSOCK(st.st_mode);
    case Device: return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
    }
    return false;
}

inline bool isLink(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Rows "kind" and "throughLink": each node at the name itself and at the end of a link.
inline void addRows()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("a pipe") << int(Pipe) << false;
    QTest::newRow("a link to a pipe") << int(Pipe) << true;
    QTest::newRow("a socket") << int(Socket) << false;
    QTest::newRow("a link to a socket") << int(Socket) << true;
    QTest::newRow("a device") << int(Device) << false;
    QTest::newRow("a link to a device") << int(Device) << true;
}

// Puts the row's node at path: itself, or a link there to one made in folder. node is where
// the node is. False where it cannot be made; then why says so (a device: skip the row).
inline bool place(Kind kind, bool throughLink, const QString& path, const QString& folder, QString* node,
                  QString* why)
{
    *node = throughLink ? QDir(folder).filePath(QStringLiteral("node")) : path;
    if (!make(kind, *node, why))
        return false;
    if (throughLink && !QFile::link(*node, path)) {
        if (why)
            *why = QStringLiteral("no link can be made at ") + path;
        return false;
    }
    return true;
}

}  // namespace specialfiles

// In a data-driven test: the row's node at path (a link there to one in folder), or the row
// skipped where a device cannot be made by this user; node is where the node is.
#define PLACE_SPECIAL_FILE(kind, throughLink, path, folder, node)                                          \
    do {                                                                                                   \
        QString placeWhy_;                                                                                 \
        if (!specialfiles::place(specialfiles::Kind(kind), throughLink, path, folder, &node, &placeWhy_)) { \
            if (specialfiles::Kind(kind) == specialfiles::Device)                                          \
                QSKIP(qPrintable(QStringLiteral("no device can be made: ") + placeWhy_));                  \
            QFAIL(qPrintable(placeWhy_));                                                                  \
        }                                                                                                  \
    } while (false)
