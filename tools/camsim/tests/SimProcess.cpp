/*
 * Runs the simulator binary as a child process for tests and exposes its ports, its standard error
 * and the JSON-lines events it writes. TestLink is a raw TCP client that speaks the control link's
 * framing byte by byte. start has to succeed before rtspUrl means anything, because the ports are
 * parsed from the ready line on standard output. TestLink keeps received bytes in buf: fill
 * appends to it, and nextFrame, read and drain consume from its front. A partial frame left in buf
 * carries over into the next call.
 */
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

// Stopping here means a test that returns early still ends the child process.
SimProcess::~SimProcess() { stop(); }

bool SimProcess::start(const QStringList &extraArgs, QString *error)
{
    addr = QStringLiteral("127.0.0.1");
    // Port 0 on both channels lets the simulator bind free ports; the real ports are read back
    // from its ready line. The events file lives in dir, and events() rereads it later.
    QStringList args{QStringLiteral("--address"), addr, QStringLiteral("--rtsp-port"), QStringLiteral("0"),
                     QStringLiteral("--control-port"), QStringLiteral("0"), QStringLiteral("--events"),
                     dir.filePath(QStringLiteral("events.jsonl"))};
    args += extraArgs;
    proc.setProgram(QStringLiteral(CAMSIM_BIN));
    proc.setArguments(args);
    proc.start();
    if (!proc.waitForStarted(10000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(QStringLiteral(CAMSIM_BIN), proc.errorString());
        return false;
    }
    QDeadlineTimer deadline(20000);
    QByteArray out;
    // Loops until a newline arrives, the 20 s deadline passes or the child exits. Each wait lasts
    // at most 200 ms, so all three conditions are checked again often.
    while (!out.contains('\n') && !deadline.hasExpired() && proc.state() == QProcess::Running) {
        proc.waitForReadyRead(200);
        out += proc.readAllStandardOutput();
    }
    err += proc.readAllStandardError();
    ready = QString::fromUtf8(out.left(out.indexOf('\n')));
    // The pattern must match the whole line and fixes the mount as cam0_0. Capture 2 is the RTSP
    // port and capture 4 is the control port.
    static const QRegularExpression re(QStringLiteral(
        R"(^sorvik-camsim ready rtsp://([\d.]+):(\d+)/cam0_0 control ([\d.]+):(\d+) size (\d+)x(\d+)$)"));
    const auto m = re.match(ready);
    if (!m.hasMatch()) {
        *error = QStringLiteral("no ready line; stdout \"%1\", stderr \"%2\"")
                     .arg(QString::fromUtf8(out), QString::fromUtf8(err));
        return false;
    }
    rtsp = quint16(m.captured(2).toUInt());
    ctlPort = quint16(m.captured(4).toUInt());
    return true;
}

void SimProcess::stop()
{
    if (proc.state() == QProcess::NotRunning)
        return;
    // Terminate comes first, so the simulator can stop its servers through its event loop. Kill is
    // used only if it is still running after 10 s.
    proc.terminate();
    if (!proc.waitForFinished(10000)) {
        proc.kill();
        proc.waitForFinished(5000);
    }
    // In sanitizer builds the simulator's own memory errors fail the test
    // (leak reports are left out: GLib and GStreamer keep their registries).
    const QByteArray e = standardError();
    // Runs after the child has ended, so all of its standard error has been collected. Only the
    // last 4000 bytes go into the failure message.
    if (e.contains("ERROR: AddressSanitizer") || e.contains("runtime error:"))
        QTest::qFail(e.right(4000).constData(), __FILE__, __LINE__);
}

QString SimProcess::rtspUrl(const QString &credentials, int mount) const
{
    // Concatenated, not QString::arg: percent-encoded credentials hold "%4…".
    return QStringLiteral("rtsp://") + (credentials.isEmpty() ? QString() : credentials + QLatin1Char('@')) + addr
           + QLatin1Char(':') + QString::number(rtsp) + QStringLiteral("/cam0_") + QString::number(mount);
}

QByteArray SimProcess::standardError()
{
    // Appends whatever is new to err, so each call returns everything seen so far, not just the
    // latest output.
    err += proc.readAllStandardError();
    return err;
}

QList<QJsonObject> SimProcess::events() const
{
    QList<QJsonObject> list;
    QFile f(dir.filePath(QStringLiteral("events.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return list;
    // Rereads the whole file on every call and skips blank lines. A line that is not valid JSON
    // becomes an empty object instead of being dropped.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        list << QJsonDocument::fromJson(line).object();
    }
    return list;
}

QJsonObject SimProcess::waitForEvent(const std::function<bool(const QJsonObject &)> &pred, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // Scans at least once even when the timeout is zero, and sleeps 20 ms between scans. Returns
    // an empty object if nothing matched in time.
    do {
        for (const QJsonObject &e : events())
            if (pred(e))
                return e;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return {};
}

// ---------------------------------------------------------------------------

QByteArray TestLink::packet(quint16 cmd, quint16 param)
{
    QByteArray p(8, '\0');
    p[0] = char(0xFF);
    p[1] = char(0x00);
    p[2] = char(cmd >> 8);
    p[3] = char(cmd & 0xFF);
    p[4] = char(param >> 8);
    p[5] = char(param & 0xFF);
    // Uses the same rule as the simulator: bytes 2 to 5 summed and truncated to 8 bits. Byte 7
    // stays 0.
    p[6] = char(uint8_t(p[2]) + uint8_t(p[3]) + uint8_t(p[4]) + uint8_t(p[5]));
    return p;
}

quint16 TestLink::u16(const QByteArray &f, int o)
{
    // Reads little-endian, so byte o is the low half. Status frames are read this way, while
    // packets and acknowledgements are built and parsed high byte first.
    return quint16(uint8_t(f[o]) | uint8_t(f[o + 1]) << 8);
}

bool TestLink::connectTo(const QString &address, quint16 port)
{
    sock.connectToHost(address, port);
    return sock.waitForConnected(10000);
}

void TestLink::close()
{
    // abort drops the connection at once without flushing. Clearing buf keeps stale bytes out of a
    // later connection.
    sock.abort();
    buf.clear();
}

bool TestLink::sendRaw(const QByteArray &bytes)
{
    if (sock.write(bytes) != bytes.size())
        return false;
    // Succeeds when the write completes, or when nothing is left queued even though the wait
    // reported no progress.
    return sock.waitForBytesWritten(5000) || sock.bytesToWrite() == 0;
}

bool TestLink::send(quint16 cmd, quint16 param) { return sendRaw(packet(cmd, param)); }

bool TestLink::fill(int timeoutMs)
{
    // Waits only when the socket has nothing buffered. Returns false on timeout so that callers
    // stop looping.
    if (sock.bytesAvailable() == 0 && !sock.waitForReadyRead(timeoutMs))
        return false;
    buf += sock.readAll();
    return true;
}

QByteArray TestLink::nextFrame(int timeoutMs, int *skipped)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Looks for the FA FB sync. Any bytes before it are reported through *skipped and removed
        // along with the frame. If fewer than 100 bytes follow the sync, the method waits for more
        // data.
        const int i = buf.indexOf("\xFA\xFB");
        if (i >= 0 && buf.size() - i >= 100) {
            if (skipped)
                *skipped = i;
            const QByteArray f = buf.mid(i, 100);
            buf.remove(0, i + 100);
            return f;
        }
        // qMax keeps the wait at 1 ms or more, so a remaining time of 0 or -1 never reaches
        // waitForReadyRead, where -1 would mean no timeout.
        if (deadline.hasExpired() || !fill(int(qMax<qint64>(1, deadline.remainingTime()))))
            return {};
    }
}

QByteArray TestLink::frameWithMode(int mode, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QByteArray f = nextFrame(int(qMax<qint64>(1, deadline.remainingTime())));
        if (f.isEmpty())
            return {};
        // Byte 37 holds the mode the frame reports. Frames in any other mode are discarded until
        // the deadline passes.
        if (uint8_t(f[37]) == mode)
            return f;
    }
    return {};
}

QByteArray TestLink::read(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Returns fewer than n bytes, possibly none, if the deadline passes first.
    while (buf.size() < n && !deadline.hasExpired())
        fill(int(qMax<qint64>(1, deadline.remainingTime())));
    const QByteArray out = buf.left(n);
    buf.remove(0, out.size());
    return out;
}

void TestLink::drain(int ms)
{
    QDeadlineTimer deadline(ms);
    // Reads for the whole interval and then discards everything, partial frames included.
    while (!deadline.hasExpired())
        fill(int(qMax<qint64>(1, deadline.remainingTime())));
    buf.clear();
}

bool TestLink::closedByPeer(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Bytes that arrive before the close are kept in buf, so frames sent just before it can
        // still be read afterwards.
        if (sock.state() == QAbstractSocket::UnconnectedState)
            return true;
        if (sock.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            buf += sock.readAll();
        else if (sock.state() == QAbstractSocket::UnconnectedState || sock.error() == QAbstractSocket::RemoteHostClosedError)
            return true;
    }
    return sock.state() == QAbstractSocket::UnconnectedState;
}
