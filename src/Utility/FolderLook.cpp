#include "FolderLook.h"

#include <ThreadStart.h>

#include <QHash>

#include <time.h>

namespace {

qint64 monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The looks still out, by key. Left to the end of the process on purpose: a thread that
// never comes back still finds it there.
std::mutex& outLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

QHash<QString, std::weak_ptr<FolderLook>>& outLooks()
{
    static auto* looks = new QHash<QString, std::weak_ptr<FolderLook>>;
    return *looks;
}

}  // namespace

FolderLook::FolderLook(const QString& key) : mKey(key), mStartNs(monotonicNs()) {}

FolderLookPtr FolderLook::start(const QString& key, std::function<QVariant(FolderLook&)> work)
{
    FolderLookPtr look;
    {
        std::lock_guard<std::mutex> g(outLock());
        if (FolderLookPtr out = outLooks().value(key).lock(); out && !out->isDone())
            return out;
        look = FolderLookPtr(new FolderLook(key));
        outLooks().insert(key, look);
    }
    const auto run = [look, work] {
        QVariant result;
        try {
            result = work(*look);
        } catch (...) {
        }
        look->finish(result);
    };
    if (!threadstart::startDetached("folder look", run))
        run();
    return look;
}

QVariant FolderLook::result() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mResult;
}

QString FolderLook::folder() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mFolder;
}

qint64 FolderLook::elapsedMs() const
{
    return (monotonicNs() - mStartNs) / 1000000;
}

void FolderLook::at(const QString& folder)
{
    std::lock_guard<std::mutex> g(mLock);
    mFolder = folder;
}

void FolderLook::finish(const QVariant& result)
{
    {
        std::lock_guard<std::mutex> g(mLock);
        mResult = result;
    }
    mIsDone = true;
    std::lock_guard<std::mutex> g(outLock());
    if (outLooks().value(mKey).lock().get() == this)
        outLooks().remove(mKey);
}
