#include "PanelIBView.h"

#include "NotificationCenter.h"
#include "PanelIBCell.h"
#include "QvTextField.h"
#include "QvToolButton.h"
#include "QvUI.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

const QString PanelIBView::ClickCellNotification = QStringLiteral("kPanelIBViewClickCellNotification");
const QString PanelIBView::ClickCellIndexKey = QStringLiteral("ClickCellIndexKey");

namespace {

const QPoint kNoMouseDown(-1, -1);

// Shared by the three browsers: one editor and one set of hover buttons float over one
// panel at a time.
QPointer<QvToolButton> sEditButton[PanelIBCell::ToolSlotCount];
QPointer<QvTextField> sFieldEditor;
QPointer<PanelIBView> sEditorView;
PanelModelPtr sEditorItem;
QPoint sMouseDownPt = kNoMouseDown;
QPointer<QTimer> sEditorRequest;
bool sClosingEditor = false;

QString trimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

void removeFromView(QWidget* widget)
{
    widget->hide();
    widget->setParent(nullptr);
}

}  // namespace

PanelIBView::PanelIBView(QWidget* parent)
    : QvIBView(parent)
{
    viewport()->setMouseTracking(true);
    // A pane a row and a bit tall would otherwise end its range inside the row above the
    // last, and show that row cut to its bottom edge.
    setScrollsToRowTops(true);
}

PanelIBView::~PanelIBView()
{
    // The shared controls outlive every browser; an open editor still stores its title,
    // with no reload of this browser.
    cancelFieldEditorRequest();
    if (sEditorView == this)
        sEditorView.clear();
    for (const QPointer<QvToolButton>& button : sEditButton)
        if (button && button->parentWidget() == viewport())
            removeFromView(button);
    if (sFieldEditor && sFieldEditor->parentWidget() == viewport())
        hideFieldEditor();
}

std::unique_ptr<ImageBrowserCell> PanelIBView::newCellForRepresentedItem(const PanelModelPtr& item)
{
    Q_UNUSED(item);
    return std::make_unique<PanelIBCell>();
}

PanelIBCell* PanelIBView::panelCellAtIndex(int index) const
{
    return dynamic_cast<PanelIBCell*>(cellForItemAtIndex(index));
}

// ---- The presets' selection ----

IndexSet PanelIBView::cellSelectionIndexes() const
{
    IndexSet indexes;
    for (int i = 0; i < numberOfItems(); ++i)
        if (const PanelModelPtr item = itemAtIndex(i); item && item->isSelected())
            indexes << i;
    return indexes;
}

void PanelIBView::setCellSelectionIndexes(const IndexSet& indexes)
{
    bool changed = false;
    for (int i = 0; i < numberOfItems(); ++i) {
        const PanelModelPtr item = itemAtIndex(i);
        if (!item)
            continue;
        const bool selected = indexes.contains(i);
        if (item->isSelected() == selected)
            continue;
        item->setIsSelected(selected);
        PanelIBCell::createPanelImage(item.get(), item->panelSizeType());
        changed = true;
    }
    if (changed)
        reloadData();
}

void PanelIBView::setIsClickDelayedForDoubleClick(bool isDelayed)
{
    mIsClickDelayed = isDelayed;
    if (!isDelayed && mClickTimer)
        mClickTimer->stop();
}

void PanelIBView::postClick(int index)
{
    NotificationCenter::defaultCenter().post(ClickCellNotification, this,
                                             {{ClickCellIndexKey, QVariant::fromValue(uint(index))}});
}

int PanelIBView::drawnPanelAtPoint(const QPoint& contentPoint) const
{
    const int index = indexAtPoint(contentPoint);
    PanelIBCell* cell = panelCellAtIndex(index);
    return cell && cell->imageFrame().contains(contentPoint) ? index : kNotFound;
}

int PanelIBView::toolSlotAtPoint(const QPoint& contentPoint) const
{
    PanelIBCell* cell = panelCellAtIndex(indexAtPoint(contentPoint));
    if (!cell || !cell->representedItem())
        return -1;
    for (int slot = 0; slot < PanelIBCell::ToolSlotCount; ++slot)
        if (cell->toolFrame(slot).contains(contentPoint))
            return slot;
    return -1;
}

void PanelIBView::actAsTool(PanelIBCell* cell, int slot)
{
    switch (slot) {
    case PanelIBCell::EditTool: cell->cellEditAction(this); break;
    case PanelIBCell::ContinueScanTool: cell->toggleContinueScan(this); break;
    case PanelIBCell::ImageProcessTool: cell->toggleImageProcessing(this); break;
    default: break;
    }
}

// A scroll, a reload or a resize takes the live buttons away until the pointer moves,
// while the picture still shows them: a press there is the button's, as it would be with
// the button in place, so that it never selects, drags or starts a scan.
void PanelIBView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        sMouseDownPt = viewportToContent(event->position().toPoint());
        if (toolSlotAtPoint(sMouseDownPt) >= 0) {
            event->accept();
            return;
        }
        // Around a panel a press selects nothing; a drag from there still takes the panel.
        if (indexAtPoint(sMouseDownPt) != kNotFound && drawnPanelAtPoint(sMouseDownPt) == kNotFound) {
            const IndexSet kept = selectionIndexes();
            QvIBView::mousePressEvent(event);
            setSelectionIndexes(kept, false);
            return;
        }
    }
    QvIBView::mousePressEvent(event);
}

// A click is a press and a release at one point: on a painted hover button it is that
// button's; on the title it opens the editor a moment later (a double click still cancels
// it); elsewhere on the panel it is posted and selects the preset. Around the panel it is
// nothing.
void PanelIBView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QvIBView::mouseReleaseEvent(event);
        return;
    }
    const QPoint point = viewportToContent(event->position().toPoint());
    const int index = drawnPanelAtPoint(point);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const IndexSet kept = selectionIndexes();
    QvIBView::mouseReleaseEvent(event);
    setSelectionIndexes(kept, false);
    if (point != sMouseDownPt)
        return;
    PanelIBCell* cell = panelCellAtIndex(index);
    if (const int slot = toolSlotAtPoint(point); slot >= 0) {
        sMouseDownPt = kNoMouseDown;
        actAsTool(cell, slot);
        return;
    }
    if (cell && cell->representedItem()) {
        if (cell->titleFrame().contains(point)) {
            scheduleFieldEditor(index);
            return;
        }
        const QPointer<PanelIBView> self(this);
        if (mIsClickDelayed) {
            if (!mClickTimer) {
                mClickTimer = new QTimer(this);
                mClickTimer->setSingleShot(true);
                connect(mClickTimer, &QTimer::timeout, this, [this] { postClick(mPendingClickIndex); });
            }
            mPendingClickIndex = index;
            mClickTimer->start(QApplication::doubleClickInterval());
        } else {
            postClick(index);
        }
        if (!self)
            return;
        IndexSet next;
        if (modifiers & Qt::ControlModifier) {
            next = cellSelectionIndexes();
            if (next.contains(index))
                next.removeAll(index);
            else if (next.size() < mSelectableNumber)
                next << index;
        } else {
            next = {index};
        }
        setCellSelectionIndexes(next);
    }
    sMouseDownPt = kNoMouseDown;
}

void PanelIBView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click did the click's work; the second is no new click. A click still
    // waiting is no click at all: the double click stands for it.
    cancelFieldEditorRequest();
    if (mClickTimer)
        mClickTimer->stop();
    sMouseDownPt = kNoMouseDown;
    // On a painted button the second press is that button's press again, as on the live one.
    if (event->button() == Qt::LeftButton) {
        const QPoint point = viewportToContent(event->position().toPoint());
        if (toolSlotAtPoint(point) >= 0) {
            sMouseDownPt = point;
            event->accept();
            return;
        }
        // Nor is the space around a panel the panel, for the second click either.
        if (drawnPanelAtPoint(point) == kNotFound) {
            event->accept();
            return;
        }
    }
    QvIBView::mouseDoubleClickEvent(event);
}

void PanelIBView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton)
        updateMouseByMove(viewportToContent(event->position().toPoint()));
    QvIBView::mouseMoveEvent(event);
}

void PanelIBView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space: {
        const IndexSet selection = selectionIndexes();
        const QPointer<PanelIBView> self(this);
        setCellSelectionIndexes(selection);
        // Without a panel there is nothing to start.
        if (self && !selection.isEmpty())
            postClick(selection.first());
        event->accept();
        return;
    }
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // Presets are deleted by their menu only.
        event->accept();
        return;
    default:
        QvIBView::keyPressEvent(event);
    }
}

// A browser shown for the first time brings its selected panel into sight: the selection
// may lie below the rows the pane shows.
void PanelIBView::showEvent(QShowEvent* event)
{
    QvIBView::showEvent(event);
    if (mWasShown)
        return;
    mWasShown = true;
    // Once the show has laid the cells out.
    QTimer::singleShot(0, this, [this] { scrollToSelectedPanel(); });
}

void PanelIBView::scrollToSelectedPanel()
{
    const IndexSet selected = cellSelectionIndexes();
    if (!selected.isEmpty())
        scrollItemToWholeRows(selected.first());
}

// ---- Hover buttons ----

QvToolButton* PanelIBView::toolButton(int slot)
{
    return slot >= 0 && slot < PanelIBCell::ToolSlotCount ? sEditButton[slot].data() : nullptr;
}

void PanelIBView::showTools(PanelIBCell* cell)
{
    if (!cell || cell->imageBrowserView() != this)
        return;
    for (int slot = 0; slot < PanelIBCell::ToolSlotCount; ++slot) {
        QvToolButton* button = sEditButton[slot];
        // Buttons over another panel go first, so that none is left acting for this one
        // where the other panel's button was.
        if (button && button->parentWidget()
            && (button->parentWidget() != viewport() || PanelIBCell::toolTarget(slot) != cell))
            removeFromView(button);
    }
    for (int slot = 0; slot < PanelIBCell::ToolSlotCount; ++slot) {
        const QRect frame = cell->toolFrame(slot);
        if (frame.isEmpty())
            continue;
        QvToolButton* button = cell->makeToolButton(slot, sEditButton[slot]);
        sEditButton[slot] = button;
        if (!button || button->parentWidget())
            continue;
        button->setParent(viewport());
        button->setGeometry(QRect(contentToViewport(frame.topLeft()), frame.size()));
        button->installEventFilter(this);
        button->show();
    }
}

void PanelIBView::hideTools(QWidget* view)
{
    for (const QPointer<QvToolButton>& button : sEditButton) {
        if (!button || !button->parentWidget())
            continue;
        auto* browser = qobject_cast<PanelIBView*>(view);
        if (!view || button->parentWidget() == view || (browser && button->parentWidget() == browser->viewport()))
            removeFromView(button);
    }
}

void PanelIBView::updateMouseByMove(const QPoint& contentPoint)
{
    if (!window()->isActiveWindow() || !visibleRect().contains(contentPoint))
        return;
    QRect frame;
    const int index = indexAtPoint(contentPoint, &frame);
    PanelIBCell* cell = panelCellAtIndex(index);
    // The area that shows the buttons is the picture, not the spacing around it.
    if (cell && cell->representedItem() && cell->imageFrame().intersected(frame).contains(contentPoint))
        showTools(cell);
    else
        hideTools(this);
}

// The viewport is also left for its own hover buttons: only a pointer off the browser takes
// them away, or a click on a button would find it gone and land on the panel.
bool PanelIBView::isPointerInViewport() const
{
    return viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos()));
}

bool PanelIBView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave && !isPointerInViewport())
        hideTools(this);
    return QvIBView::viewportEvent(event);
}

bool PanelIBView::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving a hover button straight off the browser leaves the viewport unnoticed.
    if (event->type() == QEvent::Leave) {
        auto* button = qobject_cast<QWidget*>(watched);
        if (button && button->parentWidget() == viewport() && !isPointerInViewport())
            hideTools(this);
    }
    return QvIBView::eventFilter(watched, event);
}

// ---- Title editor ----

QvTextField* PanelIBView::fieldEditor()
{
    return sFieldEditor;
}

bool PanelIBView::isFieldEditorPending()
{
    return sEditorRequest && sEditorRequest->isActive();
}

void PanelIBView::cancelFieldEditorRequest()
{
    if (sEditorRequest)
        sEditorRequest->deleteLater();
    sEditorRequest.clear();
}

void PanelIBView::scheduleFieldEditor(int index)
{
    cancelFieldEditorRequest();
    const PanelModelPtr item = itemAtIndex(index);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, item] {
        timer->deleteLater();
        if (sEditorRequest == timer)
            sEditorRequest.clear();
        // A dialog opened meanwhile keeps the editor closed.
        if (QApplication::activeModalWidget())
            return;
        for (int i = 0; i < numberOfItems(); ++i)
            if (itemAtIndex(i) == item) {
                showFieldEditor(panelCellAtIndex(i));
                return;
            }
    });
    sEditorRequest = timer;
    timer->start(kFieldEditorDelayMs);
}

void PanelIBView::showFieldEditor(PanelIBCell* cell)
{
    if (!cell || cell->imageBrowserView() != this || !cell->representedItem())
        return;
    if (sFieldEditor) {
        hideFieldEditor();
    } else {
        sFieldEditor = new QvTextField;
        sFieldEditor->setFrame(true);
        QFont font = QApplication::font();
        font.setPixelSize(16);
        sFieldEditor->setFont(font);
        sFieldEditor->setAlignment(Qt::AlignCenter);
        sFieldEditor->setAttribute(Qt::WA_MacShowFocusRect, false);
        sFieldEditor->setInvalidCharsInString(QStringLiteral("\r\n"));
        sFieldEditor->setValidLength(kTitleLength);
        connect(sFieldEditor, &QLineEdit::editingFinished, sFieldEditor, [] { hideFieldEditor(); });
    }
    const PanelModelPtr item = cell->representedItem();
    sEditorView = this;
    sEditorItem = item;
    const QRect frame = cell->titleFrame();
    sFieldEditor->setText(item->dispTitle());
    QPalette palette = sFieldEditor->palette();
    palette.setColor(QPalette::Base, QvUI::colorWithDeviceRGB(item->isSelected() ? 0xFFF9E4 : 0xFFFFFF));
    sFieldEditor->setPalette(palette);
    sFieldEditor->setParent(viewport());
    sFieldEditor->setGeometry(QRect(contentToViewport(frame.topLeft()), frame.size()));
    sFieldEditor->show();
    sFieldEditor->setFocus(Qt::OtherFocusReason);
    sFieldEditor->selectAll();
}

bool PanelIBView::hideFieldEditor()
{
    cancelFieldEditorRequest();
    if (sClosingEditor || !sFieldEditor || !sFieldEditor->parentWidget())
        return true;
    sClosingEditor = true;
    const PanelModelPtr item = sEditorItem;
    const QPointer<PanelIBView> view = sEditorView;
    sEditorItem.reset();
    const QString title = trimmedBlanks(sFieldEditor->text());
    removeFromView(sFieldEditor);
    if (item) {
        item->setDispTitle(title);
        PanelIBCell::createPanelImage(item.get(), item->panelSizeType());
    }
    if (view)
        view->reloadData();
    sClosingEditor = false;
    return true;
}

// ---- Reloading, geometry, drawing ----

void PanelIBView::reloadData()
{
    QvIBView::reloadData();
    hideTools(this);
    hideFieldEditor();
}

void PanelIBView::resizeEvent(QResizeEvent* event)
{
    QvIBView::resizeEvent(event);
    hideTools(this);
}

void PanelIBView::scrollContentsBy(int dx, int dy)
{
    QvIBView::scrollContentsBy(dx, dy);
    hideTools(this);
}

// The floating controls stay on their panel's frames while the cells move (a glide).
void PanelIBView::placeFloatingControls()
{
    for (int slot = 0; slot < PanelIBCell::ToolSlotCount; ++slot) {
        QvToolButton* button = sEditButton[slot];
        PanelIBCell* cell = PanelIBCell::toolTarget(slot);
        if (!button || button->parentWidget() != viewport() || !cell || cell->imageBrowserView() != this)
            continue;
        const QRect frame = cell->toolFrame(slot);
        const QRect placed(contentToViewport(frame.topLeft()), frame.size());
        if (button->geometry() != placed)
            button->setGeometry(placed);
    }
    if (sFieldEditor && sFieldEditor->parentWidget() == viewport()) {
        QRect placed;
        for (int i = 0; i < numberOfItems(); ++i)
            if (itemAtIndex(i) == sEditorItem) {
                if (PanelIBCell* cell = panelCellAtIndex(i)) {
                    const QRect frame = cell->titleFrame();
                    placed = QRect(contentToViewport(frame.topLeft()), frame.size());
                }
                break;
            }
        if (sFieldEditor->geometry() != placed)
            sFieldEditor->setGeometry(placed);
    }
}

// Drawn also under a dialog: a browser that skipped its paint would be left blank.
void PanelIBView::paintEvent(QPaintEvent* event)
{
    placeFloatingControls();
    QvIBView::paintEvent(event);
}

QPixmap PanelIBView::draggedImage(const IndexSet& indexes)
{
    // The pressed panel, when it is one of the dragged (the press may be another browser's).
    int index = indexAtPoint(sMouseDownPt);
    if (!indexes.contains(index))
        index = indexes.isEmpty() ? kNotFound : indexes.first();
    PanelIBCell* cell = panelCellAtIndex(index);
    const PanelModelPtr item = cell ? cell->representedItem() : nullptr;
    if (!item || item->dispImage().isNull())
        return QPixmap();
    QImage image = item->dispImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (item->isSelected()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF whole(QPointF(0, 0), image.deviceIndependentSize());
        const QPainterPath outline = PanelIBCell::contentsPathWithFrame(whole);
        p.fillPath(outline, QColor::fromRgbF(1.0, 200 / 255.0, 0, 0.1));
        QPainterPath band;
        band.addRect(whole);
        band.addPath(PanelIBCell::contentsPathWithFrame(whole.adjusted(2, 2, -2, -2)));
        band.setFillRule(Qt::OddEvenFill);
        p.setClipPath(band);
        p.fillPath(outline, QColor::fromRgbF(253 / 255.0, 161 / 255.0, 40 / 255.0, 1.0));
    }
    const QSize size = cell->imageFrame().size();
    if (!size.isEmpty() && size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(image);
}
