// A program's bundle folder (X.app/Contents/{Info.plist, bin/, Resources/, PlugIns/,
// SharedSupport/}), found from the running executable; tests may point it elsewhere.
#pragma once

#include "PlistValue.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class Bundle {
public:
    explicit Bundle(const QString& bundlePath);

    // The running program's bundle.
    static Bundle& main();
    // Points main() at another bundle (tests; the agent's tests use the agent bundle).
    static void setMainBundlePath(const QString& bundlePath);
    // The bundle that holds an executable at <bundle>/Contents/bin/<name>, or empty.
    static QString bundlePathForExecutable(const QString& executablePath);

    bool isValid() const;
    QString bundlePath() const { return mPath; }
    QString contentsPath() const { return mPath + QStringLiteral("/Contents"); }
    QString executablePath() const;
    QString resourcePath() const { return contentsPath() + QStringLiteral("/Resources"); }
    QString builtInPlugInsPath() const { return contentsPath() + QStringLiteral("/PlugIns"); }
    QString sharedSupportPath() const { return contentsPath() + QStringLiteral("/SharedSupport"); }
    QString dataSourcesPath() const { return contentsPath() + QStringLiteral("/DataSources"); }

    QVariantMap infoDictionary() const;
    QVariant objectForInfoDictionaryKey(const QString& key) const;
    QString bundleIdentifier() const;

    // Resources/<name>.<type>, looked up in the localization folder first; empty when missing.
    QString pathForResource(const QString& name, const QString& type) const;

    // The localizations the bundle has (the names of its *.lproj folders), the first
    // being the one the program runs in: the user's language when present, else "en".
    QStringList preferredLocalizations() const;
    // The localized string of a key in Localizable.strings; a missing key answers the key.
    QString localizedString(const QString& key) const;
    QString localizedString(const QString& key, const QString& table) const;

private:
    QString mPath;
    mutable std::mutex mLock;
    mutable bool mInfoLoaded = false;
    mutable QVariantMap mInfo;
    mutable QHash<QString, QHash<QString, QString>> mTables;
};

// Shorthand for the main bundle's localized string.
QString VynLocalizedString(const QString& key);
