#include "ConsoleAutomation.h"

#include "CameraSession.h"
#include "AlarmDesk.h"
#include "ConsoleBusService.h"
#include "CredentialStore.h"
#include "MqttPublisher.h"
#include "MqttSettings.h"
#include "SystemCredentials.h"

#include <QPointer>
#include <QSettings>

ConsoleAutomation::ConsoleAutomation(CameraSession *session, QSettings &settings, const QString &commandLineBroker,
                                     QObject *parent)
    : ConsoleAutomation(session, settings, commandLineBroker, nullptr, parent)
{
}

ConsoleAutomation::ConsoleAutomation(CameraSession *session, QSettings &settings, const QString &commandLineBroker,
                                     CredentialStore *credentials, QObject *parent)
    : QObject(parent)
{
    m_bus = std::make_unique<ConsoleBusService>(session);
    QString error;
    QStringList warnings;
    const MqttSettings mqtt = MqttSettings::load(settings, commandLineBroker, &error, &warnings);
    if (!error.isEmpty()) {
        session->log(QStringLiteral("MQTT - off: ") + error, true);
        return;
    }
    if (!mqtt.enabled())
        return;
    for (const QString &warning : qAsConst(warnings))
        session->log(warning, true);
    if (mqtt.user.isEmpty()) {
        m_mqtt = std::make_unique<MqttPublisher>(session, mqtt);
        return;
    }
    // A service started by systemd may be handed the broker's password as a
    // credential: that comes first, and nothing is asked of the keyring.
    if (const auto password = SystemCredentials::read(SystemCredentials::MQTT)) {
        session->log(QStringLiteral("Passwords - the broker's from systemd's credentials (%1)")
                         .arg(QString::fromLatin1(SystemCredentials::MQTT)),
                     false);
        MqttSettings withPassword = mqtt;
        withPassword.password = *password;
        m_mqtt = std::make_unique<MqttPublisher>(session, withPassword);
        return;
    }
    if (!credentials) {
        m_ownCredentials = std::make_unique<CredentialStore>(CredentialStore::Backend::SettingsFile, settings.fileName());
        connect(m_ownCredentials.get(), &CredentialStore::logLine, session, &CameraSession::log);
        credentials = m_ownCredentials.get();
    }
    settings.sync();   // the store reads the file itself
    const CredentialStore::Entry entry{QString::fromLatin1(MqttSettings::PASSWORD_KEY), mqtt.keyringKey(), true};
    QPointer<ConsoleAutomation> self(this);
    credentials->load(entry, [self, session, mqtt](const QString &password) {
        if (!self)
            return;
        MqttSettings withPassword = mqtt;
        withPassword.password = password;
        self->m_mqtt = std::make_unique<MqttPublisher>(session, withPassword);
        if (self->m_desk)
            self->m_mqtt->setAlarmDesk(self->m_desk);
    });
}

ConsoleAutomation::~ConsoleAutomation() = default;

void ConsoleAutomation::setConnector(std::function<void()> connector)
{
    m_bus->setConnector(std::move(connector));
}

void ConsoleAutomation::setAlarmDesk(AlarmDesk *desk)
{
    m_desk = desk;
    m_bus->setAlarmDesk(desk);
    if (m_mqtt)
        m_mqtt->setAlarmDesk(desk);
}
