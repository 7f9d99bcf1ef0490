// The controller's class helpers and look-ups: the menu builder, the animation throttle,
// plug-in settings identifiers, preset look-ups and checks, preview sizes, working jobs.
#include "TestCntlr.h"

#include "VynUtilsMethod.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <thread>

namespace {

// Stands in for the controller in these tests. It adds a record of plug-in switching to what
// TestCntlr already provides for the tests, such as alerts, queued answers and loadedPlugins.
class HelperCntlr : public TestCntlr {
public:
    QStringList switched;
    // Writes the call down instead of passing it to the base class, as "A.plugin=off" for example,
    // so one list comparison checks the plug-ins, their flags and the order of the calls.
    void switchIsValidInPluginInfoList(const QString& pluginID, bool isValid) override
    {
        switched << pluginID + (isValid ? "=on" : "=off");
    }
};

// Builds an output preset with just the fields these tests look at. An empty pluginID makes a
// plain file output; an empty guid makes a plug-in output that has no settings identifier yet.
OutputModelPtr output(const QString& pluginID, const QString& guid, bool selected = false)
{
    auto o = std::make_shared<OutputModel>();
    o->setPluginID(pluginID);
    o->setPluginGUID(guid);
    o->setIsSelected(selected);
    return o;
}

}  // namespace

// Qt Test runs the slots in the order they are declared, so animationThrottle has to stay the
// first test: the throttle's state is shared by the whole process, and an earlier question could
// turn its first yes into a no. A slot ending in _data supplies the rows for the slot of the same
// name, which runs once per row.
class TestControllerHelpers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useTestBundle(); }

    // First in the process: the throttle has not answered yet. On a clock of the test's
    // own, so that a loaded machine cannot stretch the times between the questions.
    void animationThrottle()
    {
        double now = 1.0;
        // The clock reads now by reference, so adding to now moves time on without waiting.
        AppMainCntlr::setAnimationClock([&now] { return now; });
        // A failing QVERIFY returns from the slot at once. The destructor still takes the clock
        // away then; otherwise the throttle would keep a lambda that refers to a local variable
        // that is gone.
        struct Restore {
            ~Restore() { AppMainCntlr::setAnimationClock({}); }
        } restore;
        QVERIFY(AppMainCntlr::isValidAnimation());
        now += 0.45;
        QVERIFY(!AppMainCntlr::isValidAnimation());  // 0.45 s after the last start
        // A refused question must not count as a start. Time runs from the yes at 1.0, so 1.85 is
        // 0.85 s later and passes; counted from the refusal at 1.45 it would be only 0.4 s.
        now += 0.4;
        QVERIFY(AppMainCntlr::isValidAnimation());   // 0.85 s after it
        QVERIFY(!AppMainCntlr::isValidAnimation());
        // The last start is now 1.85. Asking at 2.5 is refused and at 2.6 is accepted, which puts
        // the throttle's limit between 0.65 and 0.75 s.
        now += 0.65;
        QVERIFY(!AppMainCntlr::isValidAnimation());  // 0.65 s after it
        now += 0.1;
        QVERIFY(AppMainCntlr::isValidAnimation());   // 0.75 s after it

        // The steady clock: long after the test's times, and a second start at once is refused.
        AppMainCntlr::setAnimationClock({});
        QVERIFY(AppMainCntlr::isValidAnimation());
        QVERIFY(!AppMainCntlr::isValidAnimation());
    }

    // A change of clock never locks animations: a last start that lies after the new
    // clock's now holds nothing back, and the throttle goes on on the new clock's times.
    void animationThrottleAcrossClocks_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<QString>("then");  // "same", "other" or "steady"
        QTest::addColumn<double>("second");
        QTest::newRow("the clock set back") << 1000.0 << QStringLiteral("same") << 500.0;
        QTest::newRow("the clock set back a little") << 1000.0 << QStringLiteral("same") << 999.9;
        // On the same clock 0.3 s would be refused, so this row passes only if a new clock makes
        // the throttle forget the last start.
        QTest::newRow("another clock, within the throttle's time") << 1000.0 << QStringLiteral("other") << 1000.3;
        QTest::newRow("another clock, behind") << 1000.0 << QStringLiteral("other") << 20.0;
        // The first time is set far ahead so that the steady clock reads less than it. The second
        // column is not used in this row.
        QTest::newRow("the steady clock handed back") << 1.0e12 << QStringLiteral("steady") << 0.0;
    }

    void animationThrottleAcrossClocks()
    {
        QFETCH(double, first);
        QFETCH(QString, then);
        QFETCH(double, second);
        double now = first;
        AppMainCntlr::setAnimationClock([&now] { return now; });
        struct Restore {
            ~Restore() { AppMainCntlr::setAnimationClock({}); }
        } restore;
        // The rows share one throttle, so this first yes also depends on the change of clock: the
        // row before "another clock, within the throttle's time" leaves a start at 999.9, only 0.1
        // s before 1000.0.
        QVERIFY(AppMainCntlr::isValidAnimation());
        if (then == QLatin1String("steady")) {
            AppMainCntlr::setAnimationClock({});
        } else if (then == QLatin1String("other")) {
            // This clock stands still at second, so the last question below comes 0 s after the
            // start before it.
            AppMainCntlr::setAnimationClock([second] { return second; });
        } else {
            now = second;
        }
        QVERIFY(AppMainCntlr::isValidAnimation());
        QVERIFY(!AppMainCntlr::isValidAnimation());  // throttled again, on the new times
    }

    void menuBuilder_data()
    {
        QTest::addColumn<bool>("isUseKey");
        QTest::addColumn<QStringList>("items");  // "tag" in hex, or "-" for a separator
        // The two rows differ only in "separatorItem": with keys it becomes a separator, without
        // them an ordinary title. It uses up number c either way, so the last item is 1000d in
        // both.
        QTest::newRow("keys") << true << QStringList{"10000", "1000a", "1000b", "-", "1000d"};
        QTest::newRow("titles") << false << QStringList{"10000", "1000a", "1000b", "1000c", "1000d"};
    }

    void menuBuilder()
    {
        QFETCH(bool, isUseKey);
        QFETCH(QStringList, items);
        QMenu menu;
        // The builder has to empty the menu first; if this action stayed, the list of tags below
        // would have six entries.
        menu.addAction("left over from before");
        QObject target;
        QList<int> chosen;
        const auto selector = [&](QAction* a) { chosen << VynUtilsMethod::viewTag(a); };
        // The shapes an entry can take: a bare title, a title with its own number, and a title
        // with a third value of true, which makes an item without an action. Numbering goes on
        // from a given number: B takes 10, so C gets 11, which is 0x1000b.
        const QVariantList list{"A", QVariantList{"B", 10}, "C", "separatorItem", QVariantList{"D", QVariant(), true}};
        // The 1 goes into the tag above the lower 16 bits: 0x10000 plus the item's number, so B is
        // 0x1000A.
        AppMainCntlr::setMenuItemStringList(&menu, list, &target, selector, 1, isUseKey);
        QStringList seen;
        for (QAction* a : menu.actions())
            seen << (a->isSeparator() ? QStringLiteral("-") : QString::number(VynUtilsMethod::viewTag(a), 16));
        QCOMPARE(seen, items);
        QCOMPARE(menu.actions()[0]->text(), QStringLiteral("A"));
        if (!isUseKey)
            QCOMPARE(menu.actions()[3]->text(), QStringLiteral("separatorItem"));
        menu.actions()[1]->trigger();
        menu.actions()[4]->trigger();  // no action: a holder only
        QCOMPARE(chosen, QList<int>{0x1000A});

        // Without a target (or menu, list, action) nothing changes.
        AppMainCntlr::setMenuItemStringList(&menu, QVariantList{"X"}, nullptr, selector, 0, false);
        AppMainCntlr::setMenuItemStringList(&menu, QVariant(), &target, selector, 0, false);
        AppMainCntlr::setMenuItemStringList(&menu, QVariantList{"X"}, &target, {}, 0, false);
        // The builder replaces what is in the menu, so had one of these calls gone through, fewer
        // than five entries would be left.
        QCOMPARE(menu.actions().size(), 5);
    }

    void pluginSettingsForOutputs()
    {
        HelperCntlr c;
        c.loadedPlugins << "Mail.plugin";
        // One output for each case: a loaded plug-in without an identifier, a plug-in that is not
        // loaded, a loaded one whose identifier must survive, and a file output.
        const QList<OutputModelPtr> outs{output("Mail.plugin", ""), output("Gone.plugin", ""),
                                         output("Mail.plugin", "kept"), output("", "")};
        c.createIDInPluginWithOutputModelList(outs);
        QVERIFY(!outs[0]->pluginGUID().isEmpty());
        QCOMPARE(outs[0]->dispTitle(), QStringLiteral("Mail.plugin title"));
        QCOMPARE(outs[1]->pluginID(), QString());  // falls back to file output
        QCOMPARE(outs[2]->pluginGUID(), QStringLiteral("kept"));
        QCOMPARE(outs[3]->pluginID(), QString());
        // Only the first output needed a new identifier. A second call would mean that "kept" or a
        // file output had been given one too.
        QCOMPARE(c.count("createID"), 1);
    }

    void addingAPresetStopsAt99()
    {
        HelperCntlr c;
        c.init();
        QList<JobModelPtr> jobs;
        // With 98 presets there is room for one more, the 99th; once 99 are held the check refuses
        // and shows one alert. The argument 2 picks the job list.
        for (int i = 0; i < 98; ++i)
            jobs << std::make_shared<JobModel>();
        c.appModel()->setJobModel_List(jobs);
        QVERIFY(c.isCheckValidAddNewSetting(2));
        QVERIFY(c.alerts.isEmpty());
        jobs << std::make_shared<JobModel>();
        c.appModel()->setJobModel_List(jobs);
        QVERIFY(!c.isCheckValidAddNewSetting(2));
        QCOMPARE(c.alerts.size(), 1);
        QCOMPARE(c.alerts[0].msg, QStringLiteral("Err_NotAddNewSetting"));
        QCOMPARE(c.alerts[0].title, QStringLiteral("Error"));
        QVERIFY(!c.isCheckValidAddNewSetting(7));  // no such list
    }

    void selectionCheck_data()
    {
        QTest::addColumn<bool>("input");
        QTest::addColumn<bool>("output");
        QTest::addColumn<QString>("message");
        QTest::newRow("both") << true << true << "";
        QTest::newRow("no input") << false << true << "Err_NotSelectedInput";
        // With both missing, only the input is reported: it is checked first, and the check stops
        // at the first alert.
        QTest::newRow("nothing") << false << false << "Err_NotSelectedInput";
        QTest::newRow("no output") << true << false << "Err_NotSelectedOutput";
    }

    void selectionCheck()
    {
        QFETCH(bool, input);
        QFETCH(bool, output);
        QFETCH(QString, message);
        HelperCntlr c;
        c.init();
        AppModelPtr m = c.appModel();
        auto in1 = std::make_shared<InputModel>(), in2 = std::make_shared<InputModel>();
        in2->setIsSelected(input);
        m->setInputModel_List({in1, in2});
        // QFETCH has declared a local bool named output that hides the helper function, so the
        // calls need the leading colons.
        m->setOutputModel_List({::output("", "", output), ::output("", "", output), ::output("", "", false)});
        QCOMPARE(c.isCheckValidSelectedSetting(), message.isEmpty());
        QCOMPARE(c.alerts.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(c.alerts[0].msg, message);
        // List 1 holds the outputs. With nothing selected the result has no value at all, rather
        // than an empty list.
        const auto sel = c.selectedModelList(1);
        QCOMPARE(sel.has_value(), output);
        if (sel)
            QCOMPARE(sel->size(), 2);
        QVERIFY(!c.selectedModelList(2));
    }

    void deleteConfirmation_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::newRow("OK") << 1 << true;
        QTest::newRow("Cancel") << 0 << false;
        // An alert that could not be shown must count as a no, so nothing is deleted without the
        // user's word.
        QTest::newRow("no alert shown") << -2 << false;
    }

    void deleteConfirmation()
    {
        QFETCH(int, answer);
        QFETCH(bool, result);
        HelperCntlr c;
        // The answer is queued beforehand because the check asks and returns its result within the
        // one call.
        c.answers << answer;
        QCOMPARE(c.isCheckValidDeleteSetting(false), result);
        QCOMPARE(c.alerts[0].msg, QStringLiteral("Cnfm_SettingDeleteYesOrNo"));
        QVERIFY(!c.alerts[0].isUseQvAlert);
        QCOMPARE(c.alerts[0].style, 1);
    }

    void currentPresetsOfAJob_data()
    {
        QTest::addColumn<int>("outputIndex");
        QTest::addColumn<int>("expected");  // -1: none
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("last") << 2 << 2;
        QTest::newRow("minus one") << -1 << -1;
        // Three outputs have the indices 0 to 2, so 3 is the first one past the end and must give
        // no preset instead of reading outside the list.
        QTest::newRow("the count") << 3 << -1;
    }

    void currentPresetsOfAJob()
    {
        QFETCH(int, outputIndex);
        QFETCH(int, expected);
        HelperCntlr c;
        auto job = std::make_shared<JobModel>();
        const QList<OutputModelPtr> outs{output("", ""), output("", ""), output("", "")};
        job->setJobOutputModel_List(outs);
        job->setOutputIndex(outputIndex);
        QCOMPARE(c.curOutputModelOfJobModel(job), expected < 0 ? nullptr : outs[expected]);
        QVERIFY(!c.curInputModelOfJobModel(job));
        auto in = std::make_shared<InputModel>();
        job->setJobInputModel_List({in, std::make_shared<InputModel>()});
        // The input index is never set here, so the default picks the first input.
        QCOMPARE(c.curInputModelOfJobModel(job), in);
        QVERIFY(!c.curOutputModelOfJobModel(nullptr));
    }

    void previewSizes_data()
    {
        QTest::addColumn<QSizeF>("pane");
        QTest::addColumn<QSizeF>("previewPane");
        QTest::addColumn<QSizeF>("bilevelBound");
        QTest::addColumn<QSizeF>("otherBound");
        // A bilevel page may use the pane's height of 900, but its width is cut from 1200 to 1000.
        // Other pages are held to 400 x 300 whatever the pane's size.
        QTest::newRow("pane 1200 x 900") << QSizeF(1200, 900) << QSizeF(1200, 900) << QSizeF(1000, 900)
                                         << QSizeF(400, 300);
        // Until the pane has a size a bilevel page is bounded like any other, not kept whole.
        QTest::newRow("pane without a size yet") << QSizeF(0, 0) << QSizeF(0, 0) << QSizeF(400, 300)
                                                 << QSizeF(400, 300);
        // A default QSizeF is -1 x -1, and the controller must hand it on as 0 x 0, not as a
        // negative size.
        QTest::newRow("pane never laid out") << QSizeF() << QSizeF(0, 0) << QSizeF(400, 300) << QSizeF(400, 300);
    }

    void previewSizes()
    {
        QFETCH(QSizeF, pane);
        QFETCH(QSizeF, previewPane);
        QFETCH(QSizeF, bilevelBound);
        QFETCH(QSizeF, otherBound);
        HelperCntlr c;
        c.setPreviewPaneSize(pane);
        QSizeF fromWorker;
        // Asks from a second thread, since the bound must be readable away from the main thread.
        // The join comes before the comparison, so fromWorker is not read while it is being
        // written.
        std::thread([&] { fromWorker = c.previewSizeWithLimitationForIKImageBrowserMemLeak(true); }).join();
        QCOMPARE(fromWorker, bilevelBound);
        QCOMPARE(c.previewSizeWithLimitationForIKImageBrowserMemLeak(false), otherBound);
        QCOMPARE(c.previewSizeByMainWindow(false), previewPane);
    }

    void restoredPluginFlagsAreApplied()
    {
        HelperCntlr c;
        c.init();
        // Each entry should be a map with a single plug-in identifier as its key. C has no flag,
        // the next map has two keys and the last entry is no map at all; these three must be
        // passed over without a call.
        c.appModel()->setPluginInfoList({QVariantMap{{"A.plugin", QVariantMap{{"Plugin_IsValid_Key", false}}}},
                                         QVariantMap{{"B.plugin", QVariantMap{{"Plugin_IsValid_Key", true}}}},
                                         QVariantMap{{"C.plugin", QVariantMap()}},
                                         QVariantMap{{"x", 1}, {"y", 2}}, QVariant("junk")});
        c.reloadSettingByPref();
        QCOMPARE(c.switched, (QStringList{"A.plugin=off", "B.plugin=on"}));
    }

    void workingJobCopyOwnsItsPluginSettings()
    {
        HelperCntlr c;
        c.loadedPlugins << "Mail.plugin";
        // The fake store lists settings as "pluginID/guid", which lets the test see what is copied
        // and what is removed.
        c.pluginSettings << "Mail.plugin/orig";
        auto job = std::make_shared<JobModel>();
        job->setJobOutputModel_List({output("Mail.plugin", "orig"), output("", "")});
        // The controller keeps a copy of the job and gives its plug-in output a new identifier
        // with settings of its own, so changes to the working job cannot reach the preset.
        c.setTmpCopyJobModel_Scan(job);
        const JobModelPtr working = c.tmpCopyJobModel_Scan();
        QVERIFY(working && working != job);
        const QString id = working->jobOutputModel_List()[0]->pluginGUID();
        QVERIFY(id != "orig" && c.pluginSettings.contains("Mail.plugin/" + id));
        QCOMPARE(job->jobOutputModel_List()[0]->pluginGUID(), QStringLiteral("orig"));

        c.setTmpCopyJobModel_Scan(working);                    // the held one: nothing
        c.setTmpCopyJobModel_Scan(std::make_shared<JobModel>());  // set only while none is held
        QCOMPARE(c.tmpCopyJobModel_Scan(), working);

        // Letting the working job go also removes the settings made for it; those of the original
        // stay.
        c.setTmpCopyJobModel_Scan(nullptr);
        QVERIFY(!c.tmpCopyJobModel_Scan());
        QCOMPARE(c.pluginSettings, QStringList{"Mail.plugin/orig"});

        // The complete window's job gives its settings up when replaced, not when kept.
        auto done = std::make_shared<JobModel>();
        c.pluginSettings << "Mail.plugin/done";
        done->setJobOutputModel_List({output("Mail.plugin", "done")});
        c.setTmpJobModel_Complete(done);
        // Setting the same job again must not count as a replacement, or its settings would be
        // removed while it is still held.
        c.setTmpJobModel_Complete(done);
        QVERIFY(c.pluginSettings.contains("Mail.plugin/done"));
        c.setTmpJobModel_Complete(nullptr);
        QVERIFY(!c.pluginSettings.contains("Mail.plugin/done"));
    }

    void settingInputIsACopy()
    {
        HelperCntlr c;
        auto in = std::make_shared<InputModel>();
        c.setTmpCopyInputModel_Setting(in);
        // The copy keeps edits away from the preset until they are taken over.
        QVERIFY(c.tmpCopyInputModel_Setting() && c.tmpCopyInputModel_Setting() != in);
        c.setTmpCopyInputModel_Setting(nullptr);
        QVERIFY(!c.tmpCopyInputModel_Setting());
    }

    void animationEntries()
    {
        QWidget view;
        const QVariantMap move = AppMainCntlr::viewAnimInfo(&view, QRect(0, 0, 10, 10), QRect(5, 5, 20, 20));
        // The view is stored in the map as a QObject pointer, so it has to be read back as that
        // type.
        QCOMPARE(move.value(AppMainCntlr::ViewAnimationTargetKey).value<QObject*>(), &view);
        QCOMPARE(move.value(AppMainCntlr::ViewAnimationEndFrameKey).toRect(), QRect(5, 5, 20, 20));
        // False asks for the fade-out, true for the fade-in.
        QCOMPARE(AppMainCntlr::fadeInOutInfo(false, &view).value(AppMainCntlr::ViewAnimationEffectKey).toString(),
                 AppMainCntlr::ViewAnimationFadeOutEffect);
    }
};

// Creates the QApplication that the menus and widgets above need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestControllerHelpers)
#include "tst_controllerhelpers.moc"
