// The user's general preferences: resident agent, start on scanner connection, stay
// hidden when started by a button, and the folder of the last settings backup.
#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

class PrefsModel {
public:
    PrefsModel();
    PrefsModel(const PrefsModel&) = delete;
    PrefsModel& operator=(const PrefsModel&) = delete;

    // A record read from the "Prefs_" keys of dict; nullptr reads the user defaults.
    // Missing keys and values of the wrong kind keep the initial values.
    static std::shared_ptr<PrefsModel> initWithPrefsModelDict(const QVariantMap* dict);
    // Writes the three flags and, when there is one, the backup folder into dict;
    // nullptr writes them into the user defaults.
    void savePrefsModel(QVariantMap* dict) const;

    bool isVYNResiding() const { return mIsVYNResiding; }
    void setIsVYNResiding(bool v) { mIsVYNResiding = v; }
    bool isShowPlugInScan() const { return mIsShowPlugInScan; }
    void setIsShowPlugInScan(bool v) { mIsShowPlugInScan = v; }
    bool isHideAppStartFromButton() const { return mIsHideAppStartFromButton; }
    void setIsHideAppStartFromButton(bool v) { mIsHideAppStartFromButton = v; }

    // A null string means no folder is set (the key is then not saved).
    QString backupFilePath() const;
    void setBackupFilePath(const QString& path);

    static const QString IsVYNResidingKey;             // "Prefs_IsVYNResidingKey"
    static const QString IsShowPlugInScanKey;          // "Prefs_IsShowPlugInScanKey"
    static const QString IsHideAppStartFromButtonKey;  // "Prefs_IsHideAppStartFromButtonKey"
    static const QString BackupFilePathKey;            // "Prefs_BackupFilePathKey"

private:
    void readFrom(const QVariantMap& dict);
    void writeTo(QVariantMap& dict) const;

    bool mIsVYNResiding = true;
    bool mIsShowPlugInScan = false;
    bool mIsHideAppStartFromButton = false;
    mutable std::mutex mLock;
    QString mBackupFilePath;
};

using PrefsModelPtr = std::shared_ptr<PrefsModel>;
