#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

// One JSON object per line for each thing that happens on the control link
// and each refused RTSP login, flushed at once so a test can read the file
// while the simulator runs. Keys come in a fixed order, "type" first. The
// RTSP server writes from its own thread, hence the lock. With several
// cameras in one process each camera has a log of its own that writes into
// the one file, with "camera":k after the type.
class EventLog
{
public:
    EventLog() = default;
    // A camera's log: its lines go to file's file, marked with the camera.
    EventLog(EventLog &file, int camera);
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    // The line as a camera's log writes it: "camera":k after the type.
    static QByteArray withCamera(const QByteArray &line, int camera);

    // Empty path: a log that writes nothing.
    bool open(const QString &path, QString *error);

    void connected();
    void disconnected();
    // A fault option took effect ("hang", "resume").
    void fault(const char *what);
    // The hot spot was switched on or off (SIGUSR1 / SIGUSR2).
    void hotSpot(bool on);
    void command(uint16_t cmd, uint16_t param);
    void rejected(const char *reason); // "start" or "checksum"
    void block(uint16_t cmd, int block, bool ok, const char *ack);
    // sha256: hex digest of the payload, so a test can check it byte for byte.
    void apply(uint16_t cmd, uint16_t param, uint64_t size, uint32_t checksum, bool complete,
               const QByteArray &sha256, const std::vector<int> *coefficients);
    // An RTSP request that carried a login and was answered 401; camera:
    // the camera the path belongs to, -1 to leave it out.
    void rtspLoginFailed(const QByteArray &method, const QByteArray &path, int camera = -1);

private:
    void write(const QByteArray &line);
    EventLog *target = nullptr; // the file's log, for a camera's log
    int cameraNumber = -1;
    std::mutex mutex;
    QFile file;
};
