// The SANE source as a TWAIN data source, on SANE's test backend: which source the manager
// lists for each choice, and the capabilities the application writes and reads back mapped
// onto the device's options, with the values the options allow.
#include "../twain/FakeApplication.h"

#include "Bundle.h"
#include "DataSourceChoice.h"
#include "SaneTestBed.h"
#include "TakenRuntimeFolder.h"

#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileInfo>

#include <QTest>

namespace {

// FakeApplication::find() is given this name, so the tests pick the source by name;
// listedSources() returns the version texts instead, and it is these that tell the sources apart.
const QByteArray kScanner = "Vynalis Virtual Scanner";

// Walks the manager's list with MSG_GETFIRST and then MSG_GETNEXT, reusing one identity. Any
// answer other than TWRC_SUCCESS ends the walk, so a failure gives a shorter or empty list, which
// the caller's comparison with the expected one shows.
QList<QByteArray> listedSources(FakeApplication& a)
{
    QList<QByteArray> infos;
    TW_IDENTITY id{};
    for (TW_UINT16 rc = a.toManager(DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = a.toManager(DAT_IDENTITY, MSG_GETNEXT, &id))
        infos << twain::stringOf(id.Version.Info);
    return infos;
}

// The manager opened, and the scanner found among its sources and opened.
bool opensTheScanner(FakeApplication& a)
{
    // The order counts: a source can be looked for only in an open manager and opened only once
    // found, and && stops at the first step that fails. The caller closes the source first and the
    // manager after it.
    return a.openManager() == TWRC_SUCCESS && a.find(kScanner) && a.openSource() == TWRC_SUCCESS;
}

}  // namespace

class TestSaneSource : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test. The returned bed is not used here. VYN_TEST_BUNDLE must be
    // a string literal given at build time, because QStringLiteral takes nothing else.
    void initTestCase()
    {
        SaneTestBed::shared();
        Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    }
    // QtTest calls this after each data row, also when a QVERIFY or QCOMPARE has left the test
    // early, so a choice set by one row does not reach the next.
    void cleanup() { qunsetenv(VYN_DATA_SOURCE_ENV); }

    void choiceDecidesTheListedSource_data();
    void choiceDecidesTheListedSource();
    void capabilitiesReadBackWhatTheDeviceDoes_data();
    void capabilitiesReadBackWhatTheDeviceDoes();
    void capabilityTheDeviceCannotDoIsRefused_data();
    void capabilityTheDeviceCannotDoIsRefused();
    void namedDeviceIsOpenedOrTheOpenFails();
    void sharedTemporaryFolderTakenByAnotherUserLeavesTheScannerOpen();
    void clientThatTakesRowsAtOnceGetsEveryPageWhole();
    void dialogAnswersAndTheReadBackShowsTheChoice_data();
    void dialogAnswersAndTheReadBackShowsTheChoice();
};

void TestSaneSource::choiceDecidesTheListedSource_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("devices");
    QTest::addColumn<QList<QByteArray>>("listed");  // the sources' version texts, in order
    QTest::newRow("by itself, SANE has a scanner") << "" << 1 << QList<QByteArray>{"SANE 1.0", "1.0"};
    // With no choice made and no device, the SANE source is left out of the list altogether,
    // unlike the last row, where "sane" is asked for by name and stays listed although it cannot
    // be opened.
    QTest::newRow("by itself, SANE has none") << "" << 0 << QList<QByteArray>{"1.0"};
    QTest::newRow("virtual although SANE has one") << "virtual" << 1 << QList<QByteArray>{"1.0"};
    QTest::newRow("sane") << "sane" << 1 << QList<QByteArray>{"SANE 1.0"};
    QTest::newRow("sane without a scanner: listed, does not open") << "sane" << 0 << QList<QByteArray>{"SANE 1.0"};
}

// Sets up the number of devices and the choice before the manager is opened, compares the whole
// list including its order, and then, where the SANE source comes first, tries to open it.
void TestSaneSource::choiceDecidesTheListedSource()
{
    QFETCH(QString, choice);
    QFETCH(int, devices);
    QFETCH(QList<QByteArray>, listed);
    SaneTestBed::shared().configure({{QStringLiteral("number_of_devices"), QString::number(devices)}});
    qputenv(VYN_DATA_SOURCE_ENV, choice.toLocal8Bit());
    FakeApplication a;
    QCOMPARE(a.openManager(), TWRC_SUCCESS);
    QCOMPARE(listedSources(a), listed);
    // Rows that list only "1.0" end with the list check. first() needs a list that is not empty,
    // so a new row must expect at least one source.
    if (listed.first() == "SANE 1.0") {
        QVERIFY(a.find(kScanner));
        const TW_UINT16 rc = a.openSource();
        QCOMPARE(rc, devices > 0 ? TWRC_SUCCESS : TWRC_FAILURE);
        // After a failed open there is no open source to ask, so the condition is read from the
        // manager, and there is nothing to close but the manager itself.
        if (rc == TWRC_SUCCESS)
            QCOMPARE(a.closeSource(), TWRC_SUCCESS);
        else
            QCOMPARE(a.managerCondition(), TWCC_CHECKDEVICEONLINE);
    }
    QCOMPARE(a.closeManager(), TWRC_SUCCESS);
}

void TestSaneSource::capabilitiesReadBackWhatTheDeviceDoes_data()
{
    // A type of -1 marks the rows about the scan area: the test writes a paper size for them and
    // only reads the named capability, so their value column is not used.
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("readBack");

    QTest::newRow("resolution on the device's steps") << int(ICAP_XRESOLUTION) << int(TWTY_FIX32) << 333.0 << 333.0;
    // 2400 is asked for and 1200 comes back. The write itself still has to return TWRC_SUCCESS, so
    // only the read back shows that the value was changed.
    QTest::newRow("resolution beyond the range: clamped") << int(ICAP_YRESOLUTION) << int(TWTY_FIX32) << 2400.0
                                                          << 1200.0;
    QTest::newRow("black and white: grey at one bit") << int(ICAP_PIXELTYPE) << int(TWTY_UINT16) << 0.0 << 0.0;
    QTest::newRow("grey") << int(ICAP_PIXELTYPE) << int(TWTY_UINT16) << 1.0 << 1.0;
    QTest::newRow("colour") << int(ICAP_PIXELTYPE) << int(TWTY_UINT16) << 2.0 << 2.0;
    QTest::newRow("feeder") << int(CAP_AUTOFEED) << int(TWTY_BOOL) << 1.0 << 1.0;
    QTest::newRow("flatbed") << int(CAP_AUTOFEED) << int(TWTY_BOOL) << 0.0 << 0.0;
    QTest::newRow("one side on a one-sided feeder") << int(CAP_DUPLEXENABLED) << int(TWTY_BOOL) << 0.0 << 0.0;
    // Both sides asked of the test device, whose feeder scans one: the side it has.
    QTest::newRow("both sides on a one-sided feeder: one side")
        << int(CAP_DUPLEXENABLED) << int(TWTY_BOOL) << 1.0 << 0.0;
    // Blank pages the source skips itself, on any feeder; folded sheets are joined only
    // where both sides are scanned.
    QTest::newRow("blank pages skipped on a one-sided feeder")
        << int(CCAP_QVI_BLANKSKIP) << int(TWTY_INT32) << 1.0 << 1.0;
    QTest::newRow("blank pages kept on a one-sided feeder") << int(CCAP_QVI_BLANKSKIP) << int(TWTY_INT32) << 0.0 << 0.0;
    QTest::newRow("folded sheets on a one-sided feeder: none")
        << int(CCAP_QVI_FOLDLARGESIZE) << int(TWTY_INT32) << 1.0 << 0.0;
    // A4 is wider and longer than the device's 200 mm: the area read back is clamped.
    QTest::newRow("A4 clamped: width") << int(CCAP_QVIM_SCANAREA_WIDTH) << -1 << 0.0 << 2000.0;
    // The area is read back in tenths of a millimetre, so 200 mm is 2000. An A4 sheet that was not
    // clamped would read 2100 by 2970.
    QTest::newRow("A4 clamped: height") << int(CCAP_QVIM_SCANAREA_HEIGHT) << -1 << 0.0 << 2000.0;
    QTest::newRow("neutral brightness without an option") << int(ICAP_BRIGHTNESS) << int(TWTY_FIX32) << 0.0 << 0.0;
    QTest::newRow("the driver's own setting is kept") << int(CCAP_QVI_DESKEW) << int(TWTY_INT32) << 1.0 << 1.0;
}

// Writes one capability to a freshly configured device and reads it back in the same type. The
// write must succeed in every row, even where the device does something else: both sides asked of
// the one-sided feeder are written as 1, accepted, and read back as 0.
void TestSaneSource::capabilitiesReadBackWhatTheDeviceDoes()
{
    QFETCH(int, cap);
    QFETCH(int, type);
    QFETCH(double, value);
    QFETCH(double, readBack);
    SaneTestBed::shared().configure({});
    qputenv(VYN_DATA_SOURCE_ENV, "sane");
    FakeApplication a;
    QVERIFY(opensTheScanner(a));
    if (type == -1) {
        // Paper by the driver's code: A4.
        QCOMPARE(a.setCapWord(CCAP_QVIM_CUSTOM_SCANAREA, TWTY_INT32, 0), TWRC_SUCCESS);
        // The custom area is switched off before the paper size is written, so that the area read
        // next follows from the paper code and not from an area set by hand.
        QCOMPARE(a.setCapWord(CCAP_QVIM_PAPERSIZE, TWTY_INT32, 0), TWRC_SUCCESS);
        QCOMPARE(double(a.getCapWord(TW_UINT16(cap), TWTY_INT32)), readBack);
    } else if (type == TWTY_FIX32) {
        QCOMPARE(a.setCapFix32(TW_UINT16(cap), value), TWRC_SUCCESS);
        // The TWTY_FIX32 rows use whole numbers such as 333 and 1200, which the 16.16 format holds
        // exactly, so rounding cannot disturb the comparison.
        QCOMPARE(a.getCapFix32(TW_UINT16(cap)), readBack);
    } else {
        QCOMPARE(a.setCapWord(TW_UINT16(cap), TW_UINT16(type), TW_UINT32(value)), TWRC_SUCCESS);
        QCOMPARE(double(a.getCapWord(TW_UINT16(cap), TW_UINT16(type))), readBack);
    }
    QCOMPARE(a.closeSource(), TWRC_SUCCESS);
    QCOMPARE(a.closeManager(), TWRC_SUCCESS);
}

void TestSaneSource::capabilityTheDeviceCannotDoIsRefused_data()
{
    QTest::addColumn<int>("cap");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("condition");
    // Brightness 0 is accepted in the read-back table although the device has no such option; it
    // is the value away from neutral that is refused, and with TWCC_BADCAP rather than
    // TWCC_BADVALUE.
    QTest::newRow("brightness without an option") << int(ICAP_BRIGHTNESS) << 300.0 << int(TWCC_BADCAP);
    QTest::newRow("contrast without an option") << int(ICAP_CONTRAST) << -200.0 << int(TWCC_BADCAP);
    // The value column is not used in this row: the test sends a halftone name instead of a
    // number.
    QTest::newRow("a halftone the device has not") << int(ICAP_HALFTONES) << 0.0 << int(TWCC_BADCAP);
    QTest::newRow("a pixel type TWAIN has not") << int(ICAP_PIXELTYPE) << 7.0 << int(TWCC_BADVALUE);
    QTest::newRow("a capability no driver here knows") << 0x1234 << 1.0 << int(TWCC_CAPUNSUPPORTED);
}

// Each capability is written in the item type that belongs to it, so that the refusal comes from
// the capability or its value and not from a container of the wrong type.
void TestSaneSource::capabilityTheDeviceCannotDoIsRefused()
{
    QFETCH(int, cap);
    QFETCH(double, value);
    QFETCH(int, condition);
    SaneTestBed::shared().configure({});
    qputenv(VYN_DATA_SOURCE_ENV, "sane");
    FakeApplication a;
    QVERIFY(opensTheScanner(a));
    TW_UINT16 rc;
    // Contrast is tested with -200, which has to go through the fixed-point call: turning a
    // negative double into TW_UINT32, as the branches below do, is undefined in C++.
    if (cap == ICAP_BRIGHTNESS || cap == ICAP_CONTRAST) {
        rc = a.setCapFix32(TW_UINT16(cap), value);
    } else if (cap == ICAP_HALFTONES) {
        TW_STR32 s{};
        twain::setString(s, "Dither");
        rc = a.setCap(ICAP_HALFTONES, TWTY_STR32, s);
    } else if (cap == ICAP_PIXELTYPE) {
        rc = a.setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, TW_UINT32(value));
    } else {
        rc = a.setCapWord(TW_UINT16(cap), TWTY_INT32, TW_UINT32(value));
    }
    QCOMPARE(rc, TWRC_FAILURE);
    // The condition is asked for directly after the refused write, before another request can
    // replace it. The source must still close normally afterwards, so a refusal may not upset its
    // state.
    QCOMPARE(int(a.sourceCondition()), condition);
    QCOMPARE(a.closeSource(), TWRC_SUCCESS);
    QCOMPARE(a.closeManager(), TWRC_SUCCESS);
}

// Two devices are configured, test:0 and test:1, so "sane:test:1" names one that exists and
// "sane:test:7" one that does not. Each choice gets its own FakeApplication, made after the
// variable is set.
void TestSaneSource::namedDeviceIsOpenedOrTheOpenFails()
{
    SaneTestBed::shared().configure({{QStringLiteral("number_of_devices"), QStringLiteral("2")}});
    for (const char* choice : {"sane:test:1", "sane:test:7"}) {
        qputenv(VYN_DATA_SOURCE_ENV, choice);
        FakeApplication a;
        QCOMPARE(a.openManager(), TWRC_SUCCESS);
        // The source is found for the missing device too: a wrong device name shows only when the
        // source is opened, not in the manager's list.
        QVERIFY(a.find(kScanner));
        const bool exists = QByteArray(choice) == "sane:test:1";
        QCOMPARE(a.openSource(), exists ? TWRC_SUCCESS : TWRC_FAILURE);
        if (exists)
            QCOMPARE(a.closeSource(), TWRC_SUCCESS);
        QCOMPARE(a.closeManager(), TWRC_SUCCESS);
    }
}

void TestSaneSource::sharedTemporaryFolderTakenByAnotherUserLeavesTheScannerOpen()
{
    // No XDG_RUNTIME_DIR, and another user's folder already holds the name the lock that
    // parts the application and its agent was kept under in the shared temporary folder:
    // the scanner still opens, and stays the application's while it has it.
    const TakenRuntimeFolder session(TakenRuntimeFolder::NotTaken);
    // The path is encoded once and used for both calls below. mkdir comes first, so chown only
    // ever changes a folder this test has just made, and a failure of either skips the test.
    const QByteArray taken = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vynalis"));
    if (::mkdir(taken.constData(), 0700) != 0 || ::chown(taken.constData(), TakenRuntimeFolder::kOtherUser, 0) != 0)
        QSKIP("only root can make a folder of another user");
    SaneTestBed::shared().configure({});
    qputenv(VYN_DATA_SOURCE_ENV, "sane");
    FakeApplication a;
    QVERIFY(opensTheScanner(a));
    // Looked at while the source is still open, because it is the open scanner that holds the
    // lock. The file must be under the session's own folder and not in the shared one.
    QVERIFY(QFileInfo::exists(session.taken() + QStringLiteral("/vynalis/sane-device.lock")));
    QCOMPARE(a.closeSource(), TWRC_SUCCESS);
    QCOMPARE(a.closeManager(), TWRC_SUCCESS);
}

// Runs three batches through one open manager, opening and closing the source for each. Every page
// is fetched block by block without a pause, and its rows are added up and compared with the
// height the source announced for it.
void TestSaneSource::clientThatTakesRowsAtOnceGetsEveryPageWhole()
{
    // A client that asks for the next block as soon as it has one meets the page's last
    // rows before the SANE thread has marked the page done.
    SaneTestBed::shared().configure({});
    qputenv(VYN_DATA_SOURCE_ENV, "sane");
    FakeApplication a;
    QCOMPARE(a.openManager(), TWRC_SUCCESS);
    std::vector<unsigned char> buffer;
    for (int batch = 0; batch < 3; ++batch) {
        QVERIFY(a.find(kScanner));
        QCOMPARE(a.openSource(), TWRC_SUCCESS);
        QCOMPARE(a.setCapWord(CAP_AUTOFEED, TWTY_BOOL, 1), TWRC_SUCCESS);
        QCOMPARE(a.setCapWord(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
        QCOMPARE(a.setCapFix32(ICAP_XRESOLUTION, 100.0), TWRC_SUCCESS);
        QCOMPARE(a.setCapFix32(ICAP_YRESOLUTION, 100.0), TWRC_SUCCESS);
        // Cleared before enabling: a MSG_XFERREADY left from the batch before would otherwise end
        // the wait too early, and clearing after enabling could throw away the new one.
        a.clearReceived();
        QCOMPARE(a.enable(), TWRC_SUCCESS);
        QVERIFY(a.waitFor(MSG_XFERREADY));
        int pages = 0;
        for (;;) {
            TW_IMAGEINFO info{};
            TW_SETUPMEMXFER setup{};
            QCOMPARE(a.toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
            QCOMPARE(a.toSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
            // Small blocks: many requests a page.
            const TW_UINT32 length = setup.MinBufSize * 3;
            // The application owns this memory (TWMF_APPOWNS) and it is sized again for each page,
            // since the smallest block may differ. With three times the minimum, a page takes many
            // requests.
            buffer.resize(length);
            qint64 rows = 0;
            TW_UINT16 rc;
            do {
                // A fresh structure for every request, because the source writes its answer into
                // it.
                TW_IMAGEMEMXFER m{};
                m.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
                m.Memory.Length = length;
                m.Memory.TheMem = buffer.data();
                rc = a.toSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &m);
                // The last block comes with TWRC_XFERDONE and still carries rows, so it is counted
                // as well; without it each page would seem short. A failure code adds nothing,
                // ends the loop and is caught by the comparison below it.
                if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE)
                    rows += m.Rows;
            } while (rc == TWRC_SUCCESS);
            QCOMPARE(rc, TWRC_XFERDONE);
            QCOMPARE(rows, qint64(info.ImageLength));
            ++pages;
            TW_UINT16 count = 0;
            // MSG_ENDXFER closes the finished page and returns how many are waiting. Zero ends the
            // batch; any other count, including "unknown but more", leads to the next page.
            QCOMPARE(a.pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
            if (count == 0)
                break;
        }
        // The feeder is expected to give ten pages in every batch, so a page lost, split or left
        // over from an earlier batch is noticed here.
        QCOMPARE(pages, 10);
        QCOMPARE(a.disable(), TWRC_SUCCESS);
        QCOMPARE(a.closeSource(), TWRC_SUCCESS);
    }
    QCOMPARE(a.closeManager(), TWRC_SUCCESS);
}

void TestSaneSource::dialogAnswersAndTheReadBackShowsTheChoice_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK: the choice stays") << true;
    QTest::newRow("Cancel: put back") << false;
}

void TestSaneSource::dialogAnswersAndTheReadBackShowsTheChoice()
{
    QFETCH(bool, ok);
    SaneTestBed::shared().configure({});
    qputenv(VYN_DATA_SOURCE_ENV, "sane");
    FakeApplication a;
    QVERIFY(opensTheScanner(a));
    // 300 is set before the dialog opens, so it is both the value the dialog must start with and
    // the one Cancel must bring back.
    QCOMPARE(a.setCapFix32(ICAP_XRESOLUTION, 300.0), TWRC_SUCCESS);
    QCOMPARE(a.enableUIOnly(), TWRC_SUCCESS);
    // The dialog is the source library's own class: found by its name.
    QDialog* dialog = nullptr;
    // enableUIOnly() returns while the dialog is still to be answered, so the test runs the event
    // loop until the window is visible, for at most five seconds. The lambda sets the pointer only
    // for a visible window of that class, so it is not null after this check.
    QVERIFY(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && QByteArray(w->metaObject()->className()) == "SaneSourceDialog")
                return (dialog = qobject_cast<QDialog*>(w)) != nullptr;
        return false;
    }, 5000));
    QVERIFY(dialog->windowTitle().startsWith(QStringLiteral("test:0")));
    auto* resolution = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("resolution"));
    QVERIFY(resolution);
    QCOMPARE(resolution->value(), 300.0);
    // setValue() does not emit editingFinished, which a user leaving the field would cause, so the
    // signal is sent by hand on the next line.
    resolution->setValue(240.0);
    emit resolution->editingFinished();
    if (ok)
        dialog->accept();
    else
        dialog->reject();
    QVERIFY(a.waitFor(ok ? MSG_CLOSEDSOK : MSG_CLOSEDSREQ));
    QCOMPARE(a.disable(), TWRC_SUCCESS);
    // Read after the source is disabled, so it shows what the source keeps once the dialog is
    // gone: 240 after OK, 300 after Cancel.
    QCOMPARE(a.getCapFix32(ICAP_XRESOLUTION), ok ? 240.0 : 300.0);
    QCOMPARE(a.closeSource(), TWRC_SUCCESS);
    QCOMPARE(a.closeManager(), TWRC_SUCCESS);
}

// The dialog test needs widgets, so the main function has to make a QApplication;
// QTEST_GUILESS_MAIN would not do.
QTEST_MAIN(TestSaneSource)
#include "tst_sanesource.moc"
