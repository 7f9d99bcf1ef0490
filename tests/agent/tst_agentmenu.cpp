// The tray menu and its enabling rule, the shared settings and the choice of their file,
// the wireless-tool item, the About window, and the login items as autostart entries.
#include "AgentFixture.h"
#include "FakeWorld.h"
#include "FileSizeLimit.h"
#include "FakeDesktopOpener.h"

#include "Archiver.h"
#include "Bundle.h"
#include "DesktopOpener.h"
#include "LoginItems.h"
#include "TolvaAppCntlr.h"
#include "TolvaApp_AboutWindow.h"
#include "TolvaApp_Utility.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace agenttest;
using ae::fourCC;

namespace {

using Settings = QVariantMap;

// Far more than a stand-in opener takes to answer, even on a busy machine.
constexpr int kOpenerWaitMs = 60000;

// Flattens a menu into numbers, so one comparison checks both order and kind. A separator with tag
// t becomes -t - 1000: the one tagged 102 in the default menu reads as -1102, which can't be
// confused with the Quit item's 102.
QList<int> tagsOf(const QMenu* menu)
{
    QList<int> tags;
    for (const QAction* a : menu->actions())
        tags << (a->isSeparator() ? -TolvaApp_Utility::menuItemTag(a) - 1000 : TolvaApp_Utility::menuItemTag(a));
    return tags;
}

// Separators are skipped because they carry tags too: the default menu's separator shares tag 102
// with Quit and comes before it. Gives null where no item has the tag, and callers here mostly
// dereference the result directly, so the item must exist by then.
QAction* itemWithTag(const QMenu* menu, int tag)
{
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && TolvaApp_Utility::menuItemTag(a) == tag)
            return a;
    return nullptr;
}

// A file that cannot be opened reads as a null string, which compares equal to the text of an
// empty file.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Creates the parent folders first, since the install and the autostart folder need not have them
// yet. Opening with WriteOnly truncates, so a second call replaces the text. A short write counts
// as failure.
bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// An autostart entry as another copy of the agent would have written it.
QString writeEntry(const QString& name, const QString& bundlePath)
{
    const QString path = loginitems::autostartFolder() + "/" + name;
    // The two-argument arg() fills both places in one pass, so a percent sign inside bundlePath is
    // not taken for another placeholder. The marker line, not the file name, is what makes the
    // entry count as one of the agent's.
    writeText(path, QStringLiteral("[Desktop Entry]\nType=Application\nExec=\"%1/Contents/bin/TolvaApp\"\n%2=%1\n")
                        .arg(bundlePath, loginitems::kMarkerKey)
                        .toUtf8());
    return path;
}

}  // namespace

// Runs the controller inside the test process against a FakeWorld that records launches, alerts,
// sent events and opened folders. One installation serves the whole class, while the world and
// controller are made anew by start(), so a test that changes files in the installation has to
// leave it as it found it.
class TestAgentMenu : public QObject {
    Q_OBJECT

    QTemporaryDir mDir;
    FakeInstall mInstall;
    std::unique_ptr<FakeWorld> mWorld;
    // Declared after mWorld so that it is destroyed first: it is built from the services of that
    // world.
    std::unique_ptr<TolvaAppCntlr> mCntlr;

    // Gives a controller in its start-up state. With no settings file present, init() also
    // registers the agent for autostart, which is why tests that count entries call
    // clearAutostart() right after this.
    TolvaAppCntlr& start()
    {
        // The old controller goes before its world is replaced; in the other order it would
        // outlive the services it was given.
        mCntlr.reset();
        mWorld = std::make_unique<FakeWorld>();
        mCntlr = std::make_unique<TolvaAppCntlr>(mWorld->services());
        mCntlr->init();
        // Comes straight after init(), so the tests decide when settings are read by calling
        // checkAppDataPlist() or menuNeedsUpdate() themselves.
        mCntlr->terminateTimer();
        return *mCntlr;
    }

    // Puts the controller in the state "application open" by handing it the check-status event
    // directly, with no socket involved. The fake process is marked as running beforehand, so the
    // world agrees with what the event says. The reply is dropped, as these tests look at the
    // effects alone.
    void handshake()
    {
        mWorld->appProcessRunning = true;
        ae::AppleEvent check(fourCC("evQP"), fourCC("CkSt")), reply;
        mCntlr->handleCheckStatus(check, reply);
    }

    // Both files have to go: the defaults file decides whether anything is read and the shared
    // file decides what, so either one left behind would change the next test.
    void removeSettingsFiles()
    {
        QFile::remove(sharedsettings::sharedFilePath(mInstall.appId));
        QFile::remove(sharedsettings::defaultsFilePath(mInstall.appId));
    }

    // One settings file: "" none, "bad" a broken file, "nodata" data that is no archive,
    // "list" an archive of a list, else the archived settings with that AppState.
    static bool writeSetting(const QString& path, const QByteArray& what)
    {
        // Nothing is written and nothing is deleted, so "none" holds because cleanup() removed the
        // files after the previous test.
        if (what.isEmpty())
            return true;
        // Breaks off in the middle of a key, so the property list itself cannot be parsed. The
        // kinds below are sound property lists that fail at a later stage.
        if (what == "bad")
            return writeText(path, "<?xml version=\"1.0\"?><plist><dict><key>ZK_App");
        // Three depths of content: "xyz" fails when the archive is decoded, "list" decodes but
        // holds an array where a dictionary is expected, and a number such as "7" becomes real
        // settings with AppState 7.
        QByteArray data;
        if (what == "nodata")
            data = "xyz";
        else if (what == "list")
            data = archiver::encode(QVariantList{plist::intValue(1)}).value_or(QByteArray());
        else
            data = sharedsettings::encode({{sharedsettings::kAppStateKey, plist::intValue(what.toInt())}})
                       .value_or(QByteArray());
        // Empty data means the encoding failed. Returning false stops the test at its set-up,
        // where otherwise it would run on with a file that tests something else.
        return !data.isEmpty() && plist::writeFile(path, QVariantMap{{sharedsettings::kAppSettingKey, data}});
    }

    // The form in which a bundle is written in the marker line. Links are resolved, so a temporary
    // folder reached through a link still matches; for a path that does not exist the result would
    // be empty.
    QString ownKey() const { return QFileInfo(mInstall.agentPath).canonicalFilePath(); }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(mInstall.make(mDir.path() + "/install"));
        // The main bundle path is process-wide state and has to be set before the first start(),
        // as the controller finds its application from it.
        Bundle::setMainBundlePath(mInstall.agentPath);
    }

    // Runs after a failed test as well, so whatever a test leaves behind on an early return is
    // removed here. The controller goes before the world, for the same reason as in start(), and
    // the bundle path is put back because menuWithoutApplication() moves it.
    void cleanup()
    {
        mCntlr.reset();
        mWorld.reset();
        Bundle::setMainBundlePath(mInstall.agentPath);
        removeSettingsFiles();
        clearAutostart();
        QFile::remove(mInstall.appPath + "/Contents/bin/VynalisWirelessSetup");
    }

    void defaultMenu()
    {
        TolvaAppCntlr& c = start();
        QMenu* menu = c.statusItemMenu();
        QVERIFY(menu);
        QCOMPARE(tagsOf(menu), (QList<int>{100, 101, -1102, 102}));
        QCOMPARE(itemWithTag(menu, 100)->text(), QString("Open Vynalis"));
        QCOMPARE(itemWithTag(menu, 102)->text(), QString("Quit TolvaApp"));
    }

    void menuBuilder()
    {
        QMenu menu;
        menu.addAction("stale");
        QList<int> chosen;
        QObject target;
        const QVariantList list{QStringLiteral("A"),
                                QVariantList{QStringLiteral("B"), plist::intValue(10)},
                                QStringLiteral("separatorItem"),
                                plist::intValue(5),  // no title: no item, still counted
                                QVariantList{QStringLiteral("C")},
                                QVariantList{QStringLiteral("Unknown key"), plist::intValue(50)}};
        // An entry without a number gets the previous tag plus one, and an explicit number
        // restarts the count. Here A is 0, B is 10, the separator 11, the untitled entry uses up
        // 12 without making an item, C is 13 and the last is 50. The "stale" action is gone
        // afterwards.
        TolvaApp_Utility::setMenuItemStringList(&menu, list, &target,
                                                [&](QAction* a) { chosen << TolvaApp_Utility::menuItemTag(a); });
        QCOMPARE(tagsOf(&menu), (QList<int>{0, 10, -1011, 13, 50}));
        QCOMPARE(menu.actions().at(4)->text(), QString("Unknown key"));
        menu.actions().at(1)->trigger();
        QCOMPARE(chosen, QList<int>{10});
        TolvaApp_Utility::setMenuItemStringList(&menu, {}, &target, [](QAction*) {});
        QCOMPARE(menu.actions().size(), 5);  // an empty list changes nothing
    }

    // The rule the rows spell out: a modal window disables Quit whether the application is open or
    // not, while the state blocks it only when the application is open. State 101 therefore
    // disables Quit in "open, scanning" but not in "closed"; 0 and 203 leave it enabled.
    void enablingRule_data()
    {
        QTest::addColumn<bool>("appOpen");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<int>("appState");
        QTest::addColumn<bool>("quitEnabled");
        QTest::newRow("closed") << false << false << 101 << true;
        QTest::newRow("closed, last said modal") << false << true << 0 << false;
        QTest::newRow("open, main screen") << true << false << 0 << true;
        QTest::newRow("open, outputs complete") << true << false << 203 << true;
        QTest::newRow("open, scanning") << true << false << 101 << false;
        QTest::newRow("open, output running") << true << false << 200 << false;
        QTest::newRow("open, modal window") << true << true << 0 << false;
    }

    void enablingRule()
    {
        QFETCH(bool, appOpen);
        QFETCH(bool, modal);
        QFETCH(int, appState);
        QFETCH(bool, quitEnabled);
        // The tool has to exist and be executable for the menu to hold item 103, which is looked
        // up and dereferenced at the end.
        QVERIFY(writeText(mInstall.appPath + "/Contents/bin/VynalisWirelessSetup", "#!/bin/sh\n"));
        QFile::setPermissions(mInstall.appPath + "/Contents/bin/VynalisWirelessSetup",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TolvaAppCntlr& c = start();
        if (appOpen)
            handshake();
        // Written after start(), so the values checked below can only have come in through
        // menuNeedsUpdate().
        QVERIFY(mInstall.writeSettings({{sharedsettings::kIsModalKey, modal},
                                        {sharedsettings::kAppStateKey, plist::intValue(appState)}}));
        // Drops what start-up and the handshake recorded; the count of events below is then that
        // of the menu update alone.
        mWorld->forget();
        QMenu* menu = c.statusItemMenu();
        c.menuNeedsUpdate(menu);
        // While open the application is asked to write its settings first, with a bounded wait.
        const auto data = mWorld->sentOf(fourCC("mqZK"), fourCC("Data"));
        QCOMPARE(data.size(), appOpen ? 1 : 0);
        if (appOpen) {
            QVERIFY(data.first().wantsReply());
            QCOMPARE(mWorld->sentTimeouts.first(), TolvaAppCntlr::kAnswerWaitMs);
        }
        // Checked in the closed rows too: the settings file is read again even when there is no
        // application to ask for a fresh one.
        QCOMPARE(c.appState(), quint32(appState));
        QCOMPARE(c.modalFlag(), modal);
        QVERIFY(itemWithTag(menu, 100)->isEnabled());
        QVERIFY(itemWithTag(menu, 101)->isEnabled());
        QVERIFY(itemWithTag(menu, 103)->isEnabled());
        QCOMPARE(itemWithTag(menu, 102)->isEnabled(), quitEnabled);
    }

    // The defaults file decides whether anything is read at all: a shared file alone gives
    // nothing. With both present the shared one is used, and if it is broken there is no falling
    // back to the defaults file, so 5 is not the answer in the last three rows.
    void settingsFileChoice_data()
    {
        QTest::addColumn<QByteArray>("sharedFile");    // "" none, "bad" garbage, else an AppState
        QTest::addColumn<QByteArray>("defaultsFile");
        QTest::addColumn<int>("appState");             // -1: nothing read
        QTest::newRow("both: the shared file wins") << QByteArray("7") << QByteArray("5") << 7;
        QTest::newRow("only the defaults file") << QByteArray("") << QByteArray("5") << 5;
        QTest::newRow("only the shared file: nothing read") << QByteArray("7") << QByteArray("") << -1;
        QTest::newRow("neither") << QByteArray("") << QByteArray("") << -1;
        QTest::newRow("shared file corrupt") << QByteArray("bad") << QByteArray("5") << -1;
        QTest::newRow("data not an archive") << QByteArray("nodata") << QByteArray("5") << -1;
        QTest::newRow("archive not a dictionary") << QByteArray("list") << QByteArray("5") << -1;
    }

    void settingsFileChoice()
    {
        QFETCH(QByteArray, sharedFile);
        QFETCH(QByteArray, defaultsFile);
        QFETCH(int, appState);
        TolvaAppCntlr& c = start();
        // Removes the entry that start() made for want of settings, so the count at the end shows
        // what the one checkAppDataPlist() call did.
        clearAutostart();
        QVERIFY(writeSetting(sharedsettings::sharedFilePath(mInstall.appId), sharedFile));
        QVERIFY(writeSetting(sharedsettings::defaultsFilePath(mInstall.appId), defaultsFile));
        c.checkAppDataPlist(false);
        // The controller is new, so "nothing read" shows as the initial state 0.
        QCOMPARE(c.appState(), quint32(appState < 0 ? 0 : appState));
        // No settings register the agent as a login item; settings without the key do not.
        QCOMPARE(autostartFiles().size(), appState < 0 ? 1 : 0);
    }

    void residingFollowsTheSettings()
    {
        // Login entries change when the residing value changes, not each time it is read. The
        // steps build on one another: true to true does nothing, true to false removes the entry,
        // false to true adds it again.
        TolvaAppCntlr& c = start();
        clearAutostart();
        // Equal to the current value: no login-item change at all.
        QVERIFY(mInstall.writeSettings({{sharedsettings::kIsResidingKey, true}}));
        c.checkAppDataPlist(false);
        QVERIFY(autostartFiles().isEmpty());
        QVERIFY(c.isResiding());

        QVERIFY(mInstall.writeSettings({{sharedsettings::kIsResidingKey, true},
                                        {sharedsettings::kStartAppPlugInScnKey, true}}));
        c.checkAppDataPlist(false);
        QVERIFY(c.startingAppPlugInScn());

        // Added by hand, because the reads so far found the value unchanged and registered
        // nothing. Without an entry here, the removal below would prove nothing.
        c.loginEntry(mInstall.agentPath, true);
        QCOMPARE(autostartFiles().size(), 1);
        QVERIFY(mInstall.writeSettings({{sharedsettings::kIsResidingKey, false}}));
        c.checkAppDataPlist(false);
        QVERIFY(!c.isResiding());
        QVERIFY(autostartFiles().isEmpty());
        QVERIFY(c.startingAppPlugInScn());  // a missing entry leaves its field alone

        QVERIFY(mInstall.writeSettings({{sharedsettings::kIsResidingKey, true}}));
        c.checkAppDataPlist(false);
        QVERIFY(c.isResiding());
        QCOMPARE(autostartFiles().size(), 1);

        // A value of the wrong kind reads as missing.
        QVERIFY(mInstall.writeSettings({{sharedsettings::kIsResidingKey, QStringLiteral("no")}}));
        // The value was true before this read and "no" is a string, so it stays true; taken as
        // false it would have turned residing off.
        c.checkAppDataPlist(false);
        QVERIFY(c.isResiding());
    }

    void wirelessToolItem()
    {
        const QString tool = mInstall.appPath + "/Contents/bin/VynalisWirelessSetup";
        TolvaAppCntlr& c = start();
        // The same menu object is used to the end of the test: the updates change it in place, and
        // the pointer stays good.
        QMenu* menu = c.statusItemMenu();
        QCOMPARE(menu->actions().size(), 4);

        QVERIFY(writeText(tool, "#!/bin/sh\n"));
        c.checkAppDataPlist(false);
        QCOMPARE(menu->actions().size(), 4);  // not executable: not the tool
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        c.checkAppDataPlist(false);
        c.checkAppDataPlist(false);  // not twice
        // Four actions at first, plus one separator and one item. A second addition by the
        // repeated call would make eight.
        QCOMPARE(menu->actions().size(), 6);
        QVERIFY(menu->actions().at(4)->isSeparator());
        QAction* item = itemWithTag(menu, 103);
        QVERIFY(item);
        QCOMPARE(item->text(), QString("Wireless Setup..."));
        item->trigger();
        QCOMPARE(mWorld->openedPrograms, QStringList{tool});

        QVERIFY(QFile::remove(tool));
        c.checkAppDataPlist(false);
        // The separator leaves together with the item, so the menu is exactly the default one
        // again.
        QCOMPARE(tagsOf(menu), (QList<int>{100, 101, -1102, 102}));
    }

    void menuActions_data()
    {
        QTest::addColumn<bool>("appOpen");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QByteArray>("event");  // sent to the application, or empty
        QTest::addColumn<int>("launches");
        QTest::addColumn<bool>("aboutShown");
        QTest::addColumn<int>("terminations");
        QTest::newRow("open: bring it forward") << true << 100 << QByteArray("actW") << 0 << false << 0;
        QTest::newRow("closed: start it") << false << 100 << QByteArray() << 1 << false << 0;
        QTest::newRow("open: its own About window") << true << 101 << QByteArray("verI") << 0 << false << 0;
        QTest::newRow("closed: the agent's About window") << false << 101 << QByteArray() << 0 << true << 0;
        QTest::newRow("quit") << true << 102 << QByteArray() << 0 << false << 1;
    }

    void menuActions()
    {
        QFETCH(bool, appOpen);
        QFETCH(int, tag);
        QFETCH(QByteArray, event);
        QFETCH(int, launches);
        QFETCH(bool, aboutShown);
        QFETCH(int, terminations);
        TolvaAppCntlr& c = start();
        if (appOpen)
            handshake();
        mWorld->forget();
        // trigger() does nothing on a disabled action, so the counts below also show that the item
        // was enabled at this moment.
        itemWithTag(c.statusItemMenu(), tag)->trigger();
        if (event.isEmpty()) {
            QVERIFY(mWorld->sent.isEmpty());
        } else {
            QCOMPARE(mWorld->sent.size(), 1);
            const ae::AppleEvent& e = mWorld->sent.first();
            QCOMPARE(ae::fourCCString(e.eventClass()), QString("mqZK"));
            QCOMPARE(ae::fourCCString(e.eventID()), QString(event));
            QCOMPARE(e.int32Param(fourCC("Parm")).value(), 1);
            // Asking for the About window waits for an answer; bringing the application forward
            // does not.
            QCOMPARE(e.wantsReply(), event == "verI");
        }
        QCOMPARE(mWorld->launches, launches);
        QCOMPARE(c.versionPanel()->isVisible(), aboutShown);
        QCOMPARE(mWorld->terminations, terminations);
        QCOMPARE(mWorld->alerts, 0);
    }

    void menuWithoutApplication()
    {
        // A bundle outside the installation, with no application around it. The information file
        // is all it needs for the controller to start.
        const QString lone = mDir.path() + "/lone/TolvaApp.app";
        QVERIFY(QDir().mkpath(lone + "/Contents"));
        // QFile::copy() refuses to overwrite, so a file from an earlier run of this function would
        // make the copy fail.
        QFile::remove(lone + "/Contents/Info.plist");
        QVERIFY(QFile::copy(mInstall.agentPath + "/Contents/Info.plist", lone + "/Contents/Info.plist"));
        Bundle::setMainBundlePath(lone);
        TolvaAppCntlr& c = start();
        itemWithTag(c.statusItemMenu(), 100)->trigger();
        itemWithTag(c.statusItemMenu(), 101)->trigger();
        // One alert for each of the two items that need the application. Quit needs none, so the
        // count is still 2 after it.
        QCOMPARE(mWorld->alerts, 2);
        QCOMPARE(mWorld->launches, 0);
        QVERIFY(!c.versionPanel()->isVisible());
        itemWithTag(c.statusItemMenu(), 102)->trigger();
        QCOMPARE(mWorld->terminations, 1);
        QCOMPARE(mWorld->alerts, 2);
    }

    // Said over the About window: that nothing could show the licences, or what the opener
    // that failed answered.
    void licencesThatNothingShowsAreSaid_data()
    {
        QTest::addColumn<fakeopener::Opener>("opener");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QByteArray>("errorOutput");
        QTest::addColumn<QString>("text");  // %1 the folder; empty: nothing is said
        QTest::newRow("no opener on this desktop")
            << fakeopener::Opener::None << 0 << QByteArray()
            << "The licences could not be shown: no file manager or other program to show them was found. The "
               "licences are in the folder %1.";
        // The opener's own name at the start of its error output is not repeated: "xdg-open: no
        // method..." is quoted as "no method...". With no output at all, as in the gio row, the
        // exit status is given alone.
        QTest::newRow("the opener finds no program")
            << fakeopener::Opener::XdgOpen << 3 << QByteArray("xdg-open: no method available for opening 'them'")
            << "The licences could not be shown: xdg-open answered \"no method available for opening 'them'\" "
               "(exit status 3). The licences are in the folder %1.";
        QTest::newRow("gio finds no program")
            << fakeopener::Opener::Gio << 2 << QByteArray()
            << "The licences could not be shown: gio ended with exit status 2. The licences are in the folder %1.";
        QTest::newRow("shown") << fakeopener::Opener::XdgOpen << 0 << QByteArray() << "";
    }

    void licencesThatNothingShowsAreSaid()
    {
        QFETCH(fakeopener::Opener, opener);
        QFETCH(int, exitStatus);
        QFETCH(QByteArray, errorOutput);
        QFETCH(QString, text);
        const QString folder = mInstall.appPath + "/Contents/Resources/LicenseFiles";
        // The folder must be there, or the click would end in the "not installed completely" alert
        // that aboutWindow() checks, before any opener is tried.
        QVERIFY(QDir().mkpath(folder));
        TolvaAppCntlr& c = start();
        // Lets the click go on to the fake opener below. aboutWindow() leaves this unset and looks
        // at openedFolders instead.
        mWorld->desktopOpensFolders = true;
        c.openVersionPanel();
        auto* licence = qobject_cast<QPushButton*>(TolvaApp_Utility::itemInViewFromTag(c.versionPanel(), 5004));
        QVERIFY(licence);
        {
            // Lives in its own block so that it outlasts the opener process: the block ends after
            // runningOpeners() has fallen to 0.
            fakeopener::FakeDesktopOpener desktop(opener, exitStatus, errorOutput);
            QVERIFY(desktop.isOk());
            licence->click();
            if (opener != fakeopener::Opener::None)
                QTRY_COMPARE_WITH_TIMEOUT(desktop.calls().size(), 1, kOpenerWaitMs);
            if (!text.isEmpty())
                QTRY_COMPARE_WITH_TIMEOUT(mWorld->alerts, 1, kOpenerWaitMs);
            // Once the opener has ended, all is said.
            QTRY_COMPARE_WITH_TIMEOUT(desktopopener::runningOpeners(), 0, kOpenerWaitMs);
            // Delivers what is still queued after the opener's end. The "shown" row needs this
            // most: it expects no alert, and one that came late would otherwise go unnoticed.
            QCoreApplication::processEvents();
            if (text.isEmpty()) {
                QCOMPARE(mWorld->alerts, 0);
            } else {
                QCOMPARE(mWorld->alerts, 1);
                QCOMPARE(mWorld->alertMessage, QString("Error"));
                QCOMPARE(mWorld->alertText, QString(text).replace("%1", QDir::toNativeSeparators(folder)));
                QCOMPARE(mWorld->alertOver.data(), c.versionPanel());
            }
        }
        // aboutWindow() runs later on the same installation and starts from a missing licence
        // folder.
        QVERIFY(QDir(folder).removeRecursively());
    }

    void aboutWindow()
    {
        TolvaAppCntlr& c = start();
        TolvaApp_AboutWindow* w = c.versionPanel();
        const auto text = [w](int tag) {
            auto* l = qobject_cast<QLabel*>(TolvaApp_Utility::itemInViewFromTag(w, tag));
            return l ? l->text() : QStringLiteral("<none>");
        };
        QCOMPARE(text(5001), QString("FakeVynalis"));
        QCOMPARE(text(5002), QString("Version 9.8.7"));
        QCOMPARE(text(5003), QString("Made for a test."));
        auto* icon = qobject_cast<QLabel*>(TolvaApp_Utility::itemInViewFromTag(w, 5000));
        QVERIFY(icon && !icon->pixmap().isNull());
        // The application's own icon, named by its Info.plist.
        const QImage appIcon(mInstall.appPath + "/Contents/Resources/icn_App.png");
        QVERIFY(!appIcon.isNull());
        // Images of different formats compare as unequal even with the same pixels, so both are
        // brought to one format first.
        QCOMPARE(icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                 appIcon.convertToFormat(QImage::Format_ARGB32));
        auto* licence = qobject_cast<QPushButton*>(TolvaApp_Utility::itemInViewFromTag(w, 5004));
        QVERIFY(licence);
        QCOMPARE(licence->text(), QString("Licences"));

        // The licence folder opens only when it is a folder; a missing one is said.
        licence->click();
        QVERIFY(mWorld->openedFolders.isEmpty());
        QCOMPARE(mWorld->alerts, 1);
        QVERIFY(mWorld->alertText.contains("not installed completely"));
        const QString folder = mInstall.appPath + "/Contents/Resources/LicenseFiles";
        QVERIFY(QDir().mkpath(folder));
        licence->click();
        QCOMPARE(mWorld->openedFolders, QStringList{folder});
        QVERIFY(QDir(folder).removeRecursively());

        c.openVersionPanel();
        QVERIFY(w->isVisible());
        QTest::keyClick(w, Qt::Key_W);
        // Gives a wrongly closing window time to close before it is checked. Plain W must leave it
        // open; Ctrl+W closes it.
        QTest::qWait(20);
        QVERIFY(w->isVisible());
        QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!w->isVisible());

        // The application's handshake orders it out.
        c.openVersionPanel();
        QVERIFY(w->isVisible());
        handshake();
        QVERIFY(!w->isVisible());
    }

    void execValueIsQuotedAndEscaped_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/v/TolvaApp" << "\"/opt/v/TolvaApp\"";
        QTest::newRow("space") << "/opt/my apps/TolvaApp" << "\"/opt/my apps/TolvaApp\"";
        // Escaped twice, once for the quoted argument and once for the string value of the entry:
        // $ becomes \$ and then \\$. By the same two steps the single backslash two rows below
        // ends up as four.
        QTest::newRow("dollar and backquote") << "/o/$x`y" << "\"/o/\\\\$x\\\\`y\"";
        QTest::newRow("quote") << "/o/a\"b" << "\"/o/a\\\\\"b\"";
        QTest::newRow("backslash") << "/o/a\\b" << "\"/o/a\\\\\\\\b\"";
        QTest::newRow("percent") << "/o/100%" << "\"/o/100%%\"";
        // Refusal shows as an empty value: a path that is not absolute, or one whose line break
        // would end the Exec line early.
        QTest::newRow("relative: refused") << "bin/TolvaApp" << "";
        QTest::newRow("newline: refused") << "/o/a\nb" << "";
    }

    void execValueIsQuotedAndEscaped()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(loginitems::execValue(path), exec);
    }

    void autostartEntryOfTheAgent()
    {
        TolvaAppCntlr& c = start();  // no settings: registers itself
        const QStringList files = autostartFiles();
        QCOMPARE(files.size(), 1);
        const QString text = readText(files.first());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        const QString exe = QFileInfo(mInstall.agentExecutable()).canonicalFilePath();
        QVERIFY2(text.contains("\nExec=\"" + exe + "\"\n"), qPrintable(text));
        QVERIFY(text.contains("\n" + loginitems::kMarkerKey + "=" + ownKey() + "\n"));
        QVERIFY(c.checkLoginItem());
        // An add while present adds nothing.
        c.loginEntry(mInstall.agentPath, true);
        QCOMPARE(autostartFiles(), files);
        // Quitting while resident keeps it.
        c.applicationWillTerminate();
        QCOMPARE(autostartFiles(), files);
    }

    // A full disk while the agent registers itself: no entry rather than an empty one, which
    // would carry no marker and so stay for good; the next add writes it whole.
    void aFullDiskLeavesNoEmptyAutostartEntry()
    {
        {
            // The limit covers start() alone. It is lifted at the end of the block, so that the
            // loginEntry() call further down can write.
            FileSizeLimit full(0);
            QVERIFY(full.isOk());
            start();  // no settings: registers itself
        }
        QVERIFY(!mCntlr->checkLoginItem());
        // Hidden files are listed as well, so a temporary file left over from the failed write
        // would be caught too.
        QCOMPARE(QDir(loginitems::autostartFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        mCntlr->loginEntry(mInstall.agentPath, true);
        const QStringList files = autostartFiles();
        QCOMPARE(files.size(), 1);
        QVERIFY(readText(files.first()).contains("\n" + loginitems::kMarkerKey + "=" + ownKey() + "\n"));
    }

    void foreignEntriesAreNeverTouched()
    {
        // Files without our marker, even ones that start this very agent or share its name.
        const QString folder = loginitems::autostartFolder();
        const QByteArray foreign = "[Desktop Entry]\nType=Application\nExec=\"" +
                                   mInstall.agentExecutable().toUtf8() + "\"\n";
        QVERIFY(writeText(folder + "/other.desktop", foreign));
        // The marker line is right, but stands in another group, so it does not make the entry
        // ours.
        QVERIFY(writeText(folder + "/marker-elsewhere.desktop",
                          "[Other Group]\n" + loginitems::kMarkerKey.toUtf8() + "=" + ownKey().toUtf8() + "\n"));
        TolvaAppCntlr& c = start();
        QCOMPARE(autostartFiles().size(), 3);  // ours was added beside them
        c.loginEntry(mInstall.agentPath, false);
        QCOMPARE(autostartFiles().size(), 2);
        QCOMPARE(readText(folder + "/other.desktop").toUtf8(), foreign);
        // False means that nothing was removed.
        QVERIFY(!c.deleteJunkLoginItem());
        QCOMPARE(autostartFiles().size(), 2);
        // Nor by a direct removal, whatever bundle it names.
        QVERIFY(!loginitems::removeLoginItem({folder + "/other.desktop", QString()}));
        // The caller's word is not enough: the pair names our own bundle, but the file itself
        // carries no marker, so it stays.
        QVERIFY(!loginitems::removeLoginItem({folder + "/other.desktop", ownKey()}));
        QVERIFY(!loginitems::removeLoginItem({folder + "/marker-elsewhere.desktop", ownKey()}));
        QCOMPARE(autostartFiles().size(), 2);
    }

    // An entry is stale when its bundle lies inside our application's folder without being this
    // agent, or when it has the agent's bundle name in another place. A different program
    // elsewhere fits neither and stays, although it carries the marker.
    void staleEntriesOfOtherCopies_data()
    {
        QTest::addColumn<QString>("bundle");  // relative to the install root; "self" for ours
        QTest::addColumn<bool>("removed");
        QTest::newRow("our own") << "self" << false;
        QTest::newRow("another program in our folder") << "Fake.app/Contents/SharedSupport/Other.app" << true;
        QTest::newRow("a copy of the agent elsewhere") << "elsewhere/TolvaApp.app" << true;
        QTest::newRow("another program elsewhere") << "elsewhere/Other.app" << false;
    }

    void staleEntriesOfOtherCopies()
    {
        QFETCH(QString, bundle);
        QFETCH(bool, removed);
        // Resolved like ownKey(), so that the paths in the entries compare equal to those the
        // controller works out.
        const QString root = QFileInfo(mInstall.root).canonicalFilePath();
        const QString path = bundle == "self" ? ownKey() : root + "/" + bundle;
        const QString entry = writeEntry("a-entry.desktop", path);
        const QString keep = writeEntry("z-keep.desktop", root + "/kept/Unrelated.app");
        TolvaAppCntlr& c = start();  // removes stale entries at start
        QCOMPARE(QFileInfo::exists(entry), !removed);
        QVERIFY(QFileInfo::exists(keep));
        QVERIFY(!c.deleteJunkLoginItem());
        // With "self", a-entry already counts as ours, so it and z-keep make 2. With a removed
        // row, our new entry and z-keep make 2. With the unrelated program, a-entry, z-keep and
        // our new entry make 3.
        QCOMPARE(autostartFiles().size(), bundle == "self" || removed ? 2 : 3);  // ours is added when missing
    }

    void removalTakesEveryOwnEntry()
    {
        TolvaAppCntlr& c = start();
        // Takes away the entry start() wrote, leaving two of ours under unrelated file names. Both
        // are then found by their marker, not by name, and one loginEntry() call removes both.
        clearAutostart();
        const QString root = QFileInfo(mInstall.root).canonicalFilePath();
        writeEntry("one.desktop", ownKey());
        writeEntry("two.desktop", ownKey());
        writeEntry("three.desktop", root + "/elsewhere/Other.app");
        QVERIFY(c.checkLoginItem());
        c.loginEntry(mInstall.agentPath, false);
        QCOMPARE(autostartFiles(), QStringList{loginitems::autostartFolder() + "/three.desktop"});
        QVERIFY(!c.checkLoginItem());
    }
};

// The include below it is needed because a class with Q_OBJECT is defined in this source file: its
// meta-object code has to be compiled together with it.
QTEST_MAIN(TestAgentMenu)
#include "tst_agentmenu.moc"
