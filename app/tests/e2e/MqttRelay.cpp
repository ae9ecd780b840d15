#include "MqttRelay.h"

#include <QTcpSocket>

namespace {

// The CONNECT packet is the client's first; its client id follows the
// variable header. Enough of the stream is kept to find it.
constexpr int CONNECT_BYTES_KEPT = 512;

} // namespace

struct MqttRelay::Pair
{
    QTcpSocket *client = nullptr;
    QTcpSocket *broker = nullptr;
    QByteArray first;   // the client's first bytes
};

MqttRelay::MqttRelay() = default;

MqttRelay::~MqttRelay()
{
    server.close();
    for (const auto &pair : pairs) {
        disconnect(pair->client, nullptr, this, nullptr);
        disconnect(pair->broker, nullptr, this, nullptr);
        pair->broker->abort();
        pair->client->abort();
        delete pair->client;   // and its broker side
    }
}

bool MqttRelay::start(quint16 brokerPort)
{
    broker = brokerPort;
    connect(&server, &QTcpServer::newConnection, this, &MqttRelay::onNewConnection);
    return server.listen(QHostAddress::LocalHost, 0);
}

void MqttRelay::onNewConnection()
{
    while (QTcpSocket *client = server.nextPendingConnection()) {
        auto pair = std::make_unique<Pair>();
        Pair *p = pair.get();
        p->client = client;
        p->broker = new QTcpSocket(client);
        p->broker->connectToHost(QHostAddress::LocalHost, broker);
        connect(client, &QTcpSocket::readyRead, this, [p] {
            if (p->broker->state() != QAbstractSocket::ConnectedState)
                return;   // sent once the broker side is connected
            const QByteArray bytes = p->client->readAll();
            if (p->first.size() < CONNECT_BYTES_KEPT)
                p->first += bytes.left(CONNECT_BYTES_KEPT - p->first.size());
            p->broker->write(bytes);
        });
        connect(p->broker, &QTcpSocket::connected, this, [p] {
            const QByteArray bytes = p->client->readAll();
            p->first += bytes.left(CONNECT_BYTES_KEPT);
            p->broker->write(bytes);
        });
        connect(p->broker, &QTcpSocket::readyRead, this, [p] { p->client->write(p->broker->readAll()); });
        connect(client, &QTcpSocket::disconnected, this, [p] { p->broker->disconnectFromHost(); });
        connect(p->broker, &QTcpSocket::disconnected, this, [p] { p->client->disconnectFromHost(); });
        pairs.push_back(std::move(pair));
    }
}

int MqttRelay::cut(const QByteArray &clientId)
{
    // The id as the CONNECT packet carries it: a two-byte length, then the bytes.
    QByteArray field;
    field.append(char((clientId.size() >> 8) & 0xFF));
    field.append(char(clientId.size() & 0xFF));
    field.append(clientId);
    int count = 0;
    for (const auto &pair : pairs) {
        if (pair->first.contains(field) && pair->client->state() == QAbstractSocket::ConnectedState) {
            pair->broker->abort();
            pair->client->abort();
            ++count;
        }
    }
    return count;
}
