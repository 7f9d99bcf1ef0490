#include "CompleteWindow.h"

#include "Bundle.h"
#include "CompleteLinkField.h"
#include "ElidedLabel.h"
#include "FlatContentView.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "PlistValue.h"
#include "QV_Func.h"
#include "ViewsLook.h"
#include "VynUtilsMethod.h"

#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kAutoCloseStep = QStringLiteral("actionFromCompleteWindow");
const QString kAutoQuitStep = QStringLiteral("terminateByAutoClose");
const QString kOpenStep = QStringLiteral("startCompleteWindowByPerform");

constexpr int kWindowWidth = 460;
constexpr int kWindowHeight = 160;
constexpr int kMargin = 18;
constexpr int kRowTop = 60;
constexpr int kRowHeight = 22;
constexpr int kTitleWidth = 150;
constexpr int kLinkX = kMargin + kTitleWidth + 6;

// The job was started from its job panel when the first entry of its sources that names
// outputs (1) or a job (2) names a job.
bool isStartedFromJobPanel(const JobModel& job)
{
    for (const QVariant& entry : job.userInfoList()) {
        const std::optional<qint64> kind = plist::toInt(entry.toList().value(0));
        if (kind == 2)
            return true;
        if (kind == 1)
            return false;
    }
    return false;
}

}  // namespace

CompleteWindow::CompleteWindow(QWidget* parent)
    : QvWindow(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("CompleteWindow"));
    setWindowTitle(QString());
    setBaseAlpha(kBaseAlpha);
    ViewsLook::applyBaseFont(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    mContentView = new FlatContentView(this);
    mContentView->setIsChangeAlpha(true);
    outer->addWidget(mContentView);

    mCloseButton = new QToolButton(mContentView);
    mCloseButton->setAutoRaise(true);
    mCloseButton->setText(QStringLiteral("\u00D7"));
    QFont closeFont = ViewsLook::baseFont();
    closeFont.setPointSizeF(closeFont.pointSizeF() * 1.5);
    mCloseButton->setFont(closeFont);
    mCloseButton->setToolTip(VynLocalizedString(QStringLiteral("Panel_Close")));
    mCloseButton->setGeometry(kWindowWidth - 34, 8, 26, 26);
    VynUtilsMethod::setViewTag(mCloseButton, CloseButtonTag);
    connect(mCloseButton, &QToolButton::clicked, this, [this] {
        if (mActionHandler)
            mActionHandler(mCloseButton);
        else
            actionFromCompleteWindow(mCloseButton);
    });

    mTitleText = new QLabel(mContentView);
    mTitleText->setFont(ViewsLook::boldFont(1.15));
    mTitleText->setGeometry(kMargin, 16, kWindowWidth - 2 * kMargin - 24, 28);
    VynUtilsMethod::setViewTag(mTitleText, TitleTextTag);

    static constexpr int titleTags[kRowCount] = {Row1TitleTag, Row2TitleTag, Row3TitleTag};
    static constexpr int linkTags[kRowCount] = {Row1LinkTag, Row2LinkTag, Row3LinkTag};
    for (int row = 0; row < kRowCount; ++row) {
        const int y = kRowTop + row * (kRowHeight + kRowSpacing);
        auto* title = new ElidedLabel(mContentView);
        title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        title->setGeometry(kMargin, y, kTitleWidth, kRowHeight);
        VynUtilsMethod::setViewTag(title, titleTags[row]);
        auto* link = new CompleteLinkField(mContentView);
        link->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        link->setGeometry(kLinkX, y, kWindowWidth - kLinkX - kMargin, kRowHeight);
        VynUtilsMethod::setViewTag(link, linkTags[row]);
        connect(link, &CompleteLinkField::clicked, this, [this](CompleteLinkField* field) {
            if (mActionHandler)
                mActionHandler(field);
            else
                actionFromCompleteWindow(field);
        });
        title->hide();
        link->hide();
        mTitles[row] = title;
        mLinks[row] = link;
    }
    setFixedSize(kWindowWidth, kWindowHeight);

    NotificationCenter::defaultCenter().addObserver(
        this, FlatContentView::MouseMovedInFlatWindowContentViewDidChange, nullptr,
        [this](const Notification& note) { mouseMovedInFlatWindowContentViewDidChange(note); });
}

CompleteWindow::~CompleteWindow()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    perform::cancelPrevious(this);
}

void CompleteWindow::startCompleteWindowByPerform(const JobModelPtr& job)
{
    fillCompleteWindow(job);
    startCompleteWindow();
    NotificationCenter::defaultCenter().post(FlatContentView::MouseMovedInFlatWindowContentViewDidChange, nullptr);
}

void CompleteWindow::performStartCompleteWindow(std::function<JobModelPtr()> job, int delayMs)
{
    perform::cancelPrevious(this, kOpenStep);
    perform::after(this, kOpenStep, delayMs, [this, job = std::move(job)] {
        startCompleteWindowByPerform(job ? job() : JobModelPtr());
    }, perform::AllModes);
}

void CompleteWindow::cancelStartCompleteWindow()
{
    perform::cancelPrevious(this, kOpenStep);
}

std::optional<QString> CompleteWindow::folderOfFirstWrittenFile(const OutputModel& output)
{
    const QStringList written = output.writeFilePathArray();
    if (written.isEmpty() || written.first().isEmpty())
        return std::nullopt;
    return QFileInfo(written.first()).path();
}

std::optional<QString> CompleteWindow::linkTextOfOutput(const OutputModelPtr& output) const
{
    if (output->isValidPlugin() && !output->pluginID().isEmpty() && !output->pluginGUID().isEmpty()) {
        if (!mPluginLinkProvider)
            return std::nullopt;
        return mPluginLinkProvider(output);
    }
    // Nothing written for a file output: there is no folder to point at.
    return folderOfFirstWrittenFile(*output);
}

void CompleteWindow::fillCompleteWindow(const JobModelPtr& job)
{
    mTitleText->setText(VynLocalizedString(QStringLiteral("Comp_Title")));
    for (int row = 0; row < kRowCount; ++row) {
        mTitles[row]->hide();
        mTitles[row]->setText(QString());
        mLinks[row]->hide();
        mLinks[row]->setLinkText(QString());
        mLinks[row]->setOutputModel(nullptr);
    }
    if (!job) {
        stackRows();
        return;
    }

    const QString separator = QStringLiteral(" :");
    const bool isJobMode = isStartedFromJobPanel(*job);
    const QList<OutputModelPtr> outputs = job->jobOutputModel_List();
    if (isJobMode) {
        mTitles[0]->setText(job->dispTitle() + separator);
    } else {
        for (int i = 0; i < outputs.size(); ++i)
            if (outputs.at(i))
                mTitles[qMin(i, kRowCount - 1)]->setText(outputs.at(i)->dispTitle() + separator);
    }

    bool anyTitleShown = false;
    for (int i = 0; i < outputs.size(); ++i) {
        const OutputModelPtr& output = outputs.at(i);
        if (!output)
            continue;
        const std::optional<QString> link = linkTextOfOutput(output);
        if (!link)
            continue;
        const int row = qMin(i, kRowCount - 1);
        mTitles[row]->show();
        anyTitleShown = true;
        mLinks[row]->setLinkText(*link);
        mLinks[row]->setOutputModel(output);
        mLinks[row]->show();
    }
    if (isJobMode) {
        mTitles[0]->setVisible(anyTitleShown);
        mTitles[1]->hide();
        mTitles[2]->hide();
    }
    stackRows();
}

void CompleteWindow::stackRows()
{
    // Row 1 stays where it was laid out; the visible rows follow it from the top, each
    // kRowSpacing below the one before.
    const QRect titleAnchor = mTitles[0]->geometry();
    const QRect linkAnchor = mLinks[0]->geometry();
    const ElidedLabel* previousTitle = nullptr;
    const CompleteLinkField* previousLink = nullptr;
    for (int row = 0; row < kRowCount; ++row) {
        if (mLinks[row]->isHidden())
            continue;
        ElidedLabel* title = mTitles[row];
        CompleteLinkField* link = mLinks[row];
        if (!previousLink) {
            if (row != 0) {
                title->move(titleAnchor.topLeft());
                link->move(linkAnchor.topLeft());
            }
        } else {
            title->move(previousTitle->x(), previousTitle->geometry().bottom() + 1 + kRowSpacing);
            link->move(previousLink->x(), previousLink->geometry().bottom() + 1 + kRowSpacing);
        }
        previousTitle = title;
        previousLink = link;
    }
}

void CompleteWindow::startCompleteWindow()
{
    if (mIsShowCompleteWindow)
        return;
    mIsShowCompleteWindow = true;
    setWindowTitle(QString());
    setWindowOpacity(baseAlpha());
    QV_Func::windowPositionAdjustment(this, nullptr, kPlacementAlignment);
    QvWindow::beginOpenWindow(this, true);
}

void CompleteWindow::endCompleteWindow()
{
    if (!mIsShowCompleteWindow)
        return;
    // Closed before the fade: steps that run inside its loop (the auto-quit) see it so.
    mIsShowCompleteWindow = false;
    for (CompleteLinkField* link : mLinks)
        link->setOutputModel(nullptr);
    if (mDidEndHandler)
        mDidEndHandler();
    QvWindow::endCloseWindow(this);
}

void CompleteWindow::actionFromCompleteWindow(QObject* sender)
{
    if (!sender)
        return;
    const int tag = VynUtilsMethod::viewTag(sender);
    if (tag == CloseButtonTag) {
        endCompleteWindow();
        return;
    }
    if (tag != Row1LinkTag && tag != Row2LinkTag && tag != Row3LinkTag)
        return;
    auto* field = qobject_cast<CompleteLinkField*>(sender);
    const OutputModelPtr output = field ? field->outputModel() : nullptr;
    if (!output)
        return;
    if (output->isValidPlugin() && !output->pluginID().isEmpty() && !output->pluginGUID().isEmpty()) {
        if (mPluginLinkClicked)
            mPluginLinkClicked(output);
        return;
    }
    const std::optional<QString> folder = folderOfFirstWrittenFile(*output);
    if (!folder)
        return;
    if (mOpenLinkPath)
        mOpenLinkPath(*folder);
    else
        VynUtilsMethod::openLinkPath(*folder);
}

void CompleteWindow::mouseMovedInFlatWindowContentViewDidChange(const Notification& note)
{
    // Movements over other flat windows (the progress window) concern those windows.
    if (note.object && note.object != mContentView && note.object != this)
        return;
    rearmAutoClose();
}

void CompleteWindow::rearmAutoClose()
{
    perform::cancelPrevious(this, kAutoCloseStep);
    perform::after(this, kAutoCloseStep, mAutoCloseIntervalMs, [this] {
        if (mActionHandler)
            mActionHandler(mCloseButton);
        else
            actionFromCompleteWindow(mCloseButton);
    }, perform::AllModes);
    if (mAutoCloseAppQuery && mAutoCloseAppQuery()) {
        perform::cancelPrevious(this, kAutoQuitStep);
        perform::after(this, kAutoQuitStep, mAutoCloseIntervalMs, [this] {
            if (mTerminateByAutoClose)
                mTerminateByAutoClose();
        }, perform::AllModes);
    }
}
