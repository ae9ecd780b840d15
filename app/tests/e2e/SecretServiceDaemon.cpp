/*
 * Runs gnome-keyring-daemon with only its secrets component on the private session bus, with HOME
 * and the XDG folders in a temporary directory. Short-lived dbus-send and secret-tool processes
 * drive it from outside. Every child, the daemon included, gets its environment from
 * environment(), so all of them see the same keyrings and bus. start feeds the password on
 * standard input and polls until org.freedesktop.secrets has an owner. pause and resume stop and
 * continue the daemon with signals.
 */
#include "SecretServiceDaemon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <sys/types.h>

SecretServiceDaemon::SecretServiceDaemon() = default;

SecretServiceDaemon::~SecretServiceDaemon()
{
    stop();
}

QProcessEnvironment SecretServiceDaemon::environment() const
{
    // The bus address is taken from this process as it stands at each call, and DISPLAY is left
    // out of every child's environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

bool SecretServiceDaemon::busCall(const QStringList &arguments, QByteArray *output) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")} + arguments);
    // False when dbus-send has not finished within 10 s or exits nonzero; output is set only on
    // success.
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return false;
    if (output)
        *output = p.readAllStandardOutput();
    return true;
}

bool SecretServiceDaemon::start()
{
    // The private bus's address must already be in the environment, so the PrivateSessionBus is
    // started first.
    if (!home.isValid() || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        error = QStringLiteral("no temporary home or no private bus");
        return false;
    }
    QDir(home.path()).mkpath(QStringLiteral("data"));
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QDir(home.path()).mkpath(QStringLiteral("run"));
    // Owner-only access on the runtime folder, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                    | QFileDevice::ExeOwner);
    daemon.setProcessEnvironment(environment());
    daemon.setProcessChannelMode(QProcess::SeparateChannels);
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!daemon.waitForStarted(10000)) {
        error = QStringLiteral("gnome-keyring-daemon did not start: ") + daemon.errorString();
        return false;
    }
    // --unlock reads the login keyring's password from standard input.
    daemon.write(PASSWORD);
    daemon.waitForBytesWritten(5000);   // no event loop may run yet
    // Closing the input marks the end of the password.
    daemon.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    // Polls NameHasOwner every 100 ms for up to 20 s and stops early if the daemon exits;
    // --print-reply shows a positive answer as "boolean true".
    while (clock.elapsed() < 20000 && daemon.state() == QProcess::Running) {
        QByteArray reply;
        if (busCall({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.freedesktop.secrets")},
                    &reply)
            && reply.contains("boolean true"))
            return true;
        QThread::msleep(100);
    }
    // The message gives whether the daemon still runs (or its exit code), the time waited, and
    // what it printed on both channels.
    error = QStringLiteral("gnome-keyring-daemon did not take org.freedesktop.secrets (%1 after %2 ms): %3")
                .arg(daemon.state() == QProcess::Running ? QStringLiteral("running")
                                                          : QStringLiteral("exit code %1").arg(daemon.exitCode()))
                .arg(clock.elapsed())
                .arg(QString::fromUtf8(daemon.readAllStandardError() + daemon.readAllStandardOutput()));
    stop();
    return false;
}

void SecretServiceDaemon::stop()
{
    if (daemon.state() == QProcess::NotRunning)
        return;
    daemon.terminate();
    if (!daemon.waitForFinished(5000)) {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
}

bool SecretServiceDaemon::lock()
{
    // The Secret Service Lock call on the login collection's object path; true when dbus-send
    // succeeds.
    return busCall({QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                    QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                    QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
}

bool SecretServiceDaemon::pause()
{
    // False when the daemon is not running or the signal could not be sent.
    return isRunning() && ::kill(pid_t(daemon.processId()), SIGSTOP) == 0;
}

bool SecretServiceDaemon::resume()
{
    return isRunning() && ::kill(pid_t(daemon.processId()), SIGCONT) == 0;
}

QString SecretServiceDaemon::lookup(const QString &key, bool *found) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("user"), key,
                                            QStringLiteral("server"), QStringLiteral("Sorvik")});
    // found is false on a 10 s timeout or a nonzero exit, and the result is then an empty string;
    // otherwise it is secret-tool's output as printed.
    const bool ok = p.waitForFinished(10000) && p.exitCode() == 0;
    if (found)
        *found = ok;
    return ok ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

bool SecretServiceDaemon::store(const QString &key, const QString &password) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    // With QtKeychain's schema name among the attributes: the keyring
    // replaces an entry only when all of its attributes are the same, so an
    // entry without it would stay beside the console's own, and a lookup
    // would find either.
    p.start(QStringLiteral("secret-tool"), {QStringLiteral("store"), QStringLiteral("--label"), QStringLiteral("Sorvik ") + key,
                                            QStringLiteral("user"), key, QStringLiteral("server"), QStringLiteral("Sorvik"),
                                            QStringLiteral("type"), QStringLiteral("plaintext"),
                                            QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")});
    // The password goes in on standard input, not as an argument.
    if (!p.waitForStarted(10000))
        return false;
    p.write(password.toUtf8());
    p.waitForBytesWritten(5000);
    p.closeWriteChannel();
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

int SecretServiceDaemon::entries(const QString &key) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("user"), key,
                                            QStringLiteral("server"), QStringLiteral("Sorvik")});
    if (!p.waitForFinished(10000))
        return -1;
    // Counts lines opening with '[', the header secret-tool search --all prints for each entry, so
    // two matching entries give 2; -1 comes only from a timeout.
    int count = 0;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith('['))
            ++count;
    return count;
}
