// Our image browser against Qt's QListView in icon mode, over the same page thumbnails
// (400 x 300, as the transfer makes them) and the same grid, in one run: reload time,
// layout plus paint time per frame while scrolling in 30-point and page steps, memory.
// Goal: under 16 ms at the 95th percentile, no slower than QListView, memory flat.
#include "QvIBView.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The hue moves on by 37 degrees a page, so page 0 gets 0, page 1 gets 37 and page 10 gets 370 %
// 360 = 10; it repeats only after 360 pages. The "text" lines end between x = 261 and 380
// depending on page and row, which keeps the pictures distinct.
QImage pageThumbnail(int index)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 37) % 360, 40, 250));
    QPainter p(&image);
    p.setPen(Qt::black);
    for (int y = 20; y < 280; y += 12)
        p.drawLine(20, y, 380 - (y * index) % 120, y);
    p.drawText(QRect(0, 0, 400, 300), Qt::AlignCenter, QString::number(index + 1));
    return image;
}

// Resident and peak memory of this process, in MiB.
double memoryMiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The key must carry its colon, since lines are matched by prefix. "VmRSS:  204800 kB" loses
    // the key, is trimmed to "204800 kB", and its first word divided by 1024 gives 200.0.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

class PageSource : public ImageBrowserDataSource {
public:
    QList<PanelModelPtr> items;
    int numberOfItemsInImageBrowser(ImageBrowserView*) override { return items.size(); }
    PanelModelPtr itemAtIndex(ImageBrowserView*, int index) override
    {
        // The title is set on each request and counts from 1, matching the number drawn in the
        // picture and the list model's display text.
        items.at(index)->setDispTitle(QString::number(index + 1));
        return items.at(index);
    }
};

// The usual QListView model of thumbnails: an icon per row, made when first asked, which
// the icon engine scales to the icon size (a plain QImage would be drawn at full size).
class PageModel : public QAbstractListModel {
public:
    QList<PanelModelPtr>* items = nullptr;
    // Mutable because data() is const. An entry stays until the model goes, so the list's memory
    // grows with the rows asked for.
    mutable QHash<int, QIcon> icons;
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : items->size(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole)
            return QString::number(index.row() + 1);
        if (role != Qt::DecorationRole)
            return QVariant();
        auto icon = icons.find(index.row());
        // The conversion to a pixmap is paid once per row, inside whichever measurement first asks
        // for that row's icon.
        if (icon == icons.end())
            icon = icons.insert(index.row(), QIcon(QPixmap::fromImage(items->at(index.row())->dispImage())));
        return *icon;
    }
};

// Milliseconds per frame; both stay 0 when no frame was taken.
struct Frames {
    double median = 0;
    double p95 = 0;
};

// Steps the scroll bar from the top and times each position as one frame. The step must be above 0
// or the loop would not end. The end itself may be missed: a maximum of 100 with step 30 visits 0,
// 30, 60 and 90.
Frames scrollThrough(QAbstractScrollArea& view, int step)
{
    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(0);
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int y = 0; y <= bar->maximum(); y += step) {
        timer.start();
        bar->setValue(y);
        // Delivers the events the move has posted, so that their work counts in this frame and not
        // in a later one.
        QApplication::sendPostedEvents();
        view.viewport()->render(&target);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return {};
    // With 200 frames the median is entry 100 and the 95th percentile entry 190 of the sorted
    // times; with one frame both are entry 0.
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(ms.size() * 0.95))]};
}

}  // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plugin while being constructed. A
    // platform set by the caller is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // An argument that is no number reads as 0 and is raised to one page.
    const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    PageSource source;
    for (int i = 0; i < pages; ++i) {
        auto item = std::make_shared<PanelModel>();
        item->setDispImage(pageThumbnail(i));
        source.items << item;
    }
    std::printf("%d page thumbnails of 400 x 300; memory after making them %.1f MiB\n", pages,
                memoryMiB("VmRSS:"));
    const QSize spacing(10, 8);
    for (const int side : {126, 386}) {
        const QSize viewSize(side == 126 ? 560 : 1200, 800);

        QvIBView ours;
        ours.setCellsStyleMask(ImageBrowserView::CellsStyleTitled);
        ours.setCellSize(QSize(side, side));
        ours.setIntercellSpacing(spacing);
        ours.setShadowColor(0xFFFFFF);
        ours.setDataSource(&source);
        ours.resize(viewSize);
        ours.show();
        // Showing and its pending events are finished before the clock starts, so the reload is
        // timed on a view already on display.
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        ours.reloadData();
        const double reloadMs = timer.nsecsElapsed() / 1e6;
        const double before = memoryMiB("VmRSS:");
        const Frames oursSmall = scrollThrough(ours, 30);
        const double middle = memoryMiB("VmRSS:");
        const Frames oursPage = scrollThrough(ours, ours.viewport()->height());
        const double after = memoryMiB("VmRSS:");
        // The frame times are dropped; this pass only shows whether memory still grows once every
        // position has been visited.
        scrollThrough(ours, 30);
        const double again = memoryMiB("VmRSS:");
        timer.start();
        ours.reloadData();
        const double rereloadMs = timer.nsecsElapsed() / 1e6;
        ours.hide();

        // Declared before the list, so it is destroyed after the view that uses it.
        PageModel model;
        model.items = &source.items;
        QListView list;
        list.setViewMode(QListView::IconMode);
        list.setMovement(QListView::Static);
        list.setResizeMode(QListView::Adjust);
        list.setUniformItemSizes(true);
        list.setIconSize(QSize(side, side));
        // The same pitch as our view: for cells of 126 that is 136 across, and 126 + kTitleHeight
        // + 8 down.
        list.setGridSize(QSize(side + spacing.width(), side + ImageBrowserView::kTitleHeight + spacing.height()));
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list.resize(viewSize);
        list.show();
        QApplication::processEvents();
        timer.start();
        list.setModel(&model);
        // Forces the layout now, inside the timed span, instead of leaving it to a later event.
        list.doItemsLayout();
        const double listReloadMs = timer.nsecsElapsed() / 1e6;
        const double listBefore = memoryMiB("VmRSS:");
        const Frames listSmall = scrollThrough(list, 30);
        const Frames listPage = scrollThrough(list, list.viewport()->height());
        const double listAfter = memoryMiB("VmRSS:");
        list.hide();

        std::printf("\ncells of %d in %d x %d:\n", side, viewSize.width(), viewSize.height());
        // Ratios are ours divided by QListView's, so below 1 ours is faster.
        std::printf("  reload          ours %8.2f ms (again %.2f ms)  QListView %8.2f ms  ratio %.2f\n", reloadMs,
                    rereloadMs, listReloadMs, reloadMs / listReloadMs);
        std::printf("  30-point steps  ours median %6.2f p95 %6.2f ms  QListView median %6.2f p95 %6.2f ms  p95 ratio %.2f\n",
                    oursSmall.median, oursSmall.p95, listSmall.median, listSmall.p95, oursSmall.p95 / listSmall.p95);
        std::printf("  page steps      ours median %6.2f p95 %6.2f ms  QListView median %6.2f p95 %6.2f ms  p95 ratio %.2f\n",
                    oursPage.median, oursPage.p95, listPage.median, listPage.p95, oursPage.p95 / listPage.p95);
        std::printf("  memory while scrolling: ours %.1f -> %.1f -> %.1f MiB, after another pass %.1f MiB,"
                    " scaled pictures kept %d of %d; QListView %.1f -> %.1f MiB\n",
                    before, middle, after, again, ours.scaledPixmapCount(), pages, listBefore, listAfter);
    }
    std::printf("\npeak memory %.1f MiB\n", memoryMiB("VmHWM:"));
    return 0;
}
