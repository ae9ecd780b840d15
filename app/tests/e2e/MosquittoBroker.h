#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real MQTT broker for a test: Debian's mosquitto on 127.0.0.1 and a port
// that was free when the broker was set up, with its own configuration in a
// temporary folder. With a user and password, the broker lets in only that
// login (a mosquitto_passwd file); without, anyone. With TLS the listener
// speaks only TLS, with the given server certificate (and asks clients for
// theirs, signed by caFile, when requireClientCertificate).
class MosquittoBroker
{
public:
    struct Tls
    {
        QString caFile;
        QString certFile;
        QString keyFile;
        bool requireClientCertificate = false;
    };

    MosquittoBroker();
    ~MosquittoBroker();

    // Picks the port and writes the configuration; start() may then come
    // later (a console can be pointed at a broker that is not up yet).
    bool prepare(const QString &user = QString(), const QString &password = QString(), const Tls *tls = nullptr);
    bool start();
    void stop();
    // SIGSTOP / SIGCONT: a broker that stops answering while its sockets
    // stay open (the kernel still accepts connections for it), and comes back.
    bool pause();
    bool resume();

    quint16 port() const { return brokerPort; }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(brokerPort); }
    QString errorText() const { return error; }
    QString output() const;

private:
    QTemporaryDir dir;
    QProcess broker;
    quint16 brokerPort = 0;
    bool paused = false;
    QString error;
    mutable QByteArray log;
};
