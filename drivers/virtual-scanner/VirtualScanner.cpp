/*
 * Plays a TWAIN source in software: entry takes each request, dispatch checks the state and routes
 * it, and a batch thread started by enable makes the pages that the handlers pass out in strips.
 * Both sides share their fields under mLock and wake each other through mCond: runBatch publishes
 * a page and waits, and MSG_ENDXFER moves mPageIndex on. mGeneration rises at each enable, disable
 * and close, so a thread or queued call with an old number stops without touching a newer batch.
 * Calls into the application run with mLock released, since it may send requests from inside them.
 */
#include "VirtualScanner.h"

#include "MemoryHandle.h"
#include "RequestLog.h"
#include "ScannerDriverCodes.h"
#include "ThreadStart.h"
#include "TwainContainer.h"
#include "VirtualScannerDialog.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// The pace of CheckCancel events while the batch thread waits, both in pause and in
// waitUntilPageDone.
constexpr auto kCheckCancelInterval = std::chrono::milliseconds(100);
// The longest closeSource waits for batch threads to end; a slower one runs on and stops when it
// finds the generation changed.
constexpr auto kCloseWaitForBatch = std::chrono::milliseconds(1000);
// How long a scripted answer from the control file lets the dialog or message stand before it is
// given.
constexpr int kDialogAnswerDelayMs = 200;

const char kManufacturer[] = "Vynalis Labs";
const char kProductFamily[] = "Vynalis Virtual";
const char kProductName[] = "Vynalis Virtual Scanner";

// Reads the command as four characters, highest byte first: 0x41424344 gives "ABCD". One
// unprintable byte turns the whole into hex, so 1 gives "0x00000001".
QString passThruName(TW_UINT32 command)
{
    QByteArray four(4, '\0');
    for (int i = 0; i < 4; ++i)
        four[i] = char((command >> (24 - 8 * i)) & 0xFF);
    // A byte from 0x80 up is negative where char is signed and above 0x7E where it is not, so it
    // fails the test either way.
    for (char c : four)
        if (c < 0x20 || c > 0x7E)
            return QStringLiteral("0x%1").arg(command, 8, 16, QLatin1Char('0'));
    return QString::fromLatin1(four);
}

QString itemTypeName(TW_UINT16 t)
{
    // Indexed by the type code itself, from TWTY_INT8 at 0, so the order must follow the TWTY_
    // values.
    static const char* const names[] = {"TWTY_INT8",  "TWTY_INT16", "TWTY_INT32", "TWTY_UINT8",  "TWTY_UINT16",
                                        "TWTY_UINT32", "TWTY_BOOL",  "TWTY_FIX32", "TWTY_FRAME",  "TWTY_STR32",
                                        "TWTY_STR64", "TWTY_STR128", "TWTY_STR255"};
    return t < sizeof names / sizeof names[0] ? QString::fromLatin1(names[t]) : QString::number(t);
}

// The calibration the scanner hands out after its first batch and wants back later.
QByteArray freshShadingData()
{
    // Makes 64 bytes: four letters, one byte of 1 and 59 bytes between 0x80 and 0xBF. For i = 10
    // the byte is 0x80 + 70 % 64 = 0x86.
    QByteArray d("VSSD");
    d.append(char(1));
    for (int i = 0; i < 59; ++i)
        d.append(char(0x80 + (i * 7) % 64));
    return d;
}

}  // namespace

// The callback takes mLock through log, so mMessage must be shown and withdrawn with the lock
// released.
VirtualScanner::VirtualScanner()
    : mMessage(QString::fromLatin1(kProductName), [this](DriverMessage::Condition condition, bool answered) {
          log(QJsonObject{{QStringLiteral("message"), DriverMessage::keyOf(condition)},
                          {QStringLiteral("event"), answered ? QStringLiteral("answered") : QStringLiteral("shown")}});
      })
{
}

VirtualScanner& VirtualScanner::shared()
{
    // Never destroyed: a batch thread may outlive the application's last request.
    static auto* s = new VirtualScanner;
    return *s;
}

void VirtualScanner::fillIdentity(TW_IDENTITY& id)
{
    // The Id is the manager's to assign, so it is carried over the clearing of the structure.
    const TW_UINTPTR keepId = id.Id;
    std::memset(&id, 0, sizeof id);
    id.Id = keepId;
    id.Version.MajorNum = 1;
    id.Version.MinorNum = 0;
    id.Version.Language = TWLG_USA;
    id.Version.Country = TWCY_USA;
    twain::setString(id.Version.Info, "1.0");
    id.ProtocolMajor = TWON_PROTOCOLMAJOR;
    id.ProtocolMinor = TWON_PROTOCOLMINOR;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    twain::setString(id.Manufacturer, kManufacturer);
    twain::setString(id.ProductFamily, kProductFamily);
    twain::setString(id.ProductName, kProductName);
}

// Stores the condition that DAT_STATUS will report and returns the failure code, so a handler can
// refuse in one statement. The caller holds mLock.
TW_UINT16 VirtualScanner::fail(TW_UINT16 condition)
{
    mCondition = condition;
    return TWRC_FAILURE;
}

// Copies the path under the lock and writes the file without it. Must not be called with mLock
// held, which is not recursive.
void VirtualScanner::log(const QJsonObject& entry)
{
    QString path;
    {
        std::lock_guard<std::mutex> g(mLock);
        path = mLogPath;
    }
    RequestLog::append(path, entry);
}

// Reads the file before locking, then refreshes the log path and the message answer, so a change
// to either takes effect in the middle of a batch. Like log, it needs mLock free on entry.
ScannerControl VirtualScanner::readControl()
{
    ScannerControl c = ScannerControl::read();
    std::lock_guard<std::mutex> g(mLock);
    mLogPath = c.log;
    // -1 stands for no scripted answer.
    mMessageAnswerMs = c.messageAnswer.isEmpty() ? -1 : kDialogAnswerDelayMs;
    return c;
}

namespace {

// A page the scanner had no memory for is its own fault, said as the others are; a request
// refused for memory (LOWMEMORY at the enable) is the application's to say.
DriverMessage::Condition messageOfFault(TW_UINT16 condition)
{
    return condition == TWCC_LOWMEMORY ? DriverMessage::OutOfMemory : DriverMessage::conditionOf(condition);
}

}  // namespace

// Called with mLock held. Notes the message and queues its display on the application's thread;
// true means the queued step will also send any close request. On false the caller has to send
// that request itself.
bool VirtualScanner::messageDue(quint64 generation, TW_UINT16 condition, bool askToClose)
{
    const DriverMessage::Condition message = messageOfFault(condition);
    QCoreApplication* app = QCoreApplication::instance();
    if (message == DriverMessage::None || !DriverMessage::canShow())
        return false;
    mMessageDue = message;
    // Queued even when already on the application's thread: showDueMessage takes mLock, which is
    // still held here. The close request follows the message, so the message comes up before the
    // application is asked to close.
    QMetaObject::invokeMethod(
        app,
        [this, generation, askToClose] {
            showDueMessage(generation);
            if (askToClose)
                sendToApplication(generation, MSG_CLOSEDSREQ);
        },
        Qt::QueuedConnection);
    return true;
}

void VirtualScanner::showDueMessage(quint64 generation)
{
    DriverMessage::Condition message;
    DriverMessage::PostNotification post;
    int answerAfterMs;
    {
        std::lock_guard<std::mutex> g(mLock);
        // A fault's message can come here by two routes, the queued call and the request that
        // reports the fault. Whichever is first takes it out of mMessageDue, and the second finds
        // None.
        if (generation != mGeneration || mMessageDue == DriverMessage::None)
            return;
        message = mMessageDue;
        mMessageDue = DriverMessage::None;
        post = mHost.PostNotification;
        answerAfterMs = mMessageAnswerMs;
    }
    mMessage.show(message, post, answerAfterMs);
}

// ---- requests ------------------------------------------------------------------------

TW_UINT16 VirtualScanner::entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    // The handlers add their details to this object, so one log line holds the request, what was
    // done and the result.
    QJsonObject entryLog{{QStringLiteral("triplet"), RequestLog::tripletName(dg, dat, msg)},
                         {QStringLiteral("dg"), qint64(dg)},
                         {QStringLiteral("dat"), dat},
                         {QStringLiteral("msg"), msg}};
    TW_UINT16 rc;
    TW_UINT16 cc;
    QString logPath;
    bool showMessage = false;
    quint64 generation = 0;
    {
        Lock lk(mLock);
        // A successful DAT_STATUS puts this back, so the condition can be read more than once.
        const TW_UINT16 before = mCondition;
        rc = dispatch(lk, origin, dg, dat, msg, data, entryLog);
        // Other results, such as TWRC_CANCEL, leave the stored condition alone.
        if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE)
            mCondition = (dat == DAT_STATUS) ? before : TWCC_SUCCESS;
        cc = mCondition;
        logPath = mLogPath;
        // The request that tells the application of the fault brings up its message, so
        // that the application's next step already finds it.
        showMessage = rc == TWRC_FAILURE && mMessageDue != DriverMessage::None
                      && messageOfFault(cc) == mMessageDue;
        generation = mGeneration;
    }
    // Done after the lock is released, because showDueMessage takes it again.
    if (showMessage) {
        // Asked from another thread, the answer still waits until the message is up.
        QCoreApplication* app = QCoreApplication::instance();
        // A blocking queued call to the current thread would wait for itself, so the main thread
        // calls directly.
        if (QThread::currentThread() == app->thread())
            showDueMessage(generation);
        else
            QMetaObject::invokeMethod(app, [this, generation] { showDueMessage(generation); },
                                      Qt::BlockingQueuedConnection);
    }
    entryLog.insert(QStringLiteral("rc"), rc);
    if (rc == TWRC_FAILURE)
        entryLog.insert(QStringLiteral("cc"), cc);
    RequestLog::append(logPath, entryLog);
    return rc;
}

// Routes in two steps: identity, entry point and status come first and do their own state checks,
// then everything else needs an open source. Handlers that may wait or call out receive the lock
// so they can release it. A request nobody handles gives TWCC_SEQERROR while closed and
// TWCC_BADPROTOCOL while open.
TW_UINT16 VirtualScanner::dispatch(Lock& lk, pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                   TW_MEMREF data, QJsonObject& log)
{
    if (dg == DG_CONTROL) {
        switch (dat) {
        case DAT_IDENTITY:
            if (msg == MSG_GET) {
                if (!data)
                    return fail(TWCC_BADVALUE);
                fillIdentity(*static_cast<pTW_IDENTITY>(data));
                return TWRC_SUCCESS;
            }
            if (msg == MSG_OPENDS)
                return openSource(origin, static_cast<pTW_IDENTITY>(data));
            if (msg == MSG_CLOSEDS)
                return closeSource(lk);
            break;
        case DAT_ENTRYPOINT:
            if (msg == MSG_SET) {
                const auto* ep = static_cast<const TW_ENTRYPOINT*>(data);
                // A shorter structure might lack the callbacks that are later read from mHost.
                if (!ep || ep->Size < sizeof(TW_ENTRYPOINT))
                    return fail(TWCC_BADVALUE);
                mHost = *ep;
                return TWRC_SUCCESS;
            }
            break;
        case DAT_STATUS:
            if (msg == MSG_GET) {
                // Answered in every state: the manager asks it why an open failed.
                auto* st = static_cast<TW_STATUS*>(data);
                if (!st)
                    return fail(TWCC_BADVALUE);
                st->ConditionCode = mCondition;
                st->Reserved = 0;
                log.insert(QStringLiteral("condition"), mCondition);
                return TWRC_SUCCESS;
            }
            break;
        default:
            break;
        }
        if (mState == Closed)
            return fail(TWCC_SEQERROR);
        switch (dat) {
        case DAT_CAPABILITY:
            return capability(msg, static_cast<TW_CAPABILITY*>(data), log);
        case DAT_USERINTERFACE:
            if (msg == MSG_ENABLEDS)
                return enable(static_cast<TW_USERINTERFACE*>(data));
            if (msg == MSG_ENABLEDSUIONLY)
                return enableUIOnly(lk);
            if (msg == MSG_DISABLEDS)
                return disable(lk);
            break;
        case DAT_PENDINGXFERS:
            return pendingTransfers(lk, msg, static_cast<TW_PENDINGXFERS*>(data), log);
        case DAT_SETUPMEMXFER:
            if (msg == MSG_GET)
                return setupMemXfer(lk, static_cast<TW_SETUPMEMXFER*>(data));
            break;
        case DAT_DEVICEEVENT:
            if (msg == MSG_GET)
                return deviceEvent(static_cast<TW_DEVICEEVENT*>(data), log);
            break;
        case DAT_PASSTHRU:
            if (msg == MSG_PASSTHRU)
                return passThru(static_cast<TW_PASSTHRU*>(data), log);
            break;
        default:
            break;
        }
    } else if (dg == DG_IMAGE && mState != Closed) {
        if (dat == DAT_IMAGEINFO && msg == MSG_GET)
            return imageInfo(lk, static_cast<TW_IMAGEINFO*>(data));
        if (dat == DAT_IMAGEMEMXFER && msg == MSG_GET)
            return imageMemXfer(lk, static_cast<TW_IMAGEMEMXFER*>(data), log);
    }
    return fail(mState == Closed ? TWCC_SEQERROR : TWCC_BADPROTOCOL);
}

// Opens for one application at a time. The log path and the refused capabilities are taken over
// before the device check, so a refused open is logged as well.
TW_UINT16 VirtualScanner::openSource(pTW_IDENTITY origin, pTW_IDENTITY identity)
{
    if (!origin || !identity)
        return fail(TWCC_BADVALUE);
    if (mState != Closed)
        return fail(TWCC_MAXCONNECTIONS);
    // Read directly rather than through readControl, which would lock mLock a second time.
    const ScannerControl c = ScannerControl::read();
    mLogPath = c.log;
    mMessageAnswerMs = c.messageAnswer.isEmpty() ? -1 : kDialogAnswerDelayMs;
    mRefused = c.refuseCapabilities;
    if (!c.connected || c.offline)
        return fail(TWCC_CHECKDEVICEONLINE);
    mApp = *origin;
    twain::clampIdentity(mApp);
    mSelf = *identity;
    // Keeps the Id the manager put into the identity, then the completed identity goes back to the
    // caller.
    fillIdentity(mSelf);
    *identity = mSelf;
    mState = Open;
    // An event from an earlier session must not be readable in this one.
    mHasEvent = false;
    return TWRC_SUCCESS;
}

// Needs mLock released, since the steps run by the loop may send requests that take it.
void VirtualScanner::waitForDeviceClose(int ms)
{
    if (ms <= 0)
        return;
    // A real source waits for its device with the application's loop turning (its
    // timers and posted steps run, input waits), as the SANE source does.
    QCoreApplication* app = QCoreApplication::instance();
    // Another thread has no application loop to keep turning, so it simply sleeps.
    if (!app || QThread::currentThread() != app->thread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

TW_UINT16 VirtualScanner::closeSource(Lock& lk)
{
    if (mState == Closed)
        return fail(TWCC_SEQERROR);
    // The source closes in any state: the application's close request handling may
    // close it while pages are still pending.
    ++mGeneration;
    mMessageDue = DriverMessage::None;
    // Wakes the batch thread and any waiting request at once, so that they can end during the
    // waits below.
    endBatch();
    // Set before the lock is let go, so a second MSG_CLOSEDS sent while the loop turns gets
    // TWCC_SEQERROR.
    mState = Closed;
    closeDialog(lk);
    // The scanner's message goes with the connection it came from.
    lk.unlock();
    mMessage.withdraw();
    waitForDeviceClose(ScannerControl::read().closeDelayMs);
    lk.lock();
    // Let a running batch thread see the end, unless this is that thread (an application
    // that closes the source from its callback).
    if (!RequestLog::isWorkerThread())
        mCond.wait_for(lk, kCloseWaitForBatch, [this] { return mWorkers == 0; });
    return TWRC_SUCCESS;
}

TW_UINT16 VirtualScanner::capability(TW_UINT16 msg, TW_CAPABILITY* cap, QJsonObject& log)
{
    if (!cap)
        return fail(TWCC_BADVALUE);
    log.insert(QStringLiteral("cap"), cap->Cap);
    log.insert(QStringLiteral("side"), mCaps.side());
    const CapabilityInfo* info = CapabilityTable::find(cap->Cap);
    if (!info)
        return fail(TWCC_CAPUNSUPPORTED);
    log.insert(QStringLiteral("type"), itemTypeName(info->itemType));

    switch (msg) {
    case MSG_SET: {
        // Settings change only between batches; runBatch copies them once at its start.
        if (mState != Open)
            return fail(TWCC_SEQERROR);
        if (cap->ConType != TWON_ONEVALUE)
            return fail(TWCC_BADVALUE);
        // Sized by the type in the table, not by what the application claims to send.
        QByteArray item(int(twain::oneValueItemBytes(info->itemType)), '\0');
        TW_UINT16 sentType = 0;
        twain::oneValueItemType(cap->hContainer, &sentType);
        // Stricter than a reader needs to be: as the test bed it catches the application
        // sending a value in the wrong type.
        if (sentType != info->itemType
            || twain::readOneValue(cap->hContainer, info->itemType, item.data(), std::size_t(item.size()))
            != twain::ContainerCheck::Ok) {
            log.insert(QStringLiteral("sent_type"), itemTypeName(sentType));
            return fail(TWCC_BADVALUE);
        }
        log.insert(QStringLiteral("value"), CapabilityTable::describe(info->itemType, item));
        // Checked after the value is logged, so the log shows what was refused. A capability
        // listed in refuse_capabilities can still be read.
        if (mRefused.contains(int(cap->Cap)))
            return fail(TWCC_BADVALUE);
        const TW_UINT16 cc = mCaps.set(cap->Cap, item);
        return cc == TWCC_SUCCESS ? TWRC_SUCCESS : fail(cc);
    }
    // These five differ only in the value they pick; each answers with a new one-value container.
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_RESET:
    case MSG_QUERYSUPPORT: {
        QByteArray item;
        TW_UINT16 type = info->itemType;
        if (msg == MSG_RESET) {
            if (mState != Open)
                return fail(TWCC_SEQERROR);
            // Resets first, so the container below carries the value after the reset.
            mCaps.reset(cap->Cap);
        }
        if (msg == MSG_QUERYSUPPORT) {
            // The answer is a bit mask of the supported operations, whatever type the capability
            // itself has.
            type = TWTY_INT32;
            item = CapabilityTable::word(TWQC_GET | TWQC_SET | TWQC_GETDEFAULT | TWQC_GETCURRENT | TWQC_RESET);
        } else {
            item = msg == MSG_GETDEFAULT ? CapabilityTable::defaultValue(cap->Cap) : mCaps.current(cap->Cap);
        }
        TW_HANDLE h = twain::newOneValue(type, item.constData());
        if (!h)
            return fail(TWCC_LOWMEMORY);
        cap->ConType = TWON_ONEVALUE;
        // By TWAIN's rules the container now belongs to the application, which frees it.
        cap->hContainer = h;
        log.insert(QStringLiteral("value"), CapabilityTable::describe(type, item));
        return TWRC_SUCCESS;
    }
    default:
        return fail(TWCC_CAPBADOPERATION);
    }
}

// Returns as soon as the batch thread is started; MSG_XFERREADY announces the first page later.
// The caller's lock is still held, so the new thread cannot read the settings before this request
// is finished.
TW_UINT16 VirtualScanner::enable(TW_USERINTERFACE*)
{
    if (mState != Open)
        return fail(TWCC_SEQERROR);
    // The scan runs without the driver's dialog whatever ShowUI says: the dialog is for
    // settings only.
    const quint64 generation = ++mGeneration;
    mMessageDue = DriverMessage::None;
    mBatchActive = true;
    mCancel = false;
    mFault = TWCC_SUCCESS;
    // Stays 0 until runBatch has worked out the number of pages, and until then pageFollows is
    // false.
    mTotal = 0;
    mPageIndex = 0;
    mPageReady = false;
    mPage.reset();
    mHasEvent = false;
    // Made only when there is none, so data the application has put back is kept.
    if (mShading.isEmpty())
        mShading = freshShadingData();
    mState = Enabled;
    // Counted before the start because the thread counts itself down when it ends; a failed start
    // takes the count back.
    ++mWorkers;
    if (!threadstart::startDetached("virtual scan", [this, generation] { runBatch(generation); })) {
        // No scan without its thread: the application says why.
        --mWorkers;
        mBatchActive = false;
        mState = Open;
        return fail(TWCC_LOWMEMORY);
    }
    return TWRC_SUCCESS;
}

TW_UINT16 VirtualScanner::enableUIOnly(Lock& lk)
{
    if (mState != Open)
        return fail(TWCC_SEQERROR);
    // Widgets may be made and shown only on the thread of a QApplication, so other callers are
    // refused.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        qWarning("Vynalis Virtual Scanner: the settings dialog needs the application's main thread");
        return fail(TWCC_OPERATIONERROR);
    }
    const quint64 generation = ++mGeneration;
    mMessageDue = DriverMessage::None;
    mState = Enabled;
    mBatchActive = false;
    // The dialog works on a copy; mCaps changes only if the dialog is accepted.
    const CapabilityTable values = mCaps;
    // Released for readControl, which locks by itself, and for building the dialog.
    lk.unlock();

    const ScannerControl c = readControl();
    auto* dialog = new VirtualScannerDialog(values);
    // The object has to outlive its window, because mDialog still refers to it until closeDialog
    // takes it away.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    QObject::connect(dialog, &QDialog::finished, dialog, [this, generation, dialog](int result) {
        const CapabilityTable edited = dialog->edited();
        bool current = false;
        {
            std::lock_guard<std::mutex> g(mLock);
            // A dialog left from an earlier enabling may finish late; it must neither change the
            // settings nor notify the application.
            current = generation == mGeneration && mState == Enabled && mDialog == dialog;
            if (current) {
                // Keeps closeDialog from posting the hide notification a second time.
                mDialogShown = false;
                if (result == QDialog::Accepted)
                    mCaps = edited;
            }
        }
        if (!current)
            return;
        postNotification("HideZKWindowNotification", static_cast<QWidget*>(dialog));
        sendToApplication(generation, result == QDialog::Accepted ? MSG_CLOSEDSOK : MSG_CLOSEDSREQ);
    });
    // The dialog is the timer's context, so a dialog deleted early also drops its scripted answer.
    if (c.dialogAnswer == QLatin1String("ok"))
        QTimer::singleShot(kDialogAnswerDelayMs, dialog, &QDialog::accept);
    else if (c.dialogAnswer == QLatin1String("cancel"))
        QTimer::singleShot(kDialogAnswerDelayMs, dialog, &QDialog::reject);

    // Entered before the dialog is shown, since the finished handler accepts only the dialog it
    // finds in mDialog.
    lk.lock();
    mDialog = dialog;
    mDialogShown = true;
    lk.unlock();
    dialog->show();
    postNotification("ShowZKWindowNotification", static_cast<QWidget*>(dialog));
    // entry goes on reading shared fields after dispatch, so the lock must be held again on
    // return.
    lk.lock();
    return TWRC_SUCCESS;
}

// Ends a batch or a settings dialog alike and goes back to Open, where capabilities can be set
// again.
TW_UINT16 VirtualScanner::disable(Lock& lk)
{
    if (mState < Enabled)
        return fail(TWCC_SEQERROR);
    ++mGeneration;
    mMessageDue = DriverMessage::None;
    endBatch();
    mState = Open;
    closeDialog(lk);
    return TWRC_SUCCESS;
}

// Takes the dialog out of the shared fields while locked, then works on it unlocked because
// postNotification takes mLock. The lock is held again on return, but other requests may have run
// in between.
void VirtualScanner::closeDialog(Lock& lk)
{
    QPointer<VirtualScannerDialog> dialog = mDialog;
    const bool shown = mDialogShown;
    mDialog.clear();
    mDialogShown = false;
    if (!dialog)
        return;
    lk.unlock();
    if (QThread::currentThread() == dialog->thread()) {
        // Disconnected first, so a later finish no longer reaches the handler set in enableUIOnly.
        dialog->disconnect();
        dialog->hide();
        if (shown)
            postNotification("HideZKWindowNotification", static_cast<QWidget*>(dialog.data()));
        // Deleted later, as this may run inside the dialog's own finished signal when the
        // application closes the source from its callback.
        dialog->deleteLater();
    } else {
        QMetaObject::invokeMethod(
            dialog.data(),
            [this, dialog, shown] {
                // The dialog may have been deleted before the queued step runs; the QPointer is
                // null then.
                if (!dialog)
                    return;
                dialog->disconnect();
                dialog->hide();
                if (shown)
                    postNotification("HideZKWindowNotification", static_cast<QWidget*>(dialog.data()));
                dialog->deleteLater();
            },
            Qt::QueuedConnection);
    }
    lk.lock();
}

// Called with mLock held. Leaves mState, mFault and mCancel to the caller, because awaitPage still
// needs them to say why no page comes. A strip being converted keeps its page through its own
// pointer.
void VirtualScanner::endBatch()
{
    mBatchActive = false;
    mPageReady = false;
    mPageFed = false;
    mPage.reset();
    mCond.notify_all();
}

// Whether another page comes after the current one. With mTotal 4 it is true on page 3 and false
// on page 4, and an abort or fault makes it false at once.
bool VirtualScanner::pageFollows() const
{
    return mBatchActive && !mCancel && mFault == TWCC_SUCCESS && mPageIndex < mTotal;
}

// Waits until the current page can be used: with fed false it is enough that the page is
// described, with fed true it must have gone through the scanner. On failure the result gives the
// reason: cancel, the stored fault, or a request out of order.
TW_UINT16 VirtualScanner::awaitPage(Lock& lk, bool fed)
{
    for (;;) {
        // Tested on each turn, since a disable, close, fault or cancel may have lowered the state
        // during the wait.
        if (mState < XferReady) {
            if (mCancel)
                return TWRC_CANCEL;
            return fail(mFault != TWCC_SUCCESS ? mFault : TWCC_SEQERROR);
        }
        if (mPageReady && (mPageFed || !fed))
            return TWRC_SUCCESS;
        // No page will come any more, but the state is still a transfer state, for example after
        // imageMemXfer reported a jam. It is brought down to Enabled here.
        if (mCancel || !mBatchActive) {
            const bool cancelled = mCancel;
            const TW_UINT16 fault = mFault;
            endBatch();
            mState = Enabled;
            if (cancelled)
                return TWRC_CANCEL;
            return fail(fault != TWCC_SUCCESS ? fault : TWCC_SEQERROR);
        }
        mCond.wait(lk);
    }
}

TW_UINT16 VirtualScanner::pendingTransfers(Lock& lk, TW_UINT16 msg, TW_PENDINGXFERS* p, QJsonObject& log)
{
    if (!p)
        return fail(TWCC_BADVALUE);
    switch (msg) {
    case MSG_GET:
        // 0xFFFF is TWAIN's way to say that more pages follow but their number is not known; 1
        // means the current page is the last.
        if (mState >= XferReady)
            p->Count = pageFollows() ? 0xFFFF : 1;
        else
            p->Count = 0;
        break;
    case MSG_ENDXFER: {
        if (mState < XferReady)
            return fail(mFault != TWCC_SUCCESS ? mFault : TWCC_SEQERROR);
        // Once rows were sent the page has been fed, so only XferReady can still need the wait.
        if (mState == XferReady && !(mPageReady && mPageFed)) {
            // The page the application drops has to exist before it can be dropped.
            const TW_UINT16 rc = awaitPage(lk, true);
            if (rc != TWRC_SUCCESS) {
                p->Count = 0;
                return rc;
            }
        }
        // Asked before mPageIndex moves, so it tells whether a page comes after the one being
        // ended.
        if (pageFollows()) {
            p->Count = 0xFFFF;
            // This is the change waitUntilPageDone looks for; the batch thread then makes the next
            // page.
            ++mPageIndex;
            mPageReady = false;
            mPageFed = false;
            // Letting go of the page here is what allows runBatch to draw on its image again.
            mPage.reset();
            mRowsSent = 0;
            mJamRow = -1;
            mState = XferReady;
        } else {
            p->Count = 0;
            endBatch();
            mState = Enabled;
        }
        mCond.notify_all();
        break;
    }
    // Drops all remaining pages. The generation stays, and the batch thread stops because
    // mBatchActive is false.
    case MSG_RESET:
        if (mState < Enabled)
            return fail(TWCC_SEQERROR);
        endBatch();
        mState = Enabled;
        p->Count = 0;
        break;
    default:
        return fail(TWCC_BADPROTOCOL);
    }
    p->Reserved = 0;
    log.insert(QStringLiteral("count"), p->Count);
    return TWRC_SUCCESS;
}

TW_UINT16 VirtualScanner::setupMemXfer(Lock& lk, TW_SETUPMEMXFER* s)
{
    if (!s)
        return fail(TWCC_BADVALUE);
    const TW_UINT16 rc = awaitPage(lk, false);
    if (rc != TWRC_SUCCESS)
        return rc;
    const auto bpr = TW_UINT32(mPage->bytesPerRow());
    s->MinBufSize = bpr;
    // The limit rounded down to whole rows, but at least one row. With rows of 300 bytes a limit
    // of 1000 would give 900, and a limit of 200 would give 300.
    s->MaxBufSize = bpr * qMax<TW_UINT32>(1, kMaxBlockBytes / bpr);
    s->Preferred = bpr * qMax<TW_UINT32>(1, kPreferredBlockBytes / bpr);
    return TWRC_SUCCESS;
}

// Needs only a described page, so it is answered while the sheet is still on its way through.
TW_UINT16 VirtualScanner::imageInfo(Lock& lk, TW_IMAGEINFO* info)
{
    if (!info)
        return fail(TWCC_BADVALUE);
    const TW_UINT16 rc = awaitPage(lk, false);
    if (rc != TWRC_SUCCESS)
        return rc;
    std::memset(info, 0, sizeof *info);
    info->XResolution = twain::doubleToFix32(mPage->xResolution());
    info->YResolution = twain::doubleToFix32(mPage->yResolution());
    info->ImageWidth = mPage->width();
    info->ImageLength = mPage->height();
    info->SamplesPerPixel = TW_INT16(mPage->samplesPerPixel());
    for (int i = 0; i < mPage->samplesPerPixel(); ++i)
        info->BitsPerSample[i] = TW_INT16(mPage->bitsPerSample());
    info->BitsPerPixel = TW_INT16(mPage->bitsPerPixel());
    info->Planar = 0;
    info->PixelType = TW_INT16(mPage->pixelType());
    info->Compression = TWCP_NONE;
    return TWRC_SUCCESS;
}

// Hands out the next strip of whole rows and moves mRowsSent on. The size of the strip follows
// from the buffer, the rows left and the jam row.
TW_UINT16 VirtualScanner::imageMemXfer(Lock& lk, TW_IMAGEMEMXFER* x, QJsonObject& log)
{
    if (!x)
        return fail(TWCC_BADVALUE);
    const TW_UINT16 rc = awaitPage(lk, true);
    if (rc != TWRC_SUCCESS)
        return rc;
    // awaitPage lets a fed page through even after an abort, so the cancel is looked for again.
    if (mCancel)
        return TWRC_CANCEL;
    if (mFault != TWCC_SUCCESS)
        return fail(mFault);
    // This reference keeps the page alive if another request drops mPage while the rows are
    // converted.
    const std::shared_ptr<const PageImage> page = mPage;
    const int height = page->height();
    const auto bpr = TW_UINT32(page->bytesPerRow());
    // All rows are out; the application has to send MSG_ENDXFER before it can go on.
    if (mRowsSent >= height)
        return fail(TWCC_SEQERROR);

    void* buffer = x->Memory.TheMem;
    TW_UINT32 length = x->Memory.Length;
    if (x->Memory.Flags & TWMF_HANDLE) {
        // A handle points to the pointer to the memory. The length used is never more than the
        // handle's real size.
        auto h = static_cast<TW_HANDLE>(x->Memory.TheMem);
        buffer = h ? static_cast<void*>(*h) : nullptr;
        length = qMin(length, GetHandleSize(h));
    } else if (!(x->Memory.Flags & TWMF_POINTER)) {
        return fail(TWCC_BADVALUE);
    }
    if (!buffer || length < bpr)
        return fail(TWCC_BADVALUE);

    // Only whole rows are sent: a buffer of 65536 bytes and rows of 2550 bytes give 25 rows, or
    // fewer at the end of the page.
    int rows = qMin(height - mRowsSent, int(length / bpr));
    if (mJamRow >= 0) {
        // Rows before the jam are still delivered. With a jam at row 1650 the strips stop exactly
        // there, and the next request fails.
        if (mRowsSent >= mJamRow) {
            mFault = TWCC_PAPERJAM;
            // No close request is needed, because this request itself carries the fault to the
            // application.
            messageDue(mGeneration, mFault, false);
            endBatch();
            return fail(TWCC_PAPERJAM);
        }
        rows = qMin(rows, mJamRow - mRowsSent);
    }
    const int first = mRowsSent;
    // Moved on before the lock is released, so that a request arriving meanwhile would take the
    // rows that follow.
    mRowsSent += rows;
    mState = Transferring;
    const bool done = mRowsSent >= height;

    // The rows are converted outside the lock, from this page's own copy.
    lk.unlock();
    page->rows(first, rows, static_cast<unsigned char*>(buffer));
    lk.lock();

    x->Compression = TWCP_NONE;
    x->BytesPerRow = bpr;
    x->Columns = TW_UINT32(page->width());
    x->Rows = TW_UINT32(rows);
    x->XOffset = 0;
    x->YOffset = TW_UINT32(first);
    x->BytesWritten = bpr * TW_UINT32(rows);
    log.insert(QStringLiteral("rows"), rows);
    log.insert(QStringLiteral("first_row"), first);
    // TWRC_XFERDONE comes together with the last rows, not on an extra empty call.
    return done ? TWRC_XFERDONE : TWRC_SUCCESS;
}

TW_UINT16 VirtualScanner::deviceEvent(TW_DEVICEEVENT* e, QJsonObject& log)
{
    if (!e)
        return fail(TWCC_BADVALUE);
    // The last event announced stays readable until the next one: the application may
    // read it twice, once in its callback and once on its main thread.
    if (!mHasEvent)
        return fail(TWCC_SEQERROR);
    std::memset(e, 0, sizeof *e);
    e->Event = mLastEvent;
    twain::setString(e->DeviceName, kProductName);
    log.insert(QStringLiteral("event"), qint64(mLastEvent));
    return TWRC_SUCCESS;
}

TW_UINT16 VirtualScanner::passThru(TW_PASSTHRU* p, QJsonObject& log)
{
    if (!p || !p->pCommand || p->CommandBytes != sizeof(TW_UINT32))
        return fail(TWCC_BADVALUE);
    TW_UINT32 command = 0;
    // Copied byte by byte, because the command pointer need not be aligned for a 32-bit read.
    std::memcpy(&command, p->pCommand, sizeof command);
    log.insert(QStringLiteral("command"), passThruName(command));
    p->DataBytesXfered = 0;

    switch (command) {
    case QVPassThru_AbortRequest:
        // Only raises the flag and wakes the waiters, which end the batch themselves. Without a
        // running batch the request succeeds and does nothing.
        if (mBatchActive) {
            mCancel = true;
            mCond.notify_all();
        }
        return TWRC_SUCCESS;
    case QVPassThru_GetShadingData: {
        const auto size = TW_UINT32(mShading.size());
        // Reported before the buffer is checked, so a buffer that is too small still learns the
        // size it needs.
        p->DataBytesXfered = size;
        log.insert(QStringLiteral("bytes"), qint64(size));
        if (!p->pData)
            return TWRC_SUCCESS;  // asks for the size only
        if (p->DataBytes < size)
            return fail(TWCC_BADVALUE);
        std::memcpy(p->pData, mShading.constData(), size);
        return TWRC_SUCCESS;
    }
    case QVPassThru_SetShadingData:
        log.insert(QStringLiteral("bytes"), qint64(p->pData ? p->DataBytes : 0));
        // No data clears the calibration, and the next enable makes a fresh one.
        if (!p->pData || p->DataBytes == 0) {
            mShading.clear();
            return TWRC_SUCCESS;
        }
        if (p->DataBytes > kMaxShadingBytes)
            return fail(TWCC_BADVALUE);
        mShading = QByteArray(static_cast<const char*>(p->pData), int(p->DataBytes));
        p->DataBytesXfered = p->DataBytes;
        return TWRC_SUCCESS;
    case QVPassThru_GetButtonStatus: {
        if (!p->pData || p->DataBytes < sizeof(TW_UINT32))
            return fail(TWCC_BADVALUE);
        // Read directly, since mLock is held here and readControl would take it again.
        const ScannerControl c = ScannerControl::read();
        if (!c.connected)
            return fail(TWCC_CHECKDEVICEONLINE);
        // A look only: presses are reported (and used up) by GetZKButtonStatus.
        TW_UINT32 bits = 0;
        {
            // Taken inside mLock. buttonStatus never asks for mLock while holding this one, so the
            // two cannot block each other.
            std::lock_guard<std::mutex> g(mButtonLock);
            if (c.hasPress && !(mHasReportedSeq && mReportedSeq == c.pressSeq))
                bits = c.pressBits;
        }
        std::memcpy(p->pData, &bits, sizeof bits);
        p->DataBytesXfered = sizeof bits;
        return TWRC_SUCCESS;
    }
    case QVPassThru_GetDeviceInfo: {
        if (!p->pData || p->DataBytes < sizeof(tagDeviceInfo))
            return fail(TWCC_BADVALUE);
        tagDeviceInfo info{};
        info.ModelID = 0x0001;
        info.FirmwareVersion = 0x0100;
        info.RollerCount = mRollerCount;
        std::memcpy(p->pData, &info, sizeof info);
        p->DataBytesXfered = sizeof info;
        return TWRC_SUCCESS;
    }
    default:
        return fail(TWCC_BADVALUE);
    }
}

// ---- the batch thread ------------------------------------------------------------------

TW_UINT16 VirtualScanner::sendToApplication(quint64 generation, TW_UINT16 msg)
{
    // Everything the call needs is copied under the lock, so it stays valid even if the source is
    // closed during the callback.
    DSMENTRYPROC dsm = nullptr;
    TW_IDENTITY self;
    TW_IDENTITY app;
    QString logPath;
    TW_UINT32 event = 0;
    {
        std::lock_guard<std::mutex> g(mLock);
        // An old batch, or a source that is no longer enabled, sends nothing; the same holds for a
        // host that gave no entry point.
        if (generation != mGeneration || mState < Enabled || !mHost.DSM_Entry)
            return TWRC_FAILURE;
        dsm = mHost.DSM_Entry;
        self = mSelf;
        app = mApp;
        logPath = mLogPath;
        event = mLastEvent;
    }
    QJsonObject entry{{QStringLiteral("to_app"), RequestLog::tripletName(DG_CONTROL, DAT_NULL, msg)},
                      {QStringLiteral("msg"), msg}};
    if (msg == MSG_DEVICEEVENT)
        entry.insert(QStringLiteral("event"), qint64(event));
    RequestLog::append(logPath, entry);
    return dsm(&self, &app, DG_CONTROL, DAT_NULL, msg, nullptr);
}

// Takes mLock to read the callback, so it must be called without it. A host without the callback
// gets no notification.
void VirtualScanner::postNotification(const char* name, const void* object)
{
    void (*post)(const char*, const void*) = nullptr;
    {
        std::lock_guard<std::mutex> g(mLock);
        post = mHost.PostNotification;
    }
    if (post)
        post(name, object);
}

// True means that the batch is still running after the callback returned; the application may have
// disabled or closed the source inside it.
bool VirtualScanner::sendEvent(quint64 generation, TW_UINT32 event)
{
    {
        std::lock_guard<std::mutex> g(mLock);
        if (generation != mGeneration || !mBatchActive)
            return false;
        // Stored before the message goes out, because the application may ask for the event from
        // within its callback.
        mLastEvent = event;
        mHasEvent = true;
    }
    sendToApplication(generation, MSG_DEVICEEVENT);
    std::lock_guard<std::mutex> g(mLock);
    return generation == mGeneration && mBatchActive;
}

// Lets the given time pass while sending CheckCancel events. For 250 ms they go out at about 0,
// 100 and 200 ms. Even 0 ms sends one, which gives the application a chance to abort each page.
// False means cancelled or ended.
bool VirtualScanner::pause(quint64 generation, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (!sendEvent(generation, QVDeviceEvent_CheckCancel))
            return false;
        const auto next = qMin(deadline, Clock::now() + kCheckCancelInterval);
        Lock lk(mLock);
        // The application may have aborted in the callback just made, before this thread waits on
        // mCond.
        if (mCancel)
            return false;
        if (Clock::now() >= deadline)
            return true;
        mCond.wait_until(lk, next, [&] { return generation != mGeneration || !mBatchActive || mCancel; });
        if (generation != mGeneration || !mBatchActive || mCancel)
            return false;
        if (Clock::now() >= deadline)
            return true;
    }
}

// Waits until MSG_ENDXFER has moved mPageIndex past this page. False means the batch is over,
// which is also how the last page ends.
bool VirtualScanner::waitUntilPageDone(quint64 generation, int page)
{
    Lock lk(mLock);
    for (;;) {
        if (generation != mGeneration || !mBatchActive)
            return false;
        if (mPageIndex != page)
            return true;
        const bool changed = mCond.wait_for(lk, kCheckCancelInterval, [&] {
            return generation != mGeneration || !mBatchActive || mPageIndex != page;
        });
        // Nothing happened for a whole interval, so the application is asked whether it wants to
        // cancel. After an abort no more events go out, and the wait lasts until the application
        // ends the transfer.
        if (!changed && !mCancel) {
            lk.unlock();
            sendEvent(generation, QVDeviceEvent_CheckCancel);
            lk.lock();
        }
    }
}

// Ends the batch for a fault. With askToClose the application is also asked to close the source;
// otherwise it learns of the fault from its next request, through mFault.
void VirtualScanner::stopForFault(quint64 generation, TW_UINT16 condition, bool askToClose)
{
    bool withMessage = false;
    {
        std::lock_guard<std::mutex> g(mLock);
        if (generation != mGeneration)
            return;
        mFault = condition;
        mCondition = condition;
        withMessage = messageDue(generation, condition, askToClose);
        endBatch();
        // Below XferReady awaitPage answers with the stored fault instead of waiting for a page.
        if (mState > Enabled)
            mState = Enabled;
    }
    // When a message is due, its queued step sends this request after the message.
    if (askToClose && !withMessage)
        sendToApplication(generation, MSG_CLOSEDSREQ);
}

void VirtualScanner::stopAfterCancel(quint64 generation, bool askToClose)
{
    {
        std::lock_guard<std::mutex> g(mLock);
        // pause also returns false when the batch was ended in another way, and then nothing is
        // left to do here.
        if (generation != mGeneration || !mCancel)
            return;
        endBatch();
        if (mState > Enabled)
            mState = Enabled;
    }
    // Before the first page the application waits for nothing it could fail on.
    if (askToClose)
        sendToApplication(generation, MSG_CLOSEDSREQ);
}

// Reads the settings once, works out the number of pages, then makes, announces and feeds one page
// at a time, waiting for the application to finish each. After every callback or wait it checks
// that the batch is still its own.
void VirtualScanner::runBatch(quint64 generation)
{
    RequestLog::markWorkerThread();
    // Counts the thread out on each return path and wakes a waiting closeSource. Its destructor
    // takes mLock, so no return may happen with a lock declared before it.
    struct Done {
        VirtualScanner* s;
        ~Done()
        {
            std::lock_guard<std::mutex> g(s->mLock);
            --s->mWorkers;
            s->mCond.notify_all();
        }
    } done{this};

    PageRequest base;
    int sides = 1;
    int xferCount = -1;
    {
        std::lock_guard<std::mutex> g(mLock);
        if (generation != mGeneration)
            return;
        base.paperSize = mCaps.intValue(CCAP_QVIM_PAPERSIZE);
        base.xResolution = mCaps.fix32Value(ICAP_XRESOLUTION);
        base.yResolution = mCaps.fix32Value(ICAP_YRESOLUTION);
        base.pixelType = mCaps.intValue(ICAP_PIXELTYPE);
        sides = mCaps.intValue(CAP_DUPLEXENABLED) ? 2 : 1;
        xferCount = mCaps.intValue(CAP_XFERCOUNT);
    }

    ScannerControl c = readControl();
    if (!sendEvent(generation, QVDeviceEvent_ScanReady))
        return;
    if (!c.connected || c.offline) {
        stopForFault(generation, TWCC_CHECKDEVICEONLINE, true);
        return;
    }
    QStringList images;
    // Counts page sides: 3 sheets in duplex are 6 pages.
    int total = c.sheets * sides;
    if (!c.images.isEmpty()) {
        if (!QDir(c.images).exists())
            qWarning("Vynalis Virtual Scanner: the image folder %s does not exist", qPrintable(c.images));
        images = PageImage::imageFiles(c.images);
        // A folder of 5 images gives 5 pages, unless "sheets" is given: 2 sheets on one side then
        // limit it to 2.
        total = c.sheetsGiven ? qMin(int(images.size()), c.sheets * sides) : int(images.size());
    }
    // The application's own limit; zero or a negative count means no limit.
    if (xferCount > 0)
        total = qMin(total, xferCount);
    if (total <= 0) {
        stopForFault(generation, TWCC_NOMEDIA, true);
        return;
    }
    {
        std::lock_guard<std::mutex> g(mLock);
        if (generation != mGeneration)
            return;
        mTotal = total;
        mPageIndex = 1;
    }
    if (!sendEvent(generation, QVDeviceEvent_Scanning))
        return;

    std::shared_ptr<PageImage> previous;
    // The loop needs no end test: after the last page MSG_ENDXFER ends the batch and
    // waitUntilPageDone returns false. That also keeps page - 1 within the image list.
    for (int page = 1;; ++page) {
        const bool first = page == 1;
        if (!first)
            c = readControl();
        // The first page is left out because the default 0 would otherwise match page - 1 and open
        // the cover at once.
        if (!first && c.coverOpenAfterPage == page - 1) {
            stopForFault(generation, TWCC_INTERLOCK, true);
            return;
        }
        if (!c.connected || c.offline) {
            stopForFault(generation, TWCC_CHECKDEVICEONLINE, first);
            return;
        }
        PageRequest r = base;
        r.pageNumber = page;
        // In duplex pages 1 and 2 are the front and back of sheet 1, and page 3 is the front of
        // sheet 2.
        r.sheet = (page - 1) / sides + 1;
        r.back = sides == 2 && (page - 1) % 2 == 1;
        QString error;
        // The last page's image is drawn on again once the application has let it go.
        QImage canvas;
        // A count of 1 means only this thread still holds the page. MSG_ENDXFER has dropped mPage,
        // though a strip still being converted may keep a reference.
        if (previous && previous.use_count() == 1)
            canvas = previous->takeImage();
        // Let go before the next page is made, so that an image not reused does not take up memory
        // beside the new one.
        previous.reset();
        const auto image = std::make_shared<PageImage>(
            images.isEmpty() ? PageImage::draw(r, std::move(canvas)) : PageImage::load(images.at(page - 1), r, &error));
        previous = image;
        if (image->isNull()) {
            // Without a reason the page's memory could not be had: the application says so.
            qWarning("Vynalis Virtual Scanner: %s",
                     qPrintable(error.isEmpty() ? QStringLiteral("no memory for page %1").arg(page) : error));
            stopForFault(generation, error.isEmpty() ? TWCC_LOWMEMORY : TWCC_OPERATIONERROR, first);
            return;
        }

        // The page is described as soon as it is picked up: its image information is
        // answered at once, its rows only once it has gone through the scanner.
        bool cancelled = false;
        {
            std::lock_guard<std::mutex> g(mLock);
            if (generation != mGeneration || !mBatchActive || mPageIndex != page)
                return;
            cancelled = mCancel;
            if (!cancelled) {
                mPage = image;
                mPageReady = true;
                mPageFed = false;
                mRowsSent = 0;
                // A jam comes halfway down the page: at a height of 3300 rows, 1650 can still be
                // read. -1 means no jam.
                mJamRow = c.jamAtPage == page ? image->height() / 2 : -1;
                mCond.notify_all();
            }
        }
        if (cancelled || !pause(generation, c.pageDelayMs)) {
            stopAfterCancel(generation, first);
            return;
        }
        // Unplugged while the sheet went through: the sheet does not come.
        if (c.pageDelayMs > 0 && !readControl().connected) {
            stopForFault(generation, TWCC_CHECKDEVICEONLINE, first);
            return;
        }
        {
            // The pause and the file read ran without the lock, so the batch and the abort flag
            // are checked again before the page counts as fed.
            std::lock_guard<std::mutex> g(mLock);
            if (generation != mGeneration || !mBatchActive || mPageIndex != page)
                return;
            if (mCancel) {
                cancelled = true;
            } else {
                mPageFed = true;
                // Counts sheets, not sides, so a back does not add to it.
                if (!r.back)
                    ++mRollerCount;
                // Only the first page moves the state up from Enabled; for later pages MSG_ENDXFER
                // has already set it.
                if (first)
                    mState = XferReady;
                mCond.notify_all();
            }
        }
        if (cancelled) {
            stopAfterCancel(generation, first);
            return;
        }
        log(QJsonObject{{QStringLiteral("page_fed"), page}});
        // Sent once per batch, after the state is set, so requests made from within the callback
        // already find the page.
        if (first)
            sendToApplication(generation, MSG_XFERREADY);
        if (!waitUntilPageDone(generation, page))
            return;
    }
}

// ---- buttons -----------------------------------------------------------------------------

TW_INT32 VirtualScanner::buttonStatus(TW_UINT32* buttonBits, TW_UINT32* usbLocationID)
{
    const ScannerControl c = readControl();
    TW_UINT32 bits = 0;
    // Stays -1 when the scanner is unplugged; 0 means the answer is valid, even with no button
    // pressed.
    TW_INT32 result = -1;
    if (c.connected) {
        result = 0;
        std::lock_guard<std::mutex> g(mButtonLock);
        // Each press is reported once, and a different seq in the control file makes a new one.
        // The separate flag is needed because 0 is a valid seq.
        if (c.hasPress && !(mHasReportedSeq && mReportedSeq == c.pressSeq)) {
            bits = c.pressBits;
            mHasReportedSeq = true;
            mReportedSeq = c.pressSeq;
        }
    }
    // Either pointer may be null. The press is used up even when the caller does not ask for the
    // bits.
    if (buttonBits)
        *buttonBits = bits;
    if (usbLocationID)
        *usbLocationID = c.connected ? kUsbLocationID : 0;
    log(QJsonObject{{QStringLiteral("request"), QStringLiteral("GetZKButtonStatus")},
                    {QStringLiteral("result"), result},
                    {QStringLiteral("bits"), qint64(bits)}});
    return result;
}
