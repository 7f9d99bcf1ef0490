// A settings restore in the running application, as a user makes one: backed up from one
// run, restored into a run on fresh settings. What the window then shows is what the
// settings file holds, also when the program never reaches its quit, and a restore whose
// save fails changes nothing and says why.
#include "TestCntlr.h"
#include "../settings/PrefsTestSupport.h"
#include "FileSizeLimit.h"

#include "AppModel.h"
#include "MainWindowViews.h"
#include "PanelIBView.h"
#include "QvMenuButton.h"
#include "PropertyList.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

constexpr int kBackUpButtonTag = 107;
constexpr int kRestoreButtonTag = 108;

class RestoreCntlr : public TestCntlr {
public:
    MainWindowViews* views() const { return mainWindowViews(); }
    QWidget* header(int tag) const { return VynUtilsMethod::itemInViewFromTag(_Top_ContentView, tag); }
};

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QVariantMap settingsOnDisk()
{
    const std::optional<QVariant> v = plist::readFile(UserDefaults::standard().filePath());
    return v ? v->toMap() : QVariantMap();
}

template <class List>
QStringList titles(const List& presets)
{
    QStringList list;
    for (const auto& p : presets)
        list << (p ? p->dispTitle() : QString());
    return list;
}

QStringList savedTitles(const QVariantMap& settings, const QString& listKey)
{
    QStringList list;
    for (const QVariant& dict : settings.value(listKey).toList())
        list << dict.toMap().value(QStringLiteral("Whole_TitleKey")).toString();
    return list;
}

void clickInPage(QWidget* page, int tag)
{
    auto* button = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(page, tag));
    QVERIFY(button);
    button->click();
}

void showLayout(RestoreCntlr& c, int layout)
{
    c.appModel()->setMainTopDispType(layout);
    c.updateMainTopDisplay(nullptr, false);
}

const QStringList kRestoredJobs{QStringLiteral("Restored job A"), QStringLiteral("Restored job B")};
const QStringList kRestoredInputs{QStringLiteral("Restored input")};

}  // namespace

class TestSettingsRestore : public QObject {
    Q_OBJECT

    QString mBackup;

    // A run whose presets are kRestoredJobs and kRestoredInputs, shown in layout, backs
    // them up through the preferences and quits.
    void backUpFromARun(int layout)
    {
        auto* prefs = new TestPrefsCntlr();  // the controller's preferences until its quit
        RestoreCntlr c;
        c.launchInState();
        const AppModelPtr app = c.appModel();
        QList<JobModelPtr> jobs = app->jobModel_List().mid(0, kRestoredJobs.size());
        QCOMPARE(jobs.size(), kRestoredJobs.size());
        for (int i = 0; i < jobs.size(); ++i)
            jobs[i]->setDispTitle(kRestoredJobs.at(i));
        app->setJobModel_List(jobs);
        QList<InputModelPtr> inputs = app->inputModel_List().mid(0, 1);
        QCOMPARE(inputs.size(), 1);
        inputs[0]->setDispTitle(kRestoredInputs.first());
        app->setInputModel_List(inputs);
        showLayout(c, layout);

        prefs->panelFiles = {mBackup};
        c.showVynPrefs(nullptr);
        clickInPage(prefs->tabBasicView(), kBackUpButtonTag);
        QCOMPARE(prefs->lastMessage(), QStringLiteral("Cnfm_BackUpSuccess"));
        QVERIFY(c.terminate());
    }

    // Restores the backup through the preferences of c, launched on fresh settings.
    static void restore(RestoreCntlr& c, TestPrefsCntlr* prefs, const QString& file)
    {
        prefs->panelFiles = {file};
        c.showVynPrefs(nullptr);
        clickInPage(prefs->tabBasicView(), kRestoreButtonTag);
        prefs->closePrefsPanel();
    }

private slots:
    void initTestCase()
    {
        useTestBundle();
        // As the program starts: the settings-version gate before anything else.
        AppMainCntlr::initialize();
        mBackup = QDir::homePath() + QStringLiteral("/Documents/Settings.plist");
        QDir().mkpath(QDir::homePath() + QStringLiteral("/Documents"));
    }

    // Every test starts as a first run does: the gate has left the settings empty.
    void init()
    {
        AppMainCntlr::setIsQuitApp(false);
        UserDefaults::standard().removePersistentDomain();
        QFile::remove(mBackup);
    }

    // Killed right after the restore, the program leaves a settings file that the next
    // start takes for its own: the restored presets are there.
    void aRestoreOutlivesAnEndWithoutQuit()
    {
        backUpFromARun(0);
        QVERIFY(!QTest::currentTestFailed());
        UserDefaults::standard().removePersistentDomain();

        auto* prefs = new TestPrefsCntlr();
        RestoreCntlr c;
        c.launchInState();
        restore(c, prefs, mBackup);
        QCOMPARE(prefs->lastMessage(), QStringLiteral("Cnfm_RestoreSuccess"));

        // What a SIGKILL now leaves, read as the next start reads it.
        UserDefaults nextStart(UserDefaults::standard().domainName());
        QCOMPARE(nextStart.integerForKey(AppModel::FileVerKey, -1), qint64(AppModel::currentFileVersion()));
        QVERIFY(!AppModel::removeDomainIfVersionDiffers(nextStart, AppModel::currentFileVersion()));
        const QVariantMap kept = nextStart.dictionaryRepresentation();
        QCOMPARE(savedTitles(kept, AppModel::JobModel_DictListKey), kRestoredJobs);
        QCOMPARE(savedTitles(kept, AppModel::InputModel_DictListKey), kRestoredInputs);
        QVERIFY(c.terminate());
    }

    // Whatever writes the settings during a run on fresh settings, the file says which
    // settings version wrote it.
    void everyWriteOfARunCarriesTheSettingsVersion_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("the state saved for the agent") << "agent state";
        QTest::newRow("the session's end") << "session end";
    }

    void everyWriteOfARunCarriesTheSettingsVersion()
    {
        QFETCH(QString, write);
        RestoreCntlr c;
        c.launchInState();
        if (write == QLatin1String("agent state"))
            c.saveAppSettingForLogin();
        else
            c.commitSessionData();
        QVERIFY(QFile::exists(UserDefaults::standard().filePath()));
        QCOMPARE(settingsOnDisk().value(AppModel::FileVerKey).toLongLong(), qint64(AppModel::currentFileVersion()));
        QVERIFY(c.terminate());
    }

    // A restore onto a configuration disk that takes no more: no success is claimed, the
    // message says why, and the settings file, the window and the next start keep the
    // settings of before.
    void aRestoreThatCannotBeSavedChangesNothing()
    {
        backUpFromARun(2);
        QVERIFY(!QTest::currentTestFailed());
        UserDefaults::standard().removePersistentDomain();

        auto* prefs = new TestPrefsCntlr();
        RestoreCntlr c;
        c.launchInState();
        c.commitSessionData();
        const QString settings = UserDefaults::standard().filePath();
        const QByteArray before = readBytes(settings);
        QVERIFY(!before.isEmpty());
        const QStringList jobsBefore = titles(c.appModel()->jobModel_List());
        const QStringList inputsBefore = titles(c.appModel()->inputModel_List());
        const qint32 layoutBefore = c.appModel()->mainTopDispType();
        const PrefsModelPtr prefsBefore = c.prefsModel();
        QVERIFY(jobsBefore != kRestoredJobs);
        {
            FileSizeLimit full(0);
            QVERIFY(full.isOk());
            restore(c, prefs, mBackup);
        }

        for (const PrefsAlert& alert : prefs->alerts)
            QVERIFY(alert.msg != QLatin1String("Cnfm_RestoreSuccess"));
        QCOMPARE(prefs->lastMessage(), QStringLiteral("Err_SettingsNotSaved"));
        QCOMPARE(prefs->alerts.last().style, 2);
        const QString text = prefs->alerts.last().localizedMsg;
        QVERIFY2(text.startsWith(VynLocalizedString(QStringLiteral("Err_SettingsNotSaved"))), qPrintable(text));
        QVERIFY2(text.contains(QFileInfo(settings).absolutePath()), qPrintable(text));
        // The cause said as every message says it.
        QVERIFY2(text.split(QLatin1Char('\n'))
                     .contains(VynLocalizedString(QStringLiteral("ErrDetail_Cause"))
                                   .arg(VynLocalizedString(QStringLiteral("ErrCause_FileTooLarge")))),
                 qPrintable(text));

        QCOMPARE(readBytes(settings), before);
        QCOMPARE(titles(c.appModel()->jobModel_List()), jobsBefore);
        QCOMPARE(titles(c.appModel()->inputModel_List()), inputsBefore);
        QCOMPARE(c.appModel()->mainTopDispType(), layoutBefore);
        QCOMPARE(c.prefsModel(), prefsBefore);
        QCOMPARE(c.views()->jobBrowser()->numberOfItems(), jobsBefore.size());

        // With room again, the quit saves what the window shows.
        QVERIFY(c.terminate());
        QCOMPARE(savedTitles(settingsOnDisk(), AppModel::JobModel_DictListKey), jobsBefore);
    }

    // Whichever layout is shown at the restore, and whichever the backup was made in,
    // every layout then shows the restored presets, each reached with the header buttons.
    void everyLayoutShowsTheRestoredPresets_data()
    {
        QTest::addColumn<int>("backedUpIn");
        QTest::addColumn<int>("restoredIn");
        QTest::newRow("backed up with jobs, restored with steps") << 2 << 0;
        QTest::newRow("backed up with steps, restored with jobs") << 0 << 2;
        QTest::newRow("backed up with both, restored with steps") << 1 << 0;
        QTest::newRow("same layout") << 0 << 0;
    }

    void everyLayoutShowsTheRestoredPresets()
    {
        QFETCH(int, backedUpIn);
        QFETCH(int, restoredIn);
        backUpFromARun(backedUpIn);
        QVERIFY(!QTest::currentTestFailed());
        UserDefaults::standard().removePersistentDomain();

        auto* prefs = new TestPrefsCntlr();
        RestoreCntlr c;
        c.launchInState();
        showLayout(c, restoredIn);
        restore(c, prefs, mBackup);
        QCOMPARE(prefs->lastMessage(), QStringLiteral("Cnfm_RestoreSuccess"));

        MainWindowViews* views = c.views();
        QWidget* window = c.mainWindow();
        const bool stepsShown = views->stepScanSubView()->isVisibleTo(window);
        const bool jobsShown = views->favoritScanSubView()->isVisibleTo(window);

        const auto pressUntilShown = [&](int tag, QWidget* pane) {
            for (int i = 0; i < 2 && !pane->isVisibleTo(window); ++i)
                c.updateMainTopDisplay(c.header(tag), false);
            return pane->isVisibleTo(window);
        };
        QVERIFY(pressUntilShown(MainWindowViews::FavoritHeaderButtonTag, views->favoritScanSubView()));
        QVERIFY(views->jobBrowser()->isVisibleTo(window));
        QCOMPARE(views->jobBrowser()->numberOfItems(), kRestoredJobs.size());
        QCOMPARE(titles(QList<PanelModelPtr>{views->jobBrowser()->itemAtIndex(0), views->jobBrowser()->itemAtIndex(1)}),
                 kRestoredJobs);
        QVERIFY(views->newPresetButton(2)->isVisibleTo(window));

        QVERIFY(pressUntilShown(MainWindowViews::StepHeaderButtonTag, views->stepScanSubView()));
        QVERIFY(views->inputBrowser()->isVisibleTo(window));
        QCOMPARE(views->inputBrowser()->numberOfItems(), kRestoredInputs.size());
        QCOMPARE(views->inputBrowser()->itemAtIndex(0)->dispTitle(), kRestoredInputs.first());
        QVERIFY(views->newPresetButton(0)->isVisibleTo(window));

        // Right after the restore, the restored layout was the one on screen.
        QCOMPARE(stepsShown, backedUpIn != 2);
        QCOMPARE(jobsShown, backedUpIn != 0);
        QVERIFY(c.terminate());
    }
};

QTEST_MAIN(TestSettingsRestore)
#include "tst_settingsrestore.moc"
