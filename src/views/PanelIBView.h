// The browser of preset panels (inputs, outputs or jobs). The presets' own selection
// (isSelected, drawn in their pictures) follows clicks; a click on a panel is also posted,
// which starts a job's scan. Hover buttons and a title editor float over one panel.
#pragma once

#include "QvIBView.h"

#include <QPointer>

class PanelIBCell;
class QTimer;
class QvTextField;
class QvToolButton;

class PanelIBView : public QvIBView {
    Q_OBJECT
public:
    static const QString ClickCellNotification;
    static const QString ClickCellIndexKey;
    static constexpr int kFieldEditorDelayMs = 200;
    static constexpr int kTitleLength = 40;

    explicit PanelIBView(QWidget* parent = nullptr);
    ~PanelIBView() override;

    // The most panels a Ctrl-click may bring the presets' selection to.
    qint32 selectableNumber() const { return mSelectableNumber; }
    void setSelectableNumber(qint32 number) { mSelectableNumber = number; }

    // A click's notification waits out the double-click time, and a double click drops it:
    // for the job browser, where a click starts a scan and a double click edits the job.
    bool isClickDelayedForDoubleClick() const { return mIsClickDelayed; }
    void setIsClickDelayedForDoubleClick(bool isDelayed);

    IndexSet cellSelectionIndexes() const;
    // Redraws the pictures whose flag changed, then reloads when any did.
    void setCellSelectionIndexes(const IndexSet& indexes);

    void reloadData() override;
    PanelIBCell* panelCellAtIndex(int index) const;

    // ---- Hover buttons ----
    void showTools(PanelIBCell* cell);
    // Hides the buttons shown over view (all of them when null).
    static void hideTools(QWidget* view);
    static QvToolButton* toolButton(int slot);
    // The hover buttons follow the mouse over the panels of the key window.
    void updateMouseByMove(const QPoint& contentPoint);

    // ---- Title editor ----
    void showFieldEditor(PanelIBCell* cell);
    // Stores the edited title and closes the editor; also drops a title click still
    // waiting to open it. Always true.
    static bool hideFieldEditor();
    static QvTextField* fieldEditor();
    static bool isFieldEditorPending();
    // Drops a title click still waiting to open the editor.
    static void cancelFieldEditorRequest();

protected:
    std::unique_ptr<ImageBrowserCell> newCellForRepresentedItem(const PanelModelPtr& item) override;
    QPixmap draggedImage(const IndexSet& indexes) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placeFloatingControls();
    void scrollToSelectedPanel();
    bool isPointerInViewport() const;
    void postClick(int index);
    // The panel drawn under the point, or kNotFound: a cell is as large as the largest
    // panel of its browser, and the space around a smaller one is no panel.
    int drawnPanelAtPoint(const QPoint& contentPoint) const;
    // The hover button whose painted image lies under the point, or -1.
    int toolSlotAtPoint(const QPoint& contentPoint) const;
    void actAsTool(PanelIBCell* cell, int slot);
    void scheduleFieldEditor(int index);

    qint32 mSelectableNumber = 0;
    bool mWasShown = false;
    bool mIsClickDelayed = false;
    QTimer* mClickTimer = nullptr;
    int mPendingClickIndex = -1;
};
