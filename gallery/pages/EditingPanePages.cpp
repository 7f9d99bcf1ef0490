// The editing area out at the screen's edge: every pane closed, then each pane open in turn.
#include "EditingPanes.h"
#include "GalleryPage.h"
#include "ViewsLook.h"

#include <QAbstractButton>
#include <QPainter>

namespace {

// A column is 20 wider than the area in it, which leaves 10 free on either side.
constexpr int kColumnWidth = 300;
constexpr int kAreaWidth = 280;
constexpr int kHeaderHeight = 44;
constexpr int kAreaHeight = 620;

// Four separate EditingPanes stand side by side, one per column, because each has to hold a
// different open pane in the same picture.
class EditingPanesPage : public QWidget {
public:
    EditingPanesPage()
    {
        setFixedSize(kColumnWidth * 4, kHeaderHeight + kAreaHeight + 24);
        ViewsLook::applyBaseFont(this);
        for (int column = 0; column < 4; ++column) {
            auto* screen = new QWidget(this);
            screen->setGeometry(column * kColumnWidth + 10, 0, kAreaWidth, kHeaderHeight + kAreaHeight);
            auto* panes = new EditingPanes(this);
            QWidget* area = panes->build(screen);
            panes->headerView()->setGeometry(0, 0, kAreaWidth, kHeaderHeight);
            area->setGeometry(0, kHeaderHeight, kAreaWidth, kAreaHeight);
            area->show();
            // Column 0 stays closed and column n opens pane n - 1. The captions in paintEvent()
            // follow this order, so a new pane needs a change in both places.
            if (column > 0) {
                QAbstractButton* open = panes->paneButton(column - 1);
                open->setChecked(true);
                // setChecked() does not emit clicked(), so the update is called directly.
                panes->updateEditImageViews(open, false);
            }
        }
    }

protected:
    // The captions sit in the 24 pixels the page adds below the areas: 6 of gap and 16 of text.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xEC, 0xEC, 0xEC));
        const char* const captions[] = {"every pane closed", "processing open", "straighten and trim open", "rotate open"};
        for (int column = 0; column < 4; ++column)
            galleryCaption(p, QRectF(column * kColumnWidth, kHeaderHeight + kAreaHeight + 6, kColumnWidth, 16),
                           QString::fromLatin1(captions[column]));
    }
};

}  // namespace

QWidget* makeEditingPanesPage()
{
    return new EditingPanesPage;
}
