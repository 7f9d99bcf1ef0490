// A static label of the flat skin: bold, in the skin's title colour, dimmed when disabled.
// With a related control it lays both out side by side whenever its parent is resized.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPointer>

class QvStaticTextField : public QLabel {
    Q_OBJECT
public:
    // The platform's legacy scroller width, kept clear at the right of a related control.
    static constexpr int kStandardScrollerWidth = 15;

    struct TextAttributes {
        Qt::Alignment alignment;
        bool wordWrap;
        QFont font;
        QColor color;
    };

    explicit QvStaticTextField(QWidget* parent = nullptr);
    explicit QvStaticTextField(const QString& text, QWidget* parent = nullptr);
    ~QvStaticTextField() override;

    QObject* relatedObject() const { return mRelatedObject; }
    void setRelatedObject(QObject* related) { mRelatedObject = related; }

    TextAttributes dictForAttributedString() const;

    void syncEnableState();
    static void syncStaticTextInView(QWidget* view);

    // The layout beside the related control, as a resize of the parent runs it.
    void viewFrameDidChangeForStaticText();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void watchParent();

    QPointer<QObject> mRelatedObject;
    QPointer<QWidget> mWatchedParent;
};
