/*
 * Simulates a camera's control link over TCP, serving one console socket at a time. Its bytes pass
 * through a PacketReader, which turns them into commands, rejects and transfer blocks. Commands
 * are applied to the SimCamera and logged to the EventLog. Blocks are assembled per transfer
 * command and acknowledged one by one, and an apply command sums and hashes the assembled payload.
 * A precise timer paces status frames from a per-connection clock, pausing them while a block
 * transfer runs and injecting the configured faults: error, missing or wrong acknowledgements, a
 * hang, junk bytes, or a close after N frames.
 */
#include "ControlServer.h"

#include "EventLog.h"
#include "SimCamera.h"
#include "StatusFrame.h"
#include "WireFormat.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

Q_LOGGING_CATEGORY(lcControl, "sorvik.camsim.control", QtInfoMsg)
Q_LOGGING_CATEGORY(lcControlFrames, "sorvik.camsim.control.frames", QtWarningMsg)

namespace {

// Formats a code as 0x plus at least four upper-case hex digits, e.g. 26 becomes 0x001A.
QString hex4(unsigned v)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// Maps an apply command to the block command whose transfer it applies: the firmware apply goes to
// firmware blocks, and any other value goes to coefficient blocks.
uint16_t transferCommandOf(uint16_t applyCmd)
{
    return applyCmd == Wire::CmdFirmwareApply ? Wire::CmdFirmwareBlock : Wire::CmdCoeffBlock;
}

} // namespace

ControlServer::ControlServer(SimCamera &cam, EventLog *ev, Config config, QObject *parent)
    : QObject(parent), camera(cam), events(ev), cfg(config), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &ControlServer::onNewConnection);
    // A flood rate, when set, overrides the normal status rate for the timer's pace.
    const int rate = cfg.floodRate > 0 ? cfg.floodRate : cfg.statusRate;
    statusTimer.setTimerType(Qt::PreciseTimer);
    // Ticks once per frame period, e.g. 30 frames/s gives 1000/30 = 33 ms. Rates above 1000 clamp
    // to 1 ms. A rate of 0 or less gives one second, but onNewConnection then never starts the
    // timer.
    statusTimer.setInterval(rate > 0 ? std::max(1, 1000 / rate) : 1000);
    connect(&statusTimer, &QTimer::timeout, this, &ControlServer::onStatusTick);
}

ControlServer::~ControlServer()
{
    // The QPointer is null once the socket is gone, so only a live socket is aborted; abort drops
    // it without sending queued data.
    if (client)
        client->abort();
}

bool ControlServer::listen(QString *error)
{
    server->setMaxPendingConnections(4);
    if (!server->listen(cfg.address, cfg.port)) {
        if (error) {
            *error = QStringLiteral("cannot listen for the control link on %1:%2: %3")
                         .arg(cfg.address.toString())
                         .arg(cfg.port)
                         .arg(server->errorString());
        }
        return false;
    }
    return true;
}

// After listening on port 0, this reports the port the system picked.
quint16 ControlServer::boundPort() const { return server->serverPort(); }

void ControlServer::onNewConnection()
{
    // Drains every queued connection; when several arrive together, each one replaces the one
    // before, so only the last stays connected.
    while (QTcpSocket *s = server->nextPendingConnection()) {
        if (client)
            dropClient("replaced by a new connection");
        client = s;
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::readyRead, this, &ControlServer::onReadyRead);
        connect(s, &QTcpSocket::disconnected, this, &ControlServer::onDisconnected);
        // Each connection starts clean: partial packets, half-done transfers, one-shot faults and
        // frame counters from the previous console must not carry over.
        reader.reset();
        transfers.clear();
        transferQuiet = false;
        ackErrorDone = ackNoneDone = false;
        hanging = hangDone = false;
        wrongAcksLeft = -1;
        framesThisConnection = 0;
        framesDue = 0;
        // onStatusTick counts the frames due from this clock, so it restarts with each connection.
        rateClock.start();
        qCInfo(lcControl).noquote() << "console connected from"
                                    << QStringLiteral("%1:%2").arg(s->peerAddress().toString()).arg(s->peerPort());
        events->connected();
        // With a limit of 0 the console gets no status frame at all; it is dropped right after the
        // connect event.
        if (cfg.closeAfterFrames == 0) {
            dropClient("closing at once (--close-after-frames 0)");
            continue;
        }
        const int rate = cfg.floodRate > 0 ? cfg.floodRate : cfg.statusRate;
        if (rate > 0)
            statusTimer.start();
    }
}

// Detaches the socket from this object before anything else, so its own disconnected signal cannot
// re-enter onDisconnected. It then closes the socket gracefully and deletes it once closed.
void ControlServer::dropClient(const char *why)
{
    if (!client)
        return;
    QTcpSocket *s = client;
    client = nullptr;
    s->disconnect(this);
    qCInfo(lcControl).noquote() << "console disconnected:" << why;
    events->disconnected();
    s->disconnectFromHost(); // sends what is queued, then closes
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    // If disconnectFromHost already left the socket unconnected, it is scheduled for deletion here
    // instead of waiting for a signal.
    if (s->state() == QAbstractSocket::UnconnectedState)
        s->deleteLater();
    // No frames are sent until the next connection restarts the timer.
    statusTimer.stop();
}

void ControlServer::onDisconnected()
{
    // Ignores the signal from any socket other than the current console.
    if (sender() != client)
        return;
    dropClient("closed by the console");
}

void ControlServer::onReadyRead()
{
    if (!client)
        return;
    const QByteArray bytes = client->readAll();
    // The reader returns complete items in arrival order; it can hold a partly received packet
    // across calls, as midBlock shows.
    const auto items = reader.feed(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    for (const PacketReader::Item &it : items) {
        // Handlers write to the client, so the loop stops once it is gone.
        if (!client)
            break;
        handle(it);
    }
    // While a block is only partly received, the quiet clock restarts, so status frames stay held
    // back through a slow block.
    if (reader.midBlock())
        transferClock.start();
}

// Dispatches one reader item. Rejects are counted and logged, blocks go to handleBlock, and only
// commands fall through to be applied to the camera.
void ControlServer::handle(const PacketReader::Item &it)
{
    switch (it.kind) {
    case PacketReader::Kind::RejectStart:
        ++rejected;
        qCInfo(lcControl) << "rejected bytes: no packet start (0xFF 0x00); total rejected" << rejected;
        events->rejected("start");
        return;
    case PacketReader::Kind::RejectChecksum:
        ++rejected;
        qCInfo(lcControl).noquote() << "rejected packet" << hex4(it.cmd) << "/" << hex4(it.param)
                                    << ": wrong checksum; total rejected" << rejected;
        events->rejected("checksum");
        return;
    case PacketReader::Kind::Block:
        handleBlock(it);
        return;
    case PacketReader::Kind::Command:
        break;
    }

    events->command(it.cmd, it.param);
    std::string note;
    // Returns false for a command the camera does not know; note may carry a remark to append to
    // the log line.
    const bool known = camera.applyCommand(it.cmd, it.param, &note);
    QString line = QStringLiteral("command %1 %2 param %3 (%4)")
                       .arg(hex4(it.cmd), QString::fromLatin1(Wire::commandName(it.cmd)), hex4(it.param))
                       .arg(it.param);
    if (!known)
        line += QStringLiteral(": unknown to this camera, ignored");
    else if (!note.empty())
        line += QStringLiteral(": ") + QString::fromStdString(note);
    qCInfo(lcControl).noquote() << line;

    if (it.cmd == Wire::CmdDataTxMode && it.param == 0) {
        // The console switches data off right before a block transfer and
        // waits for the line to go quiet: hold the status frames back.
        transferQuiet = true;
        transferClock.start();
    }
    // An apply command is first applied to the camera, then the assembled transfer is reported.
    if (it.cmd == Wire::CmdFirmwareApply || it.cmd == Wire::CmdCoeffApply)
        handleApply(it.cmd, it.param);
}

// Acknowledges one transfer block and stores it if accepted. At most one fault applies per block,
// in this order of priority: an error ack, then no ack, then a wrong-command ack.
void ControlServer::handleBlock(const PacketReader::Item &it)
{
    transferQuiet = true;
    transferClock.start();
    const int b = it.param;
    uint16_t ackCmd = it.cmd;
    uint16_t status = it.blockOk ? Wire::AckOk : Wire::AckFailed;
    const char *ack = it.blockOk ? "ok" : "error";
    bool send = true;
    // The error fault and the no-ack fault each fire once per connection, at their configured
    // block number.
    if (cfg.ackErrorAtBlock == b && !ackErrorDone) {
        ackErrorDone = true;
        status = Wire::AckFailed;
        ack = "error";
    } else if (cfg.ackNoneAtBlock == b && !ackNoneDone) {
        ackNoneDone = true;
        send = false;
        ack = "none";
    } else if (cfg.ackWrongCmdAtBlock >= 0
               && (wrongAcksLeft > 0 || (wrongAcksLeft < 0 && b >= cfg.ackWrongCmdAtBlock))) {
        if (wrongAcksLeft < 0)
            wrongAcksLeft = WrongAckRepeats;
        --wrongAcksLeft;
        ackCmd = uint16_t(it.cmd + 1);
        ack = "wrong";
    }

    // A good block is stored unless the error fault failed it. No-ack and wrong-ack blocks are
    // still stored, so a retransmission overwrites the same slot.
    const bool stored = it.blockOk && status == Wire::AckOk;
    if (stored) {
        Transfer &tr = transfers[it.cmd];
        // Block 0 discards whatever an earlier transfer under the same command left behind.
        if (b == 0) // a transfer always starts with block 0
            tr = Transfer{};
        // Grows the buffer to cover block b, padding any gap with the fill byte; with P payload
        // bytes per block, block 2 needs 3P bytes.
        const size_t end = (size_t(b) + 1) * Wire::BlockPayload;
        if (tr.data.size() < end) {
            tr.data.resize(end, Wire::BlockFill);
            // Gap blocks get false entries, which later mark the transfer incomplete.
            tr.have.resize(size_t(b) + 1, false);
        }
        std::copy(it.payload.begin(), it.payload.end(), tr.data.begin() + ptrdiff_t(size_t(b) * Wire::BlockPayload));
        tr.have[size_t(b)] = true;
        tr.lastBlock = std::max(tr.lastBlock, b);
    }
    if (send) {
        const auto a = Wire::makeAck(ackCmd, status);
        client->write(reinterpret_cast<const char *>(a.data()), qint64(a.size()));
    }
    qCInfo(lcControl).noquote() << QStringLiteral("block %1 of %2 %3: checksum %4, %5")
                                       .arg(b)
                                       .arg(hex4(it.cmd), QString::fromLatin1(Wire::commandName(it.cmd)),
                                            it.blockOk ? QStringLiteral("ok") : QStringLiteral("WRONG"),
                                            send ? QStringLiteral("acknowledged %1 status %2").arg(hex4(ackCmd)).arg(status)
                                                 : QStringLiteral("not acknowledged"));
    // The event records whether the block was stored and which ack went out: ok, error, none or
    // wrong.
    events->block(it.cmd, b, stored, ack);
}

void ControlServer::handleApply(uint16_t cmd, uint16_t param)
{
    // Any apply ends the quiet spell, even one whose parameter makes it otherwise ignored.
    transferQuiet = false;
    if (param != 1) {
        qCInfo(lcControl) << "apply command with parameter" << param << "ignored (1 applies)";
        return;
    }
    const bool coefficients = cmd == Wire::CmdCoeffApply;
    // Without a matching transfer the payload stays empty, giving size 0, sum 0 and the digest of
    // no bytes.
    const auto found = transfers.find(transferCommandOf(cmd));
    std::vector<uint8_t> payload;
    bool complete = false;
    if (found != transfers.end()) {
        const Transfer &tr = found->second;
        payload = tr.data;
        // Complete only if every block from 0 up to the highest one stored arrived intact.
        complete = std::all_of(tr.have.begin(), tr.have.end(), [](bool h) { return h; });
        if (coefficients) {
            // Coefficients take 2 bytes each, so the payload is cut to 2 × CoefficientCount bytes,
            // dropping any trailing fill.
            payload.resize(std::min(payload.size(), size_t(2 * Wire::CoefficientCount)));
        } else {
            // The last block is padded with 0xFF: the image ends at the last
            // other byte of that block. (An image that really ends in 0xFF
            // bytes is reported that much shorter; the protocol has no length.)
            size_t size = payload.size();
            // Only the last block's trailing fill is trimmed, e.g. a last block of 10 data bytes
            // followed by fill shrinks to those 10. Trimming never reaches into earlier blocks.
            const size_t lastStart = size >= Wire::BlockPayload ? size - Wire::BlockPayload : 0;
            while (size > lastStart && payload[size - 1] == Wire::BlockFill)
                --size;
            payload.resize(size);
        }
    }
    // A plain byte sum that wraps modulo 2^32.
    uint32_t checksum = 0;
    for (uint8_t b : payload)
        checksum += b;
    const QByteArray sha256 =
        QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<const char *>(payload.data()), int(payload.size())),
                                 QCryptographicHash::Sha256)
            .toHex();

    if (coefficients) {
        std::vector<int> values;
        for (size_t i = 0; i + 1 < payload.size(); i += 2)
            values.push_back(int(int16_t(uint16_t(payload[i] << 8 | payload[i + 1]))));
        QStringList text;
        for (int v : values)
            text << QString::number(v);
        qCInfo(lcControl).noquote() << QStringLiteral("apply coefficients: %1 values%2: %3")
                                           .arg(values.size())
                                           .arg(complete ? QString() : QStringLiteral(" (blocks missing)"))
                                           .arg(text.join(QLatin1Char(' ')));
        events->apply(cmd, param, payload.size(), checksum, complete, sha256, &values);
    } else {
        qCInfo(lcControl).noquote() << QStringLiteral("apply firmware: %1 bytes, checksum %2%3")
                                           .arg(payload.size())
                                           .arg(checksum)
                                           .arg(found == transfers.end() ? QStringLiteral(" (nothing received)")
                                                : complete ? QString() : QStringLiteral(" (blocks missing)"));
        events->apply(cmd, param, payload.size(), checksum, complete, sha256, nullptr);
    }
}

bool ControlServer::transferRunning() const
{
    if (reader.midBlock())
        return true;
    // The quiet spell lasts TransferQuietMs after the last block or data-off command, unless an
    // apply ends it first.
    return transferQuiet && transferClock.isValid() && transferClock.elapsed() < TransferQuietMs;
}

void ControlServer::onStatusTick()
{
    if (!client)
        return;
    const int rate = cfg.floodRate > 0 ? cfg.floodRate : cfg.statusRate;
    // Frames are paced by count, not by ticks. due is the number of frames owed since connect,
    // plus one so the first goes out at once; e.g. 30 frames/s after 1000 ms gives 31. framesDue
    // is how many are already accounted for.
    const qint64 due = rateClock.elapsed() * rate / 1000 + 1;
    if (transferRunning()) {
        framesDue = due; // frames of a quiet spell are skipped, not sent later
        return;
    }
    // The hang fault fires once per connection, after the configured number of frames has been
    // sent.
    if (!hangDone && cfg.hangAfterFrames >= 0 && framesThisConnection >= quint64(cfg.hangAfterFrames)) {
        if (!hanging) {
            hanging = true;
            hangClock.start();
            qCInfo(lcControl).noquote() << "hanging: no status frames (--hang-after-frames)";
            events->fault("hang");
        }
        // A hang time of 0 or less keeps the camera hung until the console reconnects.
        if (cfg.hangSeconds <= 0 || hangClock.elapsed() < qint64(cfg.hangSeconds) * 1000) {
            framesDue = due;   // a hung camera does not catch up later
            return;
        }
        hanging = false;
        hangDone = true;
        qCInfo(lcControl).noquote() << "resuming status frames";
        events->fault("resume");
        // Resuming sends exactly one frame now instead of the backlog.
        framesDue = due - 1;
    }
    // Catch up after a late tick, but never with more than 50 ms worth.
    const qint64 burst = std::max<qint64>(2, rate / 20);
    qint64 n = std::min(due - framesDue, burst);
    framesDue = due;
    while (n-- > 0 && client) {
        // Checked before each frame so that exactly the configured number of frames goes out
        // before the close.
        if (cfg.closeAfterFrames >= 0 && framesThisConnection >= quint64(cfg.closeAfterFrames)) {
            dropClient("closing after the configured number of frames (--close-after-frames)");
            return;
        }
        sendStatusFrame();
    }
}

// Builds a frame from the camera's current state, its latest snapshot and its frame rate, then
// queues it on the socket.
void ControlServer::sendStatusFrame()
{
    auto snap = camera.snapshot();
    const CameraState st = camera.state();
    const StatusFrame::Frame f = StatusFrame::build(st, *snap, camera.fps());
    // No junk is sent before the first frame of a connection.
    if (cfg.garbageBetweenFrames > 0 && framesThisConnection > 0) {
        // Junk that never contains the status sync byte 0xFA, so every real
        // frame after it can still be found.
        QByteArray junk(cfg.garbageBetweenFrames, '\0');
        for (char &c : junk) {
            // A xorshift32 step; the seed carries over across frames and connections, so the junk
            // differs each time.
            garbageSeed ^= garbageSeed << 13;
            garbageSeed ^= garbageSeed >> 17;
            garbageSeed ^= garbageSeed << 5;
            uint8_t v = uint8_t(garbageSeed);
            if (v == Wire::StatusSync0)
                v = 0x5A;
            c = char(v);
        }
        client->write(junk);
    }
    client->write(reinterpret_cast<const char *>(f.data()), qint64(f.size()));
    ++frames;
    ++framesThisConnection;
    qCDebug(lcControlFrames) << "status frame" << framesThisConnection << "mode" << st.dataTxMode;
}
