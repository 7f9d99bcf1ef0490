// The painter pages: every painter in every state its flags allow, the image table row by
// row, the view backgrounds and the window faces.
#include "GalleryPage.h"

#include "QvUI.h"

#include <QPainter>

namespace {

using namespace QvUIDraw;

// The name ends up in a caption or column heading, and the flags are combined with a style or
// image row when the painter is called.
struct State {
    const char* name;
    QvUIDrawFlags flags;
};

// The states a push-like painter tells apart.
const State kPushStates[] = {
    {"normal", 0},          {"pressed", Pressed},   {"focused", Focused}, {"pressed+focused", Pressed | Focused},
    {"disabled", Disabled}, {"disabled+focused", Disabled | Focused},
};

// The order matters: controlSamples picks entries 0, 1, 2 and 4 by index, and the image button
// page draws all eight as columns.
const State kImageStates[] = {
    {"off", 0},           {"on", On},          {"disabled", Disabled},       {"disabled on", Disabled | On},
    {"roll-over", RollOver}, {"roll-over on", RollOver | On}, {"pressed", Pressed}, {"focused", Focused},
};

// One painter call to show. The callback gets a frame of this size at the origin, because
// paintSamples moves the painter first.
struct Sample {
    QSizeF size;
    QString caption;
    std::function<void(QPainter&, const QRectF&)> paint;
};

// Builds exactly 200 samples. The fixed groups give 82 (24 push, 6 push with image, 6 arrow, 6
// menu, 4 rounded, 4 preview, 4 triangle, 3 track, 1 knob, 10 slider, 12 segment and 2 title), so
// the closing loop adds 118 image buttons: 29 rounds of four and two more. A sample added to a
// fixed group therefore displaces an image button and leaves the total alone.
QList<Sample> controlSamples()
{
    QList<Sample> s;
    const auto add = [&s](QSizeF size, QString caption, std::function<void(QPainter&, const QRectF&)> paint) {
        s.append({size, std::move(caption), std::move(paint)});
    };
    for (int style = 0; style < 4; ++style)
        for (const State& st : kPushStates)
            add({120, 36}, QStringLiteral("push %1 %2").arg(style).arg(QLatin1String(st.name)), [=](QPainter& p, const QRectF& f) {
                // The loop variable hides the function of the same name, so the call has to be
                // qualified here.
                QvUI::drawColoredPushButtonWithFrame(p, f, QStringLiteral("Scan"), st.flags | QvUIDraw::style(style));
            });
    // Entries 0 and 4 of the push states are normal and disabled, so a reordering of that table
    // changes these samples.
    for (const int row : {1, 8, 16})
        for (const State& st : {kPushStates[0], kPushStates[4]})
            add({150, 36}, QStringLiteral("push image %1 %2").arg(row).arg(QLatin1String(st.name)), [=](QPainter& p, const QRectF& f) {
                QvUI::drawColoredPushButtonWithFrame(p, f, QStringLiteral("Output"), st.flags | style(1) | imageRow(row));
            });
    for (const State& st : kPushStates)
        add(QvUI::calcBestArrowButtonSizeWithTitle(QStringLiteral("Next")), QStringLiteral("arrow %1").arg(QLatin1String(st.name)),
            [=](QPainter& p, const QRectF& f) { QvUI::drawArrowButtonWithFrame(p, f, QStringLiteral("Next"), st.flags); });
    for (const State& st : kPushStates)
        add(QvUI::calcMenuButtonButtonSizeWithTitle(QStringLiteral("New")), QStringLiteral("menu %1").arg(QLatin1String(st.name)),
            [=](QPainter& p, const QRectF& f) { QvUI::drawMenuButtonWithFrame(p, f, QStringLiteral("New"), st.flags); });
    // The states in the braces live only as long as the loop. Capturing by value copies each State
    // into its callback, which is run long afterwards; a capture by reference would dangle.
    for (const State& st : {State{"normal", 0}, State{"pressed", Pressed}, State{"focused", Focused}, State{"pressed+focused", Pressed | Focused}})
        add({31, 31}, QStringLiteral("rounded %1").arg(QLatin1String(st.name)),
            [=](QPainter& p, const QRectF& f) { QvUI::drawRoundedButtonWithFrame(p, f, st.flags); });
    QImage preview(40, 56, QImage::Format_RGB32);
    preview.fill(QColor(0xFA, 0xFA, 0xF5));
    {
        // The inner block ends this painter before the callbacks below copy the image, so they
        // copy a finished picture that is no longer being painted on.
        QPainter p(&preview);
        p.fillRect(6, 8, 28, 3, QColor(0x60, 0x60, 0x60));
        for (int y = 16; y < 50; y += 5)
            p.fillRect(6, y, 28, 2, QColor(0xA0, 0xA0, 0xA0));
    }
    for (const State& st : {State{"plain", 0}, State{"on", On}, State{"focused", Focused}, State{"on+focused", On | Focused}})
        add({64, 64}, QStringLiteral("preview %1").arg(QLatin1String(st.name)),
            [=](QPainter& p, const QRectF& f) { QvUI::drawPreviewButtonWithFrame(p, f, preview, st.flags); });
    for (const State& st : {State{"normal", 0}, State{"disabled", Disabled}, State{"focused", Focused}, State{"disabled+focused", Disabled | Focused}})
        add({170, 24}, QStringLiteral("triangle %1").arg(QLatin1String(st.name)),
            [=](QPainter& p, const QRectF& f) { QvUI::drawTriangleButtonWithFrame(p, f, QStringLiteral("Details"), st.flags); });
    for (int row = 0; row < 3; ++row)
        add({8, 80}, QStringLiteral("track %1").arg(row), [=](QPainter& p, const QRectF& f) { QvUI::drawScrollerWithFrame(p, f, 0, style(row)); });
    // The track goes down first and the knob over it, 20 pixels from the top and 30 long, as the
    // knob call does not bring a track of its own.
    add({8, 80}, QStringLiteral("knob"), [](QPainter& p, const QRectF& f) {
        QvUI::drawScrollerWithFrame(p, f, 0, style(0));
        QvUI::drawScrollerWithFrame(p, QRectF(f.x(), f.y() + 20, f.width(), 30), 1, 0);
    });
    for (int row = 0; row < 2; ++row)
        for (const State& st : {State{"normal", 0}, State{"pressed", Pressed}, State{"disabled", Disabled}, State{"focused", Focused},
                                State{"disabled+focused", Disabled | Focused}})
            add({150, 28}, QStringLiteral("slider %1 %2").arg(row).arg(QLatin1String(st.name)), [=](QPainter& p, const QRectF& f) {
                // Row 1 is shown on a dark ground, which has to be filled before the bar and knob
                // are drawn.
                if (row == 1)
                    p.fillRect(f, QColor(0x3E, 0x3E, 0x3E));
                QvUI::drawSliderBarWithFrame(p, f, st.flags | style(row));
                // The 21 pixel knob is centred in the 28 pixel frame: 3.5 above, 21, and 3.5
                // below.
                QvUI::drawSliderKnobWithFrame(p, QRectF(f.x() + 50, f.y() + 3.5, 21, 21), st.flags | style(row));
            });
    for (const State& st : {State{"normal", 0}, State{"on", On}, State{"pressed", Pressed}, State{"focused", Focused},
                            State{"disabled", Disabled}, State{"disabled+focused", Disabled | Focused}})
        for (const int count : {1, 3})
            add({count * 60.0, 31}, QStringLiteral("segments %1 %2").arg(count).arg(QLatin1String(st.name)), [=](QPainter& p, const QRectF& f) {
                for (int i = 0; i < count; ++i) {
                    // With one segment, index 0 is both first and last and gets both flags. With
                    // three, the middle one gets neither.
                    QvUIDrawFlags flags = (i == 0 ? QvUIDrawFlags(FirstSegment) : 0u) | (i == count - 1 ? QvUIDrawFlags(LastSegment) : 0u);
                    // The state goes to a single segment: index 0 of one, or index 1 of three, so
                    // that a changed middle segment is seen between two plain neighbours.
                    if (i == count / 2)
                        flags |= st.flags;
                    QvUI::drawSegmentWithFrame(p, QRectF(f.x() + i * 60, f.y(), 60, f.height()),
                                               QStringLiteral("Side %1").arg(i + 1), flags);
                }
            });
    for (const bool rounded : {true, false})
        add({240, 30}, rounded ? QStringLiteral("setting title rounded") : QStringLiteral("setting title"),
            [=](QPainter& p, const QRectF& f) { QvUI::drawSettingTitleWithFrame(p, f, QStringLiteral("Scan settings"), rounded); });
    // The rest of the 200: image buttons of every row, four states each.
    for (int row = 0; s.size() < 200; row = (row + 1) % QvUI::kButtonImageRows)
        for (const State& st : {kImageStates[0], kImageStates[1], kImageStates[2], kImageStates[4]})
            if (s.size() < 200)
                add({30, 30}, QStringLiteral("row %1 %2").arg(row).arg(QLatin1String(st.name)),
                    [=](QPainter& p, const QRectF& f) { QvUI::drawImageButtonWithFrame(p, f, st.flags | style(row)); });
    return s;
}

// Lays samples out in rows, each with its caption below.
void paintSamples(QPainter& p, const QList<Sample>& samples, qreal width)
{
    qreal x = 16, y = 16, rowHeight = 0;
    for (const Sample& s : samples) {
        // A cell is at least 96 wide, so that narrow samples such as the 8 pixel tracks still have
        // room for a caption.
        const qreal cell = qMax<qreal>(s.size.width(), 84) + 12;
        // Wraps before placing a cell that would pass the right margin. At width 1600, a 120 wide
        // push button takes a 132 cell, so eleven fit: the twelfth would end at 16 + 12 * 132 =
        // 1600, beyond 1592.
        if (x + cell > width - 8) {
            x = 16;
            // The caption starts 3 below its sample and is 28 high, so 32 clears it by one pixel
            // under the tallest sample of the row.
            y += rowHeight + 32;
            rowHeight = 0;
        }
        const QRectF f(x, y, s.size.width(), s.size.height());
        // Painters draw in the frame's own coordinates, as the cells call them.
        p.save();
        p.translate(f.topLeft());
        s.paint(p, QRectF(QPointF(0, 0), s.size));
        p.restore();
        // Drawn after the restore, because its rectangle is in page coordinates.
        galleryCaption(p, QRectF(x - 6, y + s.size.height() + 3, cell, 28), s.caption);
        x += cell;
        rowHeight = qMax(rowHeight, s.size.height());
    }
}

}  // namespace

// The width also decides where rows wrap. The height is not computed from the samples, so a change
// that adds rows may need it raised.
QSize painterControlsPageSize() { return QSize(1600, 1180); }

void paintPainterControlsPage(QPainter& p)
{
    // Built on the first call and kept, so later repaints and benchmark runs measure painting and
    // not the building of 200 samples.
    static const QList<Sample> samples = controlSamples();
    paintSamples(p, samples, painterControlsPageSize().width());
}

QWidget* makePainterControlsPage() { return paintedPage(painterControlsPageSize(), paintPainterControlsPage); }

QWidget* makePainterImageButtonsPage()
{
    // The height allows for 22 rows of 44 pixels, while the loop below runs to kButtonImageRows.
    // The two must agree, or the last rows fall outside the widget.
    return paintedPage(QSize(760, 22 * 44 + 60), [](QPainter& p) {
        for (int c = 0; c < 8; ++c)
            galleryCaption(p, QRectF(120 + c * 80, 8, 80, 28), QLatin1String(kImageStates[c].name));
        for (int row = 0; row < QvUI::kButtonImageRows; ++row) {
            const qreal y = 40 + row * 44;
            galleryCaption(p, QRectF(8, y + 8, 110, 30),
                           QStringLiteral("row %1\n%2").arg(row).arg(QLatin1String(QvUI::sButtonImages[row][0])));
            for (int c = 0; c < 8; ++c) {
                p.save();
                // Centres the 30 pixel button under its heading: column 0's heading spans 120 to
                // 200, its middle is 160, and the button runs from 145 to 175.
                p.translate(145 + c * 80, y);
                QvUI::drawImageButtonWithFrame(p, QRectF(0, 0, 30, 30), kImageStates[c].flags | style(row));
                p.restore();
            }
        }
    });
}

QWidget* makePainterBackgroundsPage()
{
    return paintedPage(QSize(1000, 700), [](QPainter& p) {
        // Sixteen draw types fill a grid of four by four. The last row ends at 16 + 3 * 110 + 70 =
        // 416, which leaves room for its captions above the two faces at 470.
        const int types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, -1};
        for (int i = 0; i < 16; ++i) {
            const QRectF f(16 + (i % 4) * 240, 16 + (i / 4) * 110, 220, 70);
            // A checker shows where a type leaves the view unpainted.
            for (int cx = 0; cx < 220; cx += 10)
                for (int cy = 0; cy < 70; cy += 10)
                    p.fillRect(QRectF(f.x() + cx, f.y() + cy, 10, 10), ((cx + cy) / 10) % 2 ? QColor(0xC8, 0xE8, 0xFF) : QColor(0xFF, 0xFF, 0xFF));
            QvUI::drawRectForView(p, f, types[i]);
            galleryCaption(p, QRectF(f.x(), f.bottom() + 3, f.width(), 16), QStringLiteral("draw type %1").arg(types[i]));
        }
        QvUI::drawAlertContentView(p, QRectF(16, 470, 420, 200));
        galleryCaption(p, QRectF(16, 672, 420, 16), QStringLiteral("alert face"));
        QvUI::drawPanelContentView(p, QRectF(470, 470, 420, 200));
        galleryCaption(p, QRectF(470, 672, 420, 16), QStringLiteral("panel face"));
    });
}

QWidget* makeImagesPage()
{
    return paintedPage(QSize(1370, 800), [](QPainter& p) {
        // Needs one name for each of the kButtonImageSlots columns, since the loop below indexes
        // it up to that count.
        const char* slotNames[] = {"off", "on", "disabled off", "disabled on", "roll-over off", "roll-over on", "pressed"};
        for (int s = 0; s < QvUI::kButtonImageSlots; ++s)
            galleryCaption(p, QRectF(60 + s * 140, 6, 140, 16), QLatin1String(slotNames[s]));
        for (int row = 0; row < QvUI::kButtonImageRows; ++row) {
            const qreal y = 26 + row * 34;
            galleryCaption(p, QRectF(4, y + 8, 50, 16), QString::number(row));
            for (int s = 0; s < QvUI::kButtonImageSlots; ++s) {
                const char* name = QvUI::sButtonImages[row][s];
                const QRectF cell(60 + s * 140, y, 140, 32);
                // A row need not fill each slot. An empty one gets a dash, and the null name must
                // not reach the image lookup or the string conversion.
                if (!name) {
                    galleryCaption(p, cell.adjusted(0, 8, 0, 0), QStringLiteral("-"));
                    continue;
                }
                const QImage image = QvUI::namedImage(QString::fromLatin1(name));
                // Centres the image vertically in the 32 pixel cell; one 22 high starts 5 pixels
                // down.
                p.drawImage(QPointF(cell.x() + 4, cell.y() + (32 - image.height()) / 2.0), image);
                // Drops the last four characters, the length of an extension such as .png, to
                // shorten the caption.
                galleryCaption(p, QRectF(cell.x() + 30, cell.y() + 9, 110, 22), QString::fromLatin1(name).chopped(4));
            }
        }
        // The registered parts (after the spinner is built) and the other skin images.
        QvUI::setupSpinnerImage();
        qreal x = 1060, y = 26;
        galleryCaption(p, QRectF(x, 6, 290, 16), QStringLiteral("spinner frames (tag 0 after set-up)"));
        // Without parts at this tag the frames are skipped. They run six to a row, 46 apart; two
        // rows end at 26 + 92 = 118, so twelve frames fit above the images that start at 130.
        if (const QvUIImageRef spinner = QvUI::imagePartsAtTag(0))
            for (int i = 0; i < spinner->representations.size(); ++i)
                p.drawImage(QPointF(x + (i % 6) * 46, y + (i / 6) * 46), spinner->representations.at(i));
        y = 130;
        const char* others[] = {"general_32", "icn_plugin", "icn_pdf", "icn_tiff", "icn_jpeg", "icn_png", "icn_folder", "bmp_caution.png",
                                "bmp_error.png", "btn_create_plus", "btn_create_drop", "btn_expandor", "panel_edit.png"};
        // The count comes from the array itself, so a name can be added without touching the loop.
        // Three go to a row, and the thirteen names take five rows.
        for (int i = 0; i < int(sizeof(others) / sizeof(others[0])); ++i) {
            const QRectF cell(x + (i % 3) * 98, y + (i / 3) * 80, 96, 78);
            const QImage image = QvUI::namedImage(QString::fromLatin1(others[i]));
            // Centres the image in the top 50 pixels of the cell, which keeps the captions at 52
            // in line whatever the image sizes.
            p.drawImage(QPointF(cell.x() + (96 - image.width()) / 2.0, cell.y() + (50 - image.height()) / 2.0), image);
            galleryCaption(p, QRectF(cell.x(), cell.y() + 52, 96, 26), QString::fromLatin1(others[i]));
        }
    });
}
