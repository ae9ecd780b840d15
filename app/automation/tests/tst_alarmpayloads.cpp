// An area's alarm as D-Bus and MQTT tell it, for each state the desk can
// be in: the words, since (when the state began), the peak and
// acknowledged, with nulls (MQTT) and left-out keys (D-Bus) where there
// is nothing to tell.
#include "AlarmPayloads.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

constexpr int64_t T0 = 1797256931123;   // 2026-12-14T14:02:11.123Z

AlarmTracker::Time at(int64_t ms)
{
    return {ms, T0 + ms};
}

std::array<double, kAreaCount> all(double v)
{
    std::array<double, kAreaCount> a{};
    a.fill(v);
    return a;
}

// Area 2 brought into a state by a short history.
AlarmTracker trackerIn(const QString &state)
{
    AlarmTracker t;
    if (state == "unknown, never seen")
        return t;
    t.setLinkLive(true, at(0));
    t.frame(at(0), 0, all(20.0), all(30.0));
    if (state == "normal")
        return t;
    t.frame(at(1000), 1U << 2, all(20.0), all(134.24));
    if (state == "active")
        return t;
    if (state == "active, acknowledged") {
        t.acknowledge(2, at(1500));
        return t;
    }
    t.frame(at(2000), 0, all(20.0), all(30.0));
    t.frame(at(4000), 0, all(20.0), all(30.0));
    if (state == "cleared")
        return t;
    if (state == "unknown with an alarm")
        t.setLinkLive(false, at(5000));
    if (state == "unknown after an acknowledged alarm") {
        t.acknowledge(2, at(4500));
        t.setLinkLive(false, at(6000));
    }
    return t;
}

} // namespace

class TestAlarmPayloads : public QObject
{
    Q_OBJECT

private slots:
    void payloadOfEachState_data()
    {
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("since");
        QTest::addColumn<double>("peak");   // NaN: none
        QTest::addColumn<bool>("acknowledged");
        const double none = qQNaN();
        QTest::newRow("unknown, never seen") << "unknown, never seen" << "unknown" << QString() << none << true;
        QTest::newRow("normal") << "normal" << "normal" << QString() << none << true;
        QTest::newRow("active") << "active" << "active" << "2026-12-14T14:02:12.123Z" << 134.24 << false;
        QTest::newRow("active, acknowledged") << "active, acknowledged" << "active" << "2026-12-14T14:02:12.123Z"
                                              << 134.24 << true;
        QTest::newRow("cleared") << "cleared" << "cleared" << "2026-12-14T14:02:15.123Z" << 134.24 << false;
        QTest::newRow("unknown with an alarm") << "unknown with an alarm" << "unknown" << "2026-12-14T14:02:16.123Z"
                                               << 134.24 << false;
        // The alarm was over and seen: the old peak is not this state's.
        QTest::newRow("unknown after an acknowledged alarm")
            << "unknown after an acknowledged alarm" << "unknown" << "2026-12-14T14:02:17.123Z" << none << true;
    }

    void payloadOfEachState()
    {
        QFETCH(QString, history);
        QFETCH(QString, state);
        QFETCH(QString, since);
        QFETCH(double, peak);
        QFETCH(bool, acknowledged);
        const AlarmTracker tracker = trackerIn(history);
        const AlarmTracker::Area &area = tracker.area(2);

        const QJsonObject mqtt = QJsonDocument::fromJson(alarmJson(area)).object();
        QCOMPARE(mqtt.keys(), (QStringList{"acknowledged", "peak", "since", "state"}));
        QCOMPARE(mqtt.value("state").toString(), state);
        QCOMPARE(mqtt.value("since").isNull(), since.isEmpty());
        QCOMPARE(mqtt.value("since").toString(), since);
        QCOMPARE(mqtt.value("peak").isNull(), qIsNaN(peak));
        if (!qIsNaN(peak))
            QCOMPARE(mqtt.value("peak").toDouble(), peak);
        QCOMPARE(mqtt.value("acknowledged").toBool(), acknowledged);

        const QVariantMap dbus = alarmValues(area);
        QCOMPARE(dbus.value("area").toInt(), 2);
        QCOMPARE(dbus.value("state").toString(), state);
        QCOMPARE(dbus.contains("since"), !since.isEmpty());
        QCOMPARE(dbus.value("since").toString(), since);
        QCOMPARE(dbus.contains("peak"), !qIsNaN(peak));
        if (!qIsNaN(peak))
            QCOMPARE(dbus.value("peak").toDouble(), peak);
        QCOMPARE(dbus.value("acknowledged").toBool(), acknowledged);
    }

    // What a topic says when the console cannot know (its will, its goodbye).
    void unknownForTheWill()
    {
        QCOMPARE(unknownAlarmJson(), QByteArray(R"({"state":"unknown","since":null,"peak":null,"acknowledged":false})"));
    }

    void everyAreaInOrder()
    {
        const QList<QVariantMap> list = alarmList(trackerIn("active"));
        QCOMPARE(list.size(), kAreaCount);
        for (int n = 0; n < list.size(); ++n)
            QCOMPARE(list.at(n).value("area").toInt(), n);
        QCOMPARE(list.at(2).value("state").toString(), QStringLiteral("active"));
        QCOMPARE(list.at(3).value("state").toString(), QStringLiteral("normal"));
    }
};

QTEST_APPLESS_MAIN(TestAlarmPayloads)
#include "tst_alarmpayloads.moc"
