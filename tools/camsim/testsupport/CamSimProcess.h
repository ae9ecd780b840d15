#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <functional>

// The camera simulator as a test peer: sorvik-camsim in its own process on a
// loopback address, with an events file the tests read to see exactly which
// packets the console sent. The console's end-to-end tests and the
// simulator's own tests share it.
//
// The console's stream location carries no port ("rtsp://" address
// "/cam0_N"), so the simulator's RTSP server listens on port 554 of an
// address no other test uses (127.1xx.1xx.1xx, picked at random, retried
// when taken). Binding 554 needs root or CAP_NET_BIND_SERVICE; without
// either, start() fails with needsPrivilege() set and the tests skip. The
// control port is picked by the simulator (port 0) and typed into the
// window's port field.
class CamSimProcess
{
public:
    using Command = QPair<int, int>;   // command code, parameter

    CamSimProcess();
    ~CamSimProcess();

    // Starts the simulator with extra options and waits for its ready line.
    bool start(const QStringList &extraArgs = QStringList());
    // Starts it on 127.0.0.1 with free ports for both servers (no privilege
    // needed; for tests that talk to it directly, not through the console).
    // On failure, error (if given) says why.
    bool startLoopback(const QStringList &extraArgs = QStringList(), QString *error = nullptr);
    void stop();
    // The camera's power cut: SIGKILL, no goodbye on either channel.
    void kill();
    // Shows or hides the simulator's hot spot (SIGUSR1 / SIGUSR2; where it
    // is comes from --hot-spot) and waits until the simulator took it: the
    // next picture has it, and so do the areas' measurements and alarms.
    bool showHotSpot(bool on, int timeoutMs = 10000);
    // The same for one camera of several (--cameras): a "hot K on|off" line
    // on the simulator's standard input; waits for that camera's event.
    bool showHotSpotOf(int camera, bool on, int timeoutMs = 10000);
    // A camera that hangs and comes back: SIGSTOP / SIGCONT. Its sockets
    // stay open and it sends nothing meanwhile.
    bool pause();
    bool resume();
    // The camera comes back: the simulator again on the same address and
    // ports (its events file starts afresh).
    bool restart(const QStringList &extraArgs = QStringList());

    QString errorText() const { return error; }
    // The simulator's process id (0 when not running), for signals such as
    // SIGSTOP: a camera that hangs with its connections open.
    qint64 processId() const { return proc.processId(); }
    bool needsPrivilege() const { return privilegeMissing; }

    QString address() const { return addr; }
    quint16 controlPort() const { return ctlPort; }
    // With --cameras N: camera k's control port from its ready line (k = 0
    // is controlPort()); 0 for a camera the simulator does not have.
    quint16 controlPort(int camera) const { return camera >= 0 && camera < ctlPorts.size() ? ctlPorts.at(camera) : 0; }
    int cameraCount() const { return ctlPorts.size(); }
    quint16 rtspPort() const { return rtsp; }
    // The stream's location with the port, optionally with "user:password".
    QString rtspUrl(const QString &credentials = QString(), int mount = 0) const;
    // Camera k's stream (/camK_<mount>), without credentials.
    QString cameraRtspUrl(int camera, int mount = 0) const;
    QString readyLine() const { return ready; }
    QString standardError() const;

    // Every event written so far, in order.
    QList<QJsonObject> events() const;
    int eventCount() const { return events().size(); }
    // The "command" events from index `from` on, as (cmd, param).
    QList<Command> commandsSince(int from) const;
    // Events of one type from index `from` on.
    QList<QJsonObject> eventsSince(int from, const QString &type = QString()) const;

    // Spins the event loop (the window lives in this process) until an event
    // from index `from` on satisfies pred; returns its index, or -1.
    int waitForEvent(const std::function<bool(const QJsonObject &)> &pred, int timeoutMs, int from = 0) const;
    // The first event satisfying pred within the time-out; empty if none.
    QJsonObject findEvent(const std::function<bool(const QJsonObject &)> &pred, int timeoutMs = 10000) const;
    int waitForCommand(int cmd, int param, int timeoutMs, int from = 0) const;

    // Sets camera state before the console connects: sends the packets on a
    // plain socket of its own, waits until the simulator has taken all of
    // them and hangs up. (The simulator serves one console at a time, so
    // never call this while the window is connected.)
    bool sendDirect(const QList<Command> &commands);

    static QString hex(int value);   // "0x2304" for messages

private:
    bool startOn(const QString &address, const QStringList &extraArgs, quint16 controlPort = 0,
                 quint16 rtspPortWanted = 554);

    QProcess proc;
    QTemporaryDir dir;
    QString addr;
    QString ready;
    QString error;
    quint16 ctlPort = 0;
    QVector<quint16> ctlPorts; // by camera
    quint16 rtsp = 0;
    bool privilegeMissing = false;
    mutable qint64 parsedBytes = 0;        // events file read so far
    mutable QList<QJsonObject> parsed;
};

// Starts the simulator in a test function: skips the test where the RTSP
// port needs a privilege this run lacks, fails it on any other error.
// QSKIP and QFAIL return from the calling test function, hence a macro.
#define CAMSIM_START_OR_SKIP(sim)                                                                  \
    do {                                                                                           \
        if (!(sim).start()) {                                                                      \
            if ((sim).needsPrivilege())                                                            \
                QSKIP(qPrintable((sim).errorText()));                                              \
            QFAIL(qPrintable((sim).errorText()));                                                  \
        }                                                                                          \
    } while (false)
