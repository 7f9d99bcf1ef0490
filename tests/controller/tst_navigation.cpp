// The first-run navigation: its balloons over their targets (placement written y-up, as
// the rules are), widened for long texts, shown once, and each of the ways it goes.
#include "TestCntlr.h"

#include "PrefsCntlrDelegate.h"
#include "PropertyList.h"
#include "QvColoedView.h"
#include "QvPopoverWindowContentView.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cmath>

namespace {

// The main window's content view, where the shield and the balloons go.
QWidget* contentView(const AppMainCntlr& c)
{
    return c.mainWindow() ? c.mainWindow()->findChild<QWidget*>(QStringLiteral("ContentView")) : nullptr;
}

class NavCntlr : public TestCntlr {
public:
    // The real navigation, not the stand-in that only answers.
    bool showVynNavigation() override { return AppMainCntlr::showVynNavigation(); }
    void setInputBrowser(QWidget* w) { _InputPanel_IBView = w; }
    void setJobBrowser(QWidget* w) { _JobPanel_IBView = w; }
};

// Counts the tool-tip requests that reach it.
class TipTarget : public QWidget {
public:
    using QWidget::QWidget;
    int tips = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip) {
            ++tips;
            return true;
        }
        return QWidget::event(e);
    }
};

void sendToolTip(QWidget* w)
{
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(w, &help);
}

// A bundle of the test's own: the build's Info.plist with strings of the test's choosing.
void useBundleWithStrings(const QTemporaryDir& dir, const QMap<QString, QString>& strings)
{
    const QString contents = dir.path() + "/Vynalis.app/Contents";
    QDir().mkpath(contents + "/Resources/en.lproj");
    QFile::remove(contents + "/Info.plist");
    QFile::copy(QStringLiteral(VYN_TEST_BUNDLE) + "/Contents/Info.plist", contents + "/Info.plist");
    QFile f(contents + "/Resources/en.lproj/Localizable.strings");
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (auto it = strings.begin(); it != strings.end(); ++it)
        f.write(QStringLiteral("\"%1\" = \"%2\";\n").arg(it.key(), it.value()).toUtf8());
    f.close();
    Bundle::setMainBundlePath(dir.path() + "/Vynalis.app");
}

// The main window at a fixed size with the four targets at known places.
struct Screen {
    QLabel* step1 = nullptr;
    QLabel* step2 = nullptr;
    QWidget* scan = nullptr;
    QAbstractButton* favourites = nullptr;
    QWidget* content = nullptr;
};

Screen launchWithTargets(NavCntlr& c, bool didFinishLaunching = false)
{
    c.init();
    c.loadMainNib();
    c.awakeFromNib();
    c.applicationWillFinishLaunching();
    c.mainWindow()->resize(1000, 700);
    c.mainWindow()->show();
    Screen s;
    s.content = contentView(c);
    // The window's own targets when it has them, else ours at known places.
    s.step1 = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(s.content, 1011));
    if (!s.step1) {
        s.step1 = new QLabel(QStringLiteral("Scan settings"), s.content);
        s.step1->setGeometry(40, 120, 260, 20);
    }
    s.step2 = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(s.content, 1021));
    if (!s.step2) {
        s.step2 = new QLabel(QStringLiteral("Output"), s.content);
        s.step2->setGeometry(40, 360, 260, 20);
    }
    // The window's own scan button when it has one, else one of ours.
    s.scan = VynUtilsMethod::itemInViewFromTag(s.content, 1032);
    if (!s.scan) {
        s.scan = new QPushButton(QStringLiteral("Scan"), s.content);
        s.scan->setGeometry(600, 500, 120, 40);
    }
    s.favourites = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(s.content, 1002));
    if (!s.favourites) {
        s.favourites = new QPushButton(QStringLiteral("Jobs"), s.content);
        s.favourites->setGeometry(640, 10, 100, 30);
    }
    VynUtilsMethod::setViewTag(s.step1, 1011);
    VynUtilsMethod::setViewTag(s.step2, 1021);
    if (!VynUtilsMethod::hasViewTag(s.scan))
        VynUtilsMethod::setViewTag(s.scan, 1032);
    VynUtilsMethod::setViewTag(s.favourites, 1002);
    for (QWidget* w : {static_cast<QWidget*>(s.step1), static_cast<QWidget*>(s.step2),
                       static_cast<QWidget*>(s.scan), static_cast<QWidget*>(s.favourites)})
        w->show();
    if (didFinishLaunching)
        c.applicationDidFinishLaunching();
    return s;
}

bool isNavigationGone(NavCntlr& c)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return c.navigationBalloons().isEmpty() && !c.darkShieldView()
           && contentView(c)->findChildren<QvColoedView*>().isEmpty()
           && contentView(c)->findChildren<QvPopoverWindowContentView*>().isEmpty();
}

}  // namespace

class TestNavigation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useTestBundle(); }
    void init()
    {
        useTestBundle();
        UserDefaults::standard().removePersistentDomain();
    }

    // The rules in the y-up space of a parent 700 high, turned once into Qt's top-left.
    void placementFollowsTheTable_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("balloonWidth");
        QTest::addColumn<QRect>("target");
        QTest::addColumn<qreal>("freeWidth");
        QTest::addColumn<QPoint>("topLeft");
        // Edge 0: x = 40 + 260 - 6 - 0; y-up = (700-140) + 10 - (94-36) + 10 = 522 -> top 700-522-94.
        QTest::newRow("step label, no free width") << 0 << 230 << QRect(40, 120, 260, 20) << 0.0 << QPoint(294, 84);
        // The free width behind the text moves the balloon left, to 6 before the text's end.
        QTest::newRow("step label, text shorter") << 1 << 230 << QRect(40, 360, 260, 20) << 200.5 << QPoint(93, 324);
        // Row 3's arrow offset 52: y-up = 160 + 20 - 42 + 10 = 148 -> top 458.
        QTest::newRow("scan button") << 2 << 230 << QRect(600, 500, 120, 40) << 0.0 << QPoint(714, 458);
        // Other edge: x = 880 + 20 - (244 - 25); y-up = 660 - 94 + 6 = 572 -> top 34.
        QTest::newRow("header button") << 3 << 244 << QRect(880, 10, 100, 30) << 0.0 << QPoint(681, 34);
        // A widened balloon keeps its arrow at the offset from its far side.
        QTest::newRow("header button, widened") << 3 << 300 << QRect(880, 10, 100, 30) << 0.0 << QPoint(625, 34);
        // Truncation toward zero in y-up, before the turn: 0.5 of the height is dropped.
        // y-up = 579 + 10.5 - 58 + 10 = 541.5 -> 541 -> top 700 - 541 - 94.
        QTest::newRow("odd target height") << 0 << 230 << QRect(10, 100, 50, 21) << 0.0 << QPoint(54, 65);
    }
    void placementFollowsTheTable()
    {
        QFETCH(int, row);
        QFETCH(int, balloonWidth);
        QFETCH(QRect, target);
        QFETCH(qreal, freeWidth);
        QFETCH(QPoint, topLeft);
        QCOMPARE(AppMainCntlr::navigationBalloonOrigin(AppMainCntlr::sBallonInfos[row], balloonWidth, target, freeWidth,
                                                       700),
                 topLeft);
    }

    void balloonsPointAtTheirTargets()
    {
        NavCntlr c;
        const Screen s = launchWithTargets(c);
        QVERIFY(c.showVynNavigation());
        const QList<QWidget*> balloons = c.navigationBalloons();
        QCOMPARE(balloons.size(), 4);
        auto* shield = qobject_cast<QvColoedView*>(c.darkShieldView());
        QVERIFY(shield);
        QCOMPARE(shield->parentWidget(), s.content);
        QCOMPARE(shield->geometry(), s.content->rect());
        QCOMPARE(shield->color()->alphaF(), 0.2f);

        // Step 1's balloon: its left side 6 before the end of the label's text.
        const qreal textEnd = s.step1->mapTo(s.content, QPoint(0, 0)).x()
                              + QFontMetricsF(s.step1->font()).horizontalAdvance(s.step1->text());
        QCOMPARE(balloons[0]->x(), int(std::trunc(textEnd - 6)));
        const QWidget* targets[] = {s.step1, s.step2, s.scan, s.favourites};
        for (int i = 0; i < 4; ++i) {
            auto* balloon = qobject_cast<QvPopoverWindowContentView*>(balloons[i]);
            QVERIFY(balloon);
            QCOMPARE(balloon->parentWidget(), s.content);
            QCOMPARE(balloon->height(), AppMainCntlr::sBallonInfos[i].height);
            QVERIFY(balloon->isVisible());
            // Over the shield, so the dimming stays behind them.
            QVERIFY(s.content->children().indexOf(balloon) > s.content->children().indexOf(shield));
            const auto* label = qobject_cast<const QLabel*>(targets[i]);
            const qreal free = label ? label->width() - QFontMetricsF(label->font()).horizontalAdvance(label->text()) : 0;
            const QRect frame(targets[i]->mapTo(s.content, QPoint(0, 0)), targets[i]->size());
            const AppMainCntlr::BalloonPlace place = AppMainCntlr::navigationBalloonPlace(
                AppMainCntlr::sBallonInfos[i], balloon->size(), balloon->insetFrame().height(), frame, free,
                s.content->size());
            QCOMPARE(balloon->pos(), place.origin);
            QCOMPARE(balloon->rectEdge(), place.rectEdge);
            QCOMPARE(balloon->valueFromCorner(), place.valueFromCorner);
            // None runs past the window's sides.
            QVERIFY2(balloon->x() >= 0 && balloon->geometry().right() <= s.content->rect().right(),
                     qPrintable(QStringLiteral("%1: %2,%3 %4x%5 in %6x%7").arg(i).arg(balloon->x()).arg(balloon->y())
                                    .arg(balloon->width()).arg(balloon->height()).arg(s.content->width())
                                    .arg(s.content->height())));
        }
        // A second call while shown changes nothing.
        QVERIFY(!c.showVynNavigation());
        QCOMPARE(c.navigationBalloons(), balloons);
    }

    // A balloon beside a target at the right edge goes to its left, the arrow on its right at
    // the same height; one with room, or one below its target, keeps the table's place; one
    // above or below a target that would run past either side is moved in.
    void balloonsBesideTheRightEdgeChangeSides_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QRect>("target");
        QTest::addColumn<bool>("flips");
        QTest::newRow("room on the right") << 2 << QRect(300, 500, 120, 40) << false;
        QTest::newRow("scan button at the right edge") << 2 << QRect(860, 500, 120, 40) << true;
        QTest::newRow("scan button with no room on either side") << 2 << QRect(100, 500, 700, 40) << true;
        QTest::newRow("below its target at the left edge") << 3 << QRect(10, 10, 40, 30) << true;
        QTest::newRow("below its target") << 3 << QRect(950, 10, 44, 30) << false;
        QTest::newRow("below its target at the right edge") << 3 << QRect(960, 10, 40, 30) << true;
    }

    void balloonsBesideTheRightEdgeChangeSides()
    {
        QFETCH(int, row);
        QFETCH(QRect, target);
        QFETCH(bool, flips);
        const AppMainCntlr::BallonInfo& info = AppMainCntlr::sBallonInfos[row];
        const QSize balloon(info.width, info.height);
        const qreal inset = info.height - 8;
        const QSize parent(1000, 700);
        const AppMainCntlr::BalloonPlace place =
            AppMainCntlr::navigationBalloonPlace(info, balloon, inset, target, 0, parent);
        const QPoint table = AppMainCntlr::navigationBalloonOrigin(info, balloon.width(), target, 0, parent.height());
        QCOMPARE(place.origin.y(), table.y());
        if (!flips) {
            QCOMPARE(place.origin, table);
            QCOMPARE(place.rectEdge, info.rectEdge);
            QCOMPARE(place.valueFromCorner, info.valueFromCorner);
            return;
        }
        QVERIFY(place.origin.x() + balloon.width() <= parent.width());
        QVERIFY(place.origin.x() >= 0);
        if (info.rectEdge != 0) {
            // Moved in by what ran over, its arrow by as much, so it still points at the target.
            const int overrun = table.x() < 0 ? table.x() : table.x() + balloon.width() - parent.width();
            QCOMPARE(place.origin.x(), table.x() - overrun);
            QCOMPARE(place.rectEdge, info.rectEdge);
            QCOMPARE(place.valueFromCorner, info.valueFromCorner - overrun);
            return;
        }
        QCOMPARE(place.origin.x(), std::max(0, target.x() + 6 - balloon.width()));
        QCOMPARE(place.rectEdge, 4);
        // The arrow's distance from the top stays: measured from the bottom now.
        QCOMPARE(inset - place.valueFromCorner, info.valueFromCorner);
    }

    void titlesAndMessagesAreStyledAndPlaced()
    {
        NavCntlr c;
        launchWithTargets(c);
        QVERIFY(c.showVynNavigation());
        const QList<QWidget*> balloons = c.navigationBalloons();
        const QList<QLabel*> step = balloons[0]->findChildren<QLabel*>();
        QCOMPARE(step.size(), 2);
        QLabel* title = step[0]->font().bold() ? step[0] : step[1];
        QLabel* message = title == step[0] ? step[1] : step[0];
        QCOMPARE(title->text(), VynLocalizedString("Nav_Title_Step1"));
        QCOMPARE(message->text(), VynLocalizedString("Nav_Step1_Message"));
        QCOMPARE(title->font().pixelSize(), 18);
        QCOMPARE(message->font().pixelSize(), 14);
        QCOMPARE(title->palette().color(QPalette::WindowText), QColor(255, 120, 0));
        QCOMPARE(message->palette().color(QPalette::WindowText), QColor(16, 16, 16));
        // (35, 47) and (35, 26) y-up in a balloon 94 high.
        QCOMPARE(title->geometry().topLeft(), QPoint(35, 94 - 47 - 22));
        QCOMPARE(message->geometry().topLeft(), QPoint(35, 94 - 26 - 18));
        QVERIFY(title->width() >= 140);
        const QList<QLabel*> header = balloons[3]->findChildren<QLabel*>();
        QCOMPARE(header.size(), 1);
        QVERIFY(header[0]->wordWrap());
        QCOMPARE(header[0]->height(), 36);
    }

    // Long texts widen their balloon to the wider label + 90; a lone message stays centred.
    void longTextsWidenTheirBalloon_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("isTitle");
        QTest::newRow("step title") << "Nav_Title_Step2" << 1 << true;
        QTest::newRow("step message") << "Nav_Step3_Message" << 2 << false;
        QTest::newRow("header message") << "Nav_ModeChange_Message" << 3 << false;
    }
    void longTextsWidenTheirBalloon()
    {
        QFETCH(QString, key);
        QFETCH(int, row);
        QFETCH(bool, isTitle);
        const QString text = QStringLiteral("A much longer text than the balloon was made for, in words");
        QTemporaryDir dir;
        useBundleWithStrings(dir, {{key, text}});
        NavCntlr c;
        const Screen s = launchWithTargets(c);
        QVERIFY(c.showVynNavigation());
        QWidget* balloon = c.navigationBalloons()[row];
        QLabel* label = nullptr;
        for (QLabel* l : balloon->findChildren<QLabel*>())
            if (l->text() == text)
                label = l;
        QVERIFY(label);
        QCOMPARE(label->font().bold(), isTitle);
        const qreal w = QFontMetricsF(label->font()).horizontalAdvance(text) + 5;
        const int expectedLabel = row == 3 ? int(std::ceil(std::max(154.0, 0.7 * w))) : int(std::ceil(std::max(140.0, w)));
        QCOMPARE(label->width(), expectedLabel);
        QCOMPARE(balloon->width(), expectedLabel + 90);
        QVERIFY(balloon->width() > AppMainCntlr::sBallonInfos[row].width);
        QCOMPARE(balloon->height(), AppMainCntlr::sBallonInfos[row].height);
        if (row == 3) {
            QCOMPARE(label->x(), int((balloon->width() - label->width()) * 0.5));
            QCOMPARE(label->y(), int((balloon->height() - 36) * 0.5));
        }
        // The position still follows the table with the new width.
        const QWidget* target = VynUtilsMethod::itemInViewFromTag(s.content, AppMainCntlr::sBallonInfos[row].targetTag);
        const auto* field = qobject_cast<const QLabel*>(target);
        const qreal free = field ? field->width() - QFontMetricsF(field->font()).horizontalAdvance(field->text()) : 0;
        const QRect frame(target->mapTo(s.content, QPoint(0, 0)), target->size());
        auto* view = qobject_cast<QvPopoverWindowContentView*>(balloon);
        QVERIFY(view);
        QCOMPARE(balloon->pos(), AppMainCntlr::navigationBalloonPlace(AppMainCntlr::sBallonInfos[row], balloon->size(),
                                                                   view->insetFrame().height(), frame, free,
                                                                   s.content->size())
                                     .origin);
    }

    void aMissingTargetLeavesItsBalloonAtTheOrigin()
    {
        NavCntlr c;
        const Screen s = launchWithTargets(c);
        delete s.step2;
        QVERIFY(c.showVynNavigation());
        QCOMPARE(c.navigationBalloons()[1]->pos(), QPoint(0, 0));
        QCOMPARE(c.navigationBalloons().size(), 4);
    }

    void waysItGoes_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("click on the dimmed window") << "click";
        QTest::newRow("window resized") << "resize";
        QTest::newRow("scan started") << "scan";
        QTest::newRow("settings restored") << "restore";
    }
    void waysItGoes()
    {
        QFETCH(QString, way);
        NavCntlr c;
        const Screen s = launchWithTargets(c);
        QVERIFY(c.showVynNavigation());
        QWidget* shield = c.darkShieldView();
        if (way == "click") {
            // A click on a balloon is not one on the dimmed window.
            QWidget* balloon = c.navigationBalloons()[2];
            QTest::mouseClick(c.mainWindow()->windowHandle(), Qt::LeftButton, {},
                              balloon->mapTo(c.mainWindow(), balloon->rect().center()));
            QCOMPARE(c.navigationBalloons().size(), 4);
            // Where a button lies under the shield: the shield takes the click.
            bool scanned = false;
            connect(s.favourites, &QAbstractButton::clicked, [&] { scanned = true; });
            const QPoint underShield = s.favourites->mapTo(c.mainWindow(), QPoint(s.favourites->width() - 3, 3));
            QCOMPARE(c.mainWindow()->childAt(underShield), shield);
            QTest::mouseClick(c.mainWindow()->windowHandle(), Qt::LeftButton, {}, underShield);
            QVERIFY(!scanned);
        } else if (way == "resize") {
            c.mainWindow()->resize(1100, 760);
            QTRY_VERIFY(c.navigationBalloons().isEmpty());
        } else if (way == "scan") {
            c.executeScan(nullptr);
        } else {
            static_cast<PrefsCntlrDelegate&>(c).hideVynNavigation();
        }
        QTRY_VERIFY(isNavigationGone(c));
        // Gone is gone; hiding again is harmless.
        c.hideVynNavigation();
        QVERIFY(isNavigationGone(c));
    }

    void aResizeOffTheMainScreenKeepsIt()
    {
        NavCntlr c;
        launchWithTargets(c);
        QVERIFY(c.showVynNavigation());
        c.setAppState(100);
        c.mainWindow()->resize(1100, 760);
        // Once the resize has reached the shield, the balloons are all still there.
        QTRY_COMPARE(c.darkShieldView()->size(), contentView(c)->size());
        QCOMPARE(c.navigationBalloons().size(), 4);
    }

    void presetBrowsersLoseTheirTipsMeanwhile()
    {
        NavCntlr c;
        const Screen s = launchWithTargets(c);
        auto* input = new TipTarget(s.content);
        auto* job = new TipTarget(s.content);
        c.setInputBrowser(input);
        c.setJobBrowser(job);
        QVERIFY(c.showVynNavigation());
        sendToolTip(input);
        sendToolTip(job);
        QCOMPARE(input->tips, 0);
        QCOMPARE(job->tips, 1);
        c.hideVynNavigation();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sendToolTip(input);
        QCOMPARE(input->tips, 1);
    }

    // Shown from the first launch on the main screen once the window shows, saved as seen
    // only then, once.
    void shownOnceAtTheFirstLaunch()
    {
        {
            NavCntlr c;
            launchWithTargets(c, true);
            QVERIFY(!UserDefaults::standard().boolForKey(AppMainCntlr::IsShowedNavigationKey)
                    || c.navigationBalloons().size() == 4);
            QTRY_COMPARE(c.navigationBalloons().size(), 4);
            QVERIFY(UserDefaults::standard().boolForKey(AppMainCntlr::IsShowedNavigationKey));
        }
        NavCntlr c;
        launchWithTargets(c, true);
        QTRY_VERIFY(c.mainWindow()->windowHandle() && c.mainWindow()->windowHandle()->isExposed());
        QCoreApplication::processEvents();
        QVERIFY(c.navigationBalloons().isEmpty());
        QVERIFY(!c.darkShieldView());
    }

    void notMarkedSeenWithoutAWindow()
    {
        NavCntlr c;
        c.init();
        c.applicationWillFinishLaunching();
        c.applicationDidFinishLaunching();
        QVERIFY(c.navigationBalloons().isEmpty());
        QVERIFY(!UserDefaults::standard().boolForKey(AppMainCntlr::IsShowedNavigationKey));
    }
};

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
