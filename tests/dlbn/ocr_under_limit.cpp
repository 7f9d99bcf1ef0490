// Writes a searchable PDF of grey text pages at 600 dots per inch (two, or as many as given)
// under an address-space limit of the megabytes given, set before it starts as
// `prlimit --as` sets it.
// Prints the result of each call; a crash shows as the signal that ended it.
#include "dlbn.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kDpi = 600;
constexpr int kWidth = 4960;
constexpr int kHeight = 7016;

// The page is drawn before the limit: Qt's painting waits forever for a helper thread that
// cannot be had.
bool drawPage(int argc, char** argv, const char* path)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage page(kWidth, kHeight, QImage::Format_Grayscale8);
    page.fill(255);
    {
        QPainter p(&page);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(kDpi / 6);
        p.setFont(font);
        for (int y = kDpi; y < page.height() - kDpi; y += kDpi / 3)
            p.drawText(kDpi, y, QStringLiteral("The quick brown fox jumps over the lazy dog"));
    }
    std::FILE* f = std::fopen(path, "wb");
    bool ok = f != nullptr;
    for (int y = 0; ok && y < kHeight; ++y)
        ok = std::fwrite(page.constScanLine(y), 1, kWidth, f) == size_t(kWidth);
    return f && std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string pixelsPath = std::string(argv[1]) + ".pixels";
    const bool limited = std::getenv("OCR_UNDER_LIMIT_SET") != nullptr;
    const int pageCount = argc > 3 ? std::atoi(argv[3]) : 2;
    // The limit is there from the start, as `prlimit --as` sets it: the program starts
    // again under it.
    if (!limited) {
        if (!drawPage(argc, argv, pixelsPath.c_str()))
            return 3;
        const rlimit limit{rlim_t(std::atol(argv[2])) << 20, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 3;
        setenv("OCR_UNDER_LIMIT_SET", "1", 1);
        execv("/proc/self/exe", argv);
        return 3;
    }
    std::vector<unsigned char> pixels;
    try {
        pixels.resize(size_t(kWidth) * kHeight);
    } catch (const std::bad_alloc&) {
        std::printf("no page\n");
        return 0;
    }
    std::FILE* f = std::fopen(pixelsPath.c_str(), "rb");
    if (!f || std::fread(pixels.data(), 1, pixels.size(), f) != pixels.size())
        return 4;
    std::fclose(f);
    std::remove(pixelsPath.c_str());

    DLBN_Document* doc = DLBN_create();
    if (!doc)
        return 4;
    std::printf("modeset %d\n", DLBN_exmodeset(doc, DLBN_MODE_STANDARD, DLBN_LANG_ENGLISH, 0));
    std::printf("open %d\n", DLBN_exopen(doc, argv[1], 1, 0));
    const DLBN_ProfileBlock profile{1, 16, DLBN_PROFILE_PDF, 0, 0};
    DLBN_submodeset(doc, DLBN_SUBMODE_PROFILE, &profile);
    const DLBN_PageImage image{pixels.data(), kWidth, kWidth, kHeight, kDpi, kDpi, DLBN_PIXEL_GREY, 0, 0};
    const DLBN_PageRect rect{0, 0, kWidth, kHeight};
    for (int i = 0; i < pageCount; ++i)
        std::printf("page %d\n", DLBN_spmake(doc, &image, &rect));
    std::printf("close %d\n", DLBN_exclose(doc, 0));
    std::fflush(stdout);
    DLBN_destroy(doc);
    // The engines' caches go with the process; what matters was said above.
    std::_Exit(0);
}
