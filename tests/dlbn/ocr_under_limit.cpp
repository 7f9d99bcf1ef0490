// Writes a searchable PDF of two grey text pages at 600 dots per inch under an address-space
// limit of what it has mapped at its start plus the megabytes given, as `prlimit --as`
// leaves a program.
// Prints the result of each call; a crash shows as the signal that ended it.
#include "dlbn.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

namespace {

rlim_t mappedBytes()
{
    unsigned long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    // The limit is there from the start, as `prlimit --as` sets it: the program starts
    // again under it.
    if (argc == 3) {
        const rlimit limit{mappedBytes() + (rlim_t(std::atol(argv[2])) << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 3;
        char limited[] = "limited";
        char* again[] = {argv[0], argv[1], argv[2], limited, nullptr};
        execv("/proc/self/exe", again);
        return 3;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int dpi = 600;
    QImage page(4960, 7016, QImage::Format_Grayscale8);
    if (page.isNull()) {
        std::printf("no page\n");
        return 0;
    }
    page.fill(255);
    {
        QPainter p(&page);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(dpi / 6);
        p.setFont(font);
        for (int y = dpi; y < page.height() - dpi; y += dpi / 3)
            p.drawText(dpi, y, QStringLiteral("The quick brown fox jumps over the lazy dog"));
    }

    DLBN_Document* doc = DLBN_create();
    if (!doc)
        return 4;
    std::printf("modeset %d\n", DLBN_exmodeset(doc, DLBN_MODE_STANDARD, DLBN_LANG_ENGLISH, 0));
    std::printf("open %d\n", DLBN_exopen(doc, argv[1], 1, 0));
    const DLBN_ProfileBlock profile{1, 16, DLBN_PROFILE_PDF, 0, 0};
    DLBN_submodeset(doc, DLBN_SUBMODE_PROFILE, &profile);
    const DLBN_PageImage image{page.constBits(), int32_t(page.bytesPerLine()), page.width(), page.height(),
                               dpi, dpi, DLBN_PIXEL_GREY, 0, 0};
    const DLBN_PageRect rect{0, 0, page.width(), page.height()};
    for (int i = 0; i < 2; ++i)
        std::printf("page %d\n", DLBN_spmake(doc, &image, &rect));
    std::printf("close %d\n", DLBN_exclose(doc, 0));
    std::fflush(stdout);
    DLBN_destroy(doc);
    // The engines' caches go with the process; what matters was said above.
    std::_Exit(0);
}
