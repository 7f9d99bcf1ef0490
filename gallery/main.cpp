// Writes one PNG per gallery page into a folder: vyn_gallery <folder> [page ...]
// The images come from the built bundle, or from VYNALIS_GALLERY_BUNDLE.
#include "Bundle.h"
#include "GalleryPage.h"
#include "QvUI.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    // Must exist before the pages are made, as Qt needs the application object for widgets and
    // pixmaps.
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: vyn_gallery <folder> [page ...]\n");
        // Wrong usage exits with 2, a failed run with 1.
        return 2;
    }
    const QString bundle = qEnvironmentVariableIsSet("VYNALIS_GALLERY_BUNDLE")
                               ? qEnvironmentVariable("VYNALIS_GALLERY_BUNDLE")
                               : QStringLiteral(VYN_GALLERY_BUNDLE);
    // The bundle path goes in first, because the image parts loaded next are taken from that
    // bundle.
    Bundle::setMainBundlePath(bundle);
    QvUI::loadDefaultUIImageParts();
    const QString folder = args.first();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "vyn_gallery: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    const QStringList wanted = args.mid(1);
    int written = 0;
    for (const GalleryPage& page : galleryPages()) {
        // With no page names given, the whole list is written. A misspelt name beside a good one
        // passes silently, since the check after the loop fails only when nothing was written.
        if (!wanted.isEmpty() && !wanted.contains(page.name))
            continue;
        std::unique_ptr<QWidget> widget(page.make());
        widget->setWindowTitle(page.name);
        widget->adjustSize();
        widget->show();
        // Lets pending layout and paint work run before the widget is grabbed.
        QApplication::processEvents();
        const QString file = folder + QLatin1Char('/') + page.name + QStringLiteral(".png");
        if (!widget->grab().save(file)) {
            std::fprintf(stderr, "vyn_gallery: cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
        ++written;
    }
    if (written == 0) {
        std::fprintf(stderr, "vyn_gallery: no page of that name\n");
        return 1;
    }
    return 0;
}
