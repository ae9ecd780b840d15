/*
 * Implements LinkSocket on BSD sockets. The handle holds a file descriptor, and errors come back
 * as errno values. The loops here retry a call that a signal interrupted. Connecting makes the
 * socket non-blocking only for the connect and a poll-bounded wait, then restores its flags, so
 * later sends block and receives block up to the SO_RCVTIMEO time-out, which receive reports as
 * kTimedOut.
 */
#include "LinkSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

int fd(std::intptr_t handle)
{
    return int(handle);
}

// Completes a non-blocking connect within the time left; 0 or an errno value.
int waitForConnect(int socket, int iTimeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a poll interrupted by a signal resumes with only the time
    // still left.
    const auto deadline = Clock::now() + std::chrono::milliseconds(iTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return ETIMEDOUT;
        pollfd p{socket, POLLOUT, 0};
        const int rc = ::poll(&p, 1, int(left.count()));
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (rc == 0)
            return ETIMEDOUT;
        // Writability alone does not prove success; SO_ERROR holds the connect's outcome, such as
        // ECONNREFUSED, or 0 when connected.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

} // namespace

int LinkSocket::startup()
{
    return 0;
}

void LinkSocket::cleanup() {}

int LinkSocket::convertAddress(const char *pText, uint32_t *pAddress)
{
    // A null text answers 0, the same result inet_pton gives for unparsable text.
    if (!pText)
        return 0;
    in_addr address{};
    const int rc = ::inet_pton(AF_INET, pText, &address);
    if (rc == 1)
        *pAddress = address.s_addr;
    return rc;
}

LinkSocket::~LinkSocket()
{
    close();
}

int LinkSocket::open()
{
    // Opening again releases any earlier descriptor first.
    close();
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0)
        return errno;
    m_handle = s;
    return 0;
}

int LinkSocket::setReceiveTimeout(int iMs)
{
    timeval tv{};
    // For example, 2500 ms becomes 2 s and 500000 microseconds.
    tv.tv_sec = iMs / 1000;
    tv.tv_usec = (iMs % 1000) * 1000;
    return ::setsockopt(fd(m_handle), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 0 : errno;
}

int LinkSocket::setNoDelay()
{
    const int on = 1;
    return ::setsockopt(fd(m_handle), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : errno;
}

int LinkSocket::setKeepAlive(int iIdleS, int iIntervalS, int iProbes, int iUserTimeoutMs)
{
    const int s = fd(m_handle);
    const int on = 1;
    // TCP_USER_TIMEOUT takes an unsigned int, hence the conversion.
    const unsigned int userTimeout = unsigned(iUserTimeoutMs);
    // The chain stops at the first failing option and answers its errno; options already set stay
    // set.
    if (::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0
        || ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &iIdleS, sizeof iIdleS) != 0
        || ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &iIntervalS, sizeof iIntervalS) != 0
        || ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &iProbes, sizeof iProbes) != 0
        || ::setsockopt(s, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout) != 0)
        return errno;
    return 0;
}

int LinkSocket::connectTo(uint32_t uAddress, int iPort, int iTimeoutMs)
{
    // A port outside 1 to 65535 is refused before any system call.
    if (iPort <= 0 || iPort > 65535)
        return EINVAL;
    const int s = fd(m_handle);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(uint16_t(iPort));
    peer.sin_addr.s_addr = uAddress;

    // Linux gives up on an unanswered connect only after about two minutes;
    // the caller waits at most iTimeoutMs, then the socket is blocking again.
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0)
        return errno;
    int error = 0;
    if (::connect(s, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        error = errno;
        if (error == EINPROGRESS)
            error = waitForConnect(s, iTimeoutMs);
    }
    // Flags are restored on every path. A restore failure is reported only when the connect
    // succeeded, so the connect's own error takes precedence.
    if (::fcntl(s, F_SETFL, flags) < 0 && error == 0)
        error = errno;
    return error;
}

int LinkSocket::send(const void *pData, int iSize)
{
    for (;;) {
        const ssize_t sent = ::send(fd(m_handle), pData, size_t(iSize), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // A partial send returns its short count; callers compare it with the full size.
        return sent < 0 ? -1 : int(sent);
    }
}

int LinkSocket::receive(void *pData, int iSize)
{
    for (;;) {
        const ssize_t got = ::recv(fd(m_handle), pData, size_t(iSize), 0);
        if (got > 0)
            return int(got);
        if (got == 0)
            return kClosed;
        if (errno == EINTR)
            continue;
        // When SO_RCVTIMEO expires, recv fails with EAGAIN or EWOULDBLOCK, and that is reported as
        // kTimedOut.
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? kTimedOut : kFailed;
    }
}

void LinkSocket::shutdownBoth()
{
    // Shutdown without close keeps the descriptor number in use, so another thread's blocked call
    // cannot end up on a reused descriptor.
    if (isOpen())
        ::shutdown(fd(m_handle), SHUT_RDWR);
}

void LinkSocket::close()
{
    if (isOpen()) {
        ::close(fd(m_handle));
        // Marking the handle invalid makes later closes, including the destructor's, do nothing.
        m_handle = kInvalid;
    }
}
