// The scan screen's editing area, drawn plainly: the processing pane (samples or custom
// brightness, contrast, grey and black and white), the straighten-and-trim pane and the
// rotate pane, each an open button over its content. Controls carry their tags; the
// controller acts on them through editAction.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSlider>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QTimer;

// A slider of fractional values: the integer positions are the value times the factor.
class EditSlider : public QSlider {
    Q_OBJECT
public:
    EditSlider(double minimum, double maximum, double factor, QWidget* parent = nullptr);
    double floatValue() const { return value() / mFactor; }
    void setFloatValue(double v);
    // The step of the arrow keys with Alt held.
    void setAltIncrement(double step) { mAltIncrement = step; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    double mFactor;
    double mAltIncrement = 0.0;
};

// Two segments, one of them selected.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const QString& first, const QString& second, QWidget* parent = nullptr);
    int selectedSegment() const;
    void setSelectedSegment(int segment);
signals:
    void segmentClicked(int segment);

private:
    QButtonGroup* mGroup;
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

    // Lays out the panes for the open button and its state: that pane open, the others
    // closed with their buttons off; none or a button that is off closes them all.
    void updateEditImageViews(QObject* button);

    // Values of the controls as the actions read them.
    static double floatValueOf(const QObject* control);
    static int intValueOf(const QObject* control);
    static bool isNegativeZero(const QObject* control);  // a field that reads "-0"
    static void setFloatValue(QObject* control, double value);
    static void setStringValue(QObject* control, const QString& text);

signals:
    void editAction(EditingPanes::Action action, QObject* sender);

private:
    QWidget* buildProcPane(QWidget* parent);
    QWidget* buildTransformPane(QWidget* parent);
    QWidget* buildRotatePane(QWidget* parent);
    QLineEdit* makeField(const QString& valid, int maxLength, int tag, Action action, QWidget* parent);
    EditSlider* makeSlider(double minimum, double maximum, double factor, double altIncrement, int tag,
                           Action action, QWidget* parent);
    QAbstractButton* makeButton(const QString& key, int tag, Action action, bool checkable, QWidget* parent);

    QPointer<QWidget> mBase;
    struct Pane {
        QAbstractButton* button = nullptr;
        QWidget* content = nullptr;
        QWidget* extra = nullptr;  // the shrink view's controls shown with the content
    };
    Pane mPanes[3];
};
