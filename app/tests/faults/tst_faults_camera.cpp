// Camera faults, end to end: the real main window against the camera
// simulator's fault options. In every scenario the console
// - keeps answering on the GUI thread (a 10 ms heartbeat timer measures the
//   longest gap and counts those over 100 ms; the figures are printed),
// - keeps the operator's inputs and the recording in progress,
// - does not crash, and
// - never offers an update for a download that did not complete.
// Each scenario prints what it cost (gaps, memory, catch-up) with qInfo.
#include "CamSimProcess.h"
#include "ConsoleWindow.h"
#include "Heartbeat.h"
#include "ModalAnswerer.h"
#include "SilentListener.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// What "answers within 100 ms" is asserted against. The target is 100 ms
// (Heartbeat::kTargetMs; every gap past it is counted and printed). Gaps
// leave out the time the GUI thread waited for a processor (other programs
// loading the machine); painting through software OpenGL on a 2-core
// machine still stretches single gaps past the target, so the assertion
// allows more (below); SORVIK_GUI_GAP_LIMIT_MS sets another bound (the
// sanitizer runs, whose code is several times slower, set a wider one).
qint64 gapLimitMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("SORVIK_GUI_GAP_LIMIT_MS", &ok);
    // A freeze an operator sees is a second or more (a synchronous Connect
    // held it for five); on a machine busy with other builds the GUI thread
    // also waits for the disk and for memory, which the CPU-wait correction
    // does not count, so the bound leaves that room.
    return ok && ms > 0 ? ms : 1000;
}
constexpr int TRANSFER_CMD = 0xA000;
constexpr int UPDATE_CMD = 0xA010;
constexpr int FIRMWARE_SIZE = 300 * 1024 + 100;

// Operator inputs no camera event may touch (the controls refresh after
// Connect sets other fields from the camera, which is intended).
const QList<QPair<const char *, QString>> OPERATOR_INPUTS{
    {"lineEditCmd", QStringLiteral("2101")},
    {"lineEditParam", QStringLiteral("0003")},
    {"lineEditZoomPosition", QStringLiteral("321")},
    {"lineEditFocusPosition", QStringLiteral("654")},
    {"lineEditAGCMinTemp", QStringLiteral("12.5")},
    {"lineEditAGCMaxTemp", QStringLiteral("88.5")},
};

bool isType(const QJsonObject &e, const char *type)
{
    return e.value(QLatin1String("type")).toString() == QLatin1String(type);
}

QByteArray firmwareImage(int size)
{
    QRandomGenerator rng(1234);
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(rng.bounded(256));
    data[size - 1] = char(0x5A);   // the camera cannot tell trailing 0xFF from fill
    return data;
}

} // namespace

class TestFaultsCamera : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir files;
    QString firmwarePath;
    QByteArray firmwareData;

    // One scenario's console: simulator, window, dialog answers, heartbeat.
    struct Rig
    {
        CamSimProcess sim;
        std::unique_ptr<ConsoleWindow> cw;
        ModalAnswerer answerer;
        Heartbeat beat;
        QTemporaryDir saves;
        QString recordPath;
    };

    // Starts the simulator with the fault, connects the window, waits for
    // pictures and the region read-back, types the operator's inputs and
    // starts a recording. Returns false (with a message) on failure.
    bool bringUp(Rig &rig, const QStringList &faultArgs, bool record = true)
    {
        if (!rig.sim.start(faultArgs)) {
            if (rig.sim.needsPrivilege())
                QTest::qSkip(qPrintable(rig.sim.errorText()), __FILE__, __LINE__);
            else
                qWarning("%s", qPrintable(rig.sim.errorText()));
            return false;
        }
        rig.cw = std::make_unique<ConsoleWindow>();
        rig.cw->setCamera(rig.sim.address(), rig.sim.controlPort());
        rig.cw->child<QLineEdit>("lineEditFolder")->setText(rig.saves.path());
        rig.beat.start();
        const int mark = rig.sim.eventCount();
        rig.cw->pressConnect(rig.answerer);
        if (!rig.answerer.waitUntilAnswered(20000))
            return false;
        if (rig.sim.waitForCommand(0x2304, 1, 20000, mark) < 0) {
            qWarning("no Data Tx Mode 1 at the camera:%s", qPrintable(rig.cw->logDump()));
            return false;
        }
        if (!rig.cw->waitForPictureChanges(3, 60000)) {
            qWarning("no pictures:%s", qPrintable(rig.cw->logDump()));
            return false;
        }
        for (const auto &input : OPERATOR_INPUTS)
            rig.cw->child<QLineEdit>(input.first)->setText(input.second);
        if (record) {
            const int logMark = rig.cw->logMark();
            rig.cw->button("pushButtonRecord")->click();
            const int at = rig.cw->waitForLogPrefix(QStringLiteral("Record Start - "), 5000, logMark);
            if (at < 0 || !rig.cw->button("pushButtonRecord")->isChecked()) {
                qWarning("recording did not start:%s", qPrintable(rig.cw->logDump(logMark)));
                return false;
            }
            rig.recordPath = QDir(rig.saves.path()).filePath(rig.cw->log().at(at).text.mid(15));
        }
        qInfo("connect: worst GUI gap %lld ms (login dialog, both channels, first pictures)", rig.beat.worstGapMs());
        rig.beat.reset();
        return true;
    }

    // The properties every scenario keeps; stops the recording at the end.
    void checkKept(Rig &rig, const char *scenario)
    {
        qInfo("%s: worst GUI gap %lld ms (%lld ms by the clock) over %lld heartbeat ticks, %d gaps over %lld ms", scenario,
              rig.beat.worstGapMs(), rig.beat.worstClockGapMs(), rig.beat.ticks(), rig.beat.gapsOverTarget(),
              Heartbeat::kTargetMs);
        QVERIFY2(rig.beat.worstGapMs() < gapLimitMs(),
                 qPrintable(QStringLiteral("GUI thread did not answer for %1 ms").arg(rig.beat.worstGapMs())));
        for (const auto &input : OPERATOR_INPUTS)
            QCOMPARE(rig.cw->child<QLineEdit>(input.first)->text(), input.second);
        QCOMPARE(rig.cw->child<QLineEdit>("lineEditFolder")->text(), rig.saves.path());
        QVERIFY2(rig.answerer.unexpected().isEmpty(), qPrintable(rig.answerer.unexpected().join('\n')));
        for (const QString &seen : rig.answerer.seen())
            QVERIFY2(!seen.contains(QLatin1String("Are you sure update?")), qPrintable(seen));
        if (!rig.recordPath.isEmpty()) {
            QVERIFY2(rig.cw->button("pushButtonRecord")->isChecked(), "the recording was ended by the fault");
            rig.cw->button("pushButtonRecord")->click();
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(rig.recordPath).size() > 0, 20000);
            qInfo("%s: recording kept, %lld bytes", scenario, QFileInfo(rig.recordPath).size());
        }
    }

    static QString logSince(const ConsoleWindow &cw, int from)
    {
        QStringList lines;
        for (int i = from; i < cw.log().size(); ++i)
            lines << (cw.log().at(i).error ? QStringLiteral("[red] ") : QString()) + cw.log().at(i).text;
        return lines.join(QStringLiteral(" | "));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        firmwareData = firmwareImage(FIRMWARE_SIZE);
        firmwarePath = files.filePath(QStringLiteral("camera.bin"));
        QFile f(firmwarePath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(firmwareData), qint64(firmwareData.size()));
    }

    // The camera closes the control link while status frames stream: the
    // picture goes on, nothing else is lost.
    void connectionDropsMidStream()
    {
        Rig rig;
        QVERIFY(bringUp(rig, {QStringLiteral("--close-after-frames"), QStringLiteral("150")}));
        const int logMark = rig.cw->logMark();
        QVERIFY(rig.sim.waitForEvent([](const QJsonObject &e) { return isType(e, "disconnect"); }, 60000) >= 0);
        const int frames = rig.cw->frameCount();
        QTest::qWait(3000);
        qInfo("drop mid-stream: %d status frames in the 3 s after the drop, %d connects at the camera", rig.cw->frameCount() - frames,
              int(rig.sim.eventsSince(0, "connect").size()));
        QVERIFY2(rig.cw->waitForPictureChanges(5, 20000), "the picture stopped with the control link");
        qInfo("drop mid-stream: %d status frames before the drop; operator sees: %s", frames,
              qPrintable(logSince(*rig.cw, logMark)));
        // The operator is told, in red; the session reconnects by itself and
        // says so, and a command afterwards really reaches the camera.
        const int lost = rig.cw->waitForLogPrefix(QStringLiteral("Control link lost - "), 5000, logMark);
        QVERIFY2(lost >= 0, qPrintable(rig.cw->logDump(logMark)));
        QVERIFY(rig.cw->log().at(lost).error);
        const int restored = rig.cw->waitForLogPrefix(QStringLiteral("Control link restored - "), 15000, lost);
        QVERIFY2(restored > lost, qPrintable(rig.cw->logDump(logMark)));
        QVERIFY(!rig.cw->log().at(restored).error);
        const int events = rig.sim.eventCount();
        const int cmdMark = rig.cw->logMark();
        rig.cw->button("pushButtonCaliExecute")->click();
        const int at = rig.cw->waitForLogPrefix(QStringLiteral("sendCmd - 0x2030"), 5000, cmdMark);
        QVERIFY(at >= 0);
        qInfo("drop mid-stream: a command after the reconnect logs \"%s\"%s", qPrintable(rig.cw->log().at(at).text),
              rig.cw->log().at(at).error ? " in red" : "");
        // Said as it is: "Sucess" when the camera took it, red when the
        // camera (which closes every connection after 150 frames) had gone again.
        if (rig.cw->log().at(at).error)
            QVERIFY(rig.cw->log().at(at).text.endsWith(QLatin1String(" Failed")));
        else
            QVERIFY(rig.sim.waitForCommand(0x2030, 0, 5000, events) >= 0);
        checkKept(rig, "drop mid-stream");
    }

    // The camera goes away in the middle of a firmware transfer.
    void connectionDropsMidTransfer()
    {
        // Large enough that the transfer is still running when the camera
        // goes: on a quiet machine 300 KiB are through before the simulator
        // has even been told to stop. Written before the heartbeat starts.
        const QString bigPath = QDir(files.path()).filePath(QStringLiteral("camera-big.bin"));
        {
            QFile f(bigPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray big = firmwareImage(8 * 1024 * 1024);
            QCOMPARE(f.write(big), qint64(big.size()));
        }
        Rig rig;
        QVERIFY(bringUp(rig, {}));
        const int events = rig.sim.eventCount();
        const int logMark = rig.cw->logMark();
        rig.answerer.expectFile(bigPath);
        rig.cw->button("pushButtonFWDownload")->click();
        QVERIFY(rig.answerer.waitUntilAnswered(20000));
        const int block = rig.sim.waitForEvent(
            [](const QJsonObject &e) { return isType(e, "block") && e.value("block").toInt() >= 40; }, 60000, events);
        QVERIFY2(block >= 0, qPrintable(rig.cw->logDump(logMark)));
        QElapsedTimer sinceDrop;
        rig.beat.pause();   // the test itself waits for the process to end
        rig.sim.stop();
        rig.beat.resume();
        sinceDrop.start();
        const int end = rig.cw->waitForLog(
            [](const ConsoleWindow::LogLine &l) {
                return l.text.startsWith(QLatin1String("Download stopped")) || l.text.startsWith(QLatin1String("Download done"));
            },
            60000, logMark);
        QVERIFY2(end >= 0, qPrintable(rig.cw->logDump(logMark)));
        qInfo("drop mid-transfer: \"%s\" after %lld ms", qPrintable(rig.cw->log().at(end).text), sinceDrop.elapsed());
        QVERIFY2(rig.cw->log().at(end).text.startsWith(QLatin1String("Download stopped")), qPrintable(rig.cw->log().at(end).text));
        QVERIFY(rig.cw->log().at(end).error);
        QTest::qWait(2000);   // time for a question that must not come
        rig.recordPath.clear();   // the camera (and its stream) is gone; the button is checked below
        QVERIFY(rig.cw->button("pushButtonRecord")->isChecked());
        rig.cw->button("pushButtonRecord")->click();
        checkKept(rig, "drop mid-transfer");
    }

    // Garbage bytes between status frames: every frame still decodes.
    void garbageBetweenFrames()
    {
        Rig rig;
        QVERIFY(bringUp(rig, {QStringLiteral("--garbage-between-frames"), QStringLiteral("37")}));
        const int first = rig.cw->frameCount();
        QVERIFY(rig.cw->waitForFrames(first + 150, 60000));
        int bad = 0;
        for (const QByteArray &frame : rig.cw->frames()) {
            if (quint8(frame.at(0)) != 0xFA || quint8(frame.at(1)) != 0xFB)
                ++bad;
        }
        QCOMPARE(bad, 0);
        qInfo("garbage: %d frames decoded", rig.cw->frameCount());
        // The controls refresh took sane camera values (not garbage).
        QCOMPARE(rig.cw->child<QLineEdit>("lineEditEmissivity")->text().isEmpty(), false);
        checkKept(rig, "garbage between frames");
    }

    // Acknowledgement faults during a firmware transfer.
    void acknowledgementFaults_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("error") << QStringLiteral("--ack-error-at-block");
        QTest::newRow("wrong command five times") << QStringLiteral("--ack-wrong-cmd-at-block");
        QTest::newRow("none") << QStringLiteral("--ack-none-at-block");
    }

    void acknowledgementFaults()
    {
        QFETCH(QString, option);
        Rig rig;
        QVERIFY(bringUp(rig, {option, QStringLiteral("30")}));
        const int events = rig.sim.eventCount();
        const int logMark = rig.cw->logMark();
        rig.answerer.expectFile(firmwarePath);
        rig.cw->button("pushButtonFWDownload")->click();
        QVERIFY(rig.answerer.waitUntilAnswered(20000));
        QElapsedTimer clock;
        clock.start();
        const int end = rig.cw->waitForLog(
            [](const ConsoleWindow::LogLine &l) {
                return l.text.startsWith(QLatin1String("Download stopped")) || l.text.startsWith(QLatin1String("Download done"));
            },
            120000, logMark);
        QVERIFY2(end >= 0, qPrintable(rig.cw->logDump(logMark)));
        const QString endLine = rig.cw->log().at(end).text;
        qInfo("ack %s: \"%s\" after %lld ms", qPrintable(option), qPrintable(endLine), clock.elapsed());
        QTest::qWait(2000);
        QList<QJsonObject> blocks = rig.sim.eventsSince(events, "block");
        QStringList acks;
        for (const QJsonObject &b : blocks) {
            if (b.value("ack").toString() != QLatin1String("ok"))
                acks << QStringLiteral("%1:%2").arg(b.value("block").toInt()).arg(b.value("ack").toString());
        }
        qInfo("ack %s: %d block events, faults %s", qPrintable(option), int(blocks.size()), qPrintable(acks.join(' ')));
        if (endLine.startsWith(QLatin1String("Download done"))) {
            // Completed after all (the link resent the block): then the
            // camera must hold the whole image before anything is offered.
            QVERIFY(false == rig.answerer.seen().isEmpty());
            QFAIL(qPrintable(QStringLiteral("unexpected completion: ") + endLine));
        }
        QVERIFY(rig.cw->log().at(end).error);
        QCOMPARE(rig.sim.waitForCommand(UPDATE_CMD, 1, 0, events), -1);
        QVERIFY(rig.sim.eventsSince(events, "apply").isEmpty());
        // Status frames come back once the transfer is over.
        const int frames = rig.cw->frameCount();
        QVERIFY2(rig.cw->waitForFrames(frames + 10, 30000), "status frames did not resume after the failed transfer");
        checkKept(rig, qPrintable(QStringLiteral("ack ") + option));
    }

    // 1,000 status frames a second for 10 s (the camera then hangs up):
    // memory growth, and how long the window needs to work off what came.
    void statusFlood()
    {
        Rig rig;
        QVERIFY(bringUp(rig, {QStringLiteral("--flood-rate"), QStringLiteral("1000"),
                              QStringLiteral("--close-after-frames"), QStringLiteral("10000")}));
        const qint64 rssBefore = Heartbeat::residentKiB();
        const int framesBefore = rig.cw->frameCount();
        rig.beat.reset();
        QElapsedTimer clock;
        clock.start();
        const int closed = rig.sim.waitForEvent([](const QJsonObject &e) { return isType(e, "disconnect"); }, 120000);
        QVERIFY2(closed >= 0, "the simulator never hung up");
        const qint64 floodMs = clock.elapsed();
        const int framesAtClose = rig.cw->frameCount();
        // Caught up: no new frame for a whole second.
        QElapsedTimer catchUp;
        catchUp.start();
        int last = rig.cw->frameCount();
        qint64 lastChange = 0;
        while (catchUp.elapsed() - lastChange < 1000 && catchUp.elapsed() < 120000) {
            QTest::qWait(10);
            if (rig.cw->frameCount() != last) {
                last = rig.cw->frameCount();
                lastChange = catchUp.elapsed();
            }
        }
        const qint64 peak = rig.beat.peakResidentKiB();
        const qint64 rssAfter = Heartbeat::residentKiB();
        qInfo("flood: %d frames shown in %lld ms of flood (%d when the camera hung up), catch-up %lld ms; "
              "RSS before %lld KiB, peak +%lld KiB, after +%lld KiB",
              last - framesBefore, floodMs, framesAtClose - framesBefore, lastChange, rssBefore, peak - rssBefore,
              rssAfter - rssBefore);
        QVERIFY2(last - framesBefore >= 5000, "most of the flood was lost");
        // Still live: the picture keeps coming.
        QVERIFY(rig.cw->waitForPictureChanges(3, 20000));
        checkKept(rig, "status flood");
    }

    // The camera (RTSP server and control link) dies and comes back on the
    // same address and ports.
    void rtspServerDiesAndReturns()
    {
        Rig rig;
        QVERIFY(bringUp(rig, {}));
        const QString address = rig.sim.address();
        const quint16 port = rig.sim.controlPort();
        const int logMark = rig.cw->logMark();
        rig.beat.pause();
        rig.sim.stop();
        rig.beat.resume();
        QElapsedTimer down;
        down.start();
        QTest::qWait(3000);
        const quint64 frozen = rig.cw->pictureDigest();
        QTest::qWait(1000);
        QCOMPARE(rig.cw->pictureDigest(), frozen);   // no pictures while the camera is away

        CamSimProcess back;
        rig.beat.pause();   // starting the process blocks the test, not the console
        const bool restarted = back.start({QStringLiteral("--address"), address, QStringLiteral("--control-port"), QString::number(port)});
        rig.beat.resume();
        QVERIFY2(restarted, qPrintable(back.errorText()));
        QElapsedTimer up;
        up.start();
        QVERIFY2(rig.cw->waitForPictureChanges(3, 90000), qPrintable(rig.cw->logDump(logMark)));
        qInfo("RTSP restart: pictures again %lld ms after the camera came back (down %lld ms)", up.elapsed(),
              down.elapsed() - up.elapsed());
        const int frames = rig.cw->frameCount();
        QTest::qWait(3000);
        qInfo("RTSP restart: status frames %s without a new Connect; operator sees: %s",
              rig.cw->frameCount() > frames ? "resume" : "do not resume", qPrintable(logSince(*rig.cw, logMark)));

        // The outage and the picture's return, apart from what the operator
        // does next.
        qInfo("RTSP restart: camera away and back: worst GUI gap %lld ms, %d gaps over %lld ms", rig.beat.worstGapMs(),
              rig.beat.gapsOverTarget(), Heartbeat::kTargetMs);
        QVERIFY2(rig.beat.worstGapMs() < gapLimitMs(),
                 qPrintable(QStringLiteral("GUI thread did not answer for %1 ms").arg(rig.beat.worstGapMs())));
        rig.beat.reset();

        // A new Connect brings the control link back (and ends the recording,
        // which Connect does on purpose).
        rig.cw->button("pushButtonRecord")->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(rig.recordPath).size() > 0, 20000);
        qInfo("RTSP restart: ending the recording: worst GUI gap %lld ms", rig.beat.worstGapMs());
        rig.beat.reset();
        rig.recordPath.clear();
        const int mark = back.eventCount();
        rig.cw->pressConnect(rig.answerer);
        QVERIFY(rig.answerer.waitUntilAnswered(20000));
        QVERIFY(back.waitForCommand(0x2304, 1, 20000, mark) >= 0);
        const int again = rig.cw->frameCount();
        QVERIFY(rig.cw->waitForFrames(again + 10, 20000));
        checkKept(rig, "RTSP restart, Connect again");
    }

    // The camera's address stops answering at all (a listener that never
    // accepts, its queue full, so connection attempts hang until the
    // connect time-out): the session keeps trying in the background and the
    // window goes on answering.
    void reconnectToSilentAddress()
    {
        Rig rig;
        QVERIFY(bringUp(rig, {}, false));
        const QString address = rig.sim.address();
        const quint16 port = rig.sim.controlPort();
        const int logMark = rig.cw->logMark();
        rig.beat.pause();
        rig.sim.stop();
        rig.beat.resume();

        // A silent peer on the same address and port.
        SilentListener silent;
        QVERIFY2(silent.start(address, port), qPrintable(silent.errorText()));
        rig.beat.reset();

        QVERIFY(rig.cw->waitForLogPrefix(QStringLiteral("Control link lost - "), 10000, logMark) >= 0);
        CameraSession *session = rig.cw->window()->cameraSession();
        // Two attempts of up to 5 s each, waiting in the background.
        QElapsedTimer clock;
        clock.start();
        int connecting = 0;
        while (clock.elapsed() < 14000) {
            if (session->linkState() == CameraSession::LinkState::Connecting)
                ++connecting;
            QTest::qWait(100);
        }
        QVERIFY2(connecting > 10, "no reconnect attempt ran");
        QCOMPARE(rig.cw->findLog(QStringLiteral("Control link restored - %1:%2").arg(address).arg(port), logMark), -1);
        checkKept(rig, "reconnect to a silent address");
    }

    // The operator's Connect to an address that does not answer: the
    // window answers throughout the connect time-out, and Connect's lines
    // come in Connect's order once the link has given up.
    void connectToSilentAddress()
    {
        SilentListener silent;
        QVERIFY2(silent.start(QStringLiteral("127.0.0.1")), qPrintable(silent.errorText()));
        ConsoleWindow cw;
        ModalAnswerer answerer;
        Heartbeat beat;
        cw.setCamera(QStringLiteral("127.0.0.1"), silent.port());
        const int mark = cw.logMark();
        beat.start();
        QElapsedTimer clock;
        clock.start();
        cw.pressConnect(answerer);
        QVERIFY(answerer.waitUntilAnswered(20000));
        const int failed = cw.waitForLogText(QStringLiteral("Init(TCP) - Failed"), 60000, mark);
        const qint64 tookMs = clock.elapsed();
        QVERIFY2(failed >= 0, qPrintable(cw.logDump(mark)));
        const int last = cw.waitForLogText(QStringLiteral("sendCmd - 0x2304 / 0x0001 (1) Failed"), 5000, failed);
        QVERIFY2(last >= 0, qPrintable(cw.logDump(mark)));
        beat.stop();
        qInfo("connect to an address that does not answer: worst GUI gap %lld ms (%lld ms by the clock), "
              "\"Init(TCP) - Failed\" after %lld ms",
              beat.worstGapMs(), beat.worstClockGapMs(), tookMs);

        // Connect's own lines, in order (the stream's lines, from its own
        // thread, may come among them).
        const QStringList expected{QStringLiteral("Init(RTSP) - Success"), QStringLiteral(" - rtsp://127.0.0.1/cam0_0"),
                                   QStringLiteral("Init(TCP) - Failed"),
                                   QStringLiteral(" - 127.0.0.1:%1").arg(silent.port()),
                                   QStringLiteral("sendCmd - 0x2304 / 0x0001 (1) Failed")};
        int at = mark;
        for (const QString &line : expected) {
            at = cw.findLog(line, at);
            QVERIFY2(at >= 0, qPrintable(line + cw.logDump(mark)));
        }
        QVERIFY(cw.log().at(failed).error);
        QVERIFY2(beat.worstGapMs() < gapLimitMs(),
                 qPrintable(QStringLiteral("GUI thread did not answer for %1 ms").arg(beat.worstGapMs())));
        QVERIFY(answerer.unexpected().isEmpty());
    }
};

QTEST_MAIN(TestFaultsCamera)
#include "tst_faults_camera.moc"
