/*
 * Drives the file name dialog through its controls and checks what it shows, refuses and writes
 * back. A test builds a preset, opens the panel of the one shared controller over a fresh parent
 * window, finds controls by tag and works them with clicks and keys. Afterwards it looks at the
 * panel, at the controller's tmpFileNameOutputModel and at the preset, often against a snapshot
 * taken before opening. As the controller outlives a single test, cleanup ends its dialog before
 * the parent window goes.
 */
#include "DialogDriver.h"

#include <FileNameDateTimePopUpButton.h>
#include <FileNameNumberPopUpButton.h>
#include <FileNameSettingCntlr.h>
#include <QV_FTextField.h>
#include <VynException.h>

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace dialogdriver;

namespace {

// The initial values name a file "Doc_001.pdf", so a test sets just the fields it is about.
struct Naming {
    QString freeFileName = QStringLiteral("Doc");
    bool isUseFNSetting = true;
    bool isAddDateTime = false;
    qint32 dateTimeType = 0;
    bool isAddNumber = true;
    qint32 digitType = 2;
    qint32 startNum = 1;
};

// The format is fixed to PDF, so names here end in ".pdf", which adds 4 bytes to the length
// checks.
OutputModelPtr preset(const Naming& n)
{
    auto o = std::make_shared<OutputModel>();
    o->setFreeFileName(n.freeFileName);
    o->setIsUseFNSetting(n.isUseFNSetting);
    o->setIsAddDateTime(n.isAddDateTime);
    o->setDateTimeType(n.dateTimeType);
    o->setIsAddNumber(n.isAddNumber);
    o->setDigitType(n.digitType);
    o->setStartNum(n.startNum);
    o->setFileFormatType(OutputModel::FileFormat_PDF);
    return o;
}

// A snapshot of what the model saves. Comparing two of them catches a change in any saved field,
// not just in those a test thinks of.
QVariantMap saved(const OutputModelPtr& model)
{
    QVariantMap dict;
    model->saveOutputModel(&dict);
    return dict;
}

// The thrown error key, or "" when the name passes.
template <typename Check>
QString errorOf(Check check)
{
    // Catches VynException alone; another exception leaves the helper and fails the test.
    try {
        check();
    } catch (const VynException& e) {
        return e.name();
    }
    return QString();
}

}  // namespace

// The helpers look the controls up anew at each call, so no pointer to a control is kept from one
// test to the next. A tag that is absent or belongs to another type gives null, and click() uses
// the result unchecked, so tags passed to it must belong to a button.
class tst_FileNameSetting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startFieldWhileAndAfterTyping_data();
    void startFieldWhileAndAfterTyping();
    void digitChange_data();
    void digitChange();
    void checkOrder_data();
    void checkOrder();
    void okWritesOptionsOrStaysOpen_data();
    void okWritesOptionsOrStaysOpen();
    void cancelLeavesPreset();
    void codesNotOfferedShowDefaultItem_data();
    void codesNotOfferedShowDefaultItem();
    void nothingOpensWithoutWindowOrPreset();
    void frameCloseAndKeys_data();
    void frameCloseAndKeys();

private:
    FileNameSettingCntlr* cntlr() const { return FileNameSettingCntlr::sharedFileNameSettingCntlr(); }
    QvWindow* panel() const { return cntlr()->fileNameSettingPanel(); }
    QV_FTextField* field() const { return tagged<QV_FTextField>(panel(), FileNameSettingCntlr::StartNumFieldTag); }
    QvPopUpButton* digitPopUp() const { return tagged<QvPopUpButton>(panel(), FileNameSettingCntlr::DigitPopUpTag); }
    QLabel* preview() const { return tagged<QLabel>(panel(), FileNameSettingCntlr::PreviewTag); }
    // Returns with the panel still up, so a test can go on to work the controls.
    void open(const OutputModelPtr& model) { cntlr()->runModalFileNameSetting(mParent.get(), model); }
    // Going through QAbstractButton covers push buttons and check boxes alike. A check box is
    // toggled by this, not set, and a disabled button ignores it.
    void click(int tag) { tagged<QAbstractButton>(panel(), tag)->click(); }

    std::unique_ptr<QvWindow> mParent;
};

void tst_FileNameSetting::initTestCase()
{
    quietOffscreenPlatform();
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
}

void tst_FileNameSetting::init()
{
    mParent.reset(makeParentWindow());
}

// Runs after a failed test too, when the dialog may still be open. The controller is ended first,
// while the window the panel was opened over still exists.
void tst_FileNameSetting::cleanup()
{
    cntlr()->terminateFileNameSettingCntlr();
    mParent.reset();
}

// The field is held to digits and to the digit count at each keystroke, but zeros in front are
// dropped when editing ends.
void tst_FileNameSetting::startFieldWhileAndAfterTyping_data()
{
    QTest::addColumn<qint32>("digitType");
    QTest::addColumn<QString>("typed");  // over the selected text; "" empties, "^" pastes into nothing
    QTest::addColumn<QString>("whileEditing");
    QTest::addColumn<QString>("afterEditing");
    QTest::newRow("a lone zero is one") << 2 << "0" << "1" << "1";
    QTest::newRow("emptied is one") << 2 << "" << "1" << "1";
    // Pasting delivers the three characters at once, so the field shows 005 until editing ends and
    // makes it 5.
    QTest::newRow("pasted 005 keeps its zeros") << 2 << "^005" << "005" << "5";
    // Digit type 2 means three digits, so the fourth character is not taken.
    QTest::newRow("no more than the digit count") << 2 << "1234" << "123" << "123";
    QTest::newRow("digits only") << 2 << "a1-b2" << "12" << "12";
    QTest::newRow("one digit") << 0 << "98" << "9" << "9";
}

void tst_FileNameSetting::startFieldWhileAndAfterTyping()
{
    QFETCH(qint32, digitType);
    QFETCH(QString, typed);
    QFETCH(QString, whileEditing);
    QFETCH(QString, afterEditing);
    Naming n;
    n.digitType = digitType;
    // A start number that differs from the expected results, so a field that ignored the input
    // would be noticed.
    n.startNum = 7;
    open(preset(n));
    QV_FTextField* f = field();
    f->setFocus();
    f->selectAll();
    // Typing an empty string would send no key at all, so the selected text is removed with
    // Backspace instead.
    if (typed.isEmpty()) {
        QTest::keyClick(f, Qt::Key_Backspace);
    } else if (typed.startsWith(QLatin1Char('^'))) {
        // Emptied first, so that the paste does not replace a selection.
        f->clear();
        QGuiApplication::clipboard()->setText(typed.mid(1));
        f->paste();
    } else {
        QTest::keyClicks(f, typed);
    }
    QCOMPARE(f->text(), whileEditing);
    // Sent by hand, so the clean-up at the end of editing runs without having to move the focus.
    emit f->editingFinished();
    QCOMPARE(f->text(), afterEditing);
}

// A number too big for the new count becomes the largest that fits and is not cut: 250 with two
// digits gives 99, not 25. Going the other way the field keeps 7 and just the preview pads it to
// 000007.
void tst_FileNameSetting::digitChange_data()
{
    QTest::addColumn<qint32>("startNum");
    QTest::addColumn<int>("newDigitIndex");
    QTest::addColumn<QString>("fieldText");
    QTest::addColumn<QString>("previewEnd");
    QTest::newRow("250 to two digits") << 250 << 1 << "99" << "Doc_99.pdf";
    QTest::newRow("7 to six digits") << 7 << 5 << "7" << "Doc_000007.pdf";
    QTest::newRow("999 to one digit") << 999 << 0 << "9" << "Doc_9.pdf";
}

void tst_FileNameSetting::digitChange()
{
    QFETCH(qint32, startNum);
    QFETCH(int, newDigitIndex);
    QFETCH(QString, fieldText);
    QFETCH(QString, previewEnd);
    Naming n;
    n.startNum = startNum;
    open(preset(n));
    digitPopUp()->setCurrentIndex(newDigitIndex);
    // The handler is called directly with the pop-up as sender, after its index was set from code.
    cntlr()->changeFileNameSetting(digitPopUp());
    QCOMPARE(field()->text(), fieldText);
    // Pop-up index n stands for n + 1 digits: index 1 allows two, index 5 allows six.
    QCOMPARE(field()->validLength(), newDigitIndex + 1);
    QCOMPARE(preview()->text(), previewEnd);
    // The field takes no more characters than the new count.
    field()->setFocus();
    // With the cursor at the end the keys add to the text. Seven digits are one more than the
    // largest count of six, so the limit is met in each row.
    field()->setCursorPosition(field()->text().size());
    QTest::keyClicks(field(), QStringLiteral("1111111"));
    QVERIFY(field()->text().size() <= newDigitIndex + 1);
}

// Rows with more than one fault fix which error comes first: a missing name, then a leading dot,
// then forbidden characters, then length.
void tst_FileNameSetting::checkOrder_data()
{
    QTest::addColumn<bool>("withPreset");  // else: the dialog's working preset and boxes
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isUseFNSetting");
    QTest::addColumn<bool>("isAddDateTime");
    QTest::addColumn<bool>("isAddNumber");
    QTest::addColumn<QString>("error");
    const QString longAscii(252, QLatin1Char('a'));
    // With the rule off the date and counter boxes do not help; the free name alone must make the
    // file name, and it has an error key of its own.
    QTest::newRow("no rule, no name") << true << "" << false << true << true << "Err_NonFileNameForJobScan";
    QTest::newRow("no rule, spaces only") << true << "  \t " << false << true << true << "Err_NonFileNameForJobScan";
    // The preset has the rule off, but the open dialog is checked as if it were on, so the error
    // is the one for a counter without a name.
    QTest::newRow("dialog always uses the rule") << false << "" << false << false << true << "Err_NonFileNameOnlyNum";
    QTest::newRow("leading dot before invalid") << true << ".a/b" << true << true << true << "Err_HeadCharDotFileName";
    // Leading spaces are trimmed before the dot is looked for.
    QTest::newRow("dot after trimming") << true << "  .a" << true << true << true << "Err_HeadCharDotFileName";
    QTest::newRow("counter alone") << true << "" << true << false << true << "Err_NonFileNameOnlyNum";
    QTest::newRow("nothing added") << true << "" << true << false << false << "Err_NonFileName";
    QTest::newRow("spaces count as empty") << false << "   " << true << false << false << "Err_NonFileName";
    // A date is enough to name a file, while a counter alone is refused two rows up.
    QTest::newRow("date alone passes") << true << "" << true << true << false << "";
    QTest::newRow("slash") << true << "a/b" << true << false << false << "Err_InValidFileName";
    QTest::newRow("yen sign") << false << "a\u00A5" << true << false << false << "Err_InValidFileName";
    QTest::newRow("quote") << true << "a\"b" << true << false << false << "Err_InValidFileName";
    QTest::newRow("line break") << true << "a\nb" << true << false << false << "Err_InValidFileName";
    QTest::newRow("trailing tab") << false << "ab\t" << true << false << false << "Err_InValidFileName";
    // Trimmed, the name is empty, and the date lets that pass; the tab is still refused, so the
    // search for forbidden characters sees the untrimmed text.
    QTest::newRow("tab alone with the date") << true << "\t" << true << true << false << "Err_InValidFileName";
    QTest::newRow("C1 control") << true << "a\u0085" << true << false << false << "Err_InValidFileName";
    // 250 bytes and ".pdf" are 254, within the limit of 255.
    QTest::newRow("250 bytes and .pdf") << true << QString(250, QLatin1Char('a')) << true << false << false << "";
    QTest::newRow("256 bytes with .pdf") << true << longAscii << true << false << false << "Err_TooLongFileName";
    // The counter counts too: 248 letters, "_001" and ".pdf" are 256 bytes.
    QTest::newRow("long with counter") << false << QString(248, QLatin1Char('a')) << true << false << true
                                       << "Err_TooLongFileName";
    // 126 letters of two bytes are 252, and ".pdf" makes 256, although the name has just 130
    // characters.
    QTest::newRow("two-byte letters") << true << QString(126, QChar(0x00E9)) << true << false << false
                                      << "Err_TooLongFileName";
    QTest::newRow("too long and a colon") << true << QString(300, QLatin1Char('a')) + QLatin1Char(':') << true << false
                                          << false << "Err_InValidFileName";
    QTest::newRow("plain name") << true << "Invoice" << true << false << false << "";
}

void tst_FileNameSetting::checkOrder()
{
    QFETCH(bool, withPreset);
    QFETCH(QString, name);
    QFETCH(bool, isUseFNSetting);
    QFETCH(bool, isAddDateTime);
    QFETCH(bool, isAddNumber);
    QFETCH(QString, error);
    Naming n;
    n.freeFileName = name;
    n.isUseFNSetting = isUseFNSetting;
    n.isAddDateTime = isAddDateTime;
    n.isAddNumber = isAddNumber;
    const OutputModelPtr model = preset(n);
    // A given preset is checked without opening the dialog; a null one makes the controller check
    // the state of its open dialog.
    if (withPreset) {
        QCOMPARE(errorOf([&] { cntlr()->checkFileNameSetting(model.get()); }), error);
        return;
    }
    open(model);
    QCOMPARE(errorOf([&] { cntlr()->checkFileNameSetting(nullptr); }), error);
}

// startNum is what the preset must hold afterwards. In the failing rows that is the stored 5,
// although 42 was typed.
void tst_FileNameSetting::okWritesOptionsOrStaysOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dateOn");
    QTest::addColumn<bool>("numberOn");
    QTest::addColumn<qint32>("storedStart");
    QTest::addColumn<QString>("typed");  // "" types nothing
    QTest::addColumn<QString>("error");
    QTest::addColumn<qint32>("startNum");
    QTest::newRow("counter without a name fails") << "" << false << true << 5 << "42" << "Err_NonFileNameOnlyNum" << 5;
    QTest::newRow("a tab in the name fails") << "Doc\t" << false << true << 5 << "42" << "Err_InValidFileName" << 5;
    // With the counter off the field is disabled and the keys do not reach it, so 5 stays and not
    // 42.
    QTest::newRow("date without a name passes, the disabled field untouched") << "" << true << false << 5 << "42" << ""
                                                                             << 5;
    QTest::newRow("a typed zero ends as one") << "Doc" << false << true << 5 << "0" << "" << 1;
    // Three digits end at 999, so a stored 5000 is brought down to it even though nothing was
    // typed.
    QTest::newRow("a stored start above the digits ends at the top") << "Doc" << false << true << 5000 << "" << ""
                                                                      << 999;
    QTest::newRow("a stored start below one ends as one") << "Doc" << false << true << -3 << "" << "" << 1;
}

void tst_FileNameSetting::okWritesOptionsOrStaysOpen()
{
    QFETCH(QString, name);
    QFETCH(bool, dateOn);
    QFETCH(bool, numberOn);
    QFETCH(qint32, storedStart);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    QFETCH(qint32, startNum);
    Naming n;
    n.freeFileName = name;
    // The boxes are stored the wrong way round and then clicked over to the wanted state, so a
    // passing row proves that OK wrote them.
    n.isAddDateTime = !dateOn;
    n.isAddNumber = !numberOn;
    n.startNum = storedStart;
    const OutputModelPtr model = preset(n);
    const QVariantMap before = saved(model);
    open(model);
    QVERIFY(panel()->isVisible());
    QCOMPARE(tagged<QCheckBox>(panel(), FileNameSettingCntlr::NumberCheckTag)->isEnabled(), true);
    click(FileNameSettingCntlr::DateTimeCheckTag);
    click(FileNameSettingCntlr::NumberCheckTag);
    if (!typed.isEmpty()) {
        field()->setFocus();
        field()->selectAll();
        QTest::keyClicks(field(), typed);
    }
    // Must exist before the click on OK, because an alert may run its own modal loop and the click
    // would then not return until the alert is dismissed.
    AlertAnswerer alerts;
    click(FileNameSettingCntlr::OKTag);
    if (!error.isEmpty()) {
        // The answerer looks for alerts every 20 ms, so the text may arrive after the click has
        // returned.
        QTRY_VERIFY(alerts.shown(error));
        QVERIFY(panel()->isVisible());
        // After a refusal the dialog goes on with the same preset object, and nothing has been
        // written to it, not even the boxes that were valid.
        QCOMPARE(cntlr()->tmpFileNameOutputModel(), model);
        QCOMPARE(saved(model), before);
        return;
    }
    QVERIFY(alerts.messages.isEmpty());
    QCOMPARE(cntlr()->tmpFileNameOutputModel(), OutputModelPtr());
    // Waits, since the panel may disappear some time after OK has let go of the preset.
    QTRY_VERIFY(!panel()->isVisible());
    QCOMPARE(model->isAddDateTime(), dateOn);
    QCOMPARE(model->isAddNumber(), numberOn);
    QCOMPARE(model->startNum(), startNum);
    QCOMPARE(model->freeFileName(), name);
}

void tst_FileNameSetting::cancelLeavesPreset()
{
    Naming n;
    n.startNum = 12;
    const OutputModelPtr model = preset(n);
    const QVariantMap before = saved(model);
    open(model);
    click(FileNameSettingCntlr::DateTimeCheckTag);
    click(FileNameSettingCntlr::NumberCheckTag);
    // Index 5 is six digits. With both boxes, the digit count and the start number changed, Cancel
    // has several edits to throw away.
    digitPopUp()->setCurrentIndex(5);
    cntlr()->changeFileNameSetting(digitPopUp());
    QTest::keyClicks(field(), QStringLiteral("3"));
    click(FileNameSettingCntlr::CancelTag);
    QTRY_VERIFY(!panel()->isVisible());
    QCOMPARE(saved(model), before);
    QCOMPARE(cntlr()->tmpFileNameOutputModel(), OutputModelPtr());
    // The parent must be free for input again, so its shield has to be gone as well as the panel.
    QVERIFY(!QvWindow::shieldWindow(mParent.get()));
}

void tst_FileNameSetting::codesNotOfferedShowDefaultItem_data()
{
    QTest::addColumn<qint32>("dateTimeType");
    QTest::addColumn<qint32>("digitType");
    QTest::addColumn<qint32>("shownDateTimeType");
    QTest::addColumn<qint32>("shownDigitType");
    QTest::addColumn<QString>("previewCounter");
    // The test runs in English, where the pop-up has no type 3.
    QTest::newRow("Japanese date type") << 3 << 2 << 0 << 2 << "_001";
    // Out-of-range codes are replaced one at a time: -4 is shown as 0, while the valid digit type
    // 1 is kept and gives _01.
    QTest::newRow("date type outside the set") << -4 << 1 << 0 << 1 << "_01";
    QTest::newRow("digit type outside the set") << 1 << 9 << 1 << 2 << "_001";
}

// A code without an item in the pop-up is replaced on screen first and in the preset later, when
// OK writes what is selected. A stored date type 3 thus survives opening and becomes 0 on OK.
void tst_FileNameSetting::codesNotOfferedShowDefaultItem()
{
    QFETCH(qint32, dateTimeType);
    QFETCH(qint32, digitType);
    QFETCH(qint32, shownDateTimeType);
    QFETCH(qint32, shownDigitType);
    QFETCH(QString, previewCounter);
    Naming n;
    n.isAddDateTime = true;
    n.dateTimeType = dateTimeType;
    n.digitType = digitType;
    const OutputModelPtr model = preset(n);
    const QVariantMap before = saved(model);
    open(model);
    auto* datePopUp = tagged<QvPopUpButton>(panel(), FileNameSettingCntlr::DateTimePopUpTag);
    QCOMPARE(datePopUp->selectedTag(), std::optional<qint32>(shownDateTimeType));
    QCOMPARE(digitPopUp()->selectedTag(), std::optional<qint32>(shownDigitType));
    // The front of the preview holds the current date and time, so just the end can be compared.
    QVERIFY(preview()->text().endsWith(previewCounter + QStringLiteral(".pdf")));
    QCOMPARE(field()->validLength(), shownDigitType + 1);
    // Opening writes nothing; OK writes what was shown.
    QCOMPARE(saved(model), before);
    click(FileNameSettingCntlr::OKTag);
    QTRY_VERIFY(!panel()->isVisible());
    QCOMPARE(model->dateTimeType(), shownDateTimeType);
    QCOMPARE(model->digitType(), shownDigitType);
}

// Either null makes the call do nothing: no panel appears and the controller holds no preset
// afterwards.
void tst_FileNameSetting::nothingOpensWithoutWindowOrPreset()
{
    cntlr()->runModalFileNameSetting(nullptr, preset(Naming()));
    cntlr()->runModalFileNameSetting(mParent.get(), nullptr);
    QVERIFY(!panel()->isVisible());
    QCOMPARE(cntlr()->tmpFileNameOutputModel(), OutputModelPtr());
}

// The first two ways count as Cancel and leave the stored 3; Return counts as OK and writes 42.
void tst_FileNameSetting::frameCloseAndKeys_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("written");
    QTest::newRow("the frame's close button") << "frame" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("Return in the field") << "return" << true;
}

void tst_FileNameSetting::frameCloseAndKeys()
{
    QFETCH(QString, how);
    QFETCH(bool, written);
    Naming n;
    n.startNum = 3;
    const OutputModelPtr model = preset(n);
    open(model);
    // While the dialog is up a shield covers the parent; the test ends by waiting for its removal.
    QVERIFY(QvWindow::shieldWindow(mParent.get()));
    field()->setFocus();
    field()->selectAll();
    QTest::keyClicks(field(), QStringLiteral("42"));
    // The frame's button is imitated by closing the native window handle. The keys go to the field
    // that has the focus, so they have to work from there, and Return must take over the 42 still
    // being edited.
    if (how == QLatin1String("frame"))
        panel()->windowHandle()->close();
    else
        QTest::keyClick(field(), how == QLatin1String("escape") ? Qt::Key_Escape : Qt::Key_Return);
    QTRY_VERIFY(!panel()->isVisible());
    QCOMPARE(model->startNum(), written ? 42 : 3);
    QCOMPARE(cntlr()->tmpFileNameOutputModel(), OutputModelPtr());
    QTRY_VERIFY(!QvWindow::shieldWindow(mParent.get()));
}

QTEST_MAIN(tst_FileNameSetting)
#include "tst_filenamesetting.moc"
