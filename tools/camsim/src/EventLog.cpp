/*
 * Writes the event log as JSON lines. Each event method builds one line with keys in a fixed order
 * and hands it to write. A camera's log holds a pointer to the shared log and forwards each line
 * with its camera number inserted. The log that owns the file opens it, takes the lock and writes
 * each line, flushed at once.
 */
#include "EventLog.h"

EventLog::EventLog(EventLog &file, int camera) : target(&file), cameraNumber(camera) {}

QByteArray EventLog::withCamera(const QByteArray &line, int camera)
{
    // Every line starts {"type":"…" ; the camera follows the type's value.
    static const QByteArray head = R"({"type":")";
    // Finds the quote that closes the type value, so {"type":"connect"} with camera 2 becomes
    // {"type":"connect","camera":2}. A line that does not start with the type key comes back
    // unchanged.
    const int end = line.startsWith(head) ? line.indexOf('"', head.size()) : -1;
    if (end < 0)
        return line;
    return line.left(end + 1) + R"(,"camera":)" + QByteArray::number(camera) + line.mid(end + 1);
}

bool EventLog::open(const QString &path, QString *error)
{
    // The file stays closed, so write drops every line.
    if (path.isEmpty())
        return true;
    file.setFileName(path);
    // Truncates any existing file, so each run starts a fresh log.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot write events to %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void EventLog::write(const QByteArray &line)
{
    if (target) {
        // The target's write does the locking and the file output.
        target->write(withCamera(line, cameraNumber));
        return;
    }
    // The lock covers the open check and all three writes, so lines from different threads never
    // interleave.
    std::lock_guard<std::mutex> lock(mutex);
    if (!file.isOpen())
        return;
    file.write(line);
    file.write("\n");
    file.flush();
}

void EventLog::connected() { write(R"({"type":"connect"})"); }

void EventLog::disconnected() { write(R"({"type":"disconnect"})"); }

void EventLog::fault(const char *what)
{
    // what and reason are inserted without escaping, so they must not contain a quote or a
    // backslash.
    write(QByteArray(R"({"type":"fault","what":")") + what + "\"}");
}

void EventLog::hotSpot(bool on)
{
    write(QByteArray(R"({"type":"hot-spot","on":)") + (on ? "true" : "false") + "}");
}

void EventLog::command(uint16_t cmd, uint16_t param)
{
    write(QByteArray(R"({"type":"command","cmd":)") + QByteArray::number(cmd) + R"(,"param":)"
          + QByteArray::number(param) + "}");
}

void EventLog::rejected(const char *reason)
{
    write(QByteArray(R"({"type":"reject","reason":")") + reason + "\"}");
}

void EventLog::block(uint16_t cmd, int block, bool ok, const char *ack)
{
    write(QByteArray(R"({"type":"block","cmd":)") + QByteArray::number(cmd) + R"(,"block":)"
          + QByteArray::number(block) + R"(,"ok":)" + (ok ? "true" : "false") + R"(,"ack":")" + ack
          + "\"}");
}

void EventLog::apply(uint16_t cmd, uint16_t param, uint64_t size, uint32_t checksum, bool complete,
                     const QByteArray &sha256, const std::vector<int> *coefficients)
{
    QByteArray line = QByteArray(R"({"type":"apply","cmd":)") + QByteArray::number(cmd)
                      + R"(,"param":)" + QByteArray::number(param) + R"(,"size":)"
                      + QByteArray::number(qulonglong(size)) + R"(,"checksum":)"
                      + QByteArray::number(checksum);
    if (coefficients) {
        line += R"(,"coefficients":[)";
        // Values are comma-separated with no comma before the first one; an empty vector gives [].
        for (size_t i = 0; i < coefficients->size(); ++i) {
            if (i)
                line += ',';
            line += QByteArray::number((*coefficients)[i]);
        }
        line += ']';
    }
    line += R"(,"complete":)";
    line += complete ? "true" : "false";
    line += R"(,"sha256":")" + sha256 + '"';
    line += '}';
    write(line);
}

void EventLog::rtspLoginFailed(const QByteArray &method, const QByteArray &path, int camera)
{
    const QByteArray line = QByteArray(R"({"type":"rtsp-login-failed","method":")") + method
                            + R"(","path":")" + path + "\"}";
    // With a camera given, its number goes after the type; -1 leaves the line as it is.
    write(camera >= 0 ? withCamera(line, camera) : line);
}
