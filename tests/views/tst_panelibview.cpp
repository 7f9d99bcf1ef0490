// The panel browsers: the cells' frames, layers and hover buttons over real preset
// pictures, and the browser's click rule, keys, title editor and drag image, driven by
// events sent to the viewport.
#include "BrowserFixture.h"
#include "NotificationCenter.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "QvApplicationDelegate.h"
#include "QvTextField.h"
#include "QvToolButton.h"
#include "QvUI.h"
#include "ViewsFixture.h"

#include <QDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>

using namespace viewsfixture;
using browserfixture::ListSource;

namespace {

// Takes the place of the application's delegate. A request to open the settings window is written
// down in settingRequests, and no window appears, so a test can compare the requests it caused.
// The other two overrides are plain stubs.
class RecordingDelegate : public QvApplicationDelegate {
public:
    // One entry per request, in order of arrival. The tests expect {1, 2} for the output panel at
    // index 2 and {2, 1} for the job panel at index 1.
    QList<QList<int>> settingRequests;
    bool isVisibleSettingWindow() const override { return false; }
    void setStateInfoStrForProcWinForPfm(const QVariantList&) override {}
    void openSettingWindow(const QList<int>& panel) override { settingRequests << panel; }
};

// Job1 and Job3 are jobs holding one and three outputs, which gives panels of different widths.
// The data tables store a kind as int, and the tests cast it back.
enum Kind { Input, Output, Job1, Job3 };

// Builds one preset with its picture already drawn, so dispImage() can be compared without a
// browser having painted first. The size goes both to the drawing and to the item, because the
// cells work out their frames from the item's own size.
PanelModelPtr makePreset(Kind kind, qint32 sizeType, const QString& title = QStringLiteral("Panel"))
{
    PanelModelPtr item;
    switch (kind) {
    case Input: {
        auto input = std::make_shared<InputModel>();
        input->input_WholeModel()->setTitle(title);
        item = input;
        break;
    }
    case Output: item = makeOutput(title); break;
    case Job1: item = makeJob(title, {makeOutput(QStringLiteral("O"))}); break;
    case Job3:
        item = makeJob(title, {makeOutput(QStringLiteral("O1")), makeOutput(QStringLiteral("O2")),
                               makeOutput(QStringLiteral("O3"))});
        break;
    }
    PanelIBCell::createPanelImage(item.get(), sizeType);
    item->setPanelSizeType(sizeType);
    return item;
}

// A browser as the controller sets one up, over presets of one kind and size.
struct Browser {
    // Declared before the view on purpose: members are destroyed in reverse order, so the view
    // goes first and its pointer to the source stays valid until then.
    ListSource source;
    PanelIBView view;

    Browser(Kind kind, qint32 sizeType, int count, qint32 selectable, const QSize& size = QSize(800, 600))
    {
        for (int i = 0; i < count; ++i)
            source.items << makePreset(kind, sizeType, QStringLiteral("P%1").arg(i));
        view.setDataSource(&source);
        view.setAllowsMultipleSelection(false);
        view.setAllowsEmptySelection(true);
        view.setAllowsReordering(true);
        view.setIntercellSpacing(QSize(10, 10));
        view.setCellsStyleMask(0);
        view.setSelectableNumber(selectable);
        // A job of one output gets cells measured for a job of three, so its panel sits in the
        // middle of a wider cell. For the other kinds the first preset is the measure, and
        // value(0) would give a null pointer if count were 0.
        const PanelModelPtr sizing = kind == Job1 ? makePreset(Job3, sizeType) : source.items.value(0);
        view.setCellSize(PanelIBCell::makePanelSize(sizing.get(), sizeType).toSize());
        view.resize(size);
        // Comes last, once the source, the selection rules, the cell size and the widget size are
        // in place. The tests can then ask for cells without showing the window.
        view.reloadData();
    }
    PanelIBCell* cell(int index) const { return view.panelCellAtIndex(index); }
    // The cells' frames are in content coordinates while mouse events are in viewport coordinates.
    // The conversion keeps the point right when the view is scrolled.
    QPoint centre(int index) const { return view.contentToViewport(cell(index)->imageFrame().center()); }
    // Delivers one mouse event straight to the viewport. sendEvent returns after the event has
    // been handled, so a test can check the immediate effects on the next line.
    void send(QEvent::Type type, const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier,
              Qt::MouseButton button = Qt::LeftButton)
    {
        // QMouseEvent wants the buttons still held at the time of the event. On a release the
        // button is already up, and a move is sent with none held, which makes it a hover and not
        // a drag.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
            ? Qt::MouseButtons()
            : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(pos), view.viewport()->mapToGlobal(QPointF(pos)),
                          type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void click(const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, pos, mods);
        send(QEvent::MouseButtonRelease, pos, mods);
    }
    // Keys go to the view itself, not to its viewport as the mouse events do. Space also carries
    // its text, as a typed space would.
    void key(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QApplication::sendEvent(&view, &press);
    }
    // Paints the browser's visible part into an image without needing a window on screen. The
    // white fill comes first, so a pixel that the painting leaves alone reads as white.
    QImage render()
    {
        QImage image(view.viewportSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        view.renderViewport(p, QRect(QPoint(), image.size()));
        return image;
    }
};

// The posted clicks of one browser, as indexes.
struct ClickRecorder {
    // Runs parallel to objects: entry n of both lists comes from the same notification.
    QList<uint> indexes;
    // The sender of each click, kept as a bare address for comparison with the browser under test.
    QList<const void*> objects;
    ClickRecorder()
    {
        NotificationCenter::defaultCenter().addObserver(this, PanelIBView::ClickCellNotification, nullptr,
                                                        [this](const Notification& n) {
                                                            objects << n.object;
                                                            indexes << n.userInfo.value(PanelIBView::ClickCellIndexKey).toUInt();
                                                        });
    }
    // The registered callback captures this. Without the removal, a click posted after the
    // recorder is gone would write into destroyed lists.
    ~ClickRecorder() { NotificationCenter::defaultCenter().removeObserver(this); }
};

// The hover buttons are static and shared between browsers, so the parent tells which browser
// holds one now. isHidden() is used because isVisible() would be false for a browser whose window
// is not shown, and several tests leave theirs unshown.
bool isShownOver(int slot, const PanelIBView& view)
{
    QvToolButton* button = PanelIBView::toolButton(slot);
    return button && button->parentWidget() == view.viewport() && !button->isHidden();
}

// Slots come out in ascending order, so the result can be compared directly with a list such as
// {0, 1, 2}.
QList<int> shownSlots(const PanelIBView& view)
{
    QList<int> shown;
    for (int slot = 0; slot < PanelIBCell::ToolSlotCount; ++slot)
        if (isShownOver(slot, view))
            shown << slot;
    return shown;
}

// Accepts a full orange such as 0xFFA200, that is red 255, green 162 and blue 0. The grey 0xDCDCDC
// fails at once, since its red of 220 is not above 220.
bool isOrange(QRgb c)
{
    return qRed(c) > 220 && qGreen(c) > 120 && qGreen(c) < 200 && qBlue(c) < 90;
}

// An orange line over white, half covering its pixel.
bool isOrangeTinted(QRgb c)
{
    // 0xFFA200 at half strength over white gives about (255, 208, 128): blue is under 170 and
    // green is 80 above it, so it passes. White fails on its blue of 255. isOrange() would refuse
    // the half tint, as its green is over 200.
    return qRed(c) > 220 && qBlue(c) < 170 && qGreen(c) - qBlue(c) > 40;
}

}  // namespace

// The hover buttons, the title editor and the recording delegate outlive a single test, so
// cleanup() puts them back between tests. Each test otherwise builds its own browser and presets.
class TestPanelIBView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useBuiltBundle();
        QvApplicationDelegate::setShared(&mDelegate);
    }
    // Withdraws the pointer to mDelegate before that member is destroyed together with the test
    // object.
    void cleanupTestCase() { QvApplicationDelegate::setShared(nullptr); }
    // Qt Test runs this after each test function and after each data row, also when the test
    // failed. An editor or button left on one browser therefore does not reach the next row.
    void cleanup()
    {
        PanelIBView::hideFieldEditor();
        PanelIBView::hideTools(nullptr);
        mDelegate.settingRequests.clear();
    }

    void frames_data();
    void frames();
    void framesCoverPaintedButtons();
    void damagedSizeCountsAsMedium();
    void ownSelectionOutline();
    void placeholderBeforePicture();
    void clickRule_data();
    void clickRule();
    void movedMouseIsNoClick();
    void spaceAndDeleteKeys();
    void editButtonAsksForSettings();
    void pointerOntoAHoverButtonKeepsIt();
    void firstShowBringsTheSelectionIntoSight();
    void toggles_data();
    void toggles();
    void aClickOnAPaintedButtonIsThatButtons_data();
    void aClickOnAPaintedButtonIsThatButtons();
    void hoverTools_data();
    void hoverTools();
    void hoverToolsHideOnChange_data();
    void hoverToolsHideOnChange();
    void titleClickOpensEditor();
    void pendingEditorCancelled_data();
    void pendingEditorCancelled();
    void editorStoresTrimmedTitle_data();
    void editorStoresTrimmedTitle();
    void editorFiltersTyping();
    void paintsUnderModalDialog();
    void dragImage();

private:
    RecordingDelegate mDelegate;
};

// A null rectangle means the panel has no such button. The numbers follow from the panel: the
// medium job's title has 64 on either side of 152, which makes 280, and its edit button ends at
// 244 + 32 = 276, 4 short of the right edge.
void TestPanelIBView::frames_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("sizeType");
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<QRect>("title");  // relative to the image frame
    QTest::addColumn<QRect>("edit");
    QTest::addColumn<QRect>("continueScan");
    QTest::addColumn<QRect>("imageProcess");

    QTest::newRow("small input") << int(Input) << 0 << QSize(110, 110) << QRect(7, 12, 96, 19) << QRect() << QRect()
                                 << QRect();
    QTest::newRow("medium input") << int(Input) << 1 << QSize(140, 140) << QRect(7, 15, 126, 19)
                                  << QRect(104, 104, 32, 32) << QRect() << QRect();
    QTest::newRow("large output") << int(Output) << 2 << QSize(190, 190) << QRect(16, 22, 158, 19)
                                  << QRect(154, 154, 32, 32) << QRect() << QRect();
    QTest::newRow("small job") << int(Job1) << 0 << QSize(210, 110) << QRect(22, 12, 166, 19) << QRect() << QRect()
                               << QRect();
    QTest::newRow("medium job") << int(Job1) << 1 << QSize(280, 140) << QRect(64, 15, 152, 19)
                                << QRect(244, 104, 32, 32) << QRect() << QRect();
    // The two toggles stand side by side at the bottom left: the first ends at 9 + 36 = 45 and the
    // second starts 7 further on, at 52. Both end at 338 + 30 = 368, 6 above the bottom edge of
    // 374.
    QTest::newRow("large job of three") << int(Job3) << 2 << QSize(354, 374) << QRect(68, 22, 218, 19)
                                        << QRect(318, 338, 32, 32) << QRect(9, 338, 36, 30) << QRect(52, 338, 36, 30);
}

void TestPanelIBView::frames()
{
    QFETCH(int, kind);
    QFETCH(int, sizeType);
    QFETCH(QSize, panel);
    QFETCH(QRect, title);
    QFETCH(QRect, edit);
    QFETCH(QRect, continueScan);
    QFETCH(QRect, imageProcess);

    // The second cell is measured, not the first, so a frame that left out the cell's own place in
    // the content would not match.
    Browser b(Kind(kind), sizeType, 2, 1);
    PanelIBCell* cell = b.cell(1);
    QVERIFY(cell);
    const QRect image = cell->imageFrame();
    QCOMPARE(image.size(), panel);
    // The panel must lie in the middle of its cell. One pixel of play is allowed because whole
    // pixels cannot split an odd remainder: 15 spare pixels become 7 and 8, and the centres differ
    // by half a pixel.
    const QPointF offCentre = QRectF(image).center() - QRectF(b.view.itemFrameAtIndex(1)).center();
    QVERIFY(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1);
    // The selection ring reaches 5 pixels beyond the panel on each side, so a panel of 140 has a
    // frame of 150.
    QCOMPARE(cell->selectionFrame(), image.adjusted(-5, -5, 5, 5));
    const QPoint o = image.topLeft();
    QCOMPARE(cell->titleFrame(), title.translated(o));
    // A null rectangle must not be translated: it would stay empty but take on a new position, and
    // QRect compares positions too, so it would no longer equal QRect().
    QCOMPARE(cell->editButtonFrame(), edit.isNull() ? QRect() : edit.translated(o));
    QCOMPARE(cell->continueScanButtonFrame(), continueScan.isNull() ? QRect() : continueScan.translated(o));
    QCOMPARE(cell->imageProcessButtonFrame(), imageProcess.isNull() ? QRect() : imageProcess.translated(o));
}

// The live buttons lie on the painted ones: the picture differs between its toggle states
// inside the live frames only.
void TestPanelIBView::framesCoverPaintedButtons()
{
    // Toggles one flag, draws the picture again and gathers the pixels that changed into one
    // bounding rectangle, which has to fit in the live button's frame.
    Browser b(Job3, 2, 1, 0);
    PanelIBCell* cell = b.cell(0);
    const auto job = std::dynamic_pointer_cast<JobModel>(cell->representedItem());
    // QImage shares its data until written to, so this copy keeps the old picture after the job
    // has been given a new one.
    const QImage off = job->dispImage();
    job->setIsContinueScan(!job->isContinueScan());
    PanelIBCell::createPanelImage(job.get(), 2);
    const QImage on = job->dispImage();
    // Moves the live frame from content coordinates to the picture's own, where the panel's top
    // left corner is 0,0.
    const QRect live = cell->continueScanButtonFrame().translated(-cell->imageFrame().topLeft());
    // Starts null, so the first differing pixel sets it and later ones widen it. Differences at
    // 12,340 and 40,360 alone would give a rectangle at 12,340 of 29 by 21.
    QRect changed;
    for (int y = 0; y < off.height(); ++y)
        for (int x = 0; x < off.width(); ++x)
            if (off.pixel(x, y) != on.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    // No change at all means the toggle was not drawn, which is a different failure from a
    // misplaced button, so it is reported first.
    QVERIFY(!changed.isEmpty());
    QVERIFY2(live.contains(changed), qPrintable(QStringLiteral("changed %1,%2 %3x%4")
                                                    .arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())));
}

void TestPanelIBView::damagedSizeCountsAsMedium()
{
    Browser b(Output, 1, 1, 3);
    // 7 is outside the sizes 0 to 2 that the tests use. No reload follows, so the cell has to
    // answer from the item's present value, with the 140 by 140 panel and the edit button of a
    // medium output.
    b.source.items.first()->setPanelSizeType(7);
    PanelIBCell* cell = b.cell(0);
    QCOMPARE(cell->imageFrame().size(), QSize(140, 140));
    QVERIFY(!cell->editButtonFrame().isEmpty());

    // A plain item has no panel size: the inherited frame stays, no button frames.
    auto plain = std::make_shared<PanelModel>();
    b.source.items << plain;
    // The browser has no cell for the added item until it reads the source again.
    b.view.reloadData();
    PanelIBCell* plainCell = b.cell(1);
    QVERIFY(plainCell);
    QVERIFY(!plainCell->imageFrame().isEmpty());
    QVERIFY(plainCell->editButtonFrame().isEmpty());
    QVERIFY(plainCell->continueScanButtonFrame().isEmpty());
}

// The browser's own (keyboard) selection is a thin orange line inside the panel's edge,
// apart from the preset's selection, which the picture shows.
void TestPanelIBView::ownSelectionOutline()
{
    // Renders the browser before and after choosing a panel with its own selection, and compares
    // single pixels along the panel's left side.
    Browser b(Output, 1, 2, 3);
    const QRect image = b.cell(1)->imageFrame();
    // One pixel inside the left edge and halfway down, where neither the title nor the edit button
    // of a medium panel reaches.
    const QPoint probe = b.view.contentToViewport(QPoint(image.left() + 1, image.center().y()));
    const QRgb before = b.render().pixel(probe);
    QVERIFY(!isOrangeTinted(before));
    b.view.setSelectionIndexes({1}, false);
    QVERIFY(isOrangeTinted(b.render().pixel(probe)));
    // setSelectionIndexes() changes the browser's list and leaves the preset's flag alone. The two
    // selections are separate states.
    QVERIFY(!b.source.items.at(1)->isSelected());
    // The title is the picture's own: nothing else is written over its strip.
    const QRect title = b.cell(1)->titleFrame();
    const QImage shot = b.render();
    const QPoint strip = b.view.contentToViewport(title.topLeft());
    // The strip as painted must equal the same strip cut from the preset's picture. The picture is
    // converted first because QImage treats images of different formats as unequal.
    QCOMPARE(shot.copy(QRect(strip, title.size())),
             b.source.items.at(1)->dispImage().convertToFormat(shot.format()).copy(QRect(title.topLeft() - image.topLeft(), title.size())));
    // Nothing is painted around the panel for it.
    const QPoint outside = b.view.contentToViewport(QPoint(image.left() - 4, image.center().y()));
    // 4 pixels outside the panel is within the 5 pixel margin of selectionFrame(), so a ring drawn
    // there would colour this point.
    QCOMPARE(b.render().pixel(outside), QColor(Qt::white).rgba());
}

void TestPanelIBView::placeholderBeforePicture()
{
    Browser b(Input, 1, 1, 1);
    b.source.items.first()->setDispImage(QImage());
    // With a black background and render()'s white fill, neither can be mistaken for the grey
    // expected inside the placeholder.
    b.view.setBackgroundColor(Qt::black);
    const QRect image = b.cell(0)->imageFrame();
    // The panel keeps its full size without a picture, so the frame comes from the preset's size
    // and not from the image.
    QCOMPARE(image.size(), QSize(140, 140));
    const QImage shot = b.render();
    const QRgb border = shot.pixel(b.view.contentToViewport(QPoint(image.left() + 1, image.center().y())));
    const QRgb inside = shot.pixel(b.view.contentToViewport(image.center()));
    QVERIFY(qGray(border) > 200);
    QVERIFY(qGray(inside) > 50 && qGray(inside) < 110);
}

// Each row gives the number of selectable presets, the clicks in order and the final selection.
// The extra -1 in the coding lets index 0 be Ctrl-clicked too: -1 stands for index 0 and -4 for
// index 3.
void TestPanelIBView::clickRule_data()
{
    QTest::addColumn<int>("selectable");
    QTest::addColumn<QList<int>>("clicks");  // negative: Ctrl-click on -index - 1
    QTest::addColumn<QList<int>>("selected");

    QTest::newRow("input: plain click") << 1 << QList<int>{2} << QList<int>{2};
    QTest::newRow("input: ctrl-click a second") << 1 << QList<int>{0, -2} << QList<int>{0};
    QTest::newRow("input: ctrl-click the selected") << 1 << QList<int>{0, -1} << QList<int>{};
    // The fourth panel is Ctrl-clicked when three are already selected, so it is refused and the
    // first three stay.
    QTest::newRow("output: up to three") << 3 << QList<int>{0, -2, -3, -4} << QList<int>{0, 1, 2};
    QTest::newRow("output: plain click reduces") << 3 << QList<int>{0, -2, -3, 4} << QList<int>{4};
    QTest::newRow("job: plain click selects") << 0 << QList<int>{3} << QList<int>{3};
    // With a selectable number of 0 a plain click still selects one panel, but a Ctrl-click cannot
    // add a second. It can remove the selected one, as the next row shows.
    QTest::newRow("job: ctrl-click adds none") << 0 << QList<int>{3, -2} << QList<int>{3};
    QTest::newRow("job: ctrl-click the selected") << 0 << QList<int>{3, -4} << QList<int>{};
}

// Plays the clicks of a row, then checks the selection, the notifications and the pictures. In the
// pictures, the pixel on the left edge tells a selected border from a plain one, with the alpha
// byte masked off.
void TestPanelIBView::clickRule()
{
    QFETCH(int, selectable);
    QFETCH(QList<int>, clicks);
    QFETCH(QList<int>, selected);

    // Output presets serve for all rows, also those named after inputs and jobs: the click rule
    // follows the selectable number and not the kind of preset.
    Browser b(Output, 0, 5, selectable);
    ClickRecorder recorder;
    QList<uint> posted;
    for (int click : clicks) {
        const int index = click < 0 ? -click - 1 : click;
        b.click(b.centre(index), click < 0 ? Qt::ControlModifier : Qt::NoModifier);
        posted << uint(index);
    }
    QCOMPARE(b.view.cellSelectionIndexes(), selected);
    // A click is posted even when the rule leaves the selection as it was, such as the refused
    // fourth Ctrl-click.
    QCOMPARE(recorder.indexes, posted);
    for (const void* object : std::as_const(recorder.objects))
        QCOMPARE(object, static_cast<const void*>(&b.view));
    // The pictures follow the flags.
    for (int i = 0; i < b.source.items.size(); ++i)
        QCOMPARE(b.source.items.at(i)->dispImage().pixel(0, 50) & 0xFFFFFF,
                 selected.contains(i) ? 0xFFA200u : 0xDCDCDCu);
}

void TestPanelIBView::movedMouseIsNoClick()
{
    Browser b(Job1, 1, 3, 0);
    ClickRecorder recorder;
    b.source.items.at(0)->setIsSelected(true);
    const QPoint at = b.centre(1);
    b.send(QEvent::MouseButtonPress, at);
    // The release is still over the same panel, only one pixel from the press. That is enough to
    // make it no click, and the earlier selection of panel 0 must survive.
    b.send(QEvent::MouseButtonRelease, at + QPoint(1, 0));
    QVERIFY(recorder.indexes.isEmpty());
    QCOMPARE(b.view.cellSelectionIndexes(), QList<int>{0});
}

void TestPanelIBView::spaceAndDeleteKeys()
{
    Browser b(Job1, 1, 3, 0);
    ClickRecorder recorder;
    // Sets the preset's own flag only. The browser's keyboard selection is still empty, and that
    // is the one Space acts on.
    b.source.items.at(0)->setIsSelected(true);

    // No panel chosen: the presets are deselected and no scan is asked for.
    b.key(Qt::Key_Space);
    QVERIFY(recorder.indexes.isEmpty());
    QCOMPARE(b.view.cellSelectionIndexes(), QList<int>{});

    b.view.setSelectionIndexes({2}, false);
    b.key(Qt::Key_Space);
    // Space on a chosen panel works like a plain click on it: one notification is posted and its
    // preset becomes selected.
    QCOMPARE(recorder.indexes, QList<uint>{2});
    QCOMPARE(b.view.cellSelectionIndexes(), QList<int>{2});

    b.key(Qt::Key_Delete);
    b.key(Qt::Key_Backspace);
    // Neither key may remove a preset, although panel 2 is still chosen in the browser and could
    // have been taken as the target.
    QVERIFY(b.source.removed.isEmpty());
    QCOMPARE(b.source.items.size(), 3);
}

void TestPanelIBView::editButtonAsksForSettings()
{
    Browser b(Output, 1, 4, 3);
    PanelIBCell* cell = b.cell(2);
    QObject sender;
    // The request is made later from the event loop, and two calls before that lead to one
    // request. Hence the list is still empty right after them.
    cell->cellEditAction(&sender);
    cell->cellEditAction(&sender);
    QVERIFY(mDelegate.settingRequests.isEmpty());  // after the event only
    QTRY_COMPARE(mDelegate.settingRequests, (QList<QList<int>>{{1, 2}}));

    mDelegate.settingRequests.clear();
    cell->cellEditAction(nullptr);
    // Gives a postponed request the chance to arrive, so that the empty list below means
    // something. A call without a sender must ask for nothing.
    QCoreApplication::processEvents();
    QVERIFY(mDelegate.settingRequests.isEmpty());

    // Through the live button of a job panel.
    Browser jobs(Job1, 1, 2, 0);
    jobs.view.showTools(jobs.cell(1));
    QVERIFY(isShownOver(PanelIBCell::EditTool, jobs.view));
    PanelIBView::toolButton(PanelIBCell::EditTool)->click();
    QTRY_COMPARE(mDelegate.settingRequests, (QList<QList<int>>{{2, 1}}));
}

void TestPanelIBView::firstShowBringsTheSelectionIntoSight()
{
    // Three panels a row, four rows, in a pane that shows little more than one.
    Browser inputs(Input, 1, 12, 1, QSize(500, 200));
    inputs.view.setCellSelectionIndexes({10});
    inputs.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&inputs.view));
    // Waits with QTRY because the scrolling may happen after the window has been exposed.
    QTRY_VERIFY(inputs.view.visibleRect().contains(inputs.view.itemFrameAtIndex(10)));

    // Later shows leave the user's scrolling alone.
    inputs.view.scrollPoint(QPoint(0, 0));
    inputs.view.hide();
    inputs.view.show();
    // Leaves time for a postponed scroll. If a later show scrolled again, the view would move away
    // from the top and the comparison would fail.
    QTest::qWait(50);
    QCOMPARE(inputs.view.visibleRect().y(), 0);
}

// The viewport hears a Leave when the pointer moves onto its own hover button; the button
// must stay for the click, and go once the pointer is off the browser.
void TestPanelIBView::pointerOntoAHoverButtonKeepsIt()
{
    Browser inputs(Input, 1, 3, 1);
    inputs.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&inputs.view));
    inputs.view.showTools(inputs.cell(1));
    QvToolButton* edit = PanelIBView::toolButton(PanelIBCell::EditTool);
    QVERIFY(isShownOver(PanelIBCell::EditTool, inputs.view));
    QEvent leave(QEvent::Leave);

    // A Leave event carries no position, so the real pointer has to be over the button before the
    // event is sent.
    QCursor::setPos(edit->mapToGlobal(edit->rect().center()));
    // Some platforms ignore setPos(). The rest of the test would then judge a pointer that is
    // somewhere else, so it is skipped.
    if (QCursor::pos() != edit->mapToGlobal(edit->rect().center()))
        QSKIP("this platform does not move the pointer");
    QCoreApplication::sendEvent(inputs.view.viewport(), &leave);
    QVERIFY(isShownOver(PanelIBCell::EditTool, inputs.view));

    // Off the browser: from the viewport and straight from the button.
    QCursor::setPos(inputs.view.mapToGlobal(QPoint(-20, -20)));
    // Sent to the button, not to the viewport: a pointer that leaves the browser straight from the
    // button causes no new Leave in the viewport.
    QCoreApplication::sendEvent(edit, &leave);
    QVERIFY(!isShownOver(PanelIBCell::EditTool, inputs.view));
    // The buttons are hidden by now, so they are brought back before the second way out is tried.
    inputs.view.showTools(inputs.cell(1));
    QCoreApplication::sendEvent(inputs.view.viewport(), &leave);
    QVERIFY(!isShownOver(PanelIBCell::EditTool, inputs.view));
}

void TestPanelIBView::toggles_data()
{
    QTest::addColumn<int>("slot");
    QTest::newRow("continue scan") << int(PanelIBCell::ContinueScanTool);
    QTest::newRow("image processing") << int(PanelIBCell::ImageProcessTool);
}

void TestPanelIBView::toggles()
{
    QFETCH(int, slot);
    Browser b(Job3, 2, 2, 0, QSize(800, 900));
    const auto job = std::dynamic_pointer_cast<JobModel>(b.source.items.at(1));
    // Reads the flag that belongs to the slot under test, so the same steps serve both toggles.
    const auto flag = [&] { return slot == PanelIBCell::ContinueScanTool ? job->isContinueScan() : job->isImageProcess(); };
    const QImage before = job->dispImage();
    b.view.showTools(b.cell(1));
    // The order of these numbers is that of the slots: a large job shows its edit button and both
    // toggles.
    QCOMPARE(shownSlots(b.view), (QList<int>{0, 1, 2}));
    QCOMPARE(PanelIBView::toolButton(slot)->toolTip(),
             slot == PanelIBCell::ContinueScanTool ? QStringLiteral("Continue Scanning On/Off") : QStringLiteral("Edit Pages On/Off"));
    const bool initial = flag();
    QvToolButton* button = PanelIBView::toolButton(slot);
    QCOMPARE(button->isChecked(), initial);

    button->click();
    // The click is handled before click() returns, so the flag, the new picture and the button's
    // state can be checked at once. The buttons must also stay where they are, with the same
    // target, for a second click.
    QCOMPARE(flag(), !initial);
    QVERIFY(job->dispImage() != before);
    QVERIFY(isShownOver(slot, b.view));
    QCOMPARE(PanelIBView::toolButton(slot)->isChecked(), !initial);
    QCOMPARE(PanelIBCell::toolTarget(slot), b.cell(1));

    PanelIBView::toolButton(slot)->click();
    QCOMPARE(flag(), initial);
    // Equal pixels after two clicks: the picture depends on the present flags and keeps no trace
    // of the toggling.
    QCOMPARE(job->dispImage(), before);
    QCOMPARE(PanelIBView::toolButton(slot)->isChecked(), initial);
}

void TestPanelIBView::aClickOnAPaintedButtonIsThatButtons_data()
{
    QTest::addColumn<int>("slot");
    QTest::newRow("edit") << int(PanelIBCell::EditTool);
    QTest::newRow("continue scan") << int(PanelIBCell::ContinueScanTool);
    QTest::newRow("image processing") << int(PanelIBCell::ImageProcessTool);
}

// With the live buttons away (a scroll, reload or resize hides them until the pointer
// moves), a click on a button the picture shows does that button's work and nothing else.
void TestPanelIBView::aClickOnAPaintedButtonIsThatButtons()
{
    QFETCH(int, slot);
    Browser b(Job3, 2, 2, 0, QSize(800, 900));
    ClickRecorder recorder;
    mDelegate.settingRequests.clear();
    const auto job = std::dynamic_pointer_cast<JobModel>(b.source.items.at(1));
    const bool continueScan = job->isContinueScan();
    const bool imageProcess = job->isImageProcess();
    QVERIFY(shownSlots(b.view).isEmpty());
    // The cell gives the frame of a slot even when no live button is there, which is what lets the
    // browser match a click to a painted one.
    const QRect frame = b.cell(1)->toolFrame(slot);
    QVERIFY(!frame.isEmpty());
    b.click(b.view.contentToViewport(frame.center()));
    QVERIFY(recorder.indexes.isEmpty());
    QCOMPARE(b.view.cellSelectionIndexes(), QList<int>{});
    QCOMPARE(b.view.selectionIndexes(), QList<int>{});
    // Comparing with != flips the expected value only for the slot that was clicked. If the flag
    // was false, a click on its own button expects true, and a click on another expects false
    // again.
    QCOMPARE(job->isContinueScan(), continueScan != (slot == PanelIBCell::ContinueScanTool));
    QCOMPARE(job->isImageProcess(), imageProcess != (slot == PanelIBCell::ImageProcessTool));
    // The settings request arrives later from the event loop, so it is waited for, while the
    // toggles above have already taken effect.
    if (slot == PanelIBCell::EditTool)
        QTRY_COMPARE(mDelegate.settingRequests, (QList<QList<int>>{{2, 1}}));
    // Beside the button the panel is a panel again.
    b.click(b.view.contentToViewport(frame.topLeft() - QPoint(0, 3)));
    // The second click lands 3 pixels above the button's frame and is an ordinary panel click. The
    // list was empty before, so it holds exactly this one.
    QCOMPARE(recorder.indexes, QList<uint>{1});
}

// The expected slots agree with the button frames in frames_data(): none on small panels, slot 0
// for editing on medium and large ones, and the two toggles on the large job.
void TestPanelIBView::hoverTools_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("sizeType");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("small input") << int(Input) << 0 << QList<int>{};
    QTest::newRow("small job") << int(Job1) << 0 << QList<int>{};
    QTest::newRow("medium job") << int(Job1) << 1 << QList<int>{0};
    QTest::newRow("large output") << int(Output) << 2 << QList<int>{0};
    QTest::newRow("large input") << int(Input) << 2 << QList<int>{0};
    QTest::newRow("large job") << int(Job3) << 2 << QList<int>{0, 1, 2};
}

void TestPanelIBView::hoverTools()
{
    QFETCH(int, kind);
    QFETCH(int, sizeType);
    QFETCH(QList<int>, expected);
    // The pane is large enough for two panels of the largest kind side by side, about 2 * 364 =
    // 728 pixels of its 800, so both can be pointed at without scrolling.
    Browser b(Kind(kind), sizeType, 2, 1, QSize(800, 900));
    b.view.show();
    b.view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.view));
    b.send(QEvent::MouseMove, b.centre(0));
    QCOMPARE(shownSlots(b.view), expected);
    for (int slot : std::as_const(expected)) {
        const QRect frame = b.cell(0)->toolFrame(slot);
        // The live button is a child of the viewport, so its geometry is in viewport coordinates
        // and the cell's frame has to be converted.
        QCOMPARE(PanelIBView::toolButton(slot)->geometry(), QRect(b.view.contentToViewport(frame.topLeft()), frame.size()));
        QCOMPARE(PanelIBCell::toolTarget(slot), b.cell(0));
    }
    // Straight onto the next panel (a fast move reports no point between them): the
    // buttons move with their target, none is left over the first panel.
    b.send(QEvent::MouseMove, b.centre(1));
    QCOMPARE(shownSlots(b.view), expected);
    for (int slot : std::as_const(expected)) {
        const QRect frame = b.cell(1)->toolFrame(slot);
        QCOMPARE(PanelIBView::toolButton(slot)->geometry(), QRect(b.view.contentToViewport(frame.topLeft()), frame.size()));
        QCOMPARE(PanelIBCell::toolTarget(slot), b.cell(1));
    }
    // The spacing between panels is outside every panel.
    const QRect image = b.cell(0)->imageFrame();
    // 3 pixels to the left is outside the panel but inside its 5 pixel selection margin. The
    // margin does not count as the panel, so the buttons go.
    b.send(QEvent::MouseMove, b.view.contentToViewport(QPoint(image.left() - 3, image.center().y())));
    QVERIFY(shownSlots(b.view).isEmpty());
}

void TestPanelIBView::hoverToolsHideOnChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("reload") << QStringLiteral("reload");
    QTest::newRow("resize") << QStringLiteral("resize");
    QTest::newRow("scroll") << QStringLiteral("scroll");
    QTest::newRow("leave") << QStringLiteral("leave");
}

void TestPanelIBView::hoverToolsHideOnChange()
{
    QFETCH(QString, change);
    // Large outputs take 200 pixels with their spacing, so two fit across 420 and twelve make six
    // rows. The content is far taller than 300, which the scroll case needs.
    Browser b(Output, 2, 12, 3, QSize(420, 300));
    b.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b.view));
    b.view.showTools(b.cell(0));
    QCOMPARE(shownSlots(b.view), QList<int>{0});
    if (change == QLatin1String("reload")) {
        b.view.reloadData();
    } else if (change == QLatin1String("resize")) {
        b.view.resize(500, 320);
    } else if (change == QLatin1String("scroll")) {
        // Moving the scroll bar shifts the panels under a button that does not move with them, so
        // a button left in place would lie over the wrong spot.
        b.view.verticalScrollBar()->setValue(40);
    } else {
        // The pointer off the browser, wherever an earlier test left it.
        QCursor::setPos(b.view.mapToGlobal(QPoint(-20, -20)));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b.view.viewport(), &leave);
    }
    QVERIFY(shownSlots(b.view).isEmpty());
}

void TestPanelIBView::titleClickOpensEditor()
{
    Browser b(Job1, 1, 2, 0);
    b.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b.view));
    ClickRecorder recorder;
    const QRect title = b.cell(1)->titleFrame();
    b.click(b.view.contentToViewport(title.center()));
    QVERIFY(recorder.indexes.isEmpty());
    QVERIFY(b.view.cellSelectionIndexes().isEmpty());
    // The editor opens after a delay, so that a double click or a reload can still call it off.
    // Until then it is only pending.
    QVERIFY(PanelIBView::isFieldEditorPending());
    // The editor is one static widget shared by the browsers, so existing is not enough: its
    // parent must be this viewport.
    QTRY_VERIFY(PanelIBView::fieldEditor() && PanelIBView::fieldEditor()->parentWidget() == b.view.viewport());
    QvTextField* editor = PanelIBView::fieldEditor();
    // The editor covers the title strip exactly, so the painted title does not show around it.
    QCOMPARE(editor->geometry(), QRect(b.view.contentToViewport(title.topLeft()), title.size()));
    QCOMPARE(editor->text(), QStringLiteral("P1"));
    QCOMPARE(editor->validLength(), 40);
}

void TestPanelIBView::pendingEditorCancelled_data()
{
    QTest::addColumn<QString>("by");
    QTest::newRow("double click") << QStringLiteral("double click");
    QTest::newRow("reload") << QStringLiteral("reload");
    QTest::newRow("modal window") << QStringLiteral("modal window");
    QTest::newRow("scan start") << QStringLiteral("scan start");
}

void TestPanelIBView::pendingEditorCancelled()
{
    QFETCH(QString, by);
    Browser b(Output, 1, 2, 3);
    b.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b.view));
    const QPoint title = b.view.contentToViewport(b.cell(0)->titleFrame().center());
    b.click(title);
    QVERIFY(PanelIBView::isFieldEditorPending());
    // Declared outside the branches so that the dialog shown in one of them stays open during the
    // wait below.
    QDialog dialog;
    if (by == QLatin1String("double click")) {
        // The first press and release were sent above. With these two the viewport gets the same
        // order of events as in a real double click: press, release, double click, release.
        b.send(QEvent::MouseButtonDblClick, title);
        b.send(QEvent::MouseButtonRelease, title);
    } else if (by == QLatin1String("reload")) {
        b.view.reloadData();
    } else if (by == QLatin1String("modal window")) {
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
    } else {
        PanelIBView::hideFieldEditor();  // what the controller calls before a scan
    }
    // Waits 150 ms longer than the editor's delay, so an editor that was not cancelled would have
    // opened by now.
    QTest::qWait(PanelIBView::kFieldEditorDelayMs + 150);
    // A closed editor either was never created or exists without a parent, depending on which
    // tests ran before.
    QVERIFY(!PanelIBView::fieldEditor() || !PanelIBView::fieldEditor()->parentWidget());
}

// Blanks and tabs are taken off both ends while the one inside "Big Job" stays. A title of blanks
// alone is stored as empty, and QString() compares equal to an empty string.
void TestPanelIBView::editorStoresTrimmedTitle_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << QStringLiteral("Invoices") << QStringLiteral("Invoices");
    QTest::newRow("blanks around") << QStringLiteral(" \t Big Job \t ") << QStringLiteral("Big Job");
    QTest::newRow("all blank") << QStringLiteral("  \t ") << QString();
}

void TestPanelIBView::editorStoresTrimmedTitle()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Browser b(Input, 1, 2, 1);
    b.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b.view));
    // Opens the editor directly, without the title click and its delay.
    b.view.showFieldEditor(b.cell(1));
    QvTextField* editor = PanelIBView::fieldEditor();
    QVERIFY(editor && editor->isVisible());
    editor->setText(typed);
    const QImage before = b.source.items.at(1)->dispImage();
    QTest::keyClick(editor, Qt::Key_Return);
    // Return closes the editor by taking it off the viewport. The widget itself lives on for the
    // next use, so the pointer is still good here.
    QVERIFY(!editor->parentWidget());
    QCOMPARE(b.source.items.at(1)->dispTitle(), stored);
    // The preset starts as "P1", which none of the rows stores, so the picture has to be drawn
    // again with the new title.
    QVERIFY(b.source.items.at(1)->dispImage() != before);
}

void TestPanelIBView::editorFiltersTyping()
{
    Browser b(Output, 1, 1, 3);
    b.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b.view));
    b.source.items.at(0)->setIsSelected(true);
    b.view.showFieldEditor(b.cell(0));
    QvTextField* editor = PanelIBView::fieldEditor();
    // The field takes a pale yellow ground here, over a preset that was selected before the editor
    // opened.
    QCOMPARE(editor->palette().color(QPalette::Base), QColor(0xFF, 0xF9, 0xE4));
    editor->clear();
    QTest::keyClicks(editor, QString(40, QLatin1Char('a')));
    // The field already holds 40 characters, its limit, so the extra one is dropped and the text
    // stays as it was.
    QTest::keyClicks(editor, QStringLiteral("b"));
    QCOMPARE(editor->text(), QString(40, QLatin1Char('a')));
    editor->clear();
    // A text containing a line break is refused as a whole. The letters around the break are not
    // let through either, since a title has one line.
    QVERIFY(!editor->shouldChangeText(0, 0, QStringLiteral("a\rb")));
    QVERIFY(!editor->shouldChangeText(0, 0, QStringLiteral("\n")));
    QVERIFY(editor->shouldChangeText(0, 0, QStringLiteral("ab")));
    // Showing it over another panel stores the first title.
    editor->setText(QStringLiteral("First"));
    b.source.items << makePreset(Output, 1, QStringLiteral("Second"));
    b.view.showFieldEditor(b.cell(0));
    QCOMPARE(b.source.items.at(0)->dispTitle(), QStringLiteral("First"));

    // Closing the browser under an open editor keeps what was typed.
    PanelModelPtr item;
    {
        Browser closing(Input, 1, 1, 1);
        closing.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&closing.view));
        closing.view.showFieldEditor(closing.cell(0));
        PanelIBView::fieldEditor()->setText(QStringLiteral("Typed"));
        // The shared pointer keeps the preset alive after the browser and its source are gone at
        // the end of this block.
        item = closing.source.items.at(0);
    }
    QCOMPARE(item->dispTitle(), QStringLiteral("Typed"));
    // A child widget is deleted together with its parent, so the editor must have left the
    // viewport before the browser was destroyed. It stays ready for another browser.
    QVERIFY(PanelIBView::fieldEditor());
    QVERIFY(!PanelIBView::fieldEditor()->parentWidget());
}

// A browser that skipped its paint under a dialog would be left blank.
void TestPanelIBView::paintsUnderModalDialog()
{
    Browser b(Output, 1, 2, 3);
    b.view.setBackgroundColor(Qt::black);
    b.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b.view));
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    // Makes sure the dialog really counts as modal. Otherwise the test would pass without having
    // tried the case.
    QVERIFY(QApplication::activeModalWidget());
    // grab() makes the viewport paint itself. The picture is in device pixels, which is why the
    // point below is multiplied by the device pixel ratio.
    const QImage shot = b.view.viewport()->grab().toImage();
    const QRect image = b.cell(0)->imageFrame();
    const QPoint fill = b.view.contentToViewport(QPoint(image.left() + 10, image.center().y()));
    // The panel's ground is light and the background black, so a viewport that skipped its
    // painting would be dark here.
    QVERIFY(qGray(shot.pixel(fill * shot.devicePixelRatio())) > 200);
}

void TestPanelIBView::dragImage()
{
    // The using declaration makes the dragged image callable from the test, and the class adds
    // nothing else.
    struct Probe : PanelIBView {
        using PanelIBView::draggedImage;
    };
    ListSource source;
    source.items << makePreset(Output, 1) << makePreset(Output, 1);
    source.items.at(1)->setIsSelected(true);
    // The picture was drawn before the preset was selected, so it is drawn again to have the
    // selected look in the comparison below.
    PanelIBCell::createPanelImage(source.items.at(1).get(), 1);
    Probe view;
    view.setDataSource(&source);
    view.setCellSize(QSize(140, 140));
    view.resize(400, 300);
    view.reloadData();

    const QImage plain = view.draggedImage({0}).toImage();
    QCOMPARE(plain.size(), QSize(140, 140));
    // An unselected panel is dragged as its bare picture, pixel for pixel. Both sides are brought
    // to one format, since images of different formats never compare equal.
    QCOMPARE(plain.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             source.items.at(0)->dispImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));

    // A press left over from another browser, over the first panel's place here.
    Browser other(Output, 1, 1, 3);
    // The press is never released, so a press position shared between browsers would still be set
    // when the next image is made. It must not affect a drag image of this view.
    other.send(QEvent::MouseButtonPress, other.view.contentToViewport(view.itemFrameAtIndex(0).center()));
    const QImage selected = view.draggedImage({1}).toImage();
    QCOMPARE(selected.size(), QSize(140, 140));
    QVERIFY(isOrange(selected.pixel(1, 70)));  // the ring
    // A point near the bottom middle, clear of the title, which ends at 34, and of the edit
    // button, which starts at 104 across. The wash must change the picture there without adding
    // blue.
    const QRgb wash = selected.pixel(70, 125);
    const QRgb picture = source.items.at(1)->dispImage().pixel(70, 125);
    QVERIFY(wash != picture);
    QVERIFY(qBlue(wash) <= qBlue(picture));
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header. It has to follow the class, whose definition it needs.
QTEST_MAIN(TestPanelIBView)
#include "tst_panelibview.moc"
