#pragma once

#include <QtGlobal>

#include <vector>

// A TCP port on 127.0.0.1 that never answers: a listening socket whose
// accept queue is full and never emptied, so the kernel drops every further
// connection attempt (SYN) without a word, as a host behind a firewall that
// drops packets does. A connect to it hangs until the client gives up.
class SilentListener
{
public:
    SilentListener() = default;
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    bool start();
    quint16 port() const { return listenPort; }

private:
    int listener = -1;
    std::vector<int> fillers;
    quint16 listenPort = 0;
};
