// A controller stand-in for the output tests: a page list of raw page files made here,
// the flags and locks the output side uses, and a record of every main-thread request.
#pragma once

#include <PageTurnLock.h>
#include <Perform.h>
#include <VynOutputDelegate.h>
#include <VynUtilsMethod.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPainter>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

// Stands in for the controller that the output code calls: it hands out pages, the job, flags and
// locks, and keeps a list of what it was asked to do. A test fills it, runs the output code, then
// reads the records back. One mutex guards the lists and page counts, the simple flags are
// atomics, and page turns use a lock of their own. A main-thread request made elsewhere is still
// carried out, but leaves a lasting mark. The free functions after the class build raw pages, jobs
// and outputs, and keep the main event loop running while a worker or a delivery is busy.
class OutputTestDelegate : public VynOutputDelegate {
public:
    // ---- Set-up ----
    void setJob(const JobModelPtr& job) { std::lock_guard<std::mutex> g(mLock); mJob = job; }
    void addPage(const ImageInfoModelPtr& page) { std::lock_guard<std::mutex> g(mLock); mPages << page; }
    void setState(int state) { mState = state; }
    void setFinishScan(bool isFinished) { mIsFinishScan = isFinished; }
    // mPlugins is outside mLock, so fill it before another thread can ask for a plug-in.
    void setPlugin(const QString& pluginID, const VynPluginPtr& plugin) { mPlugins[pluginID] = plugin; }

    // ---- What the output side asked for ----
    QList<int> states() const { std::lock_guard<std::mutex> g(mLock); return mStates; }
    // Gives -1 until setAppStateNum() has been called; setState() changes the state but adds
    // nothing to this record.
    int lastState() const { std::lock_guard<std::mutex> g(mLock); return mStates.isEmpty() ? -1 : mStates.last(); }
    QStringList errors() const { std::lock_guard<std::mutex> g(mLock); return mErrors; }
    QList<QVariantMap> errorInfos() const { std::lock_guard<std::mutex> g(mLock); return mErrorInfos; }
    QList<int> previews() const { std::lock_guard<std::mutex> g(mLock); return mPreviews; }
    QStringList progressTexts() const { std::lock_guard<std::mutex> g(mLock); return mProgress; }
    int cancelDriverCount() const { return mCancelDriverCount; }
    int setCurrentOutputCount() const { return mSetCurrentOutputCount; }
    bool isPluginWindowShown() const { return mIsPluginWinShown; }
    // A main-thread request came on another thread.
    bool wasCalledOffMain() const { return mOffMain; }
    // The highest number of writers counted at one moment, not the number now.
    int maxWriters() const { return mMaxWriters; }
    // An index is added after its turn is granted, so this is the order of entry, not of asking.
    QList<int> pagesInLockOrder() const { std::lock_guard<std::mutex> g(mLock); return mLockOrder; }
    PageTurnLock& turnLock() { return mTurnLock; }

    // ---- VynOutputDelegate ----
    int appState() const override { return mState; }
    JobModelPtr tmpCopyJobModel_Scan() const override { std::lock_guard<std::mutex> g(mLock); return mJob; }
    ImageInfoModelPtr imgInfoAtIndex(int index) const override
    {
        std::lock_guard<std::mutex> g(mLock);
        // An index out of range gives a null page instead of failing in at().
        return index >= 0 && index < mPages.size() ? mPages.at(index) : nullptr;
    }
    int countOfImgInfoDict() const override { std::lock_guard<std::mutex> g(mLock); return int(mPages.size()); }
    // One call with two uses: a negative index stores the scan-finished flag, any other stores
    // index + 1 as the written count and ignores isFinScan. The result is true once both agree.
    // With 3 pages, (true, -1) gives false while the count is 0, and index 2 then sets the count
    // to 3 and gives true. The count is assigned, not added up, so pages must be reported in
    // rising order.
    bool isFinScanAndWritedFile(bool isFinScan, int index) override
    {
        std::lock_guard<std::mutex> g(mLock);
        if (index < 0)
            mIsFinScanLastIndex = isFinScan;
        else
            mCountWritedFile = index + 1;
        return mIsFinScanLastIndex && mPages.size() == mCountWritedFile;
    }
    void setFinScanLastIndex(bool v) { std::lock_guard<std::mutex> g(mLock); mIsFinScanLastIndex = v; }
    int countWritedFile() const { std::lock_guard<std::mutex> g(mLock); return mCountWritedFile; }
    void upReadImgFileForJobScnCount() override
    {
        const int n = ++mWriters;
        int seen = mMaxWriters.load();
        // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends as
        // soon as another thread has stored n or more: with n = 3 and seen = 2, a rival's 4 makes
        // seen 4 and nothing is written.
        while (n > seen && !mMaxWriters.compare_exchange_weak(seen, n)) {
        }
    }
    void downReadImgFileForJobScnCount() override { --mWriters; }
    int readImgFileForJobScnCount() const override { return mWriters; }
    void lockReadWriteFile(int pageIndex) override
    {
        // Wait for the turn before taking mLock. Waiting with mLock held would block the page
        // whose turn it is as soon as it asked for a page or a count, and the turn would never
        // pass on.
        mTurnLock.lock(pageIndex);
        std::lock_guard<std::mutex> g(mLock);
        mLockOrder << pageIndex;
    }
    void unlockReadWriteFile() override { mTurnLock.unlock(); }
    std::mutex& writeFilePathArrayLock() override { return mPathListLock; }
    bool isWriteFileCancel() const override { return mIsWriteFileCancel; }
    void setIsWriteFileCancel(bool v) override { mIsWriteFileCancel = v; }
    bool isErrInFinalOutput() const override { return mIsErrInFinalOutput; }
    bool isOpenPDF() const override { return mIsOpenPDF; }
    void setIsOpenPDF(bool v) override { mIsOpenPDF = v; }
    bool isFinishScan() const override { return mIsFinishScan; }

    void setAppStateNum(const QVariant& number) override
    {
        checkMain();
        std::lock_guard<std::mutex> g(mLock);
        mStates << number.toInt();
        // The new state is also what appState() returns from now on, so the output code sees its
        // own change.
        mState = number.toInt();
    }
    void setIsErrInFinalOutput(bool v) override { checkMain(); mIsErrInFinalOutput = v; }
    void cancelDriver(bool isCancel) override
    {
        checkMain();
        // Only real cancels are counted, but the hook below runs for either value.
        if (isCancel)
            ++mCancelDriverCount;
        // mLock is not held here, so the hook may call back into this object.
        if (onCancelDriver)
            onCancelDriver();
    }
    void showErrorPanel(const QString& errorKey, const QVariantMap& userInfo) override
    {
        checkMain();
        std::lock_guard<std::mutex> g(mLock);
        mErrors << errorKey;
        mErrorInfos << userInfo;
    }
    void displayOfPreview(int index, const ImageInfoModelPtr&) override
    {
        checkMain();
        std::lock_guard<std::mutex> g(mLock);
        mPreviews << index;
    }
    void setStateInfoStrForProcWinForPfm(const QVariantList& texts) override
    {
        checkMain();
        {
            // The inner block releases mLock before onProgress runs. The mutex is not recursive,
            // so a hook that reads progressTexts() would otherwise deadlock.
            std::lock_guard<std::mutex> g(mLock);
            // Only the first text is kept; an empty list still adds an empty entry, so entries
            // match calls one to one.
            mProgress << (texts.isEmpty() ? QString() : texts.first().toString());
        }
        if (onProgress)
            onProgress();
    }
    // The same number as countOfImgInfoDict(), but this one counts as a main-thread request.
    int countOfPreImageModel() const override { checkMain(); return countOfImgInfoDict(); }
    void setCurrentOutput() override { checkMain(); ++mSetCurrentOutputCount; }
    VynPluginPtr pluginObjectByID(const QString& pluginID) const override
    {
        checkMain();
        // An unknown ID gives a default-constructed pointer.
        return mPlugins.value(pluginID);
    }
    QWidget* processWindow() const override { return nullptr; }
    void setIsShowedPluginWin(bool v) override { checkMain(); mIsPluginWinShown = v; }

    // Run when the driver is told to cancel (the scan ends then, as a driver would).
    std::function<void()> onCancelDriver;
    // Run after each progress text, which the writers send after every written page.
    std::function<void()> onProgress;

private:
    // Notes a wrong thread without stopping the call, so a test can finish and then check
    // wasCalledOffMain(). Nothing resets the mark. It is const, with mOffMain mutable, because
    // const getters use it too.
    void checkMain() const
    {
        if (!perform::isMainThread())
            mOffMain = true;
    }

    mutable std::mutex mLock;
    JobModelPtr mJob;
    QList<ImageInfoModelPtr> mPages;
    std::atomic<int> mState{0};
    // Starts true, so a test that needs a running scan must call setFinishScan(false).
    std::atomic<bool> mIsFinishScan{true};
    QMap<QString, VynPluginPtr> mPlugins;
    QList<int> mStates;
    QStringList mErrors;
    QList<QVariantMap> mErrorInfos;
    QList<int> mPreviews;
    QStringList mProgress;
    QList<int> mLockOrder;
    std::atomic<int> mCancelDriverCount{0};
    std::atomic<int> mSetCurrentOutputCount{0};
    std::atomic<bool> mIsPluginWinShown{false};
    mutable std::atomic<bool> mOffMain{false};
    // Separate from mIsFinishScan: this one feeds the result of isFinScanAndWritedFile() and
    // starts false.
    bool mIsFinScanLastIndex = false;
    // One past the index last reported as written.
    int mCountWritedFile = 0;
    std::atomic<int> mWriters{0};
    std::atomic<int> mMaxWriters{0};
    PageTurnLock mTurnLock;
    std::mutex mPathListLock;
    std::atomic<bool> mIsWriteFileCancel{false};
    std::atomic<bool> mIsErrInFinalOutput{false};
    std::atomic<bool> mIsOpenPDF{false};
};

namespace outputtest {

// A test page drawn in colour: a heading, a few lines of words and a coloured block.
inline QImage drawPage(int width, int height, int number, const QStringList& words = {})
{
    QImage img(width, height, QImage::Format_RGB888);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::black);
    QFont f(QStringLiteral("DejaVu Sans"));
    // The text grows with the page but never drops below 8 pixels: a height of 2400 gives 100, a
    // height of 120 would give 5 and gets 8.
    f.setPixelSize(std::max(8, height / 24));
    p.setFont(f);
    p.drawText(QRect(width / 12, height / 12, width, height / 3), Qt::AlignLeft,
               words.isEmpty() ? QStringLiteral("Page %1").arg(number) : words.join(QLatin1Char('\n')));
    p.fillRect(QRect(width / 2, height / 2, width / 3, height / 4), QColor(200, 40, 30));
    p.fillRect(QRect(width / 12, height * 3 / 4, width / 4, height / 8), Qt::black);
    // Painting must end before the image is handed back, as the painter would otherwise still be
    // active on it.
    p.end();
    return img;
}

// The image in a raw page file's row layout: 24-bit RGB, 8-bit grey (0 black), 32-bit RGBX,
// or bilevel (1 is white, first pixel in the high bit).
inline QByteArray rawRows(const QImage& image, int bpp)
{
    const int w = image.width(), h = image.height();
    // Rows are packed with no padding, while QImage pads its own, hence the separate row
    // arithmetic. For w = 10 a row takes 30 bytes at 24 bits, 10 at 8 bits and (10 + 7) / 8 = 2 at
    // one bit.
    const int rowBytes = bpp >= 8 ? bpp / 8 * w : (w + 7) / 8;
    // The zero fill matters for bilevel rows: only white pixels set a bit, so dark pixels and the
    // spare bits at the row's end rely on it.
    QByteArray out(rowBytes * h, '\0');
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        const uchar* in = rgb.constScanLine(y);
        uchar* row = reinterpret_cast<uchar*>(out.data()) + y * rowBytes;
        for (int x = 0; x < w; ++x) {
            const uchar r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
            // Weighted grey in whole numbers. The coloured block of drawPage(), (200, 40, 30),
            // gives 8690 / 100 = 86, which is below 128 and so black in a bilevel page.
            const int grey = (r * 30 + g * 59 + b * 11) / 100;
            if (bpp == 24) {
                row[3 * x] = r; row[3 * x + 1] = g; row[3 * x + 2] = b;
            } else if (bpp == 32) {
                row[4 * x] = r; row[4 * x + 1] = g; row[4 * x + 2] = b; row[4 * x + 3] = 0;
            } else if (bpp == 8) {
                row[x] = uchar(grey);
            } else if (grey >= 128) {
                // Pixel 10 lands in byte 1 with mask 0x80 >> 2 = 0x20.
                row[x / 8] |= uchar(0x80 >> (x % 8));
            }
        }
    }
    return out;
}

// A page record over a raw page file written at folder/tmpImg_<n>.
inline std::shared_ptr<ImageInfoModel> makeRawPage(const QString& folder, int n, const QImage& image, int bpp,
                                                   float dpi = 300.0f, const QByteArray* override = nullptr)
{
    const QString path = folder + QStringLiteral("/tmpImg_") + QString::number(n);
    QFile f(path);
    // The override replaces only the bytes on disk; size and depth in the record still come from
    // image and bpp, so a test can make a file that disagrees with its record.
    if (f.open(QIODevice::WriteOnly))
        f.write(override ? *override : rawRows(image, bpp));
    f.close();
    auto page = std::make_shared<ImageInfoModel>();
    page->setImgInfo_TmpImagePath(path);
    page->setImgInfo_bpp(bpp);
    page->setImgInfo_Width(image.width());
    page->setImgInfo_Height(image.height());
    page->setImgInfo_XRes(dpi);
    page->setImgInfo_YRes(dpi);
    return page;
}

// A job with the given outputs, none editing pages or continuing.
inline JobModelPtr makeJob(const QList<OutputModelPtr>& outputs)
{
    auto job = std::make_shared<JobModel>();
    job->setIsImageProcess(false);
    job->setIsContinueScan(false);
    job->setJobOutputModel_List(outputs);
    job->setOutputIndex(0);
    return job;
}

// Callers vary the format and name here and set the rest on the returned object. Date and time
// stay off, so names do not depend on when a test runs.
inline OutputModelPtr makeOutput(qint32 format, const QString& freeName = QStringLiteral("Doc"))
{
    auto o = std::make_shared<OutputModel>();
    o->setFileFormatType(format);
    o->setFreeFileName(freeName);
    o->setIsUseFNSetting(true);
    o->setIsAddDateTime(false);
    o->setIsAddNumber(true);
    o->setDigitType(2);
    o->setStartNum(1);
    o->setIsAddOCR(false);
    o->setSaveType(OutputModel::FileSave_Custom);
    return o;
}

}  // namespace outputtest

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <thread>

namespace outputtest {

// Runs fn on a worker thread while this (main) thread serves the steps it waits for.
inline void runOnWorker(const std::function<void()>& fn)
{
    std::atomic<bool> done{false};
    // Capturing by reference is sound because the join below comes before done and fn go out of
    // scope. An exception leaving fn would end the whole program, as nothing catches it on this
    // thread.
    std::thread worker([&] {
        fn();
        done = true;
    });
    // qWait() handles events, so work that fn posts to this thread gets done. Joining straight
    // away would deadlock if fn waits for such work.
    while (!done.load())
        QTest::qWait(2);
    worker.join();
}

// A delivery as state 202 starts it, waited for until it has reported its state while this
// (main) thread serves the step that goes on once its files are on disk.
template <class OutputCntlr>
inline bool deliver(OutputCntlr& cntlr, int timeoutMs = 60000)
{
    cntlr.maybeSendFileToPlugin();
    // False means the time ran out with the delivery still going, so cntlr must stay alive after
    // that.
    return QTest::qWaitFor([&] { return !cntlr.isDelivering(); }, timeoutMs);
}

// An outside program's standard output; the exit code by reference.
inline QString runTool(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    // A crashed program gives -1, since its own code means nothing then.
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Error text follows all the standard output, whatever order the program wrote them in.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// The files of a folder, hidden ones included.
inline QStringList filesIn(const QString& folder)
{
    // Bare names sorted by name, without sub-folders, so a test can compare them with a fixed
    // list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace outputtest
