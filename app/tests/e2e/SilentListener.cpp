/*
 * Opens a loopback listener with the smallest backlog on a port the kernel picks. It then makes
 * four non-blocking connects to it to fill the accept queue, and nothing ever accepts them. The
 * filler sockets and the listener stay open until destruction, so the queue stays full for the
 * object's lifetime.
 */
#include "SilentListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

SilentListener::~SilentListener()
{
    for (int fd : fillers)
        close(fd);
    if (listener >= 0)
        close(listener);
}

bool SilentListener::start()
{
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 0) != 0
        || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    listenPort = ntohs(address.sin_port);
    // Fill the accept queue (a backlog of 0 still takes one or two).
    for (int i = 0; i < 4; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        fillers.push_back(fd);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS)
            return false;
    }
    // Gives the fillers' handshakes time to land in the queue before start returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
}
