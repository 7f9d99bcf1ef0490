/*
 * Checks how the scan screen and the progress window follow the app state. A test puts a state
 * number and usually a job into a fake context, calls updateUIByAppState() and compares texts,
 * buttons, modal state and the calls the context recorded. The main table starts from known texts,
 * so kept values show as clearly as changed ones; the smaller tests cover output errors, the
 * separate delivery step, Scan More and a context without a job. In the rows, 100 to 104 belong to
 * the scan and 200 to 205 to the output, and 204 and 205 end with 104 stored.
 */
#include "ViewsFixture.h"

#include "LocalizedFormat.h"
#include "MainWindowViews.h"
#include "ProcessWindow.h"
#include "QvButton.h"
#include "QvStaticTextField.h"
#include "QvWindow.h"
#include "WindowUpdate.h"
#include "VynUtilsMethod.h"

#include <QElapsedTimer>
#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

#include <memory>

using namespace viewsfixture;

namespace {

// kPanel and kKeep are marks for the data rows, not texts to display; the test replaces them with
// real texts before it sets or compares anything.
const QString kPanel = QStringLiteral("<panel message>");
const QString kKeep = QStringLiteral("<as before>");
const QString kStateBefore = QStringLiteral("state before");
// Any info text other than the panel message. It tells clearing just that message apart from
// clearing whatever is there.
const QString kOtherInfo = QStringLiteral("The scan was cancelled.");

// Looked up at each call and not kept in a constant, because the bundle is chosen in
// initTestCase(), after the static strings above are built.
QString panelMessage()
{
    return VynLocalizedString(QStringLiteral("ScanInfo_DiplayScanPanel"));
}

}  // namespace

class tst_WindowUpdate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statesOfTheScanAndOutput_data();
    void statesOfTheScanAndOutput();
    void outputErrorResetsAndStores104_data();
    void outputErrorResetsAndStores104();
    void deliveryTextsComeWithTheDeliveryStep_data();
    void deliveryTextsComeWithTheDeliveryStep();
    void outputStartDisablesCancelUntilTheNextScan();
    void scanMoreIsOffWhilePagesCome_data();
    void scanMoreIsOffWhilePagesCome();
    void missingControlsAndNoJobAreNoOps();

private:
    void setUpJob(bool manualFeed, bool continueScan, bool imageProcess);
    QLabel* stateText() { return mProc->stateTextField(); }
    QLabel* infoText() { return mProc->infoTextField(); }
    QAbstractButton* cancelButton() { return mProc->cancelButton(); }
    // Found anew at each call, since init() rebuilds the views for every test and a kept pointer
    // would go stale.
    QWidget* scanMore() { return VynUtilsMethod::itemInViewFromTag(mViews->scanContentView(), 4040); }
    QWidget* outputSetting() { return VynUtilsMethod::itemInViewFromTag(mViews->scanContentView(), 4039); }

    // Declared first so that it is destroyed last, after the views and the progress window that
    // were given a pointer to it.
    std::unique_ptr<QvWindow> mMain;
    std::unique_ptr<MainWindowViews> mViews;
    std::unique_ptr<ProcessWindow> mProc;
    FakeUIStateContext mContext;
};

void tst_WindowUpdate::initTestCase()
{
    useBuiltBundle();
}

void tst_WindowUpdate::init()
{
    mMain = std::make_unique<QvWindow>();
    mMain->resize(800, 600);
    mViews = std::make_unique<MainWindowViews>();
    mViews->build();
    // The scan screen is in place before the window is shown, so every test starts from it.
    mViews->transitionViewToScanning(mMain.get());
    mMain->show();
    mProc = std::make_unique<ProcessWindow>();
    mProc->setMainWindow(mMain.get());
    // A fresh context drops the job, the flags and the recorded calls of the previous row.
    mContext = FakeUIStateContext();
}

void tst_WindowUpdate::cleanup()
{
    // Taken down in the reverse order of init(), with the main window last because the other two
    // were given a pointer to it.
    mProc.reset();
    mViews.reset();
    mMain.reset();
}

// Builds a job with a single PDF output. The three flags are the ones that decide, at 100 and 103
// above all, what happens to the info text and the window.
void tst_WindowUpdate::setUpJob(bool manualFeed, bool continueScan, bool imageProcess)
{
    mContext.job = makeJob(QStringLiteral("Job"), {makeOutput(QStringLiteral("PDF"))}, manualFeed ? 1 : 0);
    mContext.job->setIsContinueScan(continueScan);
    mContext.job->setIsImageProcess(imageProcess);
}

void tst_WindowUpdate::statesOfTheScanAndOutput_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("manualFeed");
    QTest::addColumn<bool>("continueScan");
    QTest::addColumn<bool>("imageProcess");
    QTest::addColumn<bool>("errBefore");
    QTest::addColumn<QString>("infoBefore");
    QTest::addColumn<bool>("openBefore");
    QTest::addColumn<QString>("expState");  // a key, "<scanning>", "<saving>", "" or kKeep
    QTest::addColumn<QString>("expInfo");   // kPanel, kOtherInfo, "" or kKeep
    QTest::addColumn<bool>("expCancelEnabled");
    QTest::addColumn<bool>("expOpen");
    QTest::addColumn<bool>("expScanMoreEnabled");
    QTest::addColumn<QStringList>("expCalls");

    // The exact calls a row expects on the context; none means that the update must not make any
    // recorded call.
    const QStringList none;
    const QStringList setup{QStringLiteral("setupPreviewByStartScan")};
    const QStringList restore{QStringLiteral("restorePreviewByEndScan")};
    const QString ready = QStringLiteral("ScanState_Ready");
    const QString scanning = QStringLiteral("<scanning>");

    QTest::newRow("0 main screen changes nothing")
        << 0 << false << false << false << false << kOtherInfo << false << kKeep << kKeep << false << false << false << none;
    // This row and the next show what manual feed changes at 100: with it the panel message
    // appears and Cancel is enabled at once, without it the info is emptied and Cancel stays off
    // until 101.
    QTest::newRow("100 ready, no manual feed empties the info, cancel off until pages come")
        << 100 << false << false << false << false << kOtherInfo << false << ready << QString() << false << true << false << setup;
    QTest::newRow("100 ready, manual feed shows the panel message")
        << 100 << true << false << false << false << QString() << false << ready << kPanel << true << true << false << setup;
    QTest::newRow("101 counts the thumbnails and opens the window")
        << 101 << false << false << false << false << kOtherInfo << false << scanning << QString() << true << true << false << none;
    // With manual feed the message shown at 100 survives the arriving pages; the row above,
    // without it, empties the info.
    QTest::newRow("101 manual feed keeps the panel message")
        << 101 << true << false << false << false << kPanel << true << scanning << kPanel << true << true << false << none;
    // States 100, 101 and 200 open a closed window. 102 does not: in its two rows the window ends
    // as it began.
    QTest::newRow("102 leaves a closed window closed")
        << 102 << true << false << false << false << kPanel << false << scanning << kPanel << false << false << false << none;
    QTest::newRow("102 no manual feed empties the info")
        << 102 << false << false << false << false << kOtherInfo << true << scanning << QString() << false << true << false << none;
    // 103 has two outcomes. With no continued scan, no page editing and no earlier output error,
    // the job runs on to the output and the window stays open; each of the three closes it, as the
    // next rows show.
    QTest::newRow("103 running on to the output keeps the window open, naming the pages")
        << 103 << false << false << false << false << kOtherInfo << true << scanning << QString() << false << true << false << restore;
    // Of the 103 rows, only this one enables Scan More; page editing and an earlier error leave it
    // disabled.
    QTest::newRow("103 continue scanning closes and enables scan more")
        << 103 << false << true << false << false << QString() << true << QString() << QString() << false << false << true << restore;
    QTest::newRow("103 page editing closes, scan more unchanged")
        << 103 << false << false << true << false << QString() << true << QString() << QString() << false << false << false << restore;
    QTest::newRow("103 earlier output error closes")
        << 103 << false << false << false << true << QString() << true << QString() << QString() << false << false << false << restore;
    // With manual feed the info is compared with the panel message before it is cleared: the same
    // job with another text, in the next row, keeps that text.
    QTest::newRow("103 manual feed clears the panel message")
        << 103 << true << false << true << false << kPanel << true << QString() << QString() << false << false << false << restore;
    QTest::newRow("103 manual feed keeps another info text")
        << 103 << true << false << true << false << kOtherInfo << true << QString() << kOtherInfo << false << false << false << restore;
    QTest::newRow("104 keeps a cancel message and enables scan more")
        << 104 << false << false << false << false << kOtherInfo << true << QString() << kOtherInfo << false << false << true << restore;
    // Clearing at 104 takes both manual feed and the matching text. Here the text matches but
    // manual feed is off, so it stays.
    QTest::newRow("104 without manual feed keeps even the panel message")
        << 104 << false << false << false << false << kPanel << true << QString() << kPanel << false << false << true << restore;
    QTest::newRow("104 manual feed clears the panel message")
        << 104 << true << false << false << false << kPanel << true << QString() << QString() << false << false << true << restore;
    QTest::newRow("200 output started: saving text, cancel disabled, window open")
        << 200 << false << false << false << false << kOtherInfo << false << QStringLiteral("<saving>") << QString() << false << true << false << none;
    // States 201 and 203 leave both texts alone; they differ in that 203 closes the window.
    QTest::newRow("201 changes nothing")
        << 201 << false << false << false << false << kOtherInfo << true << kKeep << kKeep << false << true << false << none;
    QTest::newRow("203 closes the window")
        << 203 << false << false << false << false << kOtherInfo << true << kKeep << kKeep << false << false << false << none;
}

void tst_WindowUpdate::statesOfTheScanAndOutput()
{
    QFETCH(int, state);
    QFETCH(bool, manualFeed);
    QFETCH(bool, continueScan);
    QFETCH(bool, imageProcess);
    QFETCH(bool, errBefore);
    QFETCH(QString, infoBefore);
    QFETCH(bool, openBefore);
    QFETCH(QString, expState);
    QFETCH(QString, expInfo);
    QFETCH(bool, expCancelEnabled);
    QFETCH(bool, expOpen);
    QFETCH(bool, expScanMoreEnabled);
    QFETCH(QStringList, expCalls);

    setUpJob(manualFeed, continueScan, imageProcess);
    mContext.isErr = errBefore;
    // The 3 that turns up in the expected scanning and saving texts below.
    mContext.thumbnailCount = 3;
    mContext.state = state;
    // Opened before the starting values are set, so nothing that opening does can disturb them.
    if (openBefore)
        mProc->startProcWindow();
    stateText()->setText(kStateBefore);
    infoText()->setText(infoBefore == kPanel ? panelMessage() : infoBefore);
    // A caption that is not the expected one, so finding the Cancel text later proves that the
    // update wrote it.
    cancelButton()->setText(QStringLiteral("x"));
    cancelButton()->setEnabled(false);
    // Starts disabled, so this table can show only enabling; scanMoreIsOffWhilePagesCome() starts
    // from enabled and shows the other direction.
    scanMore()->setEnabled(false);

    updateUIByAppState(mContext, *mViews, *mProc);

    // Turns the row's mark into the text to compare. "<scanning>" takes the thumbnail count, 3,
    // and "<saving>" takes 0 and 3; any other value that is not empty is a localization key.
    QString wantState = expState;
    if (expState == kKeep)
        wantState = kStateBefore;
    else if (expState == QLatin1String("<scanning>"))
        wantState = LocalizedFormat::localized(QStringLiteral("ScanState_Scning"), {QStringLiteral("3")});
    else if (expState == QLatin1String("<saving>"))
        wantState = LocalizedFormat::localized(QStringLiteral("FixState_Exe_SaveFile"), {QStringLiteral("0"), QStringLiteral("3")});
    else if (!expState.isEmpty())
        wantState = VynLocalizedString(expState);
    QString wantInfo = expInfo;
    // A kept info is translated just as it was when it was set, so a row that began with kPanel is
    // compared with the message and not with the mark.
    if (expInfo == kKeep)
        wantInfo = infoBefore == kPanel ? panelMessage() : infoBefore;
    else if (expInfo == kPanel)
        wantInfo = panelMessage();

    QCOMPARE(stateText()->text(), wantState);
    QCOMPARE(infoText()->text(), wantInfo);
    QCOMPARE(cancelButton()->isEnabled(), expCancelEnabled);
    // The caption is promised only together with an enabled button; a row that leaves it disabled
    // may still show the "x".
    if (expCancelEnabled)
        QCOMPARE(cancelButton()->text(), VynLocalizedString(QStringLiteral("Cancel")));
    QCOMPARE(mProc->isShowProcWindow(), expOpen);
    // The flag and the main window's modal list must agree, or the main window would stay blocked
    // by a closed window.
    QCOMPARE(mMain->modalWindows().contains(mProc.get()), expOpen);
    QTRY_COMPARE(mProc->isVisible(), expOpen);
    QCOMPARE(scanMore()->isEnabled(), expScanMoreEnabled);
    // The whole list is compared, so a surplus call fails as surely as a missing one.
    QCOMPARE(mContext.calls, expCalls);
    QCOMPARE(mContext.state, state);  // only the output errors store a state
}

void tst_WindowUpdate::outputErrorResetsAndStores104_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("204 output error") << 204;
    QTest::newRow("205 delivery failed") << 205;
}

void tst_WindowUpdate::outputErrorResetsAndStores104()
{
    QFETCH(int, state);
    setUpJob(false, false, false);
    mContext.state = state;
    mProc->startProcWindow();
    // Hidden beforehand, so that finding it shown afterwards is the work of the reset.
    outputSetting()->hide();
    scanMore()->setEnabled(false);

    updateUIByAppState(mContext, *mViews, *mProc);

    QCOMPARE(mContext.state, 104);
    QVERIFY(mContext.isErr);
    // Compared as an ordered list: the error flag and state 104 are stored first, and the write
    // path array is released before it is set up again.
    const QStringList expected{
        QStringLiteral("setIsErrInFinalOutput(1)"),     QStringLiteral("storeAppState(104)"),
        QStringLiteral("setShadingData(none)"),         QStringLiteral("remakeTmpDirForSendPlugin"),
        QStringLiteral("clearIsFinScanAndWritedFile"),  QStringLiteral("releaseWriteFilePathArray(0,0)"),
        QStringLiteral("initWriteFilePathArray(0)"),    QStringLiteral("setIsOpenPDF(0)"),
    };
    // The preview is not touched by the reset.
    QCOMPARE(mContext.calls, expected);
    // isHidden() reflects the widget's own hide and show calls, so the answer does not depend on
    // whether its parents are on screen.
    QVERIFY(!outputSetting()->isHidden());
    // Storing 104 does not also run the update for 104: that would have enabled Scan More and
    // recorded a call to restore the preview.
    QVERIFY(!scanMore()->isEnabled());
    QVERIFY(!mProc->isShowProcWindow());
    QVERIFY(mMain->modalWindows().isEmpty());
}

void tst_WindowUpdate::deliveryTextsComeWithTheDeliveryStep_data()
{
    QTest::addColumn<QString>("pluginID");
    QTest::newRow("file output: no text changes") << QString();
    QTest::newRow("plug-in output: names the plug-in") << QStringLiteral("Sample.plugin");
}

void tst_WindowUpdate::deliveryTextsComeWithTheDeliveryStep()
{
    QFETCH(QString, pluginID);
    // Only the second output carries the plug-in ID, and index 1 selects it. Code that read the
    // first output would leave the texts unchanged and fail the plug-in row.
    mContext.job = makeJob(QStringLiteral("Job"), {makeOutput(QStringLiteral("A")), makeOutput(QStringLiteral("B"), pluginID)});
    mContext.job->setOutputIndex(1);
    mContext.state = 202;
    stateText()->setText(kStateBefore);
    infoText()->setText(kOtherInfo);

    // Reaching 202 changes nothing yet (and returns at once: the delay is the controller's
    // timer); the delivery step then shows its texts.
    updateUIByAppState(mContext, *mViews, *mProc);
    QCOMPARE(stateText()->text(), kStateBefore);
    QCOMPARE(infoText()->text(), kOtherInfo);
    QVERIFY(mContext.calls.isEmpty());
    updateUIForDelivery(mContext, *mProc);

    if (pluginID.isEmpty()) {
        QCOMPARE(stateText()->text(), kStateBefore);
        QCOMPARE(infoText()->text(), kOtherInfo);
        QVERIFY(mContext.calls.isEmpty());
    } else {
        QCOMPARE(stateText()->text(), LocalizedFormat::localized(QStringLiteral("FixState_Exe_Plugin"), {mContext.pluginName}));
        // The comparison above would also hold if the localized format had no place for the name,
        // since both sides would lack it; this check rules that out.
        QVERIFY(stateText()->text().contains(mContext.pluginName));
        QCOMPARE(infoText()->text(), QString());
        // The plug-in's name is asked of the context once, with the ID taken from the selected
        // output.
        QCOMPARE(mContext.calls, QStringList{QStringLiteral("valueForPluginIDWithType(Sample.plugin,0)")});
    }
}

void tst_WindowUpdate::scanMoreIsOffWhilePagesCome_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("continueScan");
    QTest::addColumn<bool>("expEnabled");
    QTest::newRow("100 the next batch starts") << 100 << true << false;
    QTest::newRow("101 pages come") << 101 << true << false;
    QTest::newRow("102 the last pages are written") << 102 << true << false;
    QTest::newRow("103 a job that continues scanning") << 103 << true << true;
    // Scan More starts enabled in this test, so true here means untouched. The main table starts
    // it disabled and finds it still disabled for such jobs.
    QTest::newRow("103 another job leaves it as it is") << 103 << false << true;
    QTest::newRow("104 ended by cancel or error") << 104 << false << true;
}

// The progress window holds the main window while pages come: Scan More, which would
// not take a click then, looks disabled, and comes back when the batch has ended.
void tst_WindowUpdate::scanMoreIsOffWhilePagesCome()
{
    QFETCH(int, state);
    QFETCH(bool, continueScan);
    QFETCH(bool, expEnabled);
    setUpJob(false, continueScan, false);
    mContext.state = state;
    // The opposite start to the main table, so that states 100 to 102 must really switch the
    // button off.
    scanMore()->setEnabled(true);
    updateUIByAppState(mContext, *mViews, *mProc);
    QCOMPARE(scanMore()->isEnabled(), expEnabled);
}

void tst_WindowUpdate::outputStartDisablesCancelUntilTheNextScan()
{
    setUpJob(false, false, false);
    mContext.state = 200;
    updateUIByAppState(mContext, *mViews, *mProc);
    QVERIFY(!cancelButton()->isEnabled());
    QVERIFY(mProc->isShowProcWindow());

    // A caption left over from an earlier cancel; the next scan has to replace it.
    cancelButton()->setText(QStringLiteral("Cancelling"));
    mContext.state = 100;
    updateUIByAppState(mContext, *mViews, *mProc);
    // Without manual feed 100 leaves Cancel disabled, so it takes 101 to enable the button again.
    mContext.state = 101;
    updateUIByAppState(mContext, *mViews, *mProc);
    QVERIFY(cancelButton()->isEnabled());
    QCOMPARE(cancelButton()->text(), VynLocalizedString(QStringLiteral("Cancel")));
    // States 200, 100 and 101 each ask for the window to be open, and it must still be registered
    // just once.
    QCOMPARE(mMain->modalWindows().count(mProc.get()), 1);
}

void tst_WindowUpdate::missingControlsAndNoJobAreNoOps()
{
    // No working job: no manual feed, no plug-in, and nothing to read from a job.
    mContext.job = nullptr;
    // The states run one after another on the same windows with nothing reset between them, so
    // each starts from what the one before left.
    for (int state : {100, 101, 103, 104, 202}) {
        mContext.state = state;
        updateUIByAppState(mContext, *mViews, *mProc);
    }
    QCOMPARE(infoText()->text(), QString());
    QVERIFY(!mProc->isShowProcWindow());  // 104 closed what 100 opened

    // A scan screen without the tagged buttons takes nothing.
    MainWindowViews bare;
    // The view set was never built, so the update finds no buttons to change; the output error
    // must still run through and store 104.
    mContext.state = 204;
    updateUIByAppState(mContext, bare, *mProc);
    QCOMPARE(mContext.state, 104);
}

QTEST_MAIN(tst_WindowUpdate)
#include "tst_windowupdate.moc"
