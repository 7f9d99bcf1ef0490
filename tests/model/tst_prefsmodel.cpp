/*
 * Checks how the preferences record is loaded and saved, using a dictionary when one is passed and
 * the user defaults when the pointer is null. Loading begins from initial values and replaces
 * those for which a usable value is stored, so most tests set the opposite of an initial value to
 * make a lost one visible. Tests that go through the user defaults first put a bundle fixture in
 * use, which makes the fixture's domain the standard one.
 */
#include "AppBundleFixture.h"

#include <PrefsModel.h>
#include <QV_Func.h>

#include <QtTest>

class TestPrefsModel : public QObject {
    Q_OBJECT

private slots:
    void emptyDefaultsGiveInitialValues()
    {
        AppBundleFixture bundle;
        bundle.use();
        const auto prefs = PrefsModel::initWithPrefsModelDict(nullptr);
        QVERIFY(prefs->isVYNResiding());
        QVERIFY(!prefs->isShowPlugInScan());
        QVERIFY(!prefs->isHideAppStartFromButton());
        // Checked separately, because the comparison below would also pass if both folders were
        // empty.
        QVERIFY(!prefs->backupFilePath().isEmpty());
        QCOMPARE(prefs->backupFilePath(), QV_Func::defaultDocumentFolder());
    }

    void loadsPresentKeysOnly_data()
    {
        QTest::addColumn<QVariantMap>("dict");
        QTest::addColumn<bool>("residing");
        QTest::addColumn<bool>("plugInScan");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<QString>("folder");  // "<docs>" for the Documents folder

        // The real folder depends on the account running the tests, so rows carry this marker and
        // the test swaps in the actual path.
        const QString docs = QStringLiteral("<docs>");
        QTest::newRow("only start-on-connect")
            << QVariantMap{{PrefsModel::IsShowPlugInScanKey, plist::boolValue(true)}} << true << true << false << docs;
        // Each flag is the opposite of its initial value, so a key that was ignored would show.
        QTest::newRow("every key") << QVariantMap{{PrefsModel::IsVYNResidingKey, plist::boolValue(false)},
                                                 {PrefsModel::IsShowPlugInScanKey, plist::boolValue(true)},
                                                 {PrefsModel::IsHideAppStartFromButtonKey, plist::boolValue(true)},
                                                 {PrefsModel::BackupFilePathKey, QStringLiteral("/srv/backups")}}
                                   << false << true << true << QStringLiteral("/srv/backups");
        QTest::newRow("flags as integer numbers")
            << QVariantMap{{PrefsModel::IsVYNResidingKey, plist::intValue(0)},
                           {PrefsModel::IsHideAppStartFromButtonKey, plist::intValue(1)}}
            << false << false << true << docs;
        // An empty folder that is stored differs from a missing key: it does not fall back to the
        // Documents folder.
        QTest::newRow("empty folder is kept as stored")
            << QVariantMap{{PrefsModel::BackupFilePathKey, QStringLiteral("")}} << true << false << false << QString("");
        // The text "NO" does not switch residing off, and an array holding true does not switch a
        // flag on; each setting keeps its initial value.
        QTest::newRow("wrong kinds read as missing")
            << QVariantMap{{PrefsModel::IsVYNResidingKey, QStringLiteral("NO")},
                           {PrefsModel::IsShowPlugInScanKey, QVariantList{plist::boolValue(true)}},
                           {PrefsModel::IsHideAppStartFromButtonKey, QVariantMap{}},
                           {PrefsModel::BackupFilePathKey, plist::intValue(7)}}
            << true << false << false << docs;
    }

    void loadsPresentKeysOnly()
    {
        QFETCH(QVariantMap, dict);
        QFETCH(bool, residing);
        QFETCH(bool, plugInScan);
        QFETCH(bool, hide);
        QFETCH(QString, folder);
        const auto prefs = PrefsModel::initWithPrefsModelDict(&dict);
        QCOMPARE(prefs->isVYNResiding(), residing);
        QCOMPARE(prefs->isShowPlugInScan(), plugInScan);
        QCOMPARE(prefs->isHideAppStartFromButton(), hide);
        QCOMPARE(prefs->backupFilePath(), folder == QLatin1String("<docs>") ? QV_Func::defaultDocumentFolder() : folder);
        // QCOMPARE treats null and empty strings as equal, so this extra check is needed. Null
        // stands for an absent folder, which saving leaves out.
        if (folder.isEmpty())
            QVERIFY(!prefs->backupFilePath().isNull());
    }

    void roundTripsThroughDictionaryWithKinds()
    {
        PrefsModel prefs;
        prefs.setIsVYNResiding(false);
        prefs.setIsShowPlugInScan(true);
        prefs.setIsHideAppStartFromButton(true);
        prefs.setBackupFilePath(QStringLiteral("/home/u/Backups"));
        QVariantMap dict;
        prefs.savePrefsModel(&dict);
        QCOMPARE(dict.size(), 4);
        // The kind needs its own check, since flags stored as integers would also load correctly
        // and hide the difference.
        for (const QString& key : {PrefsModel::IsVYNResidingKey, PrefsModel::IsShowPlugInScanKey,
                                   PrefsModel::IsHideAppStartFromButtonKey})
            QCOMPARE(plist::kindOf(dict.value(key)), plist::Kind::Bool);
        QCOMPARE(plist::kindOf(dict.value(PrefsModel::BackupFilePathKey)), plist::Kind::String);

        // Through the property-list form the settings are kept in.
        const auto xml = plist::toXml(dict);
        // Stops the test here if the conversion failed, before the result is dereferenced on the
        // next line.
        QVERIFY(xml);
        const QVariantMap back = plist::fromData(*xml)->toMap();
        const auto read = PrefsModel::initWithPrefsModelDict(&back);
        QCOMPARE(read->isVYNResiding(), false);
        QCOMPARE(read->isShowPlugInScan(), true);
        QCOMPARE(read->isHideAppStartFromButton(), true);
        QCOMPARE(read->backupFilePath(), QStringLiteral("/home/u/Backups"));
    }

    // A null folder is not written, so three of the four keys remain, and loading them finds the
    // Documents folder again.
    void absentFolderSavesThreeKeysAndReadsBackDocuments()
    {
        PrefsModel prefs;
        prefs.setBackupFilePath(QString());
        QVariantMap dict;
        prefs.savePrefsModel(&dict);
        QCOMPARE(dict.size(), 3);
        QVERIFY(!dict.contains(PrefsModel::BackupFilePathKey));
        QCOMPARE(PrefsModel::initWithPrefsModelDict(&dict)->backupFilePath(), QV_Func::defaultDocumentFolder());
    }

    void savesIntoAndLoadsFromUserDefaults()
    {
        AppBundleFixture bundle;
        bundle.use();
        PrefsModel prefs;
        prefs.setIsShowPlugInScan(true);
        prefs.setBackupFilePath(QStringLiteral("/tmp/b"));
        prefs.savePrefsModel(nullptr);
        // Looks into the fixture's defaults directly rather than through PrefsModel, which proves
        // that the null pointer led to that domain.
        QCOMPARE(plist::kindOf(bundle.defaults().objectForKey(PrefsModel::IsShowPlugInScanKey)), plist::Kind::Bool);
        const auto read = PrefsModel::initWithPrefsModelDict(nullptr);
        QVERIFY(read->isShowPlugInScan());
        // Never changed above, so its initial true has to survive the save and the load.
        QVERIFY(read->isVYNResiding());
        QCOMPARE(read->backupFilePath(), QStringLiteral("/tmp/b"));
    }
};

// Runs with a core application only, as these tests need no GUI.
QTEST_GUILESS_MAIN(TestPrefsModel)
#include "tst_prefsmodel.moc"
