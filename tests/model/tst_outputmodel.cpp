/*
 * Checks an output preset from creation through loading, saving and copying. The tests rest on one
 * table of number and flag keys, from which both a full dictionary and one of wrong kinds are
 * built, so a key added there is covered in both. Whole presets are compared by saving them and
 * comparing the dictionaries, which catches a difference in any saved setting. Some initial values
 * depend on the app language and the badge images on the bundle, so tests that need other
 * surroundings switch bundles and then return to the shared one.
 */
#include "AppBundleFixture.h"

#include <OutputModel.h>
#include <QV_Func.h>
#include <WholeModel.h>

#include <QtTest>

namespace {

// Every number key of the dictionary form with a value that is not its initial one.
struct NumberKey {
    // A reference, not a copy, so it has to name a string that outlives the table; the entries use
    // the model's key constants.
    const QString& key;
    // Selects the property-list kind: a flag is written as a boolean, with value 0 as false, and
    // the rest as integers.
    bool isFlag;
    qint64 value;
};

const QList<NumberKey>& numberKeys()
{
    // Flags are the opposite of a new preset's: OCR starts on and is 0 here, IsPDFA starts off and
    // is 1. MultiPageNum_TIFF is negative to show that the sign survives. The table is built on
    // the first call and then shared.
    static const QList<NumberKey> keys = {
        {OutputModel::IsUseFNSettingKey, true, 0},       {OutputModel::IsAddDateTimeKey, true, 0},
        {OutputModel::DateTimeTypeKey, false, 3},        {OutputModel::IsAddNumberKey, true, 1},
        {OutputModel::DigitTypeKey, false, 5},           {OutputModel::StartNumKey, false, 12345},
        {OutputModel::FileFormatTypeKey, false, 2},      {OutputModel::FileOp_MultiType_PDFKey, false, 1},
        {OutputModel::MultiPageNum_PDFKey, false, 7},    {OutputModel::IsPDFAKey, true, 1},
        {OutputModel::FileOp_CompTypeKey, false, 1},     {OutputModel::CompRate_PDFKey, false, 4},
        {OutputModel::IsAddOCRKey, true, 0},             {OutputModel::FileOp_OCRLangTypeKey, false, 12},
        {OutputModel::FileOp_MultiType_TIFFKey, false, 1}, {OutputModel::MultiPageNum_TIFFKey, false, -3},
        {OutputModel::CompRate_JPEGKey, false, 1},       {OutputModel::SaveTypeKey, false, 3},
    };
    return keys;
}

// Adds ten keys for the selection, texts and title part to the 18 from the table, 28 in all. The
// title keys lie at the same level as the preset's own.
QVariantMap fullDict()
{
    QVariantMap d{{OutputModel::IsSelectedKey, plist::boolValue(true)},
                  {OutputModel::PluginIDKey, QStringLiteral("Fetra2Mail.plugin")},
                  {OutputModel::PluginGUIDKey, QStringLiteral("9F3C-11")},
                  {OutputModel::FreeFileNameKey, QStringLiteral("Invoice")},
                  {OutputModel::FileSavePathKey, QStringLiteral("/srv/scans")},
                  {WholeModel::TitleKey, QStringLiteral("Mail it")},
                  {WholeModel::IconPathKey, QStringLiteral("icn_PDF.icns")},
                  {WholeModel::AlternateIconPathKey, QStringLiteral("/x/y.png")},
                  {WholeModel::UseAlternateIconKey, plist::boolValue(true)},
                  {WholeModel::PanelUseCountKey, plist::intValue(7)}};
    for (const NumberKey& k : numberKeys())
        d.insert(k.key, k.isFlag ? plist::boolValue(k.value != 0) : plist::intValue(k.value));
    return d;
}

}  // namespace

class TestOutputModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        mBundle.use();
    }

    // Date type 1 and OCR language 2 are the English row of languageDefaults, so these two checks
    // hold only while the shared bundle and locale lead to those codes.
    void newPresetHasInitialValues()
    {
        OutputModel out;
        QVERIFY(!out.isSelected());
        QCOMPARE(out.panelSizeType(), 1);
        QVERIFY(out.output_WholeModel());
        QVERIFY(out.wholeModel() == out.output_WholeModel());
        QCOMPARE(out.pluginID(), QString(""));
        // A null string equals an empty one when compared, so nullness needs a check of its own.
        QVERIFY(!out.pluginID().isNull());
        QCOMPARE(out.pluginGUID(), QString(""));
        QCOMPARE(out.freeFileName(), QString(""));
        QVERIFY(out.isUseFNSetting());
        QVERIFY(out.isAddDateTime());
        QCOMPARE(out.dateTimeType(), 1);  // English
        QVERIFY(!out.isAddNumber());
        QCOMPARE(out.digitType(), 2);
        QCOMPARE(out.startNum(), 1);
        QCOMPARE(out.fileFormatType(), 0);
        QCOMPARE(out.fileOp_MultiType_PDF(), 0);
        QCOMPARE(out.multiPageNum_PDF(), 1);
        QVERIFY(!out.isPDFA());
        QCOMPARE(out.fileOp_CompType(), 0);
        QCOMPARE(out.compRate_PDF(), 3);
        QVERIFY(out.isAddOCR());
        QCOMPARE(out.fileOp_OCRLangType(), 2);
        QCOMPARE(out.fileOp_MultiType_TIFF(), 0);
        QCOMPARE(out.multiPageNum_TIFF(), 1);
        QCOMPARE(out.compRate_JPEG(), 3);
        QCOMPARE(out.saveType(), 0);
        QCOMPARE(out.fileSavePath(), QV_Func::defaultDesktopPath());
        QVERIFY(!out.fileSavePath().isEmpty());
        QVERIFY(out.tmpEditingPluginInfoList().isEmpty());
        QVERIFY(out.tmpDirForSendPlugin().isNull());
        QVERIFY(out.writeFilePathArray().isEmpty());
    }

    void languageDefaults_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("lproj");
        QTest::addColumn<int>("dateTime");
        QTest::addColumn<int>("ocr");
        // The last two columns are the expected date type and OCR language codes. They vary
        // independently: French and German share date type 2 but have OCR codes 4 and 5.
        QTest::newRow("ja") << "ja_JP" << "ja" << 3 << 0;
        QTest::newRow("en") << "en_US" << "en" << 1 << 2;
        QTest::newRow("ko") << "ko_KR" << "ko" << 0 << 2;
        QTest::newRow("fr") << "fr_FR" << "fr" << 2 << 4;
        QTest::newRow("de") << "de_DE" << "de" << 2 << 5;
        QTest::newRow("tr") << "tr_TR" << "tr" << 2 << 12;
        QTest::newRow("sv, in neither table") << "sv_SE" << "sv" << 2 << 2;
    }

    void languageDefaults()
    {
        QFETCH(QString, locale);
        QFETCH(QString, lproj);
        QFETCH(int, dateTime);
        QFETCH(int, ocr);
        AppBundleFixture bundle;
        // The bundle gets strings for the language and the locale is set to match before the model
        // is built, because the initial codes depend on the language in force.
        bundle.setStrings(lproj, {});
        bundle.use();
        LocaleGuard guard(locale);
        OutputModel out;
        QCOMPARE(out.dateTimeType(), dateTime);
        QCOMPARE(out.fileOp_OCRLangType(), ocr);
        mBundle.use();
    }

    void roundTripsEveryKeyWithItsKind()
    {
        QVariantMap in = fullDict();
        const auto out = OutputModel::initWithOutputModelDict(&in);
        QVERIFY(out->isSelected());
        QCOMPARE(out->pluginID(), QStringLiteral("Fetra2Mail.plugin"));
        QCOMPARE(out->pluginGUID(), QStringLiteral("9F3C-11"));
        QCOMPARE(out->freeFileName(), QStringLiteral("Invoice"));
        QCOMPARE(out->fileSavePath(), QStringLiteral("/srv/scans"));
        QCOMPARE(out->startNum(), 12345);
        QCOMPARE(out->multiPageNum_TIFF(), -3);
        QCOMPARE(out->output_WholeModel()->title(), QStringLiteral("Mail it"));
        QCOMPARE(out->output_WholeModel()->panelUseCount(), 7);

        // Through the property-list bytes the settings are stored as.
        QVariantMap saved;
        out->saveOutputModel(&saved);
        const QVariantMap back = plist::fromData(*plist::toXml(saved))->toMap();
        // Ten keys from fullDict itself and 18 from the table; this number has to grow with
        // either.
        QCOMPARE(back.size(), 28);
        // Equal key sets rule out a key lost on saving as well as an extra one, so the loop only
        // has to walk the input.
        QCOMPARE(QSet<QString>(back.keyBegin(), back.keyEnd()), QSet<QString>(in.keyBegin(), in.keyEnd()));
        for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
            // Kind and value are checked apart, so a flag that came back as a number is reported
            // with its key.
            QVERIFY2(plist::kindOf(back.value(it.key())) == plist::kindOf(it.value()), qPrintable(it.key()));
            QVERIFY2(plist::equal(back.value(it.key()), it.value()), qPrintable(it.key()));
        }
    }

    void missingKeysAndWrongKindsKeepInitialValues_data()
    {
        QTest::addColumn<QVariantMap>("dict");
        QTest::newRow("empty") << QVariantMap();
        QVariantMap wrong;
        // The text 5 would pass for a number if strings were converted; it has to be ignored for
        // flags and numbers alike.
        for (const NumberKey& k : numberKeys())
            wrong.insert(k.key, QStringLiteral("5"));
        wrong.insert(OutputModel::IsSelectedKey, QVariantList());
        wrong.insert(OutputModel::PluginIDKey, plist::intValue(3));
        wrong.insert(OutputModel::PluginGUIDKey, plist::boolValue(true));
        wrong.insert(OutputModel::FreeFileNameKey, QVariantMap());
        wrong.insert(OutputModel::FileSavePathKey, QByteArray("/srv"));
        QTest::newRow("wrong kinds") << wrong;
    }

    // Compares the loaded preset with a new one through their saved forms, so a single check
    // covers all the saved settings.
    void missingKeysAndWrongKindsKeepInitialValues()
    {
        QFETCH(QVariantMap, dict);
        const auto read = OutputModel::initWithOutputModelDict(&dict);
        QVariantMap a, b;
        read->saveOutputModel(&a);
        OutputModel().saveOutputModel(&b);
        QCOMPARE(a, b);
    }

    // Setting an empty folder leaves it null, saving then omits the key, and loading without the
    // key brings the desktop folder back. A missing folder thus does not survive a save and load,
    // though it does survive a copy.
    void emptyCustomFolderIsNotSavedAndReadsBackAsDesktop()
    {
        OutputModel out;
        out.setFileSavePath(QStringLiteral(""));
        QVERIFY(out.fileSavePath().isNull());
        QVariantMap dict;
        out.saveOutputModel(&dict);
        QVERIFY(!dict.contains(OutputModel::FileSavePathKey));
        QCOMPARE(OutputModel::initWithOutputModelDict(&dict)->fileSavePath(), QV_Func::defaultDesktopPath());
    }

    // With a home of /home/u, ~/Scans reads as /home/u/Scans. The getter, the saved dictionary and
    // both ways of copying must give this expanded form.
    void tildeFolderIsExpandedWhereverItIsRead()
    {
        OutputModel out;
        out.setFileSavePath(QStringLiteral("~/Scans"));
        const QString expanded = QDir::homePath() + QStringLiteral("/Scans");
        QCOMPARE(out.fileSavePath(), expanded);
        QVariantMap dict;
        out.saveOutputModel(&dict);
        QCOMPARE(dict.value(OutputModel::FileSavePathKey).toString(), expanded);
        const auto copy = out.copyOutputModel();
        QCOMPARE(copy->fileSavePath(), expanded);
        OutputModel dst;
        OutputModel::copydataOutputModel(&out, &dst);
        QCOMPARE(dst.fileSavePath(), expanded);
        // Only a leading tilde means the home folder.
        out.setFileSavePath(QStringLiteral("/srv/~/x"));
        QCOMPARE(out.fileSavePath(), QStringLiteral("/srv/~/x"));
    }

    void copyFollowsTheCopyRules()
    {
        QVariantMap in = fullDict();
        const auto src = OutputModel::initWithOutputModelDict(&in);
        // These fields have no key in the dictionary, so they are set by hand to values that a
        // copy must not take over.
        src->setPanelSizeType(2);
        src->setDispImage(QImage(4, 4, QImage::Format_RGB32));
        src->setWriteFilePathArray({QStringLiteral("/tmp/a.pdf")});
        src->setTmpDirForSendPlugin(QStringLiteral("/tmp/x"));
        src->setTmpEditingPluginInfoList({QVariantMap{{QStringLiteral("-1"), QVariantMap()}}});

        const auto copy = std::dynamic_pointer_cast<OutputModel>(src->copy());
        QVERIFY(copy);
        QVERIFY(copy != src);
        QVERIFY(!copy->isSelected());
        QCOMPARE(copy->panelSizeType(), 1);
        QVERIFY(copy->dispImage().isNull());
        QCOMPARE(copy->pluginID(), src->pluginID());
        QCOMPARE(copy->pluginGUID(), src->pluginGUID());
        // The title part is a separate object with the same title, but its use count starts again
        // at 0 instead of 7.
        QVERIFY(copy->output_WholeModel() != src->output_WholeModel());
        QCOMPARE(copy->output_WholeModel()->title(), QStringLiteral("Mail it"));
        QCOMPARE(copy->output_WholeModel()->panelUseCount(), 0);
        QVERIFY(copy->writeFilePathArray().isEmpty());
        QVERIFY(copy->tmpDirForSendPlugin().isNull());
        QVERIFY(copy->tmpEditingPluginInfoList().isEmpty());

        // Every saved setting but the selection and the use count is the source's.
        QVariantMap a, b;
        src->saveOutputModel(&a);
        copy->saveOutputModel(&b);
        // These two keys are meant to differ, true against false and 7 against 0; with them gone,
        // the rest has to match exactly.
        a.remove(OutputModel::IsSelectedKey);
        b.remove(OutputModel::IsSelectedKey);
        a.remove(WholeModel::PanelUseCountKey);
        b.remove(WholeModel::PanelUseCountKey);
        QCOMPARE(a, b);

        // The copy is independent.
        copy->setFileFormatType(3);
        QCOMPARE(src->fileFormatType(), 2);
    }

    // A new preset starts with the desktop folder, so a copy that skipped a null folder would end
    // up with the desktop instead of none.
    void copyOfPresetWithoutFolderHasNone()
    {
        OutputModel src;
        src.setFileSavePath(QString());
        QVERIFY(src.copyOutputModel()->fileSavePath().isNull());
    }

    // Unlike copyOutputModel, this copies settings into a preset that already exists and leaves
    // its title part, selection, panel size and written file paths alone.
    void settingsCopyKeepsTheDestinationsOwnFields()
    {
        QVariantMap in = fullDict();
        const auto src = OutputModel::initWithOutputModelDict(&in);
        OutputModel dst;
        dst.output_WholeModel()->setTitle(QStringLiteral("Mine"));
        // 0 is neither the initial panel size nor the source's, which is 1, so finding it
        // afterwards means it was kept.
        dst.setPanelSizeType(0);
        dst.setWriteFilePathArray({QStringLiteral("/tmp/w")});
        OutputModel::copydataOutputModel(src.get(), &dst);
        QCOMPARE(dst.output_WholeModel()->title(), QStringLiteral("Mine"));
        QVERIFY(!dst.isSelected());
        QCOMPARE(dst.panelSizeType(), 0);
        QCOMPARE(dst.writeFilePathArray(), QStringList{QStringLiteral("/tmp/w")});
        QCOMPARE(dst.pluginID(), src->pluginID());
        QCOMPARE(dst.freeFileName(), QStringLiteral("Invoice"));
        QCOMPARE(dst.fileFormatType(), 2);
        QCOMPARE(dst.startNum(), 12345);
        QCOMPARE(dst.fileSavePath(), QStringLiteral("/srv/scans"));

        // A missing side changes nothing.
        OutputModel untouched;
        QVariantMap before, after;
        untouched.saveOutputModel(&before);
        // With either pointer null the call does nothing; the saved forms before and after show it
        // for the destination.
        OutputModel::copydataOutputModel(nullptr, &untouched);
        OutputModel::copydataOutputModel(src.get(), nullptr);
        untouched.saveOutputModel(&after);
        QCOMPARE(after, before);
    }

    void listConverters()
    {
        // A dictionary that is not inside a list gives no presets.
        QCOMPARE(OutputModel::modelListFromDictList(QVariant(fullDict())).size(), 0);
        QCOMPARE(OutputModel::modelListFromDictList(QVariant()).size(), 0);
        // An element that cannot look up keys gives a preset at its initial values.
        const auto one = OutputModel::modelListFromDictList(QVariantList{QStringLiteral("x")});
        QCOMPARE(one.size(), 1);
        QVariantMap a, b;
        one.first()->saveOutputModel(&a);
        OutputModel().saveOutputModel(&b);
        QCOMPARE(a, b);

        QVariantMap second{{OutputModel::FileFormatTypeKey, plist::intValue(1)}};
        // One key is enough for a preset, and the order is kept: format 2 from the full dictionary
        // first, then 1.
        const auto two = OutputModel::modelListFromDictList(QVariantList{fullDict(), second});
        QCOMPARE(two.size(), 2);
        QCOMPARE(two.at(0)->fileFormatType(), 2);
        QCOMPARE(two.at(1)->fileFormatType(), 1);
        const QVariantList dicts = OutputModel::dictListFromModelList(two);
        QCOMPARE(dicts.size(), 2);
        QCOMPARE(dicts.at(1).toMap().value(OutputModel::FileFormatTypeKey).toLongLong(), 1);
        QVERIFY(OutputModel::dictListFromModelList({}).isEmpty());
    }

    void savesIntoAndLoadsFromUserDefaults()
    {
        AppBundleFixture bundle;
        bundle.use();
        OutputModel out;
        out.setFileFormatType(3);
        out.output_WholeModel()->setTitle(QStringLiteral("PNG"));
        // A null pointer sends the save to the user defaults of the bundle in use, where preset
        // and title keys share one level.
        out.saveOutputModel(nullptr);
        QCOMPARE(bundle.defaults().objectForKey(OutputModel::FileFormatTypeKey).toLongLong(), 3);
        QCOMPARE(bundle.defaults().objectForKey(WholeModel::TitleKey).toString(), QStringLiteral("PNG"));
        const auto read = OutputModel::initWithOutputModelDict(nullptr);
        QCOMPARE(read->fileFormatType(), 3);
        QCOMPARE(read->output_WholeModel()->title(), QStringLiteral("PNG"));
        mBundle.use();
    }

    void fileFormatLabelsAndBadges_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("hasImage");
        QTest::newRow("PDF") << 0 << "PDF" << true;
        QTest::newRow("TIFF") << 1 << "TIFF" << true;
        QTest::newRow("JPEG") << 2 << "JPEG" << true;
        QTest::newRow("PNG") << 3 << "PNG" << true;
        // Codes such as 7 and -1 give an empty label and no image rather than falling back to PDF.
        QTest::newRow("7") << 7 << "" << false;
        QTest::newRow("-1") << -1 << "" << false;
    }

    void fileFormatLabelsAndBadges()
    {
        QFETCH(int, format);
        QFETCH(QString, label);
        QFETCH(bool, hasImage);
        // The badge images come from the main bundle, so it is pointed at VYN_TEST_BUNDLE for this
        // test, and the shared bundle is put back at the end.
        Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
        OutputModel out;
        out.setFileFormatType(format);
        QCOMPARE(out.dispFileFormatType(), label);
        QCOMPARE(!out.dispFileFormatImage().isNull(), hasImage);
        mBundle.use();
    }

    // An empty name, as in a new preset, and a null one both count as invalid. The test sets
    // nothing but the name, so having one is enough.
    void isValidPluginNeedsAName()
    {
        OutputModel out;
        QVERIFY(!out.isValidPlugin());
        out.setPluginID(QString());
        QVERIFY(!out.isValidPlugin());
        out.setPluginID(QStringLiteral("Fetra2Mail.plugin"));
        QVERIFY(out.isValidPlugin());
    }

    void codesOutsideTheirSetsBuildTextAsTheInitialValue()
    {
        QCOMPARE(OutputModel::validDigitType(9), 2);
        QCOMPARE(OutputModel::validDigitType(-1), 2);
        QCOMPARE(OutputModel::validDigitType(5), 5);
        QCOMPARE(OutputModel::validDateTimeType(3), 3);
        // 40 falls back to the language-dependent default, which is why the expected value is
        // asked for and not written as a number.
        QCOMPARE(OutputModel::validDateTimeType(40), OutputModel::defaultDateTimeType());
        QCOMPARE(OutputModel::pdfImageQuality(1), 100);
        QCOMPARE(OutputModel::pdfImageQuality(0), 1);
        QCOMPARE(OutputModel::jpegCompressionFactor(2), 0.8f);
        QCOMPARE(OutputModel::jpegCompressionFactor(9), 0.2f);
        // Save type 3 has no label key and gives an empty string; 4 does have one.
        QCOMPARE(OutputModel::saveTypeLabelKey(3), QString());
        QCOMPARE(OutputModel::saveTypeLabelKey(4), QStringLiteral("FileSave_Action"));
        QCOMPARE(OutputModel::multiLabelKey(5), QStringLiteral("Multi_PartPage"));
    }

private:
    AppBundleFixture mBundle;
};

QTEST_MAIN(TestOutputModel)
#include "tst_outputmodel.moc"
