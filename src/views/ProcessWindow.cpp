/*
 * Runs a small fixed-size progress window whose visible state is kept in one flag, so repeated
 * starts and ends have no further effect. The constructor builds the controls once; starting and
 * ending then switch the spinner and the modal state together. A hold diverts both calls into a
 * remembered wish, which the caller collects on release and acts on itself. Texts and spinner
 * changes may come from other threads and are passed to the main thread, where texts are also
 * checked against the app state.
 */
#include "ProcessWindow.h"

#include "Bundle.h"
#include "Perform.h"
#include "PlistValue.h"
#include "QV_Func.h"
#include "QvAnimationImageView.h"
#include "QvButton.h"
#include "QvColoredPushButtonCell.h"
#include "QvFlatWindowContentView.h"
#include "QvStaticTextField.h"
#include "QvUI.h"
#include "VynUtilsMethod.h"

#include <QEvent>
#include <QVBoxLayout>

namespace {

constexpr int kWindowWidth = 420;
constexpr int kWindowHeight = 150;
constexpr int kMargin = 16;
constexpr int kSpinnerSide = 32;
// 16 + 32 + 14 = 62, so both texts start 14 pixels right of the spinner, and at width 420 they are
// 420 - 62 - 16 = 342 wide.
constexpr int kTextX = kMargin + kSpinnerSide + 14;
constexpr int kCancelMinWidth = 95;

}  // namespace

ProcessWindow::ProcessWindow(QWidget* parent)
    : QvFlatWindow(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("ProcessWindow"));
    setWindowTitle(QString());
    setBaseAlpha(kBaseAlpha);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    mContentView = new QvFlatWindowContentView(this);
    mContentView->setStyle(QvFlatWindowContentView::PanelStyle);
    outer->addWidget(mContentView);
    // The kit's labels lay themselves out on every resize of their superview; filtering
    // first means this runs after them and puts the window's own layout back.
    mContentView->installEventFilter(this);

    mSpinner = new QvAnimationImageView(mContentView);
    mStateText = new QvStaticTextField(mContentView);
    QFont stateFont = mStateText->font();
    stateFont.setPointSizeF(13);
    mStateText->setFont(stateFont);
    mStateText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    mInfoText = new QvStaticTextField(mContentView);
    QFont infoFont = mInfoText->font();
    infoFont.setPointSizeF(10);
    mInfoText->setFont(infoFont);
    mInfoText->setWordWrap(true);
    mInfoText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    mCancelButton = new QvButton(mContentView);
    // The cell is set up before it is handed over, because the move leaves this pointer empty.
    auto cell = std::make_unique<QvColoredPushButtonCell>();
    cell->setStyle(0);
    cell->setMinSize(kCancelMinWidth);
    mCancelButton->setCell(std::move(cell));
    mCancelButton->setText(VynLocalizedString(QStringLiteral("Cancel")));
    VynUtilsMethod::setViewTag(mStateText, StateTextTag);
    VynUtilsMethod::setViewTag(mInfoText, InfoTextTag);
    VynUtilsMethod::setViewTag(mCancelButton, CancelButtonTag);
    // The action is looked up at each click, so it can be set or replaced after construction; with
    // none set a click does nothing.
    connect(mCancelButton, &QAbstractButton::clicked, this, [this] {
        if (mCancelAction)
            mCancelAction(mCancelButton);
    });

    setFixedSize(kWindowWidth, kWindowHeight);
    // Qt holds back the resize event of a hidden widget until it is shown, so the content is sized
    // and laid out directly here to have valid geometry before the first opening.
    mContentView->resize(size());
    layoutContent();
}

void ProcessWindow::layoutContent()
{
    const int width = mContentView->width();
    const int height = mContentView->height();
    mSpinner->setGeometry(kMargin, 18, kSpinnerSide, kSpinnerSide);
    const int textWidth = width - kTextX - kMargin;
    mStateText->setGeometry(kTextX, 14, textWidth, 24);
    const QSize button = mCancelButton->sizeHint();
    // The button hangs from the bottom edge and the information text takes what is left: with a
    // button 24 high in a height of 150, buttonY is 114 and the text gets 114 - 2 - 40 = 72.
    const int buttonY = height - 12 - button.height();
    mCancelButton->setGeometry(width - kMargin - button.width(), buttonY, button.width(), button.height());
    // Room for four lines of a feeder message above the button.
    mInfoText->setGeometry(kTextX, 40, textWidth, buttonY - 2 - 40);
}

bool ProcessWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mContentView && event->type() == QEvent::Resize)
        layoutContent();
    // The event is passed on, not consumed, so the content view still handles its own resize.
    return QvFlatWindow::eventFilter(watched, event);
}

ProcessWindow::~ProcessWindow()
{
    // Destruction while open still has to end the modal state, and it does so whether or not a
    // hold is on.
    if (mIsShowProcWindow)
        QvWindow::endModalWindow(this, false);
}

void ProcessWindow::startProcWindow()
{
    if (mIsHeld) {
        mIsWantedWhileHeld = true;
        return;
    }
    if (mIsShowProcWindow)
        return;
    // Raised before the window is opened, so a start arriving during the steps below returns at
    // the check above.
    mIsShowProcWindow = true;
    QvUI::setupSpinnerImage();
    mSpinner->setImage(QvUI::imagePartsAtTag(0));
    animatesProcWinOnMain(plist::boolValue(true));
    setWindowTitle(QString());
    setWindowOpacity(baseAlpha());
    QV_Func::windowPositionAdjustment(this, nullptr, kPlacementAlignment);
    QvWindow::beginModalWindow(this, mMainWindow, false);
}

void ProcessWindow::endProcWindow()
{
    if (mIsHeld) {
        mIsWantedWhileHeld = false;
        return;
    }
    if (!mIsShowProcWindow)
        return;
    QvWindow::endModalWindow(this);
    animatesProcWinOnMain(plist::boolValue(false));
    mIsShowProcWindow = false;
}

void ProcessWindow::holdDown(bool wanted)
{
    // This does not close an open window, and endProcWindow only takes notes from here on, so a
    // caller that wants the window down must end it before holding.
    mIsHeld = true;
    mIsWantedWhileHeld = wanted;
}

bool ProcessWindow::releaseHold()
{
    // Read before the flags are cleared. A release without a hold, or a second one, gives false;
    // on true the caller has to call startProcWindow itself.
    const bool wanted = mIsHeld && mIsWantedWhileHeld;
    mIsHeld = false;
    mIsWantedWhileHeld = false;
    return wanted;
}

bool ProcessWindow::acceptsTexts() const
{
    if (!mAppStateQuery)
        return true;
    const int state = mAppStateQuery();
    return (state >= 100 && state <= 104) || (state >= 200 && state <= 205);
}

void ProcessWindow::setStateInfoStrForProcWin(const std::optional<QString>& stateStr,
                                              const std::optional<QString>& infoStr)
{
    if (acceptsTexts()) {
        // An empty string counts as given and clears the field; only an absent value keeps the old
        // text.
        if (stateStr)
            mStateText->setText(*stateStr);
        if (infoStr)
            mInfoText->setText(*infoStr);
    }
    mContentView->update();
}

void ProcessWindow::setStateInfoStrForProcWinForPfm(const QVariantList& texts, bool wait)
{
    if (texts.size() != 2)
        return;
    const auto textOf = [](const QVariant& v) -> std::optional<QString> {
        if (plist::kindOf(v) == plist::Kind::String)
            return v.toString();
        return std::nullopt;
    };
    const std::optional<QString> stateStr = textOf(texts.at(0));
    const std::optional<QString> infoStr = textOf(texts.at(1));
    if (perform::isMainThread()) {
        setStateInfoStrForProcWin(stateStr, infoStr);
        return;
    }
    // The window may be destroyed before the queued call runs, so the call holds a guarded pointer
    // and its own copies of the texts. The app state is read when it runs: a text sent in state
    // 205 but delivered in state 206 is dropped.
    QPointer<ProcessWindow> self(this);
    perform::onMainThread([self, stateStr, infoStr] {
        if (self)
            self->setStateInfoStrForProcWin(stateStr, infoStr);
    }, wait);
}

void ProcessWindow::animatesProcWinOnMain(const QVariant& isStart)
{
    if (!plist::isNumber(isStart))
        return;
    // A number that yields no boolean counts as false and stops the spinner.
    const bool start = plist::toBool(isStart).value_or(false);
    QPointer<QvAnimationImageView> spinner(mSpinner);
    perform::onMainThread([spinner, start] {
        if (!spinner)
            return;
        if (start)
            spinner->startThreadAnimation();
        else
            spinner->stopThreadAnimation();
    }, false, perform::AllModes);
}

QString ProcessWindow::stateText() const
{
    return mStateText->text();
}

QString ProcessWindow::infoText() const
{
    return mInfoText->text();
}
