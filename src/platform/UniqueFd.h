// A file descriptor closed on every way out.
#pragma once

#include <unistd.h>

struct UniqueFd {
    int fd = -1;
    explicit UniqueFd(int f) : fd(f) {}
    ~UniqueFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    // Closes now, answering close's own verdict: a file system may report a failed write only here.
    bool close()
    {
        const int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};
