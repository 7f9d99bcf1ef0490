// The main window as the launch leaves it, control by control: each text by its key, the
// image buttons' tool tips, the title colours, fitted and minimum widths, the typing
// filters and slider steps, the processing-mode switch centred in its pane, the preview's
// background, the thumbnails' width and the looks of the progress and complete windows.
#include "TestCntlr.h"

#include "CompleteWindow.h"
#include "EditingPanes.h"
#include "MainWindowViews.h"
#include "PlainPreviewView.h"
#include "ProcessWindow.h"
#include "QV_FTextField.h"
#include "QvCellButton.h"
#include "QvColoredPushButtonCell.h"
#include "QvFlatWindowContentView.h"
#include "QvImageButtonCell.h"
#include "QvPopoverWindow.h"
#include "QvSegmentedControl.h"
#include "QvSlider.h"
#include "QvUI.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QLabel>
#include <QSplitter>
#include <QTest>

#include <cmath>
#include <tuple>
#include <utility>

namespace {

// Kept as one call so that every case here starts from the same launch; a case that needs more,
// such as the scan screen, adds it afterwards.
void launch(TestCntlr& c)
{
    c.launchInState();
}

// The thousands name the pane a control lies in.
QWidget* tagged(TestCntlr& c, int tag)
{
    // Stays null for a tag whose pane isn't listed, and the caller then gets null back. The
    // callers check the control they get before they use it.
    QWidget* root = nullptr;
    // Integer division drops the last three digits: 2113 gives 2 and is looked for in the setting
    // window, 4123 gives 4 and is looked for in the scan content. A tag of 3000 to 3999 matches no
    // case, so a new pane needs a line here first.
    switch (tag / 1000) {
    case 1: root = c.mainWindowViews()->topContentView(); break;
    case 2: root = c.settingWindow(); break;
    case 4: root = c.mainWindowViews()->scanContentView(); break;
    }
    return root ? VynUtilsMethod::itemInViewFromTag(root, tag) : nullptr;
}

// Labels and buttons share no text accessor in Qt, so each kind is tried in turn. Any other
// widget, or null, gives an empty string, which fails the comparison with a text that isn't empty.
QString textOf(const QWidget* control)
{
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    return QString();
}

// The scan screen in the main window, laid out.
void showScanScreen(TestCntlr& c)
{
    c.transitionViewToScanning();
    QWidget* window = c.mainWindow();
    // Sizes and visibility are read right after this helper returns. The wait lets the window
    // system show the window, and the events processed next let pending layout requests run, so
    // the callers read settled values.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QApplication::processEvents();
}

}  // namespace

// Every test function runs once per data row, and each run builds its own TestCntlr on the stack
// and launches it, so a change to one row's window, model or fields doesn't depend on clean-up for
// the next. Controls are mostly found by tag through tagged(), which keeps the cases independent
// of how the panes are nested.
class TestMainWindowSetup : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once, before any data function or test. The bundle is therefore in place
    // before the first controller is built and before the rows below query AppMainCntlr.
    void initTestCase() { useTestBundle(); }

    // One row per control and key; the columns switch checks on. A row that leaves the defaults
    // checks the text alone, so a colour or width that matters has to be named in its row.
    void controlsAtLoad_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("key");
        // "text": the title or label; "image": the image cell's tool tip and the title;
        // "tip": the view's tool tip; "tip+text": both.
        QTest::addColumn<QString>("look");
        QTest::addColumn<int>("kind");  // title colour kind, 0 unset
        // Means that the width follows from the content: a label may be at most its text plus the
        // margin, a button must be exactly as wide as its size hint.
        QTest::addColumn<bool>("fitted");
        QTest::addColumn<int>("minimum");  // of a coloured push button, 0 none

        // The tag leads the row name because keys repeat: Panel_CheckBox serves 2112, 2114, 2402
        // and 2404, and the names would clash without it. The defaults stand for a plain text
        // check with no colour, no fitted width and no minimum.
        const auto row = [](int tag, const char* key, const char* look = "text", int kind = 0, bool fitted = false,
                            int minimum = 0) {
            QTest::addRow("%d %s", tag, key) << tag << QString::fromLatin1(key) << QString::fromLatin1(look) << kind
                                             << fitted << minimum;
        };
        // Top screen.
        row(1000, "Top_StepScan_Title_Label", "text", 1);
        row(1003, "Top_FavScan_Title_Label", "text", 1);
        row(1011, "Top_StepScan_1_ExpLabel", "text", 2, true);
        row(1012, "Top_CreatePanel", "text", 0, true);
        row(1021, "Top_StepScan_2_ExpLabel", "text", 2, true);
        row(1022, "Top_CreatePanel_Exp", "text", 0, true);
        row(1031, "Top_StepScan_3_ExpLabel", "text", 2, true);
        row(1032, "Top_ScanButton", "text", 0, true, 218);
        row(1033, "Top_AddToJobButton", "text", 0, true);
        row(1040, "Top_CreatePanel_Fav", "text", 0, true);

        // Setting popover.
        row(2000, "Panel_Close");
        // The list's type is spelled out because a nested braced list has none that a range-based
        // for could deduce. These rows all take the lambda's defaults.
        for (const auto& [tag, key] : std::initializer_list<std::pair<int, const char*>>{
                 {2100, "InputPanel_Title"}, {2101, "ColorMode_Title"}, {2103, "PaperSize_Title"},
                 {2105, "Resolution_Title"}, {2107, "ReadPage_Title"}, {2109, "SkewType_Title"},
                 {2111, "RotateOrientText"}, {2112, "Panel_CheckBox"}, {2113, "UseDriverUI"},
                 {2114, "Panel_CheckBox"}, {2115, "OpenDriverUIBtn"}, {2200, "OutputPanel_Title"},
                 {2201, "OutputType_Title"}, {2203, "OutputType_DetailBtn"}, {2205, "FileName_Title"},
                 {2207, "FileName_UseSetting"}, {2208, "FileName_DetailBtn"}, {2209, "FileFormat_Title"},
                 {2211, "FileFormat_DetailBtn"}, {2212, "FileSave_Title"}, {2300, "WholeTab_Title"},
                 {2301, "Whole_Name"}, {2303, "Whole_Icon"}, {2305, "Whole_IconCheckBox"},
                 {2306, "Whole_IconSetBtn"}, {2400, "OptionTab_Title"}, {2401, "EditImageAfterScan"},
                 {2402, "Panel_CheckBox"}, {2403, "ValidAddScan"}, {2404, "Panel_CheckBox"},
                 {2407, "Orderoutput"}})
            row(tag, key);
        // Scanners with several buttons assign jobs to buttons.
        row(2405, AppMainCntlr::isSupportedMultiDeviceBtns() ? "AllocJob" : "AllocDevicveBtn");

        // Scan screen.
        for (const auto& [tag, key] : std::initializer_list<std::pair<int, const char*>>{
                 {4000, "Tooltip_SelectAll"}, {4001, "Tooltip_SelectOdd"}, {4002, "Tooltip_SelectEven"},
                 {4003, "Tooltip_Previous"}, {4006, "Tooltip_Following"}, {4007, "Tooltip_FitPreview"},
                 {4011, "Tooltip_HidePreview"}})
            row(tag, key, "image");
        // This control is a slider, for which textOf() has nothing to return, so only the tool tip
        // can be compared.
        row(4009, "Tooltip_ZoomPreview", "tip");
        row(4012, "Tooltip_ShowHideEdit", "tip+text");
        row(4013, "Scan_ImageProc_Title_Label", "text", 3);
        row(4020, "Scan_RevertOrigin_Btn");
        row(4030, "Scan_InputInfo_Title_Label", "text", 4);
        row(4031, "Scan_InputInfo_Label_Format", "text", 4);
        row(4032, "Scan_InputInfo_Label_Sub_Format", "text", 4);
        row(4033, "Scan_OutputInfo_Title_Label", "text", 4, true);
        row(4034, "Scan_OutputInfo_Label_Format", "text", 4);
        row(4035, "Scan_OutputInfo_Label_Sub_Format", "text", 4);
        row(4039, "Tooltip_OutputSetting", "tip+text");
        // The last number is used twice: the cell's minSize must equal it and the button must be
        // at least that wide. As the row is also fitted, the width must equal the size hint too,
        // so here the hint itself has to reach 155.
        row(4040, "Scan_ScanAdditional_Btn", "text", 0, true, 155);
        row(4041, "Scan_Cancel_Btn", "text", 0, true, 95);
        row(4042, "Scan_ExecuteOutput_Btn", "text", 0, true, 181);

        // Editing panes.
        for (const auto& [tag, key, kind] : std::initializer_list<std::tuple<int, const char*, int>>{
                 {4100, "Image_ImageProc_Open_Btn", 0}, {4102, "Image_ImageProc_Revert", 0},
                 {4103, "Image_ImageProc_Done", 0}, {4121, "Image_ImageProc_Brightness", 4},
                 {4131, "Image_ImageProc_Contrast", 4}, {4140, "Image_ImageProc_Gray", 0},
                 {4141, "Image_ImageProc_BW", 0}, {4200, "Image_Transform_Open_Btn", 0},
                 {4211, "Image_Transform_Straighten", 4}, {4221, "Image_Transform_Trimming", 4},
                 {4222, "Image_Transform_Trimming_W", 0}, {4224, "Image_Transform_Trimming_Unit", 0},
                 {4226, "Image_Transform_Trimming_H", 0}, {4228, "Image_Transform_Trimming_Unit", 0},
                 {4230, "Image_Transform_Revert", 0}, {4231, "Image_Transform_Done", 0},
                 {4300, "Image_Rotate_Open_Btn", 0}, {4310, "Image_Rotate_Left", 0},
                 {4311, "Image_Rotate_Right", 0}})
            row(tag, key, "text", kind);
    }

    void controlsAtLoad()
    {
        QFETCH(int, tag);
        QFETCH(QString, key);
        QFETCH(QString, look);
        QFETCH(int, kind);
        QFETCH(bool, fitted);
        QFETCH(int, minimum);
        TestCntlr c;
        launch(c);
        // Wide enough that no explanation needs to wrap (wider than the test's screen).
        c.mainWindow()->setMaximumSize(1500, 900);
        // The maximum is raised first because Qt cuts a resize down to the widget's maximum size;
        // in the other order the window could stay narrower and explanations could wrap.
        c.mainWindow()->resize(1500, 900);
        if (tag / 1000 == 4)
            showScanScreen(c);
        // Both columns shown: a collapsed column's buttons give way to its tab.
        if (tag / 1000 == 1) {
            // The mode is set in the model before the display is updated, so that the update can
            // work from the new value.
            c.appModel()->setMainTopDispType(1);
            c.updateMainTopDisplay(nullptr, false);
        }
        // Lets the resize and the change of columns reach the layouts; the widths compared below
        // would otherwise be those from before.
        QApplication::processEvents();
        QWidget* control = tagged(c, tag);
        QVERIFY(control);

        const QString text = VynLocalizedString(key);
        // Guards the comparisons that follow: if the lookup handed back the key itself and the
        // control showed that same key, they would agree although no text exists.
        QVERIFY2(text != key, "the English strings have no text for the key");
        // An image row is checked twice: here for the cell's own tool tip, and further down for
        // the button's text, since its look isn't "tip".
        if (look == QLatin1String("image")) {
            auto* button = qobject_cast<QvCellButton*>(control);
            QVERIFY(button && button->cellAs<QvImageButtonCell>());
            QCOMPARE(button->cellAs<QvImageButtonCell>()->toolTipString(), text);
        }
        // The prefix test lets both "tip" and "tip+text" in, while the next condition leaves out
        // "tip" alone. So "tip+text" runs both checks, and "text" and "image" only the second.
        if (look.startsWith(QLatin1String("tip")))
            QCOMPARE(control->toolTip(), text);
        if (look != QLatin1String("tip"))
            QCOMPARE(textOf(control), text);

        // Kind 0 skips the check, so such a row says nothing about the control's colour.
        if (kind > 0)
            QCOMPARE(control->palette().color(QPalette::WindowText), QvUI::controlTitleColor(kind));
        if (fitted) {
            if (auto* label = qobject_cast<QLabel*>(control)) {
                // The text and the skin's margin; a label that wraps may be narrower.
                const int textWidth = int(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text()) + 6));
                QVERIFY2(label->width() > 0 && label->width() <= textWidth,
                         qPrintable(QStringLiteral("%1 wide for a text of %2").arg(label->width()).arg(textWidth)));
            } else {
                auto* button = qobject_cast<QvCellButton*>(control);
                QVERIFY(button);
                // Exact, unlike the label's upper bound: a button that a layout stretches or
                // squeezes fails here.
                QCOMPARE(button->width(), button->sizeHint().width());
            }
        }
        if (minimum > 0) {
            auto* button = qobject_cast<QvCellButton*>(control);
            QVERIFY(button && button->cellAs<QvColoredPushButtonCell>());
            // The cast gives both sides the same type, which QCOMPARE requires. The cell's setting
            // and the real width are checked separately, because a layout could still squeeze a
            // button whose cell is set correctly.
            QCOMPARE(button->cellAs<QvColoredPushButtonCell>()->minSize(), qreal(minimum));
            QVERIFY(button->width() >= minimum);
        }
    }

    // Each row gives the text already in the field, the way the input arrives and the text that
    // must remain. The way matters because typed input is judged character by character, while a
    // paste or a composed text arrives in one piece.
    void typingFilters_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("initial");  // set by code, unfiltered
        QTest::addColumn<QString>("how");      // "type", "paste" or "compose"
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        // One short of the limit of 40, so that a single typed character reaches it and the next
        // one passes it. The string of 63 does the same for the limit of 64.
        const QString a39(39, QLatin1Char('a'));
        const QString a63(63, QLatin1Char('a'));
        QTest::newRow("2302 a pasted carriage return is refused whole") << 2302 << "Job" << "paste" << "A\rB" << "Job";
        QTest::newRow("2302 a pasted line feed is refused whole") << 2302 << "Job" << "paste" << "A\nB" << "Job";
        QTest::newRow("2302 a composed line feed is refused") << 2302 << "Job" << "compose" << "\n" << "Job";
        QTest::newRow("2302 a paste without line breaks") << 2302 << "Job" << "paste" << " 2" << "Job 2";
        QTest::newRow("2302 the 40th character is taken") << 2302 << a39 << "type" << "b" << a39 + "b";
        QTest::newRow("2302 a 41st character is refused") << 2302 << a39 + "b" << "type" << "c" << a39 + "b";
        // 38 characters and 3 more make 41. The field must keep its 38 and not fill up to 40 with
        // a part of the paste.
        QTest::newRow("2302 a paste past 40 is refused whole") << 2302 << a39.left(38) << "paste" << "bcd" << a39.left(38);
        QTest::newRow("2206 a pasted line feed is refused whole") << 2206 << "Scan" << "paste" << "\n1" << "Scan";
        QTest::newRow("2206 a pasted carriage return is refused whole") << 2206 << "Scan" << "paste" << "1\r" << "Scan";
        QTest::newRow("2206 the 64th character is taken") << 2206 << a63 << "type" << "b" << a63 + "b";
        QTest::newRow("2206 a 65th character is refused") << 2206 << a63 + "b" << "type" << "c" << a63 + "b";
        // The letter alone is dropped: 1 is taken, a is refused, 2 is taken, which leaves 12.
        QTest::newRow("4004 a letter is refused") << 4004 << "" << "type" << "1a2" << "12";
        QTest::newRow("4004 a fifth digit is refused") << 4004 << "1234" << "type" << "5" << "1234";
        QTest::newRow("4122 takes a minus and digits") << 4122 << "" << "type" << "-12" << "-12";
        QTest::newRow("4122 refuses a letter") << 4122 << "" << "type" << "a" << "";
        QTest::newRow("4122 a fifth character is refused") << 4122 << "-123" << "type" << "4" << "-123";
        QTest::newRow("4132 takes a minus and digits") << 4132 << "" << "type" << "-5" << "-5";
        // The minus counts towards the three characters: after -10 the last 0 would be a fourth
        // and is refused.
        QTest::newRow("4212 takes a minus, three at most") << 4212 << "" << "type" << "-100" << "-10";
        // The minus is refused, 1 is taken, and 2 would be a second digit, so 1 remains.
        QTest::newRow("4214 one digit, no sign") << 4214 << "" << "type" << "-12" << "1";
        QTest::newRow("4223 three digits, no sign") << 4223 << "" << "type" << "-1000" << "100";
        // A refused character doesn't use up a place: the minus is dropped after 99 and the last 9
        // still fits as the third digit.
        QTest::newRow("4227 three digits, no sign") << 4227 << "" << "type" << "99-9" << "999";
    }

    void typingFilters()
    {
        QFETCH(int, tag);
        QFETCH(QString, initial);
        QFETCH(QString, how);
        QFETCH(QString, input);
        QFETCH(QString, shown);
        TestCntlr c;
        launch(c);
        auto* field = qobject_cast<QV_FTextField*>(tagged(c, tag));
        QVERIFY(field);
        field->setText(initial);
        // The expected texts assume that input is appended, as in Job and " 2" giving Job 2, so
        // the cursor has to stand at the end.
        field->setCursorPosition(int(initial.size()));
        if (how == QLatin1String("type")) {
            // Sends a separate key press for each character, so the filter decides on each one
            // with the earlier ones already in the field.
            QTest::keyClicks(field, input);
        } else if (how == QLatin1String("paste")) {
            // The clipboard is filled just before the paste, so no row depends on what an earlier
            // one left there. The platform's own paste shortcut then takes the text through the
            // field's normal paste path.
            QGuiApplication::clipboard()->setText(input);
            QTest::keySequence(field, QKeySequence::Paste);
        } else {
            // An input method delivers finished text as a commit string without key presses, so a
            // filter that looked at keys alone would miss it. The event is sent, not posted, so
            // the field has dealt with it before the comparison.
            QInputMethodEvent event(QString(), {});
            event.setCommitString(input);
            QCoreApplication::sendEvent(field, &event);
        }
        QCOMPARE(field->text(), shown);
    }

    void slidersAtLoad_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<double>("minimum");  // with maximum: both 0 when the range is not ours
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("altIncrement");
        QTest::newRow("4009 zoom") << 4009 << 1.0 << 4.0 << 0.05;
        // With 0 for both ends the test skips the range and checks the step alone.
        QTest::newRow("4123 brightness") << 4123 << 0.0 << 0.0 << 1.0;
        QTest::newRow("4133 contrast") << 4133 << 0.0 << 0.0 << 1.0;
        QTest::newRow("4215 straighten") << 4215 << 0.0 << 0.0 << 0.1;
        QTest::newRow("4225 trim width") << 4225 << 0.0 << 0.0 << 1.0;
        QTest::newRow("4229 trim height") << 4229 << 0.0 << 0.0 << 1.0;
    }

    void slidersAtLoad()
    {
        QFETCH(int, tag);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, altIncrement);
        TestCntlr c;
        launch(c);
        auto* slider = qobject_cast<QvSlider*>(tagged(c, tag));
        QVERIFY(slider);
        // Either end being set is enough to check both, so a range that starts at 0 still counts,
        // provided its maximum isn't 0.
        if (minimum != 0.0 || maximum != 0.0) {
            QCOMPARE(slider->minValue(), minimum);
            QCOMPARE(slider->maxValue(), maximum);
        }
        QCOMPARE(slider->altIncrementValue(), altIncrement);
    }

    // The switch has a real position only once the scan screen, the editing display and its own
    // pane are open, so these are opened in that order before anything is measured.
    void processingModeSwitchIsCentredInItsPane()
    {
        TestCntlr c;
        launch(c);
        showScanScreen(c);
        c.showHideEditImageDisplay(nullptr, true, false);
        EditingPanes* panes = c.mainWindowViews()->editingPanes();
        QAbstractButton* open = panes->paneButton(0);
        // Checking a button from code doesn't emit clicked(), so the update of the panes is called
        // directly on the next line.
        open->setChecked(true);
        c.updateEditImageViews(open, false);
        QApplication::processEvents();
        QWidget* pane = panes->shrinkView(0);
        // Searched within pane 0 itself, so the switch found is the one whose position is measured
        // against that pane.
        auto* mode = qobject_cast<QvSegmentedControl*>(VynUtilsMethod::itemInViewFromTag(pane, 4101));
        QVERIFY(mode && mode->isVisible());
        QCOMPARE(mode->labelForSegment(0), VynLocalizedString(QStringLiteral("Image_ImageProc_Typical")));
        QCOMPARE(mode->labelForSegment(1), VynLocalizedString(QStringLiteral("Image_ImageProc_Custom")));
        const qreal segments = mode->widthForSegment(0) + mode->widthForSegment(1);
        // The segment widths may be fractional. With 80.4 and 75.2 the sum is 155.6, so the switch
        // must be 156 wide; in a pane of 260 its left edge is at (260 - 155.6) / 2 = 52.2, rounded
        // down to 52. Rounding the width up keeps the last segment whole.
        QCOMPARE(mode->width(), int(std::ceil(segments)));
        QCOMPARE(mode->mapTo(pane, QPoint(0, 0)).x(), int(std::floor((pane->width() - segments) * 0.5)));
    }

    void previewAndThumbnailPaneAtLoad()
    {
        TestCntlr c;
        launch(c);
        // Checked right after the launch, before the scan screen is shown; the splitter's real
        // size is compared with the same 186 afterwards, once it has been laid out.
        QCOMPARE(c.thumbnailSplitSubViewWidth(), 186.0);
        showScanScreen(c);
        // value(0) gives 0 for an empty list where an index would be out of range, so a splitter
        // without panes fails the comparison and doesn't crash.
        QCOMPARE(c.mainWindowViews()->scanSplitView()->sizes().value(0), 186);
        // Without a page the preview shows its background only.
        PlainPreviewView* preview = c.mainWindowViews()->previewView();
        // Grabbing the viewport leaves out the view's frame and scroll bars. The centre is worked
        // out from the image's own size, so it's still the centre on a display with a scale
        // factor.
        const QImage drawn = preview->viewport()->grab().toImage();
        QVERIFY(!drawn.isNull());
        QCOMPARE(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 2)), QColor(215, 215, 215));
    }

    void flatWindowsAtLoad()
    {
        TestCntlr c;
        launch(c);
        ProcessWindow* progress = c.procWindow();
        CompleteWindow* complete = c.completeWindow();
        QVERIFY(progress && complete);
        QCOMPARE(progress->baseAlpha(), 0.9);
        QCOMPARE(complete->baseAlpha(), 0.9);
        // The complete window's face changes its alpha with the mouse.
        auto* face = complete->findChild<QvFlatWindowContentView*>();
        // findChild() gives null when there is no such face, and the check then fails before the
        // pointer is used.
        QVERIFY(face && face->isChangeAlpha());
        // Above ordinary windows: the job may have been started while another
        // application was in front.
        QVERIFY(complete->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The counterpart of the check above: the flag belongs to the complete window and must not
        // be set on the main window as well.
        QVERIFY(!c.mainWindow()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
};

// Builds the application object before the test object, which the widgets and the clipboard used
// above need.
QTEST_MAIN(TestMainWindowSetup)
#include "tst_mainwindowsetup.moc"
