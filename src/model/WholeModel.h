// The title-and-icon record each preset owns: title, own icon, a chosen icon and the
// use count. Its "Whole_" keys sit in the owning preset's own dictionary.
#pragma once

#include <QImage>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

class WholeModel {
public:
    WholeModel();

    WholeModel(const WholeModel&) = delete;
    WholeModel& operator=(const WholeModel&) = delete;

    // Copies of the strings and the icon choice; the use count starts again at 0.
    std::shared_ptr<WholeModel> copyWithZone() const;
    std::shared_ptr<WholeModel> copy() const { return copyWithZone(); }

    // A record read from the "Whole_" keys of dict; nullptr reads the user defaults.
    // Missing keys and values of the wrong kind keep the initial values.
    static std::shared_ptr<WholeModel> initWithWholeModelDict(const QVariantMap* dict);
    // Writes all five keys into dict; nullptr writes them into the user defaults.
    void saveWholeModel(QVariantMap* dict) const;

    // The image for an icon name or path: the bundle image of that name, else the image
    // file at the path, else the file's icon; a null image when all fail.
    static QImage iconImageWithPath(const QString& path);
    // The bundle image of a resource name ("panel_simplex.png", "icn_C300.icns" and
    // plain names): Resources/<name without extension>.png; a null image when missing.
    static QImage namedImage(const QString& name);

    // The strings are read and replaced under the record's lock (see PanelModel).
    QString iconPath() const;
    void setIconPath(const QString& path);
    QString alternateIconPath() const;
    void setAlternateIconPath(const QString& path);
    QString title() const;
    void setTitle(const QString& title);

    bool useAlternateIcon() const { return mUseAlternateIcon; }
    void setUseAlternateIcon(bool use) { mUseAlternateIcon = use; }
    qint32 panelUseCount() const { return mPanelUseCount; }
    void setPanelUseCount(qint32 count) { mPanelUseCount = count; }

    // Keys of the dictionary form.
    static const QString IconPathKey;           // "Whole_IconPathKey"
    static const QString AlternateIconPathKey;  // "Whole_AlternateIconPathKey"
    static const QString UseAlternateIconKey;   // "Whole_UseAlternateIconKey"
    static const QString TitleKey;              // "Whole_TitleKey"
    static const QString PanelUseCountKey;      // "Whole_PanelUseCountKey"

private:
    void readFrom(const QVariantMap& dict);
    void writeTo(QVariantMap& dict) const;

    mutable std::mutex mLock;
    QString mIconPath;
    QString mAlternateIconPath;
    bool mUseAlternateIcon = false;
    QString mTitle;
    qint32 mPanelUseCount = 0;
};

using WholeModelPtr = std::shared_ptr<WholeModel>;
