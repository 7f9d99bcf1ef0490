// The frame-change layout of the main window: at small, ordinary and very wide window
// sizes no control of a row overlaps another or lies outside its row, on both screens; the
// top screen's buttons fit their rows and uncover what they covered; the preview's corner
// patch and fit size; the top header's strip; the scan settings pane's rows at the first
// start.
#include "TestCntlr.h"

#include "DrawTypeView.h"
#include "EditingPanes.h"
#include "MainWindowViews.h"
#include "PanelIBView.h"
#include "PreviewBaseView.h"
#include "QvButton.h"
#include "QvColoedView.h"
#include "QvSlider.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

namespace {

class FrameCntlr : public TestCntlr {
public:
    FrameCntlr()
    {
        setAppModel(std::make_shared<AppModel>());
        loadMainNib();
        awakeFromNib();
    }
    void showScanScreen(const QSize& size)
    {
        transitionViewToScanning();
        setAppState(AppState::ScanStarted);
        mainWindow()->resize(size);
        mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
        QCoreApplication::processEvents();
    }
    void showTopScreen(const QSize& size, int layout)
    {
        appModel()->setMainTopDispType(layout);
        mainWindow()->resize(size);
        mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
        updateMainTopDisplay(nullptr, false);
        QCoreApplication::processEvents();
    }
    // The real navigation, not the stand-in that only answers.
    bool showVynNavigation() override { return AppMainCntlr::showVynNavigation(); }
    MainWindowViews* views() const { return mainWindowViews(); }
    QWidget* scanControl(int tag) const { return VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, tag); }
    QWidget* topControl(int tag) const { return VynUtilsMethod::itemInViewFromTag(_Top_ContentView, tag); }
};

// Shown as far as its own flag goes: the top screen's rows are tested also where their
// column is out of view.
bool shownInRow(const QWidget* view)
{
    return view && !view->isHidden();
}

// Every shown child of row lies inside it and clear of the others.
void verifyRowClear(const QWidget* row)
{
    QVERIFY(row);
    QVERIFY(row->isVisible());
    QList<const QWidget*> shown;
    for (const QWidget* child : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            shown << child;
    const QRect inside = row->rect();
    for (const QWidget* child : shown) {
        const QString what = child->objectName() + QLatin1Char(' ') + QString::number(VynUtilsMethod::viewTag(child));
        QVERIFY2(inside.contains(child->geometry()), qPrintable(what + QStringLiteral(" outside the row")));
        QVERIFY2(child->width() > 0, qPrintable(what));
        for (const QWidget* other : shown)
            if (other != child)
                QVERIFY2(!child->geometry().intersects(other->geometry()),
                         qPrintable(what + QStringLiteral(" overlaps ") + QString::number(VynUtilsMethod::viewTag(other))));
    }
}

}  // namespace

class TestFrameLayout : public QObject {
    Q_OBJECT

private slots:
    void scanButtonRowFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("finishTitle");
        QTest::newRow("800x600") << QSize(800, 600) << QString();
        QTest::newRow("1024x768") << QSize(1024, 768) << QString();
        QTest::newRow("2400x900") << QSize(2400, 900) << QString();
        QTest::newRow("800x600, long title") << QSize(800, 600) << QStringLiteral("Finish and deliver every page now");
    }
    void scanButtonRowFits()
    {
        QFETCH(QSize, size);
        QFETCH(QString, finishTitle);
        FrameCntlr c;
        if (!finishTitle.isEmpty())
            qobject_cast<QAbstractButton*>(c.scanControl(MainWindowViews::ExecuteOutputButtonTag))->setText(finishTitle);
        c.showScanScreen(size);
        c.viewFrameDidChange(c.mainWindow());
        QWidget* row = c.views()->scanButtonRow();
        verifyRowClear(row);
        // Finish ends 10 points from the right edge while the row has room, at its full title.
        QWidget* finish = c.scanControl(MainWindowViews::ExecuteOutputButtonTag);
        QVERIFY(finish->isVisible());
        QCOMPARE(finish->geometry().right() + 1, row->width() - 10);
        QCOMPARE(finish->width(), finish->sizeHint().width());
        QWidget* cancel = c.scanControl(MainWindowViews::CancelButtonTag);
        QCOMPARE(cancel->geometry().right() + 1, finish->x() - 22);
        QWidget* outputSetting = c.scanControl(MainWindowViews::OutputSettingButtonTag);
        QVERIFY(outputSetting->isVisible());
        QCOMPARE(outputSetting->x(), 10);
    }

    // The top screen in each of its layouts: the shown buttons lie whole inside the screen
    // and none covers another control of its row.
    void topScreenFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("layout");
        for (const QSize& size : {QSize(800, 600), QSize(1024, 768), QSize(2400, 900)})
            for (int layout : {0, 1, 2})
                QTest::addRow("%dx%d, layout %d", size.width(), size.height(), layout) << size << layout;
    }
    void topScreenFits()
    {
        QFETCH(QSize, size);
        QFETCH(int, layout);
        FrameCntlr c;
        c.appModel()->setMainTopDispType(layout);
        c.mainWindow()->resize(size);
        c.mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(c.mainWindow()));
        c.updateMainTopDisplay(nullptr, false);
        QCoreApplication::processEvents();
        QWidget* top = c.views()->topContentView();
        const QRect screen(QPoint(0, 0), c.mainWindow()->size());
        const QList<QAbstractButton*> buttons = top->findChildren<QAbstractButton*>();
        QString fault;
        for (const QAbstractButton* button : buttons) {
            // A collapsed column's header button lies out of view; its tab forwards clicks to it.
            if (!button->isVisible() || !VynUtilsMethod::hasViewTag(button)
                || VynUtilsMethod::viewTag(button) == MainWindowViews::StepHeaderButtonTag
                || VynUtilsMethod::viewTag(button) == MainWindowViews::FavoritHeaderButtonTag)
                continue;
            const QString what = QString::number(VynUtilsMethod::viewTag(button));
            const QRect inWindow(button->mapTo(c.mainWindow(), QPoint(0, 0)), button->size());
            QVERIFY2(screen.contains(inWindow), qPrintable(what + QStringLiteral(" outside the window")));
            // Inside its row: whole, and clear of its shown neighbours.
            const QWidget* row = button->parentWidget();
            if (fault.isEmpty() && !row->rect().contains(button->geometry()))
                fault = what + QStringLiteral(" cut by its row");
            for (const QWidget* other : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (fault.isEmpty() && other != button && other->isVisible() && VynUtilsMethod::hasViewTag(other)
                    && button->geometry().intersects(other->geometry()))
                    fault = what + QStringLiteral(" overlaps ") + QString::number(VynUtilsMethod::viewTag(other));
        }
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The header row over the pages: its tagged controls in the row, none covering another;
    // at the window's sizes the row's own spacing, in a narrow row first the right-hand
    // controls close up, then the left-hand ones, and only then the navigation goes.
    void scanHeaderRowFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("rowWidth");  // 0: as the window lays it out
        QTest::addColumn<int>("selectAllX");
        QTest::addColumn<int>("hideGap");
        QTest::addColumn<bool>("navigationShown");
        QTest::newRow("800x600") << QSize(800, 600) << 0 << 28 << 9 << true;
        QTest::newRow("2400x900") << QSize(2400, 900) << 0 << 28 << 9 << true;
        QTest::newRow("narrow: right-hand controls close up") << QSize(800, 600) << 520 << 28 << 0 << true;
        QTest::newRow("narrower: left-hand ones too") << QSize(800, 600) << 470 << 0 << 0 << true;
        QTest::newRow("too narrow: navigation hidden") << QSize(800, 600) << 400 << 0 << 0 << false;
    }
    void scanHeaderRowFits()
    {
        QFETCH(QSize, size);
        QFETCH(int, rowWidth);
        QFETCH(int, selectAllX);
        QFETCH(int, hideGap);
        QFETCH(bool, navigationShown);
        FrameCntlr c;
        c.showScanScreen(size);
        c.viewFrameDidChange(c.mainWindow());
        QWidget* header = c.views()->scanHeaderView();
        QVERIFY(header);
        if (rowWidth > 0) {
            header->setGeometry(header->x(), header->y(), rowWidth, header->height());
            c.viewFrameDidChange(c.mainWindow());
        }
        const int w = header->width();
        QVERIFY(rowWidth == 0 || w == rowWidth);
        verifyRowClear(header);
        for (int tag : {4000, 4001, 4002, 4003, 4004, 4005, 4006, 4007, 4008, 4009, 4011}) {
            QWidget* control = c.scanControl(tag);
            QVERIFY2(control, qPrintable(QString::number(tag)));
            QVERIFY2(header->isAncestorOf(control), qPrintable(QString::number(tag)));
            const bool inNavigation = tag >= 4003 && tag <= 4006;
            QCOMPARE(control->isVisible(), !inNavigation || navigationShown);
        }
        QCOMPARE(qobject_cast<QvSlider*>(c.scanControl(4009))->minValue(), 1.0);
        QCOMPARE(qobject_cast<QvSlider*>(c.scanControl(4009))->maxValue(), 4.0);
        QCOMPARE(qobject_cast<QvSlider*>(c.scanControl(4009))->altIncrementValue(), 0.05);
        const QRect hide = c.scanControl(4011)->geometry();
        const QRect zoom = c.scanControl(4008)->parentWidget()->geometry();
        const QRect fit = c.scanControl(4007)->geometry();
        QCOMPARE(c.scanControl(4000)->x(), selectAllX);
        QCOMPARE(hide.x() + hide.width(), w - hideGap);
        const int gap = hideGap ? 35 : 0;
        QCOMPARE(zoom.x() + zoom.width(), hide.x() - gap);
        QCOMPARE(fit.x() + fit.width(), zoom.x() - gap);
    }

    // The user's move of the slider zooms the preview; the fit button brings it back to
    // fit size; the controller setting the slider zooms nothing by itself.
    void zoomSliderAndFitButton()
    {
        FrameCntlr c;
        c.showScanScreen(QSize(1024, 768));
        auto* slider = qobject_cast<QvSlider*>(c.scanControl(4009));
        auto* fit = qobject_cast<QAbstractButton*>(c.scanControl(4007));
        QVERIFY(slider && fit);
        PreviewBaseView* preview = c.previewView();
        QVERIFY(preview);
        QCOMPARE(preview->scaleValue(), 1.0f);
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 2, slider->height() / 2));
        QCOMPARE(slider->doubleValue(), 4.0);
        QCOMPARE(preview->scaleValue(), 4.0f);
        QCOMPARE(c.previewScale(), 4.0f);
        QTest::keyClick(slider, Qt::Key_Left);
        QCOMPARE(preview->scaleValue(), 3.95f);
        fit->click();
        QCOMPARE(slider->doubleValue(), 1.0);
        QCOMPARE(preview->scaleValue(), 1.0f);
        QCOMPARE(c.previewScale(), 1.0f);
        slider->setDoubleValue(2.0);
        QCOMPARE(preview->scaleValue(), 1.0f);
    }

    // The step-scan area's row: the scan button centred, clear of add-to-job, never nearer
    // than 28 points to either edge; the explanation and its header view go while covered.
    void stepScanRowPlacesTheScanButton_data()
    {
        QTest::addColumn<int>("areaWidth");
        QTest::addColumn<bool>("addToJobShown");
        QTest::addColumn<QString>("place");  // "centred", "clamped" or "beside" add-to-job
        QTest::addColumn<bool>("explanationShown");
        QTest::newRow("wide area: centred, explanation beside it") << 1400 << true << "centred" << true;
        QTest::newRow("narrow area: 28 from the edges") << 200 << false << "clamped" << false;
        QTest::newRow("narrower than the button alone") << 120 << false << "clamped" << false;
        QTest::newRow("narrow area with add-to-job: clear of it") << 330 << true << "beside" << false;
    }
    void stepScanRowPlacesTheScanButton()
    {
        QFETCH(int, areaWidth);
        QFETCH(bool, addToJobShown);
        QFETCH(QString, place);
        QFETCH(bool, explanationShown);
        FrameCntlr c;
        c.showTopScreen(QSize(1600, 800), 0);
        QWidget* row = c.views()->stepScanRow();
        QWidget* scan = c.topControl(MainWindowViews::ScanButtonTag);
        QWidget* addToJob = c.topControl(MainWindowViews::AddToJobButtonTag);
        QWidget* explanation = c.topControl(MainWindowViews::StepScanExpLabelTag);
        QWidget* header = c.topControl(MainWindowViews::Step3HeaderTag);
        QVERIFY(row && scan && addToJob && explanation && header);
        QCOMPARE(scan->parentWidget(), row);
        addToJob->setVisible(addToJobShown);
        const int fitted = scan->sizeHint().width();
        row->setGeometry(row->x(), row->y(), areaWidth, row->height());
        c.viewFrameDidChange(c.mainWindow());
        if (place == QLatin1String("centred")) {
            QCOMPARE(scan->x(), (areaWidth - fitted) / 2);
            QCOMPARE(scan->width(), fitted);
        } else if (place == QLatin1String("clamped")) {
            QCOMPARE(scan->x(), 28);
            QCOMPARE(scan->width(), areaWidth - 56);
        } else {
            QVERIFY(scan->x() >= 28);
            QCOMPARE(scan->x() + scan->width(), addToJob->x());
            QCOMPARE(addToJob->x() + addToJob->width(), areaWidth);
        }
        QVERIFY(!addToJobShown || !scan->geometry().intersects(addToJob->geometry()));
        QCOMPARE(shownInRow(explanation), explanationShown);
        QCOMPARE(shownInRow(header), explanationShown);
        if (explanationShown)
            QVERIFY(!header->geometry().intersects(scan->geometry()));
        // Room again: the explanation comes back.
        row->setGeometry(row->x(), row->y(), 1400, row->height());
        c.viewFrameDidChange(c.mainWindow());
        QVERIFY(shownInRow(explanation) && shownInRow(header));
        QCOMPARE(scan->width(), fitted);
    }

    // A new-preset button takes its title's width in its row; a title longer than the row
    // allows takes the row less 18 points from the left (the steps) or the row less 56 from
    // x = 28 (the favourites), and the explanation it covers goes with its header view.
    void newPresetButtonsFitTheirRows_data()
    {
        QTest::addColumn<int>("buttonTag");
        QTest::addColumn<QString>("title");  // empty: the bundle's
        QTest::addColumn<int>("rowWidth");
        QTest::addColumn<bool>("clamped");
        const QString longTitle = QStringLiteral("Create a new scan setting from the current scanner and paper");
        QTest::newRow("step 1, its own title") << 1012 << QString() << 400 << false;
        QTest::newRow("step 1, long title in a narrow pane") << 1012 << longTitle << 250 << true;
        QTest::newRow("step 2, long title in a narrow pane") << 1022 << longTitle << 250 << true;
        QTest::newRow("favourites, its own title") << 1040 << QString() << 300 << false;
        QTest::newRow("favourites, long title") << 1040 << longTitle << 250 << true;
    }
    void newPresetButtonsFitTheirRows()
    {
        QFETCH(int, buttonTag);
        QFETCH(QString, title);
        QFETCH(int, rowWidth);
        QFETCH(bool, clamped);
        FrameCntlr c;
        c.showTopScreen(QSize(1600, 800), 1);
        auto* button = qobject_cast<QAbstractButton*>(c.topControl(buttonTag));
        QVERIFY(button);
        QWidget* row = button->parentWidget();
        row->setGeometry(row->x(), row->y(), rowWidth, row->height());
        // A title set after the row took its width is fitted by the next frame change.
        if (!title.isEmpty())
            button->setText(title);
        const int fitted = button->sizeHint().width();
        QVERIFY(!clamped || fitted > rowWidth);
        c.viewFrameDidChange(c.mainWindow());
        const bool isFavorit = buttonTag == MainWindowViews::NewJobButtonTag;
        if (!clamped) {
            QCOMPARE(button->width(), fitted);
            QCOMPARE(button->x() + button->width(), rowWidth);
        } else {
            QCOMPARE(button->x(), isFavorit ? 28 : 0);
            QCOMPARE(button->width(), rowWidth - (isFavorit ? 56 : 18));
        }
        if (isFavorit)
            return;
        const int step = buttonTag == MainWindowViews::NewInputButtonTag ? 1 : 2;
        QWidget* explanation = c.topControl(step == 1 ? MainWindowViews::Step1ExpLabelTag : MainWindowViews::Step2ExpLabelTag);
        QWidget* header = c.topControl(step == 1 ? MainWindowViews::Step1HeaderTag : MainWindowViews::Step2HeaderTag);
        QVERIFY(explanation && header);
        QCOMPARE(shownInRow(explanation), !clamped);
        QCOMPARE(shownInRow(header), !clamped);
    }

    // While the first-run navigation shows, a frame change of its dimming view (the window
    // was resized) ends it on the top screen; elsewhere it stays.
    void darkShieldFrameChangeEndsTheNavigation_data()
    {
        QTest::addColumn<bool>("onTopScreen");
        QTest::newRow("top screen") << true;
        QTest::newRow("scan screen") << false;
    }
    void darkShieldFrameChangeEndsTheNavigation()
    {
        QFETCH(bool, onTopScreen);
        FrameCntlr c;
        c.showTopScreen(QSize(1024, 768), 1);
        QVERIFY(c.showVynNavigation());
        QVERIFY(c.darkShieldView());
        if (!onTopScreen)
            c.setAppState(AppState::ScanStarted);
        c.mainWindow()->resize(1100, 800);
        if (onTopScreen) {
            QTRY_VERIFY(!c.darkShieldView());
            QVERIFY(c.navigationBalloons().isEmpty());
        } else {
            QTRY_COMPARE(c.darkShieldView()->size(), c.darkShieldView()->parentWidget()->size());
            QCoreApplication::processEvents();
            QVERIFY(c.darkShieldView());
            QVERIFY(!c.navigationBalloons().isEmpty());
        }
    }

    // The 9 x 9 patch of the preview's background grey where its two scrollers meet: at the
    // scroll area's corner after each resize, hidden while no scroller shows.
    void cornerPatchBetweenTheScrollers_data()
    {
        QTest::addColumn<float>("zoom");
        QTest::addColumn<bool>("onlyVertical");  // the scroll area hides the horizontal one
        QTest::addColumn<bool>("shown");
        QTest::newRow("fit: no scrollers") << 1.0f << false << false;
        QTest::newRow("zoomed: both scrollers") << 2.0f << false << true;
        QTest::newRow("one scroller") << 2.0f << true << true;
    }
    void cornerPatchBetweenTheScrollers()
    {
        QFETCH(float, zoom);
        QFETCH(bool, onlyVertical);
        QFETCH(bool, shown);
        FrameCntlr c;
        c.setUpCornerView();
        c.showScanScreen(QSize(1024, 768));
        PreviewBaseView* preview = c.previewView();
        auto* corner = qobject_cast<QvColoedView*>(c.cornerView());
        QVERIFY(preview && corner);
        QCOMPARE(corner->parentWidget(), static_cast<QWidget*>(preview));
        QCOMPARE(corner->size(), QSize(9, 9));
        QCOMPARE(corner->color()->rgb(), qRgb(215, 215, 215));
        preview->setScaleValue(zoom);
        if (onlyVertical)
            preview->horizontalScrollBar()->parentWidget()->hide();
        QCOMPARE(preview->horizontalScrollBar()->isVisibleTo(preview), !onlyVertical && zoom > 1.0f);
        QCOMPARE(corner->isVisibleTo(preview), shown);
        if (onlyVertical) {
            preview->verticalScrollBar()->parentWidget()->hide();
            QVERIFY(!corner->isVisibleTo(preview));
            return;
        }
        for (const QSize& window : {QSize(1024, 768), QSize(1300, 900)}) {
            c.mainWindow()->resize(window);
            QTRY_COMPARE(c.mainWindow()->size(), window);
            QCoreApplication::processEvents();
            QCOMPARE(corner->geometry(), QRect(preview->width() - 9, preview->height() - 9, 9, 9));
            QCOMPARE(corner->isVisibleTo(preview), shown);
        }
        if (!shown)
            return;
        // Over the scrollers' ends, not under them.
        const QImage shot = preview->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        for (const QPoint& p : {QPoint(preview->width() - 9, preview->height() - 9),
                                QPoint(preview->width() - 1, preview->height() - 1)})
            QCOMPARE(QColor(shot.pixel((QPointF(p) * ratio).toPoint())).rgb(), qRgb(215, 215, 215));
        // Back to fit: both scrollers go, and the patch with them.
        preview->setScaleValue(1.0f);
        QVERIFY(!corner->isVisibleTo(preview));
    }

    // At fit the preview's page area follows the view through a resize; zoomed it keeps
    // the size the zoom gave it.
    void previewSizeAcrossAResize_data()
    {
        QTest::addColumn<float>("zoom");
        QTest::newRow("fit follows") << 1.0f;
        QTest::newRow("zoomed keeps its size") << 2.0f;
    }
    void previewSizeAcrossAResize()
    {
        QFETCH(float, zoom);
        FrameCntlr c;
        c.showScanScreen(QSize(1024, 768));
        PreviewBaseView* preview = c.previewView();
        preview->setScaleValue(zoom);
        const QSizeF before = preview->documentSize();
        c.mainWindow()->resize(1300, 900);
        QTRY_COMPARE(c.mainWindow()->size(), QSize(1300, 900));
        QCoreApplication::processEvents();
        if (zoom == 1.0f) {
            QCOMPARE(preview->documentSize(), QSizeF(preview->viewport()->size()));
            QVERIFY(preview->documentSize() != before);
        } else {
            QCOMPARE(preview->documentSize(), before);
        }
    }

    // The top header spans the screen behind the column headers; its bottom 2 points show
    // the layer colour, black at 9 %, over what lies below.
    void topHeaderShowsItsStrip()
    {
        FrameCntlr c;
        c.showTopScreen(QSize(1024, 768), 1);
        DrawTypeView* header = c.views()->topHeaderView();
        QVERIFY(header);
        QCOMPARE(header->objectName(), QStringLiteral("Top_HeaderView"));
        QCOMPARE(header->drawViewType(), 0);
        QCOMPARE(header->parentWidget(), c.views()->topContentView());
        QCOMPARE(header->width(), c.views()->topContentView()->width());
        QImage image(header->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            header->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        const int strip = qRound(255 * 0.91);
        const int x = header->width() / 2;
        for (int y : {header->height() - 1, header->height() - 2})
            QVERIFY2(qAbs(qRed(image.pixel(x, y)) - strip) <= 1, qPrintable(QString::number(qRed(image.pixel(x, y)))));
        QCOMPARE(QColor(image.pixel(x, header->height() - 3)).rgb(), qRgb(0x3E, 0x3E, 0x3E));
        c.mainWindow()->resize(1300, 800);
        QTRY_COMPARE(header->width(), c.views()->topContentView()->width());
    }

    void scanButtonRowFollowsResize()
    {
        FrameCntlr c;
        c.showScanScreen(QSize(2400, 900));
        c.mainWindow()->resize(800, 600);
        QTRY_COMPARE(c.views()->scanButtonRow()->width(), c.mainWindow()->width());
        QCoreApplication::processEvents();
        verifyRowClear(c.views()->scanButtonRow());
        QWidget* finish = c.scanControl(MainWindowViews::ExecuteOutputButtonTag);
        QCOMPARE(finish->geometry().right() + 1, c.views()->scanButtonRow()->width() - 10);
    }

    // Once the editing area has come and gone, the header row and the pages still follow
    // the window, both ways.
    void pagesFollowTheWindowAfterTheEditingArea()
    {
        FrameCntlr c;
        c.showScanScreen(QSize(1100, 750));
        c.showHideEditImageDisplay(nullptr, true, false);
        c.showHideEditImageDisplay(nullptr, false, false);
        QWidget* header = c.views()->scanHeaderView();
        QWidget* split = c.views()->scanContentView()->findChild<QWidget*>(QStringLiteral("Scan_SplitView"));
        QVERIFY(header && split);
        for (const QSize size : {QSize(850, 650), QSize(1300, 750)}) {
            c.mainWindow()->resize(size);
            QTRY_COMPARE(c.mainWindow()->width(), size.width());
            QCoreApplication::processEvents();
            const int right = header->mapTo(c.mainWindow(), QPoint(header->width(), 0)).x();
            QVERIFY2(right <= size.width() && right >= size.width() - EditingPanes::kAreaHeaderStripWidth,
                     qPrintable(QStringLiteral("header row ends at %1 in %2").arg(right).arg(size.width())));
            QVERIFY(split->mapTo(c.mainWindow(), QPoint(split->width(), 0)).x() <= size.width());
            QVERIFY(split->width() >= size.width() - EditingPanes::kAreaHeaderStripWidth - header->x() - 1);
        }
    }

    // The launch brings the scan settings pane's selected panel into sight in whole rows:
    // that panel whole and no panel cut at the top edge, with the bundled presets and the
    // pane as tall as the first start makes it, or as tall as a stored divider makes it.
    void settingsPaneShowsWholeRowsAtLaunch_data()
    {
        QTest::addColumn<double>("storedPaneHeight");  // 0: none stored
        QTest::newRow("first start") << 0.0;
        QTest::newRow("a pane of one row") << 180.0;
        QTest::newRow("a pane of a row and a half") << 250.0;
        QTest::newRow("a pane of two rows and more") << 360.0;
    }
    void settingsPaneShowsWholeRowsAtLaunch()
    {
        QFETCH(double, storedPaneHeight);
        useTestBundle();
        UserDefaults::standard().removePersistentDomain();
        if (storedPaneHeight > 0)
            UserDefaults::standard().setObject(AppMainCntlr::Step1SplitSubView_H_Key, storedPaneHeight);
        TestCntlr c;
        c.launchInState();
        QVERIFY(QTest::qWaitForWindowExposed(c.mainWindow()));
        PanelIBView* browser = c.mainWindowViews()->inputBrowser();
        QVERIFY(browser && browser->isVisible());
        const IndexSet selected = browser->cellSelectionIndexes();
        QCOMPARE(selected.size(), 1);
        // The presets put the selection below the first row: the pane has to scroll to it.
        QVERIFY(browser->itemFrameAtIndex(selected.first()).top() > browser->itemFrameAtIndex(0).bottom());
        const auto cutAtTheTop = [browser] {
            const QRect visible = browser->visibleRect();
            QStringList cut;
            for (int i = 0; i < browser->numberOfItems(); ++i) {
                const QRect frame = browser->itemFrameAtIndex(i);
                if (frame.intersects(visible) && frame.top() < visible.top())
                    cut << QString::number(i);
            }
            return cut;
        };
        // Whole, or where the pane is lower than a panel, from its top.
        const auto selectedInSight = [browser, index = selected.first()] {
            const QRect visible = browser->visibleRect();
            const QRect frame = browser->itemFrameAtIndex(index);
            return visible.contains(frame) || (visible.height() < frame.height() && frame.intersects(visible));
        };
        QTRY_VERIFY2(selectedInSight() && cutAtTheTop().isEmpty(),
                     qPrintable(QStringLiteral("scrolled to %1 of %2, view %3 high, selected panel at %4, cut: %5")
                                    .arg(browser->verticalScrollBar()->value())
                                    .arg(browser->verticalScrollBar()->maximum())
                                    .arg(browser->visibleRect().height())
                                    .arg(browser->itemFrameAtIndex(selected.first()).top())
                                    .arg(cutAtTheTop().join(QLatin1Char(' ')))));
        UserDefaults::standard().removePersistentDomain();
    }
};

QTEST_MAIN(TestFrameLayout)
#include "tst_framelayout.moc"
