// SANE starts again for a look at the devices only when its configuration changed: some
// backends leave file descriptors behind at every restart, and the agent looks every few
// seconds.
#include "SaneSource.h"
#include "SaneTestBed.h"

#include "Bundle.h"
#include "DataSourceChoice.h"

#include <QApplication>
#include <QTest>

#include <sane/sane.h>

class TestSaneRestart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SaneTestBed::shared();
        Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
        qunsetenv(VYN_DATA_SOURCE_ENV);
    }

    void startsAgainOnlyForANewConfiguration()
    {
        SaneSource& source = SaneSource::shared();
        const auto lookForDevices = [&source] {
            TW_IDENTITY id{};
            return source.entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id);
        };
        SaneTestBed::shared().configure({});
        QCOMPARE(lookForDevices(), TW_UINT16(TWRC_SUCCESS));
        const int started = source.saneStarts();
        QVERIFY(started >= 1);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(lookForDevices(), TW_UINT16(TWRC_SUCCESS));
        QCOMPARE(source.saneStarts(), started);

        // A new configuration is read: the scanner it removes is gone at the next look.
        SaneTestBed::shared().configure({{QStringLiteral("number_of_devices"), QStringLiteral("0")}});
        QCOMPARE(lookForDevices(), TW_UINT16(TWRC_FAILURE));
        QCOMPARE(source.saneStarts(), started + 1);
        SaneTestBed::shared().configure({});
        QCOMPARE(lookForDevices(), TW_UINT16(TWRC_SUCCESS));
        QCOMPARE(source.saneStarts(), started + 2);
    }
};

QTEST_MAIN(TestSaneRestart)
#include "tst_sanerestart.moc"
