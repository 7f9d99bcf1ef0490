// The complete window: after a job's outputs are delivered it lists, per output, a link
// to where the result went; it closes by itself a while after it opened or the mouse
// last moved over it, and then also asks for the auto-quit when that is on.
#pragma once

#include "JobModel.h"
#include "OutputModel.h"
#include "QvFlatWindow.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

class QvButton;
class QvFlatWindowContentView;
class QvOpenLinkTextField;
class QvStaticTextField;
struct Notification;

class CompleteWindow : public QvFlatWindow {
    Q_OBJECT
public:
    static constexpr int CloseButtonTag = 7000;
    static constexpr int TitleTextTag = 7001;
    static constexpr int Row1TitleTag = 7002;
    static constexpr int Row1LinkTag = 7003;
    static constexpr int Row2TitleTag = 7004;
    static constexpr int Row2LinkTag = 7005;
    static constexpr int Row3TitleTag = 7006;
    static constexpr int Row3LinkTag = 7007;
    static constexpr int kRowCount = 3;
    static constexpr int kRowSpacing = 8;
    static constexpr qreal kBaseAlpha = 0.9;
    static constexpr unsigned kPlacementAlignment = 12;  // bottom right of the screen
    static constexpr int kAutoCloseIntervalMs = 5000;
    // The window opens this long after the outputs complete.
    static constexpr int kOpenDelayMs = 500;

    explicit CompleteWindow(QWidget* parent = nullptr);
    ~CompleteWindow() override;

    // ---- What the controller connects ----
    // The action of the close button and the links (the controller's
    // actionFromCompleteWindow). Without one the window runs its own
    // actionFromCompleteWindow.
    void setActionHandler(std::function<void(QObject* sender)> handler) { mActionHandler = std::move(handler); }
    // The link text a plug-in output offers (the plug-in answers the link button as
    // supported and enabled, and gives a label); none for no link. Without it plug-in
    // outputs have no link.
    void setPluginLinkProvider(std::function<std::optional<QString>(const OutputModelPtr&)> provider)
    {
        mPluginLinkProvider = std::move(provider);
    }
    // Tells an output's plug-in that its link was clicked.
    void setPluginLinkClicked(std::function<void(const OutputModelPtr&)> clicked)
    {
        mPluginLinkClicked = std::move(clicked);
    }
    // Opens a folder; VynUtilsMethod::openLinkPath unless replaced (tests).
    void setOpenLinkPath(std::function<void(const QString&)> open) { mOpenLinkPath = std::move(open); }
    // Run after the window closed: the controller drops its job copy.
    void setDidEndHandler(std::function<void()> handler) { mDidEndHandler = std::move(handler); }
    // Whether auto-quit is on, and the controller's terminateByAutoClose.
    void setAutoCloseAppQuery(std::function<bool()> query) { mAutoCloseAppQuery = std::move(query); }
    void setTerminateByAutoClose(std::function<void()> terminate) { mTerminateByAutoClose = std::move(terminate); }

    int autoCloseInterval() const { return mAutoCloseIntervalMs; }
    void setAutoCloseInterval(int ms) { mAutoCloseIntervalMs = ms; }

    // ---- Operations ----
    // Fills the window from the job and opens it, then arms the auto close.
    void startCompleteWindowByPerform(const JobModelPtr& job);
    // The same after delayMs, in every run-loop mode; the job is read when it runs. A new
    // request replaces a pending one.
    void performStartCompleteWindow(std::function<JobModelPtr()> job, int delayMs = kOpenDelayMs);
    void cancelStartCompleteWindow();
    void fillCompleteWindow(const JobModelPtr& job);
    // Opens (fading in) or closes (fading out) the window; nothing when it is already so.
    void startCompleteWindow();
    void endCompleteWindow();
    bool isShowCompleteWindow() const { return mIsShowCompleteWindow; }

    // The window's own handling of its controls: 7000 closes it; a link opens the folder
    // of its output's first written file, or tells a plug-in output's plug-in.
    void actionFromCompleteWindow(QObject* sender);
    // Observer of "MouseMovedInFlatWindowContentViewDidChange" (the window registers
    // itself; a controller may forward the same notification, which is harmless): for
    // this window, or a post without object, restarts the auto close and, with auto-quit
    // on, the auto-quit.
    void mouseMovedInFlatWindowContentViewDidChange(const Notification& note);

    // The folder of the output's first written file; none when nothing was written.
    static std::optional<QString> folderOfFirstWrittenFile(const OutputModel& output);

    QvFlatWindowContentView* contentView() const { return mContentView; }
    QvButton* closeButton() const { return mCloseButton; }
    QvOpenLinkTextField* linkField(int row) const { return mLinks.at(row); }
    QvStaticTextField* rowTitle(int row) const { return mTitles.at(row); }
    // The whole text of a row's title or link; the field shows it cut at the tail when
    // it does not fit.
    QString rowTitleText(int row) const;
    QString linkText(int row) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<QString> linkTextOfOutput(const OutputModelPtr& output) const;
    void layoutContent();
    void setRowTitleText(int row, const QString& text);
    void setLinkText(int row, const QString& text);
    void stackRows();
    void rearmAutoClose();

    QvFlatWindowContentView* mContentView = nullptr;
    QvButton* mCloseButton = nullptr;
    QvStaticTextField* mTitleText = nullptr;
    std::array<QvStaticTextField*, kRowCount> mTitles{};
    std::array<QvOpenLinkTextField*, kRowCount> mLinks{};
    std::array<QString, kRowCount> mTitleTexts;
    std::array<QString, kRowCount> mLinkTexts;

    std::function<void(QObject*)> mActionHandler;
    std::function<std::optional<QString>(const OutputModelPtr&)> mPluginLinkProvider;
    std::function<void(const OutputModelPtr&)> mPluginLinkClicked;
    std::function<void(const QString&)> mOpenLinkPath;
    std::function<void()> mDidEndHandler;
    std::function<bool()> mAutoCloseAppQuery;
    std::function<void()> mTerminateByAutoClose;
    int mAutoCloseIntervalMs = kAutoCloseIntervalMs;
    bool mIsShowCompleteWindow = false;
};
