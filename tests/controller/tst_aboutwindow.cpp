// The About window filled from the bundle's Info.plist, its licence button, the help page,
// the application's icon and desktop entry, and the agent's About request, which obeys the
// About item's rule.
#include "TestCntlr.h"

#include "AEEndpoint.h"
#include "AboutWindow.h"
#include "PropertyList.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

class AboutCntlr : public TestCntlr {
public:
    QStringList openedFolders;
    void openLinkPath(const QString& path) override { openedFolders << path; }
    using AppMainCntlr::handleVersionPanel;
};

// Catches what the controller hands to the desktop instead of starting a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

QImage solid(QColor c)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

QColor centreColour(const QLabel* label)
{
    const QImage img = label->pixmap().toImage();
    return img.isNull() ? QColor() : img.pixelColor(img.width() / 2, img.height() / 2);
}

}  // namespace

class TestAboutWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useTestBundle();
        // The application's own icon is the fallback of the About image.
        qApp->setWindowIcon(QIcon(QPixmap::fromImage(solid(Qt::blue))));
    }
    void init()
    {
        useTestBundle();
        UserDefaults::standard().removePersistentDomain();
    }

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
        QVariantMap withSuffix = all;
        withSuffix["CFBundleIconFile"] = "appicon.png";
        QTest::newRow("icon named with its suffix") << withSuffix << "Vynalis" << "Version 2.5.1"
                                                    << "Copyright 2026 Us" << QColor(Qt::red);
        QTest::newRow("nothing but the icon") << QVariantMap{{"CFBundleIconFile", "appicon"}} << "" << "" << ""
                                              << QColor(Qt::red);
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
        wrongKinds["CFBundleName"] = qint64(7);
        wrongKinds["CFBundleShortVersionString"] = true;
        QTest::newRow("values of the wrong kind") << wrongKinds << "" << "" << "Copyright 2026 Us" << QColor(Qt::red);
    }
    void fieldsComeFromTheInfoPlist()
    {
        QFETCH(QVariantMap, info);
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, notice);
        QFETCH(QColor, iconColour);
        QTemporaryDir dir;
        const QString contents = dir.path() + "/Vynalis.app/Contents";
        QDir().mkpath(contents + "/Resources/en.lproj");
        QVERIFY(plist::writeFile(contents + "/Info.plist", info));
        QVERIFY(solid(Qt::red).save(contents + "/Resources/appicon.png"));
        QFile strings(contents + "/Resources/en.lproj/Localizable.strings");
        QVERIFY(strings.open(QIODevice::WriteOnly));
        strings.write("\"About_Licence\" = \"Licences of the libraries\";\n");
        strings.close();
        Bundle::setMainBundlePath(dir.path() + "/Vynalis.app");

        AboutCntlr c;
        c.initAboutWindow();
        QWidget* about = c.aboutWindow();
        QVERIFY(about);
        const auto label = [about](int tag) { return qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(about, tag)); };
        QCOMPARE(centreColour(label(5000)), iconColour);
        QCOMPARE(label(5001)->text(), name);
        QCOMPARE(label(5002)->text(), version);
        QCOMPARE(label(5003)->text(), notice);
        QVERIFY(label(5001)->font().bold());
        QVERIFY(!label(5002)->font().bold());
        QVERIFY(label(5002)->font().pointSizeF() < label(5001)->font().pointSizeF()
                || label(5002)->font().pixelSize() < label(5001)->font().pixelSize());
        for (int tag : {5001, 5002, 5003})
            QCOMPARE(label(tag)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        auto* licence = qobject_cast<QPushButton*>(VynUtilsMethod::itemInViewFromTag(about, 5004));
        QVERIFY(licence);
        QCOMPARE(licence->text(), QStringLiteral("Licences of the libraries"));

        // The button opens the bundle's licence folder.
        licence->click();
        QCOMPARE(c.openedFolders, QStringList{Bundle::main().resourcePath() + "/LicenseFiles"});
    }

    void aWindowWithoutSomeItemsIsFilledWhereItCan()
    {
        AboutCntlr c;
        c.initAboutWindow();
        QWidget* about = c.aboutWindow();
        delete VynUtilsMethod::itemInViewFromTag(about, 5002);
        delete VynUtilsMethod::itemInViewFromTag(about, 5000);
        c.initAboutWindow();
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
        QCOMPARE(icon.availableSizes().size(), 2);
        QVERIFY(QFileInfo(Bundle::main().resourcePath() + "/LicenseFiles/README.txt").isFile());

        const QString book = Bundle::main().objectForInfoDictionaryKey("CFBundleHelpBookName").toString();
        QFile help(Bundle::main().resourcePath() + "/" + book + "/index.html");
        QVERIFY(help.open(QIODevice::ReadOnly));
        QVERIFY(help.readAll().contains("id=\"001\""));

        QTemporaryDir prefix;
        QProcess install;
        install.start("cmake", {"--install", VYN_TEST_BINARY_DIR, "--prefix", prefix.path()});
        QVERIFY(install.waitForFinished(120000));
        QCOMPARE(install.exitCode(), 0);
        QFile entry(prefix.path() + "/share/applications/org.vynalis.Vynalis.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nIcon=org.vynalis.Vynalis\n"));
        QVERIFY(QFileInfo(prefix.path() + "/share/icons/hicolor/128x128/apps/org.vynalis.Vynalis.png").isFile());
        QVERIFY(QFileInfo(prefix.path() + "/share/icons/hicolor/256x256/apps/org.vynalis.Vynalis.png").isFile());
        // The entry starts the installed program, which finds its bundle beside itself.
        // Quoted, so that a prefix with spaces stays one argument.
        QString exec = text.section("\nExec=", 1).section('\n', 0, 0);
        QVERIFY(exec.startsWith('"') && exec.endsWith('"'));
        exec = exec.mid(1, exec.size() - 2);
        QVERIFY(exec.startsWith(QDir(prefix.path()).absolutePath() + "/"));
        QVERIFY(QFileInfo(exec).isExecutable());
        QVERIFY(QFileInfo(QFileInfo(exec).absolutePath() + "/../Info.plist").isFile());
        QVERIFY(QFileInfo(QFileInfo(exec).absolutePath() + "/../Resources/LicenseFiles/README.txt").isFile());
    }

    void helpOpensOurPageAtItsAnchor()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        AboutCntlr c;
        c.init();
        c.setIsAutoCloseApp(true);
        c.showVynHelp(nullptr);
        QDesktopServices::unsetUrlHandler("file");
        QVERIFY(!c.isAutoCloseApp());
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls[0].fragment(), QStringLiteral("001"));
        QVERIFY(QFileInfo(catcher.urls[0].toLocalFile()).isFile());
        QVERIFY(catcher.urls[0].toLocalFile().startsWith(Bundle::main().resourcePath() + "/"));
    }

    void licenceFolderLeavesAutoQuitAlone()
    {
        AboutCntlr c;
        c.init();
        c.setIsAutoCloseApp(true);
        c.openLicenceFolder(nullptr);
        QVERIFY(c.isAutoCloseApp());
        QCOMPARE(c.openedFolders, QStringList{Bundle::main().resourcePath() + "/LicenseFiles"});
    }

    // The agent's About request shows the real window, but not where the About item is off.
    void agentAboutRequestObeysTheMenuRule_data()
    {
        QTest::addColumn<int>("parm");
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<bool>("shown");
        QTest::newRow("nothing open") << 1 << "" << true;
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
        c.setIsAutoCloseApp(true);
        QDialog dialog;
        if (blocker == "modal") {
            dialog.setWindowModality(Qt::ApplicationModal);
            dialog.show();
            QTRY_VERIFY(QApplication::activeModalWidget());
        } else if (blocker == "plugin") {
            c.setIsShowedPluginWin(true);
        }
        ae::AppleEvent event(ae::fourCC("mqZK"), ae::fourCC("verI"));
        event.setInt32(ae::fourCC("Parm"), parm);
        ae::AppleEvent reply;
        c.handleVersionPanel(event, reply);
        QCOMPARE(c.aboutWindow()->isVisible(), shown);
        QCOMPARE(c.isAutoCloseApp(), !shown);
        if (shown) {
            // Centred on the screen when it opens.
            const QPoint centre = c.aboutWindow()->frameGeometry().center();
            const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
            // Within the rounding of the two centres.
            QVERIFY((centre - screenCentre).manhattanLength() <= 4);
        }
    }
};

QTEST_MAIN(TestAboutWindow)
#include "tst_aboutwindow.moc"
