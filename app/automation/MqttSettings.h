#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QCommandLineOption;
class QSettings;

// Where and how the console publishes to an MQTT broker. Publishing is off
// unless a broker is given, by "--mqtt [mqtts://]host[:port]" or by the
// setting MqttHost.
//
// Keys in "Sorvik.ini":
//   MqttHost             "host", "host:port", "mqtts://host[:port]", "mqtt://host[:port]"
//   MqttTls              true: TLS even without the mqtts:// scheme (default false)
//                        A written mqtt:// beside any TLS key (MqttTls, the
//                        three files, MqttTlsInsecure) is a conflict, logged:
//                        TLS wins.
//   MqttCaFile           the broker's CA (PEM); default: the system's CA store
//   MqttCertFile, MqttKeyFile  a client certificate and its key (PEM, no pass phrase)
//   MqttTlsInsecure      true: the broker's certificate is not verified (logged)
//   MqttTopic            topic prefix, default "sorvik/<camera address>"
//   MqttUser, MqttPassword  the login; the password lives in the desktop keyring
//                        where there is one (see CredentialStore), else ciphered
//                        like the stream login; typed in clear it is moved away
//   MqttTemperatureMs    least time between two temperature messages (default 1000)
//   MqttDiscovery        true: Home Assistant discovery configs (default false)
//   MqttDiscoveryPrefix  their topic prefix (default "homeassistant")
//   MqttCommands         true: acknowledges are taken from <prefix>/alarm/<n>/ack
//                        and <prefix>/alarm/ack_all (default false)
//   CameraName           the camera's name on <prefix>/camera and in Home
//                        Assistant (default: the camera's address)
//
// The yes-or-no keys (MqttTls, MqttTlsInsecure, MqttDiscovery, MqttCommands) take true,
// false (any letter case), 1 or 0; absent or empty is false. Anything else
// ("no", "off", "yes") is logged and taken as false: a word the console would
// have to guess at must never turn verification off.
struct MqttSettings
{
    static constexpr int DEFAULT_PORT = 1883;
    static constexpr int DEFAULT_TLS_PORT = 8883;
    static constexpr int DEFAULT_TEMPERATURE_MS = 1000;
    static constexpr const char *HOST_KEY = "MqttHost";
    static constexpr const char *TLS_KEY = "MqttTls";
    static constexpr const char *CA_FILE_KEY = "MqttCaFile";
    static constexpr const char *CERT_FILE_KEY = "MqttCertFile";
    static constexpr const char *KEY_FILE_KEY = "MqttKeyFile";
    static constexpr const char *TLS_INSECURE_KEY = "MqttTlsInsecure";
    static constexpr const char *TOPIC_KEY = "MqttTopic";
    static constexpr const char *USER_KEY = "MqttUser";
    static constexpr const char *PASSWORD_KEY = "MqttPassword";
    static constexpr const char *TEMPERATURE_MS_KEY = "MqttTemperatureMs";
    static constexpr const char *DISCOVERY_KEY = "MqttDiscovery";
    static constexpr const char *DISCOVERY_PREFIX_KEY = "MqttDiscoveryPrefix";
    static constexpr const char *DEFAULT_DISCOVERY_PREFIX = "homeassistant";
    static constexpr const char *COMMANDS_KEY = "MqttCommands";
    static constexpr const char *CAMERA_NAME_KEY = "CameraName";

    QString host;
    int port = DEFAULT_PORT;
    bool tls = false;
    QString caFile;      // empty: the system's CA store
    QString certFile;
    QString keyFile;
    bool tlsInsecure = false;
    QString topic;       // prefix; empty: "sorvik/<camera address>"
    QString user;
    QString password;    // in clear, in memory only
    int temperatureMs = DEFAULT_TEMPERATURE_MS;
    bool discovery = false;
    QString discoveryPrefix = QString::fromLatin1(DEFAULT_DISCOVERY_PREFIX);
    bool commands = false;
    QString cameraName;  // empty: the camera's address

    bool enabled() const { return !host.isEmpty(); }
    // "host:port" ("[v6]:port"), as the log names the broker.
    QString brokerText() const;
    // The keyring entry of the broker password: "mqtt/<user>@<host:port>".
    QString keyringKey() const;
    // Where the same user's password at the same host may have been kept
    // before the scheme or the port changed (mqtts:// moves the default
    // port): its keys at each scheme's default port, not keyringKey().
    QStringList formerKeyringKeys() const;

    // The broker as written on the command line or in MqttHost.
    struct Broker
    {
        enum Scheme { SCHEME_NONE, SCHEME_PLAIN, SCHEME_TLS };
        QString host;
        int port = 0;   // 0: not given (the scheme's default applies)
        Scheme scheme = SCHEME_NONE;
    };
    // "[mqtt://|mqtts://]host[:port]", "[v6::addr]:port"; false (and error
    // set) for an empty host, another scheme or a port outside 1 ... 65535.
    static bool parseBroker(const QString &text, Broker *broker, QString *error);

    // The settings file's keys, overridden by the command line's broker when
    // one was given (commandLineBroker non-empty). The password is not read
    // here (see CredentialStore). error: why the settings are unusable
    // (broker text, a TLS file that cannot be read). warnings: keys read
    // otherwise than written (a yes-or-no key that is neither, a clear
    // scheme beside TLS keys), one red operator log line each.
    static MqttSettings load(const QSettings &settings, const QString &commandLineBroker, QString *error,
                             QStringList *warnings = nullptr);

    // The topic prefix for a camera address: the setting, or
    // "sorvik/<address>" (leading zeros of the dotted address dropped).
    QString topicPrefix(const QString &cameraAddress) const;
};

// The client id of one console's connections: "sorvik-" and twelve hex
// digits of a digest of the host (its name and machine id), the working
// folder, the process and the connection set's generation (a prefix change
// starts a new set while the old one says goodbye). Two consoles on two
// hosts, in two folders or in two processes never share one, even where
// their process ids agree (containers). 19 characters; each connection adds
// a suffix of its own and stays within MQTT 3.1's 23.
QByteArray mqttClientIdBase(const QString &host, const QString &workFolder, qint64 pid, int generation);
// The same for this process (host name, machine id, current folder, pid).
QByteArray mqttClientIdBase(int generation);

// The command line's "--mqtt [mqtts://]host[:port]"; QCommandLineParser can
// take it as is, and mqttOptionFromArguments reads it without a parser.
QCommandLineOption mqttCommandLineOption();
// The value of "--mqtt ..." or "--mqtt=..."; empty when absent.
QString mqttOptionFromArguments(const QStringList &arguments);
