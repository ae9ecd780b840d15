// A small notification server for the tests: org.freedesktop.Notifications
// on the session bus the test gives it (DBUS_SESSION_BUS_ADDRESS), in a
// process of its own, as a desktop's would be. It tells the test every call
// as one JSON object a line on standard output and takes orders on standard
// input, one a line:
//   invoke <id> <action>   emit ActionInvoked(id, action)
//   close <id> <reason>    emit NotificationClosed(id, reason)
// It prints {"ready":true} once it owns the name. Every line carries "t",
// the wall-clock time in ms since 1970.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>
#include <unistd.h>

namespace {

// Each line carries "t", the wall-clock time it was taken (ms since 1970),
// for the figures of how fast a notification comes.
void say(QJsonObject object)
{
    object.insert(QStringLiteral("t"), QDateTime::currentMSecsSinceEpoch());
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    uint lastId = 0;

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("Sorvik tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("sorvik-test-notifications");
    }

    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        const uint id = replacesId != 0 ? replacesId : ++lastId;
        QJsonObject hintValues;
        for (auto it = hints.cbegin(); it != hints.cend(); ++it)
            hintValues.insert(it.key(), QJsonValue::fromVariant(it.value()));
        say({{QStringLiteral("call"), QStringLiteral("Notify")},
             {QStringLiteral("id"), qint64(id)},
             {QStringLiteral("replaces"), qint64(replacesId)},
             {QStringLiteral("app"), appName},
             {QStringLiteral("icon"), appIcon},
             {QStringLiteral("summary"), summary},
             {QStringLiteral("body"), body},
             {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
             {QStringLiteral("hints"), hintValues},
             {QStringLiteral("timeout"), expireTimeout}});
        return id;
    }

    void CloseNotification(uint id)
    {
        say({{QStringLiteral("call"), QStringLiteral("CloseNotification")}, {QStringLiteral("id"), qint64(id)}});
        emit NotificationClosed(id, 3);   // closed by a call
    }

signals:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    NotificationServer server;
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot serve org.freedesktop.Notifications: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();   // the test is gone
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
            pending.remove(0, end + 1);
            if (words.value(0) == "invoke" && words.size() == 3)
                emit server.ActionInvoked(words[1].toUInt(), QString::fromUtf8(words[2]));
            else if (words.value(0) == "close" && words.size() == 3)
                emit server.NotificationClosed(words[1].toUInt(), words[2].toUInt());
        }
    });
    say({{QStringLiteral("ready"), true}});
    return app.exec();
}

#include "NotificationServer.moc"
