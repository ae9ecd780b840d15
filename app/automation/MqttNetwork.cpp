/*
 * Runs libmosquitto clients on a thread of their own, so the network never blocks callers. The
 * constructor starts run(), which owns one connection per will (at least one). Connection 0 is the
 * main one: it subscribes, receives messages and sends the queued publishes. The others exist only
 * for their wills. Callers pass publishes and a finish request through Shared::mutex and wake the
 * thread through MqttWait. Events reach the sink under a separate mutex. Finishing publishes
 * retained goodbyes and waits for the broker's acknowledgements. When they are confirmed, every
 * connection disconnects cleanly; otherwise the sockets are cut, so the broker publishes the
 * wills.
 */
#include "MqttNetwork.h"

#include "MqttWait.h"

#include <QLoggingCategory>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

Q_DECLARE_LOGGING_CATEGORY(lcMqtt)
Q_DECLARE_LOGGING_CATEGORY(lcMqttMessages)

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The reconnect delay doubles after each failure and is capped: 1, 2, 4, 8, 16, 30, 30 s.
constexpr unsigned RECONNECT_MIN_S = 1;
constexpr unsigned RECONNECT_MAX_S = 30;
// Retained messages use QoS 1, so the broker acknowledges them and onPublish can confirm goodbyes.
// Live values use QoS 0.
constexpr int RETAINED_QOS = 1;
constexpr int QOS = 0;

void initLibrary()
{
    static std::once_flag once;
    // mosquitto_lib_init runs once per process, however many MqttNetwork objects are created.
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// A client key is read without a pass phrase: OpenSSL would otherwise ask
// for one on the terminal, from the network thread.
int noPassphrase(char *, int, int, void *)
{
    // Returning length 0 supplies no pass phrase, so an encrypted key fails to load rather than
    // waiting for input.
    return 0;
}

// "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
// gives "certificate verify failed"; "Error: Unable to load client key file
// ..." gives what follows "Error: ".
QString errorReason(const char *line)
{
    const QString text = QString::fromUtf8(line).trimmed();
    if (text.startsWith(QLatin1String("OpenSSL Error")))
        return text.section(QLatin1Char(':'), -1).trimmed();
    if (text.startsWith(QLatin1String("Error: ")))
        return text.mid(7).trimmed();
    return text;
}

} // namespace

struct Outgoing
{
    QByteArray topic;
    QByteArray payload;
    bool retain = false;
};

// Held through a shared_ptr by both the object and the thread, so a detached thread can still use
// it after the MqttNetwork is destroyed.
struct MqttNetwork::Shared
{
    Config config;

    // The sink has its own mutex, apart from the queue mutex. When mute() returns, no sink call is
    // under way and none will start.
    std::mutex sinkMutex;
    Sink sink;

    std::mutex mutex;   // the fields below
    std::condition_variable ended;
    std::vector<Outgoing> queue;
    bool finishRequested = false;
    QVector<Message> goodbyes;
    int graceMs = 0;
    bool finished = false;

    // Atomic so that isUp() can read it without taking a lock.
    std::atomic<bool> up{false};
    MqttWait wait;

    void emitEvent(const Event &event)
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        if (sink)
            sink(event);
    }
};

namespace {

// Its address is handed to mosquitto_new as the callback user data. run() keeps each Connection in
// a unique_ptr, so growing the vector never moves one.
struct Connection
{
    enum State { Idle, Connecting, Connected };

    MqttNetwork::Shared *shared = nullptr;
    int index = 0;
    mosquitto *mosq = nullptr;
    State state = Idle;
    Clock::time_point since;
    Clock::time_point nextAttempt;
    unsigned backoffS = RECONNECT_MIN_S;
    bool everUp = false;
    QString error;              // the library's first error line of this attempt
    QString tlsError;           // OpenSSL's first error of this attempt
    std::set<int> unacked;      // goodbyes not yet confirmed

    bool isMain() const { return index == 0; }
};

using Event = MqttNetwork::Event;

// The Idle guard makes fail() report each attempt at most once. TlsFailed is sent for any
// connection. Down or Unreachable is sent only for the main connection, and not for a TLS failure
// before it was ever up, where TlsFailed already said it. Example: backoff 16 means the next
// attempt comes after 16 s, and the backoff becomes 30.
void fail(Connection &c, const QString &reason, bool tls)
{
    const bool wasUp = c.state == Connection::Connected;
    if (c.state == Connection::Idle)
        return;   // told already (a refused CONNACK, then the loop's error)
    c.state = Connection::Idle;
    c.nextAttempt = Clock::now() + seconds(c.backoffS);
    c.backoffS = std::min(c.backoffS * 2, RECONNECT_MAX_S);
    if (c.isMain())
        c.shared->up = false;
    qCDebug(lcMqtt).noquote() << "connection" << c.index << (wasUp ? "lost:" : "failed:") << reason;
    if (tls) {
        Event e;
        e.kind = Event::TlsFailed;
        e.connection = c.index;
        e.reason = reason;
        c.shared->emitEvent(e);
    }
    if (c.isMain() && !(tls && !wasUp)) {
        Event e;
        e.kind = wasUp ? Event::Down : Event::Unreachable;
        e.reason = reason;
        c.shared->emitEvent(e);
    }
}

// A library call's failure as words. Anything OpenSSL complained about in
// this attempt makes it a TLS failure, named by OpenSSL's reason (a host
// name that does not match is "certificate verify failed" as well).
void failWith(Connection &c, int rc, int savedErrno)
{
    // OpenSSL's reason comes first, then the library's first error line, then the library's text
    // for rc.
    if (rc == MOSQ_ERR_TLS || !c.tlsError.isEmpty()) {
        const QString reason = !c.tlsError.isEmpty() ? c.tlsError
                               : !c.error.isEmpty()  ? c.error
                                                     : QString::fromUtf8(mosquitto_strerror(rc));
        fail(c, reason, true);
        return;
    }
    QString reason;
    // The errno is passed in from the caller, who saved it before any later call could change it.
    if (rc == MOSQ_ERR_ERRNO)
        reason = QString::fromUtf8(std::strerror(savedErrno));
    else if (rc == MOSQ_ERR_CONN_LOST && !c.error.isEmpty())
        reason = c.error;
    else
        reason = QString::fromUtf8(mosquitto_strerror(rc));
    fail(c, reason, false);
}

void onConnect(mosquitto *mosq, void *user, int rc)
{
    auto &c = *static_cast<Connection *>(user);
    // A non-zero rc means the broker refused the CONNECT; fail() reports the CONNACK's text.
    if (rc != 0) {
        fail(c, QString::fromUtf8(mosquitto_connack_string(rc)), false);
        return;
    }
    c.state = Connection::Connected;
    c.backoffS = RECONNECT_MIN_S;
    const bool again = c.everUp;
    c.everUp = true;
    Event e;
    e.connection = c.index;
    if (c.isMain()) {
        // The client is created with a clean session, so the subscriptions are made again on every
        // connect.
        for (const QByteArray &topic : c.shared->config.subscriptions)
            mosquitto_subscribe(mosq, nullptr, topic.constData(), RETAINED_QOS);
        c.shared->up = true;
        e.kind = Event::Up;
        c.shared->emitEvent(e);
    } else if (again) {
        e.kind = Event::WillUp;
        c.shared->emitEvent(e);
    }
}

void onDisconnect(mosquitto *, void *user, int rc)
{
    auto &c = *static_cast<Connection *>(user);
    // rc 0 follows mosquitto_disconnect, as sent by finishConnections. It is not a failure, so it
    // neither backs off nor emits an event.
    if (rc == 0) {   // our own DISCONNECT
        c.state = Connection::Idle;
        return;
    }
    failWith(c, rc, errno);
}

void onPublish(mosquitto *, void *user, int mid)
{
    // With QoS 1 this callback marks the broker's acknowledgement, which is what finishConnections
    // waits for.
    static_cast<Connection *>(user)->unacked.erase(mid);
}

void onMessage(mosquitto *, void *user, const mosquitto_message *message)
{
    auto &c = *static_cast<Connection *>(user);
    Event e;
    e.kind = Event::Received;
    // Topic and payload are copied, because the library's message does not outlive the callback.
    e.topic = QByteArray(message->topic);
    e.payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
    e.retained = message->retain;
    c.shared->emitEvent(e);
}

void onLog(mosquitto *, void *user, int level, const char *line)
{
    auto &c = *static_cast<Connection *>(user);
    // Only the first error and the first OpenSSL error of an attempt are kept. startAttempt clears
    // both.
    if (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) {
        if (std::strncmp(line, "OpenSSL Error", 13) == 0) {
            if (c.tlsError.isEmpty())
                c.tlsError = errorReason(line);
        } else if (c.error.isEmpty()) {
            c.error = errorReason(line);
        }
        qCDebug(lcMqtt).noquote() << "connection" << c.index << ":" << line;
    } else {
        qCDebug(lcMqttMessages).noquote() << "connection" << c.index << ":" << line;
    }
}

bool setUp(Connection &c, const MqttNetwork::Config &config, const MqttNetwork::Message &will)
{
    // Example: a client id base "abc" gives "abc-m" for the main connection and "abc-w1", "abc-w2"
    // for the others.
    const QByteArray id = config.clientIdBase + (c.isMain() ? QByteArray("-m") : "-w" + QByteArray::number(c.index));
    c.mosq = mosquitto_new(id.constData(), true, &c);
    if (!c.mosq) {
        c.state = Connection::Connecting;   // so that fail() tells it
        fail(c, QStringLiteral("no client"), false);
        return false;
    }
    if (!config.user.isEmpty())
        mosquitto_username_pw_set(c.mosq, config.user.constData(),
                                  config.withPassword ? config.password.constData() : nullptr);
    // A reader (the site view) leaves nothing behind and has no will.
    const int willRc = will.topic.isEmpty() ? MOSQ_ERR_SUCCESS
                                            : mosquitto_will_set(c.mosq, will.topic.constData(), will.payload.size(),
                                                                 will.payload.constData(), RETAINED_QOS, true);
    if (willRc != MOSQ_ERR_SUCCESS)
        qCWarning(lcMqtt) << "no will on" << will.topic << ":" << mosquitto_strerror(willRc);
    if (config.tls.enabled) {
        const auto orNull = [](const QByteArray &text) { return text.isEmpty() ? nullptr : text.constData(); };
        int rc = mosquitto_tls_set(c.mosq, orNull(config.tls.caFile), orNull(config.tls.caPath),
                                   orNull(config.tls.certFile), orNull(config.tls.keyFile), &noPassphrase);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(c.mosq, config.tls.insecure ? 0 : 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(c.mosq, config.tls.insecure);
        if (rc != MOSQ_ERR_SUCCESS) {
            c.state = Connection::Connecting;   // so that fail() tells it
            fail(c, QStringLiteral("TLS set-up refused (%1)").arg(QString::fromUtf8(mosquitto_strerror(rc))), true);
            return false;
        }
    }
    mosquitto_connect_callback_set(c.mosq, &onConnect);
    mosquitto_disconnect_callback_set(c.mosq, &onDisconnect);
    mosquitto_publish_callback_set(c.mosq, &onPublish);
    mosquitto_log_callback_set(c.mosq, &onLog);
    if (c.isMain())
        mosquitto_message_callback_set(c.mosq, &onMessage);
    return true;
}

void startAttempt(Connection &c, const MqttNetwork::Config &config)
{
    c.error.clear();
    c.tlsError.clear();
    c.state = Connection::Connecting;
    c.since = Clock::now();
    // Resolves the name (blocking, on this thread) and starts a non-blocking
    // connect; a TLS handshake goes on in the loop.
    const int rc = mosquitto_connect_async(c.mosq, config.host.constData(), config.port, config.keepAliveS);
    // errno is read at once, before logging or other calls can overwrite it.
    const int savedErrno = errno;
    if (rc != MOSQ_ERR_SUCCESS)
        failWith(c, rc, savedErrno);
}

// One pass over the connections: wait for the network (or a wake-up), then
// let the library read, write and ping.
void pump(std::vector<std::unique_ptr<Connection>> &connections, MqttWait &wait, int timeoutMs)
{
    // Only connections that are not Idle and have a socket are watched. A pass with no sockets
    // just waits out the timeout or a wake-up.
    std::vector<MqttWait::Socket> sockets;
    for (const auto &c : connections) {
        if (c->state == Connection::Idle)
            continue;
        const int fd = mosquitto_socket(c->mosq);
        if (fd >= 0)
            sockets.push_back({fd, mosquitto_want_write(c->mosq)});
    }
    wait.wait(sockets, timeoutMs);
    for (const auto &c : connections) {
        if (c->state == Connection::Idle)
            continue;
        const int rc = mosquitto_loop(c->mosq, 0, 1);
        const int savedErrno = errno;
        // The state check avoids a second report when a callback inside mosquitto_loop has already
        // failed the connection.
        if (rc != MOSQ_ERR_SUCCESS && c->state != Connection::Idle)
            failWith(*c, rc, savedErrno);
    }
}

int msUntil(Clock::time_point t)
{
    // Clamped at 0, so a deadline already past gives no wait rather than a negative one.
    return int(std::max<qint64>(0, std::chrono::duration_cast<milliseconds>(t - Clock::now()).count()));
}

// The goodbyes, then the end of every connection (see the class comment).
void finishConnections(std::vector<std::unique_ptr<Connection>> &connections, MqttNetwork::Shared &d,
                       const QVector<MqttNetwork::Message> &goodbyes, int graceMs)
{
    // Example: a grace of 2000 ms caps the wait for acknowledgements and the wait for DISCONNECTs
    // together, both within the same deadline.
    const Clock::time_point deadline = Clock::now() + milliseconds(graceMs);
    Connection &main = *connections.front();
    bool confirmed = false;
    // Goodbyes are sent only when the main connection is up and there are some. Otherwise
    // confirmed stays false and every connection is cut.
    if (main.state == Connection::Connected && !goodbyes.isEmpty()) {
        confirmed = true;
        for (const MqttNetwork::Message &m : goodbyes) {
            int mid = 0;
            const int rc = mosquitto_publish(main.mosq, &mid, m.topic.constData(), m.payload.size(),
                                             m.payload.constData(), RETAINED_QOS, true);
            if (rc == MOSQ_ERR_SUCCESS)
                main.unacked.insert(mid);
            else
                confirmed = false;
        }
        while (confirmed && !main.unacked.empty() && main.state == Connection::Connected && msUntil(deadline) > 0)
            pump(connections, d.wait, std::min(msUntil(deadline), MqttNetwork::TICK_MS));
        // Confirmed only when every goodbye was accepted and acknowledged while the main
        // connection stayed up.
        confirmed = confirmed && main.unacked.empty() && main.state == Connection::Connected;
    }
    if (confirmed) {
        for (const auto &c : connections) {
            // A clean DISCONNECT makes the broker drop the connection's will. That happens only
            // once the goodbyes are safely stored.
            if (c->state == Connection::Connected)
                mosquitto_disconnect(c->mosq);
        }
        // The DISCONNECTs normally leave at once; give a full socket buffer
        // what is left of the grace.
        const auto open = [&connections] {
            return std::any_of(connections.begin(), connections.end(), [](const std::unique_ptr<Connection> &c) {
                return c->state != Connection::Idle && mosquitto_socket(c->mosq) >= 0;
            });
        };
        while (open() && msUntil(deadline) > 0)
            pump(connections, d.wait, std::min(msUntil(deadline), MqttNetwork::TICK_MS));
    }
    qCDebug(lcMqtt) << (confirmed ? "goodbyes confirmed, connections closed"
                                  : "goodbyes not confirmed: connections cut, the broker sends the wills");
    d.up = false;
    // Destroying a client closes its socket without a DISCONNECT where one
    // is still open.
    for (const auto &c : connections) {
        mosquitto_destroy(c->mosq);
        c->mosq = nullptr;
    }
}

// Setup, then one loop per pass: take the queue and the finish request, send, start or time out
// attempts, then pump. It ends by marking finished for waitFinished.
void run(std::shared_ptr<MqttNetwork::Shared> d)
{
    const MqttNetwork::Config &config = d->config;
    std::vector<std::unique_ptr<Connection>> connections;
    // One connection per will, and at least one when there are none.
    const int count = std::max(1, config.wills.size());
    bool ready = d->wait.isValid();
    // Setup stops at the first failure. The failed connection is still pushed, so it is destroyed
    // below.
    for (int i = 0; i < count && ready; ++i) {
        auto c = std::make_unique<Connection>();
        c->shared = d.get();
        c->index = i;
        c->nextAttempt = Clock::now();
        ready = setUp(*c, config, config.wills.value(i));
        connections.push_back(std::move(c));
    }

    QVector<MqttNetwork::Message> goodbyes;
    int graceMs = 0;
    for (;;) {
        std::vector<Outgoing> outgoing;
        bool finishing = false;
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            // Swapping the queue out keeps the lock short; publishes taken while the main
            // connection is down are dropped.
            outgoing.swap(d->queue);
            finishing = d->finishRequested;
            if (finishing) {
                goodbyes = d->goodbyes;
                graceMs = d->graceMs;
            }
        }
        // When setup failed, the loop ends at once and finishConnections is skipped.
        if (!ready || finishing)
            break;

        Connection &main = *connections.front();
        for (const Outgoing &m : outgoing) {
            if (main.state != Connection::Connected)
                break;   // retained topics are published again on the next connect
            mosquitto_publish(main.mosq, nullptr, m.topic.constData(), m.payload.size(), m.payload.constData(),
                              m.retain ? RETAINED_QOS : QOS, m.retain);
        }

        const Clock::time_point now = Clock::now();
        int timeoutMs = MqttNetwork::TICK_MS;
        for (const auto &c : connections) {
            if (c->state == Connection::Idle && now >= c->nextAttempt)
                startAttempt(*c, config);
            // Covers a connection that stays in Connecting: no CONNACK within connectTimeoutMs
            // fails it with backoff, like any other failure.
            if (c->state == Connection::Connecting && now - c->since > milliseconds(config.connectTimeoutMs)) {
                // A broker that takes the connection and then says nothing
                // (stopped, or dropping packets): try again later.
                fail(*c, QStringLiteral("no answer in %1 s").arg(config.connectTimeoutMs / 1000), false);
            }
            // The wait is shortened so that an attempt falling due before TICK_MS starts on time.
            if (c->state == Connection::Idle)
                timeoutMs = std::min(timeoutMs, msUntil(c->nextAttempt));
        }
        pump(connections, d->wait, timeoutMs);
    }

    if (ready)
        finishConnections(connections, *d, goodbyes, graceMs);
    for (const auto &c : connections) {
        // finishConnections leaves mosq null, so only clients it did not handle, such as those
        // after a failed setup, are destroyed here.
        if (c->mosq)
            mosquitto_destroy(c->mosq);
    }
    std::lock_guard<std::mutex> lock(d->mutex);
    d->finished = true;
    // Set under the mutex that waitFinished's predicate reads, so a waiter cannot miss it.
    d->ended.notify_all();
}

} // namespace

MqttNetwork::MqttNetwork(const Config &config, Sink sink) : d(std::make_shared<Shared>())
{
    // The library is initialised before the thread can create clients.
    initLibrary();
    d->config = config;
    d->sink = std::move(sink);
    m_thread = std::thread(run, d);
}

MqttNetwork::~MqttNetwork()
{
    // Muted first, so that no event reaches the sink while, or after, the owner goes away.
    mute();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // An earlier finish() keeps its goodbyes and grace. Otherwise the thread finishes at once,
        // with a grace of 0.
        if (!d->finishRequested) {
            d->finishRequested = true;
            d->graceMs = 0;
        }
    }
    d->wait.wake();
    // The thread owns what it uses (the shared state); one that is still
    // talking to a broker that went quiet ends by itself.
    if (waitFinished(0))
        m_thread.join();
    else
        m_thread.detach();
}

bool MqttNetwork::isUp() const
{
    return d->up.load();
}

void MqttNetwork::publish(const QByteArray &topic, const QByteArray &payload, bool retain)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Publishes after a finish request are ignored.
        if (d->finishRequested)
            return;
        d->queue.push_back({topic, payload, retain});
    }
    d->wait.wake();
}

void MqttNetwork::finish(const QVector<Message> &goodbyes, int graceMs)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Only the first finish request counts; later goodbyes and grace values are ignored.
        if (d->finishRequested)
            return;
        d->finishRequested = true;
        d->goodbyes = goodbyes;
        d->graceMs = graceMs;
    }
    d->wait.wake();
}

bool MqttNetwork::waitFinished(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    // True once run() has set finished, or false after timeoutMs.
    return d->ended.wait_for(lock, milliseconds(timeoutMs), [this] { return d->finished; });
}

void MqttNetwork::mute()
{
    std::lock_guard<std::mutex> lock(d->sinkMutex);
    d->sink = nullptr;
}
