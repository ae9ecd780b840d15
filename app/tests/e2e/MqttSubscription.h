#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// A real MQTT client watching topics for a test: mosquitto_sub in a child
// process, each message taken as it arrives (retained ones first). The
// console's messages are one line each, so "topic payload" lines suffice;
// an empty message (a removed retained topic) has an empty payload.
class MqttSubscription
{
public:
    using Message = QPair<QString, QByteArray>;   // topic, payload

    ~MqttSubscription();

    // extra: further mosquitto_sub options (TLS: --cafile, --cert, --key).
    bool start(quint16 port, const QString &topicFilter, const QString &user = QString(),
               const QString &password = QString(), const QStringList &extra = QStringList());
    void stop();
    QString errorText() const { return error; }

    // Messages so far (reads what arrived without spinning the event loop).
    QList<Message> messages();
    int count() { return messages().size(); }
    // Spins the event loop until a message from index `from` on satisfies
    // pred; its index, or -1 on time-out.
    int waitFor(const std::function<bool(const Message &)> &pred, int timeoutMs, int from = 0);
    int waitForTopic(const QString &topic, int timeoutMs, int from = 0);
    QString dump(int from = 0);

private:
    QProcess sub;
    QByteArray pending;
    QList<Message> received;
    QString error;
};
