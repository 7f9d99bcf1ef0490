/*
 * Exercises the strings-table parser and the bundle lookups for Info.plist keys, resources,
 * localizations and paths. Qt Test runs each private slot as a separate case. The parser case
 * works on in-memory text, two others build throwaway .app trees in temporary folders, and the
 * last opens bundles whose paths come from compile-time macros. The cases share no fixture, so any
 * process-wide setting a case changes has to be put back before it ends.
 */
#include "Bundle.h"
#include "PropertyList.h"
#include "StringsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestBundle : public QObject {
    Q_OBJECT

private slots:
    void parsesStringsTables()
    {
        // The doubled backslashes survive the C++ compiler, so the parser itself has to decode the
        // escaped quotes, the newline and the four-digit code 00A5. The last entry has no value
        // and must map to its own key.
        const QByteArray text =
            "/* comment */\n"
            "\"Err_A\" = \"First \\\"quoted\\\"\\nline\";\n"
            "// line comment\n"
            "Plain_Key = \"unquoted key\";\n"
            "\"Uni\" = \"\\U00A5 yen\";\n"
            "\"Self\";\n";
        QString error;
        const auto t = strings::parse(text, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(t.value("Err_A"), QString("First \"quoted\"\nline"));
        QCOMPARE(t.value("Plain_Key"), QString("unquoted key"));
        QCOMPARE(t.value("Uni"), QString::fromUtf8("¥ yen"));
        QCOMPARE(t.value("Self"), QString("Self"));

        // UTF-16 with a byte-order mark, as older tables are stored.
        const QString s = QStringLiteral("\"K\" = \"V\";");
        // The explicit length covers just the two mark bytes. QString::size() counts 16-bit units,
        // so the 10 units of text append 20 bytes, 22 in all.
        QByteArray utf16("\xFF\xFE", 2);
        utf16.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
        QCOMPARE(strings::parse(utf16).value("K"), QString("V"));

        // A syntax error keeps the entries before it.
        const auto broken = strings::parse("\"a\" = \"1\";\n\"b\" = ;", &error);
        QCOMPARE(broken.value("a"), QString("1"));
        // The same variable was checked to be empty after the first parse, so any text in it now
        // comes from this one.
        QVERIFY(!error.isEmpty());
    }

    void findsInfoResourcesAndStrings()
    {
        QTemporaryDir dir;
        const QString app = dir.filePath("Test.app");
        QDir().mkpath(app + "/Contents/Resources/en.lproj");
        QDir().mkpath(app + "/Contents/bin");
        QVERIFY(plist::writeFile(app + "/Contents/Info.plist",
                                 QVariantMap{{"CFBundleIdentifier", "org.example.test"},
                                             {"CFBundleExecutable", "Test"},
                                             {"QVDeviceName", "Model"}}));
        QFile strings(app + "/Contents/Resources/en.lproj/Localizable.strings");
        QVERIFY(strings.open(QIODevice::WriteOnly));
        strings.write("\"Error\" = \"Something went wrong\";");
        // Closing flushes the buffered text to disk before the bundle reads the table.
        strings.close();
        // The image stays empty because the lookup is expected to depend on the file's presence,
        // not its contents.
        QFile img(app + "/Contents/Resources/icn_X.png");
        QVERIFY(img.open(QIODevice::WriteOnly));
        img.close();

        Bundle b(app);
        QVERIFY(b.isValid());
        QCOMPARE(b.bundleIdentifier(), QString("org.example.test"));
        QCOMPARE(b.objectForInfoDictionaryKey("QVDeviceName").toString(), QString("Model"));
        QVERIFY(!b.objectForInfoDictionaryKey("Missing").isValid());
        // No executable was created here; the path is expected to follow from the
        // CFBundleExecutable value "Test" alone.
        QCOMPARE(b.executablePath(), app + "/Contents/bin/Test");
        QCOMPARE(b.pathForResource("icn_X", "png"), app + "/Contents/Resources/icn_X.png");
        QVERIFY(b.pathForResource("icn_Y", "png").isEmpty());
        QCOMPARE(b.preferredLocalizations().value(0), QString("en"));
        QCOMPARE(b.localizedString("Error"), QString("Something went wrong"));
        // A key absent from the table comes back unchanged, so callers always have text to show.
        QCOMPARE(b.localizedString("Err_Missing"), QString("Err_Missing"));
        QCOMPARE(Bundle::bundlePathForExecutable(app + "/Contents/bin/Test"), QDir::cleanPath(app));
        QVERIFY(Bundle::bundlePathForExecutable(dir.filePath("loose")).isEmpty());
    }

    void matchesChineseFoldersByScript()
    {
        QTemporaryDir dir;
        const QString app = dir.filePath("Zh.app");
        for (const char* l : {"en", "zh-Hans", "zh-Hant"})
            QDir().mkpath(app + "/Contents/Resources/" + l + ".lproj");
        // A default-constructed QLocale copies the current default. It is restored before the
        // comparisons because a failing QCOMPARE returns at once and would leave later cases
        // running under a Chinese locale.
        const QLocale saved;
        QLocale::setDefault(QLocale("zh_TW"));
        // The locale names a territory while the folders name a script, so zh_TW must resolve to
        // Hant and zh_CN to Hans.
        const QString taiwan = Bundle(app).preferredLocalizations().value(0);
        QLocale::setDefault(QLocale("zh_CN"));
        const QString mainland = Bundle(app).preferredLocalizations().value(0);
        QLocale::setDefault(saved);
        QCOMPARE(taiwan, QString("zh-Hant"));
        QCOMPARE(mainland, QString("zh-Hans"));
    }

    void theBuiltBundleIsComplete()
    {
        Bundle app(QStringLiteral(VYN_TEST_BUNDLE));
        QVERIFY(app.isValid());
        QCOMPARE(app.bundleIdentifier(), QString("org.vynalis.Vynalis"));
        for (const char* key : {"CFBundleExecutable", "QVCurrentFileVersion", "QVDeviceName", "QVDSManufacturer",
                                "QVDSProductFamily", "QVDSProductName", "QVTaskAppName"})
            QVERIFY2(app.objectForInfoDictionaryKey(key).isValid(), key);
        // The key loop must come first: a missing name would turn into an empty string, and this
        // would then test the folder itself.
        QVERIFY(QFile::exists(app.sharedSupportPath() + "/" + app.objectForInfoDictionaryKey("QVTaskAppName").toString()));
        Bundle agent(QStringLiteral(VYN_TEST_AGENT_BUNDLE));
        QCOMPARE(agent.bundleIdentifier(), QString("org.vynalis.TolvaApp"));
        for (const char* key : {"QVMainAppName", "QVDataSourceName", "QVTwainDriverName", "QVWiFiToolName"})
            QVERIFY2(agent.objectForInfoDictionaryKey(key).isValid(), key);
        QCOMPARE(app.localizedString("Cancel"), QString("Cancel"));
        QVERIFY(!app.pathForResource("icn_App", "png").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBundle)
#include "tst_bundle.moc"
