// The program started on a desktop with a screen reader: the accessibility
// bus up (at-spi's launcher, its address on the root window) and Qt's
// bridge always on. The window is up and answers at once, and keeps
// answering while the OpenGL renderer is read in a helper process; the
// renderer is read (named in the log) well before the helper's time limit.
// The same with a stand-in helper that never answers (TARN_GLPROBE): the
// window does not wait for it, and the log says once why there is no
// renderer.
//
// "Answers": the console's bus name is there (it is taken right after the
// main window is shown) and its event loop serves property reads from
// another bus client, each within kAnswerMs.
#include "AccessibilityBus.h"
#include "ConsoleBusService.h"
#include "PrivateSessionBus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// From the start to the window being up: the program's own start on a
// loaded machine, far from the renderer helper's 10 s limit that a start
// waiting on the helper would take.
constexpr qint64 kUpWithinMs = 6000;
// One property read served by the window's event loop.
constexpr qint64 kAnswerMs = 300;
// How long the window is read after it is up: the renderer helper runs
// meanwhile.
constexpr qint64 kWatchMs = 3000;
// The renderer named in the log, from the start (the real helper).
constexpr qint64 kRendererWithinMs = 8000;
// The choice logged at all, from the start (the helper is given up after 10 s).
constexpr qint64 kChoiceWithinMs = 20000;

const QString SERVICE = QString::fromLatin1(ConsoleBusService::SERVICE);
const QString PATH = QString::fromLatin1(ConsoleBusService::PATH);
const QString IFACE = QString::fromLatin1(ConsoleBusService::INTERFACE);

// Milliseconds a property read of the console takes; -1 when it failed.
qint64 readLinkState(QDBusConnection &bus, QString *error)
{
    QDBusMessage get = QDBusMessage::createMethodCall(SERVICE, PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << IFACE << QStringLiteral("LinkState");
    QElapsedTimer clock;
    clock.start();
    QDBusPendingCall pending = bus.asyncCall(get, 15000);
    while (!pending.isFinished() && clock.elapsed() < 16000)
        QTest::qWait(1);
    const qint64 took = clock.elapsed();
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = reply.errorMessage();
        return -1;
    }
    return took;
}

} // namespace

class TestE2eAccessibleStart : public QObject
{
    Q_OBJECT

private slots:
    void windowAnswersFromTheStart_data()
    {
        QTest::addColumn<QString>("script");  // a stand-in helper's body (sh); empty: the real helper
        QTest::addColumn<QString>("choice");  // what the one "picture drawn" line holds
        QTest::newRow("the real helper") << QString() << QStringLiteral("OpenGL renderer \"");
        QTest::newRow("a helper that never answers")
            << QStringLiteral("exec sleep 60") << QStringLiteral("gave no answer within 10 s");
    }

    void windowAnswersFromTheStart()
    {
        QFETCH(QString, script);
        QFETCH(QString, choice);
        AccessibilityBus a11y;
        if (!a11y.start()) {
            if (a11y.skipped())
                QSKIP(qPrintable(a11y.errorText()));
            QFAIL(qPrintable(a11y.errorText()));
        }

        QTemporaryDir work;
        {
            QFile ini(QDir(work.path()).filePath(QStringLiteral("Sorvik.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[General]\n");
        }
        QProcess console;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_ACCESSIBILITY"));
        env.remove(QStringLiteral("NO_AT_BRIDGE"));
        if (!script.isEmpty()) {
            const QString helper = work.filePath(QStringLiteral("tarn-glprobe"));
            QFile file(helper);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n" + script.toUtf8() + "\n");
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            env.insert(QStringLiteral("TARN_GLPROBE"), helper);
        }
        console.setProcessEnvironment(env);
        console.setWorkingDirectory(work.path());
        QElapsedTimer sinceStart;
        sinceStart.start();
        console.start(QStringLiteral(SORVIK_BIN), {QStringLiteral("--frame-size"), QStringLiteral("640x480")});
        QVERIFY2(console.waitForStarted(30000), qPrintable(console.errorString()));
        QByteArray said;
        const auto readSaid = [&] { said += console.readAllStandardError(); };

        // The window is up.
        QDBusConnection bus = QDBusConnection::sessionBus();
        qint64 upAt = -1;
        while (upAt < 0 && sinceStart.elapsed() < 30000 && console.state() == QProcess::Running) {
            if (bus.interface()->isServiceRegistered(SERVICE))
                upAt = sinceStart.elapsed();
            else
                QTest::qWait(10);
        }
        readSaid();
        QVERIFY2(upAt >= 0, said.constData());

        // It answers, from the first read on, while the renderer is read.
        qint64 worst = 0;
        qint64 first = -1;
        int reads = 0;
        QString error;
        qint64 rendererAt = -1;
        const qint64 watchUntil = upAt + kWatchMs;
        while (sinceStart.elapsed() < watchUntil) {
            const qint64 took = readLinkState(bus, &error);
            QVERIFY2(took >= 0, qPrintable(error));
            if (first < 0)
                first = took;
            worst = std::max(worst, took);
            ++reads;
            readSaid();
            if (rendererAt < 0 && said.contains("picture drawn"))
                rendererAt = sinceStart.elapsed();
            QTest::qWait(20);
        }
        // The renderer is read and named.
        while (rendererAt < 0 && sinceStart.elapsed() < kChoiceWithinMs + 5000
               && console.state() == QProcess::Running) {
            QTest::qWait(20);
            readSaid();
            if (said.contains("picture drawn"))
                rendererAt = sinceStart.elapsed();
        }
        console.terminate();
        if (!console.waitForFinished(10000)) {
            console.kill();
            console.waitForFinished();
        }
        readSaid();
        qInfo("window up %lld ms after the start; %d reads, the first took %lld ms, the slowest %lld ms; "
              "renderer named %lld ms after the start",
              upAt, reads, first, worst, rendererAt);

        QVERIFY2(upAt <= kUpWithinMs, qPrintable(QStringLiteral("the window was up only %1 ms after the start").arg(upAt)));
        QVERIFY2(worst <= kAnswerMs, qPrintable(QStringLiteral("a read took %1 ms").arg(worst)));
        if (script.isEmpty())
            QVERIFY2(!said.contains("gave no answer"), said.constData());
        QVERIFY2(rendererAt >= 0 && rendererAt <= (script.isEmpty() ? kRendererWithinMs : kChoiceWithinMs),
                 said.constData());
        const QList<QByteArray> lines = said.split('\n');
        QByteArray chosen;
        for (const QByteArray &line : lines)
            if (line.contains("picture drawn"))
                chosen += line;
        // One choice: the renderer the helper read, or why there is none.
        QVERIFY2(chosen.count("picture drawn") == 1, said.constData());
        QVERIFY2(chosen.contains(choice.toUtf8()) || (script.isEmpty() && chosen.contains("with OpenGL (renderer \"")),
                 chosen.constData());
    }
};

int main(int argc, char **argv)
{
    // The bus must be there before the application object, whose first
    // session bus use reads the address; nothing on it is started on demand
    // but what the test starts.
    PrivateSessionBus bus;
    if (!bus.start(false)) {
        fprintf(stderr, "%s\n", qPrintable(bus.errorText()));
        return 1;
    }
    // This process holds its connection to the display for the whole test,
    // so the root window keeps the accessibility bus's address.
    QApplication app(argc, argv);
    TestE2eAccessibleStart test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_accessiblestart.moc"
