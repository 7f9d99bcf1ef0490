/*
 * Checks the application's two screens from outside, through MainWindowViews, with a few tests of
 * single widgets, format strings and the text table. A typical test makes its own MainWindowViews,
 * calls build(), finds a control by its number with itemInViewFromTag, then checks its class,
 * geometry, drawn pixels or the signal it sends. The browser tests add a ListSource that stands
 * for the page list and a RecordingDelegate that notes what the browser reports. Nothing passes
 * from one test to the next except what initTestCase sets up for the process. Tests that read
 * pixels must first show the screen and wait for it to be exposed.
 */
#include "ViewsFixture.h"
#include "BrowserFixture.h"

#include "DrawTypeView.h"
#include "ElidedLabel.h"
#include "LocalizedFormat.h"
#include "EditingPanes.h"
#include "ImageIBView.h"
#include "MainWindowViews.h"
#include "PanelIBView.h"
#include "PlainPreviewView.h"
#include "QV_FTextField.h"
#include "QvArrowButtonCell.h"
#include "QvCellButton.h"
#include "QvColoredPushButtonCell.h"
#include "QvPreviewButtonCell.h"
#include "QvScroller.h"
#include "QvSegmentedControl.h"
#include "QvTextField.h"
#include "QvTriangleButtonCell.h"
#include "QvUI.h"
#include "StringsFile.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>

using namespace viewsfixture;

// Qt Test finds the tests as private slots through the meta object, so a new test must be declared
// here as well as defined. A slot ending in _data fills the table for the slot of the same name,
// which then runs once per row; a test without one runs once.
class tst_MainWindowViews : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void screensCarryTheTaggedControls_data();
    void screensCarryTheTaggedControls();
    void buttonsKeepTheirFittedWidthInTheSmallestWindow();
    void labelsDrawInTheirTitleColours_data();
    void labelsDrawInTheirTitleColours();
    void headerAndBaseViewsPaintTheirBackgrounds_data();
    void headerAndBaseViewsPaintTheirBackgrounds();
    void noControlIsDrawnByTheStyle();
    void pageNumberFieldTakesFourDigits_data();
    void pageNumberFieldTakesFourDigits();
    void topScreenHoldsThePresetBrowsers();
    void scanInfoPaneHoldsTheJobsInputAndOutput();
    void columnsFollowTheContentViewByTheirMasks();
    void headersPassClicksToTheirFirstEnabledButton_data();
    void headersPassClicksToTheirFirstEnabledButton();
    void buttonsReachTheirActions();
    void pageCounter_data();
    void pageCounter();
    void thumbnailsAreThePagesInTheBrowser();
    void thumbnailCellsAreMadeOncePerPage();
    void thumbnailCellsAreAtDisplaySize_data();
    void thumbnailCellsAreAtDisplaySize();
    void switchesBetweenTheScreens();
    void theShownPageIsTheSelectionUnlessItIsPartOfOne();
    void editingPanesCarryTheirTaggedControls_data();
    void editingPanesCarryTheirTaggedControls();
    void onePaneIsOpenAtATime();
    void editingAreaPaintsItsBackgrounds_data();
    void editingAreaPaintsItsBackgrounds();
    void buildsIntoTheControllersScreens();

    void formatsAreFilledByUs_data();
    void formatsAreFilledByUs();
    void everyKeyHasAnEnglishText_data();
    void everyKeyHasAnEnglishText();
};

// Qt Test calls this once before any other slot. The texts compared below and the strings file
// read by everyKeyHasAnEnglishText come from the bundle, so it has to be in place before the first
// build().
void tst_MainWindowViews::initTestCase()
{
    useBuiltBundle();
}

// One row per button. The style column picks the branch of the test: 0 to 2 is the style expected
// from a coloured push button, -1 asks for an arrow button instead. A minimumWidth of 0 lets any
// width pass, as the arrow button has no fitted title.
void tst_MainWindowViews::screensCarryTheTaggedControls_data()
{
    QTest::addColumn<bool>("onScanScreen");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("titleKey");
    QTest::addColumn<int>("minimumWidth");
    QTest::addColumn<int>("style");  // -1: an arrow button
    QTest::newRow("1032 scan") << false << 1032 << QStringLiteral("Top_ScanButton") << 218 << 2;
    QTest::newRow("4039 output setting") << true << 4039 << QStringLiteral("Tooltip_OutputSetting") << 0 << -1;
    QTest::newRow("4040 scan more") << true << 4040 << QStringLiteral("Scan_ScanAdditional_Btn") << 155 << 1;
    QTest::newRow("4041 cancel") << true << 4041 << QStringLiteral("Scan_Cancel_Btn") << 95 << 0;
    QTest::newRow("4042 finish") << true << 4042 << QStringLiteral("Scan_ExecuteOutput_Btn") << 181 << 2;
}

namespace {

// The font the coloured push painter draws a style's title in.
QFont pushTitleFont(int style)
{
    // Styles 0 and 1 give 14 pixels regular and style 2 gives 16 pixels bold. The test measures
    // titles with this font, so it must change together with the font the push cell paints in, or
    // the width check measures the wrong text.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(style == 2 ? 16 : 14);
    font.setBold(style >= 2);
    return font;
}

}  // namespace

void tst_MainWindowViews::screensCarryTheTaggedControls()
{
    QFETCH(bool, onScanScreen);
    QFETCH(int, tag);
    QFETCH(QString, titleKey);
    QFETCH(int, minimumWidth);
    QFETCH(int, style);
    MainWindowViews views;
    views.build();
    QWidget* screen = onScanScreen ? views.scanContentView() : views.topContentView();
    // The cast gives null both when no view has the tag and when the view is of another class, so
    // the one check below covers a missing control and a control of the wrong kind.
    auto* button = qobject_cast<QvCellButton*>(VynUtilsMethod::itemInViewFromTag(screen, tag));
    QVERIFY(button);
    QCOMPARE(button->text(), VynLocalizedString(titleKey));
    QVERIFY(button->width() >= minimumWidth);
    if (style < 0) {
        QVERIFY(button->cellAs<QvArrowButtonCell>());
    } else {
        auto* cell = button->cellAs<QvColoredPushButtonCell>();
        QVERIFY(cell);
        // A cell without a style yields 99, which no row expects, so a style that was not set
        // fails here rather than passing for style 0.
        QCOMPARE(cell->style().value_or(99), quint32(style));
        QCOMPARE(cell->minSize(), qreal(minimumWidth));
        // Fitted: never narrower than the title in the font it is drawn in.
        QVERIFY(button->width() >= QFontMetricsF(pushTitleFont(style)).horizontalAdvance(button->text()) + 10);
        QCOMPARE(button->height(), 36);
    }
    // Each tag belongs to one screen.
    QVERIFY(!VynUtilsMethod::itemInViewFromTag(onScanScreen ? views.topContentView() : views.scanContentView(), tag));
    // The output setting button is compared with the same key twice, as its text above and as its
    // tooltip here. The other rows have no tooltip to check.
    if (tag == 4039)
        QCOMPARE(button->toolTip(), VynLocalizedString(titleKey));
}

// Notes the width of each button straight after build(), shrinks the screen to 800 by 600, and
// checks that the layout took the missing room from elsewhere. The scan screen is checked again
// with the editing area out and with each pane open, since these compete for the same width.
void tst_MainWindowViews::buttonsKeepTheirFittedWidthInTheSmallestWindow()
{
    MainWindowViews views;
    views.build();
    // The state text and a four-digit page count are set before measuring, so the rows that hold
    // them are as crowded as the test can make them. With labels left empty the small window would
    // prove little.
    views.setScanStateText(VynLocalizedString(QStringLiteral("ScanState_NoPage")));
    views.updatePageDisplay(0, 1200);
    // What is on screen: every shown button keeps its width inside the screen, and no two
    // shown tagged controls of a row overlap.
    const auto checkShown = [](QWidget* screen, const QMap<QvCellButton*, int>& fitted, const QString& state) {
        // Showing, hiding and resizing widgets only posts layout requests. They are delivered here
        // so that the geometries read below are the final ones and not those from before the
        // change.
        QCoreApplication::sendPostedEvents();
        for (auto it = fitted.cbegin(); it != fitted.cend(); ++it) {
            QvCellButton* button = it.key();
            // Asks whether the button would be seen if the screen were, so buttons in a closed
            // pane or a hidden editing area are left out. They have no settled place to check.
            if (!button->isVisibleTo(screen))
                continue;
            QVERIFY2(button->width() == it.value(), qPrintable(state + QLatin1Char(' ') + button->text()));
            // The button may sit several parents deep, so its corner is mapped to the screen
            // before it is compared with the screen's rectangle. The whole button has to lie
            // inside; one that is partly cut off fails.
            const QRect inScreen(button->mapTo(screen, QPoint(0, 0)), button->size());
            QVERIFY2(screen->rect().contains(inScreen), qPrintable(state + QLatin1Char(' ') + button->text()));
        }
        const QList<QWidget*> controls = screen->findChildren<QWidget*>();
        for (QWidget* a : controls)
            for (QWidget* b : controls) {
                // geometry() is relative to the parent, so only siblings can be compared. Each
                // pair comes up twice, once in each order, which costs time but does not change
                // the result. Untagged views are skipped, because backgrounds and containers may
                // lie under controls.
                if (a == b || a->parentWidget() != b->parentWidget() || !VynUtilsMethod::hasViewTag(a)
                    || !VynUtilsMethod::hasViewTag(b) || !a->isVisibleTo(screen) || !b->isVisibleTo(screen))
                    continue;
                QVERIFY2(!a->geometry().intersects(b->geometry()),
                         qPrintable(QStringLiteral("%1: %2 and %3").arg(state).arg(VynUtilsMethod::viewTag(a)).arg(VynUtilsMethod::viewTag(b))));
            }
    };
    for (QWidget* screen : {views.topContentView(), views.scanContentView()}) {
        // Keyed by the button itself, so each width stays tied to its button however the layout
        // moves it. The map has to be filled before the resize below, or it would record the
        // squeezed widths as the right ones.
        QMap<QvCellButton*, int> fitted;
        for (QvCellButton* button : screen->findChildren<QvCellButton*>())
            fitted.insert(button, button->width());
        // With no buttons found, the width checks would pass without having looked at anything.
        QVERIFY(!fitted.isEmpty());
        // The main window's smallest size.
        screen->resize(800, 600);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen));
        // A failed QVERIFY2 inside the lambda returns only from the lambda. The test would carry
        // on into the next state, so each call is followed by a look at currentTestFailed().
        checkShown(screen, fitted, QStringLiteral("screen"));
        if (QTest::currentTestFailed())
            return;
        if (screen == views.scanContentView()) {
            // The editing area out, with each pane open in turn.
            views.editingPanes()->baseView()->show();
            checkShown(screen, fitted, QStringLiteral("editing area"));
            if (QTest::currentTestFailed())
                return;
            for (int tag : {4100, 4200, 4300}) {
                auto* open = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(screen, tag));
                QVERIFY(open);
                // setChecked() sends no clicked signal, so the panes are told by hand in the next
                // line. The button is checked first because that is the state a user's click
                // leaves a checkable button in.
                open->setChecked(true);
                views.editingPanes()->updateEditImageViews(open);
                checkShown(screen, fitted, QStringLiteral("pane %1").arg(tag));
                if (QTest::currentTestFailed())
                    return;
            }
            // Null closes whichever pane is open, as onePaneIsOpenAtATime checks, and the editing
            // area is then hidden, so the label check that follows sees the screen without it.
            views.editingPanes()->updateEditImageViews(nullptr);
            views.editingPanes()->baseView()->hide();
        }
        screen->hide();
    }
    // The scan's word is read whole in that window, and takes no room when there is none.
    auto* state = qobject_cast<ElidedLabel*>(VynUtilsMethod::itemInViewFromTag(views.scanContentView(), 4050));
    QVERIFY(state);
    views.scanContentView()->show();
    // displayedText() is what is left after eliding, so it equals text() only when nothing was
    // cut. The comparison is retried because the label gets its final width only once the event
    // loop has run the layout after show().
    QTRY_COMPARE(state->displayedText(), state->text());
    views.setScanStateText(QString());
    QVERIFY(state->isHidden());
}

// The kind column is the number handed to QvUI::controlTitleColor, and the test asks that function
// for the expected colour instead of holding a copy of it. Only rows marked fitted also have their
// width checked.
void tst_MainWindowViews::labelsDrawInTheirTitleColours_data()
{
    QTest::addColumn<bool>("onScanScreen");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("fitted");
    QTest::newRow("1003 favourites title, white") << false << 1003 << 1 << false;
    QTest::newRow("1031 step 3 explanation, grey, fitted") << false << 1031 << 2 << true;
    QTest::newRow("4005 page count, white on the dark header") << true << 4005 << 1 << false;
    QTest::newRow("4050 the scan's state, grey") << true << 4050 << 2 << false;
    QTest::newRow("4013 editing title, white") << true << 4013 << 3 << false;
    // addRow formats the tag into the row name, so the four rows can be told apart in the results
    // and run singly.
    for (int tag : {4121, 4131, 4211, 4221})
        QTest::addRow("%d editing section, near black", tag) << true << tag << 4 << false;
}

void tst_MainWindowViews::labelsDrawInTheirTitleColours()
{
    QFETCH(bool, onScanScreen);
    QFETCH(int, tag);
    QFETCH(int, kind);
    QFETCH(bool, fitted);
    MainWindowViews views;
    views.build();
    // The state label is hidden while its text is empty, and the counter label is empty without
    // pages. Both get a text here so that there is something to draw; a count of 12 makes label
    // 4005 read "/12".
    views.setScanStateText(QStringLiteral("No page was scanned"));
    views.updatePageDisplay(0, 12);
    QWidget* screen = onScanScreen ? views.scanContentView() : views.topContentView();
    auto* label = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(screen, tag));
    QVERIFY(label);
    QCOMPARE(label->palette().color(QPalette::WindowText), QvUI::controlTitleColor(kind));
    screen->resize(1200, 700);
    screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen));
    // Some of the text is drawn in that colour.
    const QImage drawn = label->grab().toImage();
    const QRgb colour = QvUI::controlTitleColor(kind).rgb();
    // Counts the pixels that match the colour exactly. The blended pixels at the edges of smoothed
    // letters do not match, so only the solid parts of the strokes count, and more than 5 of them
    // are asked for to rule out a chance hit.
    int inColour = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            inColour += drawn.pixel(x, y) == colour;
    QVERIFY2(inColour > 5, qPrintable(QString::number(inColour)));
    // The widest a fitted label may be: the text's advance plus 6 pixels, rounded up. An advance
    // of 83.2 gives 89.2 and so allows 90.
    const int textWidth = int(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text()) + 6));
    if (fitted)
        QVERIFY2(label->width() <= textWidth, qPrintable(QString::number(label->width())));
}

// Each row names a view, one point in it and the colour expected there. The points for lines lie
// exactly on the line, such as x = 0 for a left edge or x = -1 for the last column, so moving or
// thickening a line can mean moving its point.
void tst_MainWindowViews::headerAndBaseViewsPaintTheirBackgrounds_data()
{
    QTest::addColumn<bool>("onScanScreen");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QPoint>("at");  // from the view's top left; negative: from its right or bottom
    QTest::addColumn<QColor>("colour");
    // The colours are written without an alpha byte. QColor built from a QRgb ignores alpha and is
    // opaque, which is why it can equal the colour read from the grabbed image.
    QTest::newRow("favourites header, dark") << false << QStringLiteral("Top_FavoritHeaderView") << QPoint(10, 10) << QColor(0x3E3E3E);
    QTest::newRow("favourites header, its left line") << false << QStringLiteral("Top_FavoritHeaderView") << QPoint(0, 10) << QColor(0x747474);
    QTest::newRow("favourites base") << false << QStringLiteral("Top_FavoritScan_BaseView") << QPoint(10, 10) << QColor(0xF1F1F1);
    // This point is 30 pixels in from the bottom right corner, where the job area lies over the
    // base. grab() draws the children too, so the row fails if something in that area paints a
    // background of its own there.
    QTest::newRow("favourites base, through the job area") << false << QStringLiteral("Top_FavoritScan_BaseView") << QPoint(-30, -30) << QColor(0xF1F1F1);
    QTest::newRow("step scan base") << false << QStringLiteral("Top_StepScan_BaseView") << QPoint(10, 10) << QColor(0xE2E2E2);
    QTest::newRow("step scan base, its right line") << false << QStringLiteral("Top_StepScan_BaseView") << QPoint(-1, 10) << QColor(0xF7F7F7);
    QTest::newRow("scan info view, white") << true << QStringLiteral("Scan_InfoView") << QPoint(3, 6) << QColor(0xFFFFFF);
    QTest::newRow("scan info view, its top line") << true << QStringLiteral("Scan_InfoView") << QPoint(3, 1) << QColor(0xACACAC);
}

void tst_MainWindowViews::headerAndBaseViewsPaintTheirBackgrounds()
{
    QFETCH(bool, onScanScreen);
    QFETCH(QString, view);
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    MainWindowViews views;
    views.build();
    QWidget* screen = onScanScreen ? views.scanContentView() : views.topContentView();
    auto* background = screen->findChild<QWidget*>(view);
    QVERIFY(background);
    // The size is fixed before showing, so points counted from the right or bottom fall on the
    // same part of the view on every run.
    screen->resize(1000, 700);
    screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen));
    const QImage drawn = background->grab().toImage();
    // Negative coordinates count back from the far edge. In an image 600 pixels wide, x = -1
    // becomes 599, the last column, and x = -30 becomes 570. Zero counts from the near edge.
    const QPoint point(at.x() < 0 ? drawn.width() + at.x() : at.x(), at.y() < 0 ? drawn.height() + at.y() : at.y());
    QCOMPARE(QColor(drawn.pixel(point)), colour);
}

// Guards the look of the screens as a whole: a plain Qt button, scroll bar or framed field added
// anywhere would be painted by the platform style. findChildren goes through all levels and
// includes hidden widgets, so closed panes are covered too.
void tst_MainWindowViews::noControlIsDrawnByTheStyle()
{
    MainWindowViews views;
    views.build();
    for (QWidget* screen : {views.topContentView(), views.scanContentView()}) {
        for (QAbstractButton* button : screen->findChildren<QAbstractButton*>())
            QVERIFY2(qobject_cast<QvCellButton*>(button),
                     button->metaObject()->className());
        // A scroll area makes plain scroll bars unless it is given others, so a newly added area
        // is caught here. The message names the bar's parent, since the bar itself seldom has a
        // name.
        for (QScrollBar* bar : screen->findChildren<QScrollBar*>())
            QVERIFY2(qobject_cast<QvScroller*>(bar), qPrintable(bar->parentWidget()->objectName()));
        for (QAbstractScrollArea* area : screen->findChildren<QAbstractScrollArea*>())
            QCOMPARE(area->frameShape(), QFrame::NoFrame);
        for (QLineEdit* field : screen->findChildren<QLineEdit*>())
            QVERIFY(!field->hasFrame());
    }
}

// The typed text goes in key by key, then the pasted text, if there is one, in a single step.
// Typing drops only the characters that do not fit, while a paste is taken whole or not at all:
// "12" with "345" pasted would make five digits, so it stays "12".
void tst_MainWindowViews::pageNumberFieldTakesFourDigits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");
    QTest::newRow("digits") << QStringLiteral("12") << QString() << QStringLiteral("12");
    QTest::newRow("a fifth digit is refused") << QStringLiteral("12345") << QString() << QStringLiteral("1234");
    QTest::newRow("letters and signs are refused") << QStringLiteral("1a-2 ") << QString() << QStringLiteral("12");
    QTest::newRow("a paste with a letter is refused whole") << QStringLiteral("1") << QStringLiteral("2x3") << QStringLiteral("1");
    QTest::newRow("a paste past four digits is refused") << QStringLiteral("12") << QStringLiteral("345") << QStringLiteral("12");
    QTest::newRow("a paste of digits") << QStringLiteral("1") << QStringLiteral("23") << QStringLiteral("123");
}

void tst_MainWindowViews::pageNumberFieldTakesFourDigits()
{
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    MainWindowViews views;
    views.build();
    auto* field = qobject_cast<QV_FTextField*>(VynUtilsMethod::itemInViewFromTag(views.scanContentView(), 4004));
    QVERIFY(field);
    // The field has to be in a shown window before it can take the focus that the key presses and
    // the paste are meant for.
    views.scanContentView()->show();
    QVERIFY(QTest::qWaitForWindowExposed(views.scanContentView()));
    field->setFocus();
    QTest::keyClicks(field, typed);
    if (!pasted.isEmpty()) {
        // This replaces what is on the system clipboard while the test runs. paste() then inserts
        // at the cursor, which stands behind the typed digits, so "1" and "23" make "123".
        QGuiApplication::clipboard()->setText(pasted);
        field->paste();
    }
    QCOMPARE(field->text(), shown);
}

// Checks where things are by ancestry and not by position, so it holds at any window size. The
// order inside the step split view matters: input is widget 0 and output is widget 1.
void tst_MainWindowViews::topScreenHoldsThePresetBrowsers()
{
    MainWindowViews views;
    views.build();
    // The input and output browsers share the step column's split view; the job browser
    // fills the favourites column.
    QCOMPARE(views.stepSplitView()->count(), 2);
    QVERIFY(views.stepSplitView()->widget(0)->isAncestorOf(views.inputBrowser()));
    QVERIFY(views.stepSplitView()->widget(1)->isAncestorOf(views.outputBrowser()));
    QVERIFY(views.favoritScanSubView()->isAncestorOf(views.jobBrowser()));
    QVERIFY(views.stepScanSubView()->isAncestorOf(VynUtilsMethod::itemInViewFromTag(views.topContentView(), 1032)));
    // These controls belong to the step column, but either its header or its sub view may hold
    // them, so moving one between the two does not break the test. The favourites column is
    // checked the same way below.
    for (int tag : {1000, 1001, 1011, 1012, 1021, 1022, 1031, 1033})
        QVERIFY2(views.stepHeaderView()->isAncestorOf(VynUtilsMethod::itemInViewFromTag(views.topContentView(), tag))
                     || views.stepScanSubView()->isAncestorOf(
                         VynUtilsMethod::itemInViewFromTag(views.topContentView(), tag)),
                 qPrintable(QString::number(tag)));
    for (int tag : {1002, 1003, 1040})
        QVERIFY2(views.favoritHeaderView()->isAncestorOf(VynUtilsMethod::itemInViewFromTag(views.topContentView(), tag))
                     || views.favoritScanSubView()->isAncestorOf(
                         VynUtilsMethod::itemInViewFromTag(views.topContentView(), tag)),
                 qPrintable(QString::number(tag)));
    // The page browser and the preview share the scan screen's split view.
    QCOMPARE(views.scanSplitView()->count(), 2);
    QVERIFY(views.thumbnailSplitSubView()->isAncestorOf(views.preImageBrowser()));
    QVERIFY(views.previewSplitSubView()->isAncestorOf(views.previewView()));
}

void tst_MainWindowViews::scanInfoPaneHoldsTheJobsInputAndOutput()
{
    MainWindowViews views;
    views.build();
    QWidget* info = views.scanContentView()->findChild<QWidget*>(QStringLiteral("Scan_InfoView"));
    QVERIFY(info);
    // The search starts from the info pane and not from the screen, so a label that exists but was
    // put elsewhere is reported as missing.
    for (int tag = 4030; tag <= 4035; ++tag) {
        auto* label = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(info, tag));
        QVERIFY2(label, qPrintable(QString::number(tag)));
        QCOMPARE(label->palette().color(QPalette::WindowText), QvUI::controlTitleColor(4));
    }
    QWidget* pager = views.scanContentView()->findChild<QWidget*>(QStringLiteral("Scan_OutputSetting_Pagenation"));
    QVERIFY(pager);
    QVERIFY(pager->isHidden());  // until a job of several outputs
    // The signal carries the clicked button as a QObject, and its tag tells the two pager buttons
    // apart. The same holds for the other click signals in these tests.
    QSignalSpy paged(&views, &MainWindowViews::pagerClicked);
    for (int tag : {4036, 4038}) {
        auto* button = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(pager, tag));
        QVERIFY(button);
        // click() works on a button inside a hidden parent, so the pager does not have to be shown
        // first.
        button->click();
        // last() is the newest record in the spy, so the second round looks at its own click and
        // not at the first one again.
        QCOMPARE(VynUtilsMethod::viewTag(paged.last().at(0).value<QObject*>()), tag);
    }
    QVERIFY(VynUtilsMethod::itemInViewFromTag(pager, 4037));
}

// Checks how the two columns share a change of size: the favourites column keeps its width and
// stays at the right edge, and the step column takes up the difference in width and height.
void tst_MainWindowViews::columnsFollowTheContentViewByTheirMasks()
{
    MainWindowViews views;
    views.build();
    QWidget* top = views.topContentView();
    // Shown, so that each resize reaches the columns at once.
    top->show();
    top->resize(1000, 700);
    const QRect stepBase = views.stepScanBaseView()->geometry();
    const QRect favBase = views.favoritScanBaseView()->geometry();
    // QRect::right() is left + width - 1, hence the + 1. In a window 1000 wide the favourites
    // column ends at pixel 999, and its left edge is the pixel right after the step column, with
    // no gap or overlap.
    QCOMPARE(stepBase.right() + 1, favBase.left());
    QCOMPARE(favBase.right() + 1, 1000);
    QCOMPARE(views.stepHeaderView()->height(), 44);
    // Smaller than a column and back: the frames come back as they were.
    top->resize(200, 300);
    // A resize that worked from the squeezed frames of the step before could not find its way back
    // to the old widths, and the rounding would add up with every drag of the window.
    top->resize(1000, 700);
    QCOMPARE(views.stepScanBaseView()->geometry(), stepBase);
    QCOMPARE(views.favoritScanBaseView()->geometry(), favBase);
    top->resize(1200, 800);
    // From 1000 by 700 to 1200 by 800 the window gains 200 in width and 100 in height. The step
    // column has to get all 200, as the favourites column only moves.
    QCOMPARE(views.favoritScanBaseView()->width(), favBase.width());
    QCOMPARE(views.favoritScanBaseView()->geometry().right() + 1, 1200);
    QCOMPARE(views.stepScanBaseView()->width(), stepBase.width() + 200);
    QCOMPARE(views.stepScanBaseView()->height(), stepBase.height() + 100);
}

void tst_MainWindowViews::headersPassClicksToTheirFirstEnabledButton_data()
{
    QTest::addColumn<bool>("firstEnabled");
    QTest::addColumn<bool>("secondEnabled");
    QTest::addColumn<int>("clicked");  // 0 none, 1 the first, 2 the second
    QTest::newRow("first enabled") << true << true << 1;
    QTest::newRow("first disabled, second enabled") << false << true << 2;
    QTest::newRow("both disabled") << false << false << 0;
}

// Runs in two parts. The first tries the rule on a bare header with two plain buttons, using the
// row's values; the second checks that the built top screen has its header connected. The second
// part does not depend on the row and repeats for each.
void tst_MainWindowViews::headersPassClicksToTheirFirstEnabledButton()
{
    QFETCH(bool, firstEnabled);
    QFETCH(bool, secondEnabled);
    QFETCH(int, clicked);
    QWidget holder;
    // The header and both buttons are children of holder, which lives on the stack and deletes
    // them when the test returns.
    auto* header = new DrawTypeView(QStringLiteral("Top_StepHeaderView"), 1, &holder);
    header->resize(300, 44);
    auto* first = new QPushButton(&holder);
    auto* second = new QPushButton(&holder);
    first->setEnabled(firstEnabled);
    second->setEnabled(secondEnabled);
    // The order of the arguments is the order of preference: the second button gets the click only
    // when the first is disabled, and with both disabled the click is dropped.
    header->setRelatedViews(first, second);
    QSignalSpy firstClicks(first, &QAbstractButton::clicked);
    QSignalSpy secondClicks(second, &QAbstractButton::clicked);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(150, 20));
    QCOMPARE(firstClicks.size(), clicked == 1 ? 1 : 0);
    QCOMPARE(secondClicks.size(), clicked == 2 ? 1 : 0);

    // The top screen's headers reach their layout buttons.
    MainWindowViews views;
    views.build();
    QSignalSpy header1(&views, &MainWindowViews::headerButtonClicked);
    // The click lands on the header itself, yet the signal reports button 1002, so the header has
    // passed it on to the button instead of answering it.
    QTest::mouseClick(views.favoritHeaderView(), Qt::LeftButton, {}, QPoint(200, 20));
    QCOMPARE(header1.size(), 1);
    QCOMPARE(VynUtilsMethod::viewTag(header1.at(0).at(0).value<QObject*>()), 1002);
}

void tst_MainWindowViews::buttonsReachTheirActions()
{
    MainWindowViews views;
    views.build();
    // A spy records only what is sent after it was made, so all four are set up before the first
    // click.
    QSignalSpy scan(&views, &MainWindowViews::scanButtonClicked);
    QSignalSpy more(&views, &MainWindowViews::scanMoreClicked);
    QSignalSpy function(&views, &MainWindowViews::executeFunctionClicked);
    QSignalSpy setting(&views, &MainWindowViews::outputSettingClicked);
    // Without a position, mouseClick aims at the centre of the widget. It goes through the
    // button's mouse handling, unlike click(), so enabling and disabling count just as they do for
    // a user.
    const auto click = [](QWidget* screen, int tag) {
        QTest::mouseClick(VynUtilsMethod::itemInViewFromTag(screen, tag), Qt::LeftButton);
    };
    click(views.topContentView(), 1032);
    click(views.scanContentView(), 4040);
    click(views.scanContentView(), 4041);
    click(views.scanContentView(), 4042);
    click(views.scanContentView(), 4039);
    QCOMPARE(scan.size(), 1);
    QCOMPARE(VynUtilsMethod::viewTag(scan.at(0).at(0).value<QObject*>()), 1032);
    QCOMPARE(more.size(), 1);
    QCOMPARE(VynUtilsMethod::viewTag(more.at(0).at(0).value<QObject*>()), 4040);
    // Cancel and finish both go to executeFunction, which tells them apart by tag.
    QCOMPARE(function.size(), 2);
    QCOMPARE(VynUtilsMethod::viewTag(function.at(0).at(0).value<QObject*>()), 4041);
    QCOMPARE(VynUtilsMethod::viewTag(function.at(1).at(0).value<QObject*>()), 4042);
    QCOMPARE(setting.size(), 1);

    // A disabled scan-more button sends nothing.
    VynUtilsMethod::itemInViewFromTag(views.scanContentView(), 4040)->setEnabled(false);
    click(views.scanContentView(), 4040);
    // The count is still 1 from the enabled click above, which shows that the second click was
    // dropped.
    QCOMPARE(more.size(), 1);
}

// The display index counts from 0 and the field from 1, so index 1 of 3 shows "2" and "/3". An
// index of -1 empties only the field; a count of 0 empties the label as well, so "/0" is never
// expected.
void tst_MainWindowViews::pageCounter_data()
{
    QTest::addColumn<int>("displayIndex");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("countText");
    QTest::newRow("second of three") << 1 << 3 << QStringLiteral("2") << QStringLiteral("/3");
    QTest::newRow("nothing shown") << -1 << 3 << QString() << QStringLiteral("/3");
    QTest::newRow("no pages") << -1 << 0 << QString() << QString();
}

void tst_MainWindowViews::pageCounter()
{
    QFETCH(int, displayIndex);
    QFETCH(int, count);
    QFETCH(QString, number);
    QFETCH(QString, countText);
    MainWindowViews views;
    views.build();
    views.updatePageDisplay(displayIndex, count);
    auto* field = qobject_cast<QLineEdit*>(VynUtilsMethod::itemInViewFromTag(views.scanContentView(), 4004));
    auto* label = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(views.scanContentView(), 4005));
    QVERIFY(field && label);
    QCOMPARE(field->text(), number);
    QCOMPARE(label->text(), countText);
}

namespace {

// A page with nothing but a display image, which is all the browser tests need. It is shared, so
// the test and the source hold the same page and a later setDispImage reaches both.
PanelModelPtr pageItem(const QImage& image)
{
    auto page = std::make_shared<PanelModel>();
    page->setDispImage(image);
    return page;
}

// The page browser of views, reading its pages from source and reporting to delegate.
ImageIBView* pageBrowser(MainWindowViews& views, browserfixture::ListSource& source,
                         browserfixture::RecordingDelegate* delegate = nullptr)
{
    ImageIBView* browser = views.preImageBrowser();
    // The source is handed over by address, so a test can change source.items afterwards. The
    // browser takes up the change at the next reloadThumbnails(), which every test below calls
    // after touching the list.
    browser->setDataSource(&source);
    browser->setDelegate(delegate);
    return browser;
}

}  // namespace

void tst_MainWindowViews::thumbnailsAreThePagesInTheBrowser()
{
    MainWindowViews views;
    views.build();
    browserfixture::ListSource source;
    browserfixture::RecordingDelegate delegate;
    for (int i = 0; i < 3; ++i)
        source.items << pageItem(whitePage(40, 60));
    ImageIBView* browser = pageBrowser(views, source, &delegate);
    views.reloadThumbnails();
    QCOMPARE(browser->numberOfItems(), 3);
    // Compares the shared pointers, so it asks for the very page in the source and not for one
    // that looks the same.
    QCOMPARE(browser->itemAtIndex(2), source.items.at(2));
    QCOMPARE(browser->cellsStyleMask(), int(ImageBrowserView::CellsStyleTitled));
    views.updatePageDisplay(1, 3);
    // updatePageDisplay moves the selection to the shown page, but the delegate must not hear of
    // it. A report here would look like a choice by the user, whose click further down does have
    // to be reported, and only once.
    QCOMPARE(browser->selectionIndexes(), QList<int>{1});
    QCOMPARE(delegate.calls, QStringList());  // set by code, not the user's choice

    views.topContentView()->hide();
    views.scanContentView()->resize(800, 500);
    views.scanContentView()->show();
    QVERIFY(QTest::qWaitForWindowExposed(views.scanContentView()));
    // The third page may lie below the first rows.
    browser->scrollPoint(browser->itemFrameAtIndex(2).topLeft());
    // Item frames are in the coordinates of the whole scrolled content, while the click goes to
    // the viewport. The point has to be converted after the scrolling above, or it would be off by
    // the scrolled distance.
    const QPoint at = browser->contentToViewport(browser->itemFrameAtIndex(2).center());
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(browser->selectionIndexes(), QList<int>{2});
    QCOMPARE(delegate.calls, QStringList{QStringLiteral("selection")});
}

// Follows the cells by address through adding, removing and replacing pages. An unchanged address
// means the cell was kept, so a reload touches only the places where the page differs.
void tst_MainWindowViews::thumbnailCellsAreMadeOncePerPage()
{
    MainWindowViews views;
    views.build();
    browserfixture::ListSource source;
    ImageIBView* browser = pageBrowser(views, source);
    for (int i = 0; i < 3; ++i)
        source.items << pageItem(whitePage(40, 60));
    views.reloadThumbnails();
    // Calls the browser afresh each time, so the list always shows the cells of the moment. It
    // holds bare pointers that are only compared; after a reload some of them may belong to cells
    // that are gone, so they must not be followed.
    const auto cells = [browser] {
        QList<const ImageBrowserCell*> list;
        for (int i = 0; i < browser->numberOfItems(); ++i)
            list << browser->cellForItemAtIndex(i);
        return list;
    };
    const QList<const ImageBrowserCell*> before = cells();

    // A new page adds its cell; the others stay as they were.
    source.items << pageItem(whitePage(40, 60));
    views.reloadThumbnails();
    QCOMPARE(browser->numberOfItems(), 4);
    QCOMPARE(cells().mid(0, 3), before);

    // Pages taken off the end take only their cells.
    source.items.removeLast();
    source.items.removeLast();
    views.reloadThumbnails();
    // Four pages less the last two leaves two, and these have to be the first two cells from the
    // start.
    QCOMPARE(cells(), before.mid(0, 2));

    // A different page at a place gets its own cell.
    source.items[0] = pageItem(whitePage(40, 60));
    // The new page has the same size and colour as the old one, so the browser can only tell them
    // apart by the page object. Comparing pictures would keep the old cell and fail the next
    // check.
    views.reloadThumbnails();
    QVERIFY(cells().at(0) != before.at(0));
    QCOMPARE(cells().at(1), before.at(1));
    source.items.clear();
    views.reloadThumbnails();
    QCOMPARE(browser->numberOfItems(), 0);
}

// The large images have to shrink to fit a side of 150: 2480 by 3508 becomes 106 by 150, since
// 2480 * 150 / 3508 is 106.04. The last column says whether the result must share the given
// image's pixels, which is expected when nothing had to be scaled.
void tst_MainWindowViews::thumbnailCellsAreAtDisplaySize_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<bool>("isPagesOwnImage");
    QImage bilevel(2480, 3508, QImage::Format_Mono);
    // Index 0 is black and fill(0) sets every pixel to it, so the page is one solid colour and any
    // point of the drawn cell can be compared with it. The other images are filled evenly for the
    // same reason.
    bilevel.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    bilevel.fill(0);
    QImage colour(3508, 2480, QImage::Format_RGB888);
    colour.fill(Qt::red);
    // Scaling a one-bit image brings in greys, so up to 8 bits per pixel are allowed. More would
    // mean that a black and white page is kept as a colour picture.
    QTest::newRow("black and white A4 at 300 dpi") << bilevel << QSize(106, 150) << 8 << false;
    QTest::newRow("colour A4 across at 300 dpi") << colour << QSize(150, 106) << 32 << false;
    QImage small(40, 60, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    QTest::newRow("a small page is not enlarged") << small << QSize(40, 60) << 32 << true;
    QImage shown(106, 150, QImage::Format_RGB888);
    shown.fill(Qt::blue);
    // The image a page keeps is at the display size already: no second copy per page.
    QTest::newRow("a thumbnail at the display size") << shown << QSize(106, 150) << 24 << true;
}

void tst_MainWindowViews::thumbnailCellsAreAtDisplaySize()
{
    QFETCH(QImage, image);
    QFETCH(QSize, cell);
    QFETCH(int, maxDepth);
    QFETCH(bool, isPagesOwnImage);
    MainWindowViews views;
    views.build();
    // What a page keeps for its cell: a small image, not the page.
    const QImage kept = views.thumbnailImage(image);
    QVERIFY2(kept.depth() <= maxDepth, qPrintable(QString::number(kept.depth())));
    QCOMPARE(kept.size(), cell);
    // QImage shares its pixels between copies, so equal addresses mean that no second copy was
    // made. constBits() is needed here, because bits() would detach and make the copy that the
    // test is looking for.
    QCOMPARE(kept.constBits() == image.constBits(), isPagesOwnImage);

    // The cell draws the page's image in its picture's frame.
    browserfixture::ListSource source;
    source.items << pageItem(kept);
    ImageIBView* browser = pageBrowser(views, source);
    views.reloadThumbnails();
    views.topContentView()->hide();
    views.scanContentView()->resize(800, 500);
    views.scanContentView()->show();
    QVERIFY(QTest::qWaitForWindowExposed(views.scanContentView()));
    // The frame of the picture alone, without the title or the margins of the cell, so the middle
    // of the grabbed part is sure to be the page. It is in content coordinates and is converted
    // before the grab.
    const QRect frame = browser->cellForItemAtIndex(0)->imageFrame();
    const QImage drawn = browser->viewport()->grab(QRect(browser->contentToViewport(frame.topLeft()), frame.size())).toImage();
    // Read from the full-size image and not from the thumbnail, so a colour changed by the scaling
    // would show up too. pixel() looks the value up in the colour table for the one-bit image.
    const QRgb pageColour = image.pixel(image.width() / 2, image.height() / 2);
    QCOMPARE(drawn.pixel(drawn.width() / 2, drawn.height() / 2), pageColour);
}

// The rule checked here: showing a page selects it alone, unless it already belongs to the
// selection, which then stays as it is. Without the exception, paging inside a selection of
// several pages would lose the rest of it.
void tst_MainWindowViews::theShownPageIsTheSelectionUnlessItIsPartOfOne()
{
    MainWindowViews views;
    views.build();
    browserfixture::ListSource source;
    browserfixture::RecordingDelegate delegate;
    pageBrowser(views, source, &delegate);
    for (int i = 0; i < 4; ++i) {
        QImage image(20, 30, QImage::Format_RGB32);
        image.fill(QColor(10 * i, 0, 0));
        source.items << pageItem(image);
        // The reload has to come before updatePageDisplay, because page i can only be selected
        // once the browser knows of it.
        views.reloadThumbnails();
        views.updatePageDisplay(i, int(source.items.size()));
        QCOMPARE(views.selectionIndexes(), QList<int>{i});  // each new page alone
    }
    // Page 3 is still selected from the last round of the loop, so adding page 1 gives 1 and 3.
    // Showing page 1 next changes nothing, as it is part of that selection.
    views.preImageBrowser()->setSelectionIndexes({1}, true, true);
    views.updatePageDisplay(1, 4);
    QCOMPARE(views.selectionIndexes(), (QList<int>{1, 3}));
    // New pictures of edited pages keep the selection, and say nothing of it.
    for (const PanelModelPtr& page : std::as_const(source.items))
        page->setDispImage(page->dispImage().convertToFormat(QImage::Format_Grayscale8));
    views.reloadThumbnails();
    QCOMPARE(views.selectionIndexes(), (QList<int>{1, 3}));
    // The list is still empty after the added selection, the reload and all the page changes,
    // because none of them was a click by the user.
    QCOMPARE(delegate.calls, QStringList());
    views.updatePageDisplay(0, 4);
    // Page 0 is not in the selection of 1 and 3, so showing it replaces both.
    QCOMPARE(views.selectionIndexes(), QList<int>{0});
}

// One table serves several kinds of control, and the kind column decides which of the other
// columns are read. Fields use valid and maxLength, sliders use the three numbers, and for the
// remaining kinds these hold empty or zero fillers.
void tst_MainWindowViews::editingPanesCarryTheirTaggedControls_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("valid");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("altIncrement");
    // The lengths count the sign: four characters are enough for "-100", the lowest value of the
    // brightness slider, and three are enough for "-10" on the straighten slider.
    QTest::newRow("4122 brightness field") << 4122 << "field" << "-12" << 4 << 0.0 << 0.0 << 0.0;
    QTest::newRow("4132 contrast field") << 4132 << "field" << "-12" << 4 << 0.0 << 0.0 << 0.0;
    QTest::newRow("4212 whole degrees") << 4212 << "field" << "-10" << 3 << 0.0 << 0.0 << 0.0;
    QTest::newRow("4214 tenths") << 4214 << "field" << "7" << 1 << 0.0 << 0.0 << 0.0;
    QTest::newRow("4223 trim width") << 4223 << "field" << "100" << 3 << 0.0 << 0.0 << 0.0;
    QTest::newRow("4227 trim height") << 4227 << "field" << "100" << 3 << 0.0 << 0.0 << 0.0;
    QTest::newRow("4123 brightness slider") << 4123 << "slider" << "" << 0 << -100.0 << 100.0 << 1.0;
    QTest::newRow("4133 contrast slider") << 4133 << "slider" << "" << 0 << -100.0 << 100.0 << 1.0;
    QTest::newRow("4215 straighten slider") << 4215 << "slider" << "" << 0 << -10.0 << 10.0 << 0.1;
    QTest::newRow("4225 trim width slider") << 4225 << "slider" << "" << 0 << 0.0 << 100.0 << 1.0;
    QTest::newRow("4229 trim height slider") << 4229 << "slider" << "" << 0 << 0.0 << 100.0 << 1.0;
    for (int tag : {4012, 4020, 4102, 4103, 4140, 4141, 4230, 4231, 4310, 4311})
        QTest::addRow("%d push button", tag) << tag << "push" << "" << 0 << 0.0 << 0.0 << 0.0;
    for (int tag : {4100, 4200, 4300})
        QTest::addRow("%d pane button", tag) << tag << "pane" << "" << 0 << 0.0 << 0.0 << 0.0;
    for (int tag = 4110; tag <= 4118; ++tag)
        QTest::addRow("%d sample", tag) << tag << "sample" << "" << 0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("4101 processing mode") << 4101 << "segments" << "" << 0 << 0.0 << 0.0 << 0.0;
}

void tst_MainWindowViews::editingPanesCarryTheirTaggedControls()
{
    QFETCH(int, tag);
    QFETCH(QString, kind);
    QFETCH(QString, valid);
    QFETCH(int, maxLength);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, altIncrement);
    MainWindowViews views;
    views.build();
    QWidget* control = VynUtilsMethod::itemInViewFromTag(views.scanContentView(), tag);
    QVERIFY(control);
    if (kind == QLatin1String("field")) {
        auto* field = qobject_cast<QvTextField*>(control);
        QVERIFY(field);
        QCOMPARE(field->validLength(), maxLength);
        // Replacing everything from 0 to the current length means the proposed text would be the
        // whole content. The checks then depend on that text alone and not on what the field held
        // after build(). Nothing is really typed in.
        const int length = int(field->text().size());
        QVERIFY(field->shouldChangeText(0, length, valid));
        QVERIFY(!field->shouldChangeText(0, length, QStringLiteral("1.5")));
        // One digit more than allowed, such as "1111" for a field of three. It is made of digits
        // only, so the length is the one reason to refuse it.
        QVERIFY(!field->shouldChangeText(0, length, QString(maxLength + 1, QLatin1Char('1'))));
        // Fields that take no sign refuse one.
        QCOMPARE(field->shouldChangeText(0, length, QStringLiteral("-1")), valid.startsWith('-'));
    } else if (kind == QLatin1String("slider")) {
        auto* slider = qobject_cast<EditSlider*>(control);
        QVERIFY(slider);
        // Values past either end have to be held at the end: for the brightness slider -105
        // becomes -100 and 105 becomes 100.
        EditingPanes::setFloatValue(slider, minimum - 5);
        QCOMPARE(slider->floatValue(), minimum);
        EditingPanes::setFloatValue(slider, maximum + 5);
        QCOMPARE(slider->floatValue(), maximum);
        QCOMPARE(slider->altIncrementValue(), altIncrement);
    } else if (kind == QLatin1String("segments")) {
        auto* mode = qobject_cast<QvSegmentedControl*>(control);
        QVERIFY(mode);
        QCOMPARE(mode->segmentCount(), 2);
        QCOMPARE(mode->labelForSegment(0), VynLocalizedString(QStringLiteral("Image_ImageProc_Typical")));
        QCOMPARE(mode->labelForSegment(1), VynLocalizedString(QStringLiteral("Image_ImageProc_Custom")));
        QCOMPARE(mode->selectedSegment(), 0);
        // Each segment holds its title in the painter's font.
        QFont segmentFont(QStringLiteral("DejaVu Sans"));
        segmentFont.setPixelSize(12);
        for (int segment : {0, 1})
            QVERIFY(mode->widthForSegment(segment) > QFontMetricsF(segmentFont).horizontalAdvance(mode->labelForSegment(segment)));
    } else {
        auto* button = qobject_cast<QvCellButton*>(control);
        QVERIFY(button);
        // Three kinds share the cast to QvCellButton and differ only in the cell that draws them.
        // A kind not named in any branch is treated as a sample, so a new kind needs a branch of
        // its own.
        if (kind == QLatin1String("push"))
            QVERIFY(button->cellAs<QvColoredPushButtonCell>());
        else if (kind == QLatin1String("pane"))
            QVERIFY(button->cellAs<QvTriangleButtonCell>() && button->isCheckable());
        else
            QVERIFY(button->cellAs<QvPreviewButtonCell>() && button->isCheckable());
    }
}

// Walks through one sequence: all closed, the first pane opened, another one opened in its place,
// then all closed by null. Both the content view and the checked state of the button are looked
// at, since a button left checked over a closed pane would show the wrong triangle.
void tst_MainWindowViews::onePaneIsOpenAtATime()
{
    MainWindowViews views;
    views.build();
    EditingPanes* panes = views.editingPanes();
    QWidget* screen = views.scanContentView();
    // Both helpers look the view up at each call, so the test does not rely on the views staying
    // the same objects while panes open and close.
    const auto content = [&](const char* name) { return screen->findChild<QWidget*>(QString::fromLatin1(name)); };
    const auto button = [&](int tag) { return qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(screen, tag)); };
    QVERIFY(content("Image_Proc_ContentView")->isHidden());
    button(4100)->setChecked(true);
    panes->updateEditImageViews(button(4100));
    QVERIFY(!content("Image_Proc_ContentView")->isHidden());
    // The first button is left checked on purpose. It is up to updateEditImageViews to uncheck it
    // and hide its content when another pane opens.
    button(4300)->setChecked(true);
    panes->updateEditImageViews(button(4300));
    QVERIFY(content("Image_Proc_ContentView")->isHidden());
    QVERIFY(!button(4100)->isChecked());
    QVERIFY(!content("Image_Rotate_ContentView")->isHidden());
    panes->updateEditImageViews(nullptr);
    QVERIFY(content("Image_Rotate_ContentView")->isHidden());
    QVERIFY(!button(4300)->isChecked());
    QVERIFY(content("Image_Transform_ContentView")->isHidden());
}

// The rows count on the state the test sets up, with the pane of button 4100 open and the others
// closed. That is why the Image_Proc views are expected in their open colours and the Image_Rotate
// view in its closed one. Points are read as in the header test above.
void tst_MainWindowViews::editingAreaPaintsItsBackgrounds_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QPoint>("at");  // from the view's top left; negative: from its right or bottom
    QTest::addColumn<QColor>("colour");
    QTest::newRow("area base") << QStringLiteral("Scan_ImageProc_BaseView") << QPoint(20, -10) << QColor(0xF3F3F3);
    QTest::newRow("area base, its left line") << QStringLiteral("Scan_ImageProc_BaseView") << QPoint(1, -10) << QColor(0xB7B7B7);
    QTest::newRow("area header, dark") << QStringLiteral("Scan_ImageProc_HeaderView") << QPoint(-10, 10) << QColor(0x3E3E3E);
    QTest::newRow("open pane's header, white") << QStringLiteral("Image_Proc_HeaderView") << QPoint(-10, 10) << QColor(0xFFFFFF);
    QTest::newRow("closed pane, its bottom line") << QStringLiteral("Image_Rotate_ShrinkView") << QPoint(-10, -1) << QColor(0xAEAEAE);
    QTest::newRow("open content, white") << QStringLiteral("Image_Proc_ContentView") << QPoint(5, -5) << QColor(0xFFFFFF);
    QTest::newRow("open content, its top line") << QStringLiteral("Image_Proc_ContentView") << QPoint(30, 0) << QColor(0xAEAEAE);
}

void tst_MainWindowViews::editingAreaPaintsItsBackgrounds()
{
    QFETCH(QString, view);
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    MainWindowViews views;
    views.build();
    QWidget* screen = views.scanContentView();
    screen->resize(1000, 700);
    // The editing area and the pane are opened before the screen is shown, so the first layout
    // already gives them their size and the grab does not catch a state in between.
    views.editingPanes()->baseView()->show();
    auto* open = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(screen, 4100));
    QVERIFY(open);
    open->setChecked(true);
    views.editingPanes()->updateEditImageViews(open);
    screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen));
    auto* background = screen->findChild<QWidget*>(view);
    QVERIFY(background);
    const QImage drawn = background->grab().toImage();
    const QPoint point(at.x() < 0 ? drawn.width() + at.x() : at.x(), at.y() < 0 ? drawn.height() + at.y() : at.y());
    QCOMPARE(QColor(drawn.pixel(point)), colour);
}

void tst_MainWindowViews::switchesBetweenTheScreens()
{
    MainWindowViews views;
    views.build();
    QWidget content;
    content.resize(800, 600);
    // The screen becomes a child of the given content view, so it is shown along with it and goes
    // away from view when the other screen takes its place.
    views.transitionViewToMain(&content);
    content.show();
    QVERIFY(!views.isScanScreenShown());
    QCOMPARE(views.topContentView()->parentWidget(), &content);
    QVERIFY(views.topContentView()->isVisible());

    views.transitionViewToScanning(&content);
    QVERIFY(views.isScanScreenShown());
    QVERIFY(views.scanContentView()->isVisible());
    QVERIFY(!views.topContentView()->isVisible());
    // Exactly one item shows that the old screen was taken out of the layout and not just hidden
    // beside the new one. Leftover items would add up with each switch.
    QCOMPARE(content.layout()->count(), 1);
    // The layout gives the new screen its size only when the event loop runs, so the comparison is
    // retried.
    QTRY_COMPARE(views.scanContentView()->size(), content.size());

    views.transitionViewToMain(&content);
    QVERIFY(!views.isScanScreenShown());
    QCOMPARE(content.layout()->count(), 1);
    QCOMPARE(content.layout()->itemAt(0)->widget(), views.topContentView());
}

void tst_MainWindowViews::buildsIntoTheControllersScreens()
{
    // The controller's own screens, one of them with a layout already.
    QWidget top;
    QWidget scan;
    // A layout made with a parent is installed on it at once, and a widget can have only one.
    // build() therefore has to cope with a screen that already has a layout.
    new QVBoxLayout(&scan);
    MainWindowViews views;
    views.build(&top, &scan);
    QCOMPARE(views.topContentView(), &top);
    QCOMPARE(views.scanContentView(), &scan);
    QVERIFY(VynUtilsMethod::itemInViewFromTag(&top, 1032));
    QVERIFY(VynUtilsMethod::itemInViewFromTag(&scan, 4040));
    // A second build changes nothing.
    views.build();
    // The call without arguments must not replace the screens given first, or the controller would
    // go on holding views that are no longer in use.
    QCOMPARE(views.topContentView(), &top);
}

// The row names contain percent signs, so they go through newRow, which takes them as they are;
// addRow would read them as formats. Arguments are always strings, also for %d, so a row can put
// "7" there without any conversion.
void tst_MainWindowViews::formatsAreFilledByUs_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one %d") << QStringLiteral("Scanning… %d page(s)") << QStringList{QStringLiteral("3")} << QStringLiteral("Scanning… 3 page(s)");
    QTest::newRow("two %d in order") << QStringLiteral("%d of %d") << QStringList{QStringLiteral("1"), QStringLiteral("5")} << QStringLiteral("1 of 5");
    QTest::newRow("%1 %2 by number") << QStringLiteral("page %2 / %1") << QStringList{QStringLiteral("5"), QStringLiteral("1")} << QStringLiteral("page 1 / 5");
    QTest::newRow("%@ with a name") << QStringLiteral("Sending to %@") << QStringList{QStringLiteral("Mail")} << QStringLiteral("Sending to Mail");
    // The number before the dollar sign picks the argument, counted from 1: with "a" and "7", %2$d
    // gives 7 and %1$@ gives a. That lets a translation change the order of the words.
    QTest::newRow("positional %2$d") << QStringLiteral("%2$d-%1$@") << QStringList{QStringLiteral("a"), QStringLiteral("7")} << QStringLiteral("7-a");
    QTest::newRow("%% is a percent") << QStringLiteral("100%% of %d") << QStringList{QStringLiteral("4")} << QStringLiteral("100% of 4");
    // %s takes the first argument, but %n and %x are copied as text. They do not count as places
    // to fill, otherwise they would come out empty like the missing argument in the next row.
    QTest::newRow("printf directives stay text") << QStringLiteral("%s%n%x") << QStringList{QStringLiteral("A")} << QStringLiteral("A%n%x");
    QTest::newRow("missing argument is empty") << QStringLiteral("[%d][%d]") << QStringList{QStringLiteral("1")} << QStringLiteral("[1][]");
    // The filled-in "%d" is not looked at again, so "2" goes to the format's own %d. A fill that
    // replaced one argument after another in the same string would put the 2 into the name.
    QTest::newRow("an argument's own % stays") << QStringLiteral("%@ and %d") << QStringList{QStringLiteral("%d"), QStringLiteral("2")} << QStringLiteral("%d and 2");
    QTest::newRow("trailing percent") << QStringLiteral("50%") << QStringList{} << QStringLiteral("50%");
}

void tst_MainWindowViews::formatsAreFilledByUs()
{
    QFETCH(QString, format);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(LocalizedFormat::fill(format, args), expected);
}

// Each key is a row of its own, so one missing text does not hide the others. A key newly used by
// the code has to be added to this list by hand.
void tst_MainWindowViews::everyKeyHasAnEnglishText_data()
{
    QTest::addColumn<QString>("key");
    for (const char* key : {"ScanState_Ready", "ScanState_Scning", "FixState_Exe_SaveFile", "FixState_Exe_Plugin",
                            "ScanInfo_DiplayScanPanel", "Comp_Title", "Scan_ScanAdditional_Btn", "Tooltip_OutputSetting",
                            "Scan_Cancel_Btn", "Scan_ExecuteOutput_Btn", "Top_ScanButton", "Top_FavScan_Title_Label",
                            "Top_StepScan_3_ExpLabel", "Panel_Close", "Cancel", "ScanState_NoPage",
                            "Tooltip_ShowHideEdit", "Scan_ImageProc_Title_Label", "Scan_RevertOrigin_Btn",
                            "Image_ImageProc_Open_Btn", "Image_ImageProc_Typical", "Image_ImageProc_Custom",
                            "Image_ImageProc_Revert", "Image_ImageProc_Done", "Image_ImageProc_Brightness",
                            "Image_ImageProc_Contrast", "Image_ImageProc_Gray", "Image_ImageProc_BW",
                            "Image_Transform_Open_Btn", "Image_Transform_Straighten", "Image_Transform_Trimming",
                            "Image_Transform_Trimming_W", "Image_Transform_Trimming_H", "Image_Transform_Trimming_Unit",
                            "Image_Transform_Revert", "Image_Transform_Done", "Image_Rotate_Open_Btn",
                            "Image_Rotate_Left", "Image_Rotate_Right", "EditingState_Editing"})
        QTest::newRow(key) << QString::fromLatin1(key);
}

void tst_MainWindowViews::everyKeyHasAnEnglishText()
{
    QFETCH(QString, key);
    QString error;
    // Other tests compare a control's text with VynLocalizedString, which shows that the two agree
    // but not that there is a text. So this one reads the strings file itself.
    const QHash<QString, QString> table = strings::readFile(
        Bundle::main().pathForResource(QStringLiteral("Localizable"), QStringLiteral("strings")), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));  // the whole file is read, not just a part
    QVERIFY2(table.contains(key), qPrintable(key));
    // A key that is present with an empty value would leave its control blank, so it fails as
    // well.
    QVERIFY(!table.value(key).isEmpty());
}

// Makes the main function with an application object, which widgets need before they can be
// created. The moc output is included after it because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(tst_MainWindowViews)
#include "tst_mainwindowviews.moc"
