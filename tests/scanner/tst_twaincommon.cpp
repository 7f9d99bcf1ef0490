// The TWAIN helpers and the handler: identity recognition, FIX32 and string buffers,
// container checks, thumbnail sizes, and the handler's connection states on the virtual
// scanner.

#include "Bundle.h"
#include "MemoryHandle.h"
#include "QV_TWAINCommon.h"
#include "QV_TWAINHandler.h"
#include "ScannerDriverCodes.h"
#include "SourceManager.h"
#include "TwainContainer.h"
#include "VynDeviceCntlr.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// Clearing the whole structure first leaves zeros behind each text and in the numeric fields,
// which the row with the oversized length byte relies on.
TW_IDENTITY identity(const QByteArray& manufacturer, const QByteArray& family, const QByteArray& product)
{
    TW_IDENTITY id;
    std::memset(&id, 0, sizeof id);
    twain::setString(id.Manufacturer, manufacturer);
    twain::setString(id.ProductFamily, family);
    twain::setString(id.ProductName, product);
    return id;
}

}  // namespace

class tst_TwainCommon : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void identityTest_data();
    void identityTest();
    void fix32_data();
    void fix32();
    void firstErrorIsKept();
    void stringBuffers();
    void oneValueIsCheckedBeforeCopy_data();
    void oneValueIsCheckedBeforeCopy();
    void sizeForPreImg_data();
    void sizeForPreImg();
    void bytesPerRow_data();
    void bytesPerRow();
    void handlerStatesOnTheVirtualScanner();
};

// Without the variable no folder left over from the environment is searched. The bundle set here
// supplies the identity that the recognition tests compare with.
void tst_TwainCommon::initTestCase()
{
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    qunsetenv(VYN_TWAIN_SOURCES_ENV);
}

void tst_TwainCommon::identityTest_data()
{
    QTest::addColumn<QByteArray>("manufacturer");
    QTest::addColumn<QByteArray>("family");
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<int>("manufacturerLengthByte");  // -1: as written
    QTest::addColumn<bool>("recognised");

    // Recognition needs all three texts to match exactly, including case. The rows below change
    // one of them at a time.
    QTest::newRow("the scanner") << QByteArray("Vynalis Labs") << QByteArray("Vynalis Virtual")
                                 << QByteArray("Vynalis Virtual Scanner") << -1 << true;
    QTest::newRow("product in other case") << QByteArray("Vynalis Labs") << QByteArray("Vynalis Virtual")
                                           << QByteArray("vynalis virtual scanner") << -1 << false;
    QTest::newRow("manufacturer in other case") << QByteArray("VYNALIS LABS") << QByteArray("Vynalis Virtual")
                                                << QByteArray("Vynalis Virtual Scanner") << -1 << false;
    QTest::newRow("empty family") << QByteArray("Vynalis Labs") << QByteArray() << QByteArray("Vynalis Virtual Scanner")
                                  << -1 << false;
    QTest::newRow("empty product") << QByteArray("Vynalis Labs") << QByteArray("Vynalis Virtual") << QByteArray()
                                   << -1 << false;
    // The expected name is a prefix of this one, so the comparison must cover the full length.
    QTest::newRow("other scanner") << QByteArray("Vynalis Labs") << QByteArray("Vynalis Virtual")
                                   << QByteArray("Vynalis Virtual Scanner 2") << -1 << false;
    // A length byte beyond the buffer is clamped: the text then holds the zero bytes after
    // it, and nothing beyond the 34-byte buffer is read.
    QTest::newRow("length byte beyond the buffer") << QByteArray("Vynalis Labs") << QByteArray("Vynalis Virtual")
                                                   << QByteArray("Vynalis Virtual Scanner") << 200 << false;
    // A length of 7 cuts the manufacturer to "Vynalis", although the rest of the text is still in
    // the buffer.
    QTest::newRow("length byte shorter than the text") << QByteArray("Vynalis Labs") << QByteArray("Vynalis Virtual")
                                                       << QByteArray("Vynalis Virtual Scanner") << 7 << false;
}

void tst_TwainCommon::identityTest()
{
    QFETCH(QByteArray, manufacturer);
    QFETCH(QByteArray, family);
    QFETCH(QByteArray, product);
    QFETCH(int, manufacturerLengthByte);
    QFETCH(bool, recognised);
    TW_IDENTITY id = identity(manufacturer, family, product);
    // Byte 0 of the buffer holds the length, so overwriting it changes how much is read without
    // touching the text.
    if (manufacturerLengthByte >= 0)
        id.Manufacturer[0] = TW_UINT8(manufacturerLengthByte);
    QCOMPARE(QV_TWAINCommon::isQVDS_Identity(id), recognised);
}

void tst_TwainCommon::fix32_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("whole");
    QTest::addColumn<int>("frac");

    QTest::newRow("1.5") << 1.5f << 1 << 32768;
    QTest::newRow("300") << 300.0f << 300 << 0;
    // The value is Whole + Frac / 65536 with Frac never negative, so Whole is rounded down for
    // negative numbers: -1.5 is -2 + 32768 / 65536, and -0.25 is -1 + 49152 / 65536.
    QTest::newRow("-1.5") << -1.5f << -2 << 32768;
    QTest::newRow("-0.25") << -0.25f << -1 << 49152;
    // 0.1 is 6553.6 / 65536: the nearest step is 6554 on both sides of zero.
    QTest::newRow("0.1") << 0.1f << 0 << 6554;
    QTest::newRow("-0.1") << -0.1f << -1 << 65536 - 6554;
    QTest::newRow("0") << 0.0f << 0 << 0;
    // The largest value is 32767 + 65535 / 65536 and the smallest is -32768 exactly, hence the
    // different fractions at the two ends.
    QTest::newRow("beyond the range is clamped") << 40000.0f << 32767 << 65535;
    QTest::newRow("below the range is clamped") << -40000.0f << -32768 << 0;
}

void tst_TwainCommon::fix32()
{
    QFETCH(float, value);
    QFETCH(int, whole);
    QFETCH(int, frac);
    TW_FIX32 f{};
    QV_TWAINCommon::floatToFix32(&f, value);
    QCOMPARE(int(f.Whole), whole);
    QCOMPARE(int(f.Frac), frac);
    // The clamped rows cannot come back as they were and are left out. The others may be off by
    // half a step of 1 / 65536, plus a little for the float arithmetic.
    if (qAbs(value) < 30000.0f)
        QVERIFY(qAbs(QV_TWAINCommon::fix32ToFloat(f) - value) <= 0.5f / 65536.0f + 1e-6f);
}

void tst_TwainCommon::firstErrorIsKept()
{
    qint16 result = 0;
    bool ok = true;
    // The zeros change nothing, the first 1 is stored, and the following 3 and 1 are ignored
    // because a result is already there.
    for (int code : {0, 0, 1, 3, 1})
        QV_TWAINCommon::setResult(code, &result, &ok);
    QCOMPARE(result, qint16(1));
    QCOMPARE(ok, false);

    result = 5;
    ok = true;
    QV_TWAINCommon::setResult(3, &result, &ok);
    QCOMPARE(result, qint16(5));  // already set: kept
    // The flag still falls when the result is kept, so it reports every failure and not just the
    // first.
    QCOMPARE(ok, false);

    result = 0;
    ok = true;
    QV_TWAINCommon::setResult(-108, &result, &ok);
    QCOMPARE(result, qint16(-108));
    QV_TWAINCommon::setResult(2, nullptr, &ok);  // a null result is allowed
    // Either pointer may be null. The result still holds the -108 stored before, so this call
    // changes nothing.
    QV_TWAINCommon::setResult(2, &result, nullptr);
    QCOMPARE(result, qint16(-108));
}

void tst_TwainCommon::stringBuffers()
{
    // STR32: the text behind its length byte, cut to 32 characters.
    TW_STR32 s32;
    // The filler is not zero, so the zero expected behind the text can only have been written by
    // the conversion.
    std::memset(s32, 0xAA, sizeof s32);
    QV_TWAINCommon::str32FromNSData(s32, QByteArray("None"));
    QCOMPARE(int(s32[0]), 4);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(s32 + 1), 4), QByteArray("None"));
    QCOMPARE(int(s32[5]), 0);
    QCOMPARE(QV_TWAINCommon::nsDataFromStr32(s32), std::optional<QByteArray>(QByteArray("None")));

    // The buffer has 34 bytes: the length, 32 characters and a closing zero at index 33. The last
    // 8 of the 40 characters are dropped.
    QV_TWAINCommon::str32FromNSData(s32, QByteArray(40, 'x'));
    QCOMPARE(int(s32[0]), 32);
    QCOMPARE(int(s32[33]), 0);
    QCOMPARE(QV_TWAINCommon::nsDataFromStr32(s32)->size(), 32);

    // An absent text is written so that it reads back as absent, unlike STR64 below, where it
    // becomes 66 zeros.
    QV_TWAINCommon::str32FromNSData(s32, std::nullopt);
    QVERIFY(!QV_TWAINCommon::nsDataFromStr32(s32).has_value());
    s32[0] = 200;  // a driver's length byte beyond the buffer
    QCOMPARE(QV_TWAINCommon::nsDataFromStr32(s32)->size(), 32);

    // STR64 and STR255: the whole buffer; the preset's data is never copied past it.
    struct Guarded {
        // The guard bytes lie directly behind the 66-byte buffer, so the 4 surplus bytes of the
        // 70-byte text would overwrite the first of them.
        TW_STR64 buffer;
        unsigned char after[16];
    } g;
    std::memset(&g, 0x55, sizeof g);
    QV_TWAINCommon::str64FromNSData(g.buffer, QByteArray(70, char(0x11)));
    QCOMPARE(int(g.buffer[65]), 0x11);
    QCOMPARE(int(g.after[0]), 0x55);
    // A shorter text must also clear the rest, or bytes of the previous one would remain: index 65
    // held 0x11 until now.
    QV_TWAINCommon::str64FromNSData(g.buffer, QByteArray(10, char(0x22)));
    QCOMPARE(int(g.buffer[9]), 0x22);
    QCOMPARE(int(g.buffer[10]), 0);
    QCOMPARE(int(g.buffer[65]), 0);
    QV_TWAINCommon::str64FromNSData(g.buffer, std::nullopt);
    QCOMPARE(QV_TWAINCommon::nsDataFromStr64(g.buffer), QByteArray(66, '\0'));

    // All 256 bytes carry data, with no length byte or closing zero set aside; the remaining 44 of
    // the 300 are cut.
    TW_STR255 s255;
    QV_TWAINCommon::str255FromNSData(s255, QByteArray(300, char(0x33)));
    QCOMPARE(QV_TWAINCommon::nsDataFromStr255(s255), QByteArray(256, char(0x33)));
}

void tst_TwainCommon::oneValueIsCheckedBeforeCopy_data()
{
    QTest::addColumn<int>("conType");
    QTest::addColumn<int>("sentType");
    QTest::addColumn<int>("handleBytes");  // 0: as the type needs
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<int>("outBytes");
    QTest::addColumn<bool>("copied");

    QTest::newRow("INT32 as INT32") << int(TWON_ONEVALUE) << int(TWTY_INT32) << 0 << int(TWTY_INT32) << 4 << true;
    QTest::newRow("STR255 whole") << int(TWON_ONEVALUE) << int(TWTY_STR255) << 0 << int(TWTY_STR255) << 256 << true;
    // The item type is right, but the container is not a single value, and that alone is enough to
    // refuse it.
    QTest::newRow("enumeration") << int(TWON_ENUMERATION) << int(TWTY_INT32) << 0 << int(TWTY_INT32) << 4 << false;
    // Both types are 2 bytes wide, so the value is taken despite the different name. In the next
    // row 2 bytes stand where 4 are expected, and the value is refused.
    QTest::newRow("UINT16 where BOOL is expected")
        << int(TWON_ONEVALUE) << int(TWTY_UINT16) << 0 << int(TWTY_BOOL) << 4 << true;
    QTest::newRow("UINT16 where INT32 is expected")
        << int(TWON_ONEVALUE) << int(TWTY_UINT16) << 0 << int(TWTY_INT32) << 4 << false;
    // The declared type needs 256 bytes, which the handle does not have. The size of the handle
    // has to be checked, or the copy would read past its end.
    QTest::newRow("STR255 in an 8-byte container")
        << int(TWON_ONEVALUE) << int(TWTY_STR255) << 8 << int(TWTY_STR255) << 256 << false;
    // Here the container is valid but its 66-byte item does not fit the caller's buffer, so
    // nothing may be written.
    QTest::newRow("STR64 into a 34-byte buffer")
        << int(TWON_ONEVALUE) << int(TWTY_STR64) << 0 << int(TWTY_STR64) << 34 << false;
    // An unknown type has no size to derive the container from, so the row gives the handle's
    // bytes itself.
    QTest::newRow("unknown item type") << int(TWON_ONEVALUE) << 0x20 << 8 << 0x20 << 4 << false;
}

void tst_TwainCommon::oneValueIsCheckedBeforeCopy()
{
    QFETCH(int, conType);
    QFETCH(int, sentType);
    QFETCH(int, handleBytes);
    QFETCH(int, expectedType);
    QFETCH(int, outBytes);
    QFETCH(bool, copied);

    const std::size_t bytes = handleBytes ? std::size_t(handleBytes) : twain::oneValueContainerBytes(TW_UINT16(sentType));
    TW_HANDLE h = NewHandleClear(TW_UINT32(bytes));
    QVERIFY(h);
    // The item type sits at the start of the container, behind the handle's double indirection.
    // The value area is filled with a byte that differs from the output buffer's filler, so the
    // first output byte tells whether anything was copied.
    const auto type = TW_UINT16(sentType);
    std::memcpy(*h, &type, sizeof type);
    std::memset(*h + twain::kOneValueItemOffset, 0x7B, bytes - twain::kOneValueItemOffset);

    TW_CAPABILITY cap{0x8001, TW_UINT16(conType), h};
    QByteArray out(300, char(0x01));
    // The last argument asks for the container to be released. The handle is gone after this call,
    // whether the value was accepted or not, and must not be used again.
    const qint32 rc = QV_TWAINHandler::getOneValue(&cap, TW_UINT16(expectedType), out.data(), std::size_t(outBytes), true);
    QCOMPARE(rc == 0, copied);
    QCOMPARE(out.at(0) == char(0x7B), copied);
    QVERIFY(!cap.hContainer);  // released either way
}

void tst_TwainCommon::sizeForPreImg_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QSizeF>("bound");
    QTest::addColumn<int>("expectedW");
    QTest::addColumn<int>("expectedH");

    QTest::newRow("A4 at 300 dpi in 400 x 300") << 2480 << 3508 << QSizeF(400, 300) << 212 << 300;
    // Results are not rounded up to the bound: the width would be 2480 x 1000 / 3508 = 706.96 and
    // becomes 706, and the height stays one short of 1000.
    QTest::newRow("A4 at 300 dpi in 1000 x 1000") << 2480 << 3508 << QSizeF(1000, 1000) << 706 << 999;
    QTest::newRow("small page is not enlarged") << 100 << 50 << QSizeF(400, 300) << 100 << 50;
    // The scale is 400 / 5000 = 0.08, which makes the height 0.8. It is held at 1, since an image
    // without rows could not be built.
    QTest::newRow("a thin strip keeps one row") << 5000 << 10 << QSizeF(400, 300) << 400 << 1;
    // A bound with a zero side means no scaling at all, rather than a page shrunk to nothing.
    QTest::newRow("no bound leaves the size") << 2480 << 3508 << QSizeF(0, 300) << 2480 << 3508;
}

void tst_TwainCommon::sizeForPreImg()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QSizeF, bound);
    QFETCH(int, expectedW);
    QFETCH(int, expectedH);
    qint32 tw = w;
    qint32 th = h;
    VynDeviceCntlr::sizeForPreImg(&tw, &th, bound);
    QCOMPARE(tw, expectedW);
    QCOMPARE(th, expectedH);
}

void tst_TwainCommon::bytesPerRow_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<qint64>("bytes");
    // Ten bits need a second byte. Rows are filled up to whole bytes only, not to a multiple of
    // four, as the 10-byte grey row shows.
    QTest::newRow("bilevel") << 10 << 1 << qint64(2);
    QTest::newRow("bilevel whole bytes") << 16 << 1 << qint64(2);
    QTest::newRow("grey") << 10 << 8 << qint64(10);
    QTest::newRow("colour") << 2480 << 24 << qint64(7440);
    QTest::newRow("16-bit colour") << 10 << 48 << qint64(60);
    QTest::newRow("no width") << 0 << 24 << qint64(0);
}

void tst_TwainCommon::bytesPerRow()
{
    QFETCH(int, width);
    QFETCH(int, bpp);
    QFETCH(qint64, bytes);
    QCOMPARE(VynDeviceCntlr::bytesPerRow(width, bpp), bytes);
}

void tst_TwainCommon::handlerStatesOnTheVirtualScanner()
{
    QTemporaryDir dir;
    // The name points into a new, empty folder, so the virtual scanner finds no control file
    // there.
    qputenv("VYNALIS_VSCANNER_CONTROL", dir.filePath(QStringLiteral("none.json")).toLocal8Bit());
    {
        // The inner block bounds the handler's life, so that its destructor has run before the
        // manager is called directly at the end.
        QV_TWAINHandler h("Vynalis Tests", "Velmora", "Vynalis", "3.0");
        QCOMPARE(h.getDSState(), quint32(10));
        QCOMPARE(twain::stringOf(h.appIdentity().ProductFamily), QByteArray("Velmora"));
        QCOMPARE(twain::stringOf(h.appIdentity().Version.Info), QByteArray("3.0"));
        QCOMPARE(int(h.appIdentity().ProtocolMinor), 9);
        QCOMPARE(h.appIdentity().SupportedGroups, TW_UINT32(DG_CONTROL | DG_IMAGE));

        // This one call both opens the source manager and fetches the first identity, which takes
        // the state from 10 to 30.
        qint32 rc = h.getFirst();
        QCOMPARE(h.getDSState(), quint32(30));
        QVERIFY(h.isDSMOpen());
        // The loop ends on a match or when the list gives no further source. The check of the
        // return code afterwards tells the two apart, and openDS then opens the identity the loop
        // stopped at.
        while (rc == TWRC_SUCCESS && !QV_TWAINCommon::isQVDS_Identity(h.dsIdentity()))
            rc = h.getNext();
        QCOMPARE(rc, qint32(TWRC_SUCCESS));
        QCOMPARE(h.openDS(), qint32(TWRC_SUCCESS));
        QCOMPARE(h.getDSState(), quint32(40));

        // A read whose answer is not of the expected item type copies nothing.
        quint32 word = 0x12345678;
        // The count is a 16-bit item. Asking for 32 bits is refused and leaves the marker value as
        // it was.
        QCOMPARE(h.getDSCapability(MSG_GETCURRENT, CAP_XFERCOUNT, TWTY_INT32, &word, sizeof word),
                 qint32(TWRC_INFONOTSUPPORTED));
        QCOMPARE(word, quint32(0x12345678));
        QCOMPARE(h.getDSCapability(MSG_GETCURRENT, CAP_XFERCOUNT, TWTY_INT16, &word, sizeof word),
                 qint32(TWRC_SUCCESS));
        // Only two bytes of the word were written, so the upper half is masked off. The value -1
        // is TWAIN's way of saying that any number of pages may be transferred.
        QCOMPARE(qint16(word & 0xFFFF), qint16(-1));

        TW_USERINTERFACE ui{};
        QCOMPARE(h.enableDS(&ui), qint32(TWRC_SUCCESS));
        QCOMPARE(h.getDSState(), quint32(50));
        // Disabling leads to a state of its own, 55, and not back to 40; the source is still open
        // until closeDS.
        QCOMPARE(h.disableDS(&ui), qint32(TWRC_SUCCESS));
        QCOMPARE(h.getDSState(), quint32(55));
        QCOMPARE(h.disableDS(&ui), qint32(TWRC_FAILURE));  // a failed disable changes nothing
        QCOMPARE(h.getDSState(), quint32(55));
        QCOMPARE(h.closeDS(), qint32(TWRC_SUCCESS));
        QCOMPARE(h.getDSState(), quint32(80));
        // A second close is refused because no source is open any more, but it must not move the
        // state.
        QVERIFY(h.closeDS() != TWRC_SUCCESS);
        QCOMPARE(h.getDSState(), quint32(80));  // whatever the answer
        QVERIFY(!h.isDSOpen());
    }
    // The destructor closed the manager: the list is refused until it is opened again.
    TW_IDENTITY app = identity("Vynalis Tests", "Velmora", "Vynalis");
    TW_IDENTITY id{};
    // The manager is called without the handler, to see its own state rather than what the handler
    // remembers.
    QCOMPARE(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id), TW_UINT16(TWRC_FAILURE));
}

QTEST_MAIN(tst_TwainCommon)
#include "tst_twaincommon.moc"
