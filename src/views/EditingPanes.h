// The scan screen's editing area in the flat skin: the processing pane (samples or custom
// brightness, contrast, grey and black and white), the straighten-and-trim pane and the
// rotate pane, each a header with its open button over its content. Controls carry their
// tags; the controller acts on them through editAction.
#pragma once

#include "QvSlider.h"

#include <QImage>
#include <QObject>
#include <QPointer>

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
    // The rendering a sample button shows.
    static QImage sampleImageOf(const QObject* control);
    static void setSampleImage(QObject* control, const QImage& image);

signals:
    void editAction(EditingPanes::Action action, QObject* sender);

private:
    struct Pane {
        QAbstractButton* button = nullptr;
        QWidget* shrink = nullptr;
        QWidget* headerBack = nullptr;  // shown while the pane is open
        QWidget* content = nullptr;
        QWidget* extra = nullptr;  // controls below the header shown with the content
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

    QPointer<QWidget> mBase;
    Pane mPanes[3];
};
