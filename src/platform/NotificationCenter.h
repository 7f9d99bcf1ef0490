// Notifications by string name, delivered synchronously on the posting thread to the
// observers of that name whose object filter matches (a null filter takes every sender).
#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

struct Notification {
    QString name;
    const void* object = nullptr;
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // observer identifies the registration for removal; name empty means every name.
    void addObserver(const void* observer, const QString& name, const void* object, Handler handler);
    void removeObserver(const void* observer, const QString& name = QString());
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

private:
    struct Entry {
        quint64 id;
        const void* observer;
        QString name;
        const void* object;
        Handler handler;
    };
    std::mutex mLock;
    std::vector<Entry> mEntries;
    quint64 mNextId = 0;
};
