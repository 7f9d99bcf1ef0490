#include "MainWindowViews.h"

#include "Bundle.h"
#include "DrawTypeView.h"
#include "EditingPanes.h"
#include "ElidedLabel.h"
#include "ImageIBView.h"
#include "PanelIBView.h"
#include "PlainPreviewView.h"
#include "QvArrowButtonCell.h"
#include "QvButton.h"
#include "QvColoredPushButtonCell.h"
#include "QvImageButtonCell.h"
#include "QvMenuButton.h"
#include "QvMenuButtonCell.h"
#include "QvScroller.h"
#include "QvSlider.h"
#include "QvTextField.h"
#include "QvUI.h"
#include "ThumbnailSize.h"
#include "ViewsLook.h"
#include "VynUtilsMethod.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace {

constexpr int kThumbnailSide = ThumbnailSize::kCellSide;
constexpr int kHeaderHeight = MainWindowViews::kHeaderHeight;
// The favourites column's width in the side-by-side layout with medium job panels, until
// the controller applies the stored layout.
constexpr int kFavoritColumnWidth = 336;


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

// The width two frames share along x, whatever their lines; 0 when they do not meet.
int overlapWidth(const QRect& a, const QRect& b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    return std::max(0, std::min(a.x() + a.width(), b.x() + b.width()) - std::max(a.x(), b.x()));
}

// Vertically centred in the line of the row that starts at lineY.
void place(QWidget* view, int x, int width, int lineY, int lineHeight)
{
    // The fitted buttons are fixed in size; a width the row names replaces the fitted one.
    width = std::max(0, width);
    if (view->minimumWidth() > width || view->maximumWidth() < width)
        view->setFixedWidth(width);
    view->setGeometry(x, lineY + std::max(0, (lineHeight - view->height()) / 2), std::max(0, width), view->height());
}

// The skin's slim scrollers in place of the style's.
void useSkinScrollers(QAbstractScrollArea* area)
{
    area->setVerticalScrollBar(new QvScroller(Qt::Vertical, area));
    area->setHorizontalScrollBar(new QvScroller(Qt::Horizontal, area));
}

// The width a fitted button takes for its title; a width named since its last fit is undone.
int refitWidth(QWidget* view)
{
    if (auto* button = qobject_cast<QvCellButton*>(view)) {
        button->setMinimumWidth(0);
        button->setMaximumWidth(QWIDGETSIZE_MAX);
        ViewsLook::fitButton(button);
    }
    return view->width();
}

// A new-preset button fitted to its title at the row's right end; one wider than the row
// less its margin takes that width from x instead. Answers the button's x.
int fitToRowEnd(QWidget* button, int rowWidth, int margin, int x)
{
    int width = refitWidth(button);
    int left = rowWidth - width;
    if (width > rowWidth - margin) {
        left = x;
        width = std::max(0, rowWidth - margin);
        button->setFixedWidth(width);
    }
    return left;
}

// A row above a browser: its explanation on the left, its new-preset button on the right,
// placed by frame from the row's width (the header view under the explanation goes with
// it). Without an explanation only the button.
QWidget* makeStepRow(int headerTag, const QString& expKey, int expTag, const QString& buttonKey, int buttonTag,
                     QWidget* parent, QvMenuButton** newPresetButton)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("Top_StepRow"));
    int height = 0;
    if (!expKey.isEmpty()) {
        auto* headerView = new QWidget(row);
        VynUtilsMethod::setViewTag(headerView, headerTag);
        QLabel* explanation = makeTitleLabel(expKey, expTag, 2, headerView);
        explanation->setWordWrap(true);
        height = explanation->fontMetrics().height();
    }
    if (!buttonKey.isEmpty()) {
        auto* button = new QvMenuButton(row);
        button->setText(VynLocalizedString(buttonKey));
        VynUtilsMethod::setViewTag(button, buttonTag);
        button->setCell(std::make_unique<QvMenuButtonCell>());
        ViewsLook::fitButton(button);
        height = std::max(height, button->height());
        if (newPresetButton)
            *newPresetButton = button;
    }
    row->setFixedHeight(height);
    return row;
}

// An explanation left of the control it explains, in its header view: on one line, or
// wrapped into the room before that control while the row's lines hold it, else at its
// one-line width, where it covers the control and so is hidden with its header view.
// Returns the frame in the row.
QRect placeExplanation(QLabel* explanation, QWidget* headerView, int room, int rowHeight)
{
    // On one line where it fits; a wrapping label's own size hint is a width of its choosing.
    if (explanation->wordWrap())
        explanation->setWordWrap(false);
    const int oneLine = explanation->sizeHint().width();
    int width = oneLine;
    int height = explanation->sizeHint().height();
    if (room < oneLine) {
        // Wrapped into the room while its lines fit the row; a word wider than the room
        // does not wrap, it would be cut.
        const QRect wrapped = explanation->fontMetrics().boundingRect(QRect(0, 0, std::max(1, room), 1 << 20),
                                                                      Qt::TextWordWrap, explanation->text());
        explanation->setWordWrap(true);
        const int wrappedHeight = explanation->heightForWidth(std::max(1, room));
        if (room > 0 && wrapped.width() <= room && wrappedHeight > 0 && wrappedHeight <= rowHeight) {
            width = room;
            height = wrappedHeight;
        } else {
            explanation->setWordWrap(false);
        }
    }
    height = std::min(height, rowHeight);
    const QRect frame(0, (rowHeight - height) / 2, width, height);
    if (headerView) {
        headerView->setGeometry(frame);
        explanation->setGeometry(0, 0, width, height);
    } else {
        explanation->setGeometry(frame);
    }
    return frame;
}

// frame: the view's in the control's parent.
void hideWhenCovering(QWidget* view, const QRect& frame, const QWidget* control)
{
    if (!view)
        return;
    const bool covers = frame.intersected(control->geometry()).isValid();
    if (view->isHidden() != covers)
        view->setVisible(!covers);
}

constexpr char kHeaderStripName[] = "Top_HeaderStrip";

// A header's layout button on the left and its title beside it, on a strip that starts
// where the header comes into view (placeHeaderStrip); the whole header forwards its
// clicks to the button.
DrawTypeView* makeColumnHeader(const QString& name, int drawType, const QString& titleKey, int titleTag,
                               int buttonTag, QWidget* parent, QvButton** button)
{
    auto* header = new DrawTypeView(name, drawType, parent);
    auto* strip = new QWidget(header);
    strip->setObjectName(QString::fromLatin1(kHeaderStripName));
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(14, 0, 14, 0);
    QLabel* title = makeTitleLabel(titleKey, titleTag, 1, strip);
    title->setFont(ViewsLook::boldFont(1.2));
    *button = makeButton(QString(), buttonTag, std::make_unique<QvArrowButtonCell>(), strip);
    (*button)->setFixedSize(24, 24);
    layout->addWidget(*button, 0, Qt::AlignVCenter);
    layout->addWidget(title, 1, Qt::AlignVCenter);
    header->setRelatedViews(*button);
    return header;
}

// A header slid out past the screen's left edge shows only its right end as a tab: its
// strip starts there, so that the tab holds the button, drawn as soon as the header moves.
// The strip keeps the header's width, the title going on past the tab's edge, hidden.
void placeHeaderStrip(QWidget* header)
{
    auto* strip = header ? header->findChild<QWidget*>(QString::fromLatin1(kHeaderStripName),
                                                       Qt::FindDirectChildrenOnly)
                         : nullptr;
    if (!strip)
        return;
    const int outOfView = std::max(0, -header->x());
    const QRect frame(outOfView, 0, std::max(header->width(), strip->minimumSizeHint().width()), header->height());
    if (strip->geometry() != frame)
        strip->setGeometry(frame);
}

// In its column's colour, as the launch sets it again.
PanelIBView* makePanelBrowser(const QString& name, quint32 rgb, QWidget* parent)
{
    auto* browser = new PanelIBView(parent);
    browser->setObjectName(name);
    browser->setBackgroundColor(QColor::fromRgb(rgb));
    browser->setShadowColor(rgb);
    browser->setFrameShape(QFrame::NoFrame);
    useSkinScrollers(browser);
    return browser;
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
    mTop->installEventFilter(this);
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
    // The columns and their headers are placed by frame, as the top layouts slide them;
    // the content inside each column is laid out.
    ViewsLook::applyBaseFont(mTop);
    QvButton* stepButton = nullptr;
    QvButton* favoritButton = nullptr;
    mStepBase = new DrawTypeView(QStringLiteral("Top_StepScan_BaseView"), 3, mTop);
    mFavoritBase = new DrawTypeView(QStringLiteral("Top_FavoritScan_BaseView"), 4, mTop);
    // Across the whole screen behind the column headers, 2 points taller: its strip of the
    // dark layer colour lies along the top of the columns, under every layout's headers.
    mTopHeader = new DrawTypeView(QStringLiteral("Top_HeaderView"), 0, mTop);
    mStepHeader = makeColumnHeader(QStringLiteral("Top_StepHeaderView"), 1, QStringLiteral("Top_StepScan_Title_Label"),
                                   StepTitleLabelTag, StepHeaderButtonTag, mTop, &stepButton);
    mFavoritHeader =
        makeColumnHeader(QStringLiteral("Top_FavoritHeaderView"), 2, QStringLiteral("Top_FavScan_Title_Label"),
                         FavoritTitleLabelTag, FavoritHeaderButtonTag, mTop, &favoritButton);
    for (QvButton* button : {stepButton, favoritButton})
        connect(button, &QAbstractButton::clicked, this, [this, button] { emit headerButtonClicked(button); });
    for (DrawTypeView* header : {mStepHeader, mFavoritHeader}) {
        header->installEventFilter(this);
        placeHeaderStrip(header);
    }
    buildStepColumn(mStepBase);
    buildFavoritColumn(mFavoritBase);

    // Framed in the default window's size, then following the content view's own.
    mTopSize = QSize(982, 720);
    const int w = mTopSize.width();
    const int h = mTopSize.height() - kHeaderHeight;
    const int fav = kFavoritColumnWidth;
    setFrame(mTopHeader, QRect(0, 0, w, kHeaderHeight + 2));
    setAutoresizingMask(mTopHeader, WidthSizable);
    setFrame(mStepHeader, QRect(0, 0, w - fav, kHeaderHeight));
    setFrame(mFavoritHeader, QRect(w - fav, 0, fav, kHeaderHeight));
    setFrame(mStepBase, QRect(0, kHeaderHeight, w - fav, h));
    setFrame(mFavoritBase, QRect(w - fav, kHeaderHeight, fav, h));
    setAutoresizingMask(mStepHeader, WidthSizable);
    setAutoresizingMask(mFavoritHeader, MinXMargin);
    setAutoresizingMask(mStepBase, WidthSizable | HeightSizable);
    setAutoresizingMask(mFavoritBase, MinXMargin | HeightSizable);
    // The headers lie over the bodies, so a collapsed column's tab stays in view.
    mStepHeader->raise();
    mFavoritHeader->raise();
    followTopSize(mTop->size());
}

QWidget* MainWindowViews::buildStepColumn(QWidget* parent)
{
    auto* baseLayout = new QVBoxLayout(parent);
    baseLayout->setContentsMargins(0, 0, 0, 0);
    mStepSub = new QWidget(parent);
    mStepSub->setObjectName(QStringLiteral("Top_StepScan_SubView"));
    baseLayout->addWidget(mStepSub);
    auto* layout = new QVBoxLayout(mStepSub);
    layout->setContentsMargins(16, 10, 16, 12);
    layout->setSpacing(8);

    mStepSplit = new QSplitter(Qt::Vertical, mStepSub);
    mStepSplit->setObjectName(QStringLiteral("Top_StepScan_SplitView"));
    mStepSplit->setChildrenCollapsible(false);
    mStepSplit->setHandleWidth(9);
    const auto addStep = [this](const QString& name, int headerTag, const QString& expKey, int expTag,
                                const QString& buttonKey, int buttonTag, const QString& browserName) {
        auto* pane = new QWidget(mStepSplit);
        pane->setObjectName(name);
        auto* paneLayout = new QVBoxLayout(pane);
        paneLayout->setContentsMargins(0, 0, 0, 0);
        paneLayout->setSpacing(6);
        QvMenuButton* newButton = nullptr;
        paneLayout->addWidget(makeStepRow(headerTag, expKey, expTag, buttonKey, buttonTag, pane, &newButton));
        connectCreatePanelButton(newButton);
        mNewPresetButtons[buttonTag == NewInputButtonTag ? 0 : 1] = newButton;
        PanelIBView* browser = makePanelBrowser(browserName, 0xE2E2E2, pane);
        paneLayout->addWidget(browser, 1);
        mStepSplit->addWidget(pane);
        return browser;
    };
    mInputBrowser = addStep(QStringLiteral("Top_StepScan_Step1_SplitSubView"), Step1HeaderTag,
                            QStringLiteral("Top_StepScan_1_ExpLabel"), Step1ExpLabelTag,
                            QStringLiteral("Top_CreatePanel"), NewInputButtonTag, QStringLiteral("InputPanel_IBView"));
    mOutputBrowser = addStep(QStringLiteral("Top_StepScan_Step2_SplitSubView"), Step2HeaderTag,
                             QStringLiteral("Top_StepScan_2_ExpLabel"), Step2ExpLabelTag,
                             QStringLiteral("Top_CreatePanel_Exp"), NewOutputButtonTag,
                             QStringLiteral("OutputPanel_IBView"));
    // The divider keeps 180 points for each step.
    for (int i = 0; i < mStepSplit->count(); ++i)
        mStepSplit->widget(i)->setMinimumHeight(kStepPaneMinHeight);
    mStepSplit->setStretchFactor(0, 0);
    mStepSplit->setStretchFactor(1, 1);
    layout->addWidget(mStepSplit, 1);

    // The step-scan area's row, placed by frame: the explanation on the left, the scan
    // button in the middle, the add-to-job button at the right end.
    auto* step3 = new QWidget(mStepSub);
    step3->setObjectName(QStringLiteral("Top_StepScan_ScanRow"));
    auto* step3Header = new QWidget(step3);
    VynUtilsMethod::setViewTag(step3Header, Step3HeaderTag);
    QLabel* explanation =
        makeTitleLabel(QStringLiteral("Top_StepScan_3_ExpLabel"), StepScanExpLabelTag, 2, step3Header);
    explanation->setWordWrap(true);
    QvButton* addToJob = makePushButton(QStringLiteral("Top_AddToJobButton"), AddToJobButtonTag, 0, 0, step3);
    QvButton* scan = makePushButton(QStringLiteral("Top_ScanButton"), ScanButtonTag, 2, 218, step3);
    connect(scan, &QAbstractButton::clicked, this, [this, scan] { emit scanButtonClicked(scan); });
    connectCreatePanelButton(addToJob);
    step3->setFixedHeight(std::max({scan->height(), addToJob->height(), 2 * explanation->fontMetrics().height()}));
    layout->addWidget(step3);
    mStepScanRow = step3;
    for (QWidget* row : stepPaneRows())
        row->installEventFilter(this);
    step3->installEventFilter(this);
    return mStepSub;
}

QWidget* MainWindowViews::buildFavoritColumn(QWidget* parent)
{
    auto* baseLayout = new QVBoxLayout(parent);
    baseLayout->setContentsMargins(0, 0, 0, 0);
    mFavoritSub = new QWidget(parent);
    mFavoritSub->setObjectName(QStringLiteral("Top_FavoritScan_SubView"));
    baseLayout->addWidget(mFavoritSub);
    auto* layout = new QVBoxLayout(mFavoritSub);
    layout->setContentsMargins(16, 10, 16, 12);
    layout->setSpacing(8);
    // The new-job button above the browser, as the steps have theirs.
    QvMenuButton* newJob = nullptr;
    layout->addWidget(
        makeStepRow(0, QString(), 0, QStringLiteral("Top_CreatePanel_Fav"), NewJobButtonTag, mFavoritSub, &newJob));
    connectCreatePanelButton(newJob);
    mNewPresetButtons[2] = newJob;
    mFavoritRow = newJob->parentWidget();
    mFavoritRow->setObjectName(QStringLiteral("Top_FavoritScan_Row"));
    mFavoritRow->installEventFilter(this);
    mJobBrowser = makePanelBrowser(QStringLiteral("JobPanel_IBView"), 0xF1F1F1, mFavoritSub);
    layout->addWidget(mJobBrowser, 1);
    return mFavoritSub;
}

void MainWindowViews::setAutoresizingMask(QWidget* view, int mask)
{
    if (view)
        view->setProperty(kAutoresizingMaskProperty, mask);
}

int MainWindowViews::autoresizingMask(const QWidget* view)
{
    return view ? view->property(kAutoresizingMaskProperty).toInt() : 0;
}

namespace {
const char kFrameProperty[] = "autoresizingFrame";
}

void MainWindowViews::setFrame(QWidget* view, const QRect& frame)
{
    if (!view)
        return;
    view->setProperty(kFrameProperty, frame);
    view->setGeometry(frame.x(), frame.y(), std::max(0, frame.width()), std::max(0, frame.height()));
}

QRect MainWindowViews::frameOf(const QWidget* view)
{
    if (!view)
        return QRect();
    const QVariant kept = view->property(kFrameProperty);
    // A frame set from elsewhere (an animation's step) counts as it shows.
    if (kept.isValid()) {
        const QRect frame = kept.toRect();
        const QRect shown = view->geometry();
        if (frame.topLeft() == shown.topLeft() && std::max(0, frame.width()) == shown.width()
            && std::max(0, frame.height()) == shown.height())
            return frame;
    }
    return view->geometry();
}

void MainWindowViews::layoutScanButtonRow()
{
    QWidget* row = mScanButtonRow;
    if (!row)
        return;
    const auto control = [row](int tag) { return VynUtilsMethod::itemInViewFromTag(row, tag); };
    QWidget* scanMore = control(ScanMoreButtonTag);
    QWidget* cancel = control(CancelButtonTag);
    QWidget* finish = control(ExecuteOutputButtonTag);
    if (!scanMore || !cancel || !finish)
        return;
    const int wi = row->width();
    const int line = mScanButtonLineHeight;
    const auto shown = [](const QWidget* view) { return !view->isHidden(); };

    // The left group: the output-setting button, then the editing area's toggle and the
    // revert button where they show.
    QList<QWidget*> left;
    int leftEnd = 0;
    for (int tag : {OutputSettingButtonTag, ShowHideEditButtonTag, RevertOriginButtonTag})
        if (QWidget* button = control(tag)) {
            left << button;
            if (shown(button))
                leftEnd = (leftEnd ? leftEnd + 10 : 10) + button->width();
        }
    QList<QWidget*> right{scanMore, cancel, finish};
    for (QWidget* button : right)
        if (auto* cellButton = qobject_cast<QvCellButton*>(button)) {
            // A title changed since the last fit asks for another width.
            cellButton->setMinimumWidth(0);
            cellButton->setMaximumWidth(QWIDGETSIZE_MAX);
            ViewsLook::fitButton(cellButton);
        }
    const int rightWidth = (shown(scanMore) ? scanMore->width() + 3 : 0) + (shown(cancel) ? cancel->width() + 22 : 0)
                           + finish->width() + 10;
    // Where both groups do not fit side by side the finishing buttons take a line of their
    // own below, rather than be pushed out of the window.
    const bool twoLines = leftEnd > 0 && leftEnd + 10 > wi - rightWidth;
    const int rightY = twoLines ? line + 8 : 0;
    const int rowHeight = twoLines ? 2 * line + 8 : line;
    if (row->minimumHeight() != rowHeight)
        row->setFixedHeight(rowHeight);

    int x = 10;
    QRect leftGroup;
    for (QWidget* button : left) {
        place(button, x, button->width(), 0, line);
        if (!shown(button))
            continue;
        leftGroup = leftGroup.united(button->geometry());
        x = button->x() + button->width() + 10;
    }
    // What the finishing buttons keep clear of: the left group on the same line, else the
    // row's margin.
    const QRect obstacle = twoLines || leftGroup.isEmpty() ? QRect(0, rightY, 10, line) : leftGroup;

    place(finish, wi - finish->width() - 10, finish->width(), rightY, line);
    place(cancel, finish->x() - 22 - cancel->width(), cancel->width(), rightY, line);
    place(scanMore, cancel->x() - 3 - scanMore->width(), scanMore->width(), rightY, line);
    // Pushed apart from the left; a hidden button takes no room.
    place(scanMore, scanMore->x() + overlapWidth(obstacle, scanMore->geometry()), scanMore->width(), rightY, line);
    const QRect beforeCancel = shown(scanMore) ? scanMore->geometry() : obstacle;
    place(cancel, cancel->x() + overlapWidth(beforeCancel, cancel->geometry()), cancel->width(), rightY, line);
    const QRect beforeFinish = shown(cancel) ? cancel->geometry() : beforeCancel;
    if (const int shift = overlapWidth(beforeFinish, finish->geometry()))
        place(finish, finish->x() + shift, 181, rightY, line);
    const auto firstRight = [&] {
        return shown(scanMore) ? scanMore->geometry() : (shown(cancel) ? cancel->geometry() : finish->geometry());
    };
    if (const int d = overlapWidth(obstacle, firstRight()) ? obstacle.x() + obstacle.width() - firstRight().x() : 0)
        for (QWidget* button : right)
            place(button, button->x() + d, button->width(), rightY, line);
    if (finish->x() + finish->width() > wi)
        place(finish, finish->x(), wi - finish->x(), rightY, line);

}

QList<QWidget*> MainWindowViews::stepPaneRows() const
{
    QList<QWidget*> rows;
    for (QvMenuButton* button : {mNewPresetButtons[0], mNewPresetButtons[1]})
        if (button && button->parentWidget())
            rows << button->parentWidget();
    return rows;
}

void MainWindowViews::layoutStepScanRow()
{
    QWidget* row = mStepScanRow;
    if (!row)
        return;
    QWidget* scan = VynUtilsMethod::itemInViewFromTag(row, ScanButtonTag);
    QWidget* addToJob = VynUtilsMethod::itemInViewFromTag(row, AddToJobButtonTag);
    auto* explanation = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(row, StepScanExpLabelTag));
    QWidget* headerView = VynUtilsMethod::itemInViewFromTag(row, Step3HeaderTag);
    if (!scan || !addToJob || !explanation)
        return;
    const int w = row->width();
    const int h = row->height();
    const auto centredY = [h](const QWidget* view) { return (h - view->height()) / 2; };
    addToJob->move(w - addToJob->width(), centredY(addToJob));
    const QRect other = addToJob->isHidden() ? QRect() : addToJob->geometry();

    int width = refitWidth(scan);
    // Centred; a frame takes whole points, the half point goes to the left.
    const double centre = (w - width) * 0.5;
    int x = int(std::floor(centre));
    x = std::max(28, x - overlapWidth(QRect(x, 0, width, 1), QRect(other.x(), 0, other.width(), 1)));
    // What still lies under the add-to-job button is given up, so that its right edge meets
    // that button, also where the button lies inside the scan button's span.
    if (overlapWidth(QRect(x, 0, width, 1), QRect(other.x(), 0, other.width(), 1)) > 0)
        width = std::max(0, std::min(width, other.x() - x));
    if (width > w - 56) {
        x = 28;
        width = std::max(0, w - 56);
    }
    if (scan->minimumWidth() != width || scan->maximumWidth() != width)
        scan->setFixedWidth(width);
    scan->move(x, centredY(scan));

    const QRect frame = placeExplanation(explanation, headerView, x - 12, h);
    hideWhenCovering(explanation, frame, scan);
    hideWhenCovering(headerView, frame, scan);
}

void MainWindowViews::layoutStepPaneRow(QWidget* row)
{
    if (!row)
        return;
    QWidget* button = nullptr;
    for (int tag : {NewInputButtonTag, NewOutputButtonTag})
        if (!button)
            button = VynUtilsMethod::itemInViewFromTag(row, tag);
    if (!button)
        return;
    const bool isInput = VynUtilsMethod::viewTag(button) == NewInputButtonTag;
    auto* explanation =
        qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(row, isInput ? Step1ExpLabelTag : Step2ExpLabelTag));
    QWidget* headerView = VynUtilsMethod::itemInViewFromTag(row, isInput ? Step1HeaderTag : Step2HeaderTag);
    const int h = row->height();
    const int x = fitToRowEnd(button, row->width(), 18, 0);
    button->move(x, (h - button->height()) / 2);
    if (!explanation)
        return;
    const QRect frame = placeExplanation(explanation, headerView, x - 10, h);
    hideWhenCovering(explanation, frame, button);
    hideWhenCovering(headerView, frame, button);
}

void MainWindowViews::layoutFavoritRow()
{
    QWidget* row = mFavoritRow;
    QWidget* button = row ? VynUtilsMethod::itemInViewFromTag(row, NewJobButtonTag) : nullptr;
    if (!button)
        return;
    const int x = fitToRowEnd(button, row->width(), 56, 28);
    button->move(x, (row->height() - button->height()) / 2);
}

void MainWindowViews::layoutTopScreen()
{
    layoutStepScanRow();
    for (QWidget* row : stepPaneRows())
        layoutStepPaneRow(row);
    layoutFavoritRow();
}

bool MainWindowViews::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mPageBrowser && event->type() == QEvent::Resize)
        emit pageBrowserResized();
    if (watched == mScanButtonRow && event->type() == QEvent::Resize)
        layoutScanButtonRow();
    if (watched == mZoomSlider && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
                                   || event->type() == QEvent::FocusOut))
        mZoomSliderKeyDown = event->type() == QEvent::KeyPress;
    if (watched == mScanHeader && event->type() == QEvent::Resize)
        layoutScanHeaderRow();
    // A row laid out anew by its column's layout is placed at once; the controller's
    // frame-change layout places them again after the window's changes.
    if (event->type() == QEvent::Resize) {
        if (watched == mStepScanRow)
            layoutStepScanRow();
        else if (watched == mFavoritRow)
            layoutFavoritRow();
        else if (auto* row = qobject_cast<QWidget*>(watched); row && stepPaneRows().contains(row))
            layoutStepPaneRow(row);
    }
    if ((watched == mStepHeader || watched == mFavoritHeader)
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeHeaderStrip(static_cast<QWidget*>(watched));
    if (watched == mTop && event->type() == QEvent::Resize) {
        followTopSize(static_cast<QResizeEvent*>(event)->size());
        emit topContentResized();
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowViews::followTopSize(const QSize& size)
{
    // The columns follow the content view's size by their masks, as autoresizing does.
    {
        const int dw = size.width() - mTopSize.width();
        const int dh = size.height() - mTopSize.height();
        mTopSize = size;
        for (QWidget* view : {static_cast<QWidget*>(mTopHeader), static_cast<QWidget*>(mStepHeader),
                              static_cast<QWidget*>(mFavoritHeader),
                              static_cast<QWidget*>(mStepBase), static_cast<QWidget*>(mFavoritBase)}) {
            if (!view || (dw == 0 && dh == 0))
                continue;
            const int mask = autoresizingMask(view);
            QRect frame = frameOf(view);
            if (mask & MinXMargin)
                frame.moveLeft(frame.x() + dw);
            if (mask & WidthSizable)
                frame.setWidth(frame.width() + dw);
            if (mask & HeightSizable)
                frame.setHeight(frame.height() + dh);
            setFrame(view, frame);
        }
    }
}

void MainWindowViews::buildScanScreen()
{
    QWidget* holder = innerHolder(mScan);
    ViewsLook::applyBaseFont(holder);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    mScanSplit = new QSplitter(Qt::Horizontal, holder);
    mScanSplit->setObjectName(QStringLiteral("Scan_SplitView"));
    mScanSplit->setChildrenCollapsible(false);
    mScanSplit->setHandleWidth(1);
    mScanSplit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mThumbnailPane = new QWidget(mScanSplit);
    mThumbnailPane->setObjectName(QStringLiteral("Scan_Thumbnail_SplitSubView"));
    auto* thumbnailLayout = new QVBoxLayout(mThumbnailPane);
    thumbnailLayout->setContentsMargins(0, 0, 0, 0);
    mPageBrowser = new ImageIBView(mThumbnailPane);
    mPageBrowser->setObjectName(QStringLiteral("Scan_PreImage_IBView"));
    mPageBrowser->setFrameShape(QFrame::NoFrame);
    useSkinScrollers(mPageBrowser);
    // As the controller sets it up at launch; the settings a page edit relies on hold
    // before that.
    mPageBrowser->setCellsStyleMask(ImageBrowserView::CellsStyleTitled);
    mPageBrowser->setAllowsMultipleSelection(true);
    mPageBrowser->setAllowsEmptySelection(false);
    mPageBrowser->setCellSize(QSize(kThumbnailSide, kThumbnailSide));
    thumbnailLayout->addWidget(mPageBrowser);
    mPreviewPane = new QWidget(mScanSplit);
    mPreviewPane->setObjectName(QStringLiteral("Scan_Preview_SplitSubView"));
    auto* previewLayout = new QVBoxLayout(mPreviewPane);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    mPreview = new PlainPreviewView(mPreviewPane);
    previewLayout->addWidget(mPreview);
    mScanSplit->addWidget(mThumbnailPane);
    mScanSplit->addWidget(mPreviewPane);
    mThumbnailPane->setMinimumWidth(kScanPaneMinWidth);
    mPreviewPane->setMinimumWidth(kScanPaneMinWidth);
    mScanSplit->setStretchFactor(0, 0);
    mScanSplit->setStretchFactor(1, 1);
    mPageBrowser->installEventFilter(this);
    mEditingPanes = new EditingPanes(this);
    // The header row spans the thumbnails and the preview, and stays while the preview is
    // hidden: its button brings the preview back. The editing area's header ends the row,
    // also as the strip it leaves while the area is out; the pages below then take the
    // whole width.
    buildScanHeaderRow(holder);
    QWidget* editingArea = mEditingPanes->build(holder);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(0);
    headerRow->addWidget(mScanHeader, 1, Qt::AlignTop);
    headerRow->addWidget(mEditingPanes->headerView(), 0, Qt::AlignTop);
    layout->addLayout(headerRow);
    auto* pages = new QHBoxLayout;
    pages->setSpacing(0);
    pages->addWidget(mScanSplit, 1);
    pages->addWidget(editingArea);
    layout->addLayout(pages, 1);

    auto* infoView = new DrawTypeView(QStringLiteral("Scan_InfoView"), 9, holder);
    // As tall as its rows: the pages take the rest of the screen.
    infoView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* infoLayout = new QVBoxLayout(infoView);
    // Below the painted 2-point line at the top. The button row spans the whole width:
    // the controller places its buttons from the view's edges as the frame changes.
    infoLayout->setContentsMargins(0, 12, 0, 10);
    infoLayout->setSpacing(8);
    mScanButtonRow = new QWidget(infoView);
    mScanButtonRow->setObjectName(QStringLiteral("Scan_ButtonRow"));
    mScanButtonRow->installEventFilter(this);
    QWidget* bar = mScanButtonRow;
    QvButton* outputSetting =
        makeButton(QStringLiteral("Tooltip_OutputSetting"), OutputSettingButtonTag, std::make_unique<QvArrowButtonCell>(), bar);
    outputSetting->setToolTip(VynLocalizedString(QStringLiteral("Tooltip_OutputSetting")));
    connect(outputSetting, &QAbstractButton::clicked, this, [this, outputSetting] { emit outputSettingClicked(outputSetting); });

    mScanStateLabel = new ElidedLabel(infoView);
    VynUtilsMethod::setViewTag(mScanStateLabel, ScanStateLabelTag);
    ViewsLook::setTitleColorKind(mScanStateLabel, 2);

    QvButton* cancel = makePushButton(QStringLiteral("Scan_Cancel_Btn"), CancelButtonTag, 0, 95, bar);
    QvButton* scanMore = makePushButton(QStringLiteral("Scan_ScanAdditional_Btn"), ScanMoreButtonTag, 1, 155, bar);
    QvButton* finish = makePushButton(QStringLiteral("Scan_ExecuteOutput_Btn"), ExecuteOutputButtonTag, 2, 181, bar);
    connect(cancel, &QAbstractButton::clicked, this, [this, cancel] { emit executeFunctionClicked(cancel); });
    connect(scanMore, &QAbstractButton::clicked, this, [this, scanMore] { emit scanMoreClicked(scanMore); });
    connect(finish, &QAbstractButton::clicked, this, [this, finish] { emit executeFunctionClicked(finish); });
    QvButton* showHideEdit = makePushButton(QStringLiteral("Tooltip_ShowHideEdit"), ShowHideEditButtonTag, 0, 0, bar);
    showHideEdit->setToolTip(VynLocalizedString(QStringLiteral("Tooltip_ShowHideEdit")));
    showHideEdit->setCheckable(true);
    connect(showHideEdit, &QAbstractButton::clicked, this, [this, showHideEdit] { emit showHideEditClicked(showHideEdit); });
    QvButton* revertOrigin = makePushButton(QStringLiteral("Scan_RevertOrigin_Btn"), RevertOriginButtonTag, 0, 0, bar);
    connect(revertOrigin, &QAbstractButton::clicked, this, [this, revertOrigin] { emit revertOriginClicked(revertOrigin); });

    // A row of its own, shown only with something to say: beside the buttons it would
    // be cut to a few words in a window of ordinary width.
    mScanStateLabel->hide();
    mScanStateLabel->setContentsMargins(10, 0, 10, 0);
    infoLayout->addWidget(mScanStateLabel);
    QLayout* infoRows = buildScanInfoRows(infoView);
    infoRows->setContentsMargins(10, 0, 10, 0);
    infoLayout->addLayout(infoRows);
    int rowHeight = 0;
    for (QWidget* control : std::initializer_list<QWidget*>{outputSetting, showHideEdit, revertOrigin, cancel,
                                                          scanMore, finish}) {
        control->resize(control->sizeHint());
        rowHeight = std::max(rowHeight, control->height());
    }
    mScanButtonLineHeight = rowHeight;
    mScanButtonRow->setFixedHeight(rowHeight);
    infoLayout->addWidget(mScanButtonRow);
    layout->addWidget(infoView);
}

namespace {
// As tall as the editing area's header that ends its row, so the row is dark to its end.
constexpr int kScanHeaderHeight = 44;
constexpr int kZoomSliderWidth = 120;

QvButton* makeImageButton(const QString& key, int tag, quint32 imageRow, QWidget* parent)
{
    auto* button = new QvButton(parent);
    auto cell = std::make_unique<QvImageButtonCell>();
    cell->setImageIndex(imageRow);
    const QString text = VynLocalizedString(key);
    cell->setToolTipString(text);
    button->setCell(std::move(cell));
    // The title names the button for assistive tools; the image cell does not draw it.
    button->setText(text);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setFocusPolicy(Qt::NoFocus);
    VynUtilsMethod::setViewTag(button, tag);
    button->setFixedSize(24, 24);
    return button;
}

// The button image table's rows of these buttons.
constexpr quint32 kSelectAllImageRow = 3;
constexpr quint32 kSelectEvenImageRow = 4;
constexpr quint32 kSelectOddImageRow = 5;
constexpr quint32 kZoomFitImageRow = 6;
constexpr quint32 kGridImageRow = 7;
constexpr quint32 kPreviousImageRow = 8;
constexpr quint32 kNextImageRow = 9;
}  // namespace

void MainWindowViews::buildScanHeaderRow(QWidget* parent)
{
    mScanHeader = new DrawTypeView(QStringLiteral("Scan_HeaderView"), 5, parent);
    mScanHeader->setObjectName(QStringLiteral("Scan_Preview_HeaderView"));
    mScanHeader->setFixedHeight(kScanHeaderHeight);
    mScanHeader->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    mScanHeader->installEventFilter(this);
    QWidget* header = mScanHeader;
    const auto centred = [](QWidget* view) { view->move(view->x(), (kScanHeaderHeight - 2 - view->height()) / 2); };

    for (auto [key, tag, row] : {std::tuple{"Tooltip_SelectAll", int(SelectAllButtonTag), kSelectAllImageRow},
                                 std::tuple{"Tooltip_SelectOdd", int(SelectOddButtonTag), kSelectOddImageRow},
                                 std::tuple{"Tooltip_SelectEven", int(SelectEvenButtonTag), kSelectEvenImageRow}}) {
        QvButton* button = makeImageButton(QString::fromLatin1(key), tag, row, header);
        centred(button);
        connect(button, &QAbstractButton::clicked, this, [this, button] { emit multiSelectClicked(button); });
    }
    auto* separator = new DrawTypeView(QStringLiteral("Scan_SeparateView"), 6, header);
    separator->setObjectName(QStringLiteral("Scan_SeparateView"));
    separator->resize(1, 20);
    centred(separator);

    auto* navigation = new QWidget(header);
    navigation->setObjectName(QStringLiteral("Scan_PageNavigation"));
    QvButton* previous = makeImageButton(QStringLiteral("Tooltip_Previous"), PreviousPageButtonTag, kPreviousImageRow, navigation);
    QvButton* following =
        makeImageButton(QStringLiteral("Tooltip_Following"), FollowingPageButtonTag, kNextImageRow, navigation);
    for (QvButton* button : {previous, following})
        connect(button, &QAbstractButton::clicked, this, [this, button] { emit pageStepClicked(button); });
    mPageNumberField = new QvTextField(navigation);
    VynUtilsMethod::setViewTag(mPageNumberField, PageNumberFieldTag);
    mPageNumberField->setValidCharsInString(QStringLiteral("1234567890"));
    mPageNumberField->setValidLength(4);
    mPageNumberField->setFrameColor(QvUI::colorWithDeviceRGB(0xACACAC));
    mPageNumberField->setAlignment(Qt::AlignRight);
    mPageNumberField->setFixedWidth(56);
    connect(mPageNumberField, &QLineEdit::editingFinished, this, [this] { emit pageNumberEntered(mPageNumberField); });
    mPageCountLabel = new QLabel(navigation);
    VynUtilsMethod::setViewTag(mPageCountLabel, PageCountLabelTag);
    // Light on the dark header row, beside the white page field.
    ViewsLook::setTitleColorKind(mPageCountLabel, 1);
    mPageCountLabel->setMinimumWidth(48);
    auto* navigationLayout = new QHBoxLayout(navigation);
    navigationLayout->setContentsMargins(0, 0, 0, 0);
    navigationLayout->setSpacing(4);
    navigationLayout->addWidget(previous);
    navigationLayout->addWidget(mPageNumberField);
    navigationLayout->addWidget(mPageCountLabel);
    navigationLayout->addWidget(following);
    navigation->resize(navigation->sizeHint());
    centred(navigation);

    QvButton* fit = makeImageButton(QStringLiteral("Tooltip_FitPreview"), FitPreviewButtonTag, kZoomFitImageRow, header);
    centred(fit);
    connect(fit, &QAbstractButton::clicked, this, [this, fit] { emit scaleChanged(fit); });
    auto* zoomGroup = new QWidget(header);
    zoomGroup->setObjectName(QStringLiteral("Scan_ZoomGroup"));
    auto* zoomHolder = new QWidget(zoomGroup);
    VynUtilsMethod::setViewTag(zoomHolder, ZoomHolderTag);
    auto* slider = new QvSlider(zoomHolder);
    VynUtilsMethod::setViewTag(slider, ZoomSliderTag);
    slider->setToolTip(VynLocalizedString(QStringLiteral("Tooltip_ZoomPreview")));
    slider->setMaxValue(4.0);
    slider->setMinValue(1.0);
    slider->setAltIncrementValue(0.05);
    slider->setDoubleValue(1.0);
    slider->setFocusPolicy(Qt::ClickFocus);
    slider->setGeometry(0, 0, kZoomSliderWidth, slider->sizeHint().height());
    zoomHolder->setGeometry(slider->geometry());
    zoomGroup->resize(zoomHolder->size());
    centred(zoomGroup);
    // The controller moves the slider too; only the user's moves, by mouse or key, zoom.
    mZoomSlider = slider;
    slider->installEventFilter(this);
    connect(slider, &QvSlider::valueChanged, this, [this, slider] {
        if (slider->isHighlighted() || mZoomSliderKeyDown)
            emit scaleChanged(slider);
    });
    QvButton* hidePreview =
        makeImageButton(QStringLiteral("Tooltip_HidePreview"), HidePreviewButtonTag, kGridImageRow, header);
    centred(hidePreview);
    connect(hidePreview, &QAbstractButton::clicked, this, [this, hidePreview] { emit hidePreviewClicked(hidePreview); });
    layoutScanHeaderRow();
}

void MainWindowViews::layoutScanHeaderRow()
{
    QWidget* header = mScanHeader;
    if (!header)
        return;
    const auto control = [header](int tag) { return VynUtilsMethod::itemInViewFromTag(header, tag); };
    QWidget* all = control(SelectAllButtonTag);
    QWidget* odd = control(SelectOddButtonTag);
    QWidget* even = control(SelectEvenButtonTag);
    QWidget* previous = control(PreviousPageButtonTag);
    QWidget* fit = control(FitPreviewButtonTag);
    QWidget* zoomHolder = control(ZoomHolderTag);
    QWidget* hide = control(HidePreviewButtonTag);
    QWidget* separator = header->findChild<QWidget*>(QStringLiteral("Scan_SeparateView"));
    QWidget* navigation = previous ? previous->parentWidget() : nullptr;
    QWidget* zoom = zoomHolder ? zoomHolder->parentWidget() : nullptr;
    if (!all || !odd || !even || !fit || !hide || !separator || !navigation || navigation == header || !zoom || zoom == header)
        return;
    const int w = header->width();
    const auto right = [](const QWidget* view) { return view->x() + view->width(); };
    const auto moveTo = [](QWidget* view, int x) { view->move(x, view->y()); };
    const auto overlaps = [](const QWidget* a, const QWidget* b) {
        return a->geometry().intersected(b->geometry()).isValid();
    };
    moveTo(hide, w - hide->width() - 9);
    moveTo(zoom, hide->x() - 35 - zoom->width());
    moveTo(fit, zoom->x() - 35 - fit->width());
    moveTo(all, 28);
    moveTo(odd, right(all) + 2);
    moveTo(even, right(odd) + 2);
    moveTo(separator, right(even) + 28);
    moveTo(navigation, right(separator) + 9);
    // With the preview hidden the navigation and fit are out, and nothing needs room.
    if (!mPreviewPane || mPreviewPane->isHidden())
        return;
    if (overlaps(navigation, fit)) {
        moveTo(hide, w - hide->width());
        moveTo(zoom, hide->x() - zoom->width());
        moveTo(fit, zoom->x() - fit->width());
    }
    if (overlaps(navigation, fit)) {
        moveTo(all, 0);
        moveTo(odd, right(all));
        moveTo(even, right(odd));
        moveTo(separator, right(even));
        moveTo(navigation, right(separator));
    }
    navigation->setVisible(!overlaps(navigation, fit));
}

QLayout* MainWindowViews::buildScanInfoRows(QWidget* infoView)
{
    // The job being scanned: its input on the left, the output shown on the right with the
    // pager through the job's outputs.
    auto* rows = new QHBoxLayout;
    rows->setSpacing(24);
    const auto column = [infoView](std::initializer_list<std::pair<const char*, int>> labels, QWidget* beside) {
        auto* layout = new QVBoxLayout;
        layout->setSpacing(2);
        bool first = true;
        for (const auto& [key, tag] : labels) {
            QLabel* label = makeTitleLabel(QString::fromLatin1(key), tag, 4, infoView);
            label->setTextInteractionFlags(Qt::NoTextInteraction);
            if (first && beside) {
                auto* titleRow = new QHBoxLayout;
                titleRow->setSpacing(7);
                label->setFont(ViewsLook::boldFont());
                titleRow->addWidget(label);
                titleRow->addWidget(beside);
                titleRow->addStretch(1);
                layout->addLayout(titleRow);
            } else {
                if (first)
                    label->setFont(ViewsLook::boldFont());
                layout->addWidget(label);
            }
            first = false;
        }
        return layout;
    };
    auto* pager = new QWidget(infoView);
    pager->setObjectName(QStringLiteral("Scan_OutputSetting_Pagenation"));
    auto* pagerLayout = new QHBoxLayout(pager);
    pagerLayout->setContentsMargins(0, 0, 0, 0);
    pagerLayout->setSpacing(4);
    QvButton* previous = makeButton(QStringLiteral("\u2039"), PreviousOutputButtonTag,
                                    std::make_unique<QvColoredPushButtonCell>(), pager);
    auto* number = new QLabel(QStringLiteral("1"), pager);
    VynUtilsMethod::setViewTag(number, PagerNumberLabelTag);
    ViewsLook::setTitleColorKind(number, 4);
    QvButton* next = makeButton(QStringLiteral("\u203A"), NextOutputButtonTag,
                                std::make_unique<QvColoredPushButtonCell>(), pager);
    for (QvButton* button : {previous, next}) {
        button->setText(button == previous ? QString(QChar(0x2039)) : QString(QChar(0x203A)));
        button->setFixedSize(24, 22);
        connect(button, &QAbstractButton::clicked, this, [this, button] { emit pagerClicked(button); });
    }
    pagerLayout->addWidget(previous);
    pagerLayout->addWidget(number);
    pagerLayout->addWidget(next);
    // Shown for a job of several outputs only.
    pager->hide();
    rows->addLayout(column({{"Scan_InputInfo_Title_Label", 4030}, {"Scan_InputInfo_Label_Format", 4031},
                            {"Scan_InputInfo_Label_Sub_Format", 4032}},
                           nullptr),
                    1);
    rows->addLayout(column({{"Scan_OutputInfo_Title_Label", OutputTitleLabelTag}, {"Scan_OutputInfo_Label_Format", 4034},
                            {"Scan_OutputInfo_Label_Sub_Format", 4035}},
                           pager),
                    1);
    return rows;
}

void MainWindowViews::connectCreatePanelButton(QvButton* button)
{
    if (button)
        connect(button, &QAbstractButton::clicked, this, [this, button] { emit createPanelClicked(button); });
}

QvMenuButton* MainWindowViews::newPresetButton(int panelType) const
{
    return panelType >= 0 && panelType < 3 ? mNewPresetButtons[panelType] : nullptr;
}

void MainWindowViews::reloadPanelBrowsers()
{
    for (PanelIBView* browser : {mInputBrowser, mOutputBrowser, mJobBrowser})
        if (browser)
            browser->reloadData();
}

void MainWindowViews::reloadThumbnails()
{
    if (mPageBrowser)
        mPageBrowser->reloadData();
}

QImage MainWindowViews::thumbnailImage(const QImage& page) const
{
    return ThumbnailSize::cellImage(page, mPageBrowser ? mPageBrowser->devicePixelRatioF() : 1.0);
}

QSize MainWindowViews::thumbnailDisplaySize() const
{
    const qreal ratio = mPageBrowser ? mPageBrowser->devicePixelRatioF() : 1.0;
    return QSize(kThumbnailSide, kThumbnailSide) * ratio;
}

QList<int> MainWindowViews::selectionIndexes() const
{
    return mPageBrowser ? mPageBrowser->selectionIndexes() : QList<int>();
}

void MainWindowViews::updatePageDisplay(int displayIndex, int count)
{
    if (mPageNumberField)
        mPageNumberField->setText(displayIndex + 1 > 0 ? QString::number(displayIndex + 1) : QString());
    if (mPageCountLabel)
        mPageCountLabel->setText(count > 0 ? QStringLiteral("/") + QString::number(count) : QString());
    // A page shown from a selection of several keeps that selection; no choice of the
    // user's, so the delegate is not told.
    if (mPageBrowser && displayIndex >= 0 && displayIndex < mPageBrowser->numberOfItems()
        && !mPageBrowser->selectionIndexes().contains(displayIndex))
        mPageBrowser->setSelectionIndexes({displayIndex}, false, true);
}

void MainWindowViews::setScanStateText(const QString& text)
{
    if (!mScanStateLabel)
        return;
    mScanStateLabel->setText(text);
    mScanStateLabel->setVisible(!text.isEmpty());
}

QString MainWindowViews::scanStateText() const
{
    return mScanStateLabel && !mScanStateLabel->isHidden() ? mScanStateLabel->text() : QString();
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
