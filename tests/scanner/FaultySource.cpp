// A data source for the scan tests that misbehaves on request: it fails or mistypes
// capability reads, sends malformed blocks, short pages, bad buffer sizes or a failing
// end of transfer, and calls the application back from the caller's thread or its own.
// Its behaviour comes from the JSON file named by FAULTY_SOURCE_CONFIG.

#include "MemoryHandle.h"
#include "TwainContainer.h"
#include "TwainTypes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#ifndef FAULTY_PRODUCT
// Used only when the build does not define the name itself, so the same code can be built as a
// source with another product name.
#define FAULTY_PRODUCT "Faulty Scanner"
#endif

namespace {

// What a driver that answers in its own number types sends back.
TW_UINT16 sameSizeOtherType(TW_UINT16 type)
{
    // Only the type label changes and the item's bytes stay, so the number may read differently:
    // 1.0 as TWTY_FIX32 has the bits 0x00010000 and reads as 65536 in TWTY_UINT32. Types not named
    // here, such as strings, keep their own.
    switch (type) {
    case TWTY_BOOL:
    case TWTY_INT16: return TWTY_UINT16;
    case TWTY_UINT16: return TWTY_BOOL;
    case TWTY_INT32:
    case TWTY_FIX32: return TWTY_UINT32;
    case TWTY_UINT32: return TWTY_INT32;
    case TWTY_INT8: return TWTY_UINT8;
    case TWTY_UINT8: return TWTY_INT8;
    default: return type;
    }
}

// The faults and page format for one opening of the source. The sets and the map are keyed by
// capability number; what the JSON leaves out keeps the defaults given here.
struct Config {
    QSet<int> failGet;
    QSet<int> wrongTypeGet;       // answered in a type of another size
    bool sameSizeTypeGet = false;  // every read answered in another type of the same size
    std::map<int, quint32> getOverride;
    int pages = 2;
    int width = 300;
    int height = 200;
    int bpp = 24;
    int blockRows = 64;
    QString fault;      // see faultAtPage
    // Pages count from 1 during a transfer, so 0 matches none and means no fault. The same holds
    // for endxferFailAtPage.
    int faultAtPage = 0;
    int endxferFailAtPage = 0;
    bool xferReadyOnCaller = false;
    QString dialog;     // "ok" or "cancel": answered from the caller's thread inside the enable
    QString dialogThread;  // "worker": answered from a thread of the source's own

    static Config read()
    {
        Config c;
        QFile f(qEnvironmentVariable("FAULTY_SOURCE_CONFIG"));
        // Without a readable file the source behaves well and sends two pages of 300 by 200 at 24
        // bits. Text that is not valid JSON ends the same way, since it gives an empty object.
        if (!f.open(QIODevice::ReadOnly))
            return c;
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        for (const QJsonValue v : o.value(QLatin1String("fail_get")).toArray())
            c.failGet << v.toInt();
        for (const QJsonValue v : o.value(QLatin1String("wrong_type_get")).toArray())
            c.wrongTypeGet << v.toInt();
        c.sameSizeTypeGet = o.value(QLatin1String("same_size_type_get")).toBool();
        const QJsonObject over = o.value(QLatin1String("get_override")).toObject();
        // Base 0 lets a key be written as decimal or with 0x in front. The value is cut to 32
        // bits, so -1 becomes 0xFFFFFFFF.
        for (auto it = over.begin(); it != over.end(); ++it)
            c.getOverride[it.key().toInt(nullptr, 0)] = quint32(it.value().toInteger());
        c.pages = o.value(QLatin1String("pages")).toInt(c.pages);
        c.width = o.value(QLatin1String("width")).toInt(c.width);
        c.height = o.value(QLatin1String("height")).toInt(c.height);
        c.bpp = o.value(QLatin1String("bpp")).toInt(c.bpp);
        c.blockRows = o.value(QLatin1String("block_rows")).toInt(c.blockRows);
        c.fault = o.value(QLatin1String("fault")).toString();
        c.faultAtPage = o.value(QLatin1String("fault_at_page")).toInt(0);
        c.endxferFailAtPage = o.value(QLatin1String("endxfer_fail_at_page")).toInt(0);
        c.xferReadyOnCaller = o.value(QLatin1String("xferready_on_caller")).toBool(false);
        c.dialog = o.value(QLatin1String("dialog")).toString();
        c.dialogThread = o.value(QLatin1String("dialog_thread")).toString();
        return c;
    }
};

int rowBytes(int width, int bpp)
{
    // Below 8 bits a pixel counts as one bit and the row is rounded up to whole bytes: 300 pixels
    // take 38. At 24 bits they take 900. Rows are not padded any further.
    return bpp < 8 ? (width + 7) / 8 : bpp / 8 * width;
}

// The byte the source sends at a place of a page; the tests compute the same.
unsigned char patternByte(int page, int row, int column)
{
    // Only the low eight bits are kept: page 1, row 2, column 3 gives 53 + 14 + 9 = 76, while the
    // first byte of page 5 is 265, which becomes 9. A change here has to be made in the tests too.
    return static_cast<unsigned char>((page * 53 + row * 7 + column * 3) & 0xFF);
}

class Faulty {
public:
    static Faulty& shared()
    {
        // Made on first use and never deleted, so the detached threads that hold a pointer to it
        // cannot be left with a destroyed object when the process ends.
        static auto* f = new Faulty;
        return *f;
    }

    TW_UINT16 entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

private:
    struct Item {
        TW_UINT16 type = 0;
        QByteArray bytes;
    };

    // Keeps the condition for a later DAT_STATUS request and returns the code the caller passes
    // on. A successful request does not clear it. Called with mLock held.
    TW_UINT16 fail(TW_UINT16 cc)
    {
        mCondition = cc;
        return TWRC_FAILURE;
    }
    void fillIdentity(TW_IDENTITY& id)
    {
        // The Id belongs to the manager, so it is carried over the clearing of the structure.
        const TW_UINTPTR keep = id.Id;
        std::memset(&id, 0, sizeof id);
        id.Id = keep;
        id.Version.MajorNum = 1;
        id.Version.Language = TWLG_USA;
        id.Version.Country = TWCY_USA;
        twain::setString(id.Version.Info, "1.0");
        id.ProtocolMajor = 1;
        id.ProtocolMinor = 9;
        id.SupportedGroups = DG_CONTROL | DG_IMAGE;
        twain::setString(id.Manufacturer, "Vynalis Tests");
        twain::setString(id.ProductFamily, "Faulty");
        twain::setString(id.ProductName, FAULTY_PRODUCT);
    }
    // Copies the entry point and both identities under the lock and calls the manager after
    // releasing it. The application may send the source a new request from inside this call, and
    // entry() takes the same mutex. With no entry point set, the message is dropped.
    void toApplication(TW_UINT16 msg)
    {
        DSMENTRYPROC dsm = nullptr;
        TW_IDENTITY self;
        TW_IDENTITY app;
        {
            std::lock_guard<std::mutex> g(mLock);
            dsm = mHost.DSM_Entry;
            self = mSelf;
            app = mApp;
        }
        if (dsm)
            dsm(&self, &app, DG_CONTROL, DAT_NULL, msg, nullptr);
    }

    std::mutex mLock;  // never held while the application is called
    TW_ENTRYPOINT mHost{};
    TW_IDENTITY mSelf{};
    TW_IDENTITY mApp{};
    TW_UINT16 mCondition = TWCC_SUCCESS;
    bool mOpen = false;
    bool mEnabled = false;
    bool mTransferring = false;
    Config mConfig;
    // Holds what the application has set, and nothing else can be read back. It is not emptied
    // when the source is closed, so values last into the next opening.
    std::map<int, Item> mCaps;
    int mPage = 0;      // 1-based page being transferred
    int mRowsSent = 0;
};

// The requests are tested in the order of the source's states: identity, entry point, status, open
// and close are answered at any time, capabilities and enabling need an open source, and what
// follows needs a running transfer. The lock is held throughout, except where an enable lets go of
// it to call the application.
TW_UINT16 Faulty::entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    std::unique_lock<std::mutex> lk(mLock);
    if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_GET) {
        fillIdentity(*static_cast<pTW_IDENTITY>(data));
        return TWRC_SUCCESS;
    }
    if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT && msg == MSG_SET) {
        mHost = *static_cast<const TW_ENTRYPOINT*>(data);
        return TWRC_SUCCESS;
    }
    if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET) {
        static_cast<TW_STATUS*>(data)->ConditionCode = mCondition;
        return TWRC_SUCCESS;
    }
    if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_OPENDS) {
        mApp = *origin;
        mSelf = *static_cast<pTW_IDENTITY>(data);
        // mSelf was just copied from the manager's identity, so the Id it assigned survives the
        // filling, and the completed identity is handed back.
        fillIdentity(mSelf);
        *static_cast<pTW_IDENTITY>(data) = mSelf;
        mOpen = true;
        mEnabled = false;
        // Read at every opening, so a test can write another configuration between two openings in
        // the same process.
        mConfig = Config::read();
        return TWRC_SUCCESS;
    }
    if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_CLOSEDS) {
        mOpen = mEnabled = mTransferring = false;
        return TWRC_SUCCESS;
    }
    if (!mOpen)
        return fail(TWCC_SEQERROR);

    if (dg == DG_CONTROL && dat == DAT_CAPABILITY) {
        auto* cap = static_cast<TW_CAPABILITY*>(data);
        if (msg == MSG_SET) {
            Item item;
            // The type found in the container decides how many bytes are set aside before the
            // value is read. A container that fails the check is answered with TWCC_BADVALUE and
            // the earlier value stays.
            twain::oneValueItemType(cap->hContainer, &item.type);
            item.bytes = QByteArray(int(twain::oneValueItemBytes(item.type)), '\0');
            if (twain::readOneValue(cap->hContainer, item.type, item.bytes.data(), std::size_t(item.bytes.size()))
                != twain::ContainerCheck::Ok)
                return fail(TWCC_BADVALUE);
            mCaps[cap->Cap] = item;
            return TWRC_SUCCESS;
        }
        if (msg == MSG_GETCURRENT) {
            // Tested first, so a listed capability cannot be read even after it was set
            // successfully. One that was never set gets the same answer.
            if (mConfig.failGet.contains(cap->Cap))
                return fail(TWCC_CAPUNSUPPORTED);
            const auto it = mCaps.find(cap->Cap);
            if (it == mCaps.end())
                return fail(TWCC_CAPUNSUPPORTED);
            // Worked on as a copy, so overrides and changed types affect this answer only and the
            // stored value stays as the application set it.
            Item item = it->second;
            const auto over = mConfig.getOverride.find(cap->Cap);
            // The override is four bytes long, so it is left out for smaller items such as
            // TWTY_BOOL and TWTY_UINT16, where it would write past the end.
            if (over != mConfig.getOverride.end() && item.bytes.size() >= 4)
                std::memcpy(item.bytes.data(), &over->second, 4);
            if (mConfig.wrongTypeGet.contains(cap->Cap))
                item.type = twain::itemSize(item.type) == 4 ? TWTY_UINT16 : TWTY_INT32;
            else if (mConfig.sameSizeTypeGet)
                item.type = sameSizeOtherType(item.type);
            cap->ConType = TWON_ONEVALUE;
            // A new container for every answer, which by TWAIN's rules the application frees. A
            // null handle means that no memory was to be had.
            cap->hContainer = twain::newOneValue(item.type, item.bytes.constData());
            return cap->hContainer ? TWRC_SUCCESS : fail(TWCC_LOWMEMORY);
        }
        return fail(TWCC_CAPBADOPERATION);
    }
    if (dg == DG_CONTROL && dat == DAT_PASSTHRU)
        return TWRC_SUCCESS;  // takes every command and answers nothing
    if (dg == DG_CONTROL && dat == DAT_USERINTERFACE) {
        if (msg == MSG_DISABLEDS) {
            if (!mEnabled)
                return fail(TWCC_SEQERROR);
            mEnabled = mTransferring = false;
            return TWRC_SUCCESS;
        }
        if (mEnabled)
            return fail(TWCC_SEQERROR);
        mEnabled = true;
        // Only the dialog is asked for, so mTransferring stays false and image requests are
        // refused with TWCC_SEQERROR.
        if (msg == MSG_ENABLEDSUIONLY) {
            const QString answer = mConfig.dialog;
            const bool onWorker = mConfig.dialogThread == QLatin1String("worker");
            // The settings needed were copied above, because the configuration may not be read
            // once the lock is gone. It must be gone before toApplication(), which locks it again.
            lk.unlock();
            const TW_UINT16 reply = answer == QLatin1String("ok") ? MSG_CLOSEDSOK : MSG_CLOSEDSREQ;
            // With no answer configured, the dialog counts as open and the source stays enabled
            // until the application disables it.
            if (answer.isEmpty())
                return TWRC_SUCCESS;
            if (onWorker)
                std::thread([this, reply] {
                    // The pause gives the enable request time to return, so the answer arrives as
                    // a separate call from another thread.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    toApplication(reply);
                }).detach();
            else
                toApplication(reply);  // inside the application's own request, on its thread
            return TWRC_SUCCESS;
        }
        // The transfer is made ready before MSG_XFERREADY is sent, as the application may ask for
        // the image from inside that call.
        mTransferring = true;
        mPage = 1;
        mRowsSent = 0;
        const bool onCaller = mConfig.xferReadyOnCaller;
        lk.unlock();
        if (onCaller)
            toApplication(MSG_XFERREADY);
        else
            std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                toApplication(MSG_XFERREADY);
            }).detach();
        return TWRC_SUCCESS;
    }
    if (dg == DG_CONTROL && dat == DAT_DEVICEEVENT)
        return fail(TWCC_SEQERROR);

    if (!mTransferring)
        return fail(TWCC_SEQERROR);
    // Worked out anew for each request, so a fault strikes on its own page and the pages before
    // and after it are sent properly.
    const bool faultHere = mConfig.faultAtPage == mPage;
    const int width = mConfig.width;
    const int bpp = mConfig.bpp;
    const int bpr = rowBytes(width, bpp);

    if (dg == DG_IMAGE && dat == DAT_IMAGEINFO) {
        auto* info = static_cast<TW_IMAGEINFO*>(data);
        std::memset(info, 0, sizeof *info);
        info->XResolution = twain::doubleToFix32(300.5);
        info->YResolution = twain::doubleToFix32(300.0);
        info->ImageWidth = faultHere && mConfig.fault == QLatin1String("zero_width") ? 0 : width;
        info->ImageLength = mConfig.height;
        // Three samples for 24 and 48 bits, four for 32 and 64, otherwise one; 48 bits thus give
        // three samples of 16.
        const int spp = bpp == 24 || bpp == 48 ? 3 : bpp == 32 || bpp == 64 ? 4 : 1;
        info->SamplesPerPixel = TW_INT16(spp);
        for (int i = 0; i < spp; ++i)
            info->BitsPerSample[i] = TW_INT16(bpp / spp);
        // The bad layout changes only this field: the samples still add up to the real depth, so
        // the answer contradicts itself unless that depth is 12.
        info->BitsPerPixel = TW_INT16(faultHere && mConfig.fault == QLatin1String("bad_layout") ? 12 : bpp);
        info->PixelType = TW_INT16(spp >= 3 ? 2 : bpp == 1 ? 0 : 1);
        return TWRC_SUCCESS;
    }
    if (dg == DG_CONTROL && dat == DAT_SETUPMEMXFER) {
        auto* s = static_cast<TW_SETUPMEMXFER*>(data);
        // With the defaults a row is 900 bytes and a block 64 rows, so the limit is 57600. The
        // tiny one is 899, a byte less than the minimum stated below, and the huge one is 16 bytes
        // short of 4 GiB.
        TW_UINT32 maxBuf = TW_UINT32(bpr * mConfig.blockRows);
        if (faultHere && mConfig.fault == QLatin1String("tiny_maxbuf"))
            maxBuf = TW_UINT32(bpr - 1);
        if (faultHere && mConfig.fault == QLatin1String("huge_maxbuf"))
            maxBuf = 0xFFFFFFF0u;
        s->MinBufSize = TW_UINT32(bpr);
        s->MaxBufSize = maxBuf;
        s->Preferred = maxBuf;
        return TWRC_SUCCESS;
    }
    if (dg == DG_CONTROL && dat == DAT_PENDINGXFERS) {
        auto* p = static_cast<TW_PENDINGXFERS*>(data);
        if (msg == MSG_GET) {
            // Counts the current page as well: on page 1 of 2 the answer is 2.
            p->Count = TW_UINT16(mConfig.pages - mPage + 1);
            return TWRC_SUCCESS;
        }
        if (msg == MSG_ENDXFER) {
            if (mConfig.endxferFailAtPage == mPage) {
                // The failure is used up here, so a second MSG_ENDXFER succeeds. The page number
                // has not moved in the meantime.
                mConfig.endxferFailAtPage = 0;
                return fail(TWCC_OPERATIONERROR);
            }
            ++mPage;
            mRowsSent = 0;
            // 0xFFFF says that more pages wait without telling how many. With two pages, ending
            // the first gives 0xFFFF and ending the second gives 0, which also ends the transfer.
            p->Count = mPage > mConfig.pages ? 0 : 0xFFFF;
            if (p->Count == 0)
                mTransferring = false;
            return TWRC_SUCCESS;
        }
        if (msg == MSG_RESET) {
            // Drops all remaining pages at once. The source stays enabled, so the application
            // still has to disable it.
            mTransferring = false;
            p->Count = 0;
            return TWRC_SUCCESS;
        }
    }
    if (dg == DG_IMAGE && dat == DAT_IMAGEMEMXFER) {
        auto* x = static_cast<TW_IMAGEMEMXFER*>(data);
        auto* out = static_cast<unsigned char*>(x->Memory.TheMem);
        const bool extraRows = faultHere && mConfig.fault == QLatin1String("extra_rows");
        // With extra rows the source goes on one block past the page's end.
        const int lastRow = extraRows ? mConfig.height + mConfig.blockRows : mConfig.height;
        // The last block holds what is left: 200 rows go out as 64, 64, 64 and 8. With extra rows
        // the end is at 264, so a fourth full block follows and then the 8.
        const int rows = std::min(mConfig.blockRows, lastRow - mRowsSent);
        // Only the bytes of this block must fit, so a short last block is accepted in a smaller
        // buffer. Tested before anything is written.
        if (!out || x->Memory.Length < TW_UINT32(rows * bpr))
            return fail(TWCC_BADVALUE);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < bpr; ++c)
                out[r * bpr + c] = patternByte(mPage, mRowsSent + r, c);
        x->Compression = TWCP_NONE;
        x->BytesPerRow = TW_UINT32(bpr);
        x->Columns = TW_UINT32(width);
        x->Rows = TW_UINT32(rows);
        x->XOffset = 0;
        x->YOffset = TW_UINT32(mRowsSent);
        x->BytesWritten = TW_UINT32(rows * bpr);
        // Noted before the row count moves on. The block faults below begin with a page's second
        // block, so a page that fits in one block never shows them.
        const bool secondBlock = mRowsSent > 0;
        mRowsSent += rows;
        bool done = mRowsSent >= lastRow;
        // The pixel data already written stays correct; only the figures about it are falsified,
        // or the page is declared done early. With the defaults a short page ends after 128 of its
        // 200 rows.
        if (faultHere && secondBlock) {
            if (mConfig.fault == QLatin1String("overlong_block"))
                x->BytesWritten = x->Memory.Length + 4096;
            else if (mConfig.fault == QLatin1String("bad_row_bytes"))
                x->BytesPerRow = TW_UINT32(bpr + 1);
            else if (mConfig.fault == QLatin1String("short_page"))
                done = true;
        }
        return done ? TWRC_XFERDONE : TWRC_SUCCESS;
    }
    return fail(TWCC_BADPROTOCOL);
}

}  // namespace

// The manager looks this function up by name in the loaded library, so it needs C linkage and must
// stay visible even when the build hides other symbols.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat,
                                                                     TW_UINT16 msg, TW_MEMREF data)
{
    return Faulty::shared().entry(origin, dg, dat, msg, data);
}
