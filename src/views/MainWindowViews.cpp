#include "MainWindowViews.h"

#include "Bundle.h"
#include "DrawTypeView.h"
#include "EditingPanes.h"
#include "ElidedLabel.h"
#include "InputModel.h"
#include "JobPanelButton.h"
#include "PlainPreviewView.h"
#include "QvArrowButtonCell.h"
#include "QvButton.h"
#include "QvColoredPushButtonCell.h"
#include "QvScroller.h"
#include "QvTextField.h"
#include "QvUI.h"
#include "ThumbnailSize.h"
#include "ViewsLook.h"
#include "VynUtilsMethod.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kThumbnailSide = ThumbnailSize::kCellSide;
constexpr int kHeaderHeight = 44;


QvButton* makeButton(const QString& key, int tag, std::unique_ptr<QvButtonCell> cell, QWidget* parent)
{
    auto* button = new QvButton(parent);
    button->setText(VynLocalizedString(key));
    VynUtilsMethod::setViewTag(button, tag);
    button->setCell(std::move(cell));
    ViewsLook::fitButton(button);
    return button;
}

QvButton* makePushButton(const QString& key, int tag, quint32 style, qreal minimumWidth, QWidget* parent)
{
    auto cell = std::make_unique<QvColoredPushButtonCell>();
    cell->setStyle(style);
    cell->setMinSize(minimumWidth);
    return makeButton(key, tag, std::move(cell), parent);
}

QLabel* makeTitleLabel(const QString& key, int tag, int kind, QWidget* parent)
{
    auto* label = new QLabel(VynLocalizedString(key), parent);
    VynUtilsMethod::setViewTag(label, tag);
    ViewsLook::setTitleColorKind(label, kind);
    return label;
}

// The skin's slim scrollers in place of the style's.
void useSkinScrollers(QAbstractScrollArea* area)
{
    area->setVerticalScrollBar(new QvScroller(Qt::Vertical, area));
    area->setHorizontalScrollBar(new QvScroller(Qt::Horizontal, area));
}

QImage jobIcon(const JobModel& job)
{
    QImage icon = job.dispIcon();
    if (icon.isNull()) {
        const QList<InputModelPtr> inputs = job.jobInputModel_List();
        if (!inputs.isEmpty() && inputs.first())
            icon = inputs.first()->dispIcon();
    }
    return icon;
}

}  // namespace

MainWindowViews::MainWindowViews(QObject* parent)
    : QObject(parent)
{
}

MainWindowViews::~MainWindowViews()
{
    // Screens made here that nobody took into a window.
    if (mOwnsTop && mTop && !mTop->parentWidget())
        delete mTop.data();
    if (mOwnsScan && mScan && !mScan->parentWidget())
        delete mScan.data();
}

QWidget* MainWindowViews::innerHolder(QWidget* screen)
{
    // A screen that already has a layout gets our content as one widget inside it.
    if (QLayout* existing = screen->layout()) {
        auto* holder = new QWidget(screen);
        existing->addWidget(holder);
        return holder;
    }
    return screen;
}

void MainWindowViews::build(QWidget* topContentView, QWidget* scanContentView)
{
    if (mTop || mScan)
        return;
    mOwnsTop = !topContentView;
    mOwnsScan = !scanContentView;
    mTop = topContentView ? topContentView : new QWidget;
    mScan = scanContentView ? scanContentView : new QWidget;
    if (mTop->objectName().isEmpty())
        mTop->setObjectName(QStringLiteral("Top_ContentView"));
    if (mScan->objectName().isEmpty())
        mScan->setObjectName(QStringLiteral("Scan_ContentView"));
    buildTopScreen();
    buildScanScreen();
}

void MainWindowViews::buildTopScreen()
{
    QWidget* holder = innerHolder(mTop);
    ViewsLook::applyBaseFont(holder);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new DrawTypeView(QStringLiteral("Top_FavoritHeaderView"), 2, holder);
    header->setFixedHeight(kHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(24, 0, 24, 0);
    QLabel* title = makeTitleLabel(QStringLiteral("Top_FavScan_Title_Label"), FavoritTitleLabelTag, 1, header);
    title->setFont(ViewsLook::boldFont(1.2));
    headerLayout->addWidget(title);
    layout->addWidget(header);

    auto* body = new DrawTypeView(QStringLiteral("Top_FavoritScan_BaseView"), 4, holder);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 18, 24, 16);
    auto* scroll = new QScrollArea(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    useSkinScrollers(scroll);
    // The base view's face shows through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    mJobHolder = new QWidget(scroll);
    mJobGrid = new QGridLayout(mJobHolder);
    mJobGrid->setContentsMargins(0, 0, 0, 0);
    mJobGrid->setHorizontalSpacing(12);
    mJobGrid->setVerticalSpacing(12);
    mJobGrid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(mJobHolder);
    // Set after setWidget, which turns it on.
    mJobHolder->setAutoFillBackground(false);
    bodyLayout->addWidget(scroll);
    layout->addWidget(body, 1);

    auto* barView = new DrawTypeView(QStringLiteral("Top_StepScan_BaseView"), 3, holder);
    auto* bar = new QHBoxLayout(barView);
    bar->setContentsMargins(24, 12, 24, 12);
    bar->setSpacing(12);
    QLabel* explanation = makeTitleLabel(QStringLiteral("Top_StepScan_3_ExpLabel"), StepScanExpLabelTag, 2, barView);
    ViewsLook::fitLabel(explanation);
    QvButton* scan = makePushButton(QStringLiteral("Top_ScanButton"), ScanButtonTag, 2, 218, barView);
    connect(scan, &QAbstractButton::clicked, this, [this, scan] { emit scanButtonClicked(scan); });
    bar->addWidget(explanation, 1, Qt::AlignLeft | Qt::AlignVCenter);
    bar->addWidget(scan);
    layout->addWidget(barView);
}

void MainWindowViews::buildScanScreen()
{
    QWidget* holder = innerHolder(mScan);
    ViewsLook::applyBaseFont(holder);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    mThumbnails = new QListWidget(holder);
    mThumbnails->setObjectName(QStringLiteral("Scan_PreImage_IBView"));
    mThumbnails->setFrameShape(QFrame::NoFrame);
    useSkinScrollers(mThumbnails);
    mThumbnails->setViewMode(QListView::IconMode);
    mThumbnails->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    mThumbnails->setGridSize(QSize(kThumbnailSide + 30, kThumbnailSide + 40));
    mThumbnails->setMovement(QListView::Static);
    mThumbnails->setResizeMode(QListView::Adjust);
    // Edits apply to every selected page.
    mThumbnails->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mThumbnails->setUniformItemSizes(true);
    mThumbnails->setFixedWidth(kThumbnailSide + 50);
    connect(mThumbnails, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { emit pageSelected(mThumbnails->row(item)); });
    connect(mThumbnails, &QListWidget::itemSelectionChanged, this, &MainWindowViews::selectionChanged);
    mPreview = new PlainPreviewView(holder);
    mEditingPanes = new EditingPanes(this);
    auto* pages = new QHBoxLayout;
    pages->setSpacing(8);
    pages->addWidget(mThumbnails);
    pages->addWidget(mPreview, 1);
    // The editing area under its header, which stays as a strip while the area is out.
    auto* editingColumn = new QVBoxLayout;
    editingColumn->setSpacing(0);
    QWidget* editingArea = mEditingPanes->build(holder);
    editingColumn->addWidget(mEditingPanes->headerView(), 0, Qt::AlignRight);
    editingColumn->addWidget(editingArea, 1);
    pages->addLayout(editingColumn);
    layout->addLayout(pages, 1);

    auto* infoView = new DrawTypeView(QStringLiteral("Scan_InfoView"), 9, holder);
    auto* infoLayout = new QVBoxLayout(infoView);
    // Below the painted 2-point line at the top.
    infoLayout->setContentsMargins(10, 12, 10, 10);
    infoLayout->setSpacing(8);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    QvButton* outputSetting =
        makeButton(QStringLiteral("Tooltip_OutputSetting"), OutputSettingButtonTag, std::make_unique<QvArrowButtonCell>(), infoView);
    outputSetting->setToolTip(VynLocalizedString(QStringLiteral("Tooltip_OutputSetting")));
    connect(outputSetting, &QAbstractButton::clicked, this, [this, outputSetting] { emit outputSettingClicked(outputSetting); });

    mPageNumberField = new QvTextField(infoView);
    VynUtilsMethod::setViewTag(mPageNumberField, PageNumberFieldTag);
    mPageNumberField->setValidCharsInString(QStringLiteral("1234567890"));
    mPageNumberField->setValidLength(4);
    mPageNumberField->setFrameColor(QvUI::colorWithDeviceRGB(0xACACAC));
    mPageNumberField->setAlignment(Qt::AlignRight);
    mPageNumberField->setFixedWidth(56);
    connect(mPageNumberField, &QLineEdit::editingFinished, this, [this] { emit pageNumberEntered(mPageNumberField); });
    mPageCountLabel = new QLabel(infoView);
    VynUtilsMethod::setViewTag(mPageCountLabel, PageCountLabelTag);
    ViewsLook::setTitleColorKind(mPageCountLabel, 4);
    mPageCountLabel->setMinimumWidth(48);
    mScanStateLabel = new ElidedLabel(infoView);
    VynUtilsMethod::setViewTag(mScanStateLabel, ScanStateLabelTag);
    ViewsLook::setTitleColorKind(mScanStateLabel, 2);

    QvButton* cancel = makePushButton(QStringLiteral("Scan_Cancel_Btn"), CancelButtonTag, 0, 95, infoView);
    QvButton* scanMore = makePushButton(QStringLiteral("Scan_ScanAdditional_Btn"), ScanMoreButtonTag, 1, 155, infoView);
    QvButton* finish = makePushButton(QStringLiteral("Scan_ExecuteOutput_Btn"), ExecuteOutputButtonTag, 2, 181, infoView);
    connect(cancel, &QAbstractButton::clicked, this, [this, cancel] { emit executeFunctionClicked(cancel); });
    connect(scanMore, &QAbstractButton::clicked, this, [this, scanMore] { emit scanMoreClicked(scanMore); });
    connect(finish, &QAbstractButton::clicked, this, [this, finish] { emit executeFunctionClicked(finish); });
    QvButton* showHideEdit = makePushButton(QStringLiteral("Tooltip_ShowHideEdit"), ShowHideEditButtonTag, 0, 0, infoView);
    showHideEdit->setToolTip(VynLocalizedString(QStringLiteral("Tooltip_ShowHideEdit")));
    showHideEdit->setCheckable(true);
    connect(showHideEdit, &QAbstractButton::clicked, this, [this, showHideEdit] { emit showHideEditClicked(showHideEdit); });
    QvButton* revertOrigin = makePushButton(QStringLiteral("Scan_RevertOrigin_Btn"), RevertOriginButtonTag, 0, 0, infoView);
    connect(revertOrigin, &QAbstractButton::clicked, this, [this, revertOrigin] { emit revertOriginClicked(revertOrigin); });

    // A row of its own, shown only with something to say: beside the buttons it would
    // be cut to a few words in a window of ordinary width.
    mScanStateLabel->hide();
    infoLayout->addWidget(mScanStateLabel);
    infoLayout->addLayout(bar);

    bar->addWidget(outputSetting);
    bar->addWidget(showHideEdit);
    bar->addWidget(revertOrigin);
    bar->addStretch(1);
    bar->addWidget(mPageNumberField);
    bar->addWidget(mPageCountLabel);
    bar->addStretch(1);
    bar->addWidget(cancel);
    bar->addWidget(scanMore);
    bar->addWidget(finish);
    layout->addWidget(infoView);
}

void MainWindowViews::reloadJobPanels(const QList<JobModelPtr>& jobs)
{
    if (!mJobGrid)
        return;
    // Later: a reload may come from a button's own click.
    for (JobPanelButton* old : std::as_const(mJobButtons)) {
        mJobGrid->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    mJobButtons.clear();
    int shown = 0;
    for (int index = 0; index < jobs.size(); ++index) {
        const JobModelPtr& job = jobs.at(index);
        if (!job)
            continue;
        auto* button = new JobPanelButton(mJobHolder);
        button->setPanelIcon(jobIcon(*job));
        button->setText(job->dispTitle());
        button->setToolTip(job->dispTitle());
        button->setProperty(kJobIndexProperty, index);
        connect(button, &JobPanelButton::clicked, this, [this, button, index] { emit jobPanelClicked(button, index); });
        mJobGrid->addWidget(button, shown / kJobColumns, shown % kJobColumns);
        mJobButtons << button;
        ++shown;
    }
}

void MainWindowViews::reloadThumbnails(const QList<PanelModelPtr>& pages)
{
    if (!mThumbnails)
        return;
    // A cell is made once for its page: a long job adds one cell a page instead of
    // making every page's image again.
    int same = 0;
    while (same < pages.size() && same < mThumbnailCells.size()
           && mThumbnailCells.at(same).matches(pages.at(same)))
        ++same;
    const int current = mThumbnails->currentRow();
    const QList<int> selected = selectionIndexes();
    // New cells of the same pages keep their selection: a reload is no choice of the user's.
    const QSignalBlocker quiet(mThumbnails->selectionModel());
    while (mThumbnails->count() > same)
        delete mThumbnails->takeItem(mThumbnails->count() - 1);
    mThumbnailCells.resize(same);
    for (int i = same; i < pages.size(); ++i) {
        auto* item = new QListWidgetItem(QString::number(i + 1), mThumbnails);
        const QImage image = pages.at(i) ? pages.at(i)->dispImage() : QImage();
        // The cell draws the page's own thumbnail: no pixmap of its own beside it, so a
        // page costs one small image however long the job.
        if (!image.isNull())
            item->setData(Qt::DecorationRole, thumbnailImage(image));
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        mThumbnailCells.append(ThumbnailCell{pages.at(i), image.cacheKey()});
    }
    if (current >= 0 && current < mThumbnails->count() && mThumbnails->currentRow() != current)
        mThumbnails->setCurrentRow(current, QItemSelectionModel::NoUpdate);
    for (int row : selected)
        if (row < mThumbnails->count())
            mThumbnails->item(row)->setSelected(true);
    mThumbnails->viewport()->update();
}

QImage MainWindowViews::thumbnailImage(const QImage& page) const
{
    return ThumbnailSize::cellImage(page, mThumbnails ? mThumbnails->devicePixelRatioF() : 1.0);
}

QSize MainWindowViews::thumbnailDisplaySize() const
{
    const qreal ratio = mThumbnails ? mThumbnails->devicePixelRatioF() : 1.0;
    return QSize(kThumbnailSide, kThumbnailSide) * ratio;
}

bool MainWindowViews::ThumbnailCell::matches(const PanelModelPtr& page) const
{
    const PanelModelPtr shown = item.lock();
    return shown == page && (page ? page->dispImage().cacheKey() : 0) == imageKey;
}

QList<int> MainWindowViews::selectionIndexes() const
{
    QList<int> rows;
    if (!mThumbnails)
        return rows;
    for (const QModelIndex& index : mThumbnails->selectionModel()->selectedIndexes())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void MainWindowViews::updatePageDisplay(int displayIndex, int count)
{
    if (mPageNumberField)
        mPageNumberField->setText(displayIndex + 1 > 0 ? QString::number(displayIndex + 1) : QString());
    if (mPageCountLabel)
        mPageCountLabel->setText(count > 0 ? QStringLiteral("/") + QString::number(count) : QString());
    if (mThumbnails && displayIndex >= 0 && displayIndex < mThumbnails->count()) {
        // A page shown from a selection of several keeps that selection.
        if (mThumbnails->item(displayIndex)->isSelected())
            mThumbnails->selectionModel()->setCurrentIndex(mThumbnails->model()->index(displayIndex, 0),
                                                           QItemSelectionModel::NoUpdate);
        else
            mThumbnails->setCurrentRow(displayIndex, QItemSelectionModel::ClearAndSelect);
    }
}

void MainWindowViews::setScanStateText(const QString& text)
{
    if (!mScanStateLabel)
        return;
    mScanStateLabel->setText(text);
    mScanStateLabel->setVisible(!text.isEmpty());
}

void MainWindowViews::switchScreen(QWidget* contentView, QWidget* toShow, QWidget* toHide)
{
    if (!contentView || !toShow)
        return;
    if (!contentView->layout()) {
        auto* layout = new QVBoxLayout(contentView);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    QLayout* layout = contentView->layout();
    if (toHide) {
        layout->removeWidget(toHide);
        toHide->hide();
    }
    if (toShow->parentWidget() != contentView)
        toShow->setParent(contentView);
    if (layout->indexOf(toShow) < 0)
        layout->addWidget(toShow);
    toShow->show();
    contentView->update();
}

void MainWindowViews::transitionViewToScanning(QWidget* contentView)
{
    switchScreen(contentView, mScan, mTop);
}

void MainWindowViews::transitionViewToMain(QWidget* contentView)
{
    switchScreen(contentView, mTop, mScan);
}

bool MainWindowViews::isScanScreenShown() const
{
    return mScan && !mScan->isHidden() && (!mTop || mTop->isHidden());
}
