// Fake installations for the agent's tests: an application bundle of our own making with
// the agent in its SharedSupport folder and the virtual scanner in its DataSources folder,
// under unique bundle identifiers, so that nothing meets the real Vynalis or another test.
#pragma once

#include "PlistValue.h"
#include "PropertyList.h"
#include "SharedSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace agenttest {

// The process id keeps test programs that run side by side apart, and the counter, shared by all
// callers whatever they pass, keeps calls within one process apart. In process 4711, asking for
// "app" and then "agent" gives org.example.vyntest4711.app1 and org.example.vyntest4711.agent2.
inline QString uniqueId(const QString& what)
{
    static int counter = 0;
    return QStringLiteral("org.example.vyntest%1.%2%3").arg(getpid()).arg(what).arg(++counter);
}

inline bool writeExecutable(const QString& path, const QString& sourceExecutable)
{
    // QFile::copy refuses to overwrite, so an earlier file has to go first. The result is ignored
    // because usually there is nothing to remove.
    QFile::remove(path);
    if (!sourceExecutable.isEmpty()) {
        if (!QFile::copy(sourceExecutable, path))
            return false;
    } else {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("#!/bin/sh\nexit 0\n");
    }
    // Set last and for both branches, since a freshly written script has no execute bit and a copy
    // brings its source's permissions along.
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Walks files only, so empty folders are not recreated, and a source without files counts as
// success. It stops at the first failure and leaves what was copied so far.
inline bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Cutting off the length of from leaves the relative part with its leading slash: from
        // /a/Res, the file /a/Res/x/y.png gives /x/y.png. So from must be passed without a
        // trailing slash.
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}

struct FakeInstall {
    QString root;       // the folder that holds the bundle
    QString appPath;    // <root>/Fake.app
    QString agentPath;  // <appPath>/Contents/SharedSupport/TolvaApp.app
    QString appId;
    QString agentId;

    QString appExecutable() const { return appPath + QStringLiteral("/Contents/bin/Vynalis"); }
    QString agentExecutable() const { return agentPath + QStringLiteral("/Contents/bin/TolvaApp"); }

    // appExe / agentExe: programs to copy in as the executables (empty: a stub script).
    bool make(const QString& folder, const QString& appExe = QString(), const QString& agentExe = QString(),
              const QString& givenAgentId = QString())
    {
        // The paths and identifiers are set before the first step that can fail, so after a false
        // return they name a half-built bundle. Use a fresh folder for each call: the icon copy
        // below fails if the file is already there.
        root = folder;
        appPath = root + QStringLiteral("/Fake.app");
        agentPath = appPath + QStringLiteral("/Contents/SharedSupport/TolvaApp.app");
        appId = uniqueId(QStringLiteral("app"));
        // A given identifier is taken as it is, so keeping it unique is then up to the caller.
        agentId = givenAgentId.isEmpty() ? uniqueId(QStringLiteral("agent")) : givenAgentId;
        const QString contents = appPath + QStringLiteral("/Contents");
        // mkpath creates missing parents too, so the root and SharedSupport need no step of their
        // own. The agent's Resources folder is left to copyTree.
        for (const QString& d : {contents + QStringLiteral("/bin"), contents + QStringLiteral("/Resources"),
                                 contents + QStringLiteral("/DataSources"), agentPath + QStringLiteral("/Contents/bin")})
            if (!QDir().mkpath(d))
                return false;
        // The identifier has to be appId, because writeSettings() derives its file locations from
        // that, and the executable's name has to match the end of appExecutable().
        const QVariantMap appInfo{
            {QStringLiteral("CFBundleIdentifier"), appId},
            {QStringLiteral("CFBundleExecutable"), QStringLiteral("Vynalis")},
            {QStringLiteral("CFBundleName"), QStringLiteral("FakeVynalis")},
            {QStringLiteral("CFBundleIconFile"), QStringLiteral("icn_App")},
            {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("9.8.7")},
            {QStringLiteral("NSHumanReadableCopyright"), QStringLiteral("Made for a test.")},
            {QStringLiteral("QVTaskAppName"), QStringLiteral("TolvaApp.app")},
        };
        if (!plist::writeFile(contents + QStringLiteral("/Info.plist"), appInfo))
            return false;
        // The application's icon, which the agent's About window shows.
        if (!QFile::copy(QStringLiteral(VYN_TEST_BUNDLE "/Contents/Resources/icn_App.png"),
                         contents + QStringLiteral("/Resources/icn_App.png")))
            return false;
        // The agent keeps the built Info.plist (its QV... keys) under a test identifier.
        const auto built = plist::readFile(QStringLiteral(VYN_TEST_AGENT_BUNDLE "/Contents/Info.plist"));
        if (!built)
            return false;
        QVariantMap agentInfo = built->toMap();
        agentInfo.insert(QStringLiteral("CFBundleIdentifier"), agentId);
        if (!plist::writeFile(agentPath + QStringLiteral("/Contents/Info.plist"), agentInfo))
            return false;
        if (!copyTree(QStringLiteral(VYN_TEST_AGENT_BUNDLE "/Contents/Resources"),
                      agentPath + QStringLiteral("/Contents/Resources")))
            return false;
        const QString ds = QStringLiteral(VYN_TEST_BUNDLE "/Contents/DataSources/VynalisVirtualScanner.ds");
        // A link instead of a copy, so the bundle uses the built scanner itself and deleting the
        // bundle leaves that scanner alone.
        if (!QFile::link(ds, contents + QStringLiteral("/DataSources/VynalisVirtualScanner.ds")))
            return false;
        return writeExecutable(appExecutable(), appExe) && writeExecutable(agentExecutable(), agentExe);
    }

    // The application's shared settings as it writes them: into the shared file and,
    // beside it, into its own defaults file.
    bool writeSettings(const QVariantMap& settings, bool sharedFile = true, bool defaultsFile = true) const
    {
        // Encoded once, so that both places receive the same bytes.
        const auto data = sharedsettings::encode(settings);
        if (!data)
            return false;
        // Each write stands to the left of "&& ok", so a failed first write does not keep the
        // second from running, yet still makes the result false. With both flags off nothing is
        // written and the result is true.
        bool ok = true;
        if (sharedFile)
            ok = sharedsettings::writeSharedFile(appId, *data) && ok;
        if (defaultsFile)
            ok = plist::writeFile(sharedsettings::defaultsFilePath(appId),
                                  QVariantMap{{sharedsettings::kAppSettingKey, *data}}) && ok;
        return ok;
    }
};

// The virtual scanner's control file, replaced atomically as its readers expect.
inline bool writeControl(const QString& path, const QJsonObject& control)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a reader finds either the
    // old content or the new, never half of it.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(control).toJson(QJsonDocument::Compact));
    // A failed write above also makes commit() return false, which is why write() needs no check
    // of its own.
    return f.commit();
}

// The bits are widened to qint64 so that the top bit stays a positive number in the JSON:
// 0x80000000 is written as 2147483648, not as a negative value.
inline QJsonObject press(qint64 seq, quint32 bits, bool connected = true)
{
    return QJsonObject{{QStringLiteral("connected"), connected},
                       {QStringLiteral("press"), QJsonObject{{QStringLiteral("seq"), seq},
                                                             {QStringLiteral("bits"), qint64(bits)}}}};
}

// Reads XDG_CONFIG_HOME at each call, so a test may change it in between. The paths come sorted by
// file name, and a missing folder gives an empty list.
inline QStringList autostartFiles()
{
    QDir dir(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart"));
    QStringList out;
    for (const QString& f : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name))
        out << dir.filePath(f);
    return out;
}

// Deletes every .desktop file in that folder, so the test must have pointed XDG_CONFIG_HOME at a
// folder of its own first, or the user's real autostart entries would go.
inline void clearAutostart()
{
    for (const QString& f : autostartFiles())
        QFile::remove(f);
}

}  // namespace agenttest
