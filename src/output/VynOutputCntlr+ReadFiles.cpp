// The page-writer and output threads and the loading of each page for them.
#include "VynOutputCntlr.h"

#include <Perform.h>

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

void VynOutputCntlr::handleScanWriterFailure(const FailureInfo& failure, int index)
{
    // The writers that follow write nothing, and the scan stops at the driver.
    mDelegate.setIsWriteFileCancel(true);
    perform::onMainThread([this] { mDelegate.cancelDriver(true); }, true, perform::DefaultMode);
    if (index >= 0)
        waitToFinishScan();
    if (mDelegate.appState() == 0)
        return;  // the job has gone back to the main screen
    showErrorOnMain(failure);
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
    try {
        const int count = mDelegate.countOfImgInfoDict();
        if (count == 0) {
            // Nothing to write: delivery comes next all the same, instead of waiting here.
            sendAppState();
            return;
        }
        for (int i = 0; i < count; ++i)
            writeImageFileByIndex(i, i == count - 1, QString(), std::nullopt);
    } catch (...) {
        showErrorOnMain(failureOf(std::current_exception()));
        sendAppStateByErr();
    }
}

void VynOutputCntlr::writeImageFileByIndex(int index, bool isLastIndex, const QString& remakePath,
                                           const std::optional<PagePair>& param)
{
    VynPageLoader::Geometry g;
    std::unique_ptr<VynPageBitmap> bitmap = imageRepByIndex(index, &g);
    if (!bitmap)
        fail("Err_UnknownError");
    const OutputModelPtr output = mDelegate.curOutputModel();
    const qint32 format = output ? output->fileFormatType() : -1;
    VynPageLoader::reversalImageBW(*bitmap, g.bpp, g.width, g.height, format);
    VynPageLoader::conversionRGBToBGRImage(*bitmap, g.bpp, g.width, g.height, format);
    exeWriteImgFiles(index, bitmap.get(), g.bpp, g.width, g.height, g.xRes, g.yRes, isLastIndex, remakePath, param);
}

std::unique_ptr<VynPageBitmap> VynOutputCntlr::imageRepByIndex(int index, VynPageLoader::Geometry* geometry) const
{
    if (index < 0)
        fail("Err_UnknownError");
    const VynOutputDelegate::ImageInfoModelPtr page = mDelegate.imgInfoAtIndex(index);
    return VynPageLoader::imageRepByImageInfoModel(page.get(), geometry);
}
