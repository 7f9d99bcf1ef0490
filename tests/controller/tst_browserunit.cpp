// The controller as the four browsers' data source and delegate: lists by browser, moves
// with the destination counted before the move, page titles, drag acceptance by source
// browser, and what a double click asks for.
#include "TestCntlr.h"

#include "ImageIBView.h"
#include "MainWindowViews.h"
#include "PanelIBView.h"
#include "PanelIBCell.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "QvMenuButton.h"
#include "VynUtilsMethod.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolTip>

namespace {

// A controller with a fresh AppModel and the main window's views loaded, as the tests here need
// real browsers to pass as the asking side. The model is set before the nib is loaded and
// awakened, so the views find it in place.
class BrowserCntlr : public TestCntlr {
public:
    BrowserCntlr()
    {
        setAppModel(std::make_shared<AppModel>());
        loadMainNib();
        awakeFromNib();
    }
    MainWindowViews* views() const { return mainWindowViews(); }
    // The favourites' header button brings the job browser into view.
    void showFavourites()
    {
        // Hands the update the header item tagged 1002, as if that item had been the one used.
        updateMainTopDisplay(VynUtilsMethod::itemInViewFromTag(views()->topContentView(), 1002), false);
    }
    // The panels loaded, the main window on screen and the job browser in view with its
    // first panel laid out; null when that does not come.
    PanelIBView* shownJobBrowser()
    {
        // The tests put their jobs straight into the model, so the browsers are reloaded to make
        // panels for them.
        reloadPanelBrowsers();
        PanelIBView* browser = views()->jobBrowser();
        QWidget* window = browser->window();
        window->resize(1200, 800);
        window->show();
        // Panels are laid out against a real window size, so nothing is asked of the browser until
        // the window is on screen.
        if (!QTest::qWaitForWindowExposed(window))
            return nullptr;
        showFavourites();
        // Being visible is not enough, since the first panel may come later. With an empty job
        // list there is no first panel and the wait runs out, so callers set at least one job
        // beforehand and check the result for null.
        return QTest::qWaitFor([&] { return browser->isVisible() && browser->panelCellAtIndex(0); }) ? browser : nullptr;
    }
};

// The tests use one-letter titles so that the order of a list can be read as a single word.
JobModelPtr job(const QString& title)
{
    auto j = std::make_shared<JobModel>();
    j->job_WholeModel()->setTitle(title);
    return j;
}

// Joins the titles in list order without a separator: jobs A, C, B and D give "ACBD".
QString jobTitles(const AppModel& model)
{
    QString titles;
    for (const JobModelPtr& j : model.jobModel_List())
        titles += j->job_WholeModel()->title();
    return titles;
}

}  // namespace

// Each test, and each row of a test, makes its own controller, so lists and selections do not
// carry over. The notification centre is shared by the process, and an observer added there has to
// be removed again.
class TestBrowserUnit : public QObject {
    Q_OBJECT

private slots:
    void movesKeepTheMovedTogetherInOrder_data()
    {
        // The destination is a gap in the list as it was before the move. For 0 and 2 to 4, A and
        // C are taken out, leaving B and D; both stood before gap 4, so it becomes 2 and the
        // result is BDAC. For 1 and 3 to 1, nothing before the gap is removed, so B and D go in
        // after A: ABDC.
        QTest::addColumn<QList<int>>("indexes");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("order");
        QTest::newRow("1 to 3") << QList<int>{1} << 3 << QStringLiteral("ACBD");
        QTest::newRow("0 and 2 to 4") << QList<int>{0, 2} << 4 << QStringLiteral("BDAC");
        QTest::newRow("3 to the front") << QList<int>{3} << 0 << QStringLiteral("DABC");
        QTest::newRow("1 and 3 to 1") << QList<int>{1, 3} << 1 << QStringLiteral("ABDC");
    }
    void movesKeepTheMovedTogetherInOrder()
    {
        QFETCH(QList<int>, indexes);
        QFETCH(int, destination);
        QFETCH(QString, order);
        BrowserCntlr c;
        c.appModel()->setJobModel_List({job("A"), job("B"), job("C"), job("D")});
        PanelIBView* jobs = c.views()->jobBrowser();
        // The browser passed in decides which list is reordered; the indexes themselves say
        // nothing about it.
        QVERIFY(c.moveItemsAtIndexes(jobs, indexes, destination));
        QCOMPARE(jobTitles(*c.appModel()), order);
        // Another browser's move leaves the jobs alone.
        QVERIFY(c.moveItemsAtIndexes(c.views()->inputBrowser(), indexes, destination));
        QCOMPARE(jobTitles(*c.appModel()), order);
    }

    void eachBrowserReadsItsOwnList()
    {
        BrowserCntlr c;
        c.appModel()->setJobModel_List({job("A"), job("B")});
        c.appModel()->setInputModel_List({std::make_shared<InputModel>()});
        // Two jobs, one input and no outputs: the three lengths differ, so an answer from the
        // wrong list cannot pass.
        QCOMPARE(c.numberOfItemsInImageBrowser(c.views()->jobBrowser()), 2);
        QCOMPARE(c.numberOfItemsInImageBrowser(c.views()->inputBrowser()), 1);
        QCOMPARE(c.numberOfItemsInImageBrowser(c.views()->outputBrowser()), 0);
        // The pointers are compared, so the browser must get the model's own object and not an
        // equal one.
        QCOMPARE(c.itemAtIndex(c.views()->jobBrowser(), 1), PanelModelPtr(c.appModel()->jobModel_List().at(1)));
        // Index 2 is one past the end of two jobs and gives null instead of reading outside the
        // list.
        QVERIFY(!c.itemAtIndex(c.views()->jobBrowser(), 2));
        // A browser the controller does not know has no items and gets null for any request, not
        // the list of some default browser.
        ImageIBView other;
        QCOMPARE(c.numberOfItemsInImageBrowser(&other), 0);
        QVERIFY(!c.itemAtIndex(&other, 0));
    }

    void pageTitlesFollowTheOrder()
    {
        BrowserCntlr c;
        QList<PanelModelPtr> pages;
        for (int i = 0; i < 3; ++i)
            pages << std::make_shared<PanelModel>();
        // The pages start without a title set here, so the numbers checked below must come from
        // the controller.
        c.setPreImageModel_List(pages);
        ImageIBView* browser = c.views()->preImageBrowser();
        QVERIFY(c.moveItemsAtIndexes(browser, {2}, 0));
        // After the last page has moved to the front, the titles still read 1, 2, 3 from the
        // start: they belong to the position, and the moved page now shows 1.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(c.itemAtIndex(browser, i)->dispTitle(), QString::number(i + 1));
        // The titles would look the same had nothing moved, so the object itself is checked as
        // well.
        QCOMPARE(c.itemAtIndex(browser, 0), pages.at(2));
    }

    void aDragIsTakenOnlyOverItsOwnBrowser_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("over");
        QTest::addColumn<bool>("accepted");
        // The key carried by the drag names the kind of panel: 0 is an input, 1 an output and 2 a
        // job. A drag is accepted only when that kind matches the browser under it, and an unknown
        // key such as 9 is refused.
        QTest::newRow("output over output") << "PanelType_1" << "output" << true;
        QTest::newRow("output over input") << "PanelType_1" << "input" << false;
        QTest::newRow("output over jobs") << "PanelType_1" << "job" << false;
        QTest::newRow("job over jobs") << "PanelType_2" << "job" << true;
        QTest::newRow("input over input") << "PanelType_0" << "input" << true;
        QTest::newRow("something else over jobs") << "PanelType_9" << "job" << false;
    }
    void aDragIsTakenOnlyOverItsOwnBrowser()
    {
        QFETCH(QString, key);
        QFETCH(QString, over);
        QFETCH(bool, accepted);
        BrowserCntlr c;
        // The drag position is taken from the target's place on screen, so the window needs a size
        // and has to be exposed first.
        QWidget* window = c.views()->topContentView()->window();
        window->resize(982, 720);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The cast of the first choice gives the whole conditional the common base type; the
        // browsers are not all of one class.
        ImageBrowserView* target = over == QLatin1String("input")    ? static_cast<ImageBrowserView*>(c.views()->inputBrowser())
                                   : over == QLatin1String("output") ? c.views()->outputBrowser()
                                                                     : c.views()->jobBrowser();
        QVERIFY(target->width() > 0 && target->height() > 0);
        QMimeData data;
        // The key travels as UTF-8 bytes under the panel type's own MIME type, and this is the
        // only data the drag holds.
        data.setData(QString::fromLatin1(kPanelTypeKeyMimeType), key.toUtf8());
        ImageBrowserDragInfo info;
        info.mimeData = &data;
        info.destination = target;
        info.globalPos = target->mapToGlobal(target->rect().center());
        QCOMPARE(c.draggingEntered(info), accepted ? Qt::MoveAction : Qt::IgnoreAction);
        // Entering and moving must agree, or the cursor would change its meaning while the drag
        // stays over the same browser.
        QCOMPARE(c.draggingUpdated(info), accepted ? Qt::MoveAction : Qt::IgnoreAction);
    }

    void aDoubleClickAsksForThePopover_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<int>("opens");
        // A page is the exception: its double click queues no settings popover, while the three
        // kinds of preset do.
        QTest::newRow("job") << "job" << 1;
        QTest::newRow("page") << "page" << 0;
        QTest::newRow("input") << "input" << 1;
        QTest::newRow("output") << "output" << 1;
    }
    void aDoubleClickAsksForThePopover()
    {
        QFETCH(QString, browser);
        QFETCH(int, opens);
        BrowserCntlr c;
        ImageBrowserView* view = browser == QLatin1String("job")     ? static_cast<ImageBrowserView*>(c.views()->jobBrowser())
                                 : browser == QLatin1String("page")  ? static_cast<ImageBrowserView*>(c.views()->preImageBrowser())
                                 : browser == QLatin1String("input") ? c.views()->inputBrowser()
                                                                     : c.views()->outputBrowser();
        c.cellWasDoubleClickedAtIndex(view, 0);
        // The request is queued rather than carried out, so it is counted by name without any
        // popover opening in the test.
        QCOMPARE(perform::pendingCount(&c, QStringLiteral("openSettingWindow")), opens);
        // Drops what is still queued for this controller before it goes out of scope.
        perform::cancelPrevious(&c);
    }

    // With the mouse on a job's panel: a click starts the job once the double-click time
    // is over; a double click starts nothing and asks for the job's popover.
    void aJobPanelClickWaitsForADoubleClick_data()
    {
        QTest::addColumn<bool>("isDouble");
        QTest::newRow("click") << false;
        QTest::newRow("double click") << true;
    }
    void aJobPanelClickWaitsForADoubleClick()
    {
        QFETCH(bool, isDouble);
        BrowserCntlr c;
        c.appModel()->setJobModel_List({job("A")});
        PanelIBView* browser = c.shownJobBrowser();
        QVERIFY(browser);
        PanelIBCell* cell = browser->panelCellAtIndex(0);
        // The middle of the image is the natural place to click, but the title can lie over it. In
        // that case the point moves to 4 pixels below the top edge of the image.
        QPoint at = cell->imageFrame().center();
        if (cell->titleFrame().contains(at))
            at.setY(cell->imageFrame().top() + 4);
        // The frames are in content coordinates and mouse events in viewport coordinates, which
        // differ once the browser is scrolled.
        at = browser->contentToViewport(at);
        QList<uint> clicks;
        // The address of the local list serves as the observer's key, and the callback writes into
        // that list by reference.
        NotificationCenter::defaultCenter().addObserver(&clicks, PanelIBView::ClickCellNotification, browser,
                                                        [&clicks](const Notification& n) {
                                                            clicks << n.userInfo.value(PanelIBView::ClickCellIndexKey).toUInt();
                                                        });
        if (isDouble)
            QTest::mouseDClick(browser->viewport(), Qt::LeftButton, {}, at);
        else
            QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
        // Neither kind of click may be reported at once, because after the first press it is still
        // open whether a second one follows.
        QVERIFY(clicks.isEmpty());
        if (isDouble) {
            QCOMPARE(perform::pendingCount(&c, QStringLiteral("openSettingWindow")), 1);
            // Longer than the double-click time: the held click is gone for good.
            QTest::qWait(QApplication::doubleClickInterval() + 200);
            QVERIFY(clicks.isEmpty());
        } else {
            // The single click comes through once the double-click time has passed, with the index
            // of the panel, and without asking for a popover.
            QTRY_COMPARE(clicks, QList<uint>{0});
            QCOMPARE(perform::pendingCount(&c, QStringLiteral("openSettingWindow")), 0);
        }
        // The centre outlives this function while the callback refers to a local list, so the
        // observer has to go before the list does.
        NotificationCenter::defaultCenter().removeObserver(&clicks);
        perform::cancelPrevious(&c);
    }

    // 1012, 1022 and 1040: a click makes a blank preset, the menu part offers the bundle's
    // presets of that type, and item n makes entry n.
    void theNewPresetButtonsMakePresets_data()
    {
        QTest::addColumn<int>("panelType");
        QTest::newRow("input") << 0;
        QTest::newRow("output") << 1;
        QTest::newRow("job") << 2;
    }
    void theNewPresetButtonsMakePresets()
    {
        QFETCH(int, panelType);
        useTestBundle();
        BrowserCntlr c;
        QWidget* window = c.views()->topContentView()->window();
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Reads the length afresh on each call, from the list that belongs to the panel type, so
        // it can be used before and after each step.
        const auto count = [&] {
            AppModel& model = *c.appModel();
            return panelType == 0 ? model.inputModel_List().size()
                   : panelType == 1 ? model.outputModel_List().size()
                                    : model.jobModel_List().size();
        };
        QvMenuButton* button = c.views()->newPresetButton(panelType);
        QVERIFY(button);
        // Ties the type to the tag by position: 0 gives 1012, 1 gives 1022 and 2 gives 1040.
        QCOMPARE(VynUtilsMethod::viewTag(button), (QList<int>{1012, 1022, 1040}).at(panelType));
        const qsizetype before = count();
        // The button has two parts. A point 4 pixels from the left edge falls on the one that
        // makes a blank preset, and one 4 pixels from the right edge, used further down, on the
        // one that opens the menu.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
        QCOMPARE(count(), before + 1);

        const QVariantList entries = c.presetDictListOfType(panelType);
        // Checked first because last() on an empty action list is not allowed, and an empty menu
        // would also make the size comparison meaningless.
        QVERIFY(!entries.isEmpty());
        QCOMPARE(button->btnMenu()->actions().size(), entries.size());
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 4, button->height() / 2));
        QVERIFY(button->btnMenu()->isVisible());
        // Triggering the action from code does not close the popup, so it is closed explicitly
        // afterwards.
        button->btnMenu()->actions().last()->trigger();
        button->btnMenu()->close();
        // One preset from the blank click and one from the menu entry; opening the menu must not
        // have added any.
        QCOMPARE(count(), before + 2);
    }

    // A title's "&" is a character of the title in the new-preset menus, not a key mark.
    void theNewPresetMenusShowTitlesAsTheyAre()
    {
        useTestBundle();
        BrowserCntlr c;
        // The bundle has to offer an input preset with exactly this title, otherwise the search
        // below ends with nothing found.
        const QString title = QStringLiteral("Black & White 300 dpi");
        QAction* found = nullptr;
        for (int panelType = 0; panelType < 3; ++panelType) {
            for (QAction* item : c.views()->newPresetButton(panelType)->btnMenu()->actions()) {
                // As the menu draws it: "&&" as "&", a lone "&" as a mark under the next letter.
                QVERIFY2(QKeySequence::mnemonic(item->text()).isEmpty(), qPrintable(item->text()));
                // iconText() gives the text with the key marks resolved, so a doubled "&" compares
                // equal to the single one in the title. Only the input menu, type 0, is searched.
                if (panelType == 0 && item->iconText() == title)
                    found = item;
            }
        }
        QVERIFY(found);
        found->trigger();
        // The doubling belongs to the menu text alone: the preset made from the entry must carry
        // the title with a single "&".
        QCOMPARE(c.appModel()->inputModel_List().last()->dispTitle(), title);
    }

    // A job panel's tool tip ends with a line per output: the label, the output's number
    // when there are several, one colon and the output's name.
    void aJobsToolTipNamesEachOutputWithOneColon_data()
    {
        QTest::addColumn<int>("outputs");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one output") << 1 << QStringList{QStringLiteral("Output:Save to file")};
        QTest::newRow("two outputs") << 2
                                     << QStringList{QStringLiteral("Output 1:Save to file"),
                                                    QStringLiteral("Output 2:Save to file")};
    }
    void aJobsToolTipNamesEachOutputWithOneColon()
    {
        QFETCH(int, outputs);
        QFETCH(QStringList, lines);
        useTestBundle();
        BrowserCntlr c;
        const JobModelPtr j = job("A");
        j->setJobInputModel_List({std::make_shared<InputModel>()});
        // The outputs keep their default settings, and the expected lines name such an output
        // "Save to file".
        QList<OutputModelPtr> list;
        for (int i = 0; i < outputs; ++i)
            list << std::make_shared<OutputModel>();
        j->setJobOutputModel_List(list);
        c.appModel()->setJobModel_List({j});
        PanelIBView* browser = c.shownJobBrowser();
        QVERIFY(browser);
        const QPoint at = browser->contentToViewport(browser->panelCellAtIndex(0)->imageFrame().center());
        // The help event is sent by hand, so the test depends neither on the real cursor nor on
        // the hover delay. It takes the point twice, in viewport and in screen coordinates.
        QHelpEvent help(QEvent::ToolTip, at, browser->viewport()->mapToGlobal(at));
        QApplication::sendEvent(browser->viewport(), &help);
        QTRY_VERIFY(!QToolTip::text().isEmpty());
        const QStringList tip = QToolTip::text().split(QLatin1Char('\n'));
        // There must be at least one line before those of the outputs. This also keeps the start
        // index of the next comparison above zero.
        QVERIFY2(tip.size() > lines.size(), qPrintable(QToolTip::text()));
        // Only the tail is compared: with five lines and two outputs, mid(3) leaves the last two.
        // A change to the lines above does not affect this test.
        QCOMPARE(tip.mid(tip.size() - lines.size()), lines);
        QToolTip::hideText();
    }

    void theAddToJobButtonMakesAJobFromTheSelection()
    {
        BrowserCntlr c;
        auto input = std::make_shared<InputModel>();
        auto output = std::make_shared<OutputModel>();
        // The button works from the selection, so one input and one output are marked as selected
        // before they enter the model.
        input->setIsSelected(true);
        output->setIsSelected(true);
        c.appModel()->setInputModel_List({input});
        c.appModel()->setOutputModel_List({output});
        QWidget* window = c.views()->topContentView()->window();
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The lookup is by tag, and the cast gives null if the item is missing or is not a button,
        // which the check below reports before the click.
        auto* button = qobject_cast<QAbstractButton*>(
            VynUtilsMethod::itemInViewFromTag(c.views()->topContentView(), MainWindowViews::AddToJobButtonTag));
        QVERIFY(button);
        button->click();
        // The job list started empty, so one click has to make exactly one job from the pair.
        QCOMPARE(c.appModel()->jobModel_List().size(), 1);
    }
};

QTEST_MAIN(TestBrowserUnit)
#include "tst_browserunit.moc"
