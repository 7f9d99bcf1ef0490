/*
 * Checks how DeviceType maps a code name to a family number and how that number decides which
 * capability codes are supported. The static functions answer for the name fixed at build time,
 * while an instance gets its name from a function passed to the constructor, which lets the tests
 * try other names and count how often it is asked. An unknown name is asked for again on later
 * calls; once it matches, the family and the answers stay fixed.
 */
#include <DeviceType.h>

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The order matters: familyRows compares this array with the support table index by index.
const quint16 kTwelve[] = {0x80CB, 0x819A, 0x819B, 0x819C, 0x819D, 0x81A4,
                           0x81A5, 0x81A6, 0x81AE, 0x8420, 0x8421, 0x8422};

}  // namespace

class tst_DeviceType : public QObject {
    Q_OBJECT
private slots:
    void buildFamily();
    void buildSupport_data();
    void buildSupport();
    void familyRows_data();
    void familyRows();
    void unknownNameRetries();
    void answersStayCached();
    void concurrentFirstCalls();
};

// The position in the names list is the expected family number. indexOf returns -1 for an unlisted
// name, which is mapped to NotDetermined.
void tst_DeviceType::buildFamily()
{
    QCOMPARE(DeviceType::buildDeviceCodeName(), QStringLiteral(VYN_DEVICE_CODE_NAME));
    const QStringList names{"Halvard", "Ostrel", "Quenby", "Zarn", "Tibbet"};
    const qint32 index = qint32(names.indexOf(DeviceType::buildDeviceCodeName()));
    const qint32 expected = index < 0 ? DeviceType::NotDetermined : index;
    QCOMPARE(DeviceType::curDeviceType(), expected);
    // The repeated call must give the same answer once the first has settled it.
    QCOMPARE(DeviceType::curDeviceType(), expected);
    if (DeviceType::buildDeviceCodeName() == QLatin1String("Quenby"))
        QCOMPARE(DeviceType::curDeviceType(), 2);
}

void tst_DeviceType::buildSupport_data()
{
    QTest::addColumn<int>("cap");
    QTest::addColumn<bool>("supported");
    QTest::newRow("photo mode") << 0x819A << true;
    QTest::newRow("rotate feeding direction") << 0x80CB << false;
    QTest::newRow("manual feed auto batch") << 0x8420 << false;
    QTest::newRow("trimming") << 0x8421 << true;
    QTest::newRow("remove shadow action") << 0x8422 << true;
    // This code and zero are not among the twelve in kTwelve, so they must be answered with no.
    QTest::newRow("standard capability") << 0x1101 << false;
    QTest::newRow("zero") << 0 << false;
}

void tst_DeviceType::buildSupport()
{
    // The expected answers hold for one family only, so other builds skip the rows instead of
    // failing.
    if (DeviceType::buildDeviceCodeName() != QLatin1String("Quenby"))
        QSKIP("rows written for a family-2 build");
    QFETCH(int, cap);
    QFETCH(bool, supported);
    QCOMPARE(DeviceType::isSupportedCAP(static_cast<quint16>(cap)), supported);
    QCOMPARE(DeviceType::isSupportedCAP(static_cast<quint16>(cap)), supported);
}

// Besides the five known names, the rows hold near misses, which give type 5 and support none of
// the codes.
void tst_DeviceType::familyRows_data()
{
    QTest::addColumn<QString>("codeName");
    QTest::addColumn<qint32>("deviceType");
    QTest::addColumn<QList<int>>("supported");  // the caps answering YES
    QTest::newRow("Halvard") << "Halvard" << 0 << QList<int>{0x80CB, 0x8422};
    QTest::newRow("Ostrel") << "Ostrel" << 1 << QList<int>{0x80CB, 0x819A, 0x8421, 0x8422};
    QTest::newRow("Quenby") << "Quenby" << 2 << QList<int>{0x819A, 0x8421, 0x8422};
    QTest::newRow("Zarn") << "Zarn" << 3
                          << QList<int>{0x819B, 0x819C, 0x81A4, 0x81AE, 0x8422};
    QTest::newRow("Tibbet") << "Tibbet" << 4
                            << QList<int>{0x819B, 0x819C, 0x819D, 0x81A5, 0x81A6, 0x81AE, 0x8422};
    // Names compare as exact strings.
    QTest::newRow("lower case") << "quenby" << 5 << QList<int>{};
    QTest::newRow("trailing space") << "Quenby " << 5 << QList<int>{};
    QTest::newRow("empty") << "" << 5 << QList<int>{};
}

void tst_DeviceType::familyRows()
{
    QFETCH(QString, codeName);
    QFETCH(qint32, deviceType);
    QFETCH(QList<int>, supported);
    // Each row gets a new instance, so no cached answer carries over from the row before.
    DeviceType device([codeName] { return codeName; });
    QCOMPARE(device.deviceType(), deviceType);
    // Tests both directions: listed codes must be supported and the rest of the twelve must not.
    for (quint16 cap : kTwelve)
        QVERIFY2(device.supportsCAP(cap) == supported.contains(cap), qPrintable(QString::number(cap, 16)));
    QVERIFY(!device.supportsCAP(0x1101));

    // The table itself lists the twelve in order with a row per family in family order.
    const auto& table = DeviceType::supportTable();
    for (int c = 0; c < DeviceType::SupportedCapCount; ++c) {
        QCOMPARE(table[c].cap, kTwelve[c]);
        for (int f = 0; f < DeviceType::FamilyCount; ++f)
            QCOMPARE(table[c].rows[f].deviceType, f);
    }
}

// Two calls ask for the name twice, so a failed match is not remembered. For capabilities only the
// growth of the counter is checked, not an exact number of requests.
void tst_DeviceType::unknownNameRetries()
{
    int asked = 0;
    DeviceType device([&asked] { ++asked; return QStringLiteral("Nobody"); });
    QCOMPARE(device.deviceType(), DeviceType::NotDetermined);
    QCOMPARE(device.deviceType(), DeviceType::NotDetermined);
    QCOMPARE(asked, 2);
    for (quint16 cap : kTwelve)
        QVERIFY(!device.supportsCAP(cap));
    const int afterFirstRound = asked;
    QVERIFY(afterFirstRound > 2);
    QVERIFY(!device.supportsCAP(0x819A));
    QVERIFY(asked > afterFirstRound);  // no answer was cached
}

void tst_DeviceType::answersStayCached()
{
    QString name = QStringLiteral("Nobody");
    int asked = 0;
    // Captures by reference, so the test can change the name under the existing instance.
    DeviceType device([&] { ++asked; return name; });
    QVERIFY(!device.supportsCAP(0x819A));
    // Once the name matches, the family and each answer are kept for good.
    name = QStringLiteral("Quenby");
    QVERIFY(device.supportsCAP(0x819A));
    QCOMPARE(device.deviceType(), 2);
    // Taken after the match; the equal count at the end proves that the name was not asked for
    // again.
    const int asks = asked;
    name = QStringLiteral("Zarn");
    QCOMPARE(device.deviceType(), 2);
    QVERIFY(device.supportsCAP(0x819A));
    // Zarn supports 0x81A4 and Quenby does not. The code is new to this instance, so the answer
    // must come from the remembered family and not from the current name.
    QVERIFY(!device.supportsCAP(0x81A4));
    QCOMPARE(asked, asks);
}

// Eight threads race for the first answer and then repeat the calls 200 times each. They only
// count errors in an atomic; the comparison is left to the main thread.
void tst_DeviceType::concurrentFirstCalls()
{
    DeviceType device([] { return QStringLiteral("Tibbet"); });
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (device.deviceType() != 4 || !device.supportsCAP(0x81A5) || device.supportsCAP(0x819A))
                    ++wrong;
            }
        });
    }
    // Joining first makes the count final and keeps device alive while the threads use it.
    for (auto& t : threads)
        t.join();
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(tst_DeviceType)
#include "tst_devicetype.moc"
