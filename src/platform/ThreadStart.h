// Threads that may not be had. Under an address-space or task limit the kernel refuses a
// new thread's stack or clone; std::thread then throws, and an exception that leaves a
// thread's function ends the process. Every thread of ours starts here instead, so such a
// failure comes back as a result the caller turns into its "not enough memory" path.
#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace threadstart {

// True for std::bad_alloc and for the std::system_error of a thread or memory refused
// (EAGAIN, ENOMEM).
bool isOutOfResources(const std::exception_ptr& error);

// What an exception that leaves a thread's function comes to: called on that thread.
using EscapeHandler = std::function<void(std::exception_ptr)>;

// A joinable thread that runs fn, or one that is not joinable when no thread can be had.
// An exception that leaves fn goes to onEscape; without one it is written to stderr.
std::thread start(const char* purpose, std::function<void()> fn, EscapeHandler onEscape = {});

// Runs fn on a thread of its own that nobody joins; false, and fn not run, when no thread
// can be had.
bool startDetached(const char* purpose, std::function<void()> fn, EscapeHandler onEscape = {});

// Runs worker on at most `wanted` threads, the calling one among them, and answers when
// all have ended: a helper that cannot be had leaves its share to the others. The first
// exception of any of them is rethrown here. Answers the number of threads that ran.
int runOnThreads(const char* purpose, int wanted, const std::function<void()>& worker);

}  // namespace threadstart
