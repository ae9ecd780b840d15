/*
 * mosquitto_sub runs in verbose mode at QoS 1, and its stdout lines are parsed into topic and
 * payload pairs. messages() drains stdout, keeps any unfinished line in pending and appends
 * complete ones to received, which only ever grows. Because of that, indexes stay valid, and
 * waitFor() can resume its scan where it stopped.
 */
#include "MqttSubscription.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

MqttSubscription::~MqttSubscription()
{
    stop();
}

bool MqttSubscription::start(quint16 port, const QString &topicFilter, const QString &user, const QString &password,
                             const QStringList &extra)
{
    // -v prints each message as topic, a space and the payload; -q 1 subscribes at QoS 1.
    QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                     QStringLiteral("-t"), topicFilter, QStringLiteral("-v"), QStringLiteral("-q"), QStringLiteral("1")};
    // A password is passed only together with a user.
    if (!user.isEmpty())
        args << QStringLiteral("-u") << user << QStringLiteral("-P") << password;
    args << extra;
    // Kept separate so error text is never parsed as messages; dump() reports it apart.
    sub.setProcessChannelMode(QProcess::SeparateChannels);
    sub.start(QStringLiteral("mosquitto_sub"), args);
    if (!sub.waitForStarted(10000)) {
        error = QStringLiteral("mosquitto_sub did not start: ") + sub.errorString();
        return false;
    }
    return true;
}

void MqttSubscription::stop()
{
    if (sub.state() == QProcess::NotRunning)
        return;
    sub.terminate();
    if (!sub.waitForFinished(5000)) {
        sub.kill();
        sub.waitForFinished(5000);
    }
}

QList<MqttSubscription::Message> MqttSubscription::messages()
{
    // An unfinished last line waits in pending until its newline arrives.
    pending += sub.readAllStandardOutput();
    int newline;
    while ((newline = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(newline);
        pending.remove(0, newline + 1);
        // Split at the first space, since topics here contain none and payloads may: "a/b 1 2"
        // gives topic "a/b" and payload "1 2".
        const int space = line.indexOf(' ');
        if (space < 0)
            received.append({QString::fromUtf8(line), QByteArray()});
        else if (line.mid(space + 1) == "(null)")
            received.append({QString::fromUtf8(line.left(space)), QByteArray()});   // how -v shows an empty message
        else
            received.append({QString::fromUtf8(line.left(space)), line.mid(space + 1)});
    }
    return received;
}

int MqttSubscription::waitFor(const std::function<bool(const Message &)> &pred, int timeoutMs, int from)
{
    QElapsedTimer clock;
    clock.start();
    int next = from;
    for (;;) {
        const QList<Message> all = messages();
        // next carries over between polls, so pred sees each message once.
        for (; next < all.size(); ++next) {
            if (pred(all.at(next)))
                return next;
        }
        if (clock.elapsed() > timeoutMs)
            return -1;
        // processEvents lets the console under test run; waitForReadyRead then blocks up to 20 ms
        // for more subscriber output.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        sub.waitForReadyRead(20);
    }
}

int MqttSubscription::waitForTopic(const QString &topic, int timeoutMs, int from)
{
    return waitFor([&topic](const Message &m) { return m.first == topic; }, timeoutMs, from);
}

QString MqttSubscription::dump(int from)
{
    QStringList lines;
    const QList<Message> all = messages();
    for (int i = from; i < all.size(); ++i)
        lines << all.at(i).first + QLatin1Char(' ') + QString::fromUtf8(all.at(i).second);
    // stderr is drained by this read, so a later dump shows only newer error text.
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n(stderr) ") + QString::fromUtf8(sub.readAllStandardError());
}
