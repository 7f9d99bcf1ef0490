/*
 * Builds a settings dialog from whatever options a SANE device reports, one tab per option group,
 * and writes each edit back at once. The dialog reaches the device just through the functions in
 * its Access: rebuild() reads the option list and values, makeControl() turns an option into a
 * widget, and that widget's signal leads to changed(), which writes the value. When the write
 * fails or affects other options, changed() queues a new rebuild(), which discards the controls
 * and makes them anew. The mBuilding flag keeps a rebuild from being taken for user edits.
 */
#include "SaneSourceDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace {

// Each suffix carries its own leading space because callers append it directly: 300 with
// SANE_UNIT_DPI reads "300 dpi". A unitless option gets an empty suffix.
QString unitSuffix(SANE_Unit unit)
{
    switch (unit) {
    case SANE_UNIT_PIXEL: return QStringLiteral(" px");
    case SANE_UNIT_BIT: return QStringLiteral(" bit");
    case SANE_UNIT_MM: return QStringLiteral(" mm");
    case SANE_UNIT_DPI: return QStringLiteral(" dpi");
    case SANE_UNIT_PERCENT: return QStringLiteral(" %");
    case SANE_UNIT_MICROSECOND: return QStringLiteral(" µs");
    default: return QString();
    }
}

QLabel* plainLabel(const QString& text)
{
    // Backend texts are shown as they are: no rich text, no links.
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

// The closing rebuild() already calls into the access functions, so they must work by the time the
// dialog is constructed. It also needs mTabs to exist.
SaneSourceDialog::SaneSourceDialog(const QString& deviceName, Access access, QWidget* parent)
    : QDialog(parent)
    , mAccess(std::move(access))
{
    setWindowTitle(deviceName);  // setWindowTitle takes it as text
    auto* layout = new QVBoxLayout(this);
    auto* device = plainLabel(deviceName);
    device->setObjectName(QStringLiteral("deviceName"));
    layout->addWidget(device);
    mTabs = new QTabWidget(this);
    layout->addWidget(mTabs, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Edits have gone to the device as they were made, so both buttons merely close the dialog
    // with their result.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 520);
    rebuild();
}

// Finds a control by the object name rebuild() gave it. Don't keep the pointer: the next rebuild
// replaces the controls.
QWidget* SaneSourceDialog::controlOf(const QByteArray& optionName) const
{
    return mTabs->findChild<QWidget*>(QString::fromUtf8(optionName));
}

void SaneSourceDialog::rebuild()
{
    // Removing a tab can take the focus from a spin box or line edit, which then emits
    // editingFinished; with the flag set, changed() ignores it.
    mBuilding = true;
    const int current = mTabs->currentIndex();
    while (mTabs->count() > 0) {
        QWidget* page = mTabs->widget(0);
        mTabs->removeTab(0);
        // removeTab() does not delete the page, so it has to be disposed of here.
        page->deleteLater();
    }
    const SaneOptionSet set = mAccess.options ? mAccess.options() : SaneOptionSet();
    QFormLayout* form = nullptr;
    auto newTab = [&](const QString& title) {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* page = new QWidget;
        form = new QFormLayout(page);
        scroll->setWidget(page);
        mTabs->addTab(scroll, title.isEmpty() ? tr("Options") : title);
    };
    for (const SaneOption& o : set.options) {
        if (o.type == SANE_TYPE_GROUP) {
            newTab(o.title);
            continue;
        }
        if (o.name.isEmpty() && o.title.isEmpty())
            continue;
        // Options that come before the first group still need a form, so they get a tab with the
        // default title.
        if (!form)
            newTab(QString());
        // Inactive options have no value to read and buttons never have one; their controls are
        // built from an invalid QVariant, which converts to false, 0 or an empty text.
        const QVariant value = o.isActive() && o.type != SANE_TYPE_BUTTON && mAccess.value ? mAccess.value(o) : QVariant();
        QWidget* control = makeControl(o, value);
        control->setObjectName(QString::fromUtf8(o.name));
        control->setToolTip(o.description);
        // A read-only but active option has a greyed control beside a normal label; an inactive
        // one has its label greyed too.
        control->setEnabled(o.isSettable());
        QLabel* label = plainLabel(o.title.isEmpty() ? QString::fromUtf8(o.name) : o.title);
        label->setEnabled(o.isActive());
        form->addRow(label, control);
    }
    // Groups left empty are no use to anybody.
    for (int i = mTabs->count() - 1; i >= 0; --i) {
        // Counting down keeps the indexes still to be visited valid when a tab is removed.
        auto* scroll = qobject_cast<QScrollArea*>(mTabs->widget(i));
        auto* f = scroll && scroll->widget() ? qobject_cast<QFormLayout*>(scroll->widget()->layout()) : nullptr;
        if (f && f->rowCount() == 0) {
            QWidget* w = mTabs->widget(i);
            mTabs->removeTab(i);
            w->deleteLater();
        }
    }
    // Keeps the user on the same tab by position, unless the new set has fewer tabs.
    if (current >= 0 && current < mTabs->count())
        mTabs->setCurrentIndex(current);
    ++mRebuilds;
    mBuilding = false;
}

// Values are set before the signals are connected, so filling a control writes nothing. The
// lambdas copy the option because the set it comes from is local to rebuild().
QWidget* SaneSourceDialog::makeControl(const SaneOption& o, const QVariant& value)
{
    if (o.count() > 1 && o.type != SANE_TYPE_STRING) {
        // Arrays (gamma tables) are the backend's business: shown, not edited here.
        auto* l = plainLabel(tr("%n values", nullptr, o.count()));
        return l;
    }
    switch (o.type) {
    case SANE_TYPE_BOOL: {
        auto* box = new QCheckBox;
        box->setChecked(value.toBool());
        connect(box, &QCheckBox::toggled, this, [this, o](bool on) { changed(o, on); });
        return box;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        if (o.constraint == SANE_CONSTRAINT_WORD_LIST) {
            auto* combo = new QComboBox;
            for (double w : o.words)
                combo->addItem(QString::number(w) + unitSuffix(o.unit), w);
            // The entries hold doubles, so the lookup uses a double too. A value not in the list
            // selects the first entry.
            const int at = combo->findData(value.toDouble());
            combo->setCurrentIndex(at >= 0 ? at : 0);
            // activated comes from the user's choice alone, not from setCurrentIndex().
            connect(combo, qOverload<int>(&QComboBox::activated), this,
                    [this, o, combo](int i) { changed(o, combo->itemData(i)); });
            return combo;
        }
        const bool ranged = o.constraint == SANE_CONSTRAINT_RANGE;
        if (o.type == SANE_TYPE_INT) {
            auto* spin = new QSpinBox;
            // The range must precede setValue(): a new spin box spans 0 to 99 and would cut 300
            // down to 99.
            spin->setRange(ranged ? int(o.min) : INT_MIN, ranged ? int(o.max) : INT_MAX);
            if (ranged && o.quant >= 1.0)
                spin->setSingleStep(int(o.quant));
            spin->setSuffix(unitSuffix(o.unit));
            spin->setValue(int(std::lround(value.toDouble())));
            // editingFinished waits for Enter or loss of focus, so typing 300 does not write 3 and
            // 30 on the way.
            connect(spin, &QSpinBox::editingFinished, this, [this, o, spin] { changed(o, double(spin->value())); });
            return spin;
        }
        auto* spin = new QDoubleSpinBox;
        spin->setDecimals(2);
        // Without a constraint these are the limits of SANE's 16.16 fixed-point numbers at two
        // decimals. Decimals are set first because range and value are rounded to them.
        spin->setRange(ranged ? o.min : -32768.0, ranged ? o.max : 32767.99);
        if (ranged && o.quant > 0.0)
            spin->setSingleStep(o.quant);
        spin->setSuffix(unitSuffix(o.unit));
        spin->setValue(value.toDouble());
        connect(spin, &QDoubleSpinBox::editingFinished, this, [this, o, spin] { changed(o, spin->value()); });
        return spin;
    }
    case SANE_TYPE_STRING: {
        if (o.constraint == SANE_CONSTRAINT_STRING_LIST) {
            auto* combo = new QComboBox;
            combo->addItems(o.strings);
            const int at = combo->findText(value.toString());
            combo->setCurrentIndex(at >= 0 ? at : 0);
            connect(combo, qOverload<int>(&QComboBox::activated), this,
                    [this, o, combo](int i) { changed(o, combo->itemText(i)); });
            return combo;
        }
        auto* edit = new QLineEdit(value.toString());
        // SANE's string size includes the terminating zero, so a size of 32 leaves 31 characters.
        edit->setMaxLength(std::max(0, o.size - 1));
        connect(edit, &QLineEdit::editingFinished, this, [this, o, edit] { changed(o, edit->text()); });
        return edit;
    }
    case SANE_TYPE_BUTTON: {
        auto* button = new QPushButton(o.title.isEmpty() ? QString::fromUtf8(o.name) : o.title);
        // Pressing is the whole action, so no value goes with it.
        connect(button, &QPushButton::clicked, this, [this, o] { changed(o, QVariant()); });
        return button;
    }
    default:
        return plainLabel(QString());
    }
}

// Writes one edit to the device. A refused write also rebuilds, so the control goes back to what
// the device holds.
void SaneSourceDialog::changed(const SaneOption& o, const QVariant& value)
{
    if (mBuilding || !mAccess.setValue)
        return;
    SANE_Int info = 0;
    const SANE_Status st = mAccess.setValue(o, value, &info);
    // Other options may have changed with it (or this one been made inexact): show them
    // as the device has them now, once the control's own signal has returned.
    if (st != SANE_STATUS_GOOD || (info & (SANE_INFO_RELOAD_OPTIONS | SANE_INFO_INEXACT)))
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}
