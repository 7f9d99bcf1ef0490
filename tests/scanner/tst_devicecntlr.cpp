// The device controller on the virtual scanner: pages delivered as raw page files equal to
// what the source sent, with thumbnails; the capability order of the write; the ends of a
// scan (cancel, jam, close request, empty feeder, refused capability, offline); the
// driver's settings dialog; page numbering and shading data across scans.

#include "Bundle.h"
#include "FakeDeviceDelegate.h"
#include "ImageInfoModel.h"
#include "InputModel.h"
#include "NotificationCenter.h"
#include "ScanTestSupport.h"
#include "SourceManager.h"
#include "VynDeviceCntlr.h"
#include "VynUtilsMethod.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One capability set that the controller should send. The text in value is matched against what
// the request log recorded, and an empty value or a side of 0 leaves that part unchecked, so a row
// made from the cap alone still pins its place in the order.
struct Write {
    int cap;
    QString value;  // empty: not compared
    int side = 0;   // 0: not compared
};

// The capability list in the order of the write, as the data source must see it.
const int kFrontRows[] = {0x0001, 0x1007, 0x8400, 0x8407, 0xA000, 0xA001, 0xA002, 0xA003, 0x8406, 0x8007,
                          0x0101, 0x8029, 0x8057, 0x806B, 0x1109, 0x806C, 0x806F, 0x806E, 0x80CD, 0x80CE,
                          0x8405, 0x1118, 0x1119, 0x1013, 0x8001, 0x8037, 0x8076, 0x8000, 0x8401, 0x800D,
                          0x8070, 0x1101, 0x8404, 0x1103, 0x8403, 0x8009, 0x8069, 0x800E, 0x803B, 0x8077,
                          0x8078, 0x8008, 0x8032, 0x8068, 0x803F, 0x8040, 0x8003, 0x8004, 0x8018, 0x8410,
                          0x8411, 0x8412, 0x8413, 0x8414, 0x8415, 0x8416, 0x8417};
// Each of these also stands in kFrontRows, so a full write sends them twice, once per side. Their
// order differs from the front list: there 0x1101 comes before 0x8410, here after 0x8417.
const int kBackRows[] = {0x8410, 0x8411, 0x8412, 0x8413, 0x8414, 0x8415, 0x8416, 0x8417, 0x1101, 0x1103, 0x8008, 0x8032};
// A family-2 build sends three of the family's own capabilities: 0x819A, 0x8421, 0x8422.
const int kTailRows[] = {0x8418, 0x8419, 0x841A, 0x8402, 0x80CC, 0x80C8, 0x80C9, 0x80CA,
                         0x812C, 0x8190, 0x819A, 0x8421, 0x8422};

// Rebuilds from the preset the exact sequence of sets that capabilityOrder compares with the log:
// the stored list first, then the values derived from the preset's simple choices. Several
// capabilities therefore appear twice, and the later row is the one that holds in the driver.
QList<Write> expectedWrites(const InputModel& m, bool isDialog, bool isContinued)
{
    // This row opens every write. For a continued batch it is the only one, because the source
    // keeps the settings of the earlier scan.
    QList<Write> w{{0x100B, QStringLiteral("0")}};
    if (isContinued)
        return w;
    // The 0x8034 rows switch the side that the following sets apply to: 1 before the front rows,
    // -1 before the back rows. Their own side is left unchecked.
    w << Write{0x8034, QStringLiteral("1")};
    for (int cap : kFrontRows) {
        Write x{cap, QString(), 1};
        // The only list row whose value is compared. With colour type 0, no dialog and no driver
        // settings, 0 is expected even though the model stores 1; the dialog, or any other colour
        // type, gets the stored value.
        if (cap == 0x8018)
            x.value = QString::number(!isDialog && !m.isUseDriverSetting() && m.scnStColorType() == 0
                                          ? 0
                                          : m.ccap_QVI_PRESCAN());
        w << x;
    }
    w << Write{0x8034, QStringLiteral("-1")};
    for (int cap : kBackRows)
        w << Write{cap, QString(), -1};
    // The side has to go back to 1 here, or the tail rows would be logged with side -1.
    w << Write{0x8034, QStringLiteral("1")};
    for (int cap : kTailRows)
        w << Write{cap, QString(), 1};
    // With driver settings the list is all that is sent; the rows below would overwrite the stored
    // values with the preset's simple choices.
    if (m.isUseDriverSetting())
        return w;

    // Colour type 5 needs two extra sets ahead of the pixel type, so its sequence is longer than
    // that of the other types.
    const int c = m.scnStColorType();
    if (c == 5)
        w << Write{0x1109, QStringLiteral("None")} << Write{0x8029, QStringLiteral("0")};
    // Types 3 and 4 give pixel type 1, type 5 gives 0 and everything else, including 0, gives 2.
    // These are the same pixel types that rowsOf takes.
    const int pixel = c == 5 ? 0 : (c == 3 || c == 4) ? 1 : 2;
    w << Write{0x0101, QString::number(pixel)} << Write{0x806C, QString::number(c == 0 ? 1 : 0)}
      << Write{0x80CC, QStringLiteral("1")} << Write{0x819A, QString::number(c == 2 || c == 4 ? 1 : 0)};
    // Indexed by the preset's paper type: type 4 sends 5, for example. Types 0 and 1 both send 0
    // and differ only in 0x8000, which is 1 for type 0. A type outside 0 to 7 also falls back to
    // 0.
    static const int paperCodes[] = {0, 0, 1, 3, 5, 6, 8, 9};
    const int p = m.scnStPaperSizeType();
    w << Write{0x8407, QStringLiteral("0")} << Write{0xA000, QStringLiteral("0")} << Write{0xA001, QStringLiteral("0")}
      << Write{0xA002, QStringLiteral("0")} << Write{0xA003, QStringLiteral("0")}
      << Write{0x8400, QString::number(p >= 0 && p <= 7 ? paperCodes[p] : 0)}
      << Write{0x8000, QString::number(p == 0 ? 1 : 0)};
    // Type 0 sends 300 together with 0x80C8 set to 1, while type 3 sends the same 300 with 0x80C8
    // at 0. Type 2 gives 200, as does any type outside 0 to 5.
    static const int dpis[] = {300, 150, 200, 300, 400, 600};
    const int r = m.scnStResolutionType();
    const QString dpi = QString::number(r >= 0 && r <= 5 ? dpis[r] : 200);
    w << Write{0x1118, dpi} << Write{0x1119, dpi} << Write{0x80C8, QString::number(r == 0 ? 1 : 0)};
    // Side type 1 sends 0x1013 as 0; types 0 and 2 both send 1, and 0x8001 tells them apart by
    // being 1 for type 0 only.
    const int s = m.scnStReaderSideType();
    w << Write{0x1013, QString::number(s == 1 ? 0 : 1)} << Write{0x8001, QString::number(s == 0 ? 1 : 0)}
      << Write{0x8037, QStringLiteral("0")};
    // Skew type 2 builds on type 1: both set 0x800D, and only type 2 sets 0x8190 as well.
    const int k = m.scnStSkewType();
    w << Write{0x800D, QString::number(k == 1 || k == 2 ? 1 : 0)} << Write{0x8190, QString::number(k == 2 ? 1 : 0)};
    // 0x8069 is sent only when the option is on, so this choice changes the number of rows and not
    // just a value.
    if (m.isRecCharDir())
        w << Write{0x8069, QStringLiteral("1")} << Write{0x803B, QStringLiteral("1")};
    else
        w << Write{0x803B, QStringLiteral("0")};
    return w;
}

// A model for scans where only colour, side and resolution matter. The default resolution type 2
// stands for 200 dpi, the density testPage writes into its images; paper type 1 is fixed so that
// 0x8000 stays 0.
InputModelPtr preset(int color, int side, int resolution = 2)
{
    auto m = std::make_shared<InputModel>();
    m->setScnStColorType(color);
    m->setScnStReaderSideType(side);
    m->setScnStResolutionType(resolution);
    m->setScnStPaperSizeType(1);
    return m;
}

// A page image whose upper half is dark and lower half bright, with noise that never
// crosses the middle; grey pages have equal samples, so any grey rule keeps them.
QImage testPage(int w, int h, bool colour, quint32 seed)
{
    // The 32-bit format makes every pixel one QRgb, which the cast of the scan line below relies
    // on. The generator is seeded by the caller, so a page is the same on every run.
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const bool upper = y < h / 2;
        for (int x = 0; x < w; ++x) {
            // n runs from 0 to 49. Grey samples thus lie in 10 to 59 above and 200 to 249 below,
            // well clear of the threshold of 128 in rowsOf; in colour, red lies in 180 to 229
            // above and 10 to 59 below.
            const int n = int(rng.bounded(50));
            if (colour)
                line[x] = upper ? qRgb(180 + n, 20 + n, 10 + n) : qRgb(10 + n, 60 + n, 190 + n);
            else {
                const int g = upper ? 10 + n : 200 + n;
                line[x] = qRgb(g, g, g);
            }
        }
    }
    // Exactly the scan's 200 dpi, so the scanner hands the file on as it is.
    img.setDotsPerMeterX(7874);
    // 7874 dots per metre times 0.0254 is 199.9996, so the resolution is compared after rounding.
    img.setDotsPerMeterY(7874);
    return img;
}

// The rows the data source sends for the image in the colour mode.
QByteArray rowsOf(const QImage& img, int pixelType)
{
    // The rows follow each other without padding between them, which is what bytesPerRow times the
    // height must also come to.
    QByteArray out;
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        // The channels are taken out one by one, because the order of bytes inside a QRgb in
        // memory is not the red, green, blue order of the transfer.
        if (pixelType == 2) {
            for (int x = 0; x < w; ++x)
                out.append(char(qRed(line[x]))).append(char(qGreen(line[x]))).append(char(qBlue(line[x])));
        } else if (pixelType == 1) {
            for (int x = 0; x < w; ++x)
                out.append(char(qRed(line[x])));
        } else {
            // One bit per pixel, the leftmost pixel in the highest bit, and a set bit means
            // bright. Pixel 10 lands in byte 1 as 0x80 >> 2 = 0x20. A row of 697 pixels takes (697
            // + 7) / 8 = 88 bytes, whose last 7 bits stay 0.
            QByteArray row((w + 7) / 8, '\0');
            for (int x = 0; x < w; ++x)
                if (qRed(line[x]) >= 128)
                    row[x / 8] = char(uchar(row[x / 8]) | (0x80u >> (x % 8)));
            out.append(row);
        }
    }
    return out;
}

// A file that cannot be opened gives an empty array, which then fails the caller's size
// comparison.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs init and cleanup around every data row, so each row gets its own folder, control
// file, log and delegate. A test writes the control file first, then calls openDS, waits with the
// event loop running, and judges the result by the delegate's records and the scanner's log.
class tst_DeviceCntlr : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void scanDeliversPagesAsSent_data();
    void scanDeliversPagesAsSent();
    void capabilityOrder_data();
    void capabilityOrder();
    void endOfScan_data();
    void endOfScan();
    void settingsDialog_data();
    void settingsDialog();
    void settingsDialogOpensOverARefusedValue();
    void moreScansContinueNumberingAndShading();

private:
    // Takes the object by value so that the log path can be added to it. Call it before openDS. A
    // failed QVERIFY in here leaves only this helper: the test is marked as failed, but its
    // remaining lines still run.
    void writeControl(QJsonObject o)
    {
        o.insert(QStringLiteral("log"), mLog);
        QVERIFY(scantest::writeJson(mControl, o));
    }
    QList<QJsonObject> capabilitySets() const;

    // Holds the control file, the log and the page images; its destruction deletes them all.
    std::unique_ptr<QTemporaryDir> mDir;
    QString mControl;
    QString mLog;
    // Not owned: this is the shared controller, which cleanup ends through terminateDeviceCntlr.
    VynDeviceCntlr* mDevice = nullptr;
    // Owned by the test while the controller holds a plain pointer to it, so it must be detached
    // before it is destroyed.
    std::unique_ptr<FakeDeviceDelegate> mDelegate;
};

void tst_DeviceCntlr::init()
{
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    // A value inherited from the developer's shell must not influence which sources the test sees.
    qunsetenv(VYN_TWAIN_SOURCES_ENV);
    mDir = std::make_unique<QTemporaryDir>();
    QVERIFY(mDir->isValid());
    mControl = mDir->filePath(QStringLiteral("control.json"));
    mLog = mDir->filePath(QStringLiteral("requests.log"));
    // The path is published before the controller is fetched, while the file itself appears only
    // when a test calls writeControl.
    qputenv("VYNALIS_VSCANNER_CONTROL", mControl.toLocal8Bit());
    QVERIFY(VynUtilsMethod::createTmpFolder());
    mDevice = VynDeviceCntlr::sharedDeviceCntlr();
    QVERIFY(mDevice);
    // Proves that the previous row left nothing open; a source still open would make the results
    // depend on the order of the tests.
    QCOMPARE(mDevice->curDSState(), quint32(QV_TWAINHandler::DSState_DSMOpen));
    mDelegate = std::make_unique<FakeDeviceDelegate>(mDevice);
    mDevice->setDelegate(mDelegate.get());
}

// The order matters: queued steps run while the delegate still exists, then the controller lets go
// of the delegate and is ended, and only after that are the delegate and the folders removed.
void tst_DeviceCntlr::cleanup()
{
    scantest::settle(50);
    mDevice->setDelegate(nullptr);
    VynDeviceCntlr::terminateDeviceCntlr();
    mDevice = nullptr;
    mDelegate.reset();
    VynUtilsMethod::removeTmpFolder();
    mDir.reset();
}

// Keeps the log's order, which is the order of sending. The triplet is matched in full, so other
// capability requests do not count.
QList<QJsonObject> tst_DeviceCntlr::capabilitySets() const
{
    QList<QJsonObject> sets;
    for (const QJsonObject& e : scantest::readLog(mLog))
        if (e.value(QStringLiteral("triplet")).toString() == QLatin1String("DG_CONTROL/DAT_CAPABILITY/MSG_SET"))
            sets << e;
    return sets;
}

void tst_DeviceCntlr::scanDeliversPagesAsSent_data()
{
    QTest::addColumn<int>("colorType");
    QTest::addColumn<int>("pixelType");
    QTest::addColumn<int>("bpp");
    // previewPane is what the delegate reports; thumbnailBound is the bound the controller is
    // expected to derive from it for that colour mode.
    QTest::addColumn<QSizeF>("previewPane");
    QTest::addColumn<QSizeF>("thumbnailBound");
    // Bilevel pages are bounded by the preview pane, the others by half the main window's
    // minimum size.
    QTest::newRow("colour") << 1 << 2 << 24 << QSizeF(600, 800) << QSizeF(400, 300);
    QTest::newRow("grey") << 3 << 1 << 8 << QSizeF(600, 800) << QSizeF(400, 300);
    QTest::newRow("black and white") << 5 << 0 << 1 << QSizeF(600, 800) << QSizeF(600, 800);
    // A bound without area must not keep the whole page as its thumbnail.
    QTest::newRow("black and white, no bound") << 5 << 0 << 1 << QSizeF(0, 0) << QSizeF(1000, 1000);
}

// Feeds known images to the virtual scanner and compares the stored files byte by byte with
// rowsOf, then checks the thumbnails, the file names and the thread of each transfer request.
void tst_DeviceCntlr::scanDeliversPagesAsSent()
{
    QFETCH(int, colorType);
    QFETCH(int, pixelType);
    QFETCH(int, bpp);
    QFETCH(QSizeF, previewPane);
    QFETCH(QSizeF, thumbnailBound);
    mDelegate->previewPane = previewPane;

    // Four sides of two sheets; a colour page of 700 x 1600 takes several blocks.
    const QString images = mDir->filePath(QStringLiteral("images"));
    QVERIFY(QDir().mkpath(images));
    QList<QImage> sent;
    for (int i = 0; i < 4; ++i) {
        // Every page has its own size and noise, from 700 x 1600 to 691 x 1603, so swapped,
        // repeated or mixed pages cannot pass. The widths that are no multiple of 8 also cover the
        // padding bits of black and white rows.
        sent << testPage(700 - 3 * i, 1600 + i, pixelType == 2, quint32(1000 + i));
        QVERIFY(sent.last().save(QStringLiteral("%1/page%2.png").arg(images).arg(i)));
    }
    writeControl({{QStringLiteral("images"), images}});

    QVERIFY(mDevice->openDS(preset(colorType, 2), false, true));
    QVERIFY(scantest::waitForScanEnd(*mDelegate, mDevice));
    scantest::settle();

    QCOMPARE(mDelegate->errors, QStringList());
    QCOMPARE(mDelegate->states, (QList<int>{100, 101, 103}));
    // Polling is switched off once for the scan and on again once after it; endOfScan expects the
    // same pair even where openDS fails.
    QCOMPARE(mDelegate->polling, (QList<bool>{false, true}));
    QCOMPARE(mDelegate->offMainThreadCalls.load(), 0);
    QVERIFY(mDevice->isFinishMSGReset());
    QCOMPARE(mDevice->curDSState(), quint32(80));

    const auto pages = mDelegate->pages();
    QCOMPARE(int(pages.size()), 4);
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        const auto& p = pages[std::size_t(i)];
        const QImage& img = sent[i];
        QCOMPARE(QFileInfo(p->imgInfo_TmpImagePath()).fileName(), QStringLiteral("tmpImg_%1").arg(i));
        names << QStringLiteral("tmpImg_%1").arg(i);
        QCOMPARE(p->imgInfo_Width(), img.width());
        QCOMPARE(p->imgInfo_Height(), img.height());
        QCOMPARE(p->imgInfo_bpp(), bpp);
        QCOMPARE(qRound(p->imgInfo_XRes()), 200);
        QCOMPARE(qRound(p->imgInfo_YRes()), 200);
        const QByteArray raw = fileBytes(p->imgInfo_TmpImagePath());
        // For the first colour page this is 700 * 3 * 1600 = 3360000 bytes. Checking the size
        // first tells a short file from one with wrong content.
        QCOMPARE(raw.size(), int(VynDeviceCntlr::bytesPerRow(img.width(), bpp) * img.height()));
        QVERIFY2(raw == rowsOf(img, pixelType), qPrintable(QStringLiteral("page %1 differs").arg(i)));

        // The thumbnail: within its bound, and dark above, bright below like the page.
        qint32 tw = img.width();
        qint32 th = img.height();
        // Shrinks tw and th in place. The expected size comes from the controller's own function,
        // so this checks which bound was used, not the scaling rule.
        VynDeviceCntlr::sizeForPreImg(&tw, &th, thumbnailBound);
        QVERIFY(tw < img.width());
        const QImage thumb = p->imgInfo_PreThumbImage();
        QCOMPARE(thumb.size(), QSize(tw, th));
        // Sampled at a quarter and three quarters of the height, away from the middle, where
        // scaling may blend both halves. The limits leave some room around the ranges of testPage:
        // red of 180 or more must stay above 170, blue of 59 or less below 70.
        const QColor upper = thumb.pixelColor(tw / 2, th / 4);
        const QColor lower = thumb.pixelColor(tw / 2, th * 3 / 4);
        if (pixelType == 2) {
            QVERIFY2(upper.red() > 170 && upper.blue() < 70, qPrintable(upper.name()));
            QVERIFY2(lower.blue() > 180 && lower.red() < 70, qPrintable(lower.name()));
        } else {
            QVERIFY2(upper.value() < 70, qPrintable(upper.name()));
            QVERIFY2(lower.value() > 190, qPrintable(lower.name()));
        }
    }
    // Equal lists mean no missing and no surplus file. Sorting by name matches the page order here
    // because the indexes have a single digit.
    QCOMPARE(scantest::tmpImgFiles(), names);

    // The requests of the transfer ran on the transfer thread, never on the main thread,
    // which the scanner would hold up; the scanner called back from its own thread.
    bool sawWorkerCallback = false;
    for (const QJsonObject& e : scantest::readLog(mLog)) {
        const QString triplet = e.value(QStringLiteral("triplet")).toString();
        if (triplet.startsWith(QLatin1String("DG_IMAGE")) || triplet.contains(QLatin1String("DAT_PENDINGXFERS"))
            || triplet.contains(QLatin1String("DAT_SETUPMEMXFER")))
            QCOMPARE(e.value(QStringLiteral("thread")).toString(), QStringLiteral("other"));
        // Assigned and not accumulated, so the last such callback in the log decides.
        if (e.value(QStringLiteral("to_app")).toString().endsWith(QLatin1String("MSG_XFERREADY")))
            sawWorkerCallback = e.value(QStringLiteral("thread")).toString() == QLatin1String("worker");
    }
    QVERIFY(sawWorkerCallback);
}

void tst_DeviceCntlr::capabilityOrder_data()
{
    QTest::addColumn<int>("colorType");
    QTest::addColumn<bool>("useDriver");
    QTest::addColumn<bool>("isDialog");
    QTest::addColumn<int>("pagesAlready");

    // A colour type of -1 leaves the model's own default in place.
    QTest::newRow("default preset") << -1 << false << false << 0;
    QTest::newRow("automatic colour scans without prescan") << 0 << false << false << 0;
    QTest::newRow("black and white") << 5 << false << false << 0;
    QTest::newRow("driver settings send the list only") << 1 << true << false << 0;
    QTest::newRow("more pages for the same job") << 1 << false << false << 3;
    // Three pages exist already, yet the full list is expected: a dialog does not count as a
    // continued batch.
    QTest::newRow("the dialog keeps the stored prescan") << 0 << false << true << 3;
}

void tst_DeviceCntlr::capabilityOrder()
{
    QFETCH(int, colorType);
    QFETCH(bool, useDriver);
    QFETCH(bool, isDialog);
    QFETCH(int, pagesAlready);

    // The cancel answer lets the dialog row finish without a user; the scanning rows use the
    // single sheet.
    writeControl({{QStringLiteral("sheets"), 1}, {QStringLiteral("dialog_answer"), QStringLiteral("cancel")}});
    auto m = std::make_shared<InputModel>();
    if (colorType >= 0)
        m->setScnStColorType(colorType);
    m->setIsUseDriverSetting(useDriver);
    // Stored as 1 so that the 0 expected for automatic colour can only come from the controller's
    // override.
    m->setCcap_QVI_PRESCAN(1);
    m->setIsRecCharDir(colorType == 5);
    mDelegate->extraPageCount = pagesAlready;

    bool terminated = false;
    NotificationCenter::defaultCenter().addObserver(this, VynDeviceCntlr::kTerminateUINotification, nullptr,
                                                    [&](const Notification&) { terminated = true; });
    QVERIFY(mDevice->openDS(m, isDialog, true));
    // A dialog delivers no pages and no final scan state, so its end is recognised by the
    // notification and the state of the source.
    if (isDialog)
        QVERIFY(QTest::qWaitFor([&] { return terminated && mDevice->curDSState() == 80; }, 10000));
    else
        QVERIFY(scantest::waitForScanEnd(*mDelegate, mDevice));
    // The observer refers to a local variable and must be gone before this function returns.
    NotificationCenter::defaultCenter().removeObserver(this);
    QCOMPARE(mDelegate->errors, QStringList());

    const QList<QJsonObject> sets = capabilitySets();
    const QList<Write> expected = expectedWrites(*m, isDialog, pagesAlready > 0 && !isDialog);
    QStringList got;
    QStringList want;
    for (const QJsonObject& e : sets)
        got << QString::number(e.value(QStringLiteral("cap")).toInt(), 16);
    for (const Write& w : expected)
        want << QString::number(w.cap, 16);
    // Compared as hexadecimal text, so a failure names the capability that is out of place. Equal
    // lists also guarantee that sets[i] exists for every index in the loop below.
    QCOMPARE(got, want);
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonObject& e = sets[i];
        QCOMPARE(e.value(QStringLiteral("rc")).toInt(), 0);
        QCOMPARE(e.value(QStringLiteral("thread")).toString(), QStringLiteral("main"));
        if (!expected[i].value.isEmpty())
            QCOMPARE(e.value(QStringLiteral("value")).toString(), expected[i].value);
        if (expected[i].side != 0)
            QCOMPARE(e.value(QStringLiteral("side")).toInt(), expected[i].side);
    }
    // The whole write comes before the source is enabled.
    const QList<QJsonObject> all = scantest::readLog(mLog);
    // Both start at -1. If the source was never enabled, firstEnable stays -1 and the final check
    // fails, since at least one set was logged.
    int lastSet = -1;
    int firstEnable = -1;
    for (int i = 0; i < all.size(); ++i) {
        const QString t = all[i].value(QStringLiteral("triplet")).toString();
        if (t.endsWith(QLatin1String("MSG_SET")) && t.contains(QLatin1String("CAPABILITY")))
            lastSet = i;
        if (firstEnable < 0 && t.contains(QLatin1String("MSG_ENABLEDS")))
            firstEnable = i;
    }
    QVERIFY(firstEnable > lastSet);
}

void tst_DeviceCntlr::endOfScan_data()
{
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("cancelAfterPages");  // -1: the user does not cancel
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("finalState");
    QTest::addColumn<int>("minPages");
    QTest::addColumn<int>("maxPages");
    QTest::addColumn<QStringList>("errors");

    // Cancelling at the first page may still let pages already under way arrive, hence a range of
    // 1 to 3 out of 6 and not a fixed count.
    QTest::newRow("cancel during the scan")
        << QJsonObject{{"sheets", 6}, {"page_delay_ms", 400}} << 1 << 1 << true << 104 << 1 << 3 << QStringList();
    QTest::newRow("paper jam on page 2") << QJsonObject{{"sheets", 3}, {"jam_at_page", 2}} << 1 << -1 << true << 104
                                         << 1 << 1 << QStringList();
    QTest::newRow("close request after page 1")
        << QJsonObject{{"sheets", 3}, {"cover_open_after_page", 1}} << 1 << -1 << true << 104 << 1 << 1
        << QStringList();
    QTest::newRow("empty feeder") << QJsonObject{{"sheets", 0}} << 2 << -1 << true << 104 << 0 << 0 << QStringList();
    // In this row and the offline one openDS itself returns false, so no scan state is reached and
    // the state stays 0.
    QTest::newRow("refused capability")
        << QJsonObject{{"refuse_capabilities", QJsonArray{"0x8400"}}} << 2 << -1 << false << 0 << 0 << 0
        << QStringList{QStringLiteral("Err_DriverSetFault")};
    QTest::newRow("scanner offline") << QJsonObject{{"offline", true}} << 2 << -1 << false << 0 << 0 << 0
                                     << QStringList{QStringLiteral("Err_NotUseScannerDriver")};
}

void tst_DeviceCntlr::endOfScan()
{
    QFETCH(QJsonObject, control);
    QFETCH(int, side);
    QFETCH(int, cancelAfterPages);
    QFETCH(bool, opens);
    QFETCH(int, finalState);
    QFETCH(int, minPages);
    QFETCH(int, maxPages);
    QFETCH(QStringList, errors);

    writeControl(control);
    // The handler raises the flag from within the page delivery, so the cancel falls into a
    // running scan and not before or after it.
    if (cancelAfterPages >= 0)
        mDelegate->onPage = [this, cancelAfterPages](int n) {
            if (n >= cancelAfterPages)
                mDelegate->scnCancelOnMain.store(true);  // the progress window's cancel button
        };

    QCOMPARE(mDevice->openDS(preset(1, side), false, true), opens);
    if (opens)
        QVERIFY(scantest::waitForScanEnd(*mDelegate, mDevice));
    scantest::settle(300);

    QCOMPARE(mDelegate->appState(), finalState);
    QCOMPARE(mDelegate->errors, errors);
    QCOMPARE(mDelegate->polling, (QList<bool>{false, true}));
    QCOMPARE(mDelegate->offMainThreadCalls.load(), 0);
    QCOMPARE(mDevice->curDSState(), quint32(80));
    QVERIFY(!mDevice->isRunningMemXfer());
    const auto pages = mDelegate->pages();
    QVERIFY2(int(pages.size()) >= minPages && int(pages.size()) <= maxPages,
             qPrintable(QString::number(pages.size())));

    // Good pages stay whole; no page file that lacks rows is left behind.
    qint64 pageBytes = -1;
    QStringList recorded;
    for (const auto& p : pages) {
        pageBytes = VynDeviceCntlr::bytesPerRow(p->imgInfo_Width(), p->imgInfo_bpp()) * p->imgInfo_Height();
        QCOMPARE(QFileInfo(p->imgInfo_TmpImagePath()).size(), pageBytes);
        recorded << QFileInfo(p->imgInfo_TmpImagePath()).fileName();
    }
    for (const QString& name : scantest::tmpImgFiles()) {
        if (recorded.contains(name))
            continue;
        // Only a page the driver finished after the cancel may stay, whole and unrecorded.
        QVERIFY2(cancelAfterPages >= 0 && pageBytes > 0, qPrintable(name));
        QCOMPARE(QFileInfo(VynUtilsMethod::createAndTmpImgFolderPath() + QLatin1Char('/') + name).size(), pageBytes);
    }

    if (cancelAfterPages >= 0) {
        // However often the cancel flag is seen, exactly one abort command may reach the scanner.
        int aborts = 0;
        for (const QJsonObject& e : scantest::readLog(mLog))
            if (e.value(QStringLiteral("command")).toString() == QLatin1String("AbRq"))
                ++aborts;
        QCOMPARE(aborts, 1);
        QVERIFY(mDevice->wasSentCancelToDS());
        QCOMPARE(mDelegate->relayCount.load(), 1);
        QVERIFY(mDelegate->writeFileCancel.load());
    }
}

void tst_DeviceCntlr::settingsDialogOpensOverARefusedValue()
{
    // Both sides refused, as a one-sided scanner does: its dialog, where the user chooses
    // what the driver does, still opens and reads back on OK.
    writeControl({{QStringLiteral("dialog_answer"), QStringLiteral("ok")},
                  {QStringLiteral("refuse_capabilities"), QJsonArray{QStringLiteral("0x1013")}}});
    QStringList posted;
    auto& nc = NotificationCenter::defaultCenter();
    for (const QString& name : {VynDeviceCntlr::kClosedOKNotification, VynDeviceCntlr::kTerminateUINotification})
        nc.addObserver(this, name, nullptr, [&posted](const Notification& n) { posted << n.name; });
    auto m = preset(1, 2);
    QVERIFY(mDevice->openDS(m, true, true));
    QVERIFY(mDevice->isOpenScnPanel());
    QVERIFY(QTest::qWaitFor([&] { return posted.contains(VynDeviceCntlr::kTerminateUINotification); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return mDevice->curDSState() == 80; }, 5000));
    scantest::settle();
    nc.removeObserver(this);
    // The whole list is compared, so a missing, repeated or reversed notification fails.
    QCOMPARE(posted, (QStringList{VynDeviceCntlr::kClosedOKNotification, VynDeviceCntlr::kTerminateUINotification}));
    QCOMPARE(mDelegate->errors, QStringList());

    // A scan with the same preset is still refused with the driver's settings message.
    auto scan = preset(1, 2);
    // The same refusal that the dialog tolerates makes openDS return false for a scan, with one
    // error reported.
    QVERIFY(!mDevice->openDS(scan, false, true));
    QCOMPARE(mDelegate->errors, QStringList{QStringLiteral("Err_DriverSetFault")});
}

void tst_DeviceCntlr::settingsDialog_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("notifications");
    QTest::addColumn<bool>("readBack");
    QTest::newRow("OK reads the driver's settings back")
        << QStringLiteral("ok")
        << QStringList{VynDeviceCntlr::kClosedOKNotification, VynDeviceCntlr::kTerminateUINotification} << true;
    QTest::newRow("cancel leaves the preset")
        << QStringLiteral("cancel") << QStringList{VynDeviceCntlr::kTerminateUINotification} << false;
}

void tst_DeviceCntlr::settingsDialog()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, notifications);
    QFETCH(bool, readBack);

    writeControl({{QStringLiteral("dialog_answer"), answer}});
    QStringList posted;
    auto& nc = NotificationCenter::defaultCenter();
    for (const QString& name : {VynDeviceCntlr::kClosedOKNotification, VynDeviceCntlr::kTerminateUINotification})
        nc.addObserver(this, name, nullptr, [&posted](const Notification& n) { posted << n.name; });

    auto m = preset(1, 2);
    // These two are set before openDS so that they go out with the list. After OK the model must
    // hold 2 and -12.5 again; after cancel it keeps the 9 and 7 assigned below.
    m->setCcap_QVI_EDGEEMPHASIS(2);
    m->setIcap_BRIGHTNESS(-12.5f);
    QVERIFY(mDevice->openDS(m, true, true));
    QVERIFY(mDevice->isOpenScnPanel());
    // Changed after the write: only a read-back brings the driver's values into it.
    m->setCcap_QVI_EDGEEMPHASIS(9);
    m->setIcap_BRIGHTNESS(7.0f);
    // The notification and the closing of the source are separate steps, so both are awaited
    // before anything is compared.
    QVERIFY(QTest::qWaitFor([&] { return posted.contains(VynDeviceCntlr::kTerminateUINotification); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return mDevice->curDSState() == 80; }, 5000));
    scantest::settle();
    nc.removeObserver(this);

    QCOMPARE(posted, notifications);
    QCOMPARE(mDelegate->errors, QStringList());
    QCOMPARE(mDelegate->offMainThreadCalls.load(), 0);
    QCOMPARE(m->ccap_QVI_EDGEEMPHASIS(), readBack ? 2 : 9);
    QCOMPARE(m->icap_BRIGHTNESS(), readBack ? -12.5f : 7.0f);
    if (readBack) {
        // The simple codes were sent after the list: the driver holds their values now.
        QCOMPARE(m->icap_XRESOLUTION(), 200.0f);
        // Side type 2 of the preset sent 0x1013 as 1, just as resolution type 2 sent the 200
        // compared above; the model itself was never given either value directly.
        QCOMPARE(m->cap_DUPLEXENABLED(), quint16(1));
    }
    // The driver called back from the main thread (its dialog runs there).
    bool sawMainCallback = false;
    for (const QJsonObject& e : scantest::readLog(mLog))
        if (e.contains(QStringLiteral("to_app")))
            sawMainCallback = e.value(QStringLiteral("thread")).toString() == QLatin1String("main");
    QVERIFY(sawMainCallback);
}

// Runs three scans on one controller: a first one, a second into the same job, and a third after a
// reset. Neither the pages nor the file index may be cleared between the first two.
void tst_DeviceCntlr::moreScansContinueNumberingAndShading()
{
    // One sheet scanned on both sides gives two pages, tmpImg_0 and tmpImg_1.
    writeControl({{QStringLiteral("sheets"), 1}});
    QVERIFY(mDevice->openDS(preset(3, 2, 1), false, true));
    QVERIFY(scantest::waitForScanEnd(*mDelegate, mDevice));
    scantest::settle();
    QCOMPARE(int(mDelegate->pages().size()), 2);
    QCOMPARE(mDelegate->appState(), 103);
    // Kept as a copy, because the size is compared after the second scan.
    const std::optional<QByteArray> shading = mDevice->shadingData();
    QVERIFY(shading && !shading->isEmpty());

    // More pages into the same job: the numbers go on, the driver gets its shading back.
    QFile::remove(mLog);
    QVERIFY(mDevice->openDS(preset(3, 2, 1), false, true));
    // The page count is awaited first: the delegate was not reset, so the 103 of the first scan
    // could satisfy waitForScanEnd too early.
    QVERIFY(QTest::qWaitFor([&] { return mDelegate->pages().size() == 4; }, 20000));
    QVERIFY(scantest::waitForScanEnd(*mDelegate, mDevice));
    scantest::settle();
    const auto pages = mDelegate->pages();
    QCOMPARE(QFileInfo(pages[2]->imgInfo_TmpImagePath()).fileName(), QStringLiteral("tmpImg_2"));
    QCOMPARE(QFileInfo(pages[3]->imgInfo_TmpImagePath()).fileName(), QStringLiteral("tmpImg_3"));
    QCOMPARE(capabilitySets().size(), 1);  // only the indicators for a continued batch
    // Remains -1 if no StSd command was logged, which cannot equal the size of the shading data.
    // Only the byte count is compared, not the content.
    qint64 sentShading = -1;
    for (const QJsonObject& e : scantest::readLog(mLog))
        if (e.value(QStringLiteral("command")).toString() == QLatin1String("StSd"))
            sentShading = e.value(QStringLiteral("bytes")).toInteger();
    QCOMPARE(sentShading, qint64(shading->size()));

    // A scan from the main screen starts at 0 again.
    mDelegate->clearPages();
    mDelegate->resetState();
    // The delegate's pages and the controller's file index are separate counters, so both are
    // reset before the name tmpImg_0 is expected again.
    mDevice->resetTmpFileIndex();
    // Side type 1 reads one side, so the single sheet gives one page.
    QVERIFY(mDevice->openDS(preset(3, 1, 1), false, true));
    QVERIFY(scantest::waitForScanEnd(*mDelegate, mDevice));
    scantest::settle();
    QCOMPARE(int(mDelegate->pages().size()), 1);
    QCOMPARE(QFileInfo(mDelegate->pages()[0]->imgInfo_TmpImagePath()).fileName(), QStringLiteral("tmpImg_0"));
}

// Supplies main with an application object, which the waits and queued calls of these tests need.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(tst_DeviceCntlr)
#include "tst_devicecntlr.moc"
