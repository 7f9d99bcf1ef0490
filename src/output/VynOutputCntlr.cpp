// The core of the output controller: the temporary folder and written-file list of each
// output, the scan-finish wait, the state reports of the worker threads and the PDF close.
#include "VynOutputCntlr.h"

#include "VynPluginException.h"

#include <ErrorDetail.h>
#include <Perform.h>
#include <QV_Func.h>
#include <SafeFileOps.h>
#include <ThreadStart.h>
#include <VynUtilsMethod.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <future>
#include <new>
#include <thread>

#include <sys/stat.h>

namespace {

// Wakes of the scan-finish wait that nobody announced: a safety net, not the signal.
constexpr auto kScanWaitRecheck = std::chrono::milliseconds(100);

bool isRealFolder(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Work files live in this copy's temporary folder; a listed file anywhere else has been
// delivered to the user's folder and is the user's now, whatever happens to the pages.
bool isInOwnTmpFolder(const QString& file)
{
    const QString own = QFileInfo(VynUtilsMethod::copyTmpFolderPath()).canonicalFilePath();
    const QString dir = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath();
    return !own.isEmpty() && !dir.isEmpty() && (dir == own || dir.startsWith(own + QLatin1Char('/')));
}

}  // namespace

VynOutputCntlr::VynOutputCntlr(VynOutputDelegate& delegate, std::unique_ptr<VynPDFFramework> pdfFramework)
    : mDelegate(delegate), mPDFWriter(delegate, std::move(pdfFramework)), mTIFFWriter(delegate)
{
}

VynOutputCntlr::~VynOutputCntlr()
{
    // A sync still running reports to this object.
    abandonDelivery();
}

// ---- Temporary folder and written-file lists ----------------------------------------------

bool VynOutputCntlr::isOutputTmpFolder(const QString& path)
{
    if (!isRealFolder(path))
        return false;
    const QString own = VynUtilsMethod::copyTmpFolderPath();
    if (own.isEmpty())
        return false;
    const QFileInfo info(QDir::cleanPath(path));
    // Made here: a folder named by a UUID, right inside this copy's own folder.
    return QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(own) && !QUuid(info.fileName()).isNull();
}

bool VynOutputCntlr::isFilePerPage(qint32 fileFormatType)
{
    return fileFormatType != OutputModel::FileFormat_PDF && fileFormatType != OutputModel::FileFormat_TIFF;
}

namespace {

template <typename A, typename B>
bool isSameObject(const A& a, const B& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

bool existsNoFollow(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

VynOutputCntlr::PageFiles* VynOutputCntlr::pageFilesLocked(const OutputModelPtr& output, bool isMake)
{
    if (!output)
        return nullptr;
    // Outputs of a working copy that has gone are of no use any more.
    mPageFiles.erase(std::remove_if(mPageFiles.begin(), mPageFiles.end(),
                                    [](const PageFiles& f) { return f.output.expired(); }),
                     mPageFiles.end());
    for (PageFiles& f : mPageFiles)
        if (isSameObject(f.output, output))
            return &f;
    if (!isMake)
        return nullptr;
    mPageFiles.push_back(PageFiles{output, {}, {}});
    return &mPageFiles.back();
}

void VynOutputCntlr::notePageOfFile(const QString& path, const VynOutputDelegate::ImageInfoModelPtr& page)
{
    if (path.isEmpty() || !page)
        return;
    std::lock_guard<std::mutex> g(mDelegate.writeFilePathArrayLock());
    if (PageFiles* f = pageFilesLocked(mDelegate.curOutputModel(), true))
        f->written.emplace_back(path, page);
}

void VynOutputCntlr::noteDelivered(const QString& file, const QString& target)
{
    std::lock_guard<std::mutex> g(mDelegate.writeFilePathArrayLock());
    PageFiles* f = pageFilesLocked(mDelegate.curOutputModel(), false);
    if (!f)
        return;
    for (const auto& [path, page] : f->written)
        if (path == file) {
            f->delivered.emplace_back(page, target);
            return;
        }
}

QStringList VynOutputCntlr::deliveredFiles()
{
    std::lock_guard<std::mutex> g(mDelegate.writeFilePathArrayLock());
    QStringList files;
    if (PageFiles* f = pageFilesLocked(mDelegate.curOutputModel(), false))
        for (const auto& entry : f->delivered)
            files << entry.second;
    return files;
}

bool VynOutputCntlr::isDeliveredPage(const VynOutputDelegate::ImageInfoModelPtr& page)
{
    if (!page)
        return false;
    std::lock_guard<std::mutex> g(mDelegate.writeFilePathArrayLock());
    const OutputModelPtr output = mDelegate.curOutputModel();
    if (!output || !isFilePerPage(output->fileFormatType()))
        return false;
    PageFiles* f = pageFilesLocked(output, false);
    if (!f)
        return false;
    // A delivered file the user has since taken away is written and delivered again.
    for (const auto& [delivered, target] : f->delivered)
        if (isSameObject(delivered, page) && existsNoFollow(target))
            return true;
    return false;
}

VynOutputCntlr::FailureInfo VynOutputCntlr::withDeliveredPages(FailureInfo failure)
{
    const OutputModelPtr output = mDelegate.curOutputModel();
    if (!output || output->isValidPlugin() || !isFilePerPage(output->fileFormatType()))
        return failure;
    const int count = mDelegate.countOfImgInfoDict();
    int delivered = 0;
    for (int i = 0; i < count; ++i)
        delivered += isDeliveredPage(mDelegate.imgInfoAtIndex(i)) ? 1 : 0;
    QString folder;
    for (const QString& file : deliveredFiles())
        if (existsNoFollow(file)) {
            folder = QFileInfo(file).absolutePath();
            break;
        }
    failure.userInfo = errordetail::withDelivered(failure.userInfo, delivered, count, folder);
    return failure;
}

QString VynOutputCntlr::remakeTmpDirForSendPlugin()
{
    std::lock_guard<std::mutex> g(mDelegate.writeFilePathArrayLock());
    return remakeTmpDirLocked();
}

QString VynOutputCntlr::remakeTmpDirLocked()
{
    const OutputModelPtr output = mDelegate.curOutputModel();
    if (!output)
        return QString();
    const QString old = output->tmpDirForSendPlugin();
    // Never the Pictures folder of the fall-back, nor anything else not made here.
    if (isOutputTmpFolder(old))
        safefs::removeTree(old, VynUtilsMethod::userTmpFolderPath());
    for (const QString& file : output->writeFilePathArray())
        if (QV_Func::isExistsFile(file) && !isRealFolder(file))
            QV_Func::isRemoveFile(file);
    if (PageFiles* f = pageFilesLocked(output, false))
        f->written.clear();

    QString folder;
    // In this copy's folder, so that what a killed run leaves goes at the next start.
    const QString own = VynUtilsMethod::copyTmpFolderPath();
    if (!own.isEmpty()) {
        const QString made = own + QLatin1Char('/') + VynUtilsMethod::uuidString();
        if (VynUtilsMethod::checkAndMakeTargetDirectory(made) && isRealFolder(made))
            folder = made;
    }
    if (folder.isEmpty())
        folder = QV_Func::defaultPictureFolder();
    output->setTmpDirForSendPlugin(folder);
    return folder;
}

void VynOutputCntlr::initWriteFilePathArray(bool isAllOutputModel)
{
    // A list here is never "none": an output without files has an empty one.
    if (isAllOutputModel) {
        // A new job: nothing of it has been delivered yet.
        std::lock_guard<std::mutex> g(mDelegate.writeFilePathArrayLock());
        mPageFiles.clear();
    }
    mAddNumIndex = -1;
}

void VynOutputCntlr::releaseWriteFilePathArray(bool isDeleteFiles, bool isAllOutputModel)
{
    std::lock_guard<std::mutex> g(mDelegate.writeFilePathArrayLock());
    releaseListsLocked(isDeleteFiles, isAllOutputModel);
}

void VynOutputCntlr::releaseListsLocked(bool isDeleteFiles, bool isAllOutputModel)
{
    if (isAllOutputModel)
        mPageBuffers.clear();  // the page list goes: no page is coming soon
    if (isDeleteFiles && isAllOutputModel)
        removeWriteFilesOfArrayLocked();
    if (isAllOutputModel)
        mPageFiles.clear();  // the job's pages go
    else if (PageFiles* f = pageFilesLocked(mDelegate.curOutputModel(), false))
        f->written.clear();  // what was delivered stays known for the next finish
    const JobModelPtr job = mDelegate.tmpCopyJobModel_Scan();
    if (!job)
        return;
    if (isAllOutputModel) {
        for (const OutputModelPtr& output : job->jobOutputModel_List())
            if (output)
                output->setWriteFilePathArray({});
    } else if (const OutputModelPtr output = mDelegate.curOutputModel()) {
        output->setWriteFilePathArray({});
    }
}

void VynOutputCntlr::removeWriteFilesOfArrayLocked()
{
    const JobModelPtr job = mDelegate.tmpCopyJobModel_Scan();
    if (!job)
        return;
    for (const OutputModelPtr& output : job->jobOutputModel_List()) {
        if (!output)
            continue;
        for (const QString& file : output->writeFilePathArray())
            if (QV_Func::isExistsFile(file) && !isRealFolder(file) && isInOwnTmpFolder(file))
                QV_Func::isRemoveFile(file);
    }
}

void VynOutputCntlr::addWriteFilePath(const QString& path)
{
    if (path.isEmpty())
        return;
    std::lock_guard<std::mutex> g(mDelegate.writeFilePathArrayLock());
    if (const OutputModelPtr output = mDelegate.curOutputModel()) {
        QStringList list = output->writeFilePathArray();
        list << path;
        output->setWriteFilePathArray(list);
    }
}

void VynOutputCntlr::setWriteFilePathArray(const QStringList& paths)
{
    std::lock_guard<std::mutex> g(mDelegate.writeFilePathArrayLock());
    if (const OutputModelPtr output = mDelegate.curOutputModel())
        output->setWriteFilePathArray(paths);
}

QString VynOutputCntlr::writeFilePathAtIndex(int index)
{
    std::lock_guard<std::mutex> g(mDelegate.writeFilePathArrayLock());
    const OutputModelPtr output = mDelegate.curOutputModel();
    if (!output || index < 0)
        return QString();
    const QStringList list = output->writeFilePathArray();
    return index < list.size() ? list.at(index) : QString();
}

std::optional<QStringList> VynOutputCntlr::cpyWriteFilePathArray()
{
    std::lock_guard<std::mutex> g(mDelegate.writeFilePathArrayLock());
    const OutputModelPtr output = mDelegate.curOutputModel();
    if (!output)
        return std::nullopt;
    return output->writeFilePathArray();
}

// ---- Waits and reports ----------------------------------------------------------------------

void VynOutputCntlr::waitToFinishScan()
{
    for (;;) {
        quint64 seen;
        {
            std::lock_guard<std::mutex> g(mScanWaitLock);
            seen = mScanWaitGeneration;
        }
        // The delegate is asked without our lock held: it may take locks of its own that
        // are held while it announces a change.
        if (mIsScanWaitAbandoned.load() || mDelegate.isFinishScan())
            return;
        std::unique_lock<std::mutex> lk(mScanWaitLock);
        mScanWaitChanged.wait_for(lk, kScanWaitRecheck,
                                  [&] { return mScanWaitGeneration != seen || mIsScanWaitAbandoned.load(); });
    }
}

void VynOutputCntlr::notifyScanStateChanged()
{
    {
        std::lock_guard<std::mutex> g(mScanWaitLock);
        ++mScanWaitGeneration;
    }
    mScanWaitChanged.notify_all();
}

void VynOutputCntlr::abandonScanWaits()
{
    mIsScanWaitAbandoned = true;
    notifyScanStateChanged();
    mWritersChanged.notify_all();
}

void VynOutputCntlr::setAppStateOnMain(int state)
{
    perform::onMainThread([this, state] { mDelegate.setAppStateNum(QVariant(state)); }, true, perform::DefaultMode);
}

void VynOutputCntlr::sendAppState()
{
    const JobModelPtr job = mDelegate.tmpCopyJobModel_Scan();
    if ((job && job->isImageProcess()) || mDelegate.isErrInFinalOutput()) {
        setAppStateOnMain(202);
        return;
    }
    const int state = mDelegate.appState();
    if (state >= 200) {
        setAppStateOnMain(202);
        return;
    }
    waitToFinishScan();
    setAppStateOnMain(state < 103 ? 103 : state);
}

int VynOutputCntlr::appStateByErr() const
{
    const JobModelPtr job = mDelegate.tmpCopyJobModel_Scan();
    if ((job && job->isImageProcess()) || mDelegate.isErrInFinalOutput())
        return 204;
    return mDelegate.appState() <= 104 ? 104 : 204;
}

void VynOutputCntlr::sendAppStateByErr()
{
    setAppStateOnMain(appStateByErr());
}

void VynOutputCntlr::displayPreviewByJobScan(const std::optional<PagePair>& pair)
{
    if (!pair)
        return;
    const JobModelPtr job = mDelegate.tmpCopyJobModel_Scan();
    if ((job && job->isImageProcess()) || mDelegate.isErrInFinalOutput() || !mDelegate.isExecuteScnState())
        return;
    const PagePair copy = *pair;
    // Also under the scanner's message or an alert that ends the scan: the pages scanned
    // before it are on screen and counted while it is read.
    perform::onMainThread([this, copy] { mDelegate.displayOfPreview(copy.index, copy.imgInfo); }, true,
                          perform::AllModes);
}

VynOutputCntlr::FailureInfo VynOutputCntlr::failureOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VynPluginException& e) {
        return {e.name(), e.userInfo()};
    } catch (const VynException& e) {
        return {e.name(), e.userInfo()};
    } catch (...) {
        // A thread that could not be had is short memory as much as a refused allocation.
        if (threadstart::isOutOfResources(error))
            return {QStringLiteral("Err_MemFullError"), {}};
        return {QStringLiteral("Err_UnknownError"), {}};
    }
}

void VynOutputCntlr::showErrorOnMain(const FailureInfo& failure)
{
    // The abort without a message shows nothing.
    if (failure.name == QLatin1String(VynException::kOnlyThrow))
        return;
    perform::onMainThread([this, failure] { mDelegate.showErrorPanel(failure.name, failure.userInfo); }, true,
                          perform::DefaultMode);
}

// ---- PDF file -----------------------------------------------------------------------------

void VynOutputCntlr::checkClosePDF()
{
    const OutputModelPtr output = mDelegate.curOutputModel();
    if (!output || output->fileFormatType() != OutputModel::FileFormat_PDF)
        return;
    // A page writer still running would add its page to a closed file. It may be waiting
    // for a step of this thread, so the steps are served while we wait.
    const bool onMain = perform::isMainThread();
    while (mDelegate.readImgFileForJobScnCount() > 0 && !mIsScanWaitAbandoned.load()) {
        if (onMain)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::unique_lock<std::mutex> lk(mWritersLock);
        mWritersChanged.wait_for(lk, std::chrono::milliseconds(5));
    }
    if (!onMain) {
        mPDFWriter.checkClosePDF();
        return;
    }
    // The close waits for the text of the last pages, which are still being recognised when
    // the scan has just ended: seconds in which the steps of this thread must still be served.
    std::promise<void> closed;
    std::future<void> closing = closed.get_future();
    std::thread closer = threadstart::start("PDF closing", [this, &closed] {
        try {
            mPDFWriter.checkClosePDF();
            closed.set_value();
        } catch (...) {
            closed.set_exception(std::current_exception());
        }
    });
    if (!closer.joinable()) {
        // No thread to wait on: the file is closed here, and the window waits with it.
        mPDFWriter.checkClosePDF();
        return;
    }
    while (closing.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    closer.join();
    closing.get();
}
