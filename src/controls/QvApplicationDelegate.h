// What the controls ask of the application controller, which sits above them and
// registers itself here at start-up.
#pragma once

#include "PanelModel.h"

#include <QString>
#include <QVariantList>

#include <optional>

class QMenu;
class QWidget;

class QvApplicationDelegate {
public:
    virtual ~QvApplicationDelegate();

    // The registered controller, or null while there is none.
    static QvApplicationDelegate* shared();
    static void setShared(QvApplicationDelegate* delegate);

    // Whether the setting popover is on screen; error alerts are then the plain kind.
    virtual bool isVisibleSettingWindow() const = 0;
    // The progress window's two texts [state text, info text]; an element that is not a
    // string leaves that text as it is.
    virtual void setStateInfoStrForProcWinForPfm(const QVariantList& texts) = 0;
    // The window that skinned alerts are window-modal over, as sheets are (the main window
    // while it is on screen); none: they are application-modal.
    virtual QWidget* alertModalWindow() const { return nullptr; }
    // Whether the application is quitting without questions (the session ends): no alert
    // is shown any more, every request answers as one that could not be shown.
    virtual bool isQuittingWithoutQuestions() const { return false; }
    // Checks the settings edited in sender (the setting popover, with no preset given);
    // false after the failing check has shown its alert. A delegate without settings to
    // check lets every popover close.
    virtual bool checkSettingValue(QObject* sender, const PanelModelPtr& panelModel)
    {
        Q_UNUSED(sender);
        Q_UNUSED(panelModel);
        return true;
    }
    // A plug-in's answer of a PluginInfoType (1 its title, 4 its icon file's path); empty
    // when it gives none or no plug-in has the identifier.
    virtual QString valueForPluginIDWithType(const QString& pluginID, int type)
    {
        Q_UNUSED(pluginID);
        Q_UNUSED(type);
        return QString();
    }
    // A plug-in's yes-or-no answer of a PluginInfoType (10: its outputs have a file
    // format); none when it gives no such answer or no plug-in has the identifier.
    virtual std::optional<bool> pluginFlagForPluginIDWithType(const QString& pluginID, int type) const
    {
        Q_UNUSED(pluginID);
        Q_UNUSED(type);
        return std::nullopt;
    }
    // The Edit menu, handed over when an image browser gains the focus, so that its items
    // follow that browser.
    virtual void menuWillOpen(QMenu* menu) { Q_UNUSED(menu); }
    // Opens the setting popover of a preset: [panel kind (0 input, 1 output, 2 job), index].
    virtual void openSettingWindow(const QList<int>& panel) { Q_UNUSED(panel); }
    // The plug-in's position in the plug-in list; -1 when absent.
    virtual int indexOfPluginInfoListByPluginID(const QString& pluginID) const
    {
        Q_UNUSED(pluginID);
        return -1;
    }
};
