/*
 * Checks how a job loads, saves and copies itself, using property-list dictionaries. A sample
 * dictionary feeds the round trip, copy, list and defaults tests, while the others build jobs by
 * hand or from faulty input. Qt Test runs initTestCase before the other private slots, so the
 * shared bundle is in use from the first test on. The test that switches to a bundle of its own
 * hands back to the shared one at its end, because its own is a local object.
 */
#include "AppBundleFixture.h"

#include <InputModel.h>
#include <JobModel.h>
#include <OutputModel.h>
#include <WholeModel.h>

#include <QtTest>

namespace {

// Both flags are false and the button is 4, while a new job has true, true and -1, so a reader
// that skipped these keys would be caught. The title keys sit beside the job's own keys, not in a
// nested dictionary.
QVariantMap jobDict()
{
    QVariantMap input{{QStringLiteral("Input_ScnStColorTypeKey"), plist::intValue(5)},
                      {WholeModel::TitleKey, QStringLiteral("BW")}};
    QVariantMap pdf{{OutputModel::FileFormatTypeKey, plist::intValue(0)}, {WholeModel::TitleKey, QStringLiteral("PDF")}};
    // Only this second preset names a plugin, which lets the tests check that the order of the
    // output list is kept.
    QVariantMap jpeg{{OutputModel::FileFormatTypeKey, plist::intValue(2)},
                     {OutputModel::PluginIDKey, QStringLiteral("Fetra2Mail.plugin")}};
    return {{WholeModel::TitleKey, QStringLiteral("Letters")},
            {WholeModel::PanelUseCountKey, plist::intValue(3)},
            {JobModel::JobInputModel_DictListKey, QVariantList{input}},
            {JobModel::JobOutputModel_DictListKey, QVariantList{pdf, jpeg}},
            {JobModel::IsImageProcessKey, plist::boolValue(false)},
            {JobModel::IsContinueScanKey, plist::boolValue(false)},
            {JobModel::ScanBtnStatusKey, plist::intValue(4)}};
}

}  // namespace

class TestJobModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { mBundle.use(); }

    void newJobHasInitialValues()
    {
        JobModel job;
        QVERIFY(job.job_WholeModel());
        QVERIFY(job.wholeModel() == job.job_WholeModel());
        QVERIFY(job.dispIcon().isNull());
        QCOMPARE(job.jobTabType(), 0);
        QCOMPARE(job.outputIndex(), 0);
        QVERIFY(job.jobInputModel_List().isEmpty());
        QVERIFY(job.jobOutputModel_List().isEmpty());
        QVERIFY(job.isImageProcess());
        QVERIFY(job.isContinueScan());
        QCOMPARE(job.scanBtnStatus(), -1);
        QVERIFY(job.userInfoList().isEmpty());
    }

    // The entries run 1, 2, 4 up to 256, so each is a separate bit; the 4 in jobDict is the entry
    // at index 2.
    void buttonListIsTheNineBits()
    {
        const auto& list = JobModel::GetBtnStatusList();
        QCOMPARE(int(list.size()), 9);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(list[i], 1 << i);
    }

    // Loads the sample, saves it, passes the result through XML and loads it again; the second
    // save must equal the first.
    void readsAndRoundTripsTheDictionaryForm()
    {
        const QVariantMap in = jobDict();
        const auto job = JobModel::initWithJobModelDict(&in);
        QCOMPARE(job->dispTitle(), QStringLiteral("Letters"));
        QCOMPARE(job->jobInputModel_List().size(), 1);
        QCOMPARE(job->jobInputModel_List().first()->scnStColorType(), 5);
        QCOMPARE(job->jobOutputModel_List().size(), 2);
        QCOMPARE(job->jobOutputModel_List().at(1)->pluginID(), QStringLiteral("Fetra2Mail.plugin"));
        QVERIFY(!job->isImageProcess());
        QVERIFY(!job->isContinueScan());
        QCOMPARE(job->scanBtnStatus(), 4);

        QVariantMap saved;
        job->saveJobModel(&saved);
        QCOMPARE(saved.size(), 10);  // five job keys and five title keys
        // Booleans and integers are distinct kinds in a property list, so the kind is checked as
        // well as the value.
        QCOMPARE(plist::kindOf(saved.value(JobModel::IsImageProcessKey)), plist::Kind::Bool);
        QCOMPARE(plist::kindOf(saved.value(JobModel::ScanBtnStatusKey)), plist::Kind::Integer);
        const QVariantMap back = plist::fromData(*plist::toXml(saved))->toMap();
        const auto again = JobModel::initWithJobModelDict(&back);
        QVariantMap twice;
        again->saveJobModel(&twice);
        QVERIFY(plist::equal(twice, saved));
    }

    void missingKeysAndWrongKindsKeepInitialValues_data()
    {
        QTest::addColumn<QVariantMap>("dict");
        QTest::newRow("empty") << QVariantMap();
        // Nothing is converted between kinds here: the text 4 does not become button 4, and the
        // text NO does not turn a flag off. Both flags start as true, so a value taken as false
        // would show.
        QTest::newRow("wrong kinds") << QVariantMap{{JobModel::JobInputModel_DictListKey, QVariantMap()},
                                                    {JobModel::JobOutputModel_DictListKey, QStringLiteral("PDF")},
                                                    {JobModel::IsImageProcessKey, QStringLiteral("NO")},
                                                    {JobModel::IsContinueScanKey, QVariantList()},
                                                    {JobModel::ScanBtnStatusKey, QStringLiteral("4")}};
    }

    void missingKeysAndWrongKindsKeepInitialValues()
    {
        QFETCH(QVariantMap, dict);
        const auto job = JobModel::initWithJobModelDict(&dict);
        QVERIFY(job->jobInputModel_List().isEmpty());
        QVERIFY(job->jobOutputModel_List().isEmpty());
        QVERIFY(job->isImageProcess());
        QVERIFY(job->isContinueScan());
        QCOMPARE(job->scanBtnStatus(), -1);
    }

    // A copy takes over the title, tab type, output index, flags and presets, but starts
    // unselected, with panel size 1, use count 0 and no button. The source is first given values
    // that differ from those resets, or the checks would prove nothing.
    void copyHasNoButtonAndSharesNoPreset()
    {
        const QVariantMap in = jobDict();
        const auto src = JobModel::initWithJobModelDict(&in);
        src->setIsSelected(true);
        src->setPanelSizeType(2);
        src->setJobTabType(2);
        src->setOutputIndex(1);
        const auto copy = std::dynamic_pointer_cast<JobModel>(src->copy());
        QVERIFY(copy);
        QCOMPARE(copy->scanBtnStatus(), -1);
        QVERIFY(!copy->isSelected());
        QCOMPARE(copy->panelSizeType(), 1);
        QCOMPARE(copy->jobTabType(), 2);
        QCOMPARE(copy->outputIndex(), 1);
        QVERIFY(!copy->isImageProcess());
        QVERIFY(!copy->isContinueScan());
        QCOMPARE(copy->job_WholeModel()->title(), QStringLiteral("Letters"));
        QCOMPARE(copy->job_WholeModel()->panelUseCount(), 0);
        QVERIFY(copy->job_WholeModel() != src->job_WholeModel());

        QCOMPARE(copy->jobOutputModel_List().size(), 2);
        QVERIFY(copy->jobOutputModel_List().first() != src->jobOutputModel_List().first());
        // Writing through the copy shows that the presets are cloned, not just held in a new list:
        // the copy's format becomes 3 while the source keeps 0.
        copy->jobOutputModel_List().first()->setFileFormatType(3);
        QCOMPARE(src->jobOutputModel_List().first()->fileFormatType(), 0);
        QVERIFY(copy->jobInputModel_List().first() != src->jobInputModel_List().first());
        copy->jobInputModel_List().first()->setScnStColorType(1);
        QCOMPARE(src->jobInputModel_List().first()->scnStColorType(), 5);
        QCOMPARE(copy->jobOutputModel_List().at(1)->pluginID(), QStringLiteral("Fetra2Mail.plugin"));
    }

    void copyCarriesUserInfo()
    {
        JobModel src;
        QVERIFY(src.copyJobModel()->userInfoList().isEmpty());
        const QVariantList info{QVariantList{plist::intValue(1), QVariantList{plist::intValue(0), plist::intValue(2)}}};
        src.setUserInfoList(info);
        const auto copy = src.copyJobModel();
        QVERIFY(plist::equal(copy->userInfoList(), info));
        // Clearing the source's list after copying must leave the copy's nested lists as they
        // were.
        src.setUserInfoList({});
        QVERIFY(plist::equal(copy->userInfoList(), info));
    }

    // An empty output list is saved as an empty array and a missing button as -1, rather than
    // being left out.
    void savingAnEmptyJobWritesEveryKey()
    {
        JobModel job;
        job.setJobOutputModel_List({});
        job.setIsSelected(true);
        QVariantMap dict;
        job.saveJobModel(&dict);
        for (const QString& key : {JobModel::JobInputModel_DictListKey, JobModel::JobOutputModel_DictListKey,
                                   JobModel::IsImageProcessKey, JobModel::IsContinueScanKey,
                                   JobModel::ScanBtnStatusKey, WholeModel::TitleKey})
            QVERIFY2(dict.contains(key), qPrintable(key));
        QCOMPARE(plist::kindOf(dict.value(JobModel::JobOutputModel_DictListKey)), plist::Kind::Array);
        QVERIFY(dict.value(JobModel::JobOutputModel_DictListKey).toList().isEmpty());
        QCOMPARE(dict.value(JobModel::ScanBtnStatusKey).toLongLong(), -1);
        // A job has no selection key: read back it is unselected.
        QVERIFY(!JobModel::initWithJobModelDict(&dict)->isSelected());
    }

    void listConverters()
    {
        // A dictionary in place of a list gives no jobs, whereas an element of the wrong kind
        // inside a list still gives one at its initial values. Two elements therefore make two
        // jobs, and positions are kept.
        QVERIFY(JobModel::modelListFromDictList(QVariant(jobDict())).isEmpty());
        const auto jobs = JobModel::modelListFromDictList(QVariantList{jobDict(), plist::intValue(1)});
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(jobs.at(0)->scanBtnStatus(), 4);
        QCOMPARE(jobs.at(1)->scanBtnStatus(), -1);
        QCOMPARE(JobModel::dictListFromModelList(jobs).size(), 2);
    }

    void savesIntoAndLoadsFromUserDefaults()
    {
        AppBundleFixture bundle;
        bundle.use();
        const QVariantMap in = jobDict();
        // A null dictionary pointer selects the user defaults, for saving here and for loading
        // below, so the local bundle has to be in use before this call.
        JobModel::initWithJobModelDict(&in)->saveJobModel(nullptr);
        QCOMPARE(plist::kindOf(bundle.defaults().objectForKey(JobModel::JobOutputModel_DictListKey)),
                 plist::Kind::Array);
        const auto read = JobModel::initWithJobModelDict(nullptr);
        QCOMPARE(read->jobOutputModel_List().size(), 2);
        QCOMPARE(read->scanBtnStatus(), 4);
        mBundle.use();
    }

private:
    // Lives as long as the test object, so there is a bundle to return to after a test has used
    // its own.
    AppBundleFixture mBundle;
};

QTEST_MAIN(TestJobModel)
#include "tst_jobmodel.moc"
