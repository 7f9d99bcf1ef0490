// Draws the application's images from resources/images.txt, so that no hand-made
// binary is kept in the repository. Usage: imagegen <list> <output folder>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <QtMath>

#include <cmath>

#include <cstdio>

namespace {

QColor baseColour(const QString& name)
{
    // A stable colour per image family, so related images match.
    const QString family = name.section(QLatin1Char('_'), 0, 1);
    // The family is the first two parts of the name, so "btn_scan_O" and "btn_scan_C" both hash
    // "btn_scan". The hash picks just the hue, 0 to 359; saturation and value are fixed, which
    // keeps white labels readable on the tiles.
    const uint h = qHash(family) % 360;
    return QColor::fromHsv(static_cast<int>(h), 150, 200);
}

// A labelled tile: the look of the panel and preset icons.
void drawTile(QPainter& p, const QSizeF& size, const QString& name, const QString& label)
{
    QColor c = baseColour(name);
    // The state suffix shifts the family colour lighter or darker; "_G" drops it for a plain grey,
    // so disabled-looking tiles are alike across families. A name without one of these endings
    // keeps the base colour.
    if (name.endsWith(QLatin1String("_O")))
        c = c.lighter(115);
    else if (name.endsWith(QLatin1String("_C")))
        c = c.darker(130);
    else if (name.endsWith(QLatin1String("_G")))
        c = QColor(190, 190, 190);
    else if (name.endsWith(QLatin1String("_S")))
        c = c.darker(110);
    // Inset by one unit so that the one-unit outline, half of which lies outside the path, is not
    // cut off at the image edge.
    const QRectF r = QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
    const qreal radius = std::min(r.width(), r.height()) * 0.18;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, c);
    p.setPen(QPen(c.darker(140), 1));
    p.drawPath(path);
    if (!label.isEmpty()) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setBold(true);
        // Shrink the label until it fits inside the rounded square with a margin.
        int px = std::max(6, static_cast<int>(std::min(r.width(), r.height()) * 0.5));
        f.setPixelSize(px);
        // The label may take up 80 % of the width. On a 32 by 32 tile the inner square is 30, so
        // the size starts at 15 pixels and shrinks until the text is at most 24 wide. It stops at
        // 6 pixels, so a very long label can still run over.
        while (px > 6 && QFontMetricsF(f).horizontalAdvance(label) > r.width() * 0.8) {
            f.setPixelSize(--px);
        }
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, label);
    }
}

// The ink of a button glyph by its state suffix; the lit and pressed states also get a
// soft round backing so the change reads at a glance.
struct Ink {
    QColor ink;
    QColor backing;  // invalid: none
};

Ink inkFor(const QString& suffix)
{
    if (suffix == QLatin1String("_G"))
        return {QColor(0xC4, 0xC4, 0xC4), QColor()};
    if (suffix == QLatin1String("_O"))
        return {QColor(0x10, 0x10, 0x10), QColor(0xE2, 0xE2, 0xE2)};
    if (suffix == QLatin1String("_C"))
        return {QColor(0x00, 0x00, 0x00), QColor(0xC8, 0xC8, 0xC8)};
    if (suffix == QLatin1String("_S"))
        return {QColor(0xFF, 0xA2, 0x00), QColor()};
    // An empty suffix, the normal state, ends here. A default QColor is invalid, and that is what
    // tells drawGlyph() to leave the backing out.
    return {QColor(0x5A, 0x5A, 0x5A), QColor()};
}

// The path is closed back to its first point, so that filling and stroking both get the last edge
// without the caller repeating a point.
QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& pt : points) {
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    path.closeSubpath();
    return path;
}

// The brush is cleared because Qt would otherwise fill an open path with whatever brush was left.
// The painter keeps the new pen and no brush afterwards, so a caller that fills with drawPath() or
// drawEllipse() next has to set both again.
void stroke(QPainter& p, const QPainterPath& path, const QColor& c, qreal width)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

QPainterPath line(QPointF a, QPointF b)
{
    QPainterPath path(a);
    path.lineTo(b);
    return path;
}

// A circular arrow from `start` degrees over `sweep` degrees, head at the end.
void circularArrow(QPainter& p, const QRectF& r, qreal start, qreal sweep, const QColor& c, qreal width)
{
    QPainterPath arc;
    // Without this move the arc would begin with a straight line from the origin. Angles follow
    // Qt: 0 is at three o'clock and positive sweeps run counter-clockwise.
    arc.arcMoveTo(r, start);
    arc.arcTo(r, start, sweep);
    stroke(p, arc, c, width);
    // The arc's last point is the middle of the head's base, and the tip lies beyond it along the
    // tangent t. For a positive sweep that ends at 0 degrees, t is (0, -1), so the head points up
    // from three o'clock.
    const QPointF end = arc.currentPosition();
    const qreal a = qDegreesToRadians(start + sweep);
    // The tangent of a counter-clockwise arc (y down) at angle a.
    const QPointF t = sweep > 0 ? QPointF(-std::sin(a), -std::cos(a)) : QPointF(std::sin(a), std::cos(a));
    // At right angles to t; it spreads the base of the head to both sides, 0.8 of the head's
    // length each way.
    const QPointF n(-t.y(), t.x());
    const qreal s = r.width() * 0.28;
    // stroke() has left its pen set and the brush empty, so both are set again before the solid
    // head is drawn.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(polygon({end + t * s, end + n * s * 0.8, end - n * s * 0.8}));
}

void document(QPainter& p, const QRectF& r, const QColor& paper, const QColor& edge)
{
    const qreal fold = r.width() * 0.3;
    // The top right corner is cut off by 30 % of the width, which leaves room for the folded flap
    // drawn last.
    const QPainterPath page = polygon({r.topLeft(), {r.right() - fold, r.top()}, {r.right(), r.top() + fold},
                                       r.bottomRight(), r.bottomLeft()});
    p.fillPath(page, paper);
    stroke(p, page, edge, 1);
    // polygon() closes the flap with a diagonal that falls exactly on the page's cut corner, so no
    // extra line appears.
    stroke(p, polygon({{r.right() - fold, r.top()}, {r.right() - fold, r.top() + fold}, {r.right(), r.top() + fold}}),
           edge, 1);
}

void badge(QPainter& p, const QRectF& r, const QString& text, const QColor& c)
{
    p.fillRect(r, c);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    int px = std::max(4, static_cast<int>(r.height() * 0.8));
    f.setPixelSize(px);
    // The text starts at 80 % of the badge's height and shrinks to 90 % of its width, but not
    // below 4 pixels. On a 32 by 32 file icon the badge is 8.32 high, so the start is 6 pixels.
    while (px > 4 && QFontMetricsF(f).horizontalAdvance(text) > r.width() * 0.9)
        f.setPixelSize(--px);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
}

// A line from a to b with an arrow head at both ends.
void arrows(QPainter& p, const QPointF& a, const QPointF& b, const QColor& colour, qreal width, qreal head)
{
    const QLineF line(a, b);
    QPainterPath path(a);
    path.lineTo(b);
    // The line is taken once in each direction, so that p2 is the tip both times. From the tip a
    // short line goes back along the shaft, is cut to the head's length and is turned by 35
    // degrees to either side to make the two wings.
    for (const QLineF& end : {line, QLineF(b, a)}) {
        QLineF wing(end.p2(), end.p1());
        wing.setLength(head);
        for (const qreal turn : {35.0, -35.0}) {
            QLineF w2 = wing;
            w2.setAngle(wing.angle() + turn);
            path.moveTo(end.p2());
            path.lineTo(w2.p2());
        }
    }
    // Saving and restoring keeps the caller's pen and brush, which stroke() does not do.
    p.save();
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

// Draws the glyph of a known image family into a w x h space; false for other names.
bool drawGlyph(QPainter& p, const QString& base, const QString& suffix, const QSizeF& size)
{
    const qreal w = size.width(), h = size.height(), m = std::min(w, h);
    const QPointF c(w / 2, h / 2);
    const Ink ink = inkFor(suffix);
    const QColor k = ink.ink;
    // Line width is a tenth of the shorter side but at least 1.5, so that small glyphs stay
    // visible: a side of 24 gives 2.4, a side of 12 gives 1.5.
    const qreal pen = std::max<qreal>(1.5, m / 10);
    // Paints the round backing for "_O" and "_C", the two states whose ink has one. It has to be
    // called before the glyph is drawn, or it would cover it.
    const auto backing = [&] {
        if (ink.backing.isValid()) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink.backing);
            p.drawEllipse(QRectF(0.5, 0.5, w - 1, h - 1));
        }
    };
    // Draws n by n squares, centred, numbered row by row from the top left. The squares share 62 %
    // of the shorter side and each gap takes 8 %, so two a side span 70 % and three span 78 %.
    const auto squares = [&](int n, const QList<bool>& filled) {
        const qreal cell = m * 0.62 / n, gap = m * 0.08, total = n * cell + (n - 1) * gap;
        const QPointF o(c.x() - total / 2, c.y() - total / 2);
        for (int i = 0; i < n * n; ++i) {
            const QRectF sq(o.x() + (i % n) * (cell + gap), o.y() + (i / n) * (cell + gap), cell, cell);
            // An index beyond the end of the list counts as filled, so an empty list means a full
            // grid. Unfilled squares get an outline moved in by half a unit, which keeps its edge
            // level with the filled ones.
            if (filled.value(i, true))
                p.fillRect(sq, k);
            else
                stroke(p, [&] { QPainterPath q; q.addRect(sq.adjusted(0.5, 0.5, -0.5, -0.5)); return q; }(), k, 1);
        }
    };
    if (base == QLatin1String("btn_arrow_R") || base == QLatin1String("btn_arrow_L")) {
        backing();
        // The direction factor mirrors the chevron about the middle: 1 points it right, -1 left.
        const qreal d = base.endsWith(QLatin1Char('R')) ? 1 : -1;
        QPainterPath chevron(QPointF(c.x() - d * m * 0.12, c.y() - m * 0.25));
        chevron.lineTo(c.x() + d * m * 0.13, c.y());
        chevron.lineTo(c.x() - d * m * 0.12, c.y() + m * 0.25);
        stroke(p, chevron, k, pen * 1.2);
    } else if (base == QLatin1String("btn_select_all")) {
        backing();
        squares(2, {true, true, true, true});
    } else if (base == QLatin1String("btn_select_even")) {
        backing();
        // Indices 1 and 3, the second and fourth squares counted from one, make up the right-hand
        // column.
        squares(2, {false, true, false, true});
    } else if (base == QLatin1String("btn_select_odd")) {
        backing();
        // The first and third squares, which make up the left-hand column.
        squares(2, {true, false, true, false});
    } else if (base == QLatin1String("btn_grid")) {
        backing();
        squares(3, {});
    } else if (base == QLatin1String("btn_thumbnail")) {
        backing();
        squares(2, {});
    } else if (base == QLatin1String("btn_zoom_fit")) {
        backing();
        // Four corner brackets: the corners sit 0.22 of the side from the middle, and their arms
        // reach 0.16 back towards it, which leaves an opening of 0.12 between facing arms.
        const qreal a = m * 0.22, l = m * 0.16;
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                const QPointF corner(c.x() + sx * a, c.y() + sy * a);
                QPainterPath q(QPointF(corner.x() - sx * l, corner.y()));
                q.lineTo(corner);
                q.lineTo(corner.x(), corner.y() - sy * l);
                stroke(p, q, k, pen);
            }
    } else if (base == QLatin1String("btn_select_prev") || base == QLatin1String("btn_select_next")) {
        backing();
        const qreal d = base.endsWith(QLatin1String("next")) ? 1 : -1;
        p.setPen(Qt::NoPen);
        p.setBrush(k);
        p.drawPath(polygon({{c.x() - d * m * 0.2, c.y() - m * 0.22}, {c.x() + d * m * 0.12, c.y()},
                            {c.x() - d * m * 0.2, c.y() + m * 0.22}}));
        // A rectangle is placed by its left edge, so the mirrored bar needs its own width taken
        // off as well: it covers 0.16 to 0.24 right of the middle for "next" and the same
        // distances on the left for "prev".
        p.fillRect(QRectF(c.x() + d * m * 0.16 - (d > 0 ? 0 : m * 0.08), c.y() - m * 0.22, m * 0.08, m * 0.44), k);
    } else if (base == QLatin1String("panel_continue")) {
        // Starts at the top and runs 290 degrees clockwise, which leaves a gap of 70 degrees
        // before the top for the arrow head.
        circularArrow(p, QRectF(c.x() - m * 0.3, c.y() - m * 0.3, m * 0.6, m * 0.6), 90, -290, k, pen);
    } else if (base == QLatin1String("panel_delayedit") || base == QLatin1String("panel_edit")) {
        // A pencil, drawn along the diagonal.
        p.translate(c);
        // The y axis points down, so a negative angle turns the pencil counter-clockwise and its
        // tip, at positive x, points to the upper right.
        p.rotate(-45);
        const qreal len = m * 0.8, th = m * 0.22;
        // The shaft ends at 0.22 of the length past the middle and the tip begins at 0.26, so a
        // narrow gap sets the point apart.
        p.fillRect(QRectF(-len / 2, -th / 2, len * 0.72, th), k);
        p.setPen(Qt::NoPen);
        p.setBrush(k);
        p.drawPath(polygon({{len / 2 - len * 0.24, -th / 2}, {len / 2, 0}, {len / 2 - len * 0.24, th / 2}}));
        p.resetTransform();
        if (base == QLatin1String("panel_delayedit")) {
            p.setBrush(k);
            p.drawEllipse(QRectF(w * 0.62, h * 0.62, m * 0.3, m * 0.3));
        }
    } else if (base == QLatin1String("bmp_rotL") || base == QLatin1String("bmp_rotR")) {
        backing();
        const bool left = base.endsWith(QLatin1Char('L'));
        // The two arrows are mirror images over the same arc across the top: the left one runs
        // from -30 to 210 degrees, the right one from 210 back to -30.
        circularArrow(p, QRectF(c.x() - m * 0.28, c.y() - m * 0.26, m * 0.56, m * 0.56), left ? -30 : 210,
                      left ? 240 : -240, k, pen);
    } else if (base == QLatin1String("bmp_close") || base == QLatin1String("popup_delete")) {
        p.setPen(Qt::NoPen);
        // Just "_O" changes the disc here; the other states share one grey, and the ink colour is
        // not used.
        p.setBrush(suffix == QLatin1String("_O") ? QColor(0x40, 0x40, 0x40) : QColor(0x90, 0x90, 0x90));
        p.drawEllipse(QRectF(0.5, 0.5, w - 1, h - 1));
        const qreal a = m * 0.2;
        stroke(p, line({c.x() - a, c.y() - a}, {c.x() + a, c.y() + a}), Qt::white, pen);
        stroke(p, line({c.x() + a, c.y() - a}, {c.x() - a, c.y() + a}), Qt::white, pen);
    } else if (base == QLatin1String("btn_output_add") || base == QLatin1String("btn_create_plus")
               || base == QLatin1String("btn_output_del")) {
        backing();
        // The plus of btn_create_plus is bigger and heavier than the others and nearly black in
        // any state, while the output buttons follow the ink of their suffix.
        const qreal a = m * (base.startsWith(QLatin1String("btn_create")) ? 0.45 : 0.28);
        const qreal wpen = base.startsWith(QLatin1String("btn_create")) ? std::max<qreal>(2, m / 6) : pen;
        stroke(p, line({c.x() - a, c.y()}, {c.x() + a, c.y()}), base.startsWith(QLatin1String("btn_create")) ? QColor(0x10, 0x10, 0x10) : k, wpen);
        // Leaving out the upright stroke turns the plus into the minus of btn_output_del.
        if (!base.endsWith(QLatin1String("del")))
            stroke(p, line({c.x(), c.y() - a}, {c.x(), c.y() + a}), base.startsWith(QLatin1String("btn_create")) ? QColor(0x10, 0x10, 0x10) : k, wpen);
    } else if (base == QLatin1String("btn_output_up") || base == QLatin1String("btn_output_down")
               || base == QLatin1String("btn_create_drop") || base == QLatin1String("btn_expandor")) {
        backing();
        p.setPen(Qt::NoPen);
        // These two keep one dark colour whatever their state and reach half the shorter side
        // instead of 0.28 of it. btn_create_drop then ignores the reach and fills its whole box
        // with a triangle pointing down.
        const bool dark = base == QLatin1String("btn_create_drop") || base == QLatin1String("btn_expandor");
        p.setBrush(dark ? QColor(0x40, 0x40, 0x40) : k);
        const qreal a = dark ? m * 0.5 : m * 0.28;
        if (base == QLatin1String("btn_output_up"))
            p.drawPath(polygon({{c.x(), c.y() - a * 0.8}, {c.x() + a, c.y() + a * 0.6}, {c.x() - a, c.y() + a * 0.6}}));
        else if (base == QLatin1String("btn_expandor"))  // points right; the cell turns it down when open
            p.drawPath(polygon({{c.x() - a * 0.6, c.y() - a * 0.9}, {c.x() + a * 0.8, c.y()}, {c.x() - a * 0.6, c.y() + a * 0.9}}));
        else if (base == QLatin1String("btn_create_drop"))
            p.drawPath(polygon({{0, 0}, {w, 0}, {w / 2, h}}));
        else
            p.drawPath(polygon({{c.x(), c.y() + a * 0.8}, {c.x() + a, c.y() - a * 0.6}, {c.x() - a, c.y() - a * 0.6}}));
    } else if (base == QLatin1String("bmp_caution")) {
        const QPainterPath tri = polygon({{w / 2, h * 0.06}, {w * 0.96, h * 0.9}, {w * 0.04, h * 0.9}});
        // Caution and error signs use fixed colours, so a state suffix changes nothing in them.
        p.fillPath(tri, QColor(0xF5, 0xC2, 0x1B));
        stroke(p, tri, QColor(0xC8, 0x96, 0x00), std::max<qreal>(1, m / 24));
        p.fillRect(QRectF(w / 2 - m * 0.05, h * 0.32, m * 0.1, h * 0.32), QColor(0x20, 0x20, 0x20));
        p.fillRect(QRectF(w / 2 - m * 0.05, h * 0.7, m * 0.1, m * 0.1), QColor(0x20, 0x20, 0x20));
    } else if (base == QLatin1String("bmp_error")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD9, 0x30, 0x25));
        p.drawEllipse(QRectF(w * 0.04, h * 0.04, w * 0.92, h * 0.92));
        const qreal a = m * 0.2;
        stroke(p, line({c.x() - a, c.y() - a}, {c.x() + a, c.y() + a}), Qt::white, m / 9);
        stroke(p, line({c.x() + a, c.y() - a}, {c.x() - a, c.y() + a}), Qt::white, m / 9);
    } else if (base.startsWith(QLatin1String("anim_spinnder"))) {
        // Twelve spokes; the darkest one steps a twelfth of a turn per frame.
        const int frame = base.mid(13).toInt();
        for (int i = 0; i < 12; ++i) {
            // Adding 12 keeps the remainder from going negative for spokes ahead of the frame. In
            // frame 2, spoke 2 has age 0 and full opacity, spoke 1 has age 1 and 0.925, and spoke
            // 3 has age 11 and 0.175.
            const int age = (frame - i + 12) % 12;
            // Spoke 0 points straight up, and since y runs down, higher numbers follow clockwise.
            const qreal a = qDegreesToRadians(i * 30.0 - 90.0);
            const QPointF dir(std::cos(a), std::sin(a));
            QColor spoke(0x30, 0x30, 0x30);
            spoke.setAlphaF(1.0 - age * 0.075);
            stroke(p, line(c + dir * m * 0.22, c + dir * m * 0.42), spoke, std::max<qreal>(2, m / 11));
        }
    } else if (base == QLatin1String("general_32")) {
        document(p, QRectF(w * 0.18, h * 0.06, w * 0.64, h * 0.88), Qt::white, QColor(0x80, 0x80, 0x80));
        // The thickness has a floor of one unit, because a 32nd of the height would fade away in a
        // small icon.
        for (int i = 0; i < 4; ++i)
            p.fillRect(QRectF(w * 0.28, h * (0.42 + i * 0.12), w * 0.44, std::max<qreal>(1, h / 32)), QColor(0xA0, 0xA0, 0xA0));
    } else if (base == QLatin1String("icn_plugin")) {
        // A puzzle piece.
        const QColor piece(0x4A, 0x90, 0xD9);
        QPainterPath q;
        q.addRoundedRect(QRectF(w * 0.14, h * 0.26, w * 0.6, h * 0.6), m * 0.06, m * 0.06);
        q.addEllipse(QRectF(w * 0.34, h * 0.08, w * 0.2, h * 0.22));
        q.addEllipse(QRectF(w * 0.66, h * 0.46, w * 0.22, h * 0.2));
        // The body and the two knobs overlap. Winding fill joins them, where the default odd-even
        // rule would leave holes in the overlaps, and simplified() drops the inner edges so that
        // the outline goes round the whole piece.
        q.setFillRule(Qt::WindingFill);
        p.fillPath(q.simplified(), piece);
        stroke(p, q.simplified(), piece.darker(140), 1);
    } else if (base == QLatin1String("icn_pdf") || base == QLatin1String("icn_tiff") || base == QLatin1String("icn_jpeg")
               || base == QLatin1String("icn_png")) {
        document(p, QRectF(w * 0.16, h * 0.04, w * 0.68, h * 0.92), Qt::white, QColor(0x80, 0x80, 0x80));
        // Cutting off "icn_" gives both the badge text and the key to its colour: "icn_jpeg"
        // becomes "JPEG". The last colour is left for PNG.
        const QString kind = base.mid(4).toUpper();
        const QColor colour = kind == QLatin1String("PDF") ? QColor(0xD9, 0x30, 0x25)
                            : kind == QLatin1String("TIFF") ? QColor(0x2E, 0x7D, 0x32)
                            : kind == QLatin1String("JPEG") ? QColor(0x1E, 0x6F, 0xC8)
                                                            : QColor(0x8E, 0x44, 0xAD);
        // The badge starts at 0.06 of the width and the page at 0.16, so it sticks out on the left
        // like a label.
        badge(p, QRectF(w * 0.06, h * 0.55, w * 0.74, h * 0.26), kind, colour);
    } else if (base == QLatin1String("icn_App")) {
        // The application's mark: a page leaving a sheet-fed scanner's output slot.
        const QColor body(0x2B, 0x3A, 0x4A), top(0x3E, 0x55, 0x6C), accent(0xFF, 0x78, 0x00);
        QPainterPath scanner;
        scanner.addRoundedRect(QRectF(w * 0.08, h * 0.50, w * 0.84, h * 0.36), m * 0.08, m * 0.08);
        p.fillPath(scanner, body);
        p.fillPath(polygon({{w * 0.16, h * 0.50}, {w * 0.26, h * 0.36}, {w * 0.74, h * 0.36}, {w * 0.84, h * 0.50}}), top);
        const QRectF page(w * 0.30, h * 0.08, w * 0.40, h * 0.40);
        document(p, page, Qt::white, QColor(0x70, 0x70, 0x70));
        for (int i = 0; i < 4; ++i)
            p.fillRect(QRectF(w * 0.36, h * (0.22 + i * 0.06), w * (i == 3 ? 0.16 : 0.26), std::max<qreal>(1, h / 40)),
                       QColor(0xA8, 0xB0, 0xB8));
        // Drawn after the page so that it covers the page's lower edge: the page ends at 0.48 of
        // the height and the slot begins at 0.47, which makes the sheet seem to come out of it.
        p.fillRect(QRectF(w * 0.22, h * 0.47, w * 0.56, std::max<qreal>(2, h * 0.035)), QColor(0x10, 0x16, 0x1C));
        p.fillRect(QRectF(w * 0.16, h * 0.66, w * 0.68, std::max<qreal>(2, h * 0.05)), accent);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x6F, 0xD0, 0x6F));
        p.drawEllipse(QRectF(w * 0.74, h * 0.76, m * 0.06, m * 0.06));
    } else if (base == QLatin1String("icn_folder")) {
        const QColor folder(0x6C, 0xA6, 0xE0);
        // The darker back with its tab comes first and the lighter front covers it from 0.38 of
        // the height down; both end at 0.86.
        p.fillPath(polygon({{w * 0.06, h * 0.2}, {w * 0.4, h * 0.2}, {w * 0.5, h * 0.3}, {w * 0.94, h * 0.3},
                            {w * 0.94, h * 0.86}, {w * 0.06, h * 0.86}}),
                   folder.darker(115));
        p.fillRect(QRectF(w * 0.06, h * 0.38, w * 0.88, h * 0.48), folder);
    } else if (base == QLatin1String("btm_deskew_grip") || base == QLatin1String("btn_trim_grip")) {
        // The preview's grips: a round knob with the arrows of what dragging it does.
        const bool over = suffix == QLatin1String("_O");
        p.setPen(QPen(Qt::white, 1.5));
        // The resting knob is partly transparent, so the page shows through a little; "_O" makes
        // it solid blue.
        p.setBrush(over ? QColor(0x1A, 0xA7, 0xDC) : QColor(0x20, 0x20, 0x20, 0xC0));
        p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
        const qreal a = m * 0.3;
        arrows(p, {c.x() - a, c.y()}, {c.x() + a, c.y()}, Qt::white, pen, m * 0.12);
        if (base == QLatin1String("btn_trim_grip"))
            arrows(p, {c.x(), c.y() - a}, {c.x(), c.y() + a}, Qt::white, pen, m * 0.12);
    } else if (base == QLatin1String("skewcorsour") || base.startsWith(QLatin1String("TPL_DragMouse"))) {
        // Cursors: black arrows ringed in white, about the hot spot in the middle.
        const qreal a = m * 0.4, head = m * 0.22;
        QList<QLineF> lines;
        if (base == QLatin1String("TPL_DragMouseH_N") || base == QLatin1String("skewcorsour")
            || base == QLatin1String("TPL_DragMouseCross_N"))
            lines << QLineF(c.x() - a, c.y(), c.x() + a, c.y());
        if (base == QLatin1String("TPL_DragMouseV_N") || base == QLatin1String("TPL_DragMouseCross_N"))
            lines << QLineF(c.x(), c.y() - a, c.x(), c.y() + a);
        if (base == QLatin1String("TPL_DragMouseULtoBR_N"))
            lines << QLineF(c.x() - a * 0.75, c.y() - a * 0.75, c.x() + a * 0.75, c.y() + a * 0.75);
        if (base == QLatin1String("TPL_DragMouseURtoBL_N"))
            lines << QLineF(c.x() + a * 0.75, c.y() - a * 0.75, c.x() - a * 0.75, c.y() + a * 0.75);
        // The white pass is finished for every line before the black one starts. Done line by
        // line, the white ring of the second line would cut through the black of the first where
        // the cross meets. The widths 3.5 and 1.5 leave one unit of white on either side.
        for (const QLineF& l : lines)
            arrows(p, l.p1(), l.p2(), Qt::white, 3.5, head + 1);
        for (const QLineF& l : lines)
            arrows(p, l.p1(), l.p2(), Qt::black, 1.5, head);
        if (base == QLatin1String("skewcorsour")) {
            p.setPen(QPen(Qt::black, 1.5));
            p.setBrush(Qt::NoBrush);
            // drawArc() counts in sixteenths of a degree, so this runs from 30 to 150 degrees,
            // over the top.
            p.drawArc(QRectF(c.x() - a, c.y() - a * 0.9, 2 * a, 2 * a), 30 * 16, 120 * 16);
        }
    } else {
        // Nothing has been painted when this is reached, so the caller can draw a tile instead.
        return false;
    }
    return true;
}

// The family of a glyph name: the name without its state suffix.
void splitState(const QString& name, QString& base, QString& suffix)
{
    static const QStringList kSuffixes = {QStringLiteral("_G"), QStringLiteral("_O"), QStringLiteral("_C"),
                                          QStringLiteral("_S")};
    for (const QString& s : kSuffixes)
        if (name.endsWith(s)) {
            // The four suffixes are all two characters long. "btn_grid_O" splits into "btn_grid"
            // and "_O", while "btn_arrow_R" stays whole because "_R" is a side and not a state.
            base = name.left(name.size() - 2);
            suffix = s;
            return;
        }
    base = name;
    suffix.clear();
}

void draw(QImage& img, const QString& name, const QString& label, qreal scale)
{
    // A new QImage holds undefined pixels, so it has to be filled before something partly
    // transparent is painted on it.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    // The size passed on is the one in the list, not the pixel size: a 24 by 24 image at scale 2
    // has 48 pixels, and 48 / 2 is 24 again.
    const QSizeF size(img.width() / scale, img.height() / scale);
    QString base, suffix;
    splitState(name, base, suffix);
    p.save();
    // A label rules the glyph out even when the name is known. Saving and restoring around the
    // glyph gives the tile the painter's starting state back.
    const bool drawn = label.isEmpty() && drawGlyph(p, base, suffix, size);
    p.restore();
    if (!drawn)
        drawTile(p, size, name, label);
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object exists, since that is when Qt picks its
    // platform. Offscreen lets the tool run without a display, while the object is still needed
    // for drawing text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object is made, because Qt takes the options it knows out of
    // argc and argv. Wrong usage returns 2, a failure in reading, parsing or writing returns 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: imagegen <list> <output folder>\n");
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "imagegen: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    QTextStream in(&list);
    int line = 0;
    while (!in.atEnd()) {
        // Blank and comment lines are counted too, so the number in an error message matches the
        // list as an editor shows it.
        ++line;
        const QString text = in.readLine().trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // value() gives an empty string for a missing part and toInt() gives 0 for a bad number,
        // so broken lines reach the check below without an index out of range.
        const QStringList size = parts.value(1).split(QLatin1Char('x'));
        const int w = size.value(0).toInt(), h = size.value(1).toInt();
        // The limit applies to the listed size; the double-density image can be up to 8192 a side.
        if (parts.size() < 2 || w <= 0 || h <= 0 || w > 4096 || h > 4096) {
            std::fprintf(stderr, "imagegen: line %d: expected <name> <w>x<h>\n", line);
            return 1;
        }
        // Every image also at twice the density, for scaled screens (name@2x.png).
        for (const int scale : {1, 2}) {
            QImage img(w * scale, h * scale, QImage::Format_ARGB32_Premultiplied);
            // Whatever follows the size is the label, joined with single spaces; with nothing
            // there it is empty, and a glyph is tried first.
            draw(img, parts[0], parts.mid(2).join(QLatin1Char(' ')), scale);
            const QString file = parts[0] + (scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            // save() does not create the output folder, so it has to exist already. The first
            // failure ends the run, and images written before it stay.
            if (!img.save(out + QLatin1Char('/') + file)) {
                std::fprintf(stderr, "imagegen: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
