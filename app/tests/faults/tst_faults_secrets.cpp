// The login password never leaves the console in the clear: a whole Connect
// with a stream login, through the real window, against the camera
// simulator asking for that login, with every logging category on (Qt's
// own, the libraries' byte and frame traces, FFmpeg's messages). The
// password must appear in no log pane line, no message on the debug
// channel, no text of the window, not in the log file on disk and not in
// "Sorvik.ini", where it is kept ciphered (and must still come back from there).
// The MQTT broker's password gets the same treatment: typed into
// "Sorvik.ini" in clear, it logs the console into a real mosquitto broker
// that asks for it, and from then on it is in no log and in no file.
// Both run twice on a private session bus: with a desktop keyring (a real
// gnome-keyring-daemon), where "Sorvik.ini" ends with no password at all and
// the keyring holds both; and without one, where the file keeps them
// ciphered.
#include "CamSimProcess.h"
#include "ConsoleAutomation.h"
#include "CredentialCipher.h"
#include "CredentialStore.h"
#include "FrameSize.h"
#include "ModalAnswerer.h"
#include "MosquittoBroker.h"
#include "MqttSettings.h"
#include "MqttSubscription.h"
#include "PrivateSessionBus.h"
#include "SecretServiceDaemon.h"
#include "SettingsFileGuard.h"
#include "SorvikDlg.h"
#include "StreamLocation.h"
#include "WindowSettings.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>
#include <mutex>

namespace {

SecretServiceDaemon *keyring = nullptr;

const QString LOGIN_ID = QStringLiteral("operator");
const QString PASSWORD = QStringLiteral("Zq7#pw-secret");
const QString MQTT_USER = QStringLiteral("plant-hub");
const QString MQTT_PASSWORD = QStringLiteral("Mq9!broker-secret");

// Every form in which the password would be readable: as typed, in a URL,
// and in an HTTP basic Authorization header.
QList<QByteArray> secretForms()
{
    return {PASSWORD.toUtf8(),
            percentEncode(PASSWORD).toUtf8(),
            QUrl::toPercentEncoding(PASSWORD),
            QByteArray("Zq7%23pw"),
            (LOGIN_ID + QLatin1Char(':') + PASSWORD).toUtf8().toBase64(),
            PASSWORD.toUtf8().toBase64(),
            MQTT_PASSWORD.toUtf8(),
            QUrl::toPercentEncoding(MQTT_PASSWORD),
            (MQTT_USER + QLatin1Char(':') + MQTT_PASSWORD).toUtf8().toBase64(),
            MQTT_PASSWORD.toUtf8().toBase64()};
}

QString foundIn(const QByteArray &text)
{
    for (const QByteArray &form : secretForms()) {
        if (text.contains(form))
            return QString::fromUtf8(form);
    }
    return QString();
}

// A standard mutex: ThreadSanitizer sees its locking (not QMutex's futex).
std::mutex channelMutex;
qint64 channelMessages = 0;
QSet<QString> channelCategories;
QStringList channelLeaks;
QtMessageHandler previousHandler = nullptr;

void watchChannel(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    const QByteArray bytes = msg.toUtf8();
    {
        std::lock_guard<std::mutex> lock(channelMutex);
        ++channelMessages;
        channelCategories.insert(QString::fromLatin1(context.category ? context.category : ""));
        const QString form = foundIn(bytes);
        if (!form.isEmpty() && channelLeaks.size() < 20)
            channelLeaks << QStringLiteral("%1 (\"%2\"): %3").arg(QLatin1String(context.category), form, msg);
    }
    // Debug output of every category would bury the test's own report.
    if (type != QtDebugMsg && previousHandler)
        previousHandler(type, context, msg);
}

} // namespace

class TestFaultsSecrets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Installed here, after QtTest put in its own handler.
        previousHandler = qInstallMessageHandler(watchChannel);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler);
    }

    void passwordAppearsNowhere_data()
    {
        QTest::addColumn<bool>("withKeyring");
        // In this order: the second row stops the keyring.
        QTest::newRow("desktop keyring") << true;
        QTest::newRow("no keyring") << false;
    }

    void passwordAppearsNowhere()
    {
        QFETCH(bool, withKeyring);
        QVERIFY(keyring);
        if (!withKeyring)
            keyring->stop();
        QCOMPARE(CredentialStore::keyringRunning(), withKeyring);

        CamSimProcess sim;
        if (!sim.start({QStringLiteral("--user"), LOGIN_ID, QStringLiteral("--password"), PASSWORD})) {
            if (sim.needsPrivilege())
                QSKIP(qPrintable(sim.errorText()));
            QFAIL(qPrintable(sim.errorText()));
        }

        MosquittoBroker broker;
        QVERIFY2(broker.prepare(MQTT_USER, MQTT_PASSWORD), qPrintable(broker.errorText()));
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));

        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString previousDir = QDir::currentPath();
        QDir::setCurrent(work.path());
        {
            // As an operator sets up publishing: the password typed in clear.
            QSettings settings(QString::fromLatin1(kSettingsFileName), QSettings::IniFormat);
            settings.setValue(QLatin1String(MqttSettings::HOST_KEY), broker.hostPort());
            settings.setValue(QLatin1String(MqttSettings::USER_KEY), MQTT_USER);
            settings.setValue(QLatin1String(MqttSettings::PASSWORD_KEY), MQTT_PASSWORD);
        }
        realWidth = 640;
        realHeight = 480;
        // Each row is a program start: the picture size the last window
        // showed is not this one's (its first picture changes the format).
        displayWidth = 1280;
        displayHeight = 720;

        QStringList logLines;
        QString paneText;
        QStringList windowTexts;
        {
            SorvikDlg win;
            connect(&win, &SorvikDlg::writeLog, &win, [&logLines](QString text, bool) { logLines << text; });
            win.resize(1600, 1000);
            win.show();
            QVERIFY(QTest::qWaitForWindowExposed(&win));
            win.findChild<QLineEdit *>("lineEditIP")->setText(sim.address());
            win.findChild<QLineEdit *>("lineEditPort")->setText(QString::number(sim.controlPort()));
            std::unique_ptr<ConsoleAutomation> automation;
            {
                QSettings settings(QString::fromLatin1(kSettingsFileName), QSettings::IniFormat);
                automation = std::make_unique<ConsoleAutomation>(win.cameraSession(), settings, QString(),
                                                                 win.credentialStore());
            }
            // The broker only lets this login in: the password was read right.
            QTRY_VERIFY2_WITH_TIMEOUT(logLines.contains(QStringLiteral("MQTT - connected to %1 (clear text)").arg(broker.hostPort())),
                                      qPrintable(logLines.join('\n')), 30000);
            MqttSubscription subscriber;
            QVERIFY2(subscriber.start(broker.port(), QStringLiteral("sorvik/#"), MQTT_USER, MQTT_PASSWORD),
                     qPrintable(subscriber.errorText()));
            QVERIFY2(subscriber.waitFor([](const MqttSubscription::Message &m) { return m.first.endsWith("/state"); },
                                        20000)
                         >= 0,
                     qPrintable(subscriber.dump()));

            ModalAnswerer answerer;
            answerer.expectLogin(LOGIN_ID, PASSWORD, true);   // remembered: saved on exit
            win.findChild<QPushButton *>("pushButtonConnect")->click();
            QVERIFY(answerer.waitUntilAnswered(20000));
            QVERIFY2(answerer.unexpected().isEmpty(), qPrintable(answerer.unexpected().join('\n')));

            // The login was accepted: pictures arrive (the first one changes
            // the display format), and the control link works.
            QTRY_VERIFY2_WITH_TIMEOUT(
                std::any_of(logLines.cbegin(), logLines.cend(),
                            [](const QString &l) { return l.startsWith(QLatin1String("RTSP Video Format Changed")); }),
                qPrintable(logLines.join('\n')), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(logLines.contains(QStringLiteral("Init(TCP) - Success")), 20000);
            QVERIFY(sim.waitForCommand(0x2304, 16, 20000) >= 0);
            QTest::qWait(2000);   // a few more frames and status records with traces on

            paneText = win.findChild<QTextEdit *>("textEditLog")->toPlainText()
                       + win.findChild<QTextEdit *>("textEditLog")->toHtml();
            for (QLineEdit *e : win.findChildren<QLineEdit *>())
                windowTexts << e->text();
            for (QLabel *l : win.findChildren<QLabel *>())
                windowTexts << l->text();
            for (QTableWidget *t : win.findChildren<QTableWidget *>()) {
                for (int r = 0; r < t->rowCount(); ++r)
                    for (int c = 0; c < t->columnCount(); ++c)
                        if (t->item(r, c))
                            windowTexts << t->item(r, c)->text();
            }
            windowTexts << win.windowTitle();
        }   // the window saves its settings here

        const QByteArray ini = [] {
            QFile f(QString::fromLatin1(kSettingsFileName));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QString storedCipher;
        QString storedMqttCipher;
        bool loginKeyStored = false;
        bool mqttKeyStored = false;
        {
            QSettings settings(QString::fromLatin1(kSettingsFileName), QSettings::IniFormat);
            storedCipher = settings.value(QLatin1String(WindowSettings::LOGIN_PW_KEY)).toString();
            storedMqttCipher = settings.value(QLatin1String(MqttSettings::PASSWORD_KEY)).toString();
            loginKeyStored = settings.contains(QLatin1String(WindowSettings::LOGIN_PW_KEY));
            mqttKeyStored = settings.contains(QLatin1String(MqttSettings::PASSWORD_KEY));
        }
        // Every file of the working folder (settings, logs, a journal).
        QStringList filesWithSecret;
        {
            QDirIterator it(work.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                if (f.open(QIODevice::ReadOnly) && !foundIn(f.readAll()).isEmpty())
                    filesWithSecret << f.fileName();
            }
        }
        // Everything the log file holds, whatever its name and part.
        QByteArray logFiles;
        QStringList logFileNames;
        {
            QDir logDir(QDir(work.path()).filePath(QStringLiteral("logs")));
            for (const QString &name : logDir.entryList(QDir::Files)) {
                QFile f(logDir.filePath(name));
                if (f.open(QIODevice::ReadOnly))
                    logFiles += f.readAll();
                logFileNames << name;
            }
        }
        QDir::setCurrent(previousDir);
        sim.stop();

        // The debug channel really carried everything, the console's own
        // categories and the video library's included.
        qint64 messages = 0;
        QSet<QString> categories;
        QStringList leaks;
        {
            // Copied out: a message while the lock is held would wait for itself.
            std::lock_guard<std::mutex> lock(channelMutex);
            messages = channelMessages;
            categories = channelCategories;
            leaks = channelLeaks;
        }
        qInfo("debug channel: %lld messages in %d categories", messages, int(categories.size()));
        QVERIFY2(categories.contains(QStringLiteral("sorvik.session")), qPrintable(QStringList(categories.values()).join(' ')));
        QVERIFY(categories.contains(QStringLiteral("sorvik.video")));
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
        const QString inLog = foundIn(logLines.join('\n').toUtf8());
        QVERIFY2(inLog.isEmpty(), qPrintable(QStringLiteral("log line carries \"%1\"").arg(inLog)));
        const QString inPane = foundIn(paneText.toUtf8());
        QVERIFY2(inPane.isEmpty(), qPrintable(QStringLiteral("log pane carries \"%1\"").arg(inPane)));
        const QString inWindow = foundIn(windowTexts.join('\n').toUtf8());
        QVERIFY2(inWindow.isEmpty(), qPrintable(QStringLiteral("window text carries \"%1\"").arg(inWindow)));

        // The log file got the pane's lines, and nothing secret.
        QVERIFY2(!logFileNames.isEmpty(), "no log file written");
        QVERIFY2(logFiles.contains("I Init(TCP) - Success\n"), logFiles.constData());
        QVERIFY(logFiles.contains("I RTSP Video Format Changed"));
        const QString inLogFile = foundIn(logFiles);
        QVERIFY2(inLogFile.isEmpty(), qPrintable(QStringLiteral("log file %1 carries \"%2\"")
                                                     .arg(logFileNames.join(QLatin1Char(' ')), inLogFile)));

        QVERIFY2(!ini.isEmpty(), "no Sorvik.ini written");
        const QString inIni = foundIn(ini);
        QVERIFY2(inIni.isEmpty(), qPrintable(QStringLiteral("Sorvik.ini carries \"%1\":\n%2").arg(inIni, QString::fromUtf8(ini))));
        QVERIFY2(filesWithSecret.isEmpty(), qPrintable(filesWithSecret.join(QLatin1Char('\n'))));
        if (withKeyring) {
            // No password in the file at all, enciphered or not: the keyring has both.
            QVERIFY2(!loginKeyStored && !mqttKeyStored, ini.constData());
            QCOMPARE(keyring->lookup(QStringLiteral("stream/") + sim.address()), PASSWORD);
            QCOMPARE(keyring->lookup(QStringLiteral("mqtt/%1@%2").arg(MQTT_USER, broker.hostPort())), MQTT_PASSWORD);
        } else {
            // Kept, ciphered, and the configured key brings it back.
            QVERIFY(!storedCipher.isEmpty());
            CredentialCipher cipher(CredentialCipher::configuredKey());
            QCOMPARE(cipher.decodeText(storedCipher), PASSWORD);
            QVERIFY(!storedMqttCipher.isEmpty());
            QCOMPARE(cipher.decodeText(storedMqttCipher), MQTT_PASSWORD);
        }
        const QString inBroker = foundIn(broker.output().toUtf8());
        QVERIFY2(inBroker.isEmpty(), qPrintable(QStringLiteral("broker log carries \"%1\"").arg(inBroker)));

        // The camera side keeps the secret too.
        const QString inSim = foundIn(sim.standardError().toUtf8());
        QVERIFY2(inSim.isEmpty(), qPrintable(QStringLiteral("simulator output carries \"%1\"").arg(inSim)));
    }
};

int main(int argc, char **argv)
{
    // Every category on, before the application object reads the rules.
    qputenv("QT_LOGGING_RULES", "*=true");
    // A private bus that starts nothing on demand, with a keyring on it;
    // both before the application object reads the bus address.
    PrivateSessionBus bus;
    if (!bus.start(false)) {
        fprintf(stderr, "%s\n", qPrintable(bus.errorText()));
        return 1;
    }
    SecretServiceDaemon daemon;
    if (!daemon.start()) {
        fprintf(stderr, "%s\n", qPrintable(daemon.errorText()));
        return 1;
    }
    keyring = &daemon;
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    qunsetenv("KDE_FULL_SESSION");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestFaultsSecrets test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults_secrets.moc"
