// The plain page preview and the editing panes' fields: modes, the least crop, the drags
// that trim and turn with their notifications, and when typed values are taken.
#include "ViewsFixture.h"

#include "EditingPanes.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "PlainPreviewView.h"
#include "VynUtilsMethod.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace viewsfixture;

// Drives the preview with synthesised mouse events on its viewport and the panes with key presses,
// then checks the stored ratios, the degree and what was posted. Each test builds its own view, so
// no state passes between them. Qt Test calls the private slots itself and pairs leastCrop_data()
// with leastCrop() by name.
class tst_PlainPreviewView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useBuiltBundle(); }

    void modesAndTheirResets()
    {
        PlainPreviewView view;
        view.resize(400, 400);
        view.setPreviewImage(whitePage(100, 200));
        view.setScaleValue(2.0f);
        view.setPreviewImage(whitePage(100, 200));
        QCOMPARE(view.scaleValue(), 1.0f);  // a new image fits again
        view.setIsProcessingMode(true);
        view.setScaleValue(2.0f);
        view.setPreviewImage(whitePage(100, 200));
        QCOMPARE(view.scaleValue(), 2.0f);  // not while a page is edited
        view.setIsProcessingMode(false);
        // Degree and crop are moved off their defaults first, so the checks after the mode change
        // pass only if entering transform mode resets both.
        view.setDegreeForRotate(3.0f);
        view.setRatioOfCrop(QRectF(0.1, 0.1, 0.5, 0.5));
        view.setIsTransformMode(true);
        QCOMPARE(view.degreeForRotate(), 0.0f);
        QCOMPARE(view.ratioOfCrop(), QRectF(0, 0, 1, 1));
        // NaN must not be stored: it compares unequal to everything, itself included, so the check
        // below would fail if it got through.
        view.setDegreeForRotate(std::numeric_limits<float>::quiet_NaN());
        QCOMPARE(view.degreeForRotate(), 0.0f);
    }

    void leastCrop_data()
    {
        QTest::addColumn<QSize>("pageSize");
        QTest::addColumn<QSizeF>("least");
        // The least trim is 60 page pixels on each side: 60 / 2480 is about 0.0242 and 60 / 3508
        // about 0.0171.
        QTest::newRow("A4 at 300 dpi") << QSize(2480, 3508) << QSizeF(60.0 / 2480, 60.0 / 3508);
        // 60 / 20000 = 0.003 and 60 / 8000 = 0.0075 both lie under the floor of 0.01 and are
        // raised to it.
        QTest::newRow("very large page") << QSize(20000, 8000) << QSizeF(0.01, 0.01);
        // 60 / 40 = 1.5 is capped at the whole side, while 60 / 100 = 0.6 stands, so each side is
        // limited on its own.
        QTest::newRow("smaller than 60") << QSize(40, 100) << QSizeF(1.0, 0.6);
    }

    void leastCrop()
    {
        QFETCH(QSize, pageSize);
        QFETCH(QSizeF, least);
        PlainPreviewView view;
        // The image is deliberately of another size than the page: the ratios must follow
        // setPagePixelSize(), as 100 x 100 would give 0.6 for both sides.
        view.setPreviewImage(whitePage(100, 100));
        view.setPagePixelSize(pageSize);
        QCOMPARE(view.ratioOfCropMinSize(), least);
    }

    void dragsTrimAndTurn()
    {
        PlainPreviewView view;
        view.resize(446, 446);  // a 400 x 400 page area inside the 23-point margin
        view.setPreviewImage(whitePage(400, 400));
        view.setSrcFitImageSize(QSizeF(400, 400));
        view.setPagePixelSize(QSize(1000, 1000));
        view.setIsTransformMode(true);
        QCOMPARE(view.drawImageRc(), QRectF(23, 23, 400, 400));
        QWidget* vp = view.viewport();
        {
            Heard crop(PreviewBaseView::kRatioOfCropDidChange);
            QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(423, 200));  // the right edge's knob
            QTest::mouseMove(vp, QPoint(323, 200));
            QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(323, 200));
            QVERIFY(!crop.objects.isEmpty());
            QCOMPARE(crop.objects.first(), static_cast<const void*>(&view));
            QCOMPARE(view.ratioOfCrop().left(), 0.0);
            // The edge ends at (323 - 23) / 400 = 0.75 of the page width.
            QCOMPARE(view.ratioOfCrop().right(), 0.75);
            // The left edge dragged past the right one keeps the least width.
            QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(23, 200));
            // 440 lies beyond the right edge at 323. The width stops at 60 / 1000 = 0.06 and the
            // right edge must stay at 0.75, so the left one ends at 0.69.
            QTest::mouseMove(vp, QPoint(440, 200));
            QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(440, 200));
            QVERIFY(std::abs(view.ratioOfCrop().width() - 0.06) < 1e-9);
            QVERIFY(std::abs(view.ratioOfCrop().right() - 0.75) < 1e-9);
        }
        Heard turn(PreviewBaseView::kDegreeForRotateDidChange);
        // The mode is already on; setting it again must still bring back the whole page, which the
        // last check of this test relies on after the trims above.
        view.setIsTransformMode(true);
        const QPoint grip = view.drawSkewRect().center().toPoint();
        QVERIFY(!view.drawSkewRect().isEmpty());
        QTest::mousePress(vp, Qt::LeftButton, {}, grip);
        QTest::mouseMove(vp, grip + QPoint(25, 40));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, grip + QPoint(25, 40));
        QVERIFY(!turn.objects.isEmpty());
        QCOMPARE(view.degreeForRotate(), 2.5f);  // ten points across turn one degree; down does nothing
        QCOMPARE(view.ratioOfCrop(), QRectF(0, 0, 1, 1));
    }

    void dragsDoNothingOutsideTransformMode()
    {
        PlainPreviewView view;
        view.resize(446, 446);
        view.setPreviewImage(whitePage(400, 400));
        view.setSrcFitImageSize(QSizeF(400, 400));
        view.setIsProcessingMode(true);
        Heard turn(PreviewBaseView::kDegreeForRotateDidChange);
        const QPoint grip = view.drawSkewRect().center().toPoint();
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, grip);
        // In transform mode 100 points across would turn the page by 10 degrees, so a drag wrongly
        // taken could not go unseen.
        QTest::mouseMove(view.viewport(), grip + QPoint(100, 0));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, grip + QPoint(100, 0));
        QVERIFY(turn.objects.isEmpty());
        QCOMPARE(view.degreeForRotate(), 0.0f);
    }

    void typedValuesAreTakenAfterAPauseOrWhenTypingEnds()
    {
        MainWindowViews views;
        views.build();
        views.scanContentView()->show();
        auto* field = qobject_cast<QLineEdit*>(VynUtilsMethod::itemInViewFromTag(views.scanContentView(), 4122));
        QVERIFY(field);
        QSignalSpy actions(views.editingPanes(), &EditingPanes::editAction);
        field->clear();
        QTest::keyClicks(field, QStringLiteral("42"));
        // Typing alone emits nothing: the action waits for the pause, and no event loop has run
        // long enough for that yet.
        QCOMPARE(actions.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(actions.count(), 1, 3000);
        QCOMPARE(actions.first().at(1).value<QObject*>(), static_cast<QObject*>(field));
        QCOMPARE(EditingPanes::floatValueOf(field), 42.0);
        // Return arrives while the pause for this digit is still pending, so the action has to
        // come from the key and not from the delay.
        QTest::keyClicks(field, QStringLiteral("1"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(actions.count(), 2);  // at once, and once only
        // Waiting past the typing delay shows that Return also cancelled the pending action;
        // otherwise a third one would arrive here.
        QTest::qWait(EditingPanes::kTypingDelayMs + 200);
        QCOMPARE(actions.count(), 2);
    }
};

// Supplies main() with a QApplication and runs the slots. The .moc include after it is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_PlainPreviewView)
#include "tst_plainpreviewview.moc"
