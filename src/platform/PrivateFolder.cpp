#include "PrivateFolder.h"

#include "ErrorDetail.h"
#include "FileMode.h"
#include "UniqueFd.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefs {
namespace {

// Whether the file system holding the folder parent keeps the mode a new folder is made
// with: FAT and exFAT show every folder with the mode the disk was mounted with, often
// one that everybody may write to. Counts as kept when no folder can be made to tell.
bool keepsFolderModes(const QString& parent)
{
    QByteArray probe = QFile::encodeName(parent) + "/.vyn-mode-XXXXXX";
    if (!::mkdtemp(probe.data()))
        return true;
    struct stat st;
    const bool kept = ::lstat(probe.constData(), &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    ::rmdir(probe.constData());
    return kept;
}

}  // namespace

PrivateFolder checkPrivateFolder(const QString& path, bool isMakeWhenMissing, QString* cause, int* error)
{
    const auto failed = [error](int e) {
        if (error)
            *error = e;
        return PrivateFolder::Failed;
    };
    bool isMade = false;
    const QByteArray p = QFile::encodeName(path);
    // Such a folder is of no use to anyone: one made here for nothing goes again.
    const auto modeNotKept = [&](int e) {
        if (isMade)
            ::rmdir(p.constData());
        if (cause)
            *cause = QString::fromLatin1(errordetail::kCauseModeNotKept);
        if (error)
            *error = e;
        return PrivateFolder::Failed;
    };
    const auto notOurs = [cause](const char* why) {
        if (cause)
            *cause = QString::fromLatin1(why);
        return PrivateFolder::NotOurs;
    };
    if (path.isEmpty())
        return failed(ENOENT);
    if (isMakeWhenMissing) {
        isMade = ::mkdir(p.constData(), 0700) == 0;
        if (!isMade && errno != EEXIST)
            return failed(errno);
    }
    UniqueFd fd(::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.fd < 0) {
        const int e = errno;
        if (::lstat(p.constData(), &st) != 0)
            return failed(errno);
        if (S_ISLNK(st.st_mode))
            return notOurs(errordetail::kCauseLink);
        if (!S_ISDIR(st.st_mode))
            return notOurs(errordetail::kCauseNotFolder);
        if (st.st_uid != ::geteuid())
            return notOurs(errordetail::kCauseOtherOwner);
        return failed(e);
    }
    if (::fstat(fd.fd, &st) != 0)
        return failed(errno);
    if (!S_ISDIR(st.st_mode))
        return notOurs(errordetail::kCauseNotFolder);
    if (st.st_uid != ::geteuid())
        return notOurs(errordetail::kCauseOtherOwner);
    // Whatever others put in while they could write there is not to be trusted.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        if (!keepsFolderModes(QFileInfo(path).absolutePath()))
            return modeNotKept(EPERM);
        return notOurs(errordetail::kCauseOpenToOthers);
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.fd, 0700) != 0) {
        const int e = errno;
        return filemode::isNotKeptByFileSystem(e) ? modeNotKept(e) : failed(e);
    }
    return PrivateFolder::Usable;
}

bool ensurePrivateFolder(const QString& path)
{
    return checkPrivateFolder(path, true) == PrivateFolder::Usable;
}

}  // namespace safefs
