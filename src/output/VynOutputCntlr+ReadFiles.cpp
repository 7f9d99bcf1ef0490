// The page-writer and output threads and the loading of each page for them.
#include "VynOutputCntlr.h"

#include <Perform.h>
#include <ThreadStart.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void fail(const char* errorKey)
{
    throw VynException(QString::fromLatin1(errorKey));
}

}  // namespace

void VynOutputCntlr::readImgFileForJobScn(const PagePair& pair)
{
    mDelegate.upReadImgFileForJobScnCount();
    const int index = pair.imgInfo ? pair.index : -1;
    // Held for the whole page: pages are written one at a time, in page order.
    mDelegate.lockReadWriteFile(index);
    try {
        if (!mDelegate.isWriteFileCancel()) {
            if (!pair.isValid())
                fail("Err_UnknownError");
            writeImageFileByIndex(index, false, QString(), pair);
        }
    } catch (...) {
        handleScanWriterFailure(failureOf(std::current_exception()), index);
    }
    mDelegate.unlockReadWriteFile();
    {
        std::lock_guard<std::mutex> g(mWritersLock);
        mDelegate.downReadImgFileForJobScnCount();
    }
    mWritersChanged.notify_all();
}

void VynOutputCntlr::abandonOutputOfScan(int index)
{
    mDelegate.upReadImgFileForJobScnCount();
    mDelegate.lockReadWriteFile(index);
    perform::onMainThread(
        [this] {
            if (mDelegate.appState() == 0 || mDelegate.isErrInFinalOutput())
                return;  // back on the main screen, or given up already
            mDelegate.setIsErrInFinalOutput(true);
            mPDFWriter.dropOpenPDF();
            remakeTmpDirForSendPlugin();
            releaseWriteFilePathArray(false, false);
            initWriteFilePathArray(false);
        },
        true, perform::DefaultMode);
    mDelegate.unlockReadWriteFile();
    {
        std::lock_guard<std::mutex> g(mWritersLock);
        mDelegate.downReadImgFileForJobScnCount();
    }
    mWritersChanged.notify_all();
}

void VynOutputCntlr::handleScanWriterFailure(const FailureInfo& failure, int index)
{
    // The writers that follow write nothing, and the scan stops at the driver.
    mDelegate.setIsWriteFileCancel(true);
    perform::onMainThread([this] { mDelegate.cancelDriver(true); }, true, perform::DefaultMode);
    if (index >= 0)
        waitToFinishScan();
    if (mDelegate.appState() == 0)
        return;  // the job has gone back to the main screen
    showErrorOnMain(withDeliveredPages(failure));
    // The pages stay, all of them: the output is marked failed, so that the next finish
    // writes every page again (state 201) instead of delivering files that lack pages.
    // The report and the mark are one main-thread step, so no finish can come between.
    perform::onMainThread(
        [this] {
            const int state = appStateByErr();
            mDelegate.setIsErrInFinalOutput(true);
            mPDFWriter.dropOpenPDF();
            remakeTmpDirForSendPlugin();
            releaseWriteFilePathArray(false, false);
            initWriteFilePathArray(false);
            mDelegate.setAppStateNum(QVariant(state));
        },
        true, perform::DefaultMode);
}

void VynOutputCntlr::readImgFiles()
{
    struct LoadedPage {
        std::unique_ptr<VynPageBitmap> bitmap;
        VynPageLoader::Geometry geometry;
        std::exception_ptr error;
    };
    try {
        const int count = mDelegate.countOfImgInfoDict();
        if (count == 0) {
            // Nothing to write: delivery comes next all the same, instead of waiting here.
            sendAppState();
            return;
        }
        const OutputModelPtr output = mDelegate.curOutputModel();
        const qint32 format = output ? output->fileFormatType() : -1;
        const auto load = [this, format](int index) {
            LoadedPage page;
            try {
                page.bitmap = imageRepByIndex(index, &page.geometry, format);
            } catch (...) {
                page.error = std::current_exception();
            }
            return page;
        };
        // A page whose own file an interrupted delivery already put in place is not
        // written again: another finish would only deliver a second copy of it.
        std::vector<int> pages;
        for (int i = 0; i < count; ++i)
            if (!isDeliveredPage(mDelegate.imgInfoAtIndex(i)))
                pages.push_back(i);
        if (pages.empty()) {
            sendAppState();
            return;
        }
        // The next page is read while this one is encoded; pages are still written one
        // after the other, in order, and a page's error comes when its turn comes.
        // A page being read ahead; it is always waited for, whatever ends the loop. Without a
        // thread for the reading, the page is read here in its turn.
        struct ReadAhead {
            std::thread thread;
            LoadedPage page;
            ~ReadAhead()
            {
                if (thread.joinable())
                    thread.join();
            }
        };
        const auto readAhead = [&load](int index) {
            auto ahead = std::make_unique<ReadAhead>();
            ReadAhead* const into = ahead.get();
            ahead->thread = threadstart::start("page reading", [into, &load, index] { into->page = load(index); });
            if (!ahead->thread.joinable())
                ahead->page = load(index);
            return ahead;
        };
        std::unique_ptr<ReadAhead> next = readAhead(pages.front());
        for (std::size_t k = 0; k < pages.size(); ++k) {
            if (next->thread.joinable())
                next->thread.join();
            LoadedPage page = std::move(next->page);
            next.reset();
            if (k + 1 < pages.size())
                next = readAhead(pages[k + 1]);
            if (page.error)
                std::rethrow_exception(page.error);
            if (!page.bitmap)
                fail("Err_UnknownError");
            const VynPageLoader::Geometry& g = page.geometry;
            exeWriteImgFiles(pages[k], page.bitmap.get(), g.bpp, g.width, g.height, g.xRes, g.yRes,
                             k + 1 == pages.size(), QString(), std::nullopt);
        }
    } catch (...) {
        showErrorOnMain(withDeliveredPages(failureOf(std::current_exception())));
        sendAppStateByErr();
    }
    mPageBuffers.clear();
}

void VynOutputCntlr::writeImageFileByIndex(int index, bool isLastIndex, const QString& remakePath,
                                           const std::optional<PagePair>& param)
{
    const OutputModelPtr output = mDelegate.curOutputModel();
    const qint32 format = output ? output->fileFormatType() : -1;
    VynPageLoader::Geometry g;
    // Loaded with the format's preparation (bilevel bits inverted for PDF and TIFF, red
    // and blue swapped for a 24-bit PDF page) done on the way in.
    std::unique_ptr<VynPageBitmap> bitmap = imageRepByIndex(index, &g, format);
    if (!bitmap)
        fail("Err_UnknownError");
    exeWriteImgFiles(index, bitmap.get(), g.bpp, g.width, g.height, g.xRes, g.yRes, isLastIndex, remakePath, param);
}

std::unique_ptr<VynPageBitmap> VynOutputCntlr::imageRepByIndex(int index, VynPageLoader::Geometry* geometry,
                                                               std::optional<qint32> prepareForFormat) const
{
    if (index < 0)
        fail("Err_UnknownError");
    const VynOutputDelegate::ImageInfoModelPtr page = mDelegate.imgInfoAtIndex(index);
    return VynPageLoader::imageRepByImageInfoModel(page.get(), geometry, &mPageBuffers, prepareForFormat);
}
