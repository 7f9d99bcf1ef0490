// The save-folder chooser of the setting popover, run as the program runs it: the folder
// the user clicked or typed is the one stored, the folder on show when nothing is chosen,
// and a folder the list does not offer is refused with a message.
#include "TestCntlr.h"

#include "../FolderDialogDriver.h"
#include "FileSavePopUpButton.h"
#include "QvApplicationDelegate.h"
#include "QvPopUpButton.h"
#include "QvPopoverWindow.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using folderdialog::Act;

namespace {

class ChooserCntlr : public TestCntlr {
public:
    ChooserCntlr()
    {
        loadMainNib();
        setUpMainWindowAtLoad();
        setAppModel(std::make_shared<AppModel>());
        QvApplicationDelegate::setShared(this);
    }
    ~ChooserCntlr() override { QvApplicationDelegate::setShared(nullptr); }
    void closePrefsPanel() override {}
    void reloadPanelBrowsers() override {}
    QWidget* control(int tag) { return settingControl(tag); }
};

}  // namespace

class TestSaveFolderChooser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useTestBundle(); }

    void storesTheFolderChosen_data()
    {
        QTest::addColumn<int>("act");
        QTest::addColumn<QString>("text");      // a name under the start folder, or a path under the test folder
        QTest::addColumn<QString>("expected");  // under the test folder
        QTest::addColumn<bool>("isRefused");
        QTest::newRow("a folder clicked") << int(Act::ClickFolder) << "Chosen" << "/Start/Chosen" << false;
        QTest::newRow("a path typed") << int(Act::TypePath) << "/Elsewhere/Deep" << "/Elsewhere/Deep" << false;
        QTest::newRow("nothing chosen") << int(Act::Nothing) << "" << "/Start" << false;
        QTest::newRow("a hidden folder typed") << int(Act::TypePath) << "/.hidden" << "/Start" << true;
    }

    void storesTheFolderChosen()
    {
        QFETCH(int, act);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, isRefused);
        QTemporaryDir dir;
        for (const char* folder : {"/Start/Chosen", "/Start/Other", "/Elsewhere/Deep", "/.hidden"})
            QVERIFY(QDir().mkpath(dir.path() + QLatin1String(folder)));
        const QString start = dir.path() + QStringLiteral("/Start");

        ChooserCntlr c;
        auto output = std::make_shared<OutputModel>();
        output->setSaveType(OutputModel::FileSave_Custom);
        output->setFileSavePath(start);
        c.appModel()->setOutputModel_List({output});
        c.openSettingWindow({1, 0});
        QVERIFY(c.settingWindow() && c.settingWindow()->isVisible());

        folderdialog::Driver user;
        user.act = Act(act);
        user.text = user.act == Act::TypePath ? dir.path() + text : text;
        user.arm();
        auto* popUp = qobject_cast<QvPopUpButton*>(c.control(2213));
        QVERIFY(popUp);
        QVERIFY(popUp->selectItemWithTag(FileSavePopUpButton::kChooseFolderTag));
        c.actionFromSettingWindow(popUp);

        QVERIFY(user.wasShown);
        QCOMPARE(user.startFolder, start);
        QVERIFY2(user.message.isEmpty() == !isRefused, qPrintable(user.message));
        QCOMPARE(output->fileSavePath(), dir.path() + expected);
        QCOMPARE(output->saveType(), OutputModel::FileSave_Custom);
        QCOMPARE(popUp->currentText(), dir.path() + expected);
        QCOMPARE(user.message.isEmpty(), !isRefused);
        QCOMPARE(c.alerts.size(), 0);
        QVERIFY(c.settingWindow()->isValidClose());
    }
};

QTEST_MAIN(TestSaveFolderChooser)
#include "tst_savefolderchooser.moc"
