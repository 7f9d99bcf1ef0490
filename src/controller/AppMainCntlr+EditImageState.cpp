// Page editing on the main thread: the edit in progress, entering and leaving the three
// panes, the sample buttons, the live previews of the controls, revert, and the starts of
// the editing and revert threads.
#include "AppMainCntlr.h"

#include "EditingPanes.h"
#include "LocalizedFormat.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "PlainPreviewView.h"
#include "ProcessWindow.h"
#include "QV_Func.h"
#include "QvButton.h"
#include "QvSegmentedControl.h"
#include "VynException.h"
#include "VynPageBitmap.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kProcButton = 4100;
constexpr int kTransformButton = 4200;
constexpr int kRotateButton = 4300;
// The position in this array is the pane number used throughout: 0 processing, 1 straighten and
// trim, 2 rotate. kPaneContentViews has to keep the same order, or a button would open the state
// of another pane.
constexpr int kPaneButtons[] = {kProcButton, kTransformButton, kRotateButton};
const char* const kPaneContentViews[] = {"Image_Proc_ContentView", "Image_Transform_ContentView",
                                         "Image_Rotate_ContentView"};
// The sample buttons have consecutive tags from here, so a tag gives its sample type by
// subtraction: 4114 is type 4.
constexpr int kFirstSample = 4110;
constexpr int kShowHideEditButton = 4012;

int tagOf(const QObject* sender)
{
    // A null sender becomes -1, which matches no control tag. The change methods below rely on it:
    // called with nullptr they skip the value part and just refresh.
    return sender ? VynUtilsMethod::viewTag(sender) : -1;
}

QString intText(double v)
{
    // Cuts towards zero, so 12.9 gives "12" and -0.5 gives "0". The sign of a value between -1 and
    // 0 is lost here, which is why changeStraighten writes "-0" itself.
    return QString::number(int(std::trunc(v)));
}

}  // namespace

// ---- Views the edit works on ------------------------------------------------------------------------

PreviewBaseView* AppMainCntlr::previewView() const
{
    return mViews ? mViews->previewView() : nullptr;
}

QWidget* AppMainCntlr::editingAreaView() const
{
    return _Scan_ContentView ? _Scan_ContentView->findChild<QWidget*>(QStringLiteral("Scan_ImageProc_BaseView"))
                             : nullptr;
}

QWidget* AppMainCntlr::editControl(int tag) const
{
    return VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, tag);
}

QList<int> AppMainCntlr::selectionIndexesOfPreImageIBView() const
{
    return mViews ? mViews->selectionIndexes() : QList<int>();
}

namespace {

QWidget* paneContentView(QWidget* scanContentView, int pane)
{
    return scanContentView ? scanContentView->findChild<QWidget*>(QString::fromLatin1(kPaneContentViews[pane]))
                           : nullptr;
}

// The open pane, processing before straighten and trim before rotate; -1 for none.
int openPane(QWidget* scanContentView)
{
    // isHidden() tells whether the pane itself was hidden, so a pane still counts as open while a
    // window or view around it is not on screen.
    for (int pane = 0; pane < 3; ++pane)
        if (QWidget* content = paneContentView(scanContentView, pane); content && !content->isHidden())
            return pane;
    return -1;
}

}  // namespace

// ---- Editing state -----------------------------------------------------------------------------------

bool AppMainCntlr::isEditingImage() const
{
    return openPane(_Scan_ContentView) >= 0;
}

int AppMainCntlr::curPreDispImageBpp() const
{
    // Brings the page down to the three depths the panes distinguish: 1, 8 or 24. Without a page
    // the answer is 24, as for a colour page.
    const ImageInfoModelPtr page = imgInfoAtIndex(mPreDisplayIndex);
    if (!page)
        return 24;
    // An applied conversion outranks the depth of the scan: a 24-bit page turned to gray counts as
    // 8. The unconverted depth is rounded down to a known step, so 16 gives 8 and 4 gives 1.
    if (page->isConvertedBW())
        return 1;
    if (page->isConvertedGray())
        return 8;
    const int bpp = page->imgInfo_bpp();
    return bpp >= 24 ? 24 : (bpp >= 8 ? 8 : 1);
}

// Ends the edit in progress and, if a pane is wanted, begins a new one. A null sender begins again
// for the pane that is open; a pane button counts only while checked, so an unchecked one means
// leaving.
void AppMainCntlr::startOrEndEditImage(QObject* sender)
{
    int pane = -1;
    if (!sender) {
        pane = openPane(_Scan_ContentView);
    } else {
        const auto* button = qobject_cast<QAbstractButton*>(sender);
        const int tag = tagOf(sender);
        for (int k = 0; k < 3; ++k)
            if (tag == kPaneButtons[k] && button && button->isChecked())
                pane = k;
    }
    // Has to come before the copies below are taken: going straight from one pane to another would
    // otherwise keep the edited pictures as the ones to go back to.
    revertEditingImage();
    if (pane < 0)
        return;
    PreviewBaseView* preview = previewView();
    if (mPreviewScale == 1.0f)
        createPreviewImage(mPreDisplayIndex, false);
    // The index may lie outside the list; the item is then null, and the live change methods
    // return at their own check of it.
    const PanelModelPtr item = mPreDisplayIndex >= 0 && mPreDisplayIndex < mPreImageModel_List.size()
                                   ? mPreImageModel_List.at(mPreDisplayIndex)
                                   : nullptr;
    setPreImagePanelModel(item);
    setEditImageInfoModel(std::make_shared<EditImageInfoModel>());
    // copy() makes a deep copy. These two pictures stay unedited for the whole edit: previews are
    // rendered from them and a revert puts them back.
    setRevertPreviewImage(preview ? preview->previewImage().copy() : QImage());
    setRevertPreThumbImage(item ? item->dispImage().copy() : QImage());

    if (pane == 0) {
        // Needs the edit model and the thumbnail copy set just above: it stores the default sample
        // in the one and draws the buttons from the other.
        setUpProcSampleBtn(revertPreThumbImage());
        auto* mode = qobject_cast<QvSegmentedControl*>(editControl(4101));
        // Begun again with a null sender, the pane keeps the segment the user had chosen.
        if (mode && sender)
            mode->setSelectedSegment(0);
        // Called even when the segment did not move, because the new edit model has yet to be told
        // whether it works by sample or by custom values.
        changeImageProcMode(mode);
        for (int tag : {4123, 4133})
            EditingPanes::setFloatValue(editControl(tag), 0);
        for (int tag : {4122, 4132})
            EditingPanes::setStringValue(editControl(tag), QStringLiteral("0"));
        if (preview)
            preview->setIsProcessingMode(true);
    } else if (pane == 1) {
        // The controls go to the values of an unchanged page: no slant, and a crop of 100 percent
        // in both directions.
        EditingPanes::setFloatValue(editControl(4215), 0);
        for (int tag : {4212, 4214})
            EditingPanes::setStringValue(editControl(tag), QStringLiteral("0"));
        for (int tag : {4223, 4227})
            EditingPanes::setStringValue(editControl(tag), QStringLiteral("100"));
        for (int tag : {4225, 4229})
            EditingPanes::setFloatValue(editControl(tag), 100.0);
        if (preview)
            preview->setIsTransformMode(true);
    } else if (preview) {
        preview->setIsRotateMode(true);
    }
}

void AppMainCntlr::setUpProcSampleBtn(const QImage& image)
{
    try {
        // Hidden first, so that samples which do not suit the page's depth stay out of sight. They
        // are shown again after the rendering below has succeeded.
        for (int i = 0; i < EditImageInfoModel::kSampleCount; ++i)
            if (QWidget* b = editControl(kFirstSample + i))
                b->hide();
        const int bpp = curPreDispImageBpp();
        int defaultIndex = 7;
        if (bpp != 1) {
            QWidget* first = editControl(kFirstSample);
            // The thumbnail is resized once and the samples share the result. The box is four
            // times the button's size, so an 84 by 84 button gives 336 by 336, the size also used
            // when the button is not found.
            const QSizeF box = first ? QSizeF(first->size()) * 4.0 : QSizeF(336, 336);
            const QImage scaled = image.isNull() ? QImage() : resizeImage(image, box);
            for (int i = 0; i < EditImageInfoModel::kSampleCount; ++i) {
                EditImageInfoModel sample;
                sample.setSampleType(i);
                const QImage rendered = createImageWithImageAndParam(scaled, imageProcString(sample, nullptr));
                EditingPanes::setSampleImage(editControl(kFirstSample + i), rendered);
            }
            // A colour page offers the samples from 0 and starts on 1; a gray page offers those
            // from 3 and starts on 4. A 1-bit page gets none.
            for (int i = bpp == 24 ? 0 : 3; i < EditImageInfoModel::kSampleCount; ++i)
                if (QWidget* b = editControl(kFirstSample + i))
                    b->show();
            defaultIndex = bpp == 24 ? 1 : 4;
        }
        // With depths of 1, 8 and 24, this test leaves out just the 1-bit page. Turning to gray,
        // below, needs colour and so asks for 24.
        for (int tag : {4122, 4123, 4132, 4133, 4141, 4102, 4103})
            if (QWidget* c = editControl(tag))
                c->setEnabled(bpp > 7);
        if (QWidget* gray = editControl(4140))
            gray->setEnabled(bpp == 24);
        if (const EditImageInfoModelPtr edit = editImageInfoModel())
            edit->setSampleType(defaultIndex);
        selectByImgSampleType(defaultIndex);
    } catch (const VynException& e) {
        showErrorAlert(e.name(), std::nullopt);
    }
}

void AppMainCntlr::selectByImgSampleType(int index)
{
    for (int i = 0; i < EditImageInfoModel::kSampleCount; ++i)
        if (auto* b = qobject_cast<QAbstractButton*>(editControl(kFirstSample + i)))
            b->setChecked(i == index);
}

// The angle was turned in the preview itself. It is written to the slider, which then serves as
// the sender, so that the fields, the thumbnail and the edit model follow by the same path as a
// move of the slider.
void AppMainCntlr::degreeForRotateDidChange(const Notification&)
{
    QWidget* slider = editControl(4215);
    PreviewBaseView* preview = previewView();
    if (!slider || !preview)
        return;
    EditingPanes::setFloatValue(slider, preview->degreeForRotate());
    changeStraighten(slider);
}

void AppMainCntlr::ratioOfCropDidChange(const Notification&)
{
    // With no sender the crop is read from the preview and copied to the controls, not the other
    // way round.
    changeTrimming(nullptr);
}

void AppMainCntlr::firstUpdateCompWindow()
{
    const int n = int(selectionIndexesOfPreImageIBView().size());
    const QString text =
        LocalizedFormat::localized(QStringLiteral("EditingState_Editing"), {QString::number(0), QString::number(n)});
    perform::onMainThread([this, text] { setStateInfoStrForProcWinForPfm({text, QString()}); }, true);
}

void AppMainCntlr::updatePreImageIBViewByMainThread()
{
    if (mViews)
        mViews->reloadThumbnails();
}

void AppMainCntlr::updatePreviewByMainThread()
{
    changeScale(nullptr);
    createPreviewImage(mPreDisplayIndex, true);
}

// ---- Preview and the editing area ---------------------------------------------------------------------

void AppMainCntlr::initEditImageView()
{
    if (mViews && mViews->editingPanes())
        mViews->editingPanes()->initEditImageView();
}

void AppMainCntlr::showHideEditImageDisplay(QObject* sender, bool isShow, bool isAnime)
{
    // The animation's loop runs the window's events: this controller may be gone after it.
    const QPointer<AppMainCntlr> self(this);
    // Guarded pointers, because the view can be destroyed while the animation runs events; the
    // area is tested again for the button's state at the end.
    QPointer<QWidget> area = editingAreaView();
    QPointer<EditingPanes> panes = mViews ? mViews->editingPanes() : nullptr;
    if (area && panes) {
        // A click on the button asks for the opposite of the present state, and the isShow passed
        // in is ignored.
        if (sender)
            isShow = area->isHidden();
        // An animated request is dropped while isValidAnimation() refuses it; one without
        // animation goes through regardless.
        if (!isAnime || isValidAnimation()) {
            const JobModelPtr job = tmpCopyJobModel_Scan();
            const int strip = job && job->isImageProcess() ? 0 : EditingPanes::kAreaHeaderStripWidth;
            panes->showHideEditImageDisplay(_Scan_ContentView, isShow, strip, isAnime);
            if (!self)
                return;
        }
    }
    // The button is set from what the area really is, checked meaning hidden, so it is right after
    // a dropped request too. Its signals are blocked so that this does not count as a click.
    if (auto* button = qobject_cast<QAbstractButton*>(editControl(kShowHideEditButton))) {
        const QSignalBlocker quiet(button);
        button->setChecked(!area || area->isHidden());
    }
}

void AppMainCntlr::updateEditImageViews(QObject* button, bool isAnime)
{
    const QPointer<AppMainCntlr> self(this);
    const QPointer<EditingPanes> panes = mViews ? mViews->editingPanes() : nullptr;
    if (!panes)
        return;
    // Read before the update, which may close the pane; comparing the two answers shows whether
    // this call closed it.
    const bool wasProcessingOpen = panes->isPaneOpen(0);
    // The animation may have destroyed the controller or the panes, so both are tested before a
    // member is used again.
    if (!panes->updateEditImageViews(button, isAnime) || !self || !panes)
        return;
    // The processing pane opens on the sample grid next time.
    if (wasProcessingOpen && !panes->isPaneOpen(0)) {
        if (auto* mode = qobject_cast<QvSegmentedControl*>(editControl(4101))) {
            mode->setSelectedSegment(0);
            changeImageProcMode(mode);
        }
    }
}

void AppMainCntlr::startProcWindow()
{
    if (mProcessWindow)
        mProcessWindow->startProcWindow();
}

// ---- Leaving and reverting -----------------------------------------------------------------------------

void AppMainCntlr::cancelEditingImage()
{
    // Leaves the open pane as a click on its button would, but without animation. With no open
    // pane there is nothing to do.
    const int pane = openPane(_Scan_ContentView);
    if (pane < 0)
        return;
    auto* button = qobject_cast<QAbstractButton*>(editControl(kPaneButtons[pane]));
    if (!button)
        return;
    {
        // The button must be unchecked before startOrEndEditImage reads it, or the pane would be
        // begun again. The blocker keeps the change from reaching the button's own handlers, which
        // would end the edit a second time.
        const QSignalBlocker quiet(button);
        button->setChecked(false);
    }
    startOrEndEditImage(button);
    updateEditImageViews(button, false);
}

// Puts the kept pictures back and forgets the edit. Null copies mean no edit has begun; the
// pictures are then left alone, so startOrEndEditImage can call this without asking first.
void AppMainCntlr::revertEditingImage()
{
    PreviewBaseView* preview = previewView();
    const QImage previewImage = revertPreviewImage();
    const QImage thumbImage = revertPreThumbImage();
    const PanelModelPtr item = preImagePanelModel();
    if (preview && !previewImage.isNull())
        preview->setPreviewImage(previewImage);
    if (item && !thumbImage.isNull())
        item->setDispImage(thumbImage);
    if (preview) {
        preview->setIsProcessingMode(false);
        preview->setIsTransformMode(false);
        preview->setIsRotateMode(false);
        preview->setNeedsDisplay(true);
    }
    updatePreImageIBViewByMainThread();
    // With the model and the item gone, the live change methods return at once, so a late signal
    // from a control changes nothing.
    setEditImageInfoModel(nullptr);
    setPreImagePanelModel(nullptr);
    setRevertPreviewImage(QImage());
    setRevertPreThumbImage(QImage());
}

// ---- The pane actions ------------------------------------------------------------------------------------

void AppMainCntlr::startEndEditImage(QObject* sender)
{
    auto* button = qobject_cast<QAbstractButton*>(sender);
    if (!mPreImageModel_List.isEmpty() && isValidAnimation()) {
        // On a first opening the pane is still hidden during this call, so isLiveEditable() is
        // false and changeImageProcMode sets up the views without rendering. The next call then
        // shows the pane.
        startOrEndEditImage(sender);
        updateEditImageViews(sender, true);
        return;
    }
    // Refused: the click leaves the button as it was.
    if (button) {
        const QSignalBlocker quiet(button);
        button->setChecked(!button->isChecked());
    }
}

bool AppMainCntlr::isLiveEditable() const
{
    // This is the precondition of renderProcessingPreview, which uses the edit and the item
    // without testing them. A 1-bit page is refused, as brightness, contrast and samples are not
    // offered for it.
    return curPreDispImageBpp() != 1 && preImagePanelModel() && editImageInfoModel() && isEditingImage();
}

void AppMainCntlr::renderProcessingPreview()
{
    const EditImageInfoModelPtr edit = editImageInfoModel();
    const PanelModelPtr item = preImagePanelModel();
    PreviewBaseView* preview = previewView();
    try {
        // Rendering starts from the unedited copy, so changes do not add up: brightness 20
        // followed by 30 gives 30, not 50. A null result leaves both pictures as they were.
        const QImage image = createImageWithImageAndParam(revertPreviewImage(), imageProcString(*edit, nullptr));
        if (!image.isNull()) {
            if (preview)
                preview->setPreviewImage(image);
            // The thumbnail is made from the rendered preview, which saves running the processing
            // a second time.
            const QImage thumb = resizeImage(image, previewSizeByMainWindow(true));
            if (!thumb.isNull())
                item->setDispImage(thumb);
        }
    } catch (const VynException& e) {
        showErrorAlert(e.name(), std::nullopt);
    }
    if (preview)
        preview->setNeedsDisplay(true);
    updatePreImageIBViewByMainThread();
}

void AppMainCntlr::changeImageProcMode(QObject* sender)
{
    const auto* mode = qobject_cast<QvSegmentedControl*>(sender);
    // A sender that is null or not a segmented control counts as the custom mode.
    const bool samples = mode && mode->selectedSegment() == 0;
    if (const EditImageInfoModelPtr edit = editImageInfoModel())
        edit->setIsTypicalMode(samples);
    if (!_Scan_ContentView)
        return;
    auto* sub = _Scan_ContentView->findChild<QWidget*>(QStringLiteral("Image_Proc_SubView"));
    auto* typical = _Scan_ContentView->findChild<QWidget*>(QStringLiteral("Image_Proc_TypicalView"));
    auto* custom = _Scan_ContentView->findChild<QWidget*>(QStringLiteral("Image_Proc_CustomView"));
    if (!sub || !typical || !custom)
        return;
    QWidget* wanted = samples ? typical : custom;
    QWidget* other = samples ? custom : typical;
    // The view is already in place, so nothing is moved or rendered. The edit model has been given
    // its mode above even so.
    if (wanted->parentWidget() == sub && !wanted->isHidden())
        return;
    if (sub->layout()) {
        sub->layout()->removeWidget(other);
        sub->layout()->removeWidget(wanted);
    }
    other->hide();
    // The view not wanted is parked, hidden, under the parent of the sub view. It stays below the
    // scan content view, where findChild finds it at the next switch.
    other->setParent(sub->parentWidget());
    other->hide();
    wanted->setParent(sub);
    if (sub->layout())
        sub->layout()->addWidget(wanted);
    // setParent() hides a widget, so the wanted view has to be shown after its move.
    wanted->show();
    // The preview still shows the mode just left. A null sender renders it with the new mode's
    // stored values and changes none of them.
    if (samples)
        changeSampleThumbnail(nullptr);
    else
        changeBriCont(nullptr);
}

void AppMainCntlr::changeSampleThumbnail(QObject* sender)
{
    if (!isLiveEditable())
        return;
    const EditImageInfoModelPtr edit = editImageInfoModel();
    const int tag = tagOf(sender);
    if (sender && tag >= kFirstSample && tag < kFirstSample + EditImageInfoModel::kSampleCount)
        edit->setSampleType(tag - kFirstSample);
    selectByImgSampleType(edit->sampleType());
    renderProcessingPreview();
}

void AppMainCntlr::changeBriCont(QObject* sender)
{
    if (!isLiveEditable())
        return;
    const EditImageInfoModelPtr edit = editImageInfoModel();
    const int tag = tagOf(sender);
    // The slider and the field of a pair are both written, so they agree whichever was used. The
    // model takes whole numbers: 12.7 leaves the slider at 12.7, but the field and the model at
    // 12. Values beyond 100 either way are brought back to the limit.
    const double v = std::clamp(EditingPanes::floatValueOf(sender), -100.0, 100.0);
    if (tag == 4122 || tag == 4123) {
        EditingPanes::setStringValue(editControl(4122), intText(v));
        EditingPanes::setFloatValue(editControl(4123), v);
        edit->setBrightnessValue(qint32(std::trunc(v)));
    } else if (tag == 4132 || tag == 4133) {
        EditingPanes::setStringValue(editControl(4132), intText(v));
        EditingPanes::setFloatValue(editControl(4133), v);
        edit->setContrastValue(qint32(std::trunc(v)));
    }
    renderProcessingPreview();
}

void AppMainCntlr::changeGrayBW(QObject* sender)
{
    if (!isLiveEditable())
        return;
    const EditImageInfoModelPtr edit = editImageInfoModel();
    const int tag = tagOf(sender);
    if (tag == 4140) {
        // Gray and black-and-white exclude each other, so setting one clears the other.
        edit->setIsGray(true);
        edit->setIsBW(false);
    } else if (tag == 4141) {
        edit->setIsGray(false);
        edit->setIsBW(true);
    }
    renderProcessingPreview();
}

void AppMainCntlr::startEditingThread(const std::function<void()>& body)
{
    // The cancel button, the first text and the window are dealt with before the thread starts,
    // because the thread reports its progress to that window and may finish quickly.
    if (mProcessWindow && mProcessWindow->cancelButton())
        mProcessWindow->cancelButton()->setEnabled(false);
    firstUpdateCompWindow();
    startProcWindow();
    // If no thread starts, none will reach finishEditingThread, so the window is closed here.
    if (!startWorkerThread(body)) {
        showErrorAlert(QStringLiteral("Err_MemFullError"), std::nullopt);
        endProcWindow();
    }
}

void AppMainCntlr::applyEditToSelection(const EditImageInfoModelPtr& edit)
{
    // The thread works on the selection and the items as they are now: it reads no widget.
    const QList<int> selection = selectionIndexesOfPreImageIBView();
    // The list is copied into the thread's body, so index 3 still means the same item if the
    // controller's list changes meanwhile. The edit model is shared, not copied.
    const QList<PanelModelPtr> items = mPreImageModel_List;
    startEditingThread([this, edit, selection, items] { executeAllImageProcess(edit, selection, items); });
}

void AppMainCntlr::revertOrDoneImageProc(QObject* sender)
{
    if (!isLiveEditable())
        return;
    const EditImageInfoModelPtr edit = editImageInfoModel();
    const int tag = tagOf(sender);
    // 4103 applies the edit to the selected pages; 4102 takes the current settings back and leaves
    // the pane open.
    if (tag == 4103) {
        edit->setImageProcessType(EditImageInfoModel::kProcess);
        applyEditToSelection(edit);
        return;
    }
    if (tag != 4102)
        return;
    QWidget* custom = _Scan_ContentView ? _Scan_ContentView->findChild<QWidget*>(QStringLiteral("Image_Proc_CustomView"))
                                        : nullptr;
    // Just the mode on show is reset; the other one keeps its values.
    if (custom && !custom->isHidden()) {
        for (int t : {4123, 4133})
            EditingPanes::setFloatValue(editControl(t), 0);
        for (int t : {4122, 4132})
            EditingPanes::setStringValue(editControl(t), QStringLiteral("0"));
        edit->setBrightnessValue(0);
        edit->setContrastValue(0);
        edit->setIsGray(false);
        edit->setIsBW(false);
    } else {
        const int bpp = curPreDispImageBpp();
        // The same defaults as in setUpProcSampleBtn: 1 for colour and 4 for gray.
        edit->setSampleType(bpp == 24 ? 1 : (bpp == 8 ? 4 : 7));
        selectByImgSampleType(edit->sampleType());
    }
    // The kept copies are put back without rendering, and they stay stored for the next change in
    // this pane.
    if (PreviewBaseView* preview = previewView()) {
        preview->setPreviewImage(revertPreviewImage());
        preview->setNeedsDisplay(true);
    }
    if (const PanelModelPtr item = preImagePanelModel())
        item->setDispImage(revertPreThumbImage());
    updatePreImageIBViewByMainThread();
}

void AppMainCntlr::changeStraighten(QObject* sender)
{
    const EditImageInfoModelPtr edit = editImageInfoModel();
    const PanelModelPtr item = preImagePanelModel();
    PreviewBaseView* preview = previewView();
    if (!item || !edit || !isEditingImage())
        return;
    const int tag = tagOf(sender);
    if (tag == 4212 || tag == 4214 || tag == 4215) {
        QWidget* wholeField = editControl(4212);
        QWidget* tenthsField = editControl(4214);
        double a = EditingPanes::floatValueOf(sender);
        // An integer cannot hold minus zero, so the sign is read from the field's text before the
        // fields are rewritten. With "-0" and 5 tenths, the code below makes 0.5 and then turns it
        // to -0.5.
        const bool minusZero = tag != 4215 && EditingPanes::isNegativeZero(wholeField);
        if (tag == 4214 || tag == 4212) {
            const int i = std::clamp(EditingPanes::intValueOf(tag == 4212 ? sender : wholeField), -10, 10);
            // At 10 or -10 the tenths are forced to 0, which keeps the angle from -10.0 to 10.0.
            const int t = i >= -9 && i <= 9
                              ? std::clamp(EditingPanes::intValueOf(tag == 4214 ? sender : tenthsField), 0, 9)
                              : 0;
            // Joined as text, because the tenths follow the sign of the whole part: -3 and 4 give
            // -3.4, where adding 0.4 would give -2.6. The C locale reads the point whatever the
            // user's own decimal sign is.
            a = QLocale::c().toDouble(QString::asprintf("%d.%d", i, t));
            if (minusZero)
                a = -a;
        }
        const double whole = std::trunc(a);
        const double frac = a - whole;
        EditingPanes::setStringValue(wholeField, whole == 0 && frac < 0 ? QStringLiteral("-0") : intText(whole));
        // This product can fall just short: for -3.4 the fraction is slightly under 0.4 and gives
        // 3. The digits are therefore taken from the printed text, "0.400000", whose first two,
        // 40, give 4.
        int d = int(std::abs(frac) * 10.0);
        QString digits = QString::asprintf("%f", std::abs(frac));
        if (digits.size() > 3) {
            digits = VynUtilsMethod::deleteString(digits, QStringLiteral("0.")).value_or(digits);
            // Rounds to the nearest tenth but stops at 9, since the whole part has already been
            // written: a slider at 2.97 shows 2 and 9, while the angle itself stays 2.97.
            if (digits.size() >= 2)
                d = std::min(9, int(digits.left(2).toInt() / 10.0 + 0.5));
        }
        EditingPanes::setStringValue(tenthsField, QString::number(d));
        EditingPanes::setFloatValue(editControl(4215), a);
        const auto* w = qobject_cast<QLineEdit*>(wholeField);
        const auto* t = qobject_cast<QLineEdit*>(tenthsField);
        // A slider just left of zero, such as -0.02, would show "-0" and "0"; field, slider and
        // angle are all set to plain zero instead.
        if (w && t && w->text() == QLatin1String("-0") && t->text() == QLatin1String("0")) {
            EditingPanes::setStringValue(wholeField, QStringLiteral("0"));
            EditingPanes::setFloatValue(editControl(4215), 0);
            a = 0;
        }
        const QImage source = revertPreThumbImage();
        if (!source.isNull()) {
            // The thumbnail is turned from its unedited copy, so turns do not add up. The canvas
            // keeps the size of the source: turned corners that reach outside are cut, and the
            // gaps stay transparent.
            QImage turned(source.size(), QImage::Format_ARGB32_Premultiplied);
            turned.fill(Qt::transparent);
            QPainter p(&turned);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The origin is moved to the centre and back, so that the picture turns about its
            // middle and not about its top left corner.
            p.translate(turned.width() / 2.0, turned.height() / 2.0);
            // Positive angles turn clockwise on screen, as the preview draws them.
            p.rotate(a);
            p.translate(-turned.width() / 2.0, -turned.height() / 2.0);
            p.drawImage(0, 0, source);
            p.end();
            item->setDispImage(turned);
        }
        edit->setSlantValue(float(a));
        if (preview)
            preview->setDegreeForRotate(float(a));
    }
    if (preview)
        preview->setNeedsDisplay(true);
    updatePreImageIBViewByMainThread();
}

void AppMainCntlr::changeTrimming(QObject* sender)
{
    const EditImageInfoModelPtr edit = editImageInfoModel();
    PreviewBaseView* preview = previewView();
    if (!preImagePanelModel() || !edit || !isEditingImage() || !preview)
        return;
    QRectF crop = preview->ratioOfCrop();
    const QSizeF least = preview->ratioOfCropMinSize();
    const int tag = tagOf(sender);
    const auto along = [&](bool isWidth, int sliderTag, int fieldTag) {
        double p = std::clamp(EditingPanes::floatValueOf(sender), 0.0, 100.0);
        double f = p / 100.0;
        const double m = isWidth ? least.width() : least.height();
        // A crop below the preview's minimum is raised to it, and the controls show the raised
        // value: with a minimum of 0.2, an entry of 5 becomes 20.
        if (f < m) {
            f = m;
            p = f * 100.0;
        }
        double start = isWidth ? crop.x() : crop.y();
        const double extent = isWidth ? crop.width() : crop.height();
        // The new extent keeps the old centre as far as the page allows. A start of 0.4 and width
        // of 0.4 centre on 0.6; widened to 0.9 the start would be 0.15 and the end 1.05, so the
        // start moves back to 0.1.
        start = std::max(0.0, start + extent * 0.5 - f * 0.5);
        if (start + f > 1.0)
            start = 1.0 - f;
        if (isWidth)
            crop = QRectF(start, crop.y(), f, crop.height());
        else
            crop = QRectF(crop.x(), start, crop.width(), f);
        EditingPanes::setFloatValue(editControl(sliderTag), p);
        EditingPanes::setStringValue(editControl(fieldTag), intText(p));
        edit->setRatioOfCropInfo(crop);
        preview->setRatioOfCrop(crop);
    };
    if (tag == 4223 || tag == 4225) {
        along(true, 4225, 4223);
    } else if (tag == 4227 || tag == 4229) {
        // The crop was changed in the preview, so it is the source here: both pairs of controls
        // and the edit model are filled from it.
        along(false, 4229, 4227);
    } else if (!sender) {
        EditingPanes::setFloatValue(editControl(4225), crop.width() * 100.0);
        EditingPanes::setStringValue(editControl(4223), intText(crop.width() * 100.0));
        EditingPanes::setFloatValue(editControl(4229), crop.height() * 100.0);
        EditingPanes::setStringValue(editControl(4227), intText(crop.height() * 100.0));
        edit->setRatioOfCropInfo(crop);
    }
    preview->setNeedsDisplay(true);
    updatePreImageIBViewByMainThread();
}

void AppMainCntlr::revertOrDoneTransform(QObject* sender)
{
    const EditImageInfoModelPtr edit = editImageInfoModel();
    // Unlike isLiveEditable(), this does not ask for the depth: a 1-bit page can be straightened
    // and trimmed.
    if (!preImagePanelModel() || !edit || !isEditingImage())
        return;
    const int tag = tagOf(sender);
    if (tag == 4231) {
        edit->setImageProcessType(EditImageInfoModel::kStraightenTrim);
        applyEditToSelection(edit);
        return;
    }
    if (tag != 4230)
        return;
    EditingPanes::setFloatValue(editControl(4215), 0);
    for (int t : {4212, 4214})
        EditingPanes::setStringValue(editControl(t), QStringLiteral("0"));
    for (int t : {4225, 4229})
        EditingPanes::setFloatValue(editControl(t), 100);
    for (int t : {4223, 4227})
        EditingPanes::setStringValue(editControl(t), QStringLiteral("100"));
    edit->setSlantValue(0);
    // The crop is held as fractions of the page, so this rectangle is the whole page. Controls,
    // model and preview hold their own values and are reset one by one.
    edit->setRatioOfCropInfo(QRectF(0, 0, 1, 1));
    if (PreviewBaseView* preview = previewView()) {
        preview->setDegreeForRotate(0);
        preview->setRatioOfCrop(QRectF(0, 0, 1, 1));
        preview->setPreviewImage(revertPreviewImage());
        preview->setNeedsDisplay(true);
    }
    preImagePanelModel()->setDispImage(revertPreThumbImage());
    updatePreImageIBViewByMainThread();
}

void AppMainCntlr::changeRotate(QObject* sender)
{
    const EditImageInfoModelPtr edit = editImageInfoModel();
    const int tag = tagOf(sender);
    if (!edit || tag <= 0)
        return;
    // A rotation has no live preview: the click sets the angle and applies it to the selection at
    // once. Tag 4311 gives 90 and other positive tags give 270, a quarter turn the other way.
    edit->setRotateValue(tag == 4311 ? 90 : 270);
    edit->setImageProcessType(EditImageInfoModel::kRotate);
    applyEditToSelection(edit);
}

void AppMainCntlr::revertOrigin(QObject* sender)
{
    Q_UNUSED(sender);
    // Works on the selected thumbnails and needs no open pane. With nothing selected, no thread or
    // progress window is started.
    const QList<int> selection = selectionIndexesOfPreImageIBView();
    if (selection.isEmpty())
        return;
    const QList<PanelModelPtr> items = mPreImageModel_List;
    startEditingThread([this, selection, items] { revertOriginImages(selection, items); });
}

// ---- The revert thread -------------------------------------------------------------------------------------

void AppMainCntlr::revertOriginImages(const QList<int>& selection, const QList<PanelModelPtr>& items)
{
    QString errorKey;
    QList<PanelModelPtr> applied;
    try {
        QThread::msleep(ulong(mEditThreadWaitMs));
        int done = 0;
        for (int i : selection) {
            const ImageInfoModelPtr page = imgInfoAtIndex(i);
            const PanelModelPtr item = i >= 0 && i < items.size() ? items.at(i) : nullptr;
            if (page) {
                try {
                    // The scanned rows are read first: a page whose scan cannot be read
                    // keeps its edit and its thumbnail.
                    ImageInfoModel scanned;
                    // This temporary model gets just the path, depth and size of the scan. The
                    // page's conversion flags and its edited file are left out, so the picture is
                    // read as scanned.
                    scanned.setImgInfo_TmpImagePath(page->imgInfo_TmpImagePath());
                    scanned.setImgInfo_bpp(page->imgInfo_bpp());
                    scanned.setImgInfo_Width(page->imgInfo_Width());
                    scanned.setImgInfo_Height(page->imgInfo_Height());
                    if (!QV_Func::isExistsFile(scanned.imgInfo_TmpImagePath()))
                        throw VynException(QStringLiteral("Err_FileDecodeFailed"));
                    const QImage raw = imageRepByImageInfoModel(&scanned);
                    // Reduced to the thumbnail bound as the scan made it, never enlarged.
                    const QSizeF fit = VynUtilsMethod::sizeForPreviewFitImage(
                        QSizeF(raw.size()), previewSizeWithLimitationForIKImageBrowserMemLeak(page->imgInfo_bpp() == 1));
                    // A very long, narrow page can come out with a side below one pixel, such as
                    // 0.4, which would be cut to 0; at least 1 is kept.
                    const QSize target(std::max(1, int(fit.width())), std::max(1, int(fit.height())));
                    const QImage thumb = target == raw.size()
                                             ? raw
                                             : createImageWithImageAndParam(
                                                   raw, imageResizeString(target.width(), target.height()));
                    // The last check before the page is altered. Steps that can fail on reading or
                    // scaling stand above it, and the page's flags and edited file are changed
                    // after it.
                    if (thumb.isNull())
                        throw VynException(QStringLiteral("Err_MemFullError"));
                    page->setIsConvertedGray(false);
                    page->setIsConvertedBW(false);
                    // The edited file is removed while the page still holds its path; the path is
                    // then cleared, so the page no longer refers to it.
                    QV_Func::isRemoveFile(page->imgInfo_DstImagePath());
                    page->setImgInfo_DstImagePath(QString());
                    if (item) {
                        item->setDispImage(thumb);
                        applied << item;
                    }
                } catch (const VynException& e) {
                    // A failing page does not stop the others. The first key is kept, so one alert
                    // is shown at the end however many pages failed.
                    if (errorKey.isEmpty())
                        errorKey = e.name();
                }
            }
            // Missing and failed pages are counted too, so the progress reaches the full number:
            // three selected pages report 1, 2 and 3 even if the second fails.
            showEditingProgress(++done, int(selection.size()));
            perform::onMainThread([this] { updatePreImageIBViewByMainThread(); }, true);
        }
    } catch (...) {
        // Something other than a VynException ends the loop early; a key noted for an earlier page
        // is kept in preference to the general one.
        if (errorKey.isEmpty())
            errorKey = QStringLiteral("Err_UnknownError");
    }
    if (!errorKey.isEmpty())
        perform::onMainThread([this, errorKey] { showErrorAlert(errorKey, std::nullopt); }, true);
    // Reached after failures as well, since both handlers swallow what they catch. It is given
    // just the items whose thumbnails were put back.
    finishEditingThread(applied);
}
