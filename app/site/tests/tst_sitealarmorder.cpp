// The site alarm list's order, and rows that do not move while frozen.

#include <QtTest>

#include "SiteAlarmOrder.h"

namespace {

using Key = SiteModel::AlarmKey;
using Keys = QVector<Key>;

// "cam/area", unacknowledged or not, since (ms).
SiteModel::AlarmRow row(const QString &camera, int area, bool acknowledged, int64_t since)
{
    // Only key, camera, acknowledged and since are set; every other field keeps its default.
    SiteModel::AlarmRow r;
    r.key = {QStringLiteral("sorvik/") + camera, area};
    r.camera = camera;
    r.acknowledged = acknowledged;
    r.sinceUtcMs = since;
    return r;
}

// Builds the key exactly as row does, so expected lists compare equal to the keys of the rows.
Key key(const QString &camera, int area)
{
    return {QStringLiteral("sorvik/") + camera, area};
}

} // namespace

Q_DECLARE_METATYPE(Keys)
Q_DECLARE_METATYPE(QVector<SiteModel::AlarmRow>)

class TestSiteAlarmOrder : public QObject
{
    Q_OBJECT

private slots:
    void order_data();
    void order();
};

// The rules under test are these. When not frozen, unacknowledged rows come first, then the newest
// since, with ties broken by camera and then area, and the previous order is ignored. When frozen,
// previous keys keep their places even for rows that went, and new rows follow in the unfrozen
// order.
void TestSiteAlarmOrder::order_data()
{
    QTest::addColumn<QVector<SiteModel::AlarmRow>>("rows");
    QTest::addColumn<Keys>("previous");
    QTest::addColumn<bool>("frozen");
    QTest::addColumn<Keys>("expected");

    const auto a = row("a", 0, true, 1000);    // acknowledged, old
    const auto b = row("b", 3, false, 2000);   // waiting
    const auto c = row("c", 1, false, 3000);   // waiting, newest
    // d shares b's time, so only the camera name decides between them, and "a" comes before "b".
    const auto d = row("a", 5, false, 2000);   // waiting, same time as b
    QTest::newRow("unacknowledged first, newest first") << QVector<SiteModel::AlarmRow>{a, b, c} << Keys{} << false
                                                        << Keys{key("c", 1), key("b", 3), key("a", 0)};
    QTest::newRow("same time: by camera, then area") << QVector<SiteModel::AlarmRow>{b, d} << Keys{} << false
                                                     << Keys{key("a", 5), key("b", 3)};
    QTest::newRow("thawed: previous order does not count")
        << QVector<SiteModel::AlarmRow>{a, b, c} << Keys{key("a", 0), key("b", 3), key("c", 1)} << false
        << Keys{key("c", 1), key("b", 3), key("a", 0)};
    QTest::newRow("frozen: rows keep their places")
        << QVector<SiteModel::AlarmRow>{a, b, c} << Keys{key("a", 0), key("b", 3), key("c", 1)} << true
        << Keys{key("a", 0), key("b", 3), key("c", 1)};
    QTest::newRow("frozen: a new raise joins at the end")
        << QVector<SiteModel::AlarmRow>{a, b, c} << Keys{key("a", 0), key("b", 3)} << true
        << Keys{key("a", 0), key("b", 3), key("c", 1)};
    // Key b stays in place although no row carries it any more.
    QTest::newRow("frozen: a row that went keeps its place")
        << QVector<SiteModel::AlarmRow>{a, c} << Keys{key("c", 1), key("b", 3), key("a", 0)} << true
        << Keys{key("c", 1), key("b", 3), key("a", 0)};
    QTest::newRow("thawed: a row that went is gone")
        << QVector<SiteModel::AlarmRow>{a, c} << Keys{key("c", 1), key("b", 3), key("a", 0)} << false
        << Keys{key("c", 1), key("a", 0)};
    // The new rows after a sort as if unfrozen: c is newest at 3000, then d and b tie at 2000 and
    // go by camera.
    QTest::newRow("frozen: new rows in their own order")
        << QVector<SiteModel::AlarmRow>{a, b, c, d} << Keys{key("a", 0)} << true
        << Keys{key("a", 0), key("c", 1), key("a", 5), key("b", 3)};
}

void TestSiteAlarmOrder::order()
{
    QFETCH(QVector<SiteModel::AlarmRow>, rows);
    QFETCH(Keys, previous);
    QFETCH(bool, frozen);
    QFETCH(Keys, expected);
    const Keys order = siteAlarmOrder(rows, previous, frozen);
    // The size is checked first, so the loop below never indexes past either list.
    QCOMPARE(order.size(), expected.size());
    // On a mismatch, the message names the position and the key actually found there.
    for (int i = 0; i < order.size(); ++i)
        QVERIFY2(order.at(i) == expected.at(i),
                 qPrintable(QStringLiteral("row %1: %2/%3").arg(i).arg(order.at(i).prefix).arg(order.at(i).area)));
}

QTEST_GUILESS_MAIN(TestSiteAlarmOrder)
#include "tst_sitealarmorder.moc"
