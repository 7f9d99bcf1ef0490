// The preferences window: a three-item toolbar over the General, Plug-in and Maintenance
// pages; owner of the application's PrefsModel, saved when the application quits. Also
// the settings backup, restore and initialize, and the plug-in table.
#pragma once

#include "PrefsCntlrDelegate.h"

#include <PrefsModel.h>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>

class QAbstractButton;
class QAction;
class QActionGroup;
class QStackedWidget;
class QTableWidget;
class QToolBar;
class QvWindow;

class PrefsCntlr : public QObject {
    Q_OBJECT
public:
    // The single controller, made on first use.
    static PrefsCntlr* sharedPrefsCntlr();
    // Saves the preferences and ends the single controller.
    void terminatePrefsCntlr();

    PrefsCntlr();
    ~PrefsCntlr() override;

    void setDelegate(PrefsCntlrDelegate* delegate) { mDelegate = delegate; }
    PrefsCntlrDelegate* delegate() const { return mDelegate; }

    // Shows the window; it is not modal.
    void runModalPrefs(QObject* sender);
    QvWindow* prefsPanel() const;
    void closePrefsPanel();

    PrefsModelPtr prefsModel() const { return mPrefsModel; }
    void setPrefsModel(const PrefsModelPtr& model) { mPrefsModel = model; }

    QWidget* tabBasicView() const;
    QWidget* tabPluginView() const;
    QWidget* tabMaintenanceView() const;

    void initPrefsPanel();
    void setUpPrefsWindowSize();
    // Switches to the page of the toolbar item, keeping the window's top edge.
    void changeToolbarItem(QAction* item);
    // The General and Maintenance actions, by the control's tag.
    void changePrefsSettings(QObject* sender);

    // The height above the pages (title bar and toolbar) and the pages' heights.
    int titleHeight() const { return mTitleRect.height(); }
    int basicViewHeight() const { return mBasicViewRect.height(); }
    int pluginViewHeight() const { return mPluginViewRect.height(); }
    int maintenanceViewHeight() const { return mMaintenanceRect.height(); }
    QAction* toolbarItem(const QString& identifier) const;
    QString selectedTabIdentifier() const;

    // ---- Backup, restore, initialize ----
    void runModalSavePanel(QObject* sender);
    void savePanelDidEnd(const QString& folder, const QString& file);
    void runModalLoadPanel(QObject* sender);
    void loadPanelDidEnd(const QString& folder, const QString& file);
    static bool checkIsValidAtPath(const QString& path);
    // The stored backup folder when it passes the folder check, else Documents.
    QString startFolderOfPanels() const;

    // ---- Plug-in table ----
    void initPrefPluginTableView();
    void setupPrefPluginTableView();
    QTableWidget* prefPluginTableView() const;
    void reloadPluginTable();
    // The value of a cell (column by identifier), invalid when there is none.
    QVariant objectValueForTableColumn(const QString& columnIdentifier, int row) const;
    void tableViewSelectionDidChange(QObject* notification);
    void showCommonSettingOfPlugin(QObject* sender);
    void changeValidPlugin(QObject* sender);

    static const QString ToolItem_General_ID;
    static const QString ToolItem_Plugin_ID;
    static const QString ToolItem_Maintenance_ID;
    static const QString Tab_General_ID;
    static const QString Tab_Plugin_ID;
    static const QString Tab_Maintenance_ID;
    static constexpr int kPageWidth = 640;
    static constexpr int kPageMargin = 60;

protected:
    // Alerts, run at once (confirmations) and after the panel has gone (results); the
    // system kind, default button 0.
    virtual int showPanel(const QString& title, const QString& msg, const QString& localizedMsg,
                          const QString& btn1, const QString& btn2, int style);
    virtual void showPanelLater(const QString& title, const QString& msg, const QString& localizedMsg, int style);
    // Runs a save or open panel from startFolder; the chosen file, or null on Cancel.
    virtual QString runFilePanel(bool isSave, const QString& startFolder);

private:
    void awakeFromNib();
    void buildWindow();
    QWidget* buildGeneralPage();
    QWidget* buildPluginPage();
    QWidget* buildMaintenancePage();
    void setWindowHeight(int height, bool keepTop);
    QString selectedPluginID() const;
    enum class RestoreResult { Restored, NotSaved, RestoredNotSaved };
    RestoreResult applyRestore(const QVariantMap& dict, const QString& folder, QString* saveError);
    void showSettingsNotSaved(const QString& key, const QString& saveError);

    PrefsCntlrDelegate* mDelegate = nullptr;
    QPointer<QvWindow> mPrefsPanel;
    QPointer<QStackedWidget> mPrefsTabView;
    QPointer<QWidget> mMaintenanceInitView;
    QPointer<QWidget> mMaintenanceDeviceView;
    QPointer<QToolBar> mToolbar;
    QPointer<QActionGroup> mToolbarGroup;
    QRect mTitleRect;
    QRect mBasicViewRect;
    QRect mPluginViewRect;
    QRect mMaintenanceRect;
    PrefsModelPtr mPrefsModel;
};
