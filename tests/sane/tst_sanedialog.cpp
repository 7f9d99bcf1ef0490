// The SANE source's own dialog, built from the test backend's option descriptors: groups
// as tabs, one control a kind of option with its constraint, inactive and read-only options
// disabled, a new build when the backend reloads its options.
#include "SaneSourceDialog.h"
#include "SaneTestBed.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <sane/sane.h>

#include <cstring>

class TestSaneDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void controlsFollowTheDescriptors_data();
    void controlsFollowTheDescriptors();
    // Qt Test runs the slots in this order on one shared handle. This test leaves the device in
    // colour with the test options on, while the one above needs three-pass inactive, so it has to
    // stay last.
    void reloadedOptionsRebuildTheDialog();

private:
    SaneSourceDialog::Access access();
    // Opened once for all tests and null until then. The functions made by access() copy it, so
    // they can be used only until cleanupTestCase closes it.
    SANE_Handle mHandle = nullptr;
};

void TestSaneDialog::initTestCase()
{
    // The configuration has to be in place before sane_init, since the backend reads it as SANE
    // starts.
    SaneTestBed::shared().configure({});
    SANE_Int version = 0;
    QCOMPARE(sane_init(&version, nullptr), SANE_STATUS_GOOD);
    QCOMPARE(sane_open("test:0", &mHandle), SANE_STATUS_GOOD);
}

void TestSaneDialog::cleanupTestCase()
{
    if (mHandle)
        sane_close(mHandle);
    sane_exit();
}

// Gives the dialog direct SANE calls on the open handle in place of a running source.
SaneSourceDialog::Access TestSaneDialog::access()
{
    SaneSourceDialog::Access a;
    SANE_Handle h = mHandle;
    // The descriptors are read anew at each call, so a rebuild sees which options the backend has
    // made active or inactive since.
    a.options = [h] {
        SaneOptionSet set;
        SANE_Int count = 0;
        sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr);
        QString group;
        // Option 0 is the count itself, so the real options begin at 1.
        for (SANE_Int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
            // SANE lists a group ahead of its members, so the last title seen belongs to each
            // option that follows until the next group.
            if (d->type == SANE_TYPE_GROUP)
                group = QString::fromUtf8(d->title);
            set.options.push_back(SaneOption::fromDescriptor(i, *d, group));
        }
        return set;
    };
    a.value = [h](const SaneOption& o) -> QVariant {
        if (o.type == SANE_TYPE_STRING) {
            // One byte more than the option's size keeps the text ended by a null even if the
            // backend fills the whole buffer.
            QByteArray v(o.size + 1, '\0');
            sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, v.data(), nullptr);
            return QString::fromUtf8(v.constData());
        }
        // w has room for one word only, so options that are arrays give an empty QVariant and are
        // never read into it.
        if (o.count() != 1)
            return QVariant();
        SANE_Word w = 0;
        if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD)
            return QVariant();
        if (o.type == SANE_TYPE_BOOL)
            return w != 0;
        // Both branches are doubles, so whole numbers reach the dialog as doubles too.
        return o.type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
    };
    a.setValue = [h](const SaneOption& o, const QVariant& v, SANE_Int* info) {
        if (o.type == SANE_TYPE_STRING) {
            // The buffer has the full size the descriptor asks for and starts as zeros. At most
            // size - 1 bytes are copied, so a longer text is cut and still ends in a null.
            QByteArray s(o.size, '\0');
            const QByteArray u = v.toString().toUtf8();
            std::memcpy(s.data(), u.constData(), std::size_t(qMin(u.size(), o.size - 1)));
            return sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, s.data(), info);
        }
        SANE_Word w = o.type == SANE_TYPE_FIXED ? SANE_FIX(v.toDouble()) : SANE_Word(v.toDouble());
        if (o.type == SANE_TYPE_BOOL)
            w = v.toBool();
        return sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, &w, info);
    };
    return a;
}

void TestSaneDialog::controlsFollowTheDescriptors_data()
{
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("a string list") << QByteArray("mode") << "QComboBox" << true;
    QTest::newRow("a fixed range") << QByteArray("resolution") << "QDoubleSpinBox" << true;
    QTest::newRow("a word list") << QByteArray("depth") << "QComboBox" << true;
    QTest::newRow("a bool") << QByteArray("hand-scanner") << "QCheckBox" << true;
    // The device is still in its grey mode here, in which three-pass has no effect and is
    // inactive.
    QTest::newRow("inactive: disabled") << QByteArray("three-pass") << "QCheckBox" << false;
    QTest::newRow("an int range") << QByteArray("ppl-loss") << "QSpinBox" << true;
}

void TestSaneDialog::controlsFollowTheDescriptors()
{
    QFETCH(QByteArray, option);
    QFETCH(QString, kind);
    QFETCH(bool, enabled);
    SaneSourceDialog dialog(QStringLiteral("test:0 (Noname frontend-tester)"), access());
    QStringList tabs;
    for (int i = 0; i < dialog.tabs()->count(); ++i)
        tabs << dialog.tabs()->tabText(i);
    QVERIFY2(tabs.contains("Scan Mode") && tabs.contains("Geometry"), qPrintable(tabs.join(", ")));
    QWidget* control = dialog.controlOf(option);
    QVERIFY(control);
    // The exact class name is compared, which tells a QSpinBox from a QDoubleSpinBox; a subclass
    // with its own Q_OBJECT would not match.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(control->isEnabled(), enabled);
    if (option == "resolution") {
        auto* spin = qobject_cast<QDoubleSpinBox*>(control);
        QCOMPARE(spin->minimum(), 1.0);
        QCOMPARE(spin->maximum(), 1200.0);
    }
    if (option == "mode")
        QCOMPARE(qobject_cast<QComboBox*>(control)->count(), 2);
}

void TestSaneDialog::reloadedOptionsRebuildTheDialog()
{
    SaneSourceDialog dialog(QStringLiteral("test:0"), access());
    // Building the dialog may already count, so the wait below looks for a number above this one.
    const int builds = dialog.rebuildCount();
    QVERIFY(!dialog.controlOf("three-pass")->isEnabled());
    // Colour makes three-pass an active option: the backend asks for a reload.
    auto* mode = qobject_cast<QComboBox*>(dialog.controlOf("mode"));
    const int colour = mode->findText(QStringLiteral("Color"));
    QVERIFY(colour >= 0);
    mode->setCurrentIndex(colour);
    // Qt sends activated only when a user picks an entry, not from setCurrentIndex, so the test
    // sends it itself.
    emit mode->activated(colour);
    // The rebuild may come through the event loop, so the test waits for it. Controls are looked
    // up again afterwards, as a rebuild can replace the old widgets.
    QVERIFY(QTest::qWaitFor([&] { return dialog.rebuildCount() > builds; }, 2000));
    QVERIFY(dialog.controlOf("three-pass")->isEnabled());
    QCOMPARE(qobject_cast<QComboBox*>(dialog.controlOf("mode"))->currentText(), QStringLiteral("Color"));

    // The test options: a button, and a read-only bool shown disabled.
    auto* testOptions = qobject_cast<QCheckBox*>(dialog.controlOf("enable-test-options"));
    QVERIFY(testOptions);
    testOptions->setChecked(true);
    // The button is looked up at every turn and checked for null first, since it may be missing or
    // disabled until the dialog has followed the change.
    QVERIFY(QTest::qWaitFor([&] { return dialog.controlOf("button") && dialog.controlOf("button")->isEnabled(); },
                            2000));
    QVERIFY(qobject_cast<QPushButton*>(dialog.controlOf("button")));
    QWidget* readOnly = dialog.controlOf("bool-soft-detect");
    QVERIFY(readOnly);
    QVERIFY(!readOnly->isEnabled());
}

QTEST_MAIN(TestSaneDialog)
#include "tst_sanedialog.moc"
