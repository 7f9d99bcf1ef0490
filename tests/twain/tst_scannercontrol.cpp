/*
 * Feeds JSON texts to ScannerControl::fromJson and compares the parsed fields with the expected
 * ones. The rows hold ordinary numbers and numbers beyond the 64-bit range, and each row passes
 * through the same test function.
 */
#include "ScannerControl.h"

#include <QtTest>

#include <limits>

class tst_ScannerControl : public QObject {
    Q_OBJECT

private slots:
    void numbersOutOfRange_data();
    void numbersOutOfRange();
};

// JSON numbers are doubles; one past what a 64-bit integer holds counts as the largest (or
// smallest) such integer, which each key then bounds as it bounds any other number.
void tst_ScannerControl::numbersOutOfRange_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("sheets");
    QTest::addColumn<int>("pageDelayMs");
    QTest::addColumn<int>("jamAtPage");
    QTest::addColumn<qint64>("pressSeq");
    QTest::addColumn<quint32>("pressBits");
    const qint64 max = std::numeric_limits<qint64>::max();
    QTest::newRow("in range") << QByteArray(R"({"sheets": 7, "page_delay_ms": 250, "close_delay_ms": 250, "jam_at_page": 2, "press": {"seq": 5, "bits": 4}})")
                              << 7 << 250 << 2 << qint64(5) << quint32(4);
    // 9.3e18 lies just above the 64-bit limit of about 9.22e18. It first becomes that limit and is
    // then cut to 1000000 for jam_at_page, whereas seq has no narrower bound and keeps the limit
    // itself.
    QTest::newRow("far above") << QByteArray(R"({"sheets": 1e300, "page_delay_ms": 1e19, "close_delay_ms": 1e19, "jam_at_page": 9.3e18, "press": {"seq": 1e20, "bits": 1e20}})")
                               << 100000 << 60000 << 1000000 << max << quint32(0xFFFFFFFFu);
    // This row has no bits key, so its 0 is the value for a missing key.
    QTest::newRow("far below") << QByteArray(R"({"sheets": -1e300, "page_delay_ms": -1e19, "close_delay_ms": -1e19, "jam_at_page": -9.3e18, "press": {"seq": -1e20}})")
                               << 0 << 0 << 0 << std::numeric_limits<qint64>::min() << quint32(0);
}

void tst_ScannerControl::numbersOutOfRange()
{
    QFETCH(QByteArray, json);
    QFETCH(int, sheets);
    QFETCH(int, pageDelayMs);
    QFETCH(int, jamAtPage);
    QFETCH(qint64, pressSeq);
    QFETCH(quint32, pressBits);
    QString error;
    const ScannerControl c = ScannerControl::fromJson(json, &error);
    // A number out of range is bounded, not reported as an error.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(c.sheetsGiven);
    QCOMPARE(c.sheets, sheets);
    QCOMPARE(c.pageDelayMs, pageDelayMs);
    QCOMPARE(c.closeDelayMs, pageDelayMs);  // both delays are bounded alike
    QCOMPARE(c.jamAtPage, jamAtPage);
    QVERIFY(c.hasPress);
    QCOMPARE(c.pressSeq, pressSeq);
    QCOMPARE(c.pressBits, pressBits);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_ScannerControl)
#include "tst_scannercontrol.moc"
