// Steps that belong to modules not built yet, each doing what the application does
// without that module. A module's own unit of this class replaces its group here.
#include "AppMainCntlr.h"

#include "NotificationCenter.h"
#include "PrefsModel.h"
#include "QV_Message.h"

// ---- Plug-in host (output module): no plug-ins are loaded -------------------------------

void AppMainCntlr::setupPluginInfoList() {}

void AppMainCntlr::checkPluginAndSetup() {}

bool AppMainCntlr::isLoadedPlugin(const QString& pluginID) const
{
    Q_UNUSED(pluginID);
    return false;
}

int AppMainCntlr::createIDWithPlugin(const QString& pluginID, QString* newID)
{
    Q_UNUSED(pluginID);
    Q_UNUSED(newID);
    return -1;
}

int AppMainCntlr::copyIDWithPlugin(const QString& pluginID, const QString& fromID, QString* newID)
{
    Q_UNUSED(pluginID);
    Q_UNUSED(fromID);
    Q_UNUSED(newID);
    return -1;
}

int AppMainCntlr::deleteIDWithPlugin(const QString& pluginID, const QString& settingsID)
{
    Q_UNUSED(pluginID);
    Q_UNUSED(settingsID);
    return -1;
}

QString AppMainCntlr::valueForPluginIDWithType(const QString& pluginID, int type)
{
    Q_UNUSED(pluginID);
    Q_UNUSED(type);
    return QString();
}

void AppMainCntlr::connectOrDisconnectForAllPlugin(bool isConnect)
{
    Q_UNUSED(isConnect);
}

void AppMainCntlr::checkAllOutputModelByPlugin() {}

void AppMainCntlr::switchIsValidInPluginInfoList(const QString& pluginID, bool isValid)
{
    Q_UNUSED(pluginID);
    Q_UNUSED(isValid);
}

// ---- Output writing (output module) ------------------------------------------------------

void AppMainCntlr::initWriteFilePathArray(bool isAllOutputModel)
{
    Q_UNUSED(isAllOutputModel);
}

void AppMainCntlr::releaseWriteFilePathArray(bool isDeleteFiles, bool isAllOutputModel)
{
    Q_UNUSED(isDeleteFiles);
    Q_UNUSED(isAllOutputModel);
}

QString AppMainCntlr::remakeTmpDirForSendPlugin()
{
    return QString();
}

void AppMainCntlr::readImgFileForJobScn(int index, const ImageInfoModelPtr& imgInfo)
{
    Q_UNUSED(imgInfo);
    // No writer: the page gives up its turn so that later pages are not held.
    mReadWriteFileLock.skip(index);
}

void AppMainCntlr::readImgFiles() {}

void AppMainCntlr::maybeSendFileToPlugin() {}

void AppMainCntlr::revertEditingImage() {}

void AppMainCntlr::cancelEditingImage() {}

// ---- Device controller (scanner module) ------------------------------------------------

void AppMainCntlr::takeDeviceCntlr() {}

void AppMainCntlr::resetTmpFileIndex() {}

void AppMainCntlr::setShadingData(const QByteArray& data)
{
    Q_UNUSED(data);
}

// ---- Scan workflow -------------------------------------------------------------------------

void AppMainCntlr::finishScan(QObject* sender)
{
    Q_UNUSED(sender);
}

void AppMainCntlr::cancelToMain(QObject* sender)
{
    Q_UNUSED(sender);
}

// ---- Settings dialogs (settings module) --------------------------------------------------

void AppMainCntlr::takeSettingCntlrs()
{
    mPrefsModel = PrefsModel::initWithPrefsModelDict(nullptr);
}

void AppMainCntlr::terminateSettingCntlrs()
{
    if (mPrefsModel)
        mPrefsModel->savePrefsModel(nullptr);
    mPrefsModel.reset();
}

PrefsModelPtr AppMainCntlr::prefsModel() const
{
    return mPrefsModel;
}

bool AppMainCntlr::isVisibleSettingDialog() const
{
    return false;
}

QWidget* AppMainCntlr::prefsPanel() const
{
    return nullptr;
}

void AppMainCntlr::closePrefsPanel() {}

// ---- Agent link ----------------------------------------------------------------------------

void AppMainCntlr::setAppleEvent() {}

void AppMainCntlr::scanFromTolvaDeviceBtn(int connectStatus, quint32 btnStatus, bool isLaunchApp)
{
    Q_UNUSED(btnStatus);
    Q_UNUSED(isLaunchApp);
    mConnectStatus = connectStatus;
}

// ---- Views ---------------------------------------------------------------------------------

void AppMainCntlr::updateUIByAppState()
{
    // The visible half of the update is the views'; the output-error reset is state.
    resetByOutputError();
}

void AppMainCntlr::displayAnimationImageViewIfNeeded() {}

void AppMainCntlr::endProcWindow() {}

void AppMainCntlr::startCompleteWindowByPerform() {}

void AppMainCntlr::createIBViewMenu() {}

void AppMainCntlr::createPreviewIBViewMenu() {}

void AppMainCntlr::initAboutWindow() {}

void AppMainCntlr::setUpMainWindowAtLoad() {}

void AppMainCntlr::setUpBrowsersAtLaunch() {}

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

void AppMainCntlr::displayOfPreview(int index, const ImageInfoModelPtr& imgInfo)
{
    Q_UNUSED(index);
    Q_UNUSED(imgInfo);
}

void AppMainCntlr::renewTempArrayOfPre()
{
    const int count = countOfImgInfoDict();
    while (mPreImageModel_List.size() > count)
        mPreImageModel_List.removeLast();
}

void AppMainCntlr::clearPreviewAndThumbnails() {}

void AppMainCntlr::setCellSizeOfPreImageIBView() {}

void AppMainCntlr::reloadPanelBrowsers() {}

void AppMainCntlr::showVynNavigation() {}

void AppMainCntlr::hideVynNavigation() {}

void AppMainCntlr::clearIconCache() {}

void AppMainCntlr::setStateInfoStrForProcWinForPfm(const QVariantList& texts)
{
    Q_UNUSED(texts);
}

// ---- Observers -----------------------------------------------------------------------------

void AppMainCntlr::driver_MSG_CLOSEDSOK_Notification(const Notification&) {}

void AppMainCntlr::driver_TerminateUI_Notification(const Notification&) {}

void AppMainCntlr::panelIBViewClickCellNotification(const Notification&) {}

void AppMainCntlr::mouseMovedInFlatWindowContentViewDidChange(const Notification&) {}

void AppMainCntlr::scrollWheelDidChange(const Notification&) {}

void AppMainCntlr::degreeForRotateDidChange(const Notification&) {}

void AppMainCntlr::ratioOfCropDidChange(const Notification&) {}

void AppMainCntlr::showZKWindow(const Notification&) {}

void AppMainCntlr::hideZKWindow(const Notification&) {}

void AppMainCntlr::qvAlertRunModalNotification(const Notification& note)
{
    // An alert always ends auto-quit; dimming and the progress window are the views'.
    if (note.userInfo.value(QString::fromLatin1(kIsStartRunmodalKey)).toBool())
        setIsAutoCloseApp(false);
}
