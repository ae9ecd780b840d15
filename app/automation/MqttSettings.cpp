#include "MqttSettings.h"

#include "CredentialCipher.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSettings>

Q_DECLARE_LOGGING_CATEGORY(lcMqtt)

namespace {

const char *const OPTION_NAME = "mqtt";

// "192.168.000.100" -> "192.168.0.100"; anything else unchanged.
QString plainAddress(const QString &address)
{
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

} // namespace

bool MqttSettings::parseBroker(const QString &text, QString *host, int *port, QString *error)
{
    const QString t = text.trimmed();
    QString h = t;
    QString portText;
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
        h = t.section(QLatin1Char(':'), 0, 0);
        portText = t.section(QLatin1Char(':'), 1);
    }
    if (h.isEmpty()) {
        *error = QStringLiteral("no broker host in \"%1\"").arg(t);
        return false;
    }
    int p = DEFAULT_PORT;
    if (!portText.isNull()) {
        bool ok = false;
        p = portText.toInt(&ok);
        if (!ok || p < 1 || p > 65535) {
            *error = QStringLiteral("broker port \"%1\" is not 1 ... 65535").arg(portText);
            return false;
        }
    }
    *host = h;
    *port = p;
    return true;
}

MqttSettings MqttSettings::load(QSettings &settings, const QString &commandLineBroker, QString *error)
{
    MqttSettings s;
    error->clear();
    const QString broker = commandLineBroker.isEmpty()
                               ? settings.value(QLatin1String(HOST_KEY)).toString()
                               : commandLineBroker;
    if (!broker.trimmed().isEmpty() && !parseBroker(broker, &s.host, &s.port, error))
        s.host.clear();
    s.topic = settings.value(QLatin1String(TOPIC_KEY)).toString().trimmed();
    while (s.topic.endsWith(QLatin1Char('/')))
        s.topic.chop(1);
    s.user = settings.value(QLatin1String(USER_KEY)).toString();
    bool rateOk = false;
    const int rate = settings.value(QLatin1String(TEMPERATURE_MS_KEY)).toInt(&rateOk);
    if (rateOk && rate > 0)
        s.temperatureMs = rate;

    const QString stored = settings.value(QLatin1String(PASSWORD_KEY)).toString();
    if (!stored.isEmpty()) {
        CredentialCipher cipher(CredentialCipher::configuredKey());
        s.password = cipher.decodeText(stored);
        if (s.password.isEmpty() || cipher.lastError() != CredentialCipher::ERROR_NONE) {
            // Not our cipher text: the operator typed the password in clear.
            // Keep it, but only ciphered from now on.
            s.password = stored;
            settings.setValue(QLatin1String(PASSWORD_KEY), cipher.encodeText(stored));
            settings.sync();
            qCInfo(lcMqtt) << "broker password in the settings file ciphered";
        }
    }
    return s;
}

QString MqttSettings::topicPrefix(const QString &cameraAddress) const
{
    if (!topic.isEmpty())
        return topic;
    return QStringLiteral("sorvik/") + plainAddress(cameraAddress);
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
        if ((arg == name || arg == single) && i + 1 < arguments.size())
            value = arguments.at(++i);
        else if (arg.startsWith(name + QLatin1Char('=')))
            value = arg.mid(name.size() + 1);
    }
    return value;
}
