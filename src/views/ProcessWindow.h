// The progress window: spinner, state text (6000), information text (6001) and cancel
// button (6002), shown window-modal over the main window while a job works.
#pragma once

#include "QvFlatWindow.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

class QvAnimationImageView;
class QvButton;
class QvFlatWindowContentView;
class QvStaticTextField;

class ProcessWindow : public QvFlatWindow {
    Q_OBJECT
public:
    static constexpr int StateTextTag = 6000;
    static constexpr int InfoTextTag = 6001;
    static constexpr int CancelButtonTag = 6002;
    static constexpr qreal kBaseAlpha = 0.9;
    // Bottom-right of the visible screen area (right 4 + bottom 8).
    static constexpr unsigned kPlacementAlignment = 12;

    explicit ProcessWindow(QWidget* parent = nullptr);
    ~ProcessWindow() override;

    // The window it is modal over.
    QvWindow* mainWindow() const { return mMainWindow; }
    void setMainWindow(QvWindow* mainWindow) { mMainWindow = mainWindow; }
    // The app state, read when texts arrive: texts are taken only in the scanning (100 to
    // 104) and output (200 to 205) states. Without it every text is taken.
    void setAppStateQuery(std::function<int()> appState) { mAppStateQuery = std::move(appState); }
    // The cancel button's action (the controller's actionFromProcWindow), with the button.
    void setCancelAction(std::function<void(QObject* sender)> action) { mCancelAction = std::move(action); }

    // Opens the window window-modal over the main window, bottom right of the screen, and
    // starts the spinner; nothing when it is open.
    void startProcWindow();
    // Closes it and stops the spinner; nothing when it is not open.
    void endProcWindow();
    bool isShowProcWindow() const { return mIsShowProcWindow; }
    // While an alert is open the window stays down, the scan going on under it: opening
    // and closing only note whether it is wanted, wanted being where it starts.
    // releaseHold ends that and answers whether the window is wanted now.
    void holdDown(bool wanted);
    bool releaseHold();

    // Main thread. A text given goes to its field; none leaves the field as it is.
    void setStateInfoStrForProcWin(const std::optional<QString>& stateStr, const std::optional<QString>& infoStr);
    // Any thread: exactly two elements [state, info], each a string or anything else for
    // "leave as it is"; another count does nothing. Off the main thread the texts are
    // handed to it (waiting for them when wait is set).
    void setStateInfoStrForProcWinForPfm(const QVariantList& texts, bool wait = false);
    // A boolean number starts (true) or stops (false) the spinner, on the main thread in
    // every run-loop mode and without waiting; anything else does nothing.
    void animatesProcWinOnMain(const QVariant& isStart);

    QString stateText() const;
    QString infoText() const;
    QvStaticTextField* stateTextField() const { return mStateText; }
    QvStaticTextField* infoTextField() const { return mInfoText; }
    QvButton* cancelButton() const { return mCancelButton; }
    QvAnimationImageView* animationImageView() const { return mSpinner; }
    QvFlatWindowContentView* contentView() const { return mContentView; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool acceptsTexts() const;
    void layoutContent();

    QPointer<QvWindow> mMainWindow;
    std::function<int()> mAppStateQuery;
    std::function<void(QObject*)> mCancelAction;
    QvFlatWindowContentView* mContentView = nullptr;
    QvAnimationImageView* mSpinner = nullptr;
    QvStaticTextField* mStateText = nullptr;
    QvStaticTextField* mInfoText = nullptr;
    QvButton* mCancelButton = nullptr;
    bool mIsShowProcWindow = false;
    bool mIsHeld = false;
    bool mIsWantedWhileHeld = false;
};
