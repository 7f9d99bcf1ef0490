// The virtual scanner's own settings dialog: it shows the values the application has
// just written, lets the user change the main ones and answers OK or Cancel.
#pragma once

#include "CapabilityTable.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QTableWidget;

class VirtualScannerDialog : public QDialog {
    Q_OBJECT
public:
    explicit VirtualScannerDialog(const CapabilityTable& values, QWidget* parent = nullptr);

    // The values with the user's changes.
    CapabilityTable edited() const;

private:
    void fillTable();

    CapabilityTable mValues;
    QComboBox* mColourMode = nullptr;
    QComboBox* mResolution = nullptr;
    QComboBox* mPaperSize = nullptr;
    QCheckBox* mDuplex = nullptr;
    QTableWidget* mTable = nullptr;
};
