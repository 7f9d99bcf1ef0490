// The SANE source's own settings dialog, built from the device's option descriptors: a tab
// for each group, a control for each option with its constraint, inactive and read-only
// options shown disabled, and built again when the backend says its options changed.
#pragma once

#include "SaneOptions.h"

#include <QDialog>
#include <QVariant>

#include <functional>

class QTabWidget;

class SaneSourceDialog : public QDialog {
    Q_OBJECT

public:
    // How the dialog reaches the device; every call goes through the source's SANE thread.
    struct Access {
        std::function<SaneOptionSet()> options;
        // A number (double), a bool, a string; invalid when it cannot be read.
        std::function<QVariant(const SaneOption&)> value;
        // Sets the value (invalid: presses a button option); info gets SANE's flags.
        std::function<SANE_Status(const SaneOption&, const QVariant&, SANE_Int* info)> setValue;
    };

    SaneSourceDialog(const QString& deviceName, Access access, QWidget* parent = nullptr);

    // Reads the descriptors and values again and makes the controls anew.
    void rebuild();
    QTabWidget* tabs() const { return mTabs; }
    // The control of an option, found by its name (the widget's object name).
    QWidget* controlOf(const QByteArray& optionName) const;
    int rebuildCount() const { return mRebuilds; }

private:
    QWidget* makeControl(const SaneOption& o, const QVariant& value);
    void changed(const SaneOption& o, const QVariant& value);

    Access mAccess;
    QTabWidget* mTabs = nullptr;
    int mRebuilds = 0;
    bool mBuilding = false;
};
