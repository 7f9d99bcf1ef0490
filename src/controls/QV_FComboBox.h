// An editable combo box whose typing goes through the same filter as QV_FTextField.
#pragma once

#include <QComboBox>

class QV_FTextField;

class QV_FComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit QV_FComboBox(QWidget* parent = nullptr);

    void setInvalidCharsInString(const QString& chars);
    void setValidCharsInString(const QString& chars);
    void setValidLength(int length);

    QV_FTextField* fieldEditor() const { return mFieldEditor; }

private:
    QV_FTextField* mFieldEditor;
};
