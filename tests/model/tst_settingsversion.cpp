#include "AppBundleFixture.h"

#include <AppModel.h>
#include <WholeModel.h>

#include <QtTest>

// The gate checks once per process and the version is kept once known: the first function
// sees the process as launched, the others pass run alone or after it.
class TestSettingsVersion : public QObject {
    Q_OBJECT

private slots:
    void currentVersionIsReadUntilKnownThenKept()
    {
        AppBundleFixture without(std::nullopt);
        without.use();
        QCOMPARE(AppModel::currentFileVersion(), 0u);
        AppBundleFixture four(4);
        four.use();
        QCOMPARE(AppModel::currentFileVersion(), 4u);
        AppBundleFixture seven(7);
        seven.use();
        QCOMPARE(AppModel::currentFileVersion(), 4u);
    }

    void storedVersionIsReadFromADictionary_data()
    {
        QTest::addColumn<QVariantMap>("dict");
        QTest::addColumn<uint>("version");
        QTest::newRow("missing key") << QVariantMap() << 0u;
        QTest::newRow("integer") << QVariantMap{{AppModel::FileVerKey, plist::intValue(5)}} << 5u;
        QTest::newRow("wrong kind") << QVariantMap{{AppModel::FileVerKey, QStringLiteral("5")}} << 0u;
    }

    void storedVersionIsReadFromADictionary()
    {
        QFETCH(QVariantMap, dict);
        QFETCH(uint, version);
        QCOMPARE(AppModel::loadFileVersionFromFile(&dict), version);
        QCOMPARE(AppModel::loadFileVersionFromFile(nullptr), 0u);
    }

    void versionIsSavedAsAnInteger()
    {
        // The version the process keeps, whether an earlier function had it read or not.
        AppBundleFixture four(4);
        four.use();
        QVariantMap backup;
        AppModel::saveFileVersionToFile(&backup);
        QCOMPARE(plist::kindOf(backup.value(AppModel::FileVerKey)), plist::Kind::Integer);
        QCOMPARE(AppModel::loadFileVersionFromFile(&backup), 4u);
    }

    void domainIsEmptiedUnlessTheVersionMatches_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<uint>("current");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("no version stored") << QVariant() << 1u << true;
        QTest::newRow("same version") << plist::intValue(1) << 1u << false;
        QTest::newRow("older version") << plist::intValue(3) << 4u << true;
        QTest::newRow("newer version") << plist::intValue(5) << 4u << true;
        QTest::newRow("version as text") << QVariant(QStringLiteral("1")) << 1u << true;
        QTest::newRow("no current version, 0 stored") << plist::intValue(0) << 0u << false;
    }

    void domainIsEmptiedUnlessTheVersionMatches()
    {
        QFETCH(QVariant, stored);
        QFETCH(uint, current);
        QFETCH(bool, emptied);
        AppBundleFixture bundle;
        UserDefaults& defaults = bundle.defaults();
        defaults.setObject(AppModel::JobModel_DictListKey, QVariantList{});
        defaults.setObject(QStringLiteral("Prefs_IsVYNResidingKey"), plist::boolValue(false));
        defaults.setObject(QStringLiteral("Plugins"), QByteArray("x"));
        if (stored.isValid())
            defaults.setObject(AppModel::FileVerKey, stored);
        QVERIFY(defaults.synchronize());
        QCOMPARE(AppModel::removeDomainIfVersionDiffers(defaults, current), emptied);
        // What is on disk, not only what is in memory.
        defaults.reload();
        QCOMPARE(defaults.dictionaryRepresentation().isEmpty(), emptied);
        if (!emptied)
            QVERIFY(defaults.hasKey(QStringLiteral("Plugins")));
    }

    // At launch with an older stored version the domain is emptied, the presets come from
    // the bundle lists, and quit stores the current version; the gate then checks no more.
    void launchWithAnOlderVersion()
    {
        AppBundleFixture bundle(4);
        bundle.setPresetList(AppModel::Preset_InputList, {QVariantMap{{WholeModel::TitleKey, QStringLiteral("fresh")}}});
        bundle.use();
        UserDefaults& defaults = UserDefaults::standard();
        QCOMPARE(defaults.domainName(), bundle.identifier());
        QVariantMap old{{WholeModel::TitleKey, QStringLiteral("old")}};
        defaults.setObject(AppModel::InputModel_DictListKey, QVariantList{old});
        defaults.setObject(QStringLiteral("MainWindowFrameKey"), QStringLiteral("{{0, 0}, {800, 600}}"));
        defaults.setObject(AppModel::FileVerKey, plist::intValue(3));

        AppModel::checkAppPlistIfDiffRemove();
        QVERIFY(defaults.dictionaryRepresentation().isEmpty());
        auto app = AppModel::initWithAppModelDict(nullptr);
        QCOMPARE(app->inputModel_List().size(), 1);
        QCOMPARE(app->inputModel_List().first()->dispTitle(), QStringLiteral("fresh"));

        app->saveAppModel(nullptr);
        AppModel::saveFileVersionToFile(nullptr);
        QCOMPARE(defaults.objectForKey(AppModel::FileVerKey).toLongLong(), 4);
        QCOMPARE(plist::kindOf(defaults.objectForKey(AppModel::FileVerKey)), plist::Kind::Integer);

        // Later calls in the same process do not check again.
        defaults.setObject(AppModel::FileVerKey, plist::intValue(3));
        AppModel::checkAppPlistIfDiffRemove();
        QVERIFY(defaults.hasKey(AppModel::InputModel_DictListKey));
    }
};

QTEST_GUILESS_MAIN(TestSettingsVersion)
#include "tst_settingsversion.moc"
