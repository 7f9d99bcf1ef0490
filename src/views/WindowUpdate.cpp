#include "WindowUpdate.h"

#include "Bundle.h"
#include "LocalizedFormat.h"
#include "MainWindowViews.h"
#include "ProcessWindow.h"
#include "UIStateContext.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace {

QString textOf(QWidget* item)
{
    if (auto* label = qobject_cast<QLabel*>(item))
        return label->text();
    if (auto* field = qobject_cast<QLineEdit*>(item))
        return field->text();
    return QString();
}

void setTextOf(QWidget* item, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(item))
        label->setText(text);
    else if (auto* field = qobject_cast<QLineEdit*>(item))
        field->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(item))
        button->setText(text);
}

void setEnabledOf(QWidget* item, bool enabled)
{
    if (item)
        item->setEnabled(enabled);
}

}  // namespace

void updateUIByAppState(UIStateContext& context, MainWindowViews& views, ProcessWindow& processWindow)
{
    const int state = context.appState();
    const JobModelPtr job = context.tmpCopyJobModel_Scan();
    const InputModelPtr input = job ? context.curInputModelOfJobModel(job) : nullptr;
    const bool isManualFeed = input && input->ccap_QVI_MANUALFEED() > 0;
    const QString panelMessage = VynLocalizedString(QStringLiteral("ScanInfo_DiplayScanPanel"));

    QWidget* stateText = VynUtilsMethod::itemInViewFromTag(&processWindow, ProcessWindow::StateTextTag);
    QWidget* infoText = VynUtilsMethod::itemInViewFromTag(&processWindow, ProcessWindow::InfoTextTag);
    QWidget* cancelButton = VynUtilsMethod::itemInViewFromTag(&processWindow, ProcessWindow::CancelButtonTag);
    const QString shownInfo = textOf(infoText);
    QWidget* scanScreen = views.scanContentView();
    const auto pageCount = [&] { return QString::number(context.preImageModel_List().size()); };

    // Finish acts on the pages once their scan has ended (an output error ends in 104 as
    // well); while pages come or the output runs it would be ignored, so it is off.
    if (state != 0) {
        const bool isFinishable = state == 103 || state == 104 || state == 204 || state == 205;
        setEnabledOf(VynUtilsMethod::itemInViewFromTag(scanScreen, MainWindowViews::ExecuteOutputButtonTag),
                     isFinishable && !context.preImageModel_List().isEmpty());
    }

    if (state >= 100 && state <= 104) {
        // At the batch's end the output follows unless the pages stay on screen for the user.
        const bool pagesStay = (job && (job->isImageProcess() || job->isContinueScan()))
                               || context.isErrInFinalOutput();
        setTextOf(cancelButton, VynLocalizedString(QStringLiteral("Cancel")));
        // The button is on only while a click stops the scan: before the first page (unless
        // the user feeds by hand) and once the transfer has ended it would be ignored.
        setEnabledOf(cancelButton, state == 101 || (state == 100 && isManualFeed));

        // While pages come the progress window holds the main window and a click on Scan
        // More would be lost: it is off until the batch has ended.
        QWidget* scanMore = VynUtilsMethod::itemInViewFromTag(scanScreen, MainWindowViews::ScanMoreButtonTag);
        if (state <= 102)
            setEnabledOf(scanMore, false);
        else if (state == 104 || (job && job->isContinueScan()))
            setEnabledOf(scanMore, true);

        switch (state) {
        case 100:
            context.setupPreviewByStartScan();
            setTextOf(stateText, VynLocalizedString(QStringLiteral("ScanState_Ready")));
            setTextOf(infoText, isManualFeed ? panelMessage : QString());
            break;
        case 101:
        case 102:
            setTextOf(stateText, LocalizedFormat::localized(QStringLiteral("ScanState_Scning"), {pageCount()}));
            if (!isManualFeed)
                setTextOf(infoText, QString());
            break;
        case 103:
            // The window stays up until the output starts (the scanner may take seconds to
            // let go): it goes on naming the pages scanned.
            setTextOf(stateText, pagesStay ? QString()
                                           : LocalizedFormat::localized(QStringLiteral("ScanState_Scning"),
                                                                        {pageCount()}));
            if (!isManualFeed || shownInfo == panelMessage)
                setTextOf(infoText, QString());
            break;
        case 104:
            setTextOf(stateText, QString());
            // A cancel or error message written by another part stays.
            if (isManualFeed && shownInfo == panelMessage)
                setTextOf(infoText, QString());
            break;
        default: break;
        }

        if (state == 100 || state == 101)
            processWindow.startProcWindow();

        if (state == 103 || state == 104) {
            context.restorePreviewByEndScan();
            // At 103 the window stays open for the output run that follows, unless the
            // pages stay on screen for the user.
            if (state == 104 || pagesStay)
                processWindow.endProcWindow();
        }
        return;
    }

    switch (state) {
    case 200:
        setTextOf(stateText, LocalizedFormat::localized(QStringLiteral("FixState_Exe_SaveFile"),
                                                        {QStringLiteral("0"), pageCount()}));
        setTextOf(infoText, QString());
        setEnabledOf(cancelButton, false);
        processWindow.startProcWindow();
        break;
    case 202:  // the texts come with the delivery step, kDeliverDelayMs later
        break;
    case 203:
        processWindow.endProcWindow();
        break;
    case 204:
    case 205:
        // The next finish rewrites every page for the output.
        context.setIsErrInFinalOutput(true);
        // Stored without the setter: no second update, and the follow-up sees 104.
        context.storeAppState(104);
        if (QWidget* outputSetting =
                VynUtilsMethod::itemInViewFromTag(scanScreen, MainWindowViews::OutputSettingButtonTag))
            outputSetting->setHidden(false);
        context.setShadingData(QByteArray());
        context.remakeTmpDirForSendPlugin();
        context.clearIsFinScanAndWritedFile();
        context.releaseWriteFilePathArray(false, false);
        context.initWriteFilePathArray(false);
        context.setIsOpenPDF(false);
        processWindow.endProcWindow();
        break;
    default:  // 0 main screen, 201 writing: nothing changes
        break;
    }
}

void updateUIForDelivery(UIStateContext& context, ProcessWindow& processWindow)
{
    const JobModelPtr job = context.tmpCopyJobModel_Scan();
    const OutputModelPtr output = job ? context.curOutputModelOfJobModel(job) : nullptr;
    if (!output || !output->isValidPlugin())
        return;
    const QString pluginID = output->pluginID();
    const QString name = pluginID.isEmpty() ? QString(QLatin1String(""))
                                            : context.valueForPluginIDWithType(pluginID, 0);
    setTextOf(VynUtilsMethod::itemInViewFromTag(&processWindow, ProcessWindow::StateTextTag),
              LocalizedFormat::localized(QStringLiteral("FixState_Exe_Plugin"), {name}));
    setTextOf(VynUtilsMethod::itemInViewFromTag(&processWindow, ProcessWindow::InfoTextTag), QString());
}
