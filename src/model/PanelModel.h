// The item every image browser shows: a preset panel or a page thumbnail, with the
// image and title the browser draws, the panel size and the selection flag.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

class WholeModel;

class PanelModel {
public:
    PanelModel();
    virtual ~PanelModel();

    // Items live behind shared pointers in the lists and browsers; a copy is made with
    // copyWithZone(), never by value, so that each class decides what a copy keeps.
    PanelModel(const PanelModel&) = delete;
    PanelModel& operator=(const PanelModel&) = delete;

    // A new item of the receiver's own class at its initial values: unselected, of
    // medium size, without image or own title. Each preset class adds its own fields.
    virtual std::shared_ptr<PanelModel> copyWithZone() const;
    std::shared_ptr<PanelModel> copy() const { return copyWithZone(); }

    // Image-browser item operations.
    virtual QString imageUID() const;  // a new UUID string on every call
    virtual QString imageRepresentationType() const;
    virtual QImage imageRepresentation() const;
    virtual QString imageTitle() const;

    // The preset's title record; none for plain items (page thumbnails).
    virtual std::shared_ptr<WholeModel> wholeModel() const;
    // The title record's title when there is a record, else the item's own title.
    virtual QString dispTitle() const;
    virtual void setDispTitle(const QString& title);
    // The panel icon; none (a null image) for items that draw no icon.
    virtual QImage dispIcon() const;

    // Read and replaced under the item's lock: worker threads replace thumbnail images
    // while the main thread's browsers read them.
    QImage dispImage() const;
    void setDispImage(const QImage& image);
    QString dispImageTitle() const;
    void setDispImageTitle(const QString& title);

    qint32 panelSizeType() const { return mPanelSizeType; }
    void setPanelSizeType(qint32 type) { mPanelSizeType = type; }
    bool isSelected() const { return mIsSelected; }
    void setIsSelected(bool selected) { mIsSelected = selected; }

    // Sets each item's title to the localization of its current title; a title without
    // a localization stays as it was.
    // Takes any list of item pointers (presets of one class or plain items).
    template <class ItemList>
    static void loadLocalizedTitle(const ItemList& items)
    {
        for (const auto& item : items) {
            if (item)
                localizeTitle(*item);
        }
    }

    // The representation type every item answers: a plain image.
    static QString plainImageRepresentationType();

private:
    static void localizeTitle(PanelModel& item);

    mutable std::mutex mRefLock;
    QImage mDispImage;
    QString mDispImageTitle;
    qint32 mPanelSizeType = 1;
    bool mIsSelected = false;
};

using PanelModelPtr = std::shared_ptr<PanelModel>;

// A list of presets or pages as the browsers and the panel pictures take it.
template <class T>
QList<PanelModelPtr> asPanelList(const QList<std::shared_ptr<T>>& list)
{
    return QList<PanelModelPtr>(list.cbegin(), list.cend());
}
