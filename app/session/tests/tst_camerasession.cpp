// The camera session's control link against real peers, with no window:
// the camera simulator on loopback, an address that does not answer, and a
// port nothing listens on. Connect returns at once and tells how it ended
// in the Connect button's lines and order; the operator's Connect during
// an automatic reconnect opens no second connection; a session destroyed
// while a connect's completion is still queued leaves no receive thread
// calling into freed memory (run under AddressSanitizer, SORVIK_ASAN).
// The session's alarm clips on the session's grabber, against the
// simulator's stream: a raise while no picture arrives gets its clip once
// pictures come (and says so when the alarm ends first); with clips off
// there is no pre-event ring and no clip.
#include "AlarmClips.h"
#include "CamSimProcess.h"
#include "CameraSession.h"
#include "SilentListener.h"
#include "Vantor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

namespace {

struct Line
{
    QString text;
    bool error;
};

// The session's log lines, as the log pane gets them.
struct LogTap
{
    explicit LogTap(CameraSession &session)
    {
        QObject::connect(&session, &CameraSession::logLine, &session,
                         [this](const QString &text, bool error) { lines << Line{text, error}; });
    }
    int find(const QString &text, int from = 0) const
    {
        for (int i = from; i < lines.size(); ++i) {
            if (lines.at(i).text == text)
                return i;
        }
        return -1;
    }
    // Spins the event loop until the line comes; its index, or -1.
    int waitFor(const QString &text, int from, int timeoutMs) const
    {
        QElapsedTimer clock;
        clock.start();
        while (find(text, from) < 0 && clock.elapsed() < timeoutMs)
            QTest::qWait(20);
        return find(text, from);
    }
    QString dump() const
    {
        QString out;
        for (const Line &l : lines)
            out += QStringLiteral("\n  ") + (l.error ? QStringLiteral("[red] ") : QString()) + l.text;
        return out;
    }
    QList<Line> lines;
};

// Sets an environment variable for one scope.
struct ScopedEnv
{
    ScopedEnv(const char *name, const QByteArray &value) : name(name), had(qEnvironmentVariableIsSet(name)), old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    const char *name;
    bool had;
    QByteArray old;
};

CameraSession::Camera cameraAt(const QString &address, quint16 port)
{
    CameraSession::Camera camera;
    camera.address = address;
    camera.port = QString::number(port);
    return camera;
}

int countEvents(const CamSimProcess &sim, const QString &type)
{
    return int(sim.eventsSince(0, type).size());
}

// The alarm clips' log lines and the raises they link.
struct ClipTap
{
    explicit ClipTap(AlarmClips &clips)
    {
        connections << QObject::connect(&clips, &AlarmClips::logLine, &clips,
                                        [this](const QString &text, bool error) { lines << Line{text, error}; });
        connections << QObject::connect(
            &clips, &AlarmClips::clipForRaise, &clips,
            [this](int area, const QDateTime &, const QString &path) { linked << qMakePair(area, path); });
        connections << QObject::connect(&clips, &AlarmClips::clipFinished, &clips,
                                        [this](const QString &path, const QString &reason) { finished << qMakePair(path, reason); });
    }
    // The clips may outlive the tap (and still say something as they go).
    ~ClipTap()
    {
        for (const auto &c : connections)
            QObject::disconnect(c);
    }
    QList<QMetaObject::Connection> connections;
    int find(const QString &text) const
    {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).text == text)
                return i;
        }
        return -1;
    }
    QString dump() const
    {
        QString out;
        for (const Line &l : lines)
            out += QStringLiteral("\n  ") + (l.error ? QStringLiteral("[red] ") : QString()) + l.text;
        return out;
    }
    QList<Line> lines;
    QList<QPair<int, QString>> linked;
    QList<QPair<QString, QString>> finished;   // path, reason
};

AlarmClipSettings shortClips(bool enabled)
{
    AlarmClipSettings settings;
    settings.enabled = enabled;
    settings.preSeconds = 2.0;
    settings.postSeconds = 1.0;
    return settings;
}

} // namespace

class TestCameraSession : public QObject
{
    Q_OBJECT

private slots:
    // The call returns at once whatever the camera does; the link's lines
    // follow when the connect has ended, after the stream's, and then Data
    // Tx Mode 1, as the Connect button always logged them.
    void connectReturnsAtOnce_data()
    {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<bool>("ok");
        QTest::newRow("camera answers") << "simulator" << true;
        QTest::newRow("address does not answer") << "silent" << false;
        QTest::newRow("nothing listens on the port") << "closed" << false;
    }

    void connectReturnsAtOnce()
    {
        QFETCH(QString, camera);
        QFETCH(bool, ok);
        CamSimProcess sim;
        SilentListener silent;
        quint16 port = 0;
        if (camera == "simulator") {
            QString error;
            QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
            port = sim.controlPort();
        } else if (camera == "silent") {
            QVERIFY2(silent.start(QStringLiteral("127.0.0.1")), qPrintable(silent.errorText()));
            port = silent.port();
        } else {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }

        CameraSession session;
        LogTap log(session);
        QList<bool> finished;
        connect(&session, &CameraSession::connectFinished, this, [&finished](bool result) { finished << result; });
        session.setCamera(cameraAt(QStringLiteral("127.0.0.1"), port));
        QElapsedTimer clock;
        clock.start();
        session.connectCamera(QString(), QString());
        const qint64 callMs = clock.elapsed();
        // The connect time-out is 5 s; the call does not wait for any of it.
        QVERIFY2(callMs < 2000, qPrintable(QString("connectCamera took %1 ms").arg(callMs)));
        QVERIFY(session.isConnecting());
        QCOMPARE(session.linkState(), CameraSession::LinkState::Connecting);
        QCOMPARE(log.find(QStringLiteral("Init(TCP) - Success")), -1);

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished.first(), ok);
        QVERIFY(!session.isConnecting());
        QCOMPARE(session.linkState(), ok ? CameraSession::LinkState::Live : CameraSession::LinkState::Off);
        QCOMPARE(session.isConnected(), ok);

        // Connect's lines in Connect's order (the stream's own lines, from
        // its thread, may come among them); the link's in red when it failed.
        QVERIFY2(log.lines.value(0).text.startsWith(QLatin1String("Init(RTSP) - ")), qPrintable(log.dump()));
        QCOMPARE(log.lines.value(1).text, QStringLiteral(" - rtsp://127.0.0.1/cam0_0"));
        const QStringList expected{QStringLiteral("Init(TCP) - ") + (ok ? "Success" : "Failed"),
                                   QStringLiteral(" - 127.0.0.1:%1").arg(port),
                                   QStringLiteral("sendCmd - 0x2304 / 0x0001 (1) ") + (ok ? "Sucess" : "Failed")};
        int at = 2;
        for (const QString &line : expected) {
            at = log.find(line, at);
            QVERIFY2(at >= 0, qPrintable(line + log.dump()));
            QCOMPARE(log.lines.at(at).error, !ok);
        }
        if (ok)
            QVERIFY(sim.waitForCommand(0x2304, 1, 10000) >= 0);
    }

    // The camera dies and an automatic reconnect is connecting (its address
    // does not answer) when the operator presses Connect: Connect takes the
    // attempt over. When the address answers again, one connection reaches
    // it, not two (a camera that serves one console would drop one of
    // them, and the console would log a false loss and reconnect again).
    void connectDuringReconnectOpensOneConnection()
    {
        // Long enough that the attempts outlive the test's steps.
        ScopedEnv timeout("SORVIK_LINK_CONNECT_TIMEOUT_MS", "20000");
        CamSimProcess sim;
        QString error;
        QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
        const quint16 port = sim.controlPort();
        CameraSession session;
        LogTap log(session);
        session.setCamera(cameraAt(QStringLiteral("127.0.0.1"), port));
        session.connectCamera(QString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(session.linkState(), CameraSession::LinkState::Live, 20000);

        // Marked before the kill: the lost line may come while the kill waits.
        const int lost = log.lines.size();
        sim.kill();
        SilentListener camera;
        QVERIFY2(camera.start(QStringLiteral("127.0.0.1"), port), qPrintable(camera.errorText()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            log.find(QStringLiteral("Control link lost - 127.0.0.1:%1 (reconnecting in 1 s)").arg(port), lost) >= 0,
            qPrintable(log.dump()), 20000);
        // The reconnect attempt is under way, its connection request unanswered.
        QTRY_COMPARE_WITH_TIMEOUT(session.linkState(), CameraSession::LinkState::Connecting, 20000);
        QTest::qWait(300);

        // The address answers half a second after the press, whatever
        // Connect does meanwhile.
        const int pressed = log.lines.size();
        std::thread answering([&camera] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            camera.answer();
        });
        session.connectCamera(QString(), QString());
        const int success = log.waitFor(QStringLiteral("Init(TCP) - Success"), pressed, 40000);
        answering.join();
        QVERIFY2(success >= 0, qPrintable(log.dump()));
        QCOMPARE(session.linkState(), CameraSession::LinkState::Live);
        // Unanswered requests are sent again 1, 2 and 4 s apart: any second
        // attempt has reached the camera after this.
        QTest::qWait(4000);
        QCOMPARE(camera.answeredConnections(), 1);
        QCOMPARE(log.find(QStringLiteral("Control link restored - 127.0.0.1:%1").arg(port), pressed), -1);
        QVERIFY(session.isConnected());
    }

    // A connect's completion still queued when the session goes: the link
    // it carries is up and its receive thread delivers a flood of status
    // frames. The link must end before the relay its thread calls is freed.
    // Both paths: the operator's Connect, and an automatic reconnect after
    // the camera came back.
    void destroyedWithConnectQueued_data()
    {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("operator's Connect") << false;
        QTest::newRow("automatic reconnect") << true;
    }

    void destroyedWithConnectQueued()
    {
        QFETCH(bool, reconnect);
        const QStringList flood{QStringLiteral("--flood-rate"), QStringLiteral("2000")};
        CamSimProcess sim;
        QString error;
        QVERIFY2(sim.startLoopback(flood, &error), qPrintable(error));
        for (int round = 0; round < 3; ++round) {
            auto session = std::make_unique<CameraSession>();
            session->setCamera(cameraAt(QStringLiteral("127.0.0.1"), sim.controlPort()));
            int connects = countEvents(sim, QStringLiteral("connect"));
            session->connectCamera(QString(), QString());
            if (reconnect) {
                QTRY_COMPARE_WITH_TIMEOUT(session->linkState(), CameraSession::LinkState::Live, 20000);
                sim.kill();
                QTRY_COMPARE_WITH_TIMEOUT(session->linkState(), CameraSession::LinkState::Lost, 20000);
                QVERIFY2(sim.restart(flood), qPrintable(sim.errorText()));
                connects = 0;   // the camera's events start afresh
                // The event loop runs until an attempt starts, then no more.
                bool attempting = false;
                QMetaObject::Connection watch = connect(session.get(), &CameraSession::linkStateChanged, this,
                                                        [&attempting](CameraSession::LinkState state) {
                                                            // Once seen, kept: on a busy machine the attempt
                                                            // may end (Live) within the same pass.
                                                            if (state == CameraSession::LinkState::Connecting)
                                                                attempting = true;
                                                        });
                QElapsedTimer clock;
                clock.start();
                while (!attempting && clock.elapsed() < 30000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                disconnect(watch);
                QVERIFY(attempting);
            }
            // No event loop runs here: the completion stays queued while the
            // new link's thread takes frames.
            QElapsedTimer clock;
            clock.start();
            while (countEvents(sim, QStringLiteral("connect")) <= connects && clock.elapsed() < 20000)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            QVERIFY(countEvents(sim, QStringLiteral("connect")) > connects);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int disconnects = countEvents(sim, QStringLiteral("disconnect"));
            session.reset();
            // The link went with the session: the camera sees it close.
            QTRY_VERIFY_WITH_TIMEOUT(countEvents(sim, QStringLiteral("disconnect")) > disconnects, 20000);
        }
    }

    // An alarm raised while no picture arrives (no stream yet, an outage,
    // a reconnection) is not left without a clip: the clip waits for the
    // first picture while the alarm lasts and starts then, holding every
    // raise made meanwhile. An alarm that is over before any picture came
    // says so in red, with the reason after the usual words.
    void alarmWithoutPicturesGetsItsClipWhenTheyCome()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CamSimProcess sim;
        QString error;
        QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
        Vantor grabber;
        AlarmClips clips(grabber);
        ClipTap tap(clips);
        clips.setSettings(shortClips(true));
        clips.setSaveFolder(dir.path());
        const QDir folder(clips.folder());

        // Over before any picture came: no clip, and the log says why.
        const QDateTime early = QDateTime::currentDateTime().addSecs(-60);
        clips.alarmRaised(1, early);
        QVERIFY(!clips.isRecording());
        const QString earlyName = QStringLiteral("ALARM_%1_area1.mp4").arg(early.toString(QStringLiteral("yyMMdd_HHmmss")));
        QVERIFY2(tap.find(QStringLiteral("Alarm Clip Waiting - %1 (no picture is arriving)").arg(earlyName)) >= 0,
                 qPrintable(tap.dump()));
        clips.alarmCleared(1);
        const QString gaveUp = QStringLiteral("Alarm Clip Start Failed - %1 (no picture arrived while the alarm lasted)")
                                   .arg(QDir::toNativeSeparators(folder.filePath(earlyName)));
        QTRY_VERIFY2_WITH_TIMEOUT(tap.find(gaveUp) >= 0, qPrintable(tap.dump()), 20000);
        QVERIFY(tap.lines.at(tap.find(gaveUp)).error);
        QVERIFY(!clips.isWaiting());
        QVERIFY(tap.linked.isEmpty());

        // Raised (two areas) while no picture arrives; the stream comes.
        const QDateTime raisedAt = QDateTime::currentDateTime();
        clips.alarmRaised(3, raisedAt);
        clips.alarmRaised(6, raisedAt.addSecs(1));
        QVERIFY(clips.isWaiting());
        QVERIFY(!clips.isRecording());
        const QString name = QStringLiteral("ALARM_%1_area3.mp4").arg(raisedAt.toString(QStringLiteral("yyMMdd_HHmmss")));
        const QString start = QStringLiteral("Alarm Clip Start - %1").arg(name);
        QCOMPARE(tap.find(start), -1);
        int frames = 0;
        QVERIFY(grabber.init(sim.rtspUrl().toUtf8().constData(), &frames,
                             [](void *user, void *, int, int) { ++*static_cast<int *>(user); }, 0, nullptr));
        QTRY_VERIFY2_WITH_TIMEOUT(clips.isRecording(), qPrintable(tap.dump()), 30000);
        // The clip writer's thread creates the file; its path is known once it has.
        QTRY_COMPARE_WITH_TIMEOUT(clips.clipPath(), folder.filePath(name), 10000);
        QVERIFY2(tap.find(start) >= 0, qPrintable(tap.dump()));
        QVERIFY(!tap.lines.at(tap.find(start)).error);
        const QList<QPair<int, QString>> both{qMakePair(3, folder.filePath(name)), qMakePair(6, folder.filePath(name))};
        QCOMPARE(tap.linked, both);

        clips.alarmCleared(3);
        clips.alarmCleared(6);
        QTRY_VERIFY2_WITH_TIMEOUT(!clips.isRecording(), qPrintable(tap.dump()), 20000);
        QVERIFY2(tap.find(QStringLiteral("Alarm Clip Stop - %1").arg(name)) >= 0, qPrintable(tap.dump()));
        QVERIFY(QFileInfo(folder.filePath(name)).size() > 0);
        QVERIFY(!folder.exists(earlyName));
        grabber.destroy();
    }

    // Every raise links its own clip or none: a raise that got no clip
    // never offers the video of the area's previous raise.
    void aRaiseWithoutAClipLinksNone_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("no picture arrives") << "no picture";
        QTest::newRow("clips turned off") << "off";
        QTest::newRow("the folder cannot be created") << "folder";
    }
    void aRaiseWithoutAClipLinksNone()
    {
        QFETCH(QString, why);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CamSimProcess sim;
        QString error;
        QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
        Vantor grabber;
        AlarmClips clips(grabber);
        ClipTap tap(clips);
        clips.setSettings(shortClips(true));
        clips.setSaveFolder(dir.path());
        int frames = 0;
        QVERIFY(grabber.init(sim.rtspUrl().toUtf8().constData(), &frames,
                             [](void *user, void *, int, int) { ++*static_cast<int *>(user); }, 0, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 60, 30000);
        clips.alarmRaised(2, QDateTime::currentDateTime());
        QVERIFY2(clips.isRecording(), qPrintable(tap.dump()));
        QTRY_VERIFY2_WITH_TIMEOUT(!clips.clipPath().isEmpty(), qPrintable(tap.dump()), 10000);
        const QString first = clips.clipPath();
        QCOMPARE(clips.clipOfArea(2), first);
        clips.alarmCleared(2);
        QTRY_VERIFY2_WITH_TIMEOUT(!clips.isRecording(), qPrintable(tap.dump()), 20000);
        QVERIFY(QFileInfo::exists(first));
        QCOMPARE(clips.clipOfArea(2), first);

        if (why == "no picture") {
            grabber.destroy();
        } else if (why == "off") {
            clips.setSettings(shortClips(false));
        } else {
            QFile blocker(dir.filePath("file"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            clips.setSaveFolder(blocker.fileName());   // "alarms" cannot be made under a file
        }
        clips.alarmRaised(2, QDateTime::currentDateTime().addSecs(5));
        QCOMPARE(clips.clipOfArea(2), QString());
        QTRY_VERIFY2_WITH_TIMEOUT(!clips.isRecording(), qPrintable(tap.dump()), 10000);
        QCOMPARE(clips.clipOfArea(2), QString());
        QVERIFY(QFileInfo::exists(first));   // the earlier clip stays, only unlinked from this raise
        clips.stopClip();
        grabber.destroy();
    }

    // Connect replaces the stream under a running alarm's clip: the clip
    // ends with that reason, and the area still raised gets a new clip from
    // the new stream's pictures, which films the rest of the alarm.
    void connectCutsTheClipAndANewOneFollows()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CamSimProcess sim;
        QString error;
        QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
        // What the camera session's Connect does around the new stream.
        Vantor grabber;
        AlarmClips clips(grabber);
        ClipTap tap(clips);
        clips.setSettings(shortClips(true));
        clips.setSaveFolder(dir.path());
        int frames = 0;
        const auto onFrame = [](void *user, void *, int, int) { ++*static_cast<int *>(user); };
        QVERIFY(grabber.init(sim.rtspUrl().toUtf8().constData(), &frames, onFrame, 0, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 60, 30000);

        const QDateTime raisedAt = QDateTime::currentDateTime();
        clips.alarmRaised(4, raisedAt);
        QVERIFY2(clips.isRecording(), qPrintable(tap.dump()));
        QTRY_VERIFY2_WITH_TIMEOUT(!clips.clipPath().isEmpty(), qPrintable(tap.dump()), 10000);
        const QString cut = clips.clipPath();
        QTRY_VERIFY_WITH_TIMEOUT(clips.clipState().bytesWritten > 0, 20000);

        clips.cutForNewStream();
        QVERIFY(grabber.init(sim.rtspUrl().toUtf8().constData(), &frames, onFrame, 0, nullptr));
        clips.resumeOnNewStream();
        const QString cutLine = QStringLiteral("Alarm Clip Cut - %1 (Connect replaced the stream)").arg(QFileInfo(cut).fileName());
        QVERIFY2(tap.find(cutLine) >= 0, qPrintable(tap.dump()));
        QVERIFY2(tap.find(QStringLiteral("Alarm Clip Stop - %1").arg(QFileInfo(cut).fileName())) >= 0, qPrintable(tap.dump()));
        QCOMPARE(tap.finished.size(), 1);
        QCOMPARE(tap.finished.first(), qMakePair(cut, QStringLiteral("Connect replaced the stream")));

        // The area is still raised: its clip goes on in a new file once pictures return.
        QTRY_VERIFY2_WITH_TIMEOUT(!clips.clipPath().isEmpty(), qPrintable(tap.dump()), 30000);
        const QString next = clips.clipPath();
        QVERIFY(next != cut);
        QCOMPARE(tap.linked.last(), qMakePair(4, next));
        QCOMPARE(clips.clipOfArea(4), next);
        clips.alarmCleared(4);
        QTRY_VERIFY2_WITH_TIMEOUT(!clips.isRecording(), qPrintable(tap.dump()), 20000);
        QVERIFY(QFileInfo(cut).size() > 0);
        QVERIFY(QFileInfo(next).size() > 0);
        grabber.destroy();
    }

    // AlarmClips=false: the pictures flow, yet the grabber keeps no
    // pre-event ring, and a raise starts no clip, writes nothing and logs
    // nothing. Clips on, the same stream fills the ring and a raise starts one.
    void clipsOffKeepNoRingAndStartNoClip_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("AlarmClips=false") << false;
        QTest::newRow("AlarmClips=true") << true;
    }

    void clipsOffKeepNoRingAndStartNoClip()
    {
        QFETCH(bool, enabled);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CamSimProcess sim;
        QString error;
        QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
        Vantor grabber;
        AlarmClips clips(grabber);
        ClipTap tap(clips);
        clips.setSettings(shortClips(enabled));
        clips.setSaveFolder(dir.path());
        int frames = 0;
        QVERIFY(grabber.init(sim.rtspUrl().toUtf8().constData(), &frames,
                             [](void *user, void *, int, int) { ++*static_cast<int *>(user); }, 0, nullptr));
        // The ring, when on, holds its seconds once this many pictures came.
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 120, 30000);
        const VantorPreEvent ring = grabber.preEventBuffer();
        if (enabled) {
            QVERIFY2(ring.packets > 0 && ring.seconds >= 1.0, qPrintable(QString::number(ring.seconds)));
        } else {
            QCOMPARE(ring.packets, 0);
            QCOMPARE(ring.bytes, 0LL);
        }
        clips.alarmRaised(2, QDateTime::currentDateTime());
        QCOMPARE(clips.isRecording(), enabled);
        QCOMPARE(clips.isWaiting(), false);
        QCOMPARE(grabber.clipState().recording, enabled);
        // The raise is linked once the clip writer has created the file.
        QTRY_COMPARE_WITH_TIMEOUT(tap.linked.size(), enabled ? 1 : 0, 10000);
        if (!enabled) {
            QVERIFY2(tap.lines.isEmpty(), qPrintable(tap.dump()));
            QVERIFY(!QDir(clips.folder()).exists()
                    || QDir(clips.folder()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
        }
        clips.stopClip();
        grabber.destroy();
    }
};

QTEST_GUILESS_MAIN(TestCameraSession)
#include "tst_camerasession.moc"
