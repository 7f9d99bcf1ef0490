// The page preview on an A4 page at 300 dpi in colour (2480 x 3508), as a raw page file and
// as an edited page file (TIFF), in one run:
//   - page change: createPreviewImage with the fit size and the preview's first paint;
//   - zoom: the slider's steps 1.0 to 4.0 by 0.25, each painted, after the 4x rebuild;
//   - vipsthumbnail making the same fit image from the TIFF, when it is installed;
//   - the plain Qt viewer's way: QImageReader (or the raw bytes wrapped), a smooth
//     QImage::scaled, a QLabel in a QScrollArea, its first paint, and its zoom steps.
// Milliseconds (median of the runs), ratios and peak memory of each phase.
// Goals: page change under 150 ms and faster than the plain way; each zoom step painted in
// under 16 ms once the 4x image exists.
// Run it on a screen of the size a user has, e.g. under Xvfb at 1920 x 1080:
//   bench_preview [runs]          (VYN_BENCH_PARTS=1 also times the edited page's load and resize,
//                                  and the preview image made straight from the file)
#include "AppMainCntlr.h"
#include "Bundle.h"
#include "ImageInfoModel.h"
#include "MainWindowViews.h"
#include "PreviewBaseView.h"
#include "QvWindow.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

void quietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Peak resident memory since the last reset, in MiB.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double worst(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

double timed(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// A page with the detail of a real one: text-like rows over a gradient.
QImage a4Page()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const bool ink = (y % 48) < 30 && ((x / 7 + y / 48) % 5) != 0 && (x * 13 + y) % 17 > 3;
            row[3 * x] = ink ? 20 : uchar(240 - y * 40 / kHeight);
            row[3 * x + 1] = ink ? 20 : uchar(235 - x * 30 / kWidth);
            row[3 * x + 2] = ink ? 30 : 225;
        }
    }
    return image;
}

class BenchCntlr : public AppMainCntlr {
public:
    void showErrorAlert(const QString&, const std::optional<QVariantMap>&) override {}
};

struct Result {
    const char* name;
    double ms;
    double worstMs;
    double peak;
};

void print(const Result& r, double reference)
{
    std::printf("  %-46s %9.1f ms  (worst %7.1f)  peak %7.1f MiB", r.name, r.ms, r.worstMs, r.peak);
    if (reference > 0)
        std::printf("  x%.2f", r.ms / reference);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quietMessages);
    QApplication app(argc, argv);
    Bundle::setMainBundlePath(QStringLiteral(VYN_BENCH_BUNDLE));
    const int runs = std::max(1, app.arguments().value(1).toInt() > 0 ? app.arguments().value(1).toInt() : 5);

    QTemporaryDir dir;
    const QImage page = a4Page();
    const QString rawPath = dir.filePath(QStringLiteral("tmpImg_0"));
    const QString tiffPath = dir.filePath(QStringLiteral("edited_0.tif"));
    {
        QFile raw(rawPath);
        if (!raw.open(QIODevice::WriteOnly))
            return 1;
        for (int y = 0; y < kHeight; ++y)
            raw.write(reinterpret_cast<const char*>(page.constScanLine(y)), kWidth * 3);
    }
    if (!AppMainCntlr::writeEditedPageFile(page, tiffPath))
        return 1;

    BenchCntlr c;
    c.loadMainNib();
    c.setUpMainWindowAtLoad();
    c.initImgInfoArray();
    QWidget* window = c.mainWindow();
    const QRect screen = window->screen()->availableGeometry();
    window->resize(screen.size() * 0.9);
    window->show();
    c.transitionViewToScanning();
    QApplication::processEvents();
    PreviewBaseView* preview = c.previewView();
    QWidget* scan = c.mainWindowViews() ? c.mainWindowViews()->scanContentView() : nullptr;
    if (!preview || !scan)
        return 1;

    auto rawPage = std::make_shared<ImageInfoModel>();
    rawPage->setImgInfo_TmpImagePath(rawPath);
    rawPage->setImgInfo_bpp(24);
    rawPage->setImgInfo_Width(kWidth);
    rawPage->setImgInfo_Height(kHeight);
    auto tiffPage = std::make_shared<ImageInfoModel>();
    tiffPage->setImgInfo_TmpImagePath(rawPath);
    tiffPage->setImgInfo_bpp(24);
    tiffPage->setImgInfo_Width(kWidth);
    tiffPage->setImgInfo_Height(kHeight);
    tiffPage->setImgInfo_DstImagePath(tiffPath);
    c.addImgInfo(rawPage);
    c.addImgInfo(tiffPage);

    if (qEnvironmentVariableIsSet("VYN_BENCH_PARTS")) {
        QImage loaded;
        const double load = timed([&] { loaded = AppMainCntlr::imageRepByImageInfoModel(tiffPage.get()); });
        const double resize = timed([&] { AppMainCntlr::resizeImage(loaded, QSizeF(690, 976)); });
        // The preview scales the file as it reads it: its image without the paint.
        const double straight = timed([&] { c.createPreviewImage(1, true); });
        std::printf("edited page: load %.1f ms, resize %.1f ms (the editor's way); preview image %.1f ms\n", load,
                    resize, straight);
    }
    const QSizeF area = c.previewAreaOfScreen();
    const QSize fit = VynUtilsMethod::resizeKeepRatio(QSizeF(kWidth, kHeight), area).toSize();
    std::printf("screen %dx%d, preview %dx%d, fit image %dx%d, %d runs\n", screen.width(), screen.height(),
                preview->viewport()->width(), preview->viewport()->height(), fit.width(), fit.height(), runs);

    // The plain viewer, of the preview's size.
    QScrollArea plainArea;
    auto* label = new QLabel;
    plainArea.setWidget(label);
    plainArea.setAlignment(Qt::AlignCenter);
    plainArea.resize(preview->size());
    plainArea.show();
    QApplication::processEvents();

    for (int which = 0; which < 2; ++which) {
        const bool isTiff = which == 1;
        std::printf("%s page\n", isTiff ? "TIFF (edited)" : "raw");
        std::vector<double> change, plain, rebuild;
        std::vector<double> steps, plainSteps;
        double changePeak = 0, plainPeak = 0, zoomPeak = 0, plainZoomPeak = 0;
        bool isPlainUnread = false;
        for (int run = 0; run < runs; ++run) {
            c.changeScale(nullptr);
            preview->setPreviewImage(QImage());
            QApplication::processEvents();
            resetPeak();
            change.push_back(timed([&] {
                c.createPreviewImage(which, true);
                preview->viewport()->repaint();
            }));
            changePeak = std::max(changePeak, peakMiB());

            // The 4x form once, then each slider step painted.
            resetPeak();
            rebuild.push_back(timed([&] { c.createPreviewImage(which, false); }));
            for (float s = 1.0f; s <= 4.0f + 1e-4f; s += 0.25f) {
                steps.push_back(timed([&] {
                    preview->setScaleValue(s);
                    preview->viewport()->repaint();
                }));
            }
            zoomPeak = std::max(zoomPeak, peakMiB());

            label->clear();
            QApplication::processEvents();
            resetPeak();
            QImage source;
            plain.push_back(timed([&] {
                if (isTiff) {
                    QImageReader reader(tiffPath);
                    source = reader.read();
                } else {
                    QFile raw(rawPath);
                    if (!raw.open(QIODevice::ReadOnly))
                        return;
                    const QByteArray bytes = raw.readAll();
                    source = QImage(reinterpret_cast<const uchar*>(bytes.constData()), kWidth, kHeight, kWidth * 3,
                                    QImage::Format_RGB888)
                                 .copy();
                }
                const QImage scaled = source.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                label->setPixmap(QPixmap::fromImage(scaled));
                label->adjustSize();
                plainArea.viewport()->repaint();
            }));
            plainPeak = std::max(plainPeak, peakMiB());
            isPlainUnread = isPlainUnread || source.isNull();
            resetPeak();
            for (float s = 1.0f; s <= 4.0f + 1e-4f; s += 0.25f) {
                plainSteps.push_back(timed([&] {
                    const QImage scaled = source.scaled(fit * s, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                    label->setPixmap(QPixmap::fromImage(scaled));
                    label->adjustSize();
                    plainArea.viewport()->repaint();
                }));
            }
            plainZoomPeak = std::max(plainZoomPeak, peakMiB());
        }
        if (isPlainUnread) {
            std::printf("  plain Qt: QImageReader cannot read the file (no TIFF image plug-in?)\n");
            plain.clear();
            plainSteps.clear();
        }
        const double plainMs = median(plain);
        print({"page change (createPreviewImage YES + paint)", median(change), worst(change), changePeak}, plainMs);
        print({"plain Qt: read, smooth scaled, QLabel paint", plainMs, worst(plain), plainPeak}, 0);
        print({"4x rebuild (createPreviewImage NO)", median(rebuild), worst(rebuild), zoomPeak}, 0);
        print({"zoom step painted (1.0 to 4.0 by 0.25)", median(steps), worst(steps), zoomPeak}, median(plainSteps));
        print({"plain Qt zoom step: smooth scaled + paint", median(plainSteps), worst(plainSteps), plainZoomPeak}, 0);

        if (isTiff) {
            const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
            if (vips.isEmpty()) {
                std::printf("  vipsthumbnail: not installed (apt libvips-tools)\n");
                continue;
            }
            std::vector<double> thumbs;
            for (int run = 0; run < runs; ++run)
                thumbs.push_back(timed([&] {
                    QProcess::execute(vips, {tiffPath, QStringLiteral("--size"),
                                             QStringLiteral("%1x%2").arg(fit.width()).arg(fit.height()),
                                             QStringLiteral("-o"), dir.filePath(QStringLiteral("vips_%s.png"))});
                }));
            print({"vipsthumbnail to the fit size (own process)", median(thumbs), worst(thumbs), 0}, plainMs);
        }
    }
    return 0;
}
