/*
 * Runs the simulator binary as a child process for tests and keeps its stdout, stderr and
 * JSON-lines events file in a temporary folder. Every start goes through startOn, which passes the
 * address, the ports and the events path, then polls stdout for the ready line of each camera to
 * learn the RTSP port and the control ports. Tests then read events through an incremental parse
 * of the events file and wait on predicates by polling. Commands reach the simulator by signals,
 * by lines on its stdin, or over a TCP connection to the control port. stop terminates the process
 * and fails the running test when stderr holds sanitizer errors, and the destructor calls stop.
 */
#include "CamSimProcess.h"
#include "TestLink.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// Files inside the temporary folder dir; the events file is removed on each start, so parsed
// events restart with each run.
const char *const EVENTS_FILE = "events.jsonl";
const char *const STDOUT_FILE = "stdout.txt";
const char *const STDERR_FILE = "stderr.txt";
// The time startOn waits for every ready line.
constexpr int READY_TIMEOUT_MS = 30000;
// The number of random loopback addresses start tries.
constexpr int ADDRESS_ATTEMPTS = 6;

// A missing or unreadable file reads as empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

CamSimProcess::CamSimProcess() = default;

CamSimProcess::~CamSimProcess()
{
    stop();
}

QString CamSimProcess::hex(int value)
{
    // Produces "0x" followed by at least four upper-case hex digits, for example 255 → "0x00FF";
    // wider values are not cut, so 0x12345 stays "0x12345".
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

bool CamSimProcess::start(const QStringList &extraArgs)
{
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    // Each group 100 ... 254: no leading zeros, which an IPv4 field with a
    // 000.000.000.000 mask would otherwise have to carry.
    auto *rng = QRandomGenerator::global();
    // Each failed start tries a fresh random address, up to six times.
    for (int attempt = 0; attempt < ADDRESS_ATTEMPTS; ++attempt) {
        const QString candidate = QStringLiteral("127.%1.%2.%3")
                                      .arg(100 + rng->bounded(155))
                                      .arg(100 + rng->bounded(155))
                                      .arg(100 + rng->bounded(155));
        if (startOn(candidate, extraArgs))
            return true;
        // startOn sets this flag when stderr points to a permission problem, which another address
        // would not solve.
        if (privilegeMissing)
            return false;
    }
    return false;
}

bool CamSimProcess::restart(const QStringList &extraArgs)
{
    // Copied first because startOn resets ctlPort to 0. rtsp is read as an argument before startOn
    // runs, so clients keep their URLs.
    const QString address = addr;
    const quint16 port = ctlPort;
    // The ports were just released: a few tries while the kernel lets go.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (startOn(address, extraArgs, port, rtsp))
            return true;
        // Twenty tries 250 ms apart give the ports about 5 s to be released, on top of each
        // startOn's own time.
        QTest::qWait(250);
    }
    return false;
}

bool CamSimProcess::showHotSpot(bool on, int timeoutMs)
{
    if (proc.state() != QProcess::Running)
        return false;
    // Only events after this mark count, so an earlier hot-spot event cannot satisfy the wait.
    const int from = eventCount();
    // SIGUSR1 turns the hot spot on and SIGUSR2 turns it off; a failed kill returns false without
    // waiting.
    if (::kill(pid_t(proc.processId()), on ? SIGUSR1 : SIGUSR2) != 0)
        return false;
    return waitForEvent(
               [on](const QJsonObject &e) {
                   return e.value(QStringLiteral("type")).toString() == QLatin1String("hot-spot")
                          && e.value(QStringLiteral("on")).toBool() == on;
               },
               timeoutMs, from)
           >= 0;
}

bool CamSimProcess::showHotSpotOf(int camera, bool on, int timeoutMs)
{
    if (proc.state() != QProcess::Running)
        return false;
    const int from = eventCount();
    // The line is written to the simulator's stdin, for example "hot 2 on\n"; the matching event
    // must also name the camera, and an event without a camera field reads as camera 0.
    const QByteArray line = "hot " + QByteArray::number(camera) + (on ? " on\n" : " off\n");
    if (proc.write(line) != line.size() || !proc.waitForBytesWritten(5000))
        return false;
    return waitForEvent(
               [on, camera](const QJsonObject &e) {
                   return e.value(QStringLiteral("type")).toString() == QLatin1String("hot-spot")
                          && e.value(QStringLiteral("on")).toBool() == on
                          && e.value(QStringLiteral("camera")).toInt(0) == camera;
               },
               timeoutMs, from)
           >= 0;
}

bool CamSimProcess::pause()
{
    // SIGSTOP freezes the simulator while its sockets stay open, until resume sends SIGCONT.
    return proc.state() == QProcess::Running && ::kill(pid_t(proc.processId()), SIGSTOP) == 0;
}

bool CamSimProcess::resume()
{
    return proc.state() == QProcess::Running && ::kill(pid_t(proc.processId()), SIGCONT) == 0;
}

void CamSimProcess::kill()
{
    if (proc.state() != QProcess::NotRunning) {
        // A hard kill; a later stop then returns at once, so stderr is not checked for sanitizer
        // errors.
        proc.kill();
        proc.waitForFinished(5000);
    }
}

bool CamSimProcess::startLoopback(const QStringList &extraArgs, QString *errorText)
{
    // Ports 0 let the simulator choose its own ports, which startOn then reads from the ready
    // line.
    const bool ok = dir.isValid() && startOn(QStringLiteral("127.0.0.1"), extraArgs, 0, 0);
    if (!ok && errorText)
        *errorText = dir.isValid() ? error : QStringLiteral("no temporary folder");
    return ok;
}

// Only camera 0's paths; credentials must already be percent-encoded, and an empty value leaves
// out the '@'.
QString CamSimProcess::rtspUrl(const QString &credentials, int mount) const
{
    // Concatenated, not QString::arg: percent-encoded credentials hold "%4…".
    return QStringLiteral("rtsp://") + (credentials.isEmpty() ? QString() : credentials + QLatin1Char('@')) + addr
           + QLatin1Char(':') + QString::number(rtsp) + QStringLiteral("/cam0_") + QString::number(mount);
}

QString CamSimProcess::cameraRtspUrl(int camera, int mount) const
{
    // arg is fine here because none of these values holds a '%'; no credentials are inserted.
    return QStringLiteral("rtsp://%1:%2/cam%3_%4").arg(addr).arg(rtsp).arg(camera).arg(mount);
}

bool CamSimProcess::startOn(const QString &address, const QStringList &extraArgs, quint16 controlPort,
                            quint16 rtspPortWanted)
{
    // Ends any previous run, which also runs its sanitizer check.
    stop();
    // Clearing the file, the cache and the offset makes event indices count from this run.
    QFile::remove(dir.filePath(QLatin1String(EVENTS_FILE)));
    parsed.clear();
    parsedBytes = 0;
    addr = address;
    ready.clear();
    ctlPort = 0;
    ctlPorts.clear();
    // The camera count decides how many ready lines to wait for; a missing or non-numeric value
    // gives 1.
    int cameras = 1;
    const int camerasAt = extraArgs.indexOf(QStringLiteral("--cameras"));
    if (camerasAt >= 0 && camerasAt + 1 < extraArgs.size())
        cameras = qMax(1, extraArgs.at(camerasAt + 1).toInt());

    QStringList args{QStringLiteral("--address"), addr,
                     QStringLiteral("--rtsp-port"), QString::number(rtspPortWanted),
                     QStringLiteral("--control-port"), QString::number(controlPort),
                     QStringLiteral("--events"), dir.filePath(QLatin1String(EVENTS_FILE))};
    args += extraArgs;
    // Output goes to files: a pipe nobody reads while the GUI thread is busy
    // (a transfer logs one line per block) would stall the simulator.
    proc.setStandardOutputFile(dir.filePath(QLatin1String(STDOUT_FILE)));
    proc.setStandardErrorFile(dir.filePath(QLatin1String(STDERR_FILE)));
    proc.setProgram(QStringLiteral(CAMSIM_BIN));
    proc.setArguments(args);
    proc.start();
    if (!proc.waitForStarted(10000)) {
        error = QStringLiteral("cannot start %1: %2").arg(QStringLiteral(CAMSIM_BIN), proc.errorString());
        return false;
    }

    static const QRegularExpression readyRe(QStringLiteral(
        R"(^sorvik-camsim ready rtsp://([\d.]+):(\d+)/cam0_0 control ([\d.]+):(\d+) size (\d+)x(\d+)$)"));
    // With several cameras one more line follows for each further camera.
    static const QRegularExpression cameraRe(QStringLiteral(
        R"(^sorvik-camsim camera (\d+) rtsp://([\d.]+):(\d+)/cam(\d+)_0 control ([\d.]+):(\d+)$)"));
    // Rereads the whole stdout file every 50 ms until the deadline passes or the process exits.
    QDeadlineTimer deadline(READY_TIMEOUT_MS);
    while (!deadline.hasExpired()) {
        const QByteArray out = readFile(dir.filePath(QLatin1String(STDOUT_FILE)));
        const QList<QByteArray> lines = out.split('\n');
        // "A\nB\n" splits into three parts, so for two cameras size 3 > 2 means both lines have
        // ended; a half-written first line alone gives size 1 and waits.
        if (lines.size() > cameras) { // cameras complete lines and what follows the last
            ready = QString::fromUtf8(lines.at(0));
            const auto m = readyRe.match(ready);
            if (!m.hasMatch()) {
                error = QStringLiteral("unexpected ready line \"%1\"").arg(ready);
                stop();
                return false;
            }
            // The addresses in the ready line are matched but not used, and the RTSP port is taken
            // from capture 2 and the control port from capture 4.
            rtsp = quint16(m.captured(2).toUInt());
            ctlPort = quint16(m.captured(4).toUInt());
            ctlPorts << ctlPort;
            for (int k = 1; k < cameras; ++k) {
                const QString line = QString::fromUtf8(lines.at(k));
                const auto c = cameraRe.match(line);
                // Line k must name camera k and path /camk_0 and share camera 0's RTSP port; only
                // its control port may differ.
                if (!c.hasMatch() || c.captured(1).toInt() != k || c.captured(4).toInt() != k
                    || c.captured(3).toUInt() != rtsp) {
                    error = QStringLiteral("unexpected ready line of camera %1: \"%2\"").arg(k).arg(line);
                    stop();
                    return false;
                }
                ctlPorts << quint16(c.captured(6).toUInt());
            }
            return true;
        }
        if (proc.state() == QProcess::NotRunning)
            break;
        QTest::qWait(50);
    }
    // On failure, the wait gives a still-running process 2 s to exit before its stderr is read for
    // the error text.
    proc.waitForFinished(2000);
    const QString err = standardError();
    error = QStringLiteral("no ready line on %1 (exit code %2): %3").arg(addr).arg(proc.exitCode()).arg(err.trimmed());
    // Read by start, which stops trying further addresses when this is set.
    privilegeMissing = err.contains(QLatin1String("Permission denied"))
                       || err.contains(QLatin1String("CAP_NET_BIND_SERVICE"));
    stop();
    return false;
}

void CamSimProcess::stop()
{
    if (proc.state() == QProcess::NotRunning)
        return;
    // SIGTERM first so the simulator can shut down; after 10 s it is killed.
    proc.terminate();
    if (!proc.waitForFinished(10000)) {
        proc.kill();
        proc.waitForFinished(5000);
    }
    // In sanitizer builds the simulator's own memory errors fail the test
    // (leak reports are left out: GLib and GStreamer keep their registries).
    const QString e = standardError();
    if (e.contains(QLatin1String("ERROR: AddressSanitizer")) || e.contains(QLatin1String("runtime error:")))
        QTest::qFail(qPrintable(e.right(4000)), __FILE__, __LINE__);
}

QString CamSimProcess::standardError() const
{
    return QString::fromUtf8(readFile(dir.filePath(QLatin1String(STDERR_FILE))));
}

QList<QJsonObject> CamSimProcess::events() const
{
    // The file only grows; parse what was added since the last look (a
    // download writes one event per block). A line still being written has
    // no newline yet and waits for the next look.
    QFile f(dir.filePath(QLatin1String(EVENTS_FILE)));
    // parsedBytes marks the end of the last complete line already parsed; parsed and parsedBytes
    // change inside a const method, so they must be mutable members.
    if (f.open(QIODevice::ReadOnly) && f.size() > parsedBytes) {
        f.seek(parsedBytes);
        const QByteArray more = f.readAll();
        // For "{a}\n{b}\n{c" two events are parsed and the offset moves past the second newline,
        // so "{c" is read again next time.
        const int end = more.lastIndexOf('\n');
        if (end >= 0) {
            for (const QByteArray &line : more.left(end).split('\n')) {
                if (!line.trimmed().isEmpty())
                    parsed << QJsonDocument::fromJson(line).object();
            }
            parsedBytes += end + 1;
        }
    }
    return parsed;
}

QList<CamSimProcess::Command> CamSimProcess::commandsSince(int from) const
{
    QList<Command> list;
    for (const QJsonObject &e : eventsSince(from, QStringLiteral("command")))
        list << Command(e.value(QLatin1String("cmd")).toInt(), e.value(QLatin1String("param")).toInt());
    return list;
}

QList<QJsonObject> CamSimProcess::eventsSince(int from, const QString &type) const
{
    const QList<QJsonObject> all = events();
    QList<QJsonObject> list;
    // A negative from counts from 0, and an empty type selects every event.
    for (int i = qMax(0, from); i < all.size(); ++i) {
        if (type.isEmpty() || all.at(i).value(QLatin1String("type")).toString() == type)
            list << all.at(i);
    }
    return list;
}

int CamSimProcess::waitForEvent(const std::function<bool(const QJsonObject &)> &pred, int timeoutMs, int from) const
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QList<QJsonObject> all = events();
        // Returns the index into events() of the first match at or after from; indices stay valid
        // because events are only ever appended.
        for (int i = qMax(0, from); i < all.size(); ++i) {
            if (pred(all.at(i)))
                return i;
        }
        // The check runs once before the deadline is tested, so a timeout of 0 still looks once.
        if (deadline.hasExpired())
            return -1;
        QTest::qWait(20);
    }
}

QJsonObject CamSimProcess::findEvent(const std::function<bool(const QJsonObject &)> &pred, int timeoutMs) const
{
    const int at = waitForEvent(pred, timeoutMs);
    // The second events() call sees at least the same list, so the index holds; a timeout gives an
    // empty object.
    return at < 0 ? QJsonObject() : events().at(at);
}

int CamSimProcess::waitForCommand(int cmd, int param, int timeoutMs, int from) const
{
    return waitForEvent(
        [cmd, param](const QJsonObject &e) {
            return e.value(QLatin1String("type")).toString() == QLatin1String("command")
                   && e.value(QLatin1String("cmd")).toInt() == cmd && e.value(QLatin1String("param")).toInt() == param;
        },
        timeoutMs, from);
}

bool CamSimProcess::sendDirect(const QList<Command> &commands)
{
    // Events before the connection are left out of everything that follows.
    const int mark = eventCount();
    QTcpSocket sock;
    sock.connectToHost(addr, ctlPort);
    if (!sock.waitForConnected(10000)) {
        error = QStringLiteral("direct link: %1").arg(sock.errorString());
        return false;
    }
    QByteArray bytes;
    for (const Command &c : commands)
        bytes += TestLink::packet(quint16(c.first), quint16(c.second));
    sock.write(bytes);
    // Keeps writing until the buffer is empty or a 5-second wait fails.
    while (sock.bytesToWrite() > 0 && sock.waitForBytesWritten(5000)) {
    }
    // Taken once the last packet shows up as an event after this connection.
    const Command last = commands.isEmpty() ? Command(-1, -1) : commands.last();
    bool taken = commands.isEmpty();
    QDeadlineTimer deadline(15000);
    while (!taken && !deadline.hasExpired()) {
        sock.waitForReadyRead(50);   // status frames: read and drop
        sock.readAll();
        // Done when at least as many command events as commands sent have arrived since the mark,
        // and the last command is among them.
        taken = commandsSince(mark).size() >= commands.size() && commandsSince(mark).contains(last);
    }
    sock.disconnectFromHost();
    if (sock.state() != QAbstractSocket::UnconnectedState)
        sock.waitForDisconnected(5000);
    if (!taken) {
        error = QStringLiteral("direct link: %1 of %2 commands taken").arg(commandsSince(mark).size()).arg(commands.size());
        return false;
    }
    // The simulator notes the hang-up before the console's connection.
    waitForEvent([](const QJsonObject &e) { return e.value(QLatin1String("type")).toString() == QLatin1String("disconnect"); },
                 10000, mark);
    return true;
}
