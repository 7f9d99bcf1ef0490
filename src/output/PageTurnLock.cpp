/*
 * Serves page indexes in rising order: mNext is the turn due, moving on when its holder unlocks or
 * its page is skipped, while mHeld marks the lock as taken between lock and unlock.
 */
#include "PageTurnLock.h"

void PageTurnLock::lock(int pageIndex)
{
    std::unique_lock<std::mutex> g(mMutex);
    mChanged.wait(g, [&] { return !mHeld && pageIndex <= mNext; });
    mHeld = true;
    mHolder = pageIndex;
}

void PageTurnLock::unlock()
{
    {
        std::lock_guard<std::mutex> g(mMutex);
        if (!mHeld)
            return;
        mHeld = false;
        // A holder whose index lies below mNext uses up no turn.
        if (mHolder == mNext) {
            ++mNext;
            passSkippedTurns();
        }
        mHolder = -1;
    }
    mChanged.notify_all();
}

void PageTurnLock::skip(int pageIndex)
{
    {
        std::lock_guard<std::mutex> g(mMutex);
        if (pageIndex < mNext)
            return;
        if (pageIndex == mNext && !(mHeld && mHolder == mNext)) {
            ++mNext;
            passSkippedTurns();
        } else {
            mSkipped.insert(pageIndex);
        }
    }
    mChanged.notify_all();
}

void PageTurnLock::reset(int nextPageIndex)
{
    {
        std::lock_guard<std::mutex> g(mMutex);
        mNext = nextPageIndex < 0 ? 0 : nextPageIndex;
        mSkipped.clear();
    }
    mChanged.notify_all();
}

int PageTurnLock::nextPageIndex() const
{
    std::lock_guard<std::mutex> g(mMutex);
    return mNext;
}

// Called with mMutex held. With mNext at 4 and pages 4 and 5 skipped, mNext ends at 6.
void PageTurnLock::passSkippedTurns()
{
    while (!mSkipped.empty() && *mSkipped.begin() <= mNext) {
        if (*mSkipped.begin() == mNext)
            ++mNext;
        mSkipped.erase(mSkipped.begin());
    }
}
