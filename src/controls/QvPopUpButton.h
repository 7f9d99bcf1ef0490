// A pop-up of preset codes: it fills itself from a fixed table when its window is built,
// and each item's data is its tag, the model code, so users select and read by code.
#pragma once

#include <QComboBox>
#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

// One row of a pop-up's table: a localization key and the code it stands for.
struct QvPopUpRow {
    const char* key;
    qint32 tag;
};

// One item of a pop-up's menu, as kept apart from the pop-up.
struct QvPopUpMenuItem {
    QString title;
    qint32 tag = 0;
    QIcon image;
    bool isEnabled = true;
};
using QvPopUpMenu = QList<QvPopUpMenuItem>;

class QvPopUpButton : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kMenuIconSize = 16;

    explicit QvPopUpButton(QWidget* parent = nullptr);

    // Removes all items and appends the pop-up's rows, as the window's build does once.
    virtual void awakeFromNib() {}

    void addItemWithTag(const QString& title, qint32 tag, const QIcon& image = QIcon());
    // The rows of a table, titled by their localized keys.
    void addItemsWithTable(const QvPopUpRow* rows, int count);
    // Changes the title and, when given, the image of the item with the tag.
    void changeItemWithTag(qint32 tag, const QString& title, const QIcon& image = QIcon());
    void setEnabledItemWithTag(bool enabled, qint32 tag);

    int indexOfItemWithTag(qint32 tag) const;  // -1 when no item has it
    QList<qint32> itemTags() const;
    // Selects the item with the tag; a tag no item has leaves nothing selected.
    bool selectItemWithTag(qint32 tag);
    // The code of the selected item; none while nothing is selected, so that the reader
    // keeps the model's value rather than storing a code that was never chosen.
    std::optional<qint32> selectedTag() const;

    // The items shown, and replacing them all (the selected code stays selected when the
    // new menu has it; otherwise nothing is).
    QvPopUpMenu menu() const;
    void setMenu(const QvPopUpMenu& menu);
};
