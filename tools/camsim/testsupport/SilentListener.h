#pragma once

#include <QList>
#include <QString>

// An address and port that do not answer at all, like an unplugged camera:
// a listener whose accept queue is full drops every further connection
// request, so a connect to it hangs until the connecting side gives up.
class SilentListener
{
public:
    SilentListener() = default;
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    // Listens on address:port (0 picks a free port) and fills the queue.
    // False with errorText() when the port cannot be had.
    bool start(const QString &address, quint16 port = 0);
    // Lets the port go (a camera may then take it again).
    void stop();
    // From now on connection requests complete, as if the camera had come
    // back: the queue is emptied and made long.
    void answer();
    // Accepts what completed since answer() and says how many connections
    // have been accepted in all (they stay open until stop).
    int answeredConnections();

    quint16 port() const { return m_port; }
    QString errorText() const { return m_error; }

private:
    int m_listener = -1;
    QList<int> m_fillers;
    QList<quint16> m_fillerPorts;
    QList<int> m_answered;
    bool m_answering = false;
    quint16 m_port = 0;
    QString m_error;
};
