#include "ProcessWindow.h"

#include "Bundle.h"
#include "FlatContentView.h"
#include "Perform.h"
#include "PlainSpinnerView.h"
#include "PlistValue.h"
#include "QV_Func.h"
#include "ViewsLook.h"
#include "VynUtilsMethod.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ProcessWindow::ProcessWindow(QWidget* parent)
    : QvWindow(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("ProcessWindow"));
    setWindowTitle(QString());
    setBaseAlpha(kBaseAlpha);
    ViewsLook::applyBaseFont(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    mContentView = new FlatContentView(this);
    outer->addWidget(mContentView);

    mSpinner = new PlainSpinnerView(mContentView);
    mStateText = new QLabel(mContentView);
    mStateText->setFont(ViewsLook::boldFont());
    mStateText->setWordWrap(true);
    mInfoText = new QLabel(mContentView);
    mInfoText->setWordWrap(true);
    mInfoText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mCancelButton = new QPushButton(VynLocalizedString(QStringLiteral("Cancel")), mContentView);
    mCancelButton->setMinimumWidth(95);
    mCancelButton->setAutoDefault(false);
    VynUtilsMethod::setViewTag(mStateText, StateTextTag);
    VynUtilsMethod::setViewTag(mInfoText, InfoTextTag);
    VynUtilsMethod::setViewTag(mCancelButton, CancelButtonTag);
    connect(mCancelButton, &QPushButton::clicked, this, [this] {
        if (mCancelAction)
            mCancelAction(mCancelButton);
    });

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(mStateText);
    texts->addWidget(mInfoText, 1);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(mSpinner, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mCancelButton);
    auto* content = new QVBoxLayout(mContentView);
    content->setContentsMargins(16, 14, 14, 12);
    content->setSpacing(8);
    content->addLayout(top, 1);
    content->addLayout(buttons);

    setFixedSize(380, 128);
}

ProcessWindow::~ProcessWindow()
{
    if (mIsShowProcWindow)
        QvWindow::endModalWindow(this, false);
}

void ProcessWindow::startProcWindow()
{
    if (mIsShowProcWindow)
        return;
    mIsShowProcWindow = true;
    animatesProcWinOnMain(plist::boolValue(true));
    setWindowTitle(QString());
    setWindowOpacity(baseAlpha());
    QV_Func::windowPositionAdjustment(this, nullptr, kPlacementAlignment);
    QvWindow::beginModalWindow(this, mMainWindow, false);
}

void ProcessWindow::endProcWindow()
{
    if (!mIsShowProcWindow)
        return;
    QvWindow::endModalWindow(this);
    animatesProcWinOnMain(plist::boolValue(false));
    mIsShowProcWindow = false;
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
    const bool start = plist::toBool(isStart).value_or(false);
    QPointer<PlainSpinnerView> spinner(mSpinner);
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
