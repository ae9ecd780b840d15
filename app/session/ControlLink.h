#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

#include "CameraSession.h"
#include "LinkWatchdog.h"
#include "SorvikTCP.h"

class QElapsedTimer;
class StatusBacklog;

// The control link to the camera as the session keeps it: connect attempts
// (each on a thread of its own), the operator's Connect and the automatic
// reconnect, the LinkWatchdog's decisions and the log lines they make, the
// status frames taken in (their backlog towards the GUI thread, their rate)
// and the commands sent. Lives on the session's thread; the link's receive
// thread reaches it only through the data callback it was made with.
class ControlLink : public QObject
{
    Q_OBJECT

public:
    using LinkState = CameraSession::LinkState;
    // Every status frame, on the link's receive thread.
    using DataCallback = void (*)(void *user, const sDataRx &data);

    // clock: the session's, read for every time the watchdog is told.
    ControlLink(const QElapsedTimer &clock, DataCallback onData, void *user, QObject *parent = nullptr);
    ~ControlLink() override;

    // Ends the link for good: no callback runs afterwards, nothing reconnects.
    void shutdown();

    void setRetryFailedConnect(bool retry) { m_retryFailedConnect = retry; }
    // The operator's Connect on the control link, to address:port; a
    // reconnect under way to the same address is taken over, not doubled.
    void connectTo(const QString &address, int port);
    bool isConnecting() const { return m_operatorConnect; }
    bool isConnected() const;

    bool sendCmd(unsigned short cmd, unsigned short param);

    // Link thread: whether a status frame may be queued to the GUI thread.
    bool admitStatus();
    // GUI thread: a status frame admitted and queued.
    void takeStatus(const sDataRx &data);

    // The link's part of the session's periodic watch.
    void watch(qint64 now);
    // The status frames counted since the last call, over `seconds`.
    void measureRate(double seconds);

    // ---- block transfers run on the link; the watchdog must know of them.
    bool isTransferring() const;
    // The link up now (a fresh, unconnected one while an attempt connects).
    SorvikTCP &tcp();
    void transferStarted();
    void transferEnded();

    LinkState state() const { return m_linkState; }
    double statusFramesPerSecond() const { return m_statusRate; }
    int reconnectInSeconds() const;

signals:
    void logLine(QString text, bool error);
    void statusFrame(sDataRx data, bool newerQueued);
    void linkUp();
    void connectFinished(bool ok);
    void linkStateChanged(CameraSession::LinkState state);
    void statsChanged();
    // The link wants the session's watch to run (Connect has ended).
    void watchNeeded();

private:
    struct Relay;
    struct Link;

    void setLinkState(LinkState state);
    void startReconnect();
    // Replaces the link by one that connects on a thread of its own.
    void startLinkAttempt();
    void onLinkAttemptDone(int generation, const std::shared_ptr<Link> &attempt, bool ok);
    void onConnectDone(bool ok);
    void onReconnectDone(bool ok);
    // The link state follows the watchdog (and a Connect under way); called
    // after everything that may change either.
    void syncLinkState();
    QString lostLine() const;
    qint64 nowMs() const;

    const QElapsedTimer &m_clock;
    const DataCallback m_onData;
    void *const m_onDataUser;
    // What the links' data callbacks reach this through; every link holds
    // it too, so it outlives each link's receive thread.
    std::shared_ptr<Relay> m_relay;
    // The control link (never null; a fresh, unconnected one while an
    // attempt connects).
    std::shared_ptr<Link> m_link;
    // The connect attempt under way, to m_attemptAddress:m_attemptPort.
    std::shared_ptr<Link> m_attempt;
    QByteArray m_attemptAddress;
    int m_attemptPort = 0;
    int m_attemptGeneration = 0;
    // The operator's Connect is under way (its own attempt, or a reconnect's
    // it took over).
    bool m_operatorConnect = false;
    bool m_retryFailedConnect = false;
    std::unique_ptr<StatusBacklog> m_backlog;
    qint64 m_lastDropReportMs = -1;

    QString m_address;
    int m_port = 0;

    LinkWatchdog m_watchdog;
    LinkState m_linkState = LinkState::Off;
    int m_statusCount = 0;
    double m_statusRate = 0.0;
};
