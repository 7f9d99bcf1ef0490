// The page browser: twelve scanned pages, the previewed one marked, two selected.
#include "GalleryPage.h"
#include "ImageIBView.h"

#include <QFont>
#include <QPainter>

namespace {

// Draws a stand-alone scan: a dark heading bar, grey text lines and the page number at the foot.
// Landscape swaps the sides to 400 by 300, and the positions follow the image's size.
QImage pageImage(int number, bool landscape)
{
    QImage image(landscape ? QSize(400, 300) : QSize(300, 400), QImage::Format_RGB32);
    image.fill(QColor(0xFA, 0xFA, 0xF6));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0x40, 0x48));
    p.drawRect(30, 30, image.width() / 2, 16);
    p.setBrush(QColor(0x9A, 0x9A, 0xA0));
    // The remainder varies the line ends by line and by page, cutting 0 to 79 pixels. On portrait
    // page 1 at y = 70, (490 + 13) % 80 is 23, so the line is 300 - 60 - 23 = 217 wide.
    for (int y = 70; y < image.height() - 50; y += 18)
        p.drawRect(30, y, image.width() - 60 - (y * 7 + number * 13) % 80, 7);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    p.setFont(font);
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.drawText(QRect(0, image.height() - 40, image.width(), 30), Qt::AlignCenter, QString::number(number));
    return image;
}

class PageSource : public ImageBrowserDataSource {
public:
    QList<PanelModelPtr> items;
    int numberOfItemsInImageBrowser(ImageBrowserView*) override { return items.size(); }
    PanelModelPtr itemAtIndex(ImageBrowserView*, int index) override
    {
        // An index outside the list gives a null item; QList::at would assert or read out of
        // bounds.
        return index >= 0 && index < items.size() ? items.at(index) : nullptr;
    }
};

class PageBrowserPage : public QWidget {
public:
    PageBrowserPage()
    {
        setFixedSize(640, 560);
        // Pages count from 1 while the view's indexes count from 0, so page 5, marked here, is
        // index 4.
        for (int i = 1; i <= 12; ++i) {
            auto item = std::make_shared<PanelModel>();
            item->setDispImage(pageImage(i, i == 7));
            item->setDispImageTitle(QString::number(i));
            item->setDispTitle(QString::number(i));
            item->setIsSelected(i == 5);
            mSource.items << item;
        }
        // As the controller sets the page browser up at launch.
        auto* view = new ImageIBView(this);
        view->setGeometry(0, 0, width(), height());
        view->setCellsStyleMask(ImageBrowserView::CellsStyleTitled);
        view->setAllowsMultipleSelection(true);
        view->setAllowsEmptySelection(false);
        view->setAllowsReordering(true);
        view->setAnimates(false);
        view->setIntercellSpacing(QSize(10, 8));
        view->setSelectionColor(QColor::fromRgbF(0.25, 0.25, 0.25, 1.0));
        view->setBackgroundColor(Qt::white);
        view->setShadowColor(0xFFFFFF);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(15);
        view->setTitleFont(font);
        view->setTitleColor(QColor(0x10, 0x10, 0x10));
        view->setCellSize(QSize(126, 126));
        // The view gets the address of a member that is already filled, and the reload comes
        // before the selection so that indexes 4 and 8 refer to loaded items.
        view->setDataSource(&mSource);
        view->reloadData();
        // Pages 5 and 9, so the marked page is also one of the two selected.
        view->setSelectionIndexes({4, 8}, false, true);
    }

private:
    PageSource mSource;
};

}  // namespace

QWidget* makePageBrowserPage()
{
    return new PageBrowserPage;
}
