/*
 * Turns console MQTT topics and payloads into plain values and builds the acknowledgement messages
 * sent back. parseTopic classifies a topic by its last level, or by an "alarm/<n>" tail, and takes
 * everything before that as the prefix. The payload parsers share jsonObject for the size cap and
 * object check, and wrongType for field types. Each parser returns an empty optional and writes a
 * reason to *error on its first failure.
 */
#include "SiteTopics.h"

#include "AlarmWords.h"

#include <QByteArrayList>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace SiteTopics {

namespace {

// Level names matched against a topic's last level; "alarm" is matched against the second-to-last.
const char *const CAMERA = "camera";
const char *const STATE = "state";
const char *const AVAILABILITY = "availability";
const char *const TEMPERATURES = "temperatures";
const char *const ALARM = "alarm";

// The limit is inclusive: a payload of exactly limit bytes passes.
bool tooLong(const QByteArray &payload, int limit, QString *error)
{
    if (payload.size() <= limit)
        return false;
    *error = QStringLiteral("payload of %1 bytes, over %2").arg(payload.size()).arg(limit);
    return true;
}

// Valid JSON that is an array or a bare value is still refused, as only objects are read.
std::optional<QJsonObject> jsonObject(const QByteArray &payload, int limit, QString *error)
{
    if (tooLong(payload, limit, error))
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON (%1)").arg(parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

// Returns true on failure, so checks chain with ||. A missing key reads as Undefined, which fails
// a required field but passes an optional one, as does null. The message is the same for missing
// and wrong type.
bool wrongType(const QJsonObject &object, const char *key, QJsonValue::Type type, bool optional, QString *error)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.type() == type || (optional && (value.isUndefined() || value.isNull())))
        return false;
    *error = QStringLiteral("\"%1\" missing or of the wrong type").arg(QLatin1String(key));
    return true;
}

// A number that stands for a whole count (JSON has no integers).
bool wholeNumber(const QJsonValue &value, int low, int high, int *out)
{
    // JSON numbers arrive as doubles: 3.0 gives 3, while 3.5 or anything outside low ... high is
    // refused.
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (d != std::floor(d) || d < low || d > high)
        return false;
    *out = int(d);
    return true;
}

// Accepts a code 0 ... 2, a word matching the Over or Under condition word in any case, or "none"
// or an empty string.
std::optional<AreaCondition> condition(const QJsonValue &value)
{
    int code = 0;
    if (wholeNumber(value, 0, 2, &code))
        return areaCondition(code);
    const QString word = value.toString().toLower();
    for (AreaCondition c : {AreaCondition::Over, AreaCondition::Under}) {
        if (word == AlarmWords::conditionWord(c))
            return c;
    }
    // The isString test makes an absent condition fail, since an undefined value's toString is
    // also empty.
    if (word == QLatin1String("none") || (value.isString() && word.isEmpty()))
        return AreaCondition::None;
    return std::nullopt;
}

} // namespace

Topic parseTopic(const QByteArray &topic)
{
    // For example, "site/a/alarm/3" splits into four levels.
    const QList<QByteArray> levels = topic.split('/');
    Topic t;
    const int n = levels.size();
    // A single level has no room for a prefix.
    if (n < 2)
        return t;
    // Joins the first count levels back together, so a prefix may span several levels.
    const auto prefixOf = [&](int count) {
        QList<QByteArray> head = levels.mid(0, count);
        return QString::fromUtf8(head.join('/'));
    };
    const QByteArray &last = levels.at(n - 1);
    // Once the second-to-last level is "alarm", this branch always returns, so "p/alarm/state" is
    // never read as a state topic.
    if (n >= 3 && levels.at(n - 2) == ALARM) {
        int area = -1;
        bool ok = false;
        area = last.toInt(&ok);
        // Digits only: "alarm/ack_all" and "alarm/+3" are no alarm topic.
        const bool digits = !last.isEmpty()
                            && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
        // The length bound refuses "003" even though it parses as 3, while "03" passes as area 3.
        if (ok && digits && area >= 0 && area < kAreaCount && last.size() <= 2) {
            t.kind = Kind::Alarm;
            t.area = area;
            // The prefix is everything before "alarm": "a/b/alarm/3" gives "a/b".
            t.prefix = prefixOf(n - 2);
        }
        return t;
    }
    if (last == CAMERA)
        t.kind = Kind::Camera;
    else if (last == STATE)
        t.kind = Kind::State;
    else if (last == AVAILABILITY)
        t.kind = Kind::Availability;
    else if (last == TEMPERATURES)
        t.kind = Kind::Temperatures;
    else
        return t;
    // "/camera" splits into "" and "camera", giving an empty prefix, which is refused below.
    t.prefix = prefixOf(n - 1);
    if (t.prefix.isEmpty())
        t.kind = Kind::None;
    return t;
}

std::optional<CameraDescription> parseCamera(const QByteArray &payload, QString *error)
{
    // The camera description gets the larger cap because it carries the area list.
    const auto object = jsonObject(payload, kMaxCameraPayloadBytes, error);
    if (!object)
        return std::nullopt;
    // Only "name" is required. The first failing check's reason is the one left in *error.
    if (wrongType(*object, "name", QJsonValue::String, false, error)
        || wrongType(*object, "address", QJsonValue::String, true, error)
        || wrongType(*object, "rtsp", QJsonValue::String, true, error)
        || wrongType(*object, "frame", QJsonValue::Array, true, error)
        || wrongType(*object, "areas", QJsonValue::Array, true, error)
        || wrongType(*object, "version", QJsonValue::String, true, error)
        || wrongType(*object, "commands", QJsonValue::Bool, true, error)
        || wrongType(*object, "keepalive", QJsonValue::Double, true, error))
        return std::nullopt;
    CameraDescription camera;
    camera.name = object->value(QLatin1String("name")).toString();
    camera.address = object->value(QLatin1String("address")).toString();
    camera.rtsp = object->value(QLatin1String("rtsp")).toString();
    camera.version = object->value(QLatin1String("version")).toString();
    camera.commands = object->value(QLatin1String("commands")).toBool(false);
    const QJsonValue keepAlive = object->value(QLatin1String("keepalive"));
    // Seconds must be above zero and at most one day; for example, 1.5 s becomes 1500 ms. An
    // absent keepalive leaves 0.
    if (keepAlive.isDouble()) {
        const double seconds = keepAlive.toDouble();
        if (!(seconds > 0 && seconds <= 24 * 3600)) {
            *error = QStringLiteral("\"keepalive\" of %1 s").arg(seconds);
            return std::nullopt;
        }
        camera.keepAliveMs = int64_t(std::llround(seconds * 1000));
    }
    // An absent or empty frame leaves the size invalid. Otherwise it must be exactly two whole
    // numbers from 1 to 65535.
    const QJsonArray frame = object->value(QLatin1String("frame")).toArray();
    if (!frame.isEmpty()) {
        int w = 0, h = 0;
        if (frame.size() != 2 || !wholeNumber(frame.at(0), 1, 65535, &w) || !wholeNumber(frame.at(1), 1, 65535, &h)) {
            *error = QStringLiteral("\"frame\" is not [width, height]");
            return std::nullopt;
        }
        camera.frame = QSize(w, h);
    }
    // One bad entry rejects the whole description, and the generic area message replaces whatever
    // wrongType wrote. Duplicate area indices are all appended.
    for (const QJsonValue &value : object->value(QLatin1String("areas")).toArray()) {
        const QJsonObject entry = value.toObject();
        AreaDescription area;
        // For a non-object entry, toObject is empty, so the condition is absent and fails as well.
        const auto c = condition(entry.value(QLatin1String("condition")));
        if (!value.isObject() || !wholeNumber(entry.value(QLatin1String("area")), 0, kAreaCount - 1, &area.area) || !c
            || wrongType(entry, "name", QJsonValue::String, true, error)
            || wrongType(entry, "threshold", QJsonValue::Double, true, error)
            || wrongType(entry, "enabled", QJsonValue::Bool, true, error)) {
            *error = QStringLiteral("an area that is not {\"area\": 0 ... 9, \"name\", \"condition\", \"threshold\", \"enabled\"}");
            return std::nullopt;
        }
        area.condition = *c;
        area.name = entry.value(QLatin1String("name")).toString();
        // An absent threshold reads 0, and an absent enabled reads false.
        area.threshold = entry.value(QLatin1String("threshold")).toDouble();
        area.enabled = entry.value(QLatin1String("enabled")).toBool(false);
        camera.areas.append(area);
    }
    return camera;
}

std::optional<LinkState> parseState(const QByteArray &payload, QString *error)
{
    const auto object = jsonObject(payload, kMaxPayloadBytes, error);
    if (!object)
        return std::nullopt;
    // Link and stream are required; recording is optional and reads empty when absent.
    if (wrongType(*object, "link", QJsonValue::String, false, error)
        || wrongType(*object, "stream", QJsonValue::String, false, error)
        || wrongType(*object, "recording", QJsonValue::String, true, error))
        return std::nullopt;
    return LinkState{object->value(QLatin1String("link")).toString(), object->value(QLatin1String("stream")).toString(),
                     object->value(QLatin1String("recording")).toString()};
}

std::optional<bool> parseAvailability(const QByteArray &payload, QString *error)
{
    if (tooLong(payload, kMaxPayloadBytes, error))
        return std::nullopt;
    // Surrounding whitespace such as a trailing newline is dropped; the word must otherwise match
    // exactly, in case too.
    const QByteArray word = payload.trimmed();
    if (word == kAvailabilityOnline)
        return true;
    if (word == kAvailabilityOffline)
        return false;
    *error = QStringLiteral("neither \"%1\" nor \"%2\"").arg(QLatin1String(kAvailabilityOnline), QLatin1String(kAvailabilityOffline));
    return std::nullopt;
}

std::optional<Temperatures> parseTemperatures(const QByteArray &payload, QString *error)
{
    const auto object = jsonObject(payload, kMaxPayloadBytes, error);
    if (!object)
        return std::nullopt;
    // A missing key gives an empty array, which fails the count check. Other keys such as "time"
    // are not read.
    const QJsonArray list = object->value(QLatin1String("temperatures")).toArray();
    if (list.size() != kGraphValueCount) {
        *error = QStringLiteral("\"temperatures\" is not a list of %1 numbers").arg(kGraphValueCount);
        return std::nullopt;
    }
    Temperatures t;
    for (int i = 0; i < kGraphValueCount; ++i) {
        if (!list.at(i).isDouble()) {
            *error = QStringLiteral("\"temperatures\" is not a list of %1 numbers").arg(kGraphValueCount);
            return std::nullopt;
        }
        t.values[size_t(i)] = list.at(i).toDouble();
    }
    return t;
}

std::optional<AlarmState> parseAlarm(const QByteArray &payload, QString *error)
{
    const auto object = jsonObject(payload, kMaxPayloadBytes, error);
    if (!object)
        return std::nullopt;
    // "state" and "acknowledged" are required; "since", "peak" and "by" may be absent or null.
    if (wrongType(*object, "state", QJsonValue::String, false, error)
        || wrongType(*object, "since", QJsonValue::String, true, error)
        || wrongType(*object, "peak", QJsonValue::Double, true, error)
        || wrongType(*object, "acknowledged", QJsonValue::Bool, false, error)
        || wrongType(*object, "by", QJsonValue::String, true, error))
        return std::nullopt;
    AlarmState alarm;
    const QString word = object->value(QLatin1String("state")).toString();
    // The word must equal one of the four names alarmStateName gives; anything else is refused
    // below.
    bool known = false;
    for (AlarmTopicState::State s : {AlarmTopicState::Normal, AlarmTopicState::Active, AlarmTopicState::Cleared,
                                     AlarmTopicState::Unknown}) {
        if (word == alarmStateName(s)) {
            alarm.state = s;
            known = true;
        }
    }
    if (!known) {
        *error = QStringLiteral("state \"%1\" is not normal, active, cleared or unknown").arg(word);
        return std::nullopt;
    }
    alarm.sinceText = object->value(QLatin1String("since")).toString();
    // An empty or null since leaves sinceUtcMs at -1. A non-empty one must convert to a
    // non-negative time.
    if (!alarm.sinceText.isEmpty()) {
        alarm.sinceUtcMs = AlarmWords::fromIsoUtc(alarm.sinceText);
        if (alarm.sinceUtcMs < 0) {
            *error = QStringLiteral("\"since\" is not a UTC time with milliseconds");
            return std::nullopt;
        }
    }
    // An absent or null peak leaves the optional empty.
    if (object->value(QLatin1String("peak")).isDouble())
        alarm.peak = object->value(QLatin1String("peak")).toDouble();
    alarm.acknowledged = object->value(QLatin1String("acknowledged")).toBool();
    alarm.by = object->value(QLatin1String("by")).toString();
    return alarm;
}

Message ackMessage(const QString &prefix, int area, const QString &sinceText, const QString &by)
{
    // Written by hand to keep the documented key order.
    const auto string = [](const QString &text) {
        // Serialises a one-element array and strips the brackets, giving a JSON-escaped quoted
        // string: a"b becomes ["a\"b"] and then "a\"b".
        const QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return quoted.mid(1, quoted.size() - 2);
    };
    // The topic is <prefix>/alarm/<area>/ack, with the area not range-checked here. The since text
    // goes out exactly as given.
    return {(prefix + QStringLiteral("/alarm/%1/ack").arg(area)).toUtf8(),
            "{\"since\":" + string(sinceText) + ",\"by\":" + string(by) + "}"};
}

Message ackAllMessage(const QString &prefix, const QString &by)
{
    // With a single key, the library's serialisation leaves no key order to keep.
    return {(prefix + QStringLiteral("/alarm/ack_all")).toUtf8(),
            QJsonDocument(QJsonObject{{QStringLiteral("by"), by}}).toJson(QJsonDocument::Compact)};
}

} // namespace SiteTopics
