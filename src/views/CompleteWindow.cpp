/*
 * Fills a small fixed-size window with up to three title-and-link rows from a job's outputs and
 * runs its delayed opening, its closing and its timed auto-close. Opening ends by posting the
 * mouse-moved notification, which the window observes itself; that arms the auto-close, and a
 * later movement arms it anew. The output behind a link travels in the link field: filling stores
 * it, a click reads it back, closing clears it. Clicks and the auto-close share one route, the
 * action handler if set, otherwise the window's own method, which tells controls apart by view
 * tag.
 */
#include "CompleteWindow.h"

#include "Bundle.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "PlistValue.h"
#include "QV_Func.h"
#include "QvButton.h"
#include "QvFlatWindowContentView.h"
#include "QvImageButtonCell.h"
#include "QvOpenLinkTextField.h"
#include "QvStaticTextField.h"
#include "VynUtilsMethod.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QVBoxLayout>

namespace {

const QString kAutoCloseStep = QStringLiteral("actionFromCompleteWindow");
const QString kAutoQuitStep = QStringLiteral("terminateByAutoClose");
const QString kOpenStep = QStringLiteral("startCompleteWindowByPerform");

constexpr int kWindowWidth = 460;
constexpr int kWindowHeight = 160;
constexpr int kMargin = 18;
constexpr int kRowTop = 56;
constexpr int kRowHeight = 22;
constexpr int kTitleWidth = 150;
constexpr int kLinkX = kMargin + kTitleWidth + 6;
constexpr int kCloseSide = 20;
// The close button's row of the button image table ("bmp_close", lit "bmp_close_O").
constexpr quint32 kCloseImageRow = 14;
// The platform's blue of links.
const QColor kLinkColor(0x00, 0x7A, 0xFF);

// A field shows what fits of its text, cut at the tail; its tool tip keeps the whole.
void setTextCutAtTail(QLabel* field, const QFont& font, const QString& text)
{
    // The cut is made for the field's width at this moment, so the field needs its geometry before
    // its text.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, field->contentsRect().width());
    field->setText(shown);
    field->setToolTip(shown == text ? QString() : text);
}

// The job was started from its job panel when the first entry of its sources that names
// outputs (1) or a job (2) names a job.
bool isStartedFromJobPanel(const JobModel& job)
{
    // The first entry of kind 1 or 2 decides and other entries are passed over: kinds 5, 2, 1 give
    // true. With neither kind the answer is false, and the rows take their titles from the
    // outputs.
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
    : QvFlatWindow(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("CompleteWindow"));
    setWindowTitle(QString());
    setBaseAlpha(kBaseAlpha);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    mContentView = new QvFlatWindowContentView(this);
    mContentView->setStyle(QvFlatWindowContentView::PanelStyle);
    mContentView->setIsChangeAlpha(true);
    outer->addWidget(mContentView);
    // The kit's labels lay themselves out on every resize of their superview; filtering
    // first means this runs after them and puts the window's own layout back.
    mContentView->installEventFilter(this);

    mCloseButton = new QvButton(mContentView);
    auto closeCell = std::make_unique<QvImageButtonCell>();
    closeCell->setImageIndex(kCloseImageRow);
    closeCell->setToolTipString(VynLocalizedString(QStringLiteral("Panel_Close")));
    mCloseButton->setCell(std::move(closeCell));
    mCloseButton->setFocusPolicy(Qt::NoFocus);
    VynUtilsMethod::setViewTag(mCloseButton, CloseButtonTag);
    connect(mCloseButton, &QAbstractButton::clicked, this, [this] {
        if (mActionHandler)
            mActionHandler(mCloseButton);
        else
            actionFromCompleteWindow(mCloseButton);
    });

    mTitleText = new QvStaticTextField(mContentView);
    QFont titleFont = mTitleText->font();
    titleFont.setPointSizeF(14);
    mTitleText->setFont(titleFont);
    mTitleText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    VynUtilsMethod::setViewTag(mTitleText, TitleTextTag);

    static constexpr int titleTags[kRowCount] = {Row1TitleTag, Row2TitleTag, Row3TitleTag};
    static constexpr int linkTags[kRowCount] = {Row1LinkTag, Row2LinkTag, Row3LinkTag};
    for (int row = 0; row < kRowCount; ++row) {
        auto* title = new QvStaticTextField(mContentView);
        title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        VynUtilsMethod::setViewTag(title, titleTags[row]);
        auto* link = new QvOpenLinkTextField(mContentView);
        // Plain text keeps a folder name with markup characters from being read as rich text.
        link->setTextFormat(Qt::PlainText);
        link->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QFont linkFont = link->font();
        linkFont.setUnderline(true);
        link->setFont(linkFont);
        QPalette linkPalette = link->palette();
        linkPalette.setColor(QPalette::WindowText, kLinkColor);
        link->setPalette(linkPalette);
        VynUtilsMethod::setViewTag(link, linkTags[row]);
        connect(link, &QvOpenLinkTextField::action, this, [this](QvOpenLinkTextField* field) {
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
    // A hidden widget gets its resize event only once it is shown, so the event filter has not
    // laid anything out yet. Sizing the view by hand and calling layoutContent gives the fields
    // real widths before the first fill cuts texts to them.
    mContentView->resize(size());
    layoutContent();

    NotificationCenter::defaultCenter().addObserver(
        this, QvFlatWindowContentView::MouseMovedInFlatWindowContentViewDidChange, nullptr,
        [this](const Notification& note) { mouseMovedInFlatWindowContentViewDidChange(note); });
}

// Sets the rows back to their fixed slots, then lets stackRows close the gaps. At a width of 460
// the links start at 174 and are 268 wide.
void CompleteWindow::layoutContent()
{
    const int width = mContentView->width();
    mCloseButton->setGeometry(width - 10 - kCloseSide, 10, kCloseSide, kCloseSide);
    mTitleText->setGeometry(kMargin, 16, width - 2 * kMargin - kCloseSide, 26);
    for (int row = 0; row < kRowCount; ++row) {
        const int y = kRowTop + row * (kRowHeight + kRowSpacing);
        mTitles[row]->setGeometry(kMargin, y, kTitleWidth, kRowHeight);
        mLinks[row]->setGeometry(kLinkX, y, width - kLinkX - kMargin, kRowHeight);
    }
    stackRows();
}

bool CompleteWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mContentView && event->type() == QEvent::Resize)
        layoutContent();
    return QvFlatWindow::eventFilter(watched, event);
}

void CompleteWindow::setRowTitleText(int row, const QString& text)
{
    mTitleTexts[row] = text;
    setTextCutAtTail(mTitles[row], mTitles[row]->dictForAttributedString().font, text);
}

void CompleteWindow::setLinkText(int row, const QString& text)
{
    mLinkTexts[row] = text;
    setTextCutAtTail(mLinks[row], mLinks[row]->font(), text);
}

QString CompleteWindow::rowTitleText(int row) const
{
    return mTitleTexts.at(row);
}

QString CompleteWindow::linkText(int row) const
{
    return mLinkTexts.at(row);
}

// Both the observer and the queued steps call back into this object, so they have to go before it
// does.
CompleteWindow::~CompleteWindow()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    perform::cancelPrevious(this);
}

// Filling comes first, so the window opens with its rows in place. The post carries no object,
// which the window's own observer accepts; it arms the auto-close even when the window was already
// open and startCompleteWindow did nothing.
void CompleteWindow::startCompleteWindowByPerform(const JobModelPtr& job)
{
    fillCompleteWindow(job);
    startCompleteWindow();
    NotificationCenter::defaultCenter().post(QvFlatWindowContentView::MouseMovedInFlatWindowContentViewDidChange, nullptr);
}

// Two requests at 0 and 300 ms with a delay of 500 open the window once, at 800. An empty function
// counts as a null job: the window opens with its title and no rows.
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

// Only the first path counts: if it is empty the answer is none, whatever follows it. The path is
// split as text, so "/out/a/scan.pdf" gives "/out/a" even if the file has since been moved.
std::optional<QString> CompleteWindow::folderOfFirstWrittenFile(const OutputModel& output)
{
    const QStringList written = output.writeFilePathArray();
    if (written.isEmpty() || written.first().isEmpty())
        return std::nullopt;
    return QFileInfo(written.first()).path();
}

// The output must not be null. A valid plug-in with both identifiers gets its text from the
// provider alone, without falling back to a folder. actionFromCompleteWindow makes the same test;
// the two must stay alike, or a click would do something other than the link shows.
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
        setRowTitleText(row, QString());
        mLinks[row]->hide();
        setLinkText(row, QString());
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
        setRowTitleText(0, job->dispTitle() + separator);
    } else {
        // Outputs from the third on share the last row, so five outputs go to rows 0, 1, 2, 2, 2,
        // the later text replacing the earlier.
        for (int i = 0; i < outputs.size(); ++i)
            if (outputs.at(i))
                setRowTitleText(qMin(i, kRowCount - 1), outputs.at(i)->dispTitle() + separator);
    }

    bool anyTitleShown = false;
    for (int i = 0; i < outputs.size(); ++i) {
        const OutputModelPtr& output = outputs.at(i);
        if (!output)
            continue;
        const std::optional<QString> link = linkTextOfOutput(output);
        if (!link)
            continue;
        // The row follows the output's place in the list, not the number of links found, so that
        // the link meets the title set above; stackRows closes the gaps.
        const int row = qMin(i, kRowCount - 1);
        mTitles[row]->show();
        anyTitleShown = true;
        setLinkText(row, *link);
        mLinks[row]->setOutputModel(output);
        mLinks[row]->show();
    }
    // A job from the job panel shows one title, the job's own, for whichever links exist. Row 0's
    // title stays at the top, and stackRows brings the first shown link up beside it.
    if (isJobMode) {
        mTitles[0]->setVisible(anyTitleShown);
        mTitles[1]->hide();
        mTitles[2]->hide();
    }
    stackRows();
}

// Positions come from row 0, which is not moved here, so repeated calls give the same result. With
// links in rows 0 and 2, row 2 goes from y 116 to 86: bottom() is 77, plus 1 for the inclusive
// edge, plus 8.
void CompleteWindow::stackRows()
{
    // Row 1 stays where it was laid out; the visible rows follow it from the top, each
    // kRowSpacing below the one before.
    const QRect titleAnchor = mTitles[0]->geometry();
    const QRect linkAnchor = mLinks[0]->geometry();
    const QWidget* previousTitle = nullptr;
    const QWidget* previousLink = nullptr;
    for (int row = 0; row < kRowCount; ++row) {
        // isHidden() tells the row's own state; isVisible() would be false for all rows while the
        // window is still closed, and filling runs before opening.
        if (mLinks[row]->isHidden())
            continue;
        QWidget* title = mTitles[row];
        QWidget* link = mLinks[row];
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
    // Without its output a link clicked during the fade does nothing. The end handler also runs
    // before the fade, with isShowCompleteWindow() already false.
    for (QvOpenLinkTextField* link : mLinks)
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
    auto* field = qobject_cast<QvOpenLinkTextField*>(sender);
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

// Movement pushes the deadline back: with 5000 ms, opening at 0 and a movement at 3000 close the
// window at 8000. Without the cancel the earlier step would still fire at 5000.
void CompleteWindow::rearmAutoClose()
{
    perform::cancelPrevious(this, kAutoCloseStep);
    perform::after(this, kAutoCloseStep, mAutoCloseIntervalMs, [this] {
        if (mActionHandler)
            mActionHandler(mCloseButton);
        else
            actionFromCompleteWindow(mCloseButton);
    }, perform::AllModes);
    // The query runs at each rearm, so switching auto-quit on takes effect at the next movement.
    // The quit has the same interval as the close and is queued after it.
    if (mAutoCloseAppQuery && mAutoCloseAppQuery()) {
        perform::cancelPrevious(this, kAutoQuitStep);
        perform::after(this, kAutoQuitStep, mAutoCloseIntervalMs, [this] {
            if (mTerminateByAutoClose)
                mTerminateByAutoClose();
        }, perform::AllModes);
    }
}
