// sorvik-camsim: plays the thermal camera on both of its channels (RTSP video
// and the TCP control link) for the demo and the end-to-end tests.

#include "CamSimOptions.h"
#include "ControlServer.h"
#include "EventLog.h"
#include "HotSpotCommand.h"
#include "RtspServer.h"
#include "SharedScene.h"
#include "SimCamera.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <gst/gst.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <vector>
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

    // One scene for all cameras; camera 0's lens frames it, and camera 0 is
    // the one the video shows.
    const int cameraCount = opt.cameras;
    auto scene = std::make_shared<SharedScene>(opt.width, opt.height, opt.fps);
    ThermalScene::HotSpot hotSpot;
    hotSpot.x = opt.hotSpotX >= 0 ? opt.hotSpotX : opt.width / 2;
    hotSpot.y = opt.hotSpotY >= 0 ? opt.hotSpotY : opt.height / 2;
    hotSpot.radius = opt.hotSpotRadius;
    hotSpot.temperature = opt.hotSpotTemperature;
    std::vector<std::unique_ptr<SimCamera>> cameras;
    std::vector<std::unique_ptr<EventLog>> cameraEvents; // with "camera":k when there are several
    std::vector<std::unique_ptr<ControlServer>> controls;
    for (int k = 0; k < cameraCount; ++k) {
        cameras.push_back(std::make_unique<SimCamera>(scene, k == 0));
        cameras.back()->setHotSpot(hotSpot, opt.hotSpotOn);
        cameraEvents.push_back(cameraCount > 1 ? std::make_unique<EventLog>(events, k) : nullptr);

        ControlServer::Config cc;
        cc.address = QHostAddress(opt.address);
        cc.port = quint16(opt.controlPort > 0 ? opt.controlPort + k : 0);
        cc.statusRate = opt.statusRate;
        if (k == 0) { // the fault options act on camera 0 only
            cc.closeAfterFrames = opt.closeAfterFrames;
            cc.garbageBetweenFrames = opt.garbageBetweenFrames;
            cc.ackErrorAtBlock = opt.ackErrorAtBlock;
            cc.ackWrongCmdAtBlock = opt.ackWrongCmdAtBlock;
            cc.ackNoneAtBlock = opt.ackNoneAtBlock;
            cc.floodRate = opt.floodRate;
            cc.hangAfterFrames = opt.hangAfterFrames;
            cc.hangSeconds = opt.hangSeconds;
        }
        controls.push_back(std::make_unique<ControlServer>(
            *cameras.back(), cameraEvents.back() ? cameraEvents.back().get() : &events, cc));
        if (!controls.back()->listen(&message)) {
            std::fprintf(stderr, "sorvik-camsim: %s\n", qPrintable(message));
            return 1;
        }
    }
    SimCamera &camera = *cameras.front();
    ControlServer &control = *controls.front();

    RtspServer::Config rc;
    rc.address = opt.address;
    rc.port = opt.rtspPort;
    rc.user = opt.user;
    rc.password = opt.password;
    rc.stampTime = opt.stampTime;
    rc.bitrateKbit = opt.bitrateKbit;
    rc.events = &events;
    rc.mounts = opt.streams;
    rc.cameras = cameraCount;
    RtspServer rtsp(camera, rc);
    if (!rtsp.start(&message)) {
        std::fprintf(stderr, "sorvik-camsim: %s\n", qPrintable(message));
        return 1;
    }

    // Shows or hides the hot spot of one camera, or of all (camera -1).
    auto switchHotSpot = [&cameras, &cameraEvents, &events, hotSpot](int only, bool on) {
        for (int k = 0; k < int(cameras.size()); ++k) {
            if (only >= 0 && k != only)
                continue;
            cameras[size_t(k)]->setHotSpot(hotSpot, on);
            (cameraEvents[size_t(k)] ? *cameraEvents[size_t(k)] : events).hotSpot(on);
            if (cameras.size() == 1)
                qCInfo(lcSim).noquote() << (on ? "hot spot shown at" : "hot spot hidden at") << hotSpot.x << hotSpot.y;
            else
                qCInfo(lcSim).noquote() << "camera" << k << (on ? "hot spot shown at" : "hot spot hidden at")
                                        << hotSpot.x << hotSpot.y;
        }
    };

    // SIGINT/SIGTERM end the event loop so the servers shut down in order;
    // SIGUSR1/SIGUSR2 show and hide the hot spot of every camera (an area
    // alarm on demand, measured against the areas' thresholds like any other
    // heat).
    if (::pipe(signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [switchHotSpot] {
            unsigned char c = 0;
            if (::read(signalPipe[0], &c, 1) != 1)
                return;
            if (c == SIGUSR1 || c == SIGUSR2) {
                switchHotSpot(-1, c == SIGUSR1);
                return;
            }
            QCoreApplication::quit();
        });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGUSR1, onSignal);
        std::signal(SIGUSR2, onSignal);
    }

    // Standard input: "hot K on|off", "hot all on|off", one per line. Reading
    // stops at its end or on an error (a background job of a terminal gets
    // EIO rather than being stopped, SIGTTIN being ignored).
    std::signal(SIGTTIN, SIG_IGN);
    if (::fcntl(STDIN_FILENO, F_GETFD) != -1) {
        auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        auto pendingInput = std::make_shared<QByteArray>();
        QObject::connect(input, &QSocketNotifier::activated, &app, [input, pendingInput, switchHotSpot, cameraCount] {
            char buffer[512];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                return;
            if (n <= 0) {
                input->setEnabled(false);
                return;
            }
            pendingInput->append(buffer, int(n));
            if (pendingInput->size() > 4096 && !pendingInput->contains('\n')) {
                qCWarning(lcSim) << "standard input: line too long, dropped";
                pendingInput->clear();
                return;
            }
            int nl;
            while ((nl = pendingInput->indexOf('\n')) >= 0) {
                const QByteArray line = pendingInput->left(nl).trimmed();
                pendingInput->remove(0, nl + 1);
                if (line.isEmpty())
                    continue;
                HotSpotCommand command;
                QString why;
                if (HotSpotCommand::parse(line, cameraCount, command, why))
                    switchHotSpot(command.camera, command.on);
                else
                    qCWarning(lcSim).noquote() << "standard input:" << why;
            }
        });
    }

    std::printf("sorvik-camsim ready rtsp://%s:%d%s control %s:%d size %dx%d\n", qPrintable(opt.address),
                rtsp.boundPort(), qPrintable(RtspServer::mountPath(0)), qPrintable(opt.address),
                int(control.boundPort()), opt.width, opt.height);
    for (int k = 1; k < cameraCount; ++k)
        std::printf("sorvik-camsim camera %d rtsp://%s:%d%s control %s:%d\n", k, qPrintable(opt.address),
                    rtsp.boundPort(), qPrintable(RtspServer::mountPath(k, 0)), qPrintable(opt.address),
                    int(controls[size_t(k)]->boundPort()));
    std::fflush(stdout);

    const int rc2 = app.exec();
    rtsp.stop();
    qCInfo(lcSim) << "stopped; status frames sent" << control.framesSent() << "packets rejected"
                  << control.rejectedPackets();
    for (int k = 1; k < cameraCount; ++k)
        qCInfo(lcSim) << "camera" << k << "status frames sent" << controls[size_t(k)]->framesSent()
                      << "packets rejected" << controls[size_t(k)]->rejectedPackets();
    return rc2;
}
