/*
 * Puts a QV_FTextField in place of the combo box's line edit and hands the filter settings on to
 * it.
 */
#include "QV_FComboBox.h"

#include "QV_FTextField.h"

QV_FComboBox::QV_FComboBox(QWidget* parent)
    : QComboBox(parent)
    , mFieldEditor(new QV_FTextField(this))
{
    // This creates a plain QLineEdit, which setLineEdit below then replaces with the filtering
    // one.
    setEditable(true);
    mFieldEditor->setOwnerControl(this);
    setLineEdit(mFieldEditor);
}

void QV_FComboBox::setInvalidCharsInString(const QString& chars) { mFieldEditor->setInvalidCharsInString(chars); }
void QV_FComboBox::setValidCharsInString(const QString& chars) { mFieldEditor->setValidCharsInString(chars); }
void QV_FComboBox::setValidLength(int length) { mFieldEditor->setValidLength(length); }
