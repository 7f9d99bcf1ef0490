#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <pthread.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

int gReadFd = -1;
int gWriteFd = -1;
std::atomic<int> gReceived{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

// Runs wherever the signal lands, between any two instructions of any thread: only
// async-signal-safe calls, and errno as it was found.
void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    if (gReceived.fetch_add(1) + 1 >= TerminationSignals::kEndAtOnceCount) {
        // The quit asked for twice already has not ended the program: end it as the
        // signal would have. The signal is blocked in here, so it lands on return.
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signalNumber, &fallback, nullptr);
        ::raise(signalNumber);
    } else {
        const unsigned char number = static_cast<unsigned char>(signalNumber);
        // Never blocks: a full socket already holds a request to quit.
        [[maybe_unused]] const ssize_t n = ::send(gWriteFd, &number, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    errno = savedErrno;
}

}  // namespace

bool TerminationSignals::catchSignals()
{
    static const bool sCaught = [] {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
            return false;
        gReadFd = fds[0];
        gWriteFd = fds[1];

        struct sigaction action = {};
        action.sa_handler = onTerminationSignal;
        // One handler at a time, so that the count and the hand-over never interleave.
        sigemptyset(&action.sa_mask);
        for (const int s : kSignals)
            sigaddset(&action.sa_mask, s);
        action.sa_flags = SA_RESTART;
        for (const int s : kSignals) {
            struct sigaction previous = {};
            if (::sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
                continue;
            ::sigaction(s, &action, nullptr);
        }
        return true;
    }();
    return sCaught;
}

TerminationSignals* TerminationSignals::instance()
{
    static QPointer<TerminationSignals> sInstance;
    static bool sTried = false;
    if (sInstance || sTried)
        return sInstance;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    sTried = true;
    if (!catchSignals())
        return nullptr;
    // The socket holds what came before: the notifier reports it at the loop's first turn.
    sInstance = new TerminationSignals(gReadFd, app);
    return sInstance;
}

void TerminationSignals::endAtOnce(int signalNumber)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    // A signal whose default does not end a process.
    std::_Exit(128 + signalNumber);
}

TerminationSignals::TerminationSignals(int readFd, QObject* parent) : QObject(parent), mReadFd(readFd)
{
    auto* notifier = new QSocketNotifier(mReadFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
}

void TerminationSignals::readSignals()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::recv(mReadFd, numbers, sizeof numbers, 0);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            emit terminationRequested(int(numbers[i]));
    }
}
