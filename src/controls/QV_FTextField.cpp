/*
 * Turns typing, pasting, dropping and composing into a proposed replacement that shouldChangeText
 * judges before QLineEdit acts on it. A refused change is dropped whole, not trimmed to fit.
 * QLineEdit's text() leaves out the input method's uncommitted text, so mMarkedText mirrors it and
 * the length check adds the two. One character set serves both filters, with a flag for its
 * meaning, so the later of the two setters wins.
 */
#include "QV_FTextField.h"

#include "NotificationCenter.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include <memory>

const QString QV_FTextField::ControlTextDidChange = QStringLiteral("ControlTextDidChange");
const QString QV_FTextField::FieldEditorKey = QStringLiteral("NSFieldEditor");

QV_FTextField::QV_FTextField(QWidget* parent)
    : QLineEdit(parent)
{
}

void QV_FTextField::setInvalidCharsInString(const QString& chars)
{
    // Whole code points are stored, so a character outside the BMP is one entry and not two
    // surrogates that could match halves of others.
    const QList<uint> codePoints = chars.toUcs4();
    mChars = QSet<uint>(codePoints.begin(), codePoints.end());
    mHasCharSet = true;
    mIsInverted = false;
}

void QV_FTextField::setValidCharsInString(const QString& chars)
{
    setInvalidCharsInString(chars);
    // Has to follow the call above, which resets the flag to false.
    mIsInverted = true;
}

bool QV_FTextField::containsInvalidChar(const QString& text) const
{
    if (!mHasCharSet)
        return false;
    for (const uint c : text.toUcs4()) {
        // With the set "ab" refused, 'a' gives true != false and is invalid. With "ab" allowed,
        // 'a' gives true != true and passes, while 'c' gives false != true and is invalid.
        if (mChars.contains(c) != mIsInverted)
            return true;
    }
    return false;
}

bool QV_FTextField::shouldChangeText(int start, int length, const QString& replacement)
{
    return shouldChangeText(start, length, replacement, hasMarkedText());
}

bool QV_FTextField::shouldChangeText(int, int length, const QString& replacement, bool imHasMarkedText)
{
    if (containsInvalidChar(replacement)) {
        if (imHasMarkedText)
            abandonMarkedText();
        return false;
    }
    // The maximum holds with or without a character set.
    if (mValidLength > 0) {
        const int currentLength = int(text().length() + mMarkedText.length());
        // With a maximum of 8 and a text of 6, replacing 2 selected units by 4 gives 6 - 2 + 4 = 8
        // and passes; replacing them by 5 gives 9 and is refused.
        if (currentLength - length + int(replacement.length()) <= mValidLength)
            return true;
        if (imHasMarkedText) {
            abandonMarkedText();
            QObject* control = mOwnerControl ? mOwnerControl : this;
            NotificationCenter::defaultCenter().post(ControlTextDidChange, control,
                {{FieldEditorKey, QVariant::fromValue(static_cast<QObject*>(this))}});
        }
        return false;
    }
    return true;
}

void QV_FTextField::abandonMarkedText()
{
    mMarkedText.clear();
    QInputMethodEvent clearPreedit;
    // The empty event goes straight to the base handler, so it removes the displayed composition
    // without passing through the filter again.
    QLineEdit::inputMethodEvent(&clearPreedit);
    QGuiApplication::inputMethod()->reset();
}

bool QV_FTextField::shouldInsert(const QString& replacement)
{
    if (hasSelectedText())
        return shouldChangeText(selectionStart(), int(selectedText().length()), replacement);
    return shouldChangeText(cursorPosition(), 0, replacement);
}

void QV_FTextField::paste()
{
    pasteFrom(QClipboard::Clipboard);
}

void QV_FTextField::pasteFrom(int clipboardMode)
{
    if (isReadOnly())
        return;
    const QString clip = QGuiApplication::clipboard()->text(QClipboard::Mode(clipboardMode));
    if (!shouldInsert(clip))
        return;
    // QLineEdit::paste reads only the ordinary clipboard, so text from the selection clipboard has
    // to be inserted directly.
    if (clipboardMode == QClipboard::Clipboard)
        QLineEdit::paste();
    else
        insert(clip);
}

void QV_FTextField::keyPressEvent(QKeyEvent* event)
{
    // Caught here because QLineEdit's own key handling would call its non-virtual paste and go
    // round the filter.
    if (event->matches(QKeySequence::Paste)) {
        paste();
        event->accept();
        return;
    }
    const QString typed = event->text();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Control alone makes a shortcut; with Alt it is AltGr and types.
    const bool isShortcut = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && !(modifiers & Qt::AltModifier);
    // Keys such as Backspace can carry a control character as their text; the isPrint test lets
    // them through to QLineEdit unfiltered.
    if (!isReadOnly() && !isShortcut && !typed.isEmpty() && QChar::isPrint(typed.toUcs4().value(0))
        && !shouldInsert(typed)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void QV_FTextField::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    const QString preedit = event->preeditString();
    if (isReadOnly() || (commit.isEmpty() && preedit.isEmpty())) {
        QLineEdit::inputMethodEvent(event);
        mMarkedText = preedit;
        return;
    }
    // The new composition replaces the old one, so the marked text is part of the range.
    int start = cursorPosition() + event->replacementStart();
    int length = event->replacementLength();
    if (hasSelectedText()) {
        start = selectionStart();
        length = int(selectedText().length());
    }
    // Counting the incoming preedit makes a refusal of the very first composition reset the input
    // method too, though mMarkedText is still empty.
    const bool imHasMarkedText = hasMarkedText() || !preedit.isEmpty();
    // With 5 units of text and 2 marked, a new preedit of 3 is checked as 5 + 2 - 2 + 3 = 8, so
    // the old composition isn't counted twice.
    if (!shouldChangeText(start, length + int(mMarkedText.length()), commit + preedit, imHasMarkedText)) {
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
    mMarkedText = preedit;
}

QAction* QV_FTextField::pasteActionOf(const QMenu& menu)
{
    // Newer Qt names the action; older Qt is known by the title it translates for it.
    if (auto* named = menu.findChild<QAction*>(QStringLiteral("edit-paste")))
        return named;
    const QString title = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* action : menu.actions()) {
        const QString text = action->text();
        // The title may be followed by a tab and the shortcut, so that form is matched as well.
        if (text == title || text.startsWith(title + QLatin1Char('\t')))
            return action;
    }
    return nullptr;
}

// Older Qt finds our paste slot by name; newer Qt binds the action to QLineEdit's own.
void QV_FTextField::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    if (QAction* pasteAction = pasteActionOf(*menu)) {
        // Left connected, the action's own slot would run beside the filtered paste.
        QObject::disconnect(pasteAction, &QAction::triggered, nullptr, nullptr);
        connect(pasteAction, &QAction::triggered, this, &QV_FTextField::paste);
    }
    menu->exec(event->globalPos());
}

void QV_FTextField::mouseReleaseEvent(QMouseEvent* event)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
        // Without a selection, shouldInsert checks a pure insertion and insert() overwrites
        // nothing.
        deselect();
        pasteFrom(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void QV_FTextField::dropEvent(QDropEvent* event)
{
    const QString dropped = event->mimeData() ? event->mimeData()->text() : QString();
    // A move inside the field keeps its length; anything else is inserted where it lands.
    const bool isOwnMove = event->source() == this && event->dropAction() == Qt::MoveAction;
    const int length = isOwnMove ? int(selectedText().length()) : 0;
    if (!dropped.isEmpty() && !shouldChangeText(cursorPositionAt(event->position().toPoint()), length, dropped)) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}
