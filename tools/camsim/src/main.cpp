// sorvik-camsim: plays the thermal camera on both of its channels (RTSP video
// and the TCP control link) for the demo and the end-to-end tests.

#include "CamSimOptions.h"
#include "ControlServer.h"
#include "EventLog.h"
#include "RtspServer.h"
#include "SimCamera.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <gst/gst.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSim, "sorvik.camsim", QtInfoMsg)

namespace {

int signalPipe[2] = {-1, -1};

// The signal's number through the pipe, handled on the event loop.
void onSignal(int signal)
{
    const unsigned char c = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char **argv)
{
    // Plain message lines on standard error; QT_MESSAGE_PATTERN still wins.
    qSetMessagePattern(QStringLiteral("%{if-category}%{category}: %{endif}%{message}"));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sorvik-camsim"));

    CamSimOptions opt;
    QString message;
    switch (CamSimOptions::parse(QCoreApplication::arguments(), opt, message)) {
    case CamSimOptions::Parse::Help:
        std::fputs(qPrintable(message), stdout);
        return 0;
    case CamSimOptions::Parse::Error:
        std::fprintf(stderr, "sorvik-camsim: %s\n(see --help)\n", qPrintable(message));
        return 2;
    case CamSimOptions::Parse::Ok:
        break;
    }

    gst_init(&argc, &argv);

    EventLog events;
    if (!events.open(opt.eventsFile, &message)) {
        std::fprintf(stderr, "sorvik-camsim: %s\n", qPrintable(message));
        return 1;
    }
    qCInfo(lcSim).noquote() << opt.summary();

    SimCamera camera(opt.width, opt.height, opt.fps);
    ThermalScene::HotSpot hotSpot;
    hotSpot.x = opt.hotSpotX >= 0 ? opt.hotSpotX : opt.width / 2;
    hotSpot.y = opt.hotSpotY >= 0 ? opt.hotSpotY : opt.height / 2;
    hotSpot.radius = opt.hotSpotRadius;
    hotSpot.temperature = opt.hotSpotTemperature;
    camera.setHotSpot(hotSpot, opt.hotSpotOn);

    ControlServer::Config cc;
    cc.address = QHostAddress(opt.address);
    cc.port = quint16(opt.controlPort);
    cc.statusRate = opt.statusRate;
    cc.closeAfterFrames = opt.closeAfterFrames;
    cc.garbageBetweenFrames = opt.garbageBetweenFrames;
    cc.ackErrorAtBlock = opt.ackErrorAtBlock;
    cc.ackWrongCmdAtBlock = opt.ackWrongCmdAtBlock;
    cc.ackNoneAtBlock = opt.ackNoneAtBlock;
    cc.floodRate = opt.floodRate;
    cc.hangAfterFrames = opt.hangAfterFrames;
    cc.hangSeconds = opt.hangSeconds;
    ControlServer control(camera, &events, cc);
    if (!control.listen(&message)) {
        std::fprintf(stderr, "sorvik-camsim: %s\n", qPrintable(message));
        return 1;
    }

    RtspServer::Config rc;
    rc.address = opt.address;
    rc.port = opt.rtspPort;
    rc.user = opt.user;
    rc.password = opt.password;
    rc.stampTime = opt.stampTime;
    rc.bitrateKbit = opt.bitrateKbit;
    rc.events = &events;
    rc.mounts = opt.streams;
    RtspServer rtsp(camera, rc);
    if (!rtsp.start(&message)) {
        std::fprintf(stderr, "sorvik-camsim: %s\n", qPrintable(message));
        return 1;
    }

    // SIGINT/SIGTERM end the event loop so the servers shut down in order;
    // SIGUSR1/SIGUSR2 show and hide the hot spot (an area alarm on demand,
    // measured against the areas' thresholds like any other heat).
    if (::pipe(signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&camera, &events, hotSpot] {
            unsigned char c = 0;
            if (::read(signalPipe[0], &c, 1) != 1)
                return;
            if (c == SIGUSR1 || c == SIGUSR2) {
                const bool on = c == SIGUSR1;
                camera.setHotSpot(hotSpot, on);
                events.hotSpot(on);
                qCInfo(lcSim).noquote() << (on ? "hot spot shown at" : "hot spot hidden at") << hotSpot.x << hotSpot.y;
                return;
            }
            QCoreApplication::quit();
        });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGUSR1, onSignal);
        std::signal(SIGUSR2, onSignal);
    }

    std::printf("sorvik-camsim ready rtsp://%s:%d%s control %s:%d size %dx%d\n", qPrintable(opt.address),
                rtsp.boundPort(), qPrintable(RtspServer::mountPath(0)), qPrintable(opt.address),
                int(control.boundPort()), opt.width, opt.height);
    std::fflush(stdout);

    const int rc2 = app.exec();
    rtsp.stop();
    qCInfo(lcSim) << "stopped; status frames sent" << control.framesSent() << "packets rejected"
                  << control.rejectedPackets();
    return rc2;
}
