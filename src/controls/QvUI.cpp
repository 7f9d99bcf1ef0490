/*
 * Draws the parts of the flat skin: a painter, a frame and draw flags go in, and backgrounds,
 * buttons, segments, sliders and titles come out. Colours are picked from tables or constants by
 * the record number and state bits in the flags; the shape is filled first, then image and title
 * are placed on it. Images come by name through one locked cache, fed by a lookup callback or the
 * application bundle, and the numbered parts with the spinner's frames sit in the same store.
 */
#include "QvUI.h"

#include "Bundle.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QtMath>

#include <cmath>
#include <mutex>

// clang-format off
const char* const QvUI::sButtonImages[kButtonImageRows][kButtonImageSlots] = {
    {"btn_arrow_R.png", nullptr, "btn_arrow_R_G.png", nullptr, "btn_arrow_R_O.png", nullptr, nullptr},
    {"btn_arrow_L.png", nullptr, "btn_arrow_L_G.png", nullptr, "btn_arrow_L_O.png", nullptr, nullptr},
    {"btn_arrow_R.png", "btn_arrow_L.png", "btn_arrow_R_G.png", "btn_arrow_L_G.png", "btn_arrow_R_O.png", "btn_arrow_L_O.png", nullptr},
    {"btn_select_all.png", nullptr, nullptr, nullptr, "btn_select_all_O.png", nullptr, "btn_select_all_C.png"},
    {"btn_select_even.png", nullptr, nullptr, nullptr, "btn_select_even_O.png", nullptr, "btn_select_even_C.png"},
    {"btn_select_odd.png", nullptr, nullptr, nullptr, "btn_select_odd_O.png", nullptr, "btn_select_odd_C.png"},
    {"btn_zoom_fit.png", nullptr, nullptr, nullptr, "btn_zoom_fit_O.png", nullptr, nullptr},
    {"btn_grid.png", "btn_thumbnail.png", "btn_grid_G.png", "btn_thumbnail_G.png", "btn_grid_O.png", "btn_thumbnail_O.png", nullptr},
    {"btn_select_prev.png", nullptr, "btn_select_prev_G.png", nullptr, "btn_select_prev_O.png", nullptr, nullptr},
    {"btn_select_next.png", nullptr, "btn_select_next_G.png", nullptr, "btn_select_next_O.png", nullptr, nullptr},
    {"panel_continue.png", "panel_continue_S.png", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"panel_delayedit.png", "panel_delayedit_S.png", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"bmp_rotL.png", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"bmp_rotR.png", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"bmp_close.png", nullptr, nullptr, nullptr, "bmp_close_O.png", nullptr, nullptr},
    {"popup_delete.png", nullptr, nullptr, nullptr, "popup_delete_O.png", nullptr, nullptr},
    {"btn_output_add.png", nullptr, "btn_output_add_G.png", nullptr, "btn_output_add_O.png", nullptr, nullptr},
    {"btn_output_del.png", nullptr, "btn_output_del_G.png", nullptr, "btn_output_del_O.png", nullptr, nullptr},
    {"btn_output_up.png", nullptr, "btn_output_up_G.png", nullptr, "btn_output_up_O.png", nullptr, nullptr},
    {"btn_output_down.png", nullptr, "btn_output_down_G.png", nullptr, "btn_output_down_O.png", nullptr, nullptr},
    {"btn_select_prev_G.png", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"btn_select_next_G.png", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Rows are style records; drawScrollerWithFrame takes the track's colour from the first column.
const quint32 QvUI::sScrollerAttribute[3][8] = {
    {0xF7F7F7, 0xF7F7F7, 0xF7F7F7, 0xF7F7F7, 0xF7F7F7, 0xF7F7F7, 0xF7F7F7, 0xF7F7F7},
    {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
    {0xE9E9E9, 0xE9E9E9, 0xE9E9E9, 0xE9E9E9, 0xE9E9E9, 0xE9E9E9, 0xE9E9E9, 0xE9E9E9},
};

// Rows are style records. Columns 0 and 1 are the knob's centre and ring, 2 and 3 the same while
// pressed, 4 and 5 while disabled, and 7 is the focus line. The bar uses the centre's column.
const quint32 QvUI::sSliderAttribute[2][8] = {
    {0x333333, 0xFFFFFF, 0x333333, 0xFFFFFF, 0x999999, 0xFFFFFF, 0x333333, 0xFFA200},
    {0xFFFFFF, 0x3E3E3E, 0xFFFFFF, 0x3E3E3E, 0xFFFFFF, 0x3E3E3E, 0xFFFFFF, 0xFFA200},
};

// Columns hold fill and border in pairs: 0 and 1 normal, 2 and 3 pressed, 4 and 5 disabled. Column
// 7 is the focused border, 8 and 9 the title normal and disabled, 10 the font's pixel size, and 11
// is 1 for bold.
const quint32 QvUI::sPushButtonAttribute[4][12] = {
    {0xFFFFFF, 0xA3A3A3, 0xDFDFDF, 0xA3A3A3, 0xFFFFFF, 0xDDDDDD, 0xFFFFFF, 0xFFA200, 0x101010, 0xD0D0D0, 14, 0},
    {0x616161, 0x545454, 0x3E3E3E, 0x2E2E2E, 0xBFBFBF, 0xB1B1B1, 0x616161, 0xFFA200, 0xFFFFFF, 0xABABAB, 14, 0},
    {0x60B699, 0x36AB8B, 0x419C7D, 0x2B896F, 0xC3D4CE, 0xAECCC4, 0x60B699, 0xFFA200, 0xFFFFFF, 0xECECEC, 16, 1},
    {0x616161, 0x545454, 0x3E3E3E, 0x2E2E2E, 0xBFBFBF, 0xB1B1B1, 0x616161, 0xFFA200, 0xFFFFFF, 0xABABAB, 14, 1},
};

// The tag is the slot in the store's parts array. Tags 0 to 11 are the frames that
// setupSpinnerImage joins; the last two names carry no extension, which bundleImage adds.
const StQvUIParts QvUI::sUI_ImageParts[14] = {
    {0, "anim_spinnder0.png"}, {1, "anim_spinnder1.png"}, {2, "anim_spinnder2.png"},
    {3, "anim_spinnder3.png"}, {4, "anim_spinnder4.png"}, {5, "anim_spinnder5.png"},
    {6, "anim_spinnder6.png"}, {7, "anim_spinnder7.png"}, {8, "anim_spinnder8.png"},
    {9, "anim_spinnder9.png"}, {10, "anim_spinnder10.png"}, {11, "anim_spinnder11.png"},
    {12, "general_32"}, {13, "icn_plugin"},
};
// clang-format on

namespace {

// The table of default parts and the store's array both have this many entries, and tags are
// checked against it.
constexpr int kUIPartsCount = 14;

// The decoded images by name and the registered parts. The spinner's thread reads them
// too, so every access holds the lock.
struct ImageStore {
    // Not recursive: code that holds it must not call namedImage or cachedImage, which take it
    // themselves.
    std::mutex lock;
    QvUI::ImageLookup lookup;
    QHash<QString, QImage> cache;  // null entries too: a missing name is asked and warned once
    QvUIImageRef parts[kUIPartsCount];
    bool partsLoaded = false;
};

ImageStore& store()
{
    static ImageStore s;
    return s;
}

// Looks in the bundle's resources for the exact name, then with .png added, so "general_32" can
// find general_32.png. A file that exists but cannot be decoded sets warned, which keeps the
// caller from warning a second time.
QImage bundleImage(const QString& name, bool& warned)
{
    const QString dir = Bundle::main().resourcePath() + QLatin1Char('/');
    QString path = dir + name;
    if (!QFile::exists(path))
        path += QStringLiteral(".png");
    if (!QFile::exists(path))
        return QImage();
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning("QvUI: image \"%s\" cannot be decoded (%s); nothing is drawn for it", qPrintable(name),
                 qPrintable(reader.errorString()));
        warned = true;
    }
    return image;
}

QImage cachedImage(const QString& name, bool warnWhenMissing)
{
    ImageStore& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto it = s.cache.constFind(name);
    if (it != s.cache.constEnd())
        return *it;
    QImage image;
    bool warned = false;
    // A set lookup replaces the bundle completely, with no fallback to it. It runs with the lock
    // held, so it must not ask this store for images itself.
    if (s.lookup)
        image = s.lookup(name);
    else if (QCoreApplication::instance())
        image = bundleImage(name, warned);
    else
        return QImage();  // not before the application exists; asked again later
    if (image.isNull() && warnWhenMissing && !warned)
        qWarning("QvUI: no image named \"%s\"; nothing is drawn for it", qPrintable(name));
    s.cache.insert(name, image);
    return image;
}

QString highResolutionName(const QString& name)
{
    if (name.endsWith(QLatin1String(".png")))
        return name.left(name.size() - 4) + QStringLiteral("@2x.png");
    return name + QStringLiteral("@2x");
}

// The image of a name for this painter's device: the @2x drawing on a dense screen,
// else the plain one. Its device-independent size is its natural size.
QImage imageForPainter(const QPainter& p, const QString& name)
{
    if (name.isEmpty())
        return QImage();
    const QPaintDevice* device = p.device();
    // Any ratio above 1 takes the dense image, so at 1.5 it is scaled down. A missing @2x image
    // gives no warning, as the plain one stands in for it.
    if (device && device->devicePixelRatioF() > 1.0) {
        QImage dense = cachedImage(highResolutionName(name), false);
        if (!dense.isNull()) {
            // A 40 pixel wide image then measures 20. The ratio is set on this copy, not on the
            // cached image.
            dense.setDevicePixelRatio(2.0);
            return dense;
        }
    }
    return QvUI::namedImage(name);
}

void drawImageAt(QPainter& p, const QImage& image, const QPointF& at)
{
    if (image.isNull())
        return;
    // Opacity and mode are forced back to plain drawing whatever the painter had; the callers'
    // PaintScope restores them.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(1.0);
    p.drawImage(at, image);
}

void drawImageCentred(QPainter& p, const QImage& image, const QRectF& f)
{
    const QSizeF s = image.deviceIndependentSize();
    drawImageAt(p, image, QPointF(f.x() + (f.width() - s.width()) / 2, f.y() + (f.height() - s.height()) / 2));
}

QFont skinFont(int pixelSize, bool bold)
{
    // Sizes are the skin's design points, which are logical pixels here.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(qMax(1, pixelSize));
    font.setBold(bold);
    return font;
}

qreal titleWidth(const QString& title, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(title); }

// A title in {tx, y + (h - th)/2, tw', th}: its line centred in the frame's height. Laid
// out by hand on its baseline: a rectangle layout costs more than the rest of a button.
void drawTitle(QPainter& p, const QString& title, const QFont& font, const QColor& colour, qreal tx, const QRectF& f,
               qreal width, Qt::Alignment align, bool truncate)
{
    if (title.isEmpty() || width <= 0)
        return;
    const QFontMetricsF fm(font);
    qreal tw = fm.horizontalAdvance(title);
    QString shown = title;
    // Elided text is measured again so that centring uses the width of what is shown. Without
    // truncate a long title may run past width.
    if (truncate && tw > width) {
        shown = fm.elidedText(title, Qt::ElideRight, width);
        tw = fm.horizontalAdvance(shown);
    }
    const qreal x = (align & Qt::AlignHCenter) ? tx + (width - tw) / 2 : tx;
    p.setFont(font);
    p.setPen(colour);
    // drawText wants the baseline: in a 30 high frame at y 0, a font 16 high with an ascent of 12
    // gives 7 + 12 = 19.
    p.drawText(QPointF(x, f.y() + (f.height() - fm.height()) / 2 + fm.ascent()), shown);
}

QColor rgb(quint32 value) { return QvUI::colorWithDeviceRGB(value); }

void fillAndStroke(QPainter& p, const QPainterPath& path, const QColor& fill, const QColor& border)
{
    p.setBrush(fill);
    // The pen is centred on the path, so callers inset the path by at least half a point to stay
    // within their frame.
    p.setPen(QPen(border, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(path);
}

// A 1-wide border as two fills: the shape grown by half the line in the border colour,
// then shrunk by half in the fill. It paints what a fill and a stroke paint, without the
// stroker, which costs more than the rest of a button.
void fillAndStrokeShape(QPainter& p, const std::function<QPainterPath(qreal grow)>& shape, const QColor& fill,
                        const QColor& border)
{
    // The order matters: the smaller fill covers the middle of the larger one and leaves a ring 1
    // wide.
    p.fillPath(shape(0.5), border);
    p.fillPath(shape(-0.5), fill);
}

QPainterPath roundedPath(const QRectF& r, qreal radius)
{
    QPainterPath path;
    if (r.width() > 0 && r.height() > 0)
        path.addRoundedRect(r, radius, radius);
    return path;
}

// Beyond its table a record number falls back to the first record, never past the end.
quint32 recordOf(QvUIDrawFlags flags, quint32 count)
{
    const quint32 n = (flags & QvUIDraw::StyleMask) >> QvUIDraw::StyleShift;
    return n < count ? n : 0;
}

// The shape of the skin's flat painters: antialiased, state kept for the caller.
struct PaintScope {
    // Made first in a painting function; its destructor restores the painter on every way out, so
    // the function may leave pen, brush and opacity changed.
    QPainter& p;
    explicit PaintScope(QPainter& painter)
        : p(painter)
    {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    }
    ~PaintScope() { p.restore(); }
};

void fillYUp(QPainter& p, const QRectF& bounds, qreal x, qreal y, qreal w, qreal h, quint32 colour)
{
    // Lines of zero or negative extent paint nothing (QPainter would paint them normalized).
    if (w <= 0 || h <= 0)
        return;
    // The flip is about bounds, not the device: with bounds at y 10 and 40 high, a line at y 10
    // and 1 high lands at 60 - 10 - 1 = 49, the lowest row.
    p.fillRect(yUpRect(QRectF(x, y, w, h), 2 * bounds.y() + bounds.height()), rgb(colour));
}

// One background: a full fill and a line along one edge. The edge names give side and thickness,
// and Inset19 also a gap of 19 at both ends.
struct ViewFill {
    quint32 background;  // 0xFF000000: none
    quint32 line;        // 0xFF000000: none
    enum Edge { None, Right1, Left1, Left2, Top2, Bottom1, Top1Inset19 } edge;
};

// Lies outside the 24-bit colours, so black stays usable as a colour.
constexpr quint32 kNone = 0xFF000000;

// Indexed by drawViewType, 0 to 12; drawRectForView deals with other values before it reads here.
const ViewFill kViewFills[13] = {
    {0x3E3E3E, kNone, ViewFill::None},         {0x3E3E3E, 0x747474, ViewFill::Right1},
    {0x3E3E3E, 0x747474, ViewFill::Left1},     {0xE2E2E2, 0xF7F7F7, ViewFill::Right1},
    {0xF1F1F1, 0xF7F7F7, ViewFill::Left1},     {0x3E3E3E, kNone, ViewFill::None},
    {0x6E6E6E, kNone, ViewFill::None},         {0x3E3E3E, 0xB7B7B7, ViewFill::Left2},
    {0xF3F3F3, 0xB7B7B7, ViewFill::Left2},     {0xFFFFFF, 0xACACAC, ViewFill::Top2},
    {kNone, 0xAEAEAE, ViewFill::Bottom1},      {0xFFFFFF, kNone, ViewFill::None},
    {0xFFFFFF, 0xAEAEAE, ViewFill::Top1Inset19},
};

}  // namespace

// ---- Images

void QvUI::setImageLookup(ImageLookup lookup)
{
    ImageStore& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.lookup = std::move(lookup);
    // Names must be asked again from the new lookup. Parts already registered keep their old
    // images until they are loaded again.
    s.cache.clear();
}

QImage QvUI::namedImage(const QString& name)
{
    if (name.isEmpty())
        return QImage();
    return cachedImage(name, true);
}

void QvUI::loadUIImageParts(const StQvUIParts* parts, int count)
{
    if (!parts || count <= 0)
        return;
    for (int i = 0; i < count; ++i) {
        // As unsigned, a negative tag becomes huge and fails the same check.
        const quint32 tag = static_cast<quint32>(parts[i].tag);
        if (tag >= kUIPartsCount)
            continue;
        const QImage image = namedImage(QString::fromLatin1(parts[i].name));
        // A missing image stores a null reference, replacing whatever the tag had.
        QvUIImageRef ref;
        if (!image.isNull()) {
            ref = std::make_shared<QvUIImage>();
            ref->representations.append(image);
        }
        // Locked only now, because namedImage above takes the same lock.
        ImageStore& s = store();
        std::lock_guard<std::mutex> guard(s.lock);
        s.parts[tag] = ref;
    }
}

void QvUI::loadDefaultUIImageParts()
{
    // Without an application nothing is loaded, and partsLoaded stays false so that the next
    // request tries again.
    if (!QCoreApplication::instance())
        return;
    loadUIImageParts(sUI_ImageParts, kUIPartsCount);
    ImageStore& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.partsLoaded = true;
}

QvUIImageRef QvUI::imagePartsAtTag(int tag)
{
    if (static_cast<quint32>(tag) >= kUIPartsCount)
        return nullptr;
    ImageStore& s = store();
    // The flag is read in a scope of its own so that the lock is free again before the defaults
    // are loaded, which takes it for each part.
    bool loaded;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        loaded = s.partsLoaded;
    }
    if (!loaded)
        loadDefaultUIImageParts();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.parts[tag];
}

void QvUI::setupSpinnerImage()
{
    const QvUIImageRef spinner = imagePartsAtTag(0);
    // Only the single image as first loaded is accepted: after one run there are twelve, so a
    // second call does nothing.
    if (!spinner || spinner->representations.size() != 1)
        return;
    const QImage first = spinner->representations.first();
    QList<QImage> frames;
    for (int tag = 0; tag < 12; ++tag) {
        // Each frame has the first image's size and an opaque white ground. A missing part leaves
        // its frame white, so the count stays at twelve.
        QImage frame(first.size(), QImage::Format_RGB32);
        frame.setDevicePixelRatio(first.devicePixelRatio());
        frame.fill(Qt::white);
        const QvUIImageRef part = tag == 0 ? spinner : imagePartsAtTag(tag);
        const QImage source = tag == 0 ? first : (part && !part->isNull() ? part->representations.first() : QImage());
        if (!source.isNull()) {
            QPainter p(&frame);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(QPointF(0, 0), source);
        }
        frames.append(frame);
    }
    // The finished list goes in under the lock, so part 0 turns from one image into the whole
    // animation in one step.
    ImageStore& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    spinner->representations = frames;
    spinner->firstFrameDuration = 0.1;
}

// ---- Colours and labels

QColor QvUI::controlTitleColor(int kind)
{
    switch (kind) {
    case 1:
    case 3:
        return QColor::fromRgbF(1.0, 1.0, 1.0, 1.0);
    case 2:
        return QColor::fromRgbF(105 / 255.0, 105 / 255.0, 105 / 255.0, 1.0);
    case 4:
        return QColor::fromRgbF(16 / 255.0, 16 / 255.0, 16 / 255.0, 1.0);
    default:
        return QColor(Qt::black);
    }
}

QColor QvUI::colorWithDeviceRGB(quint32 rgb) { return colorWithDeviceRGB(rgb, 1.0); }

QColor QvUI::colorWithDeviceRGB(quint32 rgb, qreal alpha)
{
    // Only 24 bits are a colour: a wider word would give a red beyond 1.0.
    rgb &= 0xFFFFFF;
    // NaN has no order, so it is turned into opaque before the bounds are applied.
    const qreal a = std::isnan(alpha) ? 1.0 : qBound<qreal>(0.0, alpha, 1.0);
    return QColor::fromRgbF((rgb >> 16) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a);
}

void QvUI::setBestWidth(QLabel* label)
{
    if (!label)
        return;
    const qreal tw = QFontMetricsF(label->font()).horizontalAdvance(label->text());
    const QRect g = label->geometry();
    label->setGeometry(g.x(), g.y(), int(std::ceil(tw + 6.0)), g.height());
}

// ---- Backgrounds and faces

void QvUI::drawRectForView(QPainter& p, const QRectF& r, int drawViewType)
{
    // Edges are placed in y-up terms: y is the bottom and y + h the top, and fillYUp turns them
    // over.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const quint32 type = static_cast<quint32>(drawViewType);
    // Negative types also end here, being huge as unsigned. In a row 31 high the lower trunc(15.5)
    // = 15 points are tinted and the line then covers the lowest one; the upper part is left as it
    // was.
    if (type > 12) {
        fillYUp(p, r, x, y, w, std::trunc(h * 0.5), 0xF6F6F6);
        fillYUp(p, r, x, y, w, 1, 0xD8D8D8);
        p.restore();
        return;
    }
    const ViewFill& v = kViewFills[type];
    if (v.background != kNone)
        fillYUp(p, r, x, y, w, h, v.background);
    switch (v.edge) {
    case ViewFill::None:
        break;
    case ViewFill::Right1:
        fillYUp(p, r, x + w - 1, y, 1, h, v.line);
        break;
    case ViewFill::Left1:
        fillYUp(p, r, x, y, 1, h, v.line);
        break;
    case ViewFill::Left2:
        fillYUp(p, r, x, y, 2, h, v.line);
        break;
    case ViewFill::Top2:
        fillYUp(p, r, x, y + h - 2, w, 2, v.line);
        break;
    case ViewFill::Bottom1:
        fillYUp(p, r, x, y, w, 1, v.line);
        break;
    case ViewFill::Top1Inset19:
        fillYUp(p, r, x + 19, y + h - 1, w - 38, 1, v.line);
        break;
    }
    p.restore();
}

void QvUI::drawAlertContentView(QPainter& p, const QRectF& r)
{
    PaintScope scope(p);
    p.fillPath(roundedPath(r, 5), rgb(0xFFFFFF));
    p.fillPath(roundedPath(r.adjusted(3, 3, -3, -3), 5), rgb(0xEBEBEB));
}

void QvUI::drawPanelContentView(QPainter& p, const QRectF& r)
{
    PaintScope scope(p);
    p.fillPath(roundedPath(r, 5), rgb(0x959595));
    p.fillPath(roundedPath(r.adjusted(1, 1, -1, -1), 5), rgb(0xFFFFFF));
}

// ---- Controls

void QvUI::appendArcCorner(QPainterPath& path, const QPointF& corner, const QPointF& to, qreal radius)
{
    // Adds a line towards corner and an arc that leaves it in the direction of to. The incoming
    // edge is taken from the path's current point, so callers first move to a place along that
    // edge; on an empty path there is no such edge and the corner stays sharp.
    const QPointF from = path.elementCount() ? path.currentPosition() : corner;
    const QPointF a = from - corner, b = to - corner;
    const qreal la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
    const qreal cross = a.x() * b.y() - a.y() * b.x();
    // No arc fits a zero radius, an edge without length or two edges in one line.
    if (radius <= 0 || la <= 0 || lb <= 0 || qFuzzyIsNull(cross)) {
        path.lineTo(corner);
        return;
    }
    const QPointF ua = a / la, ub = b / lb;
    const qreal between = std::acos(qBound<qreal>(-1.0, ua.x() * ub.x() + ua.y() * ub.y(), 1.0));
    // At a right angle with radius 5, tan(45 degrees) = 1 puts the tangent points 5 from the
    // corner; a sharper corner moves them further away.
    const qreal d = radius / std::tan(between / 2);  // corner to each tangent point
    const QPointF t1 = corner + ua * d, t2 = corner + ub * d;
    // One cubic per corner: the usual circle approximation for the arc's sweep.
    const qreal sweep = M_PI - between;
    // For a quarter turn the factor is 4/3 * tan(22.5 degrees), about 0.552, so radius 5 gives
    // handles of about 2.76.
    const qreal handle = 4.0 / 3.0 * std::tan(sweep / 4) * radius;
    path.lineTo(t1);
    path.cubicTo(t1 - ua * handle, t2 - ub * handle, t2);
}

void QvUI::drawColoredPushButtonWithFrame(QPainter& p, const QRectF& f, const QString& title, QvUIDrawFlags flags)
{
    PaintScope scope(p);
    const quint32* a = sPushButtonAttribute[recordOf(flags, 4)];
    // Row 0 means no image here and centres the title. A row past the table draws no image but
    // keeps the left-aligned layout.
    const quint32 row = (flags & QvUIDraw::ImageRowMask) >> QvUIDraw::ImageRowShift;
    const QFont font = skinFont(int(a[10] & 0xFF), (a[11] & 0xFF) == 1);
    quint32 fill, border, titleColour;
    // Disabled outranks the other states. Pressed changes fill and border, then focus replaces the
    // border, so a button that is both shows both.
    if (flags & QvUIDraw::Disabled) {
        fill = a[4], border = a[5], titleColour = a[9];
    } else {
        fill = a[0], border = a[1], titleColour = a[8];
        if (flags & QvUIDraw::Pressed)
            fill = a[2], border = a[3];
        if (flags & QvUIDraw::Focused)
            border = a[7];
    }
    // grow 0.5 gives the full frame with radius 5.5, grow -0.5 the frame inset by 1 with radius
    // 4.5; the border is what lies between.
    const auto shape = [&f](qreal grow) {
        const qreal inset = 0.5 - grow;
        return roundedPath(f.adjusted(inset, inset, -inset, -inset), 5 + grow);
    };
    fillAndStrokeShape(p, shape, rgb(fill), rgb(border));
    const QImage image = row > 0 && row < quint32(kButtonImageRows) ? imageForPainter(p, QString::fromLatin1(sButtonImages[row][0]))
                                                                   : QImage();
    if (row != 0) {
        const qreal iw = image.deviceIndependentSize().width();
        if (!image.isNull())
            drawImageAt(p, image, QPointF(f.x() + 20, f.y() + (f.height() - image.deviceIndependentSize().height()) / 2));
        // With an image 16 wide the title starts at 20 + 16 + 10 = 46, and in a 200 wide button it
        // has 154 before it is elided.
        drawTitle(p, title, font, rgb(titleColour), f.x() + 20 + iw + 10, f, f.width() - (20 + iw) - 10, Qt::AlignLeft, true);
    } else {
        drawTitle(p, title, font, rgb(titleColour), f.x(), f, f.width(), Qt::AlignHCenter, true);
    }
}

namespace {

// Shared by the arrow and menu buttons. Disabled returns early, so neither a press nor the focus
// shows on it.
void arrowColours(QvUIDrawFlags flags, quint32& fill, quint32& border, quint32& title)
{
    if (flags & QvUIDraw::Disabled) {
        fill = 0xDEDEDE, border = 0xC9C9C9, title = 0xABABAB;
        return;
    }
    fill = (flags & QvUIDraw::Pressed) ? 0xC7C7C7 : 0xD8D8D8;
    border = (flags & QvUIDraw::Focused) ? QvUI::kFocusColor : 0x999999;
    title = 0x101010;
}

}  // namespace

void QvUI::drawArrowButtonWithFrame(QPainter& p, const QRectF& f, const QString& title, QvUIDrawFlags flags)
{
    PaintScope scope(p);
    const QRectF r = f.adjusted(0.5, 0.5, -0.5, -0.5);
    // The head starts at B, 16 before the tip at (XR, Ym); T is the lower edge, as y grows
    // downwards.
    const qreal X = r.x(), Y = r.y(), XR = r.x() + r.width(), B = XR - 16, Ym = Y + r.height() / 2, T = Y + r.height();
    QPainterPath path;
    // Starting in the middle of the lower edge gives the first corner an incoming edge and lets
    // the last line close onto it.
    path.moveTo(X + r.width() / 2, T);
    appendArcCorner(path, {X, T}, {X, Y}, 5);
    appendArcCorner(path, {X, Y}, {B, Y}, 5);
    appendArcCorner(path, {B, Y}, {XR, Ym}, 5);
    appendArcCorner(path, {XR, Ym}, {B, T}, 5);
    appendArcCorner(path, {B, T}, {X, T}, 5);
    path.closeSubpath();
    quint32 fill, border, titleColour;
    arrowColours(flags, fill, border, titleColour);
    fillAndStroke(p, path, rgb(fill), rgb(border));
    const QFont font = skinFont(15, false);
    const qreal tw = titleWidth(title, font);
    // Centred between 7 kept free on the left and 23 on the right for the head: in a 100 wide
    // button a 40 wide title starts at 7 + 15 = 22. It is not elided.
    drawTitle(p, title, font, rgb(titleColour), f.x() + 7 + (f.width() - 30 - tw) / 2, f, tw, Qt::AlignLeft, false);
}

void QvUI::drawMenuButtonWithFrame(QPainter& p, const QRectF& f, const QString& title, QvUIDrawFlags flags)
{
    PaintScope scope(p);
    quint32 fill, border, titleColour;
    arrowColours(flags, fill, border, titleColour);
    const auto shape = [&f](qreal grow) {
        const qreal inset = 0.5 - grow;
        return roundedPath(f.adjusted(inset, inset, -inset, -inset), 5 + grow);
    };
    fillAndStrokeShape(p, shape, rgb(fill), rgb(border));
    const QImage drop = imageForPainter(p, QStringLiteral("btn_create_drop"));
    const QImage plus = imageForPainter(p, QStringLiteral("btn_create_plus"));
    const qreal dx = f.x() + f.width() - 23;
    drawImageAt(p, drop, QPointF(dx, f.y() + (f.height() - drop.deviceIndependentSize().height()) / 2));
    drawImageAt(p, plus, QPointF(f.x() + 12, f.y() + (f.height() - plus.deviceIndependentSize().height()) / 2));
    const qreal pw = plus.deviceIndependentSize().width();
    // With a plus 11 wide in a 120 wide button the title starts at 33 and the drop at 97, which
    // leaves 97 - 10 - 33 = 54 for it. A missing plus counts as zero wide.
    const qreal tx = f.x() + 12 + pw + 10;
    drawTitle(p, title, skinFont(15, false), rgb(titleColour), tx, f, dx - 10 - tx, Qt::AlignHCenter, true);
}

void QvUI::drawRoundedButtonWithFrame(QPainter& p, const QRectF& f, QvUIDrawFlags flags)
{
    PaintScope scope(p);
    QPainterPath path;
    const QRectF oval = f.adjusted(1.5, 1.5, -1.5, -1.5);
    if (oval.width() > 0 && oval.height() > 0)
        path.addEllipse(oval);
    fillAndStroke(p, path, rgb((flags & QvUIDraw::Pressed) ? 0xE5E5E5 : 0xF6F6F6),
                  rgb((flags & QvUIDraw::Focused) ? kFocusColor : 0xCECECE));
    drawImageCentred(p, imageForPainter(p, QStringLiteral("panel_edit.png")), f);
}

void QvUI::drawImageButtonWithFrame(QPainter& p, const QRectF& f, QvUIDrawFlags flags)
{
    PaintScope scope(p);
    // Here the style bits are a row of sButtonImages, not a colour record.
    const quint32 row = (flags & QvUIDraw::StyleMask) >> QvUIDraw::StyleShift;
    const bool on = flags & QvUIDraw::On;
    // Even slots up to 4 are the off images and odd ones the on images: 0 and 1 normal, 2 and 3
    // disabled, 4 and 5 rolled over. Slot 6 is the pressed image.
    int slot;
    if (flags & QvUIDraw::Disabled)
        slot = on ? 3 : 2;
    else if (flags & QvUIDraw::RollOver)
        slot = on ? 5 : 4;
    else
        slot = on ? 1 : 0;
    // Rows 3 to 5 are those with a pressed image, and it wins over roll-over and on.
    if (!(flags & QvUIDraw::Disabled) && (flags & QvUIDraw::Pressed) && row >= 3 && row <= 5)
        slot = 6;
    // A row beyond the table has no images: the button shows only its focus.
    if (row < quint32(kButtonImageRows)) {
        const char* name = sButtonImages[row][slot];
        if (name)
            drawImageCentred(p, imageForPainter(p, QString::fromLatin1(name)), f);
    }
    if (flags & QvUIDraw::Focused) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(rgb(kFocusColor), 1.0));
        p.drawRect(f.adjusted(2, 2, -2, -2));
    }
}

void QvUI::drawPreviewButtonWithFrame(QPainter& p, const QRectF& f, const QImage& image, QvUIDrawFlags flags)
{
    PaintScope scope(p);
    const bool on = flags & QvUIDraw::On;
    p.fillRect(f.adjusted(0.5, 0.5, -0.5, -0.5), rgb(on ? 0xE2E2E2 : 0xFFFFFF));
    const QSizeF is = image.deviceIndependentSize();
    if (!image.isNull() && is.width() > 0 && is.height() > 0 && f.width() > 0 && f.height() > 0) {
        // The smaller ratio keeps the whole image visible: 200 x 100 in a 50 x 50 frame scales by
        // 0.25 to 50 x 25, placed 12.5 down. Smaller images are enlarged the same way.
        const qreal scale = qMin(f.width() / is.width(), f.height() / is.height());
        const QSizeF s = is * scale;
        p.drawImage(QRectF(f.x() + (f.width() - s.width()) / 2, f.y() + (f.height() - s.height()) / 2, s.width(), s.height()),
                    image);
    }
    p.setBrush(Qt::NoBrush);
    // Drawn after the image so that the frame stays on top; on outranks focus. A 2 wide pen inset
    // by 1 covers the outer 2 points.
    if (on) {
        p.setPen(QPen(rgb(kFocusColor), 2.0));
        p.drawRect(f.adjusted(1, 1, -1, -1));
    } else if (flags & QvUIDraw::Focused) {
        p.setPen(QPen(rgb(kFocusColor), 1.0));
        p.drawRect(f.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void QvUI::drawTriangleButtonWithFrame(QPainter& p, const QRectF& f, const QString& title, QvUIDrawFlags flags)
{
    PaintScope scope(p);
    const QColor colour = colorWithDeviceRGB(0x101010, (flags & QvUIDraw::Disabled) ? 0.5 : 1.0);
    // The first 36 points are kept for the triangle, which QvTriangleButtonCell draws at 15.
    drawTitle(p, title, skinFont(14, false), colour, f.x() + 36, f, f.width() - 36, Qt::AlignLeft, true);
    if (flags & QvUIDraw::Focused) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(rgb(kFocusColor), 1.0));
        p.drawRect(f.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void QvUI::drawScrollerWithFrame(QPainter& p, const QRectF& f, quint32 isKnob, QvUIDrawFlags flags)
{
    PaintScope scope(p);
    const quint32 colour = isKnob ? 0xA4A4A4 : sScrollerAttribute[recordOf(flags, 3)][0];
    p.fillPath(roundedPath(f.adjusted(0.5, 0.5, -0.5, -0.5), 4), rgb(colour));
}

void QvUI::drawSliderKnobWithFrame(QPainter& p, const QRectF& f, QvUIDrawFlags flags)
{
    PaintScope scope(p);
    const quint32* a = sSliderAttribute[recordOf(flags, 2)];
    quint32 ring = a[1], centre = a[0];
    if (flags & QvUIDraw::Disabled)
        ring = a[5], centre = a[4];
    else if (flags & QvUIDraw::Pressed)
        ring = a[3], centre = a[2];
    // Insets of 0.5 and 4.5 leave a ring 4 wide: in a 28 x 28 frame the discs measure 27 and 19.
    const auto oval = [&f](qreal inset) {
        QPainterPath path;
        const QRectF r = f.adjusted(inset, inset, -inset, -inset);
        if (r.width() > 0 && r.height() > 0)
            path.addEllipse(r);
        return path;
    };
    p.fillPath(oval(0.5), rgb(ring));
    p.fillPath(oval(4.5), rgb(centre));
    if (flags & QvUIDraw::Focused) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(rgb(a[7]), 1.0));
        p.drawPath(oval(1.5));
    }
}

void QvUI::drawSliderBarWithFrame(QPainter& p, const QRectF& f, QvUIDrawFlags flags)
{
    PaintScope scope(p);
    const quint32* a = sSliderAttribute[recordOf(flags, 2)];
    const quint32 colour = (flags & QvUIDraw::Disabled) ? a[4] : (flags & QvUIDraw::Pressed) ? a[2] : a[0];
    // Half a 28 wide knob is left off at each end, so the bar spans the positions that the knob's
    // centre can take.
    const QRectF bar(f.x() + 14, f.y() + (f.height() - 2) / 2, f.width() - 28, 2);
    if (bar.width() > 0)
        p.fillRect(bar, rgb(colour));
}

void QvUI::drawSegmentWithFrame(QPainter& p, const QRectF& f, const QString& title, QvUIDrawFlags flags)
{
    PaintScope scope(p);
    const bool first = flags & QvUIDraw::FirstSegment, last = flags & QvUIDraw::LastSegment;
    const auto shape = [&](qreal grow) {
        const qreal inset = 0.5 - grow;
        // End segments keep their border inside the frame. A middle one reaches half a point past
        // its left and right edges, so its side lines straddle the seams with its neighbours.
        const QRectF r = (first || last) ? f.adjusted(inset, inset, -inset, -inset) : f.adjusted(-grow, inset, grow, -inset);
        const qreal X = r.x(), Y = r.y(), XR = r.x() + r.width(), T = r.y() + r.height(), radius = 5 + grow;
        QPainterPath path;
        if (r.width() <= 0 || r.height() <= 0)
            return path;
        // Only the left corners are rounded; the right side is square to meet the next segment.
        if (first) {
            path.moveTo(X + r.width() / 2, T);
            appendArcCorner(path, {X, T}, {X, Y}, radius);
            appendArcCorner(path, {X, Y}, {XR, Y}, radius);
            path.lineTo(XR, Y);
            path.lineTo(XR, T);
            path.closeSubpath();
        } else if (last) {
            path.moveTo(X + r.width() / 2, T);
            appendArcCorner(path, {XR, T}, {XR, Y}, radius);
            appendArcCorner(path, {XR, Y}, {X, Y}, radius);
            path.lineTo(X, Y);
            path.lineTo(X, T);
            path.closeSubpath();
        } else {
            path.addRect(r);
        }
        return path;
    };
    quint32 fill = 0xFFFFFF, border, titleColour;
    if (flags & QvUIDraw::Disabled) {
        border = 0xDDDDDD, titleColour = 0xD0D0D0;
    } else {
        border = (flags & QvUIDraw::Focused) ? kFocusColor : 0xA3A3A3;
        titleColour = 0x101010;
        // Selected and pressed look alike. Disabled does not come here, so a disabled selected
        // segment keeps the white fill.
        if (flags & (QvUIDraw::On | QvUIDraw::Pressed))
            fill = 0xDFDFDF;
    }
    fillAndStrokeShape(p, shape, rgb(fill), rgb(border));
    drawTitle(p, title, skinFont(12, false), rgb(titleColour), f.x(), f, f.width(), Qt::AlignHCenter, true);
}

void QvUI::drawSettingTitleWithFrame(QPainter& p, const QRectF& f, const QString& title, bool isRounded)
{
    PaintScope scope(p);
    const qreal X = f.x(), Y = f.y(), XR = f.x() + f.width(), T = f.y() + f.height(), Ym = f.y() + f.height() / 2;
    QPainterPath path;
    if (isRounded) {
        // Drawn in the view's own (y-down) frame, so the rounded y edge is the top one.
        path.moveTo(XR, Ym);
        appendArcCorner(path, {XR, Y}, {X, Y}, 3);
        appendArcCorner(path, {X, Y}, {X, T}, 3);
        path.lineTo(X, T);
        path.lineTo(XR, T);
        path.closeSubpath();
    } else if (f.width() > 0 && f.height() > 0) {
        path.addRect(f);
    }
    p.fillPath(path, rgb(0x747474));
    const QFont font = skinFont(14, true);
    drawTitle(p, title, font, rgb(0xFFFFFF), f.x() + 15, f, titleWidth(title, font), Qt::AlignLeft, false);
}

QSizeF QvUI::calcBestArrowButtonSizeWithTitle(const QString& title)
{
    // A title 40 wide gives 74: drawArrowButtonWithFrame sets 30 aside for margin and head, and
    // the other 4 leave 2 on each side of the title.
    return QSizeF(std::ceil(titleWidth(title, skinFont(15, false))) + 4 + 30, 29);
}

QSizeF QvUI::calcColoredPushButtonButtonSizeWithTitle(const QString& title, qreal minSize, int style)
{
    qreal tw = titleWidth(title, skinFont(15, false));
    // The style's own font may run wider than the regular 15 pixel one, so the larger width
    // counts; an unknown style uses only the latter.
    if (static_cast<quint32>(style) < 4) {
        const quint32* a = sPushButtonAttribute[style];
        tw = qMax(tw, titleWidth(title, skinFont(int(a[10] & 0xFF), (a[11] & 0xFF) == 1)));
    }
    const qreal width = std::ceil(tw) + 10;
    // Text 50.3 wide needs 51 + 10 = 61; a minSize of 80 gives 80, and one of 0 is ignored. No
    // room for an image is added.
    return QSizeF(minSize > 0 && minSize > width ? minSize : width, 36);
}

QSizeF QvUI::calcMenuButtonButtonSizeWithTitle(const QString& title)
{
    // Of the 72 added, drawMenuButtonWithFrame uses 55 for the margins, the gaps and the drop
    // image, which leaves 17 for the plus before the title is elided.
    return QSizeF(std::ceil(titleWidth(title, skinFont(15, false))) + 4 + 68, 29);
}
