// The status bar's fields as a screen reader gets them: through Qt's
// accessibility interface, and through the real accessibility bus (at-spi:
// its bus launcher and registry, started on the private session bus the
// test runs on) as another process reads them. A field's name is the words
// it shows, and follows them.
#include "CameraSession.h"
#include "SessionStatusBar.h"
#include "SilentListener.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QtTest>

#include <memory>

namespace {

const QString ACCESSIBLE = QStringLiteral("org.a11y.atspi.Accessible");
const QString ROOT_PATH = QStringLiteral("/org/a11y/atspi/accessible/root");

// An object on the accessibility bus: the bus name of its process and its path.
struct Remote
{
    QString service;
    QString path;
};

// The event loop runs while a call waits: this process answers the calls
// about its own widgets on its GUI thread.
QDBusMessage callAndWait(QDBusConnection &bus, const QDBusMessage &message)
{
    QDBusPendingCall pending = bus.asyncCall(message, 10000);
    QElapsedTimer clock;
    clock.start();
    while (!pending.isFinished() && clock.elapsed() < 15000)
        QTest::qWait(5);
    return pending.reply();
}

QList<Remote> childrenOf(QDBusConnection &bus, const Remote &object)
{
    const QDBusMessage reply = callAndWait(
        bus, QDBusMessage::createMethodCall(object.service, object.path, ACCESSIBLE, QStringLiteral("GetChildren")));
    QList<Remote> result;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return result;
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Remote child;
        QDBusObjectPath path;
        list.beginStructure();
        list >> child.service >> path;
        list.endStructure();
        child.path = path.path();
        result << child;
    }
    list.endArray();
    return result;
}

QString nameOf(QDBusConnection &bus, const Remote &object)
{
    QDBusMessage get = QDBusMessage::createMethodCall(object.service, object.path,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << ACCESSIBLE << QStringLiteral("Name");
    const QDBusMessage reply = callAndWait(bus, get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

// The status bar in a window of its own, on a camera session.
struct StatusBarWindow
{
    StatusBarWindow()
    {
        bar = std::make_unique<SessionStatusBar>(window.statusBar(), &session);
        window.resize(800, 200);
        window.show();
    }
    QLabel *field(const char *name) const { return window.findChild<QLabel *>(QLatin1String(name)); }

    CameraSession session;
    QMainWindow window;
    std::unique_ptr<SessionStatusBar> bar;
};

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

class TestStatusBarAccessibility : public QObject
{
    Q_OBJECT

private slots:
    // Through Qt's accessibility interface, in each state the session goes
    // through without a camera: off, connecting, and the connect's end.
    void namesCarryTheWords()
    {
        StatusBarWindow console;
        QVERIFY(QTest::qWaitForWindowExposed(&console.window));
        QLabel *link = console.field("labelLinkState");
        QLabel *stream = console.field("labelStreamState");
        QVERIFY(link && stream);
        QCOMPARE(accessibleName(link), QStringLiteral("Link: Off"));
        QCOMPARE(accessibleName(stream), QStringLiteral("Stream: Off"));
        QCOMPARE(link->accessibleDescription(), QStringLiteral("Control link"));

        SilentListener silent;
        QVERIFY2(silent.start(QStringLiteral("127.0.0.1")), qPrintable(silent.errorText()));
        CameraSession::Camera camera;
        camera.address = QStringLiteral("127.0.0.1");
        camera.port = QString::number(silent.port());
        console.session.setCamera(camera);
        qputenv("SORVIK_LINK_CONNECT_TIMEOUT_MS", "1500");
        console.session.connectCamera(QString(), QString());
        QCOMPARE(link->text(), QStringLiteral("Link: Connecting"));
        QCOMPARE(accessibleName(link), QStringLiteral("Link: Connecting"));
        QTRY_COMPARE_WITH_TIMEOUT(link->text(), QStringLiteral("Link: Off"), 20000);
        qunsetenv("SORVIK_LINK_CONNECT_TIMEOUT_MS");
        QCOMPARE(accessibleName(link), QStringLiteral("Link: Off"));
        QCOMPARE(accessibleName(stream), stream->text());
        QVERIFY(stream->text().startsWith(QLatin1String("Stream: ")));
    }

    // Through the accessibility bus: the registry lists this program, its
    // tree holds the status bar's fields, named with their words, and a
    // change of state reaches them there.
    void namesReachTheAccessibilityBus()
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusMessage answer = QDBusConnection::sessionBus().call(ask, QDBus::Block, 20000);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().value(0).toString().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no accessibility bus (at-spi2-core): ") + answer.errorMessage()));
        QDBusConnection a11y = QDBusConnection::connectToBus(answer.arguments().value(0).toString(),
                                                             QStringLiteral("screen-reader"));
        QVERIFY2(a11y.isConnected(), qPrintable(a11y.lastError().message()));

        StatusBarWindow console;
        QVERIFY(QTest::qWaitForWindowExposed(&console.window));

        // This program among those the registry knows, by its name.
        Remote program;
        QElapsedTimer clock;
        clock.start();
        while (program.service.isEmpty() && clock.elapsed() < 20000) {
            for (const Remote &app : childrenOf(a11y, {QStringLiteral("org.a11y.atspi.Registry"), ROOT_PATH})) {
                if (nameOf(a11y, app) == QCoreApplication::applicationName())
                    program = app;
            }
            if (program.service.isEmpty())
                QTest::qWait(100);
        }
        QVERIFY2(!program.service.isEmpty(), "the registry does not list this program");

        // Its tree, breadth first, down to the status bar's fields.
        Remote link, stream;
        QList<Remote> queue{program};
        int visited = 0;
        while (!queue.isEmpty() && visited < 500 && (link.path.isEmpty() || stream.path.isEmpty())) {
            const Remote object = queue.takeFirst();
            ++visited;
            const QString name = nameOf(a11y, object);
            if (name.startsWith(QLatin1String("Link: ")))
                link = object;
            else if (name.startsWith(QLatin1String("Stream: ")))
                stream = object;
            queue += childrenOf(a11y, object);
        }
        QVERIFY2(!link.path.isEmpty(), "no field named \"Link: …\" on the accessibility bus");
        QVERIFY2(!stream.path.isEmpty(), "no field named \"Stream: …\" on the accessibility bus");
        QCOMPARE(nameOf(a11y, link), QStringLiteral("Link: Off"));
        QCOMPARE(nameOf(a11y, stream), QStringLiteral("Stream: Off"));

        // A change of state, read again the way a screen reader does.
        SilentListener silent;
        QVERIFY2(silent.start(QStringLiteral("127.0.0.1")), qPrintable(silent.errorText()));
        CameraSession::Camera camera;
        camera.address = QStringLiteral("127.0.0.1");
        camera.port = QString::number(silent.port());
        console.session.setCamera(camera);
        console.session.connectCamera(QString(), QString());
        QCOMPARE(nameOf(a11y, link), QStringLiteral("Link: Connecting"));
        QVERIFY(nameOf(a11y, stream).startsWith(QLatin1String("Stream: ")));
        console.session.shutdown();
        QDBusConnection::disconnectFromBus(QStringLiteral("screen-reader"));
    }
};

int main(int argc, char *argv[])
{
    // Qt's accessibility bridge joins the bus whether or not a screen
    // reader has asked the desktop for it, also in the sanitizer runs, which
    // turn accessibility off for every other program.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    qputenv("QT_ACCESSIBILITY", "1");
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("SorvikStatusBarTest"));
    TestStatusBarAccessibility test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statusbaraccessibility.moc"
