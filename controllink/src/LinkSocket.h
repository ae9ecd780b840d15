#ifndef LINKSOCKET_H
#define LINKSOCKET_H

// The platform's TCP socket behind the control link. This header names no
// platform type; LinkSocketPosix.cpp implements it on BSD sockets, and a
// WinSock implementation would sit beside it.

#include <cstdint>

class LinkSocket
{
public:
    // receive() results besides a byte count (> 0).
    static constexpr int kClosed = 0;    // the peer closed the connection
    static constexpr int kTimedOut = -1; // nothing arrived within the receive time-out
    static constexpr int kFailed = -2;   // any other failure (reset, shut down, ...)

    // Starts/stops the platform's socket layer for one link (nothing to do on
    // POSIX). startup() answers 0 or the platform's error code.
    static int startup();
    static void cleanup();

    // Dotted IPv4 text to an address in network order; answers the
    // conversion's own result code, 1 on success.
    static int convertAddress(const char *pText, uint32_t *pAddress);

    LinkSocket() = default;
    ~LinkSocket();
    LinkSocket(const LinkSocket &) = delete;
    LinkSocket &operator=(const LinkSocket &) = delete;

    // A TCP/IPv4 stream socket; 0 or the platform's error code.
    int open();
    bool isOpen() const { return m_handle != kInvalid; }
    // Bounds every receive() to iMs milliseconds.
    int setReceiveTimeout(int iMs);
    // Sends every packet at once instead of holding a small one back until
    // the previous is acknowledged (Nagle), which with the camera's delayed
    // acknowledgements would cost tens of milliseconds per transfer block.
    int setNoDelay();
    // Lets the kernel find a camera that vanished without closing the
    // connection (cable pulled, power cut, hung): keep-alive probes after
    // iIdleS idle seconds, every iIntervalS seconds, iProbes of them; and
    // data left unacknowledged for iUserTimeoutMs ends the connection too.
    // 0 or the platform's error code.
    int setKeepAlive(int iIdleS, int iIntervalS, int iProbes, int iUserTimeoutMs);
    // Blocks the caller until connected or at most iTimeoutMs milliseconds;
    // 0 or the platform's error code (a time-out answers the platform's
    // "timed out" code).
    int connectTo(uint32_t uAddress, int iPort, int iTimeoutMs);
    // One send call; the number of bytes taken, or -1. Never raises a signal
    // when the peer has gone.
    int send(const void *pData, int iSize);
    // One receive call of at most iSize bytes: a byte count, kClosed,
    // kTimedOut or kFailed.
    int receive(void *pData, int iSize);
    // Ends both directions: a receive() or send() blocked in another thread
    // returns at once, and so does every later one.
    void shutdownBoth();
    void close();

private:
    static constexpr std::intptr_t kInvalid = -1;
    std::intptr_t m_handle = kInvalid;
};

#endif // LINKSOCKET_H
