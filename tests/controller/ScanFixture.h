// The whole controller on the virtual scanner: the real device controller, page writers,
// delivery and windows, with the user's answers to alerts given by the test and the
// alerts, states and opened folders recorded.
#pragma once

#include "AppMainCntlr.h"
#include "Bundle.h"
#include "CompleteWindow.h"
#include "MainWindowViews.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "ProcessWindow.h"
#include "QV_Message.h"
#include "QvButton.h"
#include "QvOpenLinkTextField.h"
#include "UserDefaults.h"
#include "VynException.h"
#include "VynUtilsMethod.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <mutex>
#include <optional>

namespace scanfixture {

// Replaces the control file at once, as every writer of it must.
inline bool writeControl(const QString& path, const QJsonObject& o)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(o).toJson());
    return f.commit();
}

// An output of fixed names: <name>_001.<ext>, _002 ... in folder.
inline OutputModelPtr fileOutput(qint32 format, const QString& folder, const QString& name)
{
    auto out = std::make_shared<OutputModel>();
    out->setDispTitle(name + QStringLiteral(" output"));
    out->setFileFormatType(format);
    out->setSaveType(OutputModel::FileSave_Custom);
    out->setFileSavePath(folder);
    out->setFreeFileName(name);
    out->setIsUseFNSetting(true);
    out->setIsAddDateTime(false);
    out->setIsAddNumber(true);
    out->setDigitType(2);
    out->setStartNum(1);
    out->setIsAddOCR(false);
    return out;
}

inline JobModelPtr job(const QList<OutputModelPtr>& outputs, bool isImageProcess, bool isContinueScan,
                       qint32 colorType = 1)
{
    auto j = std::make_shared<JobModel>();
    j->setDispTitle(QStringLiteral("Test job"));
    auto input = std::make_shared<InputModel>();
    input->setScnStColorType(colorType);
    input->setScnStReaderSideType(1);
    input->setScnStResolutionType(1);
    input->setScnStPaperSizeType(1);
    j->setJobInputModel_List({input});
    j->setJobOutputModel_List(outputs);
    j->setIsImageProcess(isImageProcess);
    j->setIsContinueScan(isContinueScan);
    return j;
}

inline QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QString();
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

inline int pdfPages(const QString& path)
{
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    for (const QString& line : info.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

inline bool qpdfCheck(const QString& path)
{
    int code = -1;
    run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &code);
    return code == 0;
}

inline QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// The states with the optional 102 (the last page still being written) taken out.
inline QList<int> withoutOptional(QList<int> states)
{
    states.removeAll(AppState::ScanEndWriting);
    return states;
}

}  // namespace scanfixture

class ScanCntlr : public AppMainCntlr {
public:
    ScanCntlr() { mClock.start(); }
    ~ScanCntlr() override
    {
        // As the controller's own teardown: a driver's modal window would hold the steps
        // the workers wait for.
        for (QWidget* w : {zkMainWin(), zkSubWin()})
            if (w)
                w->close();
        waitForWorkerThreads(10000);
    }

    // Alerts: answered in order from answers, then defaultAnswer; all recorded.
    QList<int> answers;
    int defaultAnswer = QV_Message::kButton1;
    QStringList alerts;   // message keys (or texts) of confirmations and device errors
    QStringList errors;   // ErrorKeys of error alerts
    QList<QVariantMap> errorInfos;  // and the user information each came with
    QStringList openedFolders;
    int exitCalls = 0;

    // Every state the window update saw, in order (204 and 205 before they become 104).
    QList<int> states() const
    {
        std::lock_guard<std::mutex> g(mLock);
        return mStates;
    }
    qint64 msAtState(int state) const
    {
        std::lock_guard<std::mutex> g(mLock);
        return mStateTimes.value(state, -1);
    }
    qint64 msAtCompleteWindow() const { return mCompleteWindowAt; }
    void clearStates()
    {
        std::lock_guard<std::mutex> g(mLock);
        mStates.clear();
        mStateTimes.clear();
        mCompleteWindowAt = -1;
    }

    // Starts the application as main() does, with the first-run presets replaced by job.
    void launch(const JobModelPtr& job)
    {
        init();
        loadMainNib();
        awakeFromNib();
        applicationWillFinishLaunching();
        applicationDidFinishLaunching();
        if (job) {
            appModel()->setJobModel_List({job});
            reloadPanelBrowsers();
        }
    }

    // Where a click on the job's panel in the job browser lands, away from its title;
    // null without that panel.
    std::optional<QPoint> jobPanelPoint(int index) const
    {
        PanelIBView* browser = mainWindowViews() ? mainWindowViews()->jobBrowser() : nullptr;
        PanelIBCell* cell = browser ? browser->panelCellAtIndex(index) : nullptr;
        if (!cell)
            return std::nullopt;
        const QRect image = cell->imageFrame();
        QPoint at = image.center();
        if (cell->titleFrame().contains(at))
            at.setY(image.top() + 4);
        return browser->contentToViewport(at);
    }
    // A click on the job's panel, as the user gives it, the favourites brought into view
    // first by their header's button; false without that panel.
    bool clickJob(int index)
    {
        if (mainWindowViews() && mainWindowViews()->favoritScanSubView()->isHidden())
            updateMainTopDisplay(VynUtilsMethod::itemInViewFromTag(_Top_ContentView, 1002), false);
        const std::optional<QPoint> at = jobPanelPoint(index);
        if (!at)
            return false;
        QTest::mouseClick(mainWindowViews()->jobBrowser()->viewport(), Qt::LeftButton, {}, *at);
        return true;
    }
    QAbstractButton* scanScreenButton(int tag) const
    {
        return qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, tag));
    }
    bool isScanScreenShown() const { return mainWindowViews() && mainWindowViews()->isScanScreenShown(); }

    // Driver readiness as the test wants it: a count of "not ready" answers first.
    std::atomic<int> notReadyAnswers{0};
    int curDSStateOnCntlr() const override
    {
        if (notReadyAnswers.load() > 0) {
            const_cast<std::atomic<int>&>(notReadyAnswers)--;
            return 10;
        }
        return AppMainCntlr::curDSStateOnCntlr();
    }

    bool launchTaskApp(const QString&) override { return false; }

    // Called on the main thread as each state is reached, before its window update.
    std::function<void(int)> onState;
    void updateUIByAppState() override
    {
        {
            std::lock_guard<std::mutex> g(mLock);
            mStates << appState();
            mStateTimes.insert(appState(), mClock.elapsed());
        }
        if (onState)
            onState(appState());
        AppMainCntlr::updateUIByAppState();
    }
    void startCompleteWindowByPerform() override
    {
        mCompleteWindowAt = mClock.elapsed();
        AppMainCntlr::startCompleteWindowByPerform();
    }

protected:
    int showAlertPanel(const QString&, const QString& msg, const QString& localizedMsg, const QString&, const QString&,
                       const QString&, int, int, bool, QWidget*) override
    {
        alerts << (msg.isEmpty() ? localizedMsg : msg);
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    void showErrorAlert(const QString& errorKey, const std::optional<QVariantMap>& userInfo) override
    {
        if (!errorKey.isEmpty() && errorKey != QLatin1String(VynException::kOnlyThrow)) {
            errors << errorKey;
            errorInfos << userInfo.value_or(QVariantMap());
        }
    }
    void openLinkPath(const QString& path) override { openedFolders << path; }
    void exitApplication() override { ++exitCalls; }

private:
    mutable std::mutex mLock;
    QList<int> mStates;
    QHash<int, qint64> mStateTimes;
    QElapsedTimer mClock;
    std::atomic<qint64> mCompleteWindowAt{-1};
};

namespace scanfixture {

// The scan has reached the state with every page worker done.
inline bool waitForState(ScanCntlr& c, int state, int timeoutMs = 60000)
{
    return QTest::qWaitFor([&] { return c.appState() == state && !c.isRunningScanThread()
                                        && c.readImgFileForJobScnCount() == 0; },
                           timeoutMs);
}

}  // namespace scanfixture

// Per test: the test bundle, empty settings, a control file and folders of its own.
struct ScanWorld {
    QTemporaryDir dir;
    QString control;

    ScanWorld()
    {
        Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
        UserDefaults::standard().removePersistentDomain();
        control = dir.filePath(QStringLiteral("control.json"));
        qputenv("VYNALIS_VSCANNER_CONTROL", control.toLocal8Bit());
    }
    ~ScanWorld() { VynUtilsMethod::removeTmpFolder(); }

    QString folder(const QString& name) const
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    bool scanner(const QJsonObject& o) const { return scanfixture::writeControl(control, o); }
};
