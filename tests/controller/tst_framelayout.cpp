// The frame-change layout of the main window: at small, ordinary and very wide window
// sizes no control of a row overlaps another or lies outside its row, on both screens.
#include "TestCntlr.h"

#include "MainWindowViews.h"
#include "PreviewBaseView.h"
#include "QvButton.h"
#include "QvSlider.h"
#include "VynUtilsMethod.h"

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
    MainWindowViews* views() const { return mainWindowViews(); }
    QWidget* scanControl(int tag) const { return VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, tag); }
};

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
};

QTEST_MAIN(TestFrameLayout)
#include "tst_framelayout.moc"
