/*
 * Builds the plain values and JSON texts the automation interfaces send, with no transport
 * involved. It covers enumerator names read through Qt's meta-object system, the status table as a
 * typed map, and the session state, temperature, alarm and camera messages. Temperatures are
 * rounded to hundredths. The alarm text is assembled by hand so its keys keep a fixed order; the
 * other objects go through QJsonObject.
 */
#include "AutomationPayloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>

#include <cmath>

QString linkStateName(CameraSession::LinkState state)
{
    // The enum must be registered with Q_ENUM; a value with no key gives a null string.
    return QString::fromLatin1(QMetaEnum::fromType<CameraSession::LinkState>().valueToKey(int(state)));
}

QString streamStateName(CameraSession::StreamState state)
{
    return QString::fromLatin1(QMetaEnum::fromType<CameraSession::StreamState>().valueToKey(int(state)));
}

QVariantMap statusValues(const sDataRx &data)
{
    const QStringList labels = statusRowLabels();
    const QStringList texts = statusRowTexts(data);
    QVariantMap values;
    // Labels and texts are paired by index, stopping at the shorter list.
    for (int row = 0; row < labels.size() && row < texts.size(); ++row) {
        const QString &text = texts.at(row);
        // A null text marks a row the table never fills, so its key is left out; an empty but
        // non-null text is kept as text.
        if (text.isNull())
            continue;
        bool isInt = false;
        // Integers are tried first: "42" stays an integer, "42.5" becomes a double and "n/a" stays
        // text.
        const qlonglong asInt = text.toLongLong(&isInt);
        if (isInt) {
            values.insert(labels.at(row), asInt);
            continue;
        }
        bool isDouble = false;
        const double asDouble = text.toDouble(&isDouble);
        values.insert(labels.at(row), isDouble ? QVariant(asDouble) : QVariant(text));
    }
    return values;
}

QByteArray stateJson(CameraSession::LinkState link, CameraSession::StreamState stream, const QString &recording)
{
    const QJsonObject state{{QStringLiteral("link"), linkStateName(link)},
                            {QStringLiteral("stream"), streamStateName(stream)},
                            {QStringLiteral("recording"), recording}};
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

QByteArray temperaturesJson(const std::array<double, kGraphValueCount> &values, const QDateTime &time)
{
    QJsonArray list;
    for (double v : values)
        list.append(std::round(v * 100.0) / 100.0);   // no float noise past the hundredths
    // The time is converted to UTC before formatting, so a local time gets the Z form with
    // milliseconds.
    const QJsonObject message{{QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs)},
                              {QStringLiteral("temperatures"), list}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QString alarmStateName(AlarmTopicState::State state)
{
    switch (state) {
    case AlarmTopicState::Normal:
        return QStringLiteral("normal");
    case AlarmTopicState::Active:
        return QStringLiteral("active");
    case AlarmTopicState::Cleared:
        return QStringLiteral("cleared");
    case AlarmTopicState::Unknown:
        // Unknown falls through to the return below, which also covers any value outside the enum.
        break;
    }
    return QStringLiteral("unknown");
}

QByteArray alarmJson(const AlarmTopicState &alarm)
{
    // Written by hand: QJsonObject would sort the keys, and the order is the
    // one documented for subscribers reading the text.
    const auto string = [](const QString &text) {
        // Serialising a one-element array such as ["a\"b"] and stripping the brackets yields the
        // JSON-escaped, quoted string.
        const QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return quoted.mid(1, quoted.size() - 2);
    };
    QByteArray peak = "null";
    // NaN and infinities have no JSON number, so they are written as null like a missing peak.
    if (alarm.peak && std::isfinite(*alarm.peak)) {
        const QByteArray number
            = QJsonDocument(QJsonArray{std::round(*alarm.peak * 100.0) / 100.0}).toJson(QJsonDocument::Compact);
        peak = number.mid(1, number.size() - 2);
    }
    const QByteArray since = alarm.since.isValid() ? string(alarm.since.toUTC().toString(Qt::ISODateWithMs))
                                                   : QByteArray("null");
    return "{\"state\":" + string(alarmStateName(alarm.state)) + ",\"since\":" + since + ",\"peak\":" + peak
           + ",\"acknowledged\":" + (alarm.acknowledged ? "true" : "false") + "}";
}

QByteArray cameraJson(const CameraTopic &camera)
{
    QJsonArray areas;
    for (int area = 0; area < camera.areas.size(); ++area) {
        const RoiRow &row = camera.areas.at(area);
        // Condition code 1 is over, 2 is under, and any other value is none.
        const QString condition = row.condition == 1   ? QStringLiteral("over")
                                  : row.condition == 2 ? QStringLiteral("under")
                                                       : QStringLiteral("none");
        areas.append(QJsonObject{{QStringLiteral("area"), area},
                                 {QStringLiteral("name"), QStringLiteral("Area %1").arg(area)},
                                 {QStringLiteral("condition"), condition},
                                 {QStringLiteral("threshold"), std::round(row.temperature * 100.0) / 100.0},
                                 {QStringLiteral("enabled"), row.enabled}});
    }
    // QJsonObject writes its keys sorted, so this text does not follow the key order of the
    // header's example.
    QJsonObject object{{QStringLiteral("name"), camera.name},
                             {QStringLiteral("address"), camera.address},
                             {QStringLiteral("rtsp"), camera.rtsp},
                             {QStringLiteral("frame"), QJsonArray{camera.width, camera.height}},
                             {QStringLiteral("areas"), areas},
                             {QStringLiteral("version"), camera.version},
                             {QStringLiteral("commands"), camera.commands}};
    // keepalive is left out when it is zero or negative.
    if (camera.keepAliveS > 0)
        object.insert(QStringLiteral("keepalive"), camera.keepAliveS);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
