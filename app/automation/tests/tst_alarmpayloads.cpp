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

// Pairs the offset, as the tracker's first clock value, with the wall-clock time T0 plus the same
// offset, so each expected since string is T0 moved on by that many milliseconds.
AlarmTracker::Time at(int64_t ms)
{
    return {ms, T0 + ms};
}

// One value for every area, so a frame can give all areas the same temperatures.
std::array<double, kAreaCount> all(double v)
{
    std::array<double, kAreaCount> a{};
    a.fill(v);
    return a;
}

// Area 2 brought into a state by a short history.
AlarmTracker trackerIn(const QString &state)
{
    // Each named history extends the one before it and returns as soon as its state is reached; a
    // name that matches no branch ends as the cleared history.
    AlarmTracker t;
    if (state == "unknown, never seen")
        return t;
    t.setLinkLive(true, at(0));
    // The first frame after the link goes live has no alarm bits, so area 2 is normal from here.
    t.frame(at(0), 0, all(20.0), all(30.0));
    if (state == "normal")
        return t;
    // Bit 2 of the alarm word raises area 2 alone, at T0 + 1000 ms, with 134.24 as the reported
    // maximum that becomes the peak.
    t.frame(at(1000), 1U << 2, all(20.0), all(134.24));
    if (state == "active")
        return t;
    if (state == "active, acknowledged") {
        t.acknowledge(2, at(1500));
        return t;
    }
    // The cleared rows expect T0 + 4000 ms as since, so the state is dated from the second
    // alarm-free frame, not from this first one.
    t.frame(at(2000), 0, all(20.0), all(30.0));
    t.frame(at(4000), 0, all(20.0), all(30.0));
    if (state == "cleared")
        return t;
    // The link loss at 5000 ms leaves an unacknowledged alarm behind; the expected since is that
    // loss, with the old peak kept.
    if (state == "unknown with an alarm")
        t.setLinkLive(false, at(5000));
    if (state == "unknown after an acknowledged alarm") {
        // Acknowledged before the link is lost at 6000 ms, so the unknown state that follows
        // carries no peak and reads as acknowledged.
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
        // NaN marks a row whose MQTT peak must be null and whose D-Bus map must leave the key out.
        QTest::addColumn<double>("peak");   // NaN: none
        QTest::addColumn<bool>("acknowledged");
        const double none = qQNaN();
        // With nothing raised there is nothing to acknowledge, so both quiet states report
        // acknowledged as true.
        QTest::newRow("unknown, never seen") << "unknown, never seen" << "unknown" << QString() << none << true;
        QTest::newRow("normal") << "normal" << "normal" << QString() << none << true;
        // Since is the raising frame's time, T0 + 1000 ms.
        QTest::newRow("active") << "active" << "active" << "2026-12-14T14:02:12.123Z" << 134.24 << false;
        QTest::newRow("active, acknowledged") << "active, acknowledged" << "active" << "2026-12-14T14:02:12.123Z"
                                              << 134.24 << true;
        // T0 + 4000 ms: the second clear frame.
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
        // Every row reads area 2, the only area the histories raise.
        const AlarmTracker tracker = trackerIn(history);
        const AlarmTracker::Area &area = tracker.area(2);

        const QJsonObject mqtt = QJsonDocument::fromJson(alarmJson(area)).object();
        // QJsonObject::keys() returns keys sorted, so this checks that all four keys are present
        // in every state, nulls included.
        QCOMPARE(mqtt.keys(), (QStringList{"acknowledged", "peak", "since", "state"}));
        QCOMPARE(mqtt.value("state").toString(), state);
        // An empty expected since means JSON null here; toString() of a null value is empty, so
        // the next comparison holds for both cases.
        QCOMPARE(mqtt.value("since").isNull(), since.isEmpty());
        QCOMPARE(mqtt.value("since").toString(), since);
        QCOMPARE(mqtt.value("peak").isNull(), qIsNaN(peak));
        if (!qIsNaN(peak))
            QCOMPARE(mqtt.value("peak").toDouble(), peak);
        QCOMPARE(mqtt.value("acknowledged").toBool(), acknowledged);

        // The D-Bus map also carries the area number, and it leaves since and peak out instead of
        // sending nulls.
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
        // An exact byte comparison, so the key order is part of the contract. Unlike the unknown
        // state of a tracker that has never seen the link, acknowledged is false here.
        QCOMPARE(unknownAlarmJson(), QByteArray(R"({"state":"unknown","since":null,"peak":null,"acknowledged":false})"));
    }

    void everyAreaInOrder()
    {
        // Only area 2 is raised in this history. Area 3 got the same temperatures but no alarm
        // bit, so each area's state follows the alarm word and not the temperatures.
        const QList<QVariantMap> list = alarmList(trackerIn("active"));
        QCOMPARE(list.size(), kAreaCount);
        // The list index must equal the area number, for every area.
        for (int n = 0; n < list.size(); ++n)
            QCOMPARE(list.at(n).value("area").toInt(), n);
        QCOMPARE(list.at(2).value("state").toString(), QStringLiteral("active"));
        QCOMPARE(list.at(3).value("state").toString(), QStringLiteral("normal"));
    }

    // An acknowledge over MQTT: taken only as the raise's since and who;
    // anything else refused with its reason, never guessed at.
    void acknowledgePayload_data()
    {
        QTest::addColumn<QByteArray>("payload");
        // False for the acknowledge-all topic, where since may be left out.
        QTest::addColumn<bool>("sinceRequired");   // one area's ack; ack_all may leave it out
        QTest::addColumn<qlonglong>("since");      // -1: none
        QTest::addColumn<QString>("by");
        // Matched with startsWith, so only the start of the reason is fixed.
        QTest::addColumn<QString>("error");        // the start of the reason; empty: taken
        const qlonglong t = T0;
        QTest::newRow("one raise") << QByteArray("{\"since\":\"2026-12-14T14:02:11.123Z\",\"by\":\"anna@ctrl-2\"}") << true
                                   << t << "anna@ctrl-2" << QString();
        // Whitespace around the JSON and around the name is trimmed, and unknown keys are ignored.
        QTest::newRow("more keys, spaces") << QByteArray(" {\"by\":\" anna@ctrl-2 \",\"since\":\"2026-12-14T14:02:11.123Z\",\"x\":1} ")
                                           << true << t << "anna@ctrl-2" << QString();
        // With since absent the parsed time is -1.
        QTest::newRow("all, no since") << QByteArray("{\"by\":\"homeassistant\"}") << false << -1LL << "homeassistant"
                                       << QString();
        QTest::newRow("all, with since") << QByteArray("{\"since\":\"2026-12-14T14:02:11.123Z\",\"by\":\"b@h\"}") << false << t
                                         << "b@h" << QString();
        QTest::newRow("one raise, no since") << QByteArray("{\"by\":\"b@h\"}") << true << -1LL << QString()
                                             << "no \"since\"";
        // Since must be a text time with milliseconds; a time without them, or the same instant as
        // a number of milliseconds, is refused.
        QTest::newRow("since without milliseconds") << QByteArray("{\"since\":\"2026-12-14T14:02:11Z\",\"by\":\"b@h\"}") << true
                                                    << -1LL << QString() << "\"since\" is not a time";
        QTest::newRow("since a number") << QByteArray("{\"since\":1797256931123,\"by\":\"b@h\"}") << true << -1LL << QString()
                                        << "\"since\" is not a time";
        QTest::newRow("no by") << QByteArray("{\"since\":\"2026-12-14T14:02:11.123Z\"}") << true << -1LL << QString()
                               << "no \"by\"";
        // A name of spaces only trims to nothing and counts as missing.
        QTest::newRow("by empty") << QByteArray("{\"since\":\"2026-12-14T14:02:11.123Z\",\"by\":\"  \"}") << true << -1LL
                                  << QString() << "no \"by\"";
        QTest::newRow("by with a line end") << QByteArray("{\"since\":\"2026-12-14T14:02:11.123Z\",\"by\":\"a\\nb\"}") << true
                                            << -1LL << QString() << "\"by\" is not a name";
        // 129 characters is refused as a name.
        QTest::newRow("by too long") << QByteArray("{\"since\":\"2026-12-14T14:02:11.123Z\",\"by\":\"" + QByteArray(129, 'x')
                                                   + "\"}")
                                     << true << -1LL << QString() << "\"by\" is not a name";
        QTest::newRow("not JSON") << QByteArray("ack 3") << true << -1LL << QString() << "not JSON";
        QTest::newRow("truncated JSON") << QByteArray("{\"since\":\"2026-12-14T14:02:11.123Z\",\"by\":\"b@") << true << -1LL
                                        << QString() << "not JSON";
        QTest::newRow("an array") << QByteArray("[\"2026-12-14T14:02:11.123Z\",\"b@h\"]") << true << -1LL << QString()
                                  << "not a JSON object";
        // An empty payload is refused as not JSON even where since is optional.
        QTest::newRow("empty") << QByteArray() << false << -1LL << QString() << "not JSON";
        // {"by":"b@h","pad":"..."}: 21 bytes and the padding.
        QTest::newRow("exactly 1 KiB")
            << QByteArray("{\"by\":\"b@h\",\"pad\":\"" + QByteArray(1024 - 21, 'x') + "\"}") << false << -1LL << "b@h"
            << QString();
        // 21 + 1004 = 1025 bytes: the reason names the size and the limit.
        QTest::newRow("1 KiB and one byte")
            << QByteArray("{\"by\":\"b@h\",\"pad\":\"" + QByteArray(1025 - 21, 'x') + "\"}") << false << -1LL << QString()
            << "1025 bytes, more than 1024";
        // A megabyte of brackets is refused by size, not as bad JSON, so the size check comes
        // before any parsing.
        QTest::newRow("1 MiB") << QByteArray(1024 * 1024, '{') << false << -1LL << QString() << "1048576 bytes, more than 1024";
    }

    void acknowledgePayload()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, sinceRequired);
        QFETCH(qlonglong, since);
        QFETCH(QString, by);
        QFETCH(QString, error);
        const AlarmAck ack = parseAlarmAck(payload, sinceRequired);
        if (error.isEmpty()) {
            QVERIFY2(ack.error.isEmpty(), qPrintable(ack.error));
            QCOMPARE(qlonglong(ack.sinceUtcMs), since);
            QCOMPARE(ack.by, by);
        } else {
            // A refused acknowledge must leave by empty, so no half-parsed name can reach an
            // acknowledge.
            QVERIFY2(ack.error.startsWith(error), qPrintable(ack.error));
            QVERIFY(ack.by.isEmpty());
        }
    }

    void acknowledgeTopics_data()
    {
        QTest::addColumn<QByteArray>("topic");
        QTest::addColumn<int>("area");
        // Only a single digit from 0 to 9 is an area; two digits, a leading zero or a sign give
        // kAlarmAckNone.
        QTest::newRow("area 0") << QByteArray("sorvik/10.0.0.7/alarm/0/ack") << 0;
        QTest::newRow("area 9") << QByteArray("sorvik/10.0.0.7/alarm/9/ack") << 9;
        QTest::newRow("all") << QByteArray("sorvik/10.0.0.7/alarm/ack_all") << kAlarmAckAll;
        QTest::newRow("area 10") << QByteArray("sorvik/10.0.0.7/alarm/10/ack") << kAlarmAckNone;
        QTest::newRow("area 03") << QByteArray("sorvik/10.0.0.7/alarm/03/ack") << kAlarmAckNone;
        QTest::newRow("area -1") << QByteArray("sorvik/10.0.0.7/alarm/-1/ack") << kAlarmAckNone;
        QTest::newRow("the alarm topic") << QByteArray("sorvik/10.0.0.7/alarm/3") << kAlarmAckNone;
        // The prefix must match exactly, and no extra level may sit between it and alarm.
        QTest::newRow("another prefix") << QByteArray("sorvik/10.0.0.8/alarm/3/ack") << kAlarmAckNone;
        QTest::newRow("a longer prefix") << QByteArray("sorvik/10.0.0.7/x/alarm/3/ack") << kAlarmAckNone;
    }

    void acknowledgeTopics()
    {
        QFETCH(QByteArray, topic);
        QFETCH(int, area);
        QCOMPARE(ackTopicArea(QStringLiteral("sorvik/10.0.0.7"), topic), area);
        // The subscriptions use the MQTT single-level wildcard for the area, plus the one
        // acknowledge-all topic.
        QCOMPARE(ackTopics(QStringLiteral("p")), (QStringList{"p/alarm/+/ack", "p/alarm/ack_all"}));
        // The source recorded for an acknowledge is the sender's name after "mqtt ".
        QCOMPARE(mqttAckSource(QStringLiteral("anna@ctrl-2")), QStringLiteral("mqtt anna@ctrl-2"));
    }

    // The camera's event entity: one event per change the operator cares
    // about, none for a peak that grew or a topic published again.
    void alarmEvents_data()
    {
        QTest::addColumn<int>("beforeState");
        QTest::addColumn<qlonglong>("beforeSince");   // -1: none
        QTest::addColumn<bool>("beforeAcknowledged");
        QTest::addColumn<int>("afterState");
        QTest::addColumn<qlonglong>("afterSince");
        QTest::addColumn<bool>("afterAcknowledged");
        QTest::addColumn<QString>("event");
        // The enum values go into int columns and are cast back in alarmEvents.
        const int N = AlarmTopicState::Normal, A = AlarmTopicState::Active, C = AlarmTopicState::Cleared,
                  U = AlarmTopicState::Unknown;
        const qlonglong t1 = T0, t2 = T0 + 5000;
        // A raise is reported on entering active from any other state, and also while active when
        // since moves (a new raise).
        QTest::newRow("normal to active") << N << -1LL << true << A << t1 << false << "raised";
        QTest::newRow("cleared to active") << C << t1 << false << A << t2 << false << "raised";
        QTest::newRow("active, a new raise") << A << t1 << true << A << t2 << false << "raised";
        // Same state, same since and same acknowledgement: a changed peak alone gives no event.
        QTest::newRow("active, peak grew") << A << t1 << false << A << t1 << false << QString();
        QTest::newRow("active acknowledged") << A << t1 << false << A << t1 << true << "acknowledged";
        QTest::newRow("cleared acknowledged") << C << t2 << false << C << t2 << true << "acknowledged";
        // When the acknowledgement turns true, acknowledged is reported even if the state also
        // moves from cleared to normal.
        QTest::newRow("cleared acknowledged, now normal") << C << t2 << false << N << -1LL << true << "acknowledged";
        QTest::newRow("active to cleared") << A << t1 << false << C << t2 << false << "cleared";
        // Leaving active for normal is reported as cleared when nothing else changed but the
        // state.
        QTest::newRow("acknowledged, then normal") << A << t1 << true << N << -1LL << true << "cleared";
        QTest::newRow("active to unknown") << A << t1 << false << U << t2 << false << "unknown";
        QTest::newRow("normal to unknown") << N << -1LL << true << U << t2 << false << "unknown";
        // Staying unknown, or leaving unknown for normal, gives no event; leaving it for active is
        // a raise.
        QTest::newRow("unknown again") << U << t1 << false << U << t2 << false << QString();
        QTest::newRow("unknown to normal") << U << t1 << false << N << -1LL << true << QString();
        QTest::newRow("unknown to active") << U << -1LL << false << A << t2 << false << "raised";
        QTest::newRow("normal again") << N << -1LL << true << N << -1LL << true << QString();
    }

    void alarmEvents()
    {
        QFETCH(int, beforeState);
        QFETCH(qlonglong, beforeSince);
        QFETCH(bool, beforeAcknowledged);
        QFETCH(int, afterState);
        QFETCH(qlonglong, afterSince);
        QFETCH(bool, afterAcknowledged);
        QFETCH(QString, event);
        // Builds a topic state; a since of -1 leaves the QDateTime invalid, as for the states that
        // have no since.
        const auto topic = [](int state, qlonglong since, bool acknowledged) {
            AlarmTopicState s;
            s.state = AlarmTopicState::State(state);
            if (since >= 0)
                s.since = QDateTime::fromMSecsSinceEpoch(since, Qt::UTC);
            s.acknowledged = acknowledged;
            return s;
        };
        const AlarmTopicState after = topic(afterState, afterSince, afterAcknowledged);
        QCOMPARE(alarmEventType(topic(beforeState, beforeSince, beforeAcknowledged), after), event);
        // The event JSON is checked only for rows that produce an event; area 3 is any area
        // number, passed through unchanged.
        if (!event.isEmpty()) {
            const QJsonObject json = QJsonDocument::fromJson(alarmEventJson(3, event, after)).object();
            QCOMPARE(json.value("event_type").toString(), event);
            QCOMPARE(json.value("area").toInt(), 3);
            QCOMPARE(json.value("state").toString(), alarmStateName(after.state));
        }
    }
};

// The test needs no application object or event loop.
QTEST_APPLESS_MAIN(TestAlarmPayloads)
#include "tst_alarmpayloads.moc"
