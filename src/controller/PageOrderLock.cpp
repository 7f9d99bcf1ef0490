/*
 * Lets one page writer through at a time, in page order. A writer sleeps until nobody holds the
 * lock and the turn counter has reached its index; unlock, skip and reset change that state under
 * one mutex, then wake every waiter, as only the waiter itself knows whether its turn has come.
 */
#include "PageOrderLock.h"

void PageOrderLock::lock(int pageIndex)
{
    std::unique_lock<std::mutex> g(mMutex);
    mTurnChanged.wait(g, [&] { return !mHeld && pageIndex <= mNext; });
    mHeld = true;
    mHolderIndex = pageIndex;
}

void PageOrderLock::unlock()
{
    {
        std::lock_guard<std::mutex> g(mMutex);
        if (!mHeld)
            return;
        mHeld = false;
        // A page written again has an index below the turn, so its unlock leaves the turn where it
        // is.
        if (mHolderIndex == mNext) {
            ++mNext;
            advancePastSkipped();
        }
        mHolderIndex = -1;
    }
    mTurnChanged.notify_all();
}

void PageOrderLock::skip(int pageIndex)
{
    {
        std::lock_guard<std::mutex> g(mMutex);
        if (pageIndex < mNext)
            return;
        if (pageIndex == mNext && !(mHeld && mHolderIndex == mNext)) {
            ++mNext;
            advancePastSkipped();
        } else {
            mSkipped.insert(pageIndex);
        }
    }
    mTurnChanged.notify_all();
}

void PageOrderLock::reset(int nextPageIndex)
{
    {
        std::lock_guard<std::mutex> g(mMutex);
        mNext = nextPageIndex < 0 ? 0 : nextPageIndex;
        mSkipped.clear();
    }
    mTurnChanged.notify_all();
}

int PageOrderLock::nextPageIndex() const
{
    std::lock_guard<std::mutex> g(mMutex);
    return mNext;
}

bool PageOrderLock::isHeld() const
{
    std::lock_guard<std::mutex> g(mMutex);
    return mHeld;
}

void PageOrderLock::advancePastSkipped()
{
    // With the turn at 4 and pages 4 and 5 skipped, the turn ends at 6. Entries already below the
    // turn are only dropped.
    while (!mSkipped.empty() && *mSkipped.begin() <= mNext) {
        if (*mSkipped.begin() == mNext)
            ++mNext;
        mSkipped.erase(mSkipped.begin());
    }
}
