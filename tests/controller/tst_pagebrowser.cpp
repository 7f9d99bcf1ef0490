// The scanned pages' browser as the program sets it up, on the virtual scanner: a job that
// edits its pages lets them be dragged and deleted by key, a right click picks the page its
// menu acts on, the previewed page's mark follows the selection, and new pages stay in view.
#include "ScanFixture.h"

#include "IBViewMenuTag.h"
#include "ImageIBView.h"
#include "PreviewBaseView.h"

#include <QApplication>
#include <QDrag>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace scanfixture;

namespace {

// A scan of sheets single-sided sheets by a job that keeps its pages on screen (it edits
// them, or else it scans more), left on the scan screen.
bool scanPages(ScanWorld& world, ScanCntlr& c, int sheets, bool isImageProcess, int pageDelayMs = 0)
{
    if (!world.scanner({{QStringLiteral("sheets"), sheets}, {QStringLiteral("page_delay_ms"), pageDelayMs}}))
        return false;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("doc"))},
                 isImageProcess, !isImageProcess));
    if (QWidget* window = c.mainWindowViews()->preImageBrowser()->window()) {
        window->show();
        window->activateWindow();
    }
    return c.clickJob(0) && waitForState(c, AppState::ScanFinished) && c.countOfImgInfoDict() == sheets;
}

// Where the user clicks a page, scrolled into view first as the user would.
QPoint pagePoint(ImageIBView* browser, int index)
{
    const ImageBrowserCell* cell = browser->cellForItemAtIndex(index);
    if (cell && !browser->visibleRect().contains(cell->frame()))
        browser->scrollPoint(QPoint(0, cell->frame().y() - 10));
    return cell ? browser->contentToViewport(cell->imageFrame().center()) : QPoint();
}

void clickPage(ImageIBView* browser, int index, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, modifiers, pagePoint(browser, index));
}

// The keys go where the window sends them: to the page browser once it has the focus.
bool focusPages(ImageIBView* browser)
{
    browser->window()->activateWindow();
    browser->setFocus(Qt::MouseFocusReason);
    return QTest::qWaitFor([browser] { return browser->hasFocus() && QApplication::focusWidget() == browser; }, 5000);
}

// Which items carry the previewed page's mark, by index.
QList<int> markedPages(const ScanCntlr& c)
{
    QList<int> marked;
    const QList<PanelModelPtr> items = c.preImageModel_List();
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i)->isSelected())
            marked << i;
    return marked;
}

QString pageNumberText(const ScanCntlr& c)
{
    auto* field = qobject_cast<QLineEdit*>(VynUtilsMethod::itemInViewFromTag(c.mainWindowViews()->scanContentView(), 4004));
    return field ? field->text() : QStringLiteral("<no field>");
}

}  // namespace

class TestPageBrowser : public QObject {
    Q_OBJECT

private slots:
    void pagesMoveAndGoByKeyOnlyInAJobThatEditsThem_data();
    void pagesMoveAndGoByKeyOnlyInAJobThatEditsThem();
    void aRightClickedPageIsWhatItsMenuDeletes_data();
    void aRightClickedPageIsWhatItsMenuDeletes();
    void thePreviewedPagesMarkFollowsTheSelection();
    void aDeletedPageOnShowGivesWayToThePageInItsPlace();
    void aMovedPageKeepsItsNumberOnShow();
    void newPagesStayInViewDuringTheScan();
};

void TestPageBrowser::pagesMoveAndGoByKeyOnlyInAJobThatEditsThem_data()
{
    QTest::addColumn<bool>("isImageProcess");
    QTest::addColumn<int>("key");
    QTest::newRow("edits pages, Delete") << true << int(Qt::Key_Delete);
    QTest::newRow("edits pages, Backspace") << true << int(Qt::Key_Backspace);
    QTest::newRow("scans more, Delete") << false << int(Qt::Key_Delete);
}

void TestPageBrowser::pagesMoveAndGoByKeyOnlyInAJobThatEditsThem()
{
    QFETCH(bool, isImageProcess);
    QFETCH(int, key);
    ScanWorld world;
    ScanCntlr c;
    QVERIFY(scanPages(world, c, 3, isImageProcess));
    ImageIBView* browser = c.mainWindowViews()->preImageBrowser();
    const QList<PanelModelPtr> before = c.preImageModel_List();
    QCOMPARE(browser->numberOfItems(), 3);

    // A drag that starts on page 1 leaves with the page browser's key, or not at all.
    const QPoint start = pagePoint(browser, 0);
    QTest::mousePress(browser->viewport(), Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, 60)), browser->viewport()->mapToGlobal(QPointF(start + QPoint(0, 60))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(browser->viewport(), &move);
    const QList<QDrag*> drags = browser->findChildren<QDrag*>();
    QCOMPARE(drags.size(), isImageProcess ? 1 : 0);
    if (!drags.isEmpty())
        QCOMPARE(drags.first()->mimeData()->data(QString::fromLatin1(kPanelTypeKeyMimeType)),
                 QByteArray("PanelType_PreImage"));
    QTest::mouseRelease(browser->viewport(), Qt::LeftButton, {}, start + QPoint(0, 60));

    // Page 2 selected, then the key, where the window sends it.
    clickPage(browser, 1);
    QCOMPARE(browser->selectionIndexes(), QList<int>{1});
    QVERIFY(focusPages(browser));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    if (isImageProcess) {
        QCOMPARE(c.alerts.size(), 1);
        QCOMPARE(c.countOfImgInfoDict(), 2);
        QCOMPARE(c.preImageModel_List(), (QList<PanelModelPtr>{before.at(0), before.at(2)}));
    } else {
        QCOMPARE(c.alerts, QStringList());
        QCOMPARE(c.preImageModel_List(), before);
    }
}

void TestPageBrowser::aRightClickedPageIsWhatItsMenuDeletes_data()
{
    QTest::addColumn<QList<int>>("selected");  // before the right click
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QList<int>>("left");
    // Outside the selection the clicked page becomes it; inside, the selection stays.
    QTest::newRow("page 1 while page 3 is selected") << QList<int>{2} << 0 << QList<int>{1, 2};
    QTest::newRow("page 2 of the selected 2 and 3") << QList<int>{1, 2} << 1 << QList<int>{0};
}

void TestPageBrowser::aRightClickedPageIsWhatItsMenuDeletes()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, clicked);
    QFETCH(QList<int>, left);
    ScanWorld world;
    ScanCntlr c;
    QVERIFY(scanPages(world, c, 3, true));
    ImageIBView* browser = c.mainWindowViews()->preImageBrowser();
    const QList<PanelModelPtr> before = c.preImageModel_List();
    clickPage(browser, selected.first());
    for (int i = 1; i < selected.size(); ++i)
        clickPage(browser, selected.at(i), Qt::ControlModifier);
    QCOMPARE(browser->selectionIndexes(), selected);

    // The user picks "Delete" in the menu the right click opens.
    bool picked = false;
    QTimer pick;
    pick.setInterval(20);
    connect(&pick, &QTimer::timeout, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        pick.stop();
        for (QAction* item : menu->actions())
            if (IBViewMenuTag::tagOf(VynUtilsMethod::viewTag(item)) == IBViewMenuTag::ScanDelete) {
                picked = item->isEnabled();
                menu->setActiveAction(item);
            }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    pick.start();
    QTest::mouseClick(browser->viewport(), Qt::RightButton, {}, pagePoint(browser, clicked));
    QTRY_VERIFY(!pick.isActive());
    QVERIFY(picked);
    QTRY_COMPARE(c.countOfImgInfoDict(), int(left.size()));
    QList<PanelModelPtr> expected;
    for (int i : left)
        expected << before.at(i);
    QCOMPARE(c.preImageModel_List(), expected);
}

void TestPageBrowser::thePreviewedPagesMarkFollowsTheSelection()
{
    ScanWorld world;
    ScanCntlr c;
    QVERIFY(scanPages(world, c, 4, true));
    ImageIBView* browser = c.mainWindowViews()->preImageBrowser();
    // The scan leaves its last page on show.
    QCOMPARE(c.preDisplayIndex(), 3);
    QCOMPARE(markedPages(c), QList<int>{3});

    clickPage(browser, 0);
    QCOMPARE(c.preDisplayIndex(), 0);
    QCOMPARE(markedPages(c), QList<int>{0});
    QCOMPARE(pageNumberText(c), QStringLiteral("1"));

    // The page added to the selection is the one shown.
    clickPage(browser, 2, Qt::ControlModifier);
    QCOMPARE(browser->selectionIndexes(), (QList<int>{0, 2}));
    QCOMPARE(c.preDisplayIndex(), 2);
    QCOMPARE(markedPages(c), QList<int>{2});

    // Pages 1 and 3 go: the last page left is shown, and marked.
    QVERIFY(focusPages(browser));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QCOMPARE(c.countOfImgInfoDict(), 2);
    QCOMPARE(browser->selectionIndexes(), QList<int>{1});
    QCOMPARE(c.preDisplayIndex(), 1);
    QCOMPARE(markedPages(c), QList<int>{1});
    QCOMPARE(pageNumberText(c), QStringLiteral("2"));
}

// Page 2 on show and deleted: page 3 takes its index and must be shown, not page 2 still.
void TestPageBrowser::aDeletedPageOnShowGivesWayToThePageInItsPlace()
{
    ScanWorld world;
    ScanCntlr c;
    QVERIFY(scanPages(world, c, 3, true));
    ImageIBView* browser = c.mainWindowViews()->preImageBrowser();
    PreviewBaseView* preview = c.previewView();
    QVERIFY(preview);
    clickPage(browser, 0);
    clickPage(browser, 2);
    const QImage page3 = preview->previewImage();
    clickPage(browser, 1);
    const QImage page2 = preview->previewImage();
    QVERIFY(!page3.isNull() && !page2.isNull());
    QVERIFY(page2 != page3);

    QVERIFY(focusPages(browser));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QCOMPARE(c.countOfImgInfoDict(), 2);
    QCOMPARE(c.preDisplayIndex(), 1);
    QCOMPARE(markedPages(c), QList<int>{1});
    QVERIFY(preview->previewImage() == page3);
}

// A drop moves the page on show: the counter names it at its new place, and the next
// Control-click compares with the pages as they now lie.
void TestPageBrowser::aMovedPageKeepsItsNumberOnShow()
{
    ScanWorld world;
    ScanCntlr c;
    QVERIFY(scanPages(world, c, 3, true));
    ImageIBView* browser = c.mainWindowViews()->preImageBrowser();
    const QList<PanelModelPtr> before = c.preImageModel_List();
    clickPage(browser, 0);
    QCOMPARE(pageNumberText(c), QStringLiteral("1"));

    // As the browser's drop does: the move, then a reload.
    QVERIFY(c.moveItemsAtIndexes(browser, {0}, 3));
    browser->reloadData();
    QCOMPARE(c.preImageModel_List(), (QList<PanelModelPtr>{before.at(1), before.at(2), before.at(0)}));
    QCOMPARE(c.preDisplayIndex(), 2);
    QCOMPARE(browser->selectionIndexes(), QList<int>{2});
    QCOMPARE(markedPages(c), QList<int>{2});
    QCOMPARE(pageNumberText(c), QStringLiteral("3"));

    clickPage(browser, 0, Qt::ControlModifier);
    QCOMPARE(browser->selectionIndexes(), (QList<int>{0, 2}));
    QCOMPARE(c.preDisplayIndex(), 0);
    QCOMPARE(markedPages(c), QList<int>{0});
}

void TestPageBrowser::newPagesStayInViewDuringTheScan()
{
    ScanWorld world;
    ScanCntlr c;
    ImageIBView* browser = nullptr;
    // Each page, as it arrives, is in view: checked page by page while the scan runs.
    int outOfView = 0;
    int seen = 0;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!browser || browser->numberOfItems() <= seen)
            return;
        seen = browser->numberOfItems();
        if (!browser->visibleRect().contains(browser->itemFrameAtIndex(seen - 1)))
            ++outOfView;
    });
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 12}, {QStringLiteral("page_delay_ms"), 150}}));
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("doc"))},
                 true, false));
    browser = c.mainWindowViews()->preImageBrowser();
    browser->window()->show();
    watch.start();
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    watch.stop();
    QCOMPARE(browser->numberOfItems(), 12);
    // The list is longer than its view, so it had to follow.
    QVERIFY(browser->verticalScrollBar()->maximum() > 0);
    QVERIFY(seen == 12);
    QCOMPARE(outOfView, 0);
    QVERIFY(browser->visibleRect().contains(browser->itemFrameAtIndex(11)));
}

QTEST_MAIN(TestPageBrowser)
#include "tst_pagebrowser.moc"
