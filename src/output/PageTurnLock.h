// The page writers' read-write lock: one writer at a time, and waiting writers take their
// turn by page index, so pages reach the output files in page order whatever wakes first.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

class PageTurnLock {
public:
    PageTurnLock() = default;
    PageTurnLock(const PageTurnLock&) = delete;
    PageTurnLock& operator=(const PageTurnLock&) = delete;

    // Waits until nobody holds the lock and every page before pageIndex had its turn. An
    // index below the next turn (a bad pair, a page written again) waits for the holder only.
    void lock(int pageIndex);
    void unlock();
    // A page whose writer never comes gives its turn away, so later pages are not held.
    void skip(int pageIndex);
    // A new page list: turns start again at nextPageIndex.
    void reset(int nextPageIndex = 0);
    int nextPageIndex() const;

private:
    void passSkippedTurns();

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    bool mHeld = false;
    int mHolder = -1;
    int mNext = 0;
    std::set<int> mSkipped;
};
