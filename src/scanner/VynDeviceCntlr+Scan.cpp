// The page transfer: one worker thread per page takes the page from the source by memory
// transfer into a raw page file, scaling its rows into a thumbnail on the way, and hands
// the page record to the application controller. The worker makes the transfer's TWAIN
// requests itself, so a source that waits for its scanner never holds up the window; only
// the steps that change the application (its state, its page list, its alerts) are handed
// to the main thread, in the order the transfer reaches them.

#include "VynDeviceCntlr.h"

#include "Bundle.h"
#include "ErrorDetail.h"
#include "ImageInfoModel.h"
#include "Perform.h"
#include "QV_TWAINCommon.h"
#include "RZ_Zoom.h"
#include "ThreadStart.h"
#include "ThumbnailSize.h"
#include "VynDeviceCntlrDelegate.h"
#include "VynUtilsMethod.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A transfer buffer larger than this is not believed.
constexpr TW_UINT32 kMaxTransferBuffer = 256u << 20;
constexpr int kAppFailure = -1;

bool isSupportedLayout(qint32 bitsPerPixel)
{
    return RZ_Zoom_SamplePerPixel(bitsPerPixel) != 0;
}

// The page number goes in place of the format's own "%d" only: the folder part of the
// path is never read as a format.
QString pagePath(const QString& format, qint32 n)
{
    const int at = format.lastIndexOf(QLatin1String("%d"));
    if (format.isEmpty() || at < 0)
        return QString();
    QString path = format;
    path.replace(at, 2, QString::number(n));
    return path;
}

// A new empty file of this user's, never one that was already there. Answers 0 or the
// errno of the failure.
int createEmptyFile(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    ::unlink(p.constData());
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    return ::close(fd) == 0 ? 0 : errno;
}

// Whether the temporary folder can still take a file (a full disk fails here); the folder
// and the cause when it cannot.
QVariantMap temporaryFolderFailure()
{
    const QString dir = VynUtilsMethod::copyTmpFolderPath();
    if (dir.isEmpty())
        return VynUtilsMethod::tmpFolderFailureInfo();
    const QString probe = dir + QLatin1Char('/') + VynUtilsMethod::uuidString();
    if (const int e = createEmptyFile(probe))
        return errordetail::info(dir, errordetail::causeOfErrno(e));
    QFile::remove(probe);
    return {};
}

// Every byte to fd; 0, or the errno of the write that failed.
int writeAll(int fd, const uchar* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= std::size_t(n);
    }
    return 0;
}

// The folder and the cause for a page file that could not be made or written.
QVariantMap pageFileFailure(const QString& path, int error)
{
    if (path.isEmpty())
        return VynUtilsMethod::tmpFolderFailureInfo();
    const QString folder = QFileInfo(path).absolutePath();
    QString cause = errordetail::causeOfErrno(error);
    if (cause.isEmpty())
        cause = errordetail::causeOfFolder(folder);
    return errordetail::info(folder, cause);
}

// The thumbnail bitmap of a page layout: bilevel pages with 0 for black, grey and RGB
// with 8 or 16 bits a sample; four samples keep the fourth as padding.
QImage makeThumbnail(int w, int h, qint32 bitsPerPixel)
{
    QImage img;
    switch (bitsPerPixel) {
    case 1:
        img = QImage(w, h, QImage::Format_Mono);
        if (!img.isNull())
            img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        break;
    case 8: img = QImage(w, h, QImage::Format_Grayscale8); break;
    case 16: img = QImage(w, h, QImage::Format_Grayscale16); break;
    case 24: img = QImage(w, h, QImage::Format_RGB888); break;
    case 32: img = QImage(w, h, QImage::Format_RGBX8888); break;
    case 48:
    case 64: img = QImage(w, h, QImage::Format_RGBX64); break;
    default: break;
    }
    return img;
}

// Brings a row the scaler wrote in the page's own layout into the bitmap's format.
void finishThumbnailRow(uchar* row, const uchar* scaled, int w, qint32 bitsPerPixel)
{
    if (bitsPerPixel == 48) {
        auto* out = reinterpret_cast<quint16*>(row);
        const auto* in = reinterpret_cast<const quint16*>(scaled);
        for (int x = 0; x < w; ++x) {
            out[4 * x] = in[3 * x];
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x + 2];
            out[4 * x + 3] = 0xFFFF;
        }
    } else if (bitsPerPixel == 32) {
        for (int x = 0; x < w; ++x)
            row[4 * x + 3] = 0xFF;
    } else if (bitsPerPixel == 64) {
        auto* out = reinterpret_cast<quint16*>(row);
        for (int x = 0; x < w; ++x)
            out[4 * x + 3] = 0xFFFF;
    }
}

VynDeviceCntlrDelegate* delegateOf(VynDeviceCntlr* c)
{
    return c ? c->delegate() : nullptr;
}

}  // namespace

qint64 VynDeviceCntlr::bytesPerRow(qint32 width, qint32 bitsPerPixel)
{
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    if (bitsPerPixel < 8)
        return (qint64(width) + 7) / 8;
    return qint64(bitsPerPixel / 8) * width;
}

void VynDeviceCntlr::sizeForPreImg(qint32* w, qint32* h, QSizeF bound)
{
    if (!w || !h)
        return;
    const QSize s = ThumbnailSize::fitted(QSize(*w, *h), bound);
    *w = s.width();
    *h = s.height();
}

// ---- The transfer thread's requests --------------------------------------------------------------
// Each runs on the transfer thread (or on the main thread when no transfer thread could be
// had); the answer lands in mScnErr.

void VynDeviceCntlr::onMain(const std::function<void()>& step)
{
    perform::onMainThread(step, true, perform::DefaultMode);
}

void VynDeviceCntlr::checkCancelRelay()
{
    VynDeviceCntlrDelegate* d = delegate();
    if (d && d->isScnCancelOnMain())
        d->scanCancelOnMainFromDeviveCntlr();
}

bool VynDeviceCntlr::isEndOfSheet()
{
    const int sides = qMax(1, mSidesPerSheet.load());
    return (mBatchPageCount.fetch_add(1) + 1) % sides == 0;
}

void VynDeviceCntlr::waitWhileNextSheetHeld()
{
    std::unique_lock<std::mutex> lk(mHoldLock);
    mHoldCond.wait(lk, [this] { return !mIsHoldNextSheet || mIsScanCancel.load(); });
}

void VynDeviceCntlr::getImageInfoOnMain()
{
    mScnErr.store(mTWAINHandler->messageDS(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &mImageInfo));
    checkCancelRelay();
}

void VynDeviceCntlr::getPendingXfersOnMain()
{
    mScnErr.store(mTWAINHandler->messageDS(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &mPendingXfers));
    checkCancelRelay();
}

void VynDeviceCntlr::getSetupMemXferOnMain()
{
    mScnErr.store(mTWAINHandler->messageDS(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &mSetupMemXfer));
    checkCancelRelay();
}

void VynDeviceCntlr::getImageMemXferOnMain()
{
    mScnErr.store(mTWAINHandler->messageDS(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mImageMemXfer));
    checkCancelRelay();
}

void VynDeviceCntlr::endxferPendingXfersOnMain()
{
    mScnErr.store(mTWAINHandler->messageDS(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &mPendingXfers));
    checkCancelRelay();
}

void VynDeviceCntlr::resetPendingXfersOnMain()
{
    mTWAINHandler->messageDS(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &mPendingXfers);
    mScnErr.store(0);
}

void VynDeviceCntlr::disableDSOnMain()
{
    mScnErr.store(mTWAINHandler->disableDS(&mUserInterface));
    if (!isOpenScnPanel())
        getShadingDataOnPassThru();
    mScnErr.store(0);
}

void VynDeviceCntlr::closeDSOnMain()
{
    mTWAINHandler->closeDS();
    mScnErr.store(0);
}

// ---- Starting and ending -----------------------------------------------------------------------

void VynDeviceCntlr::xferReady()
{
    mTWAINHandler->setDSState(QV_TWAINHandler::DSState_XferReady);
    if (isRunningMemXfer()) {
        // The ending thread still needs the main thread for its last requests: look again
        // at the next turn of the loop instead of blocking it.
        perform::after(this, QStringLiteral("xferReady"), 0, [] {
            if (VynDeviceCntlr* c = sVynDeviceCntlr.load())
                c->xferReady();
        });
        return;
    }
    // The last page's thread has ended all but its return.
    if (mXferThread.joinable())
        mXferThread.join();
    setIsRunningMemXfer(true);
    mXferThread = threadstart::start(
        "page transfer", [this] { completeMemoryXfer(); },
        [this](const std::exception_ptr&) {
            // Only short memory leaves the transfer: the page in work is dropped as after any
            // failed page, the ones before it stay.
            endScanForShortMemory();
            setIsRunningMemXfer(false);
        });
    if (!mXferThread.joinable()) {
        setIsRunningMemXfer(false);
        endScanForShortMemory();
    }
}

void VynDeviceCntlr::endScanForShortMemory()
{
    // The driver drops its pending pages and the scan ends cancelled; what was scanned so
    // far stays for the output.
    setIsScanCancel(true);
    const QString key = QStringLiteral("Err_MemFullError");
    onMain([key] {
        if (VynDeviceCntlr* c = sVynDeviceCntlr.load())
            c->showErrorAlert(key, true);
    });
    const QVariantList texts{QString(), errordetail::messageText(key, {})};
    onMain([texts] {
        if (VynDeviceCntlrDelegate* dd = delegateOf(sVynDeviceCntlr.load()))
            dd->setStateInfoStrForProcWinForPfm(texts);
    });
    resetPendingXfersOnMain();
    terminateScan(false);
}

void VynDeviceCntlr::terminateScan(bool finished)
{
    // The state first, on the main thread; the source is then let go from here.
    onMain([this, finished] { sendMSGReset(finished); });
    disableDSOnMain();
    closeDSOnMain();
    checkCancelRelay();
}

void VynDeviceCntlr::sendMSGReset(bool finished)
{
    if (VynDeviceCntlrDelegate* d = delegate()) {
        int state = 104;
        if (finished) {
            const JobModelPtr job = d->tmpCopyJobModel_Scan();
            if ((job && job->isImageProcess()) || d->isErrInFinalOutput())
                state = 103;
            else
                state = d->isFinScanAndWritedFile(true, -1) ? 103 : 102;
        }
        d->setAppStateNum(QVariant(state));
        mTWAINHandler->setDSState(QV_TWAINHandler::DSState_DSEnabled);
    }
    mIsFinishMSGReset.store(true);
}

// ---- The transfer thread -------------------------------------------------------------------------

void VynDeviceCntlr::completeMemoryXfer()
{
    const QString path = pagePath(VynUtilsMethod::tmpBaseImageFilePathFormat(), mTmpFileIndex.fetch_add(1));
    std::memset(&mImageInfo, 0, sizeof mImageInfo);
    std::memset(&mSetupMemXfer, 0, sizeof mSetupMemXfer);
    std::memset(&mImageMemXfer, 0, sizeof mImageMemXfer);
    std::memset(&mPendingXfers, 0, sizeof mPendingXfers);
    // mUserInterface stays all zero for good; the main thread may be using it right now.
    mScnErr.store(0);

    VynDeviceCntlrDelegate* const d = delegate();
    bool fileCreated = false;
    bool complete = false;      // every row of the page arrived and is on disk
    bool handedOn = false;      // recorded and ended normally
    std::unique_ptr<uchar[]> buffer;
    std::unique_ptr<RZ_Zoom> zoom;
    QImage thumbnail;

    // Page description.
    getImageInfoOnMain();
    if (mScnErr.load() == 0)
        getPendingXfersOnMain();
    if (mScnErr.load() == 0)
        getSetupMemXferOnMain();

    const qint32 width = mImageInfo.ImageWidth;
    const qint32 height = mImageInfo.ImageLength;
    const qint32 bpp = mImageInfo.BitsPerPixel;
    const qint64 rowBytes = bytesPerRow(width, bpp);
    const TW_UINT32 maxBuf = mSetupMemXfer.MaxBufSize;
    if (mScnErr.load() == 0) {
        // A page this system cannot store or read back is the driver's failure: rows of
        // R bytes in a layout the scaler knows, a buffer that holds at least one row.
        const bool described = d && width > 0 && height > 0 && isSupportedLayout(bpp)
                               && RZ_Zoom_SamplePerPixel(bpp) == mImageInfo.SamplesPerPixel
                               && RZ_Zoom_BitsPerSample(bpp) == mImageInfo.BitsPerSample[0] && rowBytes > 0
                               && maxBuf >= rowBytes && maxBuf <= kMaxTransferBuffer;
        if (!described)
            mScnErr.store(TWRC_FAILURE);
    }
    const float xRes = QV_TWAINCommon::fix32ToFloat(mImageInfo.XResolution);
    const float yRes = QV_TWAINCommon::fix32ToFloat(mImageInfo.YResolution);

    qint32 thumbW = width;
    qint32 thumbH = height;
    bool tmpChecked = false;
    TW_INT16 lastRc = TWRC_FAILURE;
    // A page file that could not be made or written: where and why, for the message. The
    // application's other failures are the memory's.
    QVariantMap fileFailure;

    if (mScnErr.load() == 0) {
        // Files and buffers: each failure is the application's own.
        const int createError = path.isEmpty() ? 0 : createEmptyFile(path);
        fileCreated = !path.isEmpty() && createError == 0;
        if (!fileCreated)
            fileFailure = pageFileFailure(path, createError);
        if (fileCreated)
            buffer.reset(new (std::nothrow) uchar[maxBuf]);
        if (buffer) {
            // A bound without area would keep the whole page as its thumbnail.
            sizeForPreImg(&thumbW, &thumbH,
                          ThumbnailSize::usable(d->previewSizeWithLimitationForIKImageBrowserMemLeak(bpp == 1)));
            thumbnail = makeThumbnail(thumbW, thumbH, bpp);
        }
        if (!thumbnail.isNull())
            zoom.reset(new (std::nothrow) RZ_Zoom);
        if (!zoom || zoom->Open(thumbW, thumbH, width, height, bpp, RZ_Zoom_Method_Bilinear) != RZ_Zoom_NoErr)
            mScnErr.store(kAppFailure);
    }

    if (mScnErr.load() == 0) {
        // Written without a stream buffer, each write checked: a disk that fails says so at
        // the block that failed, with the system's own reason.
        int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0)
            setIsScanCancel(true);  // the page still goes on, unstored, as a cancelled page
        bool writeFailed = false;
        bool sawCancel = false;
        qint64 bytes = 0;
        qint64 rows = 0;
        int thumbRow = 0;
        int32_t zrc = RZ_Zoom_NoErr;
        // 16-bit colour rows are widened into the bitmap's four samples from here.
        std::unique_ptr<uchar[]> scaled;
        if (bpp == 48) {
            scaled.reset(new (std::nothrow) uchar[std::size_t(thumbW) * 6]);
            if (!scaled)
                zrc = RZ_Zoom_MemErr;  // the page is still stored, its thumbnail stays blank
        }

        mTWAINHandler->setDSState(QV_TWAINHandler::DSState_Transferring);
        for (;;) {
            sawCancel = isScanCancel();
            if (sawCancel)
                onMain([] {
                    if (VynDeviceCntlrDelegate* dd = delegateOf(sVynDeviceCntlr.load()))
                        dd->setAppStateNum(QVariant(104));
                });
            mImageMemXfer.Compression = TWON_DONTCARE16;
            mImageMemXfer.BytesPerRow = TWON_DONTCARE32;
            mImageMemXfer.Columns = TWON_DONTCARE32;
            mImageMemXfer.Rows = TWON_DONTCARE32;
            mImageMemXfer.XOffset = TWON_DONTCARE32;
            mImageMemXfer.YOffset = TWON_DONTCARE32;
            mImageMemXfer.BytesWritten = TWON_DONTCARE32;
            mImageMemXfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
            mImageMemXfer.Memory.Length = maxBuf;
            mImageMemXfer.Memory.TheMem = buffer.get();
            getImageMemXferOnMain();
            lastRc = TW_INT16(mScnErr.load());
            if (lastRc == TWRC_FAILURE || lastRc == TWRC_CANCEL)
                break;
            if (lastRc != TWRC_SUCCESS && lastRc != TWRC_XFERDONE) {
                // No block comes with any other answer.
                mScnErr.store(TWRC_FAILURE);
                lastRc = TWRC_FAILURE;
                break;
            }
            // The block must be whole rows of the page's row size that fit the buffer and
            // the page; anything else would corrupt the page file or the thumbnail.
            const qint64 blockRows = mImageMemXfer.Rows;
            const qint64 blockBytes = mImageMemXfer.BytesWritten;
            if (mImageMemXfer.BytesPerRow != rowBytes || blockBytes != blockRows * rowBytes || blockBytes > maxBuf
                || rows + blockRows > height) {
                mScnErr.store(TWRC_FAILURE);
                lastRc = TWRC_FAILURE;
                break;
            }
            if (file >= 0 && blockBytes > 0) {
                if (const int e = writeAll(file, buffer.get(), std::size_t(blockBytes))) {
                    writeFailed = true;
                    fileFailure = pageFileFailure(path, e);
                    break;
                }
            }
            bytes += blockBytes;
            for (qint64 r = 0; r < blockRows && zrc == RZ_Zoom_NoErr; ++r) {
                zrc = zoom->Send(buffer.get() + r * rowBytes);
                while (zrc == RZ_Zoom_NoErr && zoom->readyLines() > 0 && thumbRow < thumbH) {
                    uchar* dst = thumbnail.scanLine(thumbRow);
                    zrc = zoom->Read(bpp == 48 ? scaled.get() : dst);
                    finishThumbnailRow(dst, scaled.get(), thumbW, bpp);
                    ++thumbRow;
                }
            }
            rows += blockRows;
            if (lastRc != TWRC_SUCCESS)
                break;
        }
        buffer.reset();
        zoom.reset();
        if (file >= 0) {
            // A disk that reports a failed write only when the data goes out (a failing
            // disk, a network or FUSE folder) says so at the sync or the close; the page is
            // then not whole, whatever the writes answered.
            int e = 0;
            if (!writeFailed && ::fdatasync(file) != 0 && errno != EINVAL && errno != EROFS)
                e = errno;
            if (::close(file) != 0 && e == 0 && errno != EINTR)
                e = errno;
            if (e != 0) {
                if (!writeFailed)
                    fileFailure = pageFileFailure(path, e);
                writeFailed = true;
            }
        }
        if (mScnErr.load() == TWRC_XFERDONE)
            mScnErr.store(0);  // the page's normal end
        if (writeFailed) {
            // A page file that lacks rows is never handed on as a page.
            mScnErr.store(kAppFailure);
        }
        complete = lastRc == TWRC_XFERDONE && file >= 0 && !writeFailed && rows == height && bytes == rowBytes * height;

        if (!sawCancel && isScanCancel())
            onMain([] {
                if (VynDeviceCntlrDelegate* dd = delegateOf(sVynDeviceCntlr.load()))
                    dd->setAppStateNum(QVariant(104));
            });
        const QVariantMap tmpFailure = temporaryFolderFailure();
        tmpChecked = tmpFailure.isEmpty();
        if (!tmpChecked) {
            mScnErr.store(kAppFailure);
            if (fileFailure.isEmpty())
                fileFailure = tmpFailure;
        }

        if (mScnErr.load() == 0 && lastRc == TWRC_XFERDONE && !complete)
            mScnErr.store(TWRC_FAILURE);  // the driver ended a page it had not sent whole

        if (mScnErr.load() == 0 && complete && !isScanCancel()) {
            std::shared_ptr<ImageInfoModel> record;
            try {
                record = std::make_shared<ImageInfoModel>();
            } catch (const std::bad_alloc&) {
                // No record: the page is dropped, its file stays until the folder is cleaned.
            }
            if (record) {
                record->setImgInfo_TmpImagePath(path);
                record->setImgInfo_PreThumbImage(thumbnail);
                record->setImgInfo_bpp(bpp);
                record->setImgInfo_Width(width);
                record->setImgInfo_Height(height);
                record->setImgInfo_XRes(xRes);
                record->setImgInfo_YRes(yRes);
                perform::onMainThread(
                    [record] {
                        if (VynDeviceCntlrDelegate* dd = delegateOf(sVynDeviceCntlr.load()))
                            dd->addImgInfo(record);
                    },
                    false, perform::DefaultMode);
            }
            // The end of the page's transfer lets the scanner go on to the next sheet:
            // while the user is asked whether to cancel, a page that ends its sheet
            // waits here, unless it is the batch's last.
            const bool endsSheet = isEndOfSheet();
            if (endsSheet && mPendingXfers.Count > 1)
                waitWhileNextSheetHeld();
            // Queued after the page, so the page is on its way before the next one starts.
            endxferPendingXfersOnMain();
            if (mScnErr.load() == 0 && mPendingXfers.Count != 0 && endsSheet && mIsEndAtSheet.load()) {
                // The sheets still to come are not fed; the scan ends as if this had been
                // the last.
                resetPendingXfersOnMain();
                mPendingXfers.Count = 0;
            }
            if (mScnErr.load() == 0) {
                handedOn = true;
                if (mPendingXfers.Count != 0)
                    perform::onMainThread(
                        [] {
                            if (VynDeviceCntlr* c = sVynDeviceCntlr.load())
                                c->xferReady();
                        },
                        false, perform::DefaultMode);
                else
                    terminateScan(true);
            }
        }
    }

    if (!handedOn) {
        // A failed page: the driver drops every pending page and the scan ends cancelled.
        if (fileCreated && !(complete && tmpChecked))
            QFile::remove(path);
        if (mScnErr.load() == kAppFailure) {
            setIsScanCancel(true);
            if (d)
                d->setIsWriteFileCancel(true);
            // The writers stop short of the pages still on their way: a file that lacks
            // them, or was written on a disk that fails, is not finished; the pages are.
            perform::onMainThread(
                [] {
                    if (VynDeviceCntlrDelegate* dd = delegateOf(sVynDeviceCntlr.load()))
                        dd->abandonOutputOfScan();
                },
                false, perform::DefaultMode);
            // A page that could not go to disk says where and why; the rest is memory.
            const QString key = fileFailure.isEmpty() ? QStringLiteral("Err_MemFullError")
                                                      : QStringLiteral("Err_TmpPageNotStored");
            onMain([key, fileFailure] {
                if (VynDeviceCntlr* c = sVynDeviceCntlr.load())
                    c->showErrorAlert(key, true, fileFailure);
            });
            const QVariantList texts{QString(), errordetail::messageText(key, fileFailure)};
            onMain([texts] {
                if (VynDeviceCntlrDelegate* dd = delegateOf(sVynDeviceCntlr.load()))
                    dd->setStateInfoStrForProcWinForPfm(texts);
            });
        }
        if (fileCreated)
            endxferPendingXfersOnMain();
        resetPendingXfersOnMain();
        terminateScan(false);
    }

    thumbnail = QImage();
    checkCancelRelay();
    setIsRunningMemXfer(false);
}
