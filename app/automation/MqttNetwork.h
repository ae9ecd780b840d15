#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <thread>

// The broker connections of one topic prefix, all on one network thread of
// ours (libmosquitto's own network thread is not used).
//
// MQTT gives each connection one will, yet several retained topics must be
// put right by the broker when the console vanishes (its state, its
// availability, each area alarm). So every will has a connection of its
// own: the first will rides on the main connection, which publishes and
// subscribes; each further one gets a small connection that only keeps its
// will registered (keep-alive pings, nothing else). A connection that comes
// back after a loss lost its will to the broker meanwhile (Event::WillUp),
// and the owner publishes that topic's value again.
//
// The owner's thread (the GUI thread) never calls libmosquitto and never
// waits on the broker: publish() queues, finish() only asks, and the
// network thread does the rest. finish() publishes the goodbyes on the main
// connection; only once the broker confirmed them all (QoS 1) does every
// connection end with a DISCONNECT, which makes the broker drop the wills.
// If the broker does not confirm within the grace, every connection is cut
// without one, and the broker publishes the wills, which say the same.
//
// Connections are retried with a back-off of 1 s growing to 30 s; a connect,
// TLS handshake or CONNACK that takes longer than CONNECT_TIMEOUT_MS is
// abandoned and retried. The thread ends within the grace of finish(), or
// TICK_MS after it when the destructor came first; a handle destroyed while
// the thread still runs (a broker that went quiet) leaves it to end by itself.
class MqttNetwork
{
public:
    static constexpr int KEEPALIVE_S = 30;
    static constexpr int CONNECT_TIMEOUT_MS = 10000;
    static constexpr int TICK_MS = 250;

    // A retained message (QoS 1): a will or a goodbye.
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
    };

    struct Tls
    {
        bool enabled = false;
        QByteArray caFile;     // one of caFile and caPath is needed for a verified connection
        QByteArray caPath;
        QByteArray certFile;   // with keyFile: a client certificate
        QByteArray keyFile;
        bool insecure = false; // neither the chain nor the host name is checked
    };

    struct Config
    {
        QByteArray host;
        int port = 1883;
        QByteArray user;       // empty: no login
        QByteArray password;
        bool withPassword = false;
        Tls tls;
        // Each connection's client id is this plus "-m" (main) or "-w<n>".
        QByteArray clientIdBase;
        // wills[0] on the main connection, each further one on its own.
        QVector<Message> wills;
        // Subscribed on the main connection after each connect.
        QVector<QByteArray> subscriptions;
        int keepAliveS = KEEPALIVE_S;
        int connectTimeoutMs = CONNECT_TIMEOUT_MS;
    };

    struct Event
    {
        enum Kind {
            Up,            // the main connection got its CONNACK
            Down,          // the main connection was lost (reason)
            Unreachable,   // a main connection attempt failed (reason)
            TlsFailed,     // a TLS handshake or set-up failed on any connection (reason)
            WillUp,        // connection `connection` (> 0) is back after a loss
            Received       // a message on a subscribed topic
        };
        Kind kind = Up;
        int connection = 0;
        QString reason;
        QByteArray topic;
        QByteArray payload;
        // Received: delivered with the retain flag, a copy the broker kept
        // (on subscribing), not a message published just now.
        bool retained = false;
    };
    // Called on the network thread.
    using Sink = std::function<void(const Event &)>;

    MqttNetwork(const Config &config, Sink sink);
    // Without a finish() before: every connection is cut (the broker sends
    // the wills). Never waits for the network thread.
    ~MqttNetwork();
    MqttNetwork(const MqttNetwork &) = delete;
    MqttNetwork &operator=(const MqttNetwork &) = delete;

    // The main connection is up (any thread).
    bool isUp() const;
    // Queued for the main connection; dropped unless it is up when the
    // network thread gets to it. Retained messages go with QoS 1, others 0.
    void publish(const QByteArray &topic, const QByteArray &payload, bool retain);
    // The goodbyes and the end of every connection, as described above;
    // returns at once. Later publish() calls are dropped.
    void finish(const QVector<Message> &goodbyes, int graceMs);
    // Waits at most timeoutMs for the network thread to end; true if it did.
    bool waitFinished(int timeoutMs);
    // No event reaches the sink once this returned.
    void mute();

    struct Shared;

private:
    std::shared_ptr<Shared> d;
    std::thread m_thread;
};
