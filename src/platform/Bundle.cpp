/*
 * Resolves paths, Info.plist values and localized strings inside one bundle folder. Resource and
 * string lookups both take the first entry of preferredLocalizations() as their .lproj folder. The
 * Info.plist map and the string tables are read on first use and kept for the object's life,
 * guarded by mLock. The shared instance lives in gMain behind a separate lock and is created by
 * the first main() call unless setMainBundlePath() came earlier.
 */
#include "Bundle.h"

#include "PropertyList.h"
#include "StringsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {
std::mutex gMainLock;
std::unique_ptr<Bundle> gMain;
}  // namespace

Bundle::Bundle(const QString& bundlePath) : mPath(QDir::cleanPath(bundlePath)) {}

QString Bundle::bundlePathForExecutable(const QString& executablePath)
{
    const QFileInfo exe(executablePath);
    QDir dir = exe.absoluteDir();  // .../X.app/Contents/bin
    // The cdUp() calls move dir while the condition is evaluated: /opt/X.app/Contents/bin becomes
    // /opt/X.app/Contents, then /opt/X.app, which is the answer.
    if (dir.dirName() != QLatin1String("bin") || !dir.cdUp() || dir.dirName() != QLatin1String("Contents")
        || !dir.cdUp())
        return QString();
    return dir.absolutePath();
}

Bundle& Bundle::main()
{
    std::lock_guard<std::mutex> guard(gMainLock);
    if (!gMain) {
        // applicationFilePath() needs an application object; before one exists the link in /proc
        // gives the path.
        QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                   : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        QString path = bundlePathForExecutable(exe);
        // Outside a bundle layout the executable's own folder stands in for the bundle.
        if (path.isEmpty())
            path = QFileInfo(exe).absolutePath();
        gMain = std::make_unique<Bundle>(path);
    }
    return *gMain;
}

void Bundle::setMainBundlePath(const QString& bundlePath)
{
    std::lock_guard<std::mutex> guard(gMainLock);
    // This destroys the previous Bundle, so references obtained from main() earlier must no longer
    // be used.
    gMain = std::make_unique<Bundle>(bundlePath);
}

bool Bundle::isValid() const
{
    return QFileInfo(contentsPath() + QStringLiteral("/Info.plist")).isFile();
}

QVariantMap Bundle::infoDictionary() const
{
    std::lock_guard<std::mutex> guard(mLock);
    if (!mInfoLoaded) {
        // Set before reading, so a missing or non-dictionary file is not tried again and the map
        // stays empty.
        mInfoLoaded = true;
        const auto v = plist::readFile(contentsPath() + QStringLiteral("/Info.plist"));
        if (v && plist::kindOf(*v) == plist::Kind::Dict)
            mInfo = v->toMap();
    }
    return mInfo;
}

// Takes no lock itself: localizedString() and infoDictionary() each lock mLock, which is not
// recursive.
QVariant Bundle::objectForInfoDictionaryKey(const QString& key) const
{
    if (key.isEmpty())
        return QVariant();
    // A localized InfoPlist.strings entry wins over the Info.plist value.
    const QString localized = localizedString(key, QStringLiteral("InfoPlist"));
    // A missing entry comes back as the key itself, so equality means there is no translation.
    if (localized != key)
        return localized;
    return infoDictionary().value(key);
}

QString Bundle::bundleIdentifier() const
{
    return plist::readString(infoDictionary(), QStringLiteral("CFBundleIdentifier"));
}

QString Bundle::executablePath() const
{
    const QString name = plist::readString(infoDictionary(), QStringLiteral("CFBundleExecutable"));
    return name.isEmpty() ? QString() : contentsPath() + QStringLiteral("/bin/") + name;
}

QString Bundle::pathForResource(const QString& name, const QString& type) const
{
    if (name.isEmpty())
        return QString();
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QStringList locs = preferredLocalizations();
    if (!locs.isEmpty()) {
        // Other localizations are not searched; without a match here the unlocalized file is next.
        const QString localized = resourcePath() + QLatin1Char('/') + locs.first() + QStringLiteral(".lproj/") + file;
        if (QFileInfo::exists(localized))
            return localized;
    }
    const QString plain = resourcePath() + QLatin1Char('/') + file;
    return QFileInfo::exists(plain) ? plain : QString();
}

QStringList Bundle::preferredLocalizations() const
{
    QStringList have;
    const QDir res(resourcePath());
    // Drops the six characters of ".lproj": "zh-Hans.lproj" gives "zh-Hans".
    for (const QString& d : res.entryList({QStringLiteral("*.lproj")}, QDir::Dirs, QDir::Name))
        have << d.chopped(6);
    if (have.isEmpty())
        return {};
    QStringList order;
    for (const QString& lang : QLocale().uiLanguages()) {
        const QString dashed = QString(lang).replace(QLatin1Char('_'), QLatin1Char('-'));
        if (have.contains(dashed))
            order << dashed;
        // Chinese folders are named by script ("zh-Hans", "zh-Hant"), which the user's
        // language names only by region ("zh-TW"); QLocale knows the script of each.
        const QLocale loc(dashed);
        if (loc.script() != QLocale::AnyScript) {
            const QString withScript = QLocale::languageToCode(loc.language()) + QLatin1Char('-')
                + QLocale::scriptToCode(loc.script());
            if (have.contains(withScript))
                order << withScript;
        }
        // The bare language comes last, so "de-AT" prefers its own folder to "de".
        const QString base = dashed.section(QLatin1Char('-'), 0, 0);
        if (have.contains(base))
            order << base;
    }
    if (have.contains(QStringLiteral("en")))
        order << QStringLiteral("en");
    // Appending all folders keeps the result non-empty even without a language match or "en";
    // removeDuplicates() then keeps each name's first, best position.
    order << have;
    order.removeDuplicates();
    return order;
}

QString Bundle::localizedString(const QString& key) const
{
    return localizedString(key, QStringLiteral("Localizable"));
}

QString Bundle::localizedString(const QString& key, const QString& table) const
{
    const QStringList locs = preferredLocalizations();
    if (locs.isEmpty())
        return key;
    std::lock_guard<std::mutex> guard(mLock);
    const QString id = locs.first() + QLatin1Char('/') + table;
    auto it = mTables.find(id);
    if (it == mTables.end()) {
        const QString path = resourcePath() + QLatin1Char('/') + locs.first() + QStringLiteral(".lproj/")
            + table + QStringLiteral(".strings");
        // Cached under an id such as "de/Localizable", so later edits to the file go unseen.
        it = mTables.insert(id, strings::readFile(path));
    }
    return it->value(key, key);
}

QString VynLocalizedString(const QString& key)
{
    return Bundle::main().localizedString(key);
}
