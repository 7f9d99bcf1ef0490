// The setting popover: which sections and rows each preset and tab shows, the job's tab
// strip and one height, the plug-in rule, what each control writes, the output order,
// the tab switch's check, the opening throttle and what closing does to the presets.
#include "TestCntlr.h"

#include "FileNameSettingCntlr.h"
#include "FileOptionSettingCntlr.h"
#include "LocalizedFormat.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "QV_FTextField.h"
#include "FileSavePopUpButton.h"
#include "OutputTypePopUpButton.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "QV_Message.h"
#include "QvApplicationDelegate.h"
#include "QvToolButton.h"
#include "PropertyList.h"
#include "UserDefaults.h"
#include "QvPopUpButton.h"
#include "QvPopoverWindow.h"
#include "QvSegmentedControl.h"
#include "QvTitleTextFieldCell.h"
#include "SettingPopoverViews.h"
#include "VynPluginHost.h"
#include "VynUtilsMethod.h"
#include "WholeModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <map>

namespace {

// Controller that the tests here put on the stack. Its overrides answer from plain fields what
// would otherwise need plug-ins, folder and icon choosers, a scanner driver or a modal error
// alert. A test sets those fields, acts on controls by their tag, then reads the models and the
// recorded calls. One test, sessionEndsWithAnAlertOverThePopover, uses TestCntlr itself because it
// needs a real alert on screen.
class PopoverCntlr : public TestCntlr {
public:
    // The main window and an empty model are set up before the object registers itself as the
    // shared delegate. That registration is global: a second PopoverCntlr alive at the same time
    // would take the place of the first, and whichever dies first clears the pointer for both. So
    // a test keeps to one controller.
    PopoverCntlr()
    {
        loadMainNib();
        setUpMainWindowAtLoad();
        setAppModel(std::make_shared<AppModel>());
        // The pop-ups ask the application's delegate for the plug-ins.
        QvApplicationDelegate::setShared(this);
    }
    // Clears the global pointer, which would otherwise still point at a stack object of the test
    // that has just ended.
    ~PopoverCntlr() override { QvApplicationDelegate::setShared(nullptr); }
    // Plug-in answers of the types 5 to 10, by plug-in.
    std::map<QString, std::map<int, bool>> flags;
    // Keys handed to showErrorAlert, in order of arrival. Other messages arrive in the inherited
    // alerts list, so a test of a refusal has to look in the right one: a vanished save folder is
    // found here as Err_NotFindSaveFPath, a chosen path that is too long is found in alerts as
    // Err_TooLongPath.
    QStringList errors;
    // Has three outcomes: no value for an unknown plug-in or a type without an entry, otherwise
    // the stored yes or no. With flags holding {9, false} for "plug", type 9 gives false and type
    // 5 gives no value. It uses find instead of the subscript operator, which would insert an
    // entry and cannot be called in a const method.
    std::optional<bool> pluginFlagForPluginIDWithType(const QString& pluginID, int type) const override
    {
        const auto plugin = flags.find(pluginID);
        if (plugin == flags.end())
            return std::nullopt;
        const auto answer = plugin->second.find(type);
        return answer == plugin->second.end() ? std::nullopt : std::optional<bool>(answer->second);
    }
    // Gives -1 for a plug-in that is not in loadedPlugins. A test can therefore set answers in
    // flags and still have the plug-in count as not loaded.
    int indexOfPluginInfoListByPluginID(const QString& pluginID) const override
    {
        return int(loadedPlugins.indexOf(pluginID));
    }
    QString pluginSettingSummary(const OutputModelPtr&) const override { return QStringLiteral("summary"); }
    // QStringList::value returns an empty string for an index outside the list, so a bad index
    // does not stop the test run.
    QString settingPluginIDAtIndex(int index) const override { return loadedPlugins.value(index); }
    QStringList settingPluginIDList() const override { return loadedPlugins; }
    // Copies for file output and every loaded plug-in, as the plug-in host makes them.
    void setupEditingPluginInfoList(const QList<OutputModelPtr>& outputs) override
    {
        // A new pair of models is made for each output and each target, so no two targets share a
        // settings object. outputSwitchKeepsEachTargetsSettings relies on this when it goes from A
        // to B and back.
        for (const OutputModelPtr& output : outputs) {
            QVariantList entries;
            // The file-output entry comes first and the plug-ins follow in loading order: with A
            // and B loaded the list is file, A, B.
            for (const QString& id : QStringList{VynPluginHost::FileOutputEditingID} + loadedPlugins) {
                auto def = std::make_shared<OutputModel>();
                entries << QVariantMap{{id, QVariantMap{{VynPluginHost::Plugin_Def_OutputModel_Key, QVariant::fromValue(def)},
                                                        {VynPluginHost::Plugin_Mod_OutputModel_Key,
                                                         QVariant::fromValue(def->copyOutputModel())}}}};
            }
            output->setTmpEditingPluginInfoList(entries);
        }
    }
    bool isCreateIDFailing = false;
    // On failure it returns 7 and leaves newID untouched. outputSwitchWithoutIDGoesToFile looks
    // for that 7 in the text of the alert, so the two places have to change together. Without the
    // switch the call goes on to the base class.
    int createIDWithPlugin(const QString& pluginID, QString* newID) override
    {
        if (isCreateIDFailing)
            return 7;
        return TestCntlr::createIDWithPlugin(pluginID, newID);
    }
    // The choosers' answers: a path, or a null string for cancel.
    QString folderAnswer;
    QString iconAnswer;
    QString runSaveFolderPanel(const QString&) override { return folderAnswer; }
    QString runIconPanel(const QString&) override { return iconAnswer; }
    // The driver: busy for the first attempts, then its dialog opens.
    int busyAttempts = 0;
    // Milliseconds on clock, one entry for each time the driver was asked. driverSettingsRetry
    // starts the clock just before it presses the button and takes the pauses from the differences
    // between neighbouring entries.
    QList<qint64> attemptTimes;
    QElapsedTimer clock;
    int driverOpens = 0;
    // Records the attempt first and compares afterwards, so the current attempt is included in the
    // count. With busyAttempts at 2 the first two calls compare 1 > 2 and 2 > 2 and report busy,
    // and the third compares 3 > 2 and reports ready. The const_cast is there because the
    // overridden method is const but the attempt has to be noted.
    bool isDriverReadyForSettings() const override
    {
        auto* self = const_cast<PopoverCntlr*>(this);
        self->attemptTimes << clock.elapsed();
        return attemptTimes.size() > busyAttempts;
    }
    // What the plug-in's window reports when it ends. In pluginSettingsWindow 0 leads to no alert
    // and 3 to one.
    int pluginWindowResult = 0;
    bool wasHeldOpenByPluginWindow = false;
    // Samples the two flags during the call, because the popover is released again once the window
    // has returned. A look at them afterwards could not tell whether the popover had been held
    // open. The note lets the test count how often the window ran.
    int runPluginSettingWindow(const OutputModelPtr&) override
    {
        wasHeldOpenByPluginWindow = !settingWindow()->isValidClose() && isShowedPluginWin();
        note(QStringLiteral("pluginWindow"));
        return pluginWindowResult;
    }
    // Counts the opening and returns at once, with no dialog on screen. The popover then stays
    // held open until the test sends driver_TerminateUI_Notification, which plays the end of the
    // dialog.
    bool openDriverSettings(const InputModelPtr&) override
    {
        ++driverOpens;
        return true;
    }
    void closePrefsPanel() override {}
    // Emptied here, so the fresh reading of the list that closingRedrawsThePanels checks has to
    // reach the browser without the help of this method.
    void reloadPanelBrowsers() override {}

    // Finds a popover control by tag and casts it. The result is null when the widget is not a T,
    // so a caller that asks for a more special class than the control has must expect null.
    template <class T = QWidget> T* control(int tag) { return qobject_cast<T*>(settingControl(tag)); }
    // Searches the scan screen's view, not the popover, which is why it does not go through
    // settingControl.
    QAbstractButton* scanButton(int tag)
    {
        return qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, tag));
    }
    // Tests the pointer first, so it can also be asked when there is no popover window.
    bool isOpen() { return settingWindow() && settingWindow()->isVisible(); }
    // Waits out the popover's own throttle.
    void waitThrottle() { QThread::msleep(int(kSettingOpenInterval * 1000) + 20); }
    // Closes through the popover's own close control, so the checks made on closing apply. A test
    // that has put a bad folder or name into the preset has to repair it first, or the first wait
    // runs out. The second wait matters too: the window can be hidden before the controller has
    // let go of the edited preset. A failed check returns from this helper, not from the test that
    // called it.
    void close()
    {
        actionFromSettingWindow(settingControl(2000));
        QTRY_VERIFY(!isOpen());
        QTRY_VERIFY(!tmpPanelModel_Setting());
    }
    // Selects the item before sending the action, since the action is given just the pop-up and no
    // value. Tags are used instead of row numbers, so a test does not depend on the order of the
    // rows.
    void choose(int tag, qint32 item)
    {
        auto* popUp = control<QvPopUpButton>(tag);
        QVERIFY(popUp);
        QVERIFY(popUp->selectItemWithTag(item));
        actionFromSettingWindow(popUp);
    }
    // The new state is put on the button first, because the action receives the button alone.
    void click(int tag, bool checked)
    {
        auto* box = control<QAbstractButton>(tag);
        QVERIFY(box);
        box->setChecked(checked);
        actionFromSettingWindow(box);
    }
    // Translates a tab's tag into its place on the strip, as the two differ once output tabs are
    // left out. A job with one output has the tags 0, 1, 4, 5, so tag 4 is segment 2. The tag must
    // be on the strip, otherwise indexOf gives -1.
    void selectTab(int tag)
    {
        QvSegmentedControl* tabs = settingPopoverViews()->tabControl();
        tabs->setSelectedSegment(int(settingTabTags().indexOf(tag)));
        actionFromSettingWindow(tabs);
    }
    int contentHeight() { return settingPopoverViews()->contentView()->height(); }
    // Looks at direct children alone, so rows inside a section are not taken for sections.
    // isHidden asks whether a widget was itself hidden, whatever the state of the widgets around
    // it.
    QList<QWidget*> shownSections()
    {
        QList<QWidget*> shown;
        for (QWidget* child : settingPopoverViews()->contentView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isHidden())
                shown << child;
        // findChildren follows the order of the child list, not the layout, so the sections are
        // sorted by their top edge.
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return shown;
    }
    // Describes the popover as one string, from top to bottom, that a test row can spell out, such
    // as "tab whole title=1 icon=0" for a job's title tab. An unknown section becomes "?" and so
    // fails the comparison instead of going unnoticed.
    QString sectionNames()
    {
        SettingPopoverViews* v = settingPopoverViews();
        QStringList names;
        for (QWidget* s : shownSections())
            names << (s == v->tabView() ? "tab" : s == v->inputView() ? "input" : s == v->outputView() ? "output"
                      : s == v->wholeView() ? "whole" : s == v->optionView() ? "option" : "?");
        // The parent is tested as well as the hidden flag, because a section that sits in another
        // widget can be unhidden without being part of the popover. The title and icon flags are
        // added just for a section that really is in it.
        if (!v->wholeView()->isHidden() && v->wholeView()->parentWidget() == v->contentView())
            names << QStringLiteral("title=%1 icon=%2").arg(!v->titleRow()->isHidden()).arg(!v->iconRow()->isHidden());
        return names.join(' ');
    }

    // A panel browser of the main screen at its outlet, over the presets of its type, in
    // the shown main window.
    struct Presets : ImageBrowserDataSource {
        PopoverCntlr* cntlr = nullptr;
        int type = 0;
        // Asks the controller again on each call instead of keeping a list, so a preset deleted in
        // the meantime is gone at the browser's next reading. A type without a list counts as
        // empty.
        QList<PanelModelPtr> list() const { return cntlr->panelListOfType(type).value_or(QList<PanelModelPtr>()); }
        int numberOfItemsInImageBrowser(ImageBrowserView*) override { return int(list().size()); }
        PanelModelPtr itemAtIndex(ImageBrowserView*, int index) override { return list().value(index); }
    };
    // Indexed by preset type: 0 input, 1 output, 2 job. The sources are declared before the
    // browsers that point at them, and members are destroyed in reverse order, so a browser is
    // gone before its source. Both go before the base class part of the controller.
    Presets presets[3];
    std::unique_ptr<PanelIBView> browsers[3];
    // Builds a browser over one preset list and puts it in the main screen's outlet for that type,
    // where the controller looks for the panel to anchor the popover. The list must hold at least
    // one preset, because the cell size is taken from the first one.
    PanelIBView* placeBrowser(int type, const QRect& frame)
    {
        presets[type].cntlr = this;
        presets[type].type = type;
        const QList<PanelModelPtr> items = presets[type].list();
        // Each preset gets its panel picture before the browser loads its cells, since the
        // popover's position is measured against the frame of that picture.
        for (const PanelModelPtr& item : items)
            PanelIBCell::createPanelImage(item.get(), item->panelSizeType());
        browsers[type] = std::make_unique<PanelIBView>(mainWindow());
        PanelIBView* view = browsers[type].get();
        view->setDataSource(&presets[type]);
        view->setIntercellSpacing(QSize(10, 10));
        view->setCellsStyleMask(0);
        view->setCellSize(PanelIBCell::makePanelSize(items.value(0).get(), items.value(0)->panelSizeType()).toSize());
        view->setGeometry(frame);
        // Comes after the data source, the spacing and the cell size, so the cells are laid out
        // from the final values.
        view->reloadData();
        view->show();
        view->raise();
        (type == 0 ? _InputPanel_IBView : type == 1 ? _OutputPanel_IBView : _JobPanel_IBView) = view;
        // The window is 760 wide and the tests' browser 700, so the whole browser fits inside it.
        mainWindow()->setGeometry(0, 0, 760, 560);
        mainWindow()->show();
        return view;
    }

protected:
    // Notes the key and returns. A real alert would wait for a user and block the test. The second
    // argument is dropped, so tests compare keys and not the filled-in text.
    void showErrorAlert(const QString& errorKey, const std::optional<QVariantMap>&) override { errors << errorKey; }
};

// One preset of each kind at every index of its list.
void fillPresets(PopoverCntlr& c, int count)
{
    QList<InputModelPtr> inputs;
    QList<OutputModelPtr> outputs;
    QList<JobModelPtr> jobs;
    for (int i = 0; i < count; ++i) {
        inputs << std::make_shared<InputModel>();
        outputs << std::make_shared<OutputModel>();
        auto j = std::make_shared<JobModel>();
        // Every job gets an input and an output of its own, separate from those in the preset
        // lists, so an edit of an input or output preset cannot show up in a job by sharing.
        j->setJobInputModel_List({std::make_shared<InputModel>()});
        j->setJobOutputModel_List({std::make_shared<OutputModel>()});
        jobs << j;
    }
    c.appModel()->setInputModel_List(inputs);
    c.appModel()->setOutputModel_List(outputs);
    c.appModel()->setJobModel_List(jobs);
}

// Gives the visible part of a panel's picture in screen coordinates. The clipping is done in
// content coordinates, where both rectangles are known, and the corner is then mapped to the
// viewport and on to the screen. Both mappings are used as plain shifts, so the size is taken over
// unchanged. The result is empty for a panel scrolled fully out of view.
QRect globalImageFrame(PanelIBView* view, int index)
{
    const QRect frame = view->panelCellAtIndex(index)->imageFrame().intersected(view->visibleRect());
    return QRect(view->viewport()->mapToGlobal(view->contentToViewport(frame.topLeft())), frame.size());
}

// An ordinary folder of the user's that the folder chooser takes (not the temporary
// folder itself, which it refuses).
QString ordinaryFolder()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/Scans");
    // mkpath also succeeds when the folder is already there, so the helper can be called any
    // number of times and gives the same path.
    QDir().mkpath(folder);
    return folder;
}

// Makes an output that passes the checks on closing and on switching tabs: a custom folder that
// exists and a file name that is not empty. A test can then spoil one field and be sure that the
// error it sees comes from that field.
OutputModelPtr fileOutput(int format = OutputModel::FileFormat_PDF)
{
    auto o = std::make_shared<OutputModel>();
    o->setFileFormatType(format);
    o->setSaveType(OutputModel::FileSave_Custom);
    o->setFileSavePath(ordinaryFolder());
    o->setFreeFileName(QStringLiteral("scan"));
    return o;
}

// Makes a job with one input and the given number of valid file outputs. With 0 the output list is
// empty, and the tests that ask for this put in an output of their own before they open the
// popover.
JobModelPtr job(int outputs)
{
    auto j = std::make_shared<JobModel>();
    j->setJobInputModel_List({std::make_shared<InputModel>()});
    QList<OutputModelPtr> list;
    for (int i = 0; i < outputs; ++i)
        list << fileOutput();
    j->setJobOutputModel_List(list);
    return j;
}

}  // namespace

// Qt Test runs the private slots. A slot whose name ends in _data fills the table for the test of
// the same name, which then runs once per row. Nearly every test builds its own controller, so the
// presets start fresh each time.
class TestSettingPopover : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useTestBundle(); }

    // A tab of -1 marks a preset kind without tabs. The last two rows show the rule for a running
    // job: the strip appears with two outputs and is left out with one, where there is nothing to
    // choose between.
    void sectionsByPresetAndTab_data()
    {
        QTest::addColumn<int>("panelType");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("isScanScreen");
        QTest::addColumn<int>("outputs");
        QTest::addColumn<QString>("sections");
        QTest::newRow("input") << 0 << -1 << false << 1 << "input whole title=1 icon=1";
        QTest::newRow("output") << 1 << -1 << false << 1 << "output whole title=1 icon=1";
        QTest::newRow("job input") << 2 << 0 << false << 1 << "tab input whole title=0 icon=1";
        QTest::newRow("job output") << 2 << 1 << false << 2 << "tab output whole title=0 icon=1";
        QTest::newRow("job options") << 2 << 4 << false << 1 << "tab option";
        QTest::newRow("job title") << 2 << 5 << false << 1 << "tab whole title=1 icon=0";
        QTest::newRow("scan, two outputs") << 2 << 1 << true << 2 << "tab output";
        QTest::newRow("scan, one output") << 2 << 1 << true << 1 << "output";
    }
    void sectionsByPresetAndTab()
    {
        QFETCH(int, panelType);
        QFETCH(int, tab);
        QFETCH(bool, isScanScreen);
        QFETCH(int, outputs);
        QFETCH(QString, sections);
        PopoverCntlr c;
        const JobModelPtr j = job(outputs);
        if (isScanScreen) {
            // A running job is handed over as the scan's job, and the empty list passed to
            // openSettingWindow asks for it. In the other branch the list holds the preset's type
            // and its index.
            c.setTmpCopyJobModel_Scan(j);
            c.openSettingWindow({});
        } else {
            c.appModel()->setInputModel_List({std::make_shared<InputModel>()});
            c.appModel()->setOutputModel_List({fileOutput()});
            c.appModel()->setJobModel_List({j});
            c.openSettingWindow({panelType, 0});
            // A job preset opens on tab 0, so that row needs no switch, and the rows with -1 have
            // no strip to switch.
            if (tab > 0)
                c.selectTab(tab);
        }
        QVERIFY(c.isOpen());
        QCOMPARE(c.sectionNames(), sections);
        // The header at the top is rounded; the one under the tab strip is not.
        const QList<QWidget*> shown = c.shownSections();
        // With a tab strip the strip is the first entry and the section below it is number 1;
        // without one the section itself is number 0. The header is then found as the first direct
        // child of that section.
        const bool isTop = !shown.isEmpty() && shown.first() != c.settingPopoverViews()->tabView();
        QWidget* firstSection = shown.value(isTop ? 0 : 1);
        if (firstSection) {
            QWidget* header = firstSection->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).value(0);
            QCOMPARE(SettingPopoverViews::headerTitle(header)->isRounded(), isTop);
        }
        // 2001 deletes the preset, which makes no sense for a job that is being scanned, so it has
        // to be hidden there.
        QCOMPARE(c.control(2001)->isHidden(), isScanScreen);
        c.close();
    }

    // A panel's edit button asks the application's delegate, which is the controller.
    void aPanelsEditButtonOpensItsSettings()
    {
        PopoverCntlr c;
        // Two presets are used so that index 1 can be told apart from a popover that simply takes
        // the first one.
        c.appModel()->setInputModel_List({std::make_shared<InputModel>(), std::make_shared<InputModel>()});
        QvApplicationDelegate* delegate = QvApplicationDelegate::shared();
        QCOMPARE(delegate, static_cast<QvApplicationDelegate*>(&c));
        // The call goes through the delegate pointer, as a panel's button would make it, and not
        // through the controller object directly.
        delegate->openSettingWindow(QList<int>{0, 1});
        QVERIFY(c.isOpen());
        QCOMPARE(c.tmpPanelModel_Setting(), PanelModelPtr(c.appModel()->inputModel_List().at(1)));
        c.close();
    }

    // Output tabs carry the tags 1 to 3, the input tab 0, options 4 and title 5. In the scan row
    // the second output is being delivered, so the first is past and disabled, and the popover
    // starts on tag 2, which is the output index 1 plus 1.
    void tabStrip_data()
    {
        QTest::addColumn<bool>("isScanScreen");
        QTest::addColumn<int>("outputs");
        QTest::addColumn<int>("outputIndex");
        QTest::addColumn<QList<int>>("tags");
        QTest::addColumn<QStringList>("labels");  // the numbers after the output label; one output has none
        QTest::addColumn<QList<bool>>("enabled");
        QTest::addColumn<int>("firstTab");
        QTest::newRow("one output") << false << 1 << 0 << QList<int>{0, 1, 4, 5}
                                    << QStringList{""} << QList<bool>{1, 1, 1, 1} << 0;
        QTest::newRow("three outputs")
            << false << 3 << 0 << QList<int>{0, 1, 2, 3, 4, 5}
            << QStringList{"1", "2", "3"}
            << QList<bool>{1, 1, 1, 1, 1, 1} << 0;
        QTest::newRow("scan, second of three")
            << true << 3 << 1 << QList<int>{1, 2, 3}
            << QStringList{"1", "2", "3"}
            << QList<bool>{0, 1, 1} << 2;
    }
    void tabStrip()
    {
        QFETCH(bool, isScanScreen);
        QFETCH(int, outputs);
        QFETCH(int, outputIndex);
        QFETCH(QList<int>, tags);
        QFETCH(QStringList, labels);
        QFETCH(QList<bool>, enabled);
        QFETCH(int, firstTab);
        PopoverCntlr c;
        JobModelPtr j = job(outputs);
        j->setOutputIndex(outputIndex);
        if (isScanScreen) {
            c.setTmpCopyJobModel_Scan(j);
            // The job is fetched back from the controller, so the checks below look at the object
            // that the popover works on.
            j = c.tmpCopyJobModel_Scan();
            c.openSettingWindow({});
        } else {
            c.appModel()->setJobModel_List({j});
            c.openSettingWindow({2, 0});
        }
        QVERIFY(c.isOpen());
        QCOMPARE(c.settingTabTags(), tags);
        QvSegmentedControl* tabs = c.settingPopoverViews()->tabControl();
        // Without an input tab, as on the scan screen, the first output is segment 0; otherwise it
        // comes after the input, at segment 1.
        const int firstOutput = isScanScreen ? 0 : 1;
        const QString outputLabel = VynLocalizedString(QStringLiteral("JobPanel_TabTitle_Output"));
        for (int i = 0; i < labels.size(); ++i)
            QCOMPARE(tabs->labelForSegment(firstOutput + i), outputLabel + labels.at(i));
        for (int i = 0; i < enabled.size(); ++i)
            QCOMPARE(tabs->isEnabledForSegment(i), enabled.at(i));
        // jobTabType holds a tag, not a position on the strip. The next check turns the selected
        // segment into its tag before comparing, so the job and the strip are shown to agree.
        QCOMPARE(j->jobTabType(), firstTab);
        QCOMPARE(c.settingTabTags().value(tabs->selectedSegment()), firstTab);
        c.close();
        // The running job's output index is back as it was; the tab is reset.
        QCOMPARE(j->outputIndex(), outputIndex);
        QCOMPARE(j->jobTabType(), 0);
    }

    // The popover keeps the height of its tallest tab on every tab.
    void oneHeightOnEveryTab()
    {
        PopoverCntlr c;
        c.appModel()->setJobModel_List({job(2)});
        c.openSettingWindow({2, 0});
        const int height = c.contentHeight();
        const int windowHeight = c.settingWindow()->height();
        // Goes through the other tabs of a job with two outputs, which has no tag 3, and ends back
        // on the first, so the height is also checked on the way back.
        for (const int tab : {1, 2, 4, 5, 0}) {
            c.selectTab(tab);
            // Shows that the switch took place. If it had been refused, the equal heights below
            // would prove nothing.
            QCOMPARE(c.appModel()->jobModel_List().first()->jobTabType(), tab);
            QCOMPARE(c.contentHeight(), height);
            QCOMPARE(c.settingWindow()->height(), windowHeight);
        }
        c.close();
    }

    // In the rows with a loaded plug-in each answer governs one item: type 5 the settings button
    // 2203, type 8 the summary 2204, type 9 the file name and type 10 the format. The save folder
    // is hidden in all of them. The first row answers yes to everything, yet the plug-in is not
    // loaded, and the rows are those of a file output.
    void pluginRule_data()
    {
        QTest::addColumn<bool>("isLoaded");
        QTest::addColumn<QList<bool>>("answers");  // types 5, 8, 9, 10
        QTest::addColumn<QList<bool>>("shown");    // 2203, 2204, file name, format, save folder
        QTest::newRow("not loaded") << false << QList<bool>{1, 1, 1, 1} << QList<bool>{0, 0, 1, 1, 1};
        QTest::newRow("all no") << true << QList<bool>{0, 0, 0, 0} << QList<bool>{0, 0, 0, 0, 0};
        QTest::newRow("all yes") << true << QList<bool>{1, 1, 1, 1} << QList<bool>{1, 1, 1, 1, 0};
        QTest::newRow("settings only") << true << QList<bool>{1, 0, 0, 0} << QList<bool>{1, 0, 0, 0, 0};
        QTest::newRow("summary only") << true << QList<bool>{0, 1, 0, 0} << QList<bool>{0, 1, 0, 0, 0};
        QTest::newRow("file name only") << true << QList<bool>{0, 0, 1, 0} << QList<bool>{0, 0, 1, 0, 0};
        QTest::newRow("format only") << true << QList<bool>{0, 0, 0, 1} << QList<bool>{0, 0, 0, 1, 0};
    }
    void pluginRule()
    {
        QFETCH(bool, isLoaded);
        QFETCH(QList<bool>, answers);
        QFETCH(QList<bool>, shown);
        PopoverCntlr c;
        // Loading is separate from the answers, which are set in either case. This lets the first
        // row show that a plug-in that is not loaded has no say, whatever flags holds for it.
        if (isLoaded)
            c.loadedPlugins << QStringLiteral("plug");
        c.flags[QStringLiteral("plug")] = {{5, answers[0]}, {8, answers[1]}, {9, answers[2]}, {10, answers[3]}};
        OutputModelPtr o = fileOutput();
        o->setPluginID(QStringLiteral("plug"));
        o->setPluginGUID(QStringLiteral("guid"));
        c.appModel()->setOutputModel_List({o});
        c.openSettingWindow({1, 0});
        const QList<QWidget*> rows = c.settingPopoverViews()->outputRows();
        QCOMPARE(c.control(2203)->isHidden(), !shown[0]);
        QCOMPARE(c.control(2204)->isHidden(), !shown[1]);
        QCOMPARE(rows[2]->isHidden(), !shown[2]);
        QCOMPARE(rows[3]->isHidden(), !shown[3]);
        QCOMPARE(rows[4]->isHidden(), !shown[4]);
        // The output type row is always there.
        QVERIFY(!rows[1]->isHidden());
        // The rows shown stack without gaps or overlaps.
        int y = 0;
        // Hidden rows take up no height, so each visible row has to start where the one before it
        // ended. With visible rows 30 and 40 high, for example, the second starts at 30 and the
        // section must be 70 high.
        for (QWidget* row : rows) {
            if (row->isHidden())
                continue;
            QCOMPARE(row->y(), y);
            y += row->height();
        }
        QCOMPARE(c.settingPopoverViews()->outputView()->height(), y);
        c.close();
    }

    void pngHasNoFileOptions()
    {
        PopoverCntlr c;
        c.appModel()->setOutputModel_List({fileOutput(OutputModel::FileFormat_PNG)});
        c.openSettingWindow({1, 0});
        QVERIFY(c.control(2211)->isHidden());
        // The change of format is made with the popover open, so the option button has to follow
        // at once and not just at the next opening.
        c.choose(2210, OutputModel::FileFormat_TIFF);
        QVERIFY(!c.control(2211)->isHidden());
        c.close();
    }

    // The file-name and file-option buttons open their dialogs over the popover.
    void detailButtonsOpenTheirDialogs()
    {
        PopoverCntlr c;
        OutputModelPtr output = fileOutput(OutputModel::FileFormat_PDF);
        output->setIsUseFNSetting(true);
        c.appModel()->setOutputModel_List({output});
        c.openSettingWindow({1, 0});
        c.actionFromSettingWindow(c.control(2208));
        QvWindow* names = FileNameSettingCntlr::sharedFileNameSettingCntlr()->fileNameSettingPanel();
        QVERIFY(names && names->isVisible());
        // The popover keeps track of the dialogs that lie over it. The list has to name this one
        // while it is up and be empty again after it ends.
        QCOMPARE(c.settingWindow()->modalWindows(), QList<QWidget*>{names});
        // The dialog controllers are shared objects that outlive this test's controller, so the
        // test ends each dialog itself instead of leaving it up for the next test.
        FileNameSettingCntlr::sharedFileNameSettingCntlr()->terminateFileNameSettingCntlr();
        QVERIFY(c.settingWindow()->modalWindows().isEmpty());
        c.actionFromSettingWindow(c.control(2211));
        QvWindow* options = FileOptionSettingCntlr::sharedFileOptionSettingCntlr()->pdfTiffSettingPanel();
        QVERIFY(options && options->isVisible());
        FileOptionSettingCntlr::sharedFileOptionSettingCntlr()->terminateFileOptionSettingCntlr();
        c.close();
    }

    // Each control writes its own field of its own preset and nothing else.
    void eachTagWritesItsField_data()
    {
        QTest::addColumn<int>("panelType");
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("value");  // item tag, or 0/1 for a check box
        QTest::addColumn<QString>("key");
        // The value in each row must differ from what a fresh preset holds, because the test first
        // asks that the stored value has changed. A new default in the model can therefore break a
        // row without any fault in the control.
        QTest::newRow("colour") << 0 << 2102 << 3 << "Input_ScnStColorTypeKey";
        QTest::newRow("paper") << 0 << 2104 << 2 << "Input_ScnStPaperSizeTypeKey";
        QTest::newRow("resolution") << 0 << 2106 << 4 << "Input_ScnStResolutionTypeKey";
        QTest::newRow("side") << 0 << 2108 << 1 << "Input_ScnStReaderSideTypeKey";
        QTest::newRow("skew") << 0 << 2110 << 0 << "Input_ScnStSkewTypeKey";
        QTest::newRow("text direction") << 0 << 2112 << 1 << "Input_IsRecCharDirKey";
        QTest::newRow("driver") << 0 << 2114 << 1 << "Input_IsUseDriverSettingKey";
        QTest::newRow("file-name rule") << 1 << 2207 << 0 << "Output_IsUseFNSettingKey";
        QTest::newRow("format") << 1 << 2210 << 1 << "Output_FileFormatTypeKey";
        QTest::newRow("save folder") << 1 << 2213 << 2 << "Output_SaveTypeKey";
    }
    void eachTagWritesItsField()
    {
        QFETCH(int, panelType);
        QFETCH(int, tag);
        QFETCH(int, value);
        QFETCH(QString, key);
        PopoverCntlr c;
        auto input = std::make_shared<InputModel>();
        auto output = fileOutput();
        c.appModel()->setInputModel_List({input});
        c.appModel()->setOutputModel_List({output});
        // Saves the preset into a map with the model's own save method. Comparing two such maps
        // covers the fields that are stored, so a control that writes to a neighbour's field is
        // caught without listing the fields here.
        const auto dictOf = [&] {
            QVariantMap d;
            if (panelType == 0)
                input->saveInputModel(&d);
            else
                output->saveOutputModel(&d);
            return d;
        };
        const QVariantMap before = dictOf();
        c.openSettingWindow({panelType, 0});
        // The class of the control decides how it is operated: a pop-up takes the value as an item
        // tag, a button takes it as on or off.
        if (qobject_cast<QvPopUpButton*>(c.control(tag)))
            c.choose(tag, value);
        else
            c.click(tag, value != 0);
        // Taken while the popover is still open, so changes made by closing, such as the trimming
        // of names, stay out of the comparison.
        const QVariantMap after = dictOf();
        QVERIFY(before.value(key) != after.value(key));
        for (auto it = before.begin(); it != before.end(); ++it)
            if (it.key() != key)
                QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        c.close();
    }

    void jobOptionsAndTitle()
    {
        PopoverCntlr c;
        const JobModelPtr j = job(1);
        c.appModel()->setJobModel_List({j});
        c.openSettingWindow({2, 0});
        c.selectTab(4);
        c.click(2402, true);
        c.click(2404, true);
        c.choose(2406, 1);
        QVERIFY(j->isImageProcess());
        QVERIFY(j->isContinueScan());
        QCOMPARE(j->scanBtnStatus(), 1);
        c.selectTab(5);
        auto* title = c.control<QLineEdit>(2302);
        title->setText(QStringLiteral("  Invoices  "));
        // setText fills the field from the program, so the change is reported by hand, as typing
        // would report it.
        c.controlTextDidChange(title);
        // While the popover is open the title is stored exactly as typed, spaces included.
        // Trimming has to wait for the end of the edit, or a user could not type a space between
        // two words.
        QCOMPARE(j->wholeModel()->title(), QStringLiteral("  Invoices  "));
        c.close();
        QCOMPARE(j->wholeModel()->title(), QStringLiteral("Invoices"));
    }

    void titleFieldsFilterLineBreaksAndLength()
    {
        PopoverCntlr c;
        // Tries five characters more than each field takes: 45 typed into the title leave 40, and
        // 69 typed into the file name leave 64.
        for (const auto& [tag, limit] : {std::pair{2302, 40}, std::pair{2206, 64}}) {
            auto* field = c.control<QLineEdit>(tag);
            QVERIFY(field);
            field->clear();
            field->setFocus();
            QTest::keyClicks(field, QString(limit + 5, QLatin1Char('a')));
            QCOMPARE(field->text().size(), limit);
            field->clear();
            // Text with a line break is refused as a whole. The field stays empty instead of
            // taking "ab" or just the first line.
            QGuiApplication::clipboard()->setText(QStringLiteral("a\nb"));
            qobject_cast<QV_FTextField*>(field)->paste();
            QCOMPARE(field->text(), QString());
        }
    }

    void outputOrder()
    {
        PopoverCntlr c;
        // The answer for the confirmation that removing an output asks for further down.
        c.answers = {QV_Message::kButton1};
        const JobModelPtr j = job(1);
        c.appModel()->setJobModel_List({j});
        c.openSettingWindow({2, 0});
        c.selectTab(4);
        // Reads the four buttons in the order add 2408, remove 2409, up 2410, down 2411, so one
        // list describes them all.
        const auto enabled = [&] {
            QList<bool> e;
            for (int tag = 2408; tag <= 2411; ++tag)
                e << c.control(tag)->isEnabled();
            return e;
        };
        QCOMPARE(enabled(), (QList<bool>{true, false, false, false}));  // the only output stays
        // Two additions bring the job from one output to three. Three is the most it takes, so add
        // is then disabled, and the selection has moved to the new last row.
        c.actionFromSettingWindow(c.control(2408));
        c.actionFromSettingWindow(c.control(2408));
        QCOMPARE(j->jobOutputModel_List().size(), 3);
        QCOMPARE(c.selectedOrderRow(), 2);
        QCOMPARE(enabled(), (QList<bool>{false, true, true, false}));  // three outputs, last row
        QCOMPARE(c.settingTabTags(), (QList<int>{0, 1, 2, 3, 4, 5}));
        // Keeps the object itself, so the moves below are checked by identity. The outputs may
        // well hold equal values, and comparing those could miss a wrong move.
        const OutputModelPtr last = j->jobOutputModel_List().at(2);
        c.actionFromSettingWindow(c.control(2410));
        QCOMPARE(j->jobOutputModel_List().at(1), last);
        QCOMPARE(c.selectedOrderRow(), 1);
        c.actionFromSettingWindow(c.control(2411));
        QCOMPARE(j->jobOutputModel_List().at(2), last);
        // Deleting the last row selects the new last row, never one past the end.
        c.actionFromSettingWindow(c.control(2409));
        QCOMPARE(j->jobOutputModel_List().size(), 2);
        QVERIFY(!j->jobOutputModel_List().contains(last));
        QCOMPARE(c.selectedOrderRow(), 1);
        // With two outputs left, adding and removing are both possible again. The last row is
        // selected, so up is enabled and down is not.
        QCOMPARE(enabled(), (QList<bool>{true, true, true, false}));
        // The action is sent straight to the controller, past the disabled state of the button, so
        // the handler itself has to refuse a move beyond the end.
        c.actionFromSettingWindow(c.control(2411));  // down on the last row: nothing
        QCOMPARE(j->jobOutputModel_List().size(), 2);
        QCOMPARE(c.settingPopoverViews()->orderTable()->rowCount(), 2);
        c.close();
    }

    // The user selects a row with the mouse: the buttons follow, and the outputs can be
    // removed and reordered.
    void orderButtonsFollowTheSelectedRow()
    {
        PopoverCntlr c;
        c.answers = {QV_Message::kButton1};
        const JobModelPtr j = job(3);
        // A copy of the list in its first order; the job's own list changes below, and the
        // expected orders are written in terms of this one.
        const QList<OutputModelPtr> outputs = j->jobOutputModel_List();
        c.appModel()->setJobModel_List({j});
        c.openSettingWindow({2, 0});
        c.selectTab(4);
        QTableWidget* table = c.settingPopoverViews()->orderTable();
        // The click goes to the viewport, where an item view receives its mouse events, at the
        // centre of the row's first cell. This tests the path from the table's selection to the
        // buttons, which setting a row from code might not take.
        const auto clickRow = [&](int row) {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 0)).center());
        };
        const auto enabled = [&] {
            QList<bool> e;
            for (int tag = 2408; tag <= 2411; ++tag)
                e << c.control(tag)->isEnabled();
            return e;
        };
        clickRow(0);
        QCOMPARE(c.selectedOrderRow(), 0);
        // Three outputs are the limit, so add stays off in both checks. The top row cannot go up,
        // while the middle row can go both ways.
        QCOMPARE(enabled(), (QList<bool>{false, true, false, true}));
        clickRow(1);
        QCOMPARE(enabled(), (QList<bool>{false, true, true, true}));
        c.actionFromSettingWindow(c.control(2411));
        // Moving the middle row down swaps it with the last: 0, 1, 2 becomes 0, 2, 1. Removing the
        // first row afterwards leaves 2, 1, and the third output tab disappears from the strip.
        QCOMPARE(j->jobOutputModel_List(), (QList<OutputModelPtr>{outputs[0], outputs[2], outputs[1]}));
        clickRow(0);
        c.actionFromSettingWindow(c.control(2409));
        QCOMPARE(j->jobOutputModel_List(), (QList<OutputModelPtr>{outputs[2], outputs[1]}));
        QCOMPARE(c.settingTabTags(), (QList<int>{0, 1, 2, 4, 5}));
        c.close();
        // Closed, the table no longer reports to the controller.
        table->selectRow(1);
        QCOMPARE(c.settingPopoverViews()->orderTable()->rowCount(), 2);
    }

    // A job's tab strip goes with its popover: the next popover shows only its own sections.
    void tabStripStaysWithItsJob_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("next");
        QTest::newRow("job, then input") << 2 << 0;
        QTest::newRow("job, then output") << 2 << 1;
        QTest::newRow("input, then output") << 0 << 1;
    }
    void tabStripStaysWithItsJob()
    {
        QFETCH(int, first);
        QFETCH(int, next);
        PopoverCntlr c;
        c.appModel()->setInputModel_List({std::make_shared<InputModel>()});
        c.appModel()->setOutputModel_List({fileOutput()});
        c.appModel()->setJobModel_List({job(2)});
        c.openSettingWindow({first, 0});
        QVERIFY(c.isOpen());
        c.close();
        // Both openings go through the same controller, so the second would be refused if it came
        // within the throttle's interval.
        c.waitThrottle();
        c.openSettingWindow({next, 0});
        QVERIFY(c.isOpen());
        QVERIFY(!c.settingPopoverViews()->tabView()->isVisible());
        QCOMPARE(c.sectionNames(), next == 0 ? QStringLiteral("input whole title=1 icon=1")
                                             : QStringLiteral("output whole title=1 icon=1"));
        c.close();
    }

    // The icon row shows the icon the panel shows, also for an output that has no icon file.
    void iconRowShowsThePanelsIcon_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::newRow("new output preset") << "output";
        QTest::newRow("output added to a job") << "job";
        QTest::newRow("input preset") << "input";
    }
    void iconRowShowsThePanelsIcon()
    {
        QFETCH(QString, preset);
        PopoverCntlr c;
        const auto input = std::make_shared<InputModel>();
        const auto output = std::make_shared<OutputModel>();
        const JobModelPtr j = job(1);
        c.appModel()->setInputModel_List({input});
        c.appModel()->setOutputModel_List({output});
        c.appModel()->setJobModel_List({j});
        QImage expected;
        if (preset == "job") {
            c.openSettingWindow({2, 0});
            c.selectTab(4);
            c.actionFromSettingWindow(c.control(2408));
            c.selectTab(2);
            // Taken after the addition, from the job's second output. Adding is done on the
            // options tab and the icon row is read on tab 2, which belongs to that output.
            expected = PanelIBCell::getOutputIcon(*j->jobOutputModel_List().at(1));
        } else if (preset == "output") {
            c.openSettingWindow({1, 0});
            expected = PanelIBCell::getOutputIcon(*output);
        } else {
            c.openSettingWindow({0, 0});
            expected = PanelIBCell::getInputIcon(*input);
        }
        QVERIFY(!expected.isNull());
        auto* icon = c.control<QLabel>(2304);
        QVERIFY(icon && c.isSettingControlShown(2304));
        // The label holds a pixmap, and turning an image into a pixmap can change its pixel
        // format. The expected image takes the same way there and back, so that just the picture
        // is compared.
        QCOMPARE(icon->pixmap().toImage(), QPixmap::fromImage(expected).toImage());
        // Turning the alternate icon off and on again shows the same icon.
        c.click(2305, true);
        c.click(2305, false);
        QCOMPARE(icon->pixmap().toImage(), QPixmap::fromImage(expected).toImage());
        c.close();
    }

    // Switching between file output and a plug-in shows or hides rows; the popover closes
    // up or makes room, leaving no blank row and no row under another section.
    void outputSwitchRestacksTheRows_data()
    {
        QTest::addColumn<bool>("isToPlugin");
        QTest::addColumn<bool>("isJob");
        QTest::newRow("output preset, to the plug-in") << true << false;
        QTest::newRow("output preset, back to file") << false << false;
        QTest::newRow("job, to the plug-in") << true << true;
        QTest::newRow("job, back to file") << false << true;
    }
    void outputSwitchRestacksTheRows()
    {
        QFETCH(bool, isToPlugin);
        QFETCH(bool, isJob);
        PopoverCntlr c;
        c.loadedPlugins << QStringLiteral("plug");
        // Names the same plug-in and settings ID that the back-to-file rows store in the output.
        c.pluginSettings << QStringLiteral("plug/id0");
        // The plug-in has settings but takes no summary, file name or format, so a switch changes
        // several rows at once and the stacking is put to a real test.
        c.flags[QStringLiteral("plug")] = {{5, true}, {8, false}, {9, false}, {10, false}};
        const OutputModelPtr o = fileOutput();
        if (!isToPlugin) {
            o->setPluginID(QStringLiteral("plug"));
            o->setPluginGUID(QStringLiteral("id0"));
        }
        const JobModelPtr j = job(0);
        j->setJobOutputModel_List({o});
        // The same output object stands in the preset list and in the job, so the checks on it
        // hold for whichever of the two popovers is opened.
        c.appModel()->setOutputModel_List({o});
        c.appModel()->setJobModel_List({j});
        c.openSettingWindow({isJob ? 2 : 1, 0});
        if (isJob)
            c.selectTab(1);
        // The first plug-in has the tag 0 in this pop-up, while file output has a tag of its own.
        c.choose(2202, isToPlugin ? 0 : OutputTypePopUpButton::kFileOutputTag);
        QCOMPARE(o->pluginID().isEmpty(), !isToPlugin);
        SettingPopoverViews* v = c.settingPopoverViews();
        const QList<QWidget*> rows = v->outputRows();
        QCOMPARE(rows[4]->isHidden(), isToPlugin);
        int y = 0;
        for (QWidget* row : rows) {
            if (row->isHidden())
                continue;
            QCOMPARE(row->y(), y);
            y += row->height();
        }
        QCOMPARE(v->outputView()->height(), y);
        // The sections follow each other, and all of them fit the popover.
        const QList<QWidget*> sections = c.shownSections();
        int top = 0;
        for (QWidget* section : sections) {
            QCOMPARE(section->y(), top);
            top += section->height();
        }
        // A job's popover keeps the height of its tallest tab, so a shorter tab may leave room
        // below. A single preset has no other tab and must fit exactly.
        if (isJob)
            QVERIFY(c.contentHeight() >= top);
        else
            QCOMPARE(c.contentHeight(), top);
        QWidget* footer = v->footerView();
        // QRect::bottom is the last row inside a rectangle: a content view at 0 with height 100
        // has its bottom at 99, and a footer right below it starts at 100.
        QVERIFY(footer->geometry().top() >= v->contentView()->geometry().bottom());
        QVERIFY(footer->geometry().bottom() < footer->parentWidget()->height());
        o->setPluginID(QString());
        o->setPluginGUID(QString());
        c.close();
    }

    void tabSwitchCheck_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("isRefused");
        // The folder is checked on leaving the output tab. From the options and title tabs the
        // switch goes through, although the same folder is gone.
        QTest::newRow("output tab") << 1 << true;
        QTest::newRow("options tab") << 4 << false;
        QTest::newRow("title tab") << 5 << false;
    }
    void tabSwitchCheck()
    {
        QFETCH(int, from);
        QFETCH(bool, isRefused);
        PopoverCntlr c;
        const JobModelPtr j = job(1);
        c.appModel()->setJobModel_List({j});
        c.openSettingWindow({2, 0});
        c.selectTab(from);
        // The folder is spoiled after the tab has been entered, so the way in meets a valid output
        // and just the next switch can find the error.
        j->jobOutputModel_List().first()->setFileSavePath(QDir::tempPath() + QStringLiteral("/no-such-folder"));
        c.selectTab(0);
        QCOMPARE(j->jobTabType(), isRefused ? from : 0);
        QCOMPARE(c.errors, isRefused ? QStringList{"Err_NotFindSaveFPath"} : QStringList());
        // The strip has already moved to the segment the user picked, so after a refusal it has to
        // be set back to the tab that the job is still on.
        QCOMPARE(c.settingTabTags().value(c.settingPopoverViews()->tabControl()->selectedSegment()), j->jobTabType());
        // Closing checks the folder too, so a valid one is put back first.
        j->jobOutputModel_List().first()->setFileSavePath(ordinaryFolder());
        c.close();
    }

    // Black and white cannot go with a JPEG output: the pop-up shows the stored mode again.
    void blackAndWhiteRefusedWithJpeg()
    {
        PopoverCntlr c;
        const JobModelPtr j = job(1);
        j->jobOutputModel_List().first()->setFileFormatType(OutputModel::FileFormat_JPEG);
        c.appModel()->setJobModel_List({j});
        c.openSettingWindow({2, 0});
        const qint32 before = j->jobInputModel_List().first()->scnStColorType();
        c.choose(2102, 5);
        QCOMPARE(c.errors, QStringList{"Err_NotCreateJpegFromAutoBW"});
        // Said of the pages the user chose, in no automatic mode.
        const QString said = VynLocalizedString(c.errors.first());
        QVERIFY2(said.contains("black-and-white pages") && !said.contains("automatic"), qPrintable(said));
        QCOMPARE(j->jobInputModel_List().first()->scnStColorType(), before);
        // After a refusal the pop-up must go back as well; otherwise it would show a mode that the
        // job does not have.
        QCOMPARE(*c.control<QvPopUpButton>(2102)->selectedTag(), before);
        c.close();
    }

    // On the throttles' clock of the test's own: the closing between two openings takes
    // what a loaded machine makes of it, the throttle sees only the times set here.
    void openingIsThrottledAndRefusedUnderAScan()
    {
        ThrottleClockScope clock;
        double& now = clock.now;
        PopoverCntlr c;
        c.appModel()->setInputModel_List({std::make_shared<InputModel>()});
        c.openSettingWindow({0, 0});
        QVERIFY(c.isOpen());
        c.close();
        now += 0.6;
        c.openSettingWindow({0, 0});  // within 0.7 s of the last opening
        QVERIFY(!c.isOpen());
        // Brings the time to 0.8 s after the last opening, beyond the 0.7 s limit, so the next
        // refusals are due to the wrong index and to the scan, not to the throttle.
        now += 0.2;
        c.openSettingWindow({0, 5});  // no such preset
        QVERIFY(!c.isOpen());
        c.setTmpCopyJobModel_Scan(job(1));  // a scan was asked for
        c.openSettingWindow({0, 0});
        QVERIFY(!c.isOpen());
        c.setTmpCopyJobModel_Scan(nullptr);
        // The layout animations' limiter does not hold the popover back.
        AppMainCntlr::isValidAnimation();
        // Opens at the same 0.8 s. The refused attempt at 0.6 s therefore did not start a new
        // interval; if it had, just 0.2 s would have passed.
        c.openSettingWindow({0, 0});
        QVERIFY(c.isOpen());
        c.close();
    }

    // A clock set back never locks the opening: the last one lies in the new clock's future.
    void openingAfterTheClockWasSetBack()
    {
        ThrottleClockScope clock;
        double& now = clock.now;
        PopoverCntlr c;
        c.appModel()->setInputModel_List({std::make_shared<InputModel>()});
        c.openSettingWindow({0, 0});
        QVERIFY(c.isOpen());
        c.close();
        now = 500.0;
        c.openSettingWindow({0, 0});
        QVERIFY(c.isOpen());
        c.close();
        // 0.1 s after the opening at 500.0. The refusal shows that this opening stored its own
        // time and that the throttle works again on the new clock.
        now += 0.1;
        c.openSettingWindow({0, 0});  // throttled again, on the new times
        QVERIFY(!c.isOpen());
    }

    // Each target keeps its own settings: file, A, B and back to A finds A's again.
    void outputSwitchKeepsEachTargetsSettings()
    {
        PopoverCntlr c;
        c.loadedPlugins = {QStringLiteral("A"), QStringLiteral("B")};
        const OutputModelPtr o = fileOutput(OutputModel::FileFormat_PNG);
        c.appModel()->setOutputModel_List({o});
        c.openSettingWindow({1, 0});
        c.choose(2202, 0);
        QCOMPARE(o->pluginID(), QStringLiteral("A"));
        const QString idOfA = o->pluginGUID();
        QVERIFY(!idOfA.isEmpty());
        // Set directly on the output, which now stands for plug-in A. The output object stays the
        // same through all switches and its contents are exchanged, so this value has to be put
        // aside when B is chosen.
        o->setFileFormatType(OutputModel::FileFormat_TIFF);  // A's own setting
        c.choose(2202, 1);
        QCOMPARE(o->pluginID(), QStringLiteral("B"));
        QVERIFY(o->pluginGUID() != idOfA);
        // B starts from the values of a fresh output, not from the TIFF just set for A or the PNG
        // of the file output.
        QCOMPARE(o->fileFormatType(), OutputModel::FileFormat_PDF);
        c.choose(2202, 0);
        QCOMPARE(o->pluginID(), QStringLiteral("A"));
        // The same ID as before: coming back to A takes up its earlier settings instead of making
        // new ones.
        QCOMPARE(o->pluginGUID(), idOfA);
        QCOMPARE(o->fileFormatType(), OutputModel::FileFormat_TIFF);
        c.choose(2202, OutputTypePopUpButton::kFileOutputTag);
        QCOMPARE(o->pluginID(), QString());
        QCOMPARE(o->fileFormatType(), OutputModel::FileFormat_PNG);
        // One ID for A and one for B. The return to A and the return to file output ask for none.
        QCOMPARE(c.count(QStringLiteral("createID")), 2);
        QVERIFY(c.alerts.isEmpty());
        c.close();
    }

    void outputSwitchWithoutIDGoesToFile()
    {
        PopoverCntlr c;
        c.loadedPlugins = {QStringLiteral("A")};
        c.isCreateIDFailing = true;
        const OutputModelPtr o = fileOutput();
        c.appModel()->setOutputModel_List({o});
        c.openSettingWindow({1, 0});
        c.choose(2202, 0);
        QCOMPARE(c.alerts.size(), 1);
        QCOMPARE(c.alerts.first().localizedMsg,
                 LocalizedFormat::localized(QStringLiteral("Err_NotPossibleContinue"), {QStringLiteral("7")}));
        // A plug-in output without an ID would have no settings to refer to, so the output stays a
        // file output, and the pop-up is set back to match.
        QCOMPARE(o->pluginID(), QString());
        QCOMPARE(o->pluginGUID(), QString());
        QCOMPARE(*c.control<QvPopUpButton>(2202)->selectedTag(), OutputTypePopUpButton::kFileOutputTag);
        c.close();
    }

    void saveFolderChooser_data()
    {
        QTest::addColumn<QString>("before");  // the custom folder before: "" none, "tmp" one
        QTest::addColumn<QString>("answer");  // "cancel", "long", "unwritable", "folder"
        QTest::addColumn<int>("saveType");
        QTest::addColumn<QString>("path");    // "" none, "tmp" before, "new" the chosen folder
        QTest::addColumn<QString>("alert");
        // The output starts on the Pictures folder in every row. With a custom folder stored from
        // before, a cancelled or refused choice ends on that folder, type 3; without one it stays
        // on Pictures, type 0.
        QTest::newRow("cancel, folder before") << "tmp" << "cancel" << 3 << "tmp" << "";
        QTest::newRow("cancel, no folder before") << "" << "cancel" << 0 << "" << "";
        QTest::newRow("261 characters") << "tmp" << "long" << 3 << "tmp" << "Err_TooLongPath";
        QTest::newRow("261 characters, no folder before") << "" << "long" << 0 << "" << "Err_TooLongPath";
        QTest::newRow("unwritable folder") << "tmp" << "unwritable" << 3 << "tmp" << "Err_RightOfAccessFile";
        QTest::newRow("chosen") << "" << "folder" << 3 << "new" << "";
    }
    void saveFolderChooser()
    {
        QFETCH(QString, before);
        QFETCH(QString, answer);
        QFETCH(int, saveType);
        QFETCH(QString, path);
        QFETCH(QString, alert);
        QTemporaryDir dir;
        const QString chosen = dir.path() + QStringLiteral("/chosen");
        const QString locked = dir.path() + QStringLiteral("/locked");
        QVERIFY(QDir().mkpath(chosen));
        QVERIFY(QDir().mkpath(locked));
        // Takes the write permission away from the owner, so the folder can be entered but not
        // written to.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        PopoverCntlr c;
        const OutputModelPtr o = fileOutput();
        o->setSaveType(OutputModel::FileSave_Picture);
        o->setFileSavePath(before == "tmp" ? ordinaryFolder() : QString());
        c.appModel()->setOutputModel_List({o});
        c.openSettingWindow({1, 0});
        // The long path is a slash and 260 letters, 261 characters in all. An account such as root
        // may write despite the permissions, in which case the locked folder would be accepted, so
        // a folder that does not exist below it is used instead.
        c.folderAnswer = answer == "cancel" ? QString()
            : answer == "long"               ? QLatin1Char('/') + QString(260, QLatin1Char('a'))
            : answer == "unwritable"         ? (QFileInfo(locked).isWritable() ? locked + "/missing" : locked)
                                             : chosen;
        c.choose(2213, FileSavePopUpButton::kChooseFolderTag);
        QCOMPARE(o->saveType(), saveType);
        QCOMPARE(o->fileSavePath(), path == "tmp" ? ordinaryFolder() : path == "new" ? chosen : QString());
        QCOMPARE(c.alerts.isEmpty() ? QString() : c.alerts.first().msg, alert);
        // The row for choosing a folder is a command and must not stay selected; the pop-up has to
        // show the folder type that the output really holds.
        QCOMPARE(*c.control<QvPopUpButton>(2213)->selectedTag(), saveType);
        // The popover may not close while a chooser is up, so this shows that the hold is released
        // after a cancelled, refused or accepted choice alike.
        QVERIFY(c.settingWindow()->isValidClose());
        // The write permission is given back for the removal of the temporary folder. The output
        // also gets a folder that exists, because some rows leave its path empty and closing
        // checks it.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        o->setFileSavePath(ordinaryFolder());
        o->setSaveType(OutputModel::FileSave_Custom);
        c.close();
    }

    // In a new home, where the Desktop and Documents folders are not there yet, every
    // named folder of Save to has its icon, and each folder is offered once: a custom
    // folder that is a named one shows as that row.
    void saveFolderListNamesEachFolderOnce_data()
    {
        QTest::addColumn<QString>("custom");  // "desktop", "documents/", "other", "" none
        QTest::addColumn<int>("saveType");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("isCustomRowShown");
        // Named folders are shown by their own row even when they are stored as a custom path. The
        // Desktop stored as custom, type 3, selects row 2, and the Documents folder is recognised
        // despite the slash at its end. The row for the custom folder is shown just for a folder
        // that is not a named one.
        QTest::newRow("Desktop row, the Desktop as custom folder") << "desktop" << 2 << 2 << false;
        QTest::newRow("the Desktop as custom folder") << "desktop" << 3 << 2 << false;
        QTest::newRow("the Documents as custom folder, with a slash") << "documents/" << 3 << 1 << false;
        QTest::newRow("another custom folder") << "other" << 3 << 3 << true;
        QTest::newRow("Pictures row, another custom folder") << "other" << 0 << 0 << true;
        QTest::newRow("Pictures row, no custom folder") << "" << 0 << 0 << false;
    }
    void saveFolderListNamesEachFolderOnce()
    {
        QFETCH(QString, custom);
        QFETCH(int, saveType);
        QFETCH(int, selected);
        QFETCH(bool, isCustomRowShown);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // The home folder is moved before the controller is made, so the standard folders are
        // worked out below the empty temporary home.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
        // A guard is used because a failing QVERIFY leaves the function at once, and the later
        // tests would then run with a home folder that has been deleted. It is declared before the
        // controller, so the variables are put back after the controller has gone.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        const QString desktop = home.path() + QStringLiteral("/Desktop");
        QVERIFY(!QFileInfo::exists(desktop));
        QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/Documents")));
        const QString other = home.path() + QStringLiteral("/Scans");
        QVERIFY(QDir().mkpath(other));

        PopoverCntlr c;
        const OutputModelPtr o = fileOutput();
        o->setSaveType(saveType);
        o->setFileSavePath(custom == "desktop"      ? desktop
                           : custom == "documents/" ? home.path() + QStringLiteral("/Documents/")
                           : custom == "other"      ? other
                                                    : QString());
        c.appModel()->setOutputModel_List({o});
        c.openSettingWindow({1, 0});
        auto* popUp = c.control<QvPopUpButton>(2213);
        QVERIFY(popUp);
        for (int tag : {0, 1, 2})
            QVERIFY2(!popUp->itemIcon(popUp->indexOfItemWithTag(tag)).isNull(), qPrintable(QString::number(tag)));
        auto* list = qobject_cast<QListView*>(popUp->view());
        QVERIFY(list);
        QStringList offered;
        // Rows that are not offered stay in the pop-up and are merely hidden in its list, so
        // count() includes them and each row has to be asked.
        for (int i = 0; i < popUp->count(); ++i)
            if (!list->isRowHidden(i))
                offered << popUp->itemText(i);
        QCOMPARE(offered.count(QStringLiteral("Desktop")), 1);
        // The folder must not turn up a second time under its full path next to the row called
        // Desktop.
        QVERIFY2(!offered.contains(desktop), qPrintable(offered.join(", ")));
        QCOMPARE(offered.contains(other), isCustomRowShown);
        QCOMPARE(popUp->selectedTag(), std::optional<qint32>(selected));
        // The output keeps what it stores.
        QCOMPARE(o->saveType(), saveType);
        // The popover closes only over a folder that is there.
        if (!o->fileSavePath().isEmpty())
            QVERIFY(QDir().mkpath(o->fileSavePath()));
        c.close();
    }

    // A folder picked in the save-folder pop-up is checked before it is taken; a refused
    // one leaves the output and the pop-up as they were.
    void saveFolderPopUpIsChecked_data()
    {
        QTest::addColumn<bool>("isJob");
        QTest::newRow("output preset") << false;
        QTest::newRow("output of a job") << true;
    }
    void saveFolderPopUpIsChecked()
    {
        QFETCH(bool, isJob);
        QTemporaryDir dir;
        PopoverCntlr c;
        const OutputModelPtr o = fileOutput();
        o->setSaveType(OutputModel::FileSave_Picture);
        // The path lies in a new temporary folder and is not created until later, so the first
        // choice has to fail and the second, made in the same popover, has to pass.
        o->setFileSavePath(dir.path() + QStringLiteral("/gone"));
        const JobModelPtr j = job(0);
        j->setJobOutputModel_List({o});
        c.appModel()->setOutputModel_List({o});
        c.appModel()->setJobModel_List({j});
        c.openSettingWindow({isJob ? 2 : 1, 0});
        if (isJob)
            c.selectTab(1);
        c.choose(2213, FileSavePopUpButton::kCustomFolderTag);
        QCOMPARE(c.errors, QStringList{QStringLiteral("Err_NotFindSaveFPath")});
        QCOMPARE(o->saveType(), int(OutputModel::FileSave_Picture));
        QCOMPARE(*c.control<QvPopUpButton>(2213)->selectedTag(), int(OutputModel::FileSave_Picture));
        // A folder that is there is taken.
        QVERIFY(QDir().mkpath(o->fileSavePath()));
        c.choose(2213, FileSavePopUpButton::kCustomFolderTag);
        // Still the one error from the first attempt, so the second choice raised none.
        QCOMPARE(c.errors.size(), 1);
        QCOMPARE(o->saveType(), int(OutputModel::FileSave_Custom));
        c.close();
    }

    void iconChooser_data()
    {
        QTest::addColumn<QSize>("size");  // empty: a file that is no picture
        QTest::addColumn<bool>("isTaken");
        QTest::newRow("small PNG") << QSize(64, 64) << true;
        // Just one side is over the limit, by a single pixel, while the other is small. The check
        // therefore has to look at the sides and not at the area.
        QTest::newRow("too wide") << QSize(AppMainCntlr::kMaxIconSide + 1, 8) << false;
        QTest::newRow("not a picture") << QSize() << false;
    }
    void iconChooser()
    {
        QFETCH(QSize, size);
        QFETCH(bool, isTaken);
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/icon.png");
        if (size.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        } else {
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(file));
        }
        PopoverCntlr c;
        auto input = std::make_shared<InputModel>();
        c.appModel()->setInputModel_List({input});
        c.openSettingWindow({0, 0});
        c.iconAnswer = file;
        // The alternate icon is switched on first, since 2306 chooses the file for it.
        c.click(2305, true);
        c.actionFromSettingWindow(c.control(2306));
        QCOMPARE(input->wholeModel()->alternateIconPath(), isTaken ? file : QString());
        QCOMPARE(c.alerts.size(), isTaken ? 0 : 1);
        c.close();
    }

    // A busy driver is asked again after a real pause, five times at most.
    void driverSettingsRetry_data()
    {
        QTest::addColumn<int>("busyAttempts");
        QTest::addColumn<int>("opens");
        QTest::newRow("ready at once") << 0 << 1;
        QTest::newRow("ready at the third") << 2 << 1;
        QTest::newRow("never ready") << 100 << 0;
    }
    void driverSettingsRetry()
    {
        QFETCH(int, busyAttempts);
        QFETCH(int, opens);
        PopoverCntlr c;
        c.busyAttempts = busyAttempts;
        auto input = std::make_shared<InputModel>();
        input->setIsUseDriverSetting(true);
        c.appModel()->setInputModel_List({input});
        c.openSettingWindow({0, 0});
        c.clock.start();
        c.actionFromSettingWindow(c.control(2115));
        // The first attempt plus one for each retry, up to the limit. Busy 0 times gives 1 attempt
        // and busy 2 times gives 3, while busy 100 times is cut to kMaxRetryExecuteScan + 1.
        const int attempts = std::min(busyAttempts, AppMainCntlr::kMaxRetryExecuteScan) + 1;
        QTRY_COMPARE_WITH_TIMEOUT(c.attemptTimes.size(), attempts, 30000);
        // Waits two further pauses, so that an attempt too many would show up in the count below.
        QTest::qWait(2 * AppMainCntlr::kRetryExecuteScanDelayMs);
        QCOMPARE(c.attemptTimes.size(), attempts);
        QCOMPARE(c.driverOpens, opens);
        // Checks the pause between neighbouring attempts, with 10 ms allowed for the coarseness of
        // timers. An upper bound would fail on a busy machine, so there is none.
        for (int i = 1; i < c.attemptTimes.size(); ++i)
            QVERIFY(c.attemptTimes[i] - c.attemptTimes[i - 1] >= AppMainCntlr::kRetryExecuteScanDelayMs - 10);
        // The dialog holds the popover open until it ends.
        QCOMPARE(c.settingWindow()->isValidClose(), opens == 0);
        if (opens) {
            // While the dialog is up the controller keeps a copy of the input. The end of the
            // dialog must drop it and let the popover close again.
            QCOMPARE(c.tmpCopyInputModel_Setting() != nullptr, true);
            c.driver_TerminateUI_Notification(Notification{});
            QVERIFY(!c.tmpCopyInputModel_Setting());
            QVERIFY(c.settingWindow()->isValidClose());
        }
        c.close();
    }

    // Black and white from the driver cannot go to a JPEG output: the job keeps its input.
    void driverValuesRefusedWithJpeg_data()
    {
        QTest::addColumn<int>("pixelType");
        QTest::addColumn<bool>("isRefused");
        QTest::newRow("black and white") << 0 << true;
        QTest::newRow("colour") << 2 << false;
    }
    void driverValuesRefusedWithJpeg()
    {
        QFETCH(int, pixelType);
        QFETCH(bool, isRefused);
        PopoverCntlr c;
        const JobModelPtr j = job(1);
        j->jobOutputModel_List().first()->setFileFormatType(OutputModel::FileFormat_JPEG);
        const InputModelPtr input = j->jobInputModel_List().first();
        input->setIsUseDriverSetting(true);
        // A known value that differs from the one set during the dialog. After a refusal the test
        // can then tell that the whole input was put back, not just the colour.
        input->setScnStResolutionType(2);
        c.appModel()->setJobModel_List({j});
        c.openSettingWindow({2, 0});
        c.actionFromSettingWindow(c.control(2115));
        QCOMPARE(c.driverOpens, 1);
        // The driver reads its values into the input, then says OK.
        input->setIcap_PIXELTYPE(quint16(pixelType));
        input->setScnStResolutionType(5);
        // The OK message comes before the end of the dialog, as in a dialog that is confirmed and
        // then goes away. The JPEG check has to be passed before the driver's values are kept.
        c.driver_MSG_CLOSEDSOK_Notification(Notification{});
        c.driver_TerminateUI_Notification(Notification{});
        QCOMPARE(c.errors, isRefused ? QStringList{"Err_NotCreateJpegFromAutoBW"} : QStringList());
        // The input is read from the job again instead of using the earlier pointer, because a
        // refusal may leave another object in the list.
        const InputModelPtr kept = j->jobInputModel_List().first();
        QCOMPARE(kept->scnStResolutionType(), isRefused ? 2 : 5);
        QCOMPARE(kept->icap_PIXELTYPE(), isRefused ? quint16(2) : quint16(pixelType));
        // Whichever object is kept, it must take the place of the old one and not be added beside
        // it.
        QCOMPARE(j->jobInputModel_List().size(), 1);
        c.close();
    }

    void fileNameCheck_data()
    {
        QTest::addColumn<bool>("useRule");
        QTest::addColumn<bool>("date");
        QTest::addColumn<bool>("counter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        // With the rule off, the typed name is all there is, and three spaces count as no name.
        // With the rule on, a date alone is enough, but a counter alone is refused with an error
        // of its own.
        QTest::newRow("no rule, no name") << false << false << false << "   " << "Err_NonFileNameForJobScan";
        QTest::newRow("leading dot") << false << false << false << ".scan" << "Err_HeadCharDotFileName";
        QTest::newRow("counter alone") << true << false << true << "" << "Err_NonFileNameOnlyNum";
        QTest::newRow("rule, nothing") << true << false << false << "" << "Err_NonFileName";
        QTest::newRow("slash") << false << false << false << "a/b" << "Err_InValidFileName";
        QTest::newRow("date alone") << true << true << false << "" << "";
        QTest::newRow("spaces around") << false << false << false << "  scan  " << "";
    }
    void fileNameCheck()
    {
        QFETCH(bool, useRule);
        QFETCH(bool, date);
        QFETCH(bool, counter);
        QFETCH(QString, name);
        QFETCH(QString, error);
        PopoverCntlr c;
        const OutputModelPtr o = fileOutput();
        o->setIsUseFNSetting(useRule);
        o->setIsAddDateTime(date);
        o->setIsAddNumber(counter);
        c.appModel()->setOutputModel_List({o});
        c.openSettingWindow({1, 0});
        auto* field = c.control<QLineEdit>(2206);
        field->setText(name);
        c.controlTextDidChange(field);
        // The action is sent directly and not through close(), which would wait for a window that
        // has to stay open in the rows with an error.
        c.actionFromSettingWindow(c.control(2000));
        QCOMPARE(c.errors, error.isEmpty() ? QStringList() : QStringList{error});
        if (error.isEmpty())
            QTRY_VERIFY(!c.isOpen());
        else
            QVERIFY(c.isOpen());
        // The name is stored trimmed in the refused rows too: "  scan  " becomes "scan", and three
        // spaces become an empty name.
        QCOMPARE(o->freeFileName(), name.trimmed());
        if (c.isOpen()) {
            // A rule with a date passes the check, as the "date alone" row shows, and the text
            // "ok" is a valid name. Together they let the popover close whatever the row had
            // spoiled.
            o->setIsUseFNSetting(true);
            o->setIsAddDateTime(true);
            field->setText(QStringLiteral("ok"));
            c.close();
        }
        QTRY_VERIFY(!c.tmpPanelModel_Setting());
    }

    // In a job, a plug-in output whose plug-in names its own files is not asked for a name.
    void fileNameOfPluginOutputInJob_data()
    {
        QTest::addColumn<bool>("usesFileName");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("plug-in names its files") << false << QStringList();
        QTest::newRow("plug-in takes the name") << true << QStringList{"Err_NonFileNameForJobScan"};
    }
    void fileNameOfPluginOutputInJob()
    {
        QFETCH(bool, usesFileName);
        QFETCH(QStringList, errors);
        PopoverCntlr c;
        c.loadedPlugins = {QStringLiteral("plug")};
        c.flags[QStringLiteral("plug")] = {{9, usesFileName}};
        const JobModelPtr j = job(1);
        const OutputModelPtr o = j->jobOutputModel_List().first();
        o->setPluginID(QStringLiteral("plug"));
        o->setPluginGUID(QStringLiteral("g"));
        o->setIsUseFNSetting(false);
        o->setFreeFileName(QString());
        // The check is called directly, without opening a popover, so its answer and the error it
        // reports can be seen on their own.
        QCOMPARE(c.checkSettingValue(nullptr, j), errors.isEmpty());
        QCOMPARE(c.errors, errors);
    }

    void pluginSettingsWindow_data()
    {
        QTest::addColumn<bool>("hasSettings");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("alerts");
        QTest::newRow("shown") << true << 0 << 0;
        QTest::newRow("failing") << true << 3 << 1;
        QTest::newRow("no settings") << false << 0 << 0;
    }
    void pluginSettingsWindow()
    {
        QFETCH(bool, hasSettings);
        QFETCH(int, result);
        QFETCH(int, alerts);
        PopoverCntlr c;
        c.loadedPlugins = {QStringLiteral("plug")};
        c.flags[QStringLiteral("plug")] = {{5, hasSettings}};
        c.pluginWindowResult = result;
        const OutputModelPtr o = fileOutput();
        o->setPluginID(QStringLiteral("plug"));
        o->setPluginGUID(QStringLiteral("g"));
        c.appModel()->setOutputModel_List({o});
        c.openSettingWindow({1, 0});
        c.actionFromSettingWindow(c.control(2203));
        QCOMPARE(c.count(QStringLiteral("pluginWindow")), hasSettings ? 1 : 0);
        // False also when the window never ran, which is what the row without settings expects.
        QCOMPARE(c.wasHeldOpenByPluginWindow, hasSettings);
        QCOMPARE(c.alerts.size(), alerts);
        QVERIFY(c.settingWindow()->isValidClose());
        QVERIFY(!c.isShowedPluginWin());
        c.close();
    }

    // The popover opens beside the panel's picture, arrow on its left, not beside the
    // whole browser; a panel scrolled partly out of view anchors on its visible part.
    // The scan screen's information pane is refreshed when the running job's popover
    // closes, so what it says follows the edit.
    void closingOnTheScanScreenRefreshesItsInformation()
    {
        PopoverCntlr c;
        QWidget scanScreen;
        auto* outputType = new QLabel(QStringLiteral("stale"), &scanScreen);
        // The refresh finds its label by this tag. The old text is a marker that must be gone
        // after the popover has closed.
        VynUtilsMethod::setViewTag(outputType, 4034);
        c.setScanContentView(&scanScreen);
        c.setTmpCopyJobModel_Scan(job(1));
        c.openSettingWindow({});
        QVERIFY(c.isOpen());
        c.close();
        QCOMPARE(outputType->text(), VynLocalizedString(QStringLiteral("OutputType_ToFile")));
        // scanScreen is declared after the controller and so is destroyed before it. The
        // controller must let go of the view first.
        c.setScanContentView(nullptr);
    }

    // On the scan screen the popover opens on the output the pager shows, never on one
    // before the output being delivered.
    void scanScreenOpensOnThePagersOutput_data()
    {
        QTest::addColumn<int>("outputIndex");
        QTest::addColumn<int>("nextClicks");
        QTest::addColumn<int>("tab");
        QTest::newRow("pager on the third") << 0 << 2 << 3;
        QTest::newRow("pager on the second") << 0 << 1 << 2;
        QTest::newRow("pager on the first") << 0 << 0 << 1;
        // The pager starts at the output being delivered: index 1 is number 2, and one click leads
        // to number 3, so the popover opens on tab 3.
        QTest::newRow("second being delivered, pager on the third") << 1 << 1 << 3;
    }
    void scanScreenOpensOnThePagersOutput()
    {
        QFETCH(int, outputIndex);
        QFETCH(int, nextClicks);
        QFETCH(int, tab);
        PopoverCntlr c;
        JobModelPtr j = job(3);
        c.setTmpCopyJobModel_Scan(j);
        j = c.tmpCopyJobModel_Scan();
        j->setOutputIndex(outputIndex);
        // Puts the pager on the running output before the clicks, so that they count from there.
        c.setCurrentOutput();
        auto* next = c.scanButton(MainWindowViews::NextOutputButtonTag);
        QVERIFY(next);
        for (int i = 0; i < nextClicks; ++i)
            next->click();
        QCOMPARE(c.pagerNumber(), outputIndex + 1 + nextClicks);
        c.openSettingWindow({});
        QVERIFY(c.isOpen());
        QCOMPARE(j->jobTabType(), tab);
        QCOMPARE(c.settingTabTags().value(c.settingPopoverViews()->tabControl()->selectedSegment()), tab);
        c.close();
        // Looking at a later output in the popover must not move the delivery on to it.
        QCOMPARE(j->outputIndex(), outputIndex);
    }

    void opensBesideThePanel_data()
    {
        QTest::addColumn<int>("panelType");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("first input") << 0 << 0 << false;
        QTest::newRow("second output") << 1 << 1 << false;
        QTest::newRow("first job") << 2 << 0 << false;
        QTest::newRow("input scrolled half out") << 0 << 0 << true;
    }
    void opensBesideThePanel()
    {
        QFETCH(int, panelType);
        QFETCH(int, index);
        QFETCH(bool, scrolled);
        PopoverCntlr c;
        fillPresets(c, 8);
        PanelIBView* view = c.placeBrowser(panelType, QRect(0, 0, 700, 300));
        // The window has to be on screen before positions are mapped to global coordinates.
        QVERIFY(QTest::qWaitForWindowExposed(c.mainWindow()));
        // Scrolls until the centre of the picture lies at the top edge, so the upper half is
        // hidden and the anchor has to be the lower half.
        if (scrolled)
            view->scrollPoint(QPoint(0, view->panelCellAtIndex(index)->imageFrame().center().y()));
        // Measured before the popover opens, so the expected place does not depend on anything
        // that the opening might move.
        const QRect panel = globalImageFrame(view, index);
        QVERIFY(!panel.isEmpty());
        // Far enough from the browser's edge to tell the two anchors apart.
        QVERIFY2(panel.right() < view->mapToGlobal(QPoint(view->width(), 0)).x() - 100,
                 qPrintable(QStringLiteral("panel %1 in a browser %2 wide").arg(panel.right()).arg(view->width())));

        c.openSettingWindow({panelType, index});
        QvPopoverWindow* popover = c.settingWindow();
        QVERIFY(c.isOpen());
        QCOMPARE(popover->rectEdge(), int(QvPopoverWindow::EdgeLeft));
        const QRect frame = popover->frameGeometry();
        // QRect::right is the last column inside the picture, so a popover that touches it starts
        // one further. Two pixels of difference are allowed.
        QVERIFY2(std::abs(frame.left() - (panel.right() + 1)) <= 2,
                 qPrintable(QStringLiteral("%1 beside %2").arg(frame.left()).arg(panel.right())));
        QVERIFY(frame.top() <= panel.center().y() && panel.center().y() <= frame.bottom());
        c.close();
    }

    // Closing draws the edited preset's panel again, and the jobs that gave up the
    // scanner button; the browser shows it with its tools, the main window in front.
    void closingRedrawsThePanels_data()
    {
        QTest::addColumn<int>("panelType");
        QTest::addColumn<bool>("isDeleted");
        QTest::newRow("input") << 0 << false;
        QTest::newRow("output") << 1 << false;
        QTest::newRow("job") << 2 << false;
        QTest::newRow("deleted output") << 1 << true;
    }
    void closingRedrawsThePanels()
    {
        QFETCH(int, panelType);
        QFETCH(bool, isDeleted);
        PopoverCntlr c;
        fillPresets(c, 3);
        // This job holds the scanner button at the start. When the edited job takes it, this one
        // loses it and so needs a new picture as well.
        const JobModelPtr other = c.appModel()->jobModel_List().value(2);
        other->setScanBtnStatus(1);
        PanelIBView* view = c.placeBrowser(panelType, QRect(0, 0, 700, 300));
        QVERIFY(QTest::qWaitForWindowExposed(c.mainWindow()));
        const PanelModelPtr edited = c.panelListOfType(panelType)->value(1);
        c.openSettingWindow({panelType, 1});
        QVERIFY(c.isOpen());
        if (panelType == 2) {
            c.selectTab(4);
            c.choose(2406, 1);
        }
        auto* title = c.control<QLineEdit>(2302);
        title->setText(QStringLiteral("Renamed"));
        c.controlTextDidChange(title);
        // Both pictures are emptied while the popover is open, so a picture found after closing
        // must have been drawn by the closing.
        edited->setDispImage(QImage());
        other->setDispImage(QImage());
        if (isDeleted) {
            c.answers = {QV_Message::kButton1};
            c.actionFromSettingWindow(c.control(2001));
            QTRY_VERIFY(!c.isOpen());
            QTRY_VERIFY(!c.tmpPanelModel_Setting());
        } else {
            c.close();
        }
        QCOMPARE(edited->dispImage().isNull(), isDeleted);
        // Just the job row takes the button away from this job. In the other rows its picture
        // stays empty, which shows that it is not redrawn without need.
        QCOMPARE(other->dispImage().isNull(), panelType != 2);
        if (panelType == 2)
            QCOMPARE(other->scanBtnStatus(), JobModel::ScanBtn_None);
        // The browser has read its list again.
        QCOMPARE(view->numberOfItems(), isDeleted ? 2 : 3);
        QCOMPARE(view->itemAtIndex(1) == edited, !isDeleted);
        // The tool button is reached through a static method and not through this browser, so its
        // parent shows whether it sits in this browser at all.
        QvToolButton* tool = PanelIBView::toolButton(PanelIBCell::EditTool);
        const bool toolsShown = tool && tool->parentWidget() == view->viewport() && tool->isVisible();
        QCOMPARE(toolsShown, !isDeleted);
        if (toolsShown)
            QVERIFY(view->panelCellAtIndex(1)->frame().contains(view->viewportToContent(tool->geometry().center())));
        QCOMPARE(c.mainWindow()->focusWidget(), static_cast<QWidget*>(view));
        // The window system reports activation with a delay, so this is waited for, unlike the
        // focus inside the window.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(c.mainWindow()));
        // The tools do not belong to this test's browser alone, so they are put away before the
        // browser goes with its controller.
        PanelIBView::hideTools(nullptr);
    }

    // A free file name still being typed is stored, trimmed, before the file-name dialog
    // or the next tab reads it, and leaving the field does not store it again.
    void fileNameEndsBeforeItIsRead_data()
    {
        QTest::addColumn<int>("tag");
        QTest::newRow("file-name dialog") << 2208;
        QTest::newRow("tab switch") << 2500;
    }
    void fileNameEndsBeforeItIsRead()
    {
        QFETCH(int, tag);
        PopoverCntlr c;
        const JobModelPtr j = job(1);
        const OutputModelPtr output = j->jobOutputModel_List().first();
        output->setIsUseFNSetting(true);
        c.appModel()->setJobModel_List({j});
        c.openSettingWindow({2, 0});
        c.selectTab(1);
        // Typed keys and the change of focus checked below need an active window.
        QVERIFY(QTest::qWaitForWindowActive(c.settingWindow()));
        auto* field = c.control<QLineEdit>(2206);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("  Invoice  "));
        QCOMPARE(output->freeFileName(), QStringLiteral("  Invoice  "));
        int ends = 0;
        // Counts the reports that the text has ended. The name has already been stored when the
        // focus leaves the field, so the count must stay at 0; a second store could overwrite what
        // the dialog or the next tab has just read.
        connect(c.settingPopoverViews(), &SettingPopoverViews::textEnded, this, [&ends] { ++ends; });
        if (tag == 2208) {
            c.actionFromSettingWindow(c.control(2208));
            QvWindow* names = FileNameSettingCntlr::sharedFileNameSettingCntlr()->fileNameSettingPanel();
            QVERIFY(names && names->isVisible());
            QCOMPARE(output->freeFileName(), QStringLiteral("Invoice"));
            FileNameSettingCntlr::sharedFileNameSettingCntlr()->terminateFileNameSettingCntlr();
        } else {
            c.selectTab(4);
            QCOMPARE(j->jobTabType(), 4);
            QCOMPARE(output->freeFileName(), QStringLiteral("Invoice"));
        }
        QCOMPARE(field->text(), QStringLiteral("Invoice"));
        QVERIFY(c.settingWindow()->focusWidget() != field);
        QCOMPARE(ends, 0);
        c.close();
    }

    // The session ends (SIGTERM, or the session manager's quit) while the delete
    // confirmation runs over the popover: the alert and the popover go without deleting,
    // the edits made so far are saved as a close leaves them, and the program ends once.
    void sessionEndsWithAnAlertOverThePopover_data()
    {
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("SIGTERM") << true;
        QTest::newRow("the session manager's quit") << false;
    }
    void sessionEndsWithAnAlertOverThePopover()
    {
        QFETCH(bool, bySignal);
        TestCntlr c;
        c.realAlerts = true;
        c.watchSessionEnd();
        c.launchInState();
        const QList<OutputModelPtr> outputs = c.appModel()->outputModel_List();
        QVERIFY(!outputs.isEmpty());
        c.openSettingWindow({1, 0});
        // A guarded pointer, because the end of the session may delete the popover. It then turns
        // null, and the later checks allow for that.
        const QPointer<QvPopoverWindow> popover = c.settingWindow();
        QVERIFY(popover && popover->isVisible());
        auto* title = qobject_cast<QLineEdit*>(c.settingControl(2302));
        title->setText(QStringLiteral("  Kept  "));
        c.controlTextDidChange(title);

        bool wasAlertOverPopover = false;
        // The alert runs its own event loop inside the action sent below, so nothing after that
        // call can act while the alert is up. This timer fires in that loop, checks what is on
        // screen and ends the session from there.
        QTimer::singleShot(200, &c, [&] {
            QWidget* alert = QApplication::activeModalWidget();
            wasAlertOverPopover = alert && alert != popover.data() && popover && popover->isVisible();
            if (bySignal) {
                ::raise(SIGTERM);
            } else {
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            }
        });
        c.actionFromSettingWindow(c.settingControl(2001));
        QVERIFY(wasAlertOverPopover);
        QTRY_COMPARE(c.exitCalls, 1);
        // Gives a second exit time to arrive before the count is compared again.
        QTest::qWait(50);
        QCOMPARE(c.exitCalls, 1);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!popover || !popover->isVisible());
        QVERIFY(!c.tmpPanelModel_Setting());
        // Read from the file and not from the settings in memory, because just what is on disk
        // survives the end of the program.
        const std::optional<QVariant> disk = plist::readFile(UserDefaults::standard().filePath());
        QVERIFY(disk);
        const QVariantList stored = disk->toMap().value(AppModel::OutputModel_DictListKey).toList();
        // The same number of outputs as at the start, so ending the alert did not count as a yes
        // to the deletion. The title was typed with spaces around it and is stored without them,
        // as after an ordinary close.
        QCOMPARE(stored.size(), outputs.size());
        QCOMPARE(stored.first().toMap().value(WholeModel::TitleKey).toString(), QStringLiteral("Kept"));
    }

    void closingTakesTheButtonAndDeletes()
    {
        PopoverCntlr c;
        const JobModelPtr a = job(1);
        const JobModelPtr b = job(1);
        b->setScanBtnStatus(1);
        c.appModel()->setJobModel_List({a, b});
        c.openSettingWindow({2, 0});
        c.selectTab(4);
        // The first job asks for the scanner button that the second one holds. Once the popover
        // has closed, the second must have given it up, so that the two do not both claim it.
        c.choose(2406, 1);
        c.close();
        QCOMPARE(a->scanBtnStatus(), 1);
        QCOMPARE(b->scanBtnStatus(), JobModel::ScanBtn_None);

        c.waitThrottle();
        // Answers for the two confirmations in order: the first cancels and must leave the popover
        // open, the second agrees and removes the job.
        c.answers = {QV_Message::kButton2, QV_Message::kButton1};
        c.openSettingWindow({2, 1});
        c.actionFromSettingWindow(c.control(2001));  // cancelled
        QVERIFY(c.isOpen());
        c.actionFromSettingWindow(c.control(2001));
        QTRY_VERIFY(!c.isOpen());
        // The job that was not being edited is the one left over, compared by object, so deleting
        // the wrong index would fail here.
        QTRY_COMPARE(c.appModel()->jobModel_List(), (QList<JobModelPtr>{a}));
    }
};

// Supplies main() with the application object that widgets need and runs the class. The test class
// is declared in a .cpp file, so the moc output has to be included below it.
QTEST_MAIN(TestSettingPopover)
#include "tst_settingpopover.moc"
