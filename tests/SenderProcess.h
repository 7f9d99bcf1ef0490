// A sender on the event link that is a process of its own: it connects to a socket, writes
// the given bytes and then waits to be killed, so that a test can end it at a moment of its
// choosing and see what the receiver makes of a peer that has gone.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sendertest {

class SenderProcess {
public:
    SenderProcess() = default;
    SenderProcess(const SenderProcess&) = delete;
    SenderProcess& operator=(const SenderProcess&) = delete;
    ~SenderProcess()
    {
        kill();
        reap();
    }

    // Starts the process; false when it could not be made. The child uses only calls that
    // are safe after a fork of a program with threads.
    bool start(const QString& socketPath, const QByteArray& bytes)
    {
        const QByteArray path = QFile::encodeName(socketPath);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        int ready[2];
        if (::pipe(ready) != 0)
            return false;
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return false;
        }
        if (child == 0) {
            ::close(ready[0]);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            char sent = 0;
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                qsizetype done = 0;
                while (done < bytes.size()) {
                    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
                    if (n <= 0)
                        break;
                    done += n;
                }
                sent = done == bytes.size() ? 1 : 0;
            }
            (void)!::write(ready[1], &sent, 1);
            ::close(ready[1]);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char sent = 0;
        const bool ok = ::read(ready[0], &sent, 1) == 1 && sent == 1;
        ::close(ready[0]);
        mPid = child;
        return ok;
    }

    qint64 pid() const { return mPid; }

    // Kills it and leaves it unreaped: a process that has ended but whose parent has not
    // yet collected it.
    void kill()
    {
        if (mPid > 0 && !mKilled) {
            ::kill(mPid, SIGKILL);
            mKilled = true;
        }
    }

    void reap()
    {
        if (mPid > 0) {
            int status = 0;
            ::waitpid(mPid, &status, 0);
            mPid = 0;
        }
    }

private:
    pid_t mPid = 0;
    bool mKilled = false;
};

}  // namespace sendertest
