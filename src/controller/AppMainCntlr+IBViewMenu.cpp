// The browsers' context menus: the six preset menus and the page menu, what they enable
// for the item clicked, and their items (edit, copy, rename, assign a scanner button,
// delete, new, sort, size; select, move and delete pages). Also new presets from the
// new-preset buttons and their menus, and the deletion and moving they lead to.
#include "AppMainCntlr.h"

#include "Bundle.h"
#include "IBViewMenuTag.h"
#include "ImageIBView.h"
#include "LocalizedFormat.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "Perform.h"
#include "PreviewBaseView.h"
#include "QV_Func.h"
#include "QV_Message.h"
#include "QvIBView.h"
#include "VynUtilsMethod.h"
#include "WholeModel.h"

#include <QAction>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>

// The link between a right click and the menu item chosen. cellWasRightClickedAtIndex sets it
// before the menu opens and puts it back to -1 when the menu has closed; the item handlers read it
// in between. A menu opened on the background leaves it at -1, so handlers that need an item must
// test it first.
int AppMainCntlr::sCellWasRightClickedAtIndex = -1;

namespace {

// Continues the preset types 0 to 2, so that for a preset browser the result of browserKind can be
// used directly as its panel type.
constexpr int kPageBrowser = 3;

// Narrows a general list to one kind of preset. Null entries and items of another class are
// dropped, so the result can be shorter than the list passed in.
template <class T>
QList<std::shared_ptr<T>> asListOf(const QList<PanelModelPtr>& list)
{
    QList<std::shared_ptr<T>> out;
    out.reserve(list.size());
    for (const PanelModelPtr& item : list)
        if (auto typed = std::dynamic_pointer_cast<T>(item))
            out << typed;
    return out;
}

// The last step of every change to a list's order or length: callers edit a local list and hand it
// back here. Without this call the model keeps its old list and the change is lost.
void storePanelList(AppModel& model, int panelType, const QList<PanelModelPtr>& list)
{
    switch (panelType) {
    case 0: model.setInputModel_List(asListOf<InputModel>(list)); break;
    case 1: model.setOutputModel_List(asListOf<OutputModel>(list)); break;
    case 2: model.setJobModel_List(asListOf<JobModel>(list)); break;
    default: break;
    }
}

qint32 panelSizeTypeOf(const AppModel& model, int panelType)
{
    // Anything other than 0 or 1 is read as the job type, the same fallback that the menu handlers
    // use for a panel type.
    switch (panelType) {
    case 0: return model.input_PanelSizeType();
    case 1: return model.output_PanelSizeType();
    default: return model.job_PanelSizeType();
    }
}

// Lets copying, deleting and creating treat an output and a job alike where plug-in settings are
// concerned. An input has no outputs and gives an empty list, so loops over the result do nothing
// for it.
QList<OutputModelPtr> outputsOf(const PanelModelPtr& item)
{
    if (auto output = std::dynamic_pointer_cast<OutputModel>(item))
        return {output};
    if (auto job = std::dynamic_pointer_cast<JobModel>(item))
        return job->jobOutputModel_List();
    return {};
}

// The list moved as the browsers move: d counts before the move; the moved items stay
// together in their order, starting at d.
template <class T>
void moveInList(QList<T>& list, const QList<int>& indexes, int destination)
{
    // Sorted and without duplicates, as a repeated index would take out a second item that was
    // never meant to move.
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QList<T> held;
    int d = destination;
    // Taken from the highest index down, so the lower indexes stay valid. Moving {1, 3} to 4 in A
    // B C D E takes D (d becomes 3), then B (d becomes 2) and leaves A C E; inserting D and then B
    // at 2 gives A C B D E.
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it) {
        const int i = *it;
        if (i < 0 || i >= list.size())
            continue;
        held << list.takeAt(i);
        // An item taken from in front of the destination shifts it one place to the left. Items
        // from behind it leave d as it is.
        if (i < d)
            --d;
    }
    // A destination below 0 or past the end becomes the start or the end of what is left, so the
    // inserts stay within the list.
    d = std::clamp(d, 0, int(list.size()));
    // Held from the highest index down: inserting each at d puts them back in order.
    for (const T& item : held)
        list.insert(d, item);
}

QMenu* newSubmenu(QMenu* parent, QAction* holder, bool isAutoEnables)
{
    // The submenu belongs to its parent menu, since QAction::setMenu takes no ownership. With a
    // null holder it is still created, but no item opens it.
    auto* submenu = new QMenu(parent);
    submenu->setProperty(QvIBView::kAutoenablesItemsProperty, isAutoEnables);
    if (holder)
        holder->setMenu(submenu);
    return submenu;
}

QAction* itemWithTag(const QMenu* menu, int tag)
{
    if (!menu)
        return nullptr;
    // Looks through this menu's own items and not its submenus. View tags carry the panel type as
    // well, so tagOf takes that part off before comparing. A null menu or a missing tag gives
    // null, which newSubmenu accepts as holder.
    for (QAction* item : menu->actions())
        if (!item->isSeparator() && IBViewMenuTag::tagOf(VynUtilsMethod::viewTag(item)) == tag)
            return item;
    return nullptr;
}

// Makes an entry with an explicit tag. Bare strings in the lists below carry none of their own,
// while the handlers tell items apart by tag, so such entries should stay right behind the keyed
// one they follow and in their present order.
QVariantList keyed(const char* key, int tag, bool isNoAction = false)
{
    return {QString::fromLatin1(key), tag, isNoAction};
}

}  // namespace

// ---- Building the menus ------------------------------------------------------------------------------

void AppMainCntlr::createIBViewMenu()
{
    using namespace IBViewMenuTag;
    // One handler serves every preset menu. It learns from the item's tag which command was chosen
    // and for which panel type.
    const auto selector = [this](QAction* item) { actionFromIBViewMenu(item); };
    const bool isMultiButtons = isSupportedMultiDeviceBtns();
    const std::shared_ptr<QMenu> panelMenus[] = {mInput_PanelMenu, mOutput_PanelMenu, mJob_PanelMenu};
    const std::shared_ptr<QMenu> backMenus[] = {mInput_BackMenu, mOutput_BackMenu, mJob_BackMenu};
    const char* newKeys[] = {"BackMenu_NewCreate", "BackMenu_NewCreate_Exp", "BackMenu_NewCreate_Fav"};

    for (int panelType = 0; panelType < 3; ++panelType) {
        QMenu* panelMenu = panelMenus[panelType].get();
        QVariantList panelList{keyed("PanelMenu_Edit", Edit), QStringLiteral("PanelMenu_Copy"),
                               QStringLiteral("PanelMenu_ChangeName")};
        // Jobs alone can be tied to a scanner button. With several buttons the entry is marked as
        // having no action, because the choice is made in its submenu; with one button the entry
        // itself does the assigning.
        if (panelType == 2)
            panelList << QVariant(keyed(isMultiButtons ? "PanelMenu_Assign_Job" : "PanelMenu_Assign", Assign,
                                        isMultiButtons));
        panelList << QStringLiteral("separatorItem") << QVariant(keyed("PanelMenu_Delete", Delete));
        setMenuItemStringList(panelMenu, panelList, this, selector, panelType, true);

        if (panelType == 2) {
            QAction* assign = itemWithTag(panelMenu, Assign);
            if (isMultiButtons && assign) {
                QMenu* buttons = newSubmenu(panelMenu, assign, true);
                QVariantList buttonList;
                // Every button entry gets the same Assign tag, so the tag cannot say which button
                // was meant. The data set below does that.
                for (int n = 1; n <= JobModel::ScanBtnCount; ++n)
                    buttonList << QVariant(QVariantList{
                        LocalizedFormat::localized(QStringLiteral("PanelMenu_JobNum_Format"), {QString::number(n)}),
                        Assign});
                setMenuItemStringList(buttons, buttonList, this, selector, panelType, false);
                const QList<QAction*> items = buttons->actions();
                // One bit per button: the first entry holds 1, the second 2, the third 4.
                // actionFromIBViewMenu compares this value with each job's scanBtnStatus.
                for (int n = 0; n < items.size(); ++n)
                    items[n]->setData(qint32(1) << n);
            } else if (assign) {
                // The single button is bit 1, the value that the first entry of the submenu would
                // hold.
                assign->setData(qint32(1));
            }
        }

        QMenu* backMenu = backMenus[panelType].get();
        setMenuItemStringList(backMenu,
                              QVariantList{keyed(newKeys[panelType], NewCreate), keyed("BackMenu_Sort", Sort, true),
                                           keyed("BackMenu_Size", Size, true)},
                              this, selector, panelType, true);
        // The submenus hang on items that have just been made, so the back menu has to be filled
        // before they are looked up by tag.
        QMenu* sort = newSubmenu(backMenu, itemWithTag(backMenu, Sort), true);
        QVariantList sortList{keyed("BackMenu_Sub_OrderName", OrderName, true),
                              keyed("BackMenu_Sub_OrderUse", OrderUse, true)};
        // Ordering by plug-in makes sense for outputs alone, as inputs and jobs have no plug-in ID
        // of their own.
        if (panelType == 1)
            sortList << QVariant(keyed("BackMenu_Sub_OrderOutput", OrderOutput, true));
        setMenuItemStringList(sort, sortList, this, selector, panelType, true);
        const std::pair<int, int> orders[] = {{OrderName, NameAscend}, {OrderUse, UseAscend}, {OrderOutput, OutputAscend}};
        // Runs through all three orders for every panel type; where the output order was not added
        // above, the lookup finds nothing and the pair is skipped.
        for (const auto& [holder, ascend] : orders) {
            QAction* holderItem = itemWithTag(sort, holder);
            if (!holderItem)
                continue;
            setMenuItemStringList(newSubmenu(sort, holderItem, true),
                                  QVariantList{keyed("BackMenu_Sub_Ascend", ascend), QStringLiteral("BackMenu_Sub_Descend")},
                                  this, selector, panelType, true);
        }
        QMenu* size = newSubmenu(backMenu, itemWithTag(backMenu, Size), true);
        setMenuItemStringList(size,
                              QVariantList{keyed("BackMenu_Sub_SizeMax", SizeMax), QStringLiteral("BackMenu_Sub_SizeMid"),
                                           QStringLiteral("BackMenu_Sub_SizeMin")},
                              this, selector, panelType, true);
        // Only made checkable here. Which size carries the mark is decided each time the menu
        // opens, in backgroundWasRightClicked.
        for (QAction* item : size->actions())
            item->setCheckable(true);
    }
}

// Builds the page menu once, with its two submenus for selecting and moving. The panel type passed
// is 0 throughout, as actionFromScanIBViewMenu reads the tag and does not look at the type.
void AppMainCntlr::createPreviewIBViewMenu()
{
    using namespace IBViewMenuTag;
    QMenu* menu = mScanPanelMenu.get();
    const auto selector = [this](QAction* item) { actionFromScanIBViewMenu(item); };
    setMenuItemStringList(menu,
                          QVariantList{keyed("ScanPanelMenu_Select", ScanSelect, true),
                                       keyed("ScanPanelMenu_Replace", ScanReplace, true),
                                       QStringLiteral("separatorItem"), keyed("ScanPanelMenu_Delete", ScanDelete)},
                          this, selector, 0, true);
    setMenuItemStringList(newSubmenu(menu, itemWithTag(menu, ScanSelect), false),
                          QVariantList{keyed("ScanPanelMenu_Sub_All", ScanSelectAll), QStringLiteral("ScanPanelMenu_Sub_Odd"),
                                       QStringLiteral("ScanPanelMenu_Sub_Even")},
                          this, selector, 0, true);
    // The auto-enable property is false here; cellWasRightClickedAtIndex sets the state of the two
    // move items itself, from the position of the page clicked.
    setMenuItemStringList(newSubmenu(menu, itemWithTag(menu, ScanReplace), false),
                          QVariantList{keyed("ScanPanelMenu_Sub_Previous", ScanPrevious),
                                       QStringLiteral("ScanPanelMenu_Sub_Following")},
                          this, selector, 0, true);
}

// ---- Right clicks ------------------------------------------------------------------------------------

namespace {

// 0 to 2 for the preset browsers, kPageBrowser for the page browser, -1 for any other.
int browserKind(const QWidget* view, const QWidget* input, const QWidget* output, const QWidget* job,
                const QWidget* pages)
{
    // Comes first because a browser that does not exist yet is a null pointer too, and a null view
    // would otherwise pass for it.
    if (!view)
        return -1;
    if (view == input)
        return 0;
    if (view == output)
        return 1;
    if (view == job)
        return 2;
    if (view == pages)
        return kPageBrowser;
    return -1;
}

}  // namespace

void AppMainCntlr::cellWasRightClickedAtIndex(ImageBrowserView* view, int index, const QPoint& globalPos)
{
    using namespace IBViewMenuTag;
    const int kind = browserKind(view, _InputPanel_IBView, _OutputPanel_IBView, _JobPanel_IBView, _Scan_PreImage_IBView);
    // Has to be set before the menu opens, because the chosen item's handler reads it while
    // popUpContextMenu is still running.
    sCellWasRightClickedAtIndex = index;
    QMenu* menu = nullptr;
    switch (kind) {
    case 0: menu = mInput_PanelMenu.get(); break;
    case 1: menu = mOutput_PanelMenu.get(); break;
    case 2: menu = mJob_PanelMenu.get(); break;
    default: menu = mScanPanelMenu.get(); break;
    }
    if (menu == mScanPanelMenu.get() && menu) {
        // Without a job, or with one that has no image processing, deleting and moving are
        // disabled. Selecting pages is not touched by this.
        const JobModelPtr job = tmpCopyJobModel_Scan();
        // Pages change only once they have all arrived and been written.
        const bool isPageEditing = job && job->isImageProcess() && !isScanningOrWritingState();
        const int count = int(mPreImageModel_List.size());
        if (QAction* item = itemWithTag(menu, ScanDelete))
            item->setEnabled(isPageEditing);
        if (QAction* replace = itemWithTag(menu, ScanReplace)) {
            replace->setEnabled(isPageEditing);
            if (QMenu* moves = replace->menu()) {
                // The last page cannot go further back and the first cannot go further forward.
                // With three pages, index 2 disables the following item and index 0 the previous
                // one.
                if (QAction* item = itemWithTag(moves, ScanFollowing))
                    item->setEnabled(index < count - 1);
                if (QAction* item = itemWithTag(moves, ScanPrevious))
                    item->setEnabled(index != 0);
            }
        }
    }
    if (menu)
        popUpContextMenu(menu, view, globalPos);
    // Reset after the menu has closed, so that a command from the background menu or a button does
    // not act on an item clicked earlier.
    sCellWasRightClickedAtIndex = -1;
}

void AppMainCntlr::backgroundWasRightClicked(ImageBrowserView* view, const QPoint& globalPos)
{
    using namespace IBViewMenuTag;
    const int kind = browserKind(view, _InputPanel_IBView, _OutputPanel_IBView, _JobPanel_IBView, _Scan_PreImage_IBView);
    const AppModelPtr model = appModel();
    // Pages have no background menu, so their browser and unknown ones end here. The clicked index
    // is not set, as sorting, sizing and creating concern the whole list.
    if (kind < 0 || kind > 2 || !model)
        return;
    QMenu* menu = kind == 0 ? mInput_BackMenu.get() : kind == 1 ? mOutput_BackMenu.get() : mJob_BackMenu.get();
    if (!menu)
        return;
    if (QAction* size = itemWithTag(menu, Size); size && size->menu()) {
        const qint32 sizeType = panelSizeTypeOf(*model, kind);
        // A stored size outside 0 to 2 is drawn as medium, so the mark says medium.
        const int checked = sizeType == 2 ? SizeMax : sizeType == 0 ? SizeMin : SizeMid;
        // Sets the state of every size item, not just of the current one, so the mark from an
        // earlier opening is cleared.
        for (QAction* item : size->menu()->actions())
            item->setChecked(tagOf(VynUtilsMethod::viewTag(item)) == checked);
    }
    popUpContextMenu(menu, view, globalPos);
}

void AppMainCntlr::popUpContextMenu(QMenu* menu, ImageBrowserView* view, const QPoint& globalPos)
{
    if (!menu)
        return;
    Q_UNUSED(view);
    // Lives until the function returns and so spans the whole time the menu is open. QMenu::exec
    // blocks until the menu closes, which is what lets the caller reset the clicked index right
    // afterwards.
    perform::ModalScope modal;
    menu->exec(globalPos);
}

// ---- Preset items --------------------------------------------------------------------------------------

void AppMainCntlr::actionFromIBViewMenu(QObject* sender)
{
    using namespace IBViewMenuTag;
    // Carries out the command of one preset menu item. The sender must be a QAction, since command
    // and panel type are both unpacked from its tag; any other sender, or a missing model, ends
    // the call with nothing changed.
    auto* item = qobject_cast<QAction*>(sender);
    const AppModelPtr model = appModel();
    if (!item || !model)
        return;
    const int itemTag = VynUtilsMethod::viewTag(item);
    const int tag = tagOf(itemTag);
    int panelType = panelTypeOf(itemTag);
    if (panelType != 0 && panelType != 1)
        panelType = 2;
    auto* browser = qobject_cast<ImageBrowserView*>(ibViewOfType(panelType));
    const int index = sCellWasRightClickedAtIndex;
    // A list to work on: adding or reordering entries here has no effect on the model until
    // storePanelList is called. The entries are shared pointers, though, so a change made to a
    // preset itself needs no storing.
    QList<PanelModelPtr> list = panelListOfType(panelType).value_or(QList<PanelModelPtr>());

    // Reloads the one browser concerned, or has all of them reloaded when that browser cannot be
    // reached as an ImageBrowserView.
    const auto reloadBrowser = [this, browser] {
        if (browser) {
            browser->reloadData();
            browser->viewport()->update();
        } else {
            reloadPanelBrowsers();
        }
    };

    switch (tag) {
    case Edit:
        // The index is captured by value because the static one is back at -1 once the menu has
        // closed, which may be before the window opens.
        if (index >= 0)
            perform::after(this, 0, [this, panelType, index] { openSettingWindow(QList<int>{panelType, index}); });
        return;
    case Copy: {
        if (index < 0 || index >= list.size() || !list.at(index))
            return;
        const PanelModelPtr copy = list.at(index)->copy();
        // Asked before any plug-in settings are copied, so that a refusal leaves no settings
        // behind that belong to no preset.
        if (!copy || !isCheckValidAddNewSetting(panelType))
            return;
        // A copy never shares plug-in settings with its source: it gets its own copy of
        // them, or writes files when the plug-in cannot make one.
        for (const OutputModelPtr& output : outputsOf(copy)) {
            const QString pluginID = output->pluginID();
            const QString pluginGUID = output->pluginGUID();
            // Both IDs are cleared first and put back together after a successful copy. Every way
            // out of the loop body in between, such as a plug-in that is not loaded, thus leaves
            // the output without a plug-in and never with the source's settings.
            output->setPluginID(QString());
            output->setPluginGUID(QString());
            if (pluginID.isEmpty() || pluginGUID.isEmpty() || !isLoadedPlugin(pluginID))
                continue;
            QString newID;
            // A copy counts as made when the call returns 0 and has also filled in an ID; one
            // without the other is not enough.
            if (copyIDWithPlugin(pluginID, pluginGUID, &newID) == 0 && !newID.isEmpty()) {
                output->setPluginID(pluginID);
                output->setPluginGUID(newID);
            }
        }
        PanelIBCell::createPanelImage(copy.get(), panelSizeTypeOf(*model, panelType));
        list << copy;
        storePanelList(*model, panelType, list);
        reloadBrowser();
        // The new preset is last in the list and may lie below the visible part. The view scrolls
        // only when there is something to scroll and the panel is not fully in sight, and leaves
        // 10 pixels above it.
        if (browser && browser->verticalScrollBar()->maximum() > 0) {
            const QRect frame = browser->itemFrameAtIndex(int(list.size()) - 1);
            if (!browser->visibleRect().contains(frame))
                browser->scrollPoint(QPoint(frame.x(), frame.y() - 10));
        }
        return;
    }
    case ChangeName:
        if (auto* panels = qobject_cast<PanelIBView*>(browser))
            panels->showFieldEditor(panels->panelCellAtIndex(index));
        return;
    case Assign: {
        if (panelType != 2)
            return;
        // An item without a number in its data stands for the first button, bit 1.
        bool isNumber = false;
        qint32 bits = item->data().toInt(&isNumber);
        if (!isNumber)
            bits = 1;
        bool isChanged = false;
        // A button belongs to one job at a time, so the whole list is visited. Giving button value
        // 2 to C, when A holds 2 and B holds 1, sets A to none, leaves B alone and gives C the 2
        // in place of whatever it had.
        for (int i = 0; i < list.size(); ++i) {
            auto job = std::dynamic_pointer_cast<JobModel>(list.at(i));
            if (!job)
                continue;
            if (i == index) {
                if (job->scanBtnStatus() == bits)
                    continue;
                job->setScanBtnStatus(bits);
            } else if (job->scanBtnStatus() == bits) {
                job->setScanBtnStatus(JobModel::ScanBtn_None);
            } else {
                continue;
            }
            // Reached by jobs whose button really changed; the others have left the loop body
            // above and keep their image. The panel has to be drawn again here, as reloading the
            // browser afterwards does not change the model's image.
            PanelIBCell::createPanelImage(job.get(), job->panelSizeType());
            isChanged = true;
        }
        if (isChanged)
            reloadBrowser();
        return;
    }
    case Delete:
        if (index < 0 || index >= list.size())
            return;
        // The question is put here and not in removeItemsAtIndexes, which deletes presets without
        // asking. Other callers of that method have to ask for themselves.
        if (isCheckValidDeleteSetting(true))
            removeItemsAtIndexes(browser, {index});
        return;
    case NewCreate: {
        // In the order of the panel types. The command is passed on as if the matching button had
        // been pressed, and createPanel reads the type back from that button's tag; if the button
        // is not found, nothing is created.
        static const int newButtonTags[] = {1012, 1022, 1040};
        if (QWidget* button = VynUtilsMethod::itemInViewFromTag(_Top_ContentView, newButtonTags[panelType]))
            createPanel(button);
        return;
    }
    case NameAscend:
    case NameDescend:
    case UseAscend:
    case UseDescend:
    case OutputAscend:
    case OutputDescend: {
        const bool isAscending = tag == NameAscend || tag == UseAscend || tag == OutputAscend;
        // Presets without a whole model still need a place in the order: they sort with an empty
        // title, or with a use count of 0 below.
        const auto titleOf = [](const PanelModelPtr& p) {
            const auto whole = p ? p->wholeModel() : nullptr;
            return whole ? whole->title() : QString();
        };
        const auto useOf = [](const PanelModelPtr& p) {
            const auto whole = p ? p->wholeModel() : nullptr;
            return whole ? whole->panelUseCount() : 0;
        };
        // A preset without a plug-in ID (a file output, an input, a job) sorts as "".
        const auto pluginOf = [](const PanelModelPtr& p) {
            const auto output = std::dynamic_pointer_cast<OutputModel>(p);
            return output ? output->pluginID() : QString();
        };
        // One comparison serves both directions; the descending sort calls it with its arguments
        // swapped. Negating the result instead would call equal items "less" than each other,
        // which std::stable_sort does not allow. Names compare case-sensitively, so "B" comes
        // before "a".
        const auto less = [&](const PanelModelPtr& a, const PanelModelPtr& b) {
            if (tag == NameAscend || tag == NameDescend)
                return titleOf(a).compare(titleOf(b), Qt::CaseSensitive) < 0;
            if (tag == UseAscend || tag == UseDescend)
                return useOf(a) < useOf(b);
            return pluginOf(a).compare(pluginOf(b), Qt::CaseSensitive) < 0;
        };
        // Equal keys keep their order, so a second sort changes nothing.
        if (isAscending)
            std::stable_sort(list.begin(), list.end(), less);
        else
            std::stable_sort(list.begin(), list.end(), [&](const PanelModelPtr& a, const PanelModelPtr& b) { return less(b, a); });
        storePanelList(*model, panelType, list);
        reloadBrowser();
        return;
    }
    case SizeMax:
    case SizeMid:
    case SizeMin: {
        const qint32 sizeType = tag == SizeMax ? 2 : tag == SizeMid ? 1 : 0;
        if (panelType == 0)
            model->setInput_PanelSizeType(sizeType);
        else if (panelType == 1)
            model->setOutput_PanelSizeType(sizeType);
        else
            model->setJob_PanelSizeType(sizeType);
        // The panel images are redrawn and the cells resized before the browser reloads, so that
        // it lays out new images in new cells.
        PanelIBCell::createPanelImageWithList(list, sizeType);
        setPanelBrowserCellSizes();
        updateMainTopDisplay(nullptr, false);
        reloadBrowser();
        return;
    }
    default:
        return;
    }
}

void AppMainCntlr::setPanelBrowserCellSizes()
{
    const AppModelPtr model = appModel();
    if (!model)
        return;
    // The cell size is measured on empty sample presets and not on the user's, so it does not
    // depend on the lists and also works when they are empty. The sample job is given three
    // outputs, so job cells are sized for a job with three.
    const auto input = std::make_shared<InputModel>();
    const auto output = std::make_shared<OutputModel>();
    const auto job = std::make_shared<JobModel>();
    job->setJobOutputModel_List({std::make_shared<OutputModel>(), std::make_shared<OutputModel>(),
                                 std::make_shared<OutputModel>()});
    const PanelModel* samples[] = {input.get(), output.get(), job.get()};
    for (int panelType = 0; panelType < 3; ++panelType) {
        if (auto* browser = qobject_cast<ImageBrowserView*>(ibViewOfType(panelType)))
            browser->setCellSize(
                PanelIBCell::makePanelSize(samples[panelType], panelSizeTypeOf(*model, panelType)).toSize());
    }
}

// ---- Page items ----------------------------------------------------------------------------------------

namespace {

QList<int> pageSelectionOf(QWidget* pageBrowser, const QList<int>& fallback)
{
    // The fallback is for a missing browser alone. An empty selection in an existing browser is
    // returned as empty and not replaced.
    if (auto* browser = qobject_cast<ImageBrowserView*>(pageBrowser))
        return browser->selectionIndexes();
    return fallback;
}

}  // namespace

void AppMainCntlr::actionFromScanIBViewMenu(QObject* sender)
{
    using namespace IBViewMenuTag;
    auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return;
    const int tag = tagOf(VynUtilsMethod::viewTag(item));
    const int index = sCellWasRightClickedAtIndex;
    const int count = int(mPreImageModel_List.size());
    auto* browser = qobject_cast<ImageBrowserView*>(_Scan_PreImage_IBView.data());
    switch (tag) {
    case ScanSelectAll:
    case ScanSelectOdd:
    case ScanSelectEven:
        // The three commands are passed on to buttons tagged from 4000 upwards. The tags have to
        // run in the same order as the buttons, since the offset from ScanSelectAll picks the
        // button.
        if (QWidget* button = VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, 4000 + (tag - ScanSelectAll)))
            changeMultiSelectScanImage(button);
        return;
    case ScanPrevious:
    case ScanFollowing: {
        // The destination counts places before the move, so going back by one needs index + 2. In
        // A B C, moving B (index 1) to 3 takes it out, lowers the destination to 2 and gives A C
        // B; index + 1 would put B back where it was.
        const int destination = tag == ScanPrevious ? index - 1 : index + 2;
        // Also stops moves over the ends: the first page would go to -1, and the last one to count
        // + 1.
        if (index < 0 || index >= count || destination < 0 || destination > count)
            return;
        moveItemsAtIndexes(browser, {index}, destination);
        updatePreImageIBViewByMainThread();
        if (browser)
            browser->reloadData();
        return;
    }
    case ScanDelete: {
        // The clicked page decides only whether the command runs. What is deleted is the selection
        // read below.
        if (index < 0 || index >= count)
            return;
        // The whole selection goes, also when the clicked page is not in it.
        const QList<int> selection = pageSelectionOf(_Scan_PreImage_IBView, selectionIndexesOfPreImageIBView());
        if (!selection.isEmpty())
            removeItemsAtIndexes(browser, selection);
        return;
    }
    default:
        return;
    }
}

// ---- Deleting and moving -------------------------------------------------------------------------------

bool AppMainCntlr::isCheckValidDeletePages(int count)
{
    const QString message =
        count == 1 ? Bundle::main().localizedString(QStringLiteral("Cnfm_DeletePageYesOrNo"))
                   : LocalizedFormat::localized(QStringLiteral("Cnfm_DeletePagesYesOrNo"), {QString::number(count)});
    // Only the first button confirms. Every other answer counts as a refusal, and the caller then
    // leaves the pages as they are.
    return showAlertPanel(QStringLiteral("Confirm"), QString(), message, QStringLiteral("OK"), QStringLiteral("Cancel"),
                          QString(), 1, 0, true)
        == QV_Message::kButton1;
}

void AppMainCntlr::removeItemsAtIndexes(ImageBrowserView* view, const QList<int>& indexes)
{
    // Deletes pages or presets, depending on the browser. A null view gives -1 and ends here, so
    // the preset part further down can use the view without testing it.
    const int kind = browserKind(view, _InputPanel_IBView, _OutputPanel_IBView, _JobPanel_IBView, _Scan_PreImage_IBView);
    if (kind < 0 || indexes.isEmpty())
        return;
    // Duplicates are removed, because deleting the same index twice would take the neighbour that
    // moved into its place as well.
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    if (kind == kPageBrowser) {
        // Indexes outside the list go before the question is asked, so that the number of pages it
        // names is the number that will be deleted.
        sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                    [this](int i) { return i < 0 || i >= mPreImageModel_List.size(); }),
                     sorted.end());
        if (sorted.isEmpty() || isScanningOrWritingState() || !isCheckValidDeletePages(int(sorted.size())))
            return;
        // The state may have moved on while the question was open.
        if (isScanningOrWritingState())
            return;
        // Image records and browser pages are two lists matched by position, so the same indexes
        // must leave both. The record list is changed under its lock. Each page's temporary and
        // destination files are removed before the record that holds their paths.
        if (const std::shared_ptr<ImageInfoList> pages = imageInfoList()) {
            std::lock_guard<std::mutex> g(pages->lock);
            // From the highest index down, as each removal shifts what lies behind it.
            for (auto it = sorted.crbegin(); it != sorted.crend(); ++it) {
                if (*it >= pages->models.size())
                    continue;
                if (const ImageInfoModelPtr& page = pages->models.at(*it)) {
                    QV_Func::isRemoveFile(page->imgInfo_TmpImagePath());
                    QV_Func::isRemoveFile(page->imgInfo_DstImagePath());
                }
                pages->models.removeAt(*it);
            }
        }
        // Remembered as a pointer before the removal, since its index may change. With page 3 on
        // show and pages 0 and 1 deleted, it is found again at 1.
        const PanelModelPtr shown = mPreImageModel_List.value(mPreDisplayIndex);
        for (auto it = sorted.crbegin(); it != sorted.crend(); ++it)
            mPreImageModel_List.removeAt(*it);
        // The index on show follows its page; a deleted page leaves none, so that the page
        // now in its place is shown afresh and not taken for it.
        mPreDisplayIndex = shown ? int(mPreImageModel_List.indexOf(shown)) : -1;
        updatePreImageIBViewByMainThread();
        if (view)
            view->reloadData();
        // The last remaining page is selected and the change is then handled by a direct call.
        // With nothing left there is no page to select, so the preview is emptied instead.
        const int remaining = int(mPreImageModel_List.size());
        if (remaining > 0) {
            if (view)
                view->setSelectionIndexes({remaining - 1}, false, true);
            imageBrowserSelectionDidChange();
        } else {
            mPreDisplayIndex = -1;
            if (PreviewBaseView* preview = previewView())
                preview->setPreviewImage(QImage());
            clearPreviewAndThumbnails();
        }
        return;
    }

    const AppModelPtr model = appModel();
    if (!model)
        return;
    QList<PanelModelPtr> list = panelListOfType(kind).value_or(QList<PanelModelPtr>());
    if (kind != 0 && sorted.size() == 1 && sorted.first() >= 0 && sorted.first() < list.size()) {
        // A preset's plug-in settings go with it, and must go first while the IDs can still be
        // read from the preset. Inputs are left out, as they have none, and a plug-in that is not
        // loaded cannot be called.
        for (const OutputModelPtr& output : outputsOf(list.at(sorted.first()))) {
            if (output && !output->pluginID().isEmpty() && !output->pluginGUID().isEmpty()
                && isLoadedPlugin(output->pluginID()))
                deleteIDWithPlugin(output->pluginID(), output->pluginGUID());
        }
    }
    // Unlike for pages, indexes outside the list were not filtered out beforehand, so each one is
    // tested here.
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it)
        if (*it >= 0 && *it < list.size())
            list.removeAt(*it);
    storePanelList(*model, kind, list);
    view->reloadData();
    view->viewport()->update();
}

// Moves items within one browser's own list. The result is true on every path, also when nothing
// was moved, so it does not tell a caller whether the order changed.
bool AppMainCntlr::moveItemsAtIndexes(ImageBrowserView* view, const QList<int>& indexes, int destination)
{
    const int kind = browserKind(view, _InputPanel_IBView, _OutputPanel_IBView, _JobPanel_IBView, _Scan_PreImage_IBView);
    if (kind < 0 || indexes.isEmpty())
        return true;
    if (kind == kPageBrowser) {
        if (isScanningOrWritingState())
            return true;
        // Pages and image records are moved with the same arguments, because both lists are
        // matched by position. Moving just one would pair thumbnails with the wrong images.
        moveInList(mPreImageModel_List, indexes, destination);
        if (const std::shared_ptr<ImageInfoList> pages = imageInfoList()) {
            std::lock_guard<std::mutex> g(pages->lock);
            // Read from the record list while that list still has its old order, which
            // mPreDisplayIndex refers to. After the move the same record is searched for and the
            // index set to its new place, so the page on show stays the same.
            const ImageInfoModelPtr shown = mPreDisplayIndex >= 0 && mPreDisplayIndex < pages->models.size()
                                                ? pages->models.at(mPreDisplayIndex)
                                                : nullptr;
            moveInList(pages->models, indexes, destination);
            if (shown) {
                const int at = int(pages->models.indexOf(shown));
                if (at >= 0)
                    mPreDisplayIndex = at;
            }
        }
        // The browser's selection follows its pages by reading them again; the counter then
        // names the page on show, and the next selection change compares with those pages.
        if (view)
            view->reloadData();
        mLastSelection = selectionIndexesOfPreImageIBView();
        updatePageDisplay();
        return true;
    }
    const AppModelPtr model = appModel();
    if (!model)
        return true;
    QList<PanelModelPtr> list = panelListOfType(kind).value_or(QList<PanelModelPtr>());
    // For presets the new order is stored, but the browser is not reloaded from here.
    moveInList(list, indexes, destination);
    storePanelList(*model, kind, list);
    return true;
}

// ---- New presets ---------------------------------------------------------------------------------------

QStringList AppMainCntlr::installedPluginNames() const
{
    return VynUtilsMethod::pluginNameList();
}

// createPanelMenu numbers its items by this list and createPanel picks the entry by that number,
// so both have to read it from here. Outputs and jobs also depend on which plug-ins are installed.
QVariantList AppMainCntlr::presetDictListOfType(int panelType) const
{
    switch (panelType) {
    case 0: return AppModel::bundlePresetList(AppModel::Preset_InputList);
    case 1:
        return AppModel::outputDictListWithInstalledPlugins(AppModel::bundlePresetList(AppModel::Preset_OutputList),
                                                            installedPluginNames());
    default:
        return AppModel::jobDictListWithInstalledPlugins(AppModel::bundlePresetList(AppModel::Preset_JobList),
                                                         installedPluginNames());
    }
}

void AppMainCntlr::createPanelMenu(QMenu* menu, int panelType)
{
    if (!menu)
        return;
    QVariantList titles;
    // One entry at a time, so that an unreadable entry keeps its place and item n stays entry n.
    for (const QVariant& entry : presetDictListOfType(panelType)) {
        // The model classes read lists, so a single entry is wrapped in one. An entry that gives
        // no model leaves an empty title instead of shortening the menu.
        const QVariant one = QVariantList{entry};
        QString title;
        if (panelType == 0) {
            const auto inputs = InputModel::modelListFromDictList(one);
            title = inputs.isEmpty() ? QString() : inputs.first()->dispTitle();
        } else if (panelType == 1) {
            const auto outputs = OutputModel::modelListFromDictList(one);
            if (!outputs.isEmpty())
                title = outputs.first()->pluginID().isEmpty()
                            ? Bundle::main().localizedString(outputs.first()->dispTitle())
                            : valueForPluginIDWithType(outputs.first()->pluginID(), 1);
        } else {
            const auto jobs = JobModel::modelListFromDictList(one);
            title = jobs.isEmpty() ? QString() : jobs.first()->dispTitle();
        }
        titles << title;
    }
    // Output titles are ready for display at this point, localized or taken from the plug-in, and
    // theirs is the one list passed with false at the end.
    setMenuItemStringList(menu, titles, this, [this](QAction* item) { createPanel(item); }, panelType, panelType != 1);
    if (panelType != 0)
        menu->setProperty(QvIBView::kAutoenablesItemsProperty, false);
}

void AppMainCntlr::createPanel(QObject* sender)
{
    const AppModelPtr model = appModel();
    // The tag alone says what to create, so a sender without one is refused instead of being read
    // as some default type.
    if (!sender || !model || !VynUtilsMethod::hasViewTag(sender))
        return;
    // There are three ways to a new preset: a menu item copies an entry of the preset list, the
    // button tagged 1033 keeps the job from createJobModel, and the other buttons start an empty
    // preset. All three meet again where the panel image is made.
    const int tag = VynUtilsMethod::viewTag(sender);
    const bool isMenuItem = qobject_cast<QAction*>(sender) != nullptr;
    int panelType = 2;
    PanelModelPtr made;

    if (isMenuItem) {
        panelType = IBViewMenuTag::panelTypeOf(tag);
        if (panelType != 0 && panelType != 1)
            panelType = 2;
        const QVariantList entries = presetDictListOfType(panelType);
        // For these menus the tag is the entry's position in the list, which is read anew here; a
        // position past its end creates nothing.
        const int index = IBViewMenuTag::tagOf(tag);
        if (index >= entries.size())
            return;
        // Checked before any plug-in settings are made, so a refused preset leaves none.
        if (!isCheckValidAddNewSetting(panelType))
            return;
        const QVariant entry = QVariantList{entries.at(index)};
        if (panelType == 0) {
            const auto inputs = InputModel::modelListFromDictList(entry);
            if (!inputs.isEmpty())
                made = inputs.first();
        } else if (panelType == 1) {
            const auto outputs = OutputModel::modelListFromDictList(entry);
            if (!outputs.isEmpty())
                made = outputs.first();
        } else {
            const auto jobs = JobModel::modelListFromDictList(entry);
            if (!jobs.isEmpty())
                made = jobs.first();
        }
        if (!made)
            return;
        PanelModel::loadLocalizedTitle(QList<PanelModelPtr>{made});
        // The entry names plug-ins but the new preset needs settings of its own there, so these
        // are made for its outputs before it is added. Inputs have no outputs and are left out.
        if (panelType == 1 || panelType == 2)
            createIDInPluginWithOutputModelList(outputsOf(made));
        // A scanner button stays with the job that already has it, and the new one starts without.
        // This is the reverse of the Assign command, where the job chosen takes the button over.
        if (auto job = std::dynamic_pointer_cast<JobModel>(made); job && job->scanBtnStatus() != JobModel::ScanBtn_None) {
            for (const JobModelPtr& other : model->jobModel_List())
                if (other && other->scanBtnStatus() == job->scanBtnStatus()) {
                    job->setScanBtnStatus(JobModel::ScanBtn_None);
                    break;
                }
        }
    } else if (tag == 1033) {
        JobModelPtr job = createJobModel(false);
        // The job is tested last, so checkSettingValue is also called when createJobModel gave
        // none. Nothing has been stored by then, and leaving here needs no cleaning up.
        if (!isCheckValidSelectedSetting() || !checkSettingValue(sender, job) || !job)
            return;
        if (!isCheckValidAddNewSetting(2))
            return;
        job->setDispTitle(Bundle::main().localizedString(QStringLiteral("NewJobTitle")));
        for (const OutputModelPtr& output : job->jobOutputModel_List()) {
            if (!output || output->pluginGUID().isEmpty() || !isLoadedPlugin(output->pluginID()))
                continue;
            // The job gets its own copy of the plug-in settings, so that deleting it later removes
            // that copy and not the settings it was made from.
            QString newID;
            if (copyIDWithPlugin(output->pluginID(), output->pluginGUID(), &newID) == 0 && !newID.isEmpty())
                output->setPluginGUID(newID);
        }
        made = job;
    } else {
        // The tags that actionFromIBViewMenu looks up for its new command are read back here: 1012
        // is an input, 1022 an output, and any other, such as 1040, a job.
        panelType = tag == 1012 ? 0 : tag == 1022 ? 1 : 2;
        if (!isCheckValidAddNewSetting(panelType))
            return;
        if (panelType == 0) {
            made = std::make_shared<InputModel>();
            made->setDispTitle(Bundle::main().localizedString(QStringLiteral("NewInputTitle")));
        } else if (panelType == 1) {
            made = std::make_shared<OutputModel>();
            made->setDispTitle(Bundle::main().localizedString(QStringLiteral("NewOutputTitle")));
        } else {
            auto job = std::make_shared<JobModel>();
            // A new job starts with one default input and one default output, so neither list is
            // empty when it is drawn or opened.
            job->setJobInputModel_List({std::make_shared<InputModel>()});
            job->setJobOutputModel_List({std::make_shared<OutputModel>()});
            job->setDispTitle(Bundle::main().localizedString(QStringLiteral("NewJobTitle")));
            made = job;
        }
    }

    // Drawn before the preset enters the list, so the browser finds an image when it reloads. The
    // size type is the one stored for the preset's own browser.
    PanelIBCell::createPanelImage(made.get(), panelSizeTypeOf(*model, panelType));
    if (!isMenuItem && tag == 1033 && model->mainTopDispType() == 0)
        changeMainTopDisplay(VynUtilsMethod::itemInViewFromTag(_Top_ContentView, 1002));

    QList<PanelModelPtr> list = panelListOfType(panelType).value_or(QList<PanelModelPtr>());
    list << made;
    storePanelList(*model, panelType, list);
    auto* browser = qobject_cast<ImageBrowserView*>(ibViewOfType(panelType));
    // The preset is already stored at this point, so without a browser of its own the general
    // reload is enough and there is nothing to scroll.
    if (!browser) {
        reloadPanelBrowsers();
        return;
    }
    browser->reloadData();
    browser->viewport()->update();
    if (browser->verticalScrollBar()->maximum() > 0) {
        const QRect frame = browser->itemFrameAtIndex(int(list.size()) - 1);
        if (!browser->visibleRect().contains(frame))
            browser->scrollPoint(QPoint(frame.x(), frame.y() - 10));
    }
}
