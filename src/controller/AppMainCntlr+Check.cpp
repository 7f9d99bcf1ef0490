// The checks a job passes before it is scanned and before its pages are written, and the
// job made from the presets selected on the step screen.
#include "AppMainCntlr.h"

#include "ErrorDetail.h"
#include "FolderLook.h"
#include "FileSavePopUpButton.h"
#include "FileNameSettingCntlr.h"
#include "LocalizedFormat.h"
#include "PlistValue.h"
#include "QV_Func.h"
#include "QvPopUpButton.h"
#include "Perform.h"
#include "VynException.h"
#include "VynOutputCntlr.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QThread>

namespace {

constexpr int kExecuteOutputButtonTag = 4042;
constexpr int kTabStripTag = 2500;
constexpr int kFileNameFieldTag = 2206;
constexpr int kSaveFolderPopUpTag = 2213;
// PluginInfoType: the plug-in takes the file-name settings.
constexpr int kPluginInfoUsesFileName = 9;
// PluginInfoType: the plug-in can run now.
constexpr int kPluginInfoIsExecutable = 7;

QList<OutputModelPtr> outputsOf(const PanelModelPtr& model)
{
    if (const auto output = std::dynamic_pointer_cast<OutputModel>(model))
        return {output};
    if (const auto job = std::dynamic_pointer_cast<JobModel>(model))
        return job->jobOutputModel_List();
    return {};
}

// The save type a stored output is delivered by: every code but the three named folders
// is the folder the user chose.
qint32 deliveredSaveType(const OutputModel& output)
{
    return OutputModel::isCustomSaveType(output.saveType()) ? qint32(OutputModel::FileSave_Custom) : output.saveType();
}

bool hasJpegOutput(const JobModel& job)
{
    for (const OutputModelPtr& output : job.jobOutputModel_List())
        if (output && output->fileFormatType() == OutputModel::FileFormat_JPEG)
            return true;
    return false;
}

}  // namespace

bool AppMainCntlr::checkSettingValue(QObject* sender, const PanelModelPtr& panelModel)
{
    return checkSettingValue(sender, panelModel, true);
}

bool AppMainCntlr::checkSettingValue(QObject* sender, const PanelModelPtr& panelModel, bool isSavePathChecked)
{
    if (mSettingPanelResult != 0)
        return true;
    PanelModelPtr model = panelModel;
    if (!model && sender && sender == _SettingWindow.data())
        model = tmpPanelModel_Setting();
    if (!model)
        return false;
    const int senderTag = sender ? VynUtilsMethod::viewTag(sender) : -1;
    // Leaving a job's tab checks only what that tab edits.
    bool isAll = true;
    bool isFormatOnly = false;
    const auto job = std::dynamic_pointer_cast<JobModel>(model);
    if (senderTag == kTabStripTag && job) {
        const int tab = job->jobTabType();
        if (tab == 0)
            isFormatOnly = true;
        else if (tab > 3)
            return true;
    }
    isAll = !isFormatOnly;
    const QList<OutputModelPtr> outputs = outputsOf(model);
    try {
        // Each check shows its own message; the first refusal ends the sequence.
        if ((isAll && !checkSendToPlugin(outputs)) || (isAll && !checkFileNameTextField(model)) || !checkFileFormat(model)
            || (isAll && senderTag == kExecuteOutputButtonTag && !checkFileFormatForScan(model))
            || (isAll && isSavePathChecked && !checkSavePath(outputs)))
            return false;
    } catch (const VynException& e) {
        showErrorAlert(e.name(), std::nullopt);
        return false;
    }
    return true;
}

bool AppMainCntlr::isCheckValidJobPresets(const JobModel& job)
{
    // A stored job whose input or outputs could not be read back has lost them; the click
    // on it must say so rather than open the scanner for nothing, or scan pages that can
    // go nowhere.
    bool hasOutput = false;
    for (const OutputModelPtr& output : job.jobOutputModel_List())
        hasOutput = hasOutput || output != nullptr;
    bool hasInput = false;
    for (const InputModelPtr& input : job.jobInputModel_List())
        hasInput = hasInput || input != nullptr;
    if (hasInput && hasOutput)
        return true;
    const QString key = hasInput ? QStringLiteral("Err_JobWithoutOutput") : QStringLiteral("Err_JobWithoutInput");
    showAlertPanel(QStringLiteral("Error"), QString(), LocalizedFormat::localized(key, {job.dispTitle()}),
                   QStringLiteral("OK"), QString(), QString(), 2, 0, true);
    return false;
}

bool AppMainCntlr::checkSendToPlugin(const QList<OutputModelPtr>& outputs)
{
    for (const OutputModelPtr& output : outputs) {
        if (!output || output->pluginID().isEmpty())
            continue;
        const std::optional<bool> isExecutable = pluginFlagForPluginIDWithType(output->pluginID(), kPluginInfoIsExecutable);
        if (isExecutable && !*isExecutable) {
            showErrorAlert(QStringLiteral("Err_UnableExecute"), std::nullopt);
            return false;
        }
    }
    return true;
}

void AppMainCntlr::checkFileNameOfOutput(const OutputModel& output)
{
    // The file-name dialog's own rule: a name from the settings file has to pass it as
    // well as one typed in.
    FileNameSettingCntlr::checkFileNameOfOutput(output);
}

bool AppMainCntlr::checkFileNameTextField(const PanelModelPtr& panelModel)
{
    const bool isEditing = panelModel && tmpPanelModel_Setting() == panelModel;
    auto* field = isEditing ? qobject_cast<QLineEdit*>(settingControl(kFileNameFieldTag)) : nullptr;
    const auto trimmed = [](const QString& text) { return VynUtilsMethod::deleteSpaceHeadAndTail(text).value_or(QString()); };
    QList<OutputModelPtr> outputs;
    if (const auto output = std::dynamic_pointer_cast<OutputModel>(panelModel)) {
        // The name as the field shows it is the one stored.
        output->setFreeFileName(trimmed(field ? field->text() : output->freeFileName()));
        if (field)
            field->setText(output->freeFileName());
        outputs << output;
    } else if (const auto job = std::dynamic_pointer_cast<JobModel>(panelModel)) {
        const QList<OutputModelPtr> list = job->jobOutputModel_List();
        for (int i = 0; i < list.size(); ++i) {
            const OutputModelPtr& output = list.at(i);
            if (!output)
                continue;
            // A plug-in that names its files itself is not asked for a name.
            if (!output->pluginID().isEmpty() && isLoadedPlugin(output->pluginID())
                && !pluginFlagForPluginIDWithType(output->pluginID(), kPluginInfoUsesFileName).value_or(false))
                continue;
            output->setFreeFileName(trimmed(output->freeFileName()));
            if (field && i + 1 == job->jobTabType())
                field->setText(output->freeFileName());
            outputs << output;
        }
    }
    for (const OutputModelPtr& output : outputs) {
        try {
            checkFileNameOfOutput(*output);
        } catch (const VynException& e) {
            showErrorAlert(e.name(), std::nullopt);
            return false;
        }
    }
    return true;
}

bool AppMainCntlr::checkFileFormat(const PanelModelPtr& panelModel, QObject* sender)
{
    const auto job = std::dynamic_pointer_cast<JobModel>(panelModel);
    if (!job)
        return true;
    const InputModelPtr input = curInputModelOfJobModel(job);
    QList<OutputModelPtr> outputs = job->jobOutputModel_List();
    // On an output tab of the popover only the output on display counts.
    const int tab = job->jobTabType();
    if (tmpPanelModel_Setting() == panelModel && tab >= 1 && tab <= 3) {
        const OutputModelPtr shown = outputs.value(tab - 1);
        outputs = shown ? QList<OutputModelPtr>{shown} : QList<OutputModelPtr>();
    }
    if (!input || outputs.isEmpty())
        return true;
    bool isJpeg = false;
    for (const OutputModelPtr& output : outputs)
        isJpeg = isJpeg || (output && output->fileFormatType() == OutputModel::FileFormat_JPEG);
    bool isDriver = input->isUseDriverSetting();
    bool isBW = input->scnStColorType() == 5;
    // The control's choice is not stored yet: it is what is checked.
    const auto* popUp = qobject_cast<const QvPopUpButton*>(sender);
    const std::optional<qint32> selected = popUp ? popUp->selectedTag() : std::nullopt;
    const qint32 choice = selected.value_or(-1);
    switch (sender ? VynUtilsMethod::viewTag(sender) : -1) {
    case 2210: isJpeg = selected ? choice == OutputModel::FileFormat_JPEG : isJpeg; break;
    case 2114: {
        const auto* box = qobject_cast<const QAbstractButton*>(sender);
        isDriver = box ? box->isChecked() : isDriver;
        break;
    }
    case 2102: isBW = selected ? choice == 5 : isBW; break;
    default: break;
    }
    if (!isJpeg)
        return true;
    bool refused = false;
    if (isDriver) {
        const qint32 mode = input->ccap_QVI_DETECTPAGETYPE_MODE();
        const bool isModeFlag = mode != 0 && mode != 2;
        refused = (input->ccap_QVI_DETECTPAGETYPE() == 1 && !isModeFlag) || input->icap_PIXELTYPE() == 0;
    } else {
        refused = isBW;
    }
    if (refused)
        showErrorAlert(QStringLiteral("Err_NotCreateJpegFromAutoBW"), std::nullopt);
    return !refused;
}

bool AppMainCntlr::checkFileFormatForScan(const PanelModelPtr& panelModel)
{
    const auto job = std::dynamic_pointer_cast<JobModel>(panelModel);
    if (!job || !hasJpegOutput(*job))
        return true;
    const int count = countOfImgInfoDict();
    for (int i = 0; i < count; ++i) {
        const ImageInfoModelPtr page = imgInfoAtIndex(i);
        if (page && (page->imgInfo_bpp() == 1 || page->isConvertedBW())) {
            showErrorAlert(QStringLiteral("Err_NotCreateJpegFromAutoBW"), std::nullopt);
            return false;
        }
    }
    return true;
}

bool AppMainCntlr::checkSavePath(const QList<OutputModelPtr>& outputs)
{
    for (const OutputModelPtr& output : outputs) {
        // An output handed to a plug-in has no folder of its own.
        if (!output || !output->pluginID().isEmpty())
            continue;
        if (!checkSaveFolder(deliveredSaveType(*output), output->fileSavePath()))
            return false;
    }
    return true;
}

bool AppMainCntlr::checkSaveFolder(int saveType, const QString& fileSavePath)
{
    // The popover waits for its answer, a while at most: a folder that does not answer
    // holds the window no longer than that.
    const FolderLookPtr look = lookAtSaveFolder(saveType, fileSavePath);
    while (!look->isDone() && !look->isNotAnswering())
        QThread::msleep(kSaveFolderLookStepMs);
    return isSaveFolderLookPassed(look);
}

FolderLookPtr AppMainCntlr::lookAtSaveFolder(int saveType, const QString& fileSavePath)
{
    const QString key = QStringLiteral("save folder %1 %2").arg(saveType).arg(fileSavePath);
    return FolderLook::start(key, [saveType, fileSavePath](FolderLook& look) -> QVariant {
        look.at(VynOutputCntlr::namedDestinationFolder(saveType, fileSavePath));
        QString folder;
        switch (saveType) {
        case OutputModel::FileSave_Picture: folder = QV_Func::defaultPictureFolder(); break;
        case OutputModel::FileSave_Document: folder = QV_Func::defaultDocumentFolder(); break;
        case OutputModel::FileSave_Desktop: folder = QV_Func::defaultDesktopPath(); break;
        // The pop-up's choose-a-folder item while the choice is being made.
        case OutputModel::FileSave_Action: return QVariantMap();
        // Every other code is the folder the user chose, as the delivery reads it.
        default: folder = fileSavePath; break;
        }
        look.at(folder);
        const bool isChosen = OutputModel::isCustomSaveType(saveType);
        // Nothing is made, nor looked for, under a name that would be a look-alike.
        const QString unusable = QV_Func::unusableFolderName(folder);
        if (!unusable.isEmpty())
            return QVariantMap{{QStringLiteral("key"), QStringLiteral("Err_FolderNameNotUsable")},
                               {QStringLiteral("info"), errordetail::info(unusable, QString())}};
        // The desktop's standard folders need not exist in a new home yet: they are made
        // when first used. A folder the user chose is never made here.
        if (!isChosen && !folder.isEmpty() && !QV_Func::isDirectory(folder) && QDir::isAbsolutePath(folder))
            QDir().mkpath(folder);
        QString key;
        QString cause;
        if (folder.isEmpty()) {
            key = QStringLiteral("Err_NonSaveFilePath");
        } else if (!QV_Func::isDirectory(folder)) {
            key = QStringLiteral("Err_NotFindSaveFPath");
            cause = QDir::isAbsolutePath(folder) ? errordetail::causeOfFolder(folder) : QString();
        } else if (isChosen && !QV_Func::isDisplaysDirectory(folder)) {
            // A folder from the settings file has not been through the folder chooser: it is
            // held to the chooser's own check (not hidden, no system or temporary folder).
            key = QStringLiteral("Err_NotChoosableFolder");
        } else if (!QV_Func::isReadableWritableDirectory(folder)) {
            key = QStringLiteral("Err_RightOfAccessFile");
            cause = errordetail::causeOfFolder(folder);
            // Only what the folder's own permission bits say (root passes every access check).
            if (cause.isEmpty() || cause == QLatin1String(errordetail::kCauseDiskFull))
                cause = QString::fromLatin1(errordetail::kCauseNoPermission);
        }
        if (key.isEmpty())
            return QVariantMap();
        return QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("info"), errordetail::info(folder, cause)}};
    });
}

bool AppMainCntlr::isSaveFolderLookPassed(const FolderLookPtr& look)
{
    QString key;
    QVariantMap info;
    if (!look->isDone()) {
        key = QStringLiteral("Err_FolderNotAnswering");
        info = errordetail::info(look->folder(), QString());
    } else {
        const QVariantMap verdict = look->result().toMap();
        key = verdict.value(QStringLiteral("key")).toString();
        info = verdict.value(QStringLiteral("info")).toMap();
    }
    if (key.isEmpty())
        return true;
    // The folder is named, and why it cannot be used, so that the user knows which of the
    // job's outputs to mend.
    showErrorAlert(key, info.isEmpty() ? std::nullopt : std::optional<QVariantMap>(info));
    return false;
}

void AppMainCntlr::lookAtSavePaths(const QList<OutputModelPtr>& outputs, std::function<void(bool)> then)
{
    QList<FolderLookPtr> looks;
    for (const OutputModelPtr& output : outputs)
        if (output && output->pluginID().isEmpty())
            looks << lookAtSaveFolder(deliveredSaveType(*output), output->fileSavePath());
    waitForSaveFolderLooks(looks, std::move(then));
}

void AppMainCntlr::waitForSaveFolderLooks(const QList<FolderLookPtr>& looks, std::function<void(bool)> then)
{
    // In the outputs' order: the first that fails is said, as the check in one go says it;
    // one still out waits, until it counts as not answering.
    for (const FolderLookPtr& look : looks) {
        if (look->isDone() || look->isNotAnswering()) {
            if (!isSaveFolderLookPassed(look)) {
                then(false);
                return;
            }
            continue;
        }
        QPointer<AppMainCntlr> self(this);
        const QList<FolderLookPtr> rest = looks.mid(looks.indexOf(look));
        perform::after(this, kSaveFolderLookStep, kSaveFolderLookStepMs, [self, rest, then] {
            if (self)
                self->waitForSaveFolderLooks(rest, then);
        });
        return;
    }
    then(true);
}

bool AppMainCntlr::checkSettingSavePath(const PanelModelPtr& panelModel)
{
    // The output on display is checked with what its save-folder pop-up now selects.
    auto* popUp = qobject_cast<QvPopUpButton*>(settingControl(kSaveFolderPopUpTag));
    const std::optional<qint32> popUpTag = popUp ? popUp->selectedTag() : std::nullopt;
    const OutputModelPtr shown = settingOutputTarget();
    const bool isJob = bool(std::dynamic_pointer_cast<JobModel>(panelModel));
    for (const OutputModelPtr& output : outputsOf(panelModel)) {
        if (!output || (isJob && !output->pluginID().isEmpty()))
            continue;
        const bool isShown = popUpTag && output == shown;
        if (!checkSaveFolder(isShown ? *popUpTag : deliveredSaveType(*output), output->fileSavePath())) {
            if (auto* save = qobject_cast<FileSavePopUpButton*>(popUp); isShown && save)
                save->showSaveFolder(output->saveType(), output->fileSavePath());
            else if (isShown)
                popUp->selectItemWithTag(output->saveType());
            return false;
        }
    }
    return true;
}

JobModelPtr AppMainCntlr::createJobModel(bool isRecordSource) const
{
    const std::optional<QList<PanelModelPtr>> inputs = selectedModelList(0);
    const std::optional<QList<PanelModelPtr>> outputs = selectedModelList(1);
    if (!inputs || !outputs)
        return nullptr;
    auto job = std::make_shared<JobModel>();
    QList<InputModelPtr> inputCopies;
    QList<OutputModelPtr> outputCopies;
    for (const PanelModelPtr& p : *inputs)
        if (const auto input = std::dynamic_pointer_cast<InputModel>(p))
            inputCopies << input->copy();
    for (const PanelModelPtr& p : *outputs)
        if (const auto output = std::dynamic_pointer_cast<OutputModel>(p))
            outputCopies << output->copyOutputModel();
    if (inputCopies.isEmpty() || outputCopies.isEmpty())
        return nullptr;
    job->setJobInputModel_List(inputCopies);
    job->setJobOutputModel_List(outputCopies);
    if (isRecordSource) {
        const auto positionsIn = [](const QList<PanelModelPtr>& list, const QList<PanelModelPtr>& selected) {
            QVariantList positions;
            for (const PanelModelPtr& s : selected)
                for (int i = 0; i < list.size(); ++i)
                    if (list.at(i) == s)
                        positions << plist::intValue(i);
            return positions;
        };
        const QList<PanelModelPtr> allInputs = panelListOfType(0).value_or(QList<PanelModelPtr>());
        const QList<PanelModelPtr> allOutputs = panelListOfType(1).value_or(QList<PanelModelPtr>());
        job->setUserInfoList({QVariant(QVariantList{plist::intValue(0), QVariant(positionsIn(allInputs, *inputs))}),
                              QVariant(QVariantList{plist::intValue(1), QVariant(positionsIn(allOutputs, *outputs))})});
    }
    return job;
}
