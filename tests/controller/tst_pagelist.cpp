// The scanned-page list across threads, the finish bookkeeping, the writer count, the
// page-order lock of the writers and the cancel relay.
#include "TestCntlr.h"

#include "PageTurnLock.h"
#include "Perform.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The flag decides what the controller does with an arriving page: true has it shown through
// displayOfPreview, false starts a writer thread for it. One default input and one default output
// keep both lists non-empty, so tests can take the first output directly.
JobModelPtr makeJob(bool isImageProcess)
{
    auto job = std::make_shared<JobModel>();
    job->setIsImageProcess(isImageProcess);
    job->setJobInputModel_List({std::make_shared<InputModel>()});
    job->setJobOutputModel_List({std::make_shared<OutputModel>()});
    return job;
}

// QFile creates the file but not its folder, so callers fetch the folder from
// createAndTmpImgFolderPath first. The path is set on the page even if the file can't be opened.
// The file's destructor closes it, so the content is on disk by the time the page is returned.
std::shared_ptr<ImageInfoModel> pageWithFile(const QString& path)
{
    auto page = std::make_shared<ImageInfoModel>();
    page->setImgInfo_TmpImagePath(path);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("rows");
    return page;
}

// Holds the writers' lock for a scope.
class Turn {
public:
    // Blocks in the constructor until the page's turn comes. The destructor ends the turn on each
    // way out of the scope, since later pages wait for that unlock.
    Turn(PageTurnLock& lock, int pageIndex) : mLock(lock) { mLock.lock(pageIndex); }
    ~Turn() { mLock.unlock(); }
    // A copy would unlock a second time for a single lock, so copying is ruled out.
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    // Held by reference: the lock must outlive the Turn, and the tests declare it before the
    // threads that use it.
    PageTurnLock& mLock;
};

// Runs the main loop until every thread has finished, then joins them.
void joinPumping(std::vector<std::thread>& threads, std::atomic<int>& done)
{
    // The waiting macro keeps processing events, so calls the threads hand to the main thread can
    // run. Joining straight away would block that thread and leave such calls undone. Each thread
    // has to add one to done, as its last step, for the count to reach threads.size().
    QTRY_COMPARE_WITH_TIMEOUT(done.load(), int(threads.size()), 60000);
    // A thread may still be returning after its last increment, and a std::thread must be joined
    // before it is destroyed.
    for (std::thread& t : threads)
        t.join();
}

}  // namespace

class TestPageList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useTestBundle(); }

    // Qt Test runs this before each test function and again for each data row, and skips the
    // function if the check fails. The rows reuse names such as tmpImg_0, so a folder carried over
    // from one row would upset the file checks of the next.
    void init() { QVERIFY(VynUtilsMethod::createTmpFolder()); }

    void cleanup()
    {
        VynUtilsMethod::removeTmpFolder();
    }

    void withoutAListThereAreNoPages()
    {
        TestCntlr c;
        QCOMPARE(c.countOfImgInfoDict(), 0);
        QVERIFY(!c.imgInfoAtIndex(0));
        QVERIFY(!c.imageInfoLock());
        // initImgInfoArray has not been called, so the page has nowhere to go: the add is ignored
        // and does not create a list.
        c.addImgInfo(std::make_shared<ImageInfoModel>());
        QCOMPARE(c.countOfImgInfoDict(), 0);

        // Dropping a list that does not exist clears nothing.
        c.setPreImageModel_List({std::make_shared<PanelModel>()});
        // The thumbnail and index 0 are there to be lost: a release that cleared them anyway would
        // give size 0 and index -1 below.
        c.setPreDisplayIndex(0);
        // Empties the log so that the last check sees only what the release itself calls.
        c.clearLog();
        c.releaseImgInfoArray(true);
        QCOMPARE(c.preImageModel_List().size(), 1);
        QCOMPARE(c.preDisplayIndex(), 0);
        QVERIFY(c.calls().isEmpty());
    }

    void lookUpsStopAtTheCount()
    {
        TestCntlr c;
        c.setTmpCopyJobModel_Scan(makeJob(true));
        c.initImgInfoArray();
        const QString dir = VynUtilsMethod::createAndTmpImgFolderPath();
        auto p0 = pageWithFile(dir + "/tmpImg_0");
        auto p1 = pageWithFile(dir + "/tmpImg_1");
        c.addImgInfo(p0);
        c.addImgInfo(p1);
        // A null page is turned away, so the count stays at 2 and index 2 is already past the end.
        c.addImgInfo(nullptr);
        QCOMPARE(c.countOfImgInfoDict(), 2);
        QCOMPARE(c.imgInfoAtIndex(0), p0);
        QCOMPARE(c.imgInfoAtIndex(1), p1);
        QVERIFY(!c.imgInfoAtIndex(2));
        QVERIFY(!c.imgInfoAtIndex(-1));
        // A page-editing job shows each page instead of writing it.
        QCOMPARE(c.calls().filter("displayOfPreview"), (QStringList{"displayOfPreview 0", "displayOfPreview 1"}));
        // With page editing on, no writer thread is started for either page.
        QCOMPARE(c.pageWriters.load(), 0);
    }

    void releasingDropsThePagesForEveryHolder()
    {
        TestCntlr c;
        c.loadedPlugins << "P.plugin";
        // The key is the plugin ID and GUID joined by a slash, matching the output set up below.
        c.pluginSettings << "P.plugin/a";
        JobModelPtr job = makeJob(true);
        job->jobOutputModel_List()[0]->setPluginID("P.plugin");
        job->jobOutputModel_List()[0]->setPluginGUID("a");
        c.setTmpCopyJobModel_Scan(job);
        QCOMPARE(c.pluginSettings.size(), 2);  // the working copy has settings of its own
        c.initImgInfoArray();
        c.addImgInfo(std::make_shared<ImageInfoModel>());
        c.setPreImageModel_List({std::make_shared<PanelModel>()});
        c.setPreDisplayIndex(0);
        // A second holder, as a worker thread might be. The shared pointer keeps the list alive
        // after the controller drops it, so the release has to empty and flag the list itself and
        // not just let go of its pointer.
        const std::shared_ptr<AppMainCntlr::ImageInfoList> held = c.imageInfoList();
        c.clearLog();

        c.releaseImgInfoArray(true);
        QVERIFY(!c.imageInfoList());
        QCOMPARE(c.countOfImgInfoDict(), 0);
        {
            // Flag and pages are read under the list's own lock, the one its holders share.
            std::lock_guard<std::mutex> g(held->lock);
            QVERIFY(held->isReleased);
            QVERIFY(held->models.isEmpty());
        }
        QVERIFY(c.calls().contains("releaseWriteFiles(delete,all)"));
        QVERIFY(!c.tmpCopyJobModel_Scan());
        // Only the working copy's settings go; the entry that was there before the copy was made
        // stays.
        QCOMPARE(c.pluginSettings, QStringList{"P.plugin/a"});
        QVERIFY(c.preImageModel_List().isEmpty());
        QCOMPARE(c.preDisplayIndex(), -1);

        // A new scan makes a new list.
        c.initImgInfoArray();
        // Because held still keeps the old list alive, its address can't be reused, and the
        // inequality proves a new object.
        QVERIFY(c.imageInfoList() && c.imageInfoList() != held);
        QVERIFY(c.calls().contains("initWriteFiles(all)"));
    }

    void removingPagesAfterAWriteError_data()
    {
        QTest::addColumn<bool>("isWriteFileCancel");
        QTest::addColumn<int>("keepUpTo");
        QTest::addColumn<int>("pagesLeft");
        // The index is the last page kept, so a cancelled job keeps keepUpTo + 1 pages: 2 leaves
        // pages 0, 1 and 2, and 4 leaves all five. Without a cancel, or with a negative index, the
        // five pages stay.
        QTest::newRow("cancelled keeps 0 to 2") << true << 2 << 3;
        QTest::newRow("cancelled keeps 0 to 4") << true << 4 << 5;
        QTest::newRow("not cancelled keeps all") << false << 2 << 5;
        QTest::newRow("negative is ignored") << true << -1 << 5;
    }

    void removingPagesAfterAWriteError()
    {
        QFETCH(bool, isWriteFileCancel);
        QFETCH(int, keepUpTo);
        QFETCH(int, pagesLeft);
        TestCntlr c;
        c.setTmpCopyJobModel_Scan(makeJob(true));
        c.initImgInfoArray();
        const QString dir = VynUtilsMethod::createAndTmpImgFolderPath();
        QList<PanelModelPtr> thumbs;
        for (int i = 0; i < 5; ++i) {
            c.addImgInfo(pageWithFile(dir + QStringLiteral("/tmpImg_%1").arg(i)));
            thumbs << std::make_shared<PanelModel>();
        }
        c.setPreImageModel_List(thumbs);
        // Called just for the file; the returned page is dropped, so nothing in the list refers to
        // it.
        pageWithFile(dir + "/tmpImg_99");   // no page uses it
        pageWithFile(dir + "/keep.dat");     // not a page file
        c.setIsWriteFileCancel(isWriteFileCancel);

        c.removeImgInfoByIndexOver(keepUpTo);
        QCOMPARE(c.countOfImgInfoDict(), pagesLeft);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(QFile::exists(dir + QStringLiteral("/tmpImg_%1").arg(i)), i < pagesLeft);
        // The sweep of unused page files runs for any index from 0 up, even when the job was not
        // cancelled and no page is removed. At -1 the call does nothing, so the stray file
        // survives.
        QCOMPARE(QFile::exists(dir + "/tmpImg_99"), keepUpTo < 0);
        QVERIFY(QFile::exists(dir + "/keep.dat"));
        if (keepUpTo >= 0)
            QCOMPARE(c.preImageModel_List().size(), pagesLeft);
        c.releaseImgInfoArray(false);
    }

    void removingFromAWorkerShortensTheThumbnailsOnTheMainThread()
    {
        TestCntlr c;
        c.setTmpCopyJobModel_Scan(makeJob(true));
        c.initImgInfoArray();
        for (int i = 0; i < 4; ++i)
            c.addImgInfo(std::make_shared<ImageInfoModel>());
        c.setPreImageModel_List({std::make_shared<PanelModel>(), std::make_shared<PanelModel>(),
                                 std::make_shared<PanelModel>(), std::make_shared<PanelModel>()});
        c.setIsWriteFileCancel(true);
        // Joined without turning the main loop, so anything the worker posted there is still
        // pending when the next two checks run. The page list is already cut to one page while the
        // thumbnails still number four.
        std::thread([&] { c.removeImgInfoByIndexOver(0); }).join();
        QCOMPARE(c.countOfImgInfoDict(), 1);
        QCOMPARE(c.preImageModel_List().size(), 4);  // not touched off the main thread
        // The waiting compare processes events, and that is when the posted shortening takes
        // effect.
        QTRY_COMPARE(c.preImageModel_List().size(), 1);
        c.releaseImgInfoArray(false);
    }

    void aShownPageKeepsOneThumbnailAtTheCellSize_data()
    {
        QTest::addColumn<QImage>("thumbnail");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<QSize>("kept");
        QImage bilevel(2480, 3508, QImage::Format_Mono);
        // Bit 0 is black and 1 is white, so the fill below gives a blank white page.
        bilevel.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        bilevel.fill(1);
        QImage colour(2480, 3508, QImage::Format_RGB888);
        colour.fill(Qt::blue);
        QImage bound(212, 300, QImage::Format_RGB888);
        bound.fill(Qt::blue);
        QImage small(100, 140, QImage::Format_RGB888);
        small.fill(Qt::blue);
        // Whoever made the thumbnail, the page keeps one image at the thumbnail cell's size.
        QTest::newRow("whole black and white page") << bilevel << 1 << QSize(106, 150);
        // The sizes come from fitting the height to 150 with the proportions kept: 2480 * 150 /
        // 3508 is about 106. The 212 x 300 image simply halves to 106 x 150, and the 100 x 140 one
        // already fits and is not enlarged.
        QTest::newRow("whole colour page") << colour << 24 << QSize(106, 150);
        QTest::newRow("the transfer's thumbnail") << bound << 24 << QSize(106, 150);
        QTest::newRow("a thumbnail within the cell stays") << small << 24 << QSize(100, 140);
    }

    void aShownPageKeepsOneThumbnailAtTheCellSize()
    {
        QFETCH(QImage, thumbnail);
        QFETCH(int, bpp);
        QFETCH(QSize, kept);
        TestCntlr c;
        auto page = std::make_shared<ImageInfoModel>();
        page->setImgInfo_bpp(bpp);
        page->setImgInfo_PreThumbImage(thumbnail);
        // The controller's own page display, not the stand-in that only notes the call.
        c.AppMainCntlr::displayOfPreview(0, page);
        QCOMPARE(c.preImageModel_List().size(), 1);
        const QImage image = c.preImageModel_List().first()->dispImage();
        QCOMPARE(image.size(), kept);
        // Allows three bytes a pixel plus up to three bytes of row padding: for 106 x 150 that is
        // 321 * 150 = 48150 bytes. Four bytes a pixel would take 63600 and fail, as would an image
        // that still held the whole page.
        QVERIFY2(image.sizeInBytes() <= qint64(kept.width() * 3 + 3) * kept.height(),
                 qPrintable(QString::number(image.sizeInBytes())));
        // The page must give up its own image once the list has the small one, or each shown page
        // would keep both in memory.
        QVERIFY(page->imgInfo_PreThumbImage().isNull());
    }

    void finishBookkeeping()
    {
        TestCntlr c;
        c.setTmpCopyJobModel_Scan(makeJob(true));
        c.initImgInfoArray();
        // The first argument says the scan has ended, the second names the page just written, with
        // -1 for none. Zero written out of zero pages counts as finished.
        QVERIFY(c.isFinScanAndWritedFile(true, -1));  // empty list, nothing written

        // The call above left the end of the scan recorded, which would make the next steps start
        // from the wrong state.
        c.clearIsFinScanAndWritedFile();
        for (int i = 0; i < 3; ++i)
            c.addImgInfo(std::make_shared<ImageInfoModel>());
        QVERIFY(!c.isFinScanAndWritedFile(false, 0));
        QVERIFY(!c.isFinScanAndWritedFile(false, 1));
        QVERIFY(!c.isFinScanAndWritedFile(true, -1));  // two of three written
        // False here does not undo the end reported one call earlier. That end is remembered, so
        // the third page written out of three completes the job.
        QVERIFY(c.isFinScanAndWritedFile(false, 2));   // the last writer finishes after the end
        QCOMPARE(c.countWritedFile(), 3);

        // Clears the end mark alone and leaves the three written pages counted;
        // clearIsFinScanAndWritedFile further down resets both.
        c.clearIsFinScan();
        QVERIFY(!c.isFinScanLastIndex());
        QCOMPARE(c.countWritedFile(), 3);
        c.clearIsFinScanAndWritedFile();
        QCOMPARE(c.countWritedFile(), 0);
        c.releaseImgInfoArray(false);
    }

    // Transfer threads append through the main thread while writers take the finish lock
    // and then the page-list lock, and readers look pages up: nothing is lost, nothing
    // deadlocks, and each page gets its own writer thread.
    void pagesFromSeveralThreads()
    {
        // Four producers post 50 pages each, 200 in all, while three readers run beside them. The
        // adding itself happens on the main thread, inside the waits below.
        TestCntlr c;
        c.setTmpCopyJobModel_Scan(makeJob(false));
        c.initImgInfoArray();
        constexpr int kProducers = 4, kPagesEach = 50, kReaders = 3;
        std::atomic<int> done{0};
        std::atomic<bool> producing{true};
        std::atomic<int> producersLeft{kProducers};
        std::atomic<bool> missing{false};
        std::vector<std::thread> threads;
        for (int p = 0; p < kProducers; ++p) {
            threads.emplace_back([&, p] {
                for (int i = 0; i < kPagesEach; ++i) {
                    auto page = std::make_shared<ImageInfoModel>();
                    // A distinct tag for each page: i stays below 50, so producer 3's last page is
                    // 3049 and no two producers overlap.
                    page->setImgInfo_Width(p * 1000 + i);
                    // The page is captured by value, so it lives until the posted call runs, which
                    // may be after this thread has ended.
                    perform::onMainThread([&c, page] { c.addImgInfo(page); }, false);
                }
                // Only the producer that brings the count to zero stops the readers, so they keep
                // running until the last page has been posted.
                if (--producersLeft == 0)
                    producing = false;
                ++done;
            });
        }
        for (int r = 0; r < kReaders; ++r) {
            threads.emplace_back([&, r] {
                int i = 0;
                while (producing.load()) {
                    const int n = c.countOfImgInfoDict();
                    // The index is kept below the count just read, and the list only grows during
                    // this loop, so a null result means a look-up went wrong.
                    if (n > 0 && !c.imgInfoAtIndex((i++ * 7 + r) % n))
                        missing = true;
                    // False and -1 report nothing new, so the call changes no bookkeeping and is
                    // made for the two locks it takes.
                    c.isFinScanAndWritedFile(false, -1);  // finish lock, then page-list lock
                    c.removeDisusedTmpFile();
                }
                ++done;
            });
        }
        joinPumping(threads, done);
        QVERIFY(!missing);
        // Posted adds may still be queued when the producers have ended, hence a compare that
        // waits.
        QTRY_COMPARE(c.countOfImgInfoDict(), kProducers * kPagesEach);
        // A page that was lost or stored twice would leave fewer than 200 different widths.
        QSet<int> seen;
        for (const auto& page : c.imageInfoModel_List())
            seen.insert(page->imgInfo_Width());
        QCOMPARE(seen.size(), kProducers * kPagesEach);
        QTRY_COMPARE(c.pageWriters.load(), kProducers * kPagesEach);
        // The next index reaches 200 only after pages 0 to 199 have all had their turn, so the
        // list is not released under a writer still waiting.
        QTRY_COMPARE(c.readWriteFileLock().nextPageIndex(), kProducers * kPagesEach);
        c.releaseImgInfoArray(false);
    }

    void writerCountIsAtomic()
    {
        TestCntlr c;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 10000; ++i) {
                    // Two up and one down add one per pass, so 8 threads of 10000 passes end at
                    // 80000. A lost update in either direction would shift the total.
                    c.upReadImgFileForJobScnCount();
                    c.upReadImgFileForJobScnCount();
                    c.downReadImgFileForJobScnCount();
                }
            });
        // These threads need nothing from the main thread, so a plain join is enough.
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(c.readImgFileForJobScnCount(), 80000);
        c.resetReadImgFileForJobScnCount();
        QCOMPARE(c.readImgFileForJobScnCount(), 0);
    }

    void writersTakeTheirTurnInPageOrder()
    {
        PageTurnLock lock;
        std::mutex orderLock;
        std::vector<int> order;
        std::atomic<int> inside{0};
        std::atomic<bool> overlap{false};
        std::vector<std::thread> writers;
        // Started last page first: they still write first page first, one at a time.
        for (int page = 5; page >= 0; --page) {
            writers.emplace_back([&, page] {
                Turn turn(lock, page);
                // The count can pass 1 only if two writers are inside the lock together.
                if (++inside > 1)
                    overlap = true;
                {
                    // The vector has a mutex of its own, so that a failure of the turn lock shows
                    // up as a wrong order and not as a data race in the test.
                    std::lock_guard<std::mutex> g(orderLock);
                    order.push_back(page);
                }
                // Keeps each writer inside long enough for a second one to be caught there.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // Must come before turn is destroyed at the end of the scope, or the next writer
                // could enter while this one is still counted.
                --inside;
            });
        }
        for (std::thread& t : writers)
            t.join();
        QVERIFY(!overlap);
        QCOMPARE(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(lock.nextPageIndex(), 6);
    }

    void aPageWithoutAWriterDoesNotHoldTheOthers()
    {
        PageTurnLock lock;
        std::atomic<bool> wrote2{false};
        std::thread writer([&] {
            // Page 2 needs both 0 and 1 out of the way, and at this point neither is.
            Turn turn(lock, 2);
            wrote2 = true;
        });
        lock.skip(1);  // ahead of its turn: remembered
        // Gives the writer time to go through wrongly; page 0 is still outstanding, so the skip
        // alone must not release it.
        QTest::qWait(20);
        QVERIFY(!wrote2);
        lock.lock(0);
        lock.unlock();  // 0 done, 1 skipped: 2 may go
        writer.join();
        QVERIFY(wrote2);
        QCOMPARE(lock.nextPageIndex(), 3);
        // A page written again (an index already past) only waits for the holder.
        std::atomic<bool> rewritten{false};
        std::thread again([&] {
            Turn turn(lock, 0);
            rewritten = true;
        });
        again.join();
        QVERIFY(rewritten);
        // Taking the turn for page 0 again leaves the next index at 3, so a rewrite neither sets
        // the order back nor moves it on.
        QCOMPARE(lock.nextPageIndex(), 3);
    }

    void cancelRelay_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("sentToDS");
        QTest::addColumn<bool>("relayed");
        // In state 100 the answer depends on whether the source was told. States 102 and 104 relay
        // without it, while 0 and 200 do not relay even with it.
        QTest::newRow("100 before the source was told") << 100 << false << false;
        QTest::newRow("100 after the source was told") << 100 << true << true;
        QTest::newRow("101 after the source was told") << 101 << true << true;
        QTest::newRow("102") << 102 << false << true;
        QTest::newRow("104") << 104 << false << true;
        QTest::newRow("main screen") << 0 << true << false;
        QTest::newRow("output run") << 200 << true << false;
    }

    void cancelRelay()
    {
        QFETCH(int, state);
        QFETCH(bool, sentToDS);
        QFETCH(bool, relayed);
        TestCntlr c;
        c.setTmpCopyJobModel_Scan(makeJob(true));
        // States 101 to 104 are entered by way of 100, as a running scan would; the others are set
        // directly.
        if (state >= 101 && state <= 104)
            c.setAppState(100);
        c.setAppState(state);
        c.sentCancelToDS = sentToDS;
        // The flag has to be false for a cancel to pass. A relayed cancel sets it to true, which
        // is what the last check reads.
        c.setIsInvalidScanCancelOnMain(false);
        c.scanCancelOnMainFromDeviveCntlr();
        // A relayed cancel shows in three places together: one driver call, the write cancel and
        // the closed relay. One that is not relayed leaves all three untouched.
        QCOMPARE(c.cancelDriverCalls.load(), relayed ? 1 : 0);
        QCOMPARE(c.isWriteFileCancel(), relayed);
        QCOMPARE(c.isInvalidScanCancelOnMain(), relayed);
    }

    void aCancelFromTwoThreadsArrivesOnce()
    {
        TestCntlr c;
        c.setAppState(100);
        c.setAppState(102);
        c.setIsInvalidScanCancelOnMain(false);
        for (int round = 0; round < 2; ++round) {
            std::atomic<int> ready{0};
            std::atomic<int> done{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 2; ++t)
                threads.emplace_back([&] {
                    ++ready;
                    // Both threads spin here until the other has arrived, so that their cancels
                    // come as close together as possible.
                    while (ready.load() < 2) {
                    }
                    c.scanCancelOnMainFromDeviveCntlr();
                    ++done;
                });
            // The cancel is delivered on the main thread, so its loop has to turn while the two
            // threads finish.
            joinPumping(threads, done);
            // The counter runs on across rounds: 1 after the first, 2 after the second. Two
            // cancels getting through in one round would put it ahead.
            QCOMPARE(c.cancelDriverCalls.load(), round + 1);
            QVERIFY(c.cancelDriverOnMainThread);
            QVERIFY(c.isWriteFileCancel());
            // The device controller re-arms the relay when it opens the source again.
            c.setIsInvalidScanCancelOnMain(false);
            // Cleared so that the next round's check can't pass on the value left by this one.
            c.setIsWriteFileCancel(false);
        }
    }
};

// Supplies the application object whose event loop the waiting macros turn. The class is declared
// in a .cpp file, so its moc output has to be included here, after the declaration.
QTEST_MAIN(TestPageList)
#include "tst_pagelist.moc"
