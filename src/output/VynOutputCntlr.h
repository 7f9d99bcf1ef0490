// The output side of a scan job: page-writer and output threads, page loading, the write
// step into each output's temporary files, their naming and delivery or plug-in hand-off.
#pragma once

#include "VynImagePageWriter.h"
#include "VynOutputDelegate.h"
#include "VynPDFPageWriter.h"
#include "VynPageBitmap.h"
#include "VynPageLoader.h"
#include "VynTIFFPageWriter.h"

#include <FolderLook.h>
#include <SafeFileOps.h>
#include <VynException.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class AppModel;

// The application controller owns one and calls it as its units ReadFiles, WriteFiles and
// the page writers would be called. Threads are the caller's: the thread entries below run
// on the thread that calls them. Lock order: the read-write lock, then the path-list lock
// or the finish lock; the path-list lock is never held while another lock is taken.
class VynOutputCntlr {
public:
    // [page index, page record] as the page list hands it to a page writer.
    struct PagePair {
        int index = -1;
        VynOutputDelegate::ImageInfoModelPtr imgInfo;
        bool isValid() const { return index >= 0 && imgInfo != nullptr; }
    };

    explicit VynOutputCntlr(VynOutputDelegate& delegate,
                            std::unique_ptr<VynPDFFramework> pdfFramework = std::make_unique<DlbnPDFFramework>());
    ~VynOutputCntlr();
    VynOutputCntlr(const VynOutputCntlr&) = delete;
    VynOutputCntlr& operator=(const VynOutputCntlr&) = delete;

    // ---- Thread entries ----
    // A page writer during a scan: counted, then the page's turn of the read-write lock,
    // then the page written into the current output. A failure cancels the scan and
    // writing, keeps the pages (the next finish rewrites them all), shows the error and
    // reports 104 (204 once the scan state has passed).
    void readImgFileForJobScn(const PagePair& pair);
    // In the read-write lock's turn of page index (the first page not recorded): the
    // current output's files are dropped and the output marked failed, so that the next
    // finish writes every page again (state 201); the pages stay. No alert, no state.
    void abandonOutputOfScan(int index);
    // The output thread of state 201: every page into the current output; the last page
    // reports 202, a failure shows the error and reports 204. The page after the one being
    // written is read meanwhile on a helper thread.
    void readImgFiles();
    // One page: loaded, prepared for the format, written. Throws the ErrorKey.
    void writeImageFileByIndex(int index, bool isLastIndex, const QString& remakePath,
                               const std::optional<PagePair>& param);
    // The page at index with its geometry. Throws as VynPageLoader does, and
    // "Err_UnknownError" for a negative index.
    // With prepareForFormat the pixels come prepared for that FileFormatType. The bitmap's
    // buffer is lent by this controller: it must not outlive it.
    std::unique_ptr<VynPageBitmap> imageRepByIndex(int index, VynPageLoader::Geometry* geometry,
                                                   std::optional<qint32> prepareForFormat = {}) const;

    // ---- Write step ----
    void exeWriteImgFiles(int index, VynPageBitmap* bitmap, int bpp, int width, int height, float xRes,
                          float yRes, bool isLastIndex, const QString& remakePath,
                          const std::optional<PagePair>& param);

    // ---- Temporary folder and written-file lists (path-list lock inside) ----
    // Replaces the current output's temporary folder by a new one inside this running
    // copy's temporary folder (the Pictures folder when none can be made); the old one
    // and the listed files go. Only folders made here are ever removed.
    QString remakeTmpDirForSendPlugin();
    void initWriteFilePathArray(bool isAllOutputModel);
    void releaseWriteFilePathArray(bool isDeleteFiles, bool isAllOutputModel);
    void addWriteFilePath(const QString& path);
    void setWriteFilePathArray(const QStringList& paths);
    QString writeFilePathAtIndex(int index);
    std::optional<QStringList> cpyWriteFilePathArray();
    // Whether a folder is one that remakeTmpDirForSendPlugin made.
    static bool isOutputTmpFolder(const QString& path);
    // Whether an output of the format writes a file of its own for every page (JPEG, PNG).
    static bool isFilePerPage(qint32 fileFormatType);
    // For such an output: the page whose file a delivery that stopped part-way has already
    // put in its place (still there), so that another finish writes it again for nothing
    // but a duplicate. Any thread.
    bool isDeliveredPage(const VynOutputDelegate::ImageInfoModelPtr& page);

    // ---- Waits and reports of the worker threads ----
    // Returns once the device controller has reported the end of the scan, or at once
    // after abandonScanWaits. Worker threads only.
    void waitToFinishScan();
    // The controller calls this whenever the scan may have ended: end of transfer, cancel,
    // close. Waiters look again at once.
    void notifyScanStateChanged();
    // At quit: every wait returns and no later one blocks.
    void abandonScanWaits();
    void displayPreviewByJobScan(const std::optional<PagePair>& pair);
    void sendAppState();
    void sendAppStateByErr();
    // The state sendAppStateByErr reports now.
    int appStateByErr() const;

    // ---- PDF file ----
    // Main thread: waits (serving main-thread steps meanwhile) for page writers that still
    // run, then closes the open PDF file when the current output writes PDF.
    void checkClosePDF();
    int closePDF() { return mPDFWriter.closePDF(); }

    // ---- Naming and delivery (main thread) ----
    QString checkFilePath(const QString& path, bool isRenameMove);
    int numberInPath(const QString& path) const;
    std::optional<QString> changeNumInPath(const QString& path, qint64 num) const;
    bool isAddedNumInString(const QString& fileName) const;
    std::optional<QString> checkPathAndAddNumStrForPath(const QString& path, bool isAddedNum) const;
    static qint64 maxDigNumForFileWrite(int digits);
    // State 202: names and moves the current output's files, or hands them to its plug-in,
    // then reports 201 for the next output, 203 after the last, 205 on failure (files moved
    // before it stay where they went; the rest wait in the temporary folder). The
    // destination is asked, each file's data reaches the disk and the files move (copied
    // whole to another file system) on a thread of its own, while the main loop runs; after
    // the last output the temporary pages go the same way, before 203. The plug-in and the
    // report follow on the main thread. A call while a delivery is under way does nothing.
    void maybeSendFileToPlugin();
    // A delivery has begun and not yet reported its state.
    bool isDelivering() const { return mIsDelivering; }
    // The folder the delivery under way waits on, when it has not answered for a while (a
    // network share gone away): the progress window says so meanwhile. Empty otherwise.
    QString unansweringDeliveryFolder() const { return mUnansweringFolder; }
    // At the end: the delivery's thread is waited for, and its delivery goes no further.
    // One that waits on a folder that does not answer (a look, a write or a sync that has
    // waited for seconds) is left to itself, and said on standard error: what it has not
    // moved stays out of the folder, which holds only whole files, and is kept for the
    // next start (keptdeliveries).
    void abandonDelivery();
    // From the session's end on: a delivery that fails, or that is abandoned, keeps the files
    // it did not put in place for the next start (keptdeliveries), says where on standard
    // error, and shows no alert, as nobody is there to read it.
    void setKeepsUndeliveredFiles(bool isKeeping) { mIsKeepingUndelivered = isKeeping; }
    // Files were kept so since.
    bool hasKeptUndeliveredFiles() const { return mHasKeptUndelivered; }
    // A delivery's failure is being shown, before its state is reported.
    bool isShowingDeliveryFailure() const { return mIsShowingFailure; }
    // Moves file to target inside folder, never over anything: a name taken meanwhile is a
    // collision and the next number is tried. Answers where the file went; throws
    // "Err_FileWriteFailed" when it cannot be moved, "Err_MakeFileNameFailed" when no name
    // inside folder is left.
    QString moveFileToDestination(const QString& file, const QString& target, const QString& folder);
    // The destination folder of a file output: a standard folder (the Pictures folder when
    // it is missing), or the custom folder; none when the custom folder is missing, which
    // the delivery refuses with "Err_NotFindSaveFPath".
    static QString destinationFolder(const OutputModel& output);
    static QString destinationFolder(qint32 saveType, const QString& fileSavePath);
    // The folder a save type names, as it is said before anything is asked of it (the
    // folder the user chose, the standard folder's place).
    static QString namedDestinationFolder(qint32 saveType, const QString& fileSavePath);
    // The folder a page's failed file names: the working folder, where it failed, unless the
    // output has a destination and the cause is no cause, a file too large, or a full or
    // read-only disk that holds the destination too: then the destination, where the user
    // looks for the output's files.
    static QString folderOfFileFailure(const OutputModel& output, const QString& workFolder, const QString& cause);
    // At start: takes out of the destination folders of every output preset (and of the
    // jobs' outputs) the half copies that a delivery cut short by a kill left there, on a
    // thread of its own. Answers at once; the look's result is how many went.
    static FolderLookPtr removeUnfinishedDeliveries(const AppModel& model);
    int addNumIndex() const { return mAddNumIndex; }

    VynPDFPageWriter& pdfWriter() { return mPDFWriter; }
    VynTIFFPageWriter& tiffWriter() { return mTIFFWriter; }

private:
    struct FailureInfo {
        QString name;
        QVariantMap userInfo;
    };
    static FailureInfo failureOf(const std::exception_ptr& error);
    void handleScanWriterFailure(const FailureInfo& failure, int index);
    // A write failure of an output whose delivery stopped part-way before: the failure
    // with how many of its pages' files are in place already, and where.
    FailureInfo withDeliveredPages(FailureInfo failure);
    void showErrorOnMain(const FailureInfo& failure);
    void setAppStateOnMain(int state);
    void releaseListsLocked(bool isDeleteFiles, bool isAllOutputModel);
    // Per output of the working job that writes a file per page: the page each written
    // file holds, and the pages already delivered with where they went. Path-list lock.
    struct PageFiles {
        std::weak_ptr<OutputModel> output;
        std::vector<std::pair<QString, std::weak_ptr<ImageInfoModel>>> written;
        std::vector<std::pair<std::weak_ptr<ImageInfoModel>, QString>> delivered;
    };
    PageFiles* pageFilesLocked(const OutputModelPtr& output, bool isMake);
    void notePageOfFile(const QString& path, const VynOutputDelegate::ImageInfoModelPtr& page);
    // After a move: the file's page counts as delivered to target.
    void noteDelivered(const QString& file, const QString& target);
    QStringList deliveredFiles();
    void removeWriteFilesOfArrayLocked();
    QString remakeTmpDirLocked();

    // A delivery between its start and its report: what goes where, and what came of it
    // (set by the delivery's thread, read once it has ended).
    struct Delivery {
        OutputModelPtr output;
        QStringList files;
        QString folder;
        bool isPlugin = false;
        bool isSyncedByWriter = false;
        std::optional<int> failedClose;  // errno of the PDF file's failed close
        QStringList earlier;  // put in place by an earlier, interrupted delivery
        int failedSync = -1;
        int syncError = 0;
        QStringList moved;
        std::exception_ptr failure;
        // The temporary page tree, removed once the job's last output is in place.
        QString pageFolder;
        QString pageFolderParent;
        // Left to itself at the end (abandonDelivery): it goes no further once its folder
        // answers, as this controller may be gone by then.
        std::atomic<bool> isAbandoned{false};
        // The write, sync or close of a file under way on the destination, since when
        // (monotonic ms; 0: none).
        safefs::CopyCallWatch copyCall{0};
    };
    // The delivery's files not in place go to keptdeliveries; cause is why they did not go.
    void keepUndelivered(const Delivery& delivery, const QString& cause);
    std::unique_ptr<Delivery> beginDelivery();
    static void syncDeliveryFiles(Delivery& delivery);
    // The delivery's thread: the destination found, the files synced and moved, in order.
    void moveDeliveryFiles(Delivery& delivery);
    void moveFilesInOrder(Delivery& delivery);
    void handToPlugin(const Delivery& delivery);
    void finishDelivery();
    void endDelivery(const std::exception_ptr& failure, const QString& pageFolder = QString(),
                     const QString& pageFolderParent = QString());
    // Runs work on the delivery's thread, then the step then on the main loop. False when
    // no thread can be had.
    bool runOffMainThread(const QString& step, std::function<void()> work, std::function<void()> then);
    // Main loop, while a file delivery runs: its folder is asked now and then on a thread
    // of its own, and one that does not answer is said.
    void watchDeliveryFolder();
    void endDeliveryFolderWatch();

    VynOutputDelegate& mDelegate;
    mutable VynPageBufferPool mPageBuffers;  // before the writers: bitmaps give buffers back
    VynPDFPageWriter mPDFWriter;
    VynTIFFPageWriter mTIFFWriter;

    // The scan-finish wait: woken by notifyScanStateChanged and abandonScanWaits.
    std::mutex mScanWaitLock;
    std::condition_variable mScanWaitChanged;
    quint64 mScanWaitGeneration = 0;
    std::atomic<bool> mIsScanWaitAbandoned{false};
    // Page writers coming and going, for checkClosePDF.
    std::mutex mWritersLock;
    std::condition_variable mWritersChanged;

    int mAddNumIndex = -1;  // main thread: the counter last used by this output run's naming
    std::vector<PageFiles> mPageFiles;  // path-list lock

    // Main thread: the delivery under way, and the thread that works for it.
    bool mIsDelivering = false;
    std::unique_ptr<Delivery> mDelivery;
    std::thread mDeliveryThread;
    FolderLookPtr mDeliveryFolderLook;
    QString mUnansweringFolder;
    bool mIsKeepingUndelivered = false;
    bool mHasKeptUndelivered = false;
    bool mIsShowingFailure = false;
};
