/*
 * Drives a virtual TWAIN scanner source through a fake application and compares its answers,
 * messages, notifications and log lines with what a JSON control file told it to simulate. The
 * usual path is to write the control file, open manager and source, set capabilities, enable, wait
 * for the transfer-ready message and pull pages block by block into PageResult records.
 * Capabilities come before enabling, since an enabled source refuses them. Rewriting the control
 * file during a test changes what the scanner does next. The button and control-file tests call a
 * function bound from the source's library file.
 */
#include "FakeApplication.h"

#include "Bundle.h"
#include "NotificationCenter.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QImage>
#include <QJsonArray>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include <memory>
#include <optional>

namespace {

// The product name openScanner() looks the source up by. identity() and the window-title checks
// compare against the same text, so a rename has to match the source's identity and the bundle's
// Info.plist too.
const QByteArray kScanner = "Vynalis Virtual Scanner";

// What transferPage() saw of one page. The defaults describe a page that failed before its first
// block: an early return leaves lastRc at TWRC_FAILURE and countAfter at 0, and transferAll()
// stops on either.
struct PageResult {
    TW_IMAGEINFO info{};
    TW_SETUPMEMXFER setup{};
    // Pending count while the page is current: 1 for the last page of a batch, 0xFFFF (TWAIN's -1,
    // number unknown) while more may follow.
    TW_UINT16 countBefore = 0;
    // Pending count written by MSG_ENDXFER, 0 once the batch is over. It also stays 0 when
    // transferPage() was told not to end the page, and then says nothing about further pages.
    TW_UINT16 countAfter = 0;
    TW_UINT16 lastRc = TWRC_FAILURE;
    QByteArray data;
    int blocks = 0;
    bool wholeRows = true;    // every block whole rows, each BytesWritten = Rows × BytesPerRow
    bool contiguous = true;   // each block starts where the last ended
};

// One capability of the exchange and its item type, as the application sends it.
struct Cap {
    TW_UINT16 cap;
    TW_UINT16 type;
};
// The type matters as much as the number: the round-trip test fails a capability that answers with
// another item type. A new entry whose type has no case in that test's switch is treated as a
// 32-bit integer there; a further string type needs its own case, or its item would be written
// back unchanged.
const Cap kExchange[] = {
    {0x0001, TWTY_INT16}, {0x1007, TWTY_BOOL},  {0x100B, TWTY_BOOL},   {0x8400, TWTY_INT32}, {0x8407, TWTY_INT32},
    {0xA000, TWTY_INT32}, {0xA001, TWTY_INT32}, {0xA002, TWTY_INT32},  {0xA003, TWTY_INT32}, {0x8406, TWTY_INT32},
    {0x8007, TWTY_INT32}, {0x0101, TWTY_UINT16}, {0x8029, TWTY_INT32}, {0x8057, TWTY_INT32}, {0x806B, TWTY_INT32},
    {0x1109, TWTY_STR32}, {0x806C, TWTY_INT32}, {0x806F, TWTY_INT32},  {0x806E, TWTY_INT32}, {0x80CD, TWTY_INT32},
    {0x80CE, TWTY_INT32}, {0x8405, TWTY_INT32}, {0x1118, TWTY_FIX32},  {0x1119, TWTY_FIX32}, {0x1013, TWTY_BOOL},
    {0x8001, TWTY_INT32}, {0x8037, TWTY_INT32}, {0x8076, TWTY_INT32},  {0x8000, TWTY_INT32}, {0x8401, TWTY_STR64},
    {0x800D, TWTY_INT32}, {0x8070, TWTY_INT32}, {0x1101, TWTY_FIX32},  {0x8404, TWTY_BOOL},  {0x1103, TWTY_FIX32},
    {0x8403, TWTY_BOOL},  {0x8009, TWTY_INT32}, {0x8069, TWTY_INT32},  {0x800E, TWTY_INT32}, {0x803B, TWTY_INT32},
    {0x8077, TWTY_INT32}, {0x8078, TWTY_INT32}, {0x8008, TWTY_INT32},  {0x8032, TWTY_INT32}, {0x8068, TWTY_INT32},
    {0x803F, TWTY_INT32}, {0x8040, TWTY_INT32}, {0x8003, TWTY_INT32},  {0x8004, TWTY_INT32}, {0x8018, TWTY_INT32},
    {0x8410, TWTY_STR255}, {0x8411, TWTY_STR255}, {0x8412, TWTY_STR255}, {0x8413, TWTY_STR255},
    {0x8414, TWTY_FIX32}, {0x8415, TWTY_FIX32}, {0x8416, TWTY_FIX32},  {0x8417, TWTY_FIX32}, {0x8418, TWTY_INT32},
    {0x8419, TWTY_UINT32}, {0x841A, TWTY_STR64}, {0x8402, TWTY_STR64}, {0x80CC, TWTY_INT32}, {0x80C8, TWTY_BOOL},
    {0x80C9, TWTY_BOOL},  {0x80CA, TWTY_BOOL},  {0x80CB, TWTY_BOOL},   {0x812C, TWTY_INT32}, {0x8190, TWTY_INT32},
    {0x819A, TWTY_BOOL},  {0x8420, TWTY_BOOL},  {0x8421, TWTY_BOOL},   {0x8422, TWTY_BOOL},  {0x819B, TWTY_INT32},
    {0x819C, TWTY_INT32}, {0x819D, TWTY_BOOL},  {0x81A4, TWTY_BOOL},   {0x81A5, TWTY_BOOL},  {0x81A6, TWTY_BOOL},
    {0x81AE, TWTY_INT32}, {0x8034, TWTY_INT32},
};

// Counts dark samples, not bytes, for 1-bit data: a clear bit is black there, so 0xF0 with four
// set bits adds 8 - 4 = 4. For grey and colour each byte below 64 counts once, so a black colour
// pixel adds three.
int darkSamples(const QByteArray& data, int pixelType)
{
    int n = 0;
    for (char c : data) {
        const auto b = static_cast<unsigned char>(c);
        if (pixelType == TWPT_BW)
            n += 8 - qPopulationCount(quint32(b));
        else
            n += b < 64 ? 1 : 0;
    }
    return n;
}

}  // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each one and around
// each row of a _data table. The helpers sit outside the slots section so that they are not run as
// tests themselves.
class tst_VirtualScanner : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void identity();
    void everyCapabilityAnswersOneValueOfItsType();
    void capabilitySetIsChecked_data();
    void capabilitySetIsChecked();
    void setIsRefusedOnceEnabled();
    void refusedCapabilities();
    void sideSelectKeepsReverseSideValues();
    void batch_data();
    void batch();
    void blockRequestsAreChecked();
    void transferCountLimitsTheBatch();
    void deviceEventsInOrderFromWorkerThread();
    void paperJamAtPage2();
    void emptyFeeder();
    void coverOpenAfterPage1();
    void offlineWhenEnabled();
    void faultShowsTheScannersMessage_data();
    void faultShowsTheScannersMessage();
    void messageGoesWhenTheSourceCloses();
    void cancelDuringPage();
    void imageInfoOfAPageStillBeingFedAnswersAtOnce();
    void cancelFromCallbackBeforeFirstPage();
    void shadingDataAndDeviceInfo();
    void buttonStatus();
    void controlFileDefaultLocationAndBadFile();
    void controlFileThatIsNoPlainFile_data();
    void controlFileThatIsNoPlainFile();
    void requestLog();
    void settingsDialog_data();
    void settingsDialog();
    void settingsDialogEditsAreReadBack();
    void imagesFolder();

private:
    // A QVERIFY that fails in a helper returns from the helper alone. The test is marked failed,
    // but its body goes on to the next line.
    void writeControl(const QJsonObject& o) { QVERIFY(writeControlFile(mControl, o)); }
    bool openScanner();
    void startBatch();
    // Transfers the page in blocks of bufferBytes (0: MaxBufSize), ending it with MSG_ENDXFER.
    PageResult transferPage(TW_UINT32 bufferBytes = 0, bool endTransfer = true);
    std::vector<PageResult> transferAll(TW_UINT32 bufferBytes = 0);

    // One directory for the whole run, not one per test. Files left in it are still there for the
    // next test, so tests that read a log remove the old one first.
    QTemporaryDir mDir;
    QString mControl;
    std::unique_ptr<FakeApplication> mApp;
    // Taken in init(), which runs on the thread of the test, to tell messages of the scanner's own
    // thread from those sent on the application's.
    std::thread::id mMainThread;
};

// Puts the surroundings in a known state before the application object exists: bundle path,
// environment and control file are settled first, so that nothing the application does later can
// see values from an earlier test or from the shell.
void tst_VirtualScanner::init()
{
    QVERIFY(mDir.isValid());
    mMainThread = std::this_thread::get_id();
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    qunsetenv(VYN_TWAIN_SOURCES_ENV);
    mControl = mDir.filePath(QStringLiteral("control.json"));
    // With no control file the scanner works with its defaults, which is what a test gets if it
    // writes none. This also clears a pipe or link that an earlier row left under the name.
    QFile::remove(mControl);
    // Set afresh for each test, because controlFileDefaultLocationAndBadFile() unsets it.
    qputenv("VYNALIS_VSCANNER_CONTROL", mControl.toLocal8Bit());
    mApp = std::make_unique<FakeApplication>();
}

void tst_VirtualScanner::cleanup()
{
    // A test that failed half-way leaves no observer of its own behind.
    NotificationCenter::defaultCenter().removeObserver(this);
    QFile::remove(mControl);
    // From the innermost state outwards: disable, close the source, close the manager. Results are
    // ignored, since a test may have done some of these steps itself or never have got that far.
    mApp->disable();
    mApp->closeSource();
    mApp->closeManager();
    // Every test leaves the manager closed (and so every source).
    TW_IDENTITY id{};
    // An identity query needs an open manager, so its failure is the proof that the manager is
    // closed. Left open, it would carry state into the next test.
    QCOMPARE(mApp->toManager(DAT_IDENTITY, MSG_GETFIRST, &id), TWRC_FAILURE);
    mApp.reset();
}

bool tst_VirtualScanner::openScanner()
{
    // Stops at the first step that fails and undoes nothing; cleanup() closes whatever did open.
    // find() has to precede openSource(), as it selects the source to be opened.
    return mApp->openManager() == TWRC_SUCCESS && mApp->find(kScanner) && mApp->openSource() == TWRC_SUCCESS;
}

void tst_VirtualScanner::startBatch()
{
    // Returns with the first page ready and not yet transferred. If enabling fails, the wait is
    // skipped and the caller continues with a test already marked as failed.
    QCOMPARE(mApp->enable(), TWRC_SUCCESS);
    QVERIFY(mApp->waitFor(MSG_XFERREADY));
}

// Plays the application's part for one page: image information, pending count, buffer sizes, then
// blocks until the source reports TWRC_XFERDONE or a failure. On failure the blocks received so
// far stay in the result, so that a test can look at a partial page.
PageResult tst_VirtualScanner::transferPage(TW_UINT32 bufferBytes, bool endTransfer)
{
    PageResult r;
    // An early return sends no MSG_ENDXFER and leaves the error for the caller to read with
    // sourceCondition().
    if (mApp->toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &r.info) != TWRC_SUCCESS)
        return r;
    mApp->pending(MSG_GET, &r.countBefore);
    if (mApp->toSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &r.setup) != TWRC_SUCCESS)
        return r;
    QByteArray buffer(int(bufferBytes ? bufferBytes : r.setup.MaxBufSize), '\0');
    TW_UINT32 nextRow = 0;
    for (;;) {
        // A fresh structure for each block, filled with don't-care values, so that a field the
        // source forgets cannot pass with the value of the block before. An unset BytesWritten,
        // for example, is larger than the buffer and clears wholeRows.
        TW_IMAGEMEMXFER x{};
        x.Compression = TWON_DONTCARE16;
        x.BytesPerRow = x.Columns = x.Rows = x.XOffset = x.YOffset = x.BytesWritten = TWON_DONTCARE32;
        x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        x.Memory.Length = TW_UINT32(buffer.size());
        x.Memory.TheMem = buffer.data();
        r.lastRc = mApp->toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        // TWRC_XFERDONE comes with the last block's data, so that block is still counted and
        // appended below before the loop ends.
        if (r.lastRc != TWRC_SUCCESS && r.lastRc != TWRC_XFERDONE)
            break;
        ++r.blocks;
        // An empty block is counted as a fault too. It could never finish the page, however often
        // it was repeated.
        if (x.BytesWritten != x.Rows * x.BytesPerRow || x.BytesWritten > x.Memory.Length || x.Rows == 0)
            r.wholeRows = false;
        // Starts from row 0, so contiguous holds only if the page is read from its top. With
        // blocks of 97 rows the offsets have to be 0, 97, 194 and so on.
        if (x.YOffset != nextRow)
            r.contiguous = false;
        nextRow = x.YOffset + x.Rows;
        // Takes BytesWritten rather than the buffer's size: the last block is usually shorter, and
        // the rest of the buffer still holds rows of the block before.
        r.data.append(buffer.constData(), int(x.BytesWritten));
        if (r.lastRc == TWRC_XFERDONE)
            break;
    }
    // Sent after a failed block as well, since the page has to be ended either way. Callers that
    // want the condition code of the failure pass false and end the page themselves.
    if (endTransfer)
        mApp->pending(MSG_ENDXFER, &r.countAfter);
    return r;
}

std::vector<PageResult> tst_VirtualScanner::transferAll(TW_UINT32 bufferBytes)
{
    std::vector<PageResult> pages;
    // The bound turns a source that keeps announcing pages into a failed page count instead of an
    // endless test. The batches here have at most six pages.
    for (int guard = 0; guard < 100; ++guard) {
        pages.push_back(transferPage(bufferBytes));
        // The page that ended the loop is kept in the list, even a failed one, so the caller
        // should look at lastRc and not just at the number of pages.
        if (pages.back().lastRc != TWRC_XFERDONE || pages.back().countAfter == 0)
            break;
    }
    return pages;
}

// Opens the manager without the source: the identity has to be complete from the search alone.
void tst_VirtualScanner::identity()
{
    QVERIFY(mApp->openManager() == TWRC_SUCCESS);
    QVERIFY(mApp->find(kScanner));
    const TW_IDENTITY& id = mApp->source;
    QCOMPARE(twain::stringOf(id.Manufacturer), QByteArray("Vynalis Labs"));
    QCOMPARE(twain::stringOf(id.ProductFamily), QByteArray("Vynalis Virtual"));
    QCOMPARE(twain::stringOf(id.ProductName), kScanner);
    QCOMPARE(int(id.ProtocolMajor), 1);
    QCOMPARE(int(id.ProtocolMinor), 9);
    // Compares the whole mask, so that an additional group would fail as well as a missing one.
    QCOMPARE(id.SupportedGroups, DG_CONTROL | DG_IMAGE);
    // The values the application's Info.plist names.
    Bundle b(QStringLiteral(VYN_TEST_BUNDLE));
    QCOMPARE(b.objectForInfoDictionaryKey(QStringLiteral("QVDSManufacturer")).toString(), QStringLiteral("Vynalis Labs"));
    QCOMPARE(b.objectForInfoDictionaryKey(QStringLiteral("QVDSProductName")).toString(), QString::fromLatin1(kScanner));
}

// Takes each capability of the table through read, change, read back, reset and default. Each
// successful getCap() hands over a container that has to be disposed of here, which is why each
// read is followed by DisposeHandle().
void tst_VirtualScanner::everyCapabilityAnswersOneValueOfItsType()
{
    QVERIFY(openScanner());
    for (const Cap& c : kExchange) {
        // This one chooses the side that other values are read from and written to, so changing it
        // in the middle of the loop would alter what the following entries mean.
        if (c.cap == CCAP_QVI_SIDESELECT)
            continue;  // its own test
        const QString what = QStringLiteral("capability 0x%1").arg(c.cap, 4, 16, QLatin1Char('0'));
        TW_CAPABILITY got;
        QVERIFY2(mApp->getCap(MSG_GETCURRENT, c.cap, &got) == TWRC_SUCCESS, qPrintable(what));
        QCOMPARE(got.ConType, TWON_ONEVALUE);
        // The handle's size has to fit the type exactly. A container that is merely large enough
        // does not pass.
        QCOMPARE(std::size_t(GetHandleSize(got.hContainer)), twain::oneValueContainerBytes(c.type));
        TW_UINT16 type = 0;
        QCOMPARE(twain::oneValueItemType(got.hContainer, &type), twain::ContainerCheck::Ok);
        QVERIFY2(type == c.type, qPrintable(what));
        QByteArray before(int(twain::oneValueItemBytes(c.type)), '\0');
        QCOMPARE(twain::readOneValue(got.hContainer, c.type, before.data(), std::size_t(before.size())),
                 twain::ContainerCheck::Ok);
        DisposeHandle(got.hContainer);

        // Set a different value of the same type and read it back unchanged.
        QByteArray item = before;
        // Numeric items are changed through their first four bytes as one word; the string cases
        // leave the word alone and write to the item directly.
        TW_UINT32 w = 0;
        std::memcpy(&w, item.constData(), 4);
        switch (c.type) {
        case TWTY_BOOL:
            // The boolean is looked for in the low 16 bits and flipped to the other of its two
            // valid values; 2 would be refused.
            w = (w & 0xFFFF) ? 0 : 1;
            break;
        case TWTY_UINT16:
            w = (w & 0xFFFF) == 1 ? 2 : 1;  // the pixel type: colour or grey
            break;
        // The INT16 entry of the table is the transfer count, which refuses 0. The value 4 is
        // valid and differs from the -1 that stands for no limit.
        case TWTY_INT16:
            w = 4;
            break;
        case TWTY_FIX32: {
            TW_FIX32 f;
            std::memcpy(&f, &w, 4);
            // One half is exact in 16.16 fixed point (0x8000 in the fraction), so the value read
            // back can be compared byte for byte without rounding.
            f = twain::doubleToFix32(twain::fix32ToDouble(f) + 0.5);
            std::memcpy(&w, &f, 4);
            break;
        }
        case TWTY_STR32:
            // 34 is the size of TWAIN's STR32 field, not the length of the text.
            twain::setString(reinterpret_cast<TW_UINT8*>(item.data()), 34, "Dither");
            break;
        case TWTY_STR64:
        case TWTY_STR255:
            // Patterns a string copy would damage: the bytes run 1, 4, 7, and byte 85 is 85 × 3 +
            // 1 = 256, which wraps to 0. In the 256-byte type, what follows that zero has to come
            // back as well, so the item must be carried as raw bytes.
            for (int i = 0; i < item.size(); ++i)
                item[i] = char(i * 3 + 1);
            break;
        default:
            w += 3;
        }
        // TWAIN numbers the string types above TWTY_FRAME, so this writes the word back for the
        // numeric types alone and keeps it from overwriting the first four bytes of a string.
        if (c.type < TWTY_FRAME)
            std::memcpy(item.data(), &w, 4);
        QVERIFY2(mApp->setCap(c.cap, c.type, item.constData()) == TWRC_SUCCESS, qPrintable(what));
        QVERIFY(mApp->getCap(MSG_GETCURRENT, c.cap, &got) == TWRC_SUCCESS);
        QByteArray after(item.size(), '\0');
        QCOMPARE(twain::readOneValue(got.hContainer, c.type, after.data(), std::size_t(after.size())),
                 twain::ContainerCheck::Ok);
        DisposeHandle(got.hContainer);
        QVERIFY2(after == item, qPrintable(what));

        // MSG_RESET brings back the default.
        QVERIFY(mApp->getCap(MSG_RESET, c.cap, &got) == TWRC_SUCCESS);
        DisposeHandle(got.hContainer);
        QVERIFY(mApp->getCap(MSG_GETDEFAULT, c.cap, &got) == TWRC_SUCCESS);
        // Default and current value are read separately and compared with each other, so the test
        // needs no table of defaults and stays valid when one changes. The few defaults that
        // matter by value are checked after the loop.
        QByteArray def(item.size(), '\0');
        twain::readOneValue(got.hContainer, c.type, def.data(), std::size_t(def.size()));
        DisposeHandle(got.hContainer);
        QVERIFY(mApp->getCap(MSG_GETCURRENT, c.cap, &got) == TWRC_SUCCESS);
        twain::readOneValue(got.hContainer, c.type, after.data(), std::size_t(after.size()));
        DisposeHandle(got.hContainer);
        QVERIFY2(after == def, qPrintable(what));
    }
    // The settings other tests rely on when they set nothing: colour, 300 dpi, both sides, side 1
    // selected.
    QCOMPARE(mApp->getCapWord(ICAP_PIXELTYPE, TWTY_UINT16, MSG_GETDEFAULT), qint64(TWPT_RGB));
    QCOMPARE(mApp->getCapFix32(ICAP_XRESOLUTION, MSG_GETDEFAULT), 300.0);
    QCOMPARE(mApp->getCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, MSG_GETDEFAULT), qint64(1));
    QCOMPARE(mApp->getCapWord(CCAP_QVI_SIDESELECT, TWTY_INT32, MSG_GETDEFAULT), qint64(1));
}

// Each row breaks one thing in an otherwise well-formed set. handleBytes is the size of the
// container: 8 holds a type word, padding and a four-byte item, and 0 means no container at all.
void tst_VirtualScanner::capabilitySetIsChecked_data()
{
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("conType");
    QTest::addColumn<int>("itemType");
    QTest::addColumn<int>("handleBytes");
    QTest::addColumn<uint>("word");
    QTest::addColumn<int>("condition");

    QTest::newRow("pixel type sent as INT32") << int(ICAP_PIXELTYPE) << int(TWON_ONEVALUE) << int(TWTY_INT32) << 8 << 1u
                                              << int(TWCC_BADVALUE);
    QTest::newRow("boolean sent as INT16") << int(CAP_DUPLEXENABLED) << int(TWON_ONEVALUE) << int(TWTY_INT16) << 8 << 1u
                                           << int(TWCC_BADVALUE);
    // The declared type needs far more than the four item bytes that an 8-byte handle has room
    // for, so reading by type alone would run past its end.
    QTest::newRow("curve container cut short") << int(CCAP_QVIM_GRAYCURVE) << int(TWON_ONEVALUE) << int(TWTY_STR255) << 8
                                               << 0u << int(TWCC_BADVALUE);
    QTest::newRow("enumeration container") << int(ICAP_PIXELTYPE) << int(TWON_ENUMERATION) << int(TWTY_UINT16) << 8 << 1u
                                           << int(TWCC_BADVALUE);
    QTest::newRow("unknown capability") << 0x9999 << int(TWON_ONEVALUE) << int(TWTY_INT32) << 8 << 1u
                                        << int(TWCC_CAPUNSUPPORTED);
    QTest::newRow("pixel type 7") << int(ICAP_PIXELTYPE) << int(TWON_ONEVALUE) << int(TWTY_UINT16) << 8 << 7u
                                  << int(TWCC_BADVALUE);
    // The word is a plain number here; the test turns it into fixed point because the item type is
    // TWTY_FIX32.
    QTest::newRow("10 dpi") << int(ICAP_XRESOLUTION) << int(TWON_ONEVALUE) << int(TWTY_FIX32) << 8 << (10u << 0)
                            << int(TWCC_BADVALUE);
    QTest::newRow("side 0") << int(CCAP_QVI_SIDESELECT) << int(TWON_ONEVALUE) << int(TWTY_INT32) << 8 << 0u
                            << int(TWCC_BADVALUE);
    QTest::newRow("boolean 2") << int(CAP_AUTOFEED) << int(TWON_ONEVALUE) << int(TWTY_BOOL) << 8 << 2u
                               << int(TWCC_BADVALUE);
    QTest::newRow("transfer count 0") << int(CAP_XFERCOUNT) << int(TWON_ONEVALUE) << int(TWTY_INT16) << 8 << 0u
                                      << int(TWCC_BADVALUE);
    QTest::newRow("no container") << int(ICAP_PIXELTYPE) << int(TWON_ONEVALUE) << int(TWTY_UINT16) << 0 << 1u
                                  << int(TWCC_BADVALUE);
}

// Builds the container by hand instead of using setCap(), which leaves the row free to send a
// type, size or container kind that does not fit. Each row has to fail with its own condition code
// and leave the pixel type as it was.
void tst_VirtualScanner::capabilitySetIsChecked()
{
    QFETCH(int, cap);
    QFETCH(int, conType);
    QFETCH(int, itemType);
    QFETCH(int, handleBytes);
    QFETCH(uint, word);
    QFETCH(int, condition);
    QVERIFY(openScanner());
    const qint64 pixelTypeBefore = mApp->getCapWord(ICAP_PIXELTYPE, TWTY_UINT16);

    TW_HANDLE h = handleBytes ? NewHandleClear(TW_UINT32(handleBytes)) : nullptr;
    if (h) {
        const auto t = TW_UINT16(itemType);
        // A handle points to the data pointer, hence *h. The item type lies at offset 0 and the
        // item at offset 4.
        std::memcpy(*h, &t, 2);
        if (handleBytes >= 8) {
            // For 10 dpi the word becomes the fixed-point pair with whole part 10 and fraction 0.
            // The other types take the number as it stands.
            TW_UINT32 w = word;
            if (itemType == TWTY_FIX32) {
                const TW_FIX32 f = twain::doubleToFix32(double(word));
                std::memcpy(&w, &f, 4);
            }
            std::memcpy(*h + 4, &w, 4);
        }
    }
    TW_CAPABILITY c{TW_UINT16(cap), TW_UINT16(conType), h};
    QCOMPARE(mApp->toSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c), TWRC_FAILURE);
    // Has to be read before any other request to the source, because a later successful one
    // replaces the condition code.
    QCOMPARE(int(mApp->sourceCondition()), condition);
    DisposeHandle(h);
    // A refused set must not have been half applied.
    QCOMPARE(mApp->getCapWord(ICAP_PIXELTYPE, TWTY_UINT16), pixelTypeBefore);
}

void tst_VirtualScanner::setIsRefusedOnceEnabled()
{
    // A long first page keeps the batch quiet while the set is tried.
    writeControl({{"sheets", 1}, {"page_delay_ms", 5000}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->enable(), TWRC_SUCCESS);
    // No wait for a page is needed: the refusal begins with enabling, not with the first page. The
    // five-second feed makes sure that no page turns up in between.
    QCOMPARE(mApp->setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, 1), TWRC_FAILURE);
    QCOMPARE(mApp->sourceCondition(), TWCC_SEQERROR);
    QCOMPARE(mApp->disable(), TWRC_SUCCESS);
    // The same call succeeds after disable(), which shows that the state was the reason for the
    // refusal and not the value.
    QCOMPARE(mApp->setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, 1), TWRC_SUCCESS);
}

void tst_VirtualScanner::refusedCapabilities()
{
    // The control file accepts a capability as a number or as a hexadecimal string. The first is
    // brightness and the second the side selection, one of each form.
    writeControl({{"refuse_capabilities", QJsonArray{0x1101, "0x8034"}}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapFix32(ICAP_BRIGHTNESS, 10), TWRC_FAILURE);
    QCOMPARE(mApp->sourceCondition(), TWCC_BADVALUE);
    // The condition code of this refusal is deliberately not read, so the check two lines down
    // shows that the next successful call resets it.
    QCOMPARE(mApp->setCapWord(CCAP_QVI_SIDESELECT, TWTY_INT32, 1), TWRC_FAILURE);
    QCOMPARE(mApp->setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, 1), TWRC_SUCCESS);
    QCOMPARE(mApp->sourceCondition(), TWCC_SUCCESS);
    // Reading a refused capability still works.
    QVERIFY(mApp->getCapFix32(ICAP_BRIGHTNESS) != -999.0);
}

// Writes different values for each side and reads them back after switching. Brightness is 20 and
// -10, dropout 2 and 3, so a value that leaked from one side to the other shows at once.
void tst_VirtualScanner::sideSelectKeepsReverseSideValues()
{
    QVERIFY(openScanner());
    const TW_UINT32 back = TW_UINT32(QVSide_Back);
    QCOMPARE(mApp->setCapWord(CCAP_QVI_SIDESELECT, TWTY_INT32, 1), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapFix32(ICAP_BRIGHTNESS, 20), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapWord(CCAP_QVI_DROPOUT, TWTY_INT32, 2), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapWord(CCAP_QVI_SIDESELECT, TWTY_INT32, back), TWRC_SUCCESS);
    QCOMPARE(mApp->getCapWord(CCAP_QVI_SIDESELECT, TWTY_INT32), qint64(back));
    QCOMPARE(mApp->setCapFix32(ICAP_BRIGHTNESS, -10), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapWord(CCAP_QVI_DROPOUT, TWTY_INT32, 3), TWRC_SUCCESS);
    // Written with the back selected and read further down with side 1 selected. If it were kept
    // per side, the later read could give the old value.
    QCOMPARE(mApp->setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, 1), TWRC_SUCCESS);  // one value for both sides

    QCOMPARE(mApp->getCapFix32(ICAP_BRIGHTNESS), -10.0);
    QCOMPARE(mApp->setCapWord(CCAP_QVI_SIDESELECT, TWTY_INT32, 1), TWRC_SUCCESS);
    QCOMPARE(mApp->getCapFix32(ICAP_BRIGHTNESS), 20.0);
    QCOMPARE(mApp->getCapWord(CCAP_QVI_DROPOUT, TWTY_INT32), qint64(2));
    QCOMPARE(mApp->getCapWord(ICAP_PIXELTYPE, TWTY_UINT16), qint64(1));

    // A source opened again keeps what was written: a continued batch writes nothing.
    QCOMPARE(mApp->closeSource(), TWRC_SUCCESS);
    // Nothing is set between reopening and the reads, so the values can come only from what was
    // written before the source was closed.
    QCOMPARE(mApp->openSource(), TWRC_SUCCESS);
    QCOMPARE(mApp->getCapFix32(ICAP_BRIGHTNESS), 20.0);
    QCOMPARE(mApp->setCapWord(CCAP_QVI_SIDESELECT, TWTY_INT32, back), TWRC_SUCCESS);
    QCOMPARE(mApp->getCapWord(CCAP_QVI_DROPOUT, TWTY_INT32), qint64(3));
    // Values outlive closeSource(), so the test leaves side 1 selected instead of the back.
    QCOMPARE(mApp->setCapWord(CCAP_QVI_SIDESELECT, TWTY_INT32, 1), TWRC_SUCCESS);
}

void tst_VirtualScanner::batch_data()
{
    QTest::addColumn<int>("pixelType");
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("duplex");
    QTest::addColumn<int>("sheets");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bytesPerRow");
    QTest::addColumn<int>("bitsPerPixel");

    QTest::newRow("colour A4 200 dpi, 3 sheets duplex") << int(TWPT_RGB) << 0 << 200 << true << 3 << 1654 << 2339 << 4962 << 24;
    QTest::newRow("grey Letter 150 dpi, 2 sheets simplex") << int(TWPT_GRAY) << 9 << 150 << false << 2 << 1275 << 1650 << 1275 << 8;
    QTest::newRow("black and white A6 300 dpi, duplex") << int(TWPT_BW) << 3 << 300 << true << 1 << 1240 << 1748 << 155 << 1;
    // 148 mm at 203 dpi gives 1183 pixels, which is 147.9 bytes. The row rounds up to 148 bytes
    // and ends in one unused bit.
    QTest::newRow("black and white A5 203 dpi, odd width") << int(TWPT_BW) << 1 << 203 << false << 1 << 1183 << 1678 << 148 << 1;
}

// Scans a whole batch per row and checks the announced format, the buffer sizes, the block
// structure and the pending counts of each page, then the state after the last one.
void tst_VirtualScanner::batch()
{
    QFETCH(int, pixelType);
    QFETCH(int, paper);
    QFETCH(int, dpi);
    QFETCH(bool, duplex);
    QFETCH(int, sheets);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bytesPerRow);
    QFETCH(int, bitsPerPixel);

    writeControl({{"sheets", sheets}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, TW_UINT32(pixelType)), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapWord(CCAP_QVIM_PAPERSIZE, TWTY_INT32, TW_UINT32(paper)), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapFix32(ICAP_XRESOLUTION, dpi), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapFix32(ICAP_YRESOLUTION, dpi), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, duplex ? 1 : 0), TWRC_SUCCESS);
    // The item is 16 bits wide, so the low half of the cast value is -1, which means no limit.
    // Setting it explicitly keeps the batch independent of a limit set elsewhere.
    QCOMPARE(mApp->setCapWord(CAP_XFERCOUNT, TWTY_INT16, TW_UINT32(-1)), TWRC_SUCCESS);
    startBatch();

    // A buffer that is not a whole number of rows still gets whole rows only.
    const int pages = sheets * (duplex ? 2 : 1);
    // Room for 97 and a half rows. The half row has to stay unused, which makes 97 rows the
    // expected size of each block but the last.
    std::vector<PageResult> got = transferAll(TW_UINT32(bytesPerRow * 97 + bytesPerRow / 2));
    QCOMPARE(int(got.size()), pages);
    for (int i = 0; i < pages; ++i) {
        const PageResult& p = got[std::size_t(i)];
        const bool last = i == pages - 1;
        QCOMPARE(p.lastRc, TWRC_XFERDONE);
        QCOMPARE(int(p.info.ImageWidth), width);
        QCOMPARE(int(p.info.ImageLength), height);
        QCOMPARE(int(p.info.BitsPerPixel), bitsPerPixel);
        QCOMPARE(int(p.info.PixelType), pixelType);
        QCOMPARE(int(p.info.SamplesPerPixel), pixelType == TWPT_RGB ? 3 : 1);
        QCOMPARE(int(p.info.BitsPerSample[0]), pixelType == TWPT_BW ? 1 : 8);
        QCOMPARE(twain::fix32ToDouble(p.info.XResolution), double(dpi));
        QCOMPARE(int(p.setup.MinBufSize), bytesPerRow);
        // MaxBufSize and Preferred have to be multiples of a row, so an application that simply
        // allocates one of them wastes nothing.
        QCOMPARE(int(p.setup.MaxBufSize % TW_UINT32(bytesPerRow)), 0);
        QCOMPARE(int(p.setup.Preferred % TW_UINT32(bytesPerRow)), 0);
        QVERIFY(p.setup.Preferred <= p.setup.MaxBufSize);
        QVERIFY(p.wholeRows);
        QVERIFY(p.contiguous);
        QCOMPARE(p.data.size(), bytesPerRow * height);
        // Rounds up. For 2339 rows, 24 blocks of 97 cover 2328 and one more takes the remaining
        // 11: (2339 + 96) / 97 = 25.
        QCOMPARE(p.blocks, (height + 96) / 97);
        // Half a percent of the byte count is enough to tell a printed page from a blank one. For
        // the A4 colour page that is 58030 of 11606118 bytes.
        QVERIFY2(darkSamples(p.data, pixelType) > p.data.size() / 200, "the test page has ink on it");
        // While the last page is current it counts itself, so it shows 1 before MSG_ENDXFER and 0
        // after it.
        QCOMPARE(int(p.countBefore), last ? 1 : 0xFFFF);
        QCOMPARE(int(p.countAfter), last ? 0 : 0xFFFF);
    }
    // Front and back of the same sheet must not be the same picture, or mixed-up sides would go
    // unnoticed.
    if (duplex)
        QVERIFY(got[0].data != got[1].data);

    // After the last page the source is still enabled but has nothing to transfer: image
    // information is out of sequence, while asking for the pending count stays allowed.
    TW_IMAGEINFO info{};
    QCOMPARE(mApp->toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    QCOMPARE(mApp->sourceCondition(), TWCC_SEQERROR);
    // Starts at a value that is not expected, so the 0 below has to be written by the source.
    TW_UINT16 count = 7;
    QCOMPARE(mApp->pending(MSG_GET, &count), TWRC_SUCCESS);
    QCOMPARE(int(count), 0);
}

// Sends block requests by hand, first two that must be refused and then one through a handle. The
// refused ones may not use up rows, which the later YOffset of 0 shows.
void tst_VirtualScanner::blockRequestsAreChecked()
{
    writeControl({{"sheets", 1}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    startBatch();
    TW_IMAGEINFO info{};
    QCOMPARE(mApp->toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    // One byte per pixel in grey, so the width is also the number of bytes in a row.
    const TW_UINT32 row = TW_UINT32(info.ImageWidth);

    // One byte short of a single row. Since blocks hold whole rows only, nothing can be delivered,
    // and the source has to refuse instead of sending part of a row.
    QByteArray small(int(row - 1), '\0');
    TW_IMAGEMEMXFER x{};
    x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    x.Memory.Length = row - 1;
    x.Memory.TheMem = small.data();
    QCOMPARE(mApp->toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_FAILURE);
    QCOMPARE(mApp->sourceCondition(), TWCC_BADVALUE);

    x.Memory.TheMem = nullptr;
    // The length is ample here, so the null pointer is the one thing left to refuse.
    x.Memory.Length = row * 4;
    QCOMPARE(mApp->toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_FAILURE);

    // A handle as the buffer: rows fit the smaller of Length and the handle's size.
    TW_HANDLE h = NewHandleClear(row * 3);
    x.Memory.Flags = TWMF_APPOWNS | TWMF_HANDLE;
    x.Memory.TheMem = h;
    // Length claims ten rows while the handle holds three. The block must stop at three, or it
    // would write past the end of the handle.
    x.Memory.Length = row * 10;
    QCOMPARE(mApp->toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);
    QCOMPARE(x.Rows, TW_UINT32(3));
    QCOMPARE(x.YOffset, TW_UINT32(0));
    DisposeHandle(h);

    // The rest of the page continues from row 3.
    const PageResult rest = transferPage(0);
    // The contiguous flag is not looked at here: transferPage() counts from row 0, but its first
    // block rightly starts at row 3.
    QCOMPARE(rest.lastRc, TWRC_XFERDONE);
    QCOMPARE(rest.data.size(), int(row) * (int(info.ImageLength) - 3));
    QCOMPARE(int(rest.countAfter), 0);
}

// Three sheets scanned on both sides would give six pages; the limit of 2 has to end the batch
// after the first sheet's two sides. The low resolution only keeps the pages small.
void tst_VirtualScanner::transferCountLimitsTheBatch()
{
    writeControl({{"sheets", 3}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapWord(CAP_XFERCOUNT, TWTY_INT16, 2), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapFix32(ICAP_XRESOLUTION, 100), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapFix32(ICAP_YRESOLUTION, 100), TWRC_SUCCESS);
    startBatch();
    const std::vector<PageResult> got = transferAll();
    QCOMPARE(int(got.size()), 2);
    QCOMPARE(int(got.back().countAfter), 0);
    QCOMPARE(mApp->setCapWord(CAP_XFERCOUNT, TWTY_INT16, TW_UINT32(-1)), TWRC_FAILURE);  // enabled still
    QCOMPARE(mApp->disable(), TWRC_SUCCESS);
    // Lifts the limit again, since a capability value stays with the source after this test's
    // batch.
    QCOMPARE(mApp->setCapWord(CAP_XFERCOUNT, TWTY_INT16, TW_UINT32(-1)), TWRC_SUCCESS);
}

// Checks the order of messages of one page: scan ready, scanning, a run of check-for-cancel
// events, transfer ready, all sent on one thread that is not the application's.
void tst_VirtualScanner::deviceEventsInOrderFromWorkerThread()
{
    // A page that takes a second: its checks come about every 100 ms, however late a loaded
    // machine runs the scanner's thread.
    writeControl({{"sheets", 1}, {"page_delay_ms", 1000}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    startBatch();

    // Works on its own list, because events keep arriving and the received ones grow while the
    // checks run.
    std::vector<ReceivedMessage> got = mApp->received();
    // Only what came up to the transfer-ready message; the checks go on after it.
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i].msg == MSG_XFERREADY) {
            got.resize(i + 1);
            break;
        }
    // Makes sure that the fixed positions and the loop below have entries to look at. The number
    // of events is judged separately.
    QVERIFY(got.size() >= 5);
    QCOMPARE(got[0].msg, MSG_DEVICEEVENT);
    QCOMPARE(got[0].event, QVDeviceEvent_ScanReady);
    QCOMPARE(got[1].msg, MSG_DEVICEEVENT);
    QCOMPARE(got[1].event, QVDeviceEvent_Scanning);
    QCOMPARE(got.back().msg, MSG_XFERREADY);
    int checks = 0;
    // Skips the two opening events and the closing transfer-ready message, so each entry in
    // between has to be a check-for-cancel event.
    for (std::size_t i = 2; i + 1 < got.size(); ++i) {
        QCOMPARE(got[i].msg, MSG_DEVICEEVENT);
        QCOMPARE(got[i].event, QVDeviceEvent_CheckCancel);
        ++checks;
    }
    // At one every 100 ms a second would bring about ten. Three is asked for, so that a slow
    // machine does not fail the test.
    QVERIFY2(checks >= 3, qPrintable(QStringLiteral("%1 check-for-cancel events in the page's second").arg(checks)));
    for (const ReceivedMessage& m : got) {
        QCOMPARE(m.thread, got[0].thread);
        if (m.msg == MSG_DEVICEEVENT)
            QCOMPARE(m.eventReadRc, TWRC_SUCCESS);
    }
    QVERIFY(got[0].thread != mMainThread);

    // While the page waits for the application the checks go on; after disable they stop.
    const std::size_t before = mApp->received().size();
    // The page has been announced but not fetched, so new messages at this point can come only
    // from a scanner that is still polling for a cancel.
    QTRY_VERIFY_WITH_TIMEOUT(mApp->received().size() > before, 30000);
    QCOMPARE(mApp->disable(), TWRC_SUCCESS);
    const std::size_t atDisable = mApp->received().size();
    QTest::qWait(300);
    QVERIFY(mApp->received().size() <= atDisable + 1);  // at most one already on its way
}

// Page 1 arrives whole and page 2 breaks off after some blocks. The jam shows as the failure of a
// block request, not as a close request.
void tst_VirtualScanner::paperJamAtPage2()
{
    writeControl({{"sheets", 3}, {"jam_at_page", 2}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    startBatch();

    const PageResult first = transferPage();
    QCOMPARE(first.lastRc, TWRC_XFERDONE);
    QCOMPARE(int(first.countAfter), 0xFFFF);

    // Leaves the page open, so that the condition code is read before MSG_ENDXFER replaces it.
    const PageResult second = transferPage(0, false);
    QCOMPARE(second.lastRc, TWRC_FAILURE);
    QCOMPARE(mApp->sourceCondition(), TWCC_PAPERJAM);
    QVERIFY(second.blocks > 0);
    // Grey has one byte per pixel, so width times length is the size of a full page. Some blocks
    // but fewer bytes than that means the page stopped part of the way down.
    QVERIFY(second.data.size() < int(second.info.ImageWidth * second.info.ImageLength));
    TW_UINT16 count = 7;
    // Ending and resetting have to succeed after the jam as well. They are the application's way
    // out of the broken page.
    QCOMPARE(mApp->pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
    QCOMPARE(int(count), 0);
    QCOMPARE(mApp->pending(MSG_RESET, &count), TWRC_SUCCESS);
    QCOMPARE(int(count), 0);
    QVERIFY(!mApp->hasReceived(MSG_CLOSEDSREQ));
}

void tst_VirtualScanner::emptyFeeder()
{
    writeControl({{"sheets", 0}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->enable(), TWRC_SUCCESS);
    // Asked for once the scanner's message is up, on the application's thread.
    QTRY_VERIFY_WITH_TIMEOUT(mApp->hasReceived(MSG_CLOSEDSREQ), 10000);
    const std::vector<ReceivedMessage> got = mApp->received();
    // Exactly two messages: with no paper there is neither a scanning event nor a transfer-ready
    // message before the request to close.
    QCOMPARE(int(got.size()), 2);
    QCOMPARE(got[0].event, QVDeviceEvent_ScanReady);
    QCOMPARE(got[1].msg, MSG_CLOSEDSREQ);
    QCOMPARE(mApp->sourceCondition(), TWCC_NOMEDIA);
    QCOMPARE(mApp->disable(), TWRC_SUCCESS);
    QCOMPARE(mApp->closeSource(), TWRC_SUCCESS);
}

// The fault lies between two pages. Page 1 ends normally and still promises more, and the failure
// first shows when the image information of the next page is asked for.
void tst_VirtualScanner::coverOpenAfterPage1()
{
    writeControl({{"sheets", 3}, {"cover_open_after_page", 1}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    startBatch();
    const PageResult first = transferPage();
    QCOMPARE(first.lastRc, TWRC_XFERDONE);
    QCOMPARE(int(first.countAfter), 0xFFFF);  // a sheet was still in the feeder

    TW_IMAGEINFO info{};
    QCOMPARE(mApp->toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    QCOMPARE(mApp->sourceCondition(), TWCC_INTERLOCK);
    QTRY_VERIFY_WITH_TIMEOUT(mApp->hasReceived(MSG_CLOSEDSREQ), 10000);
    QCOMPARE(mApp->disable(), TWRC_SUCCESS);
}

void tst_VirtualScanner::offlineWhenEnabled()
{
    QVERIFY(openScanner());
    // Written after the source was opened, so opening succeeds and the device turns out to be
    // offline only when it is enabled. enable() itself still succeeds; the fault is reported by
    // message.
    writeControl({{"offline", true}});
    QCOMPARE(mApp->enable(), TWRC_SUCCESS);
    QTRY_VERIFY_WITH_TIMEOUT(mApp->hasReceived(MSG_CLOSEDSREQ), 10000);
    QVERIFY(mApp->hasReceived(MSG_DEVICEEVENT));
    QVERIFY(!mApp->hasReceived(MSG_XFERREADY));
    QCOMPARE(mApp->sourceCondition(), TWCC_CHECKDEVICEONLINE);
}

// The control objects are completed by the test with a log path and an answer. The last column
// tells whether the scanner asks to be closed as well as showing its message. A literal given for
// the message column is stored as a QString.
void tst_VirtualScanner::faultShowsTheScannersMessage_data()
{
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<int>("disconnectAfterPage");  // 0: stays connected
    QTest::addColumn<int>("pages");                // whole pages before the fault
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("condition");
    QTest::addColumn<bool>("asksToClose");
    QTest::newRow("paper jam on page 2") << QJsonObject{{"sheets", 3}, {"jam_at_page", 2}} << 0 << 1 << "paper_jam"
                                         << int(TWCC_PAPERJAM) << false;
    QTest::newRow("empty feeder") << QJsonObject{{"sheets", 0}} << 0 << 0 << "feeder_empty" << int(TWCC_NOMEDIA)
                                  << true;
    QTest::newRow("cover open after page 1") << QJsonObject{{"sheets", 3}, {"cover_open_after_page", 1}} << 0 << 1
                                             << "cover_open" << int(TWCC_INTERLOCK) << true;
    // Nothing in this control object disconnects the scanner. The test rewrites the file after the
    // page given by disconnectAfterPage, here 1.
    QTest::newRow("disconnected after page 1") << QJsonObject{{"sheets", 3}} << 1 << 1 << "disconnected"
                                               << int(TWCC_CHECKDEVICEONLINE) << false;
}

// Follows one fault through three places: the application's return codes, the window notifications
// and the request log. In all of them the message has to be shown once, answered once and then be
// gone.
void tst_VirtualScanner::faultShowsTheScannersMessage()
{
    QFETCH(QJsonObject, control);
    QFETCH(int, disconnectAfterPage);
    QFETCH(int, pages);
    QFETCH(QString, message);
    QFETCH(int, condition);
    QFETCH(bool, asksToClose);
    QList<QPair<QString, const void*>> posted;
    // An empty name receives all notifications, so the lambda filters for the show and hide pair.
    // It holds a reference to the local list and therefore has to be removed before the test
    // returns.
    NotificationCenter::defaultCenter().addObserver(this, QString(), nullptr, [&](const Notification& n) {
        if (n.name.endsWith(QLatin1String("ZKWindowNotification")))
            posted << qMakePair(n.name, n.object);
    });
    const QString logPath = mDir.filePath(QStringLiteral("requests.jsonl"));
    QFile::remove(logPath);
    control.insert("log", logPath);
    // Makes the message box answer itself. Without it the box would wait for a click.
    control.insert("message_answer", "ok");
    writeControl(control);
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    QCOMPARE(mApp->enable(), TWRC_SUCCESS);

    int whole = 0;
    if (control.value("sheets").toInt() > 0) {
        QVERIFY(mApp->waitFor(MSG_XFERREADY));
        for (int page = 1; page <= 3; ++page) {
            // The page is ended by hand below, because the condition of a failed page has to
            // survive until it is compared after the loop.
            const PageResult r = transferPage(0, false);
            if (r.lastRc != TWRC_XFERDONE)
                break;
            ++whole;
            if (page == disconnectAfterPage) {
                // Rewritten while the page is still open, so that the scanner finds itself
                // disconnected when MSG_ENDXFER moves it to the next sheet. With page 1 the loop
                // counts one whole page and fails on the second.
                control.insert("connected", false);
                writeControl(control);
            }
            TW_UINT16 count = 0;
            QCOMPARE(mApp->pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
            QCOMPARE(int(count), 0xFFFF);
        }
        // The request that failed on the application's thread brought the message up
        // before it returned.
        QCOMPARE(posted.size(), 1);
    }
    QCOMPARE(whole, pages);
    if (asksToClose)
        QTRY_VERIFY_WITH_TIMEOUT(mApp->hasReceived(MSG_CLOSEDSREQ), 10000);
    else
        QVERIFY(!mApp->hasReceived(MSG_CLOSEDSREQ));
    QCOMPARE(int(mApp->sourceCondition()), condition);

    QTRY_VERIFY(posted.size() >= 1);
    QCOMPARE(posted[0].first, QStringLiteral("ShowZKWindowNotification"));
    // The notification carries the window as an untyped pointer, so the cast relies on the poster
    // having put a QWidget there.
    auto* window = static_cast<QWidget*>(const_cast<void*>(posted[0].second));
    QVERIFY(window->isVisible());
    QCOMPARE(window->objectName(), QStringLiteral("DriverMessage"));
    QCOMPARE(window->property("condition").toString(), message);
    QCOMPARE(window->windowTitle(), QString::fromLatin1(kScanner));
    // It answers itself (the control file's test mode) and is announced gone.
    QTRY_COMPARE(posted.size(), 2);
    QCOMPARE(posted[1].first, QStringLiteral("HideZKWindowNotification"));
    // Compares addresses only. The window may already be on its way to being deleted and must not
    // be used any more.
    QCOMPARE(posted[1].second, posted[0].second);
    QCOMPARE(mApp->disable(), TWRC_SUCCESS);
    QCOMPARE(mApp->closeSource(), TWRC_SUCCESS);
    QTest::qWait(100);
    QCOMPARE(posted.size(), 2);  // once per fault
    NotificationCenter::defaultCenter().removeObserver(this);

    // Tests of other processes see the same in the request log, and a close request the
    // scanner sends comes only once its message is up.
    QFile f(logPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList events;
    // The piece after the final newline is empty, parses to an empty object and matches neither
    // branch.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.contains("message"))
            events << o.value("message").toString() + QLatin1Char(' ') + o.value("event").toString() + QLatin1Char(' ')
                          + o.value("thread").toString();
        else if (o.value("to_app").toString().endsWith("MSG_CLOSEDSREQ"))
            events << QStringLiteral("close request");
    }
    // The order is part of the check. For an empty feeder it is shown, close request, answered.
    QStringList expected{message + " shown main", message + " answered main"};
    if (asksToClose)
        expected.insert(1, QStringLiteral("close request"));
    QCOMPARE(events, expected);
}

// The counterpart without a configured answer: the message has to stay up until the source is
// closed and then disappear without a click.
void tst_VirtualScanner::messageGoesWhenTheSourceCloses()
{
    const void* shown = nullptr;
    QStringList posted;
    NotificationCenter::defaultCenter().addObserver(this, QString(), nullptr, [&](const Notification& n) {
        if (!n.name.endsWith(QLatin1String("ZKWindowNotification")))
            return;
        posted << n.name;
        if (!shown)
            shown = n.object;
    });
    writeControl({{"sheets", 2}, {"jam_at_page", 1}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    startBatch();
    QCOMPARE(transferPage().lastRc, TWRC_FAILURE);
    QTRY_VERIFY(shown);
    // A guarded pointer, which turns null when the widget is deleted. A plain one could not show
    // that at the end of the test.
    const QPointer<QWidget> window = static_cast<QWidget*>(const_cast<void*>(shown));
    QTest::qWait(300);
    QVERIFY(window && window->isVisible());  // no answer: it waits for one

    QCOMPARE(mApp->disable(), TWRC_SUCCESS);
    QCOMPARE(mApp->closeSource(), TWRC_SUCCESS);
    // The hide notification has to be there as soon as closeSource() returns, so this is compared
    // without waiting.
    QCOMPARE(posted,
             (QStringList{QStringLiteral("ShowZKWindowNotification"), QStringLiteral("HideZKWindowNotification")}));
    // The widget itself may be deleted by the event loop a little later, hence the wait.
    QTRY_VERIFY(!window);
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Takes one block of the first page, sends the abort and expects the next block request to answer
// with a cancel instead of data.
void tst_VirtualScanner::cancelDuringPage()
{
    writeControl({{"sheets", 2}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    startBatch();
    TW_IMAGEINFO info{};
    QCOMPARE(mApp->toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    // Ten rows at three bytes a pixel, far less than a page, so the page is certain to be
    // unfinished when the abort is sent.
    QByteArray buffer(int(info.ImageWidth) * 3 * 10, '\0');
    TW_IMAGEMEMXFER x{};
    x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    x.Memory.Length = TW_UINT32(buffer.size());
    x.Memory.TheMem = buffer.data();
    QCOMPARE(mApp->toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);

    QCOMPARE(mApp->passThru(QVPassThru_AbortRequest, nullptr, 0), TWRC_SUCCESS);
    QCOMPARE(mApp->toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_CANCEL);
    TW_UINT16 count = 7;
    QCOMPARE(mApp->pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
    // Two sheets on both sides are four pages. The cancel drops the other three instead of
    // announcing them as pending.
    QCOMPARE(int(count), 0);  // three pages were still to come
    QVERIFY(mApp->toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS);
    QCOMPARE(mApp->disable(), TWRC_SUCCESS);
}

// The size of a page is known before its sheet has gone through, so asking for it must not block.
// The test makes the second sheet take ten minutes and demands the answer while it is still being
// fed.
void tst_VirtualScanner::imageInfoOfAPageStillBeingFedAnswersAtOnce()
{
    const QString logPath = mDir.filePath(QStringLiteral("fed.jsonl"));
    QFile::remove(logPath);
    writeControl({{"sheets", 2}, {"log", logPath}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    startBatch();
    const PageResult first = transferPage(0, false);
    QCOMPARE(first.lastRc, TWRC_XFERDONE);
    // The next sheet takes far longer to go through than this test may wait.
    writeControl({{"sheets", 2}, {"log", logPath}, {"page_delay_ms", 600000}});
    TW_UINT16 count = 0;
    QCOMPARE(mApp->pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
    QCOMPARE(int(count), 0xFFFF);

    // Asked from a thread of its own, so that a source that waits cannot hold up the test.
    struct Asked {
        // The one field read while the thread may still be running, hence atomic. The others are
        // read only after join().
        std::atomic<bool> done{false};
        TW_UINT16 infoRc = TWRC_FAILURE;
        TW_UINT16 setupRc = TWRC_FAILURE;
        TW_IMAGEINFO info{};
        TW_SETUPMEMXFER setup{};
    };
    // Shared between test and thread, so that the results live as long as either of them needs
    // them.
    auto asked = std::make_shared<Asked>();
    FakeApplication* app = mApp.get();
    std::thread asker([asked, app] {
        asked->infoRc = app->toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &asked->info);
        asked->setupRc = app->toSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &asked->setup);
        asked->done.store(true);
    });
    // Waits with the event loop running, because the source may need the application's thread to
    // make progress.
    const bool answered = QTest::qWaitFor([&] { return asked->done.load(); }, 30000);
    bool fedBeforeAnswer = false;
    {
        // Looked at before disabling. If the log already tells that page 2 was fed, the quick
        // answer would prove nothing.
        QFile f(logPath);
        if (f.open(QIODevice::ReadOnly))
            fedBeforeAnswer = f.readAll().contains("\"page_fed\":2");
    }
    // The source lets go of the waiting request when it is disabled.
    QCOMPARE(mApp->disable(), TWRC_SUCCESS);
    asker.join();
    QVERIFY2(answered, "the image information waited for the sheet");
    QVERIFY(!fedBeforeAnswer);
    QCOMPARE(asked->infoRc, TWRC_SUCCESS);
    QCOMPARE(asked->setupRc, TWRC_SUCCESS);
    // Same settings, same paper: what was announced for the unfinished page has to equal what the
    // first page really had.
    QCOMPARE(asked->info.ImageWidth, first.info.ImageWidth);
    QCOMPARE(asked->info.ImageLength, first.info.ImageLength);
    QCOMPARE(asked->info.BitsPerPixel, first.info.BitsPerPixel);
    QCOMPARE(asked->setup.MaxBufSize, first.setup.MaxBufSize);
}

// Here the cancel is sent from inside a message callback, on the thread that feeds the page. A
// source that held a lock during the callback, or waited for its own thread, would hang at this
// point.
void tst_VirtualScanner::cancelFromCallbackBeforeFirstPage()
{
    writeControl({{"sheets", 2}, {"page_delay_ms", 2000}});
    QVERIFY(openScanner());
    mApp->abortOnCheckCancel = true;
    QCOMPARE(mApp->enable(), TWRC_SUCCESS);
    // The abort goes out from the callback on the scanner's own thread.
    QVERIFY(mApp->waitFor(MSG_CLOSEDSREQ, 0, 1500));
    QVERIFY(!mApp->hasReceived(MSG_XFERREADY));
    // The test never clears the flag itself, so finding it false shows that the callback ran and
    // sent the abort.
    QVERIFY(!mApp->abortOnCheckCancel);
}

// Covers the pass-through commands, which exchange plain buffers: device information before and
// after a batch, then the shading data read, replaced and cleared.
void tst_VirtualScanner::shadingDataAndDeviceInfo()
{
    writeControl({{"sheets", 2}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapFix32(ICAP_XRESOLUTION, 100), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapFix32(ICAP_YRESOLUTION, 100), TWRC_SUCCESS);
    tagDeviceInfo before{};
    QCOMPARE(mApp->passThru(QVPassThru_GetDeviceInfo, &before, sizeof before), TWRC_SUCCESS);
    startBatch();
    QCOMPARE(int(transferAll().size()), 4);
    tagDeviceInfo after{};
    QCOMPARE(mApp->passThru(QVPassThru_GetDeviceInfo, &after, sizeof after), TWRC_SUCCESS);
    // Two sheets gave four pages, and the counter must have moved by 2. Only the difference is
    // checked, since the starting value depends on earlier scans.
    QCOMPARE(after.RollerCount - before.RollerCount, TW_UINT32(2));  // sheets, not pages
    // Eight bytes cannot hold the structure, so the command has to fail instead of filling in part
    // of it.
    QCOMPARE(mApp->passThru(QVPassThru_GetDeviceInfo, &after, 8), TWRC_FAILURE);

    // After a scan the shading data is there: the size first, then the bytes.
    TW_UINT32 size = 0;
    // A null buffer of length 0 is a question for the size and succeeds.
    QCOMPARE(mApp->passThru(QVPassThru_GetShadingData, nullptr, 0, &size), TWRC_SUCCESS);
    QVERIFY(size > 0);
    QByteArray small(int(size) - 1, '\0');
    TW_UINT32 told = 0;
    // One byte too small. The command fails but still tells the size needed, so a caller can
    // allocate and try again.
    QCOMPARE(mApp->passThru(QVPassThru_GetShadingData, small.data(), TW_UINT32(small.size()), &told), TWRC_FAILURE);
    QCOMPARE(told, size);

    // 30 characters three times make 90 bytes. They fit the 200-byte buffer below, and told cuts
    // the answer back to those 90.
    const QByteArray mine = QByteArray("calibration from the last scan").repeated(3);
    QCOMPARE(mApp->passThru(QVPassThru_SetShadingData, const_cast<char*>(mine.constData()), TW_UINT32(mine.size())),
             TWRC_SUCCESS);
    QByteArray back(200, '\0');
    QCOMPARE(mApp->passThru(QVPassThru_GetShadingData, back.data(), TW_UINT32(back.size()), &told), TWRC_SUCCESS);
    QCOMPARE(back.left(int(told)), mine);

    // Setting nothing clears the stored data; a size query then succeeds with 0 and is no error.
    QCOMPARE(mApp->passThru(QVPassThru_SetShadingData, nullptr, 0), TWRC_SUCCESS);
    QCOMPARE(mApp->passThru(QVPassThru_GetShadingData, nullptr, 0, &size), TWRC_SUCCESS);
    QCOMPARE(size, TW_UINT32(0));

    // A command of the wrong size, and one the scanner does not know.
    TW_UINT32 command = QVPassThru_AbortRequest;
    TW_PASSTHRU p{};
    p.pCommand = &command;
    // The command word has four bytes, so a length of 2 must be refused before the command is
    // looked at.
    p.CommandBytes = 2;
    QCOMPARE(mApp->toSource(DG_CONTROL, DAT_PASSTHRU, MSG_PASSTHRU, &p), TWRC_FAILURE);
    QCOMPARE(mApp->sourceCondition(), TWCC_BADVALUE);
    QCOMPARE(mApp->passThru(0x12345678, nullptr, 0), TWRC_FAILURE);
}

// Each press in the control file has a sequence number, and getStatus() reports a number once. The
// table runs in order and each step builds on what the steps before it used up, so rows cannot be
// moved or run alone.
void tst_VirtualScanner::buttonStatus()
{
    // The agent binds the function from the library file itself.
    const QByteArray path = VYN_TEST_BUNDLE "/Contents/DataSources/VynalisVirtualScanner.ds";
    void* lib = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    auto getStatus = reinterpret_cast<GetZKButtonStatusProc>(dlsym(lib, QV_GETZKBUTTONSTATUS_NAME));
    QVERIFY(getStatus);

    struct Step {
        QJsonObject control;
        int result;
        quint32 bits;
    };
    const Step steps[] = {
        {{}, 0, 0},
        {{{"connected", false}, {"press", QJsonObject{{"seq", 1}, {"bits", 0x101}}}}, -1, 0},
        {{{"press", QJsonObject{{"seq", 1}, {"bits", 0x101}}}}, 0, 0x101},  // not used up while away
        {{{"press", QJsonObject{{"seq", 1}, {"bits", 0x101}}}}, 0, 0},
        {{{"press", QJsonObject{{"seq", 2}, {"bits", 0x2}}}}, 0, 0x2},
        {{{"press", QJsonObject{{"seq", 2}, {"bits", 0x2}}}}, 0, 0},
    };
    int i = 0;
    for (const Step& s : steps) {
        writeControl(s.control);
        // Starts with a value no step expects, so that even the call answering -1 has to write 0
        // to it.
        TW_UINT32 bits = 0xDEAD;
        TW_UINT32 location = 0;
        QVERIFY2(getStatus(&bits, &location) == s.result, qPrintable(QString::number(i)));
        QVERIFY2(bits == s.bits, qPrintable(QString::number(i)));
        if (s.result == 0)
            QVERIFY(location != 0);
        ++i;
    }

    // The button-status command only looks; the press is still reported afterwards.
    writeControl({{"press", QJsonObject{{"seq", 3}, {"bits", 0x4}}}});
    QVERIFY(openScanner());
    TW_UINT32 look = 0;
    QCOMPARE(mApp->passThru(QVPassThru_GetButtonStatus, &look, sizeof look), TWRC_SUCCESS);
    QCOMPARE(look, TW_UINT32(0x4));
    TW_UINT32 bits = 0;
    TW_UINT32 location = 0;
    QCOMPARE(getStatus(&bits, &location), 0);
    QCOMPARE(bits, TW_UINT32(0x4));
    // Looking again gives 0 now, because getStatus() took the press in between. The source opened
    // by the application and the bound function therefore work on the same press.
    QCOMPARE(mApp->passThru(QVPassThru_GetButtonStatus, &look, sizeof look), TWRC_SUCCESS);
    QCOMPARE(look, TW_UINT32(0));
    QCOMPARE(getStatus(nullptr, nullptr), 0);  // null words are left alone
    dlclose(lib);
}

// Without the environment variable the control file is looked for below XDG_RUNTIME_DIR, so that
// variable has to be set for this test to run. A result of -1 shows that the file there was read,
// and 0 that the defaults apply.
void tst_VirtualScanner::controlFileDefaultLocationAndBadFile()
{
    void* lib = dlopen(VYN_TEST_BUNDLE "/Contents/DataSources/VynalisVirtualScanner.ds", RTLD_NOW | RTLD_LOCAL);
    QVERIFY(lib);
    auto getStatus = reinterpret_cast<GetZKButtonStatusProc>(dlsym(lib, QV_GETZKBUTTONSTATUS_NAME));
    qunsetenv("VYNALIS_VSCANNER_CONTROL");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QVERIFY(!runtime.isEmpty());
    const QString defaultPath = runtime + QStringLiteral("/vynalis/virtual-scanner.json");
    QVERIFY(writeControlFile(defaultPath, {{"connected", false}}));
    TW_UINT32 bits = 0;
    TW_UINT32 location = 0;
    QCOMPARE(getStatus(&bits, &location), -1);

    QFile bad(defaultPath);
    QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The closing brace is left out. Had the readable part been used, the scanner would count as
    // disconnected and answer -1.
    bad.write("{\"connected\": false");
    bad.close();
    // Has to be announced before the call that triggers the warning. Qt Test also fails the test
    // if the expected message does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("control file .* is not valid JSON")));
    QCOMPARE(getStatus(&bits, &location), 0);  // the defaults
    QFile::remove(defaultPath);
    QCOMPARE(getStatus(&bits, &location), 0);
    dlclose(lib);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a predefined macro.
#define VYN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature instead. The question is nested, because a preprocessor
// without __has_feature could not even parse it in the line above.
#define VYN_TEST_ASAN 1
#endif
#endif

namespace {

// GetZKButtonStatus in a child process, as the agent's poll calls it, with the child's
// warnings in errFile: a read that would never end (a pipe nobody writes to) or that takes
// all memory fails the test instead of stopping it. A child still busy at the end is killed.
class StatusInChild {
public:
    // The parent returns right after the fork with the child's id, or -1 if the fork failed, and
    // never reaches the lines below it. The child never returns: it makes the one call and leaves
    // through _exit().
    StatusInChild(GetZKButtonStatusProc getStatus, const QString& errFile)
    {
        const QByteArray err = QFile::encodeName(errFile);
        long pages = 0;
        // The first number in statm is the size of the address space in pages. If it cannot be
        // read, pages stays 0 and the child runs without a memory limit.
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        // The limit counts what is already mapped, so it is today's size plus 1 GiB. With 50000
        // pages of 4096 bytes that is 204800000 + 1073741824 bytes. A bare 1 GiB could lie below
        // what the process already uses.
        [[maybe_unused]] const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
        // Text still waiting in a buffer would be copied into the child by the fork and could then
        // be written twice.
        std::fflush(nullptr);
        mPid = ::fork();
        if (mPid != 0)
            return;
        // Puts back Qt's own handler. With the one Qt Test installs, the child's warnings would go
        // into the test report instead of to the error stream that is redirected here.
        qInstallMessageHandler(nullptr);
        const int fd = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::dup2(fd, STDERR_FILENO);
#ifndef VYN_TEST_ASAN
        // Memory ends long before the machine's does (the sanitizer needs its address space).
        if (pages > 0) {
            // Both limits are set, so the child cannot raise the soft one again. An allocation
            // beyond it fails in the child and leaves the parent alone.
            const rlimit limit{room, room};
            ::setrlimit(RLIMIT_AS, &limit);
        }
#endif
        TW_UINT32 bits = 0;
        TW_UINT32 location = 0;
        // An exit status has eight bits and no sign, so the answer is shifted by 100: -1 leaves as
        // 99 and 0 as 100. The child uses _exit() because exit() would run the cleanup handlers
        // inherited from the test program.
        const int result = getStatus(&bits, &location);
        ::_exit(result + 100);
    }
    // Kills a child that was never seen to finish, then waits for it so that no zombie is left.
    // After isDone() returned true the id has been given back and must not be used again.
    ~StatusInChild()
    {
        if (mPid > 0 && !mDone) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, nullptr, 0);
        }
    }
    // Two copies would both kill and wait for the same process.
    StatusInChild(const StatusInChild&) = delete;
    StatusInChild& operator=(const StatusInChild&) = delete;

    bool started() const { return mPid > 0; }
    bool isDone()
    {
        // Asks without blocking, so it can be polled. The result is remembered, because a child
        // can be waited for only once and a second waitpid() would fail.
        if (!mDone && mPid > 0 && ::waitpid(mPid, &mStatus, WNOHANG) == mPid)
            mDone = true;
        return mDone;
    }
    // What GetZKButtonStatus answered; none when the child died.
    std::optional<int> answer() const
    {
        // An exit through a signal, such as a crash, counts as no answer, and so does a child that
        // is still running.
        if (!mDone || !WIFEXITED(mStatus))
            return std::nullopt;
        return WEXITSTATUS(mStatus) - 100;
    }

private:
    pid_t mPid = -1;
    bool mDone = false;
    // The raw status from waitpid(), with a meaning only once mDone is true.
    int mStatus = 0;
};

}  // namespace

// Only a regular file (or a link to one) is read, and never beyond its bound: anything else
// in its place gives the defaults and a warning, at once.
void tst_VirtualScanner::controlFileThatIsNoPlainFile_data()
{
    // A control file that is really read makes the scanner disconnected, so -1 stands for a file
    // that was used and 0 for the defaults. An empty warning means that the child may print
    // nothing at all.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("warning");
    QTest::newRow("a pipe") << "pipe" << 0 << "is not a regular file";
    QTest::newRow("a link to /dev/zero") << "zero" << 0 << "is not a regular file";
    QTest::newRow("a file over the bound") << "large" << 0 << "is larger than 1 MiB";
    QTest::newRow("a link to a plain file") << "link" << -1 << "";
    QTest::newRow("a log that is a pipe nobody reads") << "log pipe" << -1 << "";
}

void tst_VirtualScanner::controlFileThatIsNoPlainFile()
{
    QFETCH(QString, kind);
    QFETCH(int, result);
    QFETCH(QString, warning);
    void* lib = dlopen(VYN_TEST_BUNDLE "/Contents/DataSources/VynalisVirtualScanner.ds", RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    auto getStatus = reinterpret_cast<GetZKButtonStatusProc>(dlsym(lib, QV_GETZKBUTTONSTATUS_NAME));
    QVERIFY(getStatus);

    const QJsonObject offline{{"connected", false}};
    if (kind == "pipe") {
        // Opening a pipe for reading normally blocks until somebody opens it for writing, and
        // nobody does here.
        QCOMPARE(::mkfifo(QFile::encodeName(mControl).constData(), 0600), 0);
    } else if (kind == "zero") {
        // A source without end: reading until the end of the file would go on until memory runs
        // out.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), mControl));
    } else if (kind == "large") {
        QFile f(mControl);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Valid JSON followed by 1 MiB of blanks, which JSON allows. The size is thus the one
        // reason to refuse it, and the answer 0 shows that the setting inside was not used.
        QVERIFY(f.write(QJsonDocument(offline).toJson() + QByteArray(1 << 20, ' ')) > (1 << 20));
    } else if (kind == "log pipe") {
        const QString log = mDir.filePath(QStringLiteral("log.fifo"));
        // The directory is kept between tests, and mkfifo() fails if the name is already taken.
        QFile::remove(log);
        QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
        // The control file itself is fine and has to take effect. Only the log behind it would
        // block when opened for writing.
        QVERIFY(writeControlFile(mControl, {{"connected", false}, {"log", log}}));
    } else {
        const QString target = mDir.filePath(QStringLiteral("target.json"));
        QVERIFY(writeControlFile(target, offline));
        QVERIFY(QFile::link(target, mControl));
    }
    const QString errFile = mDir.filePath(QStringLiteral("child-stderr.txt"));
    StatusInChild child(getStatus, errFile);
    QVERIFY(child.started());
    // A child that hangs fails the test after 30 seconds, and the destructor of child then kills
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(child.isDone(), 30000);
    QVERIFY2(child.answer(), "the reading process died");
    QCOMPARE(*child.answer(), result);
    QFile err(errFile);
    QVERIFY(err.open(QIODevice::ReadOnly));
    const QString said = QString::fromLocal8Bit(err.readAll());
    // A warning has to name the control file in front of the reason, so the path is compared along
    // with the text.
    if (warning.isEmpty())
        QVERIFY2(said.isEmpty(), qPrintable(said));
    else
        QVERIFY2(said.contains(mControl + QStringLiteral(": ") + warning), qPrintable(said));
    dlclose(lib);
}

// Runs a small session with one value for the back side and one refused set, then searches the log
// for the lines these should have left. The file is read after the source is closed, so that the
// closing call is in it too.
void tst_VirtualScanner::requestLog()
{
    const QString logPath = mDir.filePath(QStringLiteral("requests.jsonl"));
    QFile::remove(logPath);
    writeControl({{"sheets", 1}, {"log", logPath}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapWord(CCAP_QVI_SIDESELECT, TWTY_INT32, TW_UINT32(QVSide_Back)), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapFix32(ICAP_CONTRAST, 12.5), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapWord(CCAP_QVI_SIDESELECT, TWTY_INT32, 1), TWRC_SUCCESS);
    // A set that fails on purpose. It is the first pixel-type request of the session, and the
    // search below takes the first match, so an earlier one would be found in its place.
    QCOMPARE(mApp->setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, 9), TWRC_FAILURE);
    startBatch();
    QCOMPARE(int(transferAll().size()), 1);
    QCOMPARE(mApp->disable(), TWRC_SUCCESS);
    QCOMPARE(mApp->closeSource(), TWRC_SUCCESS);

    QFile f(logPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<QJsonObject> lines;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // Each line has to be a complete JSON object by itself; one broken line fails the test.
        QJsonParseError e;
        const QJsonDocument d = QJsonDocument::fromJson(line, &e);
        QVERIFY2(e.error == QJsonParseError::NoError && d.isObject(), line.constData());
        lines << d.object();
    }
    // Gives the first matching line, or an empty object if there is none. Missing fields of that
    // read as 0 or as empty text, so a check for rc 0 alone would not show that the line exists.
    auto find = [&](const std::function<bool(const QJsonObject&)>& pred) {
        for (const QJsonObject& o : lines)
            if (pred(o))
                return o;
        return QJsonObject();
    };
    const QJsonObject contrast = find([](const QJsonObject& o) {
        return o.value("triplet").toString() == "DG_CONTROL/DAT_CAPABILITY/MSG_SET" && o.value("cap").toInt() == 0x1103;
    });
    QCOMPARE(contrast.value("value").toString(), QStringLiteral("12.5"));
    // The contrast was set while the back was selected, and the log has to carry that side with
    // the value, although side 1 was selected again afterwards.
    QCOMPARE(contrast.value("side").toInt(), -1);
    QCOMPARE(contrast.value("type").toString(), QStringLiteral("TWTY_FIX32"));
    QCOMPARE(contrast.value("thread").toString(), QStringLiteral("main"));
    QCOMPARE(contrast.value("rc").toInt(), 0);
    const QJsonObject refused = find([](const QJsonObject& o) { return o.value("cap").toInt() == 0x0101; });
    QCOMPARE(refused.value("rc").toInt(), int(TWRC_FAILURE));
    QCOMPARE(refused.value("cc").toInt(), int(TWCC_BADVALUE));
    QCOMPARE(refused.value("value").toString(), QStringLiteral("9"));

    const QJsonObject ready = find([](const QJsonObject& o) { return o.value("msg").toInt() == MSG_XFERREADY; });
    QCOMPARE(ready.value("to_app").toString(), QStringLiteral("DG_CONTROL/DAT_NULL/MSG_XFERREADY"));
    // The transfer-ready message comes from the scanner's own thread, unlike the capability
    // requests, which ran on the application's.
    QCOMPARE(ready.value("thread").toString(), QStringLiteral("worker"));
    QVERIFY(!find([](const QJsonObject& o) { return o.value("triplet").toString() == "DG_IMAGE/DAT_IMAGEMEMXFER/MSG_GET"; })
                 .isEmpty());
    QVERIFY(!find([](const QJsonObject& o) { return o.value("triplet").toString() == "DG_CONTROL/DAT_IDENTITY/MSG_CLOSEDS"; })
                 .isEmpty());
}

// Accepting and cancelling end the dialog with different messages: MSG_CLOSEDSOK for the first,
// MSG_CLOSEDSREQ for the second.
void tst_VirtualScanner::settingsDialog_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("message");
    QTest::newRow("ok") << QStringLiteral("ok") << int(MSG_CLOSEDSOK);
    QTest::newRow("cancel") << QStringLiteral("cancel") << int(MSG_CLOSEDSREQ);
}

// Enables the source for its settings only. The dialog is announced, shows the current values,
// answers itself as the control file says and is announced gone, all without a page being scanned.
void tst_VirtualScanner::settingsDialog()
{
    QFETCH(QString, answer);
    QFETCH(int, message);
    QList<QPair<QString, const void*>> posted;
    int tick = 0;
    NotificationCenter::defaultCenter().addObserver(this, QString(), nullptr, [&](const Notification& n) {
        if (n.name.endsWith(QLatin1String("ZKWindowNotification")))
            posted << qMakePair(n.name, n.object);
        ++tick;
    });
    writeControl({{"dialog_answer", answer}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    QCOMPARE(mApp->enableUIOnly(), TWRC_SUCCESS);

    // No waiting here: the window has to be up and announced when enableUIOnly() returns.
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted[0].first, QStringLiteral("ShowZKWindowNotification"));
    auto* window = static_cast<QWidget*>(const_cast<void*>(posted[0].second));
    QVERIFY(window->isVisible());
    QCOMPARE(window->objectName(), QStringLiteral("VirtualScannerDialog"));
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("values"));
    QVERIFY(table);
    const QList<QTableWidgetItem*> rows = table->findItems(QStringLiteral("ICAP_PIXELTYPE"), Qt::MatchExactly);
    QCOMPARE(rows.size(), 1);
    // The row is found by the capability's name, and column 2 holds its value. Grey was set just
    // before, so 1 shows that the table reads the live values and not the defaults.
    QCOMPARE(table->item(rows[0]->row(), 2)->text(), QStringLiteral("1"));  // the value just written

    QTRY_VERIFY_WITH_TIMEOUT(mApp->hasReceived(TW_UINT16(message)), 30000);
    // Compared without waiting, so the window must already be announced gone when the closing
    // message arrives.
    QCOMPARE(posted.size(), 2);
    QCOMPARE(posted[1].first, QStringLiteral("HideZKWindowNotification"));
    QCOMPARE(posted[1].second, posted[0].second);
    // The dialog runs on the application's thread, so unlike in a scan no message may come from
    // another one.
    for (const ReceivedMessage& m : mApp->received())
        QVERIFY(m.thread == mMainThread);
    QCOMPARE(mApp->disable(), TWRC_SUCCESS);
    QCOMPARE(posted.size(), 2);  // already hidden: no second hide
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Works the dialog by hand instead of through a configured answer: it changes two boxes, presses
// OK and reads the capabilities as an application would.
void tst_VirtualScanner::settingsDialogEditsAreReadBack()
{
    const void* shown = nullptr;
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("ShowZKWindowNotification"), nullptr,
                                                    [&](const Notification& n) { shown = n.object; });
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapFix32(ICAP_XRESOLUTION, 300), TWRC_SUCCESS);
    QCOMPARE(mApp->enableUIOnly(), TWRC_SUCCESS);
    QVERIFY(shown);
    auto* window = static_cast<QWidget*>(const_cast<void*>(shown));
    auto* colour = window->findChild<QComboBox*>(QStringLiteral("colourMode"));
    auto* resolution = window->findChild<QComboBox*>(QStringLiteral("resolution"));
    QVERIFY(colour && resolution);
    // The new choices differ from the colour and 300 dpi set above, so unchanged values would be
    // noticed. findData() gives -1 for an entry that is not in the list, which would leave the box
    // without a choice.
    colour->setCurrentIndex(colour->findData(int(TWPT_GRAY)));
    resolution->setCurrentIndex(resolution->findData(400));
    // click() runs the button's handlers before it returns, so the closing message is expected at
    // once on the next line.
    window->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QVERIFY(mApp->hasReceived(MSG_CLOSEDSOK));
    QCOMPARE(mApp->disable(), TWRC_SUCCESS);
    QCOMPARE(mApp->getCapWord(ICAP_PIXELTYPE, TWTY_UINT16), qint64(TWPT_GRAY));
    QCOMPARE(mApp->getCapFix32(ICAP_XRESOLUTION), 400.0);
    // The dialog has one box for the resolution, which has to set both directions.
    QCOMPARE(mApp->getCapFix32(ICAP_YRESOLUTION), 400.0);
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Pages are taken from the files of a folder, in the order a, b, c, and scaled from their own
// resolution to the one that was set. The third file has an image's name but not its content.
void tst_VirtualScanner::imagesFolder()
{
    QTemporaryDir images;
    QVERIFY(images.isValid());
    QImage a(200, 100, QImage::Format_RGB32);
    a.fill(Qt::red);
    // PNG stores dots per metre: 100 / 0.0254 is 3937.01, and adding 0.5 before the cast rounds it
    // to the nearest, 3937.
    a.setDotsPerMeterX(int(100 / 0.0254 + 0.5));
    a.setDotsPerMeterY(int(100 / 0.0254 + 0.5));
    QVERIFY(a.save(images.filePath(QStringLiteral("a.png"))));
    QImage b(300, 300, QImage::Format_RGB32);
    b.fill(Qt::black);
    b.setDotsPerMeterX(int(300 / 0.0254 + 0.5));
    b.setDotsPerMeterY(int(300 / 0.0254 + 0.5));
    QVERIFY(b.save(images.filePath(QStringLiteral("b.png"))));
    QFile c(images.filePath(QStringLiteral("c.png")));
    QVERIFY(c.open(QIODevice::WriteOnly));
    c.write("not an image");
    c.close();

    writeControl({{"images", images.path()}});
    QVERIFY(openScanner());
    QCOMPARE(mApp->setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapWord(CAP_DUPLEXENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapFix32(ICAP_XRESOLUTION, 200), TWRC_SUCCESS);
    QCOMPARE(mApp->setCapFix32(ICAP_YRESOLUTION, 200), TWRC_SUCCESS);
    startBatch();

    const PageResult first = transferPage();
    // 200 × 100 pixels at 100 dpi are 2 × 1 inches, which at 200 dpi makes 400 × 200.
    QCOMPARE(int(first.info.ImageWidth), 400);
    QCOMPARE(int(first.info.ImageLength), 200);
    // The first pixel is red, so the bytes come in the order red, green, blue. The length is given
    // because the text would otherwise end at its first zero byte.
    QCOMPARE(first.data.left(3), QByteArray("\xff\x00\x00", 3));
    QCOMPARE(int(first.countAfter), 0xFFFF);
    // The unreadable third file stops the batch with a clear message, once the second
    // page has ended and the scanner feeds the third.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot read the image .*c.png")));
    const PageResult second = transferPage();
    // 300 pixels at 300 dpi are one inch, so this image shrinks to 200 pixels while the first one
    // grew.
    QCOMPARE(int(second.info.ImageWidth), 200);
    QCOMPARE(int(second.info.ImageLength), 200);
    QCOMPARE(second.data.left(3), QByteArray("\x00\x00\x00", 3));
    // The third file still counts as a page to come; that it cannot be read shows only at the next
    // request.
    QCOMPARE(int(second.countAfter), 0xFFFF);

    TW_IMAGEINFO info{};
    QCOMPARE(mApp->toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    QCOMPARE(mApp->sourceCondition(), TWCC_OPERATIONERROR);
}

QTEST_MAIN(tst_VirtualScanner)
#include "tst_virtualscanner.moc"
