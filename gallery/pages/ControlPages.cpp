// The control pages: the skinned buttons and cells as widgets in the states they take,
// the flat windows' faces and plain views, and the spinner view's frames.
#include "GalleryPage.h"

#include "QvAnimationImageView.h"
#include "QvArrowButtonCell.h"
#include "QvButton.h"
#include "QvColoedView.h"
#include "QvColoredPushButtonCell.h"
#include "QvFlatWindowContentView.h"
#include "QvImageButtonCell.h"
#include "QvMenuButton.h"
#include "QvMenuButtonCell.h"
#include "QvPreviewButtonCell.h"
#include "QvRoundedButtonCell.h"
#include "QvSegmentedControl.h"
#include "QvSettingGridView.h"
#include "QvToolButton.h"
#include "QvTriangleButtonCell.h"

#include <QLabel>
#include <QPainter>

namespace {

// The values index kStateNames, so the two lists must keep the same order and length.
enum State { Normal, Pressed, Disabled, On, RollOver };
const char* const kStateNames[] = {"normal", "pressed", "disabled", "on", "roll-over"};

// A page of widgets laid out on a grid of cells, each with its caption below.
class ControlPage : public QWidget {
public:
    // The column count comes from the width less a margin: 1100 with cells of 180 gives 1080 / 180
    // = 6. It is held to at least 1 because place() and nextRow() divide by it.
    ControlPage(const QSize& size, int cellWidth, int cellHeight)
        : mCellWidth(cellWidth)
        , mCellHeight(cellHeight)
        , mColumns(qMax(1, (size.width() - 20) / cellWidth))
    {
        setFixedSize(size);
    }

    // Places the widget in the next cell at its own size (or the given one).
    template <typename W>
    W* place(W* widget, const QString& caption, QSize size = QSize())
    {
        // The page becomes the parent and thus the owner, so callers may drop the pointer they get
        // back.
        widget->setParent(this);
        // Cells fill row by row. With 6 columns of 180 by 90, the eighth widget (mNext 7) goes to
        // column 1 of row 1, at (200, 110).
        const QPoint cell(20 + (mNext % mColumns) * mCellWidth, 20 + (mNext / mColumns) * mCellHeight);
        ++mNext;
        // A default QSize is invalid (-1 by -1), which is how a call without a size is recognised.
        if (!size.isValid())
            size = widget->size();
        widget->setGeometry(QRect(cell, size));
        auto* label = new QLabel(caption, this);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(10);
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: #505050"));
        // The caption takes 18 pixels below the widget, so a widget taller than the cell height
        // less 18 would push it into the next row.
        label->setGeometry(cell.x(), cell.y() + size.height() + 4, mCellWidth - 10, 14);
        return widget;
    }
    // Moves on to the start of a row, and does nothing when already there, so no blank row
    // appears. In a page of 6 columns, position 12 stays put while 14 skips 4 cells to 18.
    void nextRow()
    {
        if (mNext % mColumns)
            mNext += mColumns - mNext % mColumns;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xEC, 0xEC, 0xEC));
    }

private:
    int mCellWidth;
    int mCellHeight;
    int mColumns;
    int mNext = 0;
};

// Makes a button that owns the given cell and is forced into one state, since no mouse acts on a
// gallery page. It has no parent yet; the caller hands it to place() or sets one itself.
template <typename Button = QvButton>
Button* button(std::unique_ptr<QvButtonCell> cell, const QString& title, State state)
{
    auto* b = new Button;
    b->setText(title);
    // Has to precede setChecked() below, which has no effect on a button that is not checkable.
    b->setCheckable(state == On);
    b->setCell(std::move(cell));
    switch (state) {
    case Pressed: b->setDown(true); break;
    case Disabled: b->setEnabled(false); break;
    case On: b->setChecked(true); break;
    case RollOver:
        // Button is a template parameter and need not be a QvButton, so the cast is checked; a
        // button of another kind keeps its normal look.
        if (auto* rolling = qobject_cast<QvButton*>(b))
            rolling->setIsRollOverState(true);
        break;
    case Normal: break;
    }
    return b;
}

QString caption(const char* kind, State state) { return QStringLiteral("%1 %2").arg(QLatin1String(kind), QLatin1String(kStateNames[state])); }

}  // namespace

QWidget* makeControlButtonsPage()
{
    auto* page = new ControlPage(QSize(1100, 780), 180, 90);
    for (int style = 0; style < 4; ++style) {
        for (State state : {Normal, Pressed, Disabled}) {
            auto cell = std::make_unique<QvColoredPushButtonCell>();
            cell->setStyle(style);
            cell->setMinSize(120);
            QvButton* b = page->place(button(std::move(cell), QStringLiteral("Scan"), state),
                                      QStringLiteral("push %1 %2").arg(style).arg(QLatin1String(kStateNames[state])), QSize(120, 36));
            // The fit comes after place(), whose setGeometry() would otherwise overwrite the
            // fitted width with the 120 passed in.
            b->setBestWidth();
        }
    }
    page->nextRow();
    {
        auto cell = std::make_unique<QvColoredPushButtonCell>();
        cell->setStyle(2);
        QvButton* b = page->place(button(std::move(cell), QStringLiteral("Scan Every Page"), Normal),
                                  QStringLiteral("style 2 fitted, bold 16"), QSize(170, 36));
        b->setBestWidth();
        auto image = std::make_unique<QvColoredPushButtonCell>();
        image->setStyle(1);
        image->setImageIndex(16);
        page->place(button(std::move(image), QStringLiteral("Output"), Normal), QStringLiteral("push with image row 16"),
                    QSize(150, 36));
    }
    page->nextRow();
    for (State state : {Normal, Pressed, Disabled}) {
        QvButton* b = page->place(button(std::make_unique<QvArrowButtonCell>(), QStringLiteral("Next"), state),
                                  caption("arrow", state), QSize(150, 29));
        b->setBestWidth();
    }
    for (State state : {Normal, Pressed, Disabled}) {
        auto* b = page->place(button<QvMenuButton>(std::make_unique<QvMenuButtonCell>(), QStringLiteral("New"), state),
                              caption("menu", state), QSize(150, 29));
        b->setBestWidth();
    }
    page->nextRow();
    for (State state : {Normal, Pressed})
        page->place(button(std::make_unique<QvRoundedButtonCell>(), QString(), state), caption("rounded", state), QSize(31, 31));
    // These four and the two rounded buttons fill the six columns, so the tool buttons after them
    // wrap to the next row.
    for (State state : {Normal, On, Disabled, RollOver}) {
        auto cell = std::make_unique<QvImageButtonCell>();
        cell->setImageIndex(7);
        page->place(button(std::move(cell), QString(), state), caption("image row 7", state), QSize(30, 30));
    }
    for (State state : {Normal, RollOver}) {
        auto cell = std::make_unique<QvImageButtonCell>();
        cell->setImageIndex(7);
        page->place(button<QvToolButton>(std::move(cell), QString(), state),
                    QStringLiteral("tool button %1").arg(QLatin1String(kStateNames[state])), QSize(30, 30));
    }
    page->nextRow();
    QImage sheet(40, 56, QImage::Format_RGB32);
    sheet.fill(QColor(0xFA, 0xFA, 0xF5));
    {
        // The painter lives in its own block so that it has finished with the image before the
        // cells receive it.
        QPainter p(&sheet);
        for (int y = 10; y < 50; y += 5)
            p.fillRect(6, y, 28, 2, QColor(0xA0, 0xA0, 0xA0));
    }
    for (State state : {Normal, On}) {
        auto cell = std::make_unique<QvPreviewButtonCell>();
        cell->setImage(sheet);
        page->place(button(std::move(cell), QString(), state), caption("preview", state), QSize(64, 64));
    }
    for (State state : {Normal, On, Disabled})
        page->place(button(std::make_unique<QvTriangleButtonCell>(), QStringLiteral("Details"), state),
                    caption("triangle", state), QSize(170, 24));
    page->nextRow();
    const QStringList labels{QStringLiteral("All"), QStringLiteral("Odd"), QStringLiteral("Even")};
    auto* three = new QvSegmentedControl;
    // The three widths add up to the 180 given to place(). Segment indices count from 0, so 1
    // selects Odd and 2, further down, disables Even.
    three->setSegments(labels, {60, 60, 60});
    three->setSelectedSegment(1);
    page->place(three, QStringLiteral("segments, 2nd on"), QSize(180, 31));
    auto* disabled = new QvSegmentedControl;
    disabled->setSegments(labels, {60, 60, 60});
    disabled->setEnabledForSegment(2, false);
    page->place(disabled, QStringLiteral("segments, 3rd disabled"), QSize(180, 31));
    auto* one = new QvSegmentedControl;
    one->setSegments({QStringLiteral("Only")}, {80});
    page->place(one, QStringLiteral("one segment"), QSize(80, 31));
    return page;
}

QWidget* makeFlatViewsPage()
{
    // Three columns fit, (1000 - 20) / 320, so the three faces make up the first row and the other
    // views the second.
    auto* page = new ControlPage(QSize(1000, 520), 320, 180);
    for (int style : {0, 1, 2}) {
        auto* face = new QvFlatWindowContentView;
        face->setStyle(style);
        page->place(face, style == 0 ? QStringLiteral("panel face (style 0)")
                          : style == 1 ? QStringLiteral("alert face (style 1)")
                                       : QStringLiteral("style 2 paints nothing"),
                    QSize(300, 140));
    }
    auto* shield = new QvColoedView;
    // An alpha of 110 out of 255, about 43 per cent, lets the grey page show through the black.
    shield->setColor(QColor(0, 0, 0, 110));
    page->place(shield, QStringLiteral("colour view: dimming shield"), QSize(300, 140));
    for (bool longLabel : {false, true}) {
        auto* row = new QvSettingGridView;
        page->place(row, longLabel ? QStringLiteral("setting row grown for its label") : QStringLiteral("setting row"),
                    QSize(300, 40));
        auto* label = new QLabel(longLabel ? QStringLiteral("Save the files in this folder after every scan")
                                           : QStringLiteral("Folder"),
                                 row);
        label->setGeometry(10, 10, 130, 20);
        auto cell = std::make_unique<QvColoredPushButtonCell>();
        // This button does not go through place(): its parent is the row, so it sits in the row's
        // coordinates and is deleted with it.
        auto* control = button(std::move(cell), QStringLiteral("Choose"), Normal);
        control->setParent(row);
        control->setGeometry(180, 6, 100, 28);
        // Called by hand once the label and the control both have their starting places in the
        // row.
        row->performLayout();
    }
    return page;
}

QWidget* makeSpinnerFramesPage()
{
    // The spinner image is set up before it is looked up. If the lookup still gives null, the
    // frame count is 0, the loop that dereferences it does not run, and the page stays blank.
    QvUI::setupSpinnerImage();
    const QvUIImageRef spinner = QvUI::imagePartsAtTag(0);
    auto* page = new ControlPage(QSize(760, 120), 60, 60);
    const int frames = spinner ? int(spinner->representations.size()) : 0;
    for (int frame = 0; frame < frames; ++frame) {
        auto* view = new QvAnimationImageView;
        view->setImage(spinner);
        // Each frame gets a fresh view stepped forward that many times, so frame 3 takes three
        // increments; the views stand still beside each other instead of one view moving.
        for (int i = 0; i < frame; ++i)
            view->incrementCurrentFrame();
        page->place(view, QStringLiteral("frame %1").arg(frame), spinner->size());
    }
    return page;
}
