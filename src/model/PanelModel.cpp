/*
 * Serves image-browser items their title and image, with behaviour that subclasses change by
 * overriding. The browser calls forward to the disp accessors: imageTitle to dispTitle,
 * imageRepresentation to dispImage. A title goes through wholeModel(): with a record it is read
 * and stored there, otherwise in the item's own field. The image and own title are guarded by
 * mRefLock, held just for the copy or assignment.
 */
#include "PanelModel.h"

#include "WholeModel.h"

#include <Bundle.h>
#include <VynUtilsMethod.h>

PanelModel::PanelModel() = default;
PanelModel::~PanelModel() = default;

std::shared_ptr<PanelModel> PanelModel::copyWithZone() const
{
    // A subclass that does not override this is copied as a plain PanelModel.
    return std::make_shared<PanelModel>();
}

QString PanelModel::imageUID() const
{
    return VynUtilsMethod::uuidString();
}

QString PanelModel::plainImageRepresentationType()
{
    return QStringLiteral("IKImageBrowserNSImageRepresentationType");
}

QString PanelModel::imageRepresentationType() const
{
    return plainImageRepresentationType();
}

QImage PanelModel::imageRepresentation() const
{
    return dispImage();
}

QString PanelModel::imageTitle() const
{
    return dispTitle();
}

// An override must keep answering the same record, because dispTitle and setDispTitle ask for it
// afresh on each call.
std::shared_ptr<WholeModel> PanelModel::wholeModel() const
{
    return nullptr;
}

QString PanelModel::dispTitle() const
{
    if (const auto whole = wholeModel())
        return whole->title();
    return dispImageTitle();
}

void PanelModel::setDispTitle(const QString& title)
{
    if (const auto whole = wholeModel())
        whole->setTitle(title);
    else
        setDispImageTitle(title);
}

QImage PanelModel::dispIcon() const
{
    return QImage();
}

QImage PanelModel::dispImage() const
{
    std::lock_guard<std::mutex> guard(mRefLock);
    // QImage shares its pixels by reference count, so this copy is cheap and stays valid after
    // setDispImage replaces the field.
    return mDispImage;
}

void PanelModel::setDispImage(const QImage& image)
{
    QImage old;
    {
        std::lock_guard<std::mutex> guard(mRefLock);
        old = mDispImage;  // the old pixels are released outside the lock
        mDispImage = image;
    }
}

QString PanelModel::dispImageTitle() const
{
    std::lock_guard<std::mutex> guard(mRefLock);
    return mDispImageTitle;
}

void PanelModel::setDispImageTitle(const QString& title)
{
    std::lock_guard<std::mutex> guard(mRefLock);
    mDispImageTitle = title;
}

void PanelModel::localizeTitle(PanelModel& item)
{
    const QString current = item.dispTitle();
    if (current.isEmpty())
        return;
    // A key without an entry answers itself, so an unknown title stays unchanged.
    item.setDispTitle(Bundle::main().localizedString(current));
}
