#include "ConsoleAutomation.h"

#include "CameraSession.h"
#include "ConsoleBusService.h"
#include "MqttPublisher.h"
#include "MqttSettings.h"

ConsoleAutomation::ConsoleAutomation(CameraSession *session, QSettings &settings, const QString &commandLineBroker,
                                     QObject *parent)
    : QObject(parent)
{
    m_bus = std::make_unique<ConsoleBusService>(session);
    QString error;
    const MqttSettings mqtt = MqttSettings::load(settings, commandLineBroker, &error);
    if (!error.isEmpty())
        session->log(tr("MQTT - off: ") + error, true);
    else if (mqtt.enabled())
        m_mqtt = std::make_unique<MqttPublisher>(session, mqtt);
}

ConsoleAutomation::~ConsoleAutomation() = default;

void ConsoleAutomation::setAlarmDesk(AlarmDesk *desk)
{
    m_bus->setAlarmDesk(desk);
    if (m_mqtt)
        m_mqtt->setAlarmDesk(desk);
}
