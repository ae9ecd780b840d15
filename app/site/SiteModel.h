#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <cstdint>

#include "AlarmTracker.h"
#include "SiteTopics.h"

// What the site view knows about every console on the broker, fed with the
// messages as they arrive (topic, payload, the delivery's retain flag, the
// time) and the time alone (tick). It owns no timer, no clock and no socket:
// the window hands it both, and the same series gives the same answers in a
// test.
//
// Unknown is not normal. A console is current only while
//   - the site view is connected to the broker,
//   - its availability is not "offline" (its goodbye or the broker's will),
//   - and something of it arrived live (not as a retained copy) within 1.5
//     times its keep-alive ("keepalive" of its camera topic, else
//     kDefaultKeepAliveMs).
// Otherwise every one of its areas reads Unknown at once, and its numbers
// are not shown. A retained message is delivered with the retain flag when
// the broker kept it from earlier (on subscribing, after a broker restart);
// it tells what the console last said, "since" its own time, but never that
// the console is there now. A live delivery (retain flag clear) does. When
// the site view's own connection comes back, every console must prove
// itself live again.
//
// Acknowledging: acknowledge() returns the messages to publish and the area
// reads "acknowledging" until the console's retained state says the raise
// is acknowledged (or has moved on), or kAckWaitMs passed without an answer.
class SiteModel
{
    Q_DECLARE_TR_FUNCTIONS(SiteModel)

public:
    // The console's MQTT keep-alive (MqttNetwork::KEEPALIVE_S) when its
    // camera topic does not say.
    static constexpr int64_t kDefaultKeepAliveMs = 30000;
    static constexpr int64_t kAckWaitMs = 10000;

    struct AlarmKey
    {
        QString prefix;
        int area = 0;
        bool operator==(const AlarmKey &o) const { return area == o.area && prefix == o.prefix; }
        bool operator!=(const AlarmKey &o) const { return !(*this == o); }
    };

    struct Area
    {
        bool described = false;              // the camera topic names it
        SiteTopics::AreaDescription description;
        bool heard = false;                  // an alarm topic came for it
        SiteTopics::AlarmState alarm;        // what the console said last
        bool acknowledging = false;          // our acknowledgement is on its way
        QString ackSinceText;
        QString ackBy;
        int64_t ackSentMs = -1;
        QString acknowledgedBy;              // who, where known
    };

    enum class Availability { NotSaid, Online, Offline };
    // Why a console is not current.
    enum class Doubt { None, NoBroker, Offline, NotHeard, Silent };

    struct Console
    {
        QString prefix;
        bool described = false;
        SiteTopics::CameraDescription camera;
        bool stateKnown = false;
        SiteTopics::LinkState state;
        Availability availability = Availability::NotSaid;
        bool temperaturesKnown = false;
        SiteTopics::Temperatures temperatures;
        std::array<Area, kAreaCount> areas{};
        int64_t lastLiveMs = -1;   // the latest live delivery, -1 none since the broker connection
        Doubt doubt = Doubt::NotHeard;

        bool current() const { return doubt == Doubt::None; }
        // The camera's name, else its address, else the prefix.
        QString name() const;
        int64_t keepAliveMs() const;
    };

    struct Changes
    {
        QStringList consoles;        // prefixes whose tile or alarm rows changed
        QVector<AlarmKey> raised;    // new raises heard live
        QStringList logLines;        // plain English, one per message ignored or answer missed
        bool any() const { return !consoles.isEmpty() || !logLines.isEmpty(); }
    };

    Changes message(const QByteArray &topic, const QByteArray &payload, bool retained, int64_t nowMs);
    Changes tick(int64_t nowMs);
    Changes brokerConnection(bool up, int64_t nowMs);

    // Known consoles, by name.
    QStringList prefixes() const;
    const Console *console(const QString &prefix) const;

    // An area as it reads now: Unknown while its console is not current.
    static AlarmTracker::State shownState(const Console &console, int area);
    // In words: "Active", "Active, acknowledged", "Cleared, unacknowledged",
    // "Unknown", "Acknowledging", ...
    static QString areaStateText(const Console &console, int area);
    // Any area active, or any raise not acknowledged (as last said).
    static bool inAlarm(const Console &console);
    // The hottest enabled area's maximum (the frame's without described
    // areas); NaN when not known now.
    static double hottestMaximum(const Console &console);
    // "Link Live, stream Playing", or why nothing is known now.
    static QString linkText(const Console &console);
    // The areas a tile shows: the enabled ones, else every one heard.
    static QVector<int> shownAreas(const Console &console);

    struct AlarmRow
    {
        AlarmKey key;
        QString camera;
        QString areaName;
        AreaCondition condition = AreaCondition::None;
        double threshold = 0.0;
        AlarmTracker::State state = AlarmTracker::State::Unknown;
        QString stateText;
        bool acknowledged = false;
        bool acknowledging = false;
        QString acknowledgedBy;
        QString sinceText;
        int64_t sinceUtcMs = -1;
        double peak = 0.0;           // NaN: none
    };
    // Every area with an alarm on record (active, cleared and not yet
    // acknowledged, or unknown with a raise behind it), in no order.
    QVector<AlarmRow> alarmRows() const;

    // Empty when Acknowledge may be offered for this console, else why not.
    QString acknowledgeBlocked(const QString &prefix) const;
    // The acknowledgement of one area's raise (area >= 0), or of every
    // unacknowledged raise of the console (area -1), or of every console
    // (empty prefix); nothing for a console that is blocked.
    QVector<SiteTopics::Message> acknowledge(const QString &prefix, int area, const QString &by, int64_t nowMs);

private:
    Console &consoleFor(const QString &prefix);
    void updateDoubt(Console &console, int64_t nowMs, Changes *changes);
    void onAlarm(Console &console, int area, const SiteTopics::AlarmState &alarm, bool live, Changes *changes);
    bool ackArea(Console &console, int area, const QString &by, int64_t nowMs, QVector<SiteTopics::Message> *out);

    QMap<QString, Console> m_consoles;
    // Availability said by a prefix that has given nothing else yet (other
    // devices on the broker use the same topic name).
    struct PendingAvailability
    {
        bool online = false;
        int64_t liveMs = -1;
    };
    QMap<QString, PendingAvailability> m_pendingAvailability;
    bool m_brokerUp = false;
};
