/*
 * Keeps each password either in the desktop keyring through QtKeychain or enciphered in the INI
 * settings file, with the backend chosen once from whether the session bus lists a keyring. load()
 * reads the file entry first: a decodable password is handed over at once and migrated into the
 * keyring, and an undecodable one is marked foreign. Otherwise the keyring is read asynchronously,
 * then each former key in turn. Each keyring job is counted in m_pending while it runs and records
 * in m_confirmed whether the keyring confirmed its key. save() consults m_confirmed and m_foreign
 * at the end, and waitIdle() lets callers wait out pending jobs before that.
 */
#include "CredentialStore.h"

#include "CredentialCipher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <qt5keychain/keychain.h>

Q_LOGGING_CATEGORY(lcSecrets, "sorvik.secrets")

namespace {

// The names a running keyring owns on the session bus: the Secret Service
// (GNOME Keyring, KeePassXC, KWallet 5.97 and later) and KWallet's own.
const char *const KEYRING_SERVICES[] = {"org.freedesktop.secrets", "org.kde.kwalletd5", "org.kde.kwalletd6"};
// Upper bound on the single ListNames call made by keyringRunning, which blocks the calling thread
// while it waits.
constexpr int BUS_TIMEOUT_MS = 2000;

// A session bus that is there without being started: an address in the
// environment or the runtime folder's socket. Without either, libdbus would
// start a bus of its own through X11 that outlives the program.
bool sessionBusAdvertised()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QLatin1String("/bus"));
}

QString jobError(const QKeychain::Job *job)
{
    // Some failures carry no message; the numeric QKeychain error code is then logged instead.
    return job->errorString().isEmpty() ? QStringLiteral("error %1").arg(int(job->error())) : job->errorString();
}

} // namespace

bool CredentialStore::keyringRunning()
{
    // Without an advertised bus, QDBusConnection::sessionBus() is never touched, so no bus gets
    // launched.
    if (!sessionBusAdvertised())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // One question with a short time-out: a bus that does not answer must
    // not hold up the window's start.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    // A reply that does not arrive within BUS_TIMEOUT_MS comes back as an error message and is
    // handled below like any other failure.
    const QDBusMessage reply = bus.call(call, QDBus::Block, BUS_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcSecrets) << "the session bus did not list its names:" << reply.errorMessage();
        return false;
    }
    // ListNames reports only names owned by connected clients, not ones the bus could activate,
    // which keeps an on-demand keyring out. Its single argument is that list of strings.
    const QStringList names = reply.arguments().first().toStringList();
    for (const char *name : KEYRING_SERVICES) {
        if (names.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

// Asks the bus before delegating, so construction can block for up to BUS_TIMEOUT_MS.
CredentialStore::CredentialStore(const QString &settingsFile, QObject *parent)
    : CredentialStore(keyringRunning() ? Backend::Keyring : Backend::SettingsFile, settingsFile, parent)
{
}

CredentialStore::CredentialStore(Backend backend, const QString &settingsFile, QObject *parent)
    : QObject(parent), m_backend(backend), m_settingsFile(settingsFile)
{
}

CredentialStore::~CredentialStore() = default;

QString CredentialStore::storeLine() const
{
    return m_backend == Backend::Keyring
               ? QStringLiteral("Passwords - kept in the desktop keyring (Secret Service)")
               : QStringLiteral("Passwords - no desktop keyring running, kept enciphered in %1")
                     .arg(QFileInfo(m_settingsFile).fileName());
}

// ---------------------------------------------------------------- load

void CredentialStore::load(const Entry &entry, const Done &done, const QStringList &formerKeys)
{
    // With the file backend the whole answer comes synchronously from loadFromFile.
    if (m_backend == Backend::SettingsFile) {
        loadFromFile(entry, done);
        return;
    }
    // Even with the keyring, the file is read first so a password left there can be moved. A
    // missing value reads as STORED_EMPTY and goes straight to the keyring.
    const QString text = QSettings(m_settingsFile, QSettings::IniFormat).value(entry.iniKey).toString();
    CredentialCipher cipher(CredentialCipher::configuredKey());
    const CredentialCipher::Stored stored = cipher.readStored(text);
    // Only a non-empty deciphered password, or clear text where the entry allows it, is moved.
    // Clear text on an entry that forbids it is ignored here, and the keyring is asked instead.
    const bool movable = (stored.kind == CredentialCipher::STORED_ENCIPHERED && !stored.password.isEmpty())
                         || (stored.kind == CredentialCipher::STORED_CLEAR && entry.clearTextAllowed);
    if (movable) {
        // done runs before migrate, so the caller has the password at once while the keyring write
        // is still pending.
        done(stored.password);
        migrate(entry, text, stored.password, stored.kind == CredentialCipher::STORED_CLEAR);
        return;
    }
    // A foreign value is only marked and logged. The keyring is still read, so a password kept
    // there is returned, while save() leaves the file text alone.
    if (stored.kind == CredentialCipher::STORED_FOREIGN) {
        m_foreign.insert(entry.iniKey, true);
        emit logLine(QStringLiteral("Passwords - %1 in %2 does not decode with this key: left as it is, taken as no password")
                         .arg(entry.iniKey, QFileInfo(m_settingsFile).fileName()),
                     true);
    }
    readKeyring(entry, done, formerKeys);
}

void CredentialStore::loadFromFile(const Entry &entry, const Done &done)
{
    QSettings settings(m_settingsFile, QSettings::IniFormat);
    const QString text = settings.value(entry.iniKey).toString();
    CredentialCipher cipher(CredentialCipher::configuredKey());
    const CredentialCipher::Stored stored = cipher.readStored(text);
    switch (stored.kind) {
    case CredentialCipher::STORED_EMPTY:
        done(QString());
        return;
    case CredentialCipher::STORED_ENCIPHERED:
        done(stored.password);
        return;
    case CredentialCipher::STORED_CLEAR:
        if (!entry.clearTextAllowed) {
            // Not a cipher text: no password (decoding says why on the
            // warning channel, as it always did).
            done(cipher.decodeText(text));
            return;
        }
        // Typed in clear by the operator: kept, but only ciphered from now on.
        settings.setValue(entry.iniKey, cipher.encodeText(stored.password));
        settings.sync();
        qCInfo(lcSecrets) << entry.iniKey << "in the settings file ciphered";
        done(stored.password);
        return;
    case CredentialCipher::STORED_FOREIGN:
        // Marked so that save() neither removes nor overwrites it; the caller gets no password.
        m_foreign.insert(entry.iniKey, true);
        emit logLine(QStringLiteral("Passwords - %1 in %2 does not decode with this key: left as it is, taken as no password")
                         .arg(entry.iniKey, QFileInfo(m_settingsFile).fileName()),
                     true);
        done(QString());
        return;
    }
}

// The file's password goes into the keyring; the file loses it only once
// the keyring confirmed, and only if it still holds the same text.
void CredentialStore::migrate(const Entry &entry, const QString &storedText, const QString &password, bool wasClear)
{
    // The lambda captures copies, because the keyring answers after migrate has returned.
    writeKeyring(entry.keyringKey, password, [this, entry, storedText, password, wasClear](bool ok, const QString &error) {
        QSettings settings(m_settingsFile, QSettings::IniFormat);
        if (!ok) {
            emit logLine(QStringLiteral("Passwords - the desktop keyring did not take %1 (%2): it stays enciphered in %3")
                             .arg(entry.iniKey, error, QFileInfo(m_settingsFile).fileName()),
                         true);
            // Only a clear-text original is ciphered here, and only if the file still holds that
            // exact text; an enciphered original is already what the file should hold.
            if (wasClear && settings.value(entry.iniKey).toString() == storedText) {
                CredentialCipher cipher(CredentialCipher::configuredKey());
                settings.setValue(entry.iniKey, cipher.encodeText(password));
                settings.sync();
            }
            return;
        }
        // Comparing against storedText keeps a value written to the file in the meantime from
        // being removed.
        if (settings.value(entry.iniKey).toString() == storedText) {
            settings.remove(entry.iniKey);
            settings.sync();
        }
        emit logLine(QStringLiteral("Passwords - %1 moved from %2 into the desktop keyring")
                         .arg(entry.iniKey, QFileInfo(m_settingsFile).fileName()),
                     false);
    });
}

void CredentialStore::readKeyring(const Entry &entry, const Done &done, const QStringList &formerKeys)
{
    // The job deletes itself once finished. The connection's context object and the QPointer check
    // keep the handler from touching a destroyed store.
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(SERVICE));
    job->setAutoDelete(true);
    job->setKey(entry.keyringKey);
    const QString key = entry.keyringKey;
    QPointer<CredentialStore> self(this);
    connect(job, &QKeychain::Job::finished, this, [this, self, entry, formerKeys, key, done](QKeychain::Job *finished) {
        if (!self)
            return;
        // Counted as ended before done runs, so isBusy() inside the callback no longer includes
        // this job.
        jobEnded();
        const auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
        if (read->error() == QKeychain::NoError) {
            // A successful read and a missing entry both mark the key confirmed: the keyring
            // speaks for it, so save() removes the file entry. Any other error leaves it
            // unconfirmed, and save() then writes a cipher text.
            m_confirmed.insert(key, true);
            done(read->textData());
            return;
        }
        if (read->error() == QKeychain::EntryNotFound) {
            m_confirmed.insert(key, true);
            // Former keys are tried only when the entry's own key is absent, never after a read
            // error.
            if (!formerKeys.isEmpty())
                readFormer(entry, formerKeys, 0, done);
            else
                done(QString());
            return;
        }
        m_confirmed.insert(key, false);
        emit logLine(QStringLiteral("Passwords - the desktop keyring did not answer for %1 (%2)").arg(key, jobError(read)), true);
        done(QString());
    });
    // jobStarted precedes start(), so the count covers the job before its finished handler can
    // call jobEnded.
    jobStarted();
    job->start();
}

void CredentialStore::readFormer(const Entry &entry, const QStringList &formerKeys, int index, const Done &done)
{
    // Past the last former key there is no password anywhere.
    if (index >= formerKeys.size()) {
        done(QString());
        return;
    }
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(SERVICE));
    job->setAutoDelete(true);
    const QString formerKey = formerKeys.at(index);
    job->setKey(formerKey);
    QPointer<CredentialStore> self(this);
    connect(job, &QKeychain::Job::finished, this,
            [this, self, entry, formerKeys, index, formerKey, done](QKeychain::Job *finished) {
        if (!self)
            return;
        jobEnded();
        const auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
        // An empty text under a former key counts as nothing found and the search goes on. With
        // formerKeys {a, b}, a empty and b holding the password, b's password is returned.
        if (read->error() == QKeychain::NoError && !read->textData().isEmpty()) {
            const QString password = read->textData();
            done(password);
            // The caller gets the password first; the move to entry.keyringKey happens afterwards
            // and does not change what done received.
            moveFormer(entry, formerKey, password);
            return;
        }
        if (read->error() != QKeychain::NoError && read->error() != QKeychain::EntryNotFound)
            qCDebug(lcSecrets) << "the keyring did not answer for" << formerKey << ":" << jobError(read);
        // The next key is asked only from this handler, so former keys are read one at a time, in
        // list order.
        readFormer(entry, formerKeys, index + 1, done);
    });
    jobStarted();
    job->start();
}

void CredentialStore::moveFormer(const Entry &entry, const QString &formerKey, const QString &password)
{
    // The former entry is deleted only after the write under keyringKey is confirmed, so a failed
    // write leaves the password where it was. The delete's own result is ignored.
    writeKeyring(entry.keyringKey, password, [this, entry, formerKey](bool ok, const QString &error) {
        if (!ok) {
            emit logLine(QStringLiteral("Passwords - the desktop keyring did not take %1 (%2): the password stays under %3")
                             .arg(entry.keyringKey, error, formerKey),
                         true);
            return;
        }
        deleteKeyring(formerKey, [](bool, const QString &) {});
        emit logLine(QStringLiteral("Passwords - %1 found under %2 in the desktop keyring and moved to %3")
                         .arg(entry.iniKey, formerKey, entry.keyringKey),
                     false);
    });
}

// ---------------------------------------------------------------- keep

void CredentialStore::keep(const Entry &entry, const QString &password)
{
    // A password the operator entered replaces one that did not decode.
    if (!password.isEmpty())
        m_foreign.remove(entry.iniKey);
    // With the file backend, the password reaches the file only through save(); keep() here only
    // clears the foreign mark.
    if (m_backend == Backend::SettingsFile)
        return;
    // Logs failures only; m_confirmed is updated by writeKeyring or deleteKeyring either way.
    const auto report = [this, entry](bool ok, const QString &error) {
        if (!ok)
            emit logLine(QStringLiteral("Passwords - the desktop keyring did not take %1 (%2): it is kept enciphered in %3")
                             .arg(entry.keyringKey, error, QFileInfo(m_settingsFile).fileName()),
                         true);
    };
    // An empty password deletes the keyring entry. A delete that finds nothing counts as success,
    // so save() then removes the file key too.
    if (password.isEmpty())
        deleteKeyring(entry.keyringKey, report);
    else
        writeKeyring(entry.keyringKey, password, report);
}

void CredentialStore::forget(const Entry &entry)
{
    // No effect with the file backend. The result is ignored, but deleteKeyring still records it
    // in m_confirmed.
    if (m_backend == Backend::Keyring)
        deleteKeyring(entry.keyringKey, [](bool, const QString &) {});
}

void CredentialStore::writeKeyring(const QString &key, const QString &password,
                                   const std::function<void(bool, QString)> &done)
{
    // The key stays unconfirmed while the write is pending and after a failure, so a save() before
    // the answer writes the cipher text rather than dropping the file's copy.
    m_confirmed.insert(key, false);
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(SERVICE));
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(password);
    QPointer<CredentialStore> self(this);
    connect(job, &QKeychain::Job::finished, this, [this, self, key, done](QKeychain::Job *finished) {
        if (!self)
            return;
        jobEnded();
        const bool ok = finished->error() == QKeychain::NoError;
        m_confirmed.insert(key, ok);
        qCDebug(lcSecrets) << "keyring write" << key << (ok ? "confirmed" : "failed");
        done(ok, ok ? QString() : jobError(finished));
    });
    jobStarted();
    job->start();
}

void CredentialStore::deleteKeyring(const QString &key, const std::function<void(bool, QString)> &done)
{
    // Same rule as writeKeyring: until the keyring answers, save() keeps an enciphered copy in the
    // file.
    m_confirmed.insert(key, false);
    auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(SERVICE));
    job->setAutoDelete(true);
    job->setKey(key);
    QPointer<CredentialStore> self(this);
    connect(job, &QKeychain::Job::finished, this, [this, self, key, done](QKeychain::Job *finished) {
        if (!self)
            return;
        jobEnded();
        // Nothing there is as good as removed.
        const bool ok = finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound;
        m_confirmed.insert(key, ok);
        done(ok, ok ? QString() : jobError(finished));
    });
    jobStarted();
    job->start();
}

// ---------------------------------------------------------------- save

void CredentialStore::save(QSettings &settings, const Entry &entry, const QString &password)
{
    // Another key's cipher text stays as it was found until the operator
    // enters a new password: neither removed nor overwritten.
    if (m_foreign.value(entry.iniKey, false)) {
        qCInfo(lcSecrets) << entry.iniKey << "does not decode with this key: left in the settings file as it is";
        return;
    }
    // Only a key the keyring confirmed leaves the file without a password. A key never asked,
    // still pending or failed reads false here; for example, a write that failed in keep() makes
    // the file hold the cipher text.
    if (m_backend == Backend::Keyring && m_confirmed.value(entry.keyringKey, false)) {
        settings.remove(entry.iniKey);
        return;
    }
    if (m_backend == Backend::Keyring)
        qCInfo(lcSecrets) << entry.keyringKey << "not confirmed by the keyring: kept enciphered in the settings file";
    // Written enciphered even when password is empty. No sync here: settings belongs to the
    // caller.
    CredentialCipher cipher(CredentialCipher::configuredKey());
    settings.setValue(entry.iniKey, cipher.encodeText(password));
}

// ---------------------------------------------------------------- waiting

void CredentialStore::jobStarted()
{
    ++m_pending;
}

void CredentialStore::jobEnded()
{
    // Clamped, so an extra end never makes the count negative.
    if (m_pending > 0)
        --m_pending;
}

bool CredentialStore::waitIdle(int timeoutMs)
{
    if (m_pending == 0)
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    // No signal announces that m_pending reached zero, so a 10 ms poll checks it, and the
    // single-shot deadline bounds the wait at timeoutMs.
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (m_pending == 0)
            loop.quit();
    });
    deadline.start(timeoutMs);
    poll.start(10);
    // User input is held back while waiting, but the keyring jobs' replies and their finished
    // handlers still run, and those are what lower m_pending.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return m_pending == 0;
}
