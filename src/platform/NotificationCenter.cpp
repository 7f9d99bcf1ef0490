/*
 * Keeps a mutex-guarded list of registrations and calls the matching handlers in the order they
 * were added. A post copies those handlers under the lock, then runs them one after another with
 * the lock released.
 */
#include "NotificationCenter.h"

#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter c;
    return c;
}

void NotificationCenter::addObserver(const void* observer, const QString& name, const void* object, Handler handler)
{
    std::lock_guard<std::mutex> g(mLock);
    mEntries.push_back({++mNextId, observer, name, object, std::move(handler)});
}

void NotificationCenter::removeObserver(const void* observer, const QString& name)
{
    std::lock_guard<std::mutex> g(mLock);
    mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(),
                                  [&](const Entry& e) {
                                      // With an empty name every registration of the observer
                                      // goes.
                                      return e.observer == observer && (name.isEmpty() || e.name == name);
                                  }),
                   mEntries.end());
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    // Handlers run outside the lock so that they may add or remove observers.
    std::vector<Handler> targets;
    {
        std::lock_guard<std::mutex> g(mLock);
        for (const Entry& e : mEntries)
            if ((e.name.isEmpty() || e.name == name) && (!e.object || e.object == object))
                targets.push_back(e.handler);
    }
    const Notification n{name, object, userInfo};
    // An observer removed after the copy, even by an earlier handler of this post, is still
    // called, so what its handler uses must outlast the post.
    for (const Handler& h : targets)
        h(n);
}
