// The preferences' hand-over, and steps of parts not built yet (the browsers' menus,
// navigation, the About window and the window layout), each doing what the application
// does without that part.
#include "AppMainCntlr.h"

#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "PanelIBView.h"
#include "PrefsCntlr.h"
#include "PrefsModel.h"
#include "QV_Message.h"

// ---- Settings dialogs ------------------------------------------------------------------------

void AppMainCntlr::takeSettingCntlrs()
{
    mPrefsCntlr = PrefsCntlr::sharedPrefsCntlr();
    mPrefsCntlr->setDelegate(this);
}

void AppMainCntlr::terminateSettingCntlrs()
{
    if (!mPrefsCntlr)
        return;
    mPrefsCntlr->setDelegate(nullptr);
    mPrefsCntlr->terminatePrefsCntlr();
    mPrefsCntlr = nullptr;
}

PrefsModelPtr AppMainCntlr::prefsModel() const
{
    return mPrefsCntlr ? mPrefsCntlr->prefsModel() : nullptr;
}

bool AppMainCntlr::isVisibleSettingDialog() const
{
    return false;
}

QWidget* AppMainCntlr::prefsPanel() const
{
    return mPrefsCntlr ? mPrefsCntlr->prefsPanel() : nullptr;
}

void AppMainCntlr::closePrefsPanel()
{
    if (mPrefsCntlr)
        mPrefsCntlr->closePrefsPanel();
}

QWidget* AppMainCntlr::mainWindowOfPrefs() const
{
    return mainWindow();
}

void AppMainCntlr::showVynPrefs(QObject* sender)
{
    setIsAutoCloseApp(false);
    // A preset's title being edited is ended first, as any click elsewhere ends it.
    PanelIBView::hideFieldEditor();
    if (mPrefsCntlr)
        mPrefsCntlr->runModalPrefs(sender);
}

// ---- Views not built yet -----------------------------------------------------------------------

void AppMainCntlr::displayAnimationImageViewIfNeeded() {}

void AppMainCntlr::initAboutWindow() {}

void AppMainCntlr::applySplitSubViewSizes(double step1Height, double thumbnailWidth)
{
    mStep1SplitSubView_H = step1Height;
    mThumbnailSplitSubView_W = thumbnailWidth;
}

double AppMainCntlr::step1SplitSubViewHeight() const
{
    return mStep1SplitSubView_H;
}

double AppMainCntlr::thumbnailSplitSubViewWidth() const
{
    return mThumbnailSplitSubView_W;
}

void AppMainCntlr::setCellSizeOfPreImageIBView() {}

bool AppMainCntlr::showVynNavigation()
{
    return false;  // no navigation window yet
}

void AppMainCntlr::hideVynNavigation() {}

void AppMainCntlr::clearIconCache() {}

// The About window, the help page and the licence folder are the About unit's; until it
// is merged the old About stands in and the other two do nothing.
void AppMainCntlr::showAboutWindow(QObject* sender) { showVynAbout(sender); }

void AppMainCntlr::openHelp(QObject*) {}

void AppMainCntlr::openLicenseFolder(QObject*) {}

// The header views' transitions, the page display and the scan screen's relayout are the
// views' units; until they are merged these stand in.
void AppMainCntlr::updateMainTopDisplay(QObject*, bool) {}

void AppMainCntlr::updatePageDisplay()
{
    if (mViews)
        mViews->updatePageDisplay(mPreDisplayIndex, int(mPreImageModel_List.size()));
}

void AppMainCntlr::viewFrameDidChange(QWidget*) {}

// ---- Observers -----------------------------------------------------------------------------

void AppMainCntlr::mouseMovedInFlatWindowContentViewDidChange(const Notification&)
{
    // The complete window watches the movements over itself.
}

void AppMainCntlr::qvAlertRunModalNotification(const Notification& note)
{
    // An alert always ends auto-quit; dimming and the progress window are the views'.
    if (note.userInfo.value(QString::fromLatin1(kIsStartRunmodalKey)).toBool())
        setIsAutoCloseApp(false);
}
