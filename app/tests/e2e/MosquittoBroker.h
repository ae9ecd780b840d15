#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real MQTT broker for a test: Debian's mosquitto on 127.0.0.1 and a port
// that was free when the broker was set up, with its own configuration in a
// temporary folder. With a user and password, the broker lets in only that
// login (a mosquitto_passwd file); without, anyone.
class MosquittoBroker
{
public:
    MosquittoBroker();
    ~MosquittoBroker();

    // Picks the port and writes the configuration; start() may then come
    // later (a console can be pointed at a broker that is not up yet).
    bool prepare(const QString &user = QString(), const QString &password = QString());
    bool start();
    void stop();

    quint16 port() const { return brokerPort; }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(brokerPort); }
    QString errorText() const { return error; }
    QString output() const;

private:
    QTemporaryDir dir;
    QProcess broker;
    quint16 brokerPort = 0;
    QString error;
    mutable QByteArray log;
};
