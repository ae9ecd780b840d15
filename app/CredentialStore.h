#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QSettings;

// Where the console keeps its passwords (the stream login's, when
// "Remember" is ticked, and the MQTT broker's): in the desktop keyring (the
// Secret Service of GNOME Keyring, KeePassXC or KWallet, through QtKeychain)
// when one is running, under the service "Sorvik" and a key naming the
// camera or the broker; "Sorvik.ini" then holds no password at all.
// Without a keyring (a bare X session, a kiosk) the password is kept in
// "Sorvik.ini" enciphered (CredentialCipher), as before.
//
// A password found enciphered in "Sorvik.ini" while a keyring runs (a
// console that ran without one, or before it used one) is moved into the
// keyring, and removed from the file only once the keyring confirmed the
// write; a password an operator typed into the file in clear (where that is
// allowed) is moved the same way, or ciphered in place without a keyring. A
// cipher text that does not decode (another key) is left as it is and
// taken as no password: it is never sent, and never stored again as if it
// were one.
//
// The keyring answers asynchronously (it may even ask the operator to
// unlock it): load() calls back once the password is known, and
// waitIdle() lets the places that need an answer now (Connect, the end of
// the program) wait for it, within a bound.
class CredentialStore : public QObject
{
    Q_OBJECT

public:
    enum class Backend { Keyring, SettingsFile };

    // The keyring service name of every entry.
    static constexpr const char *SERVICE = "Sorvik";

    // One password: its key in "Sorvik.ini" and its key in the keyring.
    struct Entry
    {
        QString iniKey;
        QString keyringKey;
        // A value in the file that is no cipher text was typed in clear by
        // the operator and is the password (MqttPassword); otherwise it is
        // no password (LoginPW, which only the console writes).
        bool clearTextAllowed = false;
    };

    using Done = std::function<void(const QString &password)>;

    // A Secret Service (or KWallet) running on the session bus now. One
    // that the bus could only start on demand does not count: in a session
    // without one it would ask for a keyring password nobody ever set.
    static bool keyringRunning();

    // The keyring when one runs, else the settings file.
    explicit CredentialStore(const QString &settingsFile, QObject *parent = nullptr);
    CredentialStore(Backend backend, const QString &settingsFile, QObject *parent = nullptr);
    ~CredentialStore() override;

    Backend backend() const { return m_backend; }
    // The log line that names the store in use (its owner logs it once).
    QString storeLine() const;

    // Finds the entry's password and calls done with it: at once from the
    // file, later from the keyring (never before load() returned when the
    // keyring is asked). Moves a password out of the file as described above.
    // formerKeys: keys the same password may have been kept under before
    // (the broker's scheme or port changed), asked in turn when the entry's
    // key holds nothing; the first found is moved to the entry's key.
    void load(const Entry &entry, const Done &done, const QStringList &formerKeys = QStringList());
    // Keeps the password in the keyring now (an empty one removes the
    // entry); with the file nothing happens until save().
    void keep(const Entry &entry, const QString &password);
    // Removes the entry from the keyring (the login moved to another key).
    void forget(const Entry &entry);
    // The entry's part of "Sorvik.ini" at the end of the program: no key at
    // all where the keyring holds the password, the cipher text otherwise;
    // untouched where load() found another key's cipher text and no new
    // password was kept since.
    void save(QSettings &settings, const Entry &entry, const QString &password);

    // A keyring job has not answered yet.
    bool isBusy() const { return m_pending > 0; }
    // Runs the event loop until no job is pending, at most timeoutMs; true
    // when none is.
    bool waitIdle(int timeoutMs);

signals:
    // An operator log line (where the passwords are kept, what went wrong).
    void logLine(const QString &text, bool error);

private:
    void loadFromFile(const Entry &entry, const Done &done);
    void readKeyring(const Entry &entry, const Done &done, const QStringList &formerKeys);
    // keyringKey held nothing: formerKeys from `index` on.
    void readFormer(const Entry &entry, const QStringList &formerKeys, int index, const Done &done);
    // A password found under a former key: written under keyringKey, and
    // the former entry removed once the keyring confirmed.
    void moveFormer(const Entry &entry, const QString &formerKey, const QString &password);
    void writeKeyring(const QString &key, const QString &password, const std::function<void(bool, QString)> &done);
    void deleteKeyring(const QString &key, const std::function<void(bool, QString)> &done);
    void migrate(const Entry &entry, const QString &storedText, const QString &password, bool wasClear);
    void jobStarted();
    void jobEnded();

    Backend m_backend;
    QString m_settingsFile;
    int m_pending = 0;
    // Keys whose current password the keyring confirmed (written, read or
    // removed); only those leave "Sorvik.ini" without a password.
    QHash<QString, bool> m_confirmed;
    // File keys found holding a cipher text that does not decode with this
    // key (another key's); save() leaves them as they are until keep() gets
    // a new password for them.
    QHash<QString, bool> m_foreign;
};
