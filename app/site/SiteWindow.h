#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "MqttNetwork.h"
#include "MqttSettings.h"
#include "SiteModel.h"

class AlarmSound;
class QApplication;
class QGridLayout;
class QLabel;
class SiteAlarmList;
class SiteTile;

// `Sorvik --site`: every console the broker knows, a tile per camera and one
// alarm list, acknowledged over MQTT. The window reads the broker through
// MqttNetwork (TLS and login as the console's, no will: it leaves nothing
// behind), feeds the site model and shows what it says; it decides nothing
// about a console itself.
class SiteWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The tiles per row of the wall.
    static constexpr int COLUMNS = 4;
    static constexpr int TICK_MS = 500;

    explicit SiteWindow(const MqttSettings &settings, QWidget *parent = nullptr);
    ~SiteWindow() override;

    // The settings of "Sorvik.ini" in the working folder and the command
    // line's broker, the broker password (systemd's credential, the keyring
    // or the file), then the window until it is closed. Returns the exit code.
    static int run(QApplication &app, const QString &commandLineBroker);

private:
    void onNetworkEvent(const MqttNetwork::Event &event);
    void apply(const SiteModel::Changes &changes);
    void placeTiles();
    void acknowledge(const QString &prefix, int area);
    int64_t nowMs() const { return m_clock.elapsed(); }
    void log(const QString &line, bool error);

    MqttSettings m_settings;
    SiteModel m_model;
    std::unique_ptr<MqttNetwork> m_network;
    std::unique_ptr<AlarmSound> m_sound;
    QElapsedTimer m_clock;
    QTimer m_tick;
    QString m_by;
    bool m_up = false;
    bool m_lostReported = false;

    QGridLayout *m_wall;
    QStringList m_wallOrder;   // prefixes, the latest raise first
    QMap<QString, SiteTile *> m_tiles;
    SiteAlarmList *m_alarms;
    QLabel *m_broker;
};
