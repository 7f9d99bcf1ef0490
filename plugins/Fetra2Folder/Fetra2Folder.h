// Fetra2Folder: an output plug-in that puts an output's files into a folder of its own
// settings, never replacing a file that is already there.
//
// Settings (its dictionary in "Plugins"):
//   "DefaultFolder"  the folder a new output starts with (the common settings)
//   "Outputs"        settings identifier -> {"Folder": path}
// Result codes: 1 unknown settings identifier, 2 the folder is missing or not writable,
// 3 a file could not be moved or copied there (the files before it are delivered).
#pragma once

#include <VynPluginProtocol.h>

#include <QVariantMap>

class Fetra2Folder : public VynPluginProtocol {
public:
    enum : qint32 { NoErr = 0, ErrUnknownID = 1, ErrNoFolder = 2, ErrFileFailed = 3 };

    explicit Fetra2Folder(VynPluginHostServices* host);

    void connect() override;
    void disconnect() override;

    QString getName() override;
    QString getTitle() override;
    QString getDescription() override;
    QString getVersion() override;
    QString getIcon() override;
    bool getShowSettingButton() override { return true; }
    bool getShowCommonSettingButton() override { return true; }
    bool getIsExecutable() override { return true; }
    bool getShowSettingSummary() override { return true; }
    bool getShowFileNameSetting() override { return true; }
    bool getShowFileTypeSetting() override { return true; }

    qint32 isSupportedFileType(const QString& extension, bool* enabled) override;
    qint32 createID(QString* newID) override;
    qint32 copyID(const QString& settingsID, QString* to) override;
    qint32 deleteID(const QString& settingsID) override;
    qint32 showSettingWithID(const QString& settingsID, QWidget* parentWindow) override;
    qint32 showSettingSummaryWithID(const QString& settingsID, QString* summary) override;
    qint32 showCommonSettingWithParentWindow(QWidget* parentWindow) override;
    qint32 isSupportLinkButton(const QString& settingsID, bool* enabled) override;
    qint32 copyLinkLable(const QString& settingsID, QString* label) override;
    qint32 clickedLinkLabel(const QString& settingsID) override;
    qint32 executeOperationWithID(const QString& settingsID, const QStringList& fileList, bool fileDelete,
                                  QWidget* parentWindow) override;

    // The first name in folder, from fileName, "name (2).ext", "name (3).ext", ..., that
    // names nothing yet; null when none is free.
    static QString freeTargetPath(const QString& folder, const QString& fileName);

private:
    QString defaultFolder() const;
    // The folder of an identifier; null for an unknown one.
    QString folderOfID(const QString& settingsID) const;
    void setFolderOfID(const QString& settingsID, const QString& folder);
    QString chooseFolder(QWidget* parentWindow, const QString& title, const QString& start) const;
    void save();

    VynPluginHostServices* mHost;
    QVariantMap mSettings;
};
