// How soon an alarm clip exists after the raise: the camera session and an
// alarm desk (as the console runs them, no window) against the simulator,
// an area alarm raised on demand again and again (the area's threshold set
// below the scene), and for each raise, from the status frame that first
// carries the alarm bit:
//   - to the desk's raise,
//   - to the clip started (clipStart returned, "Alarm Clip Start" logged;
//     later in the same call that emits the desk's raise, so it includes
//     the raise's time and is never below it),
//   - to the clip's file holding the pre-event seconds (read back).
//
//   bench_clipstart [--runs 10] [--pre 10] [--post 1]
//
// Needs the simulator on RTSP port 554 (root or CAP_NET_BIND_SERVICE), as
// the console's stream location has no port.
#include "AlarmClipFiles.h"
#include "AlarmClipLinks.h"
#include "AlarmClipSettings.h"
#include "AlarmClips.h"
#include "AlarmDesk.h"
#include "CamSimProcess.h"
#include "CameraSession.h"
#include "ClipReader.h"
#include "RoiModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString argument(const QStringList &args, const QString &name, const QString &fallback)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

double percentile(std::vector<double> v, double fraction)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(fraction * double(v.size() - 1) + 0.5))];
}

QList<CamSimProcess::Command> areaSetup()
{
    struct Sink : RoiCommandSink
    {
        QList<CamSimProcess::Command> commands;
        void sendField(unsigned short cmd, int, RoiField, unsigned short param) override
        {
            commands << qMakePair(int(cmd), int(param));
        }
        void sendEnableWord(unsigned short cmd, unsigned short word) override
        {
            commands << qMakePair(int(cmd), int(word));
        }
    } sink;
    RoiModel model(640, 480);
    model.setRow(0, true, 40, 40, 599, 439, 1, float(RoiModel::TemperatureMax), 0);
    model.applyAll(sink);
    return sink.commands;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = argument(args, "--runs", "10").toInt();
    const double pre = argument(args, "--pre", "10").toDouble();
    const double post = argument(args, "--post", "1").toDouble();

    CamSimProcess sim;
    if (!sim.start() || !sim.sendDirect(areaSetup())) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    QTemporaryDir dir;
    CameraSession session;
    CameraSession::Camera camera;
    camera.address = sim.address();
    camera.port = QString::number(sim.controlPort());
    session.setCamera(camera);
    session.setSaveFolder(dir.path());
    AlarmClipSettings settings;
    settings.preSeconds = pre;
    settings.postSeconds = post;
    session.alarmClips()->setSettings(settings);
    QElapsedTimer clock;
    clock.start();
    qint64 bitMs = -1, raiseMs = -1, startMs = -1;
    bool armed = false;
    // Connected before the desk's own connection, so it sees the frame first.
    QObject::connect(&session, &CameraSession::statusFrame, [&](const sDataRx &data, bool) {
        if (armed && bitMs < 0 && (data.alarmBits & 1))
            bitMs = clock.elapsed();
    });
    AlarmDesk::Options options;
    options.sound = false;
    options.notifications = false;
    AlarmDesk desk(&session, options);
    desk.setAreaRow(0, {true, AlarmTracker::Condition::Over, RoiModel::TemperatureMax});
    QObject::connect(&desk, &AlarmDesk::alarmRaised, [&](int area) {
        if (area == 0 && raiseMs < 0)
            raiseMs = clock.elapsed();
    });
    linkAlarmClips(desk, *session.alarmClips());
    QObject::connect(&session, &CameraSession::logLine, [&](const QString &text) {
        if (text.startsWith("Alarm Clip Start - ") && startMs < 0)
            startMs = clock.elapsed();
    });

    session.connectCamera(QString(), QString());
    if (!QTest::qWaitFor([&] { return session.streamState() == CameraSession::StreamState::Playing; }, 30000)) {
        std::fprintf(stderr, "no stream\n");
        return 1;
    }
    QTest::qWait(int(pre * 1000) + 2000);   // a full ring

    std::vector<double> toRaise, toStart, toFile;
    for (int run = 0; run < runs; ++run) {
        bitMs = raiseMs = startMs = -1;
        armed = true;
        session.sendCmd(RoiModel::commandCode(0, RoiField::Temperature),
                        RoiModel::temperatureParam(RoiModel::TemperatureMin));
        if (!QTest::qWaitFor([&] { return startMs >= 0; }, 20000)) {
            std::fprintf(stderr, "run %d: no clip\n", run);
            return 1;
        }
        const QString path = session.alarmClips()->clipPath();
        qint64 fileMs = -1;
        while (fileMs < 0 && clock.elapsed() - startMs < 20000) {
            ClipReader reader;
            if (reader.open(path) && reader.frameSeconds().last() - reader.frameSeconds().first() >= pre - 0.1)
                fileMs = clock.elapsed();
            else
                QTest::qWait(10);
        }
        armed = false;
        toRaise.push_back(double(raiseMs - bitMs));
        toStart.push_back(double(startMs - bitMs));
        toFile.push_back(double(fileMs - bitMs));
        std::printf("run %d: raise %lld ms, clip started %lld ms, pre-event seconds in the file %lld ms\n", run,
                    raiseMs - bitMs, startMs - bitMs, fileMs - bitMs);
        std::fflush(stdout);
        session.sendCmd(RoiModel::commandCode(0, RoiField::Temperature),
                        RoiModel::temperatureParam(RoiModel::TemperatureMax));
        if (!QTest::qWaitFor([&] { return !session.alarmClips()->isRecording(); }, 30000))
            std::fprintf(stderr, "run %d: the clip did not stop\n", run);
        QTest::qWait(int(pre * 1000) + 1000);   // the ring fills again
    }
    std::printf("from the first status frame with the alarm bit (%d runs, pre-event %.0f s):\n", runs, pre);
    std::printf("  desk raise:                    median %.0f ms, worst %.0f ms\n", percentile(toRaise, 0.5),
                percentile(toRaise, 1.0));
    std::printf("  clip started:                  median %.0f ms, worst %.0f ms\n", percentile(toStart, 0.5),
                percentile(toStart, 1.0));
    std::printf("  pre-event seconds in the file: median %.0f ms, worst %.0f ms\n", percentile(toFile, 0.5),
                percentile(toFile, 1.0));
    session.shutdown();
    return 0;
}
