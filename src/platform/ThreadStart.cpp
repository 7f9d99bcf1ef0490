#include "ThreadStart.h"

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

// VYNALIS_REFUSED_THREADS="purpose[@n],…" makes the n-th start of a purpose and every later
// one fail as a refused clone does (all of them without @n), counted from when the setting
// was made: a short memory, had on demand.
class Refusals {
public:
    bool refuses(const char* purpose)
    {
        const char* text = std::getenv("VYNALIS_REFUSED_THREADS");
        if (!text || !*text)
            return false;
        std::lock_guard<std::mutex> lock(mLock);
        if (mText != text)
            parse(text);
        const auto it = mFirstRefused.find(purpose);
        return it != mFirstRefused.end() && ++mStarts[it->first] >= it->second;
    }

private:
    void parse(const std::string& all)
    {
        mText = all;
        mFirstRefused.clear();
        mStarts.clear();
        std::size_t from = 0;
        while (from <= all.size()) {
            std::size_t comma = all.find(',', from);
            if (comma == std::string::npos)
                comma = all.size();
            std::string item = all.substr(from, comma - from);
            from = comma + 1;
            long first = 1;
            const std::size_t at = item.find('@');
            if (at != std::string::npos) {
                first = std::strtol(item.c_str() + at + 1, nullptr, 10);
                item.resize(at);
            }
            if (!item.empty())
                mFirstRefused[item] = first < 1 ? 1 : first;
        }
    }

    std::string mText;
    std::map<std::string, long> mFirstRefused;
    std::map<std::string, long> mStarts;
    std::mutex mLock;
};

Refusals& refusals()
{
    static Refusals r;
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
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::system_error& e) {
        return e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory;
    } catch (...) {
    }
    return false;
}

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
        worker();
    } catch (...) {
        keepFirst(std::current_exception());
    }
    for (std::thread& h : helpers)
        h.join();
    if (failure)
        std::rethrow_exception(failure);
    return int(helpers.size()) + 1;
}

}  // namespace threadstart
