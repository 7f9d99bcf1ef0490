// The agent's own login item, and those left by other copies of it.
#include "TolvaAppCntlr.h"

#include "Bundle.h"
#include "LoginItems.h"

#include <QFileInfo>

// Canonical means links resolved, and an empty result for a path that does not exist. loginEntry
// stores this same form as the marker, so plain string comparison finds the entry again.
QString TolvaAppCntlr::ownBundleKey(const QString& bundlePath) const
{
    if (bundlePath.isEmpty())
        return QString();
    return QFileInfo(bundlePath).canonicalFilePath();
}

// False also covers a folder that cannot be read, so it does not prove that no entry exists.
bool TolvaAppCntlr::checkLoginItem()
{
    const QString key = ownBundleKey(Bundle::main().bundlePath());
    if (key.isEmpty())
        return false;
    const auto items = loginitems::copyLoginItems();
    if (!items)
        return false;
    for (const loginitems::LoginItem& item : *items) {
        if (item.bundlePath == key)
            return true;
    }
    return false;
}

// Removes at most one entry per call and returns true if it did; clearing several takes repeated
// calls until it returns false.
bool TolvaAppCntlr::deleteJunkLoginItem()
{
    const QString key = ownBundleKey(Bundle::main().bundlePath());
    if (key.isEmpty())
        return false;
    const auto items = loginitems::copyLoginItems();
    if (!items)
        return false;
    const QFileInfo own(key);
    for (const loginitems::LoginItem& item : *items) {
        if (item.bundlePath == key)
            continue;
        const QFileInfo other(item.bundlePath);
        // For an agent at /opt/v/Agent, entries for /opt/v/Tool and /home/u/Agent go, since one
        // part matches; /srv/Tool matches in neither and stays.
        const bool sameFolder = other.path() == own.path();
        const bool sameName = other.fileName() == own.fileName();
        // Another program in the agent's folder, or a copy of the agent elsewhere.
        if (sameFolder != sameName && loginitems::removeLoginItem(item))
            return true;
    }
    return false;
}

void TolvaAppCntlr::loginEntry(const QString& bundlePath, bool addEntry)
{
    const QString key = ownBundleKey(bundlePath);
    if (key.isEmpty())
        return;
    // An unreadable folder stops adding too: a present entry would not be seen, and addLoginItem
    // would write a second one under another name.
    const auto items = loginitems::copyLoginItems();
    if (!items)
        return;
    if (addEntry) {
        for (const loginitems::LoginItem& item : *items) {
            if (item.bundlePath == key)
                return;
        }
        const Bundle bundle(key);
        const QString exe = QFileInfo(bundle.executablePath()).canonicalFilePath();
        if (exe.isEmpty())
            return;
        const QVariant name = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName"));
        loginitems::addLoginItem(key, exe, name.toString(), bundle.bundleIdentifier());
        return;
    }
    // Goes through the whole list, so duplicates for the same bundle are removed as well.
    for (const loginitems::LoginItem& item : *items) {
        if (item.bundlePath == key)
            loginitems::removeLoginItem(item);
    }
}
