// Permission bits and times given to a file this system writes. File systems such as FAT
// and exFAT (a memory stick or card) keep neither: there the file is whole without them,
// so only a failure of another kind is one. Qt-free, for the PDF framework too.
#pragma once

#include <sys/stat.h>
#include <time.h>

namespace filemode {

// Whether a failed mode or time change with this errno says only that the file system
// cannot keep it (no such call, not supported, or refused for a file of our own).
bool isNotKeptByFileSystem(int error);

// Gives the open file fd the permission bits mode. Answers false, with errno set, only for
// a failure other than a file system that keeps no modes.
bool setMode(int fd, mode_t mode);

// Gives the open file fd the access and modification times, likewise.
bool setTimes(int fd, const struct timespec times[2]);

}  // namespace filemode
