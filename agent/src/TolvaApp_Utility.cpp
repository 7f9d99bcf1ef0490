/*
 * Answers the agent's questions about its surroundings: which application bundle encloses it,
 * which processes run, and what the scanner's buttons report. Most lookups start from
 * getMainAppPath(), which climbs from the agent's own bundle; the data source folders, the
 * settings path and the Wi-Fi tool all depend on its result. The button function is loaded on
 * first use, kept in file-level state and dropped by releaseBundleRef(), after which the next
 * query loads it again. The remaining helpers build menus from property lists and find widgets by
 * a numeric tag.
 */
#include "TolvaApp_Utility.h"

#include "Bundle.h"
#include "DataSourceChoice.h"
#include "PlistValue.h"
#include "Processes.h"
#include "SharedSettings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QWidget>

#include <dlfcn.h>

namespace {

// The dynamic property shared by setViewTag() and itemInViewFromTag(); both must use the same
// name.
const char* const kTagProperty = "tag";

// The binding to the data source, for the life of the process.
GetZKButtonStatusProc sDSBtnFunctionCheck = nullptr;
void* sBundleRef = nullptr;

// Resolves symbolic links, so that two spellings of one file compare equal. A file that does not
// exist gives an empty string, which callers must not take for a match.
QString canonical(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return QFileInfo(path).canonicalFilePath();
}

}  // namespace

bool TolvaApp_Utility::isAppLaunched()
{
    return !runningOtherInstalledCopy().isEmpty();
}

// Looks for a process with the bundle identifier of the application or of the agent but with a
// different executable. This agent and the enclosing application have the expected executables and
// so do not count.
QString TolvaApp_Utility::runningOtherInstalledCopy()
{
    QString appId, appExe;
    if (const std::unique_ptr<Bundle> app = mainAppBundle()) {
        appId = app->bundleIdentifier();
        appExe = canonical(app->executablePath());
    }
    const Bundle& own = Bundle::main();
    const QString agentId = own.bundleIdentifier();
    const QString agentExe = canonical(own.executablePath());

    for (const processes::RunningProcess& p : processes::runningProcesses()) {
        if (p.bundleIdentifier.isEmpty())
            continue;
        const QString exe = canonical(p.executablePath);
        // An empty identifier or path on our side would make the comparison meaningless, so that
        // half of the test is then left out.
        if (!appId.isEmpty() && !appExe.isEmpty() && exe != appExe && p.bundleIdentifier == appId)
            return exe;
        if (!agentId.isEmpty() && !agentExe.isEmpty() && exe != agentExe && p.bundleIdentifier == agentId)
            return exe;
    }
    return QString();
}

// Climbs from the agent's bundle towards the root and returns the nearest enclosing .app whose
// executable has the configured name. From /opt/A.app/Contents/B.app, with the name A, it passes
// over B.app as its own bundle and then Contents, and stops at /opt/A.app if its executable is
// called A.
QString TolvaApp_Utility::getMainAppPath()
{
    const QString name = infoNameWithoutExtension(QStringLiteral("QVMainAppName"));
    const QString own = Bundle::main().bundlePath();
    if (name.isEmpty() || own.isEmpty())
        return QString();
    // A trailing slash would leave QFileInfo without a file name, and so without a suffix to test.
    QString path = QDir::cleanPath(own);
    // The root and the relative "." are both one character long, which ends the climb.
    while (path.length() > 1) {
        const QFileInfo level(path);
        if (level.suffix() == QLatin1String("app") && path != QDir::cleanPath(own)) {
            const Bundle candidate(path);
            if (candidate.isValid() && QFileInfo(candidate.executablePath()).fileName() == name)
                return path;
        }
        path = level.path();
    }
    return QString();
}

std::unique_ptr<Bundle> TolvaApp_Utility::mainAppBundle()
{
    const QString path = getMainAppPath();
    if (path.isEmpty())
        return nullptr;
    return std::make_unique<Bundle>(path);
}

QString TolvaApp_Utility::mainAppBundleIdentifier()
{
    const std::unique_ptr<Bundle> app = mainAppBundle();
    return app ? app->bundleIdentifier() : QString();
}

QVariant TolvaApp_Utility::objectFromInfoDict(const QString& key)
{
    return objectFromInfoDict(key, &Bundle::main());
}

QVariant TolvaApp_Utility::objectFromInfoDict(const QString& key, const Bundle* bundle)
{
    if (key.isEmpty() || !bundle)
        return QVariant();
    return bundle->objectForInfoDictionaryKey(key);
}

QString TolvaApp_Utility::infoNameWithoutExtension(const QString& key)
{
    const QVariant v = objectFromInfoDict(key);
    if (plist::kindOf(v) != plist::Kind::String)
        return QString();
    const QString name = v.toString();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is not an extension: "A.app" gives "A" and "A.b.app" gives "A.b", but
    // ".app" stays whole.
    return dot > 0 ? name.left(dot) : name;
}

// ---- The data source's button function ----

QStringList TolvaApp_Utility::dataSourceFolders()
{
    // The order matters: bindButtonFunction() takes the first folder that serves, so the
    // application's own folder comes before the one from the environment. A relative path there is
    // ignored.
    QStringList folders;
    if (const std::unique_ptr<Bundle> app = mainAppBundle())
        folders << app->dataSourcesPath();
    const QString extra = qEnvironmentVariable("VYNALIS_TWAIN_SOURCES");
    if (!extra.isEmpty() && QDir::isAbsolutePath(extra))
        folders << QDir::cleanPath(extra);
    folders.removeDuplicates();
    return folders;
}

namespace {

// Binds GetZKButtonStatus of the data source file name in the folders; null when none has it.
GetZKButtonStatusProc bindButtonFunction(const QString& name, void** handleOut)
{
    // The name must be a plain file name; a slash or ".." would lead out of the folder it is
    // joined to.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".."))
        return nullptr;
    for (const QString& folder : TolvaApp_Utility::dataSourceFolders()) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!QFileInfo(path).isFile())
            continue;
        // The library may have handed callbacks to Qt; its code stays mapped after release.
        void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle)
            continue;
        void* fn = ::dlsym(handle, QV_GETZKBUTTONSTATUS_NAME);
        // A library without the function is closed again and the search goes on in the next
        // folder. On success the caller owns the handle and releaseBundleRef() closes it.
        if (fn) {
            *handleOut = handle;
            return reinterpret_cast<GetZKButtonStatusProc>(fn);
        }
        ::dlclose(handle);
    }
    return nullptr;
}

// Chosen by itself, the scanner is SANE's while SANE lists one, else the virtual scanner,
// as the application chooses; both are asked, SANE's first.
GetZKButtonStatusProc sSaneBtnFunction = nullptr;
GetZKButtonStatusProc sVirtualBtnFunction = nullptr;
void* sSaneBundleRef = nullptr;

TW_INT32 automaticButtonStatus(TW_UINT32* buttonStatus, TW_UINT32* usbLocationID)
{
    if (sSaneBtnFunction) {
        const TW_INT32 rc = sSaneBtnFunction(buttonStatus, usbLocationID);
        // Only -1 passes the question on; a 0 from SANE's source, say, is final. With no virtual
        // source bound, the -1 itself is the answer. The values are zeroed before the second call
        // so that nothing from the first remains.
        if (rc != -1 || !sVirtualBtnFunction)
            return rc;
        *buttonStatus = 0;
        *usbLocationID = 0;
    }
    return sVirtualBtnFunction ? sVirtualBtnFunction(buttonStatus, usbLocationID) : -1;
}

}  // namespace

GetZKButtonStatusProc TolvaApp_Utility::dsBtnFunctionCheck()
{
    // Once bound, the function is kept, and a changed data source choice is not seen until
    // releaseBundleRef() has run.
    if (sDSBtnFunctionCheck)
        return sDSBtnFunctionCheck;
    const QVariant v = objectFromInfoDict(QStringLiteral("QVDataSourceName"));
    const QString infoName = plist::kindOf(v) == plist::Kind::String ? v.toString() : QString();
    const DataSourceChoice choice = DataSourceChoice::current();
    const QString saneName = QString::fromLatin1(DataSourceChoice::kSaneFileName);
    switch (choice.kind) {
    case DataSourceChoice::Sane:
        sDSBtnFunctionCheck = bindButtonFunction(saneName, &sBundleRef);
        break;
    case DataSourceChoice::Virtual:
        sDSBtnFunctionCheck = bindButtonFunction(infoName, &sBundleRef);
        break;
    case DataSourceChoice::Automatic:
        sVirtualBtnFunction = bindButtonFunction(infoName, &sBundleRef);
        if (!sSaneBtnFunction)
            sSaneBtnFunction = bindButtonFunction(saneName, &sSaneBundleRef);
        // The combined function is needed only when SANE's source is bound; otherwise the virtual
        // one is used directly, and it may be null.
        if (sSaneBtnFunction)
            sDSBtnFunctionCheck = &automaticButtonStatus;
        else
            sDSBtnFunctionCheck = sVirtualBtnFunction;
        break;
    }
    if (sDSBtnFunctionCheck)
        return sDSBtnFunctionCheck;
    // Unbound: the next call tries again from the start.
    releaseBundleRef();
    return nullptr;
}

void TolvaApp_Utility::releaseBundleRef()
{
    // The pointers are cleared along with the handles, so the next query binds afresh and does not
    // call into a released library. A second release finds nothing to close.
    sDSBtnFunctionCheck = nullptr;
    sSaneBtnFunction = nullptr;
    sVirtualBtnFunction = nullptr;
    for (void** ref : {&sBundleRef, &sSaneBundleRef})
        if (*ref) {
            ::dlclose(*ref);
            *ref = nullptr;
        }
}

qint32 TolvaApp_Utility::dsButtonStatusCheck(quint32* buttonStatus, quint32* usbLocID)
{
    const GetZKButtonStatusProc fn = dsBtnFunctionCheck();
    // An early -1 leaves the caller's values untouched. Otherwise they are zeroed first, so a
    // source that writes nothing reports no button.
    if (!fn || !buttonStatus || !usbLocID)
        return -1;
    *buttonStatus = 0;
    *usbLocID = 0;
    return fn(buttonStatus, usbLocID);
}

// ---- Shared settings, tools, menus and views ----

QString TolvaApp_Utility::getPlistPath()
{
    const QString id = mainAppBundleIdentifier();
    if (id.isEmpty())
        return QString();
    return sharedsettings::pathToRead(id);
}

QString TolvaApp_Utility::wifiToolPath()
{
    const QVariant v = objectFromInfoDict(QStringLiteral("QVWiFiToolName"));
    const QString name = plist::kindOf(v) == plist::Kind::String ? v.toString() : QString();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".."))
        return QString();
    const QString app = getMainAppPath();
    if (app.isEmpty())
        return QString();
    const QString path = app + QStringLiteral("/Contents/bin/") + name;
    const QFileInfo fi(path);
    // The tool must be an executable file at this moment; otherwise the path is empty.
    return fi.isFile() && fi.isExecutable() ? path : QString();
}

void TolvaApp_Utility::setMenuItemStringList(QMenu* menu, const QVariantList& list, QObject* target,
                                             const std::function<void(QAction*)>& selector)
{
    // An empty list returns before clear(), so the menu keeps its old items.
    if (!menu || list.isEmpty() || !target || !selector)
        return;
    menu->clear();
    // The tag counts on from the last one given. For "A", then the array "B" with 100, then "C",
    // the tags are 0, 100 and 101. An entry without a usable title adds no item but still uses up
    // a number.
    int tag = 0;
    for (const QVariant& entry : list) {
        QString title;
        if (plist::kindOf(entry) == plist::Kind::String) {
            title = entry.toString();
        } else if (plist::kindOf(entry) == plist::Kind::Array) {
            const QVariantList parts = entry.toList();
            if (!parts.isEmpty() && plist::kindOf(parts.first()) == plist::Kind::String)
                title = parts.first().toString();
            if (parts.size() >= 2)
                tag = static_cast<int>(plist::toInt(parts.at(1)).value_or(0));
        }
        QAction* item = nullptr;
        if (title == QLatin1String("separatorItem")) {
            item = menu->addSeparator();
        } else if (!title.isEmpty()) {
            item = menu->addAction(Bundle::main().localizedString(title));
            // Tying the connection to target ends it when target is destroyed, so the selector is
            // not called after that.
            QObject::connect(item, &QAction::triggered, target, [selector, item] { selector(item); });
        }
        if (item)
            item->setData(tag);
        ++tag;
    }
}

int TolvaApp_Utility::menuItemTag(const QAction* item)
{
    // -1 stands for no item or no tag, since 0 is a tag that setMenuItemStringList() gives out.
    return item && item->data().isValid() ? item->data().toInt() : -1;
}

std::optional<QVariantMap> TolvaApp_Utility::decodeDataToDict(const QByteArray& data)
{
    return sharedsettings::decode(data);
}

void TolvaApp_Utility::setViewTag(QObject* item, int tag)
{
    if (item)
        item->setProperty(kTagProperty, tag);
}

QWidget* TolvaApp_Utility::itemInViewFromTag(QWidget* view, int targetTag)
{
    if (!view)
        return nullptr;
    const QVariant tag = view->property(kTagProperty);
    // An untagged widget would read as 0 through toInt(), so validity is tested first.
    if (tag.isValid() && tag.toInt() == targetTag)
        return view;
    for (QObject* o : view->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Child windows are separate views and are not searched. The search goes depth first, so
        // with duplicate tags the first one met wins.
        if (!w || w->isWindow())
            continue;
        if (QWidget* found = itemInViewFromTag(w, targetTag))
            return found;
    }
    return nullptr;
}

qint64 TolvaApp_Utility::findProcess(const QString& exePath)
{
    const QString exe = canonical(exePath);
    if (exe.isEmpty())
        return 0;
    for (const processes::RunningProcess& p : processes::runningProcesses()) {
        // The plain comparison comes first, as resolving a path costs a file system access for
        // each process.
        if (p.executablePath == exe || canonical(p.executablePath) == exe)
            return p.pid;
    }
    return 0;
}

bool TolvaApp_Utility::isProcessRunning(qint64 pid, const QString& exePath)
{
    if (!processes::isRunning(pid))
        return false;
    const QString exe = canonical(exePath);
    // The link names the program the pid runs now, which exposes a reused pid. If it cannot be
    // read the answer is false; if exePath does not resolve, a running pid with a readable link is
    // enough.
    const QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return !running.isEmpty() && (exe.isEmpty() || running == exe);
}
