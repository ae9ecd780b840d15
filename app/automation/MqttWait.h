#pragma once

#include <vector>

// The MQTT network thread's wait: for any of its sockets to become ready,
// for a wake-up from another thread (a message to publish, the end), or for
// a time-out. The one platform dependence of that thread besides the sockets
// libmosquitto opens; POSIX poll() and a pipe here (a Windows layer would
// use WSAPoll and a socket pair).
class MqttWait
{
public:
    struct Socket
    {
        int fd = -1;
        bool wantWrite = false;
    };

    MqttWait();
    ~MqttWait();
    MqttWait(const MqttWait &) = delete;
    MqttWait &operator=(const MqttWait &) = delete;

    bool isValid() const;
    // Any thread; wakes the wait now or makes the next one return at once.
    void wake();
    // Returns when a socket is readable (or writable where wanted), after a
    // wake-up, or after timeoutMs.
    void wait(const std::vector<Socket> &sockets, int timeoutMs);

private:
    int m_read = -1;
    int m_write = -1;
};
