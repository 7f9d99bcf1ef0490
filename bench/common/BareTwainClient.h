// The benches' reference scanner client: every TWAIN request straight on the calling
// thread, the rows thrown away. What it measures is the virtual scanner's own time for a
// batch of A4 pages at 300 dpi on both sides, in the pixel type asked for.
#pragma once

#include "MemoryHandle.h"
#include "ScannerDriverCodes.h"
#include "SourceManager.h"
#include "TwainContainer.h"

#include <QElapsedTimer>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace bench {

class BareTwainClient {
public:
    // Scans until the feeder is empty; afterImage(images so far, ms since the start) runs
    // after each image. Answers the number of images, -1 when the scanner did not open.
    int scan(TW_UINT16 pixelType, const std::function<void(int, qint64)>& afterImage)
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
        while (rc == TWRC_SUCCESS && twain::stringOf(id.ProductName) != "Vynalis Virtual Scanner")
            rc = manager(DAT_IDENTITY, MSG_GETNEXT, &id);
        mSource = id;
        if (rc != TWRC_SUCCESS || manager(DAT_IDENTITY, MSG_OPENDS, &mSource) != TWRC_SUCCESS)
            return -1;
        const TW_FIX32 dpi = twain::doubleToFix32(300.0);
        TW_UINT32 dpiWord = 0;
        std::memcpy(&dpiWord, &dpi, sizeof dpi);
        setWord(ICAP_PIXELTYPE, TWTY_UINT16, pixelType);
        setWord(CCAP_QVIM_PAPERSIZE, TWTY_INT32, QVPaper_A4);
        setWord(ICAP_XRESOLUTION, TWTY_FIX32, dpiWord);
        setWord(ICAP_YRESOLUTION, TWTY_FIX32, dpiWord);
        setWord(CAP_DUPLEXENABLED, TWTY_BOOL, 1);
        setWord(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF);

        QElapsedTimer t;
        t.start();
        TW_USERINTERFACE ui{};
        toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
        {
            std::unique_lock<std::mutex> lk(mLock);
            mCond.wait(lk, [&] { return mReady; });
        }
        int images = 0;
        std::vector<unsigned char> buffer;
        for (;;) {
            TW_IMAGEINFO info{};
            TW_SETUPMEMXFER setup{};
            if (toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS
                || toSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS)
                break;
            buffer.resize(setup.MaxBufSize);
            TW_UINT16 x;
            do {
                TW_IMAGEMEMXFER m{};
                m.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
                m.Memory.Length = setup.MaxBufSize;
                m.Memory.TheMem = buffer.data();
                x = toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &m);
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
        return images;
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
