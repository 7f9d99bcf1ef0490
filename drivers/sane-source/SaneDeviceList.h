// SANE's device list as the SANE thread last made it, for any thread to read at once. With
// network backends a look at the devices takes seconds, so it is made on the SANE thread
// only and its answer kept; a caller that must have a newer one waits for it without
// stopping its window.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

struct SaneDeviceInfo {
    QByteArray name;  // what sane_open takes
    QString vendor, model, type;
    QString description() const;  // "name (vendor model)", for people
};

class SaneDeviceList {
public:
    struct Latest {
        QList<SaneDeviceInfo> devices;
        bool made = false;     // a look has answered
        bool current = false;  // made with SANE's configuration as it is now
        bool looking = false;  // a look is queued or running
        quint64 looks = 0;     // looks answered so far
    };

    // stampNow: SANE's configuration files as they are now.
    Latest latest(const QByteArray& stampNow) const;
    // A look is wanted: true when the caller is to queue one, false when one is queued.
    bool startLook();
    // The SANE thread's answer; stamp: the configuration SANE read when it started.
    // endsLook: it answers the look that startLook queued.
    void made(const QList<SaneDeviceInfo>& devices, const QByteArray& stamp, bool endsLook);
    // The list failed its user (a device it names does not open): the next use looks again.
    void markStale();
    // Waits, at most timeoutMs, until no look is queued or running; false when one still is.
    // On the application's thread the window goes on painting meanwhile under the wait
    // pointer; what the user does waits for the answer.
    bool awaitLook(int timeoutMs);

    // Every look at SANE's devices passes here on the SANE thread, just before SANE is asked.
    static void beforeLook();
    // Tests make a look slow with it: the hook runs in beforeLook.
    static void setLookHook(std::function<void()> hook);

    static const SaneDeviceInfo* pick(const QList<SaneDeviceInfo>& devices, const QByteArray& wanted);

private:
    bool isLooking() const;

    mutable std::mutex mLock;
    std::condition_variable mCond;
    QList<SaneDeviceInfo> mDevices;
    QByteArray mStamp;
    bool mMade = false;
    bool mStale = false;
    bool mLooking = false;
    quint64 mLooks = 0;
};
