// The preset browsers' cell. The class side draws the picture of every input, output and
// job panel at each size once into the preset (dispImage) and keeps the shared cache of the
// presets' 68-point icons; a cell places that picture, paints its shadow and the browser's
// own selection, and serves the hover buttons that lie over the picture's painted ones.
#pragma once

#include "ImageBrowserCell.h"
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
class QvToolButton;

// What a panel picture shows from outside its preset: the plug-in's answers and whether
// the scanner has several job buttons. current() asks the registered controller.
struct PanelPaintEnv {
    std::function<QString(const QString& pluginID, int type)> pluginText;
    std::function<std::optional<bool>(const QString& pluginID, int type)> pluginFlag;
    bool isSupportedMultiDeviceBtns = false;

    static PanelPaintEnv current();
};

class PanelIBCell : public ImageBrowserCell {
public:
    // The hover buttons' slots, shared by every panel browser.
    enum ToolSlot { EditTool = 0, ContinueScanTool = 1, ImageProcessTool = 2, ToolSlotCount = 3 };
    // The panel kinds of the setting request.
    enum PanelType { InputPanel = 0, OutputPanel = 1, JobPanel = 2 };

    PanelIBCell() = default;
    ~PanelIBCell() override;

    // The picture at its panel size, centred where the browser placed the cell.
    QRect imageFrame() const override;
    // The title strip of the picture; the rename editor covers it.
    QRect titleFrame() const override;
    QRect selectionFrame() const override;
    // Over the picture's painted edit button and toggles; empty where the panel has none.
    QRect editButtonFrame() const;
    QRect continueScanButtonFrame() const;
    QRect imageProcessButtonFrame() const;
    QRect toolFrame(int slot) const;

    void drawBackground(QPainter& painter) override;
    // The browser's own selection is an outline drawn over the picture, not a highlight.
    void drawSelection(QPainter& painter) override;
    void drawForeground(QPainter& painter) override;
    // The picture carries the title.
    void drawTitle(QPainter& painter) override;

    // Make the shared button on first use (existing null) and aim it at this cell; the
    // toggles take their state from the job, and are null for any other preset.
    QvToolButton* makeEditButton(QvToolButton* existing);
    QvToolButton* makeContinueScanButton(QvToolButton* existing);
    QvToolButton* makeImageProcessingButton(QvToolButton* existing);
    QvToolButton* makeToolButton(int slot, QvToolButton* existing);
    // The cell a shared button acts for; null once that cell is gone.
    static PanelIBCell* toolTarget(int slot);

    // Asks the controller, after the current event, to open the preset's setting popover.
    void cellEditAction(QObject* sender);
    void toggleContinueScan(QObject* sender);
    void toggleImageProcessing(QObject* sender);
    static int panelType(const PanelModel* item);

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
