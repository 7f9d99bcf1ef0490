// The one place that shows alerts: one at a time, texts given as localization keys,
// error alerts by ErrorKey, requests from other threads handed to the main thread.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <optional>

class QWidget;

// Posted around every alert's modal run. The object is the alert (a QvAlert) for the
// skinned kind and QV_Message::classObject() for the plain kind; the user info holds
// kIsStartRunmodalKey, true just before the run and false just after it.
inline constexpr char kQvAlertRunModalNotification[] = "kQvAlertRunModalNotification";
inline constexpr char kIsStartRunmodalKey[] = "IsStartRunmodalKey";

// User-info entries of the error keys whose message takes a value.
inline constexpr char kErrInfo_PluginErrCodeKey[] = "ErrInfo_PluginErrCodeKey";
inline constexpr char kErrInfo_OCRLangSetting[] = "ErrInfo_OCRLangSetting";
// "Err_TIFFAddPage" for a file that would pass 4 GiB: the pages per file that avoid it,
// which the message adds (the TIFF page writer's key of the same name).
inline constexpr char kErrInfo_TIFFPagesPerFileKey[] = "ErrInfo_TIFFPagesPerFileKey";

class QV_Message {
public:
    QV_Message() = delete;

    // Answers of showPanel.
    static constexpr int kButton1 = 1;
    static constexpr int kButton2 = 0;
    static constexpr int kButton3 = -1;
    // No alert was shown (another one is open, or none could be built). Callers that need
    // consent treat it as Cancel.
    static constexpr int kNotShown = -2;

    // One modal alert. Every text is a key looked up with VynLocalizedString, except
    // localizedMsg, which is shown as it stands and wins over msg; a null or empty key is
    // absent. style: 0 warning, 1 informational, 2 critical. defBtnType: index of the button
    // that answers Return. isUseQvAlert picks the skinned alert. Called off the main thread,
    // the request is handed to the main thread (default mode only) and waited for. While the
    // application quits without questions nothing is shown: kNotShown. overWindow, the
    // window the alert speaks for, is the one an application-modal alert stands over
    // (VynAlert::setOverWindow); main thread only.
    static int showPanel(const QString& title, const QString& msg, const QString& localizedMsg,
                         const QString& btn1, const QString& btn2, const QString& btn3,
                         int style, int defBtnType, bool isUseQvAlert, QWidget* overWindow = nullptr);

    // "Confirm" with msgKey, "OK" and "Cancel"; true only when OK was clicked.
    static bool showConfirmPanel(const QString& msgKey, bool isUseQvAlert = true);

    // The error alert for an exception: a VynException by its ErrorKey, std::bad_alloc as
    // memory exhaustion, anything else as "Err_UnknownError". Answers true only for memory
    // exhaustion. Never throws. Off the main thread it is handed over and waited for.
    static bool showErrorPanel(const std::exception& exception);
    // The same by name; userInfo carries the value of the two keys that format one in,
    // and for any key the folder and cause that follow its text (ErrorDetail.h).
    static bool showErrorPanel(const QString& name, const std::optional<QVariantMap>& userInfo = std::nullopt);

    // The nine-element alert request [title, msg, localizedMsg, btn1, btn2, btn3, style,
    // defBtnType, isUseQvAlert]; absent texts are invalid QVariants. Any thread.
    static QVariantList paramShowPanel(const QString& title, const QString& msg, const QString& localizedMsg,
                                       const QString& btn1, const QString& btn2, const QString& btn3,
                                       int style, int defBtnType, bool isUseQvAlert);
    // Shows a request made by paramShowPanel; anything but nine elements is ignored, absent
    // numbers read as style 2, default button 0, skinned. The answer is dropped. Off the main
    // thread the request waits for the main thread's default mode, so it opens only once an
    // open alert has closed.
    static void performShowPanel(const QVariantList& request);
    // The same, standing over overWindow as showPanel does.
    static void performShowPanel(const QVariantList& request, QWidget* overWindow);

    // Whether an alert is open now.
    static bool isDisplayedMessageNow();
    // Ends the open alert, if any, as its Cancel would (VynAlert::dismiss); main thread.
    static void dismissOpenPanel();
    // Whether name is one of the known ErrorKeys.
    static bool isVYNErr(const QString& name);
    // The notification object that stands for this class (the plain kind's alerts).
    static const void* classObject();

private:
    static bool showError(const QString& name, const std::optional<QVariantMap>& userInfo, bool isMemoryFull);
};
