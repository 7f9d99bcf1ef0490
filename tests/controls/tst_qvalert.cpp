/*
 * Lays out real QvAlert panels and checks the outcome: the icon for each alert style, the skin,
 * size and place of the buttons, the margins of long texts, and the answer of a modal run. An
 * image lookup installed by recordImages replaces the real images for the whole run and logs the
 * requested names in mAsked. Most tests fill an alert, call layoutAlertParts and only then read
 * geometry. The modal test instead registers a click handler first and lets runModal run to its
 * answer.
 */
#include "AlertDriver.h"

#include "QvAlert.h"
#include "QvCellButton.h"
#include "QvColoredPushButtonCell.h"
#include "QvFlatWindowContentView.h"
#include "QvUI.h"

#include <QLabel>
#include <QtTest>

using namespace alertdriver;

class TestQvAlert : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        quietOffscreenPlatform();
        recordImages();
    }
    // The lookup captures this test object, so it is removed before the object goes away.
    void cleanupTestCase() { QvUI::setImageLookup(nullptr); }

    void iconByStyle_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("icon");
        QTest::newRow("warning") << int(VynAlert::WarningAlertStyle) << QStringLiteral("bmp_caution.png");
        QTest::newRow("informational") << int(VynAlert::InformationalAlertStyle) << QStringLiteral("bmp_caution.png");
        // An error shows an error mark, never a success mark.
        QTest::newRow("critical") << int(VynAlert::CriticalAlertStyle) << QStringLiteral("bmp_error.png");
        // 7 stands for a style outside the three named ones; the empty icon name selects the
        // branch that expects a hidden label.
        QTest::newRow("other") << 7 << QString();
    }
    void iconByStyle()
    {
        QFETCH(int, style);
        QFETCH(QString, icon);
        recordImages();  // a new lookup empties the cache, so every name is asked again
        QvAlert alert;
        alert.setMessageText(QStringLiteral("Title"));
        alert.setAlertStyle(style);
        alert.addButton(QStringLiteral("OK"), 1);
        alert.layoutAlertParts();
        // The labels are found by their order among the alert's children: icon first, then
        // message, then informative text. longTextsKeepTheirMargins relies on the same order with
        // indexes 1 and 2.
        auto* iconLabel = alert.findChildren<QLabel*>().first();
        if (icon.isEmpty()) {
            QVERIFY(!mAsked.contains(QStringLiteral("bmp_success.png")));
            QVERIFY(!iconLabel->isVisibleTo(&alert));
        } else {
            QVERIFY2(mAsked.contains(icon), qPrintable(mAsked.join(',')));
            // The label takes the stub image's own size. In a panel 420 wide that puts it at x =
            // (420 - 40) / 2 = 190.
            QCOMPARE(iconLabel->size(), QSize(40, 30));
            QCOMPARE(iconLabel->y(), 13);
            QCOMPARE(iconLabel->x(), (alert.width() - 40) / 2);
        }
    }

    void buttonsAreSkinnedWidenedAndCentred()
    {
        QvAlert alert;
        alert.setMessageText(QStringLiteral("Vynalis cannot quit while it is scanning."));
        alert.setInformativeText(QStringLiteral("Cancel the scan first."));
        QAbstractButton* ok = alert.addButton(QStringLiteral("OK"), 1);
        QAbstractButton* cancel = alert.addButton(QStringLiteral("Cancel"), 0);
        alert.layoutAlertParts();
        for (QAbstractButton* b : {ok, cancel}) {
            auto* skinned = qobject_cast<QvCellButton*>(b);
            QVERIFY(skinned);
            auto* cell = skinned->cellAs<QvColoredPushButtonCell>();
            QVERIFY(cell);
            // The style is optional; 99 makes an unset one fail the comparison instead of passing
            // for 3.
            QCOMPARE(cell->style().value_or(99), 3u);
            QCOMPARE(b->width(), 120);
            QCOMPARE(b->height(), 29);
            // QRect::bottom() is the last row inside the rectangle, hence the extra 1. Measuring
            // against the alert's height works because the parent, the content view, fills the
            // alert, as checked below.
            QCOMPARE(alert.height() - b->geometry().bottom() - 1, 14);
            QCOMPARE(b->parentWidget(), alert.contentView());
        }
        QCOMPARE(alert.width(), 420);
        QCOMPARE(ok->x() - (cancel->x() + cancel->width()), 3);  // the default on the right
        // The row is 120 + 3 + 120 = 243 wide. The 177 left over halves to 88.5, and the added 1
        // rounds it up: 178 / 2 = 89, which puts OK at 212.
        QCOMPARE(cancel->x(), (420 - 243 + 1) / 2);
        QCOMPARE(alert.contentView()->geometry(), alert.rect());
        QCOMPARE(alert.contentView()->style(), int(QvFlatWindowContentView::AlertStyle));
    }

    void longTextsKeepTheirMargins_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("words") << QStringLiteral("word ").repeated(80);
        QTest::newRow("one word wider than the panel") << QString(200, QLatin1Char('x'));
    }
    void longTextsKeepTheirMargins()
    {
        QFETCH(QString, text);
        QvAlert alert;
        alert.setMessageText(QStringLiteral("Short"));
        alert.setInformativeText(text);
        alert.addButton(QStringLiteral("OK"), 1);
        alert.layoutAlertParts();
        const auto labels = alert.findChildren<QLabel*>();
        QLabel* info = labels.at(2);
        // At most the panel less 3 on each side, and centred.
        QVERIFY(info->x() >= 3);
        QVERIFY(info->geometry().right() + 1 <= alert.width() - 3);
        // Compares the left margin with the right one; an odd remainder may leave them one pixel
        // apart.
        QVERIFY(qAbs(info->x() - (alert.width() - info->geometry().right() - 1)) <= 1);
        // The unbroken word cannot wrap at a space, so it must fill the full allowance, 420 - 6 =
        // 414 for the usual panel. The spaced text must wrap to more than two lines instead.
        if (!text.contains(QLatin1Char(' ')))
            QCOMPARE(info->width(), alert.width() - 6);
        else
            QVERIFY(info->height() > 2 * QFontMetrics(QvAlert::informativeFont()).height());
        // Nothing overlaps in the column.
        QLabel* message = labels.at(1);
        QVERIFY(message->geometry().bottom() < info->geometry().top());
        QVERIFY(info->geometry().bottom() < alert.buttons().first()->geometry().top());
    }

    void runsAndAnswersByItsButtons()
    {
        RunModalRecorder recorder;
        QvAlert alert;
        alert.setMessageText(QStringLiteral("Title"));
        alert.addButton(QStringLiteral("OK"), 1);
        alert.addButton(QStringLiteral("Cancel"), 0);
        // Registered before runModal, since the click has to arrive while the alert is running.
        // The 1 picks the second button added, Cancel, whose answer value is 0.
        onAlert([](VynAlert* a) { click(a, 1); });
        QCOMPARE(alert.runModal(), 0);
        // One run leaves exactly two records, a start and then an end.
        QCOMPARE(recorder.records.size(), 2);
        QCOMPARE(recorder.records.at(0).object, static_cast<const void*>(&alert));
        QVERIFY(recorder.records.at(0).isStart);
        QVERIFY(!recorder.records.at(1).isStart);
    }

private:
    // Every image is a 40 x 30 block, and each name asked is kept.
    void recordImages()
    {
        mAsked.clear();
        QvUI::setImageLookup([this](const QString& name) {
            mAsked << name;
            QImage image(40, 30, QImage::Format_ARGB32);
            image.fill(Qt::red);
            return image;
        });
    }

    // Names in the order asked, refilled through the lookup and emptied by recordImages, so a row
    // of iconByStyle sees only its own requests.
    QStringList mAsked;
};

QTEST_MAIN(TestQvAlert)
#include "tst_qvalert.moc"
