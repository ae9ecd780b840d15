#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AlarmDesk;
class CameraSession;
class ConsoleBusService;
class CredentialStore;
class MqttPublisher;
class QSettings;

// The console's automation interfaces on one session: the D-Bus service
// (whenever a session bus is there) and the MQTT publisher (only when a
// broker is given on the command line or in the settings). The broker
// password comes from the console's CredentialStore (the desktop keyring or
// "Sorvik.ini"); where the keyring has to be asked, the publisher starts
// once it answered.
class ConsoleAutomation : public QObject
{
    Q_OBJECT

public:
    // settings: "Sorvik.ini"; commandLineBroker: the value of --mqtt.
    // credentials: where the passwords are kept (the window's store).
    ConsoleAutomation(CameraSession *session, QSettings &settings, const QString &commandLineBroker,
                      CredentialStore *credentials, QObject *parent = nullptr);
    // With the passwords in "Sorvik.ini" (no keyring asked).
    ConsoleAutomation(CameraSession *session, QSettings &settings, const QString &commandLineBroker,
                      QObject *parent = nullptr);
    ~ConsoleAutomation() override;

    // The window's alarm desk, for the alarm members of both interfaces.
    void setAlarmDesk(AlarmDesk *desk);

    // What a remote Connect runs (the console's Connect with the
    // remembered login).
    void setConnector(std::function<void()> connector);

    ConsoleBusService *bus() const { return m_bus.get(); }
    MqttPublisher *mqtt() const { return m_mqtt.get(); }

private:
    QPointer<AlarmDesk> m_desk;
    std::unique_ptr<CredentialStore> m_ownCredentials;
    std::unique_ptr<MqttPublisher> m_mqtt;
    std::unique_ptr<ConsoleBusService> m_bus;
};
