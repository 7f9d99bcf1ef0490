// The page transfer and the read-back against a data source that misbehaves on purpose:
// malformed blocks, short pages, bad buffer sizes and layouts, a failing end of transfer,
// a full disk, an uncreatable page file, failing or mistyped capability reads, callbacks
// from inside the application's own request, and no matching data source at all.

#include "Bundle.h"
#include "FakeDeviceDelegate.h"
#include "ImageInfoModel.h"
#include "InputModel.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "ScanTestSupport.h"
#include "SourceManager.h"
#include "TwainContainer.h"
#include "VynDeviceCntlr.h"
#include "VynUtilsMethod.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

// The page number, row and byte column each shift the value by a different step, wrapped to one
// byte, so pages in the wrong order or shifted rows show up in a comparison. Page 1, row 2, column
// 5 gives 53 + 14 + 15 = 82. The source has to send the same formula, or pagesAsSent fails.
unsigned char patternByte(int page, int row, int column)
{
    return static_cast<unsigned char>((page * 53 + row * 7 + column * 3) & 0xFF);
}

// Builds the raw rows a page file must hold, back to back with no header. The column counts bytes,
// not pixels: 333 pixels make 999 bytes a row in 24-bit colour and 42 in bilevel, where the unused
// bits of the last byte carry the pattern too.
QByteArray expectedPage(int page, int width, int height, int bpp)
{
    const int bpr = int(VynDeviceCntlr::bytesPerRow(width, bpp));
    QByteArray out(bpr * height, '\0');
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < bpr; ++c)
            out[r * bpr + c] = char(patternByte(page, r, c));
    return out;
}

// A file that cannot be opened reads as empty, so a comparison with a real page fails instead of
// stopping the test.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QVariantMap dictOf(const InputModel& m)
{
    QVariantMap d;
    m.saveInputModel(&d);
    return d;
}

}  // namespace

class tst_ScanFaults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pagesAsSent_data();
    void pagesAsSent();
    void failedPages_data();
    void failedPages();
    void fullDiskFailsThePage();
    void uncreatablePageFile();
    void readBackAfterDialog_data();
    void readBackAfterDialog();
    void noMatchingDataSource_data();
    void noMatchingDataSource();

private:
    // A failed QVERIFY returns only from this helper: the test is marked as failed, but its
    // remaining lines still run. The path has to be set first, which init does before its own
    // call.
    void configure(const QJsonObject& o) { QVERIFY(scantest::writeJson(mConfig, o)); }
    // An empty folder removes the variable instead of setting it to nothing. The environment
    // belongs to the whole process, so a folder chosen by one test stays until init sets the
    // faulty sources again.
    void useSourceFolder(const QString& folder)
    {
        if (folder.isEmpty())
            qunsetenv(VYN_TWAIN_SOURCES_ENV);
        else
            qputenv(VYN_TWAIN_SOURCES_ENV, folder.toLocal8Bit());
    }
    bool scanEnded() { return scantest::waitForScanEnd(*mDelegate, mDevice, 15000); }
    void checkNoStrayPageFiles();

    std::unique_ptr<QTemporaryDir> mDir;
    QString mConfig;
    // Not owned: the shared instance is fetched in init and ended in cleanup, so the pointer is
    // valid only between the two.
    VynDeviceCntlr* mDevice = nullptr;
    // Owned here, while the controller is given only the raw pointer. It therefore has to be
    // detached from the controller before it is destroyed.
    std::unique_ptr<FakeDeviceDelegate> mDelegate;
};

// Runs before each test row. The bundle, the source folder and the configuration path are all in
// place before the shared controller is fetched, so it cannot start with the settings of the
// previous test.
void tst_ScanFaults::init()
{
    mDir = std::make_unique<QTemporaryDir>();
    QVERIFY(mDir->isValid());
    // A bundle whose scanner is the faulty source; the other test source is listed before
    // it and must be passed over.
    const QString bundle = mDir->filePath(QStringLiteral("Faulty.app"));
    QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents")));
    const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.vynalis.tests.faulty")},
                           {QStringLiteral("QVDeviceName"), QStringLiteral("Faulty")},
                           {QStringLiteral("QVDSManufacturer"), QStringLiteral("Vynalis Tests")},
                           {QStringLiteral("QVDSProductFamily"), QStringLiteral("Faulty")},
                           {QStringLiteral("QVDSProductName"), QStringLiteral("Faulty Scanner")}};
    QVERIFY(plist::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), info));
    Bundle::setMainBundlePath(bundle);
    useSourceFolder(QStringLiteral(VYN_TEST_FAULTY_SOURCES));
    mConfig = mDir->filePath(QStringLiteral("faulty.json"));
    qputenv("FAULTY_SOURCE_CONFIG", mConfig.toLocal8Bit());
    // Each test starts from an empty configuration, so the source uses its defaults until the test
    // writes its own. The variable above names only the path; the contents may change up to the
    // call of openDS.
    configure({});
    QVERIFY(VynUtilsMethod::createTmpFolder());
    mDevice = VynDeviceCntlr::sharedDeviceCntlr();
    mDelegate = std::make_unique<FakeDeviceDelegate>(mDevice);
    mDevice->setDelegate(mDelegate.get());
}

void tst_ScanFaults::cleanup()
{
    // Settling comes first, while the delegate is still attached and can take late calls. The
    // controller is then ended before the page folder and the temporary bundle are removed.
    scantest::settle(50);
    mDevice->setDelegate(nullptr);
    VynDeviceCntlr::terminateDeviceCntlr();
    mDelegate.reset();
    VynUtilsMethod::removeTmpFolder();
    mDir.reset();
}

// The list comparison also checks the order, so the files in the page folder must match the
// delivered pages one for one. With no page delivered the folder has to be empty, which shows that
// a half-written page was removed.
void tst_ScanFaults::checkNoStrayPageFiles()
{
    QStringList recorded;
    for (const auto& p : mDelegate->pages())
        recorded << QFileInfo(p->imgInfo_TmpImagePath()).fileName();
    QCOMPARE(scantest::tmpImgFiles(), recorded);
}

void tst_ScanFaults::pagesAsSent_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("xferReadyOnCaller");
    // This is the format of the preview image, not of the page file. QImage has no packed 48-bit
    // format, so 16-bit colour is expected with a fourth, unused channel.
    QTest::addColumn<int>("format");

    QTest::newRow("colour") << 24 << false << int(QImage::Format_RGB888);
    QTest::newRow("grey, ready from inside the enable") << 8 << true << int(QImage::Format_Grayscale8);
    QTest::newRow("bilevel") << 1 << false << int(QImage::Format_Mono);
    QTest::newRow("16-bit grey") << 16 << false << int(QImage::Format_Grayscale16);
    QTest::newRow("16-bit colour") << 48 << true << int(QImage::Format_RGBX64);
}

void tst_ScanFaults::pagesAsSent()
{
    QFETCH(int, bpp);
    QFETCH(bool, xferReadyOnCaller);
    QFETCH(int, format);
    const int width = 333;
    const int height = 250;
    // The sizes avoid even divisions: 250 rows in blocks of 37 make six full blocks and a last one
    // of 28, and 333 pixels do not fill whole bytes in bilevel.
    configure({{"pages", 3}, {"width", width}, {"height", height}, {"bpp", bpp}, {"block_rows", 37},
               {"xferready_on_caller", xferReadyOnCaller}});

    QVERIFY(mDevice->openDS(std::make_shared<InputModel>(), false, true));
    // Confirms that the search went past the other source in the folder and opened the one named
    // in Info.plist.
    QCOMPARE(twain::stringOf(mDevice->twHandler()->dsIdentity().ProductName), QByteArray("Faulty Scanner"));
    QVERIFY(scanEnded());
    scantest::settle();

    QCOMPARE(mDelegate->errors, QStringList());
    // 103 is the state after a complete scan; the failing tests below expect 104 instead.
    QCOMPARE(mDelegate->appState(), 103);
    QCOMPARE(mDelegate->offMainThreadCalls.load(), 0);
    const auto pages = mDelegate->pages();
    QCOMPARE(int(pages.size()), 3);
    for (int i = 0; i < 3; ++i) {
        const auto& p = pages[std::size_t(i)];
        // The source counts its pages from 1, the list from 0.
        QVERIFY(fileBytes(p->imgInfo_TmpImagePath()) == expectedPage(i + 1, width, height, bpp));
        QCOMPARE(p->imgInfo_bpp(), bpp);
        // The two resolutions differ, so swapped axes would be noticed. 300.5 has an exact FIX32
        // form, Whole 300 and Frac 32768, and loses nothing on the way.
        QCOMPARE(p->imgInfo_XRes(), 300.5f);
        QCOMPARE(p->imgInfo_YRes(), 300.0f);
        const QImage thumb = p->imgInfo_PreThumbImage();
        qint32 tw = width;
        qint32 th = height;
        // The size is changed in place. At 333 x 250 the page fits either bound and is not
        // enlarged, so the preview keeps the page's own size in every row.
        VynDeviceCntlr::sizeForPreImg(&tw, &th, bpp == 1 ? QSizeF(600, 800) : QSizeF(400, 300));
        QCOMPARE(thumb.size(), QSize(tw, th));
        QCOMPARE(int(thumb.format()), format);
    }
    checkNoStrayPageFiles();
}

void tst_ScanFaults::failedPages_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<int>("pages");

    // The fault strikes the second of three pages. One delivered page therefore means that the
    // good page before it was kept, the faulty one dropped and the third not fetched.
    const auto at2 = [](const char* fault) {
        return QJsonObject{{"pages", 3}, {"fault", fault}, {"fault_at_page", 2}};
    };
    QTest::newRow("block longer than the buffer") << at2("overlong_block") << 1;
    QTest::newRow("block rows of another size") << at2("bad_row_bytes") << 1;
    QTest::newRow("rows beyond the page") << at2("extra_rows") << 1;
    QTest::newRow("page ended before its last row") << at2("short_page") << 1;
    QTest::newRow("buffer smaller than a row") << at2("tiny_maxbuf") << 1;
    QTest::newRow("buffer beyond belief") << at2("huge_maxbuf") << 1;
    QTest::newRow("layout the system cannot read") << at2("bad_layout") << 1;
    QTest::newRow("page without width") << at2("zero_width") << 1;
    // Here the failure is on page 1, yet one page is expected: its image data had arrived in full
    // before the end of transfer was refused.
    QTest::newRow("end of transfer fails") << QJsonObject{{"pages", 3}, {"endxfer_fail_at_page", 1}} << 1;
}

void tst_ScanFaults::failedPages()
{
    QFETCH(QJsonObject, config);
    QFETCH(int, pages);
    configure(config);

    QVERIFY(mDevice->openDS(std::make_shared<InputModel>(), false, true));
    QVERIFY(scanEnded());
    scantest::settle();

    QCOMPARE(mDelegate->appState(), 104);
    QCOMPARE(mDelegate->errors, QStringList());  // the driver's failure shows no alert
    QCOMPARE(int(mDelegate->pages().size()), pages);
    // Only page 1 can be in the list. With no size configured the source sends 300 x 200 pixels in
    // 24-bit colour, that is 900 bytes a row.
    for (const auto& p : mDelegate->pages())
        QVERIFY(fileBytes(p->imgInfo_TmpImagePath()) == expectedPage(1, 300, 200, 24));
    checkNoStrayPageFiles();
    // 80 is the state after the source was closed, so a failed page must not leave it open.
    QCOMPARE(mDevice->curDSState(), quint32(80));
}

void tst_ScanFaults::fullDiskFailsThePage()
{
    // One page is 180000 bytes; the file may not grow beyond 100000.
    configure({{"pages", 2}});
    // By default this signal ends the process. Once it is ignored, the write past the limit fails
    // with an error that the page code can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
    // again afterwards. At 900 bytes a row, 111 rows fit into 100000 bytes, so the page breaks off
    // in the middle.
    small.rlim_cur = 100000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);

    // The results are kept and checked only after the old limit is back. A QVERIFY that failed
    // here would return at once and leave the small limit in force for every later test.
    const bool opened = mDevice->openDS(std::make_shared<InputModel>(), false, true);
    const bool ended = opened && scanEnded();
    ::setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY(opened);
    QVERIFY(ended);
    scantest::settle();

    // Said as it is, not as a want of memory: the page folder and the cause the system
    // gave, a file past the size it allows (a full disk would say ENOSPC, and so the disk).
    const QVariantMap info{{QStringLiteral("ErrInfo_Folder"), VynUtilsMethod::createAndTmpImgFolderPath()},
                           {QStringLiteral("ErrInfo_Cause"), QStringLiteral("ErrCause_FileTooLarge")}};
    QCOMPARE(mDelegate->appState(), 104);
    QCOMPARE(mDelegate->errors, QStringList{QStringLiteral("Err_TmpPageNotStored")});
    QCOMPARE(mDelegate->errorInfos, QList<QVariantMap>{info});
    QCOMPARE(mDelegate->skinnedErrors, QList<bool>{true});
    // The progress window says the same, folder included.
    QCOMPARE(mDelegate->procTexts.size(), 1);
    const QString text = mDelegate->procTexts.first().value(1).toString();
    QVERIFY2(text.startsWith(VynLocalizedString(QStringLiteral("Err_TmpPageNotStored"))), qPrintable(text));
    QVERIFY2(text.contains(VynUtilsMethod::createAndTmpImgFolderPath()), qPrintable(text));
    // The cancel has to reach both the delegate and the controller. Two pages were configured and
    // none is delivered, so the scan does not go on to the second page.
    QVERIFY(mDelegate->writeFileCancel.load());
    QVERIFY(mDevice->isScanCancel());
    QCOMPARE(int(mDelegate->pages().size()), 0);
    checkNoStrayPageFiles();
}

void tst_ScanFaults::uncreatablePageFile()
{
    // Something that is not a folder stands where the page folder belongs.
    VynUtilsMethod::removeTmpFolder();
    // Only the parent folder is made again. An ordinary empty file then takes the name of the page
    // folder, so the folder cannot be created.
    const QString root = VynUtilsMethod::tmpImageFolderPath();
    QVERIFY(QDir().mkpath(root));
    QFile blocker(root + QStringLiteral("/tmpImg"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Opening still succeeds, because the page folder matters only once a page has to be stored;
    // the failure shows in the final state.
    QVERIFY(mDevice->openDS(std::make_shared<InputModel>(), false, true));
    QVERIFY(scanEnded());
    scantest::settle();
    QCOMPARE(mDelegate->appState(), 104);
    QCOMPARE(mDelegate->errors, QStringList{QStringLiteral("Err_TmpPageNotStored")});
    QCOMPARE(mDelegate->errorInfos,
             (QList<QVariantMap>{{{QStringLiteral("ErrInfo_Folder"), root + QStringLiteral("/tmpImg")},
                                  {QStringLiteral("ErrInfo_Cause"), QStringLiteral("ErrCause_NotFolder")}}}));
    QCOMPARE(int(mDelegate->pages().size()), 0);
    // The file in the way must survive: the scan may report it but not delete or replace it.
    QVERIFY(QFileInfo(root + QStringLiteral("/tmpImg")).isFile());
}

void tst_ScanFaults::readBackAfterDialog_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<bool>("readBack");

    // The source answers 7 for this capability although the test sends 2, so a successful
    // read-back leaves a visible trace in the model.
    const QJsonObject seven{{"0x8009", 7}};
    QTest::newRow("answered inside the enable") << QJsonObject{{"dialog", "ok"}, {"get_override", seven}} << true;
    QTest::newRow("answered from the source's thread")
        << QJsonObject{{"dialog", "ok"}, {"dialog_thread", "worker"}, {"get_override", seven}} << true;
    QTest::newRow("a read fails after others succeeded")
        << QJsonObject{{"dialog", "ok"}, {"get_override", seven}, {"fail_get", QJsonArray{0x8018}}} << false;
    // An item type of equal size is accepted, since the bytes still fit the value; the last row
    // shows that another size makes the whole read-back fail.
    QTest::newRow("every read answers another item type of the same size")
        << QJsonObject{{"dialog", "ok"}, {"get_override", seven}, {"same_size_type_get", true}} << true;
    QTest::newRow("a read answers an item type of another size")
        << QJsonObject{{"dialog", "ok"}, {"get_override", seven}, {"wrong_type_get", QJsonArray{0x8419}}} << false;
}

void tst_ScanFaults::readBackAfterDialog()
{
    QFETCH(QJsonObject, config);
    QFETCH(bool, readBack);
    configure(config);

    QStringList events;
    // Notifications and error keys go into one list, so their order relative to each other can be
    // checked. The observer refers to this local list and has to be removed before the function
    // returns.
    auto& nc = NotificationCenter::defaultCenter();
    for (const QString& name : {VynDeviceCntlr::kClosedOKNotification, VynDeviceCntlr::kTerminateUINotification})
        nc.addObserver(this, name, nullptr, [&events](const Notification& n) { events << n.name; });
    mDelegate->onError = [&events](const QString& key) { events << key; };

    // Driver settings: the source holds exactly the list that was sent.
    auto m = std::make_shared<InputModel>();
    m->setIsUseDriverSetting(true);
    m->setCcap_QVI_EDGEEMPHASIS(2);
    // Names travel as whole 66-byte buffers (an absent one comes back as zeros).
    QByteArray name(66, '\0');
    name[0] = 3;
    // The explicit length keeps the embedded zeros, at which a C string would end after the first
    // letter. Six bytes replace six, so the buffer stays 66 bytes long.
    name.replace(1, 6, QByteArray("A\0B\0C\0", 6));
    m->setCcap_QVIM_CUSTOMPAGESIZENAME(name);
    m->setCcap_QVIM_CUSTOMGAMMANAME(name);
    m->setCcap_QVIM_FAVORITENAME(name);
    const QVariantMap before = dictOf(*m);
    QVERIFY(mDevice->openDS(m, true, true));
    // The answer may come during openDS or later from the source's own thread, so the test waits
    // for the closed state instead of relying on the return of the call.
    QVERIFY(QTest::qWaitFor([&] { return mDevice->curDSState() == 80; }, 5000));
    scantest::settle();
    nc.removeObserver(this);

    if (readBack) {
        QCOMPARE(events, (QStringList{VynDeviceCntlr::kClosedOKNotification, VynDeviceCntlr::kTerminateUINotification}));
        QCOMPARE(m->ccap_QVI_EDGEEMPHASIS(), 7);
        // The driver answered what it was sent, but for the one value it changed.
        const QVariantMap after = dictOf(*m);
        // Collects the keys whose value differs from the snapshot taken before opening. A key that
        // is new in the second map compares with an invalid value and counts as changed.
        QStringList changed;
        for (auto it = after.begin(); it != after.end(); ++it)
            if (before.value(it.key()) != it.value())
                changed << it.key();
        QCOMPARE(changed.join(QLatin1Char(' ')), QStringLiteral("Input_CCAP_QVI_EDGEEMPHASISKey"));
    } else {
        // The alert comes after the dialog's end; the preset is as it was, also the value
        // that was read before the failing one.
        QCOMPARE(events, (QStringList{VynDeviceCntlr::kTerminateUINotification, QStringLiteral("Err_NotGetSetting")}));
        // The read-back is all or nothing: one failed read discards the 7 already received.
        QCOMPARE(dictOf(*m), before);
    }
    QCOMPARE(mDelegate->offMainThreadCalls.load(), 0);
}

void tst_ScanFaults::noMatchingDataSource_data()
{
    QTest::addColumn<bool>("otherSourceOnly");
    QTest::addColumn<QString>("error");
    QTest::newRow("no data source") << false << QStringLiteral("Err_NotLoadScannerDriver");
    QTest::newRow("only another scanner's source") << true << QStringLiteral("Err_NotUseScannerDriver");
}

void tst_ScanFaults::noMatchingDataSource()
{
    QFETCH(bool, otherSourceOnly);
    QFETCH(QString, error);
    QString folder;
    if (otherSourceOnly) {
        folder = mDir->filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(folder));
        // QFile::copy does not overwrite, which is no obstacle here because the temporary folder
        // is new for each test.
        QVERIFY(QFile::copy(QStringLiteral(VYN_TEST_FAULTY_SOURCES "/AOtherSource.ds"),
                            folder + QStringLiteral("/AOtherSource.ds")));
    }
    useSourceFolder(folder);

    QVERIFY(!mDevice->openDS(std::make_shared<InputModel>(), false, true));
    QCOMPARE(mDelegate->errors, QStringList{error});
    // Polling is switched off for the attempt and has to be on again after the failure.
    QCOMPARE(mDelegate->polling, (QList<bool>{false, true}));
    QCOMPARE(mDelegate->appState(), 0);
    QCOMPARE(mDevice->curDSState(), quint32(80));
}

QTEST_MAIN(tst_ScanFaults)
#include "tst_scanfaults.moc"
