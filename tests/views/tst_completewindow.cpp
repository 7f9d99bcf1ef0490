/*
 * Drives a real CompleteWindow through its public calls, mouse events and notifications, and
 * checks what it shows and when it opens, closes or asks to quit. Each test gets a new window
 * whose handlers write to members of the test class, so folders and plug-ins are recorded and not
 * opened. Jobs built in code go in through the fill or start calls, and the results are read from
 * the row titles, link fields and handler records. Timed steps run through the perform helpers, so
 * tests that leave one waiting cancel it before the cleanup counts what is pending.
 */
#include "ViewsFixture.h"

#include "CompleteWindow.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "QvButton.h"
#include "QvFlatWindowContentView.h"
#include "QvOpenLinkTextField.h"
#include "QvStaticTextField.h"
#include "VynUtilsMethod.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QtTest>

#include <memory>
#include <optional>

using namespace viewsfixture;

namespace {

// An empty path leaves the output without written files. Otherwise it gets two files in the same
// folder, such as "/a/1" and "/a/1.2", and the link is expected to show that folder once.
OutputModelPtr fileOutput(const QString& title, const QString& writtenFile)
{
    OutputModelPtr output = makeOutput(title);
    if (!writtenFile.isEmpty())
        output->setWriteFilePathArray({writtenFile, writtenFile + QStringLiteral(".2")});
    return output;
}

// A plug-in output whose plug-in offers this link; "" for one that offers none.
OutputModelPtr pluginOutput(const QString& title, const QString& guid)
{
    // The identifier chooses the case: "no-link" makes the provider set in init() give no link,
    // other text gives "Link of" and that text, and an empty one leads to the folder link.
    return makeOutput(title, QStringLiteral("Sample.plugin"), guid);
}

// sendEvent delivers the movement before it returns, so a caller can check the effect on the next
// line. The position is the same point in local and global coordinates, and no button is held.
void moveMouseOver(QWidget* view)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 30), view->mapToGlobal(QPointF(30, 30)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
}

}  // namespace

// The members collect what the window reports through its handlers. They are filled by the lambdas
// set in init() and belong to one test at a time.
class tst_CompleteWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsOfTheOutputs_data();
    void rowsOfTheOutputs();
    void laterRowsStackBelowTheFirstShown();
    void rowsKeepTheirPlacesWhenShown();
    void longTextsAreCutAtTheTail();
    void jobStartedFromItsPanelShowsOneTitle();
    void noLinkShowsOnlyTheTitle();
    void linkOpensTheFolderOfTheFirstWrittenFile();
    void pluginLinkTellsThePlugin();
    void closeButtonClosesAndDropsTheJob();
    void opensHalfASecondAfterTheRequest();
    void autoCloseRestartsWithMouseMovement();
    void autoQuitFollowsTheAutoClose_data();
    void autoQuitFollowsTheAutoClose();
    void movementsOverOtherWindowsChangeNothing();
    void alphaFollowsTheMouse();

private:
    std::unique_ptr<CompleteWindow> mWindow;
    QStringList mOpened;
    QList<OutputModelPtr> mClickedPlugins;
    int mEnds = 0;
};

void tst_CompleteWindow::initTestCase()
{
    useBuiltBundle();
}

// Runs before each test function and each data row, so no rows, timers or records carry over from
// the one before.
void tst_CompleteWindow::init()
{
    mWindow = std::make_unique<CompleteWindow>();
    mOpened.clear();
    mClickedPlugins.clear();
    mEnds = 0;
    mWindow->setOpenLinkPath([this](const QString& path) { mOpened << path; });
    // Gives an optional text: no value means that the plug-in offers no link, which differs from a
    // link with an empty text.
    mWindow->setPluginLinkProvider([](const OutputModelPtr& output) -> std::optional<QString> {
        if (output->pluginGUID() == QLatin1String("no-link"))
            return std::nullopt;
        return QStringLiteral("Link of ") + output->pluginGUID();
    });
    mWindow->setPluginLinkClicked([this](const OutputModelPtr& output) { mClickedPlugins << output; });
    mWindow->setDidEndHandler([this] { ++mEnds; });
}

void tst_CompleteWindow::cleanup()
{
    // The window goes first, so that the count below also covers what its destruction leaves
    // waiting.
    mWindow.reset();
    // No step of a destroyed window may stay behind.
    QCOMPARE(perform::pendingCount(nullptr), 0);
}

void tst_CompleteWindow::rowsOfTheOutputs_data()
{
    // The titles and links have one entry for each of the three rows. An empty string in either
    // list means that the label is expected to be hidden.
    QTest::addColumn<QList<OutputModelPtr>>("outputs");
    QTest::addColumn<QStringList>("titles");  // rows 1-3, "" for a hidden row
    QTest::addColumn<QStringList>("links");

    QTest::newRow("one file output")
        << QList<OutputModelPtr>{fileOutput(QStringLiteral("PDF"), QStringLiteral("/tmp/out/a.pdf"))}
        << QStringList{QStringLiteral("PDF :"), QString(), QString()}
        << QStringList{QStringLiteral("/tmp/out"), QString(), QString()};
    // The output without a link leaves row 2 empty, and the third output still uses row 3. Rows
    // belong to output positions and are not filled up from the top.
    QTest::newRow("three outputs, the second a plug-in without link")
        << QList<OutputModelPtr>{fileOutput(QStringLiteral("A"), QStringLiteral("/tmp/a/x.pdf")),
                                 pluginOutput(QStringLiteral("B"), QStringLiteral("no-link")),
                                 fileOutput(QStringLiteral("C"), QStringLiteral("/tmp/c/y.tif"))}
        << QStringList{QStringLiteral("A :"), QString(), QStringLiteral("C :")}
        << QStringList{QStringLiteral("/tmp/a"), QString(), QStringLiteral("/tmp/c")};
    QTest::newRow("plug-in link text")
        << QList<OutputModelPtr>{pluginOutput(QStringLiteral("Mail"), QStringLiteral("guid-1"))}
        << QStringList{QStringLiteral("Mail :"), QString(), QString()}
        << QStringList{QStringLiteral("Link of guid-1"), QString(), QString()};
    // The plug-in is named but its settings identifier is empty. The link then shows the folder of
    // the written file and not the provider's text, which would be "Link of " with nothing after
    // it.
    QTest::newRow("plug-in output without settings identifier links its folder")
        << QList<OutputModelPtr>{[] {
               OutputModelPtr o = pluginOutput(QStringLiteral("P"), QString());
               o->setWriteFilePathArray({QStringLiteral("/tmp/p/f.png")});
               return o;
           }()}
        << QStringList{QStringLiteral("P :"), QString(), QString()}
        << QStringList{QStringLiteral("/tmp/p"), QString(), QString()};
    // The first output has no folder to open, so its title is hidden together with its link, and
    // the second output keeps row 2.
    QTest::newRow("file output that wrote nothing has no row")
        << QList<OutputModelPtr>{fileOutput(QStringLiteral("Empty"), QString()),
                                 fileOutput(QStringLiteral("Full"), QStringLiteral("/tmp/f/z.jpg"))}
        << QStringList{QString(), QStringLiteral("Full :"), QString()}
        << QStringList{QString(), QStringLiteral("/tmp/f"), QString()};
}

void tst_CompleteWindow::rowsOfTheOutputs()
{
    QFETCH(QList<OutputModelPtr>, outputs);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, links);
    JobModelPtr job = makeJob(QStringLiteral("Job"), outputs);
    // Each entry is a kind followed by a list of numbers. The first kind here is 0, so the rows
    // carry the output titles and not the job title "Job".
    job->setUserInfoList({QVariant(QVariantList{plist::intValue(0), QVariantList{plist::intValue(1)}}),
                          QVariant(QVariantList{plist::intValue(1), QVariantList{plist::intValue(0)}})});
    mWindow->fillCompleteWindow(job);

    auto* title = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(mWindow.get(), 7001));
    QVERIFY(title);
    QCOMPARE(title->text(), VynLocalizedString(QStringLiteral("Comp_Title")));
    for (int row = 0; row < CompleteWindow::kRowCount; ++row) {
        // Titles and links alternate in the tags: row 0 has 7002 and 7003, row 1 has 7004 and
        // 7005, and row 2 has 7006 and 7007.
        auto* rowTitle = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(mWindow.get(), 7002 + 2 * row));
        auto* link = qobject_cast<QvOpenLinkTextField*>(VynUtilsMethod::itemInViewFromTag(mWindow.get(), 7003 + 2 * row));
        QVERIFY(rowTitle && link);
        // The window has not been shown here, so isVisible() would be false for every label.
        // isHidden() tells whether the label itself was hidden.
        QCOMPARE(rowTitle->isHidden(), titles.at(row).isEmpty());
        QCOMPARE(link->isHidden(), links.at(row).isEmpty());
        if (!titles.at(row).isEmpty())
            QCOMPARE(rowTitle->text(), titles.at(row));
        if (!links.at(row).isEmpty()) {
            QCOMPARE(link->text(), links.at(row));
            QVERIFY(link->outputModel());
            QVERIFY(link->font().underline());
        } else {
            // A hidden link must not keep an output, or an action sent with that field could still
            // act on a job that is no longer shown.
            QVERIFY(!link->outputModel());
        }
    }
}

void tst_CompleteWindow::laterRowsStackBelowTheFirstShown()
{
    // Taken before the first fill, these are the places of row 1 as the window was built, and the
    // later positions are measured from them.
    const QRect row1Title = mWindow->rowTitle(0)->geometry();
    const QRect row1Link = mWindow->linkField(0)->geometry();

    // Rows 1 and 3: row 3 goes 8 points below row 1, row 1 stays.
    mWindow->fillCompleteWindow(makeJob(QStringLiteral("J"), {fileOutput(QStringLiteral("A"), QStringLiteral("/a/1")),
                                                              pluginOutput(QStringLiteral("B"), QStringLiteral("no-link")),
                                                              fileOutput(QStringLiteral("C"), QStringLiteral("/c/1"))}));
    QCOMPARE(mWindow->rowTitle(0)->geometry(), row1Title);
    QCOMPARE(mWindow->linkField(0)->geometry(), row1Link);
    // QRect::bottom() is the last row of pixels inside the rectangle, so 1 is added to reach the
    // edge. A title at y 50 with height 20 has its bottom at 69, and with a spacing of 8 the next
    // one starts at 78.
    QCOMPARE(mWindow->rowTitle(2)->y(), row1Title.bottom() + 1 + CompleteWindow::kRowSpacing);
    QCOMPARE(mWindow->linkField(2)->y(), row1Link.bottom() + 1 + CompleteWindow::kRowSpacing);
    QCOMPARE(mWindow->linkField(2)->x(), row1Link.x());

    // Row 1 without a link: row 2 takes its place, row 3 follows row 2.
    mWindow->fillCompleteWindow(makeJob(QStringLiteral("J"), {fileOutput(QStringLiteral("A"), QString()),
                                                              fileOutput(QStringLiteral("B"), QStringLiteral("/b/1")),
                                                              fileOutput(QStringLiteral("C"), QStringLiteral("/c/1"))}));
    // The first link that is shown takes the top place whatever its row, so no gap is left above
    // it.
    QCOMPARE(mWindow->rowTitle(1)->pos(), row1Title.topLeft());
    QCOMPARE(mWindow->linkField(1)->pos(), row1Link.topLeft());
    QCOMPARE(mWindow->linkField(2)->y(), row1Link.bottom() + 1 + CompleteWindow::kRowSpacing);
    // The hidden row keeps its own place. The second fill must start from the built positions and
    // not from those the first fill left.
    QCOMPARE(mWindow->linkField(0)->geometry(), row1Link);
    const QSize size = mWindow->size();
    // A job without outputs has no rows to place, and the window must keep its size all the same.
    mWindow->fillCompleteWindow(makeJob(QStringLiteral("J"), {}));
    QCOMPARE(mWindow->size(), size);
}

void tst_CompleteWindow::rowsKeepTheirPlacesWhenShown()
{
    // A minute is far longer than this test takes, so the window cannot close itself while the
    // places are compared.
    mWindow->setAutoCloseInterval(60000);
    mWindow->fillCompleteWindow(makeJob(QStringLiteral("J"), {fileOutput(QStringLiteral("A"), QStringLiteral("/a/1")),
                                                              pluginOutput(QStringLiteral("B"), QStringLiteral("no-link")),
                                                              fileOutput(QStringLiteral("C"), QStringLiteral("/c/1"))}));
    QList<QRect> before;
    for (int row = 0; row < CompleteWindow::kRowCount; ++row)
        before << mWindow->rowTitle(row)->geometry() << mWindow->linkField(row)->geometry();
    const QRect title = VynUtilsMethod::itemInViewFromTag(mWindow.get(), 7001)->geometry();
    // The title must start away from the left edge, or a label that laid itself out from x = 0
    // would go unnoticed in the comparison at the end.
    QVERIFY(title.x() > 0);

    // The first show hands the content view its size as a resize, which the kit's labels
    // answer by laying themselves out from x = 0.
    mWindow->startCompleteWindow();
    // The resize comes with the first show, so the places are read again only after the window is
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
    QList<QRect> after;
    for (int row = 0; row < CompleteWindow::kRowCount; ++row)
        after << mWindow->rowTitle(row)->geometry() << mWindow->linkField(row)->geometry();
    QCOMPARE(after, before);
    QCOMPARE(VynUtilsMethod::itemInViewFromTag(mWindow.get(), 7001)->geometry(), title);
    // Drops the steps that showing the window may have left waiting, which would otherwise fire
    // later or be counted in cleanup().
    perform::cancelPrevious(mWindow.get());
}

void tst_CompleteWindow::longTextsAreCutAtTheTail()
{
    const QString longTitle = QStringLiteral("Receipts for the accountant, every month");
    const QString folder = QStringLiteral("/home/user/Documents/Scans/Receipts/2026/December/For the accountant");
    mWindow->fillCompleteWindow(makeJob(QStringLiteral("J"), {fileOutput(longTitle, folder + QStringLiteral("/a.pdf"))}));
    // These two calls give the whole text, while text() on the label gives the cut one that is on
    // the screen. The test needs both.
    QCOMPARE(mWindow->rowTitleText(0), longTitle + QStringLiteral(" :"));
    QCOMPARE(mWindow->linkText(0), folder);
    // The font to measure with is found differently for each kind of field: the row title draws
    // with the font of its attributed string, the link with its widget font.
    const struct {
        QLabel* field;
        QString whole;
        QFont font;
    } fields[] = {{mWindow->rowTitle(0), longTitle + QStringLiteral(" :"), mWindow->rowTitle(0)->dictForAttributedString().font},
                  {mWindow->linkField(0), folder, mWindow->linkField(0)->font()}};
    for (const auto& f : fields) {
        // U+2026 is the single ellipsis character. Without it the rest must be the beginning of
        // the whole text, which proves that the cut is at the tail and not in the middle.
        QVERIFY2(f.field->text().endsWith(QChar(0x2026)), qPrintable(f.field->text()));
        QVERIFY(f.whole.startsWith(f.field->text().chopped(1)));
        // Measured with the ellipsis included, since that has to fit into the label too.
        QVERIFY(QFontMetrics(f.font).horizontalAdvance(f.field->text()) <= f.field->contentsRect().width());
        QCOMPARE(f.field->toolTip(), f.whole);
    }

    // What fits is shown whole, without a tool tip.
    mWindow->fillCompleteWindow(makeJob(QStringLiteral("J"), {fileOutput(QStringLiteral("PDF"), QStringLiteral("/a/1"))}));
    QCOMPARE(mWindow->linkField(0)->text(), QStringLiteral("/a"));
    // The same field had a tool tip from the long folder before, so this also shows that a new
    // fill clears the old one.
    QVERIFY(mWindow->linkField(0)->toolTip().isEmpty());
}

void tst_CompleteWindow::jobStartedFromItsPanelShowsOneTitle()
{
    JobModelPtr job = makeJob(QStringLiteral("Daily receipts"), {fileOutput(QStringLiteral("A"), QStringLiteral("/a/1")),
                                                                  fileOutput(QStringLiteral("B"), QStringLiteral("/b/1")),
                                                                  fileOutput(QStringLiteral("C"), QStringLiteral("/c/1"))});
    // Kind 2 in the first entry stands for a job started from its panel. The job title then
    // appears once in row 1, and the links of all three outputs stay.
    job->setUserInfoList({QVariant(QVariantList{plist::intValue(2), QVariantList{plist::intValue(4)}})});
    mWindow->fillCompleteWindow(job);
    QVERIFY(!mWindow->rowTitle(0)->isHidden());
    QCOMPARE(mWindow->rowTitle(0)->text(), QStringLiteral("Daily receipts :"));
    QVERIFY(mWindow->rowTitle(1)->isHidden());
    QVERIFY(mWindow->rowTitle(2)->isHidden());
    for (int row = 0; row < 3; ++row)
        QVERIFY(!mWindow->linkField(row)->isHidden());

    // Kind 1 before kind 2: the output titles.
    job->setUserInfoList({QVariant(QVariantList{plist::intValue(1), QVariantList{}}),
                          QVariant(QVariantList{plist::intValue(2), QVariantList{}})});
    // Only the first entry decides, so the kind 2 behind it has no effect. The same window is
    // filled again, and the titles hidden by the first fill must come back.
    mWindow->fillCompleteWindow(job);
    QCOMPARE(mWindow->rowTitle(0)->text(), QStringLiteral("A :"));
    QVERIFY(!mWindow->rowTitle(2)->isHidden());
}

void tst_CompleteWindow::noLinkShowsOnlyTheTitle()
{
    JobModelPtr job = makeJob(QStringLiteral("Job"), {pluginOutput(QStringLiteral("B"), QStringLiteral("no-link"))});
    // Kind 2 would put the job title into row 1, but with no link to show even that title must
    // stay hidden.
    job->setUserInfoList({QVariant(QVariantList{plist::intValue(2), QVariantList{plist::intValue(0)}})});
    mWindow->fillCompleteWindow(job);
    QVERIFY(!VynUtilsMethod::itemInViewFromTag(mWindow.get(), 7001)->isHidden());
    // The tags 7002 to 7007 are the three title and link pairs, so this loop covers every row.
    for (int tag = 7002; tag <= 7007; ++tag)
        QVERIFY2(VynUtilsMethod::itemInViewFromTag(mWindow.get(), tag)->isHidden(), qPrintable(QString::number(tag)));

    // Without a link provider no plug-in output has a link.
    mWindow->setPluginLinkProvider({});
    // The identifier "guid" would get a link from the provider set in init(), so the hidden field
    // comes from the missing provider alone.
    mWindow->fillCompleteWindow(makeJob(QStringLiteral("Job"), {pluginOutput(QStringLiteral("B"), QStringLiteral("guid"))}));
    QVERIFY(mWindow->linkField(0)->isHidden());
}

void tst_CompleteWindow::linkOpensTheFolderOfTheFirstWrittenFile()
{
    mWindow->fillCompleteWindow(makeJob(QStringLiteral("J"), {fileOutput(QStringLiteral("A"), QStringLiteral("/home/u/Scans/doc.pdf"))}));
    mWindow->startCompleteWindow();
    // A real click on the field, so the way from the mouse to the window's own action is tested as
    // well.
    QTest::mouseClick(mWindow->linkField(0), Qt::LeftButton);
    QCOMPARE(mOpened, QStringList{QStringLiteral("/home/u/Scans")});
    QVERIFY(mClickedPlugins.isEmpty());
    // Opening a link must leave the window open, so that the other links can still be used.
    QVERIFY(mWindow->isShowCompleteWindow());

    // A controller's handler takes the click in the window's place, with the field.
    QObject* sender = nullptr;
    // From here on clicks go to this handler. The count of opened folders has to stay at 1, which
    // shows that the window no longer opens them itself.
    mWindow->setActionHandler([&](QObject* s) { sender = s; });
    QTest::mouseClick(mWindow->linkField(0), Qt::LeftButton);
    QCOMPARE(sender, mWindow->linkField(0));
    QCOMPARE(VynUtilsMethod::viewTag(sender), 7003);
    QCOMPARE(mOpened.size(), 1);
}

void tst_CompleteWindow::pluginLinkTellsThePlugin()
{
    OutputModelPtr plugin = pluginOutput(QStringLiteral("Mail"), QStringLiteral("guid-7"));
    mWindow->fillCompleteWindow(makeJob(QStringLiteral("J"), {plugin}));
    // Calls the action directly with the field as sender, so the window need not be shown. The
    // output that the field holds decides whether a plug-in is told or a folder is opened.
    mWindow->actionFromCompleteWindow(mWindow->linkField(0));
    QCOMPARE(mClickedPlugins, QList<OutputModelPtr>{plugin});
    QVERIFY(mOpened.isEmpty());
    // Hidden rows hold no output: a click on them does nothing.
    mWindow->actionFromCompleteWindow(mWindow->linkField(1));
    QCOMPARE(mClickedPlugins.size(), 1);
}

void tst_CompleteWindow::closeButtonClosesAndDropsTheJob()
{
    // Fills and opens in one call. The open state is set at once, while the widget may become
    // visible only after the event loop has run, so that check is repeated.
    mWindow->startCompleteWindowByPerform(makeJob(QStringLiteral("J"), {fileOutput(QStringLiteral("A"), QStringLiteral("/a/1"))}));
    QVERIFY(mWindow->isShowCompleteWindow());
    QTRY_VERIFY(mWindow->isVisible());
    QTest::mouseClick(mWindow->closeButton(), Qt::LeftButton);
    // Closing works the same way: the state changes and the end handler runs within the click, and
    // the widget disappears later.
    QVERIFY(!mWindow->isShowCompleteWindow());
    QCOMPARE(mEnds, 1);
    QTRY_VERIFY(!mWindow->isVisible());
    // Read only after the window has gone, since the output may still be held until then.
    QVERIFY(!mWindow->linkField(0)->outputModel());
    // Ending a window that is already closed must not call the end handler a second time, so the
    // count stays at 1.
    mWindow->endCompleteWindow();
    QCOMPARE(mEnds, 1);
    perform::cancelPrevious(mWindow.get());
}

void tst_CompleteWindow::opensHalfASecondAfterTheRequest()
{
    JobModelPtr job = makeJob(QStringLiteral("J"), {fileOutput(QStringLiteral("A"), QStringLiteral("/a/1"))});
    QElapsedTimer clock;
    qint64 openedAt = -1;
    QObject probe;
    QTimer poll;
    // Looks every 5 ms and keeps the first time the window was found open. The start value -1
    // marks that it has not happened yet.
    connect(&poll, &QTimer::timeout, &probe, [&] {
        if (openedAt < 0 && mWindow->isShowCompleteWindow())
            openedAt = clock.elapsed();
    });
    poll.start(5);
    clock.start();
    // Takes a function that returns the job and not the job itself. The link text checked below
    // shows that the job it gave was filled in.
    mWindow->performStartCompleteWindow([job] { return job; });
    QTRY_VERIFY_WITH_TIMEOUT(openedAt >= 0, 5000);
    // Only the lower bound is exact, because a busy machine can delay the opening by any amount.
    QVERIFY2(openedAt >= CompleteWindow::kOpenDelayMs, qPrintable(QString::number(openedAt)));
    QCOMPARE(mWindow->linkField(0)->text(), QStringLiteral("/a"));
    perform::cancelPrevious(mWindow.get());
}

void tst_CompleteWindow::autoCloseRestartsWithMouseMovement()
{
    // Checks the default before this test replaces it with a shorter interval.
    QCOMPARE(mWindow->autoCloseInterval(), 5000);
    const int interval = 600;
    mWindow->setAutoCloseInterval(interval);
    QElapsedTimer clock;
    clock.start();
    mWindow->startCompleteWindowByPerform(makeJob(QStringLiteral("J"), {fileOutput(QStringLiteral("A"), QStringLiteral("/a/1"))}));
    // The movements come at about 300 and 600 ms. The first moves the close from 600 to about 900
    // ms and the second to about 1200 ms, so a window that ignored them would close too early.
    QTest::qWait(interval / 2);
    moveMouseOver(mWindow->contentView());
    QTest::qWait(interval / 2);
    moveMouseOver(mWindow->linkField(0));  // over a control of the window: the same
    const qint64 lastMoveAt = clock.elapsed();

    qint64 closedAt = -1;
    QTimer poll;
    // Keeps only the first time the window is found closed. Polling can notice the close late but
    // not before it happens.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (closedAt < 0 && !mWindow->isShowCompleteWindow())
            closedAt = clock.elapsed();
    });
    poll.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(closedAt >= 0, 10000);
    // Never before a whole interval after the last movement.
    QVERIFY2(closedAt >= lastMoveAt + interval, qPrintable(QStringLiteral("%1 %2").arg(closedAt).arg(lastMoveAt)));
    // Closing by itself must report the end just as the close button does, and only once.
    QCOMPARE(mEnds, 1);
}

void tst_CompleteWindow::autoQuitFollowsTheAutoClose_data()
{
    QTest::addColumn<bool>("autoQuit");
    QTest::newRow("auto-quit on: asks to quit") << true;
    QTest::newRow("auto-quit off: only closes") << false;
}

// Runs once with auto-quit on and once with it off. Both must close the window after the interval,
// and only the first may ask to quit.
void tst_CompleteWindow::autoQuitFollowsTheAutoClose()
{
    QFETCH(bool, autoQuit);
    const int interval = 300;
    mWindow->setAutoCloseInterval(interval);
    mWindow->setAutoCloseAppQuery([autoQuit] { return autoQuit; });
    int terminations = 0;
    // Starts as true, so the later check passes only if the handler ran and found the window
    // already closed.
    bool wasOpenAtQuit = true;
    mWindow->setTerminateByAutoClose([&] {
        ++terminations;
        wasOpenAtQuit = mWindow->isShowCompleteWindow();
    });
    QElapsedTimer clock;
    clock.start();
    mWindow->startCompleteWindowByPerform(makeJob(QStringLiteral("J"), {fileOutput(QStringLiteral("A"), QStringLiteral("/a/1"))}));
    QTRY_VERIFY_WITH_TIMEOUT(!mWindow->isShowCompleteWindow(), 5000);
    QVERIFY(clock.elapsed() >= interval);
    if (autoQuit) {
        QTRY_COMPARE(terminations, 1);
        QVERIFY(!wasOpenAtQuit);  // the close runs first
    } else {
        // Nothing signals that a quit did not happen, so the test waits one more interval to catch
        // a request that comes late.
        QTest::qWait(interval);
        QCOMPARE(terminations, 0);
    }
    // Once no step is waiting, the count is compared again to make sure that no second request
    // followed.
    QTRY_COMPARE(perform::pendingCount(mWindow.get()), 0);
    QCOMPARE(terminations, autoQuit ? 1 : 0);
}

void tst_CompleteWindow::movementsOverOtherWindowsChangeNothing()
{
    mWindow->setAutoCloseInterval(60000);
    mWindow->startCompleteWindow();
    // startCompleteWindow() alone leaves no auto-close step waiting, so the counts that follow
    // come from the notifications only.
    QCOMPARE(perform::pendingCount(mWindow.get(), QStringLiteral("actionFromCompleteWindow")), 0);
    QvFlatWindowContentView other;
    // The notification carries the view the mouse moved over. This one belongs to no window here
    // and must not start the auto-close.
    NotificationCenter::defaultCenter().post(QvFlatWindowContentView::MouseMovedInFlatWindowContentViewDidChange, &other);
    QCOMPARE(perform::pendingCount(mWindow.get(), QStringLiteral("actionFromCompleteWindow")), 0);
    // A notification without an object is taken as meant for this window and starts one auto-close
    // step.
    NotificationCenter::defaultCenter().post(QvFlatWindowContentView::MouseMovedInFlatWindowContentViewDidChange, nullptr);
    QCOMPARE(perform::pendingCount(mWindow.get(), QStringLiteral("actionFromCompleteWindow")), 1);
    moveMouseOver(mWindow->contentView());
    // A movement over the window's own view replaces the waiting step. A count of 2 would mean
    // that the older step could still close the window too early.
    QCOMPARE(perform::pendingCount(mWindow.get(), QStringLiteral("actionFromCompleteWindow")), 1);
    perform::cancelPrevious(mWindow.get());
}

void tst_CompleteWindow::alphaFollowsTheMouse()
{
    mWindow->startCompleteWindow();
    // The opacity may not have its resting value right after the start, so the check is repeated.
    // The tolerance allows for Qt keeping the opacity in steps of 1/255, about 0.004.
    QTRY_VERIFY(qAbs(mWindow->windowOpacity() - CompleteWindow::kBaseAlpha) < 0.01);
    moveMouseOver(mWindow->contentView());
    // The movement is delivered directly, so the window must be fully opaque at once, without
    // waiting.
    QVERIFY(qAbs(mWindow->windowOpacity() - 1.0) < 0.01);
    QEvent leave(QEvent::Leave);
    // The leave event goes to the content view, the same view that got the movement, and must
    // bring the resting opacity back at once.
    QApplication::sendEvent(mWindow->contentView(), &leave);
    QVERIFY(qAbs(mWindow->windowOpacity() - CompleteWindow::kBaseAlpha) < 0.01);
    perform::cancelPrevious(mWindow.get());
}

// Makes a main function with a QApplication, which the widgets here need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_CompleteWindow)
#include "tst_completewindow.moc"
