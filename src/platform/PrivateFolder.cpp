#include "PrivateFolder.h"

#include "ErrorDetail.h"
#include "UniqueFd.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefs {

PrivateFolder checkPrivateFolder(const QString& path, bool isMakeWhenMissing, QString* cause, int* error)
{
    const auto failed = [error](int e) {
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
    const QByteArray p = QFile::encodeName(path);
    if (isMakeWhenMissing && ::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return failed(errno);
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
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return notOurs(errordetail::kCauseOpenToOthers);
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.fd, 0700) != 0)
        return failed(errno);
    return PrivateFolder::Usable;
}

bool ensurePrivateFolder(const QString& path)
{
    return checkPrivateFolder(path, true) == PrivateFolder::Usable;
}

}  // namespace safefs
