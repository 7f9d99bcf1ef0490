// The browsers' context menus as the controller fills and enables them, each with one
// chain of its submenus opened beside the item that holds it.
#include "GalleryPage.h"

#include "AppMainCntlr.h"
#include "IBViewMenuTag.h"
#include "ImageIBView.h"
#include "PanelIBView.h"
#include "VynUtilsMethod.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <memory>

namespace {

struct MenuShot {
    QString caption;
    QPixmap picture;
};

// The menu, and beside it the submenus of the items whose tags are in `open`, in turn.
QPixmap menuPicture(QMenu* menu, const QList<int>& open)
{
    // The menu is not popped up here, so it is polished and sized by hand; the grab and the action
    // geometry below depend on that size.
    menu->ensurePolished();
    menu->adjustSize();
    const QPixmap own = menu->grab();
    QPixmap sub;
    QPoint at;
    for (QAction* item : menu->actions()) {
        // One tag is used up per level. With {Sort, OrderOutput} this menu opens its Sort item,
        // the recursive call receives {OrderOutput}, and the call after that gets an empty list
        // and stops. A tag that matches no item with a submenu simply leaves the picture without
        // one.
        if (item->menu() && !open.isEmpty() && IBViewMenuTag::tagOf(VynUtilsMethod::viewTag(item)) == open.first()) {
            sub = menuPicture(item->menu(), open.mid(1));
            // The submenu overlaps the right edge by 4 pixels and starts level with its item.
            at = QPoint(own.width() - 4, menu->actionGeometry(item).top());
        }
    }
    // The picture grows to hold both parts. A menu of 200 by 300 with a submenu of 150 by 120 at
    // an item 250 down gives 196 + 150 = 346 wide and max(300, 370) = 370 high.
    const QSize size(sub.isNull() ? own.width() : at.x() + sub.width(),
                     sub.isNull() ? own.height() : std::max(own.height(), at.y() + sub.height()));
    QPixmap picture(size);
    // A new pixmap has undefined content, and the two parts leave corners uncovered, so it is
    // cleared first.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.drawPixmap(0, 0, own);
    if (!sub.isNull())
        p.drawPixmap(at, sub);
    return picture;
}

// Sends right clicks through the inherited controller code and catches the resulting menu instead
// of showing it. The click passes through the base class, which knows nothing of captions, so
// shoot() leaves the caption and the tags in members for popUpContextMenu() to pick up.
class GalleryMenuCntlr : public AppMainCntlr {
public:
    PanelIBView inputs, outputs, jobs;
    ImageIBView pages;
    QList<int> open;
    QList<MenuShot> shots;
    QString caption;

    GalleryMenuCntlr()
    {
        setAppModel(std::make_shared<AppModel>());
        setInput_PanelMenu(std::make_shared<QMenu>());
        setInput_BackMenu(std::make_shared<QMenu>());
        setOutput_PanelMenu(std::make_shared<QMenu>());
        setOutput_BackMenu(std::make_shared<QMenu>());
        setJob_PanelMenu(std::make_shared<QMenu>());
        setJob_BackMenu(std::make_shared<QMenu>());
        setScanPanelMenu(std::make_shared<QMenu>());
        createIBViewMenu();
        createPreviewIBViewMenu();
        _InputPanel_IBView = &inputs;
        _OutputPanel_IBView = &outputs;
        _JobPanel_IBView = &jobs;
        _Scan_PreImage_IBView = &pages;
        // Four page models make indices 0 to 3 valid, so the page shots can show a first, a middle
        // and a last page.
        QList<PanelModelPtr> thumbnails;
        for (int i = 0; i < 4; ++i)
            thumbnails << std::make_shared<PanelModel>();
        setPreImageModel_List(thumbnails);
    }

    void shoot(const QString& text, ImageBrowserView* view, int index, const QList<int>& submenus)
    {
        caption = text;
        open = submenus;
        // A negative index stands for a click on the background. The position is left at the
        // origin because the override ignores it.
        if (index < 0)
            backgroundWasRightClicked(view, QPoint());
        else
            cellWasRightClickedAtIndex(view, index, QPoint());
    }

protected:
    void popUpContextMenu(QMenu* menu, ImageBrowserView*, const QPoint&) override
    {
        // The picture is taken during the call, while the menu is still in the state prepared for
        // this click.
        shots << MenuShot{caption, menuPicture(menu, open)};
    }
};

}  // namespace

QWidget* makeBrowserMenusPage()
{
    using namespace IBViewMenuTag;
    GalleryMenuCntlr c;
    c.shoot(QStringLiteral("input panel"), &c.inputs, 0, {});
    c.shoot(QStringLiteral("job panel"), &c.jobs, 0, {Assign});
    c.shoot(QStringLiteral("output background: sort by output type"), &c.outputs, -1, {Sort, OrderOutput});
    c.appModel()->setJob_PanelSizeType(9);
    c.shoot(QStringLiteral("job background: size (stored 9, marked medium)"), &c.jobs, -1, {Size});
    auto editing = std::make_shared<JobModel>();
    editing->setIsImageProcess(true);
    c.setTmpCopyJobModel_Scan(editing);
    c.shoot(QStringLiteral("page 1 of 4, job edits pages"), &c.pages, 0, {ScanReplace});
    c.shoot(QStringLiteral("page 4 of 4, select"), &c.pages, 3, {ScanSelect});
    // The working copy is replaced only once it has been cleared.
    c.setTmpCopyJobModel_Scan(nullptr);
    auto notEditing = std::make_shared<JobModel>();
    notEditing->setIsImageProcess(false);
    c.setTmpCopyJobModel_Scan(notEditing);
    c.shoot(QStringLiteral("page 2, job does not edit pages"), &c.pages, 1, {});
    // Nothing resets this state afterwards, so the shot that needs it comes last.
    c.storeAppState(101);
    c.setTmpCopyJobModel_Scan(nullptr);
    c.setTmpCopyJobModel_Scan(editing);
    c.shoot(QStringLiteral("page 2 while pages arrive"), &c.pages, 1, {});

    // The controller dies with this function; the painter works on a copy of the finished
    // pictures.
    const QList<MenuShot> shots = c.shots;
    constexpr int kColumns = 3;
    constexpr int kCell = 420;
    // The tallest picture sets the height for the whole grid: 30 for the caption above it and 10
    // as a gap.
    int rowHeight = 0;
    for (const MenuShot& shot : shots)
        rowHeight = std::max(rowHeight, shot.picture.height() + 40);
    // Rounds up, so a partly filled row counts: eight shots give (8 + 2) / 3 = 3 rows.
    const int rows = (int(shots.size()) + kColumns - 1) / kColumns;
    return paintedPage(QSize(kColumns * kCell + 80, rows * rowHeight + 20), [shots, rowHeight](QPainter& p) {
        for (int i = 0; i < shots.size(); ++i) {
            // Shots run left to right, then down: index 4 lands in column 1 of row 1, at x = 10 +
            // 420 = 430.
            const QPoint origin(10 + (i % kColumns) * kCell, 10 + (i / kColumns) * rowHeight);
            galleryCaption(p, QRectF(origin.x(), origin.y(), kCell - 10, 30), shots[i].caption);
            p.drawPixmap(origin + QPoint(0, 30), shots[i].picture);
        }
    });
}
