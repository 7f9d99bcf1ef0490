/*
 * Keeps a numeric tag in each combo box item and finds, changes and selects items through it.
 * Lookups go through indexOfItemWithTag(), whose -1 also serves as Qt's index for no selection. A
 * whole menu can be copied out with menu() and put back with setMenu(), which carries the
 * selection over by tag, not by position.
 */
#include "QvPopUpButton.h"

#include "Bundle.h"

#include <QStandardItemModel>

namespace {
// The role under which addItem() stores its user data; reading another one would find no tags.
constexpr int kTagRole = Qt::UserRole;
}

QvPopUpButton::QvPopUpButton(QWidget* parent)
    : QComboBox(parent)
{
    setIconSize(QSize(kMenuIconSize, kMenuIconSize));
}

void QvPopUpButton::addItemWithTag(const QString& title, qint32 tag, const QIcon& image)
{
    addItem(image, title, QVariant::fromValue(tag));
}

void QvPopUpButton::addItemsWithTable(const QvPopUpRow* rows, int count)
{
    for (int i = 0; rows && i < count; ++i)
        addItemWithTag(VynLocalizedString(QString::fromLatin1(rows[i].key)), rows[i].tag);
}

void QvPopUpButton::changeItemWithTag(qint32 tag, const QString& title, const QIcon& image)
{
    const int index = indexOfItemWithTag(tag);
    if (index < 0)
        return;
    // A null title keeps the old text, while an empty but non-null one blanks it.
    if (!title.isNull())
        setItemText(index, title);
    if (!image.isNull())
        setItemIcon(index, image);
}

void QvPopUpButton::setEnabledItemWithTag(bool enabled, qint32 tag)
{
    // Single items can be disabled only in a QStandardItemModel, the combo box's default; with
    // another model this does nothing.
    auto* items = qobject_cast<QStandardItemModel*>(model());
    const int index = indexOfItemWithTag(tag);
    if (items && index >= 0)
        if (QStandardItem* item = items->item(index))
            item->setEnabled(enabled);
}

int QvPopUpButton::indexOfItemWithTag(qint32 tag) const
{
    for (int i = 0; i < count(); ++i) {
        const QVariant data = itemData(i, kTagRole);
        // An item without data would convert to 0 and pass for tag 0, hence the validity test.
        // With duplicate tags the first item wins.
        if (data.isValid() && data.toInt() == tag)
            return i;
    }
    return -1;
}

QList<qint32> QvPopUpButton::itemTags() const
{
    QList<qint32> tags;
    for (int i = 0; i < count(); ++i)
        tags << itemData(i, kTagRole).toInt();
    return tags;
}

bool QvPopUpButton::selectItemWithTag(qint32 tag)
{
    const int index = indexOfItemWithTag(tag);
    setCurrentIndex(index);
    return index >= 0;
}

std::optional<qint32> QvPopUpButton::selectedTag() const
{
    const int index = currentIndex();
    if (index < 0)
        return std::nullopt;
    const QVariant data = itemData(index, kTagRole);
    if (!data.isValid())
        return std::nullopt;
    return data.toInt();
}

QvPopUpMenu QvPopUpButton::menu() const
{
    QvPopUpMenu items;
    const auto* standard = qobject_cast<const QStandardItemModel*>(model());
    for (int i = 0; i < count(); ++i) {
        QvPopUpMenuItem item;
        item.title = itemText(i);
        item.tag = itemData(i, kTagRole).toInt();
        item.image = itemIcon(i);
        // With another kind of model the item keeps its default, enabled.
        if (standard && standard->item(i))
            item.isEnabled = standard->item(i)->isEnabled();
        items << item;
    }
    return items;
}

void QvPopUpButton::setMenu(const QvPopUpMenu& menu)
{
    const std::optional<qint32> selected = selectedTag();
    // Clearing and refilling would otherwise emit selection changes for passing states. No signal
    // follows afterwards either, so a caller that depends on the selection must read it again.
    const bool wasBlocked = blockSignals(true);
    clear();
    for (const QvPopUpMenuItem& item : menu) {
        addItemWithTag(item.title, item.tag, item.image);
        if (!item.isEnabled)
            setEnabledItemWithTag(false, item.tag);
    }
    // Set explicitly because Qt selects the first item added to an empty combo box. With tag 2
    // selected, a new menu of tags 3 and 2 ends at index 1.
    setCurrentIndex(selected ? indexOfItemWithTag(*selected) : -1);
    blockSignals(wasBlocked);
}
