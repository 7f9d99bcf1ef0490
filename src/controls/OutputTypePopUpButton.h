// The pop-up of an output preset's destination: file output, then one item per output
// plug-in, titled and pictured by the plug-in, tagged with its place in the plug-in list.
#pragma once

#include "QvPopUpButton.h"

#include <QImage>
#include <QStringList>

class OutputTypePopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    static constexpr qint32 kFileOutputTag = -1;
    // Icon files beyond this are not decoded: a menu icon is 16 points.
    static constexpr int kMaxIconSide = 1024;

    using QvPopUpButton::QvPopUpButton;
    // The file-output item, kept as the base menu.
    void awakeFromNib() override;
    // The base menu and one item per plug-in, in the order given; a plug-in the plug-in
    // list does not hold gets no item.
    void remakeMenuList(const QStringList& pluginIDs);

    const QvPopUpMenu& baseMenu() const { return mBaseMenu; }
    void setBaseMenu(const QvPopUpMenu& baseMenu) { mBaseMenu = baseMenu; }

    // The icon of a plug-in from its icon file's path: the file's image when it decodes
    // (and is not huge), else the desktop's icon of the file, else "icn_plugin".
    static QIcon pluginIcon(const QString& iconPath);

private:
    QvPopUpMenu mBaseMenu;
};
