#include "FileMode.h"

#include <cerrno>

#include <sys/stat.h>

namespace filemode {

bool isNotKeptByFileSystem(int error)
{
    // The kernel's vfat answers EPERM for a mode it cannot keep; FUSE drivers without the
    // call answer ENOSYS.
    return error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

bool setMode(int fd, mode_t mode)
{
    return ::fchmod(fd, mode) == 0 || isNotKeptByFileSystem(errno);
}

bool setTimes(int fd, const struct timespec times[2])
{
    return ::futimens(fd, times) == 0 || isNotKeptByFileSystem(errno);
}

}  // namespace filemode
