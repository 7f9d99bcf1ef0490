/*
 * Exercises the conversion of an older edition's preferences into job dictionaries, from
 * hand-built dictionaries through to the records read back from the result. The helpers at the top
 * build an old preference dictionary with its archived job list, run it through the shared
 * ImportLegacyDataCntlr, and pick the converted input and output parts out of the answer. Most
 * tests put one job at index 2, behind two placeholders, and compare the outcome with a blank job.
 * The import controller and the bundle in use are shared between tests, so a test that changes
 * either has to leave it usable for the next.
 */
#include "AppBundleFixture.h"

#include <Archiver.h>
#include <ImportLegacyDataCntlr.h>
#include <InputModel.h>
#include <JobModel.h>
#include <OutputModel.h>
#include <VynException.h>
#include <WholeModel.h>

#include <QtTest>

namespace {

// The blank job the application's own maker gives: one new input and one new output.
std::optional<QVariantMap> blankJob()
{
    JobModel job;
    // One element in each list is what the helpers below depend on: they take the first input and
    // the first output without looking at the length.
    job.setJobInputModel_List({std::make_shared<InputModel>()});
    job.setJobOutputModel_List({std::make_shared<OutputModel>()});
    QVariantMap dict;
    job.saveJobModel(&dict);
    return dict;
}

// Built anew at each call, so a test can compare with untouched defaults. Calling first() on an
// empty list is not allowed in Qt, hence the need for blankJob() to hold an input.
QVariantMap blankInput() { return blankJob()->value(JobModel::JobInputModel_DictListKey).toList().first().toMap(); }
QVariantMap blankOutput() { return blankJob()->value(JobModel::JobOutputModel_DictListKey).toList().first().toMap(); }

QVariantMap oldJob(const QString& title, const QVariantMap& more = {})
{
    // The title goes in first and the extra keys after it, so an extra entry under the title key
    // would replace the title.
    QVariantMap d{{QStringLiteral("JLMdlJList_TitleKey"), title}};
    for (auto it = more.constBegin(); it != more.constEnd(); ++it)
        d.insert(it.key(), it.value());
    return d;
}

// The old preferences with the job list archived as property-list data under the
// decimal indexes; an invalid element stands for an entry that is not a job.
QVariantMap oldPrefs(const QVariantList& jobsByIndex, bool withFlags = true)
{
    // The keys are text, so the map sorts "10" before "2". The lists used here stay below ten
    // entries, where text order and number order agree.
    QVariantMap list;
    for (int i = 0; i < jobsByIndex.size(); ++i)
        list.insert(QString::number(i), jobsByIndex.at(i).isValid() ? jobsByIndex.at(i) : QVariant(QVariantMap()));
    // The job list is stored in encoded form, not as a nested dictionary; the "not data" row
    // further down shows that a plain dictionary here yields no jobs.
    QVariantMap prefs{{QStringLiteral("MainJobJLMdlKey"), *archiver::encode(list)}};
    // The two flags get opposite values, so a mix-up between them shows in the results.
    if (withFlags) {
        prefs.insert(QStringLiteral("PrefsIsVYNResidingKey"), plist::boolValue(false));
        prefs.insert(QStringLiteral("PrefsIsShowPlugInScanKey"), plist::boolValue(true));
    }
    return prefs;
}

// The converted jobs; a list of one invalid value when there are none, so that the tests'
// look at the first job fails instead of crashing.
QVariantList importedJobs(const QVariantMap& result)
{
    const QVariantList jobs = result.value(ImportLegacyDataCntlr::Imported_JobModel_DictListKey).toList();
    return jobs.isEmpty() ? QVariantList{QVariant()} : jobs;
}

QVariantMap inputOf(const QVariant& job)
{
    // The invalid value that stands for "no jobs" stops here and gives an empty map, so later
    // comparisons fail normally. Without the check, first() would run on an empty list.
    if (plist::kindOf(job) != plist::Kind::Dict)
        return {};
    return job.toMap().value(JobModel::JobInputModel_DictListKey).toList().first().toMap();
}

QVariantMap outputOf(const QVariant& job)
{
    if (plist::kindOf(job) != plist::Kind::Dict)
        return {};
    return job.toMap().value(JobModel::JobOutputModel_DictListKey).toList().first().toMap();
}

// Keys whose values differ from the blank dictionary's.
QStringList changedKeys(const QVariantMap& blank, const QVariantMap& converted)
{
    QStringList keys;
    // Walks the converted side, so a key that is new or has another value is listed, but a blank
    // key missing from the result is not. Map order makes the list sorted by key.
    for (auto it = converted.constBegin(); it != converted.constEnd(); ++it) {
        if (!blank.contains(it.key()) || !plist::equal(blank.value(it.key()), it.value()))
            keys << it.key();
    }
    return keys;
}

// Shortcut for the usual case, with blankJob as the maker of empty jobs. err may be null. Tests
// that need another maker or no dictionary at all call the controller directly.
QVariantMap import(const QVariantMap& prefs, bool* err)
{
    return ImportLegacyDataCntlr::sharedImportLegacyDataCntlr()->importLegacyJobModel(&prefs, blankJob, err);
}

}  // namespace

// Qt Test runs the private slots in the order of declaration, and a slot ending in _data fills the
// table for the test of the same name, which then runs once per row.
class TestImportLegacy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { mBundle.use(); }
    // Tests after sharedInstanceLivesUntilTerminated() fetch the shared object again, so one
    // exists at the end of the run and has to be released here.
    void cleanupTestCase() { ImportLegacyDataCntlr::terminateImportLegacyDataCntlr(); }

    void onlyTheFamiliesWithAnOlderEdition_data()
    {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<bool>("legacy");
        // Covers both neighbours of the accepted pair: 3 and 4 count as legacy, while 0, 1, 2 and
        // 5 do not.
        for (int t = 0; t <= 5; ++t)
            QTest::addRow("device type %d", t) << t << (t == 3 || t == 4);
    }

    void onlyTheFamiliesWithAnOlderEdition()
    {
        QFETCH(int, deviceType);
        QFETCH(bool, legacy);
        QCOMPARE(ImportLegacyDataCntlr::isLegacyDeviceType(deviceType), legacy);
    }

    void sharedInstanceLivesUntilTerminated()
    {
        ImportLegacyDataCntlr* a = ImportLegacyDataCntlr::sharedImportLegacyDataCntlr();
        QVERIFY(a);
        QCOMPARE(ImportLegacyDataCntlr::sharedImportLegacyDataCntlr(), a);
        ImportLegacyDataCntlr::terminateImportLegacyDataCntlr();
        // Asking again after termination has to give a usable object. It is not compared with the
        // old pointer, because a new object may be placed at the same address.
        QVERIFY(ImportLegacyDataCntlr::sharedImportLegacyDataCntlr());
    }

    void convertsTheJobsFromIndexTwoOn()
    {
        // Five titled jobs go in, and the ones at index 0 and 1 are left out although they are
        // complete jobs; three titles come out, in index order.
        const QVariantMap prefs = oldPrefs({oldJob("zero"), oldJob("one"), oldJob("two"), oldJob("three"), oldJob("four")});
        // The flag starts with the opposite of the expected outcome, here and in the other tests
        // that check it, so the check passes only if the import really writes it.
        bool err = true;
        const QVariantMap result = import(prefs, &err);
        QVERIFY(!err);
        QCOMPARE(result.value(ImportLegacyDataCntlr::Imported_IsVYNResidingKey), plist::boolValue(false));
        QCOMPARE(result.value(ImportLegacyDataCntlr::Imported_IsShowPlugInScanKey), plist::boolValue(true));
        QStringList titles;
        for (const QVariant& job : importedJobs(result))
            titles << job.toMap().value(WholeModel::TitleKey).toString();
        QCOMPARE(titles, (QStringList{"two", "three", "four"}));
    }

    void scanSettings_data()
    {
        QTest::addColumn<bool>("fullAuto");
        QTest::addColumn<qint64>("oldColor");
        QTest::addColumn<qint64>("color");
        QTest::addColumn<qint64>("other");  // paper, resolution and side
        QTest::addColumn<qint64>("skew");
        QTest::addColumn<bool>("recChar");
        QTest::addColumn<bool>("driver");
        // Full automatic mode overrides what the old job stored: colour, paper, resolution and
        // side become 0, skew becomes 1, direction detection goes on and the driver setting goes
        // off.
        QTest::newRow("full auto, colour 3") << true << qint64(3) << qint64(0) << qint64(0) << qint64(1) << true << false;
        // In manual mode the colour code is translated, 3 to 5 and 2 to 3 with 1 kept, while the 4
        // stored for paper, resolution and side passes through unchanged.
        QTest::newRow("manual, colour 3 is black and white") << false << qint64(3) << qint64(5) << qint64(4) << qint64(0)
                                                             << false << true;
        QTest::newRow("manual, colour 2 is grey") << false << qint64(2) << qint64(3) << qint64(4) << qint64(0) << false
                                                  << true;
        QTest::newRow("manual, colour 1 unchanged") << false << qint64(1) << qint64(1) << qint64(4) << qint64(0)
                                                    << false << true;
    }

    void scanSettings()
    {
        QFETCH(bool, fullAuto);
        QFETCH(qint64, oldColor);
        QFETCH(qint64, color);
        QFETCH(qint64, other);
        QFETCH(qint64, skew);
        QFETCH(bool, recChar);
        QFETCH(bool, driver);
        // The stored values are picked to differ from what full automatic mode forces: 4 against
        // 0, slope correction off against skew 1, direction off against on, driver on against off.
        // An override that was not applied would therefore show.
        const QVariantMap scan{{"ScnMdlIsFullAutoModeKey", plist::boolValue(fullAuto)},
                               {"ScnMdlScnStColTypeKey", plist::intValue(oldColor)},
                               {"ScnMdlScnStPapSizeTypeKey", plist::intValue(4)},
                               {"ScnMdlScnStResTypeKey", plist::intValue(4)},
                               {"ScnMdlScnStReaderSideTypeKey", plist::intValue(4)},
                               {"ScnMdlIsRevisionSlopeKey", plist::boolValue(false)},
                               {"ScnMdlIsRecCharDirKey", plist::boolValue(false)},
                               {"ScnMdlIsUseDriverSettingKey", plist::boolValue(true)}};
        bool err = true;
        const QVariantMap result =
            import(oldPrefs({{}, {}, oldJob("j", {{"JLMdlJList_ScanSettingMdlKey", scan}})}), &err);
        QVERIFY(!err);
        const QVariantMap in = inputOf(importedJobs(result).first());
        QCOMPARE(in.value("Input_ScnStColorTypeKey").toLongLong(), color);
        QCOMPARE(in.value("Input_ScnStPaperSizeTypeKey").toLongLong(), other);
        QCOMPARE(in.value("Input_ScnStResolutionTypeKey").toLongLong(), other);
        QCOMPARE(in.value("Input_ScnStReaderSideTypeKey").toLongLong(), other);
        QCOMPARE(in.value("Input_ScnStSkewTypeKey").toLongLong(), skew);
        // The old slope setting is a boolean but the new skew type is a number. toLongLong() would
        // turn a boolean into 0 or 1 as well, so the kind needs a check of its own.
        QCOMPARE(plist::kindOf(in.value("Input_ScnStSkewTypeKey")), plist::Kind::Integer);
        QCOMPARE(in.value("Input_IsRecCharDirKey").toBool(), recChar);
        QCOMPARE(in.value("Input_IsUseDriverSettingKey").toBool(), driver);
    }

    void scanKeysAreWrittenOnlyWhenPresent()
    {
        // Full automatic mode is on, but resolution is the one setting stored beside it. The
        // forced values replace settings that are there and do not add absent ones, so a single
        // key differs from the blank input.
        const QVariantMap scan{{"ScnMdlIsFullAutoModeKey", plist::boolValue(true)},
                               {"ScnMdlScnStResTypeKey", plist::intValue(3)}};
        const QVariantMap result = import(oldPrefs({{}, {}, oldJob("j", {{"JLMdlJList_ScanSettingMdlKey", scan}})}), nullptr);
        QCOMPARE(changedKeys(blankInput(), inputOf(importedJobs(result).first())),
                 QStringList{"Input_ScnStResolutionTypeKey"});
    }

    void capabilityValuesTakeTheirFieldsTypes()
    {
        const QByteArray curve(256, '\x07');
        // Integers are cut to the width of their field. 70000 is 65536 + 4464, so 16 bits keep
        // 4464 whether signed or not; -1 in 32 unsigned bits is 0xFFFFFFFF; 0x100000002 keeps its
        // low 32 bits, which is 2.
        const QVariantMap scan{{"ScnCAP_XFERCOUNTKey", plist::intValue(70000)},           // int16
                               {"ScnCAP_AUTOFEEDKey", plist::intValue(70000)},            // uint16
                               {"ScnICAP_XRESOLUTIONKey", plist::realValue(300.25)},      // float
                               {"ScnCCAP_QVIM_GAMMAMETHODKey", plist::intValue(-1)},      // uint32
                               {"ScnCCAP_QVI_DESKEWKey", plist::intValue(0x100000002LL)}, // int32
                               {"ScnCCAP_QVIM_GRAYCURVEKey", curve},                      // data
                               {"ScnCCAP_QVI_SKEWDETECTKey", plist::intValue(1)},
                               {"ScnCCAP_QVI_EDGEEMPHASISKey", QStringLiteral("2")},      // wrong kind
                               {"ScnCCAP_QVIM_REDCURVEKey", plist::intValue(3)}};         // wrong kind
        const QVariantMap result = import(oldPrefs({{}, {}, oldJob("j", {{"JLMdlJList_ScanSettingMdlKey", scan}})}), nullptr);
        const QVariantMap in = inputOf(importedJobs(result).first());
        QCOMPARE(in.value("Input_CAP_XFERCOUNTKey").toLongLong(), 4464);
        QCOMPARE(in.value("Input_CAP_AUTOFEEDKey").toLongLong(), 4464);
        QCOMPARE(plist::kindOf(in.value("Input_ICAP_XRESOLUTIONKey")), plist::Kind::Real);
        QCOMPARE(in.value("Input_ICAP_XRESOLUTIONKey").toDouble(), 300.25);
        QCOMPARE(in.value("Input_CCAP_QVIM_GAMMAMETHODKey").toLongLong(), 0xFFFFFFFFLL);
        QCOMPARE(in.value("Input_CCAP_QVI_DESKEWKey").toLongLong(), 2);
        QCOMPARE(in.value("Input_CCAP_QVIM_GRAYCURVEKey").toByteArray(), curve);
        // CCAP stands twice in this key and must stay so: the record reads the value back under
        // this spelling, as the check on the input below shows.
        QCOMPARE(in.value("Input_CCAP_CCAP_QVI_SKEWDETECTKey").toLongLong(), 1);
        // Nine settings go in and two have the wrong kind, a text for a number and a number for
        // curve data. Those two keep their blank values, which leaves seven changed keys.
        QCOMPARE(changedKeys(blankInput(), in).size(), 7);

        // The converted job reads back into the record with those values.
        const auto job = JobModel::modelListFromDictList(importedJobs(result)).first();
        QCOMPARE(job->jobInputModel_List().size(), 1);
        const auto input = job->jobInputModel_List().first();
        QCOMPARE(input->cap_XFERCOUNT(), qint16(4464));
        QCOMPARE(input->icap_XRESOLUTION(), 300.25f);
        QCOMPARE(input->ccap_QVI_SKEWDETECT(), quint16(1));
        QCOMPARE(*input->ccap_QVIM_GRAYCURVE(), curve);
        // 3 is the value a record has without the import; had the text "2" been converted, this
        // would read 2.
        QCOMPARE(input->ccap_QVI_EDGEEMPHASIS(), 3);
    }

    void outputKinds_data()
    {
        QTest::addColumn<QVariant>("kind");
        QTest::addColumn<QString>("plugin");  // null: no plug-in key written
        // The digit that ends the settings keys is not the kind itself. File is 0 and mail is 1,
        // printer has no settings, so application (kind 3) uses digit 2 and plug-in (kind 4) uses
        // digit 3.
        QTest::addColumn<int>("digit");       // -1: no output settings taken
        QTest::addColumn<bool>("takesFolder");
        QTest::newRow("file") << QVariant(plist::intValue(0)) << QString() << 0 << true;
        // Mail, printer and application each get a fixed plug-in name, even though the test job
        // also carries "Old.plugin"; kind 4 is the one that keeps the job's own identifier.
        QTest::newRow("mail") << QVariant(plist::intValue(1)) << "Fetra2Mail.plugin" << 1 << false;
        QTest::newRow("printer") << QVariant(plist::intValue(2)) << "Fetra2Printer.plugin" << -1 << false;
        QTest::newRow("application") << QVariant(plist::intValue(3)) << "Fetra2App.plugin" << 2 << false;
        QTest::newRow("plug-in") << QVariant(plist::intValue(4)) << "Old.plugin" << 3 << false;
        // A number outside the known kinds is handled as a file, folder included. This differs
        // from a job with no kind at all, which takes over neither plug-in nor output settings.
        QTest::newRow("other value is file") << QVariant(plist::intValue(9)) << QString() << 0 << true;
        QTest::newRow("no kind") << QVariant() << QString() << -1 << false;
    }

    void outputKinds()
    {
        QFETCH(QVariant, kind);
        QFETCH(QString, plugin);
        QFETCH(int, digit);
        QFETCH(bool, takesFolder);
        // Settings under every digit, each telling its digit by its value.
        QVariantMap func;
        // All four digits are filled, so reading under the wrong one gives a wrong value instead
        // of a missing one. For an application job the expected name is "name2" and the start
        // number 102.
        for (int d = 0; d <= 3; ++d) {
            const QString n = QString::number(d);
            func.insert("FncMdlPartFileNameKey" + n, QStringLiteral("name%1").arg(d));
            func.insert("FncMdlFileFormatTypeKey" + n, plist::intValue(d));
            func.insert("FncMdlStartNumKey" + n, plist::intValue(100 + d));
            func.insert("FncMdlIsPDFAKey" + n, plist::boolValue(true));
            func.insert("FncMdlSaveTypeKey" + n, plist::intValue(3));
            func.insert("FncMdlFileSavePathKey" + n, QStringLiteral("/srv/%1").arg(d));
        }
        QVariantMap job{{"JLMdlJList_FuncSettingMdlKey", func}, {"JLMdlJList_PluginIDKey", QStringLiteral("Old.plugin")}};
        // An invalid kind means the key is left out of the job altogether, which is the "no kind"
        // row.
        if (kind.isValid())
            job.insert("JLMdlJList_FunctionTypeKey", kind);
        const QVariantMap out = outputOf(importedJobs(import(oldPrefs({{}, {}, oldJob("j", job)}), nullptr)).first());
        // isNull() tells the rows given QString() from those with a name. For a file the blank
        // identifier has to remain, although the job holds "Old.plugin".
        if (plugin.isNull())
            QCOMPARE(out.value(OutputModel::PluginIDKey), blankOutput().value(OutputModel::PluginIDKey));
        else
            QCOMPARE(out.value(OutputModel::PluginIDKey).toString(), plugin);
        // With no digit to read from, name, start number and PDF/A flag must equal the blank
        // output's, although settings exist under each digit.
        if (digit < 0) {
            QCOMPARE(out.value(OutputModel::FreeFileNameKey), blankOutput().value(OutputModel::FreeFileNameKey));
            QCOMPARE(out.value(OutputModel::StartNumKey), blankOutput().value(OutputModel::StartNumKey));
            QCOMPARE(out.value(OutputModel::IsPDFAKey), blankOutput().value(OutputModel::IsPDFAKey));
        } else {
            QCOMPARE(out.value(OutputModel::FreeFileNameKey).toString(), QStringLiteral("name%1").arg(digit));
            QCOMPARE(out.value(OutputModel::FileFormatTypeKey).toLongLong(), digit);
            QCOMPARE(out.value(OutputModel::StartNumKey).toLongLong(), 100 + digit);
            QCOMPARE(out.value(OutputModel::IsPDFAKey), plist::boolValue(true));
        }
        if (takesFolder) {
            QCOMPARE(out.value(OutputModel::SaveTypeKey).toLongLong(), 3);
            // The path is fixed at digit 0 because the two rows that take a folder, file and the
            // unknown number, both read that digit.
            QCOMPARE(out.value(OutputModel::FileSavePathKey).toString(), QStringLiteral("/srv/0"));
        } else {
            // Save type and folder were stored for the other digits too, so this shows that they
            // are ignored for kinds other than file.
            QCOMPARE(out.value(OutputModel::SaveTypeKey), blankOutput().value(OutputModel::SaveTypeKey));
            QCOMPARE(out.value(OutputModel::FileSavePathKey), blankOutput().value(OutputModel::FileSavePathKey));
        }
    }

    void pluginKindWithoutAnIdentifierWritesNone()
    {
        // Kind 4 takes its identifier from the job, and this job has none. QString treats null and
        // empty text as equal in a comparison.
        const QVariantMap job{{"JLMdlJList_FunctionTypeKey", plist::intValue(4)}};
        const QVariantMap out = outputOf(importedJobs(import(oldPrefs({{}, {}, oldJob("j", job)}), nullptr)).first());
        QCOMPARE(out.value(OutputModel::PluginIDKey).toString(), QString(""));
    }

    void japaneseDateFormOnlyUnderJapanese_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("type");
        // The old job stores date form 3 in each row. It is kept under Japanese and becomes 0
        // under the two other languages.
        QTest::newRow("en") << "en_US" << qint64(0);
        QTest::newRow("fr") << "fr_FR" << qint64(0);
        QTest::newRow("ja") << "ja_JP" << qint64(3);
    }

    void japaneseDateFormOnlyUnderJapanese()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, type);
        // Uses a bundle of its own with Japanese and French entries, put in use before the locale
        // is changed and the import runs.
        AppBundleFixture bundle;
        bundle.setStrings(QStringLiteral("ja"), {});
        bundle.setStrings(QStringLiteral("fr"), {});
        bundle.use();
        LocaleGuard guard(locale);
        const QVariantMap job{{"JLMdlJList_FunctionTypeKey", plist::intValue(0)},
                              {"JLMdlJList_FuncSettingMdlKey", QVariantMap{{"FncMdlDateTimeTypeKey0", plist::intValue(3)}}}};
        const QVariantMap out = outputOf(importedJobs(import(oldPrefs({{}, {}, oldJob("j", job)}), nullptr)).first());
        QCOMPARE(out.value(OutputModel::DateTimeTypeKey).toLongLong(), type);
        // The local bundle is destroyed when this test returns, so the one that lives as long as
        // the test object has to be in use again for the tests that follow.
        mBundle.use();
    }

    void jobKeysAndTitle()
    {
        // The old confirm-output flag comes back under the new image-process key, while the
        // continue-scan flag and the button status keep their meaning. The values are then checked
        // twice, in the dictionary and in the record built from it.
        const QVariantMap job{{"JLMdlJList_IsConfirmOutputKey", plist::boolValue(false)},
                              {"JLMdlJList_IsContinueScanKey", plist::boolValue(false)},
                              {"JLMdlJList_ScanBtnStatusKey", plist::intValue(2)}};
        const QVariantMap converted = importedJobs(import(oldPrefs({{}, {}, oldJob("Receipts", job)}), nullptr)).first().toMap();
        QCOMPARE(converted.value(JobModel::IsImageProcessKey), plist::boolValue(false));
        QCOMPARE(converted.value(JobModel::IsContinueScanKey), plist::boolValue(false));
        QCOMPARE(converted.value(JobModel::ScanBtnStatusKey).toLongLong(), 2);
        QCOMPARE(converted.value(WholeModel::TitleKey).toString(), QStringLiteral("Receipts"));
        const auto model = JobModel::modelListFromDictList(QVariantList{converted}).first();
        QCOMPARE(model->scanBtnStatus(), 2);
        QCOMPARE(model->dispTitle(), QStringLiteral("Receipts"));
        QVERIFY(!model->isImageProcess());
        QCOMPARE(model->jobInputModel_List().size(), 1);
        QCOMPARE(model->jobOutputModel_List().size(), 1);
    }

    void failuresAbandonOneJobOnly()
    {
        // Each faulty entry stands before the good one, so the last job arrives only if the import
        // carries on after a failure.
        const QVariantList jobs{
            {}, {},
            oldJob(""),                                                                   // skipped, no error
            oldJob("bad scan", {{"JLMdlJList_ScanSettingMdlKey", QStringLiteral("x")}}),  // error
            oldJob("bad output", {{"JLMdlJList_FunctionTypeKey", plist::intValue(0)},
                                  {"JLMdlJList_FuncSettingMdlKey", QVariantList()}}),     // error
            QStringLiteral("not a job"),                                                   // error
            oldJob("good"),
        };
        bool err = false;
        const QVariantMap result = import(oldPrefs(jobs), &err);
        // The error flag stays set although a later job succeeds: it reports that some job was
        // lost, not that the result is empty.
        QVERIFY(err);
        // importedJobs() also gives one element when there are no jobs, so the count needs the
        // title check after it to mean anything.
        QCOMPARE(importedJobs(result).size(), 1);
        QCOMPARE(importedJobs(result).first().toMap().value(WholeModel::TitleKey).toString(), QStringLiteral("good"));

        bool err2 = true;
        // Run apart from the real failures, an empty title drops its job without raising the error
        // flag.
        const QVariantMap onlyEmptyTitle = import(oldPrefs({{}, {}, oldJob(""), oldJob("fine")}), &err2);
        QVERIFY(!err2);
        // Reads the list directly, because importedJobs() would report a size of 1 for an empty
        // list as well.
        QCOMPARE(onlyEmptyTitle.value(ImportLegacyDataCntlr::Imported_JobModel_DictListKey).toList().size(), 1);
    }

    void blankJobsThatCannotBeFilledFailTheirJob()
    {
        int calls = 0;
        // Answers by call number: no job for "a", a job with an empty output list for "b", a
        // proper blank for "c". This relies on one call per job. If the placeholders at index 0
        // and 1 asked for a blank too, they would use up the two bad answers and all three jobs
        // would come through.
        auto maker = [&calls]() -> std::optional<QVariantMap> {
            switch (calls++) {
            case 0: return std::nullopt;
            case 1: {
                QVariantMap j = *blankJob();
                j.insert(JobModel::JobOutputModel_DictListKey, QVariantList{});
                return j;
            }
            default: return blankJob();
            }
        };
        const QVariantMap prefs = oldPrefs({{}, {}, oldJob("a"), oldJob("b"), oldJob("c")});
        bool err = false;
        const QVariantMap result =
            ImportLegacyDataCntlr::sharedImportLegacyDataCntlr()->importLegacyJobModel(&prefs, maker, &err);
        QVERIFY(err);
        QCOMPARE(importedJobs(result).size(), 1);
        QCOMPARE(importedJobs(result).first().toMap().value(WholeModel::TitleKey).toString(), QStringLiteral("c"));
    }

    void missingOrUndecodableJobListsGiveNoJobs_data()
    {
        QTest::addColumn<QVariantMap>("prefs");
        // Number of keys expected in the result. The two flags are converted even when the job
        // list cannot be used, hence 2 in most rows.
        QTest::addColumn<int>("keys");
        const QVariantMap flags{{"PrefsIsVYNResidingKey", plist::boolValue(true)},
                                {"PrefsIsShowPlugInScanKey", plist::boolValue(false)}};
        QTest::newRow("no job list") << flags << 2;
        QVariantMap archived = flags;
        // The old edition's own archive format (a typed stream), which is not read here.
        archived.insert("MainJobJLMdlKey", QByteArray("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84", 21));
        QTest::newRow("archive data") << archived << 2;
        QVariantMap notData = flags;
        notData.insert("MainJobJLMdlKey", QVariantMap{{"2", oldJob("x")}});
        QTest::newRow("not data") << notData << 2;
        QVariantMap notDict = flags;
        // This one decodes properly, but to a list where a dictionary keyed by index is needed.
        notDict.insert("MainJobJLMdlKey", *archiver::encode(QVariantList{oldJob("x")}));
        QTest::newRow("archived list") << notDict << 2;
        // A text is not accepted for a boolean flag, and the other flag and the job list are
        // absent, so nothing is left to return.
        QTest::newRow("flags of the wrong kind") << QVariantMap{{"PrefsIsVYNResidingKey", QStringLiteral("YES")}} << 0;
        // Index 0 and 1 are passed over, so two good jobs still amount to none and count as an
        // error.
        QTest::newRow("fewer than three entries") << oldPrefs({oldJob("zero"), oldJob("one")}) << 2;
    }

    void missingOrUndecodableJobListsGiveNoJobs()
    {
        QFETCH(QVariantMap, prefs);
        QFETCH(int, keys);
        bool err = false;
        const QVariantMap result = import(prefs, &err);
        QVERIFY(err);
        QCOMPARE(result.size(), keys);
        // With no jobs the key is left out entirely; a caller can test for its presence and need
        // not expect an empty list.
        QVERIFY(!result.contains(ImportLegacyDataCntlr::Imported_JobModel_DictListKey));
    }

    void noDictionaryGivesAnEmptyResult()
    {
        bool err = false;
        // Called directly because import() takes a reference and so cannot pass a null dictionary.
        const QVariantMap result =
            ImportLegacyDataCntlr::sharedImportLegacyDataCntlr()->importLegacyJobModel(nullptr, blankJob, &err);
        QVERIFY(err);
        QVERIFY(result.isEmpty());
        // Without an error flag to set the import still answers.
        QVERIFY(ImportLegacyDataCntlr::sharedImportLegacyDataCntlr()->importLegacyJobModel(nullptr, blankJob, nullptr).isEmpty());
    }

    void setObjectRefusesMissingParts()
    {
        QVariantMap d;
        // Despite the name, the key need not exist beforehand: d is empty here and holds k = 1
        // afterwards.
        ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(&d, plist::intValue(1), QStringLiteral("k"));
        QCOMPARE(d.value("k").toLongLong(), 1);
        // True only for a VynException with an empty name. A call that throws nothing gives false,
        // and an exception of another type is not caught here.
        auto throwsEmptyName = [](const std::function<void()>& f) {
            try {
                f();
            } catch (const VynException& e) {
                return e.name().isEmpty();
            }
            return false;
        };
        // The three refusals in turn: no dictionary, an invalid value, an empty key. Each call has
        // one bad argument and two good ones, so the exception can be traced to it.
        QVERIFY(throwsEmptyName([] { ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(nullptr, plist::intValue(1), "k"); }));
        QVERIFY(throwsEmptyName([&d] { ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(&d, QVariant(), "k"); }));
        QVERIFY(throwsEmptyName([&d] { ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(&d, plist::intValue(1), ""); }));
    }

private:
    // A member, so that it outlives the single tests and can be put back in use after one of them
    // has switched bundles.
    AppBundleFixture mBundle;
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp, where no
// header exists for moc to process.
QTEST_MAIN(TestImportLegacy)
#include "tst_importlegacy.moc"
