/*
 * Tests how the application's record is read, saved and merged, using throwaway bundles written to
 * disk. The free helpers build presets in their stored dictionary form and reduce model lists to
 * titles or selection flags, so that a whole list is compared in one step. The tests with a
 * fixture fill the bundle, make it the main one with use() and then call initWithAppModelDict,
 * passing nullptr to read the user defaults or a dictionary to read a backup. The main bundle path
 * is process-wide state that the fixture's destructor clears, so the fixture must outlive the
 * calls that depend on it.
 */
#include "AppBundleFixture.h"

#include <AppModel.h>
#include <WholeModel.h>

#include <QtTest>

namespace {

// The title is stored as given, so it can be a localization key or plain text. The color goes
// through plist::intValue so that it has the plist integer kind whatever C++ type the caller used.
QVariantMap input(const QString& title, qint64 color)
{
    return {{WholeModel::TitleKey, title}, {QStringLiteral("Input_ScnStColorTypeKey"), plist::intValue(color)}};
}

// A null plugin leaves the plug-in key out, while an empty string stores it with an empty value.
// The filter tests need both forms.
QVariantMap output(const QString& title, const QString& plugin = QString())
{
    QVariantMap d{{WholeModel::TitleKey, title}};
    // isNull and not isEmpty: an empty id passes this check and is written.
    if (!plugin.isNull())
        d.insert(OutputModel::PluginIDKey, plugin);
    return d;
}

// Every job gets the same single input, so the jobs differ only in title and outputs. With
// std::nullopt the output key is absent; with an empty list it is present and holds an empty
// array.
QVariantMap job(const QString& title, const std::optional<QVariantList>& outputs)
{
    QVariantMap d{{WholeModel::TitleKey, title},
                  {JobModel::JobInputModel_DictListKey, QVariantList{input(QStringLiteral("in"), 1)}}};
    if (outputs)
        d.insert(JobModel::JobOutputModel_DictListKey, *outputs);
    return d;
}

// Titles are read through dispTitle, which gives the localized text: a preset stored as "T_In1"
// appears as "Color" under the strings of fillBundle, while "T_In2", which has no entry there,
// appears unchanged.
QStringList titles(const QList<InputModelPtr>& l)
{
    QStringList t;
    for (const auto& m : l)
        t << m->dispTitle();
    return t;
}
QStringList titles(const QList<OutputModelPtr>& l)
{
    QStringList t;
    for (const auto& m : l)
        t << m->dispTitle();
    return t;
}
QStringList titles(const QList<JobModelPtr>& l)
{
    QStringList t;
    for (const auto& m : l)
        t << m->dispTitle();
    return t;
}

// Works for inputs, outputs and jobs alike, since it needs only an iterable list of pointers whose
// targets have isSelected(). The flags keep the order of the list.
template <class List>
QList<bool> selection(const List& l)
{
    QList<bool> s;
    for (const auto& m : l)
        s << m->isSelected();
    return s;
}

// A bundle with small preset lists: three inputs, three outputs (one of the plug-in
// "Missing.plugin", one of "Here.plugin") and jobs that test the plug-in rule.
void fillBundle(AppBundleFixture& b)
{
    // Only the first preset of each kind gets a translation. The others show their own key as
    // title, so one comparison covers both a found and a missing string.
    b.setStrings(QStringLiteral("en"), {{QStringLiteral("T_In1"), QStringLiteral("Color")},
                                        {QStringLiteral("T_Out1"), QStringLiteral("PDF")},
                                        {QStringLiteral("T_Job1"), QStringLiteral("Job one")}});
    b.setPresetList(AppModel::Preset_InputList, {input(QStringLiteral("T_In1"), 1), input(QStringLiteral("T_In2"), 3),
                                                 input(QStringLiteral("T_In3"), 5)});
    // Only the second output names a plug-in that is not installed, so filtering leaves the first
    // and the third.
    b.setPresetList(AppModel::Preset_OutputList,
                    {output(QStringLiteral("T_Out1")), output(QStringLiteral("T_Out2"), QStringLiteral("Missing.plugin")),
                     output(QStringLiteral("T_Out3"), QStringLiteral("Here.plugin"))});
    const QVariantMap file = output(QStringLiteral("file"));
    const QVariantMap missing = output(QStringLiteral("mail"), QStringLiteral("Missing.plugin"));
    const QVariantMap empty = output(QStringLiteral("empty id"), QStringLiteral(""));
    // Four of these seven jobs pass the filter: a job needs at least one output that names no
    // plug-in, has an empty id or names an installed one. "only missing", "no outputs" and "no
    // output key" have none and are dropped; "file and missing" stays because of its file output.
    b.setPresetList(AppModel::Preset_JobList,
                    {job(QStringLiteral("T_Job1"), QVariantList{file}),
                     job(QStringLiteral("only missing"), QVariantList{missing}),
                     job(QStringLiteral("file and missing"), QVariantList{file, missing}),
                     job(QStringLiteral("no outputs"), QVariantList{}),
                     job(QStringLiteral("no output key"), std::nullopt),
                     job(QStringLiteral("empty plug-in id"), QVariantList{empty}),
                     job(QStringLiteral("installed plug-in"), QVariantList{output(QStringLiteral("h"), QStringLiteral("Here.plugin"))})});
    // This creates nothing but an empty folder, so the folder's name alone makes the plug-in count
    // as installed.
    b.installPlugin(QStringLiteral("Here.plugin"));
    b.installPlugin(QStringLiteral("missing.plugin"));  // names compare exactly
}

// One element of the plug-in list: a dictionary whose single key is the plug-in's name and whose
// value holds the details.
QVariantMap pluginEntry(const QString& id, const QVariantMap& info)
{
    return {{id, info}};
}

}  // namespace

// The slots share no members; each builds its own records. What can carry over between them is the
// main bundle path, which is why tests that need a bundle set it themselves.
class TestAppModel : public QObject {
    Q_OBJECT

private slots:
    // The panel sizes start at 1 while the display type starts at 0. Later tests therefore store
    // other values, so that a value that was read can be told from one that was left at its
    // initial setting.
    void newRecordHasInitialValues()
    {
        AppModel app;
        QCOMPARE(app.mainTopDispType(), 0);
        QVERIFY(app.inputModel_List().isEmpty());
        QVERIFY(app.outputModel_List().isEmpty());
        QVERIFY(app.jobModel_List().isEmpty());
        QCOMPARE(app.input_PanelSizeType(), 1);
        QCOMPARE(app.output_PanelSizeType(), 1);
        QCOMPARE(app.job_PanelSizeType(), 1);
        QVERIFY(app.pluginInfoList().isEmpty());
    }

    // nullptr reads the user defaults, which are empty for the fixture's fresh identifier, so all
    // three lists come from the bundle.
    void firstRunTakesTheBundlePresets()
    {
        AppBundleFixture bundle;
        fillBundle(bundle);
        bundle.use();
        const auto app = AppModel::initWithAppModelDict(nullptr);

        QCOMPARE(titles(app->inputModel_List()), (QStringList{"Color", "T_In2", "T_In3"}));
        // On a first run the last input is selected and the others are not.
        QCOMPARE(selection(app->inputModel_List()), (QList<bool>{false, false, true}));

        // "T_Out2" is gone because its plug-in is not installed. The last output that remains is
        // the selected one.
        QCOMPARE(titles(app->outputModel_List()), (QStringList{"PDF", "T_Out3"}));
        QCOMPARE(selection(app->outputModel_List()), (QList<bool>{false, true}));

        QCOMPARE(titles(app->jobModel_List()),
                 (QStringList{"Job one", "file and missing", "empty plug-in id", "installed plug-in"}));
        // Unlike inputs and outputs, no job is selected on a first run.
        QCOMPARE(selection(app->jobModel_List()), (QList<bool>{false, false, false, false}));
        // A kept job keeps all of its outputs, the missing plug-in's included.
        const auto kept = app->jobModel_List().at(1);
        // The filter decides on whole jobs and does not trim their output lists.
        QCOMPARE(kept->jobOutputModel_List().size(), 2);
        QCOMPARE(kept->jobOutputModel_List().at(1)->pluginID(), QStringLiteral("Missing.plugin"));

        QCOMPARE(app->mainTopDispType(), 0);
        QCOMPARE(app->job_PanelSizeType(), 1);
        QVERIFY(app->pluginInfoList().isEmpty());
    }

    // The backup holds inputs but neither outputs nor jobs. Those two are filled from the bundle
    // through the same plug-in filter as on a first run, but without selecting the last output.
    void backupWithoutAListFillsItUnselected()
    {
        AppBundleFixture bundle;
        fillBundle(bundle);
        bundle.use();
        const QVariantMap stored{{AppModel::InputModel_DictListKey, QVariantList{input(QStringLiteral("mine"), 3)}},
                                 {AppModel::Output_PanelSizeTypeKey, plist::intValue(2)}};
        const auto app = AppModel::initWithAppModelDict(&stored);
        QCOMPARE(titles(app->inputModel_List()), QStringList{"mine"});
        QCOMPARE(titles(app->outputModel_List()), (QStringList{"PDF", "T_Out3"}));
        // The first run gives {false, true} for this same list.
        QCOMPARE(selection(app->outputModel_List()), (QList<bool>{false, false}));
        QCOMPARE(app->jobModel_List().size(), 4);
        QCOMPARE(app->output_PanelSizeType(), 2);
    }

    // Uses the user defaults instead of a dictionary and mixes valid values with values of the
    // wrong plist kind. A wrong kind is treated as if the key were absent, so the bundle's list or
    // the initial value is used.
    void storedListsWinAndWrongKindsCountAsMissing()
    {
        AppBundleFixture bundle;
        fillBundle(bundle);
        bundle.use();
        // An empty array is still a valid stored value, so the bundle's inputs must not replace
        // it.
        bundle.defaults().setObject(AppModel::InputModel_DictListKey, QVariantList{});
        bundle.defaults().setObject(AppModel::OutputModel_DictListKey, QStringLiteral("not a list"));
        // This job has no outputs, so the bundle filter would drop it. It tells whether that
        // filter is wrongly applied to stored lists as well.
        bundle.defaults().setObject(AppModel::JobModel_DictListKey, QVariantList{job(QStringLiteral("saved"), QVariantList{})});
        // A number held as a string is not converted: the display type stays at its initial 0 and
        // does not become 2.
        bundle.defaults().setObject(AppModel::MainTopDispTypeKey, QStringLiteral("2"));
        // Zero differs from the initial 1, so reading back 0 shows that a stored zero is not
        // mistaken for a missing value.
        bundle.defaults().setObject(AppModel::Job_PanelSizeTypeKey, plist::intValue(0));
        bundle.defaults().setObject(AppModel::PluginInfoListKey, QVariantMap{});
        const auto app = AppModel::initWithAppModelDict(nullptr);
        QVERIFY(app->inputModel_List().isEmpty());  // an empty stored list stays empty
        QCOMPARE(titles(app->outputModel_List()), (QStringList{"PDF", "T_Out3"}));
        QCOMPARE(titles(app->jobModel_List()), QStringList{"saved"});  // stored jobs are not filtered
        QCOMPARE(app->mainTopDispType(), 0);
        QCOMPARE(app->job_PanelSizeType(), 0);
        QVERIFY(app->pluginInfoList().isEmpty());
    }

    // Covers three forms of an unusable preset list: XML that breaks off, an empty array, and a
    // dictionary where an array is expected. Each gives an empty list in the record and puts the
    // preset's name in brokenBundlePresetLists().
    void unreadableBundleListsGiveEmptyLists()
    {
        AppBundleFixture bundle;
        bundle.writeRawResource(QStringLiteral("Preset_InputList.plist"), "<plist><array><dict>");
        bundle.setPresetList(AppModel::Preset_OutputList, {});
        // Written directly because setPresetList accepts only a list, and this case needs a
        // dictionary at the top level.
        plist::writeFile(bundle.resources() + QStringLiteral("/Preset_JobList.plist"), QVariantMap{});
        bundle.use();
        const auto app = AppModel::initWithAppModelDict(nullptr);
        QVERIFY(app->inputModel_List().isEmpty());
        QVERIFY(app->outputModel_List().isEmpty());
        QVERIFY(app->jobModel_List().isEmpty());
        // The names come in the order inputs, outputs, jobs, and the comparison depends on it.
        QCOMPARE(app->brokenBundlePresetLists(),
                 (QStringList{AppModel::Preset_InputList, AppModel::Preset_OutputList, AppModel::Preset_JobList}));

        // Nothing is saved for them, so the mended bundle's presets come at the next start.
        app->saveAppModel(nullptr);
        // An invalid QVariant means that the key was not written. Had an empty array been saved
        // instead, it would count as a stored list at the next start and keep the presets out for
        // good.
        for (const QString& key : {AppModel::InputModel_DictListKey, AppModel::OutputModel_DictListKey,
                                   AppModel::JobModel_DictListKey})
            QVERIFY2(!bundle.defaults().objectForKey(key).isValid(), qPrintable(key));
        // Shows that the save did run and left out only the lists.
        QVERIFY(bundle.defaults().objectForKey(AppModel::Job_PanelSizeTypeKey).isValid());
        // Overwrites the preset files of the bundle that is already the main one. The next record
        // must read them from disk again for the checks below to hold.
        fillBundle(bundle);
        const auto mended = AppModel::initWithAppModelDict(nullptr);
        QCOMPARE(titles(mended->inputModel_List()), (QStringList{"Color", "T_In2", "T_In3"}));
        QCOMPARE(mended->jobModel_List().size(), 4);
        QVERIFY(mended->brokenBundlePresetLists().isEmpty());
    }

    // Each list gets 150 entries numbered from 0. The last input kept is "in 98" and the first job
    // is "job 0", so 99 entries are kept from the front and the surplus is cut off at the end.
    void storedListsKeepAtMostTheirLimit()
    {
        AppBundleFixture bundle;
        fillBundle(bundle);
        bundle.use();
        QVariantList inputs, outputs, jobs;
        for (int i = 0; i < 150; ++i) {
            inputs << input(QStringLiteral("in %1").arg(i), 1);
            outputs << output(QStringLiteral("out %1").arg(i));
            jobs << job(QStringLiteral("job %1").arg(i), QVariantList{output(QStringLiteral("o"))});
        }
        // All three lists are in the dictionary, so nothing is taken from the bundle and the sizes
        // reflect the limit alone.
        const QVariantMap stored{{AppModel::InputModel_DictListKey, inputs},
                                 {AppModel::OutputModel_DictListKey, outputs},
                                 {AppModel::JobModel_DictListKey, jobs}};
        const auto app = AppModel::initWithAppModelDict(&stored);
        QCOMPARE(app->inputModel_List().size(), AppModel::kMaxPresetCount);
        QCOMPARE(app->outputModel_List().size(), AppModel::kMaxPresetCount);
        QCOMPARE(app->jobModel_List().size(), AppModel::kMaxPresetCount);
        QCOMPARE(app->inputModel_List().last()->dispTitle(), QStringLiteral("in 98"));
        QCOMPARE(app->jobModel_List().first()->dispTitle(), QStringLiteral("job 0"));
    }

    // Only the job list is broken here, which shows that the state is kept for each list apart:
    // the inputs are saved while the jobs are held back.
    void aListSetAfterABrokenBundleIsSaved()
    {
        AppBundleFixture bundle;
        fillBundle(bundle);
        bundle.setPresetList(AppModel::Preset_JobList, {});
        bundle.use();
        const auto app = AppModel::initWithAppModelDict(nullptr);
        QCOMPARE(app->brokenBundlePresetLists(), QStringList{AppModel::Preset_JobList});
        QVariantMap saved;
        app->saveAppModel(&saved);
        QVERIFY(saved.contains(AppModel::InputModel_DictListKey));
        QVERIFY(!saved.contains(AppModel::JobModel_DictListKey));
        // Setting the list removes its name from the broken ones, and from then on it is saved
        // like the others.
        app->setJobModel_List(JobModel::modelListFromDictList(QVariantList{job(QStringLiteral("mine"), QVariantList{output(QStringLiteral("o"))})}));
        QCOMPARE(app->jobModel_List().size(), 1);
        QVERIFY(app->brokenBundlePresetLists().isEmpty());
        // Cleared so that a key left from the first save cannot satisfy the check below.
        saved.clear();
        app->saveAppModel(&saved);
        QCOMPARE(saved.value(AppModel::JobModel_DictListKey).toList().size(), 1);
    }

    // Saves a record, reads it back and compares, first through a dictionary and then through the
    // user defaults.
    void roundTripsTheEightKeys()
    {
        AppBundleFixture bundle;
        fillBundle(bundle);
        bundle.use();
        auto app = AppModel::initWithAppModelDict(nullptr);
        // Each of these four values differs from the initial one (0, 1, 1, 1), so a key lost on
        // the way shows up as a mismatch.
        app->setMainTopDispType(2);
        app->setInput_PanelSizeType(0);
        app->setOutput_PanelSizeType(2);
        app->setJob_PanelSizeType(0);
        app->setPluginInfoList({pluginEntry(QStringLiteral("Here.plugin"), {{AppModel::Plugin_IsValid_Key, plist::boolValue(false)}})});
        QVariantMap dict;
        app->saveAppModel(&dict);
        // Four integers and four arrays, as the two loops below confirm by kind.
        QCOMPARE(dict.size(), 8);
        for (const QString& key : {AppModel::MainTopDispTypeKey, AppModel::Input_PanelSizeTypeKey,
                                   AppModel::Output_PanelSizeTypeKey, AppModel::Job_PanelSizeTypeKey})
            QCOMPARE(plist::kindOf(dict.value(key)), plist::Kind::Integer);
        for (const QString& key : {AppModel::InputModel_DictListKey, AppModel::OutputModel_DictListKey,
                                   AppModel::JobModel_DictListKey, AppModel::PluginInfoListKey})
            QCOMPARE(plist::kindOf(dict.value(key)), plist::Kind::Array);

        // The dictionary is turned into XML and parsed again, so the values must survive as
        // property-list data and not just as QVariants in memory.
        const QVariantMap back = plist::fromData(*plist::toXml(dict))->toMap();
        const auto read = AppModel::initWithAppModelDict(&back);
        QCOMPARE(read->mainTopDispType(), 2);
        QCOMPARE(read->input_PanelSizeType(), 0);
        QCOMPARE(read->output_PanelSizeType(), 2);
        QCOMPARE(read->job_PanelSizeType(), 0);
        QCOMPARE(titles(read->inputModel_List()), titles(app->inputModel_List()));
        // A list filled from the bundle for a backup would come unselected, so the selected last
        // input can only come from the saved data.
        QCOMPARE(selection(read->inputModel_List()), (QList<bool>{false, false, true}));
        QCOMPARE(titles(read->outputModel_List()), titles(app->outputModel_List()));
        QCOMPARE(titles(read->jobModel_List()), titles(app->jobModel_List()));
        QVERIFY(plist::equal(read->pluginInfoList(), dict.value(AppModel::PluginInfoListKey)));
        // A second save must equal the first one, so reading neither loses nor adds anything.
        QVariantMap again;
        read->saveAppModel(&again);
        QVERIFY(plist::equal(again, dict));

        // And through the user defaults.
        app->saveAppModel(nullptr);
        const auto fromDefaults = AppModel::initWithAppModelDict(nullptr);
        QCOMPARE(fromDefaults->output_PanelSizeType(), 2);
        QCOMPARE(titles(fromDefaults->jobModel_List()), titles(app->jobModel_List()));
    }

    // Of the eight entries only A and G are saved. An entry needs exactly one plug-in and a flag
    // that is a boolean or an integer: the one with both B and C, D without a flag, E with the
    // text "YES", the empty dictionary and the bare string are dropped. The plug-in object is left
    // out of what is saved.
    void pluginListIsSavedInItsPersistentForm()
    {
        const QVariant object = QVariant::fromValue<qulonglong>(0xdeadbeef);  // stands for the plug-in object
        AppModel app;
        app.setPluginInfoList({
            pluginEntry(QStringLiteral("A.plugin"), {{AppModel::Plugin_IsValid_Key, plist::boolValue(false)},
                                                     {AppModel::Plugin_Object_Key, object}}),
            QVariantMap{{QStringLiteral("B.plugin"), QVariantMap{{AppModel::Plugin_IsValid_Key, plist::boolValue(true)}}},
                        {QStringLiteral("C.plugin"), QVariantMap{{AppModel::Plugin_IsValid_Key, plist::boolValue(true)}}}},
            pluginEntry(QStringLiteral("D.plugin"), {{AppModel::Plugin_Object_Key, object}}),
            pluginEntry(QStringLiteral("E.plugin"), {{AppModel::Plugin_IsValid_Key, QStringLiteral("YES")}}),
            QVariantMap{},
            QStringLiteral("F.plugin"),
            pluginEntry(QStringLiteral("G.plugin"), {{AppModel::Plugin_IsValid_Key, plist::intValue(1)}}),
        });
        QVariantMap dict;
        app.saveAppModel(&dict);
        // A loses its object and keeps its false flag; G's integer 1 becomes the boolean true.
        const QVariantList expected{
            pluginEntry(QStringLiteral("A.plugin"), {{AppModel::Plugin_IsValid_Key, plist::boolValue(false)}}),
            pluginEntry(QStringLiteral("G.plugin"), {{AppModel::Plugin_IsValid_Key, plist::boolValue(true)}}),
        };
        const QVariant saved = dict.value(AppModel::PluginInfoListKey);
        QVERIFY2(plist::equal(saved, expected), plist::toXml(saved)->constData());
        // The kind is checked apart from the value, so that G's flag is known to be stored as a
        // boolean and not as the integer it came from.
        QCOMPARE(plist::kindOf(saved.toList().at(1).toMap().value("G.plugin").toMap().value(AppModel::Plugin_IsValid_Key)),
                 plist::Kind::Bool);
    }

    // loadDataByRestore takes the restored record first and the live one second. It replaces the
    // lists and display settings of the live record, but merges the plug-in list: the live entries
    // and their objects stay and only existing valid flags change.
    void restoreMergesListsAndValidFlags()
    {
        const QVariant object = QVariant::fromValue<qulonglong>(42);
        AppModel live;
        // The restored record has no inputs, so this one must disappear; an empty list replaces
        // the live one as well.
        live.setInputModel_List({std::make_shared<InputModel>()});
        live.setPluginInfoList({
            pluginEntry(QStringLiteral("A.plugin"), {{AppModel::Plugin_IsValid_Key, plist::boolValue(false)},
                                                     {AppModel::Plugin_Object_Key, object}}),
            pluginEntry(QStringLiteral("B.plugin"), {{AppModel::Plugin_IsValid_Key, plist::boolValue(true)},
                                                     {AppModel::Plugin_Object_Key, object}}),
            pluginEntry(QStringLiteral("C.plugin"), {{AppModel::Plugin_IsValid_Key, plist::boolValue(false)},
                                                     {AppModel::Plugin_Object_Key, object}}),
            pluginEntry(QStringLiteral("D.plugin"), {{AppModel::Plugin_Object_Key, object}}),
        });
        AppModel restored;
        restored.setMainTopDispType(1);
        restored.setInput_PanelSizeType(2);
        restored.setOutput_PanelSizeType(0);
        restored.setJob_PanelSizeType(2);
        const auto out = std::make_shared<OutputModel>();
        const auto job = std::make_shared<JobModel>();
        restored.setOutputModel_List({out});
        // The same job is listed twice, and both places must be kept.
        restored.setJobModel_List({job, job});
        // The cases are a missing flag (A), two entries for one plug-in (B), a flag for a live
        // entry that has none (D) and a plug-in the live record does not know (Z). C is not
        // mentioned at all.
        restored.setPluginInfoList({
            pluginEntry(QStringLiteral("A.plugin"), {}),  // no flag: the plug-in becomes valid
            pluginEntry(QStringLiteral("B.plugin"), {{AppModel::Plugin_IsValid_Key, plist::boolValue(false)}}),
            pluginEntry(QStringLiteral("B.plugin"), {{AppModel::Plugin_IsValid_Key, plist::boolValue(true)}}),
            pluginEntry(QStringLiteral("D.plugin"), {{AppModel::Plugin_IsValid_Key, plist::boolValue(false)}}),
            pluginEntry(QStringLiteral("Z.plugin"), {{AppModel::Plugin_IsValid_Key, plist::boolValue(false)}}),
        });
        AppModel::loadDataByRestore(&restored, &live);

        QCOMPARE(live.mainTopDispType(), 1);
        QCOMPARE(live.input_PanelSizeType(), 2);
        QCOMPARE(live.output_PanelSizeType(), 0);
        QCOMPARE(live.job_PanelSizeType(), 2);
        QVERIFY(live.inputModel_List().isEmpty());
        QCOMPARE(live.outputModel_List().size(), 1);
        // Compares pointers: the live record shares the restored model object instead of holding a
        // copy.
        QVERIFY(live.outputModel_List().first() == out);
        QCOMPARE(live.jobModel_List().size(), 2);

        const QVariantList plugins = live.pluginInfoList();
        // Z is not added, so the count stays at the four live entries.
        QCOMPARE(plugins.size(), 4);
        // Looks an entry up by position and name together. If the order had changed, the name
        // would not be found and the result would be an empty dictionary.
        auto info = [&](int i, const char* id) { return plugins.at(i).toMap().value(QString::fromLatin1(id)).toMap(); };
        QCOMPARE(info(0, "A.plugin").value(AppModel::Plugin_IsValid_Key).toBool(), true);
        QCOMPARE(info(1, "B.plugin").value(AppModel::Plugin_IsValid_Key).toBool(), false);  // the first entry counts
        QCOMPARE(info(2, "C.plugin").value(AppModel::Plugin_IsValid_Key).toBool(), false);  // not mentioned: kept
        QVERIFY(!info(3, "D.plugin").contains(AppModel::Plugin_IsValid_Key));  // no live flag: left alone
        // The object must outlive the merge because the restored entry for A does not carry one.
        QCOMPARE(info(0, "A.plugin").value(AppModel::Plugin_Object_Key).toULongLong(), 42ull);

        // A missing side changes nothing.
        AppModel::loadDataByRestore(nullptr, &live);
        AppModel::loadDataByRestore(&restored, nullptr);
        QCOMPARE(live.jobModel_List().size(), 2);
    }

    // The filters are static and take the installed names as an argument, so no bundle is needed.
    void listFiltersOnTheirOwn()
    {
        const QStringList installed{QStringLiteral("Here.plugin")};
        // "a" has no id, "d" has an empty one and "c" is installed, so these three stay. "b" is
        // not installed, and "e" differs from the installed name in its first letter's case.
        const QVariantList outputs{output("a"), output("b", "Gone.plugin"), output("c", "Here.plugin"), output("d", ""),
                                   output("e", "here.plugin")};
        const QVariantList kept = AppModel::outputDictListWithInstalledPlugins(outputs, installed);
        QStringList t;
        for (const QVariant& v : kept)
            t << v.toMap().value(WholeModel::TitleKey).toString();
        QCOMPARE(t, (QStringList{"a", "c", "d"}));
        // An element that is not a dictionary is dropped and not passed on.
        QVERIFY(AppModel::jobDictListWithInstalledPlugins({QStringLiteral("not a job")}, installed).isEmpty());
    }

    // The lists the application ships: valid, complete and all of them offered on a
    // first start (they name no plug-in).
    void bundleListsAreValidAndComplete()
    {
        // The path of the shipped bundle is a string literal supplied by the build through
        // VYN_TEST_BUNDLE.
        Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
        const QVariantList inputs = AppModel::bundlePresetList(AppModel::Preset_InputList);
        const QVariantList outputs = AppModel::bundlePresetList(AppModel::Preset_OutputList);
        const QVariantList jobs = AppModel::bundlePresetList(AppModel::Preset_JobList);
        QVERIFY(!inputs.isEmpty());
        QVERIFY(!outputs.isEmpty());
        QVERIFY(!jobs.isEmpty());

        // Every stored key is one the record reads, with the kind it writes.
        auto checkKeys = [](const QVariantMap& stored, const QVariantMap& written, const QString& what) {
            // The comparison goes one way: every stored key must be written back with an equal
            // value of the same kind, but the record may write further keys. A failing QVERIFY2
            // returns from the lambda only, so the test continues with the next preset, although
            // it is recorded as failed.
            for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
                QVERIFY2(written.contains(it.key()), qPrintable(what + ": unknown key " + it.key()));
                QVERIFY2(plist::equal(written.value(it.key()), it.value()), qPrintable(what + ": " + it.key()));
                QVERIFY2(plist::kindOf(written.value(it.key())) == plist::kindOf(it.value()),
                         qPrintable(what + ": kind of " + it.key()));
            }
        };
        auto checkTitle = [](const QVariantMap& stored, const QString& what) {
            const QString key = plist::readString(stored, WholeModel::TitleKey);
            QVERIFY2(!key.isEmpty(), qPrintable(what + ": no title"));
            // localizedString returns the key itself when it finds no text, so a result that
            // differs from the key proves that a translation exists.
            QVERIFY2(Bundle::main().localizedString(key) != key, qPrintable(what + ": no English title for " + key));
        };
        auto checkIcon = [](const QVariantMap& stored, const QString& what) {
            const QString icon = plist::readString(stored, WholeModel::IconPathKey);
            // A preset may do without an icon, but one that it names must load.
            if (!icon.isEmpty())
                QVERIFY2(!WholeModel::namedImage(icon).isNull(), qPrintable(what + ": no image " + icon));
        };

        // These gather what the presets offer between them, so that the checks after the loops can
        // tell whether a variant is missing from the shipped lists.
        QSet<int> colors, formats;
        bool ocr = false, pdfa = false;
        for (const QVariant& v : inputs) {
            QCOMPARE(plist::kindOf(v), plist::Kind::Dict);
            const QVariantMap d = v.toMap();
            QVariantMap written;
            // Loading and then saving shows which keys the record knows and in which kind it
            // writes them.
            InputModel::initWithInputModelDict(&d)->saveInputModel(&written);
            checkKeys(d, written, QStringLiteral("input"));
            checkTitle(d, QStringLiteral("input"));
            // A preset without the color key counts as color 1.
            colors << plist::readInt(d, QStringLiteral("Input_ScnStColorTypeKey"), 1);
        }
        for (const QVariant& v : outputs) {
            QCOMPARE(plist::kindOf(v), plist::Kind::Dict);
            const QVariantMap d = v.toMap();
            QVariantMap written;
            const auto out = OutputModel::initWithOutputModelDict(&d);
            out->saveOutputModel(&written);
            checkKeys(d, written, QStringLiteral("output"));
            checkTitle(d, QStringLiteral("output"));
            checkIcon(d, QStringLiteral("output"));
            // None of the shipped outputs names a plug-in, so this must be false for each one.
            QVERIFY(!out->isValidPlugin());
            QVERIFY(!out->dispIcon().isNull());
            QVERIFY(!out->dispFileFormatImage().isNull());
            formats << out->fileFormatType();
            // OCR counts only on an output that is not PDF/A as well, so a single preset cannot
            // satisfy both this flag and the next.
            ocr = ocr || (out->fileFormatType() == 0 && out->isAddOCR() && !out->isPDFA());
            pdfa = pdfa || (out->fileFormatType() == 0 && out->isPDFA());
            QVERIFY(out->saveType() >= 0 && out->saveType() <= 2);  // folders resolved at load
        }
        // Compared as sets, so several presets may share a color, but each of the four must occur
        // and no other may.
        QCOMPARE(colors, (QSet<int>{1, 3, 5, 0}));
        QCOMPARE(formats, (QSet<int>{0, 1, 2, 3}));
        QVERIFY(ocr);
        QVERIFY(pdfa);
        QSet<qint64> buttons;
        for (const QVariant& v : jobs) {
            QCOMPARE(plist::kindOf(v), plist::Kind::Dict);
            const QVariantMap d = v.toMap();
            QVariantMap written;
            const auto j = JobModel::initWithJobModelDict(&d);
            j->saveJobModel(&written);
            checkTitle(d, QStringLiteral("job"));
            QCOMPARE(j->jobInputModel_List().size(), 1);
            QVERIFY(j->jobOutputModel_List().size() >= 1 && j->jobOutputModel_List().size() <= 3);
            const QVariantList ins = d.value(JobModel::JobInputModel_DictListKey).toList();
            const QVariantList outs = d.value(JobModel::JobOutputModel_DictListKey).toList();
            // Stored and written entries are paired by position, so saving must keep the order of
            // the lists.
            for (int i = 0; i < ins.size(); ++i)
                checkKeys(ins.at(i).toMap(), written.value(JobModel::JobInputModel_DictListKey).toList().at(i).toMap(),
                          QStringLiteral("job input"));
            for (int i = 0; i < outs.size(); ++i) {
                checkKeys(outs.at(i).toMap(), written.value(JobModel::JobOutputModel_DictListKey).toList().at(i).toMap(),
                          QStringLiteral("job output"));
                checkIcon(outs.at(i).toMap(), QStringLiteral("job output"));
            }
            // The nested lists were checked entry by entry above, where extra written keys are
            // allowed. Comparing them whole would forbid such keys, so they are removed from this
            // copy first.
            QVariantMap own = d;
            own.remove(JobModel::JobInputModel_DictListKey);
            own.remove(JobModel::JobOutputModel_DictListKey);
            checkKeys(own, written, QStringLiteral("job"));
            // A job with status -1 is left out of the button checks, so any number of jobs may
            // have it. Other values must be in the known list and occur once.
            if (j->scanBtnStatus() != -1) {
                QVERIFY(std::find(JobModel::GetBtnStatusList().begin(), JobModel::GetBtnStatusList().end(),
                                  j->scanBtnStatus()) != JobModel::GetBtnStatusList().end());
                QVERIFY2(!buttons.contains(j->scanBtnStatus()), "a button is assigned to one job only");
                buttons << j->scanBtnStatus();
            }
        }
    }

    void firstRunFromTheShippedLists()
    {
        // The real bundle's lists through a first run of a fresh domain of that bundle.
        AppBundleFixture bundle;
        // QFile::copy does not overwrite an existing file. The fixture creates no preset lists, so
        // these copies need no removal first.
        for (const QString& name : {AppModel::Preset_InputList, AppModel::Preset_OutputList, AppModel::Preset_JobList})
            QFile::copy(QStringLiteral(VYN_TEST_BUNDLE "/Contents/Resources/") + name + QStringLiteral(".plist"),
                        bundle.resources() + QLatin1Char('/') + name + QStringLiteral(".plist"));
        // The fixture's constructor has already written an empty strings file here, and the copy
        // below would fail while it exists.
        QFile::remove(bundle.resources() + QStringLiteral("/en.lproj/Localizable.strings"));
        QFile::copy(QStringLiteral(VYN_TEST_BUNDLE "/Contents/Resources/en.lproj/Localizable.strings"),
                    bundle.resources() + QStringLiteral("/en.lproj/Localizable.strings"));
        bundle.use();
        const auto app = AppModel::initWithAppModelDict(nullptr);
        // The sizes match only if the filter drops nothing. The fixture has no plug-in installed,
        // so a shipped preset that depended on one would make a list shorter.
        QCOMPARE(app->inputModel_List().size(), AppModel::bundlePresetList(AppModel::Preset_InputList).size());
        QCOMPARE(app->outputModel_List().size(), AppModel::bundlePresetList(AppModel::Preset_OutputList).size());
        QCOMPARE(app->jobModel_List().size(), AppModel::bundlePresetList(AppModel::Preset_JobList).size());
        // A title without a translation comes back as its key, so a "Preset_" prefix reveals a
        // text missing from the strings file.
        for (const QString& t : titles(app->jobModel_List()) + titles(app->outputModel_List()) + titles(app->inputModel_List()))
            QVERIFY2(!t.startsWith(QLatin1String("Preset_")), qPrintable(t));
        QVERIFY(app->inputModel_List().last()->isSelected());
        QVERIFY(app->outputModel_List().last()->isSelected());
    }
};

// The test class is declared in a .cpp file, so the moc output must be included at the end, after
// the class definition.
QTEST_MAIN(TestAppModel)
#include "tst_appmodel.moc"
