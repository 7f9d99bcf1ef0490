// A plug-in for the host's tests. VYN_TEST_PLUGIN_FAULT picks how its library is broken
// (0: not at all); the answers of a sound one come from Contents/Resources/behaviour.json
// in its bundle, and every message it gets is logged for VynTestPluginCallLog().
#include <VynPluginProtocol.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

#ifndef VYN_TEST_PLUGIN_FAULT
// Builds a plug-in library whose behaviour is set in two steps: the fault value changes the
// exported functions at build time, and a JSON file read by the constructor sets the answers at
// run time. Protocol calls pass through log(), which records the message and may throw, and then
// answer from the JSON or with a fixed value. The log belongs to the library, not to an object, so
// it shows creation, calls and destruction in one sequence.
#define VYN_TEST_PLUGIN_FAULT 0
#endif
// Macros, not enumerators, because #if compares them: an enumerator's name would count as 0 there.
#define FAULT_NONE 0
#define FAULT_NO_CREATE 1
#define FAULT_WRONG_VERSION 2
#define FAULT_NULL_OBJECT 3
#define FAULT_THROWING_CREATE 4

namespace {

// Outlives the plug-in object, so "destroyed" can still be read after deletion. It has no lock, so
// calls must not overlap.
QStringList gLog;

class TestPlugin : public VynPluginProtocol {
public:
    explicit TestPlugin(VynPluginHostServices* host) : mHost(host)
    {
        // With no readable file mB stays empty: texts come back empty, flags false, no type is
        // supported and executing returns 0.
        QFile f(host->bundlePath() + QStringLiteral("/Contents/Resources/behaviour.json"));
        if (f.open(QIODevice::ReadOnly))
            mB = QJsonDocument::fromJson(f.readAll()).object();
    }
    // Writes to gLog directly, as log() may throw and a throw from a destructor ends the program.
    ~TestPlugin() override { gLog << QStringLiteral("destroyed"); }

    void connect() override
    {
        // Logging comes first, so a throw listed for connect leaves no "read:" entry.
        log(QStringLiteral("connect"));
        const QVariantMap settings = mHost->pluginSettings();
        // Records the settings as the plug-in saw them, on one line: a map with a = 1 gives
        // read:{"a":1}. QJsonObject keeps its keys sorted, so the text is stable.
        gLog << QStringLiteral("read:") + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(settings)).toJson(QJsonDocument::Compact));
    }
    void disconnect() override
    {
        log(QStringLiteral("disconnect"));
        // The key's presence decides, so even an empty object makes the plug-in store settings.
        if (mB.contains(QStringLiteral("storeOnDisconnect"))) {
            QVariantMap settings = mB.value(QStringLiteral("storeOnDisconnect")).toObject().toVariantMap();
            // Replaces any "disconnects" value from the JSON. The count is per object: 1, then 2
            // on a second disconnect, and 1 again for a new object.
            settings.insert(QStringLiteral("disconnects"), ++mDisconnects);
            mHost->setPluginSettings(settings);
        }
    }

    // The first argument is the name for the log and "throwOn", the second the JSON key; flags use
    // the method name for both.
    QString getName() override { return text(QStringLiteral("getName"), QStringLiteral("name")); }
    QString getTitle() override { return text(QStringLiteral("getTitle"), QStringLiteral("title")); }
    QString getDescription() override { return text(QStringLiteral("getDescription"), QStringLiteral("description")); }
    QString getVersion() override { return text(QStringLiteral("getVersion"), QStringLiteral("version")); }
    QString getIcon() override { return text(QStringLiteral("getIcon"), QStringLiteral("icon")); }
    bool getShowSettingButton() override { return flag(QStringLiteral("getShowSettingButton")); }
    bool getShowCommonSettingButton() override { return flag(QStringLiteral("getShowCommonSettingButton")); }
    bool getIsExecutable() override { return flag(QStringLiteral("getIsExecutable")); }
    bool getShowSettingSummary() override { return flag(QStringLiteral("getShowSettingSummary")); }
    bool getShowFileNameSetting() override { return flag(QStringLiteral("getShowFileNameSetting")); }
    bool getShowFileTypeSetting() override { return flag(QStringLiteral("getShowFileTypeSetting")); }

    qint32 isSupportedFileType(const QString& extension, bool* enabled) override
    {
        log(QStringLiteral("isSupportedFileType:") + extension);
        // The match is exact, so "PDF" does not match "pdf". When "answerOnlyYes" is set and the
        // type is missing, *enabled keeps the caller's value although 0 is returned.
        const bool supported = mB.value(QStringLiteral("types")).toArray().contains(extension);
        // A careless plug-in answers only for the types it takes.
        if (supported || !mB.value(QStringLiteral("answerOnlyYes")).toBool())
            *enabled = supported;
        return 0;
    }
    qint32 createID(QString* newID) override
    {
        log(QStringLiteral("createID"));
        *newID = mB.value(QStringLiteral("newID")).toString();
        return 0;
    }
    qint32 copyID(const QString& settingsID, QString* to) override
    {
        // A throw here leaves *to untouched; otherwise "abc" becomes "abc-copy".
        log(QStringLiteral("copyID:") + settingsID);
        *to = settingsID + QStringLiteral("-copy");
        return 0;
    }
    qint32 deleteID(const QString& settingsID) override
    {
        log(QStringLiteral("deleteID:") + settingsID);
        return 0;
    }
    qint32 showSettingWithID(const QString& settingsID, QWidget*) override
    {
        log(QStringLiteral("showSettingWithID:") + settingsID);
        return 0;
    }
    qint32 showSettingSummaryWithID(const QString& settingsID, QString* summary) override
    {
        log(QStringLiteral("showSettingSummaryWithID:") + settingsID);
        *summary = QString();
        return 0;
    }
    qint32 showCommonSettingWithParentWindow(QWidget*) override
    {
        log(QStringLiteral("showCommonSettingWithParentWindow"));
        return 0;
    }
    qint32 isSupportLinkButton(const QString& settingsID, bool* enabled) override
    {
        log(QStringLiteral("isSupportLinkButton:") + settingsID);
        *enabled = false;
        return 0;
    }
    qint32 copyLinkLable(const QString& settingsID, QString*) override
    {
        log(QStringLiteral("copyLinkLable:") + settingsID);
        // Reports 1 and leaves the output string alone, unlike the other fixed answers, which
        // return 0.
        return 1;
    }
    qint32 clickedLinkLabel(const QString& settingsID) override
    {
        log(QStringLiteral("clickedLinkLabel:") + settingsID);
        return 0;
    }
    qint32 executeOperationWithID(const QString& settingsID, const QStringList& fileList, bool fileDelete,
                                  QWidget*) override
    {
        // ID "7" with a.pdf and b.pdf and deletion on logs executeOperationWithID:7:a.pdf,b.pdf:1.
        // The three texts go in through one arg() call, so a "%1" inside a path is not replaced.
        // The files are not touched.
        log(QStringLiteral("executeOperationWithID:%1:%2:%3")
                .arg(settingsID, fileList.join(QLatin1Char(',')), fileDelete ? QStringLiteral("1") : QStringLiteral("0")));
        return mB.value(QStringLiteral("executeResult")).toInt();
    }

private:
    // Logs the message and throws when behaviour.json lists it under "throwOn".
    void log(const QString& message)
    {
        // Logged before any throw, so the failing call shows up too.
        gLog << message;
        // Only the part before the first colon is compared: "deleteID:42" is matched as
        // "deleteID", so "throwOn" lists bare method names.
        const QString name = message.section(QLatin1Char(':'), 0, 0);
        if (mB.value(QStringLiteral("throwOn")).toArray().contains(name))
            throw std::runtime_error("test plug-in fault");
    }
    QString text(const QString& message, const QString& key)
    {
        log(message);
        const QJsonValue v = mB.value(key);
        return v.isString() ? v.toString() : QString();
    }
    bool flag(const QString& message)
    {
        log(message);
        // A missing or non-boolean entry counts as false.
        return mB.value(QStringLiteral("flags")).toObject().value(message).toBool();
    }

    // Not owned; the host services must outlive this object, as connect() and disconnect() use
    // them.
    VynPluginHostServices* mHost;
    QJsonObject mB;
    int mDisconnects = 0;
};

}  // namespace

VYN_PLUGIN_EXPORT QStringList* VynTestPluginCallLog()
{
    // Points at the live list, so it changes with later calls and is valid only while the library
    // is loaded.
    return &gLog;
}

VYN_PLUGIN_EXPORT int VynPluginInterfaceVersion()
{
#if VYN_TEST_PLUGIN_FAULT == FAULT_WRONG_VERSION
    // One above the header's number, so it differs from it whatever that number is.
    return VYN_PLUGIN_INTERFACE_VERSION + 1;
#else
    return VYN_PLUGIN_INTERFACE_VERSION;
#endif
}

#if VYN_TEST_PLUGIN_FAULT != FAULT_NO_CREATE
VYN_PLUGIN_EXPORT VynPluginProtocol* VynPluginCreate(VynPluginHostServices* host)
{
#if VYN_TEST_PLUGIN_FAULT == FAULT_NULL_OBJECT
    (void)host;
    return nullptr;
#elif VYN_TEST_PLUGIN_FAULT == FAULT_THROWING_CREATE
    (void)host;
    // Thrown before any object exists, so neither "created" nor "destroyed" is logged.
    throw std::runtime_error("no plug-in today");
#else
    // Wrong-version builds get here as well, so "created" in their log shows that the host went on
    // to create the object.
    gLog << QStringLiteral("created");
    // No pointer is kept here, so deleting the object is up to the caller.
    return new TestPlugin(host);
#endif
}
#endif
