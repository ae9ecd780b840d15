#include "MqttSettings.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>

namespace {

// Shared by mqttCommandLineOption and mqttOptionFromArguments, so the parser and the plain scan
// accept the same spelling.
const char *const OPTION_NAME = "mqtt";

// "192.168.000.100" -> "192.168.0.100"; anything else unchanged.
QString plainAddress(const QString &address)
{
    // Only four dotted parts that all read as integers are rewritten; "cam.local" or "10.0.0"
    // comes back trimmed but otherwise as given.
    const QStringList parts = address.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return address.trimmed();
    QStringList out;
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (!ok)
            return address.trimmed();
        out << QString::number(value);
    }
    return out.join(QLatin1Char('.'));
}

// A yes-or-no key as MqttSettings::load takes it (see MqttSettings.h); a
// value that is neither adds its line, naming the key and the value.
bool readSwitch(const QSettings &settings, const char *key, QStringList *warnings)
{
    const QVariant value = settings.value(QLatin1String(key));
    // A value already held as a bool is taken as is; text is judged below.
    if (value.type() == QVariant::Bool)
        return value.toBool();
    // A comma in an INI value makes it a list.
    const QString written = value.type() == QVariant::StringList ? value.toStringList().join(QStringLiteral(", "))
                                                                 : value.toString();
    const QString text = written.trimmed();
    // An absent key converts to an empty string and is false without a warning.
    if (text.isEmpty() || text == QLatin1String("0") || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    if (text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    // With no warnings list, an unknown word is still false, only silently.
    if (warnings)
        warnings->append(QStringLiteral("MQTT - %1=\"%2\" is not true, false, 1 or 0: taken as false")
                             .arg(QLatin1String(key), written));
    return false;
}

} // namespace

bool MqttSettings::parseBroker(const QString &text, Broker *broker, QString *error)
{
    QString t = text.trimmed();
    Broker b;
    // Without a scheme, b.scheme stays SCHEME_NONE and load decides TLS from the keys alone.
    const int schemeEnd = t.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        const QString scheme = t.left(schemeEnd).toLower();
        if (scheme == QLatin1String("mqtts")) {
            b.scheme = Broker::SCHEME_TLS;
        } else if (scheme == QLatin1String("mqtt")) {
            b.scheme = Broker::SCHEME_PLAIN;
        } else {
            *error = QStringLiteral("unknown scheme \"%1://\" (mqtt:// or mqtts://)").arg(scheme);
            return false;
        }
        t = t.mid(schemeEnd + 3);
        while (t.endsWith(QLatin1Char('/')))
            t.chop(1);
    }
    QString h = t;
    QString portText;
    // Bracketed IPv6: "[::1]:1884" gives host "::1" and port text "1884"; "[::1]" alone gives no
    // port.
    if (t.startsWith(QLatin1Char('['))) {
        const int close = t.indexOf(QLatin1Char(']'));
        if (close < 0) {
            *error = QStringLiteral("unclosed '[' in \"%1\"").arg(t);
            return false;
        }
        h = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) {
                *error = QStringLiteral("unexpected \"%1\" after the address").arg(rest);
                return false;
            }
            portText = rest.mid(1);
        }
    } else if (t.count(QLatin1Char(':')) == 1) {
        // Exactly one colon means host:port; an unbracketed IPv6 address, with several colons, is
        // taken whole as the host with no port.
        h = t.section(QLatin1Char(':'), 0, 0);
        portText = t.section(QLatin1Char(':'), 1);
    }
    if (h.isEmpty()) {
        *error = QStringLiteral("no broker host in \"%1\"").arg(text.trimmed());
        return false;
    }
    // With no port part, portText stays null and b.port stays 0, so the scheme's default applies
    // later.
    if (!portText.isNull()) {
        bool ok = false;
        b.port = portText.toInt(&ok);
        if (!ok || b.port < 1 || b.port > 65535) {
            *error = QStringLiteral("broker port \"%1\" is not 1 ... 65535").arg(portText);
            return false;
        }
    }
    b.host = h;
    *broker = b;
    return true;
}

MqttSettings MqttSettings::load(const QSettings &settings, const QString &commandLineBroker, QString *error,
                                QStringList *warnings)
{
    MqttSettings s;
    // An empty error after the call means the settings are usable.
    error->clear();
    const QString brokerText = commandLineBroker.isEmpty() ? settings.value(QLatin1String(HOST_KEY)).toString()
                                                           : commandLineBroker;
    // The TLS keys are read before the broker so that the conflict check below can see them.
    s.tls = readSwitch(settings, TLS_KEY, warnings);
    s.caFile = settings.value(QLatin1String(CA_FILE_KEY)).toString().trimmed();
    s.certFile = settings.value(QLatin1String(CERT_FILE_KEY)).toString().trimmed();
    s.keyFile = settings.value(QLatin1String(KEY_FILE_KEY)).toString().trimmed();
    s.tlsInsecure = readSwitch(settings, TLS_INSECURE_KEY, warnings);
    // With no broker text the host stays empty and publishing is off, yet the remaining keys are
    // still read and returned.
    if (!brokerText.trimmed().isEmpty()) {
        Broker broker;
        if (!parseBroker(brokerText, &broker, error))
            return MqttSettings();
        s.host = broker.host;
        if (broker.scheme == Broker::SCHEME_TLS)
            s.tls = true;
        // A written mqtt:// beside any key that asks for TLS is a conflict:
        // TLS wins, so that the login never goes in clear by a slip.
        if (broker.scheme == Broker::SCHEME_PLAIN) {
            QStringList tlsKeys;
            for (const auto &key : {qMakePair(TLS_KEY, s.tls), qMakePair(CA_FILE_KEY, !s.caFile.isEmpty()),
                                    qMakePair(CERT_FILE_KEY, !s.certFile.isEmpty()),
                                    qMakePair(KEY_FILE_KEY, !s.keyFile.isEmpty()),
                                    qMakePair(TLS_INSECURE_KEY, s.tlsInsecure)}) {
                if (key.second)
                    tlsKeys << QLatin1String(key.first);
            }
            if (!tlsKeys.isEmpty()) {
                s.tls = true;
                if (warnings)
                    warnings->append(QStringLiteral("MQTT - mqtt:// (clear text) in %1 conflicts with %2: TLS is used")
                                         .arg(commandLineBroker.isEmpty() ? QLatin1String(HOST_KEY)
                                                                          : QStringLiteral("--mqtt"),
                                              tlsKeys.join(QStringLiteral(", "))));
            }
        }
        s.port = broker.port != 0 ? broker.port : (s.tls ? DEFAULT_TLS_PORT : DEFAULT_PORT);
    }
    // Files are checked only when publishing with TLS, so disabled settings never fail on an
    // unreadable file.
    if (s.enabled() && s.tls) {
        // A certificate without its key, or a key without its certificate, is refused.
        if (s.certFile.isEmpty() != s.keyFile.isEmpty()) {
            *error = QStringLiteral("%1 and %2 go together").arg(QLatin1String(CERT_FILE_KEY), QLatin1String(KEY_FILE_KEY));
            return MqttSettings();
        }
        for (const auto &file : {qMakePair(CA_FILE_KEY, s.caFile), qMakePair(CERT_FILE_KEY, s.certFile),
                                 qMakePair(KEY_FILE_KEY, s.keyFile)}) {
            if (!file.second.isEmpty() && !QFileInfo(file.second).isReadable()) {
                *error = QStringLiteral("%1 \"%2\" cannot be read").arg(QLatin1String(file.first), file.second);
                return MqttSettings();
            }
        }
    }
    // Trailing slashes are dropped so that the publisher's "<prefix>/state" never gets a double
    // slash.
    s.topic = settings.value(QLatin1String(TOPIC_KEY)).toString().trimmed();
    while (s.topic.endsWith(QLatin1Char('/')))
        s.topic.chop(1);
    s.user = settings.value(QLatin1String(USER_KEY)).toString();
    bool rateOk = false;
    // A value that is not a number, or is zero or negative, keeps the default of 1000 ms.
    const int rate = settings.value(QLatin1String(TEMPERATURE_MS_KEY)).toInt(&rateOk);
    if (rateOk && rate > 0)
        s.temperatureMs = rate;
    s.discovery = readSwitch(settings, DISCOVERY_KEY, warnings);
    s.commands = readSwitch(settings, COMMANDS_KEY, warnings);
    s.cameraName = settings.value(QLatin1String(CAMERA_NAME_KEY)).toString().trimmed();
    QString discoveryPrefix = settings.value(QLatin1String(DISCOVERY_PREFIX_KEY)).toString().trimmed();
    while (discoveryPrefix.endsWith(QLatin1Char('/')))
        discoveryPrefix.chop(1);
    // An empty or slash-only setting keeps "homeassistant".
    if (!discoveryPrefix.isEmpty())
        s.discoveryPrefix = discoveryPrefix;
    return s;
}

QString MqttSettings::brokerText() const
{
    // An IPv6 host holds colons and is bracketed: "::1" at 8883 gives "[::1]:8883", the form
    // parseBroker reads back.
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                           : QStringLiteral("%1:%2").arg(host).arg(port);
}

QString MqttSettings::keyringKey() const
{
    // An empty user still gives a key, such as "mqtt/@host:1883".
    return QStringLiteral("mqtt/%1@%2").arg(user, brokerText());
}

QStringList MqttSettings::formerKeyringKeys() const
{
    QStringList keys;
    // At port 8883 this gives only the 1883 key; at a custom 1884 it gives both the 1883 and the
    // 8883 keys.
    for (const int other : {DEFAULT_PORT, DEFAULT_TLS_PORT}) {
        if (other == port)
            continue;
        MqttSettings before = *this;
        before.port = other;
        keys << before.keyringKey();
    }
    return keys;
}

QString MqttSettings::topicPrefix(const QString &cameraAddress) const
{
    if (!topic.isEmpty())
        return topic;
    return QStringLiteral("sorvik/") + plainAddress(cameraAddress);
}

QByteArray mqttClientIdBase(const QString &host, const QString &workFolder, qint64 pid, int generation)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // Each part ends with a newline so the boundaries count: ("ab", "c") and ("a", "bc") digest
    // differently.
    for (const QString &part : {host, workFolder, QString::number(pid), QString::number(generation)}) {
        digest.addData(part.toUtf8());
        digest.addData("\n", 1);
    }
    // Twelve hex digits are six bytes of the digest; with the seven-character "sorvik-" the result
    // is 19 characters.
    return QByteArray("sorvik-") + digest.result().toHex().left(12);
}

QByteArray mqttClientIdBase(int generation)
{
    // The machine id joins the host name so that hosts sharing a name still differ.
    const QString host = QSysInfo::machineHostName() + QLatin1Char('/') + QString::fromLatin1(QSysInfo::machineUniqueId());
    return mqttClientIdBase(host, QDir::currentPath(), QCoreApplication::applicationPid(), generation);
}

QCommandLineOption mqttCommandLineOption()
{
    return QCommandLineOption(QString::fromLatin1(OPTION_NAME),
                              QCoreApplication::translate("MqttSettings",
                                                          "Publish state, temperatures and alarms to the MQTT broker at <host[:port]>."),
                              QCoreApplication::translate("MqttSettings", "host[:port]"));
}

QString mqttOptionFromArguments(const QStringList &arguments)
{
    const QString name = QStringLiteral("--") + QLatin1String(OPTION_NAME);
    const QString single = QStringLiteral("-") + QLatin1String(OPTION_NAME);
    QString value;
    // The program's own name is never an option.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--"))
            break;
        // Both "--mqtt" and "-mqtt" take the next argument, and a later occurrence overwrites an
        // earlier one. A final "--mqtt" with nothing after it is ignored.
        if ((arg == name || arg == single) && i + 1 < arguments.size())
            value = arguments.at(++i);
        else if (arg.startsWith(name + QLatin1Char('=')))
            value = arg.mid(name.size() + 1);
    }
    return value;
}
