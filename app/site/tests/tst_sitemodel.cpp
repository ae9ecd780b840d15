// The site model fed with topic events and the time, as the broker delivers
// them: retained copies (retain flag set) and live messages.

#include <QtTest>

#include "SiteModel.h"
#include "SiteTopics.h"

#include <cmath>

namespace {

// The console prefix that every topic in these tests sits under.
const QString P = QStringLiteral("sorvik/10.0.0.5");
const QString RAISE = QStringLiteral("2026-12-14T14:02:11.123Z");
const QString LATER = QStringLiteral("2026-12-14T14:05:00.000Z");

QByteArray topic(const QString &sub)
{
    return (P + QLatin1Char('/') + sub).toUtf8();
}

// An empty since becomes JSON null. Peak is pasted in raw, so tests can pass null, a number or a
// quoted string.
QByteArray alarm(const char *state, const QString &since, const char *peak, bool acknowledged)
{
    const QByteArray s = since.isEmpty() ? QByteArray("null") : "\"" + since.toUtf8() + "\"";
    return QByteArray("{\"state\":\"") + state + "\",\"since\":" + s + ",\"peak\":" + peak
           + ",\"acknowledged\":" + (acknowledged ? "true" : "false") + "}";
}

// Describes a console with two enabled "over" areas: area 0 with threshold 120 and area 1 with 90.
// The keep-alive is given in seconds and defaults to 10.
QByteArray camera(bool commands, int keepAliveS = 10)
{
    return QByteArray("{\"name\":\"Bunker\",\"address\":\"10.0.0.5\",\"rtsp\":\"rtsp://10.0.0.5/stream\","
                      "\"frame\":[384,288],\"areas\":[{\"area\":0,\"name\":\"Pit\",\"condition\":\"over\","
                      "\"threshold\":120,\"enabled\":true},{\"area\":1,\"name\":\"Crane\",\"condition\":\"over\","
                      "\"threshold\":90,\"enabled\":true}],\"version\":\"1.0\",\"commands\":")
           + (commands ? "true" : "false") + ",\"keepalive\":" + QByteArray::number(keepAliveS) + "}";
}

// Every one of the kGraphValueCount values is 20, except the slots GraphTemperature gives for area
// 0's maximum, area 1's maximum and the frame maximum.
QByteArray temperatures(double area0Max, double area1Max, double frameMax)
{
    QStringList values;
    for (int i = 0; i < kGraphValueCount; ++i) {
        double v = 20.0;
        if (i == GraphTemperature::areaMax(0))
            v = area0Max;
        else if (i == GraphTemperature::areaMax(1))
            v = area1Max;
        else if (i == GraphTemperature::FrameMax)
            v = frameMax;
        values << QString::number(v);
    }
    return "{\"time\":\"2026-12-14T14:02:11.000Z\",\"temperatures\":[" + values.join(QLatin1Char(',')).toUtf8() + "]}";
}

// One step of a scenario: a message, the clock alone, or the site view's
// own broker connection; then what area 0 must read and whether the
// console counts as current.
struct Step
{
    // Live and Retained differ only in the retain flag handed to the model.
    enum Kind { Live, Retained, Tick, BrokerUp, BrokerDown };
    int64_t ms = 0;
    Kind kind = Tick;
    QString subtopic;
    QByteArray payload;
    // area0 and current are what must hold after the step has been applied.
    AlarmTracker::State area0 = AlarmTracker::State::Unknown;
    bool current = false;
};
using Steps = QVector<Step>;

using S = AlarmTracker::State;

// Turns one step into one model call and returns that call's Changes. The return after the switch
// covers values outside the enum.
SiteModel::Changes apply(SiteModel &model, const Step &step)
{
    switch (step.kind) {
    case Step::Live:
        return model.message(topic(step.subtopic), step.payload, false, step.ms);
    case Step::Retained:
        return model.message(topic(step.subtopic), step.payload, true, step.ms);
    case Step::Tick:
        return model.tick(step.ms);
    case Step::BrokerUp:
        return model.brokerConnection(true, step.ms);
    case Step::BrokerDown:
        return model.brokerConnection(false, step.ms);
    }
    return {};
}

// A model connected to the broker with a described console that is live.
SiteModel liveConsole(bool commands, int64_t ms = 0)
{
    // Order matters here. The retained description alone would not make the console current; the
    // live availability and the live normal alarm do.
    SiteModel model;
    model.brokerConnection(true, ms);
    model.message(topic("camera"), camera(commands), true, ms);
    model.message(topic("availability"), "online", false, ms);
    model.message(topic("alarm/0"), alarm("normal", QString(), "null", true), false, ms);
    return model;
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestSiteModel : public QObject
{
    Q_OBJECT

private slots:
    void topics_data();
    void topics();
    void unknownRules_data();
    void unknownRules();
    void raisesHeardLiveOnly();
    void ignoredPayloads_data();
    void ignoredPayloads();
    void acknowledgeRoundTrip();
    void acknowledgeUnanswered();
    void acknowledgeOvertaken();
    void acknowledgeBlocked_data();
    void acknowledgeBlocked();
    void acknowledgePayloads();
    void willKeepsTheAlarmOnRecord();
    void hottestMaximum_data();
    void hottestMaximum();
};

void TestSiteModel::topics_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("area");
    using K = SiteTopics::Kind;
    QTest::newRow("camera") << QByteArray("sorvik/10.0.0.5/camera") << int(K::Camera) << "sorvik/10.0.0.5" << -1;
    QTest::newRow("deep prefix") << QByteArray("plant/hall 2/cam/state") << int(K::State) << "plant/hall 2/cam" << -1;
    QTest::newRow("availability") << QByteArray("a/availability") << int(K::Availability) << "a" << -1;
    QTest::newRow("temperatures") << QByteArray("a/temperatures") << int(K::Temperatures) << "a" << -1;
    QTest::newRow("alarm 0") << QByteArray("sorvik/x/alarm/0") << int(K::Alarm) << "sorvik/x" << 0;
    QTest::newRow("alarm 9") << QByteArray("sorvik/x/alarm/9") << int(K::Alarm) << "sorvik/x" << 9;
    // Only areas 0 to 9 parse; "alarm/10" falls outside that range and gives None.
    QTest::newRow("alarm 10") << QByteArray("sorvik/x/alarm/10") << int(K::None) << "" << -1;
    QTest::newRow("alarm -1") << QByteArray("sorvik/x/alarm/-1") << int(K::None) << "" << -1;
    // The acknowledgement topics parse to None. The site's own acknowledgements, which come back
    // through its "#" subscription, therefore never read as console state.
    QTest::newRow("ack") << QByteArray("sorvik/x/alarm/3/ack") << int(K::None) << "" << -1;
    QTest::newRow("ack_all") << QByteArray("sorvik/x/alarm/ack_all") << int(K::None) << "" << -1;
    QTest::newRow("no prefix") << QByteArray("camera") << int(K::None) << "" << -1;
    QTest::newRow("empty prefix") << QByteArray("/camera") << int(K::None) << "" << -1;
    QTest::newRow("discovery") << QByteArray("homeassistant/binary_sensor/n/o/config") << int(K::None) << "" << -1;
}

void TestSiteModel::topics()
{
    QFETCH(QByteArray, topic);
    QFETCH(int, kind);
    QFETCH(QString, prefix);
    QFETCH(int, area);
    const SiteTopics::Topic t = SiteTopics::parseTopic(topic);
    QCOMPARE(int(t.kind), kind);
    // Prefix and area are compared only for recognised topics, since rows for None carry
    // placeholders.
    if (t.kind != SiteTopics::Kind::None) {
        QCOMPARE(t.prefix, prefix);
        QCOMPARE(t.area, area);
    }
}

void TestSiteModel::unknownRules_data()
{
    QTest::addColumn<Steps>("steps");
    const QByteArray active = alarm("active", RAISE, "134.2", false);
    const QByteArray unknownWill = alarm("unknown", QString(), "null", false);
    // Broker up and the console's retained description with a 10 s keep-alive, both at time 0,
    // shared by most scenarios.
    const Step up{0, Step::BrokerUp, {}, {}, S::Unknown, false};
    const Step cam{0, Step::Retained, "camera", camera(true, 10), S::Unknown, false};

    QTest::newRow("raise heard live") << Steps{
        up, cam,
        {100, Step::Live, "alarm/0", active, S::Active, true},
    };
    // Retained availability and alarm are kept but do not make the console current. The first live
    // word, even a temperature reading, does, and then the kept alarm shows as Active.
    QTest::newRow("retained alone is not current") << Steps{
        up, cam,
        {100, Step::Retained, "availability", "online", S::Unknown, false},
        {100, Step::Retained, "alarm/0", active, S::Unknown, false},
        {500, Step::Live, "temperatures", temperatures(1, 2, 3), S::Active, true},
    };
    // The last live word is at 1000 and a 10 s keep-alive allows 15 000 ms, so the console counts
    // until 16 000. Any live word afterwards makes it current again.
    QTest::newRow("keep-alive silence") << Steps{
        up, cam,
        {1000, Step::Live, "alarm/0", active, S::Active, true},
        {15999, Step::Tick, {}, {}, S::Active, true},            // 1.5 x 10 s after the last word: still current
        {16001, Step::Tick, {}, {}, S::Unknown, false},          // past it: Unknown
        {17000, Step::Live, "availability", "online", S::Active, true},
    };
    // With no description, and so no keep-alive, the allowed silence is 45 000 ms: the live alarm
    // at 0 stays current at 45 000 and is not current at 45 001.
    QTest::newRow("silence without a keep-alive said") << Steps{
        up,
        {0, Step::Live, "alarm/0", active, S::Active, true},
        {45000, Step::Tick, {}, {}, S::Active, true},
        {45001, Step::Tick, {}, {}, S::Unknown, false},
    };
    // An offline will turns the console Unknown at once, and live messages while offline do not
    // revive it. Coming online makes it current, but area 0 stays Unknown because the will reset
    // it, until a fresh alarm arrives.
    QTest::newRow("offline will at once") << Steps{
        up, cam,
        {100, Step::Live, "alarm/0", active, S::Active, true},
        {200, Step::Live, "availability", "offline", S::Unknown, false},
        {300, Step::Live, "alarm/0", unknownWill, S::Unknown, false},
        {400, Step::Live, "temperatures", temperatures(1, 2, 3), S::Unknown, false},   // still offline
        // Back: current again, and the area unknown until the console tells it.
        {500, Step::Live, "availability", "online", S::Unknown, true},
        {510, Step::Live, "alarm/0", active, S::Active, true},
    };
    // Losing the broker makes everything Unknown. After reconnecting, the retained copies are not
    // enough; only the live normal at 5500 restores a known state.
    QTest::newRow("broker restart with retained state") << Steps{
        up, cam,
        {100, Step::Live, "alarm/0", active, S::Active, true},
        {1000, Step::BrokerDown, {}, {}, S::Unknown, false},
        {5000, Step::BrokerUp, {}, {}, S::Unknown, false},
        {5010, Step::Retained, "availability", "online", S::Unknown, false},
        {5020, Step::Retained, "alarm/0", active, S::Unknown, false},   // what the broker kept
        {5500, Step::Live, "alarm/0", alarm("normal", QString(), "null", true), S::Normal, true},
    };
    // An offline word heard before the description still holds, so a live alarm afterwards shows
    // Unknown and the console is not current.
    QTest::newRow("availability before the console") << Steps{
        up,
        {10, Step::Live, "availability", "offline", S::Unknown, false},
        {20, Step::Retained, "camera", camera(true, 10), S::Unknown, false},
        {30, Step::Live, "alarm/0", active, S::Unknown, false},
    };
}

void TestSiteModel::unknownRules()
{
    QFETCH(Steps, steps);
    SiteModel model;
    for (int i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        apply(model, step);
        const SiteModel::Console *console = model.console(P);
        // Steps taken before the console exists, such as the first BrokerUp, have nothing to
        // check.
        if (!console)
            continue;
        const QByteArray where = "step " + QByteArray::number(i);
        QVERIFY2(console->current() == step.current, where);
        QVERIFY2(SiteModel::shownState(*console, 0) == step.area0, where);
    }
}

// A raise is reported only when it is heard live and is new: a since unlike the one on record, or
// active after normal. Retained copies, repeats and peak changes are not raises.
void TestSiteModel::raisesHeardLiveOnly()
{
    SiteModel model;
    model.brokerConnection(true, 0);
    const QByteArray active = alarm("active", RAISE, "134.2", false);
    // Kept by the broker from before: no new raise, nothing to sound for.
    QVERIFY(model.message(topic("alarm/0"), active, true, 0).raised.isEmpty());
    // The same raise told again live (a reconnect): not new either.
    QVERIFY(model.message(topic("alarm/0"), active, false, 10).raised.isEmpty());
    // A peak that climbs: the same raise.
    QVERIFY(model.message(topic("alarm/0"), alarm("active", RAISE, "140.0", false), false, 20).raised.isEmpty());
    // Another raise, live.
    const SiteModel::Changes changes = model.message(topic("alarm/0"), alarm("active", LATER, "120.5", false), false, 30);
    QCOMPARE(changes.raised.size(), 1);
    QCOMPARE(changes.raised.first(), (SiteModel::AlarmKey{P, 0}));
    // Live from normal.
    model.message(topic("alarm/1"), alarm("normal", QString(), "null", true), false, 40);
    QCOMPARE(model.message(topic("alarm/1"), alarm("active", LATER, "99", false), false, 50).raised.size(), 1);
}

void TestSiteModel::ignoredPayloads_data()
{
    QTest::addColumn<QString>("subtopic");
    QTest::addColumn<QByteArray>("payload");
    QByteArray padded = alarm("normal", QString(), "null", true);
    // The padding goes in right after the opening brace and holds kMaxPayloadBytes characters on
    // its own. The payload stays valid JSON but is just over the limit.
    padded.insert(1, "\"pad\":\"" + QByteArray(SiteTopics::kMaxPayloadBytes, 'x') + "\",");
    QTest::newRow("alarm over 1 KiB") << "alarm/0" << padded;
    QTest::newRow("alarm 1 MiB") << "alarm/0" << QByteArray(1024 * 1024, '{');
    QTest::newRow("alarm not JSON") << "alarm/0" << QByteArray("{\"state\":");
    QTest::newRow("alarm array") << "alarm/0" << QByteArray("[1,2]");
    QTest::newRow("alarm state word") << "alarm/0" << alarm("hot", RAISE, "1", false);
    QTest::newRow("alarm since not a time") << "alarm/0" << alarm("active", "yesterday", "1", false);
    QTest::newRow("alarm peak text") << "alarm/0" << alarm("active", RAISE, "\"hot\"", false);
    // A payload that lacks the acknowledged field is rejected even though it is otherwise well
    // formed.
    QTest::newRow("alarm no acknowledged") << "alarm/0" << QByteArray("{\"state\":\"normal\",\"since\":null,\"peak\":null}");
    QTest::newRow("availability word") << "availability" << QByteArray("maybe");
    QTest::newRow("state without link") << "state" << QByteArray("{\"stream\":\"Playing\"}");
    QTest::newRow("temperatures short") << "temperatures" << QByteArray("{\"temperatures\":[1,2,3]}");
    QTest::newRow("camera without name") << "camera" << QByteArray("{\"address\":\"10.0.0.5\"}");
    QTest::newRow("camera area 10") << "camera"
                                    << QByteArray("{\"name\":\"x\",\"areas\":[{\"area\":10,\"condition\":\"over\"}]}");
    QTest::newRow("camera condition word") << "camera"
                                           << QByteArray("{\"name\":\"x\",\"areas\":[{\"area\":1,\"condition\":\"hot\"}]}");
    QTest::newRow("camera frame") << "camera" << QByteArray("{\"name\":\"x\",\"frame\":[384]}");
    QTest::newRow("camera keepalive") << "camera" << QByteArray("{\"name\":\"x\",\"keepalive\":-5}");
}

void TestSiteModel::ignoredPayloads()
{
    QFETCH(QString, subtopic);
    QFETCH(QByteArray, payload);
    // Builds a console with an active alarm and a live link, then takes a snapshot of what it
    // shows. A bad payload must leave all of it untouched and yield exactly one log line naming
    // the topic.
    SiteModel model = liveConsole(true);
    model.message(topic("alarm/0"), alarm("active", RAISE, "134.2", false), false, 10);
    model.message(topic("state"), "{\"link\":\"Live\",\"stream\":\"Playing\",\"recording\":\"\"}", false, 10);
    const QString textBefore = SiteModel::areaStateText(*model.console(P), 0);
    const QString linkBefore = SiteModel::linkText(*model.console(P));
    const QString nameBefore = model.console(P)->name();
    const QVector<SiteModel::AlarmRow> rowsBefore = model.alarmRows();

    const SiteModel::Changes changes = model.message(topic(subtopic), payload, false, 20);
    QCOMPARE(changes.logLines.size(), 1);
    QVERIFY2(changes.logLines.first().startsWith(QStringLiteral("Site - ignored ") + QString::fromUtf8(topic(subtopic))),
             qPrintable(changes.logLines.first()));
    QVERIFY(changes.consoles.isEmpty());
    QVERIFY(changes.raised.isEmpty());
    const SiteModel::Console *console = model.console(P);
    QCOMPARE(SiteModel::areaStateText(*console, 0), textBefore);
    QCOMPARE(SiteModel::linkText(*console), linkBefore);
    QCOMPARE(console->name(), nameBefore);
    QCOMPARE(model.alarmRows().size(), rowsBefore.size());
    QCOMPARE(model.alarmRows().first().sinceText, rowsBefore.first().sinceText);
    // Not a sign of life either: silence still counts from the last good word.
    QVERIFY(model.tick(10 + 15001).consoles.contains(P));
    QVERIFY(!model.console(P)->current());
}

void TestSiteModel::acknowledgeRoundTrip()
{
    SiteModel model = liveConsole(true);
    model.message(topic("alarm/0"), alarm("active", RAISE, "134.2", false), false, 100);

    // The acknowledgement carries the raise's own since together with the operator name, and goes
    // to that area's ack topic.
    const QVector<SiteTopics::Message> out = model.acknowledge(P, 0, QStringLiteral("anna@desk1"), 200);
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.first().topic, topic("alarm/0/ack"));
    QCOMPARE(out.first().payload, "{\"since\":\"" + RAISE.toUtf8() + "\",\"by\":\"anna@desk1\"}");
    QVERIFY(model.console(P)->areas[0].acknowledging);
    QCOMPARE(SiteModel::areaStateText(*model.console(P), 0), QStringLiteral("Acknowledging"));
    QCOMPARE(model.alarmRows().first().acknowledging, true);
    // A second click while on its way sends nothing more.
    QVERIFY(model.acknowledge(P, 0, QStringLiteral("anna@desk1"), 250).isEmpty());

    // A peak that climbs meanwhile does not end the wait.
    model.message(topic("alarm/0"), alarm("active", RAISE, "136.0", false), false, 300);
    QVERIFY(model.console(P)->areas[0].acknowledging);

    // The console's retained state says acknowledged.
    model.message(topic("alarm/0"), alarm("active", RAISE, "136.0", true), false, 400);
    const SiteModel::Console *console = model.console(P);
    QVERIFY(!console->areas[0].acknowledging);
    QVERIFY(SiteModel::shownState(*console, 0) == S::ActiveAcknowledged);
    QCOMPARE(SiteModel::areaStateText(*console, 0), QStringLiteral("Active, acknowledged"));
    const SiteModel::AlarmRow row = model.alarmRows().first();
    QVERIFY(row.acknowledged);
    // The console's payload carries no name, so acknowledgedBy comes from the model's own record
    // of who asked.
    QCOMPARE(row.acknowledgedBy, QStringLiteral("anna@desk1"));
    QCOMPARE(row.peak, 136.0);
    QCOMPARE(row.areaName, QStringLiteral("Pit"));
    QCOMPARE(row.camera, QStringLiteral("Bunker"));
    QVERIFY(row.condition == AreaCondition::Over);
    QCOMPARE(row.threshold, 120.0);
    // Nothing is left to acknowledge.
    QVERIFY(model.acknowledge(P, -1, QStringLiteral("anna@desk1"), 500).isEmpty());
    // The alarm clears (acknowledged already): no row any more.
    model.message(topic("alarm/0"), alarm("normal", QString(), "null", true), false, 600);
    // A row lasts only while the alarm is active or still unacknowledged.
    QVERIFY(model.alarmRows().isEmpty());
}

void TestSiteModel::acknowledgeUnanswered()
{
    SiteModel model = liveConsole(true);
    model.message(topic("alarm/0"), alarm("active", RAISE, "134.2", false), false, 100);
    model.acknowledge(P, 0, QStringLiteral("anna@desk1"), 1000);
    // The temperatures at 5000 keep the console current, so the only thing that can expire here is
    // the acknowledgement wait.
    model.message(topic("temperatures"), temperatures(1, 2, 3), false, 5000);
    // At exactly 1000 + kAckWaitMs the wait still holds; one millisecond later it is given up with
    // one log line, and the text falls back to Active.
    QVERIFY(model.tick(1000 + SiteModel::kAckWaitMs).logLines.isEmpty());
    const SiteModel::Changes changes = model.tick(1000 + SiteModel::kAckWaitMs + 1);
    QVERIFY(changes.consoles.contains(P));
    QCOMPARE(changes.logLines.size(), 1);
    QVERIFY(!model.console(P)->areas[0].acknowledging);
    QCOMPARE(SiteModel::areaStateText(*model.console(P), 0), QStringLiteral("Active"));
}

void TestSiteModel::acknowledgeOvertaken()
{
    SiteModel model = liveConsole(true);
    model.message(topic("alarm/0"), alarm("active", RAISE, "134.2", false), false, 100);
    model.acknowledge(P, 0, QStringLiteral("anna@desk1"), 200);
    // The alarm cleared and came back before the console took the ack: a
    // new raise, which the console refuses to take as acknowledged.
    model.message(topic("alarm/0"), alarm("cleared", QStringLiteral("2026-12-14T14:03:00.000Z"), "134.2", false), false,
                  300);
    // A cleared state with a different since ends the wait at once.
    QVERIFY(!model.console(P)->areas[0].acknowledging);
    const SiteModel::Changes changes = model.message(topic("alarm/0"), alarm("active", LATER, "125", false), false, 400);
    QCOMPARE(changes.raised.size(), 1);
    QCOMPARE(SiteModel::areaStateText(*model.console(P), 0), QStringLiteral("Active"));
    // The new raise starts with no acknowledger, even though an acknowledgement was pending for
    // the old one.
    QVERIFY(model.alarmRows().first().acknowledgedBy.isEmpty());
}

void TestSiteModel::acknowledgeBlocked_data()
{
    QTest::addColumn<QByteArray>("cameraPayload");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("commands on") << camera(true) << false << false;
    QTest::newRow("commands off") << camera(false) << false << true;
    // Commands left unsaid count as off.
    QTest::newRow("commands not said") << QByteArray("{\"name\":\"Bunker\"}") << false << true;
    QTest::newRow("commands on, offline") << camera(true) << true << true;
}

void TestSiteModel::acknowledgeBlocked()
{
    QFETCH(QByteArray, cameraPayload);
    QFETCH(bool, offline);
    QFETCH(bool, blocked);
    SiteModel model = liveConsole(true);
    // This description, sent as retained, replaces the one liveConsole gave.
    model.message(topic("camera"), cameraPayload, true, 10);
    model.message(topic("alarm/0"), alarm("active", RAISE, "134.2", false), false, 20);
    if (offline)
        model.message(topic("availability"), "offline", false, 30);
    // acknowledgeBlocked returns a reason text, which is non-empty exactly when blocked.
    QCOMPARE(!model.acknowledgeBlocked(P).isEmpty(), blocked);
    QCOMPARE(model.acknowledge(P, 0, QStringLiteral("anna@desk1"), 40).isEmpty(), blocked);
    // Acknowledging all consoles then sends nothing either way: when blocked nothing can go, and
    // otherwise area 0 is already waiting.
    QCOMPARE(model.acknowledge(QString(), -1, QStringLiteral("anna@desk1"), 40).isEmpty(), true);   // sent already or blocked
    QCOMPARE(model.console(P)->areas[0].acknowledging, !blocked);
}

void TestSiteModel::acknowledgePayloads()
{
    const SiteTopics::Message one = SiteTopics::ackMessage(QStringLiteral("plant/cam \"1\""), 7, RAISE,
                                                           QStringLiteral("anna@desk1"));
    // The prefix goes into the topic verbatim, spaces and quotes included.
    QCOMPARE(one.topic, QByteArray("plant/cam \"1\"/alarm/7/ack"));
    QCOMPARE(one.payload, QByteArray("{\"since\":\"2026-12-14T14:02:11.123Z\",\"by\":\"anna@desk1\"}"));
    const SiteTopics::Message quoted = SiteTopics::ackMessage(P, 0, RAISE, QStringLiteral("o\"brien@x"));
    // The name is escaped as a JSON string, so its quote becomes a backslash followed by a quote.
    QCOMPARE(quoted.payload, QByteArray("{\"since\":\"2026-12-14T14:02:11.123Z\",\"by\":\"o\\\"brien@x\"}"));
    const SiteTopics::Message all = SiteTopics::ackAllMessage(P, QStringLiteral("anna@desk1"));
    QCOMPARE(all.topic, topic("alarm/ack_all"));
    // The acknowledge-all payload carries only the name, with no since.
    QCOMPARE(all.payload, QByteArray("{\"by\":\"anna@desk1\"}"));
}

void TestSiteModel::willKeepsTheAlarmOnRecord()
{
    SiteModel model = liveConsole(true);
    model.message(topic("alarm/0"), alarm("active", RAISE, "134.2", false), false, 100);
    // The console is killed: the broker publishes its wills.
    model.message(topic("availability"), "offline", false, 200);
    model.message(topic("alarm/0"), alarm("unknown", QString(), "null", false), false, 200);
    const QVector<SiteModel::AlarmRow> rows = model.alarmRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().state == S::Unknown);
    QCOMPARE(rows.first().stateText, QStringLiteral("Unknown, unacknowledged"));
    // The row keeps the raise's since and peak from before the will, rather than anything from the
    // will itself.
    QCOMPARE(rows.first().sinceText, RAISE);   // the raise's own time, not now
    QCOMPARE(rows.first().peak, 134.2);
    QVERIFY(SiteModel::inAlarm(*model.console(P)));
    QVERIFY(SiteModel::linkText(*model.console(P)).contains(QStringLiteral("offline")));
    // A will for an area with nothing on record makes no row.
    model.message(topic("alarm/1"), alarm("unknown", QString(), "null", false), false, 200);
    QCOMPARE(model.alarmRows().size(), 1);
}

void TestSiteModel::hottestMaximum_data()
{
    QTest::addColumn<QByteArray>("cameraPayload");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<double>("expected");   // NaN: not shown
    // The hottest reading is taken over the enabled areas' maxima, 61 and 88.5, so the frame's 95
    // is ignored.
    QTest::newRow("enabled areas") << camera(true) << false << 88.5;
    // With no areas described, the frame maximum of 95 is used instead.
    QTest::newRow("no areas described") << QByteArray("{\"name\":\"Bunker\"}") << false << 95.0;
    // A console that has gone silent shows no value at all.
    QTest::newRow("silent console") << camera(true) << true << qQNaN();
}

void TestSiteModel::hottestMaximum()
{
    QFETCH(QByteArray, cameraPayload);
    QFETCH(bool, silent);
    QFETCH(double, expected);
    SiteModel model = liveConsole(true);
    // Replaces liveConsole's description, so each row controls which areas exist.
    model.message(topic("camera"), cameraPayload, true, 0);
    model.message(topic("temperatures"), temperatures(61.0, 88.5, 95.0), false, 100);
    if (silent)
        model.tick(100 + 45001);
    const double hottest = SiteModel::hottestMaximum(*model.console(P));
    if (std::isnan(expected))
        QVERIFY(std::isnan(hottest));
    else
        QCOMPARE(hottest, expected);
}

QTEST_GUILESS_MAIN(TestSiteModel)
#include "tst_sitemodel.moc"
