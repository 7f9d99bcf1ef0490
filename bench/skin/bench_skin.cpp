// The flat skin's painters against Qt's Fusion style painting the nearest control at the
// same size into the same kind of image, in one run; and a repaint of the gallery's
// 200-control page. Goal: no painter slower than Fusion's, the page under 16 ms.
#include "Bundle.h"
#include "GalleryPage.h"
#include "QvUI.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

using namespace QvUIDraw;
using PaintFn = std::function<void(QPainter&, const QRectF&)>;

// Microseconds per paint: repeated for at least `budgetMs`, into a fresh image's painter
// each round, so each round costs what a widget's repaint costs.
double microsecondsPerPaint(const QSize& size, const PaintFn& paint, int budgetMs)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const QRectF frame(QPointF(0, 0), size);
    // These rounds run before the timer starts, so one-time loading is not spread over the result.
    for (int i = 0; i < 20; ++i) {  // warm the caches (images, glyphs)
        QPainter p(&image);
        paint(p, frame);
    }
    QElapsedTimer timer;
    timer.start();
    qint64 rounds = 0;
    // The clock is read once in 50 rounds to keep its own cost out of the figure. The budget is
    // thus a lower limit, and a slow painter can pass it by nearly a whole lot.
    while (timer.elapsed() < budgetMs) {
        for (int i = 0; i < 50; ++i) {
            // Without clearing, half-transparent edges would pile up from round to round. Both
            // sides of a comparison pay for it alike.
            image.fill(Qt::transparent);
            QPainter p(&image);
            paint(p, frame);
        }
        rounds += 50;
    }
    // Nanoseconds over 1000 are microseconds: 200 ms for 20000 rounds give 10 us a paint.
    return timer.nsecsElapsed() / 1000.0 / double(rounds);
}

// Makes the reference painters. The functions it returns hold a pointer to this object, so it must
// outlive them.
struct Fusion {
    // Created once, outside the timing, and the application's own style is left as it is.
    std::unique_ptr<QStyle> style{QStyleFactory::create(QStringLiteral("Fusion"))};

    PaintFn pushButton(const QString& text, QStyle::State state) const
    {
        return [this, text, state](QPainter& p, const QRectF& f) {
            // The option is filled anew in each paint, as a widget does on repaint, so that work
            // belongs to the measured cost.
            QStyleOptionButton o;
            o.rect = f.toRect();
            o.text = text;
            // Callers give only the special state, such as focus or pressed; Fusion would paint a
            // control without the enabled flag as greyed out.
            o.state = state | QStyle::State_Enabled;
            o.palette = style->standardPalette();
            style->drawControl(QStyle::CE_PushButton, &o, &p);
        };
    }
    PaintFn scrollBar() const
    {
        return [this](QPainter& p, const QRectF& f) {
            QStyleOptionSlider o;
            o.rect = f.toRect();
            o.orientation = Qt::Vertical;
            // The handle's length follows from pageStep over range plus pageStep: 20 / 120, a
            // sixth of the groove.
            o.minimum = 0, o.maximum = 100, o.sliderPosition = o.sliderValue = 30, o.pageStep = 20;
            o.state = QStyle::State_Enabled;
            o.palette = style->standardPalette();
            style->drawComplexControl(QStyle::CC_ScrollBar, &o, &p);
        };
    }
    PaintFn slider() const
    {
        return [this](QPainter& p, const QRectF& f) {
            QStyleOptionSlider o;
            o.rect = f.toRect();
            o.orientation = Qt::Horizontal;
            o.minimum = 0, o.maximum = 100, o.sliderPosition = o.sliderValue = 40;
            o.state = QStyle::State_Enabled;
            // Groove and handle only, without tick marks, to match the bar and knob painted on our
            // side.
            o.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
            o.palette = style->standardPalette();
            style->drawComplexControl(QStyle::CC_Slider, &o, &p);
        };
    }
    PaintFn tab(const QString& text) const
    {
        return [this, text](QPainter& p, const QRectF& f) {
            QStyleOptionTab o;
            o.rect = f.toRect();
            o.text = text;
            o.shape = QTabBar::RoundedNorth;
            // A single selected tab has no neighbours to join or overlap, so it is painted whole,
            // as our segment and title are.
            o.position = QStyleOptionTab::OnlyOneTab;
            o.state = QStyle::State_Enabled | QStyle::State_Selected;
            o.palette = style->standardPalette();
            style->drawControl(QStyle::CE_TabBarTab, &o, &p);
        };
    }
};

// One row of the table: our painter and the Fusion control nearest to it, both painted at the same
// size. The reference name is only for printing.
struct Case {
    const char* painter;
    QSize size;
    PaintFn ours;
    const char* reference;
    PaintFn theirs;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Milliseconds for each painter, at least 10; text that is not a number counts as 0 and so
    // becomes 10. At 200 ms the fourteen pairs and the page take a little over 6 s.
    const int budgetMs = argc > 1 ? qMax(10, atoi(argv[1])) : 200;
    Bundle::setMainBundlePath(qEnvironmentVariableIsSet("VYNALIS_BENCH_BUNDLE") ? qEnvironmentVariable("VYNALIS_BENCH_BUNDLE")
                                                                               : QStringLiteral(VYN_BENCH_BUNDLE));
    // Comes after the bundle path is set and before any timing, so loading the images is not
    // measured.
    QvUI::loadDefaultUIImageParts();
    // Declared before the cases, and so destroyed after them, because their painters point into
    // it.
    const Fusion fusion;
    QImage preview(400, 560, QImage::Format_RGB32);
    preview.fill(Qt::white);
    const QString title = QStringLiteral("Scan");

    // The lambdas with [&] refer to title and preview, which must stay in place until the loop
    // below is done. Each row sets our flags and Fusion's state to match, such as Pressed with
    // State_Sunken.
    const std::vector<Case> cases = {
        {"coloured push (style 2)", {120, 36},
         [&](QPainter& p, const QRectF& f) { QvUI::drawColoredPushButtonWithFrame(p, f, title, style(2) | Focused); },
         "push button", fusion.pushButton(title, QStyle::State_HasFocus)},
        {"coloured push with image", {150, 36},
         [&](QPainter& p, const QRectF& f) { QvUI::drawColoredPushButtonWithFrame(p, f, title, style(1) | imageRow(16)); },
         "push button", fusion.pushButton(title, {})},
        {"arrow", {80, 29}, [&](QPainter& p, const QRectF& f) { QvUI::drawArrowButtonWithFrame(p, f, QStringLiteral("Next"), 0); },
         "push button", fusion.pushButton(QStringLiteral("Next"), {})},
        {"menu", {120, 29}, [&](QPainter& p, const QRectF& f) { QvUI::drawMenuButtonWithFrame(p, f, QStringLiteral("New"), 0); },
         "push button", fusion.pushButton(QStringLiteral("New"), {})},
        {"rounded", {31, 31}, [](QPainter& p, const QRectF& f) { QvUI::drawRoundedButtonWithFrame(p, f, Pressed); },
         "push button", fusion.pushButton(QString(), QStyle::State_Sunken)},
        {"image", {30, 30}, [](QPainter& p, const QRectF& f) { QvUI::drawImageButtonWithFrame(p, f, style(7) | RollOver); },
         "push button", fusion.pushButton(QString(), QStyle::State_MouseOver)},
        {"preview", {100, 100}, [&](QPainter& p, const QRectF& f) { QvUI::drawPreviewButtonWithFrame(p, f, preview, On); },
         "push button", fusion.pushButton(QString(), QStyle::State_On)},
        {"triangle", {170, 24}, [](QPainter& p, const QRectF& f) { QvUI::drawTriangleButtonWithFrame(p, f, QStringLiteral("Details"), Focused); },
         "push button", fusion.pushButton(QStringLiteral("Details"), QStyle::State_HasFocus)},
        {"scroller track and knob", {8, 200},
         [](QPainter& p, const QRectF& f) {
             // Two calls make one case, since Fusion's scroll bar paints groove and handle in one.
             // The knob comes second because it lies on the track.
             QvUI::drawScrollerWithFrame(p, f, 0, style(0));
             QvUI::drawScrollerWithFrame(p, QRectF(0, 60, 8, 40), 1, 0);
         },
         "scroll bar", fusion.scrollBar()},
        {"slider bar and knob", {200, 28},
         [](QPainter& p, const QRectF& f) {
             QvUI::drawSliderBarWithFrame(p, f, 0);
             // The knob is 21 high in a bar of 28, so a top of 3.5 centres it.
             QvUI::drawSliderKnobWithFrame(p, QRectF(70, 3.5, 21, 21), Focused);
         },
         "slider", fusion.slider()},
        {"segment", {80, 31}, [](QPainter& p, const QRectF& f) { QvUI::drawSegmentWithFrame(p, f, QStringLiteral("Duplex"), FirstSegment | On); },
         "tab", fusion.tab(QStringLiteral("Duplex"))},
        {"setting title", {240, 30},
         [](QPainter& p, const QRectF& f) { QvUI::drawSettingTitleWithFrame(p, f, QStringLiteral("Scan settings"), true); }, "tab",
         fusion.tab(QStringLiteral("Scan settings"))},
        {"view background (type 13)", {300, 45}, [](QPainter& p, const QRectF& f) { QvUI::drawRectForView(p, f, 13); },
         "push button", fusion.pushButton(QString(), {})},
        {"alert face", {420, 200}, [](QPainter& p, const QRectF& f) { QvUI::drawAlertContentView(p, f); }, "push button",
         fusion.pushButton(QString(), {})},
    };

    std::printf("%-28s %9s  %-12s %9s  %6s\n", "painter (size)", "ours us", "Fusion", "their us", "ratio");
    double worst = 0;
    for (const Case& c : cases) {
        // Both sides of a pair run back to back with the same budget, so a slow change in the
        // machine's load touches them about equally.
        const double ours = microsecondsPerPaint(c.size, c.ours, budgetMs);
        const double theirs = microsecondsPerPaint(c.size, c.theirs, budgetMs);
        const double ratio = ours / theirs;
        // The goal is for each painter, so the slowest ratio is kept; an average could hide one
        // that misses it.
        worst = qMax(worst, ratio);
        std::printf("%-20s %3dx%-3d %9.2f  %-12s %9.2f  %6.2f\n", c.painter, c.size.width(), c.size.height(), ours, c.reference,
                    theirs, ratio);
    }
    // The image is cleared to transparent before each round, so the page paints its own opaque
    // ground first, and that counts too. The budget is tripled because a round is dear: at 10 ms a
    // page, one lot of 50 takes 500 ms, short of 600, so a second lot runs and the mean is taken
    // over 100.
    const double pageUs = microsecondsPerPaint(painterControlsPageSize(), [](QPainter& p, const QRectF& f) {
        p.fillRect(f, QColor(0xEC, 0xEC, 0xEC));
        paintPainterControlsPage(p);
    }, budgetMs * 3);
    std::printf("\nslowest ratio against Fusion: %.2f (goal: at most 1.00)\n", worst);
    std::printf("200-control gallery page repaint: %.2f ms (goal: under 16 ms)\n", pageUs / 1000.0);
    // The goals are only printed; the exit code does not tell whether they were met.
    return 0;
}
