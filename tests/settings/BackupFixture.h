// A bundle for the preferences tests: the settings version 7, the built bundle's preset
// lists, strings and images, and the test plug-ins.
#pragma once

#include "../output/PluginBundleFixture.h"

#include <AppModel.h>

#include <QFile>

inline constexpr qint64 kTestFileVersion = 7;

class BackupFixture : public PluginBundleFixture {
public:
    BackupFixture()
    {
        const QString infoPath = path() + QStringLiteral("/Contents/Info.plist");
        QVariantMap info = plist::readFile(infoPath).value_or(QVariant()).toMap();
        info.insert(QStringLiteral("QVCurrentFileVersion"), plist::intValue(kTestFileVersion));
        plist::writeFile(infoPath, info);
        const QString built = QStringLiteral(VYN_TEST_BUNDLE "/Contents/Resources/");
        for (const QString& name : QDir(built).entryList({QStringLiteral("*.plist")}, QDir::Files))
            QFile::copy(built + name, resources() + QLatin1Char('/') + name);
        // The images are only read: links spare a synced copy of each of them per test.
        for (const QString& name : QDir(built).entryList({QStringLiteral("*.png")}, QDir::Files))
            QFile::link(built + name, resources() + QLatin1Char('/') + name);
        QFile::copy(built + QStringLiteral("en.lproj/Localizable.strings"),
                    resources() + QStringLiteral("/en.lproj/Localizable.strings"));
        Bundle::setMainBundlePath(path());
    }
};
