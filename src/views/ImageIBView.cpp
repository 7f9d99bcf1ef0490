#include "ImageIBView.h"

#include "ImageIBCell.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// Whether the last press in a page browser was on a thumbnail (there is one browser).
bool sIsHitTestCell = false;

}  // namespace

ImageIBView::ImageIBView(QWidget* parent)
    : QvIBView(parent)
{
}

std::unique_ptr<ImageBrowserCell> ImageIBView::newCellForRepresentedItem(const PanelModelPtr& item)
{
    Q_UNUSED(item);
    return std::make_unique<ImageIBCell>();
}

void ImageIBView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (!mIsValidMouseDragged) {
        // Pages are deleted from the keyboard only while the job edits them.
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            event->accept();
            return;
        }
        QvIBView::keyPressEvent(event);
        return;
    }
    const bool wasFocused = hasFocus();
    const IndexSet selection = selectionIndexes();
    QvIBView::keyPressEvent(event);
    // Tab leaves the pages as they were selected, and tells no one.
    if (key == Qt::Key_Tab && wasFocused && hasFocus())
        setSelectionIndexes(selection, false, true);
}

void ImageIBView::mousePressEvent(QMouseEvent* event)
{
    const int index = indexAtPoint(viewportToContent(event->position().toPoint()));
    sIsHitTestCell = index != kNotFound;
    // The page menu acts on the selection: a page right-clicked outside it becomes the
    // selection first, one inside it keeps the pages selected with it.
    if (event->button() == Qt::RightButton && index != kNotFound && !selectionIndexes().contains(index))
        setSelectionIndexes({index}, false);
    QvIBView::mousePressEvent(event);
}

void ImageIBView::mouseMoveEvent(QMouseEvent* event)
{
    if (!mIsValidMouseDragged && sIsHitTestCell) {
        event->accept();
        return;
    }
    QvIBView::mouseMoveEvent(event);
}
