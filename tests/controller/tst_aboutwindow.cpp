// The About window filled from the bundle's Info.plist, its licence button, the help page,
// the application's icon and desktop entry, and the agent's About request, which obeys the
// About item's rule. The licences, the help and the complete window's folder links say so
// when nothing can show them.
#include "TestCntlr.h"
#include "FakeDesktopOpener.h"

#include "AEEndpoint.h"
#include "AboutWindow.h"
#include "CompleteWindow.h"
#include "DesktopOpener.h"
#include "PropertyList.h"
#include "QvOpenLinkTextField.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QScopeGuard>

namespace {

using fakeopener::FakeDesktopOpener;
using fakeopener::Opener;

// Drives the About window, the help page and the folder links through a test controller and checks
// what reaches the user. AboutCntlr only makes the agent's About handler callable, so a test can
// pass it an event without a running agent. Texts, pictures and paths come from the current main
// bundle, which is shared by the whole process, so a test that points it elsewhere does so before
// the code under test reads it. A fake opener records the URLs it is given and answers with a
// chosen exit status, and the tests wait until no opener runs before they let it go.
class AboutCntlr : public TestCntlr {
public:
    using AppMainCntlr::handleVersionPanel;
};

// Far more than a stand-in opener takes to answer, even on a busy machine.
constexpr int kOpenerWaitMs = 60000;

// The openers still running, started for whoever asked.
int runningOpeners()
{
    // Openers run beside the test, so a click returns before they end; the tests poll this count
    // until it is zero.
    return desktopopener::runningOpeners();
}

QString urlOf(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// Worked out anew at each call, so the result changes once another main bundle is set; a caller
// that switches bundles has to ask again.
QString licenceFolder()
{
    return Bundle::main().resourcePath() + QStringLiteral("/LicenseFiles");
}

QImage solid(QColor c)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// Samples the middle, pixel (8, 8) of a 16 by 16 image, away from edges that scaling may blend. A
// label without a pixmap gives an invalid colour, which equals neither red nor blue, so the
// comparison fails.
QColor centreColour(const QLabel* label)
{
    const QImage img = label->pixmap().toImage();
    return img.isNull() ? QColor() : img.pixelColor(img.width() / 2, img.height() / 2);
}

}  // namespace

// Qt Test calls init() before each test function and again before each row of its data, so a main
// bundle left in a temporary folder by one row does not reach the next.
class TestAboutWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The bundle is set once here for the whole run and again in init(), because tests replace
        // it.
        useTestBundle();
        // The application's own icon is the fallback of the About image.
        qApp->setWindowIcon(QIcon(QPixmap::fromImage(solid(Qt::blue))));
    }
    void init()
    {
        useTestBundle();
        // Clears the stored preferences, so that what one test saves cannot decide the outcome of
        // another.
        UserDefaults::standard().removePersistentDomain();
    }

    // Red is the bundle's own picture and blue the application's icon, so the colour expected in a
    // row tells which of the two the window has to show.
    void fieldsComeFromTheInfoPlist_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QColor>("iconColour");
        const QVariantMap all{{"CFBundleIconFile", "appicon"},
                              {"CFBundleName", "Vynalis"},
                              {"CFBundleShortVersionString", "2.5.1"},
                              {"NSHumanReadableCopyright", "Copyright 2026 Us"}};
        QTest::newRow("every key") << all << "Vynalis" << "Version 2.5.1" << "Copyright 2026 Us" << QColor(Qt::red);
        // The suffix is optional: "appicon" and "appicon.png" must lead to the same file.
        QVariantMap withSuffix = all;
        withSuffix["CFBundleIconFile"] = "appicon.png";
        QTest::newRow("icon named with its suffix") << withSuffix << "Vynalis" << "Version 2.5.1"
                                                    << "Copyright 2026 Us" << QColor(Qt::red);
        // Missing keys leave their labels empty. That holds for the whole version line too: the
        // word "Version" must not stand there without a number.
        QTest::newRow("nothing but the icon") << QVariantMap{{"CFBundleIconFile", "appicon"}} << "" << "" << ""
                                              << QColor(Qt::red);
        // The key is present but names no file; like an absent key or an empty name, it must end
        // in the fallback icon.
        QVariantMap missingIcon = all;
        missingIcon["CFBundleIconFile"] = "nothere";
        QTest::newRow("icon file missing") << missingIcon << "Vynalis" << "Version 2.5.1" << "Copyright 2026 Us"
                                           << QColor(Qt::blue);
        QVariantMap noIcon = all;
        noIcon.remove("CFBundleIconFile");
        QTest::newRow("no icon key") << noIcon << "Vynalis" << "Version 2.5.1" << "Copyright 2026 Us"
                                     << QColor(Qt::blue);
        QVariantMap emptyIcon = all;
        emptyIcon["CFBundleIconFile"] = "";
        QTest::newRow("empty icon name") << emptyIcon << "Vynalis" << "Version 2.5.1" << "Copyright 2026 Us"
                                         << QColor(Qt::blue);
        // A value of the wrong kind reads as missing.
        QVariantMap wrongKinds = all;
        // The number must not turn into the text "7", nor the boolean below into "Version true":
        // both labels stay empty, while the notice, which is a string, is still shown.
        wrongKinds["CFBundleName"] = qint64(7);
        wrongKinds["CFBundleShortVersionString"] = true;
        QTest::newRow("values of the wrong kind") << wrongKinds << "" << "" << "Copyright 2026 Us" << QColor(Qt::red);
    }
    // Builds a small bundle on disk for each row, fills the window from it and then presses the
    // licence button.
    void fieldsComeFromTheInfoPlist()
    {
        QFETCH(QVariantMap, info);
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, notice);
        QFETCH(QColor, iconColour);
        QTemporaryDir dir;
        const QString contents = dir.path() + "/Vynalis.app/Contents";
        // Creates Contents and Resources on the way to the deepest folder; the files written next
        // need them, since saving a file makes no folders.
        QDir().mkpath(contents + "/Resources/en.lproj");
        QVERIFY(plist::writeFile(contents + "/Info.plist", info));
        QVERIFY(solid(Qt::red).save(contents + "/Resources/appicon.png"));
        QFile strings(contents + "/Resources/en.lproj/Localizable.strings");
        QVERIFY(strings.open(QIODevice::WriteOnly));
        // The caption is looked up under this key, so finding this very text on the button shows
        // that it came from the bundle built here.
        strings.write("\"About_Licence\" = \"Licences of the libraries\";\n");
        strings.close();
        QDir().mkpath(contents + "/Resources/LicenseFiles");
        // Must come before the controller is made, so that all it reads comes from the temporary
        // bundle. The folder lives until the end of this function, and init() sets the usual
        // bundle again.
        Bundle::setMainBundlePath(dir.path() + "/Vynalis.app");

        AboutCntlr c;
        c.initAboutWindow();
        QWidget* about = c.aboutWindow();
        QVERIFY(about);
        // Items are found by tag, not by position: 5000 is the picture, 5001 the name, 5002 the
        // version, 5003 the notice and 5004 the licence button.
        const auto label = [about](int tag) { return qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(about, tag)); };
        QCOMPARE(centreColour(label(5000)), iconColour);
        QCOMPARE(label(5001)->text(), name);
        QCOMPARE(label(5002)->text(), version);
        QCOMPARE(label(5003)->text(), notice);
        QVERIFY(label(5001)->font().bold());
        QVERIFY(!label(5002)->font().bold());
        // A font is sized in points or in pixels, and Qt gives -1 for the unit not in use. With
        // both fonts in pixels the first comparison is -1 < -1, which is false, and the second
        // decides.
        QVERIFY(label(5002)->font().pointSizeF() < label(5001)->font().pointSizeF()
                || label(5002)->font().pixelSize() < label(5001)->font().pixelSize());
        for (int tag : {5001, 5002, 5003})
            QCOMPARE(label(tag)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        auto* licence = qobject_cast<QPushButton*>(VynUtilsMethod::itemInViewFromTag(about, 5004));
        QVERIFY(licence);
        QCOMPARE(licence->text(), QStringLiteral("Licences of the libraries"));

        // The button opens the bundle's licence folder.
        FakeDesktopOpener desktop(Opener::XdgOpen);
        QVERIFY(desktop.isOk());
        licence->click();
        // Comparing the whole list also proves that one click starts one opener, not two.
        QTRY_COMPARE(desktop.calls(), QStringList{urlOf(licenceFolder())});
        // The fake goes out of scope at the end of the function, so its process has to be over by
        // then.
        QTRY_COMPARE(runningOpeners(), 0);
    }

    // Fills the window a second time after two of its items have been taken out: the missing ones
    // are passed over and the others still get their values.
    void aWindowWithoutSomeItemsIsFilledWhereItCan()
    {
        AboutCntlr c;
        c.initAboutWindow();
        QWidget* about = c.aboutWindow();
        // Deleting a widget also removes it from its parent, so the later search by tag no longer
        // finds it.
        delete VynUtilsMethod::itemInViewFromTag(about, 5002);
        delete VynUtilsMethod::itemInViewFromTag(about, 5000);
        c.initAboutWindow();
        // The second call must fill the existing window. A newly built one would have all its
        // items again, and the gap would go untested.
        QCOMPARE(c.aboutWindow(), about);
        QCOMPARE(qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(about, 5001))->text(),
                 Bundle::main().objectForInfoDictionaryKey("CFBundleName").toString());
    }

    // The build's own bundle: an icon of its own for windows and About, a help page, the
    // licence folder and a desktop entry that an install puts in place.
    void theBundleShowsItsFaceOnTheDesktop()
    {
        const QString iconName = Bundle::main().objectForInfoDictionaryKey("CFBundleIconFile").toString();
        QVERIFY(!iconName.isEmpty());
        QVERIFY(!Bundle::main().pathForResource(iconName, "png").isEmpty());
        const QIcon icon = AppMainCntlr::applicationIcon();
        QVERIFY(!icon.isNull());
        // One size for each of the two PNG files that the installation is checked for below.
        QCOMPARE(icon.availableSizes().size(), 2);
        QVERIFY(QFileInfo(Bundle::main().resourcePath() + "/LicenseFiles/README.txt").isFile());

        const QString book = Bundle::main().objectForInfoDictionaryKey("CFBundleHelpBookName").toString();
        QFile help(Bundle::main().resourcePath() + "/" + book + "/index.html");
        QVERIFY(help.open(QIODevice::ReadOnly));
        // The same anchor that showVynHelp() must put into its URL; without it in the page, the
        // browser would open the help at the top.
        QVERIFY(help.readAll().contains("id=\"001\""));

        QTemporaryDir prefix;
        QProcess install;
        // Installs the real build into a temporary prefix, so the entry and its paths are checked
        // as an installation writes them.
        install.start("cmake", {"--install", VYN_TEST_BINARY_DIR, "--prefix", prefix.path()});
        // False when cmake could not start or took more than two minutes; the exit code means
        // something only after this has held.
        QVERIFY(install.waitForFinished(120000));
        QCOMPARE(install.exitCode(), 0);
        QFile entry(prefix.path() + "/share/applications/org.vynalis.Vynalis.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        // The line breaks on both sides make this match a whole line, so a longer key that ends in
        // "Type" would not do.
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nIcon=org.vynalis.Vynalis\n"));
        QVERIFY(QFileInfo(prefix.path() + "/share/icons/hicolor/128x128/apps/org.vynalis.Vynalis.png").isFile());
        QVERIFY(QFileInfo(prefix.path() + "/share/icons/hicolor/256x256/apps/org.vynalis.Vynalis.png").isFile());
        // The entry starts the installed program, which finds its bundle beside itself.
        // Quoted, so that a prefix with spaces stays one argument.
        QString exec = text.section("\nExec=", 1).section('\n', 0, 0);
        // Here exec holds the rest of the Exec line, up to its line break. Nothing may follow the
        // closing quote, so the entry passes no arguments.
        QVERIFY(exec.startsWith('"') && exec.endsWith('"'));
        // Drops the two quotes: the 8 characters of "/a b/x" with its quotes become the 6
        // characters of the path, from index 1.
        exec = exec.mid(1, exec.size() - 2);
        // The added slash keeps a neighbouring folder whose name merely begins like the prefix
        // from passing.
        QVERIFY(exec.startsWith(QDir(prefix.path()).absolutePath() + "/"));
        QVERIFY(QFileInfo(exec).isExecutable());
        // One level above the program's own folder, where the installed bundle keeps its
        // Info.plist and Resources.
        QVERIFY(QFileInfo(QFileInfo(exec).absolutePath() + "/../Info.plist").isFile());
        QVERIFY(QFileInfo(QFileInfo(exec).absolutePath() + "/../Resources/LicenseFiles/README.txt").isFile());
    }

    void helpOpensOurPageAtItsAnchor()
    {
        FakeDesktopOpener desktop(Opener::XdgOpen);
        QVERIFY(desktop.isOk());
        AboutCntlr c;
        c.init();
        // Set beforehand so that the check below can see showVynHelp() clear it; opening the
        // licence folder, tested next, must leave it set.
        c.setIsAutoCloseApp(true);
        c.showVynHelp(nullptr);
        QVERIFY(!c.isAutoCloseApp());
        QTRY_COMPARE(desktop.calls().size(), 1);
        // The recorded call is the bare URL. Its fragment is the anchor, and toLocalFile() leaves
        // that out, so the file itself can be looked up.
        const QUrl url(desktop.calls().first());
        QCOMPARE(url.fragment(), QStringLiteral("001"));
        QVERIFY(QFileInfo(url.toLocalFile()).isFile());
        QVERIFY(url.toLocalFile().startsWith(Bundle::main().resourcePath() + "/"));
        QTRY_COMPARE(runningOpeners(), 0);
        // Checked only once the opener has ended, since a failure it reports raises its alert no
        // earlier.
        QVERIFY(c.alerts.isEmpty());
    }

    void licenceFolderLeavesAutoQuitAlone()
    {
        FakeDesktopOpener desktop(Opener::XdgOpen);
        QVERIFY(desktop.isOk());
        AboutCntlr c;
        c.init();
        c.setIsAutoCloseApp(true);
        c.openLicenceFolder(nullptr);
        QVERIFY(c.isAutoCloseApp());
        QTRY_COMPARE(desktop.calls(), QStringList{urlOf(licenceFolder())});
        QTRY_COMPARE(runningOpeners(), 0);
    }

    // On a desktop without a file manager or a browser, the user learns that nothing could
    // show the folder or page and where it is; where the opener is there but fails, what it
    // answered. An alert of the About window's button stands over that window.
    void whatNothingCanShowIsSaid_data()
    {
        // Chooses the route to the opener: the About window's button, the Help menu's licence
        // item, a folder link of the complete window, or the help page.
        QTest::addColumn<QString>("how");
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QByteArray>("errorOutput");  // what the opener writes on its error output
        QTest::addColumn<bool>("isGone");  // the folder, or the licences of the bundle
        QTest::addColumn<QString>("text");  // the alert's, %1 the path; empty: none
        const QString noFileManager = QStringLiteral("no file manager or other program to show them was found");
        QTest::newRow("About's licences, no opener")
            << "about licences" << Opener::None << 0 << QByteArray() << false
            << "The licences could not be shown: " + noFileManager + ". The licences are in the folder %1.";
        // The opener's own name at the start of its error line is cut off, because the sentence
        // already names it.
        QTest::newRow("About's licences, xdg-open finds no program")
            << "about licences" << Opener::XdgOpen << 3
            << QByteArray("xdg-open: no method available for opening 'the licences'") << false
            << "The licences could not be shown: xdg-open answered \"no method available for opening 'the "
               "licences'\" (exit status 3). The licences are in the folder %1.";
        // Only the leading "gio: " goes; the later colons belong to the message and stay.
        QTest::newRow("Help's licences, gio finds no program")
            << "menu licences" << Opener::Gio << 2
            << QByteArray("gio: the licences: Failed to find default application for content type 'inode/directory'")
            << false
            << "The licences could not be shown: gio answered \"the licences: Failed to find default application "
               "for content type 'inode/directory'\" (exit status 2). The licences are in the folder %1.";
        QTest::newRow("Help's licences, no opener")
            << "menu licences" << Opener::None << 0 << QByteArray() << false
            << "The licences could not be shown: " + noFileManager + ". The licences are in the folder %1.";
        QTest::newRow("licences shown") << "about licences" << Opener::XdgOpen << 0 << QByteArray() << false << "";
        // The opener would succeed here, so the alert must come from a check made before it is
        // started. It names no folder, since there is none to look in.
        QTest::newRow("licences not installed")
            << "about licences" << Opener::XdgOpen << 0 << QByteArray() << true
            << "The licences could not be found: Vynalis is not installed completely. Reinstall Vynalis.";
        QTest::newRow("folder link, no opener")
            << "folder link" << Opener::None << 0 << QByteArray() << false
            << "The folder could not be opened: no file manager or other program to show it was found. The folder "
               "is %1.";
        // With nothing on the error output there is nothing to quote, and the exit status stands
        // alone.
        QTest::newRow("folder link, xdg-open fails without a word")
            << "folder link" << Opener::XdgOpen << 3 << QByteArray() << false
            << "The folder could not be opened: xdg-open ended with exit status 3. The folder is %1.";
        QTest::newRow("folder link shown") << "folder link" << Opener::Gio << 0 << QByteArray() << false << "";
        QTest::newRow("folder link to a folder gone since")
            << "folder link" << Opener::XdgOpen << 0 << QByteArray() << true
            << "The folder %1 could not be opened: it is no longer there.";
        QTest::newRow("help, no opener")
            << "help" << Opener::None << 0 << QByteArray() << false
            << "The help could not be opened: no web browser or other program to show it was found. The help is the "
               "file %1.";
        // Two lines of output: the plain warning is left out, and the line that starts with the
        // opener's name is quoted without its trailing line break.
        QTest::newRow("help, xdg-open's program fails")
            << "help" << Opener::XdgOpen << 4 << QByteArray("a warning\nxdg-open: the browser could not start\n")
            << false
            << "The help could not be opened: xdg-open answered \"the browser could not start\" (exit status 4). "
               "The help is the file %1.";
    }
    // Takes one of four routes, then compares the single alert, or its absence, with the row's
    // text.
    void whatNothingCanShowIsSaid()
    {
        QFETCH(QString, how);
        QFETCH(Opener, opener);
        QFETCH(int, exitStatus);
        QFETCH(QByteArray, errorOutput);
        QFETCH(bool, isGone);
        QFETCH(QString, text);
        TestCntlr c;
        c.launchInState();
        QTemporaryDir dir;
        FakeDesktopOpener desktop(opener, exitStatus, errorOutput);
        QVERIFY(desktop.isOk());
        // A failing QVERIFY returns at once, so the guard is what restores the usual bundle on
        // each way out.
        const auto restore = qScopeGuard([] { useTestBundle(); });
        QString path;
        QWidget* from = nullptr;  // the window the alert is to stand over, when not the main window
        // Covers both "about licences" and "menu licences"; which item gets pressed is settled
        // further down.
        if (how.endsWith(QLatin1String("licences"))) {
            path = licenceFolder();
            QVERIFY(QFileInfo(path).isDir());
            if (isGone) {
                // The same bundle without its licences.
                const QString contents = dir.path() + QStringLiteral("/Vynalis.app/Contents");
                QVERIFY(QDir().mkpath(contents + QStringLiteral("/Resources")));
                // Only Info.plist is copied: the bundle keeps its identity, but has no
                // LicenseFiles folder.
                QVERIFY(QFile::copy(Bundle::main().contentsPath() + QStringLiteral("/Info.plist"),
                                    contents + QStringLiteral("/Info.plist")));
                Bundle::setMainBundlePath(dir.path() + QStringLiteral("/Vynalis.app"));
                // Asked for again, since the first answer pointed into the complete bundle.
                path = licenceFolder();
            }
            if (how == QLatin1String("about licences")) {
                c.mainMenuItemOfTag(101)->trigger();
                auto* button = qobject_cast<QPushButton*>(VynUtilsMethod::itemInViewFromTag(c.aboutWindow(), 5004));
                QVERIFY(button && button->isVisible());
                from = c.aboutWindow();
                button->click();
            } else {
                // The menu item has no window of its own, so from stays null and the alert is
                // expected without one.
                c.mainMenuItemOfTag(402)->trigger();
            }
        } else if (how == QLatin1String("folder link")) {
            path = dir.filePath(QStringLiteral("Scans"));
            QVERIFY(QDir().mkpath(path));
            auto output = std::make_shared<OutputModel>();
            output->output_WholeModel()->setTitle(QStringLiteral("PDF"));
            // The PDF itself is never written; the link leads to the folder that would hold it,
            // and only that folder has to exist.
            output->setWriteFilePathArray({path + QStringLiteral("/Scan_001.pdf")});
            auto job = std::make_shared<JobModel>();
            job->setJobInputModel_List({std::make_shared<InputModel>()});
            job->setJobOutputModel_List({output});
            CompleteWindow* complete = c.completeWindow();
            QVERIFY(complete);
            complete->fillCompleteWindow(job);
            complete->startCompleteWindow();
            // Removed only after the window is on screen, so the link was good when it was shown
            // and has gone stale by the click.
            if (isGone)
                QVERIFY(QDir(path).removeRecursively());
            QTest::mouseClick(complete->linkField(0), Qt::LeftButton);
        } else {
            path = Bundle::main().resourcePath() + QStringLiteral("/VynalisHelp/index.html");
            c.mainMenuItemOfTag(401)->trigger();
        }

        if (!text.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(c.alerts.size(), 1, kOpenerWaitMs);
        // An expected alert has been waited for above; when none is expected, the end of the
        // opener is the only sign that its answer is in.
        QTRY_COMPARE_WITH_TIMEOUT(runningOpeners(), 0, kOpenerWaitMs);
        // Handles what the ended opener left in the event queue, so that a surplus alert would be
        // counted on the next line.
        QCoreApplication::processEvents();
        QCOMPARE(c.alerts.size(), text.isEmpty() ? 0 : 1);
        if (text.isEmpty()) {
            QCOMPARE(desktop.calls().size(), 1);
            // Compares the end only, because an opener may take words before the URL, as gio does
            // with its "open" command.
            QVERIFY2(desktop.calls().first().endsWith(urlOf(path)), qPrintable(desktop.calls().first()));
            return;
        }
        const AlertCall& alert = c.alerts.first();
        QCOMPARE(alert.title, QStringLiteral("Error"));
        QCOMPARE(alert.btn1, QStringLiteral("OK"));
        // In the words of the whole bundle, which a stand-in without its files lacks.
        useTestBundle();
        // An alert carries either its finished text or just a key; a key is looked up here. The
        // path was stored before the bundle was switched back, so it still names the folder the
        // alert spoke of.
        QCOMPARE(alert.localizedMsg.isNull() ? VynLocalizedString(alert.msg) : alert.localizedMsg,
                 QString(text).replace(QLatin1String("%1"), path));
        // Null for each route but the About window's button, where the alert must belong to that
        // window.
        QCOMPARE(alert.overWindow.data(), from);
        // Nothing is handed to an opener for what is not there.
        if (isGone)
            QVERIFY(desktop.calls().isEmpty());
    }

    // The agent's About request shows the real window, but not where the About item is off.
    void agentAboutRequestObeysTheMenuRule_data()
    {
        QTest::addColumn<int>("parm");
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<bool>("shown");
        QTest::newRow("nothing open") << 1 << "" << true;
        // A zero parameter asks for nothing: the event arrives, but the window stays hidden.
        QTest::newRow("no request") << 0 << "" << false;
        QTest::newRow("modal dialog open") << 1 << "modal" << false;
        QTest::newRow("plug-in window shown") << 1 << "plugin" << false;
    }
    void agentAboutRequestObeysTheMenuRule()
    {
        QFETCH(int, parm);
        QFETCH(QString, blocker);
        QFETCH(bool, shown);
        AboutCntlr c;
        c.init();
        c.loadMainNib();
        c.awakeFromNib();
        c.applicationWillFinishLaunching();
        // Starts as true so that both outcomes show: a request that is obeyed clears it, and a
        // refused one must leave it alone.
        c.setIsAutoCloseApp(true);
        QDialog dialog;
        if (blocker == "modal") {
            dialog.setWindowModality(Qt::ApplicationModal);
            // show() returns at once, where exec() would hold the test in the dialog's own loop.
            // The wait that follows makes sure Qt counts the dialog as modal before the request
            // arrives.
            dialog.show();
            QTRY_VERIFY(QApplication::activeModalWidget());
        } else if (blocker == "plugin") {
            c.setIsShowedPluginWin(true);
        }
        ae::AppleEvent event(ae::fourCC("mqZK"), ae::fourCC("verI"));
        event.setInt32(ae::fourCC("Parm"), parm);
        ae::AppleEvent reply;
        // Called directly, so its effect is complete on return and can be checked without waiting.
        c.handleVersionPanel(event, reply);
        // The window exists even when the request is refused; it is just not visible.
        QCOMPARE(c.aboutWindow()->isVisible(), shown);
        QCOMPARE(c.isAutoCloseApp(), !shown);
        if (shown) {
            // Centred on the screen when it opens.
            const QPoint centre = c.aboutWindow()->frameGeometry().center();
            // The available area leaves out panels and docks, so this centre can differ from that
            // of the full screen.
            const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
            // Within the rounding of the two centres.
            QVERIFY((centre - screenCentre).manhattanLength() <= 4);
        }
    }
};

// Makes the QApplication that the widgets need and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestAboutWindow)
#include "tst_aboutwindow.moc"
