// The shipped folder plug-in as the program builds it: its formats in the file-format
// pop-up, and what switching it off and on in the preferences does to the output-type
// pop-up, the preset panels, the outputs and the next scan.
#include "ScanFixture.h"

#include "../controls/AlertDriver.h"

#include "ElidedLabel.h"
#include "FileFormatPopUpButton.h"
#include "OutputTypePopUpButton.h"
#include "PrefsCntlr.h"
#include "QvPopoverWindow.h"
#include "VynPluginHost.h"

#include <QAbstractButton>
#include <QStandardItemModel>
#include <QTableWidget>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 60000;
const QString kPluginID = QStringLiteral("Fetra2Folder.plugin");

bool isItemEnabled(QvPopUpButton* popUp, int tag)
{
    auto* model = qobject_cast<QStandardItemModel*>(popUp->model());
    const int row = popUp->indexOfItemWithTag(tag);
    return model && row >= 0 && model->item(row)->isEnabled();
}

// Preferences ▸ Plug-ins ▸ the plug-in's row ▸ its switch button, the confirmation (when
// one comes) answered with OK.
void clickValidSwitch(AppMainCntlr& c)
{
    PrefsCntlr* prefs = c.prefsCntlr();
    QVERIFY(prefs);
    c.showVynPrefs(nullptr);
    prefs->changeToolbarItem(prefs->toolbarItem(PrefsCntlr::ToolItem_Plugin_ID));
    QTableWidget* table = prefs->prefPluginTableView();
    table->selectRow(c.indexOfPluginInfoListByPluginID(kPluginID));
    QCoreApplication::processEvents();
    auto* button = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(prefs->tabPluginView(), 202));
    QVERIFY(button && button->isVisible());
    alertdriver::onAlert([](VynAlert* alert) { alertdriver::click(alert, 0); });
    QTest::mouseClick(button, Qt::LeftButton);
    perform::cancelPrevious(&alertdriver::kStepTag);
    prefs->prefsPanel()->close();
}

bool isSwitchedOn(AppMainCntlr& c)
{
    const auto info = c.pluginHost()->pluginSubInfoWithPluginID(kPluginID);
    return info && info->value(AppModel::Plugin_IsValid_Key).toBool();
}

}  // namespace

class TestPluginViews : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { alertdriver::quietOffscreenPlatform(); }
    void pluginFormatsReachTheFileFormatPopUp();
    void pluginSwitchedOffIsNotOfferedAndItsOutputsDeliverAsFiles();
    void longPluginSummaryEndsWithAnEllipsisAndShowsWholeAsToolTip();
};

void TestPluginViews::pluginFormatsReachTheFileFormatPopUp()
{
    ScanWorld world;
    ScanCntlr c;
    c.launch(nullptr);
    QVERIFY(c.isLoadedPlugin(kPluginID));

    auto* format = qobject_cast<FileFormatPopUpButton*>(c.settingControl(2210));
    QVERIFY(format);
    QCOMPARE(format->menuKeys(), (QStringList{FileFormatPopUpButton::FileFormatBaseMenuKey, kPluginID}));
    format->changeMenuByPluginID(kPluginID);
    QCOMPARE(format->itemTags(), (QList<qint32>{0, 1, 2, 3}));
}

void TestPluginViews::pluginSwitchedOffIsNotOfferedAndItsOutputsDeliverAsFiles()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString files = world.folder(QStringLiteral("files"));
    // Where the plug-in puts what it is given.
    const QString pluginFolder = QDir::homePath() + QStringLiteral("/Documents");
    ScanCntlr c;
    c.launch(nullptr);
    QVERIFY(c.isLoadedPlugin(kPluginID));
    const int index = c.indexOfPluginInfoListByPluginID(kPluginID);
    QVERIFY(index >= 0);

    const auto pluginOutput = [&](const QString& name) {
        OutputModelPtr output = fileOutput(OutputModel::FileFormat_PDF, files, name);
        QString settingsID;
        if (c.createIDWithPlugin(kPluginID, &settingsID) == 0) {
            output->setPluginID(kPluginID);
            output->setPluginGUID(settingsID);
        }
        return output;
    };
    const OutputModelPtr preset = pluginOutput(QStringLiteral("preset"));
    const OutputModelPtr ofJob = pluginOutput(QStringLiteral("doc"));
    QCOMPARE(ofJob->pluginID(), kPluginID);
    c.appModel()->setOutputModel_List({preset});
    c.appModel()->setJobModel_List({job({ofJob}, false, false)});
    c.reloadPanelBrowsers();
    const QImage pluginPanel = preset->dispImage();
    QVERIFY(!pluginPanel.isNull());

    auto* type = qobject_cast<OutputTypePopUpButton*>(c.settingControl(2202));
    QVERIFY(type);
    QVERIFY(isItemEnabled(type, index));

    clickValidSwitch(c);
    QVERIFY(!isSwitchedOn(c));

    // The outputs are file outputs now, and their panels show it.
    QCOMPARE(preset->pluginID(), QString());
    QCOMPARE(ofJob->pluginID(), QString());
    QVERIFY(preset->dispImage() != pluginPanel);
    QImage asFileOutput = PanelIBCell::contentsForPanel(preset.get(), preset->panelSizeType());
    QCOMPARE(preset->dispImage(), asFileOutput);
    // The Output pop-up still lists the plug-in, disabled.
    QVERIFY(type->indexOfItemWithTag(index) >= 0);
    QVERIFY(!isItemEnabled(type, index));

    // The output's popover offers it disabled too, and the keyboard passes over it.
    c.openSettingWindow({1, 0});
    QTRY_VERIFY_WITH_TIMEOUT(c.settingWindow()->isVisible(), 10000);
    QCOMPARE(type->selectedTag(), std::optional<qint32>(OutputTypePopUpButton::kFileOutputTag));
    QVERIFY(!isItemEnabled(type, index));
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down);
    QCoreApplication::processEvents();
    QCOMPARE(type->selectedTag(), std::optional<qint32>(OutputTypePopUpButton::kFileOutputTag));
    const auto edited = std::dynamic_pointer_cast<OutputModel>(c.tmpPanelModel_Setting());
    QVERIFY(edited);
    QCOMPARE(edited->pluginID(), QString());
    // Picked anyway (as by a stale menu), it does not take the output.
    type->setCurrentIndex(type->indexOfItemWithTag(index));
    emit type->activated(type->currentIndex());
    QCOMPARE(std::dynamic_pointer_cast<OutputModel>(c.tmpPanelModel_Setting())->pluginID(), QString());
    QTest::mouseClick(qobject_cast<QAbstractButton*>(c.settingControl(2000)), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!c.settingWindow()->isVisible(), 10000);
    QCOMPARE(c.appModel()->outputModel_List().value(0)->pluginID(), QString());

    // The job's scan lands as files, nothing through the plug-in.
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.msAtCompleteWindow() >= 0; }, kLongWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop && !c.isRunningScanThread(); },
                            kLongWaitMs));
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(filesIn(files), QStringList{QStringLiteral("doc_001.pdf")});
    QCOMPARE(pdfPages(files + QStringLiteral("/doc_001.pdf")), 2);
    QCOMPARE(filesIn(pluginFolder), QStringList());

    // Switched on again, it is offered again; the outputs stay file outputs.
    clickValidSwitch(c);
    QVERIFY(isSwitchedOn(c));
    QVERIFY(isItemEnabled(type, index));
    QCOMPARE(preset->pluginID(), QString());
}

// The plug-in's summary line in the output's popover: cut to the row with an ellipsis,
// never in the middle of a letter run without one, and whole in its tool tip.
void TestPluginViews::longPluginSummaryEndsWithAnEllipsisAndShowsWholeAsToolTip()
{
    ScanWorld world;
    const QString folder = world.folder(QStringLiteral("a folder for the scans of the accounting team"));
    // The plug-in's settings as an earlier run of this version left them: a first run would
    // start from empty settings.
    UserDefaults::standard().setObject(AppModel::FileVerKey, qint64(AppModel::currentFileVersion()));
    UserDefaults::standard().setObject(VynPluginHost::PluginsKey,
                                       QVariantMap{{kPluginID, QVariantMap{{QStringLiteral("DefaultFolder"), folder}}}});
    ScanCntlr c;
    c.launch(nullptr);
    QVERIFY(c.isLoadedPlugin(kPluginID));
    OutputModelPtr output = fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"));
    QString settingsID;
    QCOMPARE(c.createIDWithPlugin(kPluginID, &settingsID), 0);
    output->setPluginID(kPluginID);
    output->setPluginGUID(settingsID);
    c.appModel()->setOutputModel_List({output});
    c.reloadPanelBrowsers();

    c.openSettingWindow({1, 0});
    QTRY_VERIFY_WITH_TIMEOUT(c.settingWindow()->isVisible(), 10000);
    auto* summary = qobject_cast<ElidedLabel*>(c.settingControl(2204));
    QVERIFY(summary);
    QVERIFY(summary->isVisible());
    const QString whole = QStringLiteral("Folder: ") + QDir::toNativeSeparators(folder);
    QCOMPARE(summary->text(), whole);
    QCOMPARE(summary->toolTip(), whole);
    const QString shown = summary->displayedText();
    QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() < whole.size(), qPrintable(shown));
    QVERIFY2(whole.startsWith(shown.chopped(1)), qPrintable(shown));
    QVERIFY(summary->fontMetrics().horizontalAdvance(shown) <= summary->contentsRect().width());
    QTest::mouseClick(qobject_cast<QAbstractButton*>(c.settingControl(2000)), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!c.settingWindow()->isVisible(), 10000);
}

QTEST_MAIN(TestPluginViews)
#include "tst_pluginviews.moc"
