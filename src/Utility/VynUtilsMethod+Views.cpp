// Sizes, images, views, text and colour.
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const kTagProperty = "tag";

// Scales size by the smaller of the two side ratios, so that both sides fit the box. With enlarge
// false a size that already fits is kept: 100 by 50 in a 200 by 200 box stays, while with enlarge
// true it becomes 200 by 100. A size or box without area gives the size back, which also keeps the
// divisions from meeting a zero.
QSizeF fitted(const QSizeF& size, const QSizeF& box, bool enlarge)
{
    if (size.width() <= 0 || size.height() <= 0 || box.width() <= 0 || box.height() <= 0)
        return size;
    const qreal ratio = std::min(box.width() / size.width(), box.height() / size.height());
    QSizeF out = size;
    if (enlarge || ratio < 1.0)
        out = QSizeF(size.width() * ratio, size.height() * ratio);
    return QSizeF(std::max<qreal>(out.width(), 1.0), std::max<qreal>(out.height(), 1.0));
}

// Whether a widget was hidden on purpose (a new widget without a parent only looks hidden).
bool isExplicitlyHidden(const QWidget* w)
{
    return w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden);
}

}  // namespace

// ---- Sizes and images ----

QSizeF VynUtilsMethod::sizeForPreviewFitImage(const QSizeF& size, const QSizeF& baseSize)
{
    return fitted(size, baseSize, false);
}

QSizeF VynUtilsMethod::resizeKeepRatio(const QSizeF& size, const QSizeF& baseSize)
{
    return fitted(size, baseSize, true);
}

QString VynUtilsMethod::menuItemText(const QString& title)
{
    QString text = title;
    // Qt takes a single ampersand in menu text as the mark of a shortcut letter and does not draw
    // it; a doubled one shows as one.
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QIcon VynUtilsMethod::imageForMenuIcon(const QIcon& image)
{
    if (image.isNull())
        return QIcon();
    const QList<QSize> sizes = image.availableSizes();
    // With fewer than two listed sizes there is nothing to choose between, so the icon is handed
    // on as it came.
    if (sizes.size() < 2)
        return image;
    const QSize kMenu(16, 16);
    QSize chosen;
    if (sizes.contains(kMenu)) {
        chosen = kMenu;
    } else {
        // Without an exact one, the richest representation.
        for (const QSize& s : sizes) {
            // Areas are compared in 64 bits, so that large sides cannot overflow the product.
            if (qint64(s.width()) * s.height() > qint64(chosen.width()) * chosen.height())
                chosen = s;
        }
    }
    if (chosen.isEmpty())
        return image;
    QPixmap icon(kMenu);
    icon.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is given to the icon.
        QPainter p(&icon);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRect(QPoint(0, 0), kMenu), image.pixmap(chosen));
    }
    return QIcon(icon);
}

QImage VynUtilsMethod::remakeNewImage(const QImage& image)
{
    // copy duplicates the pixels, so the result stays valid and unchanged whatever happens to the
    // source's buffer.
    return image.isNull() ? QImage() : image.copy();
}

// ---- Views ----

void VynUtilsMethod::setViewTag(QObject* item, int tag)
{
    if (item)
        item->setProperty(kTagProperty, tag);
}

int VynUtilsMethod::viewTag(const QObject* item)
{
    // -1 stands for no tag, but it can also be set as a tag; hasViewTag tells the two apart.
    return hasViewTag(item) ? item->property(kTagProperty).toInt() : -1;
}

bool VynUtilsMethod::hasViewTag(const QObject* item)
{
    return item && item->property(kTagProperty).isValid();
}

// Searches depth first, the view itself before its children, and the first match wins when a tag
// occurs twice. The hasViewTag test keeps a search for -1 from matching a widget that has no tag.
QWidget* VynUtilsMethod::itemInViewFromTag(QWidget* view, int targetTag)
{
    if (!view)
        return nullptr;
    if (hasViewTag(view) && viewTag(view) == targetTag)
        return view;
    for (QObject* o : view->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Another window is searched through its own root, as it is on screen.
        if (!w || w->isWindow())
            continue;
        if (QWidget* found = itemInViewFromTag(w, targetTag))
            return found;
    }
    return nullptr;
}

void VynUtilsMethod::addViewInParentView(QWidget* parentView, QWidget* targetView)
{
    if (!parentView || !targetView || isAddedView(parentView, targetView))
        return;
    // Qt hides a widget that changes parent; a subview shows unless it was hidden on purpose.
    const bool hidden = isExplicitlyHidden(targetView);
    targetView->setParent(parentView);
    targetView->setVisible(!hidden);
}

void VynUtilsMethod::removeViewInParentView(QWidget* parentView, QWidget* targetView)
{
    if (!isAddedView(parentView, targetView))
        return;
    // Without a parent the widget becomes a hidden window of its own, and the former parent no
    // longer deletes it.
    targetView->setParent(nullptr);
}

bool VynUtilsMethod::isAddedView(QWidget* parentView, QWidget* targetView)
{
    return parentView && targetView && targetView->parentWidget() == parentView && !targetView->isWindow();
}

void VynUtilsMethod::addViewsInParentView(QWidget* parentView, const QList<QWidget*>& subViews)
{
    for (QWidget* v : subViews)
        addViewInParentView(parentView, v);
}

void VynUtilsMethod::removeViewsInParentView(QWidget* parentView, const QList<QWidget*>& subViews)
{
    for (QWidget* v : subViews)
        removeViewInParentView(parentView, v);
}

void VynUtilsMethod::setHiddenForViews(const QList<QWidget*>& views, bool isHidden)
{
    for (QWidget* v : views) {
        if (v)
            v->setHidden(isHidden);
    }
}

void VynUtilsMethod::setHiddenItem(QWidget* item, bool isHidden)
{
    if (item && item->isHidden() != isHidden)
        item->setHidden(isHidden);
}

int VynUtilsMethod::lengthOfViews(const QList<QWidget*>& views, bool isHorizon)
{
    int sum = 0;
    for (QWidget* v : views) {
        if (v)
            sum += isHorizon ? v->width() : v->height();
    }
    return sum;
}

void VynUtilsMethod::layoutViews(const QList<QWidget*>& views, QWidget* parentView, int viewLength)
{
    if (parentView) {
        // A viewLength of 0 or less asks for the summed heights of the views instead. The parent's
        // width is left alone.
        const int height = viewLength > 0 ? viewLength : lengthOfViews(views, false);
        if (height > 0)
            parentView->resize(parentView->width(), height);
    }
    // y-down: the first view's top at the parent's top, each next one right below the last.
    QWidget* previous = nullptr;
    for (QWidget* v : views) {
        if (!v)
            continue;
        if (!previous) {
            if (parentView)
                v->move(0, 0);
        } else {
            // Each view takes the x of the one before it, so heights of 20, 30 and 10 put the tops
            // at 0, 20 and 50. Without a parent the first view stays where it is and the others
            // line up under it.
            v->move(previous->x(), previous->y() + previous->height());
        }
        previous = v;
    }
}

void VynUtilsMethod::addViewAndFitView(QWidget* view, QWidget* parentView)
{
    if (!view || !parentView)
        return;
    addViewInParentView(parentView, view);
    // Qt keeps the top-left corner on resize, so the parent's top edge stays where it was.
    parentView->resize(view->size());
    view->move(0, 0);
}

// ---- Text and colour ----

void VynUtilsMethod::setEnabledForText(bool enabled, QWidget* item)
{
    if (!item)
        return;
    // The colours come from the application's palette and not from the item's own, which an
    // earlier call may have overwritten; so enabling brings the normal colours back.
    const QPalette base = QApplication::palette(item);
    const QPalette::ColorGroup from = enabled ? QPalette::Active : QPalette::Disabled;
    QPalette pal = item->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        const QColor c = base.color(from, role);
        // All three groups get the same colour, so the look follows the argument and not the
        // widget's real state.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(g, role, c);
    }
    item->setPalette(pal);
}

QColor VynUtilsMethod::colorWithDeviceWithComp()
{
    return QColor::fromRgbF(1.0, 1.0, 1.0, 1.0);
}

QColor VynUtilsMethod::colorWithDeviceWithComp(const std::array<qreal, 4>& comp)
{
    // Components outside 0 to 1 are pinned to the nearer end, so 1.5 counts as 1.
    const auto unit = [](qreal v) { return float(std::clamp<qreal>(v, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(comp[0]), unit(comp[1]), unit(comp[2]), unit(comp[3]));
}

int VynUtilsMethod::frameWidthFitString(const QString& str, const QFont& attrDic, qreal marginFrac)
{
    if (str.isEmpty())
        return 0;
    const QFontMetricsF fm(attrDic);
    // The margin is a share of the font height and the sum is rounded up: an advance of 40.2 with
    // height 16 and marginFrac 0.5 gives 49.
    return int(std::ceil(fm.horizontalAdvance(str) + fm.height() * marginFrac));
}

// Writes one line of a turned 1-bit image. direct 0 reads source column dstLine from the bottom up
// (a clockwise quarter turn), direct 1 reads the columns counted from the right, top down
// (anticlockwise), and direct 2 reverses the single row at srcPtr and ignores dstLine. dst must
// hold (srcH + 7) / 8 bytes, or (srcW + 7) / 8 for direct 2.
void VynUtilsMethod::rotate_Image1Bpp(uchar* dst, int dstLine, const uchar* srcPtr, int srcW, int srcH, int direct)
{
    if (!dst || !srcPtr || srcW <= 0 || srcH <= 0 || direct < 0 || direct > 2)
        return;
    const int srcRow = (srcW + 7) / 8;
    // Rows are packed to whole bytes with no further padding, leftmost pixel in the highest bit: x
    // = 10 is bit 5 of the row's second byte.
    const auto srcBit = [&](int x, int y) { return (srcPtr[qsizetype(y) * srcRow + (x >> 3)] >> (7 - (x & 7))) & 1; };
    const auto put = [dst](int i, int bit) {
        if (bit)
            dst[i >> 3] |= uchar(0x80 >> (i & 7));
    };
    if (direct == 2) {
        // put only ever sets bits, so the line has to be zeroed first.
        std::memset(dst, 0, size_t(srcRow));
        for (int i = 0; i < srcW; ++i)
            put(i, srcBit(srcW - 1 - i, 0));
        return;
    }
    // A quarter turn makes the source width the number of lines, so dstLine runs from 0 to srcW -
    // 1.
    if (dstLine < 0 || dstLine >= srcW)
        return;
    std::memset(dst, 0, size_t((srcH + 7) / 8));
    for (int i = 0; i < srcH; ++i) {
        if (direct == 1)
            put(i, srcBit(srcW - 1 - dstLine, i));
        else
            put(i, srcBit(dstLine, srcH - 1 - i));
    }
}
