/*
 * Checks the QV_Func helpers against a real file system, real menus and real widgets: standard
 * folders, file tests, deletion, folders accepted for display, window placement, Tab order and
 * delayed calls. Table-driven tests get their rows from the slot of the same name plus _data. Most
 * file tests share one scratch folder and keep to separate subfolders of it, while others write
 * into the home and settings folders. Those must be set up through the environment before the
 * program starts, because the tests read the home path and the XDG variables but set none of them.
 */
#include "FakeBundle.h"

#include <QV_Func.h>
#include <VynUtilsMethod.h>

#include <Bundle.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Qt Test runs initTestCase() first and then the other private slots in declared order. A failed
// QVERIFY or QCOMPARE returns from the slot at once and skips what follows, so the tests that
// write user-dirs.dirs remove it again before they compare.
class TstQvFunc : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void standardFolders();
    void standardFoldersFromUserDirs();
    void pictureFolderMadeWhenMissing();

    void fileTests_data();
    void fileTests();
    void readableWritableDirectory();
    void directoryFiles();

    void removeFile();
    void removeFolderOnlyInsideOwnFolder();

    void displaysDirectory_data();
    void displaysDirectory();
    void libraryDirectory_data();
    void libraryDirectory();

    void menuItems();
    void menuItemsByPositionAndState();

    void adjustedFrame_data();
    void adjustedFrame();
    void visibleFrameForFrame_data();
    void visibleFrameForFrame();
    void placesRealWindows();

    void keyViewLoop();
    void deferredBlocks();

private:
    // Tests make, link and delete folders under this path, and one removes Pictures with all its
    // content. HOME therefore has to name a throwaway folder, not a real user's home.
    QString home() const { return QDir::homePath(); }
    // Deleted with its content when the test object goes. Each test that uses it takes its own
    // subfolder (ft, rw, list, rm, rmOutside), so leftovers of one cannot change the result of
    // another.
    QTemporaryDir mScratch;
};

void TstQvFunc::initTestCase()
{
    // A failure in this slot stops the whole run, so the tests below can count on the scratch
    // folder, the bundle path and an existing Desktop folder.
    QVERIFY(mScratch.isValid());
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    QVERIFY(QFileInfo(home() + QStringLiteral("/Desktop")).isDir());
}

void TstQvFunc::standardFolders()
{
    // The expected value is the canonical path, with links resolved. canonicalFilePath() gives an
    // empty string for a missing folder, so Desktop and Documents have to exist for this to
    // compare real paths.
    QCOMPARE(QV_Func::defaultDesktopPath(), QFileInfo(home() + QStringLiteral("/Desktop")).canonicalFilePath());
    QCOMPARE(QV_Func::defaultDocumentFolder(), QFileInfo(home() + QStringLiteral("/Documents")).canonicalFilePath());
    // Unlike the two above, the picture folder is expected as the plain joined path, without
    // resolving links.
    QCOMPARE(QV_Func::defaultPictureFolder(), home() + QStringLiteral("/Pictures"));
}

void TstQvFunc::standardFoldersFromUserDirs()
{
    // XDG_CONFIG_HOME has to be set: unset, it reads as an empty string and the file would be
    // aimed at /user-dirs.dirs in the root folder.
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/Bureau")));
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/Schriften")));
    // The Desktop entry is reached through a link, which the answer resolves.
    QVERIFY(QFile::link(home() + QStringLiteral("/Bureau"), home() + QStringLiteral("/BureauLink")));
    // $HOME is written literally, so the code that reads the file has to expand it:
    // "$HOME/Schriften" must come back as the Schriften folder in the home.
    QVERIFY(fakebundle::writeFile(dirs, "XDG_DESKTOP_DIR=\"$HOME/BureauLink\"\n"
                                        "XDG_DOCUMENTS_DIR=\"$HOME/Schriften\"\n"));
    // Both answers are taken while the file exists, and the file is removed before the first
    // comparison. A failing comparison would otherwise leave it behind and redirect the folders
    // for later tests.
    const QString desktop = QV_Func::defaultDesktopPath();
    const QString documents = QV_Func::defaultDocumentFolder();
    QFile::remove(dirs);
    QCOMPARE(desktop, QFileInfo(home() + QStringLiteral("/Bureau")).canonicalFilePath());
    QCOMPARE(documents, QFileInfo(home() + QStringLiteral("/Schriften")).canonicalFilePath());
}

void TstQvFunc::pictureFolderMadeWhenMissing()
{
    const QString pictures = home() + QStringLiteral("/Pictures");
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    // With Pictures gone and Bilder not made by this test, a folder found at the end was made by
    // defaultPictureFolder() itself.
    QVERIFY(QDir(pictures).removeRecursively());
    QVERIFY(fakebundle::writeFile(dirs, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"));
    const QString found = QV_Func::defaultPictureFolder();
    QFile::remove(dirs);
    // Pictures is put back before the comparisons, so it returns even if one of them fails.
    QDir().mkpath(pictures);
    QCOMPARE(found, home() + QStringLiteral("/Bilder"));
    QVERIFY(QFileInfo(found).isDir());
}

void TstQvFunc::fileTests_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isDirectory");
    QTest::addColumn<bool>("exists");
    const QString base = mScratch.path() + QStringLiteral("/ft");
    QDir().mkpath(base + QStringLiteral("/folder"));
    fakebundle::writeFile(base + QStringLiteral("/file"), "x");
    QFile::link(base + QStringLiteral("/folder"), base + QStringLiteral("/folderLink"));
    // The name "gone" is never created, which leaves this link dangling.
    QFile::link(base + QStringLiteral("/gone"), base + QStringLiteral("/danglingLink"));
    QTest::newRow("empty path") << QString() << false << false;
    QTest::newRow("folder") << base + QStringLiteral("/folder") << true << true;
    QTest::newRow("plain file") << base + QStringLiteral("/file") << false << true;
    // Both tests look at what a link points to, not at the link: a link to a folder counts as a
    // folder, while a dangling link counts as missing although the link itself is on disk.
    QTest::newRow("link to folder is followed") << base + QStringLiteral("/folderLink") << true << true;
    QTest::newRow("dangling link") << base + QStringLiteral("/danglingLink") << false << false;
    QTest::newRow("missing") << base + QStringLiteral("/missing") << false << false;
}

void TstQvFunc::fileTests()
{
    // The names and types have to match the columns added in fileTests_data(), because QFETCH
    // looks a value up by name and stops the test on a type mismatch.
    QFETCH(QString, path);
    QFETCH(bool, isDirectory);
    QFETCH(bool, exists);
    QCOMPARE(QV_Func::isDirectory(path), isDirectory);
    QCOMPARE(QV_Func::isExistsFile(path), exists);
}

void TstQvFunc::readableWritableDirectory()
{
    const QString base = mScratch.path() + QStringLiteral("/rw");
    QVERIFY(QDir().mkpath(base + QStringLiteral("/open")));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/readOnly")));
    // 0500 leaves the owner read and search but takes write away, so this folder differs from
    // "open" in just the right that must turn the answer to false.
    QVERIFY(::chmod(QFile::encodeName(base + QStringLiteral("/readOnly")).constData(), 0500) == 0);
    QVERIFY(QV_Func::isReadableWritableDirectory(base + QStringLiteral("/open")));
    // The owner bits are tested as well as access, so this holds for root too.
    QVERIFY(!QV_Func::isReadableWritableDirectory(base + QStringLiteral("/readOnly")));
    QVERIFY(!QV_Func::isReadableWritableDirectory(base + QStringLiteral("/missing")));
    ::chmod(QFile::encodeName(base + QStringLiteral("/readOnly")).constData(), 0700);
}

void TstQvFunc::directoryFiles()
{
    const QString base = mScratch.path() + QStringLiteral("/list");
    QVERIFY(QDir().mkpath(base + QStringLiteral("/sub")));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/empty")));
    QVERIFY(fakebundle::writeFile(base + QStringLiteral("/a.tif"), "a"));
    QVERIFY(fakebundle::writeFile(base + QStringLiteral("/tmpImg_1"), "b"));

    // The result is optional: a list, possibly empty, for a folder that can be read, and no value
    // when the path is a plain file or missing. Callers can so tell "nothing in it" from "could
    // not look".
    auto names = QV_Func::directoryFilesAtPath(base);
    QVERIFY(names.has_value());
    // Sorted first because the order of the names is not part of what is tested. The subfolders
    // sub and empty must not appear, and the names come without their path.
    names->sort();
    QCOMPARE(*names, QStringList({QStringLiteral("a.tif"), QStringLiteral("tmpImg_1")}));

    const auto empty = QV_Func::directoryFilesAtPath(base + QStringLiteral("/empty"));
    QVERIFY(empty.has_value());
    QVERIFY(empty->isEmpty());
    QVERIFY(!QV_Func::directoryFilesAtPath(base + QStringLiteral("/a.tif")).has_value());
    QVERIFY(!QV_Func::directoryFilesAtPath(base + QStringLiteral("/missing")).has_value());
}

void TstQvFunc::removeFile()
{
    const QString base = mScratch.path() + QStringLiteral("/rm");
    QVERIFY(QDir().mkpath(base + QStringLiteral("/target")));
    QVERIFY(fakebundle::writeFile(base + QStringLiteral("/target/keep"), "k"));
    QVERIFY(fakebundle::writeFile(base + QStringLiteral("/page"), "p"));
    QVERIFY(QFile::link(base + QStringLiteral("/target"), base + QStringLiteral("/link")));

    // Removing nothing counts as failure: an empty path and a missing file both give false.
    QVERIFY(!QV_Func::isRemoveFile(QString()));
    QVERIFY(!QV_Func::isRemoveFile(base + QStringLiteral("/missing")));
    QVERIFY(QV_Func::isRemoveFile(base + QStringLiteral("/page")));
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("/page")));
    // A link goes as a link: what it points at stays.
    QVERIFY(QV_Func::isRemoveFile(base + QStringLiteral("/link")));
    // isSymLink() looks at the link itself, whereas exists() would follow it and also read false
    // for a link whose target had been deleted.
    QVERIFY(!QFileInfo(base + QStringLiteral("/link")).isSymLink());
    QVERIFY(QFileInfo::exists(base + QStringLiteral("/target/keep")));
}

void TstQvFunc::removeFolderOnlyInsideOwnFolder()
{
    // A folder outside the application's own temporary folder is refused and its content must
    // survive, although removeFile() above shows that a single file in the scratch folder may be
    // deleted.
    const QString outside = mScratch.path() + QStringLiteral("/rmOutside");
    QVERIFY(fakebundle::writeFile(outside + QStringLiteral("/f"), "f"));
    QVERIFY(!QV_Func::isRemoveFile(outside));
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/f")));

    const QString own = VynUtilsMethod::userTmpFolderPath();
    QVERIFY(!own.isEmpty());
    QVERIFY(!QV_Func::isRemoveFile(own));  // the folder itself is not inside itself

    const QString tree = own + QStringLiteral("/work");
    // Writing the deepest file creates work, a and b on the way, so the removal has to descend
    // through several levels. The folder a also has to exist before the link can be placed in it.
    QVERIFY(fakebundle::writeFile(tree + QStringLiteral("/a/b/c"), "c"));
    // A link inside the tree to an outside folder: the link goes, the outside folder stays.
    QVERIFY(QFile::link(outside, tree + QStringLiteral("/a/out")));
    QVERIFY(QV_Func::isRemoveFile(tree));
    QVERIFY(!QFileInfo::exists(tree));
    // Shows that the recursive removal took the link as an entry and did not walk through it into
    // the outside folder.
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/f")));

    // A path that reaches out of the folder through "..".
    QVERIFY(!QV_Func::isRemoveFile(own + QStringLiteral("/../") + QFileInfo(outside).fileName()));
}

void TstQvFunc::displaysDirectory_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    const QString h = home();
    // The folders are really made, so a refused row such as the one inside ~/.local is refused for
    // where it lies and not because it is missing.
    QDir().mkpath(h + QStringLiteral("/.local/share/inside"));
    QDir().mkpath(h + QStringLiteral("/.hidden/deeper"));
    QDir().mkpath(h + QStringLiteral("/Library"));
    QDir().mkpath(h + QStringLiteral("/Documents/Scans"));
    QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/app"));
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/inTmp"));
    QFile::link(QStringLiteral("/etc"), h + QStringLiteral("/etcLink"));
    QFile::link(QDir::tempPath(), h + QStringLiteral("/tmpLink"));
    // /tmp gets its own link because QDir::tempPath() follows TMPDIR and may name a different
    // folder.
    QFile::link(QStringLiteral("/tmp"), h + QStringLiteral("/slashTmpLink"));
    fakebundle::writeFile(h + QStringLiteral("/plain.txt"), "x");

    QTest::newRow("Desktop") << h + QStringLiteral("/Desktop") << true;
    QTest::newRow("folder in Documents") << h + QStringLiteral("/Documents/Scans") << true;
    QTest::newRow("folder named Library is ordinary here") << h + QStringLiteral("/Library") << true;
    // Folders inside the temporary folder are accepted, while the temporary folder itself is
    // refused further down, however it is spelt.
    QTest::newRow("folder inside the temporary folder") << QDir::tempPath() + QStringLiteral("/inTmp") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("missing") << h + QStringLiteral("/missing") << false;
    QTest::newRow("plain file") << h + QStringLiteral("/plain.txt") << false;
    QTest::newRow("/usr") << QStringLiteral("/usr") << false;
    QTest::newRow("inside /usr") << QStringLiteral("/usr/share") << false;
    QTest::newRow("/etc") << QStringLiteral("/etc") << false;
    QTest::newRow("/proc") << QStringLiteral("/proc") << false;
    QTest::newRow("/sys") << QStringLiteral("/sys") << false;
    QTest::newRow("/dev") << QStringLiteral("/dev") << false;
    // The path lies in the home but leads to /etc, so the decision has to rest on the resolved
    // target.
    QTest::newRow("link into /etc") << h + QStringLiteral("/etcLink") << false;
    QTest::newRow("inside ~/.local") << h + QStringLiteral("/.local/share/inside") << false;
    // One hidden folder anywhere above is enough: "deeper" has an ordinary name but its parent
    // starts with a dot.
    QTest::newRow("inside a hidden folder") << h + QStringLiteral("/.hidden/deeper") << false;
    QTest::newRow("user settings folder") << qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/app") << false;
    QTest::newRow("the temporary folder itself") << QDir::tempPath() << false;
    // inTmp/.. leads back to the temporary folder, so comparing the unresolved text of the two
    // paths would wrongly accept it.
    QTest::newRow("the temporary folder, spelt otherwise") << QDir::tempPath() + QStringLiteral("/inTmp/..") << false;
    QTest::newRow("a link to the temporary folder") << h + QStringLiteral("/tmpLink") << false;
    QTest::newRow("a link to /tmp") << h + QStringLiteral("/slashTmpLink") << false;
}

void TstQvFunc::displaysDirectory()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    QCOMPARE(QV_Func::isDisplaysDirectory(path), accepted);
}

void TstQvFunc::libraryDirectory_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("system");
    // Every system folder lies below the root, yet the root itself does not count as one.
    QTest::newRow("root") << QStringLiteral("/") << false;
    QTest::newRow("empty") << QString() << false;
    // The answer comes from the path alone, so nothing has to exist on disk for this row.
    QTest::newRow("/var/lib/x, need not exist") << QStringLiteral("/var/lib/x") << true;
    QTest::newRow("/usr/local/share") << QStringLiteral("/usr/local/share") << true;
    // A match has to end at a folder boundary. A bare text prefix test would take /usrlocal for
    // something inside /usr.
    QTest::newRow("/usrlocal is not /usr") << QStringLiteral("/usrlocal") << false;
    QTest::newRow("home") << QDir::homePath() << false;
    QTest::newRow("inside the user's cache folder")
        << qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/thumbnails") << true;
    // The tilde has to be read as the home folder, which makes this ~/Desktop in the home, an
    // ordinary place.
    QTest::newRow("tilde is the home folder") << QStringLiteral("~/Desktop") << false;
}

void TstQvFunc::libraryDirectory()
{
    QFETCH(QString, path);
    QFETCH(bool, system);
    QCOMPARE(QV_Func::isLibraryDirectory(path), system);
}

void TstQvFunc::menuItems()
{
    QPushButton popUp;
    // The button is made the parent because QPushButton::setMenu() does not take ownership of the
    // menu.
    auto* menu = new QMenu(&popUp);
    popUp.setMenu(menu);

    // The call gets the button and finds the menu through it. An empty title still makes an item,
    // and the tag 7 is what later calls use to find it.
    QAction* a = QV_Func::addMenuItem(&popUp, QString(), 7);
    QVERIFY(a);
    QCOMPARE(a->text(), QString());
    QCOMPARE(VynUtilsMethod::viewTag(a), 7);
    QV_Func::addMenuItem(menu, QStringLiteral("Second"), 8, QIcon(), QStringLiteral("payload"));
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(1)->data().toString(), QStringLiteral("payload"));

    // Only what is given changes.
    QV_Func::changeMenuItem(&popUp, QStringLiteral("First"), 7);
    QCOMPARE(a->text(), QStringLiteral("First"));
    // An empty title and a null icon mean "leave as is", so item 8 keeps the text "Second" and
    // only its payload changes, from "payload" to 42.
    QV_Func::changeMenuItem(&popUp, QString(), 8, QIcon(), 42);
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Second"));
    QCOMPARE(menu->actions().at(1)->data().toInt(), 42);
    // No item has the tag 99, so the call must change nothing.
    QV_Func::changeMenuItem(&popUp, QStringLiteral("Nobody"), 99);
    QCOMPARE(a->text(), QStringLiteral("First"));

    // No control, or a control without a menu: nothing.
    QPushButton plain;
    QVERIFY(!QV_Func::addMenuItem(&plain, QStringLiteral("x"), 1));
    QVERIFY(!QV_Func::addMenuItem(nullptr, QStringLiteral("x"), 1));

    // A control that keeps its menu in a "menu" property.
    QObject custom;
    QMenu own;
    // The menu is stored as a QObject pointer, so the lookup has to cast it back to QMenu before
    // an item can be added.
    custom.setProperty("menu", QVariant::fromValue<QObject*>(&own));
    QVERIFY(QV_Func::addMenuItem(&custom, QStringLiteral("x"), 3));
    QCOMPARE(own.actions().size(), 1);
}

void TstQvFunc::menuItemsByPositionAndState()
{
    QMenu menu;
    // Tags 10 to 12 sit at positions 0 to 2. The two ranges do not overlap, so mixing up tag and
    // position cannot hit the right item by chance.
    for (int tag = 10; tag <= 12; ++tag)
        QV_Func::addMenuItem(&menu, QString::number(tag), tag);
    QV_Func::changeMenuItem(&menu, QStringLiteral("middle"), QV_Func::Index{1});
    QCOMPARE(menu.actions().at(1)->text(), QStringLiteral("middle"));

    // A plain number here is a tag and Index is a position: 12 disables the third item and
    // Index{0} the first, leaving the middle one enabled.
    QV_Func::setEnabledItem(false, 12, &menu);
    QV_Func::setEnabledItem(false, QV_Func::Index{0}, &menu);
    QVERIFY(!menu.actions().at(0)->isEnabled());
    QVERIFY(menu.actions().at(1)->isEnabled());
    QVERIFY(!menu.actions().at(2)->isEnabled());

    // Of the tags 10 to 12 only 11 ends up checked. isChecked() reads false on an item that is not
    // checkable, so item 11 must be checkable by then as well.
    QV_Func::menu(&menu, 11, 10, 12);
    QVERIFY(!menu.actions().at(0)->isChecked());
    QVERIFY(menu.actions().at(1)->isChecked());
    QVERIFY(!menu.actions().at(2)->isChecked());

    // The counters live outside the inner block because the lambdas hold references to them and
    // the last trigger comes after target has been destroyed.
    int first = 0, second = 0;
    {
        QObject target;
        // Here the plain 1 is a position, not a tag: the item triggered below is the one at index
        // 1, whose tag is 11.
        QV_Func::setAction([&](QAction*) { ++first; }, &target, 1, &menu);
        QV_Func::setAction([&](QAction*) { ++second; }, &target, 1, &menu);  // replaces the first
        menu.actions().at(1)->trigger();
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
    }
    // No event loop runs in this test, so deletions put off with deleteLater() are carried out
    // here by hand before the item is triggered again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    menu.actions().at(1)->trigger();  // the target is gone, so is the binding
    QCOMPARE(second, 1);
}

// Rectangles are given in Qt's y-down coordinates and converted as the widget path does.
void TstQvFunc::adjustedFrame_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("parent");  // null: none
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<uint>("alignment");
    QTest::addColumn<QRect>("expected");

    // The alignment column holds raw numbers: 4 + 8 puts the frame at the bottom right, 1 + 2 at
    // the top left, 0xFF00 centres it, and 0 only keeps it on the screen.
    const QRect screen(0, 0, 800, 600);
    // x is 800 - 300 - 3 = 497 and y is 600 - 200 - 3 = 397. The size stays, even though the frame
    // may be resized, because it fits.
    QTest::newRow("bottom right corner, 3 px in")
        << QRect(100, 100, 300, 200) << screen << QRect() << true << QSize() << uint(4 + 8)
        << QRect(497, 397, 300, 200);
    // The panel takes the top 32 px, but the bottom edge is still at 32 + 568 = 600, so the result
    // equals the row above. At the top left the panel does count: y becomes 32 + 3 = 35.
    QTest::newRow("bottom right on a screen with a panel")
        << QRect(100, 100, 300, 200) << QRect(0, 32, 800, 568) << QRect() << false << QSize() << uint(4 + 8)
        << QRect(497, 397, 300, 200);
    QTest::newRow("top left, 3 px in") << QRect(100, 100, 300, 200) << QRect(0, 32, 800, 568) << QRect() << false
                                       << QSize() << uint(1 + 2) << QRect(3, 35, 300, 200);
    QTest::newRow("centred on the screen")
        << QRect(0, 0, 200, 100) << screen << QRect() << false << QSize() << uint(0xFF00) << QRect(300, 250, 200, 100);
    // The parent's centre is x = 50 + 100 = 150, so a 400 px wide frame would start at -50 and is
    // pushed to 0. Vertically it fits: 100 + 75 - 50 = 125.
    QTest::newRow("wider than parent, centred, pushed back inside")
        << QRect(0, 0, 400, 100) << screen << QRect(50, 100, 200, 150) << false << QSize() << uint(0xFF00)
        << QRect(0, 125, 400, 100);
    QTest::newRow("centred on the parent")
        << QRect(0, 0, 100, 50) << screen << QRect(200, 100, 300, 200) << false << QSize() << uint(0xFF00)
        << QRect(300, 175, 100, 50);
    // The right edge would be at 1000 and the bottom at 700, so the frame moves to 800 - 300 = 500
    // and 600 - 200 = 400.
    QTest::newRow("kept inside: off the right and bottom")
        << QRect(700, 500, 300, 200) << screen << QRect() << false << QSize() << uint(0) << QRect(500, 400, 300, 200);
    QTest::newRow("kept inside: off the left and top")
        << QRect(-50, -40, 300, 200) << screen << QRect() << false << QSize() << uint(0) << QRect(0, 0, 300, 200);
    // 700 px cannot fit into 600, and the height may not change. The frame starts at y = 0 and
    // runs off the bottom, which keeps the title bar side in reach.
    QTest::newRow("too tall, fixed size: the top edge stays on screen")
        << QRect(10, 50, 300, 700) << screen << QRect() << false << QSize() << uint(0) << QRect(10, 0, 300, 700);
    QTest::newRow("too large, resizable: shrinks to the screen")
        << QRect(10, 50, 1000, 700) << screen << QRect() << true << QSize(100, 100) << uint(0)
        << QRect(0, 0, 800, 600);
    // Wider than the screen even at its minimum: the right edge is kept last.
    QTest::newRow("too large, resizable, minimum wins")
        << QRect(10, 50, 1000, 700) << screen << QRect() << true << QSize(900, 100) << uint(0)
        << QRect(-100, 0, 900, 600);
}

void TstQvFunc::adjustedFrame()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, screen);
    QFETCH(QRect, parent);
    QFETCH(bool, resizable);
    QFETCH(QSize, minimum);
    QFETCH(uint, alignment);
    QFETCH(QRect, expected);
    // Without a parent the frame is aligned to the screen itself, so the screen is passed twice.
    const QRect bounds = parent.isNull() ? screen : parent;
    // adjustedFrame() works with y pointing up. The same flippedRect() converts the input and the
    // result, so it has to undo itself when applied twice.
    const QRectF out = QV_Func::flippedRect(QV_Func::adjustedFrame(
        QV_Func::flippedRect(QRectF(frame)), QV_Func::flippedRect(QRectF(screen)), QV_Func::flippedRect(QRectF(bounds)),
        resizable, QSizeF(minimum), alignment));
    QCOMPARE(out.toRect(), expected);
}

void TstQvFunc::visibleFrameForFrame_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<int>("screenIndex");
    QTest::newRow("on the first") << QRect(10, 10, 100, 100) << 0;
    // The frame spans x 750 to 1050: 50 px lie on the first screen and 250 px on the second, so
    // the larger share decides.
    QTest::newRow("mostly on the second") << QRect(750, 10, 300, 100) << 1;
    QTest::newRow("far right of both: nearest is the second") << QRect(5000, 100, 300, 200) << 1;
    QTest::newRow("far left: nearest is the first") << QRect(-5000, 100, 300, 200) << 0;
    // The gap to the first screen is 100 px downwards, while the second begins 500 px to the right
    // of the frame, so the first is nearer.
    QTest::newRow("just below the first") << QRect(0, 700, 300, 200) << 0;
}

void TstQvFunc::visibleFrameForFrame()
{
    QFETCH(QRect, frame);
    QFETCH(int, screenIndex);
    // The lists run in parallel: the screen is chosen by its full area, and the answer is the
    // entry of available at the same index.
    const QList<QRect> screens = {QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768)};
    const QList<QRect> available = {QRect(0, 30, 800, 570), QRect(800, 0, 1024, 740)};
    QCOMPARE(QV_Func::visibleFrameForFrame(frame, screens, available), available[screenIndex]);
    // With no screens at all the answer is a null rectangle.
    QVERIFY(QV_Func::visibleFrameForFrame(frame, {}, {}).isNull());

    // A saved frame on no screen ends inside the nearest screen's visible area.
    const QRect chosen = QV_Func::visibleFrameForFrame(frame, screens, available);
    // For the frame at x = 5000 the second screen is chosen and the frame moves to x = 800 + 1024
    // - 300 = 1524, its y of 100 unchanged. The frame below the first screen moves up to y = 600 -
    // 200 = 400.
    const QRectF placed = QV_Func::flippedRect(
        QV_Func::adjustedFrame(QV_Func::flippedRect(QRectF(frame)), QV_Func::flippedRect(QRectF(chosen)),
                               QV_Func::flippedRect(QRectF(chosen)), false, QSizeF(), 0));
    QVERIFY(QRectF(chosen).contains(placed));
}

void TstQvFunc::placesRealWindows()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QRect avail = screen->availableGeometry();

    QWidget progress;
    progress.resize(300, 200);
    QV_Func::windowPositionAdjustment(&progress, nullptr, QV_Func::AlignRight | QV_Func::AlignBottom);
    // QRect::right() is x + width - 1 on both sides, so the off-by-one cancels out and the margin
    // is exactly 3 px. The same holds for bottom().
    QCOMPARE(progress.frameGeometry().right(), avail.right() - 3);
    QCOMPARE(progress.frameGeometry().bottom(), avail.bottom() - 3);

    // A saved frame far off every screen comes back onto one.
    QWidget lost;
    // No alignment is asked for, so any move comes from the rule that a window must stay on a
    // screen.
    lost.setGeometry(avail.right() + 5000, avail.bottom() + 5000, 300, 200);
    QV_Func::windowPositionAdjustment(&lost, nullptr, QV_Func::AlignNone);
    QVERIFY(avail.contains(lost.frameGeometry()));

    QWidget parent;
    parent.setGeometry(avail.x() + 50, avail.y() + 100, 200, 150);
    QWidget dialog;
    dialog.setFixedSize(100, 50);
    QV_Func::windowPositionAdjustment(&dialog, &parent, QV_Func::AlignCenter);
    QCOMPARE(dialog.frameGeometry().center(), parent.frameGeometry().center());

    QV_Func::windowPositionAdjustment(nullptr, &parent, QV_Func::AlignCenter);  // nothing happens
}

// The next widget that Tab reaches: widgets that take no focus are passed over.
static QWidget* nextFocusable(QWidget* w)
{
    // The focus chain is a ring, so reaching w again means a full turn without a match. The window
    // itself is also in the ring and is passed over, as a plain QWidget has no Tab focus.
    for (QWidget* n = w->nextInFocusChain(); n && n != w; n = n->nextInFocusChain()) {
        if (n->focusPolicy() & Qt::TabFocus)
            return n;
    }
    return nullptr;
}

void TstQvFunc::keyViewLoop()
{
    QWidget window;
    window.resize(400, 300);
    // Made in an order that differs from their places.
    auto* bottom = new QLineEdit(&window);
    bottom->setGeometry(10, 200, 100, 20);
    auto* topRight = new QLineEdit(&window);
    topRight->setGeometry(200, 10, 100, 20);
    auto* topLeft = new QLineEdit(&window);
    topLeft->setGeometry(10, 10, 100, 20);

    const QList<QWidget*> deep = QV_Func::deepSubviewsAtView(&window);
    // The view itself comes first, then its children from top to bottom and, in the same row, from
    // left to right, whatever order they were made in.
    QCOMPARE(deep, QList<QWidget*>({&window, topLeft, topRight, bottom}));

    QV_Func::setNextKeyViewsAtWindow(&window);
    QCOMPARE(nextFocusable(topLeft), topRight);
    QCOMPARE(nextFocusable(topRight), bottom);
    // The last field leads back to the first, so Tab never runs out of the window.
    QCOMPARE(nextFocusable(bottom), topLeft);

    // The first view inside replaceFrom moves to the place of the first inside replaceTo.
    QV_Func::setNextKeyViewsAtWindow(&window, {topLeft, topRight, bottom}, topLeft, bottom);
    // The given order topLeft, topRight, bottom becomes topRight, bottom, topLeft, and the ring
    // closes from topLeft back to topRight.
    QCOMPARE(nextFocusable(topRight), bottom);
    QCOMPARE(nextFocusable(bottom), topLeft);
    QCOMPARE(nextFocusable(topLeft), topRight);


    // Only the window is passed, and the effect is read on a field inside it.
    QV_Func::setEnabled(false, &window);
    QVERIFY(!bottom->isEnabled());
    QV_Func::setEnabled(true, &window);
    QVERIFY(bottom->isEnabled());
}

void TstQvFunc::deferredBlocks()
{
    int ran = 0;
    QV_Func::performBlock([&] { ++ran; }, 0.01);
    // The block must not run within the call. No event loop turns before this line, so the counter
    // is still 0, and QTRY_COMPARE then processes events until the block has run or its timeout is
    // reached.
    QCOMPARE(ran, 0);
    QTRY_COMPARE(ran, 1);
    QV_Func::dispatchBlock([&] { ++ran; });
    // Compared at once, without turning the event loop: dispatchBlock() called from this thread
    // has to run the block before it returns.
    QCOMPARE(ran, 2);
    // A null block has to be passed over. The check is simply that the call returns.
    QV_Func::dispatchBlock(nullptr);
}

// With Qt Widgets in the build this creates a QApplication, which the widget and menu tests need.
// The moc include after it supplies the code for Q_OBJECT, since the class is declared in a source
// file.
QTEST_MAIN(TstQvFunc)
#include "tst_qv_func.moc"
