// The painter of the flat skin: pure functions of (painter, frame, title or image, flag
// word). Cells and views only build the flag word; everything they look like is here.
// Frames are in the widget's own coordinates (y down). Images come through one named
// lookup, decoded once per name.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QPainterPath;
class QLabel;

// The word a cell builds for each drawing pass.
using QvUIDrawFlags = quint32;
namespace QvUIDraw {
enum : quint32 {
    On = 0x00000001,
    Pressed = 0x00000002,
    Disabled = 0x00000004,
    Focused = 0x00000008,
    RollOver = 0x00000010,
    FirstSegment = 0x00000040,
    LastSegment = 0x00000080,
    StyleMask = 0x00FF0000,
    StyleShift = 16,
    ImageRowMask = 0x7F000000,
    ImageRowShift = 24,
    Flipped = 0x80000000,
};
constexpr QvUIDrawFlags style(quint32 s) { return (s << StyleShift) & StyleMask; }
constexpr QvUIDrawFlags imageRow(quint32 r) { return (r << ImageRowShift) & ImageRowMask; }
}  // namespace QvUIDraw

// The skin's geometry is written y-up (origin at the bottom left); Qt's is y-down. Every
// such formula goes through these two, in a space `height` high.
inline QRectF yUpRect(const QRectF& r, qreal height)
{
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}
inline QPointF yUpPoint(const QPointF& p, qreal height) { return QPointF(p.x(), height - p.y()); }

// A registered image: one or more representations (the spinner has twelve frames).
struct QvUIImage {
    QList<QImage> representations;
    double firstFrameDuration = 0.0;  // seconds; 0 when not an animation
    bool isNull() const { return representations.isEmpty(); }
    QSize size() const { return isNull() ? QSize() : representations.first().size(); }
};
using QvUIImageRef = std::shared_ptr<QvUIImage>;

struct StQvUIParts {
    qint32 tag;
    const char* name;
};

class QvUI {
public:
    QvUI() = delete;

    // Tables.
    static constexpr int kButtonImageRows = 22;
    static constexpr int kButtonImageSlots = 7;
    static const char* const sButtonImages[kButtonImageRows][kButtonImageSlots];  // nullptr = empty slot
    static const quint32 sScrollerAttribute[3][8];
    static const quint32 sSliderAttribute[2][8];
    static const quint32 sPushButtonAttribute[4][12];
    static const StQvUIParts sUI_ImageParts[14];
    static constexpr quint32 kFocusColor = 0xFFA200;

    // Images. The lookup answers a name as it stands (with or without an extension); the
    // default one asks the bundle by name, then name + ".png". Setting one (tests: a
    // recording lookup) empties the cache; a null function restores the default.
    using ImageLookup = std::function<QImage(const QString& name)>;
    static void setImageLookup(ImageLookup lookup);
    static QImage namedImage(const QString& name);  // null when missing or broken (warned once)

    static void loadUIImageParts(const StQvUIParts* parts, int count);
    static void loadDefaultUIImageParts();  // once the application exists
    static QvUIImageRef imagePartsAtTag(int tag);
    static void setupSpinnerImage();

    // Colours.
    static QColor controlTitleColor(int kind);
    static QColor colorWithDeviceRGB(quint32 rgb);
    static QColor colorWithDeviceRGB(quint32 rgb, qreal alpha);

    // A label as wide as its text plus 6, left edge kept.
    static void setBestWidth(QLabel* label);

    // Backgrounds and faces.
    static void drawRectForView(QPainter& p, const QRectF& r, int drawViewType);
    static void drawAlertContentView(QPainter& p, const QRectF& r);
    static void drawPanelContentView(QPainter& p, const QRectF& r);

    // Controls.
    static void drawColoredPushButtonWithFrame(QPainter& p, const QRectF& f, const QString& title, QvUIDrawFlags flags);
    static void drawArrowButtonWithFrame(QPainter& p, const QRectF& f, const QString& title, QvUIDrawFlags flags);
    static void drawMenuButtonWithFrame(QPainter& p, const QRectF& f, const QString& title, QvUIDrawFlags flags);
    static void drawRoundedButtonWithFrame(QPainter& p, const QRectF& f, QvUIDrawFlags flags);
    static void drawImageButtonWithFrame(QPainter& p, const QRectF& f, QvUIDrawFlags flags);
    static void drawPreviewButtonWithFrame(QPainter& p, const QRectF& f, const QImage& image, QvUIDrawFlags flags);
    static void drawTriangleButtonWithFrame(QPainter& p, const QRectF& f, const QString& title, QvUIDrawFlags flags);
    static void drawScrollerWithFrame(QPainter& p, const QRectF& f, quint32 isKnob, QvUIDrawFlags flags);
    static void drawSliderKnobWithFrame(QPainter& p, const QRectF& f, QvUIDrawFlags flags);
    static void drawSliderBarWithFrame(QPainter& p, const QRectF& f, QvUIDrawFlags flags);
    static void drawSegmentWithFrame(QPainter& p, const QRectF& f, const QString& title, QvUIDrawFlags flags);
    static void drawSettingTitleWithFrame(QPainter& p, const QRectF& f, const QString& title, bool isRounded);

    static QSizeF calcBestArrowButtonSizeWithTitle(const QString& title);
    // Measured in the regular 15 and, when wider, in the given style's own font, so a
    // fitted button never clips the title it draws.
    static QSizeF calcColoredPushButtonButtonSizeWithTitle(const QString& title, qreal minSize, int style = 0);

    // The tangent arc of the corner at `corner` (current point to corner to `to`),
    // appended to `path`; a degenerate corner becomes a line to it.
    static void appendArcCorner(QPainterPath& path, const QPointF& corner, const QPointF& to, qreal radius);
    static QSizeF calcMenuButtonButtonSizeWithTitle(const QString& title);
};
