// What the output-setting dialogs share: their window, push buttons, text widths and the
// rule that widens a dialog to its texts.
#pragma once

#include <QString>
#include <QWidget>

#include <initializer_list>

class QAbstractButton;
class QvButton;
class QvWindow;

namespace settingdialog {

// A dialog window with its title; the content is laid out by the caller.
QvWindow* makePanel(const QString& titleKey);
// A flat push button titled by key, fitted to its title.
QvButton* makePushButton(const QString& titleKey, int tag, QWidget* parent, bool isDefault);
// The drawn width of the widget's text (title of a button or check box, text of a label
// or field) in its font.
int textWidth(const QWidget* widget);
int frameWidth(const QWidget* widget);
// Closing the window while it is modal (its frame's button) and Escape act as cancel, Return and Enter as ok: closed any
// other way, the dialog would leave its parent shielded and its preset held.
void setCancelAndDefaultButtons(QWidget* panel, QAbstractButton* cancel, QAbstractButton* ok);
// Widens window to the largest of its width and the needed widths; never narrows it.
void widenWindow(QWidget* window, std::initializer_list<double> neededWidths);

}  // namespace settingdialog
