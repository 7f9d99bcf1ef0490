// The scanned-page list shared by the transfer, writer, output and editing threads; the
// bookkeeping that tells when every page is written; the cancel relay.
//
// Lock order: the finish lock may be held while the page-list lock is taken, never the
// reverse. The path-list and page-order locks belong to the page writers.
#include "AppMainCntlr.h"

#include "Perform.h"
#include "QV_Func.h"
#include "ThreadStart.h"
#include "VynUtilsMethod.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <thread>

std::shared_ptr<AppMainCntlr::ImageInfoList> AppMainCntlr::imageInfoList() const
{
    std::lock_guard<std::mutex> g(mFieldLock);
    return mImageInfoList;
}

std::shared_ptr<std::mutex> AppMainCntlr::imageInfoLock() const
{
    const std::shared_ptr<ImageInfoList> list = imageInfoList();
    if (!list)
        return nullptr;
    return std::shared_ptr<std::mutex>(list, &list->lock);
}

QList<AppMainCntlr::ImageInfoModelPtr> AppMainCntlr::imageInfoModel_List() const
{
    const std::shared_ptr<ImageInfoList> list = imageInfoList();
    if (!list)
        return {};
    std::lock_guard<std::mutex> g(list->lock);
    return list->isReleased ? QList<ImageInfoModelPtr>() : list->models;
}

void AppMainCntlr::initImgInfoArray()
{
    {
        std::lock_guard<std::mutex> g(mFieldLock);
        if (mImageInfoList)
            return;
        mImageInfoList = std::make_shared<ImageInfoList>();
    }
    // A new list numbers its pages from 0 again.
    mReadWriteFileLock.reset(0);
    initWriteFilePathArray(true);
}

void AppMainCntlr::releaseImgInfoArray(bool isDeleteWrittenFiles)
{
    std::shared_ptr<ImageInfoList> list;
    {
        std::lock_guard<std::mutex> g(mFieldLock);
        list = std::move(mImageInfoList);
        mImageInfoList.reset();
    }
    if (!list)
        return;
    {
        std::lock_guard<std::mutex> g(list->lock);
        list->models.clear();
        list->isReleased = true;
    }
    list.reset();

    resetTmpFileIndex();
    clearIsFinScanAndWritedFile();
    releaseWriteFilePathArray(isDeleteWrittenFiles, true);
    mIsOpenPDF = false;

    setTmpPanelModel_Setting(nullptr);
    setTmpCopyInputModel_Setting(nullptr);
    setTmpCopyJobModel_Scan(nullptr);

    mPreImageModel_List.clear();
    mPreDisplayIndex = -1;
    revertEditingImage();
    clearPreviewAndThumbnails();
}

void AppMainCntlr::addImgInfo(const ImageInfoModelPtr& imgInfo)
{
    if (!imgInfo)
        return;
    const std::shared_ptr<ImageInfoList> list = imageInfoList();
    if (!list)
        return;
    int index = -1;
    {
        std::lock_guard<std::mutex> g(list->lock);
        if (list->isReleased)
            return;
        index = int(list->models.size());
        list->models.append(imgInfo);
    }
    const JobModelPtr job = tmpCopyJobModel_Scan();
    if (job && !job->isImageProcess() && !mIsErrInFinalOutput.load()) {
        // Each page is written on its own thread while the scan goes on.
        if (startWorkerThread([this, index, imgInfo] { readImgFileForJobScn(index, imgInfo); }))
            return;
        // No thread for this page's writer: it gives up its turn, and the finish rewrites
        // every page, so the page is not missing from the output.
        mReadWriteFileLock.skip(index);
        mIsErrInFinalOutput = true;
        displayOfPreview(index, imgInfo);
    } else {
        displayOfPreview(index, imgInfo);
    }
}

bool AppMainCntlr::startWorkerThread(std::function<void()> fn)
{
    ++mWorkerThreads;
    const bool started = threadstart::startDetached("worker", [this, fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {
            // The work's own failure path did not take it: said here, so it is not lost.
            const QString key = threadstart::isOutOfResources(std::current_exception())
                                    ? QStringLiteral("Err_MemFullError")
                                    : QStringLiteral("Err_UnknownError");
            perform::onMainThread([this, key] { showErrorAlert(key, std::nullopt); }, true);
        }
        --mWorkerThreads;
    });
    if (!started)
        --mWorkerThreads;
    return started;
}

bool AppMainCntlr::waitForWorkerThreads(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (mWorkerThreads.load() > 0) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        if (perform::isMainThread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

AppMainCntlr::ImageInfoModelPtr AppMainCntlr::imgInfoAtIndex(int index) const
{
    const std::shared_ptr<ImageInfoList> list = imageInfoList();
    if (!list || index < 0)
        return nullptr;
    std::lock_guard<std::mutex> g(list->lock);
    if (list->isReleased || index >= list->models.size())
        return nullptr;
    return list->models.at(index);
}

int AppMainCntlr::countOfImgInfoDict() const
{
    const std::shared_ptr<ImageInfoList> list = imageInfoList();
    if (!list)
        return 0;
    std::lock_guard<std::mutex> g(list->lock);
    return list->isReleased ? 0 : int(list->models.size());
}

void AppMainCntlr::removeImgInfoByIndexOver(int lastIndexToKeep)
{
    if (lastIndexToKeep < 0)
        return;
    if (const std::shared_ptr<ImageInfoList> list = imageInfoList()) {
        std::lock_guard<std::mutex> g(list->lock);
        if (mIsWriteFileCancel.load() && !list->isReleased)
            while (list->models.size() > lastIndexToKeep + 1)
                list->models.removeLast();
    }
    removeDisusedTmpFile();
    // The thumbnails are widgets' data: shortened on the main thread.
    if (perform::isMainThread()) {
        renewTempArrayOfPre();
    } else {
        QPointer<AppMainCntlr> self(this);
        perform::onMainThread([self] {
            if (self)
                self->renewTempArrayOfPre();
        }, false);
    }
}

void AppMainCntlr::removeDisusedTmpFile()
{
    const QString folder = VynUtilsMethod::createAndTmpImgFolderPath();
    if (folder.isEmpty())
        return;
    std::optional<QStringList> names = QV_Func::directoryFilesAtPath(folder);
    if (!names || names->isEmpty())
        return;
    if (const std::shared_ptr<ImageInfoList> list = imageInfoList()) {
        std::lock_guard<std::mutex> g(list->lock);
        for (const ImageInfoModelPtr& page : list->models)
            if (page)
                names->removeAll(QFileInfo(page->imgInfo_TmpImagePath()).fileName());
    }
    for (const QString& name : *names)
        if (name.contains(QLatin1String("tmpImg_")))
            QV_Func::isRemoveFile(folder + QLatin1Char('/') + name);
}

void AppMainCntlr::upReadImgFileForJobScnCount()
{
    mReadImgFileForJobScnCount.fetch_add(1);
}

void AppMainCntlr::downReadImgFileForJobScnCount()
{
    mReadImgFileForJobScnCount.fetch_sub(1);
}

void AppMainCntlr::resetReadImgFileForJobScnCount()
{
    mReadImgFileForJobScnCount = 0;
}

bool AppMainCntlr::isFinScanAndWritedFile(bool isFinScan, int index)
{
    std::lock_guard<std::mutex> g(mFinScanAndWritedFileLock);
    if (index < 0)
        mIsFinScanLastIndex = isFinScan;
    else
        mCountWritedFile = index + 1;  // pages are written one at a time, in page order
    return mIsFinScanLastIndex && countOfImgInfoDict() == mCountWritedFile;
}

void AppMainCntlr::clearIsFinScanAndWritedFile()
{
    std::lock_guard<std::mutex> g(mFinScanAndWritedFileLock);
    mIsFinScanLastIndex = false;
    mCountWritedFile = 0;
}

void AppMainCntlr::clearIsFinScan()
{
    std::lock_guard<std::mutex> g(mFinScanAndWritedFileLock);
    mIsFinScanLastIndex = false;
}

bool AppMainCntlr::isFinScanLastIndex() const
{
    std::lock_guard<std::mutex> g(mFinScanAndWritedFileLock);
    return mIsFinScanLastIndex;
}

int AppMainCntlr::countWritedFile() const
{
    std::lock_guard<std::mutex> g(mFinScanAndWritedFileLock);
    return mCountWritedFile;
}

void AppMainCntlr::setIsInvalidScanCancelOnMain(bool isInvalid)
{
    sIsInvalidScanCancelOnMain = isInvalid;
}

bool AppMainCntlr::isInvalidScanCancelOnMain() const
{
    return sIsInvalidScanCancelOnMain.load();
}

void AppMainCntlr::scanCancelOnMainFromDeviveCntlr()
{
    const int state = appState();
    bool relay = false;
    if (state == AppState::ScanStarted || state == AppState::Transferring)
        relay = wasSentCancelToDSOnCntlr();
    else if (state >= AppState::ScanEndWriting && state <= 199)
        relay = true;
    if (!relay)
        return;
    // Two scanning threads reporting at once relay the cancel once.
    if (sIsInvalidScanCancelOnMain.exchange(true))
        return;
    perform::onMainThread([this] { scanCancelOnMain(); }, true, perform::DefaultMode);
}

void AppMainCntlr::scanCancelOnMain()
{
    // The writers still waiting write nothing now, so the files written during the scan
    // may lack pages: the next finish writes every page again instead of delivering them.
    const JobModelPtr job = tmpCopyJobModel_Scan();
    if (job && !job->isImageProcess() && isExecuteScnState())
        mIsErrInFinalOutput = true;
    mIsWriteFileCancel = true;
    perform::onMainThread([this] { cancelDriver(true); }, true, perform::DefaultMode);
}
