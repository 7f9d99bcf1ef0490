#include "QvAlertLayout.h"

#include <QtTest>

class TestQvAlertLayout : public QObject {
    Q_OBJECT
private slots:
    void buttonsAreWidenedAndTheRowCentred_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("panel");
        QTest::addColumn<QList<int>>("xs");   // in the input's order
        QTest::addColumn<QList<int>>("ws");
        QTest::newRow("one short button") << QList<int>{60} << 420 << QList<int>{150} << QList<int>{120};
        // 243 of row in 420: the first (default) button on the right, 3 apart.
        QTest::newRow("OK and Cancel") << QList<int>{80, 90} << 420 << QList<int>{212, 89} << QList<int>{120, 120};
        // 200 + 120 + 120 + 6 overflow 420: the panel grows instead.
        QTest::newRow("three, one wide") << QList<int>{200, 90, 90} << 486 << QList<int>{266, 143, 20} << QList<int>{200, 120, 120};
        // A row wider than 420 widens the panel and keeps its margins.
        QTest::newRow("too wide for 420") << QList<int>{300, 300} << 643 << QList<int>{323, 20} << QList<int>{300, 300};
    }
    void buttonsAreWidenedAndTheRowCentred()
    {
        QFETCH(QList<int>, widths);
        QFETCH(int, panel);
        QFETCH(QList<int>, xs);
        QFETCH(QList<int>, ws);
        QvAlertLayout::Input in;
        in.icon = QSize(48, 48);
        in.message = QSize(200, 18);
        in.informative = QSize(300, 40);
        in.buttonWidths = widths;
        const auto r = QvAlertLayout::layout(in);
        QCOMPARE(r.width, panel);
        QCOMPARE(r.buttons.size(), widths.size());
        for (int i = 0; i < widths.size(); ++i) {
            QCOMPARE(r.buttons.at(i).x(), xs.at(i));
            QCOMPARE(r.buttons.at(i).width(), ws.at(i));
            QCOMPARE(r.buttons.at(i).height(), 29);
            QCOMPARE(r.height - r.buttons.at(i).bottom() - 1, 14);  // 14 above the panel's bottom
        }
    }

    void theColumnIsCentredFromTheTop()
    {
        QvAlertLayout::Input in;
        in.icon = QSize(48, 40);
        in.message = QSize(100, 18);
        in.informative = QSize(500, 60);  // wider than the panel allows
        in.buttonWidths = {80};
        const auto r = QvAlertLayout::layout(in);
        QCOMPARE(r.height, (18 + 16) + (60 + 3) + (40 + 3) + (29 + 14));
        QCOMPARE(r.icon, QRect((420 - 48) / 2, 13, 48, 40));
        QCOMPARE(r.message, QRect((420 - 106) / 2, 13 + 40 + 3, 106, 18));
        // Limited to the panel less 3 on each side.
        QCOMPARE(r.informative, QRect(3, 13 + 40 + 3 + 18 + 3, 414, 60));
        // The informative text ends 3 above the button row.
        QCOMPARE(r.buttons.first().top() - (r.informative.bottom() + 1), 3);
    }

    void emptyTextsAndNoIconKeepTheMargins()
    {
        QvAlertLayout::Input in;
        in.buttonWidths = {120};
        const auto r = QvAlertLayout::layout(in);
        QCOMPARE(r.height, 16 + 3 + 3 + 29 + 14);
        QCOMPARE(r.icon.top(), 13);
        QCOMPARE(r.message.top(), 16);  // a missing icon: the message starts 16 below the top
        QCOMPARE(r.buttons.first(), QRect(150, r.height - 14 - 29, 120, 29));
    }

    void noButtonsNoRow()
    {
        QvAlertLayout::Input in;
        in.message = QSize(50, 18);
        const auto r = QvAlertLayout::layout(in);
        QVERIFY(r.buttons.isEmpty());
        QCOMPARE(r.height, 18 + 16 + 3 + 3);
    }
};

QTEST_MAIN(TestQvAlertLayout)
#include "tst_qvalertlayout.moc"
