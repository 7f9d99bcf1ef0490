// The preferences window: page heights and the top edge, reopening, the General options,
// the plug-in table with test plug-ins, and the initialize request.
#include "BackupFixture.h"
#include "PrefsTestSupport.h"

#include <QvUI.h>
#include <QvWindow.h>
#include <UserDefaults.h>
#include <VynUtilsMethod.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QTableWidget>
#include <QTest>


namespace {

// Each ID is also the plug-in's folder name in the test bundle, as the library path in
// commonSettings() shows.
const QString A = QStringLiteral("A.plugin");
const QString B = QStringLiteral("B.plugin");

// Gives null both when the tag is absent and when the view found is not a button, so a wrong tag
// shows up as a null pointer at the caller.
QAbstractButton* control(QWidget* page, int tag)
{
    return qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(page, tag));
}

// The union of the page's control frames, as the page's height is measured from.
int pageHeightOf(QWidget* page, QList<int> tags)
{
    QRect rect;
    // A tag that is not found is skipped without a failure. The first frame replaces the null
    // rectangle and later ones extend it. If the controls span 200 pixels from the highest top to
    // the lowest bottom, the result is 260.
    for (int tag : tags)
        if (QWidget* w = VynUtilsMethod::itemInViewFromTag(page, tag))
            rect = rect.isNull() ? w->geometry() : rect.united(w->geometry());
    return rect.height() + 60;
}

// The events are processed so that work queued by the selection change is done before the caller
// looks at the buttons.
void selectRow(QTableWidget* table, int row)
{
    table->selectRow(row);
    QCoreApplication::processEvents();
}

}  // namespace

class tst_PrefsCntlr : public QObject {
    Q_OBJECT

    struct World {
        BackupFixture bundle;
        FakePrefsDelegate delegate;
        VynPluginHost host;
        QvWindow mainWindow;
        std::unique_ptr<TestPrefsCntlr> prefs;

        explicit World(bool withPlugins = false)
        {
            // The plug-ins must be in the bundle before setupPluginInfoList() runs below, as that
            // list provides the table's rows.
            if (withPlugins) {
                bundle.installPlugin(A, testPluginLibrary("good"),
                                     QJsonObject{{QStringLiteral("name"), QStringLiteral("Mail")},
                                                 {QStringLiteral("version"), QStringLiteral("2.1")},
                                                 {QStringLiteral("description"), QStringLiteral("Sends the files")},
                                                 {QStringLiteral("icon"), QStringLiteral("/nonexistent/icon.png")},
                                                 {QStringLiteral("types"), QJsonArray{QStringLiteral("pdf")}},
                                                 {QStringLiteral("flags"),
                                                  QJsonObject{{QStringLiteral("getShowCommonSettingButton"), true}}}});
                // B leaves out the version, the description and the common setting flag, so
                // pluginTable() can check empty cells and a hidden setting button.
                bundle.installPlugin(B, testPluginLibrary("good"),
                                     QJsonObject{{QStringLiteral("name"), QStringLiteral("Archive")},
                                                 {QStringLiteral("types"), QJsonArray{QStringLiteral("pdf")}}});
            }
            delegate.app = AppModel::initWithAppModelDict(nullptr);
            host.setAppModel(delegate.app);
            host.setupPluginInfoList();
            delegate.host = &host;
            mainWindow.setGeometry(40, 40, 720, 520);  // inside the offscreen screen
            mainWindow.show();
            delegate.main = &mainWindow;
            // Created last, once the plug-in list and the main window are ready for it to use
            // through the delegate.
            prefs = std::make_unique<TestPrefsCntlr>();
            prefs->setDelegate(&delegate);
        }
        // Destroys the controller while the delegate, the host and the main window it refers to
        // are all still alive.
        ~World() { prefs.reset(); }
        QTableWidget* table() const { return prefs->prefPluginTableView(); }
    };

private slots:
    // The name is not just decoration: initialize() expects it in the relaunch message in place of
    // "%1".
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Vynalis")); }
    void singleton();
    void pageHeightsKeepTheTopEdge_data();
    void pageHeightsKeepTheTopEdge();
    void reopening();
    void generalOptions_data();
    void generalOptions();
    void pluginTable();
    void validSwitch_data();
    void validSwitch();
    void commonSettings();
    void initialize_data();
    void initialize();
};

void tst_PrefsCntlr::singleton()
{
    BackupFixture bundle;
    PrefsCntlr* first = PrefsCntlr::sharedPrefsCntlr();
    QCOMPARE(PrefsCntlr::sharedPrefsCntlr(), first);
    first->prefsModel()->setIsVYNResiding(false);
    // Quitting writes the changed option to the user defaults and gives up the shared instance.
    // From here on first must not be used, and the next call builds a new controller that reads
    // the stored value.
    first->terminatePrefsCntlr();
    QCOMPARE(UserDefaults::standard().objectForKey(PrefsModel::IsVYNResidingKey).toBool(), false);
    PrefsCntlr* second = PrefsCntlr::sharedPrefsCntlr();
    QCOMPARE(second->prefsModel()->isVYNResiding(), false);
    delete second;
}

void tst_PrefsCntlr::pageHeightsKeepTheTopEdge_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QList<int>>("tags");
    QTest::addColumn<int>("focusTag");
    QTest::newRow("plug-in") << PrefsCntlr::ToolItem_Plugin_ID << PrefsCntlr::Tab_Plugin_ID << QList<int>{200, 201} << 200;
    QTest::newRow("maintenance") << PrefsCntlr::ToolItem_Maintenance_ID << PrefsCntlr::Tab_Maintenance_ID
                                 << QList<int>{300, 301, 302} << 301;
    QTest::newRow("general") << PrefsCntlr::ToolItem_General_ID << PrefsCntlr::Tab_General_ID
                             << QList<int>{100, 101, 102, 103, 104, 105, 106, 107, 108} << 101;
    // Without an item the panel takes the height of the general page, but the plug-in page stays
    // selected. A focusTag of 0 turns off the checks of the checked item and the focus, which have
    // no item to refer to.
    QTest::newRow("no item: general height, page kept") << QString() << PrefsCntlr::Tab_Plugin_ID
                                                        << QList<int>{100, 101, 102, 103, 104, 105, 106, 107, 108} << 0;
}

void tst_PrefsCntlr::pageHeightsKeepTheTopEdge()
{
    QFETCH(QString, item);
    QFETCH(QString, tab);
    QFETCH(QList<int>, tags);
    QFETCH(int, focusTag);
    World w;
    QvWindow* panel = w.prefs->prefsPanel();
    w.prefs->runModalPrefs(nullptr);
    // Frame geometry includes the window frame, so it is read only once the window is really on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    const int generalHeight = pageHeightOf(w.prefs->tabBasicView(), {100, 101, 102, 103, 104, 105, 106, 107, 108});
    QCOMPARE(panel->frameGeometry().height(), w.prefs->titleHeight() + generalHeight);
    // Start from the plug-in page so every row changes the height.
    w.prefs->changeToolbarItem(w.prefs->toolbarItem(PrefsCntlr::ToolItem_Plugin_ID));
    panel->move(150, 120);
    // Taken after the move and compared again after the switch: a height change may only move the
    // bottom edge.
    const int top = panel->frameGeometry().top();

    w.prefs->changeToolbarItem(item.isEmpty() ? nullptr : w.prefs->toolbarItem(item));
    QCOMPARE(w.prefs->selectedTabIdentifier(), tab);
    QWidget* page = nullptr;
    // Each page carries its tab identifier as object name, which links the expected tab to the
    // widget to be measured.
    for (QWidget* p : {w.prefs->tabBasicView(), w.prefs->tabPluginView(), w.prefs->tabMaintenanceView()})
        if (p->objectName() == tab)
            page = p;
    // Uses the general page when no item is given, because the expected height then differs from
    // that of the selected page.
    QCOMPARE(panel->frameGeometry().height(), w.prefs->titleHeight() + pageHeightOf(item.isEmpty() ? w.prefs->tabBasicView() : page, tags));
    QCOMPARE(panel->frameGeometry().top(), top);
    if (focusTag) {
        QCOMPARE(w.prefs->toolbarItem(item)->isChecked(), true);
        QCOMPARE(panel->focusWidget(), VynUtilsMethod::itemInViewFromTag(page, focusTag));
    }
}

void tst_PrefsCntlr::reopening()
{
    World w(true);
    QvWindow* panel = w.prefs->prefsPanel();
    w.prefs->runModalPrefs(nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    // Opened from hidden: centred on the main window.
    QCOMPARE(panel->frameGeometry().center().x(), w.mainWindow.frameGeometry().center().x());
    w.prefs->changeToolbarItem(w.prefs->toolbarItem(PrefsCntlr::ToolItem_Plugin_ID));
    selectRow(w.table(), 1);
    // Puts the panel well off centre, so that centring it again by mistake would show in the next
    // comparison.
    panel->move(30, 40);
    const QPoint moved = panel->pos();

    // Opened while visible: not moved, the table keeps its selection.
    w.prefs->runModalPrefs(nullptr);
    QCOMPARE(panel->pos(), moved);
    QCOMPARE(w.table()->selectionModel()->selectedRows().size(), 1);
    QVERIFY(control(w.prefs->tabPluginView(), 202)->isVisible());

    // Hidden and opened again: centred, selection cleared, buttons hidden, same page.
    w.prefs->closePrefsPanel();
    QVERIFY(!panel->isVisible());
    w.prefs->runModalPrefs(nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QCOMPARE(panel->frameGeometry().center().x(), w.mainWindow.frameGeometry().center().x());
    QVERIFY(w.table()->selectionModel()->selectedRows().isEmpty());
    QVERIFY(!control(w.prefs->tabPluginView(), 201)->isVisible());
    QVERIFY(!control(w.prefs->tabPluginView(), 202)->isVisible());
    QCOMPARE(w.prefs->selectedTabIdentifier(), PrefsCntlr::Tab_Plugin_ID);
}

void tst_PrefsCntlr::generalOptions_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("key");
    QTest::newRow("keep the agent resident") << 101 << PrefsModel::IsVYNResidingKey;
    QTest::newRow("start when connected") << 104 << PrefsModel::IsShowPlugInScanKey;
    QTest::newRow("hidden when started by a button") << 105 << PrefsModel::IsHideAppStartFromButtonKey;
}

void tst_PrefsCntlr::generalOptions()
{
    QFETCH(int, tag);
    QFETCH(QString, key);
    World w;
    w.prefs->runModalPrefs(nullptr);
    QAbstractButton* box = control(w.prefs->tabBasicView(), tag);
    QVERIFY(box);
    // Reads the option by its key from the saved map and not through a getter, so one test body
    // serves all three check boxes.
    QVariantMap before;
    w.prefs->prefsModel()->savePrefsModel(&before);
    const bool was = before.value(key).toBool();
    QCOMPARE(box->isChecked(), was);

    box->click();
    QVariantMap after;
    w.prefs->prefsModel()->savePrefsModel(&after);
    QCOMPARE(after.value(key).toBool(), !was);
    // Only the quit writes it.
    QVERIFY(!UserDefaults::standard().objectForKey(key).isValid());
    // Ownership is released before the quit, so ~World() finds an empty pointer and does not
    // delete the controller after terminatePrefsCntlr() has ended it.
    PrefsCntlr* prefs = w.prefs.release();
    prefs->terminatePrefsCntlr();
    QCOMPARE(UserDefaults::standard().objectForKey(key).toBool(), !was);
}

void tst_PrefsCntlr::pluginTable()
{
    {
        World none;
        QCOMPARE(none.table()->rowCount(), 0);
        none.prefs->runModalPrefs(nullptr);
        QVERIFY(!control(none.prefs->tabPluginView(), 201)->isVisible());
        QVERIFY(!control(none.prefs->tabPluginView(), 202)->isVisible());
    }
    World w(true);
    w.prefs->runModalPrefs(nullptr);
    w.prefs->changeToolbarItem(w.prefs->toolbarItem(PrefsCntlr::ToolItem_Plugin_ID));
    QTableWidget* table = w.table();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->columnWidth(0), 280);
    QCOMPARE(table->columnWidth(1), 100);
    QCOMPARE(table->columnWidth(2), 60);
    // Table rows follow the host's plug-in list, so the row is looked up by ID and the test does
    // not depend on the order in which plug-ins are found.
    const int rowA = w.host.indexOfPluginInfoListByPluginID(A);
    const int rowB = w.host.indexOfPluginInfoListByPluginID(B);
    // The name column holds a list instead of a text: the row number, the icon as a QImage, and
    // the plug-in's name.
    const QVariantList name = table->item(rowA, 0)->data(Qt::DisplayRole).toList();
    QCOMPARE(name.size(), 3);
    QCOMPARE(name.at(0).toInt(), rowA);
    QCOMPARE(name.at(2).toString(), QStringLiteral("Mail"));
    // The icon file is missing: the painter's plug-in icon, at 16 x 16.
    const QImage icon = name.at(1).value<QImage>();
    QCOMPARE(icon.size(), QSize(16, 16));
    const QImage painted = QvUI::namedImage(QStringLiteral("icn_plugin"))
                               .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY(!painted.isNull());
    // QImage equality also compares the format, so both sides are converted first. The expected
    // icon is scaled with the smooth mode because the pixels have to match exactly.
    QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32), painted.convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(table->item(rowA, 1)->text(), QStringLiteral("2.1"));
    QCOMPARE(table->item(rowA, 2)->text(), VynLocalizedString(QStringLiteral("Prefs_PluginValidStr")));
    QCOMPARE(table->item(rowA, 3)->text(), QStringLiteral("Sends the files"));
    QCOMPARE(table->item(rowB, 1)->text(), QString());
    QCOMPARE(table->item(rowB, 3)->text(), QString());
    // Row 7 lies beyond the two plug-ins, and asking for it must give an invalid value.
    QVERIFY(!w.prefs->objectValueForTableColumn(QStringLiteral("PluginName_ID"), 7).isValid());

    QAbstractButton* setting = control(w.prefs->tabPluginView(), 201);
    QAbstractButton* valid = control(w.prefs->tabPluginView(), 202);
    selectRow(table, rowB);
    QVERIFY(!setting->isVisible());
    QVERIFY(valid->isVisible());
    // The button names the action and not the state: a valid plug-in offers to be made invalid,
    // while its table cell says valid.
    QCOMPARE(valid->text(), VynLocalizedString(QStringLiteral("Prefs_PluginInValidBtn")));
    selectRow(table, rowA);
    QVERIFY(setting->isVisible());
    table->clearSelection();
    QCoreApplication::processEvents();
    QVERIFY(!setting->isVisible());
    QVERIFY(!valid->isVisible());
}

void tst_PrefsCntlr::validSwitch_data()
{
    QTest::addColumn<bool>("startValid");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("endValid");
    QTest::addColumn<int>("confirmations");
    QTest::newRow("valid, cancelled: nothing changes") << true << int(QV_Message::kButton2) << true << 1;
    QTest::newRow("valid, confirmed: invalid, output falls back") << true << int(QV_Message::kButton1) << false << 1;
    // The answer in this row is never used, since making a plug-in valid asks nothing.
    QTest::newRow("invalid: valid without a question") << false << int(QV_Message::kButton2) << true << 0;
}

void tst_PrefsCntlr::validSwitch()
{
    QFETCH(bool, startValid);
    QFETCH(int, answer);
    QFETCH(bool, endValid);
    QFETCH(int, confirmations);
    World w(true);
    // One output that sends to plug-in A, so the test can see what happens to presets that depend
    // on a plug-in being switched off.
    auto toA = std::make_shared<OutputModel>();
    toA->setPluginID(A);
    w.delegate.app->setOutputModel_List({toA});
    // Sets the starting state directly in the host, before the table is shown. This does not touch
    // the output: the row that starts invalid still expects its plug-in ID at the end.
    w.host.switchIsValidInPluginInfoList(A, startValid);
    w.prefs->runModalPrefs(nullptr);
    w.prefs->changeToolbarItem(w.prefs->toolbarItem(PrefsCntlr::ToolItem_Plugin_ID));
    const int row = w.host.indexOfPluginInfoListByPluginID(A);
    selectRow(w.table(), row);
    w.prefs->answers = {answer};

    control(w.prefs->tabPluginView(), 202)->click();
    QCOMPARE(w.prefs->alerts.size(), confirmations);
    if (confirmations)
        QVERIFY(w.prefs->alerts.first().localizedMsg.contains(VynLocalizedString(QStringLiteral("OutputType_ToFile"))));
    QCOMPARE(w.host.pluginSubInfoWithPluginID(A)->value(AppModel::Plugin_IsValid_Key).toBool(), endValid);
    QCOMPARE(w.table()->item(row, 2)->text(),
             VynLocalizedString(endValid ? QStringLiteral("Prefs_PluginValidStr") : QStringLiteral("Prefs_PluginInValidStr")));
    QCOMPARE(control(w.prefs->tabPluginView(), 202)->text(),
             VynLocalizedString(endValid ? QStringLiteral("Prefs_PluginInValidBtn") : QStringLiteral("Prefs_PluginValidBtn")));
    // The row must still be selected after the switch, so a second click would act on the same
    // plug-in.
    QCOMPARE(w.table()->selectionModel()->selectedRows().value(0).row(), row);
    // Only a confirmed switch to invalid empties the output's plug-in ID. After a cancel, or after
    // a switch to valid, it still names A.
    QCOMPARE(w.delegate.app->outputModel_List().first()->pluginID().isEmpty(), !endValid);
}

void tst_PrefsCntlr::commonSettings()
{
    World w(true);
    w.prefs->runModalPrefs(nullptr);
    w.prefs->changeToolbarItem(w.prefs->toolbarItem(PrefsCntlr::ToolItem_Plugin_ID));
    selectRow(w.table(), w.host.indexOfPluginInfoListByPluginID(A));
    QStringList* log = PluginBundleFixture::callLog(w.bundle.plugIns() + QStringLiteral("/A.plugin/Contents/bin/A.so"));
    QVERIFY(log);
    // The plug-in may have logged calls before this point, so only entries added by the click are
    // searched.
    const qsizetype mark = log->size();
    control(w.prefs->tabPluginView(), 201)->click();
    QVERIFY(log->mid(mark).contains(QStringLiteral("showCommonSettingWithParentWindow")));
    // The delegate must hear of the plug-in's window exactly twice, first with 1 and then with 0,
    // and of nothing else.
    QCOMPARE(w.delegate.calls, (QStringList{QStringLiteral("pluginWin:1"), QStringLiteral("pluginWin:0")}));
    QVERIFY(w.prefs->alerts.isEmpty());
}

void tst_PrefsCntlr::initialize_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("alerts");
    QTest::addColumn<QStringList>("calls");
    // One answer is used per alert, in order. A cancel at the first ends the request, so the
    // delegate is not called; a confirmation leads to a second alert, and then to the mark and the
    // quit request in that order.
    QTest::newRow("cancelled") << QList<int>{QV_Message::kButton2} << 1 << QStringList{};
    QTest::newRow("confirmed: told, marked, quit asked")
        << QList<int>{QV_Message::kButton1, QV_Message::kButton1} << 2
        << QStringList{QStringLiteral("initMark:1"), QStringLiteral("terminate")};
}

void tst_PrefsCntlr::initialize()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, alerts);
    QFETCH(QStringList, calls);
    World w;
    w.prefs->runModalPrefs(nullptr);
    w.prefs->answers = answers;
    // Clicked without switching to the maintenance page: click() works on a button that is not
    // visible, as long as it is enabled.
    control(w.prefs->tabMaintenanceView(), 301)->click();
    QCOMPARE(w.prefs->alerts.size(), alerts);
    QCOMPARE(w.prefs->alerts.first().msg, QStringLiteral("Cnfm_InitAppYesOrNo"));
    if (alerts == 2)
        QCOMPARE(w.prefs->alerts.last().localizedMsg,
                 VynLocalizedString(QStringLiteral("Cnfm_RelaunchApp")).replace(QLatin1String("%1"), QStringLiteral("Vynalis")));
    QCOMPARE(w.delegate.calls, calls);
}

QTEST_MAIN(tst_PrefsCntlr)
#include "tst_prefscntlr.moc"
