/*
 * Loads the preferences from a dictionary or the user defaults and stores them back under the same
 * keys. A record starts at its initial values and readFrom overwrites what the dictionary holds;
 * writeTo is the reverse. The folder string is guarded by mLock, while the flags are plain fields.
 */
#include "PrefsModel.h"

#include <PlistValue.h>
#include <QV_Func.h>
#include <UserDefaults.h>

// The key texts are the stored format: after a change, readFrom no longer finds settings saved
// earlier and keeps the initial values.
const QString PrefsModel::IsVYNResidingKey = QStringLiteral("Prefs_IsVYNResidingKey");
const QString PrefsModel::IsShowPlugInScanKey = QStringLiteral("Prefs_IsShowPlugInScanKey");
const QString PrefsModel::IsHideAppStartFromButtonKey = QStringLiteral("Prefs_IsHideAppStartFromButtonKey");
const QString PrefsModel::BackupFilePathKey = QStringLiteral("Prefs_BackupFilePathKey");

PrefsModel::PrefsModel() : mBackupFilePath(QV_Func::defaultDocumentFolder()) {}

std::shared_ptr<PrefsModel> PrefsModel::initWithPrefsModelDict(const QVariantMap* dict)
{
    auto model = std::make_shared<PrefsModel>();
    model->readFrom(dict ? *dict : UserDefaults::standard().dictionaryRepresentation());
    return model;
}

void PrefsModel::readFrom(const QVariantMap& dict)
{
    mIsVYNResiding = plist::readBool(dict, IsVYNResidingKey, mIsVYNResiding);
    mIsShowPlugInScan = plist::readBool(dict, IsShowPlugInScanKey, mIsShowPlugInScan);
    mIsHideAppStartFromButton = plist::readBool(dict, IsHideAppStartFromButtonKey, mIsHideAppStartFromButton);
    // The folder as stored, even when empty.
    const auto it = dict.constFind(BackupFilePathKey);
    // An empty stored folder must not become a null string, because null means no folder and
    // writeTo would then leave the key out. The setter takes mLock itself, so readFrom must not
    // hold that non-recursive mutex here.
    if (it != dict.constEnd() && plist::kindOf(*it) == plist::Kind::String)
        setBackupFilePath(it->toString().isNull() ? QStringLiteral("") : it->toString());
}

void PrefsModel::writeTo(QVariantMap& dict) const
{
    dict.insert(IsVYNResidingKey, plist::boolValue(mIsVYNResiding));
    dict.insert(IsShowPlugInScanKey, plist::boolValue(mIsShowPlugInScan));
    dict.insert(IsHideAppStartFromButtonKey, plist::boolValue(mIsHideAppStartFromButton));
    // One copy is taken under the lock, so the null test and the insert see the same folder even
    // if another thread sets a new one between them.
    const QString folder = backupFilePath();
    if (!folder.isNull())
        dict.insert(BackupFilePathKey, folder);
}

void PrefsModel::savePrefsModel(QVariantMap* dict) const
{
    if (dict) {
        writeTo(*dict);
        return;
    }
    QVariantMap values;
    writeTo(values);
    UserDefaults::standard().setObjects(values);
}

QString PrefsModel::backupFilePath() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mBackupFilePath;
}

void PrefsModel::setBackupFilePath(const QString& path)
{
    std::lock_guard<std::mutex> guard(mLock);
    mBackupFilePath = path;
}
