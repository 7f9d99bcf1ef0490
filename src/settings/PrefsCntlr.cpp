/*
 * Builds the preferences window, a toolbar over three stacked pages, and runs it from one shared
 * controller. Controls are tied together by number: the page builders tag them, awakeFromNib sets
 * their texts by tag, and later methods find them by the same tag. Heights are measured from those
 * controls, so the window can be resized to fit the page the toolbar picks. Opening copies the
 * preferences model into the check boxes, a click writes back to the model, and
 * terminatePrefsCntlr saves it. Backup, restore and initialize start from the same click handler.
 */
#include "PrefsCntlr.h"

#include <Bundle.h>
#include <Perform.h>
#include <QV_Func.h>
#include <QV_Message.h>
#include <QvButton.h>
#include <QvColoredPushButtonCell.h>
#include <QvUI.h>
#include <QvWindow.h>
#include <VynUtilsMethod.h>

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>


// These names become object names of the toolbar actions and pages, and sToolbarItemTable repeats
// them as literals. The two must stay equal: awakeFromNib and changeToolbarItem use the result of
// toolbarItem() without a null test.
const QString PrefsCntlr::ToolItem_General_ID = QStringLiteral("ToolItem_General_ID");
const QString PrefsCntlr::ToolItem_Plugin_ID = QStringLiteral("ToolItem_Plugin_ID");
const QString PrefsCntlr::ToolItem_Maintenance_ID = QStringLiteral("ToolItem_Maintenance_ID");
const QString PrefsCntlr::Tab_General_ID = QStringLiteral("Tab_General_ID");
const QString PrefsCntlr::Tab_Plugin_ID = QStringLiteral("Tab_Plugin_ID");
const QString PrefsCntlr::Tab_Maintenance_ID = QStringLiteral("Tab_Maintenance_ID");

namespace {

PrefsCntlr* sharedPrefs = nullptr;

struct ToolbarItem {
    const char* identifier;
    const char* labelKey;
    const char* imageName;
    const char* tabIdentifier;
};

const ToolbarItem sToolbarItemTable[] = {
    {"ToolItem_General_ID", "Prefs_General", "32pix_general", "Tab_General_ID"},
    {"ToolItem_Plugin_ID", "Prefs_Plugin", "general_32", "Tab_Plugin_ID"},
    {"ToolItem_Maintenance_ID", "Prefs_Maintenance", "maintenance", "Tab_Maintenance_ID"},
};

QString localized(const char* key)
{
    return VynLocalizedString(QString::fromLatin1(key));
}

QString withAppName(const char* key)
{
    return localized(key).replace(QLatin1String("%1"), VynUtilsMethod::appName());
}

// Plain labels: the skin's static text lays itself out beside a related control.
QLabel* addLabel(QWidget* page, int tag, const QRect& frame, bool isBold = false)
{
    auto* label = new QLabel(page);
    label->setGeometry(frame);
    label->setWordWrap(true);
    if (isBold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    VynUtilsMethod::setViewTag(label, tag);
    return label;
}

QCheckBox* addCheckBox(QWidget* page, int tag, const QRect& frame)
{
    auto* box = new QCheckBox(page);
    box->setGeometry(frame);
    VynUtilsMethod::setViewTag(box, tag);
    return box;
}

QvButton* addButton(QWidget* page, int tag, const QRect& frame)
{
    auto* button = new QvButton(page);
    button->setCell(std::make_unique<QvColoredPushButtonCell>());
    button->setGeometry(frame);
    button->setFocusPolicy(Qt::StrongFocus);
    VynUtilsMethod::setViewTag(button, tag);
    return button;
}

// The frame a control takes on its page; a table stands for its scroll view, which is
// itself here.
QRect frameOfControl(QWidget* page, int tag)
{
    QWidget* control = VynUtilsMethod::itemInViewFromTag(page, tag);
    return control ? control->geometry() : QRect();
}

// Gives the smallest rectangle around the tagged controls, null if none is found. For the general
// page, tags 100 to 108 run from y 20 to the buttons' end at 240 + 28 = 268, so the height is 248.
QRect unionOfControls(QWidget* page, int firstTag, int lastTag)
{
    QRect rect;
    for (int tag = firstTag; tag <= lastTag; ++tag) {
        const QRect frame = frameOfControl(page, tag);
        if (!frame.isNull())
            rect = rect.isNull() ? frame : rect.united(frame);
    }
    return rect;
}

}  // namespace

PrefsCntlr* PrefsCntlr::sharedPrefsCntlr()
{
    if (!sharedPrefs)
        new PrefsCntlr();
    return sharedPrefs;
}

PrefsCntlr::PrefsCntlr()
{
    // sharedPrefs is still null during this call, so nothing in it may ask for sharedPrefsCntlr(),
    // which would start another controller.
    buildWindow();
    sharedPrefs = this;
    mPrefsModel = PrefsModel::initWithPrefsModelDict(nullptr);
}

PrefsCntlr::~PrefsCntlr()
{
    if (sharedPrefs == this)
        sharedPrefs = nullptr;
    mPrefsModel.reset();
    delete mPrefsPanel.data();
}

// Ends the shared controller: the preferences are saved before the object deletes itself, and no
// pointer to it may be used afterwards.
void PrefsCntlr::terminatePrefsCntlr()
{
    if (mPrefsModel)
        mPrefsModel->savePrefsModel(nullptr);
    delete this;
}

void PrefsCntlr::buildWindow()
{
    auto* window = new QvWindow(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("PrefsPanel"));
    // Closing hides the window instead of destroying it, so runModalPrefs can show the same one
    // again.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QToolBar(window);
    toolbar->setObjectName(QStringLiteral("Toolbar_Prefs_ID"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(32, 32));
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    auto* group = new QActionGroup(toolbar);
    // One button stays checked at a time; runModalPrefs reads the checked one to learn the current
    // page.
    group->setExclusive(true);
    for (const ToolbarItem& row : sToolbarItemTable) {
        const QImage image = QvUI::namedImage(QString::fromLatin1(row.imageName));
        QAction* item = toolbar->addAction(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)),
                                           localized(row.labelKey));
        item->setObjectName(QString::fromLatin1(row.identifier));
        item->setCheckable(true);
        group->addAction(item);
        // triggered comes from the user's click, not from setChecked, so changeToolbarItem can
        // check the button without calling itself again.
        connect(item, &QAction::triggered, this, [this, item] { changeToolbarItem(item); });
    }
    layout->addWidget(toolbar);

    auto* tabs = new QStackedWidget(window);
    // The order of adding fixes the page indexes 0, 1 and 2 that the tab view getters and
    // changeToolbarItem count on.
    tabs->addWidget(buildGeneralPage());
    tabs->addWidget(buildPluginPage());
    tabs->addWidget(buildMaintenancePage());
    layout->addWidget(tabs, 1);

    mPrefsPanel = window;
    mPrefsTabView = tabs;
    mToolbar = toolbar;
    mToolbarGroup = group;
    awakeFromNib();
}

QWidget* PrefsCntlr::buildGeneralPage()
{
    auto* page = new QWidget();
    page->setObjectName(Tab_General_ID);
    addLabel(page, 100, QRect(20, 20, 600, 20), true);
    addCheckBox(page, 101, QRect(40, 46, 580, 22));
    addLabel(page, 102, QRect(62, 70, 558, 34));
    addLabel(page, 103, QRect(20, 116, 600, 20), true);
    addCheckBox(page, 104, QRect(40, 142, 580, 22));
    addCheckBox(page, 105, QRect(40, 168, 580, 22));
    addLabel(page, 106, QRect(20, 212, 600, 20), true);
    addButton(page, 107, QRect(40, 240, 180, 28));
    addButton(page, 108, QRect(232, 240, 180, 28));
    // Labels are left out, and the cast is used untested, so a tag listed here has to be a button.
    // clicked is used because setChecked does not emit it: initPrefsPanel can fill the boxes
    // without writing to the model.
    for (int tag : {101, 104, 105, 107, 108}) {
        auto* control = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(page, tag));
        connect(control, &QAbstractButton::clicked, this, [this, control] { changePrefsSettings(control); });
    }
    return page;
}

QWidget* PrefsCntlr::buildPluginPage()
{
    auto* page = new QWidget();
    page->setObjectName(Tab_Plugin_ID);
    auto* table = new QTableWidget(0, 4, page);
    table->setGeometry(20, 20, 600, 220);
    VynUtilsMethod::setViewTag(table, 200);
    auto* setting = addButton(page, 201, QRect(20, 252, 180, 28));
    auto* valid = addButton(page, 202, QRect(440, 252, 180, 28));
    connect(setting, &QAbstractButton::clicked, this, [this, setting] { showCommonSettingOfPlugin(setting); });
    connect(valid, &QAbstractButton::clicked, this, [this, valid] { changeValidPlugin(valid); });
    return page;
}

QWidget* PrefsCntlr::buildMaintenancePage()
{
    auto* page = new QWidget();
    page->setObjectName(Tab_Maintenance_ID);
    // A device section sits above the initialize section; no device here needs it, so it
    // stays hidden and the section below moves up into its place.
    auto* device = new QWidget(page);
    device->setGeometry(0, 0, kPageWidth, 90);
    auto* init = new QWidget(page);
    init->setGeometry(0, 0, kPageWidth, 400);
    auto* box = new QFrame(init);
    box->setFrameShape(QFrame::HLine);
    box->setGeometry(20, 100, 600, 2);
    addLabel(init, 300, QRect(20, 110, 600, 36), true);
    auto* button = addButton(init, 301, QRect(40, 152, 180, 28));
    addLabel(init, 302, QRect(40, 188, 580, 20));
    connect(button, &QAbstractButton::clicked, this, [this, button] { changePrefsSettings(button); });
    mMaintenanceInitView = init;
    mMaintenanceDeviceView = device;
    return page;
}

void PrefsCntlr::awakeFromNib()
{
    mPrefsPanel->setWindowTitle(localized("Prefs_WindowTitle"));
    QWidget* general = tabBasicView();
    const auto setText = [](QWidget* page, int tag, const QString& text) {
        QWidget* control = VynUtilsMethod::itemInViewFromTag(page, tag);
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setText(text);
    };
    setText(general, 100, localized("Prefs_StartingWayExpStr"));
    setText(general, 101, withAppName("Prefs_VynStationedChkBx"));
    setText(general, 102, localized("Prefs_StationedExpStr"));
    setText(general, 103, localized("Prefs_DisplayExpStr"));
    setText(general, 104, withAppName("Prefs_ShowPlugInScanChkBx"));
    setText(general, 105, localized("Prefs_HideAppStartChkBx"));
    setText(general, 106, localized("Prefs_BackupExpStr"));
    setText(general, 107, localized("Prefs_SaveBackupBtn"));
    setText(general, 108, localized("Prefs_LoadBackupBtn"));
    setText(tabPluginView(), 201, localized("Prefs_PluginSettingBtn"));
    setText(tabPluginView(), 202, localized("Prefs_PluginValidBtn"));
    QWidget* maintenance = tabMaintenanceView();
    setText(maintenance, 300, localized("Prefs_InitializeExpStr"));
    setText(maintenance, 301, localized("Prefs_InitializeBtn"));
    setText(maintenance, 302, localized("Prefs_InitializeSubExpStr"));

    // Moves the section up by the device view's height, 90: the bold label goes from y 110 to 20,
    // the button from 152 to 62, the lower label from 188 to 98. The move is relative, so it must
    // run once, and before setUpPrefsWindowSize measures the page.
    const int gap = mMaintenanceDeviceView->height();
    QList<QWidget*> moved;
    for (int tag : {300, 301, 302})
        if (QWidget* control = VynUtilsMethod::itemInViewFromTag(maintenance, tag))
            moved << control;
    // QLabel is a QFrame too, so this finds the line just because buildMaintenancePage creates it
    // before the labels. Were it made later, a label would be found instead and moved twice.
    if (QFrame* box = mMaintenanceInitView->findChild<QFrame*>())
        moved << box;
    for (QWidget* control : moved)
        control->move(control->x(), control->y() - gap);
    mMaintenanceDeviceView->hide();

    mPrefsTabView->setCurrentIndex(0);
    toolbarItem(ToolItem_General_ID)->setChecked(true);
    setUpPrefsWindowSize();
    initPrefPluginTableView();
}

QvWindow* PrefsCntlr::prefsPanel() const
{
    return mPrefsPanel;
}

QWidget* PrefsCntlr::tabBasicView() const
{
    return mPrefsTabView ? mPrefsTabView->widget(0) : nullptr;
}

QWidget* PrefsCntlr::tabPluginView() const
{
    return mPrefsTabView ? mPrefsTabView->widget(1) : nullptr;
}

QWidget* PrefsCntlr::tabMaintenanceView() const
{
    return mPrefsTabView ? mPrefsTabView->widget(2) : nullptr;
}

QAction* PrefsCntlr::toolbarItem(const QString& identifier) const
{
    if (!mToolbar)
        return nullptr;
    for (QAction* item : mToolbar->actions())
        if (item->objectName() == identifier)
            return item;
    return nullptr;
}

QString PrefsCntlr::selectedTabIdentifier() const
{
    return mPrefsTabView && mPrefsTabView->currentWidget() ? mPrefsTabView->currentWidget()->objectName() : QString();
}

// Measures the three pages, then sizes the window for the general page. When awakeFromNib calls it
// the window is still hidden, so the decoration counts as 0 and runModalPrefs corrects it after
// the first show.
void PrefsCntlr::setUpPrefsWindowSize()
{
    // Above the pages: the window manager's title bar (known once the window is mapped)
    // and the toolbar.
    const int decoration = mPrefsPanel->isVisible()
                               ? mPrefsPanel->frameGeometry().height() - mPrefsPanel->geometry().height()
                               : 0;
    mTitleRect = QRect(mPrefsPanel->geometry().topLeft(),
                       QSize(kPageWidth, decoration + mToolbar->sizeHint().height()));
    const auto pageRect = [](QRect rect) {
        // The controls start at y 20 but the rectangle's height alone is used, so kPageMargin has
        // to cover that top gap as well as the space below: the general page ends at 268 but
        // measures 248.
        rect.setHeight(rect.height() + kPageMargin);
        return rect;
    };
    mBasicViewRect = pageRect(unionOfControls(tabBasicView(), 100, 108));
    // Button 202 is not counted: it has the same top and height as 201, so it would not change the
    // height.
    mPluginViewRect = pageRect(unionOfControls(tabPluginView(), 200, 201));
    mMaintenanceRect = pageRect(unionOfControls(tabMaintenanceView(), 300, 302));
    setWindowHeight(mTitleRect.height() + mBasicViewRect.height(), false);
}

// height counts title bar and toolbar, while setFixedSize takes the inside of the frame, so the
// title bar's part comes off. With a title bar of 30, a toolbar of 60 and a page of 300, height is
// 390 and the fixed size 360.
void PrefsCntlr::setWindowHeight(int height, bool keepTop)
{
    const int decoration = mTitleRect.height() - mToolbar->sizeHint().height();
    // Read before the resize, which might shift the frame; move() places the frame, so the title
    // bar stays where it was.
    const int top = mPrefsPanel->frameGeometry().top();
    mPrefsPanel->setFixedSize(kPageWidth, height - decoration);
    if (keepTop && mPrefsPanel->isVisible())
        mPrefsPanel->move(mPrefsPanel->x(), top);
}

void PrefsCntlr::changeToolbarItem(QAction* item)
{
    const QString identifier = item ? item->objectName() : QString();
    // With a null or unknown item the index stays -1: no page is switched and the window takes the
    // general page's height.
    int index = -1;
    int height = mTitleRect.height() + mBasicViewRect.height();
    int focusTag = 0;
    if (identifier == ToolItem_General_ID) {
        index = 0;
        focusTag = 101;
    } else if (identifier == ToolItem_Plugin_ID) {
        index = 1;
        height = mTitleRect.height() + mPluginViewRect.height();
        focusTag = 200;
    } else if (identifier == ToolItem_Maintenance_ID) {
        index = 2;
        height = mTitleRect.height() + mMaintenanceRect.height();
        focusTag = 301;
    }
    if (index >= 0)
        toolbarItem(identifier)->setChecked(true);
    QWidget* page = index >= 0 ? mPrefsTabView->widget(index) : nullptr;
    // The page is hidden while the window changes height, so it does not show cut off.
    if (page)
        page->hide();
    if (index >= 0)
        mPrefsTabView->setCurrentIndex(index);
    setWindowHeight(height, true);
    if (page) {
        page->show();
        if (QWidget* control = VynUtilsMethod::itemInViewFromTag(page, focusTag))
            control->setFocus(Qt::OtherFocusReason);
    }
}

// Copies the model's state into the boxes, unchecked if there is no model. Runs at each opening
// and after a restore, which replaces the model.
void PrefsCntlr::initPrefsPanel()
{
    QWidget* general = tabBasicView();
    const auto setState = [general](int tag, bool on) {
        if (auto* box = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(general, tag)))
            box->setChecked(on);
    };
    const PrefsModelPtr model = mPrefsModel;
    setState(101, model && model->isVYNResiding());
    setState(104, model && model->isShowPlugInScan());
    setState(105, model && model->isHideAppStartFromButton());
    tableViewSelectionDidChange(nullptr);
}

// Shows the window and returns at once, with no event loop of its own. A window already open is
// refreshed and brought to the front, keeping its place and table selection.
void PrefsCntlr::runModalPrefs(QObject* sender)
{
    Q_UNUSED(sender);
    initPrefsPanel();
    if (!mDelegate)
        return;
    if (!mPrefsPanel->isVisible()) {
        setupPrefPluginTableView();
        mPrefsPanel->show();
        // The title bar's height is known only now.
        const int decoration = mPrefsPanel->frameGeometry().height() - mPrefsPanel->geometry().height();
        // On the first show the stored title bar height is 0. If the real one is 28 and the
        // toolbar 60, mTitleRect becomes 88 high and the current page is laid out again; the inner
        // size stays the same, since setWindowHeight takes the 28 off.
        if (decoration != mTitleRect.height() - mToolbar->sizeHint().height()) {
            mTitleRect.setHeight(decoration + mToolbar->sizeHint().height());
            changeToolbarItem(mToolbarGroup->checkedAction());
        }
        if (QWidget* parent = mDelegate->mainWindowOfPrefs())
            QV_Func::windowPositionAdjustment(mPrefsPanel, parent, QV_Func::AlignCenter);
    }
    mPrefsPanel->raise();
    mPrefsPanel->activateWindow();
}

void PrefsCntlr::closePrefsPanel()
{
    if (mPrefsPanel && mPrefsPanel->isVisible())
        mPrefsPanel->hide();
}

void PrefsCntlr::changePrefsSettings(QObject* sender)
{
    const int tag = VynUtilsMethod::viewTag(sender);
    const auto isOn = [this](int t) {
        auto* box = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(tabBasicView(), t));
        return box && box->isChecked();
    };
    const PrefsModelPtr model = mPrefsModel;
    switch (tag) {
    // The box has already toggled when clicked arrives, so its state is the new value. No save
    // follows here; terminatePrefsCntlr does that.
    case 101:
        if (model)
            model->setIsVYNResiding(isOn(101));
        break;
    case 104:
        if (model)
            model->setIsShowPlugInScan(isOn(104));
        break;
    case 105:
        if (model)
            model->setIsHideAppStartFromButton(isOn(105));
        break;
    case 107: runModalSavePanel(sender); break;
    case 108: runModalLoadPanel(sender); break;
    case 301: {
        if (showPanel(QStringLiteral("Confirm"), QStringLiteral("Cnfm_InitAppYesOrNo"), QString(), QStringLiteral("OK"),
                      QStringLiteral("Cancel"), 1)
            != QV_Message::kButton1)
            return;
        showPanel(QStringLiteral("Confirm"), QString(), withAppName("Cnfm_RelaunchApp"), QStringLiteral("OK"), QString(),
                  1);
        if (mDelegate) {
            // Set before terminateByPrefs, so the delegate can tell this quit from an ordinary one
            // while it terminates. No member is used after that call, in case terminating deletes
            // this controller.
            mDelegate->setIsTerminateByInitInPrefs(true);
            mDelegate->terminateByPrefs(this);
        }
        break;
    }
    default: break;
    }
}

// Returns the button the user chose, which callers compare with kButton1. The text comes either as
// a key in msg or ready-made in localizedMsg.
int PrefsCntlr::showPanel(const QString& title, const QString& msg, const QString& localizedMsg, const QString& btn1,
                          const QString& btn2, int style)
{
    return QV_Message::showPanel(title, msg, localizedMsg, btn1, btn2, QString(), style, 0, false, mPrefsPanel);
}

// Queues a message with a lone OK button and returns, so the caller finishes first; there is no
// answer to hand back.
void PrefsCntlr::showPanelLater(const QString& title, const QString& msg, const QString& localizedMsg, int style)
{
    const QVariantList request = QV_Message::paramShowPanel(title, msg, localizedMsg, QStringLiteral("OK"), QString(),
                                                            QString(), style, 0, false);
    // The window may be deleted before the queued call runs; the guarded pointer then reads null
    // instead of dangling.
    const QPointer<QWidget> window(mPrefsPanel.data());
    perform::after(this, QStringLiteral("performShowPanel"), 0,
                   [request, window] { QV_Message::performShowPanel(request, window); });
}
