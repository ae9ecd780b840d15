/*
 * Builds the site window: a scrolling grid of camera tiles, one per console prefix, above an alarm
 * list, with the broker's state in the status bar. Broker events arrive on the network thread and
 * are queued onto the GUI thread, where they go to the site model. Every result the model returns
 * goes through apply, which logs, reorders the wall, sounds the alarm and refreshes tiles and
 * list, whether it came from a message, a connection change or the periodic tick. Acknowledgements
 * run the other way: the list asks, the model builds the messages and the network publishes them.
 * run settles the settings and the password before any window exists.
 */
#include "SiteWindow.h"

#include "AlarmSound.h"
#include "CredentialStore.h"
#include "SettingsFileGuard.h"
#include "SiteAlarmList.h"
#include "SiteTile.h"
#include "SystemCredentials.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QSysInfo>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Every topic: a console's prefix may have any depth (MqttTopic).
const char *const ALL_TOPICS = "#";

// Gives the name written into acknowledgements as user@host. It tries USER, then USERNAME, then a
// fixed word, so the user part is never empty; with USER unset it takes USERNAME's value followed
// by @ and the host name.
QString operatorName()
{
    QString user = QString::fromLocal8Bit(qgetenv("USER"));
    if (user.isEmpty())
        user = QString::fromLocal8Bit(qgetenv("USERNAME"));
    if (user.isEmpty())
        user = QStringLiteral("operator");
    return user + QLatin1Char('@') + QSysInfo::machineHostName();
}

} // namespace

// The layout pointer m_wall starts without a parent and gets one only when it is added to
// wallOuter below.
SiteWindow::SiteWindow(const MqttSettings &settings, QWidget *parent)
    : QMainWindow(parent), m_settings(settings), m_by(operatorName()), m_wall(new QGridLayout),
      m_alarms(new SiteAlarmList(this)), m_broker(new QLabel(this))
{
    setWindowTitle(tr("Sorvik site"));
    auto *wallWidget = new QWidget;
    auto *wallOuter = new QVBoxLayout(wallWidget);
    // This gives m_wall to wallWidget, which owns it from here on.
    wallOuter->addLayout(m_wall);
    // The stretch under the grid keeps the tiles packed at the top when they fill less than the
    // view's height.
    wallOuter->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidget(wallWidget);
    // Lets the wall follow the scroll area's width instead of keeping the size it had when set.
    scroll->setWidgetResizable(true);
    scroll->setAccessibleName(tr("Cameras"));
    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(scroll);
    splitter->addWidget(m_alarms);
    // Of any spare height, the cameras get three parts and the alarm list two.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    setCentralWidget(splitter);
    statusBar()->addWidget(m_broker, 1);
    resize(1200, 800);

    // Any reason the sound cannot play is only printed to stderr; it is never shown in the status
    // bar.
    m_sound = std::make_unique<AlarmSound>([](const QString &reason) {
        std::fprintf(stderr, "%s\n", qPrintable(QStringLiteral("Site - the alarm sound cannot be played: ") + reason));
    });

    connect(m_alarms, &SiteAlarmList::acknowledgeRequested, this, &SiteWindow::acknowledge);
    // The clock must run before the first nowMs call. Model times are milliseconds since this
    // window was built, not wall-clock times.
    m_clock.start();
    // The tick feeds the model the time alone, so silences and unanswered acknowledgements can
    // expire while no message arrives.
    connect(&m_tick, &QTimer::timeout, this, [this] { apply(m_model.tick(nowMs())); });
    m_tick.start(TICK_MS);

    MqttNetwork::Config config;
    config.host = m_settings.host.toUtf8();
    config.port = m_settings.port;
    config.user = m_settings.user.toUtf8();
    config.password = m_settings.password.toUtf8();
    // With a user but an empty password, the login is made without a password field.
    config.withPassword = !m_settings.password.isEmpty();
    config.tls.enabled = m_settings.tls;
    if (m_settings.tls) {
        // The CA as the console finds it: the file named, else OpenSSL's
        // variables, else the system's store.
        config.tls.caFile = QFile::encodeName(m_settings.caFile);
        if (m_settings.caFile.isEmpty()) {
            config.tls.caFile = qgetenv("SSL_CERT_FILE");
            const QByteArray dirs = qgetenv("SSL_CERT_DIR");
            // Only the first entry of a colon-separated SSL_CERT_DIR is used, so "/a:/b" gives
            // "/a". When the variable is unset or empty, /etc/ssl/certs is used.
            config.tls.caPath = dirs.isEmpty() ? QByteArray("/etc/ssl/certs") : dirs.split(':').value(0);
        }
        config.tls.certFile = QFile::encodeName(m_settings.certFile);
        config.tls.keyFile = QFile::encodeName(m_settings.keyFile);
        config.tls.insecure = m_settings.tlsInsecure;
    }
    config.clientIdBase = mqttClientIdBase(1);
    // Subscribing to everything lets prefixes of any depth arrive; topic parsing in the model
    // decides which ones count.
    config.subscriptions.push_back(ALL_TOPICS);
    // The event is captured by value into the queued call, so the GUI thread works on its own copy
    // after the network thread moves on.
    m_network = std::make_unique<MqttNetwork>(config, [this](const MqttNetwork::Event &event) {
        // On the network thread; the network is muted before this window goes.
        QMetaObject::invokeMethod(this, [this, event] { onNetworkEvent(event); }, Qt::QueuedConnection);
    });
    m_broker->setText(tr("Connecting to %1").arg(m_settings.brokerText()));
    log(QStringLiteral("Site - reading %1%2 as %3")
            .arg(m_settings.tls ? QStringLiteral("mqtts://") : QString(), m_settings.brokerText(), m_by),
        false);
    // Starts the model from a known disconnected state at time near zero, and sends the result
    // through apply like any other change.
    apply(m_model.brokerConnection(false, nowMs()));
}

SiteWindow::~SiteWindow()
{
    // Muting comes first so that no further queued calls capturing this window are posted while it
    // is being destroyed.
    m_network->mute();
    m_network->finish({}, 0);
}

// Every line goes to stderr with a local ISO timestamp in milliseconds. Error lines are also shown
// in the status bar for ten seconds.
void SiteWindow::log(const QString &line, bool error)
{
    std::fprintf(stderr, "%s %s\n", qPrintable(QDateTime::currentDateTime().toString(Qt::ISODateWithMs)),
                 qPrintable(line));
    if (error)
        statusBar()->showMessage(line, 10000);
}

void SiteWindow::onNetworkEvent(const MqttNetwork::Event &event)
{
    switch (event.kind) {
    case MqttNetwork::Event::Up:
        m_up = true;
        // Re-arms the report, so the next loss after this connection is logged.
        m_lostReported = false;
        m_broker->setText(tr("Connected to %1").arg(m_settings.brokerText()));
        log(QStringLiteral("Site - connected to %1").arg(m_settings.brokerText()), false);
        apply(m_model.brokerConnection(true, nowMs()));
        break;
    case MqttNetwork::Event::Down:
    case MqttNetwork::Event::Unreachable:
    case MqttNetwork::Event::TlsFailed:
        // A loss is reported once per outage: the first failure after Up, or the very first failed
        // attempt. Later retries stay quiet. For example, Down followed by two Unreachable logs
        // only the Down, and the status text keeps the Down's reason.
        if (m_up || !m_lostReported) {
            m_broker->setText(tr("Broker %1 not connected: %2").arg(m_settings.brokerText(), event.reason));
            log(QStringLiteral("Site - %1 not connected (%2) - retrying").arg(m_settings.brokerText(), event.reason),
                true);
        }
        m_up = false;
        m_lostReported = true;
        // The model hears about every failure, whether or not it was reported.
        apply(m_model.brokerConnection(false, nowMs()));
        break;
    case MqttNetwork::Event::WillUp:
        break;
    case MqttNetwork::Event::Received:
        // The retain flag is passed on because the model treats copies the broker kept differently
        // from live messages.
        apply(m_model.message(event.topic, event.payload, event.retained, nowMs()));
        break;
    }
}

// The order of steps matters. New prefixes are appended before raises move theirs to the front, so
// a raise on a console seen for the first time still lands first. Tiles are placed before consoles
// are refreshed, so that a new tile exists to be shown.
void SiteWindow::apply(const SiteModel::Changes &changes)
{
    for (const QString &line : changes.logLines)
        log(line, false);
    bool placed = false;
    // Prefixes not yet on the wall join at the end, in the model's order.
    for (const QString &prefix : m_model.prefixes()) {
        if (!m_wallOrder.contains(prefix)) {
            m_wallOrder.append(prefix);
            placed = true;
        }
    }
    // An alarm takes the wall: the latest raise's camera first.
    for (const SiteModel::AlarmKey &raised : changes.raised) {
        // Removing the prefix before prepending keeps each one on the wall once. With several
        // raises in one batch the last ends first: raises [x, y] on [a, x, y] give [x, a, y], then
        // [y, x, a].
        m_wallOrder.removeAll(raised.prefix);
        m_wallOrder.prepend(raised.prefix);
        placed = true;
        const SiteModel::Console *console = m_model.console(raised.prefix);
        // Falls back to the prefix when the model holds no console for it.
        log(QStringLiteral("Site - alarm raised on %1 area %2").arg(console ? console->name() : raised.prefix).arg(raised.area),
            false);
    }
    // The sound plays once per batch, however many raises it holds.
    if (!changes.raised.isEmpty())
        m_sound->play();
    // Re-laying the grid touches every tile, so it is done only when the order changed.
    if (placed)
        placeTiles();
    for (const QString &prefix : changes.consoles) {
        if (const SiteModel::Console *console = m_model.console(prefix)) {
            // A prefix without a tile gets a null pointer from value and is skipped.
            if (SiteTile *tile = m_tiles.value(prefix))
                tile->showConsole(*console);
        }
    }
    // The alarm list is rebuilt from the whole model whenever any console changed.
    if (!changes.consoles.isEmpty())
        m_alarms->showAlarms(m_model);
}

// Lays the wall out row by row: index i goes to row i / COLUMNS and column i % COLUMNS, so with 4
// columns index 5 lands at row 1, column 1. A tile is created and filled only on its first
// placing; after that it is only moved.
void SiteWindow::placeTiles()
{
    for (int i = 0; i < m_wallOrder.size(); ++i) {
        const QString &prefix = m_wallOrder.at(i);
        SiteTile *tile = m_tiles.value(prefix);
        if (!tile) {
            tile = new SiteTile;
            m_tiles.insert(prefix, tile);
            if (const SiteModel::Console *console = m_model.console(prefix))
                tile->showConsole(*console);
        } else {
            // An existing tile is taken out of the grid before being added again at the cell its
            // new index gives.
            m_wall->removeWidget(tile);
        }
        m_wall->addWidget(tile, i / COLUMNS, i % COLUMNS);
    }
}

// The model returns the messages to publish. An empty result means nothing is sent, as when the
// acknowledgement is already on its way or commands are blocked. An empty prefix acts on every
// console.
void SiteWindow::acknowledge(const QString &prefix, int area)
{
    const QVector<SiteTopics::Message> messages = m_model.acknowledge(prefix, area, m_by, nowMs());
    for (const SiteTopics::Message &m : messages) {
        // Acknowledgements are published without the retain flag.
        m_network->publish(m.topic, m.payload, false);
        log(QStringLiteral("Site - acknowledging %1 %2").arg(QString::fromUtf8(m.topic), QString::fromUtf8(m.payload)),
            false);
    }
    if (!messages.isEmpty()) {
        SiteModel::Changes shown;
        // Refreshes the affected consoles at once, so tiles and the list show the pending
        // acknowledgement before the console answers.
        shown.consoles = prefix.isEmpty() ? m_model.prefixes() : QStringList{prefix};
        apply(shown);
    }
}

int SiteWindow::run(QApplication &app, const QString &commandLineBroker)
{
    // The settings file is looked up in the current working folder.
    QSettings settings(QDir::current().filePath(QString::fromLatin1(kSettingsFileName)), QSettings::IniFormat);
    QString error;
    QStringList warnings;
    MqttSettings mqtt = MqttSettings::load(settings, commandLineBroker, &error, &warnings);
    for (const QString &warning : qAsConst(warnings))
        std::fprintf(stderr, "%s\n", qPrintable(warning));
    // Exit code 2 covers both a settings error and a missing broker; when there is an error, its
    // text is the one printed.
    if (!error.isEmpty() || !mqtt.enabled()) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(error.isEmpty() ? tr("--site needs a broker: --mqtt [mqtts://]host[:port], or MqttHost "
                                                     "in %1 in the working folder %2.")
                                                      .arg(QString::fromLatin1(kSettingsFileName), QDir::currentPath())
                                                : QStringLiteral("Site - ") + error));
        return 2;
    }
    // The window lives in this frame until app.exec() returns.
    std::unique_ptr<SiteWindow> window;
    const auto open = [&window](const MqttSettings &withPassword) {
        window = std::make_unique<SiteWindow>(withPassword);
        window->show();
    };
    // The callback given to load holds open by reference, and open holds window by reference, so
    // open, window and credentials must all stay in this frame through app.exec().
    CredentialStore credentials(QDir::current().filePath(QString::fromLatin1(kSettingsFileName)));
    // Without a user no password is needed. Otherwise the system credential is tried first, and
    // only then the credential store.
    if (mqtt.user.isEmpty()) {
        open(mqtt);
    } else if (const auto password = SystemCredentials::read(SystemCredentials::MQTT)) {
        mqtt.password = *password;
        open(mqtt);
    } else {
        const CredentialStore::Entry entry{QString::fromLatin1(MqttSettings::PASSWORD_KEY), mqtt.keyringKey(), true};
        credentials.load(entry, [&open, mqtt](const QString &password) {
            MqttSettings withPassword = mqtt;
            withPassword.password = password;
            open(withPassword);
        });
    }
    // The event loop runs even while the window still waits for a password from the store.
    return app.exec();
}
