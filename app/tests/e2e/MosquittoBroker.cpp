/*
 * Called in order: prepare() picks a free loopback port and writes mosquitto.conf, plus a password
 * file, into its temporary folder. start() runs mosquitto on that file and polls until the port
 * accepts connections. stop(), pause() and resume() act on that process through Qt and POSIX
 * signals, and the paused flag lets stop() continue a stopped broker first. output() gathers
 * everything the broker printed.
 */
#include "MosquittoBroker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

MosquittoBroker::MosquittoBroker() = default;

MosquittoBroker::~MosquittoBroker()
{
    stop();
}

bool MosquittoBroker::prepare(const QString &user, const QString &password, const Tls *tls)
{
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    {
        QTcpServer probe;
        // Listening on port 0 makes the OS pick a free port; the probe closes at the end of this
        // scope so mosquitto can bind it.
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            error = QStringLiteral("no free port: ") + probe.errorString();
            return false;
        }
        brokerPort = probe.serverPort();
    }
    // per_listener_settings false makes the anonymous and password settings apply to the whole
    // broker; persistence false keeps nothing between runs.
    QByteArray config = "per_listener_settings false\n"
                        "persistence false\n"
                        "log_dest stderr\n"
                        "log_type error\nlog_type warning\nlog_type notice\n";
    // Started as root, mosquitto would switch to its own user, who cannot
    // read this test's private folder: it stays whoever the test is.
    if (const passwd *self = getpwuid(geteuid()))
        config += "user " + QByteArray(self->pw_name) + "\n";
    config += "listener " + QByteArray::number(brokerPort) + " 127.0.0.1\n";
    if (tls) {
        config += "cafile " + tls->caFile.toUtf8() + "\ncertfile " + tls->certFile.toUtf8() + "\nkeyfile "
                  + tls->keyFile.toUtf8() + "\nrequire_certificate "
                  + (tls->requireClientCertificate ? "true" : "false") + "\n";
    }
    // An empty user admits anyone, and the password argument is then ignored.
    if (user.isEmpty()) {
        config += "allow_anonymous true\n";
    } else {
        const QString passwordFile = dir.filePath(QStringLiteral("passwd"));
        // mosquitto_passwd -b adds to an existing file, so an empty one is created first.
        QFile(passwordFile).open(QIODevice::WriteOnly);
        QProcess passwd;
        passwd.start(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), passwordFile, user, password});
        // Both a timeout after 10 s and a non-zero exit count as failure, reported with the tool's
        // stderr.
        if (!passwd.waitForFinished(10000) || passwd.exitCode() != 0) {
            error = QStringLiteral("mosquitto_passwd failed: ") + QString::fromUtf8(passwd.readAllStandardError());
            return false;
        }
        config += "allow_anonymous false\npassword_file " + passwordFile.toUtf8() + "\n";
    }
    QFile conf(dir.filePath(QStringLiteral("mosquitto.conf")));
    // A short write is treated like a failed open.
    if (!conf.open(QIODevice::WriteOnly) || conf.write(config) != config.size()) {
        error = QStringLiteral("configuration not written");
        return false;
    }
    return true;
}

bool MosquittoBroker::start()
{
    // Merged so output() returns the broker's stderr log and stdout together.
    broker.setProcessChannelMode(QProcess::MergedChannels);
    broker.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), dir.filePath(QStringLiteral("mosquitto.conf"))});
    if (!broker.waitForStarted(10000)) {
        error = QStringLiteral("mosquitto did not start: ") + broker.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // Each try waits up to 500 ms, then 100 ms more, for up to 15 s; a broker that exited, for
    // example on a bad configuration, ends the loop early.
    while (clock.elapsed() < 15000) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, brokerPort);
        if (socket.waitForConnected(500))
            return true;
        if (broker.state() != QProcess::Running)
            break;
        QThread::msleep(100);
    }
    error = QStringLiteral("mosquitto does not listen on %1: %2").arg(brokerPort).arg(output());
    return false;
}

void MosquittoBroker::stop()
{
    // Lets the destructor call this after stop(), or when start() was never called.
    if (broker.state() == QProcess::NotRunning)
        return;
    // A SIGSTOPped process does not act on SIGTERM until continued, so without this terminate()
    // would wait out 5 s and fall back to kill().
    resume();
    broker.terminate();
    if (!broker.waitForFinished(5000)) {
        broker.kill();
        broker.waitForFinished(5000);
    }
}

bool MosquittoBroker::pause()
{
    // paused is set only when the signal was actually sent.
    if (broker.state() != QProcess::Running || kill(pid_t(broker.processId()), SIGSTOP) != 0)
        return false;
    paused = true;
    return true;
}

bool MosquittoBroker::resume()
{
    if (!paused)
        return true;
    // Cleared first so the flag never outlives the process; the result is false if the broker has
    // exited meanwhile.
    paused = false;
    return broker.state() == QProcess::Running && kill(pid_t(broker.processId()), SIGCONT) == 0;
}

QString MosquittoBroker::output() const
{
    // readAll() drains the process buffer, so each chunk is kept in log and every call returns all
    // output so far.
    log += const_cast<QProcess &>(broker).readAll();
    return QString::fromUtf8(log);
}
