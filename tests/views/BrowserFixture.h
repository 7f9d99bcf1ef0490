// Helpers of the image-browser tests: a data source over a list of items that moves as
// the controller does, a delegate that records its calls, and thumbnail-like items.
#pragma once

#include "ImageBrowserView.h"
#include "PanelModel.h"

#include <QColor>
#include <QImage>
#include <QMimeData>
#include <QStringList>

namespace browserfixture {

// Stores the title both as the image title and as the plain title. An empty size gives a null
// image, which is not filled but is still set on the item.
inline PanelModelPtr makeItem(const QString& title, const QSize& size = QSize(40, 30),
                              const QColor& color = Qt::black)
{
    auto item = std::make_shared<PanelModel>();
    item->setDispImageTitle(title);
    item->setDispTitle(title);
    QImage image(size, QImage::Format_RGB32);
    if (!image.isNull())
        image.fill(color);
    item->setDispImage(image);
    return item;
}

// Titles run from A to Z, and from index 26 on the index is added to keep them distinct: item 25
// is "Z", item 26 is "A26" and item 27 is "B27".
inline QList<PanelModelPtr> makeItems(int count, const QSize& size = QSize(40, 30))
{
    QList<PanelModelPtr> items;
    for (int i = 0; i < count; ++i)
        items << makeItem(QString(QChar('A' + i % 26)) + (i >= 26 ? QString::number(i) : QString()), size);
    return items;
}

// Joins the titles without a separator, so a test can compare a whole order with one short string
// such as "ACBDE".
inline QString titles(const QList<PanelModelPtr>& items)
{
    QStringList list;
    for (const auto& item : items)
        list << item->dispImageTitle();
    return list.join(QString());
}

class ListSource : public ImageBrowserDataSource {
public:
    QList<PanelModelPtr> items;
    QString key = QStringLiteral("PanelType_0");
    QList<IndexSet> removed;
    QList<QPair<IndexSet, int>> moves;

    int numberOfItemsInImageBrowser(ImageBrowserView*) override { return items.size(); }
    PanelModelPtr itemAtIndex(ImageBrowserView*, int index) override
    {
        // An index outside the list gives null instead of reaching QList::at, which needs a valid
        // index.
        return index >= 0 && index < items.size() ? items.at(index) : nullptr;
    }
    void removeItemsAtIndexes(ImageBrowserView*, const IndexSet& indexes) override { removed << indexes; }
    // The destination counts before the move; the moved items stay together in order.
    bool moveItemsAtIndexes(ImageBrowserView*, const IndexSet& indexes, int destination) override
    {
        // Recorded before the loop below lowers the destination, so tests see the value the caller
        // passed.
        moves << qMakePair(indexes, destination);
        QList<PanelModelPtr> held;
        // Going from the highest index down keeps the lower ones valid after each takeAt. Each
        // item taken from before the destination lowers it by one. With ABCDE, indexes 1 and 3 and
        // destination 4, D and then B are taken, the destination falls to 2 and ACE is left.
        for (auto it = indexes.crbegin(); it != indexes.crend(); ++it) {
            held << items.takeAt(*it);
            if (*it < destination)
                --destination;
        }
        // The held items are in reverse order, so inserting each at the same place restores it: D
        // and then B at 2 turn ACE into ACBDE.
        for (const auto& item : held)
            items.insert(destination, item);
        return true;
    }
    int writeItemsAtIndexes(ImageBrowserView*, const IndexSet&, QMimeData* data) override
    {
        // A test clears the key to get a drag that carries plain text and no panel type.
        if (key.isEmpty())
            data->setText(QStringLiteral("not a browser's drag"));
        else
            data->setData(QString::fromLatin1(kPanelTypeKeyMimeType), key.toUtf8());
        return 1;
    }
};

// Writes each call with its index or key as one string in a shared list, so a test can compare
// both the calls and their order. The tool tip returned is whatever the test has set.
class RecordingDelegate : public ImageBrowserDelegate {
public:
    QStringList calls;
    QString toolTip;
    void imageBrowserSelectionDidChange(ImageBrowserView*) override { calls << QStringLiteral("selection"); }
    void cellWasDoubleClickedAtIndex(ImageBrowserView*, int index) override
    {
        calls << QStringLiteral("double(%1)").arg(index);
    }
    void cellWasRightClickedAtIndex(ImageBrowserView*, int index, const QPoint&) override
    {
        calls << QStringLiteral("right(%1)").arg(index);
    }
    void backgroundWasRightClicked(ImageBrowserView*, const QPoint&) override { calls << QStringLiteral("background"); }
    void draggingEnded(const ImageBrowserDragInfo& info) override
    {
        calls << QStringLiteral("ended(%1)").arg(info.panelTypeKey());
    }
    QString toolTipForItemAtIndex(ImageBrowserView*, int index, const QPoint&) override
    {
        calls << QStringLiteral("tooltip(%1)").arg(index);
        return toolTip;
    }
};

}  // namespace browserfixture
