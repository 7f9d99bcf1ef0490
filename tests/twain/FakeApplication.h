// A tiny TWAIN application for the tests: it opens the source manager, records every
// message a data source sends to its callback (and on which thread), and offers one-line
// helpers for the requests.
#pragma once

#include "MemoryHandle.h"
#include "ScannerDriverCodes.h"
#include "SourceManager.h"
#include "TwainContainer.h"
#include "TwainTypes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// Made by the callback, one for a message. For a message other than MSG_DEVICEEVENT, event stays 0
// and eventReadRc stays TWRC_FAILURE, so neither says anything about that message.
struct ReceivedMessage {
    TW_UINT16 msg = 0;
    TW_UINT32 event = 0;  // for MSG_DEVICEEVENT, as read back in the callback
    TW_UINT16 eventReadRc = TWRC_FAILURE;
    std::thread::id thread;
};

// The usual order is openManager, find, openSource, requests, closeSource, closeManager. The
// destructor closes nothing, so a test that leaves the manager open must have it closed elsewhere.
// The callback may run on a thread other than the test's, which is why mReceived is read and
// written under mLock.
class FakeApplication {
public:
    FakeApplication()
    {
        // Neither identity has an initializer, so both are zeroed here before any field is set.
        std::memset(&app, 0, sizeof app);
        app.Id = 1;
        app.Version.MajorNum = 1;
        app.Version.Language = TWLG_USA;
        app.Version.Country = TWCY_USA;
        twain::setString(app.Version.Info, "3.0");
        app.ProtocolMajor = 1;
        app.ProtocolMinor = 9;
        app.SupportedGroups = DG_CONTROL | DG_IMAGE;
        twain::setString(app.Manufacturer, "Vynalis Tests");
        twain::setString(app.ProductFamily, "Velmora");
        twain::setString(app.ProductName, "Vynalis");
        std::memset(&source, 0, sizeof source);
        // The newest instance receives the messages; an older one that is still alive gets no more
        // of them.
        sCurrent = this;
    }
    ~FakeApplication()
    {
        // An older instance that dies late must not cut off the newer one that has taken over.
        if (sCurrent == this)
            sCurrent = nullptr;
    }

    // A null destination addresses the manager itself instead of a data source.
    TW_UINT16 toManager(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return DSM_Entry(&app, nullptr, DG_CONTROL, dat, msg, data);
    }
    // The destination is source, which is all zeros until find has filled it.
    TW_UINT16 toSource(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return DSM_Entry(&app, &source, dg, dat, msg, data);
    }

    // When the open succeeds but the registration fails, the registration's code is returned
    // although the manager is already open.
    TW_UINT16 openManager(bool withCallback = true)
    {
        const TW_UINT16 rc = toManager(DAT_PARENT, MSG_OPENDSM, nullptr);
        if (rc == TWRC_SUCCESS && withCallback) {
            TW_CALLBACK cb{};
            cb.CallBackProc = reinterpret_cast<TW_MEMREF>(&FakeApplication::callback);
            cb.RefCon = this;
            return toManager(DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb);
        }
        return rc;
    }
    TW_UINT16 closeManager() { return toManager(DAT_PARENT, MSG_CLOSEDSM, nullptr); }

    // Walks the list until the product name matches; true when found (source is set).
    bool find(const QByteArray& productName)
    {
        TW_IDENTITY id{};
        TW_UINT16 rc = toManager(DAT_IDENTITY, MSG_GETFIRST, &id);
        while (rc == TWRC_SUCCESS) {
            if (twain::stringOf(id.ProductName) == productName) {
                source = id;
                return true;
            }
            // Clears the entry just rejected, so that nothing of it can be left over in the next
            // one. The member source is not touched until a name matches and keeps its old value
            // when none does.
            std::memset(&id, 0, sizeof id);
            rc = toManager(DAT_IDENTITY, MSG_GETNEXT, &id);
        }
        return false;
    }
    TW_UINT16 openSource() { return toManager(DAT_IDENTITY, MSG_OPENDS, &source); }
    TW_UINT16 closeSource() { return toManager(DAT_IDENTITY, MSG_CLOSEDS, &source); }

    // The request's own return code is dropped; the condition is 0 if nothing is written to the
    // status.
    TW_UINT16 managerCondition()
    {
        TW_STATUS st{};
        toManager(DAT_STATUS, MSG_GET, &st);
        return st.ConditionCode;
    }
    TW_UINT16 sourceCondition()
    {
        TW_STATUS st{};
        toSource(DG_CONTROL, DAT_STATUS, MSG_GET, &st);
        return st.ConditionCode;
    }

    // The container belongs to this method: it is made for the one request and freed afterwards
    // whether or not the source accepted the value.
    TW_UINT16 setCap(TW_UINT16 cap, TW_UINT16 itemType, const void* item)
    {
        TW_CAPABILITY c{cap, TWON_ONEVALUE, twain::newOneValue(itemType, item)};
        const TW_UINT16 rc = toSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        DisposeHandle(c.hContainer);
        return rc;
    }
    TW_UINT16 setCapWord(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 word) { return setCap(cap, itemType, &word); }
    TW_UINT16 setCapFix32(TW_UINT16 cap, double v)
    {
        // The four bytes are copied as they are, not converted as a number: 1.5 becomes Whole 1
        // and Frac 32768, and these two halves together fill the word.
        const TW_FIX32 f = twain::doubleToFix32(v);
        TW_UINT32 w = 0;
        std::memcpy(&w, &f, sizeof f);
        return setCap(cap, TWTY_FIX32, &w);
    }
    // Reads a capability; the raw container is handed back in out (the caller's to free).
    TW_UINT16 getCap(TW_UINT16 msg, TW_UINT16 cap, TW_CAPABILITY* out)
    {
        *out = TW_CAPABILITY{cap, TWON_DONTCARE16, nullptr};
        return toSource(DG_CONTROL, DAT_CAPABILITY, msg, out);
    }
    // The 32-bit word of a number or boolean capability of the expected type, or -999.
    qint64 getCapWord(TW_UINT16 cap, TW_UINT16 expectedType, TW_UINT16 msg = MSG_GETCURRENT)
    {
        TW_CAPABILITY c;
        if (getCap(msg, cap, &c) != TWRC_SUCCESS)
            return -999;
        // The word is widened without a sign, so a real result is never negative and cannot be
        // mistaken for -999. A signed -1 therefore comes back as 4294967295.
        TW_UINT32 w = 0;
        const bool ok = c.ConType == TWON_ONEVALUE
                        && twain::readOneValueWord(c.hContainer, expectedType, &w) == twain::ContainerCheck::Ok;
        // A successful read hands over the container even when its kind or item type is not the
        // expected one, so it is freed before the result is judged.
        DisposeHandle(c.hContainer);
        return ok ? qint64(w) : -999;
    }
    double getCapFix32(TW_UINT16 cap, TW_UINT16 msg = MSG_GETCURRENT)
    {
        const qint64 w = getCapWord(cap, TWTY_FIX32, msg);
        // Compares the raw word before decoding; -999 here means that the read failed, not a value
        // of the capability.
        if (w == -999)
            return -999.0;
        TW_FIX32 f;
        const auto word = TW_UINT32(w);
        std::memcpy(&f, &word, sizeof f);
        return twain::fix32ToDouble(f);
    }

    // The source gets the address of the local copy of command, which is valid just for the length
    // of the call. The transferred count is handed back on failure too.
    TW_UINT16 passThru(TW_UINT32 command, void* data, TW_UINT32 bytes, TW_UINT32* transferred = nullptr)
    {
        TW_PASSTHRU p{};
        p.pCommand = &command;
        p.CommandBytes = sizeof command;
        p.pData = data;
        p.DataBytes = bytes;
        const TW_UINT16 rc = toSource(DG_CONTROL, DAT_PASSTHRU, MSG_PASSTHRU, &p);
        if (transferred)
            *transferred = p.DataBytesXfered;
        return rc;
    }

    // The zeroed structure leaves ShowUI at 0, which asks for a scan without the source's own
    // window.
    TW_UINT16 enable()
    {
        TW_USERINTERFACE ui{};
        return toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }
    TW_UINT16 enableUIOnly()
    {
        TW_USERINTERFACE ui{};
        ui.ShowUI = 1;
        return toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui);
    }
    TW_UINT16 disable()
    {
        TW_USERINTERFACE ui{};
        return toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    }
    // The message chooses between asking for the count and ending or resetting transfers; count is
    // filled in whatever the return code.
    TW_UINT16 pending(TW_UINT16 msg, TW_UINT16* count = nullptr)
    {
        TW_PENDINGXFERS p{};
        const TW_UINT16 rc = toSource(DG_CONTROL, DAT_PENDINGXFERS, msg, &p);
        if (count)
            *count = p.Count;
        return rc;
    }

    // Waits until a message of the kind (and event, when not 0) has arrived.
    bool waitFor(TW_UINT16 msg, TW_UINT32 event = 0, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lk(mLock);
        return mCond.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
            for (const ReceivedMessage& m : mReceived)
                if (m.msg == msg && (event == 0 || m.event == event))
                    return true;
            return false;
        });
    }
    // Returns a copy, which the test can walk through while the callback goes on appending.
    std::vector<ReceivedMessage> received()
    {
        std::lock_guard<std::mutex> g(mLock);
        return mReceived;
    }
    void clearReceived()
    {
        std::lock_guard<std::mutex> g(mLock);
        mReceived.clear();
    }
    // Does not wait: it answers for what has arrived so far.
    bool hasReceived(TW_UINT16 msg)
    {
        for (const ReceivedMessage& m : received())
            if (m.msg == msg)
                return true;
        return false;
    }

    // The callback sends the abort command on the next check-for-cancel event.
    std::atomic<bool> abortOnCheckCancel{false};

    TW_IDENTITY app;
    TW_IDENTITY source;

private:
    static TW_UINT16 callback(pTW_IDENTITY origin, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF)
    {
        // The instance is found through the static pointer, as a plain function has no object of
        // its own.
        FakeApplication* self = sCurrent;
        if (!self)
            return TWRC_FAILURE;
        ReceivedMessage m;
        m.msg = msg;
        m.thread = std::this_thread::get_id();
        if (msg == MSG_DEVICEEVENT) {
            TW_DEVICEEVENT e{};
            // The event is fetched from the sending source while its callback is still running.
            m.eventReadRc = DSM_Entry(&self->app, origin, DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, &e);
            m.event = e.Event;
            // The exchange makes the request single-use: one setting of the flag sends one abort.
            // Other events leave it set, because the event is compared first.
            if (e.Event == QVDeviceEvent_CheckCancel && self->abortOnCheckCancel.exchange(false)) {
                TW_UINT32 command = QVPassThru_AbortRequest;
                TW_PASSTHRU p{};
                p.pCommand = &command;
                p.CommandBytes = sizeof command;
                // Sent before the message is recorded, so once waitFor has seen this event the
                // abort has already gone out.
                DSM_Entry(&self->app, origin, DG_CONTROL, DAT_PASSTHRU, MSG_PASSTHRU, &p);
            }
        }
        {
            // Locked only after the calls into the manager, so a message that these calls might
            // cause can be recorded without a deadlock.
            std::lock_guard<std::mutex> g(self->mLock);
            self->mReceived.push_back(m);
        }
        self->mCond.notify_all();
        return TWRC_SUCCESS;
    }

    static inline FakeApplication* sCurrent = nullptr;
    std::mutex mLock;
    std::condition_variable mCond;
    std::vector<ReceivedMessage> mReceived;
};

// Replaces the control file at once, as every writer must.
inline bool writeControlFile(const QString& path, const QJsonObject& o)
{
    // QSaveFile does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Writes to a temporary file that commit renames into place; a reader finds the old content or
    // the whole new one, never half of it.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(o).toJson());
    // Also false when the write above failed, so that result needs no check of its own.
    return f.commit();
}
