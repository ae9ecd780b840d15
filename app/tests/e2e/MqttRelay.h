#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

#include <memory>
#include <vector>

class QTcpSocket;

// A TCP relay between MQTT clients and a broker, on 127.0.0.1 and a free
// port, run by the test's event loop. cut() ends the connections of one
// client id at once, on both sides and without a DISCONNECT: to the broker
// that client has vanished (its will is published), while every other
// connection of the same program stays up.
class MqttRelay : public QObject
{
    Q_OBJECT

public:
    MqttRelay();
    ~MqttRelay() override;

    bool start(quint16 brokerPort);
    quint16 port() const { return server.serverPort(); }
    // How many connections whose CONNECT named clientId were cut.
    int cut(const QByteArray &clientId);

private:
    struct Pair;
    void onNewConnection();

    QTcpServer server;
    quint16 broker = 0;
    std::vector<std::unique_ptr<Pair>> pairs;
};
