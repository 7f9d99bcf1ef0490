// Page editing on the scan screen: entering the three panes by the page's depth, the sample
// buttons, the preview's size on entry, re-entry after a selection change, and the controls'
// rules for angles, trims and values.
#include "EditFixture.h"
#include "FileSizeLimit.h"

#include "EditingPanes.h"
#include "ImageIBView.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "PlainPreviewView.h"
#include "QvSegmentedControl.h"
#include "ThumbnailSize.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QLineEdit>
#include <QTest>

using namespace edittest;

namespace {

// Each read of the time is one 50 ms step later: an animation is four frames, no waiting.
class SteppedClock : public ViewAnimationClock {
public:
    // The step is added before the value is returned, so the first read gives 50, and every
    // further read is a later time even with no real time passed.
    qint64 nowMs() override { return mNow += 50; }
    int frameIntervalMs() const override { return 0; }
    void frameDone(qint64 elapsedMs) override
    {
        // Counted before the hook runs, so a hook that deletes the controller still leaves its own
        // frame in the count.
        ++frames;
        if (onFrame)
            onFrame(elapsedMs);
    }
    int frames = 0;
    std::function<void(qint64)> onFrame;

private:
    qint64 mNow = 0;
};

// Installed for one test.
struct SteppedClockScope {
    // The scope keeps its own share of the clock, which lets a test read the frame count and set
    // the hook after the clock is installed.
    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
    SteppedClockScope() { ViewAnimation::setClock(clock); }
    // Runs on an early return from a failed check too, so one test's clock is not left installed
    // for the next. Tests declare the scope before the controller, so the controller is destroyed
    // first, while the clock is still in place.
    ~SteppedClockScope() { ViewAnimation::setClock(nullptr); }
};

// A controller with its screens, its pages taken from the thumbnails' own selection.
class ScreenCntlr : public EditCntlr {
public:
    ScreenCntlr()
    {
        loadMainNib();
        setUpMainWindowAtLoad();
        setUpNotification();
        initImgInfoArray();
        // A fixed size gives the preview the same room in every test that builds this controller.
        mainWindowViews()->previewView()->resize(300, 300);
    }
    bool isSelectionFromViews = true;
    QList<int> selectionIndexesOfPreImageIBView() const override
    {
        // The qualified names bypass virtual dispatch: the first goes past the fixture's override
        // to the application's own way of reading the selection, the second is the fixture's.
        return isSelectionFromViews ? AppMainCntlr::selectionIndexesOfPreImageIBView()
                                    : EditCntlr::selectionIndexesOfPreImageIBView();
    }

    QWidget* control(int tag) const
    {
        return VynUtilsMethod::itemInViewFromTag(mainWindowViews()->scanContentView(), tag);
    }
    // Null when the control is not a button, so callers must pass the tag of a real button before
    // using the result.
    QAbstractButton* button(int tag) const { return qobject_cast<QAbstractButton*>(control(tag)); }
    QString text(int tag) const
    {
        auto* field = qobject_cast<QLineEdit*>(control(tag));
        // A tag that is not a line edit reads as empty text, so a comparison with expected text
        // fails instead of crashing.
        return field ? field->text() : QString();
    }
    double sliderValue(int tag) const { return EditingPanes::floatValueOf(control(tag)); }
    // Setting the text from code does not emit editingFinished or textEdited, so the tests call
    // the matching change method themselves afterwards. A tag that is no line edit is ignored.
    void type(int tag, const QString& value)
    {
        if (auto* field = qobject_cast<QLineEdit*>(control(tag)))
            field->setText(value);
    }
    PlainPreviewView* preview() const { return mainWindowViews()->previewView(); }

    void showPages(int shown)
    {
        // The thumbnails are rebuilt from the added pages first, because the selection made below
        // refers to their indexes.
        mainWindowViews()->reloadThumbnails();
        setPreDisplayIndex(shown);
        // False replaces the selection; true, as used in the Done test, adds to it.
        mainWindowViews()->preImageBrowser()->setSelectionIndexes({shown}, false);
    }
    // The pane's button clicked, as the editing area passes it on.
    void openPane(int tag)
    {
        QAbstractButton* b = button(tag);
        // A real click toggles a checkable button before its handler runs. The controller reads
        // that state to tell opening from closing, so it has to be set before the call below.
        b->setChecked(true);
        startOrEndEditImage(b);
        // False moves the panes without animation, so the pane is in its final place when this
        // returns.
        updateEditImageViews(b, false);
    }
};

}  // namespace

class TestEditImageState : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useTestBundle(); }
    // Runs before each data row as well as each plain test, so no row sees files another left
    // behind. If the folder cannot be made, the test body is skipped.
    void init() { QVERIFY(VynUtilsMethod::createTmpFolder()); }
    void cleanup() { VynUtilsMethod::removeTmpFolder(); }

    void processingPaneByDepth_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<QString>("converted");
        QTest::addColumn<QList<int>>("shownSamples");
        QTest::addColumn<int>("sample");
        QTest::addColumn<bool>("isAdjustable");  // brightness, contrast, black and white, Revert, Done
        QTest::addColumn<bool>("isGrayEnabled");
        const QList<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8};
        // The samples go in threes: 0 to 2 for colour, 3 to 5 for grey, 6 to 8 for black and
        // white. A grey page loses the first three, and the middle one of the page's own group is
        // preselected: 1, 4 or 7.
        const QList<int> lower{3, 4, 5, 6, 7, 8};
        QTest::newRow("colour") << 24 << "" << all << 1 << true << true;
        QTest::newRow("grey") << 8 << "" << lower << 4 << true << false;
        // No sample is shown, yet the type is still 7 and its hidden button is checked.
        QTest::newRow("bilevel") << 1 << "" << QList<int>() << 7 << false << false;
        // The conversion flag outweighs the depth: a 24-bit page marked grey must give the same
        // results as the 8-bit row, and one marked black and white the same as the 1-bit row.
        QTest::newRow("colour converted to grey") << 24 << "gray" << lower << 4 << true << false;
        QTest::newRow("colour converted to black and white") << 24 << "bw" << QList<int>() << 7 << false << false;
    }

    void processingPaneByDepth()
    {
        QFETCH(int, bpp);
        QFETCH(QString, converted);
        QFETCH(QList<int>, shownSamples);
        QFETCH(int, sample);
        QFETCH(bool, isAdjustable);
        QFETCH(bool, isGrayEnabled);
        ScreenCntlr c;
        const ImageInfoModelPtr page = addPage(c, 0, colourPage(), bpp);
        // Both flags are set before the pane opens, since entering the pane is what picks the
        // samples and enables the controls.
        page->setIsConvertedGray(converted == QLatin1String("gray"));
        page->setIsConvertedBW(converted == QLatin1String("bw"));
        c.showPages(0);
        c.openPane(4100);
        QVERIFY(c.isEditingImage());
        QList<int> shown;
        for (int i = 0; i < 9; ++i)
            if (!c.control(4110 + i)->isHidden())
                shown << i;
        QCOMPARE(shown, shownSamples);
        QCOMPARE(c.editImageInfoModel()->sampleType(), sample);
        // Sample buttons are numbered from 4110, so sample 4 is button 4114.
        QVERIFY(c.button(4110 + sample)->isChecked());
        // A field and a slider each for brightness (4122, 4123) and contrast (4132, 4133), then
        // black and white, Revert and Done. The tag is the failure message, since the loop would
        // otherwise not say which control was wrong.
        for (int tag : {4122, 4123, 4132, 4133, 4141, 4102, 4103})
            QVERIFY2(c.control(tag)->isEnabled() == isAdjustable, qPrintable(QString::number(tag)));
        // Checked apart from the others because a grey page can still be adjusted but has nothing
        // left to convert to grey.
        QCOMPARE(c.control(4140)->isEnabled(), isGrayEnabled);
        // A shown sample carries its rendering.
        for (int i : shownSamples)
            QVERIFY(!EditingPanes::sampleImageOf(c.control(4110 + i)).isNull());
    }

    void enteringAtZoomOneEnlargesThePreview_data()
    {
        QTest::addColumn<float>("zoom");
        QTest::addColumn<bool>("isEnlarged");
        QTest::newRow("zoom 1.0") << 1.0f << true;
        QTest::newRow("zoom 2.0") << 2.0f << false;
    }

    void enteringAtZoomOneEnlargesThePreview()
    {
        QFETCH(float, zoom);
        QFETCH(bool, isEnlarged);
        ScreenCntlr c;
        addPage(c, 0, colourPage(800, 1000), 24);
        c.showPages(0);
        c.createPreviewImage(0, true);
        // Fitted into the screen beside the scan screen's views, then four times that.
        const QSize fitted = c.preview()->previewImage().size();
        // Proves that the 1000-pixel page really was reduced, so there is a fitted size for the
        // enlargement to start from.
        QVERIFY(fitted.height() < 1000);
        QVERIFY(!c.preview()->isExpanded());
        // The zoom must be set before the pane opens, because entry is the moment at which it
        // decides whether to enlarge.
        c.setPreviewScale(zoom);
        c.openPane(4300);
        QCOMPARE(c.preview()->previewImage().size() != fitted, isEnlarged);
        QCOMPARE(c.preview()->isExpanded(), isEnlarged);
        if (isEnlarged) {
            const QSize enlarged = c.preview()->previewImage().size();
            // A pixel lost to rounding in the fitted size counts four times once enlarged, so a
            // difference of up to 4 is accepted.
            QVERIFY2(std::abs(enlarged.width() - 4 * fitted.width()) <= 4
                         && std::abs(enlarged.height() - 4 * fitted.height()) <= 4,
                     qPrintable(QStringLiteral("%1x%2").arg(enlarged.width()).arg(enlarged.height())));
        }
        // The rotate mode does not depend on the zoom, so it is checked for both rows.
        QVERIFY(c.preview()->isRotateMode());
    }

    void reEntryKeepsTheChosenSegment()
    {
        ScreenCntlr c;
        addPage(c, 0, colourPage(), 24);
        addPage(c, 1, colourPage(), 24);
        c.showPages(0);
        c.openPane(4100);
        auto* mode = qobject_cast<QvSegmentedControl*>(c.control(4101));
        mode->setSelectedSegment(1);
        // Selecting the segment from code is followed by the handler call, which is what switches
        // the edit model out of its typical mode.
        c.changeImageProcMode(mode);
        QVERIFY(!c.editImageInfoModel()->isTypicalMode());
        // With no sender this is a re-entry rather than a click, so the chosen segment must
        // survive it.
        c.startOrEndEditImage(nullptr);
        QCOMPARE(mode->selectedSegment(), 1);
        QVERIFY(!c.editImageInfoModel()->isTypicalMode());
        QWidget* custom = c.mainWindowViews()->scanContentView()->findChild<QWidget*>("Image_Proc_CustomView");
        QVERIFY(!custom->isHidden());
        // Opened by its button again, the pane starts with the samples.
        c.button(4100)->setChecked(false);
        // The unchecked button ends the edit first; opening the pane afterwards is then a fresh
        // entry, which resets the segment to 0.
        c.startOrEndEditImage(c.button(4100));
        c.openPane(4100);
        QCOMPARE(mode->selectedSegment(), 0);
        QVERIFY(c.editImageInfoModel()->isTypicalMode());
    }

    void aSelectionChangeRevertsTheEditAndReEntersThePane()
    {
        ScreenCntlr c;
        addPage(c, 0, colourPage(), 24);
        addPage(c, 1, colourPage(), 24);
        c.showPages(0);
        c.openPane(4100);
        const PanelModelPtr first = c.preImageModel_List().at(0);
        // The key changes when the image is replaced or altered, so it shows the live rendering
        // without keeping a copy of the picture.
        const qint64 before = first->dispImage().cacheKey();
        c.changeSampleThumbnail(c.button(4113));  // darker grey, shown live
        QVERIFY(first->dispImage().cacheKey() != before);
        QVERIFY(first->dispImage().allGray());
        // Nothing else is called from here on: the selection change alone must revert page 0, move
        // the display to page 1 and enter the pane there.
        c.mainWindowViews()->preImageBrowser()->setSelectionIndexes({1}, false);
        QCOMPARE(c.preDisplayIndex(), 1);
        QVERIFY(!first->dispImage().allGray());  // put back
        QVERIFY(c.isEditingImage());
        QCOMPARE(c.preImagePanelModel(), c.preImageModel_List().at(1));
        QVERIFY(c.editImageInfoModel());
        // Page 1 starts at the colour default 1; the sample 3 chosen on page 0 must not carry
        // over.
        QCOMPARE(c.editImageInfoModel()->sampleType(), 1);
    }

    void revertInThePanePutsThePreviewBack()
    {
        ScreenCntlr c;
        addPage(c, 0, colourPage(), 24);
        c.showPages(0);
        c.openPane(4100);
        // This copy is unaffected by later changes to the preview, and QImage compares by content,
        // so it can serve as the expected picture after Revert.
        const QImage shown = c.preview()->previewImage();
        c.changeSampleThumbnail(c.button(4117));
        // Sample 7 is a black and white one, so its live rendering is a 1-bit image.
        QCOMPARE(c.preview()->previewImage().format(), QImage::Format_Mono);
        c.revertOrDoneImageProc(c.button(4102));
        QCOMPARE(c.preview()->previewImage(), shown);
        QCOMPARE(c.editImageInfoModel()->sampleType(), 1);
        QVERIFY(c.button(4111)->isChecked());
    }

    void straightenFields_data()
    {
        QTest::addColumn<int>("sender");
        QTest::addColumn<QString>("whole");
        QTest::addColumn<QString>("tenths");
        QTest::addColumn<double>("slider");
        QTest::addColumn<QString>("shownWhole");
        QTest::addColumn<QString>("shownTenths");
        QTest::addColumn<double>("shownSlider");
        QTest::addColumn<double>("angle");
        // The minus sign lives in the text alone, as the whole number -0 is just 0. The fields
        // must still give -0.5 and go on showing "-0".
        QTest::newRow("-0 and 5 typed") << 4214 << "-0" << "5" << 0.0 << "-0" << "5" << -0.5 << -0.5;
        QTest::newRow("-0 typed after 5") << 4212 << "-0" << "5" << 0.0 << "-0" << "5" << -0.5 << -0.5;
        // -0.04 rounds to zero tenths, so the slider itself is moved to 0 and no stray sign or
        // small angle remains.
        QTest::newRow("slider -0.04 snaps to 0") << 4215 << "0" << "0" << -0.04 << "0" << "0" << 0.0 << 0.0;
        // The fields show the angle rounded to tenths, 2.5, while the slider and the edit keep
        // 2.46.
        QTest::newRow("slider 2.46") << 4215 << "0" << "0" << 2.46 << "2" << "5" << 2.46 << 2.46;
        // The split goes towards zero: -3 and 7, not -4 and 3.
        QTest::newRow("slider -3.7") << 4215 << "0" << "0" << -3.7 << "-3" << "7" << -3.7 << -3.7;
        // The limit is 10 degrees in total, so 12.7 becomes 10.0 and the tenths are cleared with
        // it.
        QTest::newRow("whole 12 is 10") << 4212 << "12" << "7" << 0.0 << "10" << "0" << 10.0 << 10.0;
        // Tenths count away from zero on a negative whole: -2 and 7 make -2.7, not -1.3.
        QTest::newRow("tenths 7 on -2") << 4214 << "-2" << "7" << 0.0 << "-2" << "7" << -2.7 << -2.7;
    }

    void straightenFields()
    {
        QFETCH(int, sender);
        QFETCH(QString, whole);
        QFETCH(QString, tenths);
        QFETCH(double, slider);
        QFETCH(QString, shownWhole);
        QFETCH(QString, shownTenths);
        QFETCH(double, shownSlider);
        QFETCH(double, angle);
        ScreenCntlr c;
        addPage(c, 0, colourPage(), 24);
        c.showPages(0);
        c.openPane(4200);
        QVERIFY(c.preview()->isTransformMode());
        c.type(4212, whole);
        c.type(4214, tenths);
        EditingPanes::setFloatValue(c.control(4215), slider);
        // All three controls are filled in beforehand, and the sender decides which of them is
        // read; the others are then brought into line with it.
        c.changeStraighten(c.control(sender));
        QCOMPARE(c.text(4212), shownWhole);
        QCOMPARE(c.text(4214), shownTenths);
        QCOMPARE(c.sliderValue(4215), shownSlider);
        // The angle is expected at float precision. float(2.46) differs from 2.46 after about
        // seven digits, more than QCOMPARE allows between doubles, so the expected value is
        // narrowed in the same way.
        QCOMPARE(double(c.editImageInfoModel()->slantValue()), double(float(angle)));
        QCOMPARE(double(c.preview()->degreeForRotate()), double(float(angle)));
    }

    void thePreviewsAngleReachesTheControls()
    {
        ScreenCntlr c;
        addPage(c, 0, colourPage(), 24);
        c.showPages(0);
        c.openPane(4200);
        c.preview()->setDegreeForRotate(3.3f);
        // The opposite direction to the field test: the preview already has the angle, and the
        // notification sent in its name makes the controls and the edit model follow.
        NotificationCenter::defaultCenter().post(AppMainCntlr::DegreeForRotateDidChange, c.preview());
        QCOMPARE(c.text(4212), QStringLiteral("3"));
        QCOMPARE(c.text(4214), QStringLiteral("3"));
        QCOMPARE(float(c.editImageInfoModel()->slantValue()), 3.3f);
        c.preview()->setRatioOfCrop(QRectF(0.1, 0.2, 0.5, 0.25));
        NotificationCenter::defaultCenter().post(AppMainCntlr::RatioOfCropDidChange, c.preview());
        // The fields hold percentages of the page: a width of 0.5 reads "50" and a height of 0.25
        // reads "25".
        QCOMPARE(c.text(4223), QStringLiteral("50"));
        QCOMPARE(c.text(4227), QStringLiteral("25"));
        QCOMPARE(c.editImageInfoModel()->ratioOfCropInfo(), QRectF(0.1, 0.2, 0.5, 0.25));
    }

    void trimBelowTheLeastIsRaised()
    {
        ScreenCntlr c;
        addPage(c, 0, colourPage(1000, 800), 24);
        c.showPages(0);
        c.openPane(4200);
        // The least trim is the same length both ways: 0.06 of 1000 and 0.075 of 800 are each 60
        // pixels.
        QCOMPARE(c.preview()->ratioOfCropMinSize(), QSizeF(0.06, 0.075));
        c.type(4223, QStringLiteral("3"));
        c.changeTrimming(c.control(4223));
        QCOMPARE(c.text(4223), QStringLiteral("6"));
        QCOMPARE(c.sliderValue(4225), 6.0);
        const QRectF crop = c.editImageInfoModel()->ratioOfCropInfo();
        QCOMPARE(crop.width(), 0.06);
        // The untrimmed page has its centre at 0.5, and half of the new width is 0.03, so the left
        // edge lands at 0.47.
        QCOMPARE(crop.x(), 0.47);  // about the old centre
        QCOMPARE(c.preview()->ratioOfCrop(), crop);
    }

    void brightnessPast100IsShownAndUsedAs100()
    {
        ScreenCntlr c;
        addPage(c, 0, colourPage(), 24);
        c.showPages(0);
        c.openPane(4100);
        auto* mode = qobject_cast<QvSegmentedControl*>(c.control(4101));
        mode->setSelectedSegment(1);
        c.changeImageProcMode(mode);
        c.type(4122, QStringLiteral("150"));
        c.changeBriCont(c.control(4122));
        // The limit is written back into the field and the slider as well as the model, so what is
        // shown and what is used agree.
        QCOMPARE(c.text(4122), QStringLiteral("100"));
        QCOMPARE(c.sliderValue(4123), 100.0);
        QCOMPARE(c.editImageInfoModel()->brightnessValue(), 100);
        QCOMPARE(qGray(c.preview()->previewImage().pixel(40, 50)), 255);  // shown lighter
    }

    void aSecondClickWithinTheThrottleDoesNothing()
    {
        ThrottleClockScope throttle;
        // A reference into the scope, so adding to it moves the time that the throttle sees.
        double& now = throttle.now;
        ScreenCntlr c;
        addPage(c, 0, colourPage(), 24);
        c.showPages(0);
        // Moves past the throttle's interval so that the first click counts.
        now += 0.75;
        QAbstractButton* b = c.button(4100);
        b->setChecked(true);
        c.startEndEditImage(b);
        QVERIFY(c.isEditingImage());
        // Half a unit after the accepted click is still too soon; the gap of 0.75 used for the
        // other clicks is enough.
        now += 0.5;
        b->setChecked(false);  // the second click
        c.startEndEditImage(b);
        // The click had already unchecked the button, so refusing it means checking the button
        // again; otherwise it would show a closed pane while the edit goes on.
        QVERIFY(b->isChecked());
        QVERIFY(c.isEditingImage());
        now += 0.75;
        b->setChecked(false);
        c.startEndEditImage(b);
        QVERIFY(!c.isEditingImage());
        QVERIFY(!c.editImageInfoModel());
    }

    void doneAppliesToTheSelectionAndReEnters()
    {
        ScreenCntlr c;
        const ImageInfoModelPtr first = addPage(c, 0, colourPage(), 24);
        const ImageInfoModelPtr second = addPage(c, 1, colourPage(), 24);
        const ImageInfoModelPtr third = addPage(c, 2, colourPage(), 24);
        c.showPages(0);
        // Added to page 0, giving a selection of 0 and 2. Page 1 is left out on purpose, to show
        // that an unselected page stays untouched.
        c.mainWindowViews()->preImageBrowser()->setSelectionIndexes({2}, true);
        c.openPane(4300);
        c.changeRotate(c.button(4311));
        // The pages are processed in the background; the results may be read once the process
        // window has ended and the workers are done.
        QTRY_COMPARE_WITH_TIMEOUT(c.count(QStringLiteral("endProcWindow")), 1, 20000);
        QVERIFY(c.waitForWorkerThreads(10000));
        QCOMPARE(c.errorAlerts, QStringList());
        // A quarter turn swaps the sides, from 80x100 to 100x80.
        QCOMPARE(AppMainCntlr::imageRepByImageInfoModel(first.get()).size(), QSize(100, 80));
        // An empty path means that no edited image was written for the page.
        QVERIFY(second->imgInfo_DstImagePath().isEmpty());
        QCOMPARE(AppMainCntlr::imageRepByImageInfoModel(third.get()).size(), QSize(100, 80));
        // The pane is open again on the turned page, the selection kept.
        QVERIFY(c.isEditingImage());
        QVERIFY(c.editImageInfoModel());
        QCOMPARE(c.mainWindowViews()->selectionIndexes(), (QList<int>{0, 2}));
        QCOMPARE(c.preview()->previewImage().width() > c.preview()->previewImage().height(), true);
    }

    // A Done or turn that cannot write the page leaves it as it was, its thumbnail too: the
    // pane's live rendering of the edit is not what the page holds.
    void aFailedEditGivesThePageItsThumbnailBack_data()
    {
        QTest::addColumn<int>("pane");
        QTest::newRow("processing") << 4100;
        QTest::newRow("straighten and trim") << 4200;
        QTest::newRow("rotate") << 4300;
    }
    void aFailedEditGivesThePageItsThumbnailBack()
    {
        QFETCH(int, pane);
        ScreenCntlr c;
        const ImageInfoModelPtr page = addPage(c, 0, colourPage(), 24);
        c.showPages(0);
        c.openPane(pane);
        const PanelModelPtr item = c.preImageModel_List().at(0);
        const QImage before = item->dispImage();
        {
            // The edited page does not fit in what the disk has left.
            FileSizeLimit full(4096);
            // Without the limit in place the write would succeed and the test would show nothing
            // about failure.
            QVERIFY(full.isOk());
            if (pane == 4100) {
                c.changeSampleThumbnail(c.button(4113));
                // The live rendering must have changed the thumbnail first, or finding the old one
                // at the end would not prove that it was put back.
                QVERIFY(item->dispImage().allGray());
                c.revertOrDoneImageProc(c.button(4103));
            } else if (pane == 4200) {
                QWidget* slider = c.control(4215);
                EditingPanes::setFloatValue(slider, 5.0);
                c.changeStraighten(slider);
                QVERIFY(item->dispImage() != before);
                c.revertOrDoneTransform(c.button(4231));
            } else {
                // A turn is applied at once, with no live stage and no Done.
                c.changeRotate(c.button(4311));
            }
            QTRY_COMPARE_WITH_TIMEOUT(c.count(QStringLiteral("endProcWindow")), 1, 20000);
            // Waited for inside the block, so that the limit is still in force while the page is
            // being written.
            QVERIFY(c.waitForWorkerThreads(10000));
        }
        QCOMPARE(c.errorAlerts, QStringList{QStringLiteral("Err_FileCreateFailed")});
        QVERIFY(page->imgInfo_DstImagePath().isEmpty());
        // Compares the pictures' content, so the thumbnail may be a different image object as long
        // as it looks the same.
        QCOMPARE(item->dispImage(), before);
        // The pane is open again on the page as it stands.
        QVERIFY(c.isEditingImage());
        // The picture that a later Revert would put back must be the restored one, not the failed
        // edit.
        QCOMPARE(c.revertPreThumbImage(), before);
    }

    // Revert to the scan makes the thumbnail as the scan did: a page smaller than the bound
    // keeps its size, a larger one is reduced into the bound.
    void revertToScanFitsTheThumbnailWithoutEnlarging_data()
    {
        QTest::addColumn<QSize>("pageSize");
        // The two rows take the two paths: 80x100 already fits and must not grow, while 2400x300
        // has to be reduced.
        QTest::newRow("smaller than the bound") << QSize(80, 100);
        QTest::newRow("wider than the bound") << QSize(2400, 300);
    }
    void revertToScanFitsTheThumbnailWithoutEnlarging()
    {
        QFETCH(QSize, pageSize);
        ScreenCntlr c;
        const ImageInfoModelPtr page = addPage(c, 0, colourPage(pageSize.width(), pageSize.height()), 24);
        c.showPages(0);
        auto grey = std::make_shared<EditImageInfoModel>();
        grey->setSampleType(4);
        // Applied directly, without opening a pane, to give the page a conversion that the revert
        // can undo.
        c.executeAllImageProcess(grey, {0}, c.preImageModel_List());
        QVERIFY(page->isConvertedGray());
        c.revertOrigin(nullptr);
        // The count runs on from the conversion: one end for the grey processing and a second for
        // the revert.
        QTRY_COMPARE_WITH_TIMEOUT(c.count(QStringLiteral("endProcWindow")), 2, 20000);
        QVERIFY(c.waitForWorkerThreads(10000));
        QCOMPARE(c.errorAlerts, QStringList());
        QVERIFY(!page->isConvertedGray());
        const QSizeF bound = c.previewSizeWithLimitationForIKImageBrowserMemLeak(false);
        const QSize thumb = c.preImageModel_List().at(0)->dispImage().size();
        // The size the scan gives its thumbnails.
        QCOMPARE(thumb, ThumbnailSize::fitted(pageSize, bound));
        // Checked against the page itself as well, so that enlarging would be caught even if the
        // shared fitting rule allowed it.
        QVERIFY(thumb.width() <= pageSize.width() && thumb.height() <= pageSize.height());
        QVERIFY(!c.preImageModel_List().at(0)->dispImage().allGray());
    }

    void cancellingClosesThePaneWithoutApplying()
    {
        ScreenCntlr c;
        const ImageInfoModelPtr page = addPage(c, 0, colourPage(), 24);
        c.showPages(0);
        c.openPane(4100);
        // A live grey rendering is in place when the edit is cancelled, so the thumbnail has
        // something to be put back from.
        c.changeSampleThumbnail(c.button(4114));
        c.cancelEditingImage();
        QVERIFY(!c.isEditingImage());
        QVERIFY(!c.button(4100)->isChecked());
        QVERIFY(!c.editImageInfoModel());
        QVERIFY(!c.preImageModel_List().at(0)->dispImage().allGray());
        QVERIFY(page->imgInfo_DstImagePath().isEmpty());
    }

    void closingTheProcessingPaneReturnsToTheSamples_data()
    {
        // 4400 is the next number in the series 4100, 4200, 4300, so it looks like a pane's tag
        // without belonging to one.
        QTest::addColumn<int>("tag");  // 0: no sender; 4400: a control of no pane
        QTest::addColumn<int>("openAfter");
        QTest::newRow("rotate opened over it") << 4300 << 4300;
        QTest::newRow("no sender") << 0 << 0;
        QTest::newRow("a tag of no pane acts as none") << 4400 << 0;
    }

    void closingTheProcessingPaneReturnsToTheSamples()
    {
        QFETCH(int, tag);
        QFETCH(int, openAfter);
        SteppedClockScope stepped;
        ScreenCntlr c;
        addPage(c, 0, colourPage(), 24);
        c.showPages(0);
        c.openPane(4100);
        auto* mode = qobject_cast<QvSegmentedControl*>(c.control(4101));
        // Leaves the samples first, so that the return to segment 0 is a real change.
        mode->setSelectedSegment(1);
        c.changeImageProcMode(mode);
        QWidget* custom = c.mainWindowViews()->scanContentView()->findChild<QWidget*>(QStringLiteral("Image_Proc_CustomView"));
        QVERIFY(!custom->isHidden());
        QWidget stranger;
        VynUtilsMethod::setViewTag(&stranger, 4400);
        QObject* sender = tag == 4400 ? &stranger : (tag ? c.control(tag) : nullptr);
        // The cast is null for the plain stranger widget and for no sender, so a button is checked
        // in the rotate row alone, as a click would do.
        if (auto* b = qobject_cast<QAbstractButton*>(sender))
            b->setChecked(true);
        c.updateEditImageViews(sender, true);
        // Frames were counted by the time the call returned, so the checks below need no waiting.
        QVERIFY(stepped.clock->frames > 0);
        EditingPanes* panes = c.mainWindowViews()->editingPanes();
        for (int pane = 0; pane < EditingPanes::kPaneCount; ++pane) {
            // Pane 2 gives 4300. With openAfter at 0 no pane matches, so each one must be closed.
            const bool isOpen = 4100 + 100 * pane == openAfter;
            QCOMPARE(panes->isPaneOpen(pane), isOpen);
            QCOMPARE(c.button(4100 + 100 * pane)->isChecked(), isOpen);
            // Closed panes are their header's height and the bottom line.
            QCOMPARE(panes->shrinkView(pane)->height() == 37, !isOpen);
        }
        QCOMPARE(mode->selectedSegment(), 0);
        QVERIFY(custom->isHidden());
        QVERIFY(!c.mainWindowViews()->scanContentView()->findChild<QWidget*>(QStringLiteral("Image_Proc_TypicalView"))->isHidden());
    }

    void theAreaSlidesAndItsButtonFollows()
    {
        SteppedClockScope stepped;
        ThrottleClockScope throttle;
        ScreenCntlr c;
        QWidget* area = c.editingAreaView();
        QAbstractButton* showHide = c.button(4012);
        c.showHideEditImageDisplay(nullptr, false, false);
        QVERIFY(area->isHidden());
        // The button is checked while the area is hidden, and the controller keeps it so even when
        // no button was the sender.
        QVERIFY(showHide->isChecked());
        // A click on the button toggles the area.
        showHide->setChecked(false);
        c.showHideEditImageDisplay(showHide, false, true);
        QVERIFY(!area->isHidden());
        QVERIFY(!showHide->isChecked());
        const int frames = stepped.clock->frames;
        QVERIFY(frames > 0);
        // A second click within the throttle changes nothing but the button back.
        showHide->setChecked(true);
        // The throttle's time has not moved since the accepted click, so this one falls inside the
        // interval. The unchanged frame count below shows that no animation was started.
        c.showHideEditImageDisplay(showHide, false, true);
        QVERIFY(!area->isHidden());
        QVERIFY(!showHide->isChecked());
        QCOMPARE(stepped.clock->frames, frames);
        // Without animation the throttle does not stand in the way.
        c.showHideEditImageDisplay(nullptr, false, false);
        // Still the same moment on the throttle's clock, yet the area hides: the interval applies
        // to animated clicks.
        QVERIFY(area->isHidden());
        QVERIFY(showHide->isChecked());
    }

    void theControllerGoingDuringAnAnimationEndsItQuietly()
    {
        SteppedClockScope stepped;
        ThrottleClockScope throttle;
        // On the heap because the frame hook deletes it in the middle of its own call.
        auto* c = new ScreenCntlr;
        addPage(*c, 0, colourPage(), 24);
        c->showPages(0);
        // Becomes null by itself when the widget is destroyed, so it can be tested after the
        // controller is gone.
        QPointer<QWidget> screen = c->mainWindowViews()->scanContentView();
        QAbstractButton* b = c->button(4200);
        // -1 until the deletion, then the number of frames that arrive after it.
        int framesAfter = -1;
        stepped.clock->onFrame = [&](qint64 elapsed) {
            if (framesAfter >= 0)
                ++framesAfter;
            else if (elapsed >= 100) {
                // Set before the delete, so that a frame reported during the destruction would be
                // counted too.
                framesAfter = 0;
                delete c;
            }
        };
        b->setChecked(true);
        // The controller is deleted before this returns, so neither c nor b may be used below.
        c->startEndEditImage(b);
        // Proves that the hook did delete the controller; if the animation had ended before 100
        // ms, the value would still be -1.
        QVERIFY(framesAfter >= 0);
        QVERIFY(!screen);
        QCOMPARE(framesAfter, 0);
    }
};

// Supplies main with a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestEditImageState)
#include "tst_editimagestate.moc"
