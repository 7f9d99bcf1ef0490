/*
 * Holds the latest device list and the stamp it was made under, one lock guarding both. A look is
 * claimed with startLook and ended by a made call with endsLook set, which releases threads in
 * awaitLook. An outdated list is still handed out, only not as current.
 */
#include "SaneDeviceList.h"

#include "SaneWorker.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace {

std::mutex sHookLock;
std::function<void()> sHook;

}  // namespace

SaneDeviceList::Latest SaneDeviceList::latest(const QByteArray& stampNow) const
{
    std::lock_guard<std::mutex> g(mLock);
    Latest l;
    l.devices = mDevices;
    l.made = mMade;
    l.current = mMade && !mStale && mStamp == stampNow;
    l.looking = mLooking;
    l.looks = mLooks;
    return l;
}

bool SaneDeviceList::startLook()
{
    std::lock_guard<std::mutex> g(mLock);
    // Test and set share one lock hold, so of two threads asking at once one gets true.
    if (mLooking)
        return false;
    mLooking = true;
    return true;
}

void SaneDeviceList::made(const QList<SaneDeviceInfo>& devices, const QByteArray& stamp, bool endsLook)
{
    std::lock_guard<std::mutex> g(mLock);
    mDevices = devices;
    mStamp = stamp;
    mMade = true;
    mStale = false;
    ++mLooks;
    // With endsLook false the list is published, but waiters wake, find mLooking set and sleep on.
    if (endsLook)
        mLooking = false;
    mCond.notify_all();
}

void SaneDeviceList::markStale()
{
    std::lock_guard<std::mutex> g(mLock);
    mStale = true;
}

bool SaneDeviceList::isLooking() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mLooking;
}

bool SaneDeviceList::awaitLook(int timeoutMs)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Decided once, so the restore below matches the set even when the look ends meanwhile.
    const bool pointer = app && QThread::currentThread() == app->thread() && isLooking();
    if (pointer)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const bool ended = SaneWorker::wait(
        [this](int ms) {
            std::unique_lock<std::mutex> lk(mLock);
            return mCond.wait_for(lk, std::chrono::milliseconds(ms), [this] { return !mLooking; });
        },
        timeoutMs, SaneWorker::Wait::Painting);
    if (pointer)
        QGuiApplication::restoreOverrideCursor();
    return ended;
}

void SaneDeviceList::beforeLook()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> g(sHookLock);
        // Copied so that the hook runs unlocked and may itself call setLookHook.
        hook = sHook;
    }
    if (hook)
        hook();
}

void SaneDeviceList::setLookHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> g(sHookLock);
    sHook = std::move(hook);
}

// An empty wanted takes the first device; the result points into the caller's list.
const SaneDeviceInfo* SaneDeviceList::pick(const QList<SaneDeviceInfo>& devices, const QByteArray& wanted)
{
    for (const SaneDeviceInfo& d : devices)
        if (wanted.isEmpty() || d.name == wanted)
            return &d;
    return nullptr;
}
