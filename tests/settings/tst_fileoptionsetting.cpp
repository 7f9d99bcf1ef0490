/*
 * Drives the shared file option dialog through its own widgets and checks what reaches the
 * OutputModel behind it. A test builds a preset, opens the dialog on it, clicks or types into
 * controls found by tag, and then reads the model back, either field by field or as a saved map.
 * The rule under test throughout is that edits stay in the panels until an accepting button or key
 * is used. PDF and TIFF share one panel, while the compression level panel serves JPEG on its own
 * and PDF as a second step. The controller is a singleton, so it is terminated after each test,
 * before its parent window goes.
 */
#include "DialogDriver.h"

#include <FileOptionSettingCntlr.h>
#include <FileOptionStepper.h>
#include <PDFOCRLangPopUpButton.h>
#include <QV_FTextField.h>
#include <QvSlider.h>

#include <QCheckBox>
#include <QRadioButton>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace dialogdriver;

namespace {

// Fields other than the format keep the OutputModel defaults, and some tests lean on them:
// frameCloseAndKeys() expects JPEG level 3 and PDF/A off without setting either.
OutputModelPtr preset(qint32 format)
{
    auto o = std::make_shared<OutputModel>();
    o->setFileFormatType(format);
    return o;
}

// A snapshot through the model's own save routine, so a comparison covers whatever the model
// stores and also catches a write to a field the test does not name.
QVariantMap saved(const OutputModelPtr& model)
{
    QVariantMap dict;
    model->saveOutputModel(&dict);
    return dict;
}

// The keys whose values differ between two saved presets.
QStringList changedKeys(const QVariantMap& a, const QVariantMap& b)
{
    QStringList keys;
    // Walks the keys of b only, so a key present in a but missing from b is not reported. A key
    // new in b is compared with the invalid QVariant that a.value() returns for it.
    for (auto it = b.begin(); it != b.end(); ++it)
        if (a.value(it.key()) != it.value())
            keys << it.key();
    return keys;
}

}  // namespace

// Qt Test runs init() and cleanup() around each data row, so every row gets a new parent window
// and follows a terminated controller. A test about state left over from an earlier opening
// therefore has to open the dialog twice itself.
class tst_FileOptionSetting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formatChoosesPanel_data();
    void formatChoosesPanel();
    void tiffShortFormWritesOnlyTiff();
    void pageCount_data();
    void pageCount();
    void allPagesKeepsCount();
    void pdfaAndOcrLanguage_data();
    void pdfaAndOcrLanguage();
    void openingDoesNotHangOnLastOcrState();
    void pdfLevelPendingUntilPdfOK();
    void jpegLevel_data();
    void jpegLevel();
    void codesNotOfferedShowDefaultItem();
    void frameCloseAndKeys_data();
    void frameCloseAndKeys();

private:
    // Looked up on each call instead of being stored, because cleanup() terminates the controller
    // and a kept pointer would not outlast the test.
    FileOptionSettingCntlr* cntlr() const { return FileOptionSettingCntlr::sharedFileOptionSettingCntlr(); }
    QvWindow* pdfPanel() const { return cntlr()->pdfTiffSettingPanel(); }
    QvWindow* compPanel() const { return cntlr()->compSettingPanel(); }
    template <typename T>
    T* pdf(int tag) const { return tagged<T>(pdfPanel(), tag); }
    QV_FTextField* countField() const { return pdf<QV_FTextField>(FileOptionSettingCntlr::PageCountFieldTag); }
    PDFOCRLangPopUpButton* ocrPopUp() const { return pdf<PDFOCRLangPopUpButton>(FileOptionSettingCntlr::OCRLangPopUpTag); }
    QvSlider* slider() const { return tagged<QvSlider>(compPanel(), FileOptionSettingCntlr::CompSliderTag); }
    // Returns while the panel is still up, in spite of the "modal" in the called name; the tests
    // click and type after it and then check the result.
    void open(const OutputModelPtr& model) { cntlr()->runModalFileOptionSetting(mParent.get(), model); }
    void clickPdf(int tag) { pdf<QAbstractButton>(tag)->click(); }
    void clickComp(int tag) { tagged<QAbstractButton>(compPanel(), tag)->click(); }

    // Owned here and passed to the controller as a raw pointer, so it has to outlive the dialog
    // opened on it.
    std::unique_ptr<QvWindow> mParent;
};

void tst_FileOptionSetting::initTestCase()
{
    quietOffscreenPlatform();
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
}

void tst_FileOptionSetting::init()
{
    mParent.reset(makeParentWindow());
}

void tst_FileOptionSetting::cleanup()
{
    // The controller goes first, while the parent window it was opened on still exists.
    cntlr()->terminateFileOptionSettingCntlr();
    mParent.reset();
}

void tst_FileOptionSetting::formatChoosesPanel_data()
{
    QTest::addColumn<qint32>("format");
    QTest::addColumn<bool>("pdfTiffShown");
    QTest::addColumn<bool>("compShown");
    QTest::addColumn<bool>("pdfPartShown");
    QTest::addColumn<QString>("titleKey");
    QTest::newRow("PDF") << qint32(OutputModel::FileFormat_PDF) << true << false << true << "PDF_WindowTitle";
    QTest::newRow("TIFF") << qint32(OutputModel::FileFormat_TIFF) << true << false << false << "TIFF_WindowTitle";
    QTest::newRow("JPEG") << qint32(OutputModel::FileFormat_JPEG) << false << true << false << "JPEG_WindowTitle";
    // PNG and the unknown code 9 have no options: neither panel may open, and the controller must
    // not hold on to the model.
    QTest::newRow("PNG") << qint32(OutputModel::FileFormat_PNG) << false << false << false << "";
    QTest::newRow("unknown") << qint32(9) << false << false << false << "";
}

void tst_FileOptionSetting::formatChoosesPanel()
{
    QFETCH(qint32, format);
    QFETCH(bool, pdfTiffShown);
    QFETCH(bool, compShown);
    QFETCH(bool, pdfPartShown);
    QFETCH(QString, titleKey);
    // Read before open(), because opening for TIFF shrinks the same panel and the full height
    // could not be measured afterwards.
    const int fullHeight = pdfPanel()->height();
    const OutputModelPtr model = preset(format);
    open(model);
    QCOMPARE(pdfPanel()->isVisible(), pdfTiffShown);
    QCOMPARE(compPanel()->isVisible(), compShown);
    // Compares shared pointers, so the controller must hold this very model and not an equal copy.
    // It is null when no panel opened.
    QCOMPARE(cntlr()->tmpFileOptionOutputModel(), (pdfTiffShown || compShown) ? model : OutputModelPtr());
    if (!titleKey.isEmpty())
        QCOMPARE((pdfTiffShown ? pdfPanel() : compPanel())->windowTitle(), VynLocalizedString(titleKey));
    if (!pdfTiffShown)
        return;
    // Relies on the tags from PDFACheckTag to OCRLangPopUpTag being consecutive and all belonging
    // to the PDF part. A tag added inside that range is checked here too, and must exist, since
    // the lookup result is dereferenced.
    for (int tag = FileOptionSettingCntlr::PDFACheckTag; tag <= FileOptionSettingCntlr::OCRLangPopUpTag; ++tag)
        QCOMPARE(pdf<QWidget>(tag)->isVisible(), pdfPartShown);
    // The short form is shorter by the PDF part, with the same width.
    QVERIFY(pdfPartShown ? pdfPanel()->height() == fullHeight : pdfPanel()->height() < fullHeight - 60);
    // Guards against a shortened panel that cuts off its own OK button.
    QVERIFY(pdf<QWidget>(FileOptionSettingCntlr::PdfTiffOKTag)->geometry().bottom() < pdfPanel()->height());
}

void tst_FileOptionSetting::tiffShortFormWritesOnlyTiff()
{
    const OutputModelPtr model = preset(OutputModel::FileFormat_TIFF);
    model->setMultiPageNum_TIFF(3);
    const QVariantMap before = saved(model);
    open(model);
    QCOMPARE(countField()->text(), QStringLiteral("3"));
    // The PDF/A box is hidden in the TIFF form but can still be ticked from code. OK must ignore
    // it, which the last check confirms.
    pdf<QCheckBox>(FileOptionSettingCntlr::PDFACheckTag)->setChecked(true);
    // With the text selected, the first key replaces the stored 3; otherwise the new digits would
    // join it.
    countField()->selectAll();
    QTest::keyClicks(countField(), QStringLiteral("25"));
    clickPdf(FileOptionSettingCntlr::PdfTiffOKTag);
    QTRY_VERIFY(!pdfPanel()->isVisible());
    QCOMPARE(model->fileOp_MultiType_TIFF(), 1);
    QCOMPARE(model->multiPageNum_TIFF(), 25);
    QStringList changed = changedKeys(before, saved(model));
    changed.sort();
    // The two keys are the page range type, now 1, and the TIFF page count, 3 to 25. A third would
    // mean that a PDF field was written from the TIFF form.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(model->isPDFA(), false);
}

void tst_FileOptionSetting::pageCount_data()
{
    QTest::addColumn<QString>("typed");  // over the selected count; "" empties; "+" and "-" step
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stepperValue");
    QTest::newRow("zero is one") << "0" << "1" << 1;
    QTest::newRow("emptied is one") << "" << "1" << 1;
    QTest::newRow("no fifth digit") << "12345" << "1234" << 1234;
    QTest::newRow("digits only") << "4x2" << "42" << 42;
    // The field corrects while typing, not at the end: "0" turns into "1" at once, and the "7" is
    // then added behind it, giving 17.
    QTest::newRow("a zero is one at once") << "07" << "17" << 17;
    QTest::newRow("stepping up") << "9+" << "10" << 10;
    QTest::newRow("not past the top") << "9999+" << "9999" << 9999;
    QTest::newRow("not under one") << "1-" << "1" << 1;
}

void tst_FileOptionSetting::pageCount()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, stepperValue);
    const OutputModelPtr model = preset(OutputModel::FileFormat_PDF);
    // The preset starts on "all pages" with a stored count of 5. Each row then edits the count,
    // which alone must move the radio selection to row 1.
    model->setMultiPageNum_PDF(5);
    open(model);
    QVERIFY(pdf<QRadioButton>(FileOptionSettingCntlr::AllPageRadioTag)->isChecked());
    auto* stepper = pdf<FileOptionStepper>(FileOptionSettingCntlr::PageCountStepperTag);
    countField()->setFocus();
    countField()->selectAll();
    // An empty string gives the loop below nothing to type, so Backspace removes the selected 5
    // instead.
    if (typed.isEmpty())
        QTest::keyClick(countField(), Qt::Key_Backspace);
    // Typing and stepping are mixed in order, so the stepper has to follow the field key by key:
    // in "9+" it must already hold 9 for the step to give 10.
    for (const QChar c : typed) {
        if (c == QLatin1Char('+') || c == QLatin1Char('-'))
            stepper->stepBy(c == QLatin1Char('+') ? 1 : -1);
        else
            QTest::keyClicks(countField(), QString(c));
    }
    QCOMPARE(countField()->text(), shown);
    QCOMPARE(stepper->intValue(), stepperValue);
    QCOMPARE(cntlr()->selectedRowMultiRdBtn(), 1);
    clickPdf(FileOptionSettingCntlr::PdfTiffOKTag);
    QCOMPARE(model->fileOp_MultiType_PDF(), 1);
    QCOMPARE(model->multiPageNum_PDF(), shown.toInt());
}

// Going back to "all pages" resets only the range type. The count of 2 stays in the field and in
// the model, ready for the next switch to a page range.
void tst_FileOptionSetting::allPagesKeepsCount()
{
    const OutputModelPtr model = preset(OutputModel::FileFormat_PDF);
    model->setFileOp_MultiType_PDF(1);
    model->setMultiPageNum_PDF(2);
    open(model);
    QCOMPARE(cntlr()->selectedRowMultiRdBtn(), 1);
    clickPdf(FileOptionSettingCntlr::AllPageRadioTag);
    QCOMPARE(cntlr()->selectedRowMultiRdBtn(), 0);
    QCOMPARE(countField()->text(), QStringLiteral("2"));
    clickPdf(FileOptionSettingCntlr::PdfTiffOKTag);
    QCOMPARE(model->fileOp_MultiType_PDF(), 0);
    QCOMPARE(model->multiPageNum_PDF(), 2);
}

void tst_FileOptionSetting::pdfaAndOcrLanguage_data()
{
    QTest::addColumn<bool>("isAddOCR");
    QTest::addColumn<bool>("isPDFA");
    QTest::addColumn<qint32>("language");
    QTest::addColumn<int>("clickTag");  // the box the user then ticks
    QTest::addColumn<bool>("alert");
    QTest::addColumn<int>("items");
    QTest::addColumn<qint32>("selected");
    const int pdfa = FileOptionSettingCntlr::PDFACheckTag, ocr = FileOptionSettingCntlr::OCRCheckTag;
    // The short list of 7 languages applies only while PDF/A and OCR are both on. Japanese (1) and
    // Chinese (8) are not in it, so they bring an alert and fall back to code 2. French (4) is, so
    // the list shrinks without an alert. With OCR off, all 13 stay and Japanese is kept.
    QTest::newRow("PDF/A on, OCR on, Japanese") << true << false << 1 << pdfa << true << 7 << 2;
    QTest::newRow("PDF/A on, OCR off") << false << false << 1 << pdfa << false << 13 << 1;
    QTest::newRow("OCR on under PDF/A, Chinese") << false << true << 8 << ocr << true << 7 << 2;
    QTest::newRow("PDF/A on, OCR on, French") << true << false << 4 << pdfa << false << 7 << 4;
}

void tst_FileOptionSetting::pdfaAndOcrLanguage()
{
    QFETCH(bool, isAddOCR);
    QFETCH(bool, isPDFA);
    QFETCH(qint32, language);
    QFETCH(int, clickTag);
    QFETCH(bool, alert);
    QFETCH(int, items);
    QFETCH(qint32, selected);
    const OutputModelPtr model = preset(OutputModel::FileFormat_PDF);
    model->setIsAddOCR(isAddOCR);
    model->setIsPDFA(isPDFA);
    model->setFileOp_OCRLangType(language);
    // Has to exist before open(), so that an alert raised by the opening itself would be recorded
    // and fail the next check.
    AlertAnswerer alerts;
    open(model);
    QVERIFY(alerts.messages.isEmpty());
    QCOMPARE(ocrPopUp()->isEnabled(), isAddOCR);
    clickPdf(clickTag);
    QCOMPARE(alerts.shown(QStringLiteral("Err_NotCreatePdfAFromOCRLang")), alert);
    QCOMPARE(ocrPopUp()->count(), items);
    QCOMPARE(ocrPopUp()->selectedTag(), std::optional<qint32>(selected));
    clickPdf(FileOptionSettingCntlr::PdfTiffOKTag);
    QCOMPARE(model->fileOp_OCRLangType(), selected);
    QCOMPARE(model->isPDFA(), true);
}

// The first opening leaves the language pop-up enabled. If the second took OCR as on from that
// instead of from its own model, it would see PDF/A, OCR and Japanese together and replace
// language 1, as in the first row of pdfaAndOcrLanguage().
void tst_FileOptionSetting::openingDoesNotHangOnLastOcrState()
{
    // First a preset with OCR on, so the pop-up is left enabled.
    const OutputModelPtr first = preset(OutputModel::FileFormat_PDF);
    first->setIsAddOCR(true);
    open(first);
    clickPdf(FileOptionSettingCntlr::PdfTiffCancelTag);
    QTRY_VERIFY(!pdfPanel()->isVisible());
    // Then one without OCR, stored with PDF/A and Japanese.
    const OutputModelPtr second = preset(OutputModel::FileFormat_PDF);
    second->setIsAddOCR(false);
    second->setIsPDFA(true);
    second->setFileOp_OCRLangType(1);
    AlertAnswerer alerts;
    open(second);
    QVERIFY(alerts.messages.isEmpty());
    QCOMPARE(ocrPopUp()->selectedTag(), std::optional<qint32>(1));
    clickPdf(FileOptionSettingCntlr::PdfTiffOKTag);
    QCOMPARE(second->fileOp_OCRLangType(), 1);
    QVERIFY(alerts.messages.isEmpty());
}

// The PDF level passes through three places: the slider, the controller's tmpCompRate_PDF after
// the level panel's OK, and the model after the PDF panel's OK. The values run 2, 5 (cancelled,
// back to 2), 4 (pending, then dropped), and 1 (written).
void tst_FileOptionSetting::pdfLevelPendingUntilPdfOK()
{
    const OutputModelPtr model = preset(OutputModel::FileFormat_PDF);
    model->setCompRate_PDF(2);
    open(model);
    clickPdf(FileOptionSettingCntlr::CompDetailTag);
    QVERIFY(compPanel()->isVisible());
    QCOMPARE(compPanel()->windowTitle(), VynLocalizedString(QStringLiteral("Comp_WindowTitle")));
    QCOMPARE(slider()->doubleValue(), 2.0);
    // Cancel in the level panel keeps the last accepted level for next time.
    slider()->setDoubleValue(5);
    clickComp(FileOptionSettingCntlr::CompCancelTag);
    QTRY_VERIFY(!compPanel()->isVisible());
    QVERIFY(pdfPanel()->isVisible());
    clickPdf(FileOptionSettingCntlr::CompDetailTag);
    QCOMPARE(slider()->doubleValue(), 2.0);
    slider()->setDoubleValue(4);
    clickComp(FileOptionSettingCntlr::CompOKTag);
    QTRY_VERIFY(!compPanel()->isVisible());
    QCOMPARE(cntlr()->tmpCompRate_PDF(), 4);
    QCOMPARE(model->compRate_PDF(), 2);
    // The PDF panel's Cancel drops it ...
    clickPdf(FileOptionSettingCntlr::PdfTiffCancelTag);
    QTRY_VERIFY(!pdfPanel()->isVisible());
    QCOMPARE(model->compRate_PDF(), 2);
    // ... and its OK writes it.
    open(model);
    clickPdf(FileOptionSettingCntlr::CompDetailTag);
    // The reopened dialog starts from the model's 2, which shows that the dropped 4 did not
    // survive in the controller.
    QCOMPARE(slider()->doubleValue(), 2.0);
    slider()->setDoubleValue(1);
    clickComp(FileOptionSettingCntlr::CompOKTag);
    clickPdf(FileOptionSettingCntlr::PdfTiffOKTag);
    QCOMPARE(model->compRate_PDF(), 1);
    QVERIFY(!QvWindow::shieldWindow(mParent.get()));
}

void tst_FileOptionSetting::jpegLevel_data()
{
    QTest::addColumn<int>("buttonTag");
    QTest::addColumn<qint32>("written");
    QTest::newRow("OK writes at once") << int(FileOptionSettingCntlr::CompOKTag) << 5;
    QTest::newRow("Cancel writes nothing") << int(FileOptionSettingCntlr::CompCancelTag) << 3;
}

// For JPEG the level panel is the whole dialog, so its OK writes straight to the model with no
// pending step. Cancel must leave every saved key as it was, and OK may change just one.
void tst_FileOptionSetting::jpegLevel()
{
    QFETCH(int, buttonTag);
    QFETCH(qint32, written);
    const OutputModelPtr model = preset(OutputModel::FileFormat_JPEG);
    model->setCompRate_JPEG(3);
    const QVariantMap before = saved(model);
    open(model);
    QCOMPARE(slider()->doubleValue(), 3.0);
    slider()->setDoubleValue(5);
    clickComp(buttonTag);
    QCOMPARE(model->compRate_JPEG(), written);
    QCOMPARE(changedKeys(before, saved(model)).size(), written == 3 ? 0 : 1);
    QCOMPARE(cntlr()->tmpFileOptionOutputModel(), OutputModelPtr());
    QTRY_VERIFY(!compPanel()->isVisible());
    QVERIFY(!QvWindow::shieldWindow(mParent.get()));
}

// Codes 7 and 42 match no menu item, so the pop-ups show their defaults. Opening alone must not
// alter the model; the shown defaults replace the stored codes only when OK is clicked.
void tst_FileOptionSetting::codesNotOfferedShowDefaultItem()
{
    const OutputModelPtr model = preset(OutputModel::FileFormat_PDF);
    model->setFileOp_CompType(7);
    model->setFileOp_OCRLangType(42);
    model->setIsAddOCR(true);
    const QVariantMap before = saved(model);
    open(model);
    auto* comp = pdf<QvPopUpButton>(FileOptionSettingCntlr::CompPopUpTag);
    QCOMPARE(comp->selectedTag(), std::optional<qint32>(OutputModel::Compress_Non));
    QCOMPARE(ocrPopUp()->selectedTag(), std::optional<qint32>(PDFOCRLangPopUpButton::kEnglish));
    QCOMPARE(saved(model), before);
    clickPdf(FileOptionSettingCntlr::PdfTiffOKTag);
    QCOMPARE(model->fileOp_CompType(), OutputModel::Compress_Non);
    QCOMPARE(model->fileOp_OCRLangType(), PDFOCRLangPopUpButton::kEnglish);
}

void tst_FileOptionSetting::frameCloseAndKeys_data()
{
    QTest::addColumn<qint32>("format");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("written");
    const qint32 pdf = OutputModel::FileFormat_PDF, jpeg = OutputModel::FileFormat_JPEG;
    QTest::newRow("PDF, the frame's close button") << pdf << "frame" << false;
    QTest::newRow("PDF, Escape") << pdf << "escape" << false;
    QTest::newRow("PDF, Return") << pdf << "return" << true;
    QTest::newRow("JPEG, the frame's close button") << jpeg << "frame" << false;
    QTest::newRow("JPEG, Return") << jpeg << "return" << true;
}

void tst_FileOptionSetting::frameCloseAndKeys()
{
    QFETCH(qint32, format);
    QFETCH(QString, how);
    QFETCH(bool, written);
    const OutputModelPtr model = preset(format);
    open(model);
    QWidget* panel = format == OutputModel::FileFormat_PDF ? static_cast<QWidget*>(pdfPanel()) : compPanel();
    QVERIFY(panel->isVisible());
    if (format == OutputModel::FileFormat_PDF)
        pdf<QCheckBox>(FileOptionSettingCntlr::PDFACheckTag)->setChecked(true);
    else
        slider()->setDoubleValue(5);
    // Closing the QWindow takes the route of the frame's close button rather than a panel button.
    // windowHandle() is null until the widget has a native window, hence the visibility check
    // above.
    if (how == QLatin1String("frame"))
        panel->windowHandle()->close();
    else
        QTest::keyClick(panel, how == QLatin1String("escape") ? Qt::Key_Escape : Qt::Key_Return);
    QTRY_VERIFY(!panel->isVisible());
    if (format == OutputModel::FileFormat_PDF)
        QCOMPARE(model->isPDFA(), written);
    else
        QCOMPARE(model->compRate_JPEG(), written ? 5 : 3);
    // Whichever way the panel was closed, the controller must let go of the model and the parent
    // must lose its shield, or the parent would stay blocked.
    QCOMPARE(cntlr()->tmpFileOptionOutputModel(), OutputModelPtr());
    QTRY_VERIFY(!QvWindow::shieldWindow(mParent.get()));
}

QTEST_MAIN(tst_FileOptionSetting)
#include "tst_fileoptionsetting.moc"
