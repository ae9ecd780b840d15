#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

// One JSON object per line for each thing that happens on the control link
// and each refused RTSP login, flushed at once so a test can read the file
// while the simulator runs. Keys come in a fixed order, "type" first. The
// RTSP server writes from its own thread, hence the lock.
class EventLog
{
public:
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
    // An RTSP request that carried a login and was answered 401.
    void rtspLoginFailed(const QByteArray &method, const QByteArray &path);

private:
    void write(const QByteArray &line);
    std::mutex mutex;
    QFile file;
};
