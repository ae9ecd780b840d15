#pragma once

#include <QString>
#include <QStringList>

class QCommandLineOption;
class QSettings;

// Where and how the console publishes to an MQTT broker. Publishing is off
// unless a host is given, by "--mqtt host[:port]" or by the setting MqttHost.
//
// Keys in "Sorvik.ini": MqttHost ("host" or "host:port"), MqttTopic (topic
// prefix, default "sorvik/<camera address>"), MqttUser, MqttPassword (kept
// ciphered like the stream login; a password typed into the file in clear is
// ciphered in place on the next start), MqttTemperatureMs (least time between
// two temperature messages, default 1000).
struct MqttSettings
{
    static constexpr int DEFAULT_PORT = 1883;
    static constexpr int DEFAULT_TEMPERATURE_MS = 1000;
    static constexpr const char *HOST_KEY = "MqttHost";
    static constexpr const char *TOPIC_KEY = "MqttTopic";
    static constexpr const char *USER_KEY = "MqttUser";
    static constexpr const char *PASSWORD_KEY = "MqttPassword";
    static constexpr const char *TEMPERATURE_MS_KEY = "MqttTemperatureMs";

    QString host;
    int port = DEFAULT_PORT;
    QString topic;       // prefix; empty: "sorvik/<camera address>"
    QString user;
    QString password;    // in clear, in memory only
    int temperatureMs = DEFAULT_TEMPERATURE_MS;

    bool enabled() const { return !host.isEmpty(); }

    // "host", "host:port", "[v6::addr]:port"; false (and error set) for an
    // empty host or a port outside 1 ... 65535.
    static bool parseBroker(const QString &text, QString *host, int *port, QString *error);

    // The settings file's keys, overridden by the command line's broker when
    // one was given (commandLineBroker non-empty). A clear-text password in
    // the file is rewritten ciphered. error: why the broker text is unusable.
    static MqttSettings load(QSettings &settings, const QString &commandLineBroker, QString *error);

    // The topic prefix for a camera address: the setting, or
    // "sorvik/<address>" (leading zeros of the dotted address dropped).
    QString topicPrefix(const QString &cameraAddress) const;
};

// The command line's "--mqtt host[:port]"; QCommandLineParser can take it
// as is, and mqttOptionFromArguments reads it without a parser.
QCommandLineOption mqttCommandLineOption();
// The value of "--mqtt host[:port]" or "--mqtt=host[:port]"; empty when absent.
QString mqttOptionFromArguments(const QStringList &arguments);
