#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A desktop keyring for a test: gnome-keyring-daemon with only its Secret
// Service on the test's private session bus (PrivateSessionBus, address in
// DBUS_SESSION_BUS_ADDRESS), its keyrings in a temporary home, the login
// keyring created and unlocked with a test password. Stopped, the bus has
// no keyring at all; started again, the same keyrings come back unlocked.
class SecretServiceDaemon
{
public:
    static constexpr const char *PASSWORD = "sorvik-test-keyring";

    SecretServiceDaemon();
    ~SecretServiceDaemon();

    // Starts the daemon and waits until it owns org.freedesktop.secrets.
    bool start();
    void stop();
    bool isRunning() const { return daemon.state() == QProcess::Running; }
    // Locks the login keyring: writing then needs an unlock prompt, which
    // no one can answer here, so the keyring refuses.
    bool lock();
    // Holds the daemon still (SIGSTOP) and lets it go on (SIGCONT): a
    // keyring that takes its time to answer, as one asking the operator to
    // unlock it does. The bus queues the questions meanwhile.
    bool pause();
    bool resume();
    QString errorText() const { return error; }

    // Independent peers: secret-tool reading, writing and removing an
    // entry of the service "Sorvik" the way QtKeychain keeps it.
    QString lookup(const QString &key, bool *found = nullptr) const;
    bool store(const QString &key, const QString &password) const;
    // How many entries hold the key (one write must replace, never add).
    int entries(const QString &key) const;

private:
    bool busCall(const QStringList &arguments, QByteArray *output = nullptr) const;
    QProcessEnvironment environment() const;

    QTemporaryDir home;
    QProcess daemon;
    QString error;
};
