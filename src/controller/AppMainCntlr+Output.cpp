// The controller's side of the output module: the plug-in host, the page writers and the
// output thread, the temporary files of each output and their delivery, and what the
// output side asks of the controller.
#include "AppMainCntlr.h"

#include "ErrorDetail.h"
#include "FileFormatPopUpButton.h"
#include "OutputTypePopUpButton.h"
#include "Perform.h"
#include "PlistValue.h"
#include "ProcessWindow.h"
#include "QV_Func.h"
#include "QV_Message.h"
#include "QvMenuButton.h"
#include "VynOutputCntlr.h"
#include "VynPluginHost.h"
#include "VynUtilsMethod.h"

#include <QDir>
#include <QMenu>

// ---- Plug-in host --------------------------------------------------------------------------

namespace {

constexpr int kOutputTypePopUpTag = 2202;
constexpr int kFileFormatPopUpTag = 2210;
constexpr int kNewOutputButtonTag = 1022;
constexpr int kNewJobButtonTag = 1040;

// A menu item shows title, whether or not its text escapes "&" against mnemonics.
bool isItemTitled(const QAction* item, const QString& title)
{
    if (!item || item->isSeparator() || title.isEmpty())
        return false;
    QString escaped = title;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return item->text() == title || item->text() == escaped;
}

}  // namespace

void AppMainCntlr::installPluginViewHooks()
{
    VynPluginHost::ViewHooks hooks;
    // The setting popover is built on first use; before the main window exists there is
    // nothing to fill, and the popover fills its menus from the host when it opens.
    hooks.remakeOutputTypeMenu = [this](const QStringList& pluginIDs) {
        if (!_MainWindow)
            return;
        if (auto* type = qobject_cast<OutputTypePopUpButton*>(settingControl(kOutputTypePopUpTag)))
            type->remakeMenuList(pluginIDs);
    };
    hooks.addFileFormatMenu = [this](const QList<qint32>& fileFormatTypes, const QString& pluginID) {
        if (!_MainWindow)
            return;
        if (auto* format = qobject_cast<FileFormatPopUpButton*>(settingControl(kFileFormatPopUpTag)))
            format->addOtherMenu(fileFormatTypes, pluginID);
    };
    hooks.setPluginMenuItemsEnabled = [this](const VynPluginHost::PluginMenuItems& items, bool isValid) {
        if (!_MainWindow)
            return;
        if (auto* type = qobject_cast<OutputTypePopUpButton*>(settingControl(kOutputTypePopUpTag));
            type && items.index >= 0)
            type->setEnabledItemWithTag(isValid, items.index);
        const auto buttonMenu = [this](int tag) -> QMenu* {
            auto* button = qobject_cast<QvMenuButton*>(VynUtilsMethod::itemInViewFromTag(_Top_ContentView, tag));
            return button ? button->btnMenu() : nullptr;
        };
        if (QMenu* outputs = buttonMenu(kNewOutputButtonTag))
            for (QAction* item : outputs->actions())
                if (isItemTitled(item, items.title))
                    item->setEnabled(isValid);
        if (QMenu* jobs = buttonMenu(kNewJobButtonTag))
            for (QAction* item : jobs->actions())
                for (const QString& title : items.jobTitles)
                    if (isItemTitled(item, title))
                        item->setEnabled(isValid);
    };
    hooks.reloadPresetPanels = [this] { reloadPanelBrowsers(); };
    mPluginHost->setViewHooks(hooks);
}

bool AppMainCntlr::isPluginSwitchedOff(const QString& pluginID) const
{
    const std::optional<QVariantMap> info = mPluginHost->pluginSubInfoWithPluginID(pluginID);
    return info && plist::toBool(info->value(AppModel::Plugin_IsValid_Key)) == std::optional<bool>(false);
}

void AppMainCntlr::setupPluginInfoList()
{
    mPluginHost->setAppModel(appModel());
    mPluginHost->setupPluginInfoList();
}

void AppMainCntlr::checkPluginAndSetup()
{
    mPluginHost->setAppModel(appModel());
    mPluginHost->checkPluginAndSetup();
}

bool AppMainCntlr::isLoadedPlugin(const QString& pluginID) const
{
    return !pluginID.isEmpty() && pluginObjectByID(pluginID) != nullptr;
}

VynPluginPtr AppMainCntlr::pluginObjectByID(const QString& pluginID) const
{
    return mPluginHost->pluginObjectByID(pluginID);
}

int AppMainCntlr::createIDWithPlugin(const QString& pluginID, QString* newID)
{
    const VynPluginPtr plugin = pluginObjectByID(pluginID);
    if (!plugin || !newID)
        return -1;
    return plugin->createID(newID);
}

int AppMainCntlr::copyIDWithPlugin(const QString& pluginID, const QString& fromID, QString* newID)
{
    const VynPluginPtr plugin = pluginObjectByID(pluginID);
    if (!plugin || !newID)
        return -1;
    return plugin->copyID(fromID, newID);
}

int AppMainCntlr::deleteIDWithPlugin(const QString& pluginID, const QString& settingsID)
{
    const VynPluginPtr plugin = pluginObjectByID(pluginID);
    if (!plugin)
        return -1;
    return plugin->deleteID(settingsID);
}

QString AppMainCntlr::valueForPluginIDWithType(const QString& pluginID, int type)
{
    const QVariant v = mPluginHost->valueForPluginIDWithType(pluginID, type);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

int AppMainCntlr::indexOfPluginInfoListByPluginID(const QString& pluginID) const
{
    return mPluginHost->indexOfPluginInfoListByPluginID(pluginID);
}

std::optional<bool> AppMainCntlr::pluginFlagForPluginIDWithType(const QString& pluginID, int type) const
{
    const QVariant v = mPluginHost->valueForPluginIDWithType(pluginID, type);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

void AppMainCntlr::connectOrDisconnectForAllPlugin(bool isConnect)
{
    mPluginHost->connectOrDisconnectForAllPlugin(isConnect);
}

void AppMainCntlr::checkAllOutputModelByPlugin()
{
    mPluginHost->setAppModel(appModel());
    mPluginHost->checkAllOutputModelByPlugin();
}

void AppMainCntlr::switchIsValidInPluginInfoList(const QString& pluginID, bool isValid)
{
    mPluginHost->switchIsValidInPluginInfoList(pluginID, isValid);
}

// ---- Writing and delivery ------------------------------------------------------------------

void AppMainCntlr::initWriteFilePathArray(bool isAllOutputModel)
{
    mOutputCntlr->initWriteFilePathArray(isAllOutputModel);
}

void AppMainCntlr::releaseWriteFilePathArray(bool isDeleteFiles, bool isAllOutputModel)
{
    mOutputCntlr->releaseWriteFilePathArray(isDeleteFiles, isAllOutputModel);
}

QString AppMainCntlr::remakeTmpDirForSendPlugin()
{
    return mOutputCntlr->remakeTmpDirForSendPlugin();
}

void AppMainCntlr::abandonOutputOfScan()
{
    const JobModelPtr job = tmpCopyJobModel_Scan();
    if (!job || job->isImageProcess() || mIsErrInFinalOutput.load())
        return;
    // In the turn after the pages recorded so far, as their writers take theirs: the
    // output is given up only once the last of them is done with it.
    const int index = countOfImgInfoDict();
    if (!startWorkerThread([this, index] { mOutputCntlr->abandonOutputOfScan(index); })) {
        // Without a thread the finish still writes every page again.
        mReadWriteFileLock.skip(index);
        mIsErrInFinalOutput = true;
    }
}

void AppMainCntlr::readImgFileForJobScn(int index, const ImageInfoModelPtr& imgInfo)
{
    mOutputCntlr->readImgFileForJobScn(VynOutputCntlr::PagePair{index, imgInfo});
    if (!imgInfo || imgInfo->imgInfo_PreThumbImage().isNull())
        return;
    // The writer shows its page once it is written; a page whose writing was cancelled is
    // still in the list and must be seen all the same. Its reduced image is still there
    // exactly when it was not shown; earlier pages go first, so the order stays.
    QPointer<AppMainCntlr> self(this);
    perform::onMainThread(
        [self, index] {
            if (!self || !self->isExecuteScnState())
                return;
            for (int i = 0; i <= index; ++i) {
                const ImageInfoModelPtr page = self->imgInfoAtIndex(i);
                if (page && !page->imgInfo_PreThumbImage().isNull())
                    self->displayOfPreview(i, page);
            }
        },
        true, perform::DefaultMode);
}

void AppMainCntlr::readImgFiles()
{
    mOutputCntlr->readImgFiles();
}

void AppMainCntlr::maybeSendFileToPlugin()
{
    mOutputCntlr->maybeSendFileToPlugin();
}

QString AppMainCntlr::refusalOfSaveFolder(const OutputModel& output) const
{
    // The folder the user chose is now one the folder chooser refuses (a link that leads to
    // the temporary folder): the files are not put there, nor anywhere else; the pages stay,
    // and the next finish writes them again. A folder that has gone the delivery refuses by
    // itself.
    if (output.isValidPlugin() || !OutputModel::isCustomSaveType(output.saveType()))
        return QString();
    const QString folder = output.fileSavePath();
    return QV_Func::isDirectory(folder) && !QV_Func::isDisplaysDirectory(folder) ? QStringLiteral("Err_NotChoosableFolder")
                                                                                : QString();
}

std::pair<QString, QString> AppMainCntlr::pageFolderAfterDelivery() const
{
    return {VynUtilsMethod::tmpImageFolderPath(), VynUtilsMethod::userTmpFolderPath()};
}

void AppMainCntlr::checkClosePDF()
{
    mOutputCntlr->checkClosePDF();
}

// ---- What the output side asks ---------------------------------------------------------------

void AppMainCntlr::lockReadWriteFile(int pageIndex)
{
    mReadWriteFileLock.lock(pageIndex);
}

void AppMainCntlr::unlockReadWriteFile()
{
    mReadWriteFileLock.unlock();
}

void AppMainCntlr::showErrorPanel(const QString& errorKey, const QVariantMap& userInfo)
{
    showErrorAlert(errorKey, userInfo.isEmpty() ? std::nullopt : std::optional<QVariantMap>(userInfo));
}

void AppMainCntlr::showErrorAlert(const QString& errorKey, const std::optional<QVariantMap>& userInfo)
{
    QV_Message::showErrorPanel(errorKey, userInfo);
}

int AppMainCntlr::countOfPreImageModel() const
{
    return int(mPreImageModel_List.size());
}

QWidget* AppMainCntlr::processWindow() const
{
    return mProcessWindow;
}
