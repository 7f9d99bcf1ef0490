// The class side of the preset browsers' cell: the picture of every input, output and job
// panel at each size, drawn once into the preset (dispImage) and shown by the browsers,
// and the shared cache of the presets' 68-point icons.
#pragma once

#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "PanelModel.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

// What a panel picture shows from outside its preset: the plug-in's answers and whether
// the scanner has several job buttons. current() asks the registered controller.
struct PanelPaintEnv {
    std::function<QString(const QString& pluginID, int type)> pluginText;
    std::function<std::optional<bool>(const QString& pluginID, int type)> pluginFlag;
    bool isSupportedMultiDeviceBtns = false;

    static PanelPaintEnv current();
};

class PanelIBCell {
public:
    PanelIBCell() = delete;

    // PluginInfoType values the pictures ask for.
    static constexpr int kPluginInfoDescription = 2;
    static constexpr int kPluginInfoIconPath = 4;
    static constexpr int kPluginInfoShowsFileFormat = 10;
    static constexpr qreal kIconBox = 68;

    // Renders the picture and stores it in the preset with the size type it was drawn at;
    // a preset without a picture (zero size) stays as it was.
    static void createPanelImage(PanelModel* item, qint32 panelSizeType);
    static void createPanelImage(PanelModel* item, qint32 panelSizeType, const PanelPaintEnv& env);
    template <class ItemList>
    static void createPanelImageWithList(const ItemList& items, qint32 panelSizeType)
    {
        const PanelPaintEnv env = PanelPaintEnv::current();
        for (const auto& item : items)
            createPanelImage(item.get(), panelSizeType, env);
    }

    // A size type outside 0 to 2 (a damaged stored setting) counts as medium, as the size
    // menu shows it.
    static qint32 validPanelSizeType(qint32 panelSizeType);
    // The panel's size; zero for no item, a plain item or a job without one to three outputs.
    static QSizeF makePanelSize(const PanelModel* item, qint32 panelSizeType);
    // The panel outline in r (y down): corners of 4, the bottom-right one of 19.
    static QPainterPath contentsPathWithFrame(const QRectF& r);

    // The picture, or a null image when the item has no panel size.
    static QImage contentsForPanel(const PanelModel* item, qint32 panelSizeType);
    static QImage contentsForPanel(const PanelModel* item, qint32 panelSizeType, const PanelPaintEnv& env);
    // Paints the picture into frame (y down, of the panel's size) of any painter.
    static void drawPanel(QPainter& p, const QRectF& frame, const PanelModel& item, qint32 panelSizeType,
                          const PanelPaintEnv& env);

    // The preset's icon fitted to the 68-point box; icons from files come from the cache.
    static QImage getInputIcon(const InputModel& input);
    static QImage getOutputIcon(const OutputModel& output);
    static QImage getOutputIcon(const OutputModel& output, const PanelPaintEnv& env);
    // Ends the cache (at quit); the next store makes a new one.
    static void clearIconCache();
    static int iconCacheCount();

    // The 1-based number of a scanner button value (1, 2, 4 ... 256) as text; empty for
    // any other value.
    static QString scanButtonNumber(qint32 scanBtnStatus);
};
