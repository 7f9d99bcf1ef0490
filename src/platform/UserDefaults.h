// The settings of one program: a domain per bundle identifier, held in memory and saved
// atomically as a property list under $XDG_CONFIG_HOME. Safe to use from any thread.
#pragma once

#include "PlistValue.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class UserDefaults {
public:
    // The domain of the running program's bundle identifier.
    static UserDefaults& standard();
    // One shared object per domain name, for the life of the process.
    static UserDefaults& forDomain(const QString& bundleIdentifier);
    // Where a domain's file lives: $XDG_CONFIG_HOME/<domain>.plist.
    static QString domainFilePath(const QString& bundleIdentifier);

    QString domainName() const { return mDomain; }
    QString filePath() const { return domainFilePath(mDomain); }

    QVariant objectForKey(const QString& key) const;
    bool hasKey(const QString& key) const;
    void setObject(const QString& key, const QVariant& value);  // an invalid value removes
    void removeObject(const QString& key);
    // Sets every entry at once: one lock and one save for a whole record.
    void setObjects(const QVariantMap& values);
    QVariantMap dictionaryRepresentation() const;

    bool boolForKey(const QString& key, bool def = false) const;
    qint64 integerForKey(const QString& key, qint64 def = 0) const;
    double doubleForKey(const QString& key, double def = 0.0) const;
    QString stringForKey(const QString& key) const;

    // An entry that every write of the file carries, whatever else changed: so a file
    // left behind by an unclean end still says which settings version wrote it. It joins
    // the values at the next write; an emptied domain stays empty until then.
    void setEntryOfEveryWrite(const QString& key, const QVariant& value);

    // Empties the domain in memory and on disk.
    void removePersistentDomain();
    // Writes the domain now when it changed; false when the file could not be written,
    // and then error says why, as a cause (errordetail::causeText says it).
    bool synchronize(QString* error = nullptr);
    // Re-reads the file, dropping unsaved changes (used by tests and after a restore).
    void reload();

    // Where an unreadable file was moved aside at the last load, or empty. When it could
    // not be moved, the file's own path: it is then kept where it is, and this domain is
    // neither saved nor removed until the next load.
    QString movedAsidePath() const;

    explicit UserDefaults(const QString& domain);

private:
    void loadLocked();
    void scheduleSave();

    QString mDomain;
    mutable std::mutex mLock;
    // Held over a whole save (snapshot and write), so that saves reach the file in the
    // order of their snapshots; taken before mLock.
    std::mutex mSaveLock;
    QVariantMap mValues;
    QVariantMap mEntriesOfEveryWrite;
    bool mDirty = false;
    QString mMovedAside;
    bool mIsKeepingUnreadable = false;
    std::atomic<bool> mSaveScheduled{false};
};
