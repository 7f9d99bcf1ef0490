/*
 * Wraps std::thread so that neither a refused thread nor an escaping exception ends the process.
 * start() is the base: it turns a refusal into a thread that is not joinable and encloses the
 * thread's function in a catch-all. startDetached() and runOnThreads() build on it and read
 * joinable() as the verdict. runOnThreads() collects failures under its own lock and rethrows one
 * only after every helper is joined.
 */
#include "ThreadStart.h"

#include "Refusals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace threadstart {

namespace {

Refusals& refusals()
{
    static Refusals r("VYNALIS_REFUSED_THREADS");
    return r;
}

void report(const char* purpose, const std::exception_ptr& error)
{
    const char* what = "an unknown exception";
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
        what = text.c_str();
    } catch (...) {
    }
    std::fprintf(stderr, "Vynalis: the %s thread stopped: %s\n", purpose, what);
}

}  // namespace

bool isOutOfResources(const std::exception_ptr& error)
{
    // std::rethrow_exception must not be given a null pointer.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::system_error& e) {
        // Comparing with std::errc goes by meaning, so EAGAIN and ENOMEM match in the generic and
        // the system category alike.
        return e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory;
    } catch (...) {
    }
    return false;
}

// The new thread keeps purpose as a bare pointer, so the text must outlive the thread; a string
// literal does.
std::thread start(const char* purpose, std::function<void()> fn, EscapeHandler onEscape)
{
    try {
        if (refusals().refuses(purpose))
            throw std::system_error(EAGAIN, std::generic_category(), "thread refused");
        return std::thread([purpose, fn = std::move(fn), onEscape = std::move(onEscape)] {
            try {
                fn();
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                // A handler that throws must not end the process either: the original error is
                // then reported instead.
                try {
                    if (onEscape)
                        onEscape(error);
                    else
                        report(purpose, error);
                } catch (...) {
                    report(purpose, error);
                }
            }
        });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return std::thread();
}

bool startDetached(const char* purpose, std::function<void()> fn, EscapeHandler onEscape)
{
    std::thread t = start(purpose, std::move(fn), std::move(onEscape));
    if (!t.joinable())
        return false;
    t.detach();
    return true;
}

int runOnThreads(const char* purpose, int wanted, const std::function<void()>& worker)
{
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto keepFirst = [&](std::exception_ptr error) {
        std::lock_guard<std::mutex> lock(failureLock);
        if (!failure)
            failure = std::move(error);
    };
    std::vector<std::thread> helpers;
    try {
        // Reserved up front so that push_back never reallocates: a throw there would destroy a
        // joinable thread, which calls std::terminate.
        helpers.reserve(wanted > 1 ? std::size_t(wanted - 1) : 0);
    } catch (const std::bad_alloc&) {
        wanted = 1;
    }
    for (int t = 1; t < wanted; ++t) {
        std::thread helper = start(purpose, [&worker] { worker(); }, keepFirst);
        if (!helper.joinable())
            break;
        helpers.push_back(std::move(helper));
    }
    try {
        // Caught rather than let through, since the helpers still use worker and the locals of
        // this frame until they are joined.
        worker();
    } catch (...) {
        keepFirst(std::current_exception());
    }
    for (std::thread& h : helpers)
        h.join();
    if (failure)
        std::rethrow_exception(failure);
    // With wanted = 4 and the third helper refused, two helpers and the caller ran: 3. With wanted
    // of 1 or less, worker still runs once, here.
    return int(helpers.size()) + 1;
}

}  // namespace threadstart
