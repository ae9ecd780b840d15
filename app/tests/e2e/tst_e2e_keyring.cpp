// Passwords in the desktop keyring, end to end: the real main window (and
// the automation) on a private session bus that starts nothing by itself,
// with a real gnome-keyring-daemon on it, read and written independently by
// secret-tool. A remembered stream login goes into the keyring and comes
// back after a restart while "Sorvik.ini" and every other file of the
// working folder hold no trace of it; an enciphered login or broker
// password (or one typed in clear) is moved into the keyring and leaves the
// file only once the keyring took it; a keyring that refuses leaves the
// file as it was; a broker password or a stream login ciphered with another
// key stays as it is; and without a keyring the enciphered entry works as
// before.
#include "CameraSession.h"
#include "Console.h"
#include "ConsoleAutomation.h"
#include "ConsoleBusService.h"
#include "CredentialCipher.h"
#include "CredentialStore.h"
#include "FrameSize.h"
#include "ModalAnswerer.h"
#include "MosquittoBroker.h"
#include "MqttPublisher.h"
#include "MqttSettings.h"
#include "PrivateSessionBus.h"
#include "SecretServiceDaemon.h"
#include "SorvikDlg.h"
#include "WindowSettings.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

SecretServiceDaemon *keyring = nullptr;

const QString LOGIN_ID = QStringLiteral("operator");
const QString PASSWORD = QStringLiteral("Kr9#stream-secret");
const QString MQTT_USER = QStringLiteral("plant-hub");
const QString MQTT_PASSWORD = QStringLiteral("Mq7!broker-secret");
const QString CAMERA = QStringLiteral("127.0.0.1");

// A port on which nothing listens: Connect fails at once, the login is
// remembered all the same.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The console as the program runs it, in a working folder that outlives it
// (a restart is a new console in the same folder).
struct RunningConsole
{
    explicit RunningConsole(const QString &folder, const QString &brokerHostPort = QString())
        : previous(QDir::currentPath())
    {
        QDir::setCurrent(folder);
        realWidth = 640;
        realHeight = 480;
        window = std::make_unique<SorvikDlg>();
        QObject::connect(window.get(), &SorvikDlg::writeLog, window.get(),
                         [this](const QString &text, bool error) { lines << (error ? "E " : "I ") + text; });
        // What was logged while the window was built came before the tap;
        // the log file has it all, with its marks (read once it is closed).
        window->show();
        if (!brokerHostPort.isEmpty()) {
            QSettings settings(QStringLiteral("Sorvik.ini"), QSettings::IniFormat);
            automation = std::make_unique<ConsoleAutomation>(window->cameraSession(), settings, brokerHostPort,
                                                             window->credentialStore());
        }
    }
    ~RunningConsole()
    {
        automation.reset();
        window.reset();
        QDir::setCurrent(previous);
    }
    CameraSession *session() const { return window->cameraSession(); }
    bool settle() { return window->credentialStore()->waitIdle(20000); }
    bool logged(const QString &text) const { return lines.contains(text); }
    bool shown(const QString &text) const
    {
        return window->findChild<QTextEdit *>(QStringLiteral("textEditLog"))->toPlainText().contains(text);
    }
    QString dump() const { return lines.join(QLatin1Char('\n')); }

    QString previous;
    std::unique_ptr<SorvikDlg> window;
    std::unique_ptr<ConsoleAutomation> automation;
    QStringList lines;
};

QVariant iniValue(const QString &folder, const char *key)
{
    return QSettings(QDir(folder).filePath(QStringLiteral("Sorvik.ini")), QSettings::IniFormat).value(QLatin1String(key));
}

// The log files of a working folder ("[date time] E text" lines).
QString logFiles(const QString &folder)
{
    QString text;
    QDir logs(QDir(folder).filePath(QStringLiteral("logs")));
    for (const QString &name : logs.entryList(QDir::Files)) {
        QFile f(logs.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

// Every file of the working folder (settings, log files, a journal), and
// whether any holds the secret in a readable form.
QString fileWithSecret(const QString &folder, const QString &secret)
{
    const QList<QByteArray> forms{secret.toUtf8(), QUrl::toPercentEncoding(secret), secret.toUtf8().toBase64()};
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = f.readAll();
        for (const QByteArray &form : forms)
            if (content.contains(form))
                return f.fileName();
    }
    return QString();
}

void writeIni(const QString &folder, const QVariantMap &values)
{
    QSettings s(QDir(folder).filePath(QStringLiteral("Sorvik.ini")), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        s.setValue(it.key(), it.value());
}

QString ciphered(const QString &password)
{
    CredentialCipher cipher(CredentialCipher::configuredKey());
    return cipher.encodeText(password);
}

bool connectWithLogin(RunningConsole &console, bool remember)
{
    console.window->findChild<QLineEdit *>(QStringLiteral("lineEditIP"))->setText(CAMERA);
    console.window->findChild<QLineEdit *>(QStringLiteral("lineEditPort"))->setText(QString::number(closedPort()));
    ModalAnswerer answerer;
    answerer.expectLogin(LOGIN_ID, PASSWORD, remember);
    console.window->findChild<QPushButton *>(QStringLiteral("pushButtonConnect"))->click();
    return answerer.waitUntilAnswered(20000) && answerer.unexpected().isEmpty() && console.settle();
}

} // namespace

class TestE2eKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(keyring && keyring->isRunning(), "no keyring daemon");
        QVERIFY(CredentialStore::keyringRunning());
    }

    void rememberedLoginLivesInTheKeyring()
    {
        QTemporaryDir work;
        {
            RunningConsole console(work.path());
            QTRY_VERIFY_WITH_TIMEOUT(console.shown(QStringLiteral("Passwords - kept in the desktop keyring (Secret Service)")),
                                     10000);
            QVERIFY(connectWithLogin(console, true));
        }
        QVERIFY2(logFiles(work.path()).contains(QStringLiteral(" I Passwords - kept in the desktop keyring (Secret Service)\n")),
                 qPrintable(logFiles(work.path())));
        bool found = false;
        QCOMPARE(keyring->lookup(QStringLiteral("stream/") + CAMERA, &found), PASSWORD);
        QVERIFY(found);
        QCOMPARE(iniValue(work.path(), WindowSettings::LOGIN_ID_KEY).toString(), LOGIN_ID);
        QCOMPARE(iniValue(work.path(), WindowSettings::LOGIN_CAMERA_KEY).toString(), CAMERA);
        QVERIFY(!iniValue(work.path(), WindowSettings::LOGIN_PW_KEY).isValid());
        const QString leak = fileWithSecret(work.path(), PASSWORD);
        QVERIFY2(leak.isEmpty(), qPrintable(leak));

        {
            // Restart: the login comes back from the keyring.
            RunningConsole console(work.path());
            QVERIFY(console.settle());
            QCOMPARE(console.session()->rememberedLoginId(), LOGIN_ID);
            QCOMPARE(console.session()->rememberedPassword(), PASSWORD);
            // Not remembered any more: the keyring forgets it too.
            QVERIFY(connectWithLogin(console, false));
        }
        QCOMPARE(keyring->lookup(QStringLiteral("stream/") + CAMERA, &found), QString());
        QVERIFY(!found);
        {
            RunningConsole console(work.path());
            QVERIFY(console.settle());
            QCOMPARE(console.session()->rememberedPassword(), QString());
        }
        QVERIFY(!iniValue(work.path(), WindowSettings::LOGIN_PW_KEY).isValid());
    }

    void passwordMovesFromTheFileIntoTheKeyring_data()
    {
        QTest::addColumn<QString>("iniKey");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("keyringKey");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("broker");
        QTest::newRow("stream login, enciphered") << WindowSettings::LOGIN_PW_KEY << ciphered(PASSWORD)
                                                  << QStringLiteral("stream/") + CAMERA << PASSWORD << false;
        QTest::newRow("broker password, enciphered") << MqttSettings::PASSWORD_KEY << ciphered(MQTT_PASSWORD)
                                                     << QString() << MQTT_PASSWORD << true;
        QTest::newRow("broker password, typed in clear") << MqttSettings::PASSWORD_KEY << MQTT_PASSWORD << QString()
                                                         << MQTT_PASSWORD << true;
    }

    void passwordMovesFromTheFileIntoTheKeyring()
    {
        QFETCH(QString, iniKey);
        QFETCH(QString, stored);
        QFETCH(QString, keyringKey);
        QFETCH(QString, password);
        QFETCH(bool, broker);

        MosquittoBroker mosquitto;
        if (broker) {
            QVERIFY2(mosquitto.prepare(MQTT_USER, MQTT_PASSWORD), qPrintable(mosquitto.errorText()));
            QVERIFY2(mosquitto.start(), qPrintable(mosquitto.errorText()));
            keyringKey = QStringLiteral("mqtt/%1@%2").arg(MQTT_USER, mosquitto.hostPort());
        }
        QTemporaryDir work;
        writeIni(work.path(), {{QString::fromLatin1(WindowSettings::LOGIN_ID_KEY), LOGIN_ID},
                               {QString::fromLatin1(WindowSettings::LOGIN_CAMERA_KEY), CAMERA},
                               {QString::fromLatin1(MqttSettings::USER_KEY), MQTT_USER},
                               {iniKey, stored}});
        {
            RunningConsole console(work.path(), broker ? mosquitto.hostPort() : QString());
            QVERIFY(console.settle());
            QTRY_VERIFY2_WITH_TIMEOUT(
                console.logged(QStringLiteral("I Passwords - %1 moved from Sorvik.ini into the desktop keyring").arg(iniKey)),
                qPrintable(console.dump()), 10000);
            if (broker)
                QTRY_VERIFY2_WITH_TIMEOUT(console.logged(QStringLiteral("I MQTT - connected to %1 (clear text)").arg(mosquitto.hostPort())),
                                          qPrintable(console.dump()), 20000);
            else
                QCOMPARE(console.session()->rememberedPassword(), password);
            // Gone from the file as soon as the keyring took it.
            QVERIFY(!iniValue(work.path(), iniKey.toLatin1().constData()).isValid());
        }
        QCOMPARE(keyring->lookup(keyringKey), password);
        QVERIFY(!iniValue(work.path(), iniKey.toLatin1().constData()).isValid());
        const QString leak = fileWithSecret(work.path(), password);
        QVERIFY2(leak.isEmpty(), qPrintable(leak));

        // From the keyring alone after a restart.
        RunningConsole console(work.path(), broker ? mosquitto.hostPort() : QString());
        QVERIFY(console.settle());
        if (broker)
            QTRY_VERIFY2_WITH_TIMEOUT(console.logged(QStringLiteral("I MQTT - connected to %1 (clear text)").arg(mosquitto.hostPort())),
                                      qPrintable(console.dump()), 20000);
        else
            QCOMPARE(console.session()->rememberedPassword(), password);
    }

    // The broker's port or scheme changed (mqtts:// moves the default port
    // to 8883): the password kept for the same user and host under the
    // other scheme's default port is found, the console gets in, and the
    // entry moves to the new key. Kept for another host or user, or nowhere,
    // it is not taken: one red line says where the console looked and how
    // to give the password, instead of an endless "not authorised".
    void brokerPasswordFollowsThePort_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("storedUnder");   // %1 the user; empty: nothing kept
        QTest::addColumn<bool>("found");
        QTest::newRow("kept for mqtt:// at the default port")
            << QStringLiteral("plant-a") << QStringLiteral("mqtt/%1@127.0.0.1:1883") << true;
        QTest::newRow("kept for mqtts:// at its default port")
            << QStringLiteral("plant-b") << QStringLiteral("mqtt/%1@127.0.0.1:8883") << true;
        QTest::newRow("kept for another host")
            << QStringLiteral("plant-c") << QStringLiteral("mqtt/%1@127.0.0.2:1883") << false;
        QTest::newRow("kept for another user")
            << QStringLiteral("plant-d") << QStringLiteral("mqtt/someone-else@127.0.0.1:1883") << false;
        QTest::newRow("kept nowhere") << QStringLiteral("plant-e") << QString() << false;
    }

    void brokerPasswordFollowsThePort()
    {
        QFETCH(QString, user);
        QFETCH(QString, storedUnder);
        QFETCH(bool, found);

        MosquittoBroker mosquitto;
        QVERIFY2(mosquitto.prepare(user, MQTT_PASSWORD), qPrintable(mosquitto.errorText()));
        QVERIFY2(mosquitto.start(), qPrintable(mosquitto.errorText()));
        const QString oldKey = storedUnder.arg(user);
        if (!oldKey.isEmpty())
            QVERIFY(keyring->store(oldKey, MQTT_PASSWORD));
        const QString newKey = QStringLiteral("mqtt/%1@%2").arg(user, mosquitto.hostPort());
        QTemporaryDir work;
        writeIni(work.path(), {{QString::fromLatin1(MqttSettings::USER_KEY), user}});

        RunningConsole console(work.path(), mosquitto.hostPort());
        QVERIFY(console.settle());
        const QString missing = QStringLiteral("E MQTT - no password for the broker user %1 at %2 (looked in ")
                                    .arg(user, mosquitto.hostPort());
        const auto missingLines = [&console, &missing] {
            return int(std::count_if(console.lines.cbegin(), console.lines.cend(),
                                     [&missing](const QString &l) { return l.startsWith(missing); }));
        };
        if (found) {
            QTRY_VERIFY2_WITH_TIMEOUT(console.logged(QStringLiteral("I MQTT - connected to %1 (clear text)").arg(mosquitto.hostPort())),
                                      qPrintable(console.dump()), 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(console.logged(QStringLiteral("I Passwords - MqttPassword found under %1 in the desktop "
                                                                    "keyring and moved to %2").arg(oldKey, newKey)),
                                      qPrintable(console.dump()), 10000);
            QVERIFY(console.settle());
            QCOMPARE(keyring->lookup(newKey), MQTT_PASSWORD);
            QTRY_COMPARE_WITH_TIMEOUT(keyring->entries(oldKey), 0, 10000);
            QCOMPARE(missingLines(), 0);
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(missingLines() == 1, qPrintable(console.dump()), 10000);
            const QString line = *std::find_if(console.lines.cbegin(), console.lines.cend(),
                                               [&missing](const QString &l) { return l.startsWith(missing); });
            // Where it looked, and what to do.
            QVERIFY2(line.contains(QStringLiteral("the desktop keyring under ") + newKey), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral("MqttPassword in Sorvik.ini")), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral(": set MqttPassword in Sorvik.ini")), qPrintable(line));
            QTest::qWait(1500);
            QCOMPARE(missingLines(), 1);
            QVERIFY(!console.logged(QStringLiteral("I MQTT - connected to %1 (clear text)").arg(mosquitto.hostPort())));
            bool there = false;
            keyring->lookup(newKey, &there);
            QVERIFY(!there);
            if (!oldKey.isEmpty())
                QCOMPARE(keyring->lookup(oldKey), MQTT_PASSWORD);   // somebody else's: left alone
        }
    }

    // A broker password ciphered with another key is nobody's password: it
    // stays in the file as it is, and the keyring's entry is used.
    void foreignCipherTextStaysWhereItIs()
    {
        MosquittoBroker mosquitto;
        QVERIFY2(mosquitto.prepare(MQTT_USER, MQTT_PASSWORD), qPrintable(mosquitto.errorText()));
        QVERIFY2(mosquitto.start(), qPrintable(mosquitto.errorText()));
        QVERIFY(keyring->store(QStringLiteral("mqtt/%1@%2").arg(MQTT_USER, mosquitto.hostPort()), MQTT_PASSWORD));
        const QString foreign = CredentialCipher(0x1122334455667788ULL).encodeText(QStringLiteral("old"));
        QTemporaryDir work;
        writeIni(work.path(), {{QString::fromLatin1(MqttSettings::USER_KEY), MQTT_USER},
                               {QString::fromLatin1(MqttSettings::PASSWORD_KEY), foreign}});
        {
            RunningConsole console(work.path(), mosquitto.hostPort());
            QTRY_VERIFY2_WITH_TIMEOUT(console.logged(QStringLiteral("I MQTT - connected to %1 (clear text)").arg(mosquitto.hostPort())),
                                      qPrintable(console.dump()), 20000);
        }
        QVERIFY2(logFiles(work.path()).contains(QStringLiteral(" E Passwords - MqttPassword in Sorvik.ini does not decode with "
                                                               "this key: left as it is, taken as no password\n")),
                 qPrintable(logFiles(work.path())));
        QCOMPARE(iniValue(work.path(), MqttSettings::PASSWORD_KEY).toString(), foreign);
    }

    // A stream login ciphered with another key is nobody's password either:
    // a start and a quit leave it in the file as it is, even while the
    // keyring holds a login for the camera; only a login the operator
    // enters anew replaces it.
    void foreignLoginStaysWhereItIs()
    {
        QVERIFY(keyring->store(QStringLiteral("stream/") + CAMERA, QStringLiteral("keyring-old")));
        const QString foreign = CredentialCipher(0x1122334455667788ULL).encodeText(QStringLiteral("old"));
        QTemporaryDir work;
        writeIni(work.path(), {{QString::fromLatin1(WindowSettings::LOGIN_ID_KEY), LOGIN_ID},
                               {QString::fromLatin1(WindowSettings::LOGIN_CAMERA_KEY), CAMERA},
                               {QString::fromLatin1(WindowSettings::LOGIN_PW_KEY), foreign}});
        {
            RunningConsole console(work.path());
            QVERIFY(console.settle());
            QCOMPARE(console.session()->rememberedPassword(), QStringLiteral("keyring-old"));
        }
        QVERIFY2(logFiles(work.path()).contains(QStringLiteral(" E Passwords - LoginPW in Sorvik.ini does not decode with "
                                                               "this key: left as it is, taken as no password\n")),
                 qPrintable(logFiles(work.path())));
        QCOMPARE(iniValue(work.path(), WindowSettings::LOGIN_PW_KEY).toString(), foreign);
        QCOMPARE(keyring->lookup(QStringLiteral("stream/") + CAMERA), QStringLiteral("keyring-old"));

        {
            RunningConsole console(work.path());
            QVERIFY(console.settle());
            QVERIFY(connectWithLogin(console, true));
        }
        QCOMPARE(keyring->lookup(QStringLiteral("stream/") + CAMERA), PASSWORD);
        QCOMPARE(keyring->entries(QStringLiteral("stream/") + CAMERA), 1);
        QVERIFY(!iniValue(work.path(), WindowSettings::LOGIN_PW_KEY).isValid());
    }

    // Connect while the keyring has not answered yet (it may be asking the
    // operator to unlock it): the window takes input meanwhile, and the
    // Connect goes on with the keyring's login once it answers.
    void connectDoesNotHoldTheWindowForTheKeyring()
    {
        QVERIFY(keyring->store(QStringLiteral("stream/") + CAMERA, PASSWORD));
        QTemporaryDir work;
        writeIni(work.path(), {{QString::fromLatin1(WindowSettings::LOGIN_ID_KEY), LOGIN_ID},
                               {QString::fromLatin1(WindowSettings::LOGIN_CAMERA_KEY), CAMERA}});
        QVERIFY(keyring->pause());
        struct Resume
        {
            ~Resume() { keyring->resume(); }
        } resumeAnyway;

        RunningConsole console(work.path());
        QVERIFY(console.window->credentialStore()->isBusy());
        auto *address = console.window->findChild<QLineEdit *>(QStringLiteral("lineEditIP"));
        address->clear();
        console.window->findChild<QLineEdit *>(QStringLiteral("lineEditPort"))->setText(QString::number(closedPort()));
        // The login dialog as it comes up: what it offers, then "Log in".
        QString offeredId, offeredPw;
        int dialogs = 0;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dlg || QLatin1String(dlg->metaObject()->className()) != QLatin1String("LogInDlg"))
                return;
            ++dialogs;
            offeredId = dlg->findChild<QLineEdit *>(QStringLiteral("lineEditID"))->text();
            offeredPw = dlg->findChild<QLineEdit *>(QStringLiteral("lineEditPW"))->text();
            dlg->findChild<QPushButton *>(QStringLiteral("pushButtonLogIn"))->click();
        });
        answer.start(50);
        console.window->findChild<QPushButton *>(QStringLiteral("pushButtonConnect"))->click();
        // Back at once, the keyring still silent, no dialog yet; the window
        // takes the operator's typing (the address the Connect will use).
        QVERIFY(console.window->credentialStore()->isBusy());
        QCOMPARE(dialogs, 0);
        address->setFocus();
        QTest::keyClicks(address, CAMERA);
        QCOMPARE(address->text(), CAMERA);
        QVERIFY(!console.logged(QStringLiteral("I Init(RTSP) - Success")) && !console.logged(QStringLiteral("E Init(RTSP) - Failed")));

        QVERIFY(keyring->resume());
        QTRY_COMPARE_WITH_TIMEOUT(dialogs, 1, 20000);
        QCOMPARE(offeredId, LOGIN_ID);
        QCOMPARE(offeredPw, PASSWORD);
        QTRY_VERIFY2_WITH_TIMEOUT(console.logged(QStringLiteral("I Init(RTSP) - Success"))
                                      || console.logged(QStringLiteral("E Init(RTSP) - Failed")),
                                  qPrintable(console.dump()), 20000);
        QVERIFY(console.settle());
        QCOMPARE(dialogs, 1);
    }

    // A remote Connect (D-Bus) is the button's Connect with the remembered
    // login: while the keyring has not answered it waits, and then connects
    // with the password the keyring gave, never with none.
    void remoteConnectWaitsForTheKeyring()
    {
        QVERIFY(keyring->store(QStringLiteral("stream/") + CAMERA, PASSWORD));
        QTemporaryDir work;
        writeIni(work.path(), {{QString::fromLatin1(WindowSettings::LOGIN_ID_KEY), LOGIN_ID},
                               {QString::fromLatin1(WindowSettings::LOGIN_CAMERA_KEY), CAMERA},
                               {QStringLiteral("lineEditIP"), CAMERA},
                               {QStringLiteral("lineEditPort"), QString::number(closedPort())}});
        QVERIFY(keyring->pause());
        struct Resume
        {
            ~Resume() { keyring->resume(); }
        } resumeAnyway;

        RunningConsole console(work.path());
        QVERIFY(console.window->credentialStore()->isBusy());
        console.window->console()->startAutomation(QString());
        QDBusConnection client = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                               QStringLiteral("tst-keyring-client"));
        QVERIFY2(client.isConnected(), qPrintable(client.lastError().message()));
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(ConsoleBusService::SERVICE),
                                                           QString::fromLatin1(ConsoleBusService::PATH),
                                                           QString::fromLatin1(ConsoleBusService::INTERFACE),
                                                           QStringLiteral("Connect"));
        QDBusPendingCall pending = client.asyncCall(call, 60000);

        // The keyring is silent: nothing connects meanwhile.
        QTest::qWait(1500);
        QVERIFY2(!console.logged(QStringLiteral("I Init(RTSP) - Success")), qPrintable(console.dump()));
        QCOMPARE(console.session()->rememberedPassword(), QString());

        QVERIFY(keyring->resume());
        QTRY_VERIFY2_WITH_TIMEOUT(console.logged(QStringLiteral("I Init(RTSP) - Success")), qPrintable(console.dump()),
                                  20000);
        QCOMPARE(console.session()->rememberedPassword(), PASSWORD);
        QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), 30000);
        QVERIFY(console.settle());
        QDBusConnection::disconnectFromBus(QStringLiteral("tst-keyring-client"));
    }

    // A keyring that does not take the password (locked, and nobody to
    // unlock it): the enciphered entry stays in the file, untouched, and
    // keeps working. Locks the keyring: runs after the tests that need it open.
    void keyringThatRefusesLeavesTheFile()
    {
        QVERIFY(keyring->lock());
        QTemporaryDir work;
        const QString stored = ciphered(PASSWORD);
        writeIni(work.path(), {{QString::fromLatin1(WindowSettings::LOGIN_ID_KEY), LOGIN_ID},
                               {QString::fromLatin1(WindowSettings::LOGIN_CAMERA_KEY), CAMERA},
                               {QString::fromLatin1(WindowSettings::LOGIN_PW_KEY), stored}});
        {
            RunningConsole console(work.path());
            QVERIFY(console.settle());
            QCOMPARE(console.session()->rememberedPassword(), PASSWORD);
            QTRY_VERIFY2_WITH_TIMEOUT(
                std::any_of(console.lines.cbegin(), console.lines.cend(),
                            [](const QString &l) { return l.startsWith(QLatin1String("E Passwords - the desktop keyring did not take LoginPW")); }),
                qPrintable(console.dump()), 10000);
            QCOMPARE(iniValue(work.path(), WindowSettings::LOGIN_PW_KEY).toString(), stored);
        }
        // Saved at the end as the cipher text it was, not dropped.
        CredentialCipher cipher(CredentialCipher::configuredKey());
        QCOMPARE(cipher.decodeText(iniValue(work.path(), WindowSettings::LOGIN_PW_KEY).toString()), PASSWORD);
    }

    // No keyring on the bus: the enciphered entry, as before. Stops the
    // keyring: the tests after it run without one.
    void withoutKeyringTheFileKeepsIt()
    {
        keyring->stop();
        QVERIFY(!CredentialStore::keyringRunning());
        QTemporaryDir work;
        {
            RunningConsole console(work.path());
            QTRY_VERIFY_WITH_TIMEOUT(
                console.shown(QStringLiteral("Passwords - no desktop keyring running, kept enciphered in Sorvik.ini")), 10000);
            QVERIFY(connectWithLogin(console, true));
        }
        const QString stored = iniValue(work.path(), WindowSettings::LOGIN_PW_KEY).toString();
        QVERIFY(CredentialCipher::looksEnciphered(stored));
        QVERIFY(!stored.contains(PASSWORD));
        RunningConsole console(work.path());
        QCOMPARE(console.session()->rememberedLoginId(), LOGIN_ID);
        QCOMPARE(console.session()->rememberedPassword(), PASSWORD);
    }

    // Without a keyring the same: a start and a quit leave the other key's
    // cipher text as it is (not the cipher text of no password); a login
    // the operator enters and remembers replaces it.
    void foreignLoginStaysWithoutKeyring()
    {
        QVERIFY(!CredentialStore::keyringRunning());
        const QString foreign = CredentialCipher(0x1122334455667788ULL).encodeText(QStringLiteral("old"));
        QTemporaryDir work;
        writeIni(work.path(), {{QString::fromLatin1(WindowSettings::LOGIN_ID_KEY), LOGIN_ID},
                               {QString::fromLatin1(WindowSettings::LOGIN_CAMERA_KEY), CAMERA},
                               {QString::fromLatin1(WindowSettings::LOGIN_PW_KEY), foreign}});
        {
            RunningConsole console(work.path());
            QTRY_VERIFY_WITH_TIMEOUT(console.shown(QStringLiteral("Passwords - LoginPW in Sorvik.ini does not decode with "
                                                                  "this key: left as it is, taken as no password")),
                                     10000);
            QCOMPARE(console.session()->rememberedPassword(), QString());
        }
        QCOMPARE(iniValue(work.path(), WindowSettings::LOGIN_PW_KEY).toString(), foreign);

        {
            RunningConsole console(work.path());
            QVERIFY(connectWithLogin(console, true));
        }
        CredentialCipher cipher(CredentialCipher::configuredKey());
        QCOMPARE(cipher.decodeText(iniValue(work.path(), WindowSettings::LOGIN_PW_KEY).toString()), PASSWORD);
    }
};

int main(int argc, char **argv)
{
    // The bus and the keyring must be there before the application object,
    // whose first session bus use reads the address. The bus starts nothing
    // on demand: no keyring but this one, no prompter.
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
    // QtKeychain picks KWallet on a KDE desktop: the Secret Service here.
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    qunsetenv("KDE_FULL_SESSION");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestE2eKeyring test;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = QTest::qExec(&test, argc, argv);
    keyring = nullptr;
    return result;
}

#include "tst_e2e_keyring.moc"
