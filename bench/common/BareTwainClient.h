// The benches' reference scanner client: every TWAIN request straight on the calling
// thread. What it measures is a source's own time for a batch of A4 pages at 300 dpi, in
// the pixel type asked for; the rows are thrown away or handed to a sink of the caller's.
#pragma once

#include "MemoryHandle.h"
#include "ScannerDriverCodes.h"
#include "SourceManager.h"
#include "TwainContainer.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace bench {

class BareTwainClient {
public:
    // What one batch asks of the source. An empty productName takes the first source the
    // manager lists.
    struct Batch {
        QByteArray productName = "Vynalis Virtual Scanner";
        TW_UINT16 pixelType = TWPT_RGB;
        bool duplex = true;     // both sides, through CAP_DUPLEXENABLED
        bool autofeed = false;  // CAP_AUTOFEED, for sources that take it
    };
    // A batch's results: images, or -1 when no such source is listed, -2 when it does not
    // open, -3 when a sink refused.
    using ImageStart = std::function<bool(int image)>;
    using Rows = std::function<void(const unsigned char* bytes, size_t count)>;
    using ImageEnd = std::function<void(int images, qint64 ms)>;

    // Scans until the feeder is empty; afterImage(images so far, ms since the start) runs
    // after each image. Answers the number of images, -1 when the scanner did not open.
    int scan(TW_UINT16 pixelType, const ImageEnd& afterImage)
    {
        Batch how;
        how.pixelType = pixelType;
        const int images = scanBatch(how, nullptr, nullptr, afterImage);
        return images < 0 ? -1 : images;
    }

    // One batch from opening the manager to closing it: startImage before each image (false
    // stops the batch), rows for every block of pixel rows received, afterImage after each.
    int scanBatch(const Batch& how, const ImageStart& startImage, const Rows& rows, const ImageEnd& afterImage)
    {
        self() = this;
        mApp.Id = 1;
        mApp.ProtocolMajor = 1;
        mApp.ProtocolMinor = 9;
        mApp.SupportedGroups = DG_CONTROL | DG_IMAGE;
        twain::setString(mApp.ProductName, "Reference");
        manager(DAT_PARENT, MSG_OPENDSM, nullptr);
        TW_CALLBACK cb{};
        cb.CallBackProc = reinterpret_cast<TW_MEMREF>(&BareTwainClient::callback);
        manager(DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb);
        TW_IDENTITY id{};
        TW_UINT16 rc = manager(DAT_IDENTITY, MSG_GETFIRST, &id);
        while (rc == TWRC_SUCCESS && !how.productName.isEmpty() && twain::stringOf(id.ProductName) != how.productName)
            rc = manager(DAT_IDENTITY, MSG_GETNEXT, &id);
        mSource = id;
        if (rc != TWRC_SUCCESS || manager(DAT_IDENTITY, MSG_OPENDS, &mSource) != TWRC_SUCCESS) {
            manager(DAT_PARENT, MSG_CLOSEDSM, nullptr);
            return rc != TWRC_SUCCESS ? -1 : -2;
        }
        const TW_FIX32 dpi = twain::doubleToFix32(300.0);
        TW_UINT32 dpiWord = 0;
        std::memcpy(&dpiWord, &dpi, sizeof dpi);
        setWord(ICAP_PIXELTYPE, TWTY_UINT16, how.pixelType);
        setWord(CCAP_QVIM_PAPERSIZE, TWTY_INT32, QVPaper_A4);
        setWord(ICAP_XRESOLUTION, TWTY_FIX32, dpiWord);
        setWord(ICAP_YRESOLUTION, TWTY_FIX32, dpiWord);
        if (how.duplex)
            setWord(CAP_DUPLEXENABLED, TWTY_BOOL, 1);
        if (how.autofeed)
            setWord(CAP_AUTOFEED, TWTY_BOOL, 1);
        setWord(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF);

        QElapsedTimer t;
        t.start();
        {
            std::lock_guard<std::mutex> g(mLock);
            mReady = false;
        }
        TW_USERINTERFACE ui{};
        toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
        {
            // A source that never gets ready ends the batch with what came.
            std::unique_lock<std::mutex> lk(mLock);
            mCond.wait_for(lk, std::chrono::seconds(60), [&] { return mReady; });
        }
        int images = 0;
        bool refused = false;
        std::vector<unsigned char> buffer;
        for (;;) {
            TW_IMAGEINFO info{};
            TW_SETUPMEMXFER setup{};
            if (toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS
                || toSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS)
                break;
            if (startImage && !startImage(images)) {
                refused = true;
                break;
            }
            buffer.resize(setup.MaxBufSize);
            TW_UINT16 x;
            do {
                TW_IMAGEMEMXFER m{};
                m.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
                m.Memory.Length = setup.MaxBufSize;
                m.Memory.TheMem = buffer.data();
                x = toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &m);
                if (rows && (x == TWRC_SUCCESS || x == TWRC_XFERDONE))
                    rows(buffer.data(), size_t(m.BytesWritten));
            } while (x == TWRC_SUCCESS);
            ++images;
            if (afterImage)
                afterImage(images, t.elapsed());
            TW_PENDINGXFERS p{};
            if (x != TWRC_XFERDONE || toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p) != TWRC_SUCCESS
                || p.Count == 0)
                break;
        }
        toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        manager(DAT_IDENTITY, MSG_CLOSEDS, &mSource);
        manager(DAT_PARENT, MSG_CLOSEDSM, nullptr);
        return refused ? -3 : images;
    }

private:
    static BareTwainClient*& self()
    {
        static BareTwainClient* client = nullptr;
        return client;
    }
    static TW_UINT16 callback(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF)
    {
        if (msg == MSG_XFERREADY) {
            BareTwainClient* c = self();
            std::lock_guard<std::mutex> g(c->mLock);
            c->mReady = true;
            c->mCond.notify_all();
        }
        return TWRC_SUCCESS;
    }
    TW_UINT16 manager(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return DSM_Entry(&mApp, nullptr, DG_CONTROL, dat, msg, data);
    }
    TW_UINT16 toSource(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return DSM_Entry(&mApp, &mSource, dg, dat, msg, data);
    }
    void setWord(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 w)
    {
        TW_CAPABILITY c{cap, TWON_ONEVALUE, twain::newOneValue(type, &w)};
        toSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        DisposeHandle(c.hContainer);
    }

    TW_IDENTITY mApp{};
    TW_IDENTITY mSource{};
    std::mutex mLock;
    std::condition_variable mCond;
    bool mReady = false;
};

}  // namespace bench
