// A text field that refuses, as the user types, pastes, drops or composes, every character
// of a refused set (or outside an allowed set) and every change past a maximum length in
// UTF-16 units. Text set by code is not filtered.
#pragma once

#include <QLineEdit>
#include <QSet>
#include <QString>

class QAction;
class QMenu;

class QV_FTextField : public QLineEdit {
    Q_OBJECT
public:
    // Posted when a length refusal dropped the input method's marked text, so the owner
    // reads what is left; object = the control, "NSFieldEditor" = the editing line edit.
    static const QString ControlTextDidChange;
    static const QString FieldEditorKey;

    explicit QV_FTextField(QWidget* parent = nullptr);

    void setInvalidCharsInString(const QString& chars);
    void setValidCharsInString(const QString& chars);
    void setValidLength(int length) { mValidLength = length; }
    int validLength() const { return mValidLength; }

    // Whether replacing `length` UTF-16 units at `start` by `replacement` may happen; a
    // refusal abandons any marked text.
    bool shouldChangeText(int start, int length, const QString& replacement);

    bool hasMarkedText() const { return !mMarkedText.isEmpty(); }

    // The control that owns this editor (a combo box); the notification names it.
    void setOwnerControl(QObject* control) { mOwnerControl = control; }

public slots:
    void paste();  // filtered; hides QLineEdit::paste

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Drops the uncommitted text and tells the input method so.
    virtual void abandonMarkedText();

private:
    bool shouldChangeText(int start, int length, const QString& replacement, bool imHasMarkedText);
    static QAction* pasteActionOf(const QMenu& menu);
    bool containsInvalidChar(const QString& text) const;
    bool shouldInsert(const QString& replacement);
    void pasteFrom(int clipboardMode);

    bool mHasCharSet = false;
    bool mIsInverted = false;
    QSet<uint> mChars;
    int mValidLength = 0;
    QString mMarkedText;
    QObject* mOwnerControl = nullptr;
};
