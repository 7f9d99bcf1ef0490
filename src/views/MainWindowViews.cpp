#include "MainWindowViews.h"

#include "Bundle.h"
#include "EditingPanes.h"
#include "ElidedLabel.h"
#include "InputModel.h"
#include "JobPanelButton.h"
#include "PlainPreviewView.h"
#include "ThumbnailSize.h"
#include "ViewsLook.h"
#include "VynUtilsMethod.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kThumbnailSide = ThumbnailSize::kCellSide;

QPushButton* makeButton(const QString& key, int tag, int minimumWidth, QWidget* parent)
{
    auto* button = new QPushButton(VynLocalizedString(key), parent);
    VynUtilsMethod::setViewTag(button, tag);
    button->setMinimumWidth(minimumWidth);
    button->setAutoDefault(false);
    return button;
}

QFrame* makeSeparator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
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
    layout->setContentsMargins(24, 18, 24, 16);
    layout->setSpacing(12);

    auto* title = new QLabel(VynLocalizedString(QStringLiteral("Top_FavScan_Title_Label")), holder);
    title->setFont(ViewsLook::boldFont(1.2));
    VynUtilsMethod::setViewTag(title, FavoritTitleLabelTag);
    layout->addWidget(title);

    auto* scroll = new QScrollArea(holder);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    mJobHolder = new QWidget(scroll);
    mJobGrid = new QGridLayout(mJobHolder);
    mJobGrid->setContentsMargins(0, 0, 0, 0);
    mJobGrid->setHorizontalSpacing(12);
    mJobGrid->setVerticalSpacing(12);
    mJobGrid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(mJobHolder);
    layout->addWidget(scroll, 1);

    layout->addWidget(makeSeparator(holder));
    auto* bar = new QHBoxLayout;
    bar->setSpacing(12);
    auto* explanation = new QLabel(VynLocalizedString(QStringLiteral("Top_StepScan_3_ExpLabel")), holder);
    explanation->setWordWrap(true);
    VynUtilsMethod::setViewTag(explanation, StepScanExpLabelTag);
    QPushButton* scan = makeButton(QStringLiteral("Top_ScanButton"), ScanButtonTag, 218, holder);
    scan->setMinimumHeight(34);
    connect(scan, &QPushButton::clicked, this, [this, scan] { emit scanButtonClicked(scan); });
    bar->addWidget(explanation, 1);
    bar->addWidget(scan);
    layout->addLayout(bar);
}

void MainWindowViews::buildScanScreen()
{
    QWidget* holder = innerHolder(mScan);
    ViewsLook::applyBaseFont(holder);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);

    mThumbnails = new QListWidget(holder);
    mThumbnails->setObjectName(QStringLiteral("Scan_PreImage_IBView"));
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
    pages->addWidget(mEditingPanes->build(holder));
    layout->addLayout(pages, 1);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    QPushButton* outputSetting = makeButton(QStringLiteral("Tooltip_OutputSetting"), OutputSettingButtonTag, 0, holder);
    outputSetting->setToolTip(VynLocalizedString(QStringLiteral("Tooltip_OutputSetting")));
    connect(outputSetting, &QPushButton::clicked, this, [this, outputSetting] { emit outputSettingClicked(outputSetting); });

    mPageNumberField = new QLineEdit(holder);
    VynUtilsMethod::setViewTag(mPageNumberField, PageNumberFieldTag);
    mPageNumberField->setMaxLength(4);
    mPageNumberField->setValidator(new QIntValidator(0, 9999, mPageNumberField));
    mPageNumberField->setAlignment(Qt::AlignRight);
    mPageNumberField->setFixedWidth(56);
    connect(mPageNumberField, &QLineEdit::editingFinished, this, [this] { emit pageNumberEntered(mPageNumberField); });
    mPageCountLabel = new QLabel(holder);
    VynUtilsMethod::setViewTag(mPageCountLabel, PageCountLabelTag);
    mPageCountLabel->setMinimumWidth(48);
    mScanStateLabel = new ElidedLabel(holder);
    VynUtilsMethod::setViewTag(mScanStateLabel, ScanStateLabelTag);

    QPushButton* cancel = makeButton(QStringLiteral("Scan_Cancel_Btn"), CancelButtonTag, 95, holder);
    QPushButton* scanMore = makeButton(QStringLiteral("Scan_ScanAdditional_Btn"), ScanMoreButtonTag, 155, holder);
    QPushButton* finish = makeButton(QStringLiteral("Scan_ExecuteOutput_Btn"), ExecuteOutputButtonTag, 181, holder);
    connect(cancel, &QPushButton::clicked, this, [this, cancel] { emit executeFunctionClicked(cancel); });
    connect(scanMore, &QPushButton::clicked, this, [this, scanMore] { emit scanMoreClicked(scanMore); });
    connect(finish, &QPushButton::clicked, this, [this, finish] { emit executeFunctionClicked(finish); });
    QPushButton* showHideEdit = makeButton(QStringLiteral("Tooltip_ShowHideEdit"), ShowHideEditButtonTag, 0, holder);
    showHideEdit->setToolTip(VynLocalizedString(QStringLiteral("Tooltip_ShowHideEdit")));
    showHideEdit->setCheckable(true);
    connect(showHideEdit, &QPushButton::clicked, this, [this, showHideEdit] { emit showHideEditClicked(showHideEdit); });
    QPushButton* revertOrigin = makeButton(QStringLiteral("Scan_RevertOrigin_Btn"), RevertOriginButtonTag, 0, holder);
    connect(revertOrigin, &QPushButton::clicked, this, [this, revertOrigin] { emit revertOriginClicked(revertOrigin); });
    for (QPushButton* b : {outputSetting, cancel, scanMore, finish, showHideEdit, revertOrigin})
        b->setMinimumHeight(32);

    bar->addWidget(outputSetting);
    bar->addWidget(showHideEdit);
    bar->addWidget(revertOrigin);
    bar->addWidget(mScanStateLabel, 1);
    bar->addWidget(mPageNumberField);
    bar->addWidget(mPageCountLabel);
    bar->addStretch(1);
    bar->addWidget(cancel);
    bar->addWidget(scanMore);
    bar->addWidget(finish);
    layout->addWidget(makeSeparator(holder));
    layout->addLayout(bar);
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
    if (mScanStateLabel)
        mScanStateLabel->setText(text);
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
