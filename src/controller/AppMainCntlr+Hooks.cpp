// The preferences' hand-over, and steps of parts not built yet (the browsers' menus and
// the window layout), each doing what the application does without that part.
#include "AppMainCntlr.h"

#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "PanelIBView.h"
#include "PrefsCntlr.h"
#include "PrefsModel.h"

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

// ---- Observers -----------------------------------------------------------------------------

void AppMainCntlr::mouseMovedInFlatWindowContentViewDidChange(const Notification&)
{
    // The complete window watches the movements over itself.
}
