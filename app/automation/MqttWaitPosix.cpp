/*
 * Implements the wait with a non-blocking, close-on-exec pipe. wake() writes one byte into the
 * write end. wait() polls the read end next to the caller's sockets and empties the pipe once it
 * is readable, so several wake-ups fold into a single return.
 */
#include "MqttWait.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

MqttWait::MqttWait()
{
    int fds[2];
    // If pipe2 fails, both ends stay -1 and isValid() reports false.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_read = fds[0];
        m_write = fds[1];
    }
}

MqttWait::~MqttWait()
{
    if (m_read >= 0)
        close(m_read);
    if (m_write >= 0)
        close(m_write);
}

bool MqttWait::isValid() const
{
    return m_read >= 0 && m_write >= 0;
}

void MqttWait::wake()
{
    const char byte = 1;
    // A full pipe already holds a wake-up: nothing is lost.
    while (write(m_write, &byte, 1) < 0 && errno == EINTR) {
    }
}

void MqttWait::wait(const std::vector<Socket> &sockets, int timeoutMs)
{
    std::vector<pollfd> fds;
    fds.reserve(sockets.size() + 1);
    fds.push_back({m_read, POLLIN, 0});
    for (const Socket &s : sockets)
        fds.push_back({s.fd, short(POLLIN | (s.wantWrite ? POLLOUT : 0)), 0});
    // Only the pipe is drained here; what the sockets are ready for is left to the caller, and a
    // time-out or poll error just returns.
    if (poll(fds.data(), nfds_t(fds.size()), timeoutMs) > 0 && (fds[0].revents & POLLIN)) {
        char drain[64];
        while (read(m_read, drain, sizeof drain) > 0) {
        }
    }
}
