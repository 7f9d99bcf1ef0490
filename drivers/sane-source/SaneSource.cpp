/*
 * Serves TWAIN requests with a scanner reached through SANE. The application comes in at entry,
 * dispatch picks the handler, and handlers give device work to mWorker's thread with mLock
 * released. In a batch, runBatch and readPage put pages and rows into mPages on that thread,
 * runEvents announces them from its own, and imageMemXfer takes the rows out; mLock and mCond join
 * the three. mState keeps the order of calls: open, enable, transfer, end the transfer, disable,
 * close. mGeneration rises with an enable or a stop, so leftovers of an earlier batch find
 * themselves stale.
 */
#include "SaneSource.h"

#include "BackendSignals.h"
#include "BlankPageJudge.h"
#include "SaneSourceDialog.h"

#include "DataSourceChoice.h"
#include "MemoryHandle.h"
#include "Processes.h"
#include "ScannerDriverCodes.h"
#include "ThreadStart.h"
#include "TwainContainer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sane/saneopts.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The identity the application looks for: this source stands in for the same driver as
// the virtual scanner, so it answers with the same names.
const char kManufacturer[] = "Vynalis Labs";
const char kProductFamily[] = "Vynalis Virtual";
const char kProductName[] = "Vynalis Virtual Scanner";

constexpr int kCallTimeoutMs = 30000;      // a SANE call that takes longer: the device is gone
constexpr int kDeviceLockWaitMs = 5000;    // the agent holds the device only for a sensor read
constexpr auto kStall = std::chrono::seconds(60);  // no row for this long: the scanner is offline
constexpr auto kCheckCancelInterval = std::chrono::milliseconds(100);
constexpr int kStopWaitMs = 3000;
constexpr qint64 kListIntervalMs = 3000;   // the agent's look at SANE's device list
constexpr auto kCancelGrace = std::chrono::milliseconds(500);
constexpr auto kFaultSettle = std::chrono::milliseconds(2000);  // for a reader to reach its pipe's end

// perSide marks a capability with a second value for the back; CapabilityValues then keeps two
// entries, chosen by the side selector. Other capabilities live in the front map whatever side is
// selected.
struct CapRow {
    TW_UINT16 cap;
    TW_UINT16 type;
    bool perSide;
};

// Every capability the application writes and reads back, with its item type; the side
// selector reaches the per-side ones.
const std::vector<CapRow>& capRows()
{
    static const std::vector<CapRow> rows = {
        {CCAP_QVI_SIDESELECT, TWTY_INT32, false},
        {CAP_INDICATORS, TWTY_BOOL, false},
        {CAP_XFERCOUNT, TWTY_INT16, false},
        {CAP_AUTOFEED, TWTY_BOOL, false},
        {CCAP_QVIM_PAPERSIZE, TWTY_INT32, false},
        {CCAP_QVIM_CUSTOM_SCANAREA, TWTY_INT32, false},
        {CCAP_QVIM_SCANAREA_X, TWTY_INT32, false},
        {CCAP_QVIM_SCANAREA_Y, TWTY_INT32, false},
        {CCAP_QVIM_SCANAREA_WIDTH, TWTY_INT32, false},
        {CCAP_QVIM_SCANAREA_HEIGHT, TWTY_INT32, false},
        {CCAP_QVIM_UNIT, TWTY_INT32, false},
        {CCAP_QVI_MARGINLENGTH, TWTY_INT32, false},
        {ICAP_PIXELTYPE, TWTY_UINT16, false},
        {CCAP_QVI_TEXTENHANCE, TWTY_INT32, false},
        {CCAP_QVI_TEXTENHANCE_BRIGHTNESS, TWTY_INT32, false},
        {CCAP_QVI_TEXTENHANCE_CONTRAST, TWTY_INT32, false},
        {ICAP_HALFTONES, TWTY_STR32, false},
        {CCAP_QVI_DETECTPAGETYPE, TWTY_INT32, false},
        {CCAP_QVI_DETECTPAGETYPE_THRESHOLD, TWTY_INT32, false},
        {CCAP_QVI_DETECTPAGETYPE_AMOUNT, TWTY_INT32, false},
        {CCAP_QVI_DETECTPAGETYPE_GRAY_AMOUNT, TWTY_INT32, false},
        {CCAP_QVI_DETECTPAGETYPE_GRAY_THRESHOLD, TWTY_INT32, false},
        {CCAP_QVIM_DETECTPAGETYPE_BWMODE, TWTY_INT32, false},
        {ICAP_XRESOLUTION, TWTY_FIX32, false},
        {ICAP_YRESOLUTION, TWTY_FIX32, false},
        {CAP_DUPLEXENABLED, TWTY_BOOL, false},
        {CCAP_QVI_BLANKSKIP, TWTY_INT32, false},
        {CCAP_QVI_FOLDLARGESIZE, TWTY_INT32, false},
        {CCAP_QVI_BLANKSKIPSLICE3, TWTY_INT32, false},
        {CCAP_QVI_DETECTPAGESIZE, TWTY_INT32, false},
        {CCAP_QVIM_CUSTOMPAGESIZENAME, TWTY_STR64, false},
        {CCAP_QVI_DESKEW, TWTY_INT32, false},
        {CCAP_QVI_REDUCE_MOIRE, TWTY_INT32, false},
        {ICAP_BRIGHTNESS, TWTY_FIX32, true},
        {CCAP_QVIM_BACKBRIGHTNESSENABLED, TWTY_BOOL, false},
        {ICAP_CONTRAST, TWTY_FIX32, true},
        {CCAP_QVIM_BACKCONTRASTENABLED, TWTY_BOOL, false},
        {CCAP_QVI_EDGEEMPHASIS, TWTY_INT32, false},
        {CCAP_QVI_DATAORIENTATION, TWTY_INT32, false},
        {CCAP_QVI_REVERSESCANTYPE, TWTY_INT32, false},
        {CCAP_QVI_RECOGNIZE_DIRECTION, TWTY_INT32, false},
        {CCAP_QVI_BLEEDTHROUGH, TWTY_INT32, false},
        {CCAP_QVI_BLEEDTHROUGH_THRESHOLD, TWTY_INT32, false},
        {CCAP_QVI_DROPOUT, TWTY_INT32, true},
        {CCAP_QVI_COLORENHANCE, TWTY_INT32, true},
        {CCAP_QVI_FEEDER_JAMLESS, TWTY_INT32, false},
        {CCAP_QVI_DETECTDBLFEED_LENGTH, TWTY_INT32, false},
        {CCAP_QVI_DETECTDBLFEED_ULTRASONIC, TWTY_INT32, false},
        {CCAP_QVI_MANUALFEED, TWTY_INT32, false},
        {CCAP_QVI_AUTOSTARTDELAY, TWTY_INT32, false},
        {CCAP_QVI_PRESCAN, TWTY_INT32, false},
        {CCAP_QVIM_GRAYCURVE, TWTY_STR255, true},
        {CCAP_QVIM_REDCURVE, TWTY_STR255, true},
        {CCAP_QVIM_GREENCURVE, TWTY_STR255, true},
        {CCAP_QVIM_BLUECURVE, TWTY_STR255, true},
        {CCAP_QVIM_GRAYGAMMA, TWTY_FIX32, true},
        {CCAP_QVIM_REDGAMMA, TWTY_FIX32, true},
        {CCAP_QVIM_GREENGAMMA, TWTY_FIX32, true},
        {CCAP_QVIM_BLUEGAMMA, TWTY_FIX32, true},
        {CCAP_QVIM_GAMMAMODE, TWTY_INT32, false},
        {CCAP_QVIM_GAMMAMETHOD, TWTY_UINT32, false},
        {CCAP_QVIM_CUSTOMGAMMANAME, TWTY_STR64, false},
        {CCAP_QVIM_FAVORITENAME, TWTY_STR64, false},
        {CCAP_QVI_DETECTPAGETYPE_MODE, TWTY_INT32, false},
        {CCAP_QVI_AUTORESOLUTION, TWTY_BOOL, false},
        {CCAP_QVI_REMOVESHADOW, TWTY_BOOL, false},
        {CCAP_QVI_COLORSATURATION, TWTY_BOOL, false},
        {CCAP_QVI_ROTATEFEEDINGDIRECTION, TWTY_BOOL, false},
        {CCAP_QVI_EPUBFILTER, TWTY_INT32, false},
        {CCAP_QVI_SKEWMETHOD, TWTY_INT32, false},
        {CCAP_QVI_PHOTOMODE, TWTY_BOOL, false},
        {CCAP_QVIM_MANUALFEED_AUTOBATCH, TWTY_BOOL, false},
        {CCAP_QVIM_TRIMMING, TWTY_BOOL, false},
        {CCAP_QVIM_REMOVESHADOW_ACTION, TWTY_BOOL, false},
        {CCAP_QVI_DFDINDIFFERENT_START_POSOFY, TWTY_INT32, false},
        {CCAP_QVI_DFDINDIFFERENT_END_POSOFY, TWTY_INT32, false},
        {CCAP_QVI_SEPARATIONRETRY, TWTY_BOOL, false},
        {CCAP_QVI_SKEWDETECT, TWTY_BOOL, false},
        {CCAP_QVI_THINPAPER, TWTY_BOOL, false},
        {CCAP_QVI_NONSEPARATIONFEED, TWTY_BOOL, false},
        {CCAP_QVI_BINIPFILTER, TWTY_INT32, false},
    };
    return rows;
}

// The pointer stays valid for the life of the process, as the table is static and not changed
// after it is built. Null means a capability this source does not know.
const CapRow* findCap(TW_UINT16 cap)
{
    for (const CapRow& r : capRows())
        if (r.cap == cap)
            return &r;
    return nullptr;
}

// Items are held as raw bytes in the machine's byte order. This makes one of four bytes; intValue
// cuts it to its low half for the 16-bit types.
QByteArray word(TW_UINT32 w)
{
    return QByteArray(reinterpret_cast<const char*>(&w), sizeof w);
}

QByteArray fix32Item(double v)
{
    const TW_FIX32 f = twain::doubleToFix32(v);
    QByteArray item = word(0);
    std::memcpy(item.data(), &f, sizeof f);
    return item;
}

TW_UINT32 wordOf(const QByteArray& item)
{
    // Starting from zero makes a short item read as if padded with zeros and an empty one as 0. Of
    // a longer item, such as a string, the first four bytes are taken.
    TW_UINT32 w = 0;
    std::memcpy(&w, item.constData(), std::min<std::size_t>(sizeof w, std::size_t(item.size())));
    return w;
}

QByteArray defaultItem(const CapRow& r)
{
    QByteArray item(int(twain::oneValueItemBytes(r.type)), '\0');
    switch (r.cap) {
    case CCAP_QVI_SIDESELECT:
        return word(TW_UINT32(QVSide_Front));
    case CAP_XFERCOUNT:
        // -1 means no limit: enable turns a count that is not positive into a limit of -1, and
        // runBatch then feeds until the paper ends.
        return word(TW_UINT32(TW_INT32(-1)));
    case CAP_AUTOFEED:
    case CAP_INDICATORS:
    case CCAP_QVI_DETECTPAGESIZE:
        return word(1);
    case ICAP_PIXELTYPE:
        return word(TW_UINT32(TWPT_RGB));
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
        return fix32Item(300.0);
    case ICAP_HALFTONES:
        twain::setString(reinterpret_cast<TW_UINT8*>(item.data()), std::size_t(item.size()), "None");
        return item;
    default:
        break;
    }
    // The gamma capabilities are recognised by the range of their codes, so a fixed-point
    // capability coded between the grey and blue gamma starts at 1.0, which leaves tones
    // unchanged. Other fixed-point ones without a case above start at 0.0.
    if (r.type == TWTY_FIX32)
        return fix32Item(r.cap >= CCAP_QVIM_GRAYGAMMA && r.cap <= CCAP_QVIM_BLUEGAMMA ? 1.0 : 0.0);
    return item;
}

QString statusText(SANE_Status st)
{
    return QString::fromUtf8(sane_strstatus(st));
}

// No lock file can be made (no run-time folder of this user's own, a full disk): the
// device is opened unguarded, as the programs start without their single-copy lock then,
// rather than said to be in use.
constexpr int kNoDeviceLockFile = -2;

// The lock that keeps the application and the agent from opening a device at the same
// time, in the run-time folder both programs meet in: in a temporary folder all users
// share, a folder of that name can be another user's.
QString deviceLockPath()
{
    const QString dir = processes::runtimeFolder();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/sane-device.lock");
}

// A lock on the file, waiting at most waitMs (0: no wait); -1 when another has it.
int takeDeviceLock(int waitMs)
{
    // The result has three kinds: a descriptor that holds the lock, -1 for a lock another has, and
    // kNoDeviceLockFile when no file can be made. Callers test it with isDeviceLockHad and not by
    // its sign, since the third kind lets the open go on.
    const QString lockPath = deviceLockPath();
    if (lockPath.isEmpty())
        return kNoDeviceLockFile;
    const QByteArray path = QFile::encodeName(lockPath);
    // O_CLOEXEC keeps the descriptor out of programs started from here: a child that inherited it
    // would keep the lock after this process closed its own copy. O_NOFOLLOW makes a symbolic link
    // fail with ELOOP, which is told apart below.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == ELOOP ? -1 : kNoDeviceLockFile;  // a link in its place is not ours to pass
    QElapsedTimer t;
    t.start();
    // flock has no time limit of its own, so it is tried without blocking every 20 ms. With waitMs
    // 0 the first failure ends the loop, as the elapsed time is already not below the limit. An
    // interrupted call counts as one more try.
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (t.elapsed() >= waitMs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
    return -1;
}

bool isDeviceLockHad(int fd)
{
    // Going on without a lock file counts as having the lock. releaseDeviceLock then finds a
    // negative number and closes nothing, so both results can be passed on alike.
    return fd >= 0 || fd == kNoDeviceLockFile;
}

void releaseDeviceLock(int fd)
{
    if (fd >= 0)
        ::close(fd);  // the lock goes with the descriptor
}

qint64 nowMs()
{
    // Taken from the steady clock, so a change of the system's time neither stretches nor skips
    // the interval between two looks in pollButtons.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

QString SaneDeviceInfo::description() const
{
    // Trimming covers a device that gives only a vendor or only a model; with neither, the name
    // stands alone without empty brackets.
    const QString who = (vendor + QLatin1Char(' ') + model).trimmed();
    return who.isEmpty() ? QString::fromUtf8(name) : QStringLiteral("%1 (%2)").arg(QString::fromUtf8(name), who);
}

// ---- capability values -------------------------------------------------------------------

TW_INT32 SaneSource::CapabilityValues::side() const
{
    // The selector is not a per-side capability, so it is looked up in the front map whichever
    // side it names. Before the application has set it, the front is selected.
    const auto it = front.find(CCAP_QVI_SIDESELECT);
    return it == front.end() ? QVSide_Front : TW_INT32(wordOf(it->second));
}

// A value not set yet reads as the table's default. The back does not inherit from the front: with
// brightness set to 300 for the front alone, the back still reads 0.0. An unknown capability gives
// an empty item.
QByteArray SaneSource::CapabilityValues::get(TW_UINT16 cap, TW_INT32 side) const
{
    const CapRow* r = findCap(cap);
    if (!r)
        return QByteArray();
    const auto& m = r->perSide && side == QVSide_Back ? back : front;
    const auto it = m.find(cap);
    return it == m.end() ? defaultItem(*r) : it->second;
}

TW_INT32 SaneSource::CapabilityValues::intValue(TW_UINT16 cap) const
{
    const CapRow* r = findCap(cap);
    if (!r)
        return 0;
    // The cut to 16 bits restores the sign of small types: the default transfer count is kept as
    // 0xFFFFFFFF, its low half is 0xFFFF, and as TW_INT16 that is -1. Only the front's value is
    // read here, so per-side numbers go through fix32Value or get.
    const TW_UINT32 w = wordOf(get(cap, QVSide_Front));
    switch (r->type) {
    case TWTY_INT16: return TW_INT16(w & 0xFFFF);
    case TWTY_UINT16:
    case TWTY_BOOL: return TW_INT32(w & 0xFFFF);
    default: return TW_INT32(w);
    }
}

double SaneSource::CapabilityValues::fix32Value(TW_UINT16 cap, TW_INT32 side) const
{
    const QByteArray item = get(cap, side);
    TW_FIX32 f{};
    // The copy is bounded by both sizes, so the empty item of an unknown capability leaves f zero
    // and the result is 0.0.
    std::memcpy(&f, item.constData(), std::min<std::size_t>(sizeof f, std::size_t(item.size())));
    return twain::fix32ToDouble(f);
}

// ---- the source ----------------------------------------------------------------------------

SaneSource& SaneSource::shared()
{
    // Never destroyed: the SANE thread may still be inside a backend when the process ends.
    static auto* s = new SaneSource;
    return *s;
}

SaneSource::SaneSource() = default;

void SaneSource::fillIdentity(TW_IDENTITY& id)
{
    // The Id is the manager's mark for this source and must survive the clearing; the rest is
    // written anew, so no old text remains behind the shorter strings.
    const TW_UINTPTR keepId = id.Id;
    std::memset(&id, 0, sizeof id);
    id.Id = keepId;
    id.Version.MajorNum = 1;
    id.Version.MinorNum = 0;
    id.Version.Language = TWLG_USA;
    id.Version.Country = TWCY_USA;
    twain::setString(id.Version.Info, "SANE 1.0");
    id.ProtocolMajor = TWON_PROTOCOLMAJOR;
    id.ProtocolMinor = TWON_PROTOCOLMINOR;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    twain::setString(id.Manufacturer, kManufacturer);
    twain::setString(id.ProductFamily, kProductFamily);
    twain::setString(id.ProductName, kProductName);
}

// For faults while a source is open. Statuses without a case of their own, such as codes of a
// later SANE, end as an operation error, so a fault is not mistaken for success.
TW_UINT16 SaneSource::conditionOf(SANE_Status status)
{
    switch (status) {
    case SANE_STATUS_GOOD:
    case SANE_STATUS_EOF:
        return TWCC_SUCCESS;
    case SANE_STATUS_JAMMED:
        return TWCC_PAPERJAM;
    case SANE_STATUS_NO_DOCS:
        return TWCC_NOMEDIA;
    case SANE_STATUS_COVER_OPEN:
        return TWCC_INTERLOCK;
    case SANE_STATUS_DEVICE_BUSY:
    case SANE_STATUS_IO_ERROR:
        return TWCC_CHECKDEVICEONLINE;
    case SANE_STATUS_NO_MEM:
        return TWCC_LOWMEMORY;
    case SANE_STATUS_ACCESS_DENIED:
        return TWCC_DENIED;
    case SANE_STATUS_INVAL:
        return TWCC_BADVALUE;
    case SANE_STATUS_CANCELLED:
    case SANE_STATUS_UNSUPPORTED:
    default:
        return TWCC_OPERATIONERROR;
    }
}

// Differs from conditionOf because the same status means something else before the device is open.
// A busy device is a taken connection here and a device to check during a scan. The invalid status
// that openDevice gives when there is no device to choose falls to the default, so the user is
// sent to the cable rather than told of a bad value.
TW_UINT16 SaneSource::conditionOfOpen(SANE_Status status)
{
    switch (status) {
    case SANE_STATUS_DEVICE_BUSY:
        // Held by another program: the connection the scanner takes is taken.
        return TWCC_MAXCONNECTIONS;
    case SANE_STATUS_ACCESS_DENIED:
        return TWCC_DENIED;
    case SANE_STATUS_NO_MEM:
        return TWCC_LOWMEMORY;
    default:
        // An I/O fault, a device gone or never there: the cable and the power.
        return TWCC_CHECKDEVICEONLINE;
    }
}

// None for a cancel, since the user asked for it; messageDue then queues nothing. The feeder-empty
// case is reached only for a batch that gave no page, as runBatch turns an empty feeder after good
// pages into a normal end.
DriverMessage::Condition SaneSource::messageOf(SANE_Status status)
{
    switch (status) {
    case SANE_STATUS_GOOD:
    case SANE_STATUS_EOF:
    case SANE_STATUS_CANCELLED:
        return DriverMessage::None;
    case SANE_STATUS_JAMMED:
        return DriverMessage::PaperJam;
    case SANE_STATUS_NO_DOCS:
        return DriverMessage::FeederEmpty;
    case SANE_STATUS_COVER_OPEN:
        return DriverMessage::CoverOpen;
    case SANE_STATUS_IO_ERROR:
        return DriverMessage::Disconnected;
    case SANE_STATUS_DEVICE_BUSY:
        return DriverMessage::DeviceBusy;
    case SANE_STATUS_NO_MEM:
        return DriverMessage::OutOfMemory;
    case SANE_STATUS_ACCESS_DENIED:
        return DriverMessage::AccessDenied;
    case SANE_STATUS_INVAL:
    case SANE_STATUS_UNSUPPORTED:
    default:
        // Also a lamp still warming up, a mechanism locked for transport and the codes of a
        // later SANE.
        return DriverMessage::DeviceError;
    }
}

// Called with mLock held, as mCondition is shared with the SANE thread. The condition stays for
// the application's status request until a later request succeeds.
TW_UINT16 SaneSource::fail(TW_UINT16 condition)
{
    mCondition = condition;
    return TWRC_FAILURE;
}

TW_UINT16 SaneSource::entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    Lock lk(mLock);
    // A successful status request puts this value back, so asking for the status does not erase
    // it. Other successes reset the condition, while a failure or a cancel leaves what the handler
    // set.
    const TW_UINT16 before = mCondition;
    const TW_UINT16 rc = dispatch(lk, origin, dg, dat, msg, data);
    if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE)
        mCondition = dat == DAT_STATUS || dat == DAT_STATUSUTF8 ? before : TWCC_SUCCESS;
    // The request that tells the application of the fault brings up its message, so that
    // the application's next step already finds it.
    QCoreApplication* app = QCoreApplication::instance();
    // The condition must match as well: a request that fails for a reason of its own, such as a
    // null argument, leaves the message due for the request that really reports the scanner's
    // fault.
    const bool showMessage = rc == TWRC_FAILURE && mMessageDue != DriverMessage::None
                             && mCondition == mMessageDueCondition && app;
    const quint64 generation = mGeneration;
    // showDueMessage locks mLock itself, and the mutex is not recursive. The lock must also be
    // free while another thread waits for the application's thread, which may be inside entry at
    // that moment.
    lk.unlock();
    if (showMessage) {
        // Asked from another thread, the answer still waits until the message is up.
        if (QThread::currentThread() == app->thread())
            showDueMessage(generation);
        else
            QMetaObject::invokeMethod(app, [this, generation] { showDueMessage(generation); },
                                      Qt::BlockingQueuedConnection);
    }
    return rc;
}

TW_UINT16 SaneSource::dispatch(Lock& lk, pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                               TW_MEMREF data)
{
    if (dg == DG_CONTROL) {
        switch (dat) {
        case DAT_IDENTITY:
            if (msg == MSG_GET) {
                // identity locks mLock for itself and may wait for a look at the devices, so the
                // lock is given up around it and taken back for entry, which still writes
                // mCondition.
                lk.unlock();
                const TW_UINT16 rc = identity(static_cast<pTW_IDENTITY>(data));
                lk.lock();
                return rc;
            }
            if (msg == MSG_OPENDS)
                return openSource(lk, origin, static_cast<pTW_IDENTITY>(data));
            if (msg == MSG_CLOSEDS)
                return closeSource(lk);
            break;
        case DAT_ENTRYPOINT:
            if (msg == MSG_SET) {
                const auto* ep = static_cast<const TW_ENTRYPOINT*>(data);
                // The manager states the size of its own structure. A shorter one is refused
                // before the copy, which would read past its end.
                if (!ep || ep->Size < sizeof(TW_ENTRYPOINT))
                    return fail(TWCC_BADVALUE);
                mHost = *ep;
                // The manager loads its sources as it opens: the look at SANE's devices
                // starts while the application starts, not at its first scan.
                if (DataSourceChoice::current().kind != DataSourceChoice::Virtual) {
                    // Nothing is waited for here: a look is queued unless the list is up to date
                    // or a look is already on its way, and identity or openSource picks up the
                    // answer later.
                    const SaneDeviceList::Latest l = mDeviceList.latest(configurationStamp());
                    if (!l.current && !l.looking)
                        lookForDevicesLater();
                }
                return TWRC_SUCCESS;
            }
            break;
        case DAT_STATUS:
            if (msg == MSG_GET) {
                auto* st = static_cast<TW_STATUS*>(data);
                if (!st)
                    return fail(TWCC_BADVALUE);
                // Answered in the closed state too, because the application asks why an open
                // failed while the source is still closed.
                st->ConditionCode = mCondition;
                st->Reserved = 0;
                return TWRC_SUCCESS;
            }
            break;
        case DAT_STATUSUTF8:
            if (msg == MSG_GET)
                return statusWords(static_cast<TW_STATUSUTF8*>(data));
            break;
        default:
            break;
        }
        // The requests above are taken in whatever state the source is; what follows needs an open
        // device. Handlers below check the finer states themselves.
        if (mState == Closed)
            return fail(TWCC_SEQERROR);
        switch (dat) {
        case DAT_CAPABILITY:
            return capability(lk, msg, static_cast<TW_CAPABILITY*>(data));
        case DAT_USERINTERFACE:
            if (msg == MSG_ENABLEDS)
                return enable(lk);
            if (msg == MSG_ENABLEDSUIONLY)
                return enableUIOnly(lk);
            if (msg == MSG_DISABLEDS)
                return disable(lk);
            break;
        case DAT_PENDINGXFERS:
            return pendingTransfers(lk, msg, static_cast<TW_PENDINGXFERS*>(data));
        case DAT_SETUPMEMXFER:
            if (msg == MSG_GET)
                return setupMemXfer(lk, static_cast<TW_SETUPMEMXFER*>(data));
            break;
        case DAT_DEVICEEVENT:
            if (msg == MSG_GET)
                return deviceEvent(static_cast<TW_DEVICEEVENT*>(data));
            break;
        case DAT_PASSTHRU:
            if (msg == MSG_PASSTHRU)
                return passThru(static_cast<TW_PASSTHRU*>(data));
            break;
        default:
            break;
        }
    } else if (dg == DG_IMAGE && mState != Closed) {
        if (dat == DAT_IMAGEINFO && msg == MSG_GET)
            return imageInfo(lk, static_cast<TW_IMAGEINFO*>(data));
        if (dat == DAT_IMAGEMEMXFER && msg == MSG_GET)
            return imageMemXfer(lk, static_cast<TW_IMAGEMEMXFER*>(data));
    }
    // Tells a call at the wrong time from a call this source does not know: an image request to a
    // closed source is a sequence error, an unknown message to an open one a bad protocol.
    return fail(mState == Closed ? TWCC_SEQERROR : TWCC_BADPROTOCOL);
}

// ---- identity, open and close -----------------------------------------------------------------

TW_UINT16 SaneSource::identity(pTW_IDENTITY id)
{
    if (!id) {
        std::lock_guard<std::mutex> g(mLock);
        return fail(TWCC_BADVALUE);
    }
    const DataSourceChoice choice = DataSourceChoice::current();
    bool listed = true;
    // The virtual choice takes this source out at once, without a look. A choice that is neither
    // virtual nor automatic keeps listed true even when the scanner is not there, so that the
    // later open can say what is wrong.
    if (choice.kind == DataSourceChoice::Virtual) {
        listed = false;
    } else if (choice.kind == DataSourceChoice::Automatic) {
        // Chosen by itself only while SANE has a scanner; otherwise the virtual one is.
        bool open = false;
        {
            // Held just long enough to read the state: currentDevices may wait for the SANE
            // thread, which needs this lock in a batch. With a device open the source is plainly
            // in use, and no look is made.
            std::lock_guard<std::mutex> g(mLock);
            open = mState != Closed;
        }
        if (!open) {
            listed = !currentDevices().devices.isEmpty();
            // Answered from the latest list; a scanner plugged in since is chosen at the
            // next start. A new configuration is left to the next look that is waited for.
            if (!listed)
                lookForDevicesLater(false);
        }
    }
    std::lock_guard<std::mutex> g(mLock);
    if (!listed)
        return fail(TWCC_NODS);
    fillIdentity(*id);
    return TWRC_SUCCESS;
}

TW_UINT16 SaneSource::openSource(Lock& lk, pTW_IDENTITY origin, pTW_IDENTITY identity)
{
    if (!origin || !identity)
        return fail(TWCC_BADVALUE);
    if (mState != Closed || mOpening)
        return fail(TWCC_MAXCONNECTIONS);
    const DataSourceChoice choice = DataSourceChoice::current();
    // The lock is released for the whole open while mState still says Closed. This flag is what
    // refuses a second open that comes in meanwhile, and it has to be lowered on failure as on
    // success.
    mOpening = true;
    lk.unlock();
    const QByteArray wanted = choice.device.toUtf8();
    // Tells whether the list was made during this open. A failure with an older list may be the
    // list's fault and earns a second try; one with a new list does not.
    bool fresh = false;
    QList<SaneDeviceInfo> devices = devicesToOpen(wanted, &fresh);
    // The agent reads a device's buttons with the device open; never both at once.
    const int lockFd =
        mWorker.call<int>([] { return takeDeviceLock(kDeviceLockWaitMs); }, kCallTimeoutMs, SaneWorker::Wait::Painting)
            .value_or(-1);
    SaneDeviceInfo opened;
    // Stands when the lock is not had: the loop below does not run, SANE is not asked, and
    // conditionOfOpen turns busy into a taken connection.
    SANE_Status st = SANE_STATUS_DEVICE_BUSY;
    // Two tries at most. A device replugged under another name fails on the first with the kept
    // list; a new list is made and the second try opens the new name.
    for (int attempt = 0; isDeviceLockHad(lockFd) && attempt < 2; ++attempt) {
        const auto r = mWorker.call<std::pair<SANE_Status, SaneDeviceInfo>>(
            [this, wanted, devices] {
                SaneDeviceInfo info;
                const SANE_Status s = openDevice(wanted, devices, &info);
                return std::make_pair(s, info);
            },
            kCallTimeoutMs, SaneWorker::Wait::Painting);
        // No result means that the call ran out of time. It counts as an I/O error and ends the
        // loop, since the SANE thread may still be inside that call and a second one would only
        // wait behind it.
        st = r ? r->first : SANE_STATUS_IO_ERROR;
        if (r)
            opened = r->second;
        if (st == SANE_STATUS_GOOD || fresh || !r)
            break;
        // A device gone, or plugged in again under a new name: a new list, one more try.
        mDeviceList.markStale();
        devices = devicesToOpen(wanted, &fresh);
    }
    lk.lock();
    mOpening = false;
    if (st != SANE_STATUS_GOOD) {
        // Given back at once, so the agent can go on reading the buttons after a failed open.
        releaseDeviceLock(lockFd);
        // The scanner it was, as its messages are titled, for the application's message.
        const SaneDeviceInfo* tried = SaneDeviceList::pick(devices, wanted);
        // From the best known to the least: the listed device with vendor and model, the name from
        // the settings, and a general phrase when no device was named. statusWords hands these
        // words out as long as the source stays closed.
        mOpenFailureWords = tried                    ? tried->description()
                            : !choice.device.isEmpty() ? choice.device
                                                     : QStringLiteral("SANE's first scanner");
        std::fprintf(stderr, "Vynalis SANE source: cannot open %s: %s\n", qPrintable(mOpenFailureWords),
                     qPrintable(statusText(st)));
        return fail(conditionOfOpen(st));
    }
    // Kept until closeSource has closed the device, which shuts the agent out for the whole
    // session and not just for a scan.
    mDeviceLockFd = lockFd;
    mOpenFailureWords.clear();
    // The device in use is never a guess: say which one it is.
    if (opened.name != mDevice.name)
        std::fprintf(stderr, "Vynalis SANE source: scanning with %s\n", qPrintable(opened.description()));
    // The message window is titled with the scanner, so it is kept for the same device and
    // replaced for another. showDueMessage relies on the replacement happening here and nowhere
    // else.
    if (!mMessage || opened.name != mDevice.name)
        mMessage = std::make_unique<DriverMessage>(opened.description());
    mDevice = opened;
    // Both identities are kept because sendToApplication must name sender and receiver long after
    // this call has returned. The application's is clamped first, as its strings come from
    // outside.
    mApp = *origin;
    twain::clampIdentity(mApp);
    mSelf = *identity;
    fillIdentity(mSelf);
    *identity = mSelf;
    mState = Open;
    mHasEvent = false;
    return TWRC_SUCCESS;
}

TW_UINT16 SaneSource::statusWords(TW_STATUSUTF8* status)
{
    if (!status)
        return fail(TWCC_BADVALUE);
    // Cleared before the decision below, so that a success without words leaves a defined, empty
    // answer.
    status->Size = 0;
    status->UTF8string = nullptr;
    // Words only for the status of a scanner that did not open: the scanner it was.
    const QByteArray words = mState == Closed && status->Status.ConditionCode == mCondition
                                 ? mOpenFailureWords.toUtf8()
                                 : QByteArray();
    if (words.isEmpty())
        return TWRC_SUCCESS;
    // One byte more than the words, left zero by the cleared block, ends the string; Size counts
    // it, so five bytes of words give 6. The handle passes to the caller, who has to dispose of
    // it.
    TW_HANDLE h = NewHandleClear(TW_UINT32(words.size() + 1));
    if (!h)
        return fail(TWCC_LOWMEMORY);
    std::memcpy(*h, words.constData(), std::size_t(words.size()));
    status->Size = TW_UINT32(words.size() + 1);
    status->UTF8string = h;
    return TWRC_SUCCESS;
}

TW_UINT16 SaneSource::closeSource(Lock& lk)
{
    if (mState == Closed)
        return fail(TWCC_SEQERROR);
    // The batch and the dialog go first, while the state still stands for an open device. Both
    // helpers release mLock for a time and take it again before they return.
    stopBatch(lk);
    closeDialog(lk);
    mState = Closed;
    // A message still queued for the application's thread then finds nothing due and shows nothing
    // for a scanner that is no longer open.
    mMessageDue = DriverMessage::None;
    lk.unlock();
    // The scanner's message goes with the connection it came from.
    if (mMessage)
        mMessage->withdraw();
    mWorker.call<bool>(
        [this] {
            closeDevice();
            return true;
        },
        kCallTimeoutMs, SaneWorker::Wait::Painting);
    lk.lock();
    // Last of all, after the device is closed: released earlier, the lock would let the agent try
    // to open a scanner that this process still holds.
    releaseDeviceLock(mDeviceLockFd);
    mDeviceLockFd = -1;
    return TWRC_SUCCESS;
}

// ---- the device list ------------------------------------------------------------------------------
// Looked for once as the application starts; again only when SANE's configuration changed,
// when a use finds no device in it, and when a device it names does not open, so that a
// session pays SANE's search (seconds with network backends) once, not at every scan.

void SaneSource::lookForDevicesLater(bool readConfiguration)
{
    // startLook lets one caller through until the look is answered, so several requests share a
    // single look. The true passed on to lookForDevices ends that look; without it awaitLook would
    // wait out its full time.
    if (mDeviceList.startLook())
        mWorker.post([this, readConfiguration] { lookForDevices(readConfiguration, true); });
}

SaneDeviceList::Latest SaneSource::currentDevices()
{
    // In the good case the list is current and this returns without waiting. Otherwise a wait
    // takes up to kCallTimeoutMs, two rounds 60 s; after that the last list is returned, current
    // or not, and may be empty.
    SaneDeviceList::Latest l = mDeviceList.latest(configurationStamp());
    // Twice at most: a look under way may have begun before the configuration changed.
    for (int round = 0; round < 2 && !l.current; ++round) {
        if (!l.looking)
            lookForDevicesLater();
        mDeviceList.awaitLook(kCallTimeoutMs);
        l = mDeviceList.latest(configurationStamp());
    }
    return l;
}

QList<SaneDeviceInfo> SaneSource::devicesToOpen(const QByteArray& wanted, bool* fresh)
{
    SaneDeviceList::Latest l = mDeviceList.latest(configurationStamp());
    *fresh = false;
    // The quick way, without SANE: the list fits the present configuration and has a device to
    // open. fresh stays false, so openSource knows that a failure may come from an old list.
    if (l.current && !l.looking && SaneDeviceList::pick(l.devices, wanted))
        return l.devices;
    // A look under way holds the SANE thread, which the open needs too.
    if (l.looking) {
        // The count tells whether the wait brought an answer: 3 before and 4 after is a new list,
        // 3 and 3 a wait that ran out.
        const quint64 before = l.looks;
        mDeviceList.awaitLook(kCallTimeoutMs);
        l = mDeviceList.latest(configurationStamp());
        if (l.current && SaneDeviceList::pick(l.devices, wanted)) {
            *fresh = l.looks > before;
            return l.devices;
        }
    }
    // Reached when the list is out of date or has no fitting device. The result may still lack the
    // wanted one; openDevice then tries its name directly.
    const quint64 before = l.looks;
    lookForDevicesLater();
    mDeviceList.awaitLook(kCallTimeoutMs);
    l = mDeviceList.latest(configurationStamp());
    *fresh = l.looks > before;
    return l.devices;
}

// ---- SANE, on its own thread -------------------------------------------------------------------

bool SaneSource::ensureInit()
{
    if (mInited)
        return true;
    // Taken before sane_init reads the files. A change made while SANE starts then differs from
    // the kept stamp and leads to a restart at the next look; a stamp taken afterwards would hide
    // it.
    const QByteArray stamp = configurationStamp();
    // Before any backend has run: the signals are still as the program set them up.
    BackendSignals::keepProgramsOwn();
    SANE_Int version = 0;
    const SANE_Status st = sane_init(&version, nullptr);
    // mInited stays false, so the next use tries again rather than remembering the failure.
    if (st != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "Vynalis SANE source: SANE does not start: %s\n", qPrintable(statusText(st)));
        return false;
    }
    mInited = true;
    mConfigStamp = stamp;
    ++mSaneStarts;
    return true;
}

// SANE's configuration files by name, inode, modification time and size, in the folders
// SANE reads: SANE_CONFIG_DIR's entries, where an empty one (or none given) stands for the
// installed folder.
QByteArray SaneSource::configurationStamp()
{
    // An unset variable gives one empty entry, which becomes the installed folder. A value that
    // ends in a colon gives its own folders and then the installed one.
    QStringList dirs = qEnvironmentVariable("SANE_CONFIG_DIR").split(QLatin1Char(':'));
    for (QString& dir : dirs)
        if (dir.isEmpty())
            dir = QStringLiteral("/etc/sane.d");
    dirs.removeDuplicates();
    QByteArray stamp;
    for (const QString& dir : std::as_const(dirs))
        for (const QString& folder : {dir, dir + QStringLiteral("/dll.d")}) {
            // Sorted by name, so unchanged folders give the same bytes at each call. In the order
            // of the file system the stamp could differ without a change and cause needless looks.
            const QFileInfoList files =
                QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
            for (const QFileInfo& f : files) {
                const QByteArray path = QFile::encodeName(f.filePath());
                struct stat st {};
                // A file removed between the listing and this call is passed over, and its absence
                // alone changes the stamp.
                if (::stat(path.constData(), &st) != 0)
                    continue;
                // To the nanosecond: a file rewritten twice within a millisecond is still seen.
                stamp += path + ' ' + QByteArray::number(qint64(st.st_ino)) + ' '
                         + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
                         + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' '
                         + QByteArray::number(qint64(st.st_size)) + '\n';
            }
        }
    return stamp;
}

QList<SaneDeviceInfo> SaneSource::listDevices(bool fresh)
{
    // SANE starts again only when its configuration changed (backends read it at start):
    // a restart costs file descriptors in some backends, dozens each time with the network
    // ones, which a program that lists every few seconds would run out of. Never while a
    // device is open.
    if (fresh && mInited && !mHandle.load() && configurationStamp() != mConfigStamp) {
        // Only between devices: sane_exit ends every open handle, so a restart with mHandle set
        // would leave a dead handle behind.
        sane_exit();
        mInited = false;
    }
    QList<SaneDeviceInfo> devices;
    if (!ensureInit())
        return devices;
    SaneDeviceList::beforeLook();
    ++mDeviceLooks;
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for network devices as well as local ones. A failed look returns an empty
    // list, the same as a look that found none.
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
        return devices;
    // The list ends with a null entry; the bound stops at 1024 if none comes. The strings belong
    // to SANE and last only until its next listing or its end, hence the copies.
    for (int i = 0; list[i] && i < 1024; ++i) {
        const SANE_Device* d = list[i];
        if (!d->name)
            continue;
        SaneDeviceInfo info;
        info.name = QByteArray(d->name, int(strnlen(d->name, 1024)));
        info.vendor = QString::fromUtf8(d->vendor ? d->vendor : "");
        info.model = QString::fromUtf8(d->model ? d->model : "");
        info.type = QString::fromUtf8(d->type ? d->type : "");
        devices << info;
    }
    return devices;
}

QList<SaneDeviceInfo> SaneSource::lookForDevices(bool readConfiguration, bool endsLook)
{
    const QList<SaneDeviceInfo> devices = listDevices(readConfiguration);
    // Stamped with the configuration SANE has read, not with the present one: if the files changed
    // since, the list shows as out of date. When SANE did not start there is no such stamp, and
    // the present one is used.
    mDeviceList.made(devices, mInited ? mConfigStamp : configurationStamp(), endsLook);
    return devices;
}

SANE_Status SaneSource::openDevice(const QByteArray& wanted, const QList<SaneDeviceInfo>& devices,
                                   SaneDeviceInfo* opened)
{
    // One device at a time for the whole process: mHandle and mOptions have room for one.
    if (mHandle.load())
        return SANE_STATUS_DEVICE_BUSY;
    if (!ensureInit())
        return SANE_STATUS_IO_ERROR;
    const SaneDeviceInfo* chosen = SaneDeviceList::pick(devices, wanted);
    SaneDeviceInfo info;
    // pick's answer points into the list, so the entry is copied for the caller. With nothing
    // picked and no name wanted there is nothing to try.
    if (chosen) {
        info = *chosen;
    } else if (!wanted.isEmpty()) {
        // A named device that SANE does not list may still open (a network address).
        info.name = wanted;
    } else {
        return SANE_STATUS_INVAL;
    }
    SANE_Handle h = nullptr;
    const SANE_Status st = sane_open(info.name.constData(), &h);
    if (st != SANE_STATUS_GOOD || !h)
        return st != SANE_STATUS_GOOD ? st : SANE_STATUS_IO_ERROR;
    // Stored before the options are read, as reloadOptions takes the handle from mHandle. From
    // here on cancelDevice can reach the device from other threads.
    mHandle.store(h);
    reloadOptions();
    *opened = info;
    return SANE_STATUS_GOOD;
}

void SaneSource::closeDevice()
{
    // Shared with cancelDevice, so a cancel from another thread either finishes before the handle
    // is closed or finds none. Taking the handle out by exchange makes a second close do nothing.
    std::lock_guard<std::mutex> g(mHandleLock);
    SANE_Handle h = mHandle.exchange(nullptr);
    if (h) {
        sane_cancel(h);
        sane_close(h);
    }
    mOptions.options.clear();
}

// Rebuilds the whole list, so pointers and references into mOptions from before the call are dead
// afterwards. Without a device, or when the count cannot be read, the list stays empty and lookups
// find nothing.
void SaneSource::reloadOptions()
{
    mOptions.options.clear();
    SANE_Handle h = mHandle.load();
    if (!h)
        return;
    // Option 0 holds the number of options, itself included: a value of 5 means that options 1 to
    // 4 follow.
    const SANE_Option_Descriptor* d0 = sane_get_option_descriptor(h, 0);
    SANE_Int count = 0;
    if (!d0 || d0->type != SANE_TYPE_INT
        || sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return;
    count = std::clamp<SANE_Int>(count, 1, 4096);
    QString group;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (!d)
            continue;
        if (d->type == SANE_TYPE_GROUP) {
            // The title holds for the options after it until the next group. buttonBits uses it to
            // recognise a group of sensors.
            group = QString::fromUtf8(d->title ? d->title : "");
            mOptions.options.push_back(SaneOption::fromDescriptor(i, *d, group));
            continue;
        }
        mOptions.options.push_back(SaneOption::fromDescriptor(i, *d, group));
    }
}

SANE_Status SaneSource::setNumber(const SaneOption& o, double v)
{
    SANE_Handle h = mHandle.load();
    if (!h || !o.isSettable())
        return SANE_STATUS_INVAL;
    // A boolean takes 1 for whatever is not zero; a number is first brought to a value the option
    // allows, so the backend is not asked for one outside its constraint.
    const double n = o.type == SANE_TYPE_BOOL ? (v != 0.0 ? 1.0 : 0.0) : o.nearest(v);
    // An array option needs all its words in one call, so the same value goes to each of them.
    // With a size of 12 bytes, three equal words are sent.
    std::vector<SANE_Word> words(std::size_t(o.count()));
    for (SANE_Word& w : words)
        w = o.type == SANE_TYPE_FIXED ? SANE_FIX(n) : SANE_Word(std::lround(n));
    SANE_Int info = 0;
    const SANE_Status st = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, words.data(), &info);
    // The backend says here that other options have changed with this one. The reference o may
    // lead into mOptions, which is rebuilt now, so o is not touched after this.
    if (st == SANE_STATUS_GOOD && (info & SANE_INFO_RELOAD_OPTIONS))
        reloadOptions();
    return st;
}

SANE_Status SaneSource::setString(const SaneOption& o, const QString& v)
{
    SANE_Handle h = mHandle.load();
    if (!h || !o.isSettable() || o.type != SANE_TYPE_STRING || o.size <= 0)
        return SANE_STATUS_INVAL;
    // The buffer has the option's full size, as a backend may use all of it and may write the
    // value it took back into it. Of the text at most size - 1 bytes are copied, which leaves a
    // zero at the end: an option of 8 bytes takes 7.
    QByteArray value(o.size, '\0');
    const QByteArray utf8 = v.toUtf8().left(o.size - 1);
    std::memcpy(value.data(), utf8.constData(), std::size_t(utf8.size()));
    SANE_Int info = 0;
    const SANE_Status st = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, value.data(), &info);
    if (st == SANE_STATUS_GOOD && (info & SANE_INFO_RELOAD_OPTIONS))
        reloadOptions();
    return st;
}

bool SaneSource::getNumber(const SaneOption& o, double* v) const
{
    SANE_Handle h = mHandle.load();
    if (!h || !o.isActive() || (!o.isNumber() && o.type != SANE_TYPE_BOOL))
        return false;
    // The backend fills in the whole array, so there must be room for it even though the first
    // value alone is returned.
    std::vector<SANE_Word> words(std::size_t(std::max(1, o.count())));
    if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD)
        return false;
    *v = o.type == SANE_TYPE_FIXED ? SANE_UNFIX(words[0]) : double(words[0]);
    return true;
}

bool SaneSource::getString(const SaneOption& o, QString* v) const
{
    SANE_Handle h = mHandle.load();
    if (!h || !o.isActive() || o.type != SANE_TYPE_STRING || o.size <= 0)
        return false;
    // One byte more than the backend may write, so the text ends even if it fills the option
    // without a zero.
    QByteArray value(o.size + 1, '\0');
    if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return false;
    *v = QString::fromUtf8(value.constData(), int(strnlen(value.constData(), std::size_t(o.size))));
    return true;
}

bool SaneSource::isFeederNow() const
{
    // Asked of the device and not of the stored capabilities, since applySource may have settled
    // for the other way of feeding. A device without a readable source counts as a flatbed, and
    // runBatch stops after its first page.
    const SaneOption* source = mOptions.findActive({SANE_NAME_SCAN_SOURCE});
    QString s;
    return source && getString(*source, &s) && saneoptions::isFeederSource(s);
}

TW_UINT16 SaneSource::applySource(TW_UINT16 cap, const CapabilityValues& values)
{
    // Both values are read whichever of the two was set, because SANE joins feeder and duplex in
    // one source entry.
    const bool autofeed = values.intValue(CAP_AUTOFEED) != 0;
    const bool duplex = values.intValue(CAP_DUPLEXENABLED) != 0;
    // Both sides asked of a device that scans one: the side it has is the nearest, as for
    // a resolution it lacks, and the read-back says so. One side asked of a device that
    // scans only both is refused: it would deliver backs nobody asked for.
    const bool oneSideAsked = cap == CAP_DUPLEXENABLED && !duplex;
    const SaneOption* source = mOptions.findActive({SANE_NAME_SCAN_SOURCE});
    if (!source || !source->isSettable() || source->strings.isEmpty()) {
        // One way of feeding: what it has is the nearest.
        QString now;
        const bool twoSided = source && getString(*source, &now) && saneoptions::isDuplexSource(now);
        return oneSideAsked && twoSided ? TWCC_BADVALUE : TWCC_SUCCESS;
    }
    // Feeder wanted on a device that lists just Flatbed: the first search gives nothing, the
    // second finds Flatbed, and the request succeeds. The application learns the difference by
    // reading the capability back.
    QString wanted = saneoptions::sourceFor(autofeed, duplex, source->strings);
    if (wanted.isEmpty())
        wanted = saneoptions::sourceFor(!autofeed, duplex, source->strings);  // the other way it has
    QString now;
    const bool hasNow = getString(*source, &now);
    // A list with just ADF Duplex shows why the present source counts too: for one side both
    // searches come back empty, now is ADF Duplex, and the request is refused.
    if (oneSideAsked && saneoptions::isDuplexSource(wanted.isEmpty() ? now : wanted))
        return TWCC_BADVALUE;
    // An entry already set is not written again, which spares the backend a possible reload of its
    // options.
    if (wanted.isEmpty() || (hasNow && now == wanted))
        return TWCC_SUCCESS;
    return setString(*source, wanted) == SANE_STATUS_GOOD ? TWCC_SUCCESS : TWCC_BADVALUE;
}

TW_UINT16 SaneSource::applyPixelType(int pixelType)
{
    // Relies on the codes of black and white, grey and colour lying in a row, 0 to 2.
    if (pixelType < TWPT_BW || pixelType > TWPT_RGB)
        return TWCC_BADVALUE;
    const SaneOption* mode = mOptions.findActive({SANE_NAME_SCAN_MODE});
    bool grayAtOneBit = false;
    if (mode && mode->isSettable() && !mode->strings.isEmpty()) {
        const QString m = saneoptions::modeFor(pixelType, mode->strings, &grayAtOneBit);
        // An empty answer means that the device has no mode of this kind, unlike a mode it has but
        // refuses to take, which is a bad value.
        if (m.isEmpty())
            return TWCC_BADCAP;
        if (setString(*mode, m) != SANE_STATUS_GOOD)
            return TWCC_BADVALUE;
    } else if (pixelType == TWPT_BW) {
        // Without a mode to choose, black and white can be had only through a depth of 1 bit.
        grayAtOneBit = true;
    }
    // Looked up after the mode is set: a new mode may reload the options and switch the depth on
    // or off.
    const SaneOption* depth = mOptions.findActive({SANE_NAME_BIT_DEPTH});
    if (depth && depth->isSettable()) {
        // Eight bits where the device has them; the application takes no more.
        const double want = grayAtOneBit ? 1.0 : 8.0;
        // With depths 8 and 16, a wish for 1 gives 8, so black and white through grey is refused;
        // a wish for 8 gives 8. With 1 and 8 both wishes are met.
        const double got = depth->nearest(want);
        if (grayAtOneBit && got != 1.0)
            return TWCC_BADCAP;
        // In a true line-art mode the depth is left as the mode set it; a write of 8 would work
        // against the mode.
        if (pixelType != TWPT_BW || grayAtOneBit)
            if (setNumber(*depth, got) != SANE_STATUS_GOOD)
                return TWCC_BADVALUE;
    } else if (grayAtOneBit && !(mode && !mode->strings.isEmpty())) {
        return TWCC_BADCAP;
    }
    return TWCC_SUCCESS;
}

TW_UINT16 SaneSource::applyGeometry(const CapabilityValues& values)
{
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    // Width and height must both be above zero, or the paper size is used. This keeps an area
    // switched on before its numbers are sent from giving an empty scan.
    if (values.intValue(CCAP_QVIM_CUSTOM_SCANAREA) != 0 && values.intValue(CCAP_QVIM_SCANAREA_WIDTH) > 0
        && values.intValue(CCAP_QVIM_SCANAREA_HEIGHT) > 0) {
        // The driver's own area: tenths of a millimetre.
        x = values.intValue(CCAP_QVIM_SCANAREA_X) / 10.0;
        y = values.intValue(CCAP_QVIM_SCANAREA_Y) / 10.0;
        w = values.intValue(CCAP_QVIM_SCANAREA_WIDTH) / 10.0;
        h = values.intValue(CCAP_QVIM_SCANAREA_HEIGHT) / 10.0;
    } else {
        saneoptions::paperSizeMm(values.intValue(CCAP_QVIM_PAPERSIZE), &w, &h);
    }
    // Used for options counted in pixels. The resolution is read from the device, which may have
    // taken another than the one asked for; 300 stands when it cannot be read.
    double dpiX = 300.0, dpiY = 300.0;
    if (const SaneOption* r = mOptions.findActive({SANE_NAME_SCAN_X_RESOLUTION, SANE_NAME_SCAN_RESOLUTION}))
        getNumber(*r, &dpiX);
    if (const SaneOption* r = mOptions.findActive({SANE_NAME_SCAN_Y_RESOLUTION, SANE_NAME_SCAN_RESOLUTION}))
        getNumber(*r, &dpiY);
    // A width of 210 mm at 300 dpi becomes 210 * 300 / 25.4, about 2480 pixels; an option in
    // millimetres takes 210 as it is.
    auto toUnit = [](const SaneOption& o, double mm, double dpi) {
        return o.unit == SANE_UNIT_PIXEL ? mm * dpi / 25.4 : mm;
    };
    struct Edge {
        const char* name;
        double mm;
        double dpi;
    };
    // A size beyond the device's range is clamped by the options' own bounds.
    const Edge edges[] = {{SANE_NAME_SCAN_TL_X, x, dpiX}, {SANE_NAME_SCAN_TL_Y, y, dpiY},
                          {SANE_NAME_SCAN_BR_X, x + w, dpiX}, {SANE_NAME_SCAN_BR_Y, y + h, dpiY},
                          {SANE_NAME_PAGE_WIDTH, w, dpiX}, {SANE_NAME_PAGE_HEIGHT, h, dpiY}};
    // The upper left corner is set before the lower right one, and the page size last. The option
    // is looked up anew in each round, as setNumber may have rebuilt mOptions. A device without
    // one of these options is passed over, not refused.
    for (const Edge& e : edges) {
        const SaneOption* o = mOptions.findActive({e.name});
        if (!o || !o->isSettable() || !o->isNumber())
            continue;
        if (setNumber(*o, toUnit(*o, e.mm, e.dpi)) != SANE_STATUS_GOOD)
            return TWCC_BADVALUE;
    }
    return TWCC_SUCCESS;
}

TW_UINT16 SaneSource::applyLevel(TW_UINT16 cap, double twainValue)
{
    // The mode as it is on the device now, so the pixel type has to be applied before the
    // brightness; enable keeps to that order.
    const bool lineart = [this] {
        const SaneOption* mode = mOptions.findActive({SANE_NAME_SCAN_MODE});
        QString m;
        return mode && getString(*mode, &m) && saneoptions::pixelTypeOf(m) == TWPT_BW;
    }();
    const SaneOption* o = nullptr;
    double value = twainValue;
    // The assignment inside the condition matters: without an active threshold option o is null
    // and the branch below looks for brightness instead.
    if (cap == ICAP_BRIGHTNESS && lineart && (o = mOptions.findActive({SANE_NAME_THRESHOLD}))) {
        // Brightness 500 becomes -500; on a threshold of 0 to 255 that is 127.5 - 63.75 = 63.75,
        // which setNumber brings to 64 on an integer option with steps of 1.
        value = -twainValue;  // brighter line-art: fewer pixels under the threshold
    } else {
        o = mOptions.findActive({cap == ICAP_BRIGHTNESS ? SANE_NAME_BRIGHTNESS : SANE_NAME_CONTRAST});
    }
    double lo = 0.0, hi = 0.0;
    // enable sends brightness and contrast for each scan, changed or not. Were the neutral 0
    // refused, a device without these options could not scan at all.
    if (!o || !o->isSettable() || !o->isNumber() || !o->bounds(&lo, &hi))
        return std::fabs(twainValue) < 0.5 ? TWCC_SUCCESS : TWCC_BADCAP;  // neutral needs no option
    return setNumber(*o, saneoptions::towardOption(value, lo, hi)) == SANE_STATUS_GOOD ? TWCC_SUCCESS
                                                                                      : TWCC_BADVALUE;
}

// Works on the set of values it is given and does not touch mCaps: capability passes the set as it
// would be with the new value and keeps it only after a success here. It runs on the SANE thread,
// as the cases below write options.
TW_UINT16 SaneSource::applyCapability(TW_UINT16 cap, const CapabilityValues& values)
{
    switch (cap) {
    case CAP_AUTOFEED:
    case CAP_DUPLEXENABLED:
        return applySource(cap, values);
    case ICAP_PIXELTYPE:
        return applyPixelType(values.intValue(ICAP_PIXELTYPE));
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
        const double dpi = values.fix32Value(cap);
        // A resolution of zero or less is refused here, as nearest would otherwise turn it into
        // the device's lowest.
        if (dpi <= 0.0)
            return TWCC_BADVALUE;
        // A device with one resolution for both directions gets both requests on the same option,
        // so the later one stands. enable sends the vertical one last.
        const SaneOption* o = cap == ICAP_XRESOLUTION
                                  ? mOptions.findActive({SANE_NAME_SCAN_X_RESOLUTION, SANE_NAME_SCAN_RESOLUTION})
                                  : mOptions.findActive({SANE_NAME_SCAN_Y_RESOLUTION, SANE_NAME_SCAN_RESOLUTION});
        if (!o || !o->isSettable())
            return TWCC_SUCCESS;  // a device of one resolution: the read-back tells it
        if (setNumber(*o, dpi) != SANE_STATUS_GOOD)
            return TWCC_BADVALUE;
        return applyGeometry(values);  // a pixel-unit area follows the resolution
    }
    case CCAP_QVIM_PAPERSIZE:
    case CCAP_QVIM_CUSTOM_SCANAREA:
    case CCAP_QVIM_SCANAREA_X:
    case CCAP_QVIM_SCANAREA_Y:
    case CCAP_QVIM_SCANAREA_WIDTH:
    case CCAP_QVIM_SCANAREA_HEIGHT:
        return applyGeometry(values);
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
        // The value for the back is accepted and kept with the driver's values, so it reads back
        // as set, but it must not overwrite the front's setting on the device.
        if (values.side() == QVSide_Back)
            return TWCC_SUCCESS;  // SANE has one setting for both sides: the front's
        return applyLevel(cap, values.fix32Value(cap));
    case ICAP_HALFTONES: {
        const QByteArray item = values.get(cap, QVSide_Front);
        const QByteArray text =
            twain::stringOf(reinterpret_cast<const TW_UINT8*>(item.constData()), std::size_t(item.size()));
        // No SANE option stands behind halftones here, so the empty text and None pass and a named
        // pattern is refused.
        return text.isEmpty() || text == "None" ? TWCC_SUCCESS : TWCC_BADCAP;
    }
    case CAP_XFERCOUNT: {
        const TW_INT32 n = values.intValue(cap);
        // -1 is without limit and 1 or more a limit; 0 would ask for a batch without pages.
        return n == -1 || n >= 1 ? TWCC_SUCCESS : TWCC_BADVALUE;
    }
    case CCAP_QVI_SIDESELECT: {
        const TW_INT32 s = values.side();
        return s == QVSide_Front || s == QVSide_Back ? TWCC_SUCCESS : TWCC_BADVALUE;
    }
    default:
        return TWCC_SUCCESS;  // the driver's own settings: kept, no SANE option behind them
    }
}

// False leaves the item alone and means that the stored value is the answer; true means that the
// device has spoken. capability relies on this difference for capabilities without an option
// behind them.
bool SaneSource::readCapability(TW_UINT16 cap, TW_INT32 side, QByteArray* item) const
{
    switch (cap) {
    case CAP_AUTOFEED:
    case CAP_DUPLEXENABLED: {
        const SaneOption* source = mOptions.findActive({SANE_NAME_SCAN_SOURCE});
        QString s;
        if (!source || !getString(*source, &s)) {
            // For the feeder the stored value stands when the device tells nothing; for duplex the
            // answer is a firm no.
            if (cap == CAP_AUTOFEED)
                return false;
            *item = word(0);  // no source to choose: one way of scanning, which no backend calls duplex
            return true;
        }
        *item = word(cap == CAP_AUTOFEED ? saneoptions::isFeederSource(s) : saneoptions::isDuplexSource(s));
        return true;
    }
    case CCAP_QVI_FOLDLARGESIZE: {
        // A folded sheet is scanned on both sides: a device that scans one side does not
        // join them, whatever was asked, and the preset that reads this back must not say
        // otherwise. Blank pages this source skips itself, on any device: that request
        // reads back as asked.
        const SaneOption* source = mOptions.findActive({SANE_NAME_SCAN_SOURCE});
        QString s;
        if (source && getString(*source, &s) && saneoptions::isDuplexSource(s))
            return false;  // the driver's own value stands
        *item = word(0);
        return true;
    }
    case ICAP_PIXELTYPE: {
        const SaneOption* mode = mOptions.findActive({SANE_NAME_SCAN_MODE});
        QString m;
        if (!mode || !getString(*mode, &m))
            return false;
        int type = saneoptions::pixelTypeOf(m);
        // The counterpart of applyPixelType: grey at a depth of 1 bit is how it gets black and
        // white from a device without line-art, so it reads back as black and white. An unreadable
        // depth leaves it grey.
        double depth = 8.0;
        if (type == TWPT_GRAY)
            if (const SaneOption* d = mOptions.findActive({SANE_NAME_BIT_DEPTH}))
                if (getNumber(*d, &depth) && depth == 1.0)
                    type = TWPT_BW;
        if (type < 0)
            return false;
        *item = word(TW_UINT32(type));
        return true;
    }
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
        const SaneOption* o = cap == ICAP_XRESOLUTION
                                  ? mOptions.findActive({SANE_NAME_SCAN_X_RESOLUTION, SANE_NAME_SCAN_RESOLUTION})
                                  : mOptions.findActive({SANE_NAME_SCAN_Y_RESOLUTION, SANE_NAME_SCAN_RESOLUTION});
        double v = 0.0;
        if (!o || !getNumber(*o, &v))
            return false;
        *item = fix32Item(v);
        return true;
    }
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST: {
        if (side == QVSide_Back)
            return false;
        const SaneOption* o = mOptions.findActive({cap == ICAP_BRIGHTNESS ? SANE_NAME_BRIGHTNESS : SANE_NAME_CONTRAST});
        double v = 0.0, lo = 0.0, hi = 0.0;
        // Read back from the option's own steps, so the number may differ from the one set: 333 on
        // an integer range of 0 to 100 is set as 67 and returns as 340.
        if (!o || !o->bounds(&lo, &hi) || !getNumber(*o, &v))
            return false;
        *item = fix32Item(std::round(saneoptions::fromOption(v, lo, hi)));
        return true;
    }
    case CCAP_QVIM_SCANAREA_X:
    case CCAP_QVIM_SCANAREA_Y:
    case CCAP_QVIM_SCANAREA_WIDTH:
    case CCAP_QVIM_SCANAREA_HEIGHT: {
        const bool horizontal = cap == CCAP_QVIM_SCANAREA_X || cap == CCAP_QVIM_SCANAREA_WIDTH;
        const SaneOption* tl = mOptions.findActive({horizontal ? SANE_NAME_SCAN_TL_X : SANE_NAME_SCAN_TL_Y});
        const SaneOption* br = mOptions.findActive({horizontal ? SANE_NAME_SCAN_BR_X : SANE_NAME_SCAN_BR_Y});
        double a = 0.0, b = 0.0;
        // Both corners are needed even for X or Y alone; with one missing, the stored area stands.
        if (!tl || !br || !getNumber(*tl, &a) || !getNumber(*br, &b))
            return false;
        double dpi = 300.0;
        // The unit of the upper left corner is taken for both. At 300 dpi, 2480 pixels become
        // 209.97 mm, and in tenths 2100, the number that was asked for.
        if (tl->unit == SANE_UNIT_PIXEL) {
            if (const SaneOption* r = mOptions.findActive(
                    {horizontal ? SANE_NAME_SCAN_X_RESOLUTION : SANE_NAME_SCAN_Y_RESOLUTION, SANE_NAME_SCAN_RESOLUTION}))
                getNumber(*r, &dpi);
            a = a * 25.4 / dpi;
            b = b * 25.4 / dpi;
        }
        // SANE gives two corners where TWAIN wants a place and a size, so width and height are the
        // difference of the two.
        const double mm = cap == CCAP_QVIM_SCANAREA_X || cap == CCAP_QVIM_SCANAREA_Y ? a : b - a;
        *item = word(TW_UINT32(TW_INT32(std::lround(mm * 10.0))));
        return true;
    }
    default:
        return false;
    }
}

// ---- capabilities --------------------------------------------------------------------------------

TW_UINT16 SaneSource::capability(Lock& lk, TW_UINT16 msg, TW_CAPABILITY* cap)
{
    if (!cap)
        return fail(TWCC_BADVALUE);
    const CapRow* row = findCap(cap->Cap);
    if (!row)
        return fail(TWCC_CAPUNSUPPORTED);
    // The side was chosen by an earlier set of the selector. It is read once here, as the lock is
    // released further down and the selection could change meanwhile.
    const TW_INT32 side = mCaps.side();
    switch (msg) {
    case MSG_SET: {
        // Settings change only between scans: with a batch running, a write to an option would
        // come in the middle of a page.
        if (mState != Open)
            return fail(TWCC_SEQERROR);
        if (cap->ConType != TWON_ONEVALUE)
            return fail(TWCC_BADVALUE);
        QByteArray item(int(twain::oneValueItemBytes(row->type)), '\0');
        TW_UINT16 sentType = 0;
        twain::oneValueItemType(cap->hContainer, &sentType);
        // The type must be the table's own, without conversion. The item is sized from the table,
        // and readOneValue is given that size as its bound.
        if (sentType != row->type
            || twain::readOneValue(cap->hContainer, row->type, item.data(), std::size_t(item.size()))
                   != twain::ContainerCheck::Ok)
            return fail(TWCC_BADVALUE);
        // A boolean is read from the low 16 bits and has to be 0 or 1, so that what reads back
        // later is what was meant.
        if (row->type == TWTY_BOOL && (wordOf(item) & 0xFFFF) > 1)
            return fail(TWCC_BADVALUE);
        // A trial copy: the device is asked with the new value in place, and mCaps takes it over
        // further down only when the device agreed. A refusal or a timeout leaves the old values
        // standing.
        CapabilityValues values = mCaps;
        (row->perSide && side == QVSide_Back ? values.back : values.front)[row->cap] = item;
        const TW_UINT16 capCode = row->cap;
        // The call may last up to 30 s and paints the window meanwhile. Work on the SANE thread
        // takes mLock too, so holding it here could stop both sides.
        lk.unlock();
        const auto cc = mWorker.call<TW_UINT16>([this, capCode, values] { return applyCapability(capCode, values); },
                                                kCallTimeoutMs, SaneWorker::Wait::Painting);
        lk.lock();
        // No answer in time is a scanner that does not respond, and not a refused value.
        if (!cc)
            return fail(TWCC_CHECKDEVICEONLINE);
        if (*cc != TWCC_SUCCESS)
            return fail(*cc);
        mCaps = values;
        return TWRC_SUCCESS;
    }
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_RESET:
    case MSG_QUERYSUPPORT: {
        QByteArray item;
        TW_UINT16 type = row->type;
        if (msg == MSG_QUERYSUPPORT) {
            // The answer is a set of flags and not a value, so it has a type of its own whatever
            // the capability's type is.
            type = TWTY_INT32;
            item = word(TWQC_GET | TWQC_SET | TWQC_GETDEFAULT | TWQC_GETCURRENT | TWQC_RESET);
        } else if (msg == MSG_GETDEFAULT) {
            // From the table, without asking the device: the default does not depend on the
            // scanner in use.
            item = defaultItem(*row);
        } else {
            if (msg == MSG_RESET) {
                if (mState != Open)
                    return fail(TWCC_SEQERROR);
                (row->perSide && side == QVSide_Back ? mCaps.back : mCaps.front).erase(row->cap);
            }
            // Prepared before the device is asked, so there is an answer for a capability without
            // an option, for a read that fails and for a call that runs out of time.
            item = mCaps.get(row->cap, side);
            const TW_UINT16 capCode = row->cap;
            lk.unlock();
            // What the device does now, where an option stands behind the capability.
            const auto read = mWorker.call<QByteArray>(
                [this, capCode, side] {
                    QByteArray v;
                    return readCapability(capCode, side, &v) ? v : QByteArray();
                },
                kCallTimeoutMs, SaneWorker::Wait::Painting);
            lk.lock();
            if (read && !read->isEmpty())
                item = *read;
        }
        // The new container goes to the application with the answer, and it is the application's
        // to free.
        TW_HANDLE h = twain::newOneValue(type, item.constData());
        if (!h)
            return fail(TWCC_LOWMEMORY);
        cap->ConType = TWON_ONEVALUE;
        cap->hContainer = h;
        return TWRC_SUCCESS;
    }
    default:
        return fail(TWCC_CAPBADOPERATION);
    }
}

// ---- enable, disable ----------------------------------------------------------------------------

TW_UINT16 SaneSource::enable(Lock& lk)
{
    if (mState != Open)
        return fail(TWCC_SEQERROR);
    // Raised before the lock is released, so that the check after the device work can tell whether
    // a stop or another enable came in between.
    const quint64 generation = ++mGeneration;
    const CapabilityValues values = mCaps;
    const TW_INT32 xferCount = values.intValue(CAP_XFERCOUNT);
    const bool skipBlank = values.intValue(CCAP_QVI_BLANKSKIP) != 0;
    lk.unlock();
    // The requests once more in an order that settles their effects on each other.
    const auto cc = mWorker.call<TW_UINT16>(
        [this, values] {
            // Feeding comes first, then the mode, which decides whether brightness acts on a
            // threshold. Resolution comes before the paper size, because an area in pixels is
            // worked out from it. The first refusal ends the scan before paper moves.
            for (TW_UINT16 cap : {CAP_AUTOFEED, ICAP_PIXELTYPE, ICAP_XRESOLUTION, ICAP_YRESOLUTION,
                                  CCAP_QVIM_PAPERSIZE, ICAP_BRIGHTNESS, ICAP_CONTRAST}) {
                CapabilityValues front = values;
                // With the back selected, applyCapability would pass over brightness and contrast,
                // and the front would keep whatever the device had before.
                front.front[CCAP_QVI_SIDESELECT] = word(TW_UINT32(QVSide_Front));
                const TW_UINT16 c = applyCapability(cap, front);
                if (c != TWCC_SUCCESS)
                    return c;
            }
            return TW_UINT16(TWCC_SUCCESS);
        },
        kCallTimeoutMs, SaneWorker::Wait::Painting);
    lk.lock();
    if (!cc)
        return fail(TWCC_CHECKDEVICEONLINE);
    if (*cc != TWCC_SUCCESS)
        return fail(*cc);
    // The source may have been closed or enabled again while the lock was free; starting then
    // would run a batch that nobody waits for.
    if (mState != Open || generation != mGeneration)
        return fail(TWCC_SEQERROR);
    // Everything the three sides share is set back in one go under the lock, before either of the
    // threads starts. A cancel left from the last stop would otherwise end the new batch at its
    // first test.
    mBatchActive = true;
    mBatchDone = false;
    mCancel = false;
    mFault = TWCC_SUCCESS;
    mFaultBeforeFirstPage = false;
    mPages.clear();
    mBufferedBytes = 0;
    mHasEvent = false;
    mState = Enabled;
    // Counted before the thread exists, because runEvents lowers the count when it ends and could
    // do so before this function goes on. A failed start takes the count back by hand.
    ++mEventThreads;
    // The events' thread comes first: without it no page would reach the application, so
    // the batch does not start and the scan fails as short of memory.
    if (!threadstart::startDetached("SANE events", [this, generation] { runEvents(generation); })) {
        --mEventThreads;
        mBatchActive = false;
        mState = Open;
        return fail(TWCC_LOWMEMORY);
    }
    // A count of 5 gives a limit of 5. The default of -1 stays without a limit.
    const int limit = xferCount > 0 ? xferCount : -1;
    // Queued and not waited for: the application gets its answer at once and hears of the pages
    // through runEvents.
    mWorker.post([this, generation, limit, skipBlank] { runBatch(generation, limit, skipBlank); });
    return TWRC_SUCCESS;
}

QVariant SaneSource::valueOf(const SaneOption& o) const
{
    if (o.type == SANE_TYPE_STRING) {
        QString v;
        return getString(o, &v) ? QVariant(v) : QVariant();
    }
    double v = 0.0;
    // An invalid value marks an option that cannot be read. When the dialog is cancelled, such
    // entries are passed over instead of being written back as zero.
    if (!getNumber(o, &v))
        return QVariant();
    return o.type == SANE_TYPE_BOOL ? QVariant(v != 0.0) : QVariant(v);
}

// Returns SANE's info flags beside the status, so the dialog can see that options were reloaded or
// a value was changed on the way.
std::pair<SANE_Status, SANE_Int> SaneSource::writeValue(const SaneOption& o, const QVariant& v)
{
    SANE_Handle h = mHandle.load();
    if (!h || !o.isSettable())
        return {SANE_STATUS_INVAL, 0};
    SANE_Int info = 0;
    SANE_Status st = SANE_STATUS_INVAL;
    // A button has no value: setting it is what presses it, so null is passed.
    if (o.type == SANE_TYPE_BUTTON) {
        st = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, nullptr, &info);
    } else if (o.type == SANE_TYPE_STRING) {
        QByteArray value(std::max(1, o.size), '\0');
        const QByteArray utf8 = v.toString().toUtf8().left(std::max(0, o.size - 1));
        std::memcpy(value.data(), utf8.constData(), std::size_t(utf8.size()));
        st = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, value.data(), &info);
    } else if (o.count() == 1) {
        const double n = o.type == SANE_TYPE_BOOL ? (v.toBool() ? 1.0 : 0.0) : o.nearest(v.toDouble());
        SANE_Word w = o.type == SANE_TYPE_FIXED ? SANE_FIX(n) : SANE_Word(std::lround(n));
        st = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, &w, &info);
    }
    // The options may be rebuilt here, after which o must not be read if it leads into mOptions.
    if (st == SANE_STATUS_GOOD && (info & SANE_INFO_RELOAD_OPTIONS))
        reloadOptions();
    return {st, info};
}

TW_UINT16 SaneSource::enableUIOnly(Lock& lk)
{
    if (mState != Open)
        return fail(TWCC_SEQERROR);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Qt allows widgets on the application's main thread only, and on no other could the dialog be
    // shown.
    if (!app || QThread::currentThread() != app->thread()) {
        std::fprintf(stderr, "Vynalis SANE source: the settings dialog needs the application's main thread\n");
        return fail(TWCC_OPERATIONERROR);
    }
    const quint64 generation = ++mGeneration;
    mState = Enabled;
    // No batch runs behind the dialog, so sendEvent and a stop find nothing to do. The state is
    // still Enabled, since the close request at the end is sent in that state only.
    mBatchActive = false;
    const QString title = mDevice.description();
    lk.unlock();

    // What Cancel puts back: the settable options as they are now, by name.
    using Saved = std::vector<std::pair<QByteArray, QVariant>>;
    // Kept by name, because a change in the dialog may reload the options and leave the earlier
    // copies out of date. Buttons and arrays are left out: the first have no value, the second
    // writeValue does not write. On a timeout there is nothing to put back.
    const Saved saved = mWorker
                            .call<Saved>(
                                [this] {
                                    Saved v;
                                    for (const SaneOption& o : mOptions.options)
                                        if (o.isSettable() && o.type != SANE_TYPE_BUTTON && o.count() == 1
                                            && !o.name.isEmpty())
                                            v.emplace_back(o.name, valueOf(o));
                                    return v;
                                },
                                kCallTimeoutMs)
                            .value_or(Saved());
    // The dialog lives on the main thread and the device on the SANE thread, so each access is a
    // call across with a time limit. Options and values are captured as copies, since a reload
    // could end the originals while a call waits.
    SaneSourceDialog::Access access;
    access.options = [this] {
        return mWorker.call<SaneOptionSet>([this] { return mOptions; }, kCallTimeoutMs).value_or(SaneOptionSet());
    };
    access.value = [this](const SaneOption& o) {
        return mWorker.call<QVariant>([this, o] { return valueOf(o); }, kCallTimeoutMs).value_or(QVariant());
    };
    access.setValue = [this](const SaneOption& o, const QVariant& v, SANE_Int* info) {
        const auto r = mWorker.call<std::pair<SANE_Status, SANE_Int>>([this, o, v] { return writeValue(o, v); },
                                                                      kCallTimeoutMs);
        if (info)
            *info = r ? r->second : 0;
        return r ? r->first : SANE_STATUS_IO_ERROR;
    };
    auto* dialog = new SaneSourceDialog(title, access);
    // Closing the window must not delete it: mDialog still leads to it, and closeDialog deletes it
    // when the application disables the source.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    QObject::connect(dialog, &QDialog::finished, dialog, [this, generation, dialog, saved](int result) {
        bool current = false;
        {
            std::lock_guard<std::mutex> g(mLock);
            // A signal that comes after the source was disabled or enabled anew is dropped, so it
            // neither writes old values nor closes a later session.
            current = generation == mGeneration && mState == Enabled && mDialog == dialog;
        }
        if (!current)
            return;
        if (result != QDialog::Accepted)
            mWorker.call<bool>(
                [this, saved] {
                    // Looked up again for each name, as the write before may have rebuilt the
                    // options. An option that is no longer there or no longer settable is passed
                    // over.
                    for (const auto& [name, value] : saved)
                        if (const SaneOption* o = mOptions.find(name.constData()))
                            if (o->isSettable() && value.isValid())
                                writeValue(*o, value);
                    return true;
                },
                kCallTimeoutMs);
        postNotification("HideZKWindowNotification", static_cast<QWidget*>(dialog));
        // Asks the application to close; it answers with a disable, which may run inside this call
        // and lead to closeDialog while this handler is still on the stack.
        sendToApplication(generation, result == QDialog::Accepted ? MSG_CLOSEDSOK : MSG_CLOSEDSREQ);
    });
    lk.lock();
    // Set before the window is shown, because the handler above takes the end of a dialog it does
    // not find here for a stale one.
    mDialog = dialog;
    lk.unlock();
    dialog->show();
    postNotification("ShowZKWindowNotification", static_cast<QWidget*>(dialog));
    lk.lock();
    return TWRC_SUCCESS;
}

void SaneSource::closeDialog(Lock& lk)
{
    QPointer<SaneSourceDialog> dialog = mDialog;
    // Cleared while the lock is still held, so a finish that arrives from now on no longer matches
    // and sends no close request. A second call finds nothing to close.
    mDialog.clear();
    if (!dialog)
        return;
    lk.unlock();
    auto end = [this, dialog] {
        if (!dialog)
            return;
        // First of all, so that hiding the window cannot set off the finish handler any more.
        dialog->disconnect();
        const bool shown = dialog->isVisible();
        dialog->hide();
        if (shown)
            postNotification("HideZKWindowNotification", static_cast<QWidget*>(dialog.data()));
        // Not deleted directly: this may run inside the dialog's own finished signal, and the
        // object must last until that call has returned.
        dialog->deleteLater();
    };
    // Widgets are touched on their own thread only. From another one the work is queued and not
    // waited for; the guarded pointer is tested again when it runs.
    if (QThread::currentThread() == dialog->thread())
        end();
    else
        QMetaObject::invokeMethod(dialog.data(), end, Qt::QueuedConnection);
    lk.lock();
}

void SaneSource::cancelDevice()
{
    // The one SANE call made from other threads while a read may be going on; SANE allows a cancel
    // at such a time. The lock keeps closeDevice from freeing the handle under it.
    std::lock_guard<std::mutex> g(mHandleLock);
    if (SANE_Handle h = mHandle.load()) {
        sane_cancel(h);
        BackendSignals::restore();
    }
}

void SaneSource::cancelDeviceIfStuck()
{
    // Zero means that no batch is on the SANE thread, so there is no read to cut short.
    const quint64 batch = mRunningBatch.load();
    if (batch == 0)
        return;
    // The SANE thread sees the cancel between two reads and ends the batch itself; only a
    // read that does not come back is cut short from here.
    const bool waiting = threadstart::startDetached("SANE cancel", [this, batch] {
        std::this_thread::sleep_for(kCancelGrace);
        // The number is compared, not just tested: if batch 7 has ended during the 500 ms and
        // batch 8 runs, the late cancel leaves the new one alone.
        if (mRunningBatch.load() == batch)
            cancelDevice();
    });
    // With no thread to wait the grace out, the read is cut short now: the cancel still holds.
    if (!waiting)
        cancelDevice();
}

// Returns with the SANE thread done with the batch, or after the waits below have run out. The
// lock is released meanwhile, so callers set their new state after it and not before.
void SaneSource::stopBatch(Lock& lk)
{
    // This alone makes the batch stale: publishRows refuses its rows, readPage sees a cancel, and
    // runEvents ends at its next look.
    ++mGeneration;
    const bool running = mBatchActive && !mBatchDone;
    mBatchActive = false;
    mCancel = true;
    mPages.clear();
    mBufferedBytes = 0;
    // publishRows may be waiting for room in the buffer, which nobody will make now; without this
    // wake-up the SANE thread would not become idle.
    mCond.notify_all();
    if (!running)
        return;
    lk.unlock();
    // Blocks: a page announced meanwhile must not reach the application while the batch
    // it came from is being stopped. The wait is short, as the cancel cuts a read short.
    if (!mWorker.waitIdle(int(kCancelGrace.count()))) {
        cancelDevice();
        mWorker.waitIdle(kStopWaitMs);
    }
    lk.lock();
}

// Also the answer to the dialog's close request, so both the batch and the dialog are ended; the
// one that is not there costs nothing.
TW_UINT16 SaneSource::disable(Lock& lk)
{
    if (mState < Enabled)
        return fail(TWCC_SEQERROR);
    stopBatch(lk);
    closeDialog(lk);
    mState = Open;
    return TWRC_SUCCESS;
}

// ---- the batch on the SANE thread ------------------------------------------------------------------

bool SaneSource::publishRows(quint64 generation, const std::shared_ptr<Page>& page, QByteArray rows, qint64 count)
{
    Lock lk(mLock);
    // Read ahead of the application, but not without bound.
    mCond.wait(lk, [&] {
        return generation != mGeneration || mCancel || mBufferedBytes < kMaxBufferedBytes;
    });
    // False tells the reader to stop; the rows are dropped, as the page they belong to is no
    // longer wanted.
    if (generation != mGeneration || mCancel)
        return false;
    mBufferedBytes += std::size_t(rows.size());
    page->blocks.push_back(std::move(rows));
    page->rowsIn += count;
    mCond.notify_all();
    return true;
}

// Reads one page whose first frame runBatch has started. SANE_STATUS_EOF is the good result, with
// *blank set for a page to be dropped; another status is the fault or the cancel that ended it. A
// page with a known height and no single-colour frames is streamed as it comes, others are
// gathered first.
SANE_Status SaneSource::readPage(quint64 generation, const std::shared_ptr<Page>& page, bool skipBlank, bool* blank)
{
    *blank = false;
    SANE_Handle h = mHandle.load();
    // Handed to readFrame, which asks it before each read. The lock is taken just for the test, so
    // the application can fetch rows while the scanner is being read.
    auto cancelled = [this, generation] {
        std::lock_guard<std::mutex> g(mLock);
        return generation != mGeneration || mCancel;
    };
    // The backend's reader runs meanwhile: what it did to the signals is undone at each return.
    auto read = [h](SANE_Byte* data, SANE_Int max, SANE_Int* len) {
        const SANE_Status st = sane_read(h, data, max, len);
        BackendSignals::restore();
        return st;
    };

    double xres = 0.0, yres = 0.0;
    if (const SaneOption* r = mOptions.findActive({SANE_NAME_SCAN_X_RESOLUTION, SANE_NAME_SCAN_RESOLUTION}))
        getNumber(*r, &xres);
    if (const SaneOption* r = mOptions.findActive({SANE_NAME_SCAN_Y_RESOLUTION, SANE_NAME_SCAN_RESOLUTION}))
        getNumber(*r, &yres);
    // A device that does not tell its resolution gets the one the application asked for; if only
    // the vertical one is missing, the horizontal one serves for both.
    if (xres <= 0.0) {
        std::lock_guard<std::mutex> g(mLock);
        xres = mCaps.fix32Value(ICAP_XRESOLUTION);
        yres = yres > 0.0 ? yres : mCaps.fix32Value(ICAP_YRESOLUTION);
    }
    if (yres <= 0.0)
        yres = xres;

    // Frames that must be whole before the page can be described: three-pass colour and
    // a height that is known only at the end.
    std::vector<QByteArray> planes;
    // Holds a page of unknown height as it comes in; for three-pass colour it is filled from
    // planes at the end.
    QByteArray whole;
    PageFormat format;
    bool buffered = false;

    // The page as the application may ask for it; one that was held back joins its queue.
    auto describe = [&](const PageFormat& described) {
        std::lock_guard<std::mutex> g(mLock);
        // Refused for a stale batch, so that no page of an old scan joins the new queue. The flag
        // described comes after the other fields and under the same lock, and awaitPage goes by
        // it.
        if (generation != mGeneration)
            return false;
        page->format = described;
        page->xResolution = xres;
        page->yResolution = yres;
        page->described = true;
        if (skipBlank)
            mPages.push_back(page);
        mCond.notify_all();
        return true;
    };
    // Blank pages skipped: a streamed page's rows are held back, judged as they come, until
    // the first ink lets it go on to the application; a page that ends without ink is
    // dropped unseen.
    std::optional<BlankPageJudge> judge;
    std::vector<std::pair<QByteArray, qint64>> held;
    qint64 heldBytes = 0;
    auto release = [&] {
        // Reset first, because deliver holds rows back as long as there is a judge. The held
        // blocks then go out in their order, before the block that is being filled.
        judge.reset();
        if (!describe(format))
            return false;
        for (auto& [rows, count] : held)
            if (!publishRows(generation, page, std::move(rows), count))
                return false;
        held.clear();
        heldBytes = 0;
        return true;
    };
    auto deliver = [&](QByteArray rows, qint64 count) {
        if (!judge)
            return publishRows(generation, page, std::move(rows), count);
        // Held rows do not count in mBufferedBytes: the application cannot take them yet, and
        // waiting for it to make room would never end.
        heldBytes += rows.size();
        held.emplace_back(std::move(rows), count);
        {
            // Rows still come: the application's wait for the next page is no stall.
            std::lock_guard<std::mutex> g(mLock);
            if (generation != mGeneration || mCancel)
                return false;
            mCond.notify_all();
        }
        // A page too large to hold goes on unjudged rather than be lost.
        return heldBytes <= kMaxWholePageBytes || release();
    };
    // One round for each frame: a single one for grey and RGB, three for colour in three passes.
    // The later ones need a sane_start of their own.
    for (int frame = 0;; ++frame) {
        if (frame > 0) {
            mThreads.settle();
            mThreads.before();
            const SANE_Status st = sane_start(h);
            BackendSignals::restore();
            mThreads.after();
            if (st != SANE_STATUS_GOOD)
                return st;
        }
        SANE_Parameters p{};
        SANE_Status st = sane_get_parameters(h, &p);
        BackendSignals::restore();
        if (st != SANE_STATUS_GOOD)
            return st;
        PageFormat f;
        QString why;
        if (!saneframes::formatOf(p, &f, &why)) {
            std::fprintf(stderr, "Vynalis SANE source: %s cannot be scanned here\n", qPrintable(why));
            return SANE_STATUS_UNSUPPORTED;
        }
        const bool plane = saneframes::isSinglePlane(p.format);
        if (frame == 0) {
            format = f;
            // The application must know the height before its first row, so a frame that does not
            // announce it is gathered, as are the single colours that become rows only once all
            // three are there.
            buffered = plane || p.lines <= 0;
            if (plane)
                planes.resize(3);
            if (!buffered) {
                if (skipBlank)
                    judge.emplace(f, xres, yres);
                else if (!describe(f))
                    return SANE_STATUS_CANCELLED;
            }
        } else if (f.width != format.width || (plane && !saneframes::isSinglePlane(p.format))) {
            return SANE_STATUS_IO_ERROR;  // frames of one page that do not fit together
        }

        const int R = f.bytesPerRow;
        const int height = p.lines > 0 ? p.lines : -1;
        qint64 lines = 0;
        QByteArray block;
        qint64 blockRows = 0;
        // Whole rows only, and at least one even when a single row is larger than the block size.
        // A plane's line holds one byte for each pixel, a third of the finished row.
        const int rowsPerBlock = std::max(1, int(kMaxBlockBytes / std::max(1, plane ? f.width : R)));
        bool tooLarge = false;
        // channelOf gives 0 to 2 for a single-colour frame, so the index fits the three planes and
        // the colours may come in any order.
        QByteArray* target = plane ? &planes[std::size_t(saneframes::channelOf(p.format))] : &whole;
        if (!buffered)
            block.reserve(rowsPerBlock * R);
        // A backend that reads in a thread of its own cancels that thread within the read that
        // takes the frame's last byte; one cut off while it frees its buffer or ends leaves
        // the allocator locked for the whole process. The last byte waits until it has ended.
        qint64 left = p.lines > 0 ? qint64(p.bytes_per_line) * p.lines : -1;
        // With 1000 bytes left and room for 262144, 999 are asked for; once one byte is left,
        // settle runs and the last byte is read after it. A frame without an announced height has
        // -1 here and is read without this care.
        auto readFrameBytes = [&](SANE_Byte* data, SANE_Int max, SANE_Int* len) {
            if (left > 1 && max >= left)
                max = SANE_Int(left - 1);
            else if (left == 1)
                mThreads.settle();
            const SANE_Status rs = read(data, max, len);
            if (rs == SANE_STATUS_GOOD && left > 0)
                left -= *len;
            return rs;
        };
        st = saneframes::readFrame(
            readFrameBytes, p.bytes_per_line,
            [&](const unsigned char* in) {
                if (height > 0 && lines >= height)
                    return true;  // more lines than announced: dropped
                ++lines;
                if (buffered) {
                    const int n = plane ? f.width : R;
                    // Compared in 64 bits before growing. The bound keeps a scanner that never
                    // ends its frame from taking all memory.
                    if (qint64(target->size()) + n > kMaxWholePageBytes) {
                        tooLarge = true;
                        return false;
                    }
                    const int at = target->size();
                    target->resize(at + n);
                    auto* out = reinterpret_cast<unsigned char*>(target->data()) + at;
                    if (plane)
                        saneframes::convertPlaneLine(p, f, in, out);
                    else
                        saneframes::convertLine(p, f, in, out);
                    return true;
                }
                const int at = block.size();
                block.resize(at + R);
                auto* row = reinterpret_cast<unsigned char*>(block.data()) + at;
                saneframes::convertLine(p, f, in, row);
                // The row with the first ink is still in the unfinished block here. release sends
                // the held blocks before it, so the order of rows is kept.
                if (judge) {
                    judge->addRow(row);
                    if (judge->hasInk() && !release())
                        return false;
                }
                if (++blockRows >= rowsPerBlock) {
                    if (!deliver(std::move(block), blockRows))
                        return false;
                    // The old block was moved away, so a new one is started with its room reserved
                    // in one piece.
                    block = QByteArray();
                    block.reserve(rowsPerBlock * R);
                    blockRows = 0;
                }
                return true;
            },
            cancelled);
        // Asked before the status, because readFrame reports a callback that stops it as a cancel,
        // and a page too large would pass for one the user had stopped.
        if (tooLarge)
            return SANE_STATUS_NO_MEM;
        if (st != SANE_STATUS_EOF)
            return st;
        if (lines == 0) {
            // Not a byte of the frame came: there is no page to make up from it.
            std::fprintf(stderr, "Vynalis SANE source: the scanner ended a frame before its first line\n");
            return SANE_STATUS_INVAL;
        }
        if (!buffered) {
            // A frame shorter than it said is filled with white, so the page keeps its size.
            if (height > 0 && lines < height) {
                // With 3508 lines announced and 3500 received, eight rows are added. The byte 0xFF
                // is white in each of the three page formats, as line-art rows were inverted to 1
                // = white.
                const qint64 missing = height - lines;
                const QByteArray white(R, char(0xFF));
                for (qint64 i = 0; i < missing; ++i)
                    block.append(white);
                blockRows += missing;
            }
            // The rest that did not fill a block, the white rows included.
            if (blockRows > 0 && !deliver(std::move(block), blockRows))
                return SANE_STATUS_CANCELLED;
        }
        if (p.last_frame)
            break;
        // Three single-colour frames make a page even if the backend does not mark the third as
        // the last.
        if (frame >= 2 && plane)
            break;
    }
    // A judge still here means that no row has released the page. It is now either dropped as
    // blank, its rows with it, or sent on whole.
    if (judge) {
        if (judge->isBlank()) {
            *blank = true;
            return SANE_STATUS_EOF;
        }
        if (!release())
            return SANE_STATUS_CANCELLED;
    }

    if (buffered) {
        if (!planes.empty()) {
            const qint64 n = planes[0].size();
            // The three colours must be of equal length, since the weaving below takes one byte
            // from each for a pixel. A colour that came twice leaves another empty and fails here.
            if (n == 0 || planes[1].size() != n || planes[2].size() != n)
                return SANE_STATUS_IO_ERROR;
            // A plane has one byte for each pixel, so its size divided by the width is the number
            // of rows.
            format.height = int(n / format.width);
            whole.resize(int(n * 3));
            auto* out = reinterpret_cast<unsigned char*>(whole.data());
            for (qint64 i = 0; i < n; ++i) {
                out[3 * i] = uchar(planes[0].at(int(i)));
                out[3 * i + 1] = uchar(planes[1].at(int(i)));
                out[3 * i + 2] = uchar(planes[2].at(int(i)));
            }
            planes.clear();
        } else {
            // Rows are gathered without padding, so the division gives the lines received,
            // whatever the scanner announced.
            format.height = whole.size() / format.bytesPerRow;
        }
        if (format.height <= 0)
            return SANE_STATUS_IO_ERROR;
        const int R = format.bytesPerRow;
        if (skipBlank) {
            BlankPageJudge wholePage(format, xres, yres);
            // Stops at the first ink, so a printed page costs few rows and only a blank one is
            // looked through to its end.
            for (int row = 0; row < format.height && !wholePage.hasInk(); ++row)
                wholePage.addRow(reinterpret_cast<const unsigned char*>(whole.constData()) + qint64(row) * R);
            if (wholePage.isBlank()) {
                *blank = true;
                return SANE_STATUS_EOF;
            }
        }
        if (!describe(format))
            return SANE_STATUS_CANCELLED;
        // Handed out in blocks of whole rows, as a streamed page is.
        const int rowsPerBlock = std::max(1, int(kMaxBlockBytes / R));
        for (int row = 0; row < format.height; row += rowsPerBlock) {
            // The last block takes what remains: 10 rows in blocks of 4 go out as 4, 4 and 2.
            const int rows = std::min(rowsPerBlock, format.height - row);
            if (!publishRows(generation, page, whole.mid(row * R, rows * R), rows))
                return SANE_STATUS_CANCELLED;
        }
    }
    return SANE_STATUS_EOF;
}

// Runs on the SANE thread from start to end of a batch. The loop starts a page, has readPage fill
// it and decides whether to feed another; after it the device is cancelled in any case, and the
// outcome is recorded for awaitPage and runEvents. A batch that has become stale leaves the shared
// outcome alone.
void SaneSource::runBatch(quint64 generation, int pageLimit, bool skipBlank)
{
    SANE_Handle h = mHandle.load();
    const bool feeder = isFeederNow();
    static std::atomic<quint64> serial{0};
    // The first number is 1, as 0 stands for no batch in mRunningBatch.
    mRunningBatch.store(++serial);
    // Sets the number back to 0 on each way out, so that a delayed cancel does not reach the
    // device after the batch.
    struct Running {
        std::atomic<quint64>& batch;
        ~Running() { batch.store(0); }
    } running{mRunningBatch};
    int pages = 0;    // the pages the application gets
    int skipped = 0;  // and the blank ones dropped
    SANE_Status end = SANE_STATUS_GOOD;
    while (h) {
        {
            std::lock_guard<std::mutex> g(mLock);
            if (generation != mGeneration || mCancel) {
                end = SANE_STATUS_CANCELLED;
                break;
            }
        }
        // Blank sheets do not count against the limit: with a limit of 3 and a blank second sheet,
        // four sheets are fed. They do count for the flatbed, which must not scan the same sheet
        // again.
        if (pages + skipped > 0 && (!feeder || (pageLimit > 0 && pages >= pageLimit)))
            break;  // a flatbed gives one page a batch; a feeder until it is empty
        mThreads.settle();
        mThreads.before();
        const SANE_Status st = sane_start(h);
        // The reader it starts sets its signals up as it begins, often before this returns.
        BackendSignals::restore();
        mThreads.after();
        if (st != SANE_STATUS_GOOD) {
            // An empty feeder after at least one good page is how a feeder batch normally ends;
            // before the first page it is a fault to report.
            end = st == SANE_STATUS_NO_DOCS && pages > 0 ? SANE_STATUS_GOOD : st;
            break;
        }
        std::shared_ptr<Page> page;
        try {
            page = std::make_shared<Page>();
        } catch (const std::bad_alloc&) {
            end = SANE_STATUS_NO_MEM;
            break;
        }
        // Queued before it can be described, so that a fault in its first rows is found on the
        // page itself. When blank pages are skipped, readPage queues it once it is known to be
        // wanted.
        if (!skipBlank) {
            std::lock_guard<std::mutex> g(mLock);
            if (generation != mGeneration)
                break;
            mPages.push_back(page);
            mCond.notify_all();
        }
        bool blank = false;
        // The value that stands if readPage throws, so that a lack of memory needs no other
        // handling below.
        SANE_Status pageEnd = SANE_STATUS_NO_MEM;
        try {
            pageEnd = readPage(generation, page, skipBlank, &blank);
        } catch (const std::bad_alloc&) {
            // A page buffer that cannot be had ends the batch as the scanner's short memory.
        }
        if (pageEnd != SANE_STATUS_EOF) {
            // The half page is dropped with the fault; the good pages before it stay.
            std::lock_guard<std::mutex> g(mLock);
            // A cancel is not marked as a fault of the page; awaitPage reports it through mCancel
            // instead.
            if (generation == mGeneration)
                page->fault = pageEnd == SANE_STATUS_CANCELLED ? TWCC_SUCCESS : conditionOf(pageEnd);
            end = pageEnd;
            mCond.notify_all();
            break;
        }
        if (blank) {
            ++skipped;
            std::lock_guard<std::mutex> g(mLock);
            mCond.notify_all();  // the scanner goes on: no stall for the application's wait
            continue;
        }
        {
            std::lock_guard<std::mutex> g(mLock);
            // The rows are in by now. The application may have taken the last of them already, and
            // imageMemXfer then has not waited for this mark.
            page->complete = true;
            mCond.notify_all();
        }
        ++pages;
    }
    if (h) {
        // After a fault or a cancel a backend's reader writes on until its pipe is full, and
        // only the cancel ends it.
        const bool readerCutShort = end != SANE_STATUS_GOOD;
        if (readerCutShort) {
            mThreads.settle(true, kFaultSettle);
            mThreads.holdPipesOpen();
        } else {
            mThreads.settle();
        }
        // Ends the batch on the device, which leaves it ready for new settings or another
        // sane_start.
        sane_cancel(h);  // the end of every batch, also of one that went well
        BackendSignals::restore();
        mThreads.releasePipes();
    }
    // Every page blank: the batch ends as one that found no paper (a feeder's does so by
    // itself), but is said as what it was.
    const bool allBlank = pages == 0 && skipped > 0 && (end == SANE_STATUS_GOOD || end == SANE_STATUS_NO_DOCS);
    if (allBlank)
        end = SANE_STATUS_NO_DOCS;
    TW_UINT16 condition = TWCC_SUCCESS;
    {
        std::lock_guard<std::mutex> g(mLock);
        // The fields below belong to the newer batch by now; an old outcome written there would
        // end it.
        if (generation != mGeneration)
            return;
        mBatchDone = true;
        if (end == SANE_STATUS_CANCELLED) {
            // A cancel that came from the device is treated as the user's: the waiting requests
            // answer with a cancel and not with a fault.
            mCancel = true;
        } else if (end != SANE_STATUS_GOOD) {
            mFault = conditionOf(end);
            // Set together with the message under one lock, since entry shows the message only
            // while the two conditions agree.
            mCondition = mFault;
            mFaultBeforeFirstPage = pages == 0;
            condition = mFault;
            messageDue(generation, allBlank ? DriverMessage::BlankPagesSkipped : messageOf(end), condition, false);
        }
        mCond.notify_all();
    }
    if (condition != TWCC_SUCCESS)
        std::fprintf(stderr, "Vynalis SANE source: the batch ended: %s\n",
                     allBlank ? "every page was blank" : qPrintable(statusText(end)));
}

// ---- the application's side of the transfer -------------------------------------------------------

TW_UINT16 SaneSource::awaitPage(Lock& lk)
{
    for (;;) {
        if (mState < XferReady)
            return mCancel ? TWRC_CANCEL : fail(mFault != TWCC_SUCCESS ? mFault : TWCC_SEQERROR);
        // A described page is served before its fault is looked at, so rows that did arrive can
        // still be taken.
        if (!mPages.empty() && mPages.front()->described)
            return TWRC_SUCCESS;
        if (!mPages.empty() && mPages.front()->fault != TWCC_SUCCESS)
            return fail(mPages.front()->fault);
        if (mCancel)
            return TWRC_CANCEL;
        // The batch is over without a page to serve. With no fault recorded, the request came at
        // the wrong time.
        if (mBatchDone && (mPages.empty() || !mPages.front()->described))
            return fail(mFault != TWCC_SUCCESS ? mFault : TWCC_SEQERROR);
        // The time starts anew with each wake-up, so it measures silence and not the length of a
        // page: a slow scanner that keeps sending is not cut off.
        if (mCond.wait_for(lk, kStall) == std::cv_status::timeout) {
            // A backend that gives nothing at all: the scanner is offline, never a hang.
            mFault = TWCC_CHECKDEVICEONLINE;
            // The cancel may take a while in the backend, and the SANE thread needs mLock to come
            // out of its read.
            lk.unlock();
            cancelDevice();
            lk.lock();
            return fail(mFault);
        }
    }
}

TW_UINT16 SaneSource::pendingTransfers(Lock& lk, TW_UINT16 msg, TW_PENDINGXFERS* p)
{
    if (!p)
        return fail(TWCC_BADVALUE);
    switch (msg) {
    case MSG_GET:
        // Exact only at the end: the batch is done and at most the front page is left. Before
        // that, 0xFFFF is TWAIN's sign for more pages of unknown number.
        if (mState >= XferReady)
            p->Count = mBatchDone && mPages.size() <= 1 && mFault == TWCC_SUCCESS ? 1 : 0xFFFF;
        else
            p->Count = 0;
        break;
    case MSG_ENDXFER: {
        if (mState < XferReady)
            return fail(mFault != TWCC_SUCCESS ? mFault : TWCC_SEQERROR);
        if (!mPages.empty()) {
            // The page is kept alive by this copy after it leaves the queue. Its unread blocks are
            // taken off the count, bounded so that the unsigned number cannot go below zero, which
            // would stop the reader for good.
            const std::shared_ptr<Page> done = mPages.front();
            for (const QByteArray& b : done->blocks)
                mBufferedBytes -= std::min(mBufferedBytes, std::size_t(b.size()));
            done->blocks.clear();
            mPages.pop_front();
            // A page counts as finished once its last row was taken, even if the SANE thread has
            // not marked it yet; otherwise a quick application would cancel its own batch.
            const bool whole = done->complete || (done->described && done->rowsOut >= done->format.height);
            if (!whole && !mBatchDone) {
                // The application let a page go before its end: the rest is not wanted.
                mCancel = true;
                cancelDeviceIfStuck();
            }
            mCond.notify_all();
        }
        // Whether another sheet comes is known only once the scanner has tried to feed it.
        while (mPages.empty() && !mBatchDone && !mCancel && mState >= XferReady) {
            // As in awaitPage, a wake-up starts the time anew. A blank sheet dropped meanwhile
            // gives one, so skipping many of them is no stall.
            if (mCond.wait_for(lk, kStall) == std::cv_status::timeout) {
                mFault = TWCC_CHECKDEVICEONLINE;
                break;
            }
        }
        if (!mPages.empty() || mFault != TWCC_SUCCESS) {
            // A next page, or a fault the next page's requests report.
            p->Count = 0xFFFF;
            // Ready again also for a fault: the application goes on to ask for the next page, and
            // that request fails with the fault and brings up the message.
            mState = XferReady;
        } else {
            p->Count = 0;
            // The batch is over for the application. runEvents sees the flag and stops sending,
            // and a later stop has nothing left to wait for.
            mBatchActive = false;
            mState = Enabled;
        }
        mCond.notify_all();
        break;
    }
    case MSG_RESET:
        if (mState < Enabled)
            return fail(TWCC_SEQERROR);
        // Drops the pages still queued and ends the scan, but stays enabled, so that the
        // application can disable as usual.
        stopBatch(lk);
        mState = Enabled;
        p->Count = 0;
        break;
    default:
        return fail(TWCC_BADPROTOCOL);
    }
    p->Reserved = 0;
    return TWRC_SUCCESS;
}

TW_UINT16 SaneSource::setupMemXfer(Lock& lk, TW_SETUPMEMXFER* s)
{
    if (!s)
        return fail(TWCC_BADVALUE);
    const TW_UINT16 rc = awaitPage(lk);
    if (rc != TWRC_SUCCESS)
        return rc;
    const auto bpr = TW_UINT32(mPages.front()->format.bytesPerRow);
    s->MinBufSize = bpr;
    // A whole number of rows, at least one, so a buffer of the size suggested here is filled
    // without a remainder. The width was checked by formatOf, so the divisor is not zero.
    s->MaxBufSize = bpr * std::max<TW_UINT32>(1, kMaxBlockBytes / bpr);
    s->Preferred = s->MaxBufSize;
    return TWRC_SUCCESS;
}

TW_UINT16 SaneSource::imageInfo(Lock& lk, TW_IMAGEINFO* info)
{
    if (!info)
        return fail(TWCC_BADVALUE);
    const TW_UINT16 rc = awaitPage(lk);
    if (rc != TWRC_SUCCESS)
        return rc;
    const Page& page = *mPages.front();
    std::memset(info, 0, sizeof *info);
    info->XResolution = twain::doubleToFix32(page.xResolution);
    info->YResolution = twain::doubleToFix32(page.yResolution);
    info->ImageWidth = page.format.width;
    // Known by now even for a frame that did not announce its height, since such a page is
    // described only after it was read to its end.
    info->ImageLength = page.format.height;
    info->SamplesPerPixel = TW_INT16(page.format.samplesPerPixel);
    for (int i = 0; i < page.format.samplesPerPixel; ++i)
        info->BitsPerSample[i] = TW_INT16(page.format.bitsPerSample);
    info->BitsPerPixel = TW_INT16(page.format.bitsPerPixel);
    info->Planar = 0;
    info->PixelType = TW_INT16(page.format.pixelType);
    info->Compression = TWCP_NONE;
    return TWRC_SUCCESS;
}

TW_UINT16 SaneSource::imageMemXfer(Lock& lk, TW_IMAGEMEMXFER* x)
{
    if (!x)
        return fail(TWCC_BADVALUE);
    const TW_UINT16 rc = awaitPage(lk);
    if (rc != TWRC_SUCCESS)
        return rc;
    // A copy and not a reference: the waits below release the lock, and a stop may then empty
    // mPages while this page is still in use.
    const std::shared_ptr<Page> page = mPages.front();
    const auto bpr = TW_UINT32(page->format.bytesPerRow);
    void* buffer = x->Memory.TheMem;
    TW_UINT32 length = x->Memory.Length;
    // A handle is a pointer to the memory's pointer, so it is followed once. The length is bounded
    // by the block's real size, in case the application states more.
    if (x->Memory.Flags & TWMF_HANDLE) {
        auto hd = static_cast<TW_HANDLE>(x->Memory.TheMem);
        buffer = hd ? static_cast<void*>(*hd) : nullptr;
        length = std::min(length, GetHandleSize(hd));
    } else if (!(x->Memory.Flags & TWMF_POINTER)) {
        return fail(TWCC_BADVALUE);
    }
    // Only whole rows are handed over, so a buffer too small for one could never make progress.
    if (!buffer || length < bpr)
        return fail(TWCC_BADVALUE);
    mState = Transferring;

    // Rows as they come, without waiting for a full block once some are in.
    for (;;) {
        if (mCancel)
            return TWRC_CANCEL;
        // Asked before the fault, so rows read before it still reach the application.
        if (!page->blocks.empty())
            break;
        if (page->rowsOut >= page->format.height) {
            // Every row went out with the last block, before the page was marked complete.
            x->Compression = TWCP_NONE;
            x->BytesPerRow = bpr;
            x->Columns = TW_UINT32(page->format.width);
            x->Rows = 0;
            x->XOffset = 0;
            x->YOffset = TW_UINT32(page->rowsOut);
            x->BytesWritten = 0;
            return TWRC_XFERDONE;
        }
        // The rows before the fault have gone out; this request brings the fault, and entry shows
        // the message that belongs to it.
        if (page->fault != TWCC_SUCCESS)
            return fail(page->fault);
        if (page->complete || (mBatchDone && page->rowsOut >= page->rowsIn))
            return page->complete ? fail(TWCC_SEQERROR) : fail(mFault != TWCC_SUCCESS ? mFault : TWCC_OPERATIONERROR);
        if (mCond.wait_for(lk, kStall) == std::cv_status::timeout) {
            mFault = TWCC_CHECKDEVICEONLINE;
            // Marked on the page as well, so that a repeated request fails at once instead of
            // waiting another 60 s.
            page->fault = mFault;
            lk.unlock();
            cancelDevice();
            lk.lock();
            return fail(mFault);
        }
    }
    // A buffer of 100000 bytes and rows of 7440 give 13 rows; the remaining bytes stay untouched.
    const TW_UINT32 maxRows = length / bpr;
    auto* out = static_cast<unsigned char*>(buffer);
    TW_UINT32 rows = 0;
    while (rows < maxRows && !page->blocks.empty()) {
        QByteArray& b = page->blocks.front();
        // offset is where the last request stopped in this block. With a block of 20 rows and room
        // for 13, the first request takes 13 and the next the other 7, then goes on with the
        // following block.
        const std::size_t available = (std::size_t(b.size()) - page->offset) / bpr;
        const std::size_t take = std::min<std::size_t>(available, maxRows - rows);
        std::memcpy(out + std::size_t(rows) * bpr, b.constData() + page->offset, take * bpr);
        rows += TW_UINT32(take);
        page->offset += take * bpr;
        if (page->offset >= std::size_t(b.size())) {
            // A block is taken off the count as a whole, and only when it is used up, just as
            // publishRows added it.
            mBufferedBytes -= std::min(mBufferedBytes, std::size_t(b.size()));
            page->blocks.pop_front();
            page->offset = 0;
        }
    }
    const qint64 first = page->rowsOut;
    page->rowsOut += rows;
    // Room may have been made: publishRows waits for this to go on reading.
    mCond.notify_all();
    x->Compression = TWCP_NONE;
    x->BytesPerRow = bpr;
    x->Columns = TW_UINT32(page->format.width);
    x->Rows = rows;
    x->XOffset = 0;
    // The row at which this strip begins, counted from the top of the page: the rows handed out
    // before it.
    x->YOffset = TW_UINT32(first);
    x->BytesWritten = bpr * rows;
    // The height is known before the first row (a page of unknown height is held whole
    // first): the last row ends the page, whether or not the SANE thread has said so yet.
    const bool done = page->rowsOut >= page->format.height;
    return done ? TWRC_XFERDONE : TWRC_SUCCESS;
}

TW_UINT16 SaneSource::deviceEvent(TW_DEVICEEVENT* e)
{
    if (!e)
        return fail(TWCC_BADVALUE);
    // Just the latest event is kept. The application is expected to fetch it while it handles the
    // message that sendEvent sends; a later event takes its place.
    if (!mHasEvent)
        return fail(TWCC_SEQERROR);
    std::memset(e, 0, sizeof *e);
    e->Event = mLastEvent;
    twain::setString(e->DeviceName, mDevice.name.left(255));
    return TWRC_SUCCESS;
}

TW_UINT16 SaneSource::passThru(TW_PASSTHRU* p)
{
    // The command is exactly one 32-bit word; other sizes are refused before it is read.
    if (!p || !p->pCommand || p->CommandBytes != sizeof(TW_UINT32))
        return fail(TWCC_BADVALUE);
    TW_UINT32 command = 0;
    std::memcpy(&command, p->pCommand, sizeof command);
    p->DataBytesXfered = 0;
    switch (command) {
    case QVPassThru_AbortRequest:
        // Acts once for a batch: a repeated abort, or one with no batch running, is answered as a
        // success and does nothing.
        if (mBatchActive && !mCancel) {
            mCancel = true;
            mCond.notify_all();
            cancelDeviceIfStuck();
        }
        return TWRC_SUCCESS;
    case QVPassThru_GetShadingData:
        return TWRC_SUCCESS;  // SANE backends keep their calibration themselves: none to hand out
    case QVPassThru_SetShadingData:
        return TWRC_SUCCESS;
    case QVPassThru_GetButtonStatus:
        if (!p->pData || p->DataBytes < sizeof(TW_UINT32))
            return fail(TWCC_BADVALUE);
        // Answers with zeros, that is no button pressed. Button presses are collected by
        // pollButtons and handed out by buttonStatus.
        std::memset(p->pData, 0, sizeof(TW_UINT32));
        p->DataBytesXfered = sizeof(TW_UINT32);
        return TWRC_SUCCESS;
    case QVPassThru_GetDeviceInfo:
        if (!p->pData || p->DataBytes < sizeof(tagDeviceInfo))
            return fail(TWCC_BADVALUE);
        std::memset(p->pData, 0, sizeof(tagDeviceInfo));
        p->DataBytesXfered = sizeof(tagDeviceInfo);
        return TWRC_SUCCESS;
    default:
        return fail(TWCC_BADVALUE);
    }
}

// ---- messages to the application --------------------------------------------------------------------

TW_UINT16 SaneSource::sendToApplication(quint64 generation, TW_UINT16 msg)
{
    // The function and both identities are copied under the lock and used without it. The
    // application may answer a message by calling entry before this call returns, and entry would
    // then wait for a lock its own thread holds.
    DSMENTRYPROC dsm = nullptr;
    TW_IDENTITY self, app;
    {
        std::lock_guard<std::mutex> g(mLock);
        if (generation != mGeneration || mState < Enabled || !mHost.DSM_Entry)
            return TWRC_FAILURE;
        dsm = mHost.DSM_Entry;
        self = mSelf;
        app = mApp;
    }
    return dsm(&self, &app, DG_CONTROL, DAT_NULL, msg, nullptr);
}

bool SaneSource::sendEvent(quint64 generation, TW_UINT32 event)
{
    {
        std::lock_guard<std::mutex> g(mLock);
        if (generation != mGeneration || !mBatchActive)
            return false;
        // Stored before the message goes out, since the application asks for the event from within
        // it.
        mLastEvent = event;
        mHasEvent = true;
    }
    sendToApplication(generation, MSG_DEVICEEVENT);
    std::lock_guard<std::mutex> g(mLock);
    // Asked again after the call, as the application may have stopped the batch while it handled
    // the event. runEvents uses the answer to end early.
    return generation == mGeneration && mBatchActive;
}

void SaneSource::postNotification(const char* name, const void* object)
{
    void (*post)(const char*, const void*) = nullptr;
    {
        std::lock_guard<std::mutex> g(mLock);
        // Copied under the lock and called without it, as the receiver may come back with a
        // request. The manager may have given no such function; then nothing is sent.
        post = mHost.PostNotification;
    }
    if (post)
        post(name, object);
}

// Called with mLock held. It records the message and its condition and leaves the showing to the
// application's thread, so it does not wait. False means that no message will appear.
bool SaneSource::messageDue(quint64 generation, DriverMessage::Condition message, TW_UINT16 condition,
                            bool askToClose)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (message == DriverMessage::None || !DriverMessage::canShow() || !app || !mMessage)
        return false;
    mMessageDue = message;
    mMessageDueCondition = condition;
    // Read ahead, the scanner meets its fault before the application has taken the good
    // pages: those come first, and the request that finds the fault brings the message up.
    const bool pagesAhead = std::any_of(mPages.begin(), mPages.end(), [](const std::shared_ptr<Page>& p) {
        return p->described && p->fault == TWCC_SUCCESS;
    });
    // Two good pages still queued: the message stays due, and entry shows it at the request that
    // fails with this condition. With none queued it is shown without waiting for a request.
    if (pagesAhead && !askToClose)
        return true;
    // Queued and not blocking: the caller holds mLock, which showDueMessage needs, so waiting for
    // it here would lock up both threads.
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

void SaneSource::showDueMessage(quint64 generation)
{
    DriverMessage::Condition message;
    DriverMessage::PostNotification post;
    DriverMessage* window;
    {
        std::lock_guard<std::mutex> g(mLock);
        if (generation != mGeneration || mMessageDue == DriverMessage::None || !mMessage)
            return;
        message = mMessageDue;
        // Taken before the window is shown, so that of two calls on their way, one from entry and
        // one queued, the second finds nothing and the message appears once.
        mMessageDue = DriverMessage::None;
        post = mHost.PostNotification;
        window = mMessage.get();  // replaced only at an open, on this same thread
    }
    // Without the lock, because a window on the screen may lead to further requests from the
    // application.
    window->show(message, post);
}

// Tells the application of a batch: first that the scanner is ready, then of the first page or of
// an end without one, and after that it gives the application regular chances to cancel. It ends
// itself as soon as the generation changes.
void SaneSource::runEvents(quint64 generation)
{
    // Declared first, so it is destroyed last, whichever return is taken. The count it lowers was
    // raised by enable.
    struct Done {
        SaneSource* s;
        ~Done()
        {
            std::lock_guard<std::mutex> g(s->mLock);
            --s->mEventThreads;
            s->mCond.notify_all();
        }
    } done{this};

    if (!sendEvent(generation, QVDeviceEvent_ScanReady))
        return;
    // The first page, or the end of a batch that gave none.
    bool first = false;
    bool askToClose = false;
    for (;;) {
        {
            Lock lk(mLock);
            if (generation != mGeneration || !mBatchActive)
                return;
            if (!mPages.empty() && mPages.front()->described) {
                first = true;
                // Set before the application is told: it asks for the page from within the ready
                // message, and awaitPage refuses in a lower state.
                mState = XferReady;
            } else if (mBatchDone || (!mPages.empty() && mPages.front()->fault != TWCC_SUCCESS) || mCancel) {
                // An end, a fault or a cancel before the first page was described. The page is
                // tested first, so a batch that gave a page and then failed still hands that page
                // over.
                askToClose = true;
                mBatchActive = mBatchDone ? false : mBatchActive;
                if (mState > Enabled)
                    mState = Enabled;
            } else {
                // A wake-up or 100 ms, whichever comes first, and then the loop offers the
                // application another chance to cancel.
                mCond.wait_for(lk, kCheckCancelInterval);
            }
        }
        if (first || askToClose)
            break;
        sendEvent(generation, QVDeviceEvent_CheckCancel);
    }
    if (askToClose) {
        // Nothing to transfer: the application hears of the end by the close request, after
        // the scanner's message when there is one.
        QCoreApplication* app = QCoreApplication::instance();
        if (DriverMessage::canShow() && app)
            QMetaObject::invokeMethod(
                app,
                [this, generation] {
                    // Both steps are in one queued call, so the message comes before the close
                    // request and both run on the application's thread.
                    showDueMessage(generation);
                    sendToApplication(generation, MSG_CLOSEDSREQ);
                },
                Qt::QueuedConnection);
        else
            sendToApplication(generation, MSG_CLOSEDSREQ);
        return;
    }
    sendEvent(generation, QVDeviceEvent_Scanning);
    sendToApplication(generation, MSG_XFERREADY);
    // The check-for-cancel event while the scanner works, so that a cancel reaches it.
    for (;;) {
        {
            Lock lk(mLock);
            if (generation != mGeneration || !mBatchActive || mBatchDone)
                return;
            mCond.wait_for(lk, kCheckCancelInterval);
            // Tested again after the wait, because the batch may have ended during it and no event
            // should follow its end.
            if (generation != mGeneration || !mBatchActive || mBatchDone)
                return;
        }
        sendEvent(generation, QVDeviceEvent_CheckCancel);
    }
}

// ---- buttons (the agent) ------------------------------------------------------------------------------

TW_INT32 SaneSource::buttonStatus(TW_UINT32* buttonBits, TW_UINT32* usbLocationID)
{
    bool listed = false;
    quint32 bits = 0;
    {
        std::lock_guard<std::mutex> g(mButtonLock);
        mLastButtonCallMs = nowMs();
        // One poll at a time: a caller quicker than the scanner would otherwise fill the SANE
        // thread's queue.
        if (!mButtonPollRunning) {
            mButtonPollRunning = true;
            mWorker.post([this] { pollButtons(); });
        }
        listed = mListed;
        bits = listed ? mLatchedBits : 0;
        // Handed out once. They are cleared for a device not listed as well, so an old press does
        // not appear when it returns.
        mLatchedBits = 0;
    }
    if (buttonBits)
        *buttonBits = bits;
    if (usbLocationID)
        *usbLocationID = 0;
    // -1 says that the scanner is not there, which a caller can tell from a scanner without a
    // pressed button.
    return listed ? 0 : -1;
}

void SaneSource::pollButtons()
{
    // Lowers the flag on each way out; left up, it would keep buttonStatus from ever queuing
    // another poll.
    struct Done {
        SaneSource* s;
        ~Done()
        {
            std::lock_guard<std::mutex> g(s->mButtonLock);
            s->mButtonPollRunning = false;
        }
    } done{this};

    bool openHere = false;
    {
        std::lock_guard<std::mutex> g(mLock);
        openHere = mState != Closed;
    }
    if (openHere)
        return;  // this process scans with it
    const QByteArray wanted = DataSourceChoice::current().device.toUtf8();
    qint64 last = 0;
    bool hasSensors = true;
    {
        // Copied under the lock, which is not held during the look or the open below, so
        // buttonStatus can answer meanwhile.
        std::lock_guard<std::mutex> g(mButtonLock);
        last = mLastListMs;
        hasSensors = mHasSensors;
    }
    const qint64 now = nowMs();
    bool listed = false;
    QList<SaneDeviceInfo> devices;
    // A look is due at the first poll, when last is below zero, and again after 3 s; polls in
    // between use the kept list.
    if (last < 0 || now - last >= kListIntervalMs) {
        // Called directly, as this is already the SANE thread. No startLook came before it, hence
        // the false: it must not end a look that another caller is waiting for.
        devices = lookForDevices(true, false);
        QByteArray name;
        for (const SaneDeviceInfo& d : devices)
            if (wanted.isEmpty() || d.name == wanted) {
                name = d.name;
                break;
            }
        listed = !name.isEmpty();
        std::lock_guard<std::mutex> g(mButtonLock);
        mLastListMs = now;
        if (listed != mListed)
            mHeldBits = 0;
        mListed = listed;
    } else {
        devices = mDeviceList.latest(configurationStamp()).devices;
        std::lock_guard<std::mutex> g(mButtonLock);
        listed = mListed;
    }
    if (!listed || !hasSensors)
        return;

    // The sensors are read with the device open, never while the application has it.
    const int fd = takeDeviceLock(0);
    if (!isDeviceLockHad(fd))
        return;
    SaneDeviceInfo info;
    quint32 pressed = 0;
    bool sensors = false;
    if (openDevice(wanted, devices, &info) == SANE_STATUS_GOOD) {
        // Built anew for each poll, because the option list was read with this open and may belong
        // to another device than the last.
        const auto bits = saneoptions::buttonBits(mOptions);
        sensors = !bits.empty();
        for (const auto& b : bits)
            for (const SaneOption& o : mOptions.options)
                if (o.index == b.first) {
                    double v = 0.0;
                    if (getNumber(o, &v) && v != 0.0)
                        pressed |= b.second;
                }
        // Closed right after the reading, and the lock given back after that, so the application
        // finds the device free but for a short moment.
        closeDevice();
    }
    releaseDeviceLock(fd);
    std::lock_guard<std::mutex> g(mButtonLock);
    mHasSensors = sensors;
    // A press is reported once, when the sensor goes on.
    mLatchedBits |= pressed & ~mHeldBits;
    mHeldBits = pressed;
}
