/*
 * Builds the windows and push buttons of the setting dialogs, measures their texts and widens a
 * window to hold them. An event filter that lives on the panel turns Escape, Return, Enter and a
 * close while modal into a queued click on the cancel or ok button. Those requests therefore run
 * through the same click handling as the mouse does.
 */
#include "SettingDialogParts.h"

#include "Bundle.h"
#include "QvButton.h"
#include "QvColoredPushButtonCell.h"
#include "QvWindow.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>

#include <cmath>
#include <memory>

namespace settingdialog {

namespace {
constexpr quint32 kPushButtonStyle = 0;
constexpr quint32 kDefaultButtonStyle = 1;
constexpr qreal kPushButtonMinWidth = 90;
class DialogKeys : public QObject {
public:
    // As a child of the panel the filter is deleted with it, so nobody has to keep a pointer to
    // it. The panel must not be null; the buttons may be.
    DialogKeys(QWidget* panel, QAbstractButton* cancel, QAbstractButton* ok)
        : QObject(panel), mCancel(cancel), mOK(ok)
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Closed while still modal, the dialog was not closed by its buttons.
        if (event->type() == QEvent::Close && QvWindow::behindWindow(static_cast<QWidget*>(watched))) {
            // The panel itself does not see this close and stays up; leaving the dialog is up to
            // the cancel button's click.
            event->ignore();
            press(mCancel);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Enter on the number pad carries KeypadModifier and still counts. With Shift, Ctrl or
            // another modifier the key goes on to the panel untouched.
            if (key->modifiers() & ~Qt::KeypadModifier)
                return false;
            if (key->key() == Qt::Key_Escape) {
                press(mCancel);
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                press(mOK);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Later, so that the key or close event is over before the dialog goes.
    void press(const QPointer<QAbstractButton>& button)
    {
        QMetaObject::invokeMethod(this, [button] {
            // Tested when the call runs, not when the key came: if the first of two quick Returns
            // closed the window, the second finds it hidden and does nothing.
            if (button && button->isEnabled() && button->window()->isVisible())
                button->click();
        }, Qt::QueuedConnection);
    }

    QPointer<QAbstractButton> mCancel;
    QPointer<QAbstractButton> mOK;
};

}  // namespace

void setCancelAndDefaultButtons(QWidget* panel, QAbstractButton* cancel, QAbstractButton* ok)
{
    new DialogKeys(panel, cancel, ok);
}

QvWindow* makePanel(const QString& titleKey)
{
    auto* panel = new QvWindow(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    panel->setWindowTitle(VynLocalizedString(titleKey));
    return panel;
}

QvButton* makePushButton(const QString& titleKey, int tag, QWidget* parent, bool isDefault)
{
    auto* button = new QvButton(parent);
    auto cell = std::make_unique<QvColoredPushButtonCell>();
    cell->setStyle(isDefault ? kDefaultButtonStyle : kPushButtonStyle);
    cell->setMinSize(kPushButtonMinWidth);
    button->setCell(std::move(cell));
    button->setText(VynLocalizedString(titleKey));
    button->setFocusPolicy(Qt::StrongFocus);
    VynUtilsMethod::setViewTag(button, tag);
    // Taken once, after cell and title are set; a later change of the text does not refit the
    // button.
    button->setFixedSize(button->sizeHint());
    return button;
}

int textWidth(const QWidget* widget)
{
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
        text = field->text();
    // A null widget fails all three casts and leaves here, before its font is asked for.
    if (!widget || text.isEmpty())
        return 0;
    return int(std::ceil(QFontMetricsF(widget->font()).horizontalAdvance(text)));
}

int frameWidth(const QWidget* widget)
{
    return widget ? widget->width() : 0;
}

void widenWindow(QWidget* window, std::initializer_list<double> neededWidths)
{
    double needed = window->width();
    for (double w : neededWidths)
        needed = std::max(needed, w);
    // Rounded up so that no text loses its last pixel: a 400 wide window with needs of 380 and
    // 432.5 becomes 433.
    if (needed > window->width())
        window->resize(int(std::ceil(needed)), window->height());
}

}  // namespace settingdialog
