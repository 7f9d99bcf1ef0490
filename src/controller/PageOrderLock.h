// The lock each page writer holds for its whole page: one writer at a time, and waiting
// writers take their turn by page index, so pages reach the output files in page order.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

class PageOrderLock {
public:
    PageOrderLock() = default;
    PageOrderLock(const PageOrderLock&) = delete;
    PageOrderLock& operator=(const PageOrderLock&) = delete;

    // Waits until no writer holds the lock and every page before pageIndex has had its
    // turn. An index below the next turn (a page written again) only waits for the holder.
    void lock(int pageIndex);
    // Gives the lock up; the holder's page counts as done when it was the next turn.
    void unlock();
    // A page whose writer will never come (it was removed, or its thread failed to start)
    // gives up its turn, so the pages after it are not held for ever.
    void skip(int pageIndex);
    // Starts the page order again (a new page list).
    void reset(int nextPageIndex = 0);

    int nextPageIndex() const;
    bool isHeld() const;

    // Holds the lock for a scope.
    class Turn {
    public:
        Turn(PageOrderLock& lock, int pageIndex) : mLock(lock) { mLock.lock(pageIndex); }
        ~Turn() { mLock.unlock(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        PageOrderLock& mLock;
    };

private:
    void advancePastSkipped();

    mutable std::mutex mMutex;
    std::condition_variable mTurnChanged;
    bool mHeld = false;
    int mHolderIndex = -1;
    int mNext = 0;
    std::set<int> mSkipped;  // turns given up ahead of the next one
};
