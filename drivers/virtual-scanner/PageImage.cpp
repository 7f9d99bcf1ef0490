/*
 * Makes the pages the virtual scanner delivers, either drawn as a test sheet by draw() or read
 * from an image file by load(). Both size the page for the requested resolution and keep it as
 * 32-bit RGB, whatever pixel type was asked for. The reduction to black and white, grey or 24-bit
 * colour happens in rows(), line by line as the data is fetched, with rows of bytesPerRow() bytes.
 * A page that could not be made comes back without an image, so callers have to test for that
 * before they read rows.
 */
#include "PageImage.h"

#include <ShortMemory.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <cstring>

namespace {

// Any pixel type other than these two is handled as colour throughout.
constexpr int kTWPT_BW = 0;
constexpr int kTWPT_GRAY = 1;

// Rounds to the nearest pixel and never answers 0. A4 at 300 dpi: 210 / 25.4 * 300 = 2480.3 gives
// 2480, and 297 mm gives 3508.
int pixels(double mm, double dpi)
{
    return qMax(1, int(std::lround(mm / 25.4 * dpi)));
}

QString colourModeName(int pixelType)
{
    switch (pixelType) {
    case kTWPT_BW: return QStringLiteral("black and white");
    case kTWPT_GRAY: return QStringLiteral("grey");
    default: return QStringLiteral("colour");
    }
}

// Must know the same numbers as paperSizeMm(), or the text on the page would name another paper
// than the one drawn. An unknown number is A4 in both.
QString paperName(int paperSize)
{
    switch (paperSize) {
    case 1: return QStringLiteral("A5");
    case 3: return QStringLiteral("A6");
    case 5: return QStringLiteral("B5");
    case 6: return QStringLiteral("B6");
    case 8: return QStringLiteral("Legal");
    case 9: return QStringLiteral("Letter");
    default: return QStringLiteral("A4");
    }
}

// Text needs the font system, which only a GUI application has; without one (a process
// that only asks for the buttons) the page is drawn without its text.
bool canDrawText()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

void drawText(QPainter& p, double x, double y, double heightMm, const QString& text, bool bold = false)
{
    if (!canDrawText())
        return;
    QFont f(QStringLiteral("DejaVu Sans"));
    // setPixelSize() takes whole numbers, so the size is set ten times too large and scaled back:
    // 3.2 mm becomes 32 units at 0.1, where a direct size would round to 3.
    f.setPixelSize(qMax(1, int(std::lround(heightMm * 10.0))));
    f.setBold(bold);
    // The shift and the scale apply to this text alone; restore() brings back the caller's
    // millimetre layout and font.
    p.save();
    p.translate(x, y);
    p.scale(0.1, 0.1);  // the font is sized in tenths of a millimetre
    p.setFont(f);
    p.drawText(QPointF(0, 0), text);
    p.restore();
}

const char* const kSentences[] = {
    "Every sheet that passes the feeder is read on both faces at the same moment.",
    "Thin lines show how sharp the optics are; the ramps show how the grey levels step.",
    "The patches above give the primaries and their mixtures at full strength.",
    "A page that arrives crooked can be straightened and trimmed after the scan.",
    "This text is drawn by the virtual scanner so that recognition has words to find.",
    "Numbers 0123456789 and signs + - = % & ( ) / help to check the character shapes.",
};

}  // namespace

QSizeF PageImage::paperSizeMm(int paperSize)
{
    switch (paperSize) {
    case 1: return {148.0, 210.0};
    case 3: return {105.0, 148.0};
    case 5: return {182.0, 257.0};
    case 6: return {128.0, 182.0};
    case 8: return {215.9, 355.6};
    case 9: return {215.9, 279.4};
    default: return {210.0, 297.0};
    }
}

int PageImage::bitsPerPixel() const
{
    return mPixelType == kTWPT_BW ? 1 : mPixelType == kTWPT_GRAY ? 8 : 24;
}

int PageImage::samplesPerPixel() const
{
    return mPixelType == kTWPT_BW || mPixelType == kTWPT_GRAY ? 1 : 3;
}

int PageImage::bitsPerSample() const
{
    return mPixelType == kTWPT_BW ? 1 : 8;
}

int PageImage::bytesPerRow() const
{
    // Rounded up to whole bytes: 2480 pixels take 310 bytes, 2481 take 311. The other types have
    // no padding at the end of a row.
    if (mPixelType == kTWPT_BW)
        return (width() + 7) / 8;
    return bitsPerPixel() / 8 * width();
}

PageImage PageImage::draw(const PageRequest& r, QImage canvas)
{
    PageImage page;
    page.mPixelType = r.pixelType;
    page.mXRes = r.xResolution;
    page.mYRes = r.yResolution;
    const QSizeF mm = paperSizeMm(r.paperSize);
    const int w = pixels(mm.width(), r.xResolution);
    const int h = pixels(mm.height(), r.yResolution);
    if (shortmemory::isRefused("scanner page"))
        return page;
    // An earlier page's image is drawn over again to spare an allocation, but only if size and
    // format fit and nobody else shares its pixels; painting on a shared image would copy it
    // first.
    if (canvas.width() == w && canvas.height() == h && canvas.format() == QImage::Format_RGB32
        && canvas.isDetached())
        page.mImage = std::move(canvas);
    else
        page.mImage = QImage(w, h, QImage::Format_RGB32);
    // A failed allocation leaves a null image, which cannot be painted on.
    if (page.mImage.isNull())
        return page;
    page.mImage.fill(Qt::white);

    QPainter p(&page.mImage);
    // Everything below is laid out in millimetres.
    p.scale(r.xResolution / 25.4, r.yResolution / 25.4);
    const double W = mm.width();
    const double H = mm.height();
    const double left = 15.0;
    // The width between the side margins, 180 mm on A4. The figures below are placed as fractions
    // of it, so they shrink with narrower paper.
    const double inner = W - 2 * left;

    p.setPen(QPen(Qt::black, 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(10, 10, W - 20, H - 20));

    p.setPen(Qt::black);
    drawText(p, left, 24, 7.0, QStringLiteral("Vynalis Virtual Scanner"), true);
    drawText(p, left, 33, 4.5,
             QStringLiteral("Page %1 - sheet %2, %3").arg(r.pageNumber).arg(r.sheet)
                 .arg(r.back ? QStringLiteral("back") : QStringLiteral("front")));
    drawText(p, left, 40, 3.5,
             QStringLiteral("%1 x %2 dpi, %3, %4, %5 x %6 pixels")
                 .arg(r.xResolution).arg(r.yResolution).arg(colourModeName(r.pixelType))
                 .arg(paperName(r.paperSize)).arg(w).arg(h));
    drawText(p, W - 45, 30, 16.0, QString::number(r.pageNumber), true);

    // A smooth and a stepped grey ramp.
    QLinearGradient ramp(left, 0, left + inner, 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(left, 46, inner, 10), ramp);
    const int steps = 11;
    for (int i = 0; i < steps; ++i) {
        // Divided by steps - 1 so that the last field is full white: 0, 25, 51 and so on up to
        // 255.
        const int g = 255 * i / (steps - 1);
        p.fillRect(QRectF(left + inner * i / steps, 58, inner / steps, 8), QColor(g, g, g));
    }
    p.setPen(QPen(Qt::black, 0.2));
    // One frame around both ramps: 46 to 56 mm and 58 to 66 mm.
    p.drawRect(QRectF(left, 46, inner, 20));

    // Colour patches.
    const QColor patches[] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::black,
                              Qt::white};
    // On A4 a patch starts every 22.5 mm and is 20.5 mm wide. The thin pen set for the ramps'
    // frame is still active and outlines them, which keeps the white one visible.
    const double patch = inner / 8.0;
    for (int i = 0; i < 8; ++i) {
        p.setBrush(patches[i]);
        p.drawRect(QRectF(left + i * patch, 72, patch - 2, 18));
    }
    p.setBrush(Qt::NoBrush);

    // Lines of growing width, and a fan of thin ones.
    const double widths[] = {0.1, 0.2, 0.3, 0.5, 1.0};
    for (int i = 0; i < 5; ++i) {
        p.setPen(QPen(Qt::black, widths[i]));
        p.drawLine(QPointF(left, 98 + i * 4.0), QPointF(left + inner * 0.55, 98 + i * 4.0));
    }
    p.setPen(QPen(Qt::black, 0.15));
    // Starts at 62 percent of the width, clear of the lines that end at 55, and reaches to 98
    // percent.
    const QPointF origin(left + inner * 0.62, 116);
    for (int i = 0; i <= 12; ++i) {
        // Thirteen lines from level to upright in steps of 7.5 degrees. The sine is negated
        // because y grows downwards.
        const double a = M_PI / 2 * i / 12.0;
        p.drawLine(origin, origin + QPointF(std::cos(a) * inner * 0.36, -std::sin(a) * 22.0));
    }

    if (r.back) {
        // The reverse side gets stripes in its corner, so the two faces differ at a glance.
        p.setPen(QPen(Qt::black, 1.0));
        for (int i = 0; i < 6; ++i)
            p.drawLine(QPointF(W - 40 + i * 5.0, H - 12), QPointF(W - 12, H - 40 + i * 5.0));
    }

    // Body text down to the bottom margin.
    p.setPen(Qt::black);
    int line = 0;
    // The number of lines follows the paper's height: A4 gets 25, the last at 274 mm, while A6
    // gets none because 148 - 18 is already 130. The sentences start over after the last one.
    for (double y = 130; y < H - 18; y += 6.0, ++line)
        drawText(p, left, y, 3.2,
                 QStringLiteral("%1. ").arg(line + 1)
                     + QLatin1String(kSentences[line % (sizeof kSentences / sizeof kSentences[0])]));
    return page;
}

PageImage PageImage::load(const QString& file, const PageRequest& r, QString* error)
{
    PageImage page;
    page.mPixelType = r.pixelType;
    page.mXRes = r.xResolution;
    page.mYRes = r.yResolution;
    QImageReader reader(file);
    QImage img = reader.read();
    // The caller may pass no error pointer; the null image alone tells of the failure.
    if (img.isNull()) {
        if (error)
            *error = QStringLiteral("cannot read the image %1: %2").arg(file, reader.errorString());
        return page;
    }
    // The file's own resolution gives its paper size; without one it is taken to be as
    // wide as the selected paper.
    double sx = 1.0;
    double sy = 1.0;
    const double fileXDpi = img.dotsPerMeterX() * 0.0254;
    const double fileYDpi = img.dotsPerMeterY() * 0.0254;
    // Both values must be plausible, otherwise neither is used. A file at 150 dpi asked for at 300
    // is doubled in size.
    if (fileXDpi >= 10.0 && fileYDpi >= 10.0) {
        sx = r.xResolution / fileXDpi;
        sy = r.yResolution / fileYDpi;
    } else {
        sx = double(pixels(paperSizeMm(r.paperSize).width(), r.xResolution)) / img.width();
        // Keeps the picture's proportions on paper: 1000 x 1500 pixels on A4 at 300 dpi get a
        // factor of 2.48 and become 2480 x 3720. The page's height then follows the picture, not
        // the paper.
        sy = sx * r.yResolution / r.xResolution;
    }
    const int w = qMax(1, int(std::lround(img.width() * sx)));
    const int h = qMax(1, int(std::lround(img.height() * sy)));
    // rows() reads each line as QRgb values, so the image must have 32 bits a pixel.
    img = img.convertToFormat(QImage::Format_RGB32);
    // An image that already has the right size is left unscaled, which keeps its pixels exact.
    if (w != img.width() || h != img.height())
        img = img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    page.mImage = img;
    return page;
}

QStringList PageImage::imageFiles(const QString& folder)
{
    QStringList filters;
    // The filters follow the image formats Qt can read in this process, so an added image plugin
    // widens the list.
    for (const QByteArray& f : QImageReader::supportedImageFormats())
        filters << QStringLiteral("*.") + QString::fromLatin1(f);
    QDir dir(folder);
    QStringList files;
    // Sorted by name as text, so page10 comes before page2; numbers need leading zeros to keep
    // their order.
    for (const QString& name : dir.entryList(filters, QDir::Files | QDir::Readable, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// The caller must keep first + count within the page's height and provide count * bytesPerRow()
// bytes. out must not overlap the image, as __restrict promises the compiler.
void PageImage::rows(int first, int count, unsigned char* out) const
{
    const int w = width();
    const int bpr = bytesPerRow();
    for (int r = 0; r < count; ++r) {
        const auto* __restrict src = reinterpret_cast<const QRgb*>(mImage.constScanLine(first + r));
        unsigned char* __restrict dst = out + std::size_t(r) * std::size_t(bpr);
        switch (mPixelType) {
        case kTWPT_BW: {
            // Eight pixels a byte without branches: this runs over every pixel of the page.
            int x = 0;
            for (int byte = 0; byte < bpr; ++byte) {
                unsigned bits = 0;
                const int end = qMin(x + 8, w);
                int k = 7;
                for (; x < end; ++x, --k) {
                    const QRgb p = src[x];
                    // Weights of 11, 16 and 5 add up to 32, so the shift by 5 divides by their sum
                    // and white stays 255. Pure red gives 2805 >> 5 = 87.
                    const unsigned grey = (qRed(p) * 11u + qGreen(p) * 16u + qBlue(p) * 5u) >> 5;
                    // The leftmost pixel goes to the highest bit, and 1 means white: grey from 128
                    // up sets it. In a last byte that is only partly used the remaining bits stay
                    // 0.
                    bits |= (grey >> 7) << k;
                }
                dst[byte] = static_cast<unsigned char>(bits);
            }
            break;
        }
        case kTWPT_GRAY:
            for (int x = 0; x < w; ++x) {
                const QRgb p = src[x];
                dst[x] = static_cast<unsigned char>((qRed(p) * 11u + qGreen(p) * 16u + qBlue(p) * 5u) >> 5);
            }
            break;
        default:
            for (int x = 0; x < w; ++x) {
                // Written one by one because the data wants red, green, blue in this order, which
                // is not how a QRgb lies in memory on a little-endian machine.
                dst[3 * x] = static_cast<unsigned char>(qRed(src[x]));
                dst[3 * x + 1] = static_cast<unsigned char>(qGreen(src[x]));
                dst[3 * x + 2] = static_cast<unsigned char>(qBlue(src[x]));
            }
            break;
        }
    }
}
