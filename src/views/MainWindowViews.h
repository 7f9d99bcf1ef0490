// The main window's two screens, made in place of the main nib's views: the top screen
// with the step column (input and output browsers in a split view, the scan button) and
// the favourites column (the job browser), and the scan screen with its page browser and
// preview in a split view, page counter and the output-setting, scan-more, cancel and
// finish buttons. Controls carry their tags; the controller connects the signals to its
// actions and is the browsers' data source and delegate.
#pragma once

#include "JobModel.h"
#include "PanelModel.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QvButton;
class QvMenuButton;

class DrawTypeView;
class EditingPanes;
class ElidedLabel;
class ImageIBView;
class PanelIBView;
class PlainPreviewView;
class QLabel;
class QLayout;
class QSplitter;
class QvTextField;

class MainWindowViews : public QObject {
    Q_OBJECT
public:
    // Top screen.
    static constexpr int StepTitleLabelTag = 1000;
    static constexpr int StepHeaderButtonTag = 1001;
    static constexpr int FavoritHeaderButtonTag = 1002;
    static constexpr int FavoritTitleLabelTag = 1003;
    static constexpr int Step1HeaderTag = 1010;
    static constexpr int Step1ExpLabelTag = 1011;
    static constexpr int NewInputButtonTag = 1012;
    static constexpr int Step2HeaderTag = 1020;
    static constexpr int Step2ExpLabelTag = 1021;
    static constexpr int NewOutputButtonTag = 1022;
    static constexpr int Step3HeaderTag = 1030;
    static constexpr int StepScanExpLabelTag = 1031;
    static constexpr int ScanButtonTag = 1032;
    static constexpr int AddToJobButtonTag = 1033;
    static constexpr int NewJobButtonTag = 1040;
    // Scan screen.
    static constexpr int SelectAllButtonTag = 4000;
    static constexpr int SelectOddButtonTag = 4001;
    static constexpr int SelectEvenButtonTag = 4002;
    static constexpr int PreviousPageButtonTag = 4003;
    static constexpr int PageNumberFieldTag = 4004;
    static constexpr int PageCountLabelTag = 4005;
    static constexpr int FollowingPageButtonTag = 4006;
    static constexpr int FitPreviewButtonTag = 4007;
    static constexpr int ZoomHolderTag = 4008;
    static constexpr int ZoomSliderTag = 4009;
    static constexpr int HidePreviewButtonTag = 4011;
    static constexpr int ShowHideEditButtonTag = 4012;
    static constexpr int RevertOriginButtonTag = 4020;
    static constexpr int OutputTitleLabelTag = 4033;
    static constexpr int PreviousOutputButtonTag = 4036;
    static constexpr int PagerNumberLabelTag = 4037;
    static constexpr int NextOutputButtonTag = 4038;
    static constexpr int OutputSettingButtonTag = 4039;
    static constexpr int ScanMoreButtonTag = 4040;
    static constexpr int CancelButtonTag = 4041;
    static constexpr int ExecuteOutputButtonTag = 4042;
    // What the scan screen says about the scan (no page was scanned).
    static constexpr int ScanStateLabelTag = 4050;

    // The column headers' height, also the width of a collapsed column's tab.
    static constexpr int kHeaderHeight = 44;
    // The divider limits of the two split views.
    static constexpr int kStepPaneMinHeight = 180;
    static constexpr int kScanPaneMinWidth = 97;
    static constexpr int kThumbnailPaneMaxWidth = 414;
    // How a top-screen column follows the content view's size (the values of the
    // desktop's autoresizing masks).
    enum AutoresizingMask { NotSizable = 0, MinXMargin = 1, WidthSizable = 2, HeightSizable = 16 };
    static constexpr char kAutoresizingMaskProperty[] = "autoresizingMask";
    static void setAutoresizingMask(QWidget* view, int mask);
    static int autoresizingMask(const QWidget* view);
    // A column's frame may be narrower than nothing while the window is small; it shows
    // as empty and comes back whole as the window grows.
    static void setFrame(QWidget* view, const QRect& frame);
    static QRect frameOf(const QWidget* view);

    explicit MainWindowViews(QObject* parent = nullptr);
    ~MainWindowViews() override;

    // Fills the controller's top and scan screens; a screen not given is made here and
    // deleted with this object unless it was put into a window by then.
    void build(QWidget* topContentView = nullptr, QWidget* scanContentView = nullptr);
    QWidget* topContentView() const { return mTop; }
    QWidget* scanContentView() const { return mScan; }

    // The top screen's parts, as the top layouts move them.
    DrawTypeView* stepHeaderView() const { return mStepHeader; }
    DrawTypeView* favoritHeaderView() const { return mFavoritHeader; }
    DrawTypeView* stepScanBaseView() const { return mStepBase; }
    DrawTypeView* favoritScanBaseView() const { return mFavoritBase; }
    QWidget* stepScanSubView() const { return mStepSub; }
    QWidget* favoritScanSubView() const { return mFavoritSub; }
    QSplitter* stepSplitView() const { return mStepSplit; }
    QSplitter* scanSplitView() const { return mScanSplit; }
    QWidget* thumbnailSplitSubView() const { return mThumbnailPane; }
    QWidget* previewSplitSubView() const { return mPreviewPane; }

    // The three preset browsers and the page browser.
    PanelIBView* inputBrowser() const { return mInputBrowser; }
    PanelIBView* outputBrowser() const { return mOutputBrowser; }
    PanelIBView* jobBrowser() const { return mJobBrowser; }
    ImageIBView* preImageBrowser() const { return mPageBrowser; }
    void reloadPanelBrowsers();
    // 1012, 1022 and 1040 by panel type; their menus are the create-panel menus.
    QvMenuButton* newPresetButton(int panelType) const;

    // The page browser reads its data source again; cells whose page and image are
    // unchanged stay as they are. A cell draws its page's image at the display size.
    void reloadThumbnails();
    // The image a page keeps for its cell: the page's image at the display size.
    QImage thumbnailImage(const QImage& page) const;
    // In device pixels.
    QSize thumbnailDisplaySize() const;
    // The selected thumbnails, ascending.
    QList<int> selectionIndexes() const;
    // The page preview and the editing area beside it.
    PlainPreviewView* previewView() const { return mPreview; }
    // The row of 4039 to 4042 along the bottom of the info view, as wide as that view;
    // its controls are placed by frame.
    QWidget* scanButtonRow() const { return mScanButtonRow; }
    // 4042, 4041 and 4040 from the right edge, pushed right clear of 4039 and its
    // neighbours; the page counter between them while it fits. Runs on the row's resize.
    void layoutScanButtonRow();
    // The row above the page browser and the preview: select all/odd/even, the page
    // navigation, and at the right end fit, zoom and hide-preview. Placed by frame.
    QWidget* scanHeaderView() const { return mScanHeader; }
    // From the row's edges; while the preview shows, a narrow row closes up its right-hand
    // controls, then its left-hand ones, and only then hides the page navigation.
    void layoutScanHeaderRow();
    EditingPanes* editingPanes() const { return mEditingPanes; }

    // The top screen's header strip behind the two column headers.
    DrawTypeView* topHeaderView() const { return mTopHeader; }
    // The top screen's rows from their frames: the scan button centred in the step-scan
    // area clear of the add-to-job button and 28 points from each edge at the most; each
    // new-preset button fitted to its title within its row; an explanation (and its header
    // view) hidden while the button beside it covers it.
    void layoutTopScreen();
    void layoutStepScanRow();
    void layoutStepPaneRow(QWidget* row);
    void layoutFavoritRow();
    // The step-scan area's row, the rows above the two step browsers, the favourites' row.
    QWidget* stepScanRow() const { return mStepScanRow; }
    QList<QWidget*> stepPaneRows() const;
    QWidget* favoritRow() const { return mFavoritRow; }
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
    // The scan screen's line of news, empty while it is hidden.
    QString scanStateText() const;

signals:
    void scanButtonClicked(QObject* sender);                // 1032: executeScan(sender)
    void headerButtonClicked(QObject* sender);              // 1001, 1002: changeMainTopDisplay
    void topContentResized();                               // after the columns followed
    void pageBrowserResized();
    void pagerClicked(QObject* sender);                     // 4036, 4038: setCurrentOutput
    void outputSettingClicked(QObject* sender);             // 4039
    void scanMoreClicked(QObject* sender);                  // 4040: againExeScan(sender)
    void executeFunctionClicked(QObject* sender);           // 4041 cancel, 4042 finish: executeFunction(sender)
    void pageNumberEntered(QObject* sender);                // 4004 edited
    void showHideEditClicked(QObject* sender);              // 4012
    void revertOriginClicked(QObject* sender);              // 4020
    void createPanelClicked(QObject* sender);               // 1012, 1022, 1040, 1033: createPanel(sender)
    void multiSelectClicked(QObject* sender);               // 4000-4002: changeMultiSelectScanImage
    void pageStepClicked(QObject* sender);                  // 4003, 4006: changeSelectScanImage
    void scaleChanged(QObject* sender);                     // 4007, 4009 by the user: changeScale
    void hidePreviewClicked(QObject* sender);               // 4011: switchPreviewDisplay

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTopScreen();
    void buildScanScreen();
    void switchScreen(QWidget* contentView, QWidget* toShow, QWidget* toHide);
    static QWidget* innerHolder(QWidget* screen);
    QWidget* buildStepColumn(QWidget* parent);
    QWidget* buildFavoritColumn(QWidget* parent);
    void followTopSize(const QSize& size);
    QLayout* buildScanInfoRows(QWidget* infoView);
    void connectCreatePanelButton(QvButton* button);
    void buildScanHeaderRow(QWidget* parent);

    QPointer<QWidget> mTop;
    QPointer<QWidget> mScan;
    bool mOwnsTop = false;
    bool mOwnsScan = false;
    QSize mTopSize;
    DrawTypeView* mStepHeader = nullptr;
    DrawTypeView* mFavoritHeader = nullptr;
    DrawTypeView* mStepBase = nullptr;
    DrawTypeView* mFavoritBase = nullptr;
    QWidget* mStepSub = nullptr;
    QWidget* mFavoritSub = nullptr;
    QSplitter* mStepSplit = nullptr;
    QSplitter* mScanSplit = nullptr;
    QWidget* mThumbnailPane = nullptr;
    QWidget* mPreviewPane = nullptr;
    PanelIBView* mInputBrowser = nullptr;
    PanelIBView* mOutputBrowser = nullptr;
    PanelIBView* mJobBrowser = nullptr;
    ImageIBView* mPageBrowser = nullptr;
    QvTextField* mPageNumberField = nullptr;
    QLabel* mPageCountLabel = nullptr;
    ElidedLabel* mScanStateLabel = nullptr;
    QWidget* mScanButtonRow = nullptr;
    QWidget* mScanHeader = nullptr;
    QWidget* mZoomSlider = nullptr;
    bool mZoomSliderKeyDown = false;
    int mScanButtonLineHeight = 0;
    QWidget* mStepScanRow = nullptr;
    QWidget* mFavoritRow = nullptr;
    DrawTypeView* mTopHeader = nullptr;
    PlainPreviewView* mPreview = nullptr;
    EditingPanes* mEditingPanes = nullptr;
    QvMenuButton* mNewPresetButtons[3] = {};
};
