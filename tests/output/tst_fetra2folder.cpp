// The sample plug-in as the application meets it: built into the bundle, loaded by the
// host, its settings in "Plugins", and files handed to its folder.
#include "PluginBundleFixture.h"

#include <VynPluginException.h>
#include <VynPluginHost.h>

#include <QtTest>

namespace {

// Wraps the expected list in an optional that holds a value, so a host that returns no list at all
// fails the comparison instead of passing for a short one.
std::optional<QList<qint32>> formatTypes(std::initializer_list<qint32> types)
{
    return QList<qint32>(types);
}

const QString kID = QStringLiteral("Fetra2Folder.plugin");

// The macro is joined to the path by literal concatenation, so the build has to define it as a
// quoted string, not as a bare path.
QString builtPlugin()
{
    return QStringLiteral(VYN_TEST_BUNDLE "/Contents/PlugIns/Fetra2Folder.plugin");
}

// A file that cannot be opened reads as the marker "<missing>", which keeps a missing file
// distinct from an empty one in the comparisons.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

}  // namespace

// Each test calls load() for a bundle, model and host of its own, so settings and files of one
// test do not reach the next. The plug-in is then used either directly through its object or
// through the host's executeOperationWithPluginID().
class tst_Fetra2Folder : public QObject {
    Q_OBJECT

private:
    // A bundle with the built plug-in, "Plugins" preset to the given default folder.
    struct Loaded {
        // Declared first and therefore destroyed last: the host goes before the bundle that its
        // plug-in was loaded from.
        PluginBundleFixture bundle;
        std::shared_ptr<AppModel> app = std::make_shared<AppModel>();
        VynPluginHost host;
    };
    // Installs the library and its icon and writes the preset before the host looks for plug-ins.
    // A null defaultFolder leaves the "Plugins" setting unwritten.
    std::unique_ptr<Loaded> load(const QString& defaultFolder)
    {
        auto l = std::make_unique<Loaded>();
        l->bundle.installPlugin(kID, builtPlugin() + QStringLiteral("/Contents/bin/Fetra2Folder.so"));
        QFile::copy(builtPlugin() + QStringLiteral("/Contents/Resources/icn_Fetra2Folder.png"),
                    l->bundle.plugIns() + QStringLiteral("/Fetra2Folder.plugin/Contents/Resources/icn_Fetra2Folder.png"));
        if (!defaultFolder.isNull())
            l->bundle.defaults().setObject(VynPluginHost::PluginsKey,
                                           QVariantMap{{kID, QVariantMap{{QStringLiteral("DefaultFolder"), defaultFolder}}}});
        // The plug-in list lives in the model, as the last test shows by clearing it there, so the
        // model is set before the list is built.
        l->host.setAppModel(l->app);
        l->host.setupPluginInfoList();
        return l;
    }

private slots:
    void loadsAndDescribesItself();
    void handsFilesToItsFolder();
    void failsWithoutItsFolder();
    void settingsLastAcrossStarts();
};

void tst_Fetra2Folder::loadsAndDescribesItself()
{
    QVERIFY2(QFileInfo::exists(builtPlugin()), "the sample plug-in is built into the bundle");
    const auto l = load(QString());
    QCOMPARE(l->host.pluginIDList(), QStringList{kID});
    QCOMPARE(l->host.valueForPluginIDWithType(kID, PluginInfo_Title).toString(), QStringLiteral("Folder"));
    const QString icon = l->host.valueForPluginIDWithType(kID, PluginInfo_Icon).toString();
    // Loading the image proves that the path leads to a readable picture, which a check for a
    // non-empty string would not.
    QVERIFY2(!QImage(icon).isNull(), qPrintable(icon));
    QCOMPARE(l->host.supportedFileTypeValueList(kID), formatTypes({0, 1, 2, 3}));
    QCOMPARE(l->host.valueForPluginIDWithType(kID, PluginInfo_IsExecutable), QVariant(true));
}

void tst_Fetra2Folder::handsFilesToItsFolder()
{
    QTemporaryDir work;
    const QString dest = work.path() + QStringLiteral("/Scans");
    QDir().mkpath(dest);
    // Takes the name a.pdf in advance, so the hand-over below meets one collision and one free
    // name.
    write(dest + QStringLiteral("/a.pdf"), "old");
    const auto l = load(dest);
    const VynPluginPtr plugin = l->host.pluginObjectByID(kID);
    QVERIFY(plugin);
    QString guid;
    QCOMPARE(plugin->createID(&guid), 0);
    QVERIFY(!guid.isEmpty());
    QString summary;
    QCOMPARE(plugin->showSettingSummaryWithID(guid, &summary), 0);
    QVERIFY2(summary.contains(dest), qPrintable(summary));

    const QString src = work.path() + QStringLiteral("/tmp");
    write(src + QStringLiteral("/a.pdf"), "new a");
    write(src + QStringLiteral("/b.pdf"), "new b");
    // With a.pdf taken, the new page arrives as "a (2).pdf", while b.pdf keeps its name. Both
    // sources must be gone afterwards, so this is a move and not a copy.
    l->host.executeOperationWithPluginID(kID, guid, {src + QStringLiteral("/a.pdf"), src + QStringLiteral("/b.pdf")}, nullptr);

    QCOMPARE(contents(dest + QStringLiteral("/a.pdf")), QByteArray("old"));  // never replaced
    QCOMPARE(contents(dest + QStringLiteral("/a (2).pdf")), QByteArray("new a"));
    QCOMPARE(contents(dest + QStringLiteral("/b.pdf")), QByteArray("new b"));
    QVERIFY(!QFileInfo::exists(src + QStringLiteral("/a.pdf")));
    QVERIFY(!QFileInfo::exists(src + QStringLiteral("/b.pdf")));

    // A copy of the settings names the same folder; a deleted identifier is unknown.
    QString copy;
    QCOMPARE(plugin->copyID(guid, &copy), 0);
    QVERIFY(!copy.isEmpty() && copy != guid);
    QString copySummary;
    QCOMPARE(plugin->showSettingSummaryWithID(copy, &copySummary), 0);
    QCOMPARE(copySummary, summary);
    QCOMPARE(plugin->deleteID(guid), 0);
    // Code 1 is the answer for an identifier the plug-in does not know, the same as for
    // "no-such-id" below.
    QCOMPARE(plugin->showSettingSummaryWithID(guid, &summary), 1);
    QString none;
    QCOMPARE(plugin->copyID(QStringLiteral("no-such-id"), &none), 1);
}

void tst_Fetra2Folder::failsWithoutItsFolder()
{
    QTemporaryDir work;
    // The folder is named in the preset but not created, so createID() still succeeds and the
    // failure comes at the hand-over.
    const auto l = load(work.path() + QStringLiteral("/missing"));
    const VynPluginPtr plugin = l->host.pluginObjectByID(kID);
    QVERIFY(plugin);
    QString guid;
    QCOMPARE(plugin->createID(&guid), 0);
    const QString page = work.path() + QStringLiteral("/tmp/a.pdf");
    write(page, "page");

    // Turns the exception into its code, with 0 for a run that threw nothing. Both returns must
    // have the same type for the lambda to compile, so errCode() has to stay an int.
    const auto codeOf = [&](const QString& id) {
        try {
            l->host.executeOperationWithPluginID(kID, id, {page}, nullptr);
        } catch (const VynPluginException& e) {
            return e.errCode();
        }
        return 0;
    };
    // The two failures stay distinguishable: 2 for a known identifier whose folder is missing, 1
    // for an unknown identifier.
    QCOMPARE(codeOf(guid), 2);
    QCOMPARE(codeOf(QStringLiteral("no-such-id")), 1);
    QCOMPARE(contents(page), QByteArray("page"));  // the page stays where it was
}

void tst_Fetra2Folder::settingsLastAcrossStarts()
{
    QTemporaryDir work;
    const QString dest = work.path() + QStringLiteral("/Out");
    QDir().mkpath(dest);
    auto l = load(dest);
    QString guid;
    QCOMPARE(l->host.pluginObjectByID(kID)->createID(&guid), 0);
    // What the plug-in stores at quit is read again by the next start's plug-in object.
    l->host.connectOrDisconnectForAllPlugin(false);
    // Clears the first start's list, so the setup that follows fills an empty model as a new start
    // would.
    l->app->setPluginInfoList({});
    l->host.setupPluginInfoList();
    QString summary;
    // The guid was made before the restart; an answer of 0 instead of 1 means that its settings
    // were stored and read back.
    QCOMPARE(l->host.pluginObjectByID(kID)->showSettingSummaryWithID(guid, &summary), 0);
    QVERIFY2(summary.contains(dest), qPrintable(summary));
}

QTEST_MAIN(tst_Fetra2Folder)
#include "tst_fetra2folder.moc"
