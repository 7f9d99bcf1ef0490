/*
 * Builds an editing area of three collapsible panes, reports its controls through the one signal
 * editAction, and animates panes and area. build makes the widgets once and stacks the panes
 * closed; later updateEditImageViews tells an open pane by its height. Panes have no layout, so
 * the event filter places their children at a resize, including those an animation causes.
 * ViewAnimation::run holds its caller in a nested event loop until the views reach their end, so
 * the callers check afterwards that they still exist. The static functions at the end read and
 * write controls passed as objects.
 */
#include "EditingPanes.h"

#include "Bundle.h"
#include "DrawTypeView.h"
#include "Perform.h"
#include "QvButton.h"
#include "QvColoredPushButtonCell.h"
#include "QvPreviewButtonCell.h"
#include "QvSegmentedControl.h"
#include "QvTextField.h"
#include "QvTriangleButtonCell.h"
#include "QvUI.h"
#include "ViewsLook.h"
#include "VynUtilsMethod.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBaseWidth = 280;
constexpr int kAreaHeaderHeight = 44;
constexpr int kPaneHeaderHeight = 36;
// Left of the base view's 2-point line.
constexpr int kBaseLine = 2;


// A pane header: its back view lies under the open button and covers the whole header.
class PaneHeaderView : public QWidget {
public:
    // Adopts the back view, which makePane creates without a parent, so it is deleted with the
    // header. It stays out of the header's layout, and resizeEvent stretches it by hand.
    PaneHeaderView(const QString& name, QWidget* back, QWidget* parent)
        : QWidget(parent)
        , mBack(back)
    {
        setObjectName(name);
        back->setParent(this);
        back->lower();
    }

protected:
    void resizeEvent(QResizeEvent*) override { mBack->setGeometry(rect()); }

private:
    QWidget* mBack;
};

QLabel* makeLabel(const QString& key, int tag, QWidget* parent, int titleKind = 0)
{
    auto* label = new QLabel(VynLocalizedString(key), parent);
    if (tag > 0)
        VynUtilsMethod::setViewTag(label, tag);
    if (titleKind > 0) {
        label->setFont(ViewsLook::boldFont(1.0));
        ViewsLook::setTitleColorKind(label, titleKind);
    }
    return label;
}

// A segment as wide as its title in the segment painter's font, with room either side.
qreal segmentWidth(const QString& title)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    // The width is rounded up so that the title is not cut: 60.3 gives 61 + 24 = 85, while 40
    // gives 64 and is raised to 80.
    return std::max<qreal>(80, std::ceil(QFontMetricsF(font).horizontalAdvance(title)) + 24);
}

}  // namespace

// ---- EditSlider ----------------------------------------------------------------------------------

EditSlider::EditSlider(double minimum, double maximum, QWidget* parent)
    : QvSlider(parent)
{
    setMinValue(minimum);
    setMaxValue(maximum);
}

void EditSlider::setFloatValue(double v)
{
    // Blocks valueChanged while the program sets the value, so it does not come back as an
    // editAction; movements by the user still do.
    const QSignalBlocker quiet(this);
    setDoubleValue(v);
}

// ---- EditingPanes ----------------------------------------------------------------------------------

EditingPanes::EditingPanes(QObject* parent)
    : QObject(parent)
{
}

// The button itself goes out with the action. Revert and Done share one action, as do both rotate
// buttons, so a receiver has to tell them apart by the sender's tag.
QvButton* EditingPanes::makePushButton(const QString& key, int tag, quint32 style, Action action, QWidget* parent)
{
    auto* button = new QvButton(parent);
    button->setText(VynLocalizedString(key));
    VynUtilsMethod::setViewTag(button, tag);
    auto cell = std::make_unique<QvColoredPushButtonCell>();
    cell->setStyle(style);
    button->setCell(std::move(cell));
    ViewsLook::fitButton(button);
    connect(button, &QAbstractButton::clicked, this, [this, button, action] { emit editAction(action, button); });
    return button;
}

QvTextField* EditingPanes::makeField(const QString& valid, int maxLength, int tag, Action action, QWidget* parent)
{
    auto* field = new QvTextField(parent);
    field->setText(QStringLiteral("0"));
    VynUtilsMethod::setViewTag(field, tag);
    field->setValidCharsInString(valid);
    field->setValidLength(maxLength);
    field->setFrameColor(QvUI::colorWithDeviceRGB(0xACACAC));
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(14 + 9 * maxLength);
    // The value is taken a while after the last keystroke, or at once when typing ends.
    auto* typing = new QTimer(field);
    typing->setSingleShot(true);
    typing->setInterval(kTypingDelayMs);
    // textEdited comes from the user's typing and not from setText, so values the program writes
    // start no timer. A further keystroke restarts it.
    connect(field, &QLineEdit::textEdited, typing, qOverload<>(&QTimer::start));
    connect(typing, &QTimer::timeout, this, [this, field, action] { emit editAction(action, field); });
    connect(field, &QLineEdit::editingFinished, this, [this, field, typing, action] {
        // Without a running timer the value has been taken already or was not touched, so Enter
        // followed by loss of focus reports one edit, not two.
        if (!typing->isActive())
            return;
        typing->stop();
        emit editAction(action, field);
    });
    return field;
}

EditSlider* EditingPanes::makeSlider(double minimum, double maximum, double altIncrement, int tag, Action action,
                                     QWidget* parent)
{
    auto* slider = new EditSlider(minimum, maximum, parent);
    VynUtilsMethod::setViewTag(slider, tag);
    slider->setAltIncrementValue(altIncrement);
    connect(slider, &QvSlider::valueChanged, this, [this, slider, action] { emit editAction(action, slider); });
    return slider;
}

EditingPanes::Pane EditingPanes::makePane(const QString& name, const QString& openKey, int openTag, QWidget* parent)
{
    Pane pane;
    // No layout: the pane's height is animated and shows as much of the header and the
    // content as it allows.
    pane.shrink = new DrawTypeView(QStringLiteral("Image_%1_ShrinkView").arg(name), 10, parent);
    pane.headerBack = new DrawTypeView(QStringLiteral("Image_%1_Header_BackView").arg(name), 11, nullptr);
    auto* header = new PaneHeaderView(QStringLiteral("Image_%1_HeaderView").arg(name), pane.headerBack, pane.shrink);
    header->setFixedHeight(kPaneHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto* open = new QvButton(header);
    open->setText(VynLocalizedString(openKey));
    VynUtilsMethod::setViewTag(open, openTag);
    open->setCheckable(true);
    open->setCell(std::make_unique<QvTriangleButtonCell>());
    open->setFixedSize(kBaseWidth - kBaseLine, kPaneHeaderHeight);
    connect(open, &QAbstractButton::clicked, this, [this, open] { emit editAction(Action::StartEnd, open); });
    headerLayout->addWidget(open);
    pane.header = header;
    pane.button = open;
    pane.content = new DrawTypeView(QStringLiteral("Image_%1_ContentView").arg(name), 12, pane.shrink);
    // The filter finds a pane through mPanes, so it starts to act for this one once the build
    // method has stored the returned struct. The struct holds plain pointers; the widgets belong
    // to their Qt parents.
    pane.shrink->installEventFilter(this);
    return pane;
}

QWidget* EditingPanes::build(QWidget* parent)
{
    if (mBase)
        return mBase;
    mHeader = new DrawTypeView(QStringLiteral("Scan_ImageProc_HeaderView"), 7, parent);
    mHeader->setFixedHeight(kAreaHeaderHeight);
    mHeader->resize(kBaseWidth, kAreaHeaderHeight);
    auto* headerLayout = new QHBoxLayout(mHeader);
    headerLayout->setContentsMargins(kBaseLine + 12, 0, 8, 0);
    mHeaderTitle = makeLabel(QStringLiteral("Scan_ImageProc_Title_Label"), 4013, mHeader, 3);
    headerLayout->addWidget(mHeaderTitle);
    mHeader->installEventFilter(this);
    mBase = new DrawTypeView(QStringLiteral("Scan_ImageProc_BaseView"), 8, parent);
    mBase->setFixedWidth(kBaseWidth);
    mSub = new QWidget(mBase);
    mSub->setObjectName(QStringLiteral("Scan_ImageProc_SubView"));
    buildProcPane(mSub);
    buildTransformPane(mSub);
    buildRotatePane(mSub);
    mBase->installEventFilter(this);
    mSub->installEventFilter(this);
    mBase->hide();
    // Needs the three panes in mPanes, since it measures and stacks them. The base stays hidden
    // until showHideEditImageDisplay fades it in.
    initEditImageView();
    return mBase;
}

QWidget* EditingPanes::buildProcPane(QWidget* parent)
{
    Pane pane = makePane(QStringLiteral("Proc"), QStringLiteral("Image_ImageProc_Open_Btn"), 4100, parent);
    auto* contentLayout = new QVBoxLayout(pane.content);
    contentLayout->setContentsMargins(9, 8, 9, 8);
    contentLayout->setSpacing(6);
    // The mode switch and the pane's buttons, above the mode's view.
    auto* extra = new QWidget(pane.content);
    auto* extraLayout = new QVBoxLayout(extra);
    extraLayout->setContentsMargins(0, 0, 0, 0);
    extraLayout->setSpacing(6);
    auto* mode = new QvSegmentedControl(extra);
    VynUtilsMethod::setViewTag(mode, 4101);
    const QString typicalTitle = VynLocalizedString(QStringLiteral("Image_ImageProc_Typical"));
    const QString customTitle = VynLocalizedString(QStringLiteral("Image_ImageProc_Custom"));
    mode->setSegments({typicalTitle, customTitle}, {segmentWidth(typicalTitle), segmentWidth(customTitle)});
    mode->setSelectedSegment(0);
    mode->setFixedSize(mode->sizeHint());
    connect(mode, &QvSegmentedControl::segmentSelected, this, [this, mode] { emit editAction(Action::ProcMode, mode); });
    extraLayout->addWidget(mode, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(makePushButton(QStringLiteral("Image_ImageProc_Revert"), 4102, 0, Action::RevertOrDoneProc, extra));
    buttons->addWidget(makePushButton(QStringLiteral("Image_ImageProc_Done"), 4103, 1, Action::RevertOrDoneProc, extra));
    extraLayout->addLayout(buttons);
    contentLayout->addWidget(extra);

    auto* sub = new QWidget(pane.content);
    sub->setObjectName(QStringLiteral("Image_Proc_SubView"));
    auto* subLayout = new QVBoxLayout(sub);
    subLayout->setContentsMargins(0, 0, 0, 0);

    auto* typical = new QWidget(sub);
    typical->setObjectName(QStringLiteral("Image_Proc_TypicalView"));
    auto* grid = new QGridLayout(typical);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    // The tag carries the sample's number: i = 5 has tag 4115 and stands in row 1, column 2. Three
    // samples of 84 and two gaps of 4 make 260, the content's 278 less its margins of 9 on both
    // sides.
    for (int i = 0; i < 9; ++i) {
        auto* sample = new QvButton(typical);
        VynUtilsMethod::setViewTag(sample, 4110 + i);
        sample->setCheckable(true);
        sample->setCell(std::make_unique<QvPreviewButtonCell>());
        sample->setFixedSize(84, 84);
        connect(sample, &QAbstractButton::clicked, this, [this, sample] { emit editAction(Action::Sample, sample); });
        grid->addWidget(sample, i / 3, i % 3);
    }
    subLayout->addWidget(typical);

    auto* custom = new QWidget(sub);
    custom->setObjectName(QStringLiteral("Image_Proc_CustomView"));
    auto* customGrid = new QGridLayout(custom);
    customGrid->setContentsMargins(0, 0, 0, 0);
    customGrid->addWidget(makeLabel(QStringLiteral("Image_ImageProc_Brightness"), 4121, custom, 4), 0, 0, 1, 2);
    // Slider and field of a value report the same action and differ by tag. Four characters let
    // the field hold "-100", the slider's lowest value.
    customGrid->addWidget(makeSlider(-100, 100, 1.0, 4123, Action::BriCont, custom), 1, 0);
    customGrid->addWidget(makeField(QStringLiteral("-1234567890"), 4, 4122, Action::BriCont, custom), 1, 1);
    customGrid->addWidget(makeLabel(QStringLiteral("Image_ImageProc_Contrast"), 4131, custom, 4), 2, 0, 1, 2);
    customGrid->addWidget(makeSlider(-100, 100, 1.0, 4133, Action::BriCont, custom), 3, 0);
    customGrid->addWidget(makeField(QStringLiteral("-1234567890"), 4, 4132, Action::BriCont, custom), 3, 1);
    auto* conversions = new QHBoxLayout;
    conversions->addStretch(1);
    conversions->addWidget(makePushButton(QStringLiteral("Image_ImageProc_Gray"), 4140, 0, Action::GrayBW, custom));
    conversions->addWidget(makePushButton(QStringLiteral("Image_ImageProc_BW"), 4141, 0, Action::GrayBW, custom));
    conversions->addStretch(1);
    customGrid->addLayout(conversions, 4, 0, 1, 2);
    // Only one of the two is inside the sub view at a time (the controller swaps them); the
    // pane keeps its height whichever is shown.
    sub->setMinimumHeight(std::max(typical->sizeHint().height(), custom->sizeHint().height()));
    custom->setParent(pane.content);
    custom->hide();
    contentLayout->addWidget(sub);
    mPanes[0] = pane;
    return pane.shrink;
}

QWidget* EditingPanes::buildTransformPane(QWidget* parent)
{
    Pane pane = makePane(QStringLiteral("Transform"), QStringLiteral("Image_Transform_Open_Btn"), 4200, parent);
    auto* grid = new QGridLayout(pane.content);
    grid->setContentsMargins(9, 8, 9, 8);
    grid->addWidget(makeLabel(QStringLiteral("Image_Transform_Straighten"), 4211, pane.content, 4), 0, 0, 1, 5);
    // The angle has two fields beside the slider, a signed whole part and one decimal digit with a
    // point between them: -3.5 takes "-3" and "5". Three characters are enough for "-10".
    grid->addWidget(makeSlider(-10, 10, 0.1, 4215, Action::Straighten, pane.content), 1, 0);
    grid->addWidget(makeField(QStringLiteral("-1234567890"), 3, 4212, Action::Straighten, pane.content), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("."), pane.content), 1, 2);
    grid->addWidget(makeField(QStringLiteral("1234567890"), 1, 4214, Action::Straighten, pane.content), 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("°"), pane.content), 1, 4);
    grid->addWidget(makeLabel(QStringLiteral("Image_Transform_Trimming"), 4221, pane.content, 4), 2, 0, 1, 5);
    const struct {
        const char* key;
        int labelTag, fieldTag, unitTag, sliderTag;
    } trims[] = {{"Image_Transform_Trimming_W", 4222, 4223, 4224, 4225}, {"Image_Transform_Trimming_H", 4226, 4227, 4228, 4229}};
    int row = 3;
    // A trim takes two grid rows: width uses 3 and 4, height 5 and 6, which leaves row 7 for the
    // buttons. The starting value of 100 is set without a report, since setFloatValue blocks the
    // slider's signals and setText does not count as typing.
    for (const auto& t : trims) {
        grid->addWidget(makeLabel(QString::fromLatin1(t.key), t.labelTag, pane.content), row, 0, 1, 5);
        EditSlider* slider = makeSlider(0, 100, 1.0, t.sliderTag, Action::Trimming, pane.content);
        slider->setFloatValue(100);
        grid->addWidget(slider, row + 1, 0);
        QvTextField* field = makeField(QStringLiteral("1234567890"), 3, t.fieldTag, Action::Trimming, pane.content);
        field->setText(QStringLiteral("100"));
        grid->addWidget(field, row + 1, 1, 1, 3);
        grid->addWidget(makeLabel(QStringLiteral("Image_Transform_Trimming_Unit"), t.unitTag, pane.content), row + 1, 4);
        row += 2;
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(makePushButton(QStringLiteral("Image_Transform_Revert"), 4230, 0, Action::RevertOrDoneTransform, pane.content));
    buttons->addWidget(makePushButton(QStringLiteral("Image_Transform_Done"), 4231, 1, Action::RevertOrDoneTransform, pane.content));
    grid->addLayout(buttons, row, 0, 1, 5);
    mPanes[1] = pane;
    return pane.shrink;
}

QWidget* EditingPanes::buildRotatePane(QWidget* parent)
{
    Pane pane = makePane(QStringLiteral("Rotate"), QStringLiteral("Image_Rotate_Open_Btn"), 4300, parent);
    auto* row = new QHBoxLayout(pane.content);
    row->setContentsMargins(9, 8, 9, 8);
    row->addStretch(1);
    row->addWidget(makePushButton(QStringLiteral("Image_Rotate_Left"), 4310, 0, Action::Rotate, pane.content));
    row->addWidget(makePushButton(QStringLiteral("Image_Rotate_Right"), 4311, 0, Action::Rotate, pane.content));
    row->addStretch(1);
    mPanes[2] = pane;
    return pane.shrink;
}

// ---- Layout animations ----------------------------------------------------------------------------

namespace {

// Counts from its own creation on a steady timer, so a change of the system time does not disturb
// an animation; run uses only differences between two readings.
class SteadyAnimationClock : public ViewAnimationClock {
public:
    SteadyAnimationClock() { mTimer.start(); }
    qint64 nowMs() override { return mTimer.elapsed(); }

private:
    QElapsedTimer mTimer;
};

std::shared_ptr<ViewAnimationClock>& animationClock()
{
    static std::shared_ptr<ViewAnimationClock> clock = std::make_shared<SteadyAnimationClock>();
    return clock;
}

// A count, not a flag: a run started inside another run's event loop ends first, and isRunning()
// has to stay true until the outer one ends too.
int gRunningAnimations = 0;

// Brings a view to its end without any frames in between, both for unanimated runs and to finish
// animated ones. Taking the effect off also deletes it; a view faded out ends hidden, with full
// opacity for the next time it is shown.
void applyEndState(const ViewAnimationEntry& entry)
{
    if (!entry.view)
        return;
    if (entry.endFrame)
        entry.view->setGeometry(*entry.endFrame);
    if (entry.fade != ViewAnimationEntry::Fade::None) {
        entry.view->setGraphicsEffect(nullptr);
        entry.view->setVisible(entry.fade == ViewAnimationEntry::Fade::In);
    }
}

}  // namespace

void ViewAnimation::setClock(std::shared_ptr<ViewAnimationClock> clock)
{
    animationClock() = clock ? std::move(clock) : std::make_shared<SteadyAnimationClock>();
}

bool ViewAnimation::isRunning()
{
    return gRunningAnimations > 0;
}

void ViewAnimation::run(const QList<ViewAnimationEntry>& entries, bool isAnime)
{
    QList<ViewAnimationEntry> steps;
    // Entries with nothing to change are dropped: a view that is gone, or a frame equal to the
    // present one without a fade. If none is left the call returns at once rather than holding the
    // caller for the whole duration.
    for (const ViewAnimationEntry& entry : entries) {
        if (!entry.view)
            continue;
        ViewAnimationEntry step = entry;
        if (step.endFrame && *step.endFrame == step.view->geometry())
            step.endFrame.reset();
        if (step.endFrame || step.fade != ViewAnimationEntry::Fade::None)
            steps << step;
    }
    if (steps.isEmpty())
        return;
    if (!isAnime) {
        for (const ViewAnimationEntry& step : steps)
            applyEndState(step);
        return;
    }

    // Held for the run, so that a clock swapped meanwhile does not go under it.
    const std::shared_ptr<ViewAnimationClock> clock = animationClock();
    QParallelAnimationGroup group;
    const auto animate = [&group](QObject* target, const char* property, const QVariant& from, const QVariant& to) {
        auto* animation = new QPropertyAnimation(target, property, &group);
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->setDuration(kDurationMs);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    };
    for (const ViewAnimationEntry& step : steps) {
        if (step.endFrame)
            animate(step.view, "geometry", step.view->geometry(), *step.endFrame);
        if (step.fade != ViewAnimationEntry::Fade::None) {
            const bool isIn = step.fade == ViewAnimationEntry::Fade::In;
            auto* effect = new QGraphicsOpacityEffect(step.view);
            // The opacity is set before the view is shown; otherwise the view could flash up in
            // full before the first frame. The view owns the effect until applyEndState removes
            // it.
            effect->setOpacity(isIn ? 0.0 : 1.0);
            step.view->setGraphicsEffect(effect);
            if (isIn)
                step.view->show();
            animate(effect, "opacity", isIn ? 0.0 : 1.0, isIn ? 1.0 : 0.0);
        }
    }
    // Frames come from the clock, not from Qt's animation timer.
    group.start();
    group.pause();

    ++gRunningAnimations;
    {
        // The user's input and the default-mode steps wait for the end, as behind a modal
        // loop; a quit requested meanwhile ends the loop, and the views take their end.
        perform::ModalScope modal;
        QEventLoop loop;
        QTimer frame;
        frame.setInterval(std::max(0, clock->frameIntervalMs()));
        const qint64 start = clock->nowMs();
        QObject::connect(&frame, &QTimer::timeout, &loop, [&] {
            // Progress follows the clock, not the number of frames: a late frame jumps ahead, so a
            // slow machine shows fewer frames in the same time. The position is held between 0 and
            // kDurationMs.
            const qint64 elapsed = std::max<qint64>(0, clock->nowMs() - start);
            group.setCurrentTime(int(std::min<qint64>(elapsed, kDurationMs)));
            clock->frameDone(elapsed);
            const bool isAnyLeft =
                std::any_of(steps.cbegin(), steps.cend(), [](const ViewAnimationEntry& s) { return bool(s.view); });
            if (elapsed >= kDurationMs || !isAnyLeft) {
                // A loop opened under this one (an alert) may keep it from returning for a while.
                frame.stop();
                loop.quit();
            }
        });
        frame.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    --gRunningAnimations;
    group.stop();
    // A loop that ended early leaves the views part of the way, and the opacity effects are still
    // in place, so the end state is set here in any case.
    for (const ViewAnimationEntry& step : steps)
        applyEndState(step);
}

// ---- Pane layout -------------------------------------------------------------------------------------

namespace {

using Fade = ViewAnimationEntry::Fade;

// Searches nested layouts too, since a view inside a sub-layout still has the outer widget as its
// parent. For an item that is no layout, item->layout() is null and the recursion ends at the
// first test.
bool layoutHolds(const QLayout* layout, const QWidget* view)
{
    if (!layout)
        return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == view || layoutHolds(item->layout(), view))
            return true;
    }
    return false;
}

// A view that a layout places keeps its place; only its visibility and size limits change.
bool isPlacedByLayout(const QWidget* view)
{
    return view && view->parentWidget() && layoutHolds(view->parentWidget()->layout(), view);
}

}  // namespace

// A resize travels down in steps: the base sizes mSub, mSub sets the width of the panes, and a
// pane places its header and content. The event itself goes on to the view, as the base class
// returns false.
bool EditingPanes::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == mBase && mSub) {
            // The left 2 stay free for the base's line, so a base of 280 gives a sub view of 278
            // at x = 2.
            mSub->setGeometry(kBaseLine, 0, std::max(0, mBase->width() - kBaseLine), mBase->height());
        } else if (watched == mSub) {
            for (const Pane& pane : mPanes)
                if (pane.shrink && pane.shrink->width() != mSub->width())
                    pane.shrink->resize(mSub->width(), pane.shrink->height());
        } else if (watched == mHeader && mHeaderTitle) {
            // The strip left while the area is out has no room for the title: it shows
            // none of it rather than its first letters.
            const QMargins margins = mHeader->layout() ? mHeader->layout()->contentsMargins() : QMargins();
            mHeaderTitle->setVisible(mHeaderTitle->sizeHint().width() + margins.left() + margins.right()
                                     <= mHeader->width());
        } else {
            for (const Pane& pane : mPanes)
                if (watched == pane.shrink)
                    placePaneChildren(pane);
        }
    }
    return QObject::eventFilter(watched, event);
}

// The content keeps its full height whatever the pane's is, and the pane cuts off what lies below
// its edge. So an animated height uncovers the content instead of squeezing it.
void EditingPanes::placePaneChildren(const Pane& pane)
{
    const int width = pane.shrink->width();
    pane.header->setGeometry(0, 0, width, pane.header->height());
    pane.content->setGeometry(0, pane.header->height(), width, pane.contentHeight);
}

int EditingPanes::closedPaneHeight(const Pane& pane) const
{
    // The pane's bottom line lies under its header.
    return pane.header->height() + 1;
}

// With a header of 36 a closed pane is 37 high; content of 200 makes an open one 237.
int EditingPanes::openPaneHeight(const Pane& pane) const
{
    return pane.contentHeight + closedPaneHeight(pane);
}

bool EditingPanes::isPaneOpen(int pane) const
{
    // isHidden() tells the content's own state, so the answer does not depend on the area being on
    // screen. A pane that is closing counts as open until its fade has ended; a number out of
    // range counts as closed.
    return pane >= 0 && pane < kPaneCount && mPanes[pane].content && !mPanes[pane].content->isHidden();
}

QWidget* EditingPanes::shrinkView(int pane) const
{
    return pane >= 0 && pane < kPaneCount ? mPanes[pane].shrink : nullptr;
}

QAbstractButton* EditingPanes::paneButton(int pane) const
{
    return pane >= 0 && pane < kPaneCount ? mPanes[pane].button : nullptr;
}

void EditingPanes::initEditImageView()
{
    if (!mSub)
        return;
    // The height measured here serves the later openings, so content that changes its size needs
    // this method again, which also puts the panes back to closed.
    for (Pane& pane : mPanes) {
        pane.contentHeight = pane.content->sizeHint().height();
        pane.shrink->resize(pane.shrink->width(), closedPaneHeight(pane));
        pane.headerBack->hide();
        pane.content->hide();
    }
    if (mBase)
        mSub->move(mSub->x(), 0);
    // In the holder once each, stacked from its top in the order processing, straighten and
    // trim, rotate.
    int y = 0;
    // Closed panes of 37 stand at 0, 37 and 74. A change of parent hides a widget in Qt, hence the
    // show() after it.
    for (Pane& pane : mPanes) {
        if (pane.shrink->parentWidget() != mSub)
            pane.shrink->setParent(mSub);
        pane.shrink->setGeometry(0, y, mSub->width(), pane.shrink->height());
        pane.shrink->show();
        placePaneChildren(pane);
        y += pane.shrink->height();
    }
    auto* sub = mPanes[0].content->findChild<QWidget*>(QStringLiteral("Image_Proc_SubView"));
    auto* typical = mPanes[0].content->findChild<QWidget*>(QStringLiteral("Image_Proc_TypicalView"));
    if (sub && typical && typical->parentWidget() == sub)
        typical->move(0, 0);
}

// At most one pane is open afterwards: a closed target opens and other open panes close, while an
// open target just closes. A button is matched by identity first and then by tag, so another
// object with a pane button's tag works too. False means that no pane was named and none was open.
bool EditingPanes::updateEditImageViews(QObject* button, bool isAnime)
{
    const QPointer<EditingPanes> self(this);
    int target = -1;
    for (int i = 0; i < kPaneCount; ++i)
        if (button && mPanes[i].button == button)
            target = i;
    if (button && target < 0) {
        const int tag = VynUtilsMethod::viewTag(button);
        for (int i = 0; i < kPaneCount; ++i)
            if (mPanes[i].button && VynUtilsMethod::viewTag(mPanes[i].button) == tag)
                target = i;
    }
    if (target < 0) {
        // No pane named (no button, or a tag of no pane): the first open pane closes.
        for (int i = kPaneCount - 1; i >= 0; --i)
            if (isPaneOpen(i))
                target = i;
        if (target < 0)
            return false;
        const QSignalBlocker quiet(mPanes[target].button);
        mPanes[target].button->setChecked(false);
    }

    QList<ViewAnimationEntry> fadeOuts, fadeIns, frames;
    bool isOpening[kPaneCount] = {};
    for (int i = 0; i < kPaneCount; ++i) {
        const Pane& pane = mPanes[i];
        const bool isClosed = pane.shrink->height() == closedPaneHeight(pane);
        if (i == target && isClosed) {
            isOpening[i] = true;
            fadeIns << ViewAnimationEntry{pane.content, {}, Fade::In} << ViewAnimationEntry{pane.headerBack, {}, Fade::In};
        } else if (!isClosed) {
            fadeOuts << ViewAnimationEntry{pane.content, {}, Fade::Out} << ViewAnimationEntry{pane.headerBack, {}, Fade::Out};
        }
    }
    // Stacked from the top of the holder; the target's header height serves for all three.
    const QRect holder = mSub->rect();
    const int closedHeight = closedPaneHeight(mPanes[target]);
    int y = holder.y();
    // Opening pane 1 with content of 200 gives heights 37, 237, 37 at y 0, 37 and 274.
    for (int i = 0; i < kPaneCount; ++i) {
        const int height = isOpening[i] ? mPanes[target].contentHeight + closedHeight : closedHeight;
        frames << ViewAnimationEntry{mPanes[i].shrink, QRect(holder.x(), y, holder.width(), height), Fade::None};
        y += height;
    }
    // Has to come before the animations, because the height test needs the heights from before the
    // move. The signals are blocked so that the correction is not taken for a change by the user.
    for (int i = 0; i < kPaneCount; ++i) {
        const QSignalBlocker quiet(mPanes[i].button);
        if (isOpening[i])
            mPanes[i].button->setChecked(true);
        else if (mPanes[i].shrink->height() != closedHeight)
            mPanes[i].button->setChecked(false);
    }

    // The steps run one after another: open content fades out, the panes take their new heights,
    // then the new content fades in. A run processes events that may delete this object, so self
    // is tested before going on.
    ViewAnimation::run(fadeOuts, isAnime);
    if (!self)
        return true;
    ViewAnimation::run(frames, isAnime);
    if (!self)
        return true;
    ViewAnimation::run(fadeIns, isAnime);
    return true;
}

void EditingPanes::showHideEditImageDisplay(QWidget* scanContentView, bool isShow, int edgeStripWidth, bool isAnime)
{
    if (!mBase || !scanContentView)
        return;
    const QPointer<EditingPanes> self(this);
    const QRect screen = scanContentView->rect();
    const QRect area = mBase->geometry();
    const auto find = [scanContentView](const char* name) {
        return scanContentView->findChild<QWidget*>(QString::fromLatin1(name));
    };
    const auto widthTo = [](const QWidget* view, int width) {
        return QRect(view->x(), view->y(), width, view->height());
    };
    // End frames for both directions. With a screen 1000 wide, an area of 280 and an edge strip of
    // 20, showing puts header and base at x 720 and narrows preview header and split view to 720.
    // Hiding puts the header at 980, widens the preview header to 980 and the split view to 1000,
    // and moves the base to 1000, just past the right edge.
    QList<std::pair<QWidget*, QRect>> ends;
    if (QWidget* previewHeader = find("Scan_Preview_HeaderView"))
        ends.append({previewHeader, widthTo(previewHeader, screen.width() - (isShow ? area.width() : edgeStripWidth))});
    if (mHeader)
        ends.append({mHeader, isShow ? QRect(screen.width() - area.width(), mHeader->y(), area.width(), mHeader->height())
                                     : QRect(screen.width() - edgeStripWidth, mHeader->y(), kAreaHeaderStripWidth,
                                             mHeader->height())});
    if (QWidget* split = find("Scan_SplitView"))
        ends.append({split, widthTo(split, screen.width() - (isShow ? area.width() : 0))});
    ends.append({mBase, QRect(isShow ? screen.width() - area.width() : screen.width(), area.y(), area.width(), area.height())});

    QList<ViewAnimationEntry> moves;
    QList<std::pair<QPointer<QWidget>, QRect>> placedByLayout;
    for (const auto& [view, end] : ends) {
        if (isPlacedByLayout(view))
            placedByLayout.append({view, end});
        else
            moves << ViewAnimationEntry{view, end, Fade::None};
    }
    const QList<ViewAnimationEntry> fade{{mBase, {}, isShow ? Fade::In : Fade::Out}};
    // Showing fades the base in first, past the right edge where hiding leaves it, and then slides
    // it in; hiding runs the same two steps backwards.
    if (isShow) {
        ViewAnimation::run(fade, isAnime);
        if (!self)
            return;
        ViewAnimation::run(moves, isAnime);
    } else {
        ViewAnimation::run(moves, isAnime);
        if (!self)
            return;
        ViewAnimation::run(fade, isAnime);
    }
    if (!self)
        return;
    // A layout places these: the header strip shows or goes and keeps its own width; the
    // rows beside the area take what the area leaves, so that they follow the window
    // (a fixed width would hold the window at the width it had now).
    for (const auto& [view, end] : placedByLayout) {
        if (!view || view == mBase)
            continue;
        // A view whose end lies at or past the right edge is hidden: with an edge strip of 0 the
        // header ends at x 1000 of 1000 and goes, with 20 it stays at 980. The base is skipped
        // above because its fade has already set its visibility.
        view->setVisible(end.x() < screen.width());
        if (view == mHeader) {
            view->setFixedWidth(end.width());
        } else {
            view->setMinimumWidth(0);
            view->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
}

// Text is read with the C locale, so the decimal sign is a point whatever the user's settings. An
// empty field, a lone "-", a value that is not finite and a control of another kind give 0.
double EditingPanes::floatValueOf(const QObject* control)
{
    if (const auto* slider = qobject_cast<const EditSlider*>(control))
        return slider->floatValue();
    if (const auto* field = qobject_cast<const QLineEdit*>(control)) {
        bool ok = false;
        const double v = QLocale::c().toDouble(field->text().trimmed(), &ok);
        return ok && std::isfinite(v) ? v : 0.0;
    }
    return 0.0;
}

int EditingPanes::intValueOf(const QObject* control)
{
    const double v = floatValueOf(control);
    // Converting a double beyond the range of int is undefined, so such values are held at the
    // limits; others lose their fraction, -3.7 becoming -3. The lowest int is written as a
    // difference because 2147483648 itself does not fit an int.
    return v >= 2147483647.0 ? 2147483647 : (v <= -2147483648.0 ? -2147483647 - 1 : int(v));
}

// Tells "-0" from "0", which compare equal as numbers: in a whole part "-0" with the decimal "5"
// beside it, the minus is the sign of the entire value. A lone "-" counts too, "-5" does not.
bool EditingPanes::isNegativeZero(const QObject* control)
{
    const auto* field = qobject_cast<const QLineEdit*>(control);
    if (!field)
        return false;
    const QString text = field->text().trimmed();
    return text.startsWith(QLatin1Char('-')) && floatValueOf(field) == 0.0;
}

// Neither branch reports an edit: the slider's signals are blocked and setText is not typing.
// QString::number writes a point whatever the locale and up to six significant digits, so
// floatValueOf can read the text back.
void EditingPanes::setFloatValue(QObject* control, double value)
{
    if (auto* slider = qobject_cast<EditSlider*>(control))
        slider->setFloatValue(value);
    else if (auto* field = qobject_cast<QLineEdit*>(control))
        field->setText(QString::number(value));
}

void EditingPanes::setStringValue(QObject* control, const QString& text)
{
    if (auto* field = qobject_cast<QLineEdit*>(control))
        field->setText(text);
}

// A control that is no cell button, or whose cell is of another kind, gives a null image.
QImage EditingPanes::sampleImageOf(const QObject* control)
{
    const auto* button = qobject_cast<const QvCellButton*>(control);
    const auto* cell = button ? button->cellAs<QvPreviewButtonCell>() : nullptr;
    return cell ? cell->image() : QImage();
}

void EditingPanes::setSampleImage(QObject* control, const QImage& image)
{
    auto* button = qobject_cast<QvCellButton*>(control);
    if (auto* cell = button ? button->cellAs<QvPreviewButtonCell>() : nullptr) {
        cell->setImage(image);
        button->update();
    }
}
