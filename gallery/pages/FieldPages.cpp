// The pages of the text controls, scrollers, sliders and plug-in rows: the live widgets in
// the states they can be put in without a mouse.
#include "GalleryPage.h"

#include "QV_FComboBox.h"
#include "QvOpenLinkTextField.h"
#include "QvPluginNameColmCell.h"
#include "QvScroller.h"
#include "QvSlider.h"
#include "QvStaticTextField.h"
#include "QvTextField.h"
#include "QvTitleTextFieldCell.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTableView>

// The grey is set through the palette, which child widgets inherit, and auto-fill makes the page
// paint it even when it is not a window of its own.
static QWidget* backdrop(const QSize& size)
{
    auto* page = new QWidget;
    page->setFixedSize(size);
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    page->setPalette(palette);
    return page;
}

static QLabel* caption(QWidget* page, const QRect& r, const QString& text)
{
    auto* label = new QLabel(text, page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #505050"));
    label->setGeometry(r);
    return label;
}

// A row of the setting pane: a label laid out beside its control by the row's resize.
static QWidget* settingRow(QWidget* page, const QRect& r, const QString& title, QWidget* control, int controlWidth = 140)
{
    // The label's width of 10 and the control's x of 0 are only starting values; the label's
    // layout call below arranges the two within the row.
    auto* row = new QWidget(page);
    auto* label = new QvStaticTextField(title, row);
    label->setGeometry(0, 4, 10, 20);
    control->setParent(row);
    control->setGeometry(0, 2, controlWidth, 24);
    // The label is tied to its control before the layout and the enable sync, which both run once
    // here. A caller must therefore disable the control before passing it in.
    label->setRelatedObject(control);
    row->setGeometry(r);
    label->viewFrameDidChangeForStaticText();
    label->syncEnableState();
    return row;
}

QWidget* makeFieldsTextPage()
{
    QWidget* page = backdrop(QSize(520, 470));
    auto* rounded = new QvTitleTextFieldCell(page);
    rounded->setText(QStringLiteral("Scan settings"));
    rounded->setIsRounded(true);
    rounded->setGeometry(20, 20, 400, 28);
    caption(page, QRect(430, 26, 90, 14), QStringLiteral("title, rounded"));
    auto* square = new QvTitleTextFieldCell(page);
    square->setText(QStringLiteral("Output settings"));
    square->setGeometry(20, 56, 400, 28);
    caption(page, QRect(430, 62, 90, 14), QStringLiteral("title, square"));

    auto* framed = new QvTextField;
    framed->setText(QStringLiteral("Scan_0001"));
    framed->setFrameColor(QColor(0xA3, 0xA3, 0xA3));
    settingRow(page, QRect(20, 100, 400, 30), QStringLiteral("File name"), framed);
    caption(page, QRect(430, 108, 90, 14), QStringLiteral("frame colour"));

    auto* unframed = new QvTextField;
    unframed->setText(QStringLiteral("no frame colour"));
    settingRow(page, QRect(20, 136, 400, 30), QStringLiteral("Title"), unframed);
    caption(page, QRect(430, 144, 90, 14), QStringLiteral("window colour"));

    // The allowed characters and the length limit are set before the text, and 1234 just reaches
    // the limit of 4.
    auto* digits = new QV_FTextField;
    digits->setValidCharsInString(QStringLiteral("1234567890"));
    digits->setValidLength(4);
    digits->setText(QStringLiteral("1234"));
    settingRow(page, QRect(20, 172, 400, 30), QStringLiteral("Start number"), digits);
    caption(page, QRect(430, 180, 90, 14), QStringLiteral("digits, at most 4"));

    auto* combo = new QV_FComboBox;
    combo->setInvalidCharsInString(QStringLiteral("/:"));
    combo->addItems({QStringLiteral("Invoice"), QStringLiteral("Receipt")});
    settingRow(page, QRect(20, 208, 400, 30), QStringLiteral("Prefix"), combo);
    caption(page, QRect(430, 216, 90, 14), QStringLiteral("filtered combo"));

    auto* disabledControl = new QLineEdit(QStringLiteral("disabled control"));
    // Disabled ahead of settingRow(), so that the label is synced to the final state.
    disabledControl->setEnabled(false);
    settingRow(page, QRect(20, 244, 400, 30), QStringLiteral("Pages per file"), disabledControl);
    caption(page, QRect(430, 252, 90, 14), QStringLiteral("label dimmed"));

    auto* wide = new QLineEdit(QStringLiteral("a control wider than the row"));
    settingRow(page, QRect(20, 280, 400, 30), QStringLiteral("Folder"), wide, 300);
    caption(page, QRect(430, 288, 90, 28), QStringLiteral("squeezed to fit"));

    // Built without settingRow() because this label has no control beside it; it is moved from the
    // page into its own row before the layout call.
    auto* longLabel = new QvStaticTextField(QStringLiteral("A label longer than half of its row"), page);
    auto* longRow = new QWidget(page);
    longLabel->setParent(longRow);
    longLabel->setGeometry(0, 4, 10, 20);
    longRow->setGeometry(20, 316, 400, 30);
    longLabel->viewFrameDidChangeForStaticText();
    caption(page, QRect(430, 324, 90, 14), QStringLiteral("text wider"));

    auto* link = new QvOpenLinkTextField(page);
    link->setText(QStringLiteral("<u>~/Documents/Vynalis</u>"));
    link->setGeometry(20, 360, 300, 20);
    caption(page, QRect(430, 364, 90, 14), QStringLiteral("link"));

    auto* disabledLabel = new QvStaticTextField(QStringLiteral("Disabled label"), page);
    disabledLabel->setEnabled(false);
    disabledLabel->setGeometry(20, 396, 300, 20);
    caption(page, QRect(430, 400, 90, 14), QStringLiteral("alpha 0.3"));
    return page;
}

// Sends a press without a release, so the widget stays in its pressed state for the picture. The
// point is in the widget's own coordinates, and sendEvent() delivers at once, so the event can
// live on the stack.
static void pressAt(QWidget* widget, const QPoint& point)
{
    QMouseEvent press(QEvent::MouseButtonPress, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(widget, &press);
}

QWidget* makeFieldsScrollersSlidersPage()
{
    QWidget* page = backdrop(QSize(600, 420));
    for (int style = 0; style < 3; ++style) {
        auto* area = new QScrollArea(page);
        auto* vertical = new QvScroller(Qt::Vertical);
        auto* horizontal = new QvScroller(Qt::Horizontal);
        vertical->setStyle(style);
        horizontal->setStyle(style);
        area->setVerticalScrollBar(vertical);
        area->setHorizontalScrollBar(horizontal);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto* content = new QWidget;
        // Larger than the 170 by 140 area in both directions, so both scrollers have a range to
        // move in.
        content->resize(400 + 200 * style, 500);
        area->setWidget(content);
        area->setGeometry(20 + 190 * style, 20, 170, 140);
        // Spreads the knobs over the styles: the vertical one is set to 0, half and full for
        // styles 0, 1 and 2, the horizontal one the other way round. The values come after
        // setWidget(), because the content determines maximum().
        vertical->setValue(vertical->maximum() * style / 2);
        horizontal->setValue(horizontal->maximum() * (2 - style) / 2);
        caption(page, QRect(20 + 190 * style, 164, 170, 14), QStringLiteral("scroller row %1").arg(style));
    }

    struct SliderState {
        const char* name;
        bool enabled;
        bool pressed;
    };
    const SliderState states[] = {{"normal", true, false}, {"pressed", true, true}, {"disabled", false, false}};
    for (int style = 0; style < 2; ++style) {
        for (int s = 0; s < 3; ++s) {
            auto* slider = new QvSlider(page);
            auto cell = std::make_unique<QvSliderCell>();
            cell->setStyle(style);
            slider->setCell(std::move(cell));
            slider->setMinValue(1.0);
            slider->setMaxValue(4.0);
            slider->setGeometry(20 + 190 * s, 200 + 60 * style, 170, 28);
            // Over the range 1 to 4 the three states stand at 1.0, 2.5 and 4.0: left end, middle
            // and right end of the range.
            slider->setDoubleValue(1.0 + 1.5 * s);
            slider->setEnabled(states[s].enabled);
            // The press aims at the centre of the knob, whose place follows from the geometry and
            // value, so it comes after both are set.
            if (states[s].pressed)
                pressAt(slider, slider->cell()->knobRectFlipped(*slider).center().toPoint());
            caption(page, QRect(20 + 190 * s, 230 + 60 * style, 170, 14),
                    QStringLiteral("slider row %1 %2").arg(style).arg(QLatin1String(states[s].name)));
        }
    }
    // An empty range, 5.0 to 5.0, shows where the knob is drawn when it has no room to travel.
    auto* still = new QvSlider(page);
    still->setMinValue(5.0);
    still->setMaxValue(5.0);
    still->setGeometry(20, 330, 170, 28);
    caption(page, QRect(20, 360, 170, 14), QStringLiteral("minimum = maximum"));
    return page;
}

static QImage solidIcon(int size, const QColor& color)
{
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage is not initialised, so the corners outside the rounded shape must be cleared
    // first.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    // The half-pixel inset keeps the smoothed edge inside the image: for size 16 the shape runs
    // from 0.5 to 15.5.
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), 3, 3);
    return icon;
}

QWidget* makeFieldsPluginRowsPage()
{
    QWidget* page = backdrop(QSize(420, 300));
    auto* table = new QTableView(page);
    table->setGeometry(20, 20, 380, 250);
    auto* model = new QStandardItemModel(5, 1, table);
    model->setHorizontalHeaderLabels({QStringLiteral("Plug-in")});
    // One list per row, holding a number, an icon and a name; the delegate gets the list whole as
    // the value of a single cell.
    const QVariantList rows[] = {
        {0, solidIcon(16, QColor(0x30, 0x80, 0xD0)), QStringLiteral("16-point icon, selected")},
        {1, solidIcon(32, QColor(0xD0, 0x60, 0x30)), QStringLiteral("32-point icon")},
        {2, solidIcon(16, QColor(0x40, 0xA0, 0x40)),
         QStringLiteral("A plug-in whose name is far too long for the column it stands in")},
        {3, QImage(), QStringLiteral("No icon")},
        {4, solidIcon(16, QColor(0x90, 0x90, 0x90))},  // two elements: nothing drawn
    };
    // setData() without a role uses the edit role, which a QStandardItem stores together with the
    // display role, so the list can be read under either.
    for (int r = 0; r < 5; ++r)
        model->setData(model->index(r, 0), rows[r]);
    table->setModel(model);
    // The view does not take ownership of a delegate, so the table is passed as its parent; the
    // model above is given the same parent for the same reason.
    table->setItemDelegate(new QvPluginNameColmCell(table));
    table->horizontalHeader()->setStretchLastSection(true);
    // Rows of 40 leave room for the 32-pixel icon.
    table->verticalHeader()->setDefaultSectionSize(40);
    // Selected after setModel(), which gives the view a new, empty selection.
    table->selectRow(0);
    return page;
}
