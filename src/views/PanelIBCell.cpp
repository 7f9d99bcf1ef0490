/*
 * Paints preset panels as pictures and lays live buttons over them in a browser. createPanelImage
 * draws an input, output or job preset into an image and stores it in the preset with its size
 * type; the cell's frame methods later read that size type to work out where the title and buttons
 * lie in the picture. The button rectangles are written out both in the painting helpers and in
 * the frame methods, so the two must change together. Fitted icons are shared between panels
 * through one cache keyed by path. A live button finds its cell through one pointer per tool slot,
 * which the make methods set and the destructor clears.
 */
#include "PanelIBCell.h"

#include "Bundle.h"
#include "DeviceType.h"
#include "PanelIBView.h"
#include "QvApplicationDelegate.h"
#include "QvImageButtonCell.h"
#include "QvRoundedButtonCell.h"
#include "QvToolButton.h"
#include "QvUI.h"
#include "VynUtilsMethod.h"
#include "WholeModel.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <QTextOption>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// Offsets by size type (small, medium, large); the job tables first by outputs minus one.
const qreal sInputIconOffs[3] = {31, 36, 62};
const qreal sOutputIconOffs[3] = {31, 36, 52};
const qreal sTitleOffsX[3] = {7, 7, 16};
// Distance from the panel's top edge to the title strip, which is 19 points high. At medium size
// the strip runs from 15 to 34, just above the icon box that starts at 36; at small size it ends
// at 31, exactly where the box starts.
const qreal sTitleOffsY[3] = {12, 15, 22};
const qreal sJobIconOffsX[3] = {18, 41, 52};
// The row is the number of outputs minus one and the column the size type: a large job with two
// outputs has the box of its input icon 105 points below the top edge.
const qreal sJobIconOffsY[3][3] = {{31, 36, 52}, {70, 89, 105}, {109, 128, 144}};
// Indexed like the icon table and measured to the arrow's top edge. With two outputs at medium
// size the arrow starts at 114, 25 points below the top of the input icon's box at 89.
const qreal sJobIconArrowOffsY[3][3] = {{55, 60, 76}, {95, 114, 130}, {134, 153, 169}};
const qreal sJobTitleOffsX[3] = {22, 64, 68};
const qreal sJobOutputGap[3] = {10, 24, 24};

const qreal sSquareSide[3] = {110, 140, 190};
const qreal sJobWidth[3] = {210, 280, 354};
// Indexed by outputs minus one, then size type, so a medium job with two outputs is 280 by 232. A
// fourth output would need a new row here and in both vertical offset tables, and a wider range in
// makePanelSize.
const qreal sJobHeight[3][3] = {{110, 140, 190}, {188, 232, 280}, {266, 324, 374}};

constexpr quint32 kSelectedOutline = 0xFFA200;
constexpr quint32 kSelectedFill = 0xFFF9E4;
constexpr quint32 kOutline = 0xDCDCDC;
constexpr quint32 kFill = 0xFFFFFF;
constexpr quint32 kTitleColor = 0x101010;
constexpr quint32 kDetailColor = 0x707070;

// The same row numbers choose the art painted into the picture and the art of the live toggle laid
// over it, so the button looks like what it covers.
constexpr int kContinueScanImageRow = 10;
constexpr int kImageProcessImageRow = 11;

// The hash sits behind a pointer so that clearing can drop it whole; it is made again by the next
// storeIcon. Keys are icon paths, shared by inputs, outputs and plugin icons.
std::unique_ptr<QHash<QString, QImage>>& iconCache()
{
    static std::unique_ptr<QHash<QString, QImage>> cache;
    return cache;
}

// The pointer leads into the hash and holds only until the next insert or clear, so callers copy
// the image at once.
const QImage* cachedIcon(const QString& key)
{
    const auto& cache = iconCache();
    if (!cache)
        return nullptr;
    const auto it = cache->constFind(key);
    return it == cache->constEnd() ? nullptr : &it.value();
}

void storeIcon(const QString& key, const QImage& icon)
{
    auto& cache = iconCache();
    if (!cache)
        cache = std::make_unique<QHash<QString, QImage>>();
    cache->insert(key, icon);
}

// The image redrawn at its size fitted to the icon box, never below one point.
QImage fittedIcon(const QImage& source)
{
    // A null source gives a null icon, which the painters take as nothing to draw.
    if (source.isNull())
        return QImage();
    const QSizeF fitted = VynUtilsMethod::resizeKeepRatio(source.deviceIndependentSize(),
                                                          QSizeF(PanelIBCell::kIconBox, PanelIBCell::kIconBox));
    // A very long, thin picture could round to a height of 0, and an image with a zero side is
    // null; the lower limit of 1 keeps it drawable.
    const QSize size(qMax(1, qRound(fitted.width())), qMax(1, qRound(fitted.height())));
    QImage icon(size, QImage::Format_ARGB32_Premultiplied);
    // If the target cannot be allocated, the picture is passed on unscaled rather than lost.
    if (icon.isNull())
        return source;
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), source);
    return icon;
}

// A null result is not stored, so the next request for that key tries again instead of finding an
// empty entry.
QImage cachedFittedIcon(const QString& key, const QImage& source)
{
    const QImage icon = fittedIcon(source);
    if (!icon.isNull())
        storeIcon(key, icon);
    return icon;
}

QFont systemFont(int pixelSize, bool bold)
{
    // Sizes are the design's points, which are logical pixels here.
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Painting in a panel's own y-up space (the picture's coordinates) onto a y-down frame.
class PanelSpace {
public:
    // Keeps a reference to the painter, so it must not outlive it. The drawing methods are const
    // yet change the painter's pen, font and opacity; drawPanel's save and restore keep those
    // changes from its caller.
    PanelSpace(QPainter& p, const QRectF& frame)
        : mP(p)
        , mFrame(frame)
    {
    }
    qreal width() const { return mFrame.width(); }
    qreal height() const { return mFrame.height(); }
    QRectF rect(const QRectF& yUp) const { return yUpRect(yUp, height()).translated(mFrame.topLeft()); }

    // An image at its own size with its bottom-left corner at (x, y).
    void drawImage(const QImage& image, qreal x, qreal y) const
    {
        if (image.isNull())
            return;
        mP.setCompositionMode(QPainter::CompositionMode_SourceOver);
        mP.setOpacity(1.0);
        // Only the top-left corner of the converted rect is used, so the image is never stretched.
        // The size is in points: a 64 pixel image with a device pixel ratio of 2 takes up 32.
        mP.drawImage(rect(QRectF(QPointF(x, y), image.deviceIndependentSize())).topLeft(), image);
    }
    void drawText(const QRectF& yUp, const QString& text, const QFont& font, quint32 color,
                  Qt::Alignment alignment) const
    {
        if (text.isEmpty())
            return;
        const QRectF r = rect(yUp);
        mP.setFont(font);
        mP.setPen(QvUI::colorWithDeviceRGB(color));
        // The text is shortened with an ellipsis to the strip's width beforehand, and wrapping is
        // off below, so a long title stays on one line.
        const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, r.width());
        QTextOption option(alignment | Qt::AlignVCenter);
        option.setWrapMode(QTextOption::NoWrap);
        mP.drawText(r, shown, option);
    }
    void fillOutline(const QRectF& yUp, quint32 color) const
    {
        mP.fillPath(PanelIBCell::contentsPathWithFrame(rect(yUp)), QvUI::colorWithDeviceRGB(color));
    }
    QPainter& painter() const { return mP; }

private:
    QPainter& mP;
    QRectF mFrame;
};

// An output without a valid plugin shows its file format. With a plugin, the plugin's own flag
// decides, and a missing flag or a missing lookup function counts as no.
bool showsFileFormatBadge(const OutputModel& output, const PanelPaintEnv& env)
{
    if (!output.isValidPlugin())
        return true;
    const std::optional<bool> shows =
        env.pluginFlag ? env.pluginFlag(output.pluginID(), PanelIBCell::kPluginInfoShowsFileFormat) : std::nullopt;
    return shows.value_or(false);
}

// Leaves 4 points free at the right and bottom edges. editButtonFrame repeats this rectangle for
// the live button, so a change here must be made there too.
void drawEditButton(const PanelSpace& space)
{
    QvUI::drawRoundedButtonWithFrame(space.painter(), space.rect(QRectF(space.width() - 36, 4, 32, 32)), 0);
}

// Needs an item that is an input or an output, because the output pointer is used unchecked when
// the input cast fails. drawPanel ensures this with its size check and by sending jobs elsewhere.
void drawInputOrOutput(const PanelSpace& space, const PanelModel& item, int t, const PanelPaintEnv& env)
{
    const qreal W = space.width();
    const qreal H = space.height();
    const auto* input = dynamic_cast<const InputModel*>(&item);
    const auto* output = dynamic_cast<const OutputModel*>(&item);
    const QImage icon = input ? PanelIBCell::getInputIcon(*input) : PanelIBCell::getOutputIcon(*output, env);
    if (!icon.isNull()) {
        const QSizeF s = icon.deviceIndependentSize();
        const qreal offs = input ? sInputIconOffs[t] : sOutputIconOffs[t];
        const qreal box = PanelIBCell::kIconBox;
        // In y-up space H - offs - box is the bottom of the icon box; half the spare width and
        // height is added so that an icon that is not square sits in the box's middle.
        space.drawImage(icon, (W - s.width()) / 2, H - offs - box + (box - s.height()) / 2);
    }
    // A small panel stops here with icon and title only; editButtonFrame likewise returns an empty
    // frame at that size.
    if (t == 0)
        return;
    drawEditButton(space);
    if (output) {
        if (showsFileFormatBadge(*output, env))
            space.drawImage(output->dispFileFormatImage(), 9, 9);
        if (t == 2 && env.pluginText) {
            const QString description = env.pluginText(output->pluginID(), PanelIBCell::kPluginInfoDescription);
            space.drawText(QRectF((W - 158) / 2, 45, 158, 18), description, systemFont(13, false), kTitleColor,
                           Qt::AlignHCenter);
        }
    } else if (t == 2) {
        space.drawText(QRectF(9, 7, 135, 16), input->dispPaperSize(), systemFont(12, true), kDetailColor,
                       Qt::AlignLeft);
        space.drawImage(input->dispReaderSideIcon(), 9, 26);
        space.drawImage(input->dispDeskewIcon(), 39, 26);
        space.drawImage(input->dispRecognizeDirectionIcon(), 69, 26);
    }
}

// Needs one to three outputs, since n - 1 is used as a table row without a check; drawPanel turns
// away jobs for which makePanelSize gives no size.
void drawJob(const PanelSpace& space, const JobModel& job, int t, const PanelPaintEnv& env)
{
    const qreal W = space.width();
    const qreal H = space.height();
    const qreal box = PanelIBCell::kIconBox;
    const QList<OutputModelPtr> outputs = job.jobOutputModel_List();
    const int n = int(outputs.size());

    const QList<InputModelPtr> inputs = job.jobInputModel_List();
    if (!inputs.isEmpty() && inputs.first()) {
        const QImage icon = PanelIBCell::getInputIcon(*inputs.first());
        const QSizeF s = icon.deviceIndependentSize();
        space.drawImage(icon, sJobIconOffsX[t] + (box - s.width()) / 2,
                        H - sJobIconOffsY[n - 1][t] - box + (box - s.height()) / 2);
    }

    // Counts the icons drawn so far, not the list position, so a null output or one without an
    // icon leaves no hole in the stack.
    int k = 0;
    for (const OutputModelPtr& output : outputs) {
        if (!output)
            continue;
        const QImage icon = PanelIBCell::getOutputIcon(*output, env);
        if (icon.isNull())
            continue;
        const QSizeF s = icon.deviceIndependentSize();
        const qreal m = qMax(s.width(), s.height());
        const qreal x = W - sJobIconOffsX[t] - box + (box - s.width()) / 2;
        // Stacks the outputs downwards by the icon's longer side plus the gap. At medium size,
        // with square icons that fill the box, the first icon's top is 36 points below the panel's
        // top and the second's is 60 points plus one box height below it.
        const qreal y = H - sOutputIconOffs[t] - (k + 1) * m - k * sJobOutputGap[t] + (box - s.height()) / 2;
        space.drawImage(icon, x, y);
        if (t > 0 && showsFileFormatBadge(*output, env)) {
            const QImage badge = output->dispFileFormatImage();
            const QSizeF b = badge.deviceIndependentSize();
            // Hangs the format badge centred under its icon with one point between them, inside
            // the gap to the next output.
            space.drawImage(badge, x + (s.width() - b.width()) / 2, y - 1 - b.height());
        }
        ++k;
    }

    const QImage arrow = WholeModel::namedImage(QStringLiteral("panel_jobarrow.png"));
    const QSizeF a = arrow.deviceIndependentSize();
    space.drawImage(arrow, (W - a.width()) / 2, H - sJobIconArrowOffsY[n - 1][t] - a.height());

    if (t == 0)
        return;
    if (job.scanBtnStatus() != JobModel::ScanBtn_None) {
        const QImage scan = WholeModel::namedImage(QStringLiteral("panel_scan.png"));
        const QSizeF s = scan.deviceIndependentSize();
        space.drawImage(scan, 6, H - 6 - s.height());
        // The button's number is written to the right of the scan picture only on devices with
        // several scan buttons; elsewhere the picture alone tells that a button is assigned.
        if (env.isSupportedMultiDeviceBtns)
            space.drawText(QRectF(s.width() + 6, H - 6 - s.height() - 3, 20, 26),
                           PanelIBCell::scanButtonNumber(job.scanBtnStatus()), systemFont(21, true), kDetailColor,
                           Qt::AlignHCenter);
    }
    if (t == 2) {
        // This rectangle and the next are repeated in continueScanButtonFrame and
        // imageProcessButtonFrame, where the live toggles go. They must stay equal, or the live
        // button would not cover its painted twin.
        QvUI::drawImageButtonWithFrame(space.painter(), space.rect(QRectF(9, 6, 36, 30)),
                                       QvUIDraw::style(kContinueScanImageRow) | (job.isContinueScan() ? QvUIDrawFlags(QvUIDraw::On) : 0u));
        QvUI::drawImageButtonWithFrame(space.painter(), space.rect(QRectF(52, 6, 36, 30)),
                                       QvUIDraw::style(kImageProcessImageRow) | (job.isImageProcess() ? QvUIDrawFlags(QvUIDraw::On) : 0u));
    }
    drawEditButton(space);
}

}  // namespace

// Gathers what painting needs from the running application, so that drawing itself depends only on
// the env passed in. The delegate is looked up at each call rather than captured, and while there
// is none the answers are an empty text and no flag. The device type is read once, when the env is
// made.
PanelPaintEnv PanelPaintEnv::current()
{
    PanelPaintEnv env;
    env.pluginText = [](const QString& pluginID, int type) {
        QvApplicationDelegate* delegate = QvApplicationDelegate::shared();
        return delegate ? delegate->valueForPluginIDWithType(pluginID, type) : QString();
    };
    env.pluginFlag = [](const QString& pluginID, int type) -> std::optional<bool> {
        QvApplicationDelegate* delegate = QvApplicationDelegate::shared();
        return delegate ? delegate->pluginFlagForPluginIDWithType(pluginID, type) : std::nullopt;
    };
    const qint32 device = DeviceType::curDeviceType();
    env.isSupportedMultiDeviceBtns = device == DeviceType::Zarn || device == DeviceType::Tibbet;
    return env;
}

// Turns any size type outside 0 to 2 into medium, so -1 and 3 both give 1. The results are used
// directly as table columns.
qint32 PanelIBCell::validPanelSizeType(qint32 panelSizeType)
{
    return (panelSizeType >= 0 && panelSizeType <= 2) ? panelSizeType : 1;
}

// An empty size is the sign that an item cannot be drawn: a null item, another kind of preset, or
// a job with no outputs or more than three. Painting and the button frames test for it before
// going on.
QSizeF PanelIBCell::makePanelSize(const PanelModel* item, qint32 panelSizeType)
{
    const int t = validPanelSizeType(panelSizeType);
    if (dynamic_cast<const InputModel*>(item) || dynamic_cast<const OutputModel*>(item))
        return QSizeF(sSquareSide[t], sSquareSide[t]);
    if (const auto* job = dynamic_cast<const JobModel*>(item)) {
        const qsizetype n = job->jobOutputModel_List().size();
        if (n >= 1 && n <= 3)
            return QSizeF(sJobWidth[t], sJobHeight[n - 1][t]);
    }
    return QSizeF();
}

// The outline has corners of radius 4 except the bottom right one, which has radius 19. Fill,
// border, shadow and selection stroke all use this path, so their shapes agree at any inset.
QPainterPath PanelIBCell::contentsPathWithFrame(const QRectF& r)
{
    // Drawn y-up in the rect's own space, then turned over into r.
    const qreal w = r.width();
    const qreal h = r.height();
    const auto at = [&](qreal x, qreal y) { return yUpPoint(QPointF(x, y), h) + r.topLeft(); };
    // The usual factor for drawing a quarter circle as one cubic curve: each control point lies
    // radius times 0.5523 from the curve's end, about 10.5 points for the large corner.
    constexpr qreal kappa = 0.5523;
    constexpr qreal small = 4;
    constexpr qreal large = 19;
    const qreal cs = small * kappa;
    const qreal cl = large * kappa;

    QPainterPath path;
    path.moveTo(at(small, 0));
    path.cubicTo(at(small - cs, 0), at(0, small - cs), at(0, small));
    path.lineTo(at(0, h - small));
    path.cubicTo(at(0, h - small + cs), at(small - cs, h), at(small, h));
    path.lineTo(at(w - small, h));
    path.cubicTo(at(w - small + cs, h), at(w, h - small + cs), at(w, h - small));
    path.lineTo(at(w, large));
    path.cubicTo(at(w, large - cl), at(w - large + cl, 0), at(w - large, 0));
    path.lineTo(at(small, 0));
    path.closeSubpath();
    return path;
}

QImage PanelIBCell::contentsForPanel(const PanelModel* item, qint32 panelSizeType)
{
    return contentsForPanel(item, panelSizeType, PanelPaintEnv::current());
}

QImage PanelIBCell::contentsForPanel(const PanelModel* item, qint32 panelSizeType, const PanelPaintEnv& env)
{
    const QSizeF size = makePanelSize(item, panelSizeType);
    if (!item || size.isEmpty())
        return QImage();
    // The size tables hold whole numbers, so converting to an integer size cuts nothing off.
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return QImage();
    image.fill(Qt::transparent);
    QPainter p(&image);
    drawPanel(p, QRectF(QPointF(0, 0), size), *item, panelSizeType, env);
    return image;
}

// Draws outline, contents and then title. The painter comes back in the state it was given, and an
// item without a size draws nothing.
void PanelIBCell::drawPanel(QPainter& p, const QRectF& frame, const PanelModel& item, qint32 panelSizeType,
                            const PanelPaintEnv& env)
{
    const int t = validPanelSizeType(panelSizeType);
    const auto* job = dynamic_cast<const JobModel*>(&item);
    if (makePanelSize(&item, t).isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const PanelSpace space(p, frame);
    const qreal W = frame.width();
    const qreal H = frame.height();
    const QRectF whole(0, 0, W, H);

    if (item.isSelected()) {
        // The border is the rim left between two filled shapes: 2 points wide when the preset is
        // selected, 1 point otherwise.
        space.fillOutline(whole, kSelectedOutline);
        space.fillOutline(whole.adjusted(2, 2, -2, -2), kSelectedFill);
    } else {
        space.fillOutline(whole, kOutline);
        space.fillOutline(whole.adjusted(1, 1, -1, -1), kFill);
    }

    if (job)
        drawJob(space, *job, t, env);
    else
        drawInputOrOutput(space, item, t, env);

    const WholeModelPtr record = item.wholeModel();
    const QString title = record ? record->title() : QString();
    const qreal offX = job ? sJobTitleOffsX[t] : sTitleOffsX[t];
    // The strip in y-up space. On a medium square panel of 140 it is x 7, y 140 - 15 - 19 = 106,
    // width 126; titleFrame gives the same strip in the view's coordinates.
    const QRectF strip(std::floor(offX), std::floor(H - sTitleOffsY[t] - 19), std::ceil(W - 2 * offX), 19);
    space.drawText(strip, title, systemFont(16, false), kTitleColor, Qt::AlignHCenter);
    p.restore();
}

void PanelIBCell::createPanelImage(PanelModel* item, qint32 panelSizeType)
{
    createPanelImage(item, panelSizeType, PanelPaintEnv::current());
}

// Picture and size type are stored together, so the frames worked out from the size type fit the
// picture. When nothing can be drawn, a null item included, the preset keeps what it had.
void PanelIBCell::createPanelImage(PanelModel* item, qint32 panelSizeType, const PanelPaintEnv& env)
{
    const QImage image = contentsForPanel(item, panelSizeType, env);
    if (image.isNull())
        return;
    item->setDispImage(image);
    item->setPanelSizeType(validPanelSizeType(panelSizeType));
}

// The cache key is the path alone. A file changed under the same path therefore keeps its earlier
// icon until clearIconCache is called. The preset must have its WholeModel, which is used
// unchecked.
QImage PanelIBCell::getInputIcon(const InputModel& input)
{
    const WholeModelPtr whole = input.input_WholeModel();
    const QString key = whole->useAlternateIcon() ? whole->alternateIconPath() : whole->iconPath();
    if (key.isEmpty())
        return fittedIcon(input.dispIcon());
    if (const QImage* cached = cachedIcon(key))
        return *cached;
    const QImage source = input.dispIcon();
    // A chosen icon file that cannot be read (gone, too large, not a plain file) shows
    // the default icon, uncached so that a file put back later is read then.
    if (source.isNull())
        return fittedIcon(input.defaultDispIcon());
    return cachedFittedIcon(key, source);
}

QImage PanelIBCell::getOutputIcon(const OutputModel& output)
{
    return getOutputIcon(output, PanelPaintEnv::current());
}

// Looks for a picture in a fixed order: the chosen alternate file, the preset's own icon if there
// is no plugin, then the icon path the plugin reports. If the source found cannot be read, the
// generic folder or plugin icon is drawn instead.
QImage PanelIBCell::getOutputIcon(const OutputModel& output, const PanelPaintEnv& env)
{
    const WholeModelPtr whole = output.output_WholeModel();
    const bool useAlternate = whole->useAlternateIcon();
    const QString pluginID = output.pluginID();
    QString fileKey;
    if (useAlternate && !whole->alternateIconPath().isEmpty())
        fileKey = whole->alternateIconPath();
    else if (pluginID.isEmpty() && !whole->iconPath().isEmpty())
        fileKey = whole->iconPath();

    if (!fileKey.isEmpty()) {
        if (const QImage* cached = cachedIcon(fileKey))
            return *cached;
        const QImage source = output.dispIcon();
        if (!source.isNull())
            return cachedFittedIcon(fileKey, source);
    } else if (!useAlternate && env.pluginText) {
        const QString iconPath = env.pluginText(pluginID, kPluginInfoIconPath);
        if (!iconPath.isEmpty()) {
            if (const QImage* cached = cachedIcon(iconPath))
                return *cached;
            const QImage source = WholeModel::iconImageWithPath(iconPath);
            if (!source.isNull())
                return cachedFittedIcon(iconPath, source);
        }
    }
    // Not cached under the failed path, so a file that becomes readable is picked up at the next
    // painting.
    const QString fallback = pluginID.isEmpty() ? QStringLiteral("icn_folder.icns") : QStringLiteral("icn_plugin.icns");
    return fittedIcon(WholeModel::namedImage(fallback));
}

void PanelIBCell::clearIconCache()
{
    iconCache().reset();
}

int PanelIBCell::iconCacheCount()
{
    const auto& cache = iconCache();
    return cache ? int(cache->size()) : 0;
}

// The number is the status's place in the list counted from one, so the third entry gives "3". A
// status not in the list gives an empty text, which drawText skips.
QString PanelIBCell::scanButtonNumber(qint32 scanBtnStatus)
{
    const auto& list = JobModel::GetBtnStatusList();
    for (int i = 0; i < int(list.size()); ++i) {
        if (list[i] == scanBtnStatus)
            return QString::asprintf("%d", i + 1);
    }
    return QString();
}

// ---- The cell ----

namespace {

// One entry per tool slot for all cells together: the cell that the slot's live button currently
// acts for. The pointers own nothing.
PanelIBCell* sToolTarget[PanelIBCell::ToolSlotCount] = {};

// The setting requests asked for in this event; an equal request asked again waits for the
// same turn of the event loop instead of opening the popover twice.
QSet<QPair<int, int>>& pendingSettingRequests()
{
    static QSet<QPair<int, int>> pending;
    return pending;
}

constexpr quint32 kOwnSelectionStroke = 0xFFA200;

}  // namespace

PanelIBCell::~PanelIBCell()
{
    // A live button can outlast the cell it was shown for; clearing the entries makes a later
    // click find null instead of a deleted cell.
    for (PanelIBCell*& target : sToolTarget)
        if (target == this)
            target = nullptr;
}

// A null item gives -1 as well, since a dynamic_cast of null is null.
int PanelIBCell::panelType(const PanelModel* item)
{
    if (dynamic_cast<const InputModel*>(item))
        return InputPanel;
    if (dynamic_cast<const OutputModel*>(item))
        return OutputPanel;
    if (dynamic_cast<const JobModel*>(item))
        return JobPanel;
    return -1;
}

// Centres the panel's nominal size on the frame the base class gives, rounding the origin down to
// whole points: a 140 wide panel centred at 100.5 starts at 30. With no item or no drawable size
// the base frame stands.
QRect PanelIBCell::imageFrame() const
{
    const QRect inherited = ImageBrowserCell::imageFrame();
    const PanelModelPtr item = representedItem();
    const QSizeF size = makePanelSize(item.get(), item ? item->panelSizeType() : 1);
    if (size.width() <= 0 && size.height() <= 0)
        return inherited;
    const QPointF centre = QRectF(inherited).center();
    return QRect(int(std::floor(centre.x() - size.width() / 2)), int(std::floor(centre.y() - size.height() / 2)),
                 qRound(size.width()), qRound(size.height()));
}

// Turns the y-up title strip into view coordinates. A medium square panel at the origin gives x 7,
// y 15, width 126, height 19, where drawPanel wrote the title.
QRect PanelIBCell::titleFrame() const
{
    const PanelModelPtr item = representedItem();
    if (!item)
        return QRect();
    const QRect image = imageFrame();
    const int t = validPanelSizeType(item->panelSizeType());
    const qreal offX = dynamic_cast<const JobModel*>(item.get()) ? sJobTitleOffsX[t] : sTitleOffsX[t];
    const qreal W = image.width();
    const qreal H = image.height();
    const QRectF strip = yUpRect(QRectF(offX, H - sTitleOffsY[t] - 19, W - 2 * offX, 19), H);
    return QRect(image.x() + int(std::ceil(strip.x())), image.y() + int(std::ceil(strip.y())), qRound(strip.width()),
                 qRound(strip.height()));
}

QRect PanelIBCell::selectionFrame() const
{
    return imageFrame().adjusted(-5, -5, 5, 5);
}

namespace {

// A rect of the picture's y-up space placed on the image frame, rounded down.
QRect pictureRect(const QRect& image, const QRectF& yUp)
{
    const QRectF r = yUpRect(yUp, image.height());
    return QRect(image.x() + int(std::floor(r.x())), image.y() + int(std::floor(r.y())), qRound(r.width()),
                 qRound(r.height()));
}

}  // namespace

QRect PanelIBCell::editButtonFrame() const
{
    const PanelModelPtr item = representedItem();
    if (!item || makePanelSize(item.get(), item->panelSizeType()).isEmpty())
        return QRect();
    if (validPanelSizeType(item->panelSizeType()) == 0)
        return QRect();
    const QRect image = imageFrame();
    // For a large job with one output, 354 by 190 with its image at (100, 50), this gives x 100 +
    // 318 = 418 and y 50 + 190 - 4 - 32 = 204.
    return pictureRect(image, QRectF(image.width() - 36, 4, 32, 32));
}

QRect PanelIBCell::continueScanButtonFrame() const
{
    const PanelModelPtr item = representedItem();
    // The cast comes first because it also fails for a null item, which keeps the later tests from
    // using one. The toggle exists only on large job panels, as in drawJob.
    if (!dynamic_cast<const JobModel*>(item.get()) || makePanelSize(item.get(), item->panelSizeType()).isEmpty()
        || validPanelSizeType(item->panelSizeType()) != 2)
        return QRect();
    return pictureRect(imageFrame(), QRectF(9, 6, 36, 30));
}

QRect PanelIBCell::imageProcessButtonFrame() const
{
    // The two toggles appear under the same conditions, so an empty frame for the first means none
    // for this one.
    if (continueScanButtonFrame().isEmpty())
        return QRect();
    return pictureRect(imageFrame(), QRectF(52, 6, 36, 30));
}

QRect PanelIBCell::toolFrame(int slot) const
{
    switch (slot) {
    case EditTool: return editButtonFrame();
    case ContinueScanTool: return continueScanButtonFrame();
    case ImageProcessTool: return imageProcessButtonFrame();
    default: return QRect();
    }
}

// A soft shadow below the panel, only under a picture that is there.
void PanelIBCell::drawBackground(QPainter& painter)
{
    if (cellState() != ImageReady)
        return;
    const QRectF image = imageFrame();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 13), 2));
    painter.setBrush(QColor(0, 0, 0, 26));
    // The shape is moved 2 points down, so once the panel's picture lies over it only its lower
    // rim shows as a shadow.
    painter.drawPath(contentsPathWithFrame(image.translated(0, 2)));
    painter.restore();
}

// Left empty on purpose of the layering: selection is painted by drawForeground, over the picture.
void PanelIBCell::drawSelection(QPainter& painter)
{
    Q_UNUSED(painter);
}

// Draws nothing because drawPanel has already painted the title into the picture; drawing it here
// would put it there twice.
void PanelIBCell::drawTitle(QPainter& painter)
{
    Q_UNUSED(painter);
}

// Follows the cell's own selection in the browser, while the fill and border inside the picture
// follow the preset's selected flag at the time it was painted.
void PanelIBCell::drawForeground(QPainter& painter)
{
    if (cellState() != ImageReady || !isSelected())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QvUI::colorWithDeviceRGB(kOwnSelectionStroke), 1));
    painter.drawPath(contentsPathWithFrame(QRectF(imageFrame()).adjusted(1, 1, -1, -1)));
    painter.restore();
}

PanelIBCell* PanelIBCell::toolTarget(int slot)
{
    return slot >= 0 && slot < ToolSlotCount ? sToolTarget[slot] : nullptr;
}

namespace {

// The new button has no parent, so it belongs to the caller. A click looks up the slot's current
// cell instead of capturing one, which lets a single button serve one cell after another.
QvToolButton* newToolButton(int slot, std::unique_ptr<QvButtonCell> cell)
{
    auto* button = new QvToolButton;
    button->setCell(std::move(cell));
    button->setExcludeKeyViewLoop(true);
    QObject::connect(button, &QAbstractButton::clicked, button, [button, slot] {
        PanelIBCell* target = PanelIBCell::toolTarget(slot);
        if (!target)
            return;
        switch (slot) {
        case PanelIBCell::EditTool: target->cellEditAction(button); break;
        case PanelIBCell::ContinueScanTool: target->toggleContinueScan(button); break;
        case PanelIBCell::ImageProcessTool: target->toggleImageProcessing(button); break;
        default: break;
        }
    });
    return button;
}

// Makes the toggle or takes over an existing one. Only a new button is given its frame here; one
// passed in keeps its place. For anything but a job the result is null and the slot's target stays
// unchanged.
QvToolButton* makeToggle(PanelIBCell& cell, int slot, QvToolButton* existing, quint32 imageIndex, bool state,
                         const QString& toolTipKey)
{
    if (!dynamic_cast<const JobModel*>(cell.representedItem().get()))
        return nullptr;
    QvToolButton* button = existing;
    if (!button) {
        auto imageCell = std::make_unique<QvImageButtonCell>();
        imageCell->setImageIndex(imageIndex);
        button = newToolButton(slot, std::move(imageCell));
        button->setCheckable(true);
        button->setGeometry(cell.toolFrame(slot));
    }
    // setChecked does not emit clicked, so matching the button to the job's flag does not switch
    // the flag again.
    button->setChecked(state);
    sToolTarget[slot] = &cell;
    button->setToolTip(VynLocalizedString(toolTipKey));
    return button;
}

}  // namespace

QvToolButton* PanelIBCell::makeEditButton(QvToolButton* existing)
{
    QvToolButton* button = existing;
    if (!button) {
        button = newToolButton(EditTool, std::make_unique<QvRoundedButtonCell>());
        button->setGeometry(editButtonFrame());
    }
    sToolTarget[EditTool] = this;
    return button;
}

QvToolButton* PanelIBCell::makeContinueScanButton(QvToolButton* existing)
{
    const auto* job = dynamic_cast<const JobModel*>(representedItem().get());
    return makeToggle(*this, ContinueScanTool, existing, kContinueScanImageRow, job && job->isContinueScan(),
                      QStringLiteral("Tooltip_AddScanOnOff"));
}

QvToolButton* PanelIBCell::makeImageProcessingButton(QvToolButton* existing)
{
    const auto* job = dynamic_cast<const JobModel*>(representedItem().get());
    return makeToggle(*this, ImageProcessTool, existing, kImageProcessImageRow, job && job->isImageProcess(),
                      QStringLiteral("Tooltip_EditImageOnOff"));
}

QvToolButton* PanelIBCell::makeToolButton(int slot, QvToolButton* existing)
{
    switch (slot) {
    case EditTool: return makeEditButton(existing);
    case ContinueScanTool: return makeContinueScanButton(existing);
    case ImageProcessTool: return makeImageProcessingButton(existing);
    default: return nullptr;
    }
}

// Opens the setting window on the next turn of the event loop rather than inside the click.
// Requests are told apart by panel type and index, so a second click on the same panel before then
// adds nothing.
void PanelIBCell::cellEditAction(QObject* sender)
{
    const PanelModelPtr item = representedItem();
    if (!sender || !item)
        return;
    const QPair<int, int> request(panelType(item.get()), indexOfRepresentedItem());
    if (!pendingSettingRequests().contains(request)) {
        pendingSettingRequests().insert(request);
        // The lambda holds only the pair of numbers, so the cell may be gone when it runs.
        QTimer::singleShot(0, [request] {
            // Removed before the window opens, so the same panel can be asked for again even while
            // that call is still running.
            pendingSettingRequests().remove(request);
            if (QvApplicationDelegate* delegate = QvApplicationDelegate::shared())
                delegate->openSettingWindow({request.first, request.second});
        });
    }
}

namespace {

// The flag changes in the preset, the picture follows, then the reloaded browser shows the
// buttons again over the same panel so that the live toggle takes the new state.
void toggleJobFlag(PanelIBCell& cell, bool continueScan)
{
    // This shared pointer keeps the job alive through the reload, and the loop below uses it to
    // find the panel again; the cell passed in is not used after reloadData.
    const auto job = std::dynamic_pointer_cast<JobModel>(cell.representedItem());
    if (!job)
        return;
    if (continueScan)
        job->setIsContinueScan(!job->isContinueScan());
    else
        job->setIsImageProcess(!job->isImageProcess());
    // Must come after the flag change, since the picture shows the toggle's state, and before the
    // reload, so that the browser finds the new picture.
    PanelIBCell::createPanelImage(job.get(), job->panelSizeType());
    auto* view = qobject_cast<PanelIBView*>(cell.imageBrowserView());
    if (!view)
        return;
    view->reloadData();
    // The reload keeps the cell of an item still present.
    for (int i = 0; i < view->numberOfItems(); ++i)
        if (view->itemAtIndex(i) == job) {
            if (PanelIBCell* shown = view->panelCellAtIndex(i))
                view->showTools(shown);
            break;
        }
}

}  // namespace

void PanelIBCell::toggleContinueScan(QObject* sender)
{
    Q_UNUSED(sender);
    toggleJobFlag(*this, true);
}

void PanelIBCell::toggleImageProcessing(QObject* sender)
{
    Q_UNUSED(sender);
    toggleJobFlag(*this, false);
}
