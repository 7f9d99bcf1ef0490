// The scan screen's editing area in the flat skin: the processing pane (samples or custom
// brightness, contrast, grey and black and white), the straighten-and-trim pane and the
// rotate pane, each a header with its open button over its content. Controls carry their
// tags; the controller acts on them through editAction.
#pragma once

#include "QvSlider.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

class QAbstractButton;
class QvButton;
class QvTextField;

// A pane's slider: values set by the controller are taken quietly, so only the user's
// moves are actions.
class EditSlider : public QvSlider {
    Q_OBJECT
public:
    EditSlider(double minimum, double maximum, QWidget* parent = nullptr);
    double floatValue() const { return doubleValue(); }
    void setFloatValue(double v);
};

// The time base of the layout animations. The real one reads a steady clock and paints a
// frame every 16 ms; a test's clock is stepped, so that no test waits on real time.
class ViewAnimationClock {
public:
    virtual ~ViewAnimationClock() = default;
    virtual qint64 nowMs() = 0;
    virtual int frameIntervalMs() const { return 16; }
    // After each frame has been applied, with the time since the animation's start.
    virtual void frameDone(qint64 elapsedMs) { Q_UNUSED(elapsedMs); }
};

// One view of an animation step: moved to an end frame, or faded in (shown) or out (hidden).
struct ViewAnimationEntry {
    enum class Fade { None, In, Out };
    QPointer<QWidget> view;
    std::optional<QRect> endFrame;
    Fade fade = Fade::None;
};

// A step of a layout change run as one blocking animation: the entries move and fade
// together over 0.2 s, ease-in-out, while a nested loop holds user input and default-mode
// steps. It ends at the entries' end states whatever ends it early (the application's
// quit, every view gone); without animation the end states are applied at once.
class ViewAnimation {
public:
    static constexpr int kDurationMs = 200;

    static void run(const QList<ViewAnimationEntry>& entries, bool isAnime);
    // Null puts the real clock back.
    static void setClock(std::shared_ptr<ViewAnimationClock> clock);
    static bool isRunning();
};

class EditingPanes : public QObject {
    Q_OBJECT
public:
    enum class Action {
        StartEnd,               // 4100, 4200, 4300
        ProcMode,               // 4101
        Sample,                 // 4110 to 4118
        BriCont,                // 4122, 4123, 4132, 4133
        GrayBW,                 // 4140, 4141
        RevertOrDoneProc,       // 4102, 4103
        Straighten,             // 4212, 4214, 4215
        Trimming,               // 4223, 4225, 4227, 4229
        RevertOrDoneTransform,  // 4230, 4231
        Rotate,                 // 4310, 4311
    };
    Q_ENUM(Action)

    // How long typing in a field waits before the field's value is taken.
    static constexpr int kTypingDelayMs = 1000;

    explicit EditingPanes(QObject* parent = nullptr);
    // Makes the editing area as a child of parent; hidden until shown.
    QWidget* build(QWidget* parent);
    QWidget* baseView() const { return mBase; }
    // The editing area's header, a sibling of the area so that it can stay as a strip at
    // the screen's edge while the area is out; made by build in the same parent.
    QWidget* headerView() const { return mHeader; }

    // Opens or closes the pane of the button's tag (4100, 4200, 4300): its content fades
    // in or out, the panes are stacked anew, the other open pane closes first. Without a
    // button the open pane closes; a tag of no pane closes the open pane too (no pane is
    // resized). False when there was nothing to do (no button, every pane closed).
    bool updateEditImageViews(QObject* button, bool isAnime);
    void updateEditImageViews(QObject* button) { updateEditImageViews(button, false); }
    // Every pane closed and stacked from the top of the area, the sample grid in place.
    void initEditImageView();
    // Slides the editing area in at the right edge of scanContentView or out of it;
    // edgeStripWidth is how much of the area's header stays at the edge while it is out.
    // Views missing from the screen, or placed by a layout, are not moved.
    void showHideEditImageDisplay(QWidget* scanContentView, bool isShow, int edgeStripWidth, bool isAnime);
    // Pane 0 processing, 1 straighten and trim, 2 rotate.
    bool isPaneOpen(int pane) const;
    QWidget* shrinkView(int pane) const;
    QAbstractButton* paneButton(int pane) const;
    static constexpr int kPaneCount = 3;
    static constexpr int kAreaHeaderStripWidth = 42;

    // Values of the controls as the actions read them.
    static double floatValueOf(const QObject* control);
    static int intValueOf(const QObject* control);
    static bool isNegativeZero(const QObject* control);  // a field that reads "-0"
    static void setFloatValue(QObject* control, double value);
    static void setStringValue(QObject* control, const QString& text);
    // The rendering a sample button shows.
    static QImage sampleImageOf(const QObject* control);
    static void setSampleImage(QObject* control, const QImage& image);

signals:
    void editAction(EditingPanes::Action action, QObject* sender);

private:
    struct Pane {
        QAbstractButton* button = nullptr;
        QWidget* shrink = nullptr;
        QWidget* header = nullptr;
        QWidget* headerBack = nullptr;  // shown while the pane is open
        QWidget* content = nullptr;
        int contentHeight = 0;
    };

    QWidget* buildProcPane(QWidget* parent);
    QWidget* buildTransformPane(QWidget* parent);
    QWidget* buildRotatePane(QWidget* parent);
    QvTextField* makeField(const QString& valid, int maxLength, int tag, Action action, QWidget* parent);
    EditSlider* makeSlider(double minimum, double maximum, double altIncrement, int tag, Action action, QWidget* parent);
    QvButton* makePushButton(const QString& key, int tag, quint32 style, Action action, QWidget* parent);
    // The shrink view with its header, open button and (empty) content view, named after
    // the pane.
    Pane makePane(const QString& name, const QString& openKey, int openTag, QWidget* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Header and content inside a pane as wide as the pane, the content under the header.
    void placePaneChildren(const Pane& pane);
    int closedPaneHeight(const Pane& pane) const;
    int openPaneHeight(const Pane& pane) const;

    QPointer<QWidget> mBase;
    QPointer<QWidget> mHeader;
    QPointer<QWidget> mHeaderTitle;
    QPointer<QWidget> mSub;
    Pane mPanes[kPaneCount];
};
