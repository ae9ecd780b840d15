// Figures of the alarm desk, measured on the real window (run it under a
// display: xvfb-run):
//
//   bench_alarms latency [runs]    time from the first alarm frame to the
//       banner, to the desktop notification and to the MQTT message (median
//       and worst of `runs`, default 10), against the camera simulator's hot
//       spot, a private session bus with the tests' notification server and a
//       real mosquitto broker
//   bench_alarms pane [seconds]    log pane lines and log file lines for one
//       alarm held `seconds` (default 60) against the simulator
//   bench_alarms journal [seconds] journal rows and transactions written per
//       second, and the GUI thread's worst gap, while a scripted camera sends
//       30 status frames a second with ten areas alarming: held, flapping
//       frame by frame, and flapping with no clear delay (`seconds` each,
//       default 20)
//
// The clocks of the processes are the machine's wall clock (ms); the times
// are taken where each party sees the event: the console's status frame and
// banner in this process, the notification server's Notify in its own, the
// MQTT message's arrival at mosquitto_sub (its %U stamp).

#include "AlarmBanner.h"
#include "AlarmDesk.h"
#include "AlarmJournal.h"
#include "CamSimProcess.h"
#include "ConsoleAutomation.h"
#include "ConsoleWindow.h"
#include "ModalAnswerer.h"
#include "MosquittoBroker.h"
#include "MqttPublisher.h"
#include "NotificationServerProcess.h"
#include "PrivateSessionBus.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

constexpr int AREA = 6;
const QString HOT_SPOT = QStringLiteral("250,200,10,400");
constexpr int AREA_BASE = 0x2320 + 16 * AREA;
const QList<QPair<int, int>> AREA_ROW{{AREA_BASE + 0, 230}, {AREA_BASE + 1, 180}, {AREA_BASE + 2, 269},
                                      {AREA_BASE + 3, 219}, {AREA_BASE + 4, 20000}, {AREA_BASE + 5, 1},
                                      {AREA_BASE + 6, 0},   {0x2310, 1 << AREA}};

qint64 wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

double median(QVector<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

double worst(const QVector<double> &v)
{
    return v.isEmpty() ? -1 : *std::max_element(v.begin(), v.end());
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// The console against the simulator: the window, connected, area 6 over
// 200 degrees around the hot spot, read back.
struct SimulatedConsole
{
    CamSimProcess sim;
    ModalAnswerer answerer;
    std::unique_ptr<ConsoleWindow> cw;

    bool start(const QString &settings)
    {
        if (!sim.start({QStringLiteral("--hot-spot"), HOT_SPOT}) || !sim.sendDirect(AREA_ROW)) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorText()));
            return false;
        }
        cw = std::make_unique<ConsoleWindow>(640, 480, settings);
        cw->setCamera(sim.address(), sim.controlPort());
        const int mark = cw->logMark();
        cw->pressConnect(answerer);
        if (cw->waitForLogPrefix(QStringLiteral("sendCmd - 0x2304 / 0x001C"), 30000, mark) < 0) {
            std::fprintf(stderr, "no read-back:%s\n", qPrintable(cw->logDump(mark)));
            return false;
        }
        return waitFor([this] { return desk()->area(AREA).state == AlarmTracker::State::Normal; }, 20000);
    }
    AlarmDesk *desk() const { return cw->window()->alarmDesk(); }
};

// ---------------------------------------------------------------- latency

int latency(int runs)
{
    NotificationServerProcess notifications;
    if (!notifications.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(notifications.errorText()));
        return 1;
    }
    MosquittoBroker broker;
    if (!broker.prepare() || !broker.start()) {
        std::fprintf(stderr, "broker: %s\n", qPrintable(broker.errorText()));
        return 1;
    }
    SimulatedConsole console;
    if (!console.start(QStringLiteral("[General]\nAlarmSound=false\n")))
        return 1;
    std::unique_ptr<ConsoleAutomation> automation;
    {
        QSettings settings(console.cw->workDir() + QStringLiteral("/Sorvik.ini"), QSettings::IniFormat);
        automation = std::make_unique<ConsoleAutomation>(console.cw->window()->cameraSession(), settings,
                                                         broker.hostPort());
    }
    automation->setAlarmDesk(console.desk());
    const QString topic = automation->mqtt()->topicPrefix() + QStringLiteral("/alarm/%1").arg(AREA);
    QProcess sub;
    sub.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                                QString::number(broker.port()), QStringLiteral("-t"), topic,
                                                QStringLiteral("-F"), QStringLiteral("%U %p")});
    if (!sub.waitForStarted(10000))
        return 1;
    QByteArray subOut;
    auto mqttActiveAfter = [&](qint64 fromMs) -> qint64 {
        subOut += sub.readAllStandardOutput();
        for (const QByteArray &line : subOut.split('\n')) {
            const int space = line.indexOf(' ');
            if (space < 0 || !line.contains("\"state\":\"active\""))
                continue;
            const qint64 t = qint64(line.left(space).toDouble() * 1000.0);
            if (t >= fromMs)
                return t;
        }
        return -1;
    };

    AlarmDesk *desk = console.desk();
    AlarmBanner *banner = console.cw->child<AlarmBanner>("labelAlarmBanner");
    // The first alarm frame as the console's link receives it, on the
    // link's own thread (before it waits for the GUI thread).
    std::atomic<qint64> frameAt{-1};
    qint64 bannerAt = -1;
    CameraSession *session = console.cw->window()->cameraSession();
    QObject::connect(
        session, &CameraSession::statusFrameQueued, session,
        [&frameAt](const sDataRx &d) {
            qint64 none = -1;
            if (d.alarmBits & (1 << AREA))
                frameAt.compare_exchange_strong(none, wallMs());
        },
        Qt::DirectConnection);
    // After the banner's own slot (connected first): its text is set.
    QObject::connect(desk, &AlarmDesk::areaStateChanged, [&] {
        if (bannerAt < 0 && frameAt >= 0 && banner->isVisible())
            bannerAt = wallMs();
    });

    QVector<double> toBanner, toNotification, toMqtt;
    for (int run = 0; run < runs; ++run) {
        frameAt = -1;
        bannerAt = -1;
        const int notifyMark = notifications.calls().size();
        console.sim.showHotSpot(true);
        if (!waitFor([&] { return bannerAt >= 0; }, 15000)) {
            std::fprintf(stderr, "run %d: no banner\n", run);
            return 1;
        }
        const int notify = notifications.waitForCall(QStringLiteral("Notify"), 15000, notifyMark);
        qint64 mqttAt = -1;
        waitFor([&] { return (mqttAt = mqttActiveAfter(frameAt.load() - 1000)) >= 0; }, 15000);
        toBanner << double(bannerAt - frameAt);
        if (notify >= 0)
            toNotification << double(qint64(notifications.calls().at(notify).value("t").toDouble()) - frameAt);
        if (mqttAt >= 0)
            toMqtt << double(mqttAt - frameAt);
        subOut.clear();
        std::printf("run %2d: banner %4lld ms, notification %4.0f ms, MQTT %4lld ms\n", run + 1,
                    static_cast<long long>(bannerAt - frameAt), notify >= 0 ? toNotification.last() : -1.0,
                    static_cast<long long>(mqttAt >= 0 ? mqttAt - frameAt : -1));
        std::fflush(stdout);

        console.sim.showHotSpot(false);
        desk->acknowledgeAll(QStringLiteral("bench"));
        if (!waitFor([&] { return desk->area(AREA).state == AlarmTracker::State::Normal; }, 20000))
            return 1;
        QTest::qWait(500);
    }
    std::printf("\nfirst alarm frame -> banner:       median %6.1f ms, worst %6.1f ms (%d runs)\n", median(toBanner),
                worst(toBanner), int(toBanner.size()));
    std::printf("first alarm frame -> notification: median %6.1f ms, worst %6.1f ms (%d runs)\n",
                median(toNotification), worst(toNotification), int(toNotification.size()));
    std::printf("first alarm frame -> MQTT message: median %6.1f ms, worst %6.1f ms (%d runs)\n", median(toMqtt),
                worst(toMqtt), int(toMqtt.size()));
    automation.reset();
    sub.kill();
    sub.waitForFinished(5000);
    return 0;
}

// ---------------------------------------------------------------- pane

int pane(int seconds)
{
    SimulatedConsole console;
    if (!console.start(QStringLiteral("[General]\nAlarmSound=false\n")))
        return 1;
    const int paneBefore = console.cw->paneLines().filter(QStringLiteral("areaAlarm")).size();
    int frames = 0;
    QObject::connect(console.cw->window()->cameraSession(), &CameraSession::statusFrame,
                     [&](const sDataRx &d, bool) { frames += (d.alarmBits & (1 << AREA)) ? 1 : 0; });
    console.sim.showHotSpot(true);
    QTest::qWait(seconds * 1000);
    console.sim.showHotSpot(false);
    waitFor([&] { return console.desk()->area(AREA).state == AlarmTracker::State::Cleared; }, 20000);
    QTest::qWait(500);
    const int paneLines = console.cw->paneLines().filter(QStringLiteral("areaAlarm")).size() - paneBefore;
    const int fileLines = console.cw->logFileLines().filter(QStringLiteral("areaAlarm6 - 1")).size();
    std::printf("one alarm held %d s: %d status frames with its bit set\n", seconds, frames);
    std::printf("log pane lines:  %d (raise and clear)\n", paneLines);
    std::printf("log file lines:  %d (one a frame, as the pane had before)\n", fileLines);
    return 0;
}

// ---------------------------------------------------------------- journal

// A camera's control port on a thread of its own: 30 status frames a
// second with the alarm word a function of the frame number gives.
class FrameSender : public QObject
{
public:
    std::atomic<int> sent{0};
    quint16 port = 0;

    void start()
    {
        server = new QTcpServer(this);
        server->listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        port = server->serverPort();
        connect(server, &QTcpServer::newConnection, this, [this] { peer = server->nextPendingConnection(); });
        auto *timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this] { send(); });
        timer->start(33);
    }

    // The alarm word of frame n; none: frames without alarms.
    void setBits(std::function<unsigned(int)> f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        bits = std::move(f);
    }

private:
    void send()
    {
        if (!peer || peer->state() != QAbstractSocket::ConnectedState)
            return;
        peer->readAll();   // the console's commands: not answered
        QByteArray frame(100, '\0');
        frame[0] = char(0xFA);
        frame[1] = char(0xFB);
        frame[36] = 30;
        frame[37] = 1;
        unsigned word = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            word = bits ? bits(sent) : 0U;
        }
        frame[94] = char(word & 0xFF);
        frame[95] = char((word >> 8) & 0xFF);
        for (int n = 0; n < kAreaCount; ++n) {   // area maxima 100.0 + n
            const int tenths = 1000 + 10 * n;
            frame[46 + 4 * n] = char(tenths & 0xFF);
            frame[47 + 4 * n] = char((tenths >> 8) & 0xFF);
        }
        peer->write(frame);
        peer->flush();
        ++sent;
    }

    QTcpServer *server = nullptr;
    QTcpSocket *peer = nullptr;
    std::mutex mutex;
    std::function<unsigned(int)> bits;
};

struct JournalFigures
{
    double rowsPerSecond = 0;
    double transactionsPerSecond = 0;
    double worstGapMs = 0;
    int paneLines = 0;
    int frames = 0;
};

JournalFigures journalPhase(const QString &settings, const std::function<unsigned(int)> &bits, int seconds)
{
    JournalFigures figures;
    QThread thread;
    // Lives, and goes (with its socket and timer), on its own thread.
    auto *senderObject = new FrameSender;
    FrameSender &sender = *senderObject;
    sender.moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, senderObject, &QObject::deleteLater);
    thread.start();
    QMetaObject::invokeMethod(senderObject, [senderObject] { senderObject->start(); }, Qt::BlockingQueuedConnection);

    ConsoleWindow cw(640, 480, settings);
    ModalAnswerer answerer;
    cw.setCamera(QStringLiteral("127.0.0.1"), sender.port);
    cw.pressConnect(answerer);
    waitFor([&] { return cw.window()->cameraSession()->linkState() == CameraSession::LinkState::Live; }, 20000);
    QTest::qWait(500);

    AlarmJournal *journal = cw.window()->alarmDesk()->journal();
    journal->flush();
    const qint64 rows0 = journal->rowsWritten();
    const qint64 transactions0 = journal->transactions();
    const int pane0 = cw.paneLines().size();
    const int sent0 = sender.sent;
    sender.setBits(bits);

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    double worstGap = 0;
    QTimer gaps;
    gaps.setTimerType(Qt::PreciseTimer);
    QObject::connect(&gaps, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worstGap = std::max(worstGap, double(now - lastTick));
        lastTick = now;
    });
    gaps.start(5);
    QTest::qWait(seconds * 1000);
    gaps.stop();
    sender.setBits(nullptr);
    const double elapsed = clock.elapsed() / 1000.0;
    QTest::qWait(1500);   // the last second's transaction
    figures.rowsPerSecond = (journal->rowsWritten() - rows0) / elapsed;
    figures.transactionsPerSecond = (journal->transactions() - transactions0) / elapsed;
    figures.worstGapMs = worstGap;
    figures.paneLines = cw.paneLines().size() - pane0;
    figures.frames = sender.sent - sent0;

    thread.quit();
    thread.wait();
    return figures;
}

int journal(int seconds)
{
    const unsigned all = (1U << kAreaCount) - 1U;
    QRandomGenerator random(24);
    const struct
    {
        const char *name;
        QString settings;
        std::function<unsigned(int)> bits;
    } phases[] = {
        {"10 areas held", QStringLiteral("[General]\nAlarmSound=false\n"), [all](int) { return all; }},
        {"10 areas flapping (random each frame), clear after 2000 ms", QStringLiteral("[General]\nAlarmSound=false\n"),
         [&random](int) { return unsigned(random.bounded(1 << kAreaCount)); }},
        {"10 areas flapping (random each frame), clear after 0 ms",
         QStringLiteral("[General]\nAlarmSound=false\nAlarmClearMs=0\n"),
         [&random](int) { return unsigned(random.bounded(1 << kAreaCount)); }},
    };
    for (const auto &phase : phases) {
        const JournalFigures f = journalPhase(phase.settings, phase.bits, seconds);
        std::printf("%s, %d s, %d frames:\n  journal rows %.1f/s, transactions %.2f/s, pane lines %d, "
                    "GUI thread's worst gap %.1f ms\n",
                    phase.name, seconds, f.frames, f.rowsPerSecond, f.transactionsPerSecond, f.paneLines, f.worstGapMs);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    const int amount = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 0;
    if (mode != QLatin1String("latency") && mode != QLatin1String("pane") && mode != QLatin1String("journal")) {
        std::fprintf(stderr, "usage: bench_alarms latency [runs] | pane [seconds] | journal [seconds]\n");
        return 2;
    }
    // A bus of our own (the notification server's), before the application.
    PrivateSessionBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(bus.errorText()));
        return 1;
    }
    QApplication app(argc, argv);
    if (mode == QLatin1String("latency"))
        return latency(amount > 0 ? amount : 10);
    if (mode == QLatin1String("pane"))
        return pane(amount > 0 ? amount : 60);
    return journal(amount > 0 ? amount : 20);
}
