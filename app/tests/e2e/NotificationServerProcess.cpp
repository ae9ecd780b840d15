/*
 * Runs the test notification server as a child process and reads its standard output, one JSON
 * object per line. An object with "ready" true means the server has taken its bus name; any other
 * non-empty object is a call it took, appended in order to received. start must run first. calls
 * and waitForCall read what has arrived and never reorder it, so a caller can pass a former index
 * plus one as from. invoke sends a command line on the server's input; stop closes that input and
 * kills the server after 5 s.
 */
#include "NotificationServerProcess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QtTest>

NotificationServerProcess::~NotificationServerProcess()
{
    stop();
}

bool NotificationServerProcess::start()
{
    // Standard error goes straight to the test's own, so standard output carries only the JSON
    // lines.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(NOTIFICATION_SERVER_BIN), QStringList());
    if (!process.waitForStarted(10000)) {
        error = QStringLiteral("notification server not started: ") + process.errorString();
        return false;
    }
    QDeadlineTimer deadline(20000);
    // Ends on ready, after 20 s, or when the server exits; each pass waits up to 100 ms for
    // output.
    while (!ready && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        read();
    }
    if (!ready)
        error = QStringLiteral("the notification server did not take the bus name");
    return ready;
}

void NotificationServerProcess::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();   // it quits when its input ends
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void NotificationServerProcess::read()
{
    pending += process.readAllStandardOutput();
    int end;
    // A line whose newline has not come yet stays in pending for the next read.
    while ((end = pending.indexOf('\n')) >= 0) {
        const QJsonObject object = QJsonDocument::fromJson(pending.left(end)).object();
        pending.remove(0, end + 1);
        if (object.value(QStringLiteral("ready")).toBool())
            ready = true;
        else if (!object.isEmpty())
            received.append(object);
    }
}

QList<QJsonObject> NotificationServerProcess::calls()
{
    read();
    return received;
}

int NotificationServerProcess::waitForCall(const std::function<bool(const QJsonObject &)> &pred, int timeoutMs,
                                           int from)
{
    QDeadlineTimer deadline(timeoutMs);
    int checked = qMax(0, from);
    for (;;) {
        read();
        for (; checked < received.size(); ++checked) {
            if (pred(received.at(checked)))
                return checked;
        }
        if (deadline.hasExpired())
            return -1;
        QTest::qWait(20);
    }
}

int NotificationServerProcess::waitForCall(const QString &method, int timeoutMs, int from)
{
    return waitForCall([&method](const QJsonObject &c) { return c.value(QStringLiteral("call")).toString() == method; },
                       timeoutMs, from);
}

void NotificationServerProcess::invoke(uint id, const QString &action)
{
    process.write(QStringLiteral("invoke %1 %2\n").arg(id).arg(action).toUtf8());
    process.waitForBytesWritten(1000);
}
