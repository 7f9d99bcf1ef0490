/*
 * Keeps a domain's values in a map guarded by mLock and writes them out as a whole. Setters change
 * the map, mark it dirty and queue a save on the main loop; synchronize() takes a snapshot under
 * mLock and writes it with only mSaveLock held, so readers don't wait for the disk. Where both
 * locks are needed, mSaveLock comes first. Loading replaces the map, and sets a file it cannot
 * read aside before any save could overwrite it.
 */
#include "UserDefaults.h"

#include "Bundle.h"
#include "ErrorDetail.h"
#include "LocalNames.h"
#include "PropertyList.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>

#include <map>

UserDefaults& UserDefaults::standard()
{
    return forDomain(Bundle::main().bundleIdentifier());
}

// The lock is held while a new domain loads its file, so two threads asking for the same one first
// get one object. The map owns the objects through pointers and never erases them, which keeps the
// returned references valid as it grows.
UserDefaults& UserDefaults::forDomain(const QString& bundleIdentifier)
{
    static std::mutex lock;
    static std::map<QString, std::unique_ptr<UserDefaults>> domains;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = domains[bundleIdentifier];
    if (!slot)
        slot = std::make_unique<UserDefaults>(bundleIdentifier);
    return *slot;
}

QString UserDefaults::domainFilePath(const QString& bundleIdentifier)
{
    // A relative XDG_CONFIG_HOME is ignored like an unset one, since it would make the file depend
    // on the working directory. Unset, with the home folder /home/u and the identifier a.b, the
    // result is /home/u/.config/a.b.plist.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    const QString name = bundleIdentifier.isEmpty() ? QStringLiteral("Vynalis") : bundleIdentifier;
    return base + QLatin1Char('/') + name + QStringLiteral(".plist");
}

UserDefaults::UserDefaults(const QString& domain) : mDomain(domain)
{
    std::lock_guard<std::mutex> guard(mLock);
    loadLocked();
}

// The caller holds mLock. Every field that describes the last load is reset first, so a reload
// after the file was repaired lets saves through again. A missing file is no error: the domain is
// simply empty.
void UserDefaults::loadLocked()
{
    mValues.clear();
    mDirty = false;
    mMovedAside.clear();
    mIsKeepingUnreadable = false;
    const QString path = filePath();
    if (!QFileInfo::exists(path))
        return;
    QString error;
    const auto value = plist::readFile(path, &error);
    // A file that parses but has something other than a dictionary at its root is treated as
    // unreadable too; error is then empty, and the warning below supplies its own text.
    if (value && plist::kindOf(*value) == plist::Kind::Dict) {
        mValues = value->toMap();
        return;
    }
    // Keep what could not be read for the user to inspect; start empty. A name already
    // taken (two loads within a millisecond) gets a number; QFile::rename never replaces.
    const QString stamp = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    // Tries stamp, stamp-2, stamp-3 and so on up to stamp-100. Only a name that is taken is worth
    // another try: when the rename fails and the target does not exist, the cause lies elsewhere
    // and the loop stops.
    for (int n = 1; n <= 100 && mMovedAside.isEmpty(); ++n) {
        const QString aside = n == 1 ? stamp : stamp + QLatin1Char('-') + QString::number(n);
        if (QFile::rename(path, aside))
            mMovedAside = aside;
        else if (!QFileInfo::exists(aside))
            break;
    }
    // Where it cannot be moved, it stays in place, and nothing of this run overwrites it.
    if (mMovedAside.isEmpty()) {
        mMovedAside = path;
        // From here synchronize() refuses to write and removePersistentDomain() leaves the file
        // alone.
        mIsKeepingUnreadable = true;
    }
    qWarning("Settings file %s could not be read (%s); starting with empty settings.",
             qPrintable(path), qPrintable(error.isEmpty() ? QStringLiteral("not a dictionary") : error));
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mValues.value(key);
}

bool UserDefaults::hasKey(const QString& key) const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mValues.contains(key);
}

void UserDefaults::setObject(const QString& key, const QVariant& value)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!value.isValid())
            mValues.remove(key);
        else
            mValues.insert(key, value);
        mDirty = true;
    }
    // Called after the block has released mLock, as in setObjects().
    scheduleSave();
}

void UserDefaults::setObjects(const QVariantMap& values)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            if (it->isValid())
                mValues.insert(it.key(), *it);
            else
                mValues.remove(it.key());
        }
        mDirty = true;
    }
    scheduleSave();
}

void UserDefaults::removeObject(const QString& key)
{
    setObject(key, QVariant());
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mValues;
}

bool UserDefaults::boolForKey(const QString& key, bool def) const
{
    // The default covers a missing key as well as a value for which the conversion gives no
    // result.
    return plist::toBool(objectForKey(key)).value_or(def);
}

qint64 UserDefaults::integerForKey(const QString& key, qint64 def) const
{
    return plist::toInt(objectForKey(key)).value_or(def);
}

double UserDefaults::doubleForKey(const QString& key, double def) const
{
    return plist::toReal(objectForKey(key)).value_or(def);
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // Strict where the number getters convert: a value of another kind gives an empty string, not
    // its text form.
    return plist::kindOf(v) == plist::Kind::String ? v.toString() : QString();
}

void UserDefaults::removePersistentDomain()
{
    // A save in progress finishes first, so it cannot bring the file back afterwards.
    std::lock_guard<std::mutex> saving(mSaveLock);
    std::lock_guard<std::mutex> guard(mLock);
    mValues.clear();
    // A save still queued on the main loop then finds nothing to write and does not recreate the
    // file.
    mDirty = false;
    if (!mIsKeepingUnreadable)
        QFile::remove(filePath());
}

// Neither marks the domain dirty nor schedules a save: the entry alone causes no write and waits
// for the next change.
void UserDefaults::setEntryOfEveryWrite(const QString& key, const QVariant& value)
{
    std::lock_guard<std::mutex> guard(mLock);
    mEntriesOfEveryWrite.insert(key, value);
}

bool UserDefaults::synchronize(QString* error)
{
    std::lock_guard<std::mutex> saving(mSaveLock);
    QVariantMap snapshot;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Makes repeated calls cheap: a queued save that runs after an explicit one ends here.
        if (!mDirty)
            return true;
        if (mIsKeepingUnreadable) {
            qWarning("Settings are not saved: %s could not be read nor moved aside, and is kept.",
                     qPrintable(filePath()));
            if (error)
                *error = QStringLiteral("the settings file could not be read and is kept as it is");
            return false;
        }
        // Inserted last, so these entries win over a value set under the same key, and readers see
        // them from now on.
        for (auto it = mEntriesOfEveryWrite.cbegin(); it != mEntriesOfEveryWrite.cend(); ++it)
            mValues.insert(it.key(), it.value());
        snapshot = mValues;
        // Cleared together with the snapshot, not after the write: a change made by another thread
        // during the write sets it again and is saved next time.
        mDirty = false;
    }
    const QString path = filePath();
    // No look-alike of a folder whose name is not held: the save fails and says why.
    if (localnames::unheldFolderOf(path).isEmpty())
        QDir().mkpath(QFileInfo(path).absolutePath());
    QString why;
    if (!plist::writeFile(path, snapshot, &why)) {
        std::lock_guard<std::mutex> guard(mLock);
        // The values are still only in memory. Nothing is queued here, so the retry comes with the
        // next change or the next call.
        mDirty = true;
        qWarning("Settings could not be saved to %s: %s", qPrintable(path), qPrintable(errordetail::causeText(why)));
        if (error)
            *error = why;
        return false;
    }
    return true;
}

void UserDefaults::reload()
{
    std::lock_guard<std::mutex> guard(mLock);
    loadLocked();
}

QString UserDefaults::movedAsidePath() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mMovedAside;
}

void UserDefaults::scheduleSave()
{
    // Coalesce a burst of changes into one write on the main loop; without a running
    // application, callers save with synchronize().
    QCoreApplication* app = QCoreApplication::instance();
    // exchange() lets only the first change of a burst queue a call: three setObject() calls
    // before the loop turns give one write.
    if (!app || mSaveScheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(app, [this] {
        // Reset before saving, so that a change arriving during the write queues another save
        // instead of being lost to this one.
        mSaveScheduled = false;
        synchronize();
    }, Qt::QueuedConnection);
}
