// A page of the gallery: a name (the PNG's file name) and the widget it shows. Pages of
// painters paint into one widget; pages of controls lay the controls out in theirs.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

struct GalleryPage {
    QString name;
    std::function<QWidget*()> make;
};

// Every page, in the order of the list in GalleryPages.cpp.
QList<GalleryPage> galleryPages();

// A widget of a fixed size that paints itself with `paint` over the gallery's backdrop.
QWidget* paintedPage(const QSize& size, std::function<void(QPainter&)> paint);

// A caption under a sample, in the gallery's small font.
void galleryCaption(QPainter& p, const QRectF& r, const QString& text);

// The painter pages the benchmark also draws.
void paintPainterControlsPage(QPainter& p);  // 200 controls
QSize painterControlsPageSize();
