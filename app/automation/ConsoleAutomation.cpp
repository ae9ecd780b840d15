/*
 * Creates the D-Bus service for a session and, when the settings enable it, the MQTT publisher.
 * The publisher needs no password without a broker user. Otherwise the password comes from a
 * systemd credential if there is one, and else from a CredentialStore whose answer may arrive
 * later through a callback. The alarm desk is kept in m_desk, so a publisher created after
 * setAlarmDesk still receives it.
 */
#include "ConsoleAutomation.h"

#include "CameraSession.h"
#include "AlarmDesk.h"
#include "ConsoleBusService.h"
#include "CredentialStore.h"
#include "MqttPublisher.h"
#include "MqttSettings.h"
#include "SystemCredentials.h"

#include <QFileInfo>
#include <QPointer>
#include <QSettings>

namespace {

// The one red line for a broker user without a password: every place that
// was asked, and how to give one.
QString missingPasswordLine(const MqttSettings &mqtt, const CredentialStore &credentials, const QString &settingsFile)
{
    // Only the file name, not its path, appears in the message.
    const QString file = QFileInfo(settingsFile).fileName();
    QStringList places;
    // The systemd credential is listed only when a credentials folder is there, and the keyring
    // only for the keyring backend.
    if (!SystemCredentials::folder().isEmpty())
        places << QStringLiteral("systemd's credential %1").arg(QString::fromLatin1(SystemCredentials::MQTT));
    if (credentials.backend() == CredentialStore::Backend::Keyring) {
        const QStringList keys = QStringList{mqtt.keyringKey()} + mqtt.formerKeyringKeys();
        places << QStringLiteral("the desktop keyring under %1").arg(keys.join(QStringLiteral(", ")));
    }
    places << QStringLiteral("%1 in %2").arg(QLatin1String(MqttSettings::PASSWORD_KEY), file);
    // The note about moving into the keyring is appended only when the store uses the keyring.
    return QStringLiteral("MQTT - no password for the broker user %1 at %2 (looked in %3): set %4 in %5%6")
        .arg(mqtt.user, mqtt.brokerText(), places.join(QStringLiteral("; ")), QLatin1String(MqttSettings::PASSWORD_KEY),
             file,
             credentials.backend() == CredentialStore::Backend::Keyring
                 ? QStringLiteral(" (it moves into the desktop keyring at the next start)")
                 : QString());
}

} // namespace

ConsoleAutomation::ConsoleAutomation(CameraSession *session, QSettings &settings, const QString &commandLineBroker,
                                     QObject *parent)
    : ConsoleAutomation(session, settings, commandLineBroker, nullptr, parent)
{
}

ConsoleAutomation::ConsoleAutomation(CameraSession *session, QSettings &settings, const QString &commandLineBroker,
                                     CredentialStore *credentials, QObject *parent)
    : QObject(parent)
{
    // The bus is created first and unconditionally, so bus() and setAlarmDesk never see it null,
    // even with MQTT off.
    m_bus = std::make_unique<ConsoleBusService>(session);
    QString error;
    QStringList warnings;
    const MqttSettings mqtt = MqttSettings::load(settings, commandLineBroker, &error, &warnings);
    // A settings error is logged and leaves m_mqtt null.
    if (!error.isEmpty()) {
        session->log(QStringLiteral("MQTT - off: ") + error, true);
        return;
    }
    if (!mqtt.enabled())
        return;
    // Warnings are logged only once MQTT is known to be enabled.
    for (const QString &warning : qAsConst(warnings))
        session->log(warning, true);
    // Without a broker user no password is looked up; the publisher starts at once.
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
    // Without a store from the caller, one of its own reads the settings file, and its log lines
    // go to the session log.
    if (!credentials) {
        m_ownCredentials = std::make_unique<CredentialStore>(CredentialStore::Backend::SettingsFile, settings.fileName());
        connect(m_ownCredentials.get(), &CredentialStore::logLine, session, &CameraSession::log);
        credentials = m_ownCredentials.get();
    }
    // Syncing first writes pending changes to the file, so the store reading it sees them.
    settings.sync();   // the store reads the file itself
    const CredentialStore::Entry entry{QString::fromLatin1(MqttSettings::PASSWORD_KEY), mqtt.keyringKey(), true};
    // The callback may run after this object or the store is destroyed. The QPointers let it skip
    // everything, or only the log line.
    QPointer<ConsoleAutomation> self(this);
    QPointer<CredentialStore> store(credentials);
    const QString settingsFile = settings.fileName();
    // mqtt and the file name are captured by value, since the callback may outlive this
    // constructor's locals.
    credentials->load(entry, [self, session, mqtt, store, settingsFile](const QString &password) {
        if (!self)
            return;
        // The broker would only say "not authorised", again and again.
        if (password.isEmpty() && store)
            session->log(missingPasswordLine(mqtt, *store, settingsFile), true);
        MqttSettings withPassword = mqtt;
        withPassword.password = password;
        self->m_mqtt = std::make_unique<MqttPublisher>(session, withPassword);
        // If setAlarmDesk ran before the password arrived, the remembered desk is handed to the
        // new publisher here.
        if (self->m_desk)
            self->m_mqtt->setAlarmDesk(self->m_desk);
    }, mqtt.formerKeyringKeys());
}

// Defaulted here, where the types held by the unique_ptr members are complete.
ConsoleAutomation::~ConsoleAutomation() = default;

void ConsoleAutomation::setConnector(std::function<void()> connector)
{
    m_bus->setConnector(std::move(connector));
}

void ConsoleAutomation::setAlarmDesk(AlarmDesk *desk)
{
    m_desk = desk;
    m_bus->setAlarmDesk(desk);
    // m_mqtt is null while MQTT is off or the password is still awaited; the desk is then passed
    // on when the publisher is created.
    if (m_mqtt)
        m_mqtt->setAlarmDesk(desk);
}
