#include "BackendSignals.h"

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>

#include <pthread.h>

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};

struct Own {
    int signalNumber;
    bool kept;  // set up by the program, not at its default
    struct sigaction action;
};

std::array<Own, 4> gOwn{{{SIGTERM, false, {}}, {SIGHUP, false, {}}, {SIGINT, false, {}}, {SIGPIPE, false, {}}}};
std::atomic<bool> gTaken{false};

bool isDefault(const struct sigaction& a)
{
    return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_DFL;
}

bool isSame(const struct sigaction& a, const struct sigaction& b)
{
    // The handler shares its storage with the three-argument one.
    return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags;
}

sigset_t quitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kQuitSignals)
        sigaddset(&set, s);
    return set;
}

// In the child of a fork, its one thread: a reader process started from a holding thread
// must take the SIGTERM that its backend ends it with. Nothing else in the program holds
// these, so a child that finds them held takes them again. No thread-local flag: this
// library is unloaded, and the leak checker trips over the thread storage it leaves.
void releaseInChild()
{
    const sigset_t set = quitSignals();
    sigset_t now;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &now) != 0)
        return;
    for (const int s : kQuitSignals)
        if (sigismember(&now, s) != 1)
            return;
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void BackendSignals::keepProgramsOwn()
{
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        for (Own& own : gOwn) {
            struct sigaction now = {};
            own.kept = ::sigaction(own.signalNumber, nullptr, &now) == 0 && !isDefault(now);
            own.action = now;
        }
        gTaken.store(true, std::memory_order_release);
    });
}

// A backend's own thread may change a signal at any moment while it runs, not only within a
// call: what it put there holds until the next call returns, as a rule a moment (a reader
// does it as it starts, and the read that waits for its first rows returns right after). A
// quit signal in that moment goes where the backend sent it, and one taken by a handler of
// the backend's leaves no trace to be seen here; none is made up afterwards, as a guess would
// end sessions nobody ended. From the next return on, the program's handler has each one.
void BackendSignals::restore()
{
    if (!gTaken.load(std::memory_order_acquire))
        return;
    for (const Own& own : gOwn) {
        if (!own.kept)
            continue;
        struct sigaction now = {};
        if (::sigaction(own.signalNumber, nullptr, &now) == 0 && !isSame(now, own.action))
            ::sigaction(own.signalNumber, &own.action, nullptr);
    }
}

void BackendSignals::holdQuitSignals()
{
    static std::once_flag sOnce;
    std::call_once(sOnce, [] { pthread_atfork(nullptr, nullptr, releaseInChild); });
    const sigset_t set = quitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
