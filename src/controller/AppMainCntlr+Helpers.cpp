// Small class helpers and look-ups that many parts of the application use: device gates,
// the menu builder, the animation throttle, preset and window look-ups, preview sizes
// and the validity checks for selecting, adding and deleting presets.
#include "AppMainCntlr.h"

#include "Bundle.h"
#include "DeviceType.h"
#include "QV_Message.h"
#include "QvWindow.h"
#include "ThumbnailSize.h"
#include "VynUtilsMethod.h"

#include <QAction>
#include <QMenu>

#include <chrono>

// Answers questions about device, presets and sizes for the rest of the controller, and turns a
// refused user action into an alert. The panel number 0, 1 or 2 (input, output, job) ties the
// look-ups together: selectedModelList filters what panelListOfType returns, and the checks before
// selecting or adding build on these two and report through showAlertPanel. Two pieces of state
// are kept here: the animation clock with its last start, and the preview pane size, which is
// guarded together with the window's minimum size by mFieldLock.
const QString AppMainCntlr::ViewAnimationTargetKey = QStringLiteral("Target");
const QString AppMainCntlr::ViewAnimationStartFrameKey = QStringLiteral("StartFrame");
const QString AppMainCntlr::ViewAnimationEndFrameKey = QStringLiteral("EndFrame");
const QString AppMainCntlr::ViewAnimationEffectKey = QStringLiteral("Effect");
const QString AppMainCntlr::ViewAnimationFadeInEffect = QStringLiteral("FadeIn");
const QString AppMainCntlr::ViewAnimationFadeOutEffect = QStringLiteral("FadeOut");

qint32 AppMainCntlr::deviceType()
{
    return DeviceType::curDeviceType();
}

bool AppMainCntlr::isSupportedCAPOnDevice(quint16 cap)
{
    return DeviceType::isSupportedCAP(cap);
}

bool AppMainCntlr::isSupportedMultiDeviceBtns()
{
    const qint32 t = deviceType();
    return t == DeviceType::Zarn || t == DeviceType::Tibbet;
}

// Uses the same device test as isSupportedMultiDeviceBtns, so the two answers cannot differ.
bool AppMainCntlr::isInvisibleScanPanel()
{
    return isSupportedMultiDeviceBtns();
}

// Each entry is either a plain title or a list of title, number and no-action flag, where the
// later parts may be left out. With isUseKey the titles are localisation keys and "separatorItem"
// makes a separator; without it that text is an ordinary title.
void AppMainCntlr::setMenuItemStringList(QMenu* menu, const QVariant& list, QObject* target,
                                         const std::function<void(QAction*)>& selector, int panelType, bool isUseKey)
{
    // The list must be a QVariantList: a QStringList in the variant is refused too, and the menu
    // then keeps its old items.
    if (!menu || !target || !selector || list.typeId() != QMetaType::QVariantList)
        return;
    menu->clear();
    int counter = 0;
    for (const QVariant& entry : list.toList()) {
        QString title;
        bool isNoAction = false;
        if (entry.typeId() == QMetaType::QString) {
            title = entry.toString();
        } else if (entry.typeId() == QMetaType::QVariantList) {
            const QVariantList parts = entry.toList();
            if (!parts.isEmpty() && parts[0].typeId() == QMetaType::QString)
                title = parts[0].toString();
            // An explicit number also restarts the count for the entries after it: "A", ["B", 5],
            // "C" get 0, 5 and 6.
            if (parts.size() > 1 && parts[1].canConvert<int>())
                counter = parts[1].toInt();
            if (parts.size() > 2)
                isNoAction = parts[2].toBool();
        }
        if (isUseKey && title == QLatin1String("separatorItem")) {
            menu->addSeparator();
        } else {
            if (isUseKey)
                title = title.isEmpty() ? QString() : Bundle::main().localizedString(title);
            QAction* item = menu->addAction(VynUtilsMethod::menuItemText(title));
            // The tag holds the item's number in the low 16 bits and the panel above them: number
            // 3 on panel 1 gives 3 + 65536 = 65539. Numbers must stay within 0 to 65535, or they
            // run into the panel's bits.
            VynUtilsMethod::setViewTag(item, counter | (panelType << 16));
            // With target as the context, the connection ends when target is destroyed. The lambda
            // holds its own copy of selector, so the caller's may go away.
            if (!isNoAction)
                QObject::connect(item, &QAction::triggered, target, [item, selector] { selector(item); });
        }
        // Separators use up a number as well: "A", "separatorItem", "B" with isUseKey gives A 0
        // and B 2.
        ++counter;
    }
}

std::function<double()> AppMainCntlr::sAnimationClock;

void AppMainCntlr::setAnimationClock(std::function<double()> clock)
{
    sAnimationClock = std::move(clock);
    // The last start was a time of the clock before: on this one it means nothing.
    sLastExeTime = 0.0;
}

// Asking is also claiming: a true answer records the start, so call it once per animation. A
// refusal leaves the last start alone: after a start at 10.0, 10.5 is refused and 10.8 is
// accepted, being 0.8 past the start and not 0.3 past the refusal.
bool AppMainCntlr::isValidAnimation()
{
    // A steady clock: a change of the wall clock neither blocks nor floods animations.
    const double now =
        sAnimationClock ? sAnimationClock()
                        : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // A last start later than now is from a clock set back: it holds nothing back.
    const double since = now - sLastExeTime;
    // A last start of 0.0 stands for none yet, so the first call passes whatever the clock says.
    if (sLastExeTime != 0.0 && since >= 0.0 && since < 0.7)
        return false;
    sLastExeTime = now;
    return true;
}

QVariantMap AppMainCntlr::viewAnimInfo(QWidget* view, const QRect& startFrame, const QRect& endFrame)
{
    // The view is stored as a QObject pointer, so readers must take it out as that type and cast
    // it. The map does not own the view or keep it alive.
    return {{ViewAnimationTargetKey, QVariant::fromValue<QObject*>(view)},
            {ViewAnimationStartFrameKey, startFrame},
            {ViewAnimationEndFrameKey, endFrame}};
}

QVariantMap AppMainCntlr::fadeInOutInfo(bool isFadeIn, QWidget* view)
{
    return {{ViewAnimationTargetKey, QVariant::fromValue<QObject*>(view)},
            {ViewAnimationEffectKey, isFadeIn ? ViewAnimationFadeInEffect : ViewAnimationFadeOutEffect}};
}

QvWindow* AppMainCntlr::mainWindow() const
{
    return _MainWindow;
}

QWidget* AppMainCntlr::aboutWindow() const
{
    return _AboutWindow;
}

bool AppMainCntlr::isVisibleSettingWindow() const
{
    return _SettingWindow && _SettingWindow->isVisible();
}

QWidget* AppMainCntlr::ibViewOfType(int panelType) const
{
    switch (panelType) {
    case 0: return _InputPanel_IBView;
    case 1: return _OutputPanel_IBView;
    case 2: return _JobPanel_IBView;
    default: return nullptr;
    }
}

// No value means no model or an unknown panel number; a known panel without presets is not
// reported that way.
std::optional<QList<PanelModelPtr>> AppMainCntlr::panelListOfType(int panelType) const
{
    const AppModelPtr model = appModel();
    if (!model)
        return std::nullopt;
    switch (panelType) {
    case 0: return asPanelList(model->inputModel_List());
    case 1: return asPanelList(model->outputModel_List());
    case 2: return asPanelList(model->jobModel_List());
    default: return std::nullopt;
    }
}

// Only input and output panels have an answer here; the job panel is refused although
// panelListOfType knows it.
std::optional<QList<PanelModelPtr>> AppMainCntlr::selectedModelList(int panelType) const
{
    if (panelType != 0 && panelType != 1)
        return std::nullopt;
    const std::optional<QList<PanelModelPtr>> list = panelListOfType(panelType);
    if (!list)
        return std::nullopt;
    QList<PanelModelPtr> selected;
    for (const PanelModelPtr& p : *list)
        if (p && p->isSelected())
            selected << p;
    // An empty selection becomes no value, so callers can take has_value() as "at least one is
    // selected".
    if (selected.isEmpty())
        return std::nullopt;
    return selected;
}

// Outputs that already have a GUID are skipped, so repeated calls only fill in those still lacking
// one.
void AppMainCntlr::createIDInPluginWithOutputModelList(const QList<OutputModelPtr>& outputModels)
{
    for (const OutputModelPtr& out : outputModels) {
        if (!out || out->pluginID().isEmpty() || !out->pluginGUID().isEmpty())
            continue;
        const QString pluginID = out->pluginID();
        if (!isLoadedPlugin(pluginID)) {
            out->setPluginID(QString());  // falls back to file output
            continue;
        }
        QString newID;
        // On failure the plugin ID stays and the GUID stays empty, so a later call tries this
        // output again.
        if (createIDWithPlugin(pluginID, &newID) != 0)
            continue;
        out->setPluginGUID(newID);
        out->setDispTitle(valueForPluginIDWithType(pluginID, 1));
    }
}

void AppMainCntlr::reloadSettingByPref()
{
    if (const AppModelPtr model = appModel()) {
        for (const QVariant& entry : model->pluginInfoList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap dict = entry.toMap();
            // Each usable entry is a map of exactly one pair, plugin ID to its info map; anything
            // else is passed over.
            if (dict.size() != 1)
                continue;
            const QString pluginID = dict.firstKey();
            const QVariant info = dict.first();
            if (info.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap infoDict = info.toMap();
            for (auto it = infoDict.cbegin(); it != infoDict.cend(); ++it) {
                // A plugin whose info lacks this key is not switched at all, while a key with an
                // empty variant counts as valid.
                if (it.key() != AppModel::Plugin_IsValid_Key)
                    continue;
                const bool isValid = it.value().isValid() ? it.value().toBool() : true;
                switchIsValidInPluginInfoList(pluginID, isValid);
            }
        }
    }
    checkAllOutputModelByPlugin();
    reloadPanelBrowsers();
    // The restored layout is shown at once: with another layout left on screen, the
    // header buttons would count from the restored one and never show the hidden pane.
    updateMainTopDisplay(nullptr, false);
}

InputModelPtr AppMainCntlr::curInputModelOfJobModel(const JobModelPtr& job) const
{
    if (!job)
        return nullptr;
    const QList<InputModelPtr> inputs = job->jobInputModel_List();
    return inputs.isEmpty() ? nullptr : inputs.first();
}

OutputModelPtr AppMainCntlr::curOutputModelOfJobModel(const JobModelPtr& job) const
{
    if (!job)
        return nullptr;
    const QList<OutputModelPtr> outputs = job->jobOutputModel_List();
    const int i = job->outputIndex();
    // The stored index may not fit the list, for instance 2 with two outputs; that gives null and
    // not another output.
    return i >= 0 && i < outputs.size() ? outputs.at(i) : nullptr;
}

QSizeF AppMainCntlr::previewSizeByMainWindow(bool isByMinSize) const
{
    std::lock_guard<std::mutex> g(mFieldLock);
    // Half the minimum window size each way: 800 x 600 would give 400 x 300.
    if (isByMinSize)
        return QSizeF(mMainWindowMinSize.width() * 0.5, mMainWindowMinSize.height() * 0.5);
    // A default QSizeF is -1 x -1 and so not valid; until a pane size is set, callers get 0 x 0.
    return mPreviewPaneSize.isValid() ? mPreviewPaneSize : QSizeF(0, 0);
}

QSizeF AppMainCntlr::previewSizeWithLimitationForIKImageBrowserMemLeak(bool isUsePreviewPane) const
{
    // Both sizes are read under one lock, so they belong to the same moment. The mutex is not
    // recursive: calling previewSizeByMainWindow or setPreviewPaneSize while holding it would
    // deadlock.
    std::lock_guard<std::mutex> g(mFieldLock);
    return ThumbnailSize::bound(isUsePreviewPane, mPreviewPaneSize, mMainWindowMinSize);
}

void AppMainCntlr::setPreviewPaneSize(const QSizeF& size)
{
    std::lock_guard<std::mutex> g(mFieldLock);
    mPreviewPaneSize = size;
}

bool AppMainCntlr::isCheckValidSelectedSetting()
{
    const bool hasInput = selectedModelList(0).has_value();
    const bool hasOutput = selectedModelList(1).has_value();
    if (hasInput && hasOutput)
        return true;
    // With both selections missing, only the input is reported; the output message appears once an
    // input is selected.
    showAlertPanel(QStringLiteral("Error"), hasInput ? QStringLiteral("Err_NotSelectedOutput") : QStringLiteral("Err_NotSelectedInput"),
                   QString(), QStringLiteral("OK"), QString(), QString(), 2, 0, true);
    return false;
}

bool AppMainCntlr::isCheckValidAddNewSetting(int panelType)
{
    const std::optional<QList<PanelModelPtr>> list = panelListOfType(panelType);
    // A missing list is refused just like a full one. The last preset accepted is the one that
    // brings the count to kMaxPresetCount.
    if (list && list->size() < kMaxPresetCount)
        return true;
    showAlertPanel(QStringLiteral("Error"), QStringLiteral("Err_NotAddNewSetting"), QString(), QStringLiteral("OK"),
                   QString(), QString(), 2, 0, true);
    return false;
}

bool AppMainCntlr::isCheckValidDeleteSetting(bool isUseQvAlert)
{
    // Only the first button confirms; any other result counts as no.
    return showAlertPanel(QStringLiteral("Confirm"), QStringLiteral("Cnfm_SettingDeleteYesOrNo"), QString(),
                          QStringLiteral("OK"), QStringLiteral("Cancel"), QString(), 1, 0, isUseQvAlert)
        == QV_Message::kButton1;
}

int AppMainCntlr::showAlertPanel(const QString& title, const QString& msg, const QString& localizedMsg,
                                 const QString& btn1, const QString& btn2, const QString& btn3, int style,
                                 int defBtnType, bool isUseQvAlert, QWidget* overWindow)
{
    return QV_Message::showPanel(title, msg, localizedMsg, btn1, btn2, btn3, style, defBtnType, isUseQvAlert,
                                 overWindow);
}
