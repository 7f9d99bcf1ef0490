// One page of the virtual scanner: a drawn test page or an image file, held once per
// page and handed out in rows of the requested colour mode.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

struct PageRequest {
    int paperSize = 0;     // CCAP_QVIM_PAPERSIZE code
    double xResolution = 300.0;
    double yResolution = 300.0;
    int pixelType = 2;     // TWPT_BW, TWPT_GRAY or TWPT_RGB
    int pageNumber = 1;    // in the batch, from 1
    int sheet = 1;
    bool back = false;
};

class PageImage {
public:
    PageImage() = default;

    // A test page with text, lines, grey ramps and colour patches at the paper size and
    // resolution of the request.
    // A canvas of the right size that nobody else holds is drawn on again, which spares
    // the fresh memory of a new page (most of the time a new page costs). Empty when the
    // memory for it cannot be had.
    static PageImage draw(const PageRequest& r, QImage canvas = QImage());
    // An image file, brought to the request's resolution; an unreadable file gives an
    // empty page and the reason in error, a page without its memory an empty page alone.
    static PageImage load(const QString& file, const PageRequest& r, QString* error);
    // The image files of a folder in name order (the formats Qt can read).
    static QStringList imageFiles(const QString& folder);
    // Millimetres of a CCAP_QVIM_PAPERSIZE code; an unknown code is A4.
    static QSizeF paperSizeMm(int paperSize);

    bool isNull() const { return mImage.isNull(); }
    int width() const { return mImage.width(); }
    int height() const { return mImage.height(); }
    int pixelType() const { return mPixelType; }
    int bitsPerPixel() const;
    int samplesPerPixel() const;
    int bitsPerSample() const;
    // (width + 7) / 8 for black and white, else bytes per pixel × width.
    int bytesPerRow() const;
    double xResolution() const { return mXRes; }
    double yResolution() const { return mYRes; }

    // Writes count rows from row first, each bytesPerRow() bytes, to out. Black and white
    // rows have eight pixels a byte, the first in the most significant bit, 1 for white.
    void rows(int first, int count, unsigned char* out) const;

    const QImage& image() const { return mImage; }
    // Gives up the image, to be drawn on again for the next page.
    QImage takeImage() { return std::move(mImage); }

private:
    QImage mImage;  // RGB32, converted row by row when read
    int mPixelType = 2;
    double mXRes = 300.0;
    double mYRes = 300.0;
};
