// An application bundle in a temporary folder for the plug-in tests: its own bundle
// identifier (so its user defaults start empty), strings, a job preset list, and a
// PlugIns folder filled with test plug-ins built beside the tests.
#pragma once

#include <Bundle.h>
#include <PlistValue.h>
#include <PropertyList.h>
#include <UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariantMap>

#include <dlfcn.h>

class PluginBundleFixture {
public:
    PluginBundleFixture()
        : mPath(mDir.path() + QStringLiteral("/Vynalis.app")),
          mIdentifier(QStringLiteral("org.vynalis.test.") + QUuid::createUuid().toString(QUuid::Id128))
    {
        QDir().mkpath(resources() + QStringLiteral("/en.lproj"));
        QDir().mkpath(plugIns());
        plist::writeFile(mPath + QStringLiteral("/Contents/Info.plist"),
                         QVariantMap{{QStringLiteral("CFBundleIdentifier"), mIdentifier},
                                     {QStringLiteral("CFBundleExecutable"), QStringLiteral("Vynalis")},
                                     {QStringLiteral("QVDeviceName"), QStringLiteral("Quenby")}});
        Bundle::setMainBundlePath(mPath);
    }
    ~PluginBundleFixture() { Bundle::setMainBundlePath(QString()); }

    QString path() const { return mPath; }
    QString resources() const { return mPath + QStringLiteral("/Contents/Resources"); }
    QString plugIns() const { return mPath + QStringLiteral("/Contents/PlugIns"); }
    QString tempPath() const { return mDir.path(); }
    UserDefaults& defaults() const { return UserDefaults::forDomain(mIdentifier); }

    // <name> (with ".plugin") holding a copy of the library at libraryPath as its
    // Contents/bin/<stem>.so, and behaviour.json when given.
    QString installPlugin(const QString& name, const QString& libraryPath, const QJsonObject& behaviour = {})
    {
        const QString bundle = plugIns() + QLatin1Char('/') + name;
        QDir().mkpath(bundle + QStringLiteral("/Contents/bin"));
        QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
        const QString stem = name.left(name.size() - 7);
        const QString lib = bundle + QStringLiteral("/Contents/bin/") + stem + QStringLiteral(".so");
        QFile::copy(libraryPath, lib);
        QFile f(bundle + QStringLiteral("/Contents/Resources/behaviour.json"));
        if (f.open(QIODevice::WriteOnly))
            f.write(QJsonDocument(behaviour).toJson());
        return lib;
    }

    void writeFile(const QString& relativePath, const QByteArray& bytes = QByteArray("x"))
    {
        const QString p = mPath + QLatin1Char('/') + relativePath;
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }

    void setStrings(const QMap<QString, QString>& strings)
    {
        QByteArray text;
        for (auto it = strings.begin(); it != strings.end(); ++it)
            text += "\"" + it.key().toUtf8() + "\" = \"" + it.value().toUtf8() + "\";\n";
        QFile f(resources() + QStringLiteral("/en.lproj/Localizable.strings"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text);
    }

    void setJobPresetList(const QVariantList& jobs)
    {
        plist::writeFile(resources() + QStringLiteral("/Preset_JobList.plist"), jobs);
    }

    // The message log of a loaded test plug-in's library (its own copy per path).
    static QStringList* callLog(const QString& libraryPath)
    {
        void* handle = ::dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!handle)
            return nullptr;
        using LogFunc = QStringList* (*)();
        const auto fn = reinterpret_cast<LogFunc>(::dlsym(handle, "VynTestPluginCallLog"));
        ::dlclose(handle);  // drops only the reference taken just now
        return fn ? fn() : nullptr;
    }

private:
    QTemporaryDir mDir;
    QString mPath;
    QString mIdentifier;
};

// The built test plug-in libraries.
inline QString testPluginLibrary(const char* kind)
{
    return QStringLiteral(VYN_TEST_PLUGIN_DIR "/vyn_testplugin_") + QLatin1String(kind) + QStringLiteral(".so");
}
