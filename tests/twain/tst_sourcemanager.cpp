/*
 * Tests the manager from the application's side, together with the handle, container, string and
 * number helpers that its messages rely on. The helper tests call those functions directly; the
 * others drive a FakeApplication through opening, listing and closing and check both the return
 * code and the condition left behind. The manager's state and the environment variables outlive a
 * single test, so init sets the paths afresh and cleanup closes the manager.
 */
#include "FakeApplication.h"

#include "Bundle.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_SourceManager : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void handles();
    void readOneValue_data();
    void readOneValue();
    void strings();
    void fix32_data();
    void fix32();

    void managerOpenAndClose();
    void listingIsSortedAcrossFolders();
    void listingClampsIdentityStrings();
    void noSourcesAnswersEndOfListWithNoDS();
    void openAndCloseSource();
    void failedOpenLeavesReasonInManagerStatus_data();
    void failedOpenLeavesReasonInManagerStatus();

private:
    // Shared by all tests of the run, as Qt Test calls them on one object.
    QTemporaryDir mDir;
    QString mControl;
};

void tst_SourceManager::init()
{
    QVERIFY(mDir.isValid());
    // Set again before each test because noSourcesAnswersEndOfListWithNoDS points it to an empty
    // folder. The same goes for the sources variable below, which two tests change.
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    qputenv(VYN_TWAIN_SOURCES_ENV, QByteArray(VYN_TEST_FAKE_SOURCES));
    mControl = mDir.filePath(QStringLiteral("control.json"));
    qputenv("VYNALIS_VSCANNER_CONTROL", mControl.toLocal8Bit());
    // A test that stops at a failed check can leave its control file behind; the next one must
    // start without it.
    QFile::remove(mControl);
}

void tst_SourceManager::cleanup()
{
    // Several tests end with the manager open, and the next openManager would then be refused as a
    // second open. The result is not checked, because after a test that has closed the manager
    // itself this call fails.
    FakeApplication a;
    a.closeManager();
    qunsetenv(VYN_TWAIN_SOURCES_ENV);
}

void tst_SourceManager::handles()
{
    TW_HANDLE h = NewHandleClear(16);
    // A handle is a pointer to the block's pointer, so both levels are checked.
    QVERIFY(h && *h);
    QCOMPARE(GetHandleSize(h), TW_UINT32(16));
    for (int i = 0; i < 16; ++i)
        QCOMPARE((*h)[i], '\0');
    DisposeHandle(h);

    // A block of no bytes still has a handle and a pointer; it differs from a null handle,
    // although both report size 0.
    TW_HANDLE empty = NewHandleClear(0);
    QVERIFY(empty && *empty);
    QCOMPARE(GetHandleSize(empty), TW_UINT32(0));
    DisposeHandle(empty);
    DisposeHandle(nullptr);
    QCOMPARE(GetHandleSize(nullptr), TW_UINT32(0));
}

void tst_SourceManager::readOneValue_data()
{
    QTest::addColumn<int>("itemType");
    QTest::addColumn<int>("handleBytes");
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<int>("outBytes");
    QTest::addColumn<int>("result");

    using C = twain::ContainerCheck;
    // The item starts at byte 4, so a handle needs 4 bytes plus the item: 8 for an INT32, 38 for a
    // STR32 of 34 bytes and 70 for a STR64 of 66.
    QTest::newRow("int32 as expected") << int(TWTY_INT32) << 8 << int(TWTY_INT32) << 4 << int(C::Ok);
    QTest::newRow("bool in its word") << int(TWTY_BOOL) << 8 << int(TWTY_BOOL) << 4 << int(C::Ok);
    QTest::newRow("str32 whole") << int(TWTY_STR32) << 38 << int(TWTY_STR32) << 34 << int(C::Ok);
    QTest::newRow("type of another size") << int(TWTY_INT32) << 8 << int(TWTY_UINT16) << 4 << int(C::WrongType);
    // Another type is accepted when it has the same size: UINT16 and BOOL both take 2 bytes. The
    // row above fails because 4 bytes are not 2.
    QTest::newRow("uint16 read as bool") << int(TWTY_UINT16) << 8 << int(TWTY_BOOL) << 4 << int(C::Ok);
    QTest::newRow("uint32 read as int32") << int(TWTY_UINT32) << 8 << int(TWTY_INT32) << 4 << int(C::Ok);
    QTest::newRow("str64 read as str32") << int(TWTY_STR64) << 70 << int(TWTY_STR32) << 34 << int(C::WrongType);
    // 4 + 256 = 260 bytes would be needed and the handle has 100.
    QTest::newRow("str255 cut short") << int(TWTY_STR255) << 100 << int(TWTY_STR255) << 256 << int(C::TooSmall);
    QTest::newRow("no room for the type") << int(TWTY_INT32) << 1 << int(TWTY_INT32) << 4 << int(C::TooSmall);
    QTest::newRow("unknown type") << 0x42 << 8 << int(TWTY_INT32) << 4 << int(C::UnknownType);
    // The container is whole here; it is the caller's 34 bytes that cannot take the 66 of a STR64.
    QTest::newRow("caller's buffer small") << int(TWTY_STR64) << 70 << int(TWTY_STR64) << 34
                                           << int(C::BufferTooSmall);
    // An item type of -1 makes the test pass a null handle.
    QTest::newRow("no container") << -1 << 0 << int(TWTY_INT32) << 4 << int(C::NoContainer);
}

void tst_SourceManager::readOneValue()
{
    QFETCH(int, itemType);
    QFETCH(int, handleBytes);
    QFETCH(int, expectedType);
    QFETCH(int, outBytes);
    QFETCH(int, result);

    TW_HANDLE h = nullptr;
    if (itemType >= 0) {
        h = NewHandleClear(TW_UINT32(handleBytes));
        // A handle of 1 byte has no room for the 2-byte type, and copying it would write past the
        // block.
        if (handleBytes >= 2) {
            const auto t = TW_UINT16(itemType);
            std::memcpy(*h, &t, sizeof t);
        }
        // Each item byte tells its own position, so the first byte copied shows whether reading
        // began at the right offset: byte 4 holds 0x14.
        for (int i = int(twain::kOneValueItemOffset); i < handleBytes; ++i)
            (*h)[i] = char(0x10 + i);
    }
    // Larger than the biggest outBytes, 256, and filled with a pattern, so that a write by a
    // refused read shows up.
    QByteArray out(300, char(0x5A));
    const twain::ContainerCheck c = twain::readOneValue(h, TW_UINT16(expectedType), out.data(), std::size_t(outBytes));
    QCOMPARE(int(c), result);
    if (c == twain::ContainerCheck::Ok)
        QCOMPARE(out.at(0), char(0x10 + 4));
    else
        QCOMPARE(out, QByteArray(300, char(0x5A)));  // nothing copied on a failed check
    DisposeHandle(h);
}

void tst_SourceManager::strings()
{
    TW_STR32 s;
    // A TW_STR32 has 34 bytes: the length, 32 characters and an ending zero. Of the 40 characters
    // 32 are kept.
    twain::setString(s, QByteArray(40, 'a'));
    QCOMPARE(int(s[0]), 32);
    QCOMPARE(twain::stringOf(s), QByteArray(32, 'a'));

    // A length byte past the buffer is clamped, never followed.
    std::memset(s, 'b', sizeof s);
    s[0] = 250;
    QCOMPARE(twain::stringOf(s), QByteArray(32, 'b'));

    TW_STR255 l;
    // The length byte can count to 255 at most, so 300 characters are cut there.
    twain::setString(l, QByteArray(300, 'c'));
    QCOMPARE(int(l[0]), 255);
    QCOMPARE(twain::stringOf(l).size(), 255);

    TW_IDENTITY id{};
    id.ProductName[0] = 200;
    std::memset(id.ProductName + 1, 'z', sizeof id.ProductName - 1);
    // Clamping corrects the identity itself: the length goes from 200 to 32, and byte 33, a 'z'
    // until now, becomes the ending zero.
    twain::clampIdentity(id);
    QCOMPARE(int(id.ProductName[0]), 32);
    QCOMPARE(int(id.ProductName[33]), 0);
}

void tst_SourceManager::fix32_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("whole");
    QTest::addColumn<int>("frac");
    QTest::newRow("300") << 300.0 << 300 << 0;
    // Frac counts 65536ths, so a half is 32768.
    QTest::newRow("300.5") << 300.5 << 300 << 32768;
    QTest::newRow("1.5") << 1.5 << 1 << 32768;
    // Frac has no sign and is added to Whole, so the whole part is rounded down: -2 + 0.5 = -1.5.
    QTest::newRow("-1.5") << -1.5 << -2 << 32768;
}

void tst_SourceManager::fix32()
{
    QFETCH(double, value);
    QFETCH(int, whole);
    QFETCH(int, frac);
    const TW_FIX32 f = twain::doubleToFix32(value);
    QCOMPARE(int(f.Whole), whole);
    QCOMPARE(int(f.Frac), frac);
    QCOMPARE(twain::fix32ToDouble(f), value);
}

void tst_SourceManager::managerOpenAndClose()
{
    FakeApplication a;
    TW_IDENTITY id{};
    // Listing needs an open manager, while the status can be asked for even when it is closed.
    QCOMPARE(a.toManager(DAT_IDENTITY, MSG_GETFIRST, &id), TWRC_FAILURE);
    QCOMPARE(a.managerCondition(), TWCC_SEQERROR);

    // An arbitrary Id, so that the change made by the manager can be seen.
    a.app.Id = 77;
    QCOMPARE(a.openManager(), TWRC_SUCCESS);
    QVERIFY(a.app.Id != 77);  // the manager gives the application its Id
    QCOMPARE(a.managerCondition(), TWCC_SUCCESS);
    // A second open is refused and the first stays in force, as the successful close below shows.
    QCOMPARE(a.openManager(false), TWRC_FAILURE);
    QCOMPARE(a.managerCondition(), TWCC_SEQERROR);

    QCOMPARE(a.closeManager(), TWRC_SUCCESS);
    QCOMPARE(a.closeManager(), TWRC_FAILURE);
}

void tst_SourceManager::listingIsSortedAcrossFolders()
{
    // A file that is no library and one without the suffix sit among the sources.
    QTemporaryDir extra;
    QVERIFY(extra.isValid());
    for (const char* name : {"AFake.ds", "ZFake.ds"})
        QVERIFY(QFile::copy(QStringLiteral(VYN_TEST_FAKE_SOURCES "/") + QLatin1String(name), extra.filePath(QLatin1String(name))));
    QFile broken(extra.filePath(QStringLiteral("MBroken.ds")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a library");
    broken.close();
    // A loadable library under another suffix: it is left out for its name, not its content.
    QVERIFY(QFile::copy(QStringLiteral(VYN_TEST_FAKE_SOURCES "/AFake.ds"), extra.filePath(QStringLiteral("BFake.so"))));
    qputenv(VYN_TWAIN_SOURCES_ENV, extra.path().toLocal8Bit());

    // Files are counted by name without being loaded, so MBroken is among them and BFake.so is
    // not.
    QCOMPARE(SourceManager::sourceFiles().size(), 5);  // the bundle's two sources, AFake, MBroken, ZFake

    FakeApplication a;
    QCOMPARE(a.openManager(), TWRC_SUCCESS);
    // Each listing tries the broken file again (it may have been mended meanwhile).
    for (int i = 0; i < 2; ++i)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("cannot load the data source .*MBroken.ds")));
    QList<QByteArray> names;
    QList<TW_UINTPTR> ids;
    TW_IDENTITY id{};
    for (TW_UINT16 rc = a.toManager(DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = a.toManager(DAT_IDENTITY, MSG_GETNEXT, &id)) {
        names << twain::stringOf(id.ProductName);
        ids << id.Id;
    }
    // Five files give three entries: MBroken cannot be loaded, and one of the bundle's two sources
    // is not listed. The bundle's scanner stands between two fakes from the extra folder, so the
    // folders are merged. The order is not that of the product names, which would put Fake Zulu
    // second.
    QCOMPARE(names, (QList<QByteArray>{"Fake Alpha", "Vynalis Virtual Scanner", "Fake Zulu"}));
    QCOMPARE(a.toManager(DAT_IDENTITY, MSG_GETNEXT, &id), TWRC_ENDOFLIST);

    // The same files keep their Ids, and no Id is the application's.
    QList<TW_UINTPTR> again;
    for (TW_UINT16 rc = a.toManager(DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = a.toManager(DAT_IDENTITY, MSG_GETNEXT, &id))
        again << id.Id;
    // MSG_GETFIRST starts over, and the second pass must give the same Ids in the same order; the
    // set below then shows that no two sources share one.
    QCOMPARE(again, ids);
    QCOMPARE(QSet<TW_UINTPTR>(ids.begin(), ids.end()).size(), 3);
    QVERIFY(!ids.contains(a.app.Id));
}

void tst_SourceManager::listingClampsIdentityStrings()
{
    FakeApplication a;
    QCOMPARE(a.openManager(), TWRC_SUCCESS);
    QVERIFY(a.find("Fake Zulu"));
    // The source reports a length of 200 and fills the field with 'x'. The application must
    // receive it already cut to 32.
    QCOMPARE(int(a.source.ProductFamily[0]), 32);
    QCOMPARE(twain::stringOf(a.source.ProductFamily), QByteArray(32, 'x'));
}

void tst_SourceManager::noSourcesAnswersEndOfListWithNoDS()
{
    QTemporaryDir emptyBundle;
    QVERIFY(emptyBundle.isValid());
    // Both places where sources are looked for are emptied: the bundle is a bare folder and the
    // variable is unset.
    Bundle::setMainBundlePath(emptyBundle.path());
    qunsetenv(VYN_TWAIN_SOURCES_ENV);

    FakeApplication a;
    QCOMPARE(a.openManager(), TWRC_SUCCESS);
    TW_IDENTITY id{};
    QCOMPARE(a.toManager(DAT_IDENTITY, MSG_GETFIRST, &id), TWRC_ENDOFLIST);
    // The return code is the same as at the end of an ordinary list; the condition tells that
    // there was no source at all.
    QCOMPARE(a.managerCondition(), TWCC_NODS);
    QCOMPARE(a.toManager(DAT_IDENTITY, MSG_GETNEXT, &id), TWRC_ENDOFLIST);

    TW_IDENTITY unknown{};
    twain::setString(unknown.ProductName, "Nowhere");
    // An identity that did not come from a listing is refused with the same condition.
    QCOMPARE(a.toManager(DAT_IDENTITY, MSG_OPENDS, &unknown), TWRC_FAILURE);
    QCOMPARE(a.managerCondition(), TWCC_NODS);
}

void tst_SourceManager::openAndCloseSource()
{
    FakeApplication a;
    QCOMPARE(a.openManager(), TWRC_SUCCESS);
    QVERIFY(a.find("Fake Alpha"));
    const TW_UINTPTR listedId = a.source.Id;

    // Not open yet: requests to it fail, and its status is the manager's.
    TW_CAPABILITY cap{CAP_XFERCOUNT, TWON_DONTCARE16, nullptr};
    QCOMPARE(a.toSource(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap), TWRC_FAILURE);
    QCOMPARE(a.managerCondition(), TWCC_BADDEST);
    // The status request goes to a source that is not open, and still gets an answer: the reason
    // for the refusal just before.
    QCOMPARE(a.sourceCondition(), TWCC_BADDEST);

    QCOMPARE(a.openSource(), TWRC_SUCCESS);
    // Opening keeps the Id from the listing, so the identity that find stored goes on addressing
    // the source.
    QCOMPARE(a.source.Id, listedId);
    QCOMPARE(twain::stringOf(a.source.ProductName), QByteArray("Fake Alpha"));
    QCOMPARE(a.openSource(), TWRC_FAILURE);
    QCOMPARE(a.managerCondition(), TWCC_MAXCONNECTIONS);

    // The manager stays open while a source is.
    QCOMPARE(a.closeManager(), TWRC_FAILURE);
    QCOMPARE(a.managerCondition(), TWCC_SEQERROR);

    // The source has to be closed first; after that the manager closes too. A second close of the
    // source fails instead of passing unnoticed.
    QCOMPARE(a.closeSource(), TWRC_SUCCESS);
    QCOMPARE(a.closeSource(), TWRC_FAILURE);
    QCOMPARE(a.closeManager(), TWRC_SUCCESS);
}

void tst_SourceManager::failedOpenLeavesReasonInManagerStatus_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("condition");
    // Two different keys of the control file lead to the same condition.
    QTest::newRow("offline") << QStringLiteral("{\"offline\": true}") << int(TWCC_CHECKDEVICEONLINE);
    QTest::newRow("disconnected") << QStringLiteral("{\"connected\": false}") << int(TWCC_CHECKDEVICEONLINE);
}

void tst_SourceManager::failedOpenLeavesReasonInManagerStatus()
{
    QFETCH(QString, control);
    QFETCH(int, condition);
    // Written before the open, which is the step that the file's state must make fail.
    QVERIFY(writeControlFile(mControl, QJsonDocument::fromJson(control.toUtf8()).object()));

    FakeApplication a;
    QCOMPARE(a.openManager(), TWRC_SUCCESS);
    QVERIFY(a.find("Vynalis Virtual Scanner"));  // found although it does not open
    QCOMPARE(a.openSource(), TWRC_FAILURE);
    QCOMPARE(int(a.sourceCondition()), condition);  // asked of the source: answered by the manager
    // The condition is still there on the second reading, so asking for the status did not clear
    // it.
    QCOMPARE(int(a.managerCondition()), condition);

    // With the file gone the same listed source opens under the same manager: a failed open leaves
    // nothing that blocks the next try, and no new listing is needed.
    QFile::remove(mControl);
    QCOMPARE(a.openSource(), TWRC_SUCCESS);
    QCOMPARE(a.closeSource(), TWRC_SUCCESS);
}

QTEST_GUILESS_MAIN(tst_SourceManager)
#include "tst_sourcemanager.moc"
