// A bundle of the application's shape in a temporary folder, for the record tests: an
// Info.plist with its own bundle identifier (so its user-defaults domain starts empty),
// localizations, preset lists and plug-in folders.
#pragma once

#include <Bundle.h>
#include <PlistValue.h>
#include <PropertyList.h>
#include <UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class AppBundleFixture {
public:
    // version: the QVCurrentFileVersion to carry, none for a bundle without the key.
    explicit AppBundleFixture(std::optional<qint64> version = 1)
        : mPath(mDir.path() + QStringLiteral("/Vynalis.app")),
          mIdentifier(QStringLiteral("org.vynalis.test.") + QUuid::createUuid().toString(QUuid::Id128))
    {
        QDir().mkpath(mPath + QStringLiteral("/Contents/Resources/en.lproj"));
        QDir().mkpath(mPath + QStringLiteral("/Contents/PlugIns"));
        QVariantMap info{{QStringLiteral("CFBundleIdentifier"), mIdentifier},
                         {QStringLiteral("CFBundleExecutable"), QStringLiteral("Vynalis")},
                         {QStringLiteral("QVDeviceName"), QStringLiteral("Quenby")}};
        if (version)
            info.insert(QStringLiteral("QVCurrentFileVersion"), plist::intValue(*version));
        plist::writeFile(mPath + QStringLiteral("/Contents/Info.plist"), info);
        setStrings(QStringLiteral("en"), {});
    }

    ~AppBundleFixture() { Bundle::setMainBundlePath(QString()); }

    QString path() const { return mPath; }
    QString resources() const { return mPath + QStringLiteral("/Contents/Resources"); }
    QString identifier() const { return mIdentifier; }
    UserDefaults& defaults() const { return UserDefaults::forDomain(mIdentifier); }

    // Makes this bundle the main one.
    AppBundleFixture& use()
    {
        Bundle::setMainBundlePath(mPath);
        return *this;
    }

    void setStrings(const QString& language, const QMap<QString, QString>& strings)
    {
        const QString folder = resources() + QLatin1Char('/') + language + QStringLiteral(".lproj");
        QDir().mkpath(folder);
        QByteArray text;
        for (auto it = strings.begin(); it != strings.end(); ++it)
            text += "\"" + it.key().toUtf8() + "\" = \"" + it.value().toUtf8() + "\";\n";
        QFile f(folder + QStringLiteral("/Localizable.strings"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text);
    }

    void setPresetList(const QString& name, const QVariantList& list)
    {
        plist::writeFile(resources() + QLatin1Char('/') + name + QStringLiteral(".plist"), list);
    }

    void writeRawResource(const QString& fileName, const QByteArray& bytes)
    {
        QFile f(resources() + QLatin1Char('/') + fileName);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }

    void installPlugin(const QString& name)
    {
        QDir().mkpath(mPath + QStringLiteral("/Contents/PlugIns/") + name);
    }

private:
    QTemporaryDir mDir;
    QString mPath;
    QString mIdentifier;
};

// Runs the program under a user-interface language for the life of the guard.
class LocaleGuard {
public:
    explicit LocaleGuard(const QString& name) : mOld(QLocale()) { QLocale::setDefault(QLocale(name)); }
    ~LocaleGuard() { QLocale::setDefault(mOld); }

private:
    QLocale mOld;
};
