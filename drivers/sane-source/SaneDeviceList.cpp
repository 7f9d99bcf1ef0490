#include "SaneDeviceList.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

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
    QElapsedTimer t;
    t.start();
    if (app && QThread::currentThread() == app->thread() && isLooking()) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!isLooking() || t.elapsed() >= timeoutMs)
                loop.quit();
        });
        poll.start();
        // Paint events and timers go on; clicks, keys and the agent's messages wait, as they
        // would for a call that blocks, so nothing starts a second open meanwhile.
        loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        QGuiApplication::restoreOverrideCursor();
    }
    // Off the application's thread, or the application is quitting and ends its loops.
    std::unique_lock<std::mutex> lk(mLock);
    const qint64 left = std::max<qint64>(0, timeoutMs - t.elapsed());
    return mCond.wait_for(lk, std::chrono::milliseconds(left), [this] { return !mLooking; });
}

void SaneDeviceList::beforeLook()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> g(sHookLock);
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

const SaneDeviceInfo* SaneDeviceList::pick(const QList<SaneDeviceInfo>& devices, const QByteArray& wanted)
{
    for (const SaneDeviceInfo& d : devices)
        if (wanted.isEmpty() || d.name == wanted)
            return &d;
    return nullptr;
}
