// Which area each row of the Alarms panel shows while the desk's order
// changes: series of (the desk's order, the operator at the panel or not)
// with the order that must be shown after each step.
//
// A series is written one step per item, "ORDER held" or "ORDER away",
// ORDER being the areas top to bottom (one digit each); the expected
// orders likewise, with "*" after one that must differ from the desk's.

#include <QtTest>

#include "AlarmRowOrder.h"

namespace {

QVector<int> areas(const QString &digits)
{
    QVector<int> order;
    for (const QChar c : digits)
        order.append(c.digitValue());
    return order;
}

QString digits(const QVector<int> &order)
{
    QString text;
    for (int area : order)
        text += QString::number(area);
    return text;
}

} // namespace

class TestAlarmRowOrder : public QObject
{
    Q_OBJECT

private slots:
    void rowsKeepTheirAreasWhileTheOperatorIsThere_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("shown");

        QTest::newRow("nobody at the panel: the desk's order at once")
            << QStringList{"0123 away", "3012 away", "2301 away"} << QStringList{"0123", "3012", "2301"};
        QTest::newRow("pointer over the panel: area 3 raised, the rows stay")
            << QStringList{"0123 away", "3012 held", "2301 held"} << QStringList{"0123", "0123*", "0123*"};
        QTest::newRow("the operator leaves: the order settles")
            << QStringList{"0123 away", "3012 held", "3012 away"} << QStringList{"0123", "0123*", "3012"};
        QTest::newRow("the desk comes back to the rows shown while held")
            << QStringList{"0123 away", "3012 held", "0123 held"} << QStringList{"0123", "0123*", "0123"};
        QTest::newRow("held again after settling keeps the settled order")
            << QStringList{"0123 away", "3012 held", "3012 away", "2301 held", "2301 away"}
            << QStringList{"0123", "0123*", "3012", "3012*", "2301"};
        QTest::newRow("nothing shown yet: the first order even while held")
            << QStringList{"3012 held", "0123 held"} << QStringList{"3012", "3012*"};
        QTest::newRow("rows that named other areas give way")
            << QStringList{"012 away", "3012 held", "3021 held"} << QStringList{"012", "3012", "3012*"};
    }

    void rowsKeepTheirAreasWhileTheOperatorIsThere()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        QCOMPARE(steps.size(), shown.size());
        AlarmRowOrder order;
        for (int i = 0; i < steps.size(); ++i) {
            const QStringList step = steps.at(i).split(QLatin1Char(' '));
            const bool held = step.at(1) == QLatin1String("held");
            const QVector<int> &result = order.update(areas(step.at(0)), held);
            QString got = digits(result);
            if (order.unsettled())
                got += QLatin1Char('*');
            QVERIFY2(got == shown.at(i),
                     qPrintable(QStringLiteral("step %1 (%2): %3, expected %4").arg(i).arg(steps.at(i), got, shown.at(i))));
            QCOMPARE(order.shown(), result);
        }
    }
};

QTEST_GUILESS_MAIN(TestAlarmRowOrder)
#include "tst_alarmroworder.moc"
