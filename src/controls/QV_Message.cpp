#include "QV_Message.h"

#include "Bundle.h"
#include "ErrorDetail.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "QvAlert.h"
#include "QvApplicationDelegate.h"
#include "VynAlert.h"
#include "VynException.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <typeinfo>

namespace {

// Written on the main thread only; read from any thread by isDisplayedMessageNow.
std::atomic<bool> sShowingPanel{false};
const char sClassObject = 0;
QPointer<VynAlert> sOpenAlert;  // main thread only
// Alert requests that wait for the open alert to close, oldest first; main thread only.
std::deque<std::function<void()>> sWaitingRequests;
const QString kDrainWaitingStep = QStringLiteral("drainWaitingRequests");

const QSet<QString>& knownErrorKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("Err_NotFoundScannerDriver"), QStringLiteral("Err_NotLoadScannerDriver"),
        QStringLiteral("Err_NotUseScannerDriver"), QStringLiteral("Err_DriverSetFault"),
        QStringLiteral("Err_NotQuitAppInScanning"), QStringLiteral("Err_NotQuitAppInProcessing"),
        QStringLiteral("Err_NotGetSetting"), QStringLiteral("Err_NotSelectedInput"),
        QStringLiteral("Err_NotSelectedOutput"), QStringLiteral("Err_NotAddNewSetting"),
        QStringLiteral("Err_NonSaveFilePath"), QStringLiteral("Err_NotFindSaveFPath"),
        QStringLiteral("Err_NotCreateJpegFromAutoBW"), QStringLiteral("Err_NotCreateJpegFromFullAuto"),
        QStringLiteral("Err_NotCreatePdfAFromOCRLang"), QStringLiteral("Err_NonFileNameForJobScan"),
        QStringLiteral("Err_TooLongPath"), QStringLiteral("Err_RightOfAccessFile"),
        QStringLiteral("Err_NonFileName"), QStringLiteral("Err_NonFileNameOnlyNum"),
        QStringLiteral("Err_InValidFileName"), QStringLiteral("Err_HeadCharDotFileName"),
        QStringLiteral("Err_TooLongFileName"), QStringLiteral("Err_NotChoosableFolder"),
        QStringLiteral("Err_FolderNotAnswering"), QStringLiteral("Err_FolderNameNotUsable"),
        QStringLiteral("Err_UndeliveredFilesKept"),
        QStringLiteral("Err_NotFoundFile"), QStringLiteral("Err_NotMakePath"),
        QStringLiteral("Err_MakeFileNameFailed"), QStringLiteral("Err_ImportedFailed"),
        QStringLiteral("Err_FileCreateFailed"), QStringLiteral("Err_FileWriteFailed"),
        QStringLiteral("Err_LoadModuleFailed"), QStringLiteral("Err_FileDecodeFailed"),
        QStringLiteral("Err_PDFInitFault"), QStringLiteral("Err_PDFAlreadyOpen"),
        QStringLiteral("Err_PDFNotOpen"), QStringLiteral("Err_TIFFAddPage"),
        QStringLiteral("Err_JPEGNotCreate"), QStringLiteral("Err_JPEGInvalidParam"),
        QStringLiteral("Err_UnableExecute"), QStringLiteral("Err_NotPossibleContinue"),
        QStringLiteral("Err_MemFullError"), QStringLiteral("Err_UnknownError"),
    };
    return keys;
}

bool haveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

QString localized(const QString& key)
{
    return VynLocalizedString(key);
}

// A text without its marker (a missing table entry answers the bare key) stays as it is.
QString formatOne(const QString& format, const QString& value)
{
    return format.contains(QLatin1String("%1")) ? format.arg(value) : format;
}

void drainWaitingRequests();

// After an alert has closed, the next waiting request gets its turn.
void scheduleWaitingRequests()
{
    if (sWaitingRequests.empty() || perform::pendingCount(&sClassObject, kDrainWaitingStep) > 0)
        return;
    perform::after(&sClassObject, kDrainWaitingStep, 0, [] { drainWaitingRequests(); }, perform::DefaultMode);
}

void drainWaitingRequests()
{
    // The one shown now brings the next one when it closes.
    if (sShowingPanel || sWaitingRequests.empty())
        return;
    std::function<void()> request = std::move(sWaitingRequests.front());
    sWaitingRequests.pop_front();
    request();
    scheduleWaitingRequests();
}

// Runs request on the main thread once no alert is open, in its turn among the others
// that wait.
void whenNoAlertOpen(std::function<void()> request)
{
    if (!sShowingPanel && sWaitingRequests.empty()) {
        request();
        return;
    }
    sWaitingRequests.push_back(std::move(request));
}

// From another thread: runs request as above and waits for it. A window-modal alert
// leaves default-mode steps running, so the hand-over waits its turn itself.
void handOverAndWait(std::function<void()> request)
{
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    perform::onMainThread([request = std::move(request), done]() mutable {
        whenNoAlertOpen([request = std::move(request), done] {
            request();
            std::lock_guard<std::mutex> g(done->m);
            done->done = true;
            done->cv.notify_all();
        });
    }, false, perform::DefaultMode);
    std::unique_lock<std::mutex> lk(done->m);
    done->cv.wait(lk, [&] { return done->done; });
}

// Clears the showing flag however the modal run ends, and lets the next waiting request
// have its turn.
struct ShowingGuard {
    ShowingGuard() { sShowingPanel = true; }
    ~ShowingGuard()
    {
        sShowingPanel = false;
        scheduleWaitingRequests();
    }
};

struct AlertDeleter {
    QPointer<VynAlert> alert;
    ~AlertDeleter() { delete alert.data(); }
};

QVariant textElement(const QString& s)
{
    return s.isNull() ? QVariant() : QVariant(s);
}

QString textOf(const QVariant& v)
{
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

int intOf(const QVariant& v, int fallback)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return v.toInt();
    default: return fallback;
    }
}

bool boolOf(const QVariant& v, bool fallback)
{
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

void postRunModal(bool isStart)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQvAlertRunModalNotification),
                                             QV_Message::classObject(),
                                             {{QString::fromLatin1(kIsStartRunmodalKey), isStart}});
}

}  // namespace

int QV_Message::showPanel(const QString& title, const QString& msg, const QString& localizedMsg,
                          const QString& btn1, const QString& btn2, const QString& btn3,
                          int style, int defBtnType, bool isUseQvAlert, QWidget* overWindow)
{
    if (!perform::isMainThread()) {
        // Without a widget application no main-thread step would ever run the request.
        if (!haveWidgets())
            return kNotShown;
        int result = kNotShown;
        handOverAndWait([&] {
            result = showPanel(title, msg, localizedMsg, btn1, btn2, btn3, style, defBtnType, isUseQvAlert);
        });
        return result;
    }
    if (sShowingPanel) {
        // A step that only runs because the open alert is window-modal would have waited
        // for it to close under an application-modal one: its alert does so, and its caller
        // goes on as after an alert that could not be shown.
        if (sOpenAlert && sOpenAlert->isWindowModal() && perform::isRunningDefaultStepUnderWindowModal())
            whenNoAlertOpen([=, over = QPointer<QWidget>(overWindow)] {
                showPanel(title, msg, localizedMsg, btn1, btn2, btn3, style, defBtnType, isUseQvAlert, over);
            });
        return kNotShown;
    }
    if (!haveWidgets())
        return kNotShown;
    // Nobody is there to answer: the session is ending.
    if (QvApplicationDelegate* delegate = QvApplicationDelegate::shared();
        delegate && delegate->isQuittingWithoutQuestions())
        return kNotShown;
    ShowingGuard showing;

    const QString titleText = title.isEmpty() ? QStringLiteral(" ") : localized(title);
    QString message;
    if (!localizedMsg.isNull())
        message = localizedMsg;
    else
        message = msg.isEmpty() ? QStringLiteral(" ") : localized(msg);

    AlertDeleter owner;
    owner.alert = isUseQvAlert ? new QvAlert : new VynAlert;
    VynAlert* alert = owner.alert;
    alert->setMessageText(titleText);
    alert->setInformativeText(message);
    alert->setAlertStyle(style);
    // The skinned alert stands over the main window as a sheet does, unless it speaks for
    // another window on screen: as the system alert, it is then application-modal over that
    // one, which a sheet of the main window would bury under the main window.
    QWidget* over = overWindow && overWindow->window()->isVisible() ? overWindow->window() : nullptr;
    if (QvApplicationDelegate* delegate = QvApplicationDelegate::shared(); delegate && isUseQvAlert) {
        QWidget* sheetWindow = delegate->alertModalWindow();
        if (!over || over == sheetWindow)
            alert->setModalForWindow(sheetWindow);
    }
    if (!alert->isWindowModal())
        alert->setOverWindow(over);

    // Legacy alert answers go by role: default 1, alternate 0, other -1.
    alert->addButton(btn1.isEmpty() ? localized(QStringLiteral("OK")) : localized(btn1), kButton1);
    if (!btn2.isEmpty())
        alert->addButton(localized(btn2), kButton2);
    if (!btn3.isEmpty())
        alert->addButton(localized(btn3), kButton3);

    const QList<QAbstractButton*> buttons = alert->buttons();
    const int count = int(buttons.size());
    int defaultIndex = defBtnType;
    if (count == 1)
        defaultIndex = 0;
    else if (count == 2 && defBtnType == 2)
        defaultIndex = 0;
    for (int i = 0; i < count; ++i) {
        if (i == defaultIndex)
            alert->setKeyEquivalent(buttons[i], QStringLiteral("\r"));
        else if (count == 2 && defaultIndex == 0)
            alert->setKeyEquivalent(buttons[i], QStringLiteral("\x1b"));
    }

    // The skinned alert announces its own run, with itself as the object.
    if (!isUseQvAlert)
        postRunModal(true);
    sOpenAlert = alert;
    const int result = alert->runModal();
    if (!isUseQvAlert)
        postRunModal(false);
    return result;
}

bool QV_Message::showConfirmPanel(const QString& msgKey, bool isUseQvAlert)
{
    return showPanel(QStringLiteral("Confirm"), msgKey, QString(), QStringLiteral("OK"), QStringLiteral("Cancel"),
                     QString(), VynAlert::InformationalAlertStyle, 0, isUseQvAlert)
        == kButton1;
}

bool QV_Message::showErrorPanel(const std::exception& exception)
{
    if (auto* vyn = dynamic_cast<const VynException*>(&exception))
        return showError(vyn->name(),
                         vyn->userInfo().isEmpty() ? std::nullopt : std::optional<QVariantMap>(vyn->userInfo()), false);
    if (dynamic_cast<const std::bad_alloc*>(&exception))
        return showError(QString(), std::nullopt, true);
    // Not one of ours: a name outside the list, so the unknown-error text.
    return showError(QString::fromLatin1(typeid(exception).name()), std::nullopt, false);
}

bool QV_Message::showErrorPanel(const QString& name, const std::optional<QVariantMap>& userInfo)
{
    return showError(name, userInfo, false);
}

bool QV_Message::showError(const QString& name, const std::optional<QVariantMap>& userInfo, bool isMemoryFull)
{
    try {
        if (!perform::isMainThread()) {
            if (!haveWidgets())
                return isMemoryFull;
            bool result = isMemoryFull;
            handOverAndWait([&] { result = showError(name, userInfo, isMemoryFull); });
            return result;
        }

        bool result = false;
        QString text;
        if (isMemoryFull) {
            text = localized(QStringLiteral("Err_MemFullError"));
            result = true;
        } else if (name.isEmpty()) {
            return false;
        } else if (isVYNErr(name)) {
            if (name == QLatin1String("Err_NotPossibleContinue")) {
                if (!userInfo)
                    return false;
                text = formatOne(localized(name),
                                 QString::number(userInfo->value(QString::fromLatin1(kErrInfo_PluginErrCodeKey)).toLongLong()));
            } else if (name == QLatin1String("Err_NotCreatePdfAFromOCRLang")) {
                if (!userInfo)
                    return false;
                text = formatOne(localized(name), userInfo->value(QString::fromLatin1(kErrInfo_OCRLangSetting)).toString());
            } else if (name == QLatin1String("Err_TIFFAddPage") && userInfo
                       && userInfo->contains(QString::fromLatin1(kErrInfo_TIFFPagesPerFileKey))) {
                const qint64 pages = userInfo->value(QString::fromLatin1(kErrInfo_TIFFPagesPerFileKey)).toLongLong();
                text = localized(name) + QLatin1Char(' ')
                       + formatOne(localized(QStringLiteral("Err_TIFFAddPage_TooLarge")),
                                   QString::number(std::max<qint64>(1, pages)));
            } else {
                text = localized(name);
            }
        } else if (name == QLatin1String("NoErr_OnlyThrow")) {
            return false;
        } else {
            text = localized(QStringLiteral("Err_UnknownError"));
        }
        if (text.isEmpty())
            return result;
        if (userInfo) {
            const QString detail = errordetail::detailText(*userInfo);
            if (!detail.isEmpty())
                text += QStringLiteral("\n\n") + detail;
        }

        QvApplicationDelegate* delegate = QvApplicationDelegate::shared();
        const bool isSystemAlert = delegate && delegate->isVisibleSettingWindow();
        showPanel(QStringLiteral("Error"), QString(), text, QStringLiteral("OK"), QString(), QString(),
                  VynAlert::CriticalAlertStyle, 0, !isSystemAlert);
        if (delegate) {
            const QVariantList texts{QStringLiteral(""), text};
            perform::onMainThread([delegate, texts] { delegate->setStateInfoStrForProcWinForPfm(texts); }, true,
                                  perform::DefaultMode);
        }
        return result;
    } catch (...) {
        // An error alert must never raise into the handler that is reporting an error.
        return isMemoryFull;
    }
}

QVariantList QV_Message::paramShowPanel(const QString& title, const QString& msg, const QString& localizedMsg,
                                        const QString& btn1, const QString& btn2, const QString& btn3,
                                        int style, int defBtnType, bool isUseQvAlert)
{
    return {textElement(title), textElement(msg), textElement(localizedMsg), textElement(btn1),
            textElement(btn2),  textElement(btn3), style, defBtnType, isUseQvAlert};
}

void QV_Message::performShowPanel(const QVariantList& request)
{
    performShowPanel(request, nullptr);
}

void QV_Message::performShowPanel(const QVariantList& request, QWidget* overWindow)
{
    if (request.size() != 9)
        return;
    showPanel(textOf(request[0]), textOf(request[1]), textOf(request[2]), textOf(request[3]), textOf(request[4]),
              textOf(request[5]), intOf(request[6], VynAlert::CriticalAlertStyle), intOf(request[7], 0),
              boolOf(request[8], true), overWindow);
}

bool QV_Message::isDisplayedMessageNow()
{
    return sShowingPanel;
}

void QV_Message::dismissOpenPanel()
{
    if (sOpenAlert && sOpenAlert->isVisible())
        sOpenAlert->dismiss();
}

bool QV_Message::isVYNErr(const QString& name)
{
    return !name.isEmpty() && knownErrorKeys().contains(name);
}

const void* QV_Message::classObject()
{
    return &sClassObject;
}
