#pragma once

#include "PacketReader.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <map>
#include <vector>

class EventLog;
class SimCamera;
class QTcpServer;
class QTcpSocket;

// The camera's control link: one console at a time (a new connection
// replaces the old one), command packets in, status frames out at a steady
// rate, block transfers acknowledged block by block.
class ControlServer : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        QHostAddress address{QStringLiteral("127.0.0.2")};
        quint16 port = 32000;
        int statusRate = 30;
        // Faults, -1 / 0 = off.
        int closeAfterFrames = -1;
        int garbageBetweenFrames = 0;
        int ackErrorAtBlock = -1;
        int ackWrongCmdAtBlock = -1;
        int ackNoneAtBlock = -1;
        int floodRate = 0;
        // Hung camera: after N status frames send none (the socket stays
        // open and commands are still read) for S seconds, 0 = for ever.
        int hangAfterFrames = -1;
        int hangSeconds = 0;
    };

    // How many times in a row a wrong-command acknowledgement is sent: the
    // console gives up on a block after that many mismatches.
    static constexpr int WrongAckRepeats = 5;
    // Status frames pause while a block transfer runs; the transfer counts as
    // over this long after its last block (or at once on apply).
    static constexpr int TransferQuietMs = 1500;

    ControlServer(SimCamera &camera, EventLog *events, Config config, QObject *parent = nullptr);
    ~ControlServer() override;

    bool listen(QString *error);
    quint16 boundPort() const;

    // Counters for the log and for tests.
    quint64 rejectedPackets() const { return rejected; }
    quint64 framesSent() const { return frames; }

private:
    void onNewConnection();
    void onReadyRead();
    void onDisconnected();
    void onStatusTick();
    void handle(const PacketReader::Item &item);
    void handleBlock(const PacketReader::Item &item);
    void handleApply(uint16_t cmd, uint16_t param);
    void sendStatusFrame();
    bool transferRunning() const;
    void dropClient(const char *why);

    struct Transfer
    {
        std::vector<uint8_t> data; // assembled blocks, fill bytes included
        std::vector<bool> have;    // which blocks arrived intact
        int lastBlock = -1;
    };

    SimCamera &camera;
    EventLog *events;
    Config cfg;
    QTcpServer *server;
    QPointer<QTcpSocket> client;
    PacketReader reader;
    QTimer statusTimer;
    QElapsedTimer rateClock;
    qint64 framesDue = 0;
    quint64 framesThisConnection = 0;
    quint64 frames = 0;
    quint64 rejected = 0;
    QElapsedTimer transferClock; // since the last block or the quiet request
    bool transferQuiet = false;
    std::map<uint16_t, Transfer> transfers; // by transfer command
    bool ackErrorDone = false, ackNoneDone = false;
    bool hanging = false, hangDone = false;
    QElapsedTimer hangClock;
    int wrongAcksLeft = -1; // -1: fault not started yet
    quint32 garbageSeed = 0x2545F491u;
};
