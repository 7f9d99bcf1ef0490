// The plug-in table of the preferences: four columns, the setting and valid buttons.
#include "PrefsCntlr.h"

#include <Bundle.h>
#include <QV_Message.h>
#include <QvPluginNameColmCell.h>
#include <QvUI.h>
#include <QvWindow.h>
#include <VynPluginHost.h>
#include <VynUtilsMethod.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QScrollBar>
#include <QTableWidget>

namespace {

// The values go to the host's valueForPluginIDWithType as they stand, so they must keep their
// numbers; 1 and 5 are not asked for here.
enum PluginInfoType { InfoName = 0, InfoDescription = 2, InfoVersion = 3, InfoIconPath = 4, InfoHasCommonSetting = 6 };

struct Column {
    const char* identifier;
    const char* titleKey;
    int width;  // 0: the rest of the table's width
};

// The array order is the column order: reloadPluginTable takes a cell's identifier from
// kColumns[c]. A row added here also needs the column count in buildPluginPage and the loop limits
// of 3 and 4 below changed.
const Column kColumns[] = {
    {"PluginName_ID", "Prefs_PluginNameTitle", 280},
    {"PluginVersion_ID", "Prefs_PluginVersionTitle", 100},
    {"PluginState_ID", "Prefs_PluginStateTitle", 60},
    {"PluginDescription_ID", "Prefs_PluginExpTitle", 0},
};

constexpr int kIconSide = 16;
constexpr qint64 kMaxIconFileBytes = 16 * 1024 * 1024;
constexpr int kMaxIconPixelSide = 1024;

// A plug-in's icon file is outside our control: refuse what is missing, broken or too
// large to decode.
QImage boundedIconFileImage(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > kMaxIconFileBytes)
        return QImage();
    QImageReader reader(path);
    // The reader takes the size from the file's header where the format gives one, so an oversized
    // image is turned down before its pixels are decoded. A format that cannot tell its size
    // yields an invalid one and is refused as well.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxIconPixelSide || size.height() > kMaxIconPixelSide)
        return QImage();
    return reader.read();
}

QAbstractButton* buttonOf(QWidget* page, int tag)
{
    return qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(page, tag));
}

}  // namespace

QTableWidget* PrefsCntlr::prefPluginTableView() const
{
    return qobject_cast<QTableWidget*>(VynUtilsMethod::itemInViewFromTag(tabPluginView(), 200));
}

void PrefsCntlr::initPrefPluginTableView()
{
    QTableWidget* table = prefPluginTableView();
    if (!table)
        return;
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->verticalHeader()->setDefaultSectionSize(20);
    QStringList titles;
    for (const Column& column : kColumns)
        titles << VynLocalizedString(QString::fromLatin1(column.titleKey));
    table->setHorizontalHeaderLabels(titles);
    // Column 0 carries a list of row, icon and name instead of text, which the default delegate
    // could not show, so it gets its own.
    table->setItemDelegateForColumn(0, new QvPluginNameColmCell(table));
    table->horizontalHeader()->setStretchLastSection(true);
    // Connected once, from awakeFromNib; a second call of this method would add a second
    // connection and run the handler twice per change.
    connect(table, &QTableWidget::itemSelectionChanged, this, [this, table] { tableViewSelectionDidChange(table); });
    reloadPluginTable();
    setupPrefPluginTableView();
}

void PrefsCntlr::setupPrefPluginTableView()
{
    QTableWidget* table = prefPluginTableView();
    if (!table)
        return;
    table->clearSelection();
    // Clearing the selection leaves the current cell in place, so it is dropped separately.
    table->setCurrentCell(-1, -1);
    // Hidden here directly, because clearing an already empty selection emits no signal and the
    // handler would not run.
    for (int tag : {201, 202})
        if (QAbstractButton* button = buttonOf(tabPluginView(), tag))
            button->hide();
    // The last column is left out: its width of 0 is a marker, and setStretchLastSection gives it
    // what the other three leave.
    for (int c = 0; c < 3; ++c)
        table->setColumnWidth(c, kColumns[c].width);
    table->scrollToTop();
    table->horizontalScrollBar()->setValue(0);
    reloadPluginTable();
}

void PrefsCntlr::reloadPluginTable()
{
    QTableWidget* table = prefPluginTableView();
    if (!table)
        return;
    // With the table's signals blocked, changing the row count cannot run
    // tableViewSelectionDidChange halfway through the refill. The model is a separate object, so
    // its signals still reach the view and the cells repaint.
    const QSignalBlocker quiet(table);
    VynPluginHost* host = mDelegate ? mDelegate->pluginHostOfPrefs() : nullptr;
    const int rows = host ? host->countOfPluginInfoList() : 0;
    table->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < 4; ++c) {
            // Items are reused, so a reload keeps the selected row; item() is null for a cell not
            // filled before, and setItem hands the new one to the table.
            auto* item = table->item(row, c);
            if (!item) {
                item = new QTableWidgetItem();
                table->setItem(row, c, item);
            }
            item->setData(Qt::DisplayRole, objectValueForTableColumn(QString::fromLatin1(kColumns[c].identifier), row));
        }
    }
}

// An invalid QVariant, shown as an empty cell, answers a missing host, an index without a plug-in
// ID or an unknown column.
QVariant PrefsCntlr::objectValueForTableColumn(const QString& columnIdentifier, int row) const
{
    VynPluginHost* host = mDelegate ? mDelegate->pluginHostOfPrefs() : nullptr;
    if (!host)
        return QVariant();
    const QString pluginID = host->pluginIDAtIndex(row);
    if (pluginID.isEmpty())
        return QVariant();
    if (columnIdentifier == QLatin1String("PluginName_ID")) {
        const QString iconPath = host->valueForPluginIDWithType(pluginID, InfoIconPath).toString();
        QImage image = boundedIconFileImage(iconPath);
        // The icon is tried in steps: the decoded file, then the file's own icon if the path
        // exists but was refused or not decodable, then painted part 13, then icn_plugin. A
        // missing file goes straight to the last two.
        if (image.isNull() && !iconPath.isEmpty() && QFileInfo::exists(iconPath)) {
            const QIcon icon = VynUtilsMethod::fileIcnImage(iconPath);
            if (!icon.isNull())
                image = icon.pixmap(kIconSide, kIconSide).toImage();
        }
        if (image.isNull()) {
            const QvUIImageRef painted = QvUI::imagePartsAtTag(13);
            if (painted && !painted->isNull())
                image = painted->representations.first();
            else
                image = QvUI::namedImage(QStringLiteral("icn_plugin"));
        }
        // The ratio is dropped so that the result fills the square: a 64 by 32 icon becomes 16 by
        // 16, its width quartered and its height halved.
        if (!image.isNull())
            image = image.scaled(kIconSide, kIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return QVariantList{row, image, host->valueForPluginIDWithType(pluginID, InfoName).toString()};
    }
    if (columnIdentifier == QLatin1String("PluginVersion_ID"))
        return host->valueForPluginIDWithType(pluginID, InfoVersion).toString();
    if (columnIdentifier == QLatin1String("PluginDescription_ID"))
        return host->valueForPluginIDWithType(pluginID, InfoDescription).toString();
    if (columnIdentifier == QLatin1String("PluginState_ID")) {
        const std::optional<QVariantMap> info = host->pluginSubInfoWithPluginID(pluginID);
        if (!info)
            return QString();
        return VynLocalizedString(info->value(AppModel::Plugin_IsValid_Key).toBool()
                                      ? QStringLiteral("Prefs_PluginValidStr")
                                      : QStringLiteral("Prefs_PluginInValidStr"));
    }
    return QVariant();
}

// Table rows and host indexes are the same numbers, so the answer is right as long as the table
// was reloaded after the host's list last changed. Empty when nothing is selected.
QString PrefsCntlr::selectedPluginID() const
{
    QTableWidget* table = prefPluginTableView();
    VynPluginHost* host = mDelegate ? mDelegate->pluginHostOfPrefs() : nullptr;
    if (!table || !host || table->selectionModel()->selectedRows().isEmpty())
        return QString();
    return host->pluginIDAtIndex(table->selectionModel()->selectedRows().first().row());
}

void PrefsCntlr::tableViewSelectionDidChange(QObject* notification)
{
    Q_UNUSED(notification);
    QAbstractButton* setting = buttonOf(tabPluginView(), 201);
    QAbstractButton* valid = buttonOf(tabPluginView(), 202);
    if (!setting || !valid)
        return;
    const QString pluginID = selectedPluginID();
    VynPluginHost* host = mDelegate ? mDelegate->pluginHostOfPrefs() : nullptr;
    if (pluginID.isEmpty() || !host) {
        setting->hide();
        valid->hide();
        return;
    }
    setting->setVisible(host->valueForPluginIDWithType(pluginID, InfoHasCommonSetting).toBool());
    const std::optional<QVariantMap> info = host->pluginSubInfoWithPluginID(pluginID);
    const bool isValid = info && info->value(AppModel::Plugin_IsValid_Key).toBool();
    // The button names what a click will do, the opposite of the state column: a valid plug-in
    // gets Prefs_PluginInValidBtn.
    valid->setText(VynLocalizedString(isValid ? QStringLiteral("Prefs_PluginInValidBtn")
                                              : QStringLiteral("Prefs_PluginValidBtn")));
    valid->show();
}

void PrefsCntlr::showCommonSettingOfPlugin(QObject* sender)
{
    Q_UNUSED(sender);
    QTableWidget* table = prefPluginTableView();
    VynPluginHost* host = mDelegate ? mDelegate->pluginHostOfPrefs() : nullptr;
    if (!table || !host || !mPrefsPanel->isVisible())
        return;
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    const QString pluginID = host->pluginIDAtIndex(row);
    const VynPluginPtr plugin = host->pluginObjectAtIndex(row);
    if (pluginID.isEmpty() || row < 0 || !plugin
        || !host->valueForPluginIDWithType(pluginID, InfoHasCommonSetting).toBool())
        return;
    // The flag brackets the plug-in's own window, so both ways out of the call below have to reach
    // the line that clears it.
    mDelegate->setIsShowedPluginWin(true);
    qint32 code = 0;
    try {
        code = plugin->showCommonSettingWithParentWindow(mPrefsPanel);
    } catch (...) {
        // An exception from the plug-in becomes code -1, so the flag is still cleared and the user
        // sees the same message as for a returned error, with %1 replaced by -1.
        code = -1;
    }
    mDelegate->setIsShowedPluginWin(false);
    if (code != 0)
        showPanel(QStringLiteral("Error"), QString(),
                  VynLocalizedString(QStringLiteral("Err_NotPossibleContinue")).replace(QLatin1String("%1"),
                                                                                     QString::number(code)),
                  QStringLiteral("OK"), QString(), 2);
}

void PrefsCntlr::changeValidPlugin(QObject* sender)
{
    Q_UNUSED(sender);
    VynPluginHost* host = mDelegate ? mDelegate->pluginHostOfPrefs() : nullptr;
    const QString pluginID = selectedPluginID();
    if (!host || pluginID.isEmpty() || !mPrefsPanel->isVisible())
        return;
    const std::optional<QVariantMap> info = host->pluginSubInfoWithPluginID(pluginID);
    if (!info)
        return;
    const bool isValid = info->value(AppModel::Plugin_IsValid_Key).toBool();
    // Switching off asks first; switching on goes straight through.
    if (isValid) {
        const QString text = VynLocalizedString(QStringLiteral("Cnfm_InvalidPluginYesOrNo"))
                                 .replace(QLatin1String("%1"), VynLocalizedString(QStringLiteral("OutputType_ToFile")));
        if (showPanel(QStringLiteral("Confirm"), QString(), text, QStringLiteral("OK"), QStringLiteral("Cancel"), 1)
            != QV_Message::kButton1)
            return;
    }
    host->switchIsValidInPluginInfoList(pluginID, !isValid);
    host->checkAllOutputModelByPlugin();
    // isValid still holds the state from before the switch, so the two keys are the reverse of
    // those in tableViewSelectionDidChange. The selection does not change here, so that handler
    // would not refresh the text.
    if (QAbstractButton* valid = buttonOf(tabPluginView(), 202))
        valid->setText(VynLocalizedString(isValid ? QStringLiteral("Prefs_PluginValidBtn")
                                                  : QStringLiteral("Prefs_PluginInValidBtn")));
    reloadPluginTable();
}
