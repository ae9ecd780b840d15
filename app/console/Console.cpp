#include "Console.h"

#include "AlarmClipLinks.h"
#include "AlarmClipSettings.h"
#include "AlarmClips.h"
#include "AlarmDesk.h"
#include "AlarmJournal.h"
#include "CameraAddress.h"
#include "CameraAreas.h"
#include "CameraReadBack.h"
#include "ConsoleAutomation.h"
#include "CredentialStore.h"
#include "FrameSize.h"
#include "LogFile.h"
#include "RoiModel.h"
#include "SettingsFileGuard.h"
#include "SystemCredentials.h"
#include "WindowSettings.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSettings>
#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcConsole, "sorvik.console")

namespace {

// Beside "Sorvik.ini" in the working folder.
const char *const LOG_FOLDER = "logs";

// How long a Connect waits for the keyring's answer with the remembered
// password before it goes on with what is known (the keyring may be asking
// the operator to unlock it; the faces take input meanwhile), and the end
// of the program for a password still on its way into it.
constexpr int KEYRING_LOGIN_WAIT_MS = 30000;
constexpr int KEYRING_SAVE_WAIT_MS = 3000;

// The snapshot formats in the order of the window's comboBoxSaveExt.
const char *const SNAPSHOT_FORMATS[] = {"BMP", "PNG", "JPG"};

CredentialStore::Entry streamLoginEntry(const QString &camera)
{
    return {QString::fromLatin1(WindowSettings::LOGIN_PW_KEY), QStringLiteral("stream/") + camera, false};
}

QString settingsPath()
{
    return QDir::current().absoluteFilePath(QString::fromLatin1(kSettingsFileName));
}

// The value a window control would show for `key`, from the settings file.
QVariant storedField(const QSettings &settings, const char *key)
{
    const QString name = QString::fromLatin1(key);
    for (const WindowSettings::Field &field : WindowSettings::loadOrder(QDir::currentPath())) {
        if (field.key == name)
            return WindowSettings::read(settings, field);
    }
    return settings.value(name);
}

} // namespace

Console::Console(QObject *parent) : Console(Options(), parent) {}

Console::Console(const Options &options, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_areas(std::make_unique<RoiModel>(realWidth, realHeight)),
      m_readBack(std::make_unique<CameraReadBack>())
{
    openLogFile();
    m_credentials = std::make_unique<CredentialStore>(settingsPath());
    // Through the event loop: what loading found follows the faces' first
    // lines (the frame size, which store keeps the passwords).
    connect(m_credentials.get(), &CredentialStore::logLine, this, &Console::log, Qt::QueuedConnection);

    m_session = new CameraSession(this);
    m_session->setDecoding(options.decodePictures);
    m_session->setRetryFailedConnect(options.retryFailedConnect);
    connect(m_session, &CameraSession::logLine, this, &Console::log);
    connect(m_session, &CameraSession::statusFrame, this, [this](const sDataRx &data, bool) { onStatusFrame(data); });
    // After every Connect and reconnect: the controls follow the camera
    // once, then the region read-back runs.
    connect(m_session, &CameraSession::linkUp, this, [this] { m_readBack->linkUp(); });

    QSettings settings(settingsPath(), QSettings::IniFormat);
    AlarmDesk::Options deskOptions = AlarmDesk::loadOptions(settings);
    deskOptions.journalPath = QDir::current().absoluteFilePath(QString::fromLatin1(AlarmJournal::FILE_NAME));
    if (!options.desktopAlerts) {
        deskOptions.sound = false;
        deskOptions.notifications = false;
    }
    m_desk = new AlarmDesk(m_session, deskOptions, this);
    journalConsole(AlarmJournal::CONSOLE_STARTED);
    loadSettings();
    bindAlarmDesk();
}

Console::~Console()
{
    shutdown();
    // The journal's last rows and the clips' files, then the log last, so
    // that every line of the way down is in it.
    journalConsole(AlarmJournal::CONSOLE_STOPPED);
    delete m_desk;
    m_desk = nullptr;
    delete m_session;
    m_session = nullptr;
    m_logFile.reset();   // writes what is still queued
}

void Console::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // A Connect still waiting for the keyring is not made any more.
    m_connectAfterLogin = nullptr;
    // The broker hears the goodbyes while the camera's state is still true;
    // then no remote call reaches a session on its way down.
    m_automation.reset();
    // No frame or status callback reaches a face from here on; a clip
    // running ends (its file closes in the background past a second).
    m_session->shutdown();
    // A login remembered just now may still be on its way into the keyring.
    if (m_credentials->isBusy())
        m_credentials->waitIdle(KEYRING_SAVE_WAIT_MS);
}

void Console::journalConsole(const char *detail)
{
    if (AlarmJournal *journal = m_desk ? m_desk->journal() : nullptr) {
        AlarmJournal::Entry entry;
        entry.time = QDateTime::currentDateTimeUtc();
        entry.kind = QLatin1String(AlarmJournal::KIND_CONSOLE);
        entry.detail = QLatin1String(detail);
        journal->record(entry);
    }
}

AlarmClips *Console::alarmClips() const
{
    return m_session->alarmClips();
}

void Console::startAutomation(const QString &commandLineBroker)
{
    if (m_automation || m_shutDown)
        return;
    QSettings settings(settingsPath(), QSettings::IniFormat);
    m_automation = std::make_unique<ConsoleAutomation>(m_session, settings, commandLineBroker, m_credentials.get());
    m_automation->setAlarmDesk(m_desk);
    // A remote Connect is the operator's with the remembered login.
    m_automation->setConnector([this] { connectWithRememberedLogin(); });
}

// ---------------------------------------------------------------- log

void Console::log(const QString &text, bool error)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, text, error] { log(text, error); }, Qt::QueuedConnection);
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();   // one moment for the file and the faces
    if (m_logFile)
        m_logFile->append(now, text, error);
    emit lineLogged(now, text, error);
}

void Console::logToFile(const QString &text, bool error)
{
    if (m_logFile)
        m_logFile->append(text, error);
}

void Console::flushLog()
{
    if (m_logFile)
        m_logFile->flush();
}

void Console::openLogFile()
{
    LogFile::Options options;
    options.folder = QDir::current().absoluteFilePath(QString::fromLatin1(LOG_FOLDER));
    // Runs on the log file's thread; the line reaches the faces through a
    // queued call. Reported once, the console goes on without the file.
    m_logFile = std::make_unique<LogFile>(options, [this](const QString &message) {
        log(QStringLiteral("Log file not written - %1").arg(message), true);
    });
}

// ---------------------------------------------------------------- settings

void Console::loadSettings()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);

    CameraSession::Camera camera;
    camera.address = storedField(settings, "lineEditIP").toString();
    camera.port = storedField(settings, "lineEditPort").toString();
    camera.channel = storedField(settings, "comboBoxChannel").toInt();
    camera.cacheMs = storedField(settings, "spinBoxCacheSize").toInt();
    m_session->setCamera(camera);
    m_session->setSaveFolder(storedField(settings, "lineEditFolder").toString());
    const int format = storedField(settings, "comboBoxSaveExt").toInt();
    if (format >= 0 && format < int(std::size(SNAPSHOT_FORMATS)))
        m_session->setSnapshotFormat(QString::fromLatin1(SNAPSHOT_FORMATS[format]));
    m_dataTxModeChecked = storedField(settings, "checkBoxDataTxMode").toBool();

    alarmClips()->setSettings(AlarmClipSettings::load(settings));
    m_areas->load(settings);
    loadRememberedLogin(settings);
}

void Console::saveSettings(QSettings &settings)
{
    AlarmDesk::saveOptions(settings, m_desk->options());
    settings.setValue(QLatin1String(WindowSettings::LOGIN_ID_KEY), m_session->rememberedLoginId());
    // No password in the file where the keyring holds it, the cipher text
    // otherwise; none at all where systemd's credentials gave it.
    if (!SystemCredentials::read(SystemCredentials::STREAM_LOGIN))
        m_credentials->save(settings, streamLoginEntry(m_loginCamera), m_session->rememberedPassword());
    settings.setValue(QLatin1String(WindowSettings::LOGIN_CAMERA_KEY), m_loginCamera);
}

// ---------------------------------------------------------------- login and Connect

void Console::loadRememberedLogin(const QSettings &settings)
{
    const QString loginId = settings.value(QLatin1String(WindowSettings::LOGIN_ID_KEY)).toString();
    m_loginCamera = settings.value(QLatin1String(WindowSettings::LOGIN_CAMERA_KEY)).toString();
    if (m_loginCamera.isEmpty())
        m_loginCamera = cameraAddressText(m_session->camera().address);

    // A service started by systemd may be handed the password as a
    // credential: that comes first, and nothing is asked of the keyring.
    if (const auto password = SystemCredentials::read(SystemCredentials::STREAM_LOGIN)) {
        m_session->setRememberedLogin(loginId, *password);
        m_loginLoading = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                log(QStringLiteral("Passwords - the stream login's from systemd's credentials (%1)")
                        .arg(QString::fromLatin1(SystemCredentials::STREAM_LOGIN)),
                    false);
            },
            Qt::QueuedConnection);
        return;
    }

    // The password comes from the store: at once from the file, a moment
    // later from the keyring.
    m_session->setRememberedLogin(loginId, QString());
    m_loginLoading = true;
    m_credentials->load(streamLoginEntry(m_loginCamera), [this, loginId](const QString &password) {
        if (!m_loginLoading)
            return;   // the operator logged in anew meanwhile
        m_loginLoading = false;
        m_session->setRememberedLogin(loginId, password);
        // A Connect that waited for it goes on, from the event loop (this
        // may run inside the keyring job's answer).
        if (m_connectAfterLogin)
            QMetaObject::invokeMethod(this, &Console::runConnectAfterLogin, Qt::QueuedConnection);
    });
}

void Console::whenRememberedLoginKnown(std::function<void()> next)
{
    if (!m_loginLoading) {
        next();
        return;
    }
    // The latest Connect asked for is the one made; the bound counts from
    // the first.
    m_connectAfterLogin = std::move(next);
    if (!m_loginWait) {
        m_loginWait = new QTimer(this);
        m_loginWait->setSingleShot(true);
        connect(m_loginWait, &QTimer::timeout, this, [this] {
            qCDebug(lcConsole) << "the keyring has not answered yet; connecting with what is known";
            runConnectAfterLogin();
        });
    }
    if (!m_loginWait->isActive())
        m_loginWait->start(KEYRING_LOGIN_WAIT_MS);
    qCDebug(lcConsole) << "Connect goes on once the keyring answered";
}

void Console::runConnectAfterLogin()
{
    if (m_loginWait)
        m_loginWait->stop();
    const std::function<void()> next = std::move(m_connectAfterLogin);
    m_connectAfterLogin = nullptr;
    if (next)
        next();
}

void Console::connectWithRememberedLogin()
{
    whenRememberedLoginKnown([this] {
        if (!m_shutDown)
            m_session->connectWithRememberedLogin();
    });
}

void Console::connectWithLogin(const QString &id, const QString &password, bool remember)
{
    const QString keptId = m_session->rememberedLoginId();
    const QString keptPw = m_session->rememberedPassword();
    if (remember)
        m_session->setRememberedLogin(id, password);
    else
        m_session->setRememberedLogin(QString(), QString());
    if (keptId != m_session->rememberedLoginId() || keptPw != m_session->rememberedPassword()
        || m_loginCamera != cameraAddressText(m_session->camera().address))
        keepRememberedLogin();
    m_session->connectCamera(id, password);
}

void Console::keepRememberedLogin()
{
    m_loginLoading = false;
    const QString camera = cameraAddressText(m_session->camera().address);
    if (camera != m_loginCamera)
        m_credentials->forget(streamLoginEntry(m_loginCamera));
    m_loginCamera = camera;
    m_credentials->keep(streamLoginEntry(m_loginCamera), m_session->rememberedPassword());
}

// ---------------------------------------------------------------- status and areas

void Console::onStatusFrame(const sDataRx &data)
{
    // The log file keeps "areaAlarm%1 - 1" for every frame while an area
    // alarms (scripts read it); the faces show each alarm's raise and clear.
    if (m_logFile) {
        for (const QString &line : areaAlarmLines(data))
            m_logFile->append(line, false);
    }

    const CameraReadBack::Step step = m_readBack->frame(data, m_dataTxModeChecked);
    size_t next = 0;
    if (step.controls) {
        emit controlsRefresh(*step.controls);
        m_session->sendCmd(kCmdDataTxMode, step.dataTxModes.at(next++));
    }
    if (step.row) {
        const RegionReadBack &back = *step.row;
        m_areas->setRow(back.row, back.enabled, back.left, back.top, back.right, back.bottom, back.condition,
                        back.temperature, back.colormap);
        emit areaReadBack(back);
        pushAreaRow(back.row);
        m_session->sendCmd(kCmdDataTxMode, step.dataTxModes.at(next++));
    }
}

void Console::setAreaRows(const RoiModel &rows)
{
    for (int row = 0; row < RoiModel::RowCount; ++row) {
        const RoiRow &r = rows.row(row);
        m_areas->setRow(row, r.enabled, r.left, r.top, r.right, r.bottom, r.condition, r.temperature, r.colormap);
    }
    for (int area = 0; area < kAreaCount; ++area)
        pushAreaRow(area);
}

void Console::pushAreaRow(int area)
{
    if (!RoiModel::isArea(area))
        return;
    const RoiRow &row = m_areas->row(area);
    AlarmTracker::AreaRow alarm;
    alarm.enabled = row.enabled;
    alarm.condition = areaCondition(row.condition);
    alarm.threshold = row.temperature;
    m_desk->setAreaRow(area, alarm);
}

void Console::bindAlarmDesk()
{
    for (int area = 0; area < kAreaCount; ++area)
        pushAreaRow(area);
    connect(m_desk, &AlarmDesk::logLine, this, &Console::log);
    connect(m_desk, &AlarmDesk::alarmRaised, this, [this](int area) { emit areaAlarmEdge(area, true); });
    connect(m_desk, &AlarmDesk::alarmCleared, this, [this](int area) { emit areaAlarmEdge(area, false); });

    AlarmClips *clips = alarmClips();
    linkAlarmClips(*m_desk, *clips);
    // A clip's track names the areas as the console holds them.
    clips->setAreaSource([this] { return alarmTrackHeader(*m_areas); });
    clips->runRetention();
}
