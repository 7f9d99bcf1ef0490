// Class methods of the agent: finding Vynalis and its bundle, Info.plist look-ups, the
// binding to the data source's button function, the shared-settings and tool paths.
#pragma once

#include "ScannerDriverCodes.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class Bundle;
class QMenu;
class QAction;
class QObject;
class QWidget;

class TolvaApp_Utility {
public:
    TolvaApp_Utility() = delete;

    // Another installed copy of Vynalis or of the agent runs (same bundle identifier,
    // other executable).
    static bool isAppLaunched();
    // The executable of that running copy; empty when there is none.
    static QString runningOtherInstalledCopy();

    // The bundle path of Vynalis, found by walking up from the agent's own bundle; empty
    // when no enclosing bundle's executable is named as QVMainAppName says.
    static QString getMainAppPath();
    static std::unique_ptr<Bundle> mainAppBundle();
    // The bundle identifier of Vynalis, or empty.
    static QString mainAppBundleIdentifier();

    static QVariant objectFromInfoDict(const QString& key);
    static QVariant objectFromInfoDict(const QString& key, const Bundle* bundle);
    // An Info.plist string of the agent without its path extension ("Vynalis.app" -> "Vynalis").
    static QString infoNameWithoutExtension(const QString& key);

    // ---- The data source's button function ----
    // Folders searched for the data source named by QVDataSourceName: the DataSources
    // folder of Vynalis's bundle, then the folder in VYNALIS_TWAIN_SOURCES when set.
    static QStringList dataSourceFolders();
    // The bound function, binding on the first call that succeeds; null until then. Of
    // the data source the choice names (VYNALIS_DATA_SOURCE); chosen by itself, the SANE
    // source's while SANE lists a scanner, else the one QVDataSourceName names.
    static GetZKButtonStatusProc dsBtnFunctionCheck();
    static void releaseBundleRef();
    // The ConnectStatus; -1 when the function is not bound or a word is missing.
    static qint32 dsButtonStatusCheck(quint32* buttonStatus, quint32* usbLocID);

    // ---- Shared settings, tools, menus and views ----
    // The shared-settings file to read, or empty without Vynalis.
    static QString getPlistPath();
    // The wireless setup tool (QVWiFiToolName) in the bin folder of Vynalis's bundle, when
    // it is an executable file there; empty otherwise.
    static QString wifiToolPath();
    // Rebuilds menu from list: a string is a title key, a list gives [title key, tag];
    // "separatorItem" makes a separator; the running tag goes up by one per entry.
    static void setMenuItemStringList(QMenu* menu, const QVariantList& list, QObject* target,
                                      const std::function<void(QAction*)>& selector);
    static int menuItemTag(const QAction* item);

    static std::optional<QVariantMap> decodeDataToDict(const QByteArray& data);
    static void setViewTag(QObject* item, int tag);
    static QWidget* itemInViewFromTag(QWidget* view, int targetTag);

    // The running process whose executable is exePath (canonical paths), or 0.
    static qint64 findProcess(const QString& exePath);
    // pid still runs (has not ended, not even as a process yet to be collected) the
    // executable exePath, or any executable when exePath is empty.
    static bool isProcessRunning(qint64 pid, const QString& exePath);
};
