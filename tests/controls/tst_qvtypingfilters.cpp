/*
 * Feeds text to a filtered text field and a filtered combo box by key presses, the paste shortcut,
 * the context menu, a drop and input-method composition, then compares the text that is left. A
 * filter combines a set of allowed or refused characters with a maximum length, and is set up
 * before any input arrives. The composition tests also count how often marked text is abandoned
 * and collect notifications from the default notification center. That center is shared between
 * tests, so each one that observes it also removes itself.
 */
#include "NotificationCenter.h"
#include "QV_FComboBox.h"
#include "QV_FTextField.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QtTest>

#include <memory>

namespace {

// Counts the calls and then forwards them, so the field still behaves as usual. This works because
// abandonMarkedText() is virtual and the field's own filtering reaches it through the override.
struct CountingField : QV_FTextField {
    int abandoned = 0;
    void abandonMarkedText() override
    {
        ++abandoned;
        QV_FTextField::abandonMarkedText();
    }
};

// How a row sets up its filter, in call order.
struct FilterSetup {
    // Null and empty differ here: a null string skips the setter, while an empty one would still
    // be passed to it.
    QString validChars;    // set first when not null
    QString invalidChars;  // set after, when not null
    int maximum = 0;
};

// A template because the field and the combo box are set up through setters of the same names. The
// order matters: the rows with both sets expect the refused set, applied second, to replace the
// allowed one.
template <typename Control>
void applySetup(Control& control, const FilterSetup& setup)
{
    if (!setup.validChars.isNull())
        control.setValidCharsInString(setup.validChars);
    if (!setup.invalidChars.isNull())
        control.setInvalidCharsInString(setup.invalidChars);
    // Called for every row, even with 0, which the rows treat as no limit: "abc" plus "d!" may
    // grow to five characters.
    control.setValidLength(setup.maximum);
}

// The preedit is the text still being composed and the commit is text to insert for good. A null
// commit leaves the event as a pure composition step; an empty preedit with a commit ends the
// composition.
void sendInputMethod(QWidget* target, const QString& preedit, const QString& commit = QString())
{
    QInputMethodEvent event(preedit, {});
    if (!commit.isNull())
        event.setCommitString(commit);
    QCoreApplication::sendEvent(target, &event);
}

}  // namespace

// Lets Qt Test store the struct in a table column and fetch it again. It has to stand outside the
// unnamed namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(FilterSetup)

class tst_QvTypingFilters : public QObject {
    Q_OBJECT
private slots:
    void editing_data();
    void editing();
    void contextMenuPasteIsFiltered_data();
    void contextMenuPasteIsFiltered();
    void dropIsFiltered_data();
    void dropIsFiltered();
    void markedTextRefusedByCharacter();
    void markedTextRefusedByLength();
    void comboBoxNamesItselfInTheNotification();
};

void tst_QvTypingFilters::editing_data()
{
    QTest::addColumn<FilterSetup>("setup");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<bool>("isPaste");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    const QString digits = QStringLiteral("1234567890");
    const FilterSetup digitsOf4{digits, QString(), 4};
    QTest::newRow("letter refused") << digitsOf4 << "12" << false << false << "a" << "12";
    QTest::newRow("fifth digit refused") << digitsOf4 << "1234" << false << false << "5" << "1234";
    // Keys are judged one by one, so 1 to 4 stay and only 5 and 6 are dropped. A paste is judged
    // as a whole: "345" after "12" would make five, and not even the "34" that fits is kept.
    QTest::newRow("digits typed up to the maximum") << digitsOf4 << "" << false << false << "123456" << "1234";
    // The length that counts is the one after the edit: the four selected digits go and one comes
    // in, giving 1 and not 5.
    QTest::newRow("a replaced selection counts only the result") << digitsOf4 << "1234" << true << false << "5" << "5";
    QTest::newRow("maximum without a character set") << FilterSetup{QString(), QString(), 4} << "1234" << false << false
                                                     << "5" << "1234";
    QTest::newRow("no set, no maximum") << FilterSetup{} << "abc" << false << false << "d!" << "abcd!";
    QTest::newRow("refused set after the allowed set: letters pass")
        << FilterSetup{digits, QStringLiteral("x"), 0} << "" << false << false << "ab" << "ab";
    QTest::newRow("refused set after the allowed set: x refused")
        << FilterSetup{digits, QStringLiteral("x"), 0} << "a" << false << false << "x" << "a";
    QTest::newRow("paste with one refused character refused whole") << digitsOf4 << "1" << false << true << "2a3" << "1";
    QTest::newRow("paste of allowed characters") << digitsOf4 << "1" << false << true << "234" << "1234";
    QTest::newRow("paste past the maximum refused whole") << digitsOf4 << "12" << false << true << "345" << "12";
    QTest::newRow("paste over a selection") << digitsOf4 << "1234" << true << true << "5678" << "5678";
    // Lengths are UTF-16 units: one emoji is two.
    QTest::newRow("surrogate pair counts two") << FilterSetup{QString(), QString(), 3} << "ab" << false << true
                                               << QString::fromUtf8("\xF0\x9F\x98\x80") << "ab";
}

void tst_QvTypingFilters::editing()
{
    QFETCH(FilterSetup, setup);
    QFETCH(QString, initial);
    QFETCH(bool, selectAll);
    QFETCH(bool, isPaste);
    QFETCH(QString, input);
    QFETCH(QString, expected);

    QV_FTextField field;
    QV_FComboBox combo;
    applySetup(field, setup);
    applySetup(combo, setup);
    // Runs the row against the plain field and against the combo box's inner editor, which must
    // filter alike. The cast gives both list entries the same pointer type.
    for (QLineEdit* editor : {static_cast<QLineEdit*>(&field), combo.lineEdit()}) {
        editor->setText(initial);
        if (selectAll)
            editor->selectAll();
        if (isPaste) {
            QGuiApplication::clipboard()->setText(input);
            QTest::keySequence(editor, QKeySequence::Paste);
        } else {
            QTest::keyClicks(editor, input);
        }
        QCOMPARE(editor->text(), expected);
    }
}

void tst_QvTypingFilters::contextMenuPasteIsFiltered_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");
    QTest::newRow("refused character") << "2x" << "1";
    QTest::newRow("allowed") << "23" << "123";
}

void tst_QvTypingFilters::contextMenuPasteIsFiltered()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);

    QV_FTextField field;
    field.setValidCharsInString(QStringLiteral("1234567890"));
    field.setText(QStringLiteral("1"));
    field.resize(200, 30);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    QGuiApplication::clipboard()->setText(clipboard);
    bool triggered = false;
    // Armed before the menu opens, because "triggered" is checked as soon as sendEvent() returns.
    // The timer can fire in time only if the menu runs its own event loop within that call.
    QTimer::singleShot(0, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Looks the title up in Qt's own translations so that the test works in any language. Only
        // the start is compared, since the action's text can go on with the shortcut.
        const QString pasteTitle = QCoreApplication::translate("QLineEdit", "&Paste");
        // If no menu came up, the list is empty and "triggered" stays false, so the test fails
        // cleanly instead of using a null pointer.
        for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
            if (action->text().startsWith(pasteTitle)) {
                action->trigger();
                triggered = true;
            }
        }
        // Closing the menu ends its event loop; without this sendEvent() would not return.
        if (menu)
            menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&field, &event);
    QVERIFY(triggered);
    QCOMPARE(field.text(), expected);
}

void tst_QvTypingFilters::dropIsFiltered_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("expected");
    QTest::newRow("refused character") << "2x" << "1";
    // One digit plus four makes five, over the maximum of 4, so nothing of the drop is kept.
    QTest::newRow("past the maximum") << "2345" << "1";
    QTest::newRow("allowed") << "23" << "123";
}

void tst_QvTypingFilters::dropIsFiltered()
{
    QFETCH(QString, dropped);
    QFETCH(QString, expected);

    QV_FTextField field;
    field.setValidCharsInString(QStringLiteral("1234567890"));
    field.setValidLength(4);
    field.setText(QStringLiteral("1"));
    field.resize(200, 30);
    QMimeData mime;
    mime.setText(dropped);
    const QPointF end(150, 15);  // past the text: the drop lands at its end
    // A drop is preceded by an enter event in a real drag, so the field gets both in that order.
    // Both events only point to the mime data, which must outlive them.
    QDragEnterEvent enter(end.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&field, &enter);
    QDropEvent drop(end, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&field, &drop);
    QCOMPARE(field.text(), expected);
}

void tst_QvTypingFilters::markedTextRefusedByCharacter()
{
    CountingField field;
    field.setValidCharsInString(QStringLiteral("1234567890"));
    field.setText(QStringLiteral("1"));
    // Committed text goes in at the cursor, so the final "13" rather than "31" depends on this
    // position.
    field.setCursorPosition(1);

    sendInputMethod(&field, QStringLiteral("2"));
    QVERIFY(field.hasMarkedText());
    QCOMPARE(field.abandoned, 0);

    // Each input-method event carries the whole composition, not an addition, so "2a" replaces the
    // earlier "2". The refusal drops all of it, including the 2 that was accepted before.
    sendInputMethod(&field, QStringLiteral("2a"));
    QCOMPARE(field.abandoned, 1);
    QVERIFY(!field.hasMarkedText());
    QCOMPARE(field.text(), QStringLiteral("1"));

    // A refused commit with no composition under way has nothing to abandon.
    sendInputMethod(&field, QString(), QStringLiteral("b"));
    QCOMPARE(field.abandoned, 1);
    QCOMPARE(field.text(), QStringLiteral("1"));

    // An allowed commit must still get through after the two refusals, which shows that they leave
    // the field usable.
    sendInputMethod(&field, QString(), QStringLiteral("3"));
    QCOMPARE(field.text(), QStringLiteral("13"));
}

void tst_QvTypingFilters::markedTextRefusedByLength()
{
    CountingField field;
    field.setValidLength(4);
    field.setText(QStringLiteral("abc"));
    field.setCursorPosition(3);
    QList<Notification> posted;
    NotificationCenter::defaultCenter().addObserver(this, QV_FTextField::ControlTextDidChange, nullptr,
                                                    [&](const Notification& n) { posted.append(n); });

    // Composed text counts towards the maximum although text() doesn't contain it yet: 3 + 1 just
    // fits in 4, while "de" in the next step makes 5.
    sendInputMethod(&field, QStringLiteral("d"));
    QVERIFY(field.hasMarkedText());
    QVERIFY(posted.isEmpty());

    sendInputMethod(&field, QStringLiteral("de"));
    QCOMPARE(field.abandoned, 1);
    QVERIFY(!field.hasMarkedText());
    QCOMPARE(field.text(), QStringLiteral("abc"));
    // The refusal is announced even though text() is still "abc", because the composition the user
    // saw has vanished.
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted.first().object, static_cast<const void*>(&field));
    // For a plain field the editor named in the notification is the field itself; for a combo box
    // it is the inner line edit.
    QCOMPARE(posted.first().userInfo.value(QV_FTextField::FieldEditorKey).value<QObject*>(), &field);

    // Typing past the maximum without a composition tells nobody.
    QTest::keyClicks(&field, QStringLiteral("de"));
    QCOMPARE(field.text(), QStringLiteral("abcd"));
    // Still the one from the composition: neither the accepted "d" nor the refused "e" added
    // another.
    QCOMPARE(posted.size(), 1);
    NotificationCenter::defaultCenter().removeObserver(this);
}

void tst_QvTypingFilters::comboBoxNamesItselfInTheNotification()
{
    QV_FComboBox combo;
    combo.setValidLength(1);
    QList<Notification> posted;
    NotificationCenter::defaultCenter().addObserver(this, QV_FTextField::ControlTextDidChange, nullptr,
                                                    [&](const Notification& n) { posted.append(n); });
    sendInputMethod(combo.lineEdit(), QStringLiteral("a"));
    // With a maximum of 1, "a" fits and "ab" is refused, which should post exactly once.
    sendInputMethod(combo.lineEdit(), QStringLiteral("ab"));
    // Removed before the comparisons, because a failing QCOMPARE returns at once and would leave a
    // handler that refers to the destroyed list.
    NotificationCenter::defaultCenter().removeObserver(this);

    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted.first().object, static_cast<const void*>(&combo));
    QCOMPARE(posted.first().userInfo.value(QV_FTextField::FieldEditorKey).value<QObject*>(), combo.lineEdit());
    QVERIFY(!combo.fieldEditor()->hasMarkedText());
}

QTEST_MAIN(tst_QvTypingFilters)
#include "tst_qvtypingfilters.moc"
