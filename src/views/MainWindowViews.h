// The main window's two screens, made in place of the main nib's views: the top screen
// with a button per job preset and the scan button, and the scan screen with its page
// thumbnails, page counter and the output-setting, scan-more, cancel and finish buttons.
// Controls carry their tags; the controller connects the signals to its actions.
#pragma once

#include "JobModel.h"
#include "PanelModel.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class EditingPanes;
class ElidedLabel;
class PlainPreviewView;
class JobPanelButton;
class QGridLayout;
class QLabel;
class QListWidget;
class QvTextField;

class MainWindowViews : public QObject {
    Q_OBJECT
public:
    // Top screen.
    static constexpr int FavoritTitleLabelTag = 1003;
    static constexpr int StepScanExpLabelTag = 1031;
    static constexpr int ScanButtonTag = 1032;
    // Scan screen.
    static constexpr int PageNumberFieldTag = 4004;
    static constexpr int PageCountLabelTag = 4005;
    static constexpr int ShowHideEditButtonTag = 4012;
    static constexpr int RevertOriginButtonTag = 4020;
    static constexpr int OutputSettingButtonTag = 4039;
    static constexpr int ScanMoreButtonTag = 4040;
    static constexpr int CancelButtonTag = 4041;
    static constexpr int ExecuteOutputButtonTag = 4042;
    // What the scan screen says about the scan (no page was scanned).
    static constexpr int ScanStateLabelTag = 4050;

    static constexpr int kJobColumns = 4;
    // The job-panel buttons carry their job's index in this property.
    static constexpr char kJobIndexProperty[] = "jobIndex";

    explicit MainWindowViews(QObject* parent = nullptr);
    ~MainWindowViews() override;

    // Fills the controller's top and scan screens; a screen not given is made here and
    // deleted with this object unless it was put into a window by then.
    void build(QWidget* topContentView = nullptr, QWidget* scanContentView = nullptr);
    QWidget* topContentView() const { return mTop; }
    QWidget* scanContentView() const { return mScan; }

    // One button per job: its icon (the job's, else its input's) above its title.
    void reloadJobPanels(const QList<JobModelPtr>& jobs);
    QList<JobPanelButton*> jobPanelButtons() const { return mJobButtons; }

    // The page thumbnails, numbered from 1, in list order. Cells whose page and image are
    // unchanged stay as they are. A cell draws its page's image (its decoration) when that
    // is at most the display size, else a reduced one.
    void reloadThumbnails(const QList<PanelModelPtr>& pages);
    // The image a page keeps for its cell: the page's image at the display size.
    QImage thumbnailImage(const QImage& page) const;
    // In device pixels.
    QSize thumbnailDisplaySize() const;
    QListWidget* preImageBrowser() const { return mThumbnails; }
    // The selected thumbnails, ascending.
    QList<int> selectionIndexes() const;
    // The page preview and the editing area beside it.
    PlainPreviewView* previewView() const { return mPreview; }
    EditingPanes* editingPanes() const { return mEditingPanes; }
    // 4004 shows displayIndex + 1 (empty when that is not positive), 4005 "/count"
    // (empty without pages); the shown page's thumbnail becomes the current one.
    void updatePageDisplay(int displayIndex, int count);
    // The scan screen's own word on the scan (4050); empty shows nothing.
    void setScanStateText(const QString& text);

    // Shows one screen in the main window's content view and takes the other out of it
    // (it stays a hidden child of the content view).
    void transitionViewToScanning(QWidget* contentView);
    void transitionViewToMain(QWidget* contentView);
    bool isScanScreenShown() const;

signals:
    void scanButtonClicked(QObject* sender);                // 1032: executeScan(sender)
    void jobPanelClicked(QObject* sender, int jobIndex);    // a job: executeScan([sender, index])
    void outputSettingClicked(QObject* sender);             // 4039
    void scanMoreClicked(QObject* sender);                  // 4040: againExeScan(sender)
    void executeFunctionClicked(QObject* sender);           // 4041 cancel, 4042 finish: executeFunction(sender)
    void pageSelected(int index);                           // a thumbnail clicked
    void pageNumberEntered(QObject* sender);                // 4004 edited
    void selectionChanged();                                // the thumbnails' selection
    void showHideEditClicked(QObject* sender);              // 4012
    void revertOriginClicked(QObject* sender);              // 4020

private:
    void buildTopScreen();
    void buildScanScreen();
    void switchScreen(QWidget* contentView, QWidget* toShow, QWidget* toHide);
    static QWidget* innerHolder(QWidget* screen);

    QPointer<QWidget> mTop;
    QPointer<QWidget> mScan;
    bool mOwnsTop = false;
    bool mOwnsScan = false;
    QGridLayout* mJobGrid = nullptr;
    QWidget* mJobHolder = nullptr;
    QList<JobPanelButton*> mJobButtons;
    QListWidget* mThumbnails = nullptr;
    // What each cell of mThumbnails was made from.
    struct ThumbnailCell {
        std::weak_ptr<PanelModel> item;
        qint64 imageKey = 0;
        bool matches(const PanelModelPtr& page) const;
    };
    QList<ThumbnailCell> mThumbnailCells;
    QvTextField* mPageNumberField = nullptr;
    QLabel* mPageCountLabel = nullptr;
    ElidedLabel* mScanStateLabel = nullptr;
    PlainPreviewView* mPreview = nullptr;
    EditingPanes* mEditingPanes = nullptr;
};
