/*
 * Makes a TCP address that takes no new connections. start() binds, listens with a backlog of 0
 * and opens three non-blocking connections to itself that are never accepted, so the accept queue
 * is full and later connection requests get no answer. answer() widens the backlog and makes
 * accepting non-blocking. answeredConnections() then accepts what is queued, closing the filler
 * connections by their source port and keeping the rest open until stop(). stop() runs at the
 * start of start() and in the destructor, so start() can be called again.
 */
#include "SilentListener.h"

#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

SilentListener::~SilentListener()
{
    stop();
}

bool SilentListener::start(const QString &address, quint16 port)
{
    stop();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) != 1) {
        m_error = QStringLiteral("not an IPv4 address: ") + address;
        return false;
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof sa;
    // getsockname reads back the port actually bound, so with port 0 m_port gets the kernel's
    // choice and sa now targets that port for the fillers.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(m_listener, 0) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&sa), &length) != 0) {
        m_error = QStringLiteral("%1:%2: %3").arg(address).arg(port).arg(QString::fromLocal8Bit(std::strerror(errno)));
        stop();
        return false;
    }
    m_port = ntohs(sa.sin_port);
    // Connections that complete their handshake but are never accepted: the
    // queue (one slot, with the kernel's slack) is full after them.
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, so connect returns at once while the kernel completes the handshake into
        // the listener's queue.
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::fcntl(c, F_SETFL, O_NONBLOCK);
        ::connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        sockaddr_in own{};
        socklen_t ownLength = sizeof own;
        ::getsockname(c, reinterpret_cast<sockaddr *>(&own), &ownLength);
        m_fillers << c;
        m_fillerPorts << ntohs(own.sin_port);
    }
    QTest::qWait(200);   // their handshakes complete
    return true;
}

void SilentListener::answer()
{
    if (m_listener < 0)
        return;
    ::listen(m_listener, 64);
    ::fcntl(m_listener, F_SETFL, O_NONBLOCK);
    m_answering = true;
    answeredConnections();
}

int SilentListener::answeredConnections()
{
    while (m_answering) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int c = ::accept4(m_listener, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        if (c < 0)
            break;
        // Only the source port is compared, not the address.
        if (m_fillerPorts.contains(ntohs(peer.sin_port)))
            ::close(c);   // one of ours, queued to keep the queue full
        else
            m_answered << c;
    }
    // The count covers every call since answer(), because m_answered only grows until stop().
    return m_answered.size();
}

void SilentListener::stop()
{
    for (int c : m_fillers)
        ::close(c);
    m_fillers.clear();
    m_fillerPorts.clear();
    for (int c : m_answered)
        ::close(c);
    m_answered.clear();
    // With m_answering false, answeredConnections accepts nothing after stop().
    m_answering = false;
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}
