/*
 * Turns the simulator's argument list into a CamSimOptions and turns that back into a one-line log
 * summary. parse registers every option with QCommandLineParser, taking defaults from the fields
 * the caller passes in. It then checks values in a fixed order: address, the integer table, even
 * size, control-port span, login, hot spot. The hot-spot check reads width and height, so it must
 * stay after the integer loop. Fields are written as each check passes, so on Error the options
 * may already hold some new values.
 */
#include "CamSimOptions.h"

#include <QCommandLineParser>
#include <QHostAddress>

namespace {

// Shown as the application description in the help text. Besides the options, it documents the
// time-stamp bit layout, the ready lines and the standard-input hot commands.
const char *const Description =
    "Camera simulator for the Sorvik console: RTSP video (/cam0_0, /cam0_1, /cam0_2, H.264)\n"
    "and the TCP control link (8-byte commands in, 100-byte status frames out).\n"
    "\n"
    "--stamp-time writes the wall-clock time into the top rows of every video frame as\n"
    "16 x 16 pixel blocks, black = 0, white = 1, left to right from (0,0), wrapping to\n"
    "the next 16-pixel band after width/16 blocks. The 56 bits, most significant first,\n"
    "are the milliseconds since 1970-01-01 UTC (48 bits) followed by the sum of those\n"
    "six bytes modulo 256 (8 bits). Sample each block's centre; mean of R, G, B >= 128\n"
    "is 1.\n"
    "\n"
    "Once both servers listen it prints one line on standard output:\n"
    "  sorvik-camsim ready rtsp://A:PORT/cam0_0 control A:PORT size WxH\n"
    "and with --cameras N one more line for each camera k = 1 ... N-1:\n"
    "  sorvik-camsim camera k rtsp://A:PORT/camk_0 control A:PORT\n"
    "\n"
    "Standard input takes \"hot K on\", \"hot K off\", \"hot all on\" and \"hot all off\",\n"
    "one per line: the hot spot of camera K (or of all) shown or hidden.";

// One row of the integer validation table: the option's long name, the field it writes and its
// inclusive range.
struct IntOption
{
    const char *name;
    int *target;
    int minimum, maximum;
};

} // namespace

CamSimOptions::Parse CamSimOptions::parse(const QStringList &args, CamSimOptions &o,
                                          QString &message)
{
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromLatin1(Description));
    // With this mode a single dash followed by a word, as in -width 800, is read as the long
    // option rather than as a bundle of one-letter flags.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    p.addOption(help);
    // Registers an option that takes a value. Its default is what value() returns when the option
    // is absent, so options given an empty default are skipped later and their fields keep the
    // values they already hold.
    auto value = [&](const char *name, const QString &text, const QString &def) {
        QCommandLineOption opt(QString::fromLatin1(name), text, QStringLiteral("value"), def);
        p.addOption(opt);
    };
    value("address", QStringLiteral("IPv4 address to listen on (default 127.0.0.2)."), o.address);
    value("rtsp-port", QStringLiteral("RTSP port, 0 = any free port (default 554)."),
          QString::number(o.rtspPort));
    value("control-port", QStringLiteral("Control link TCP port, 0 = any free port (default 32000)."),
          QString::number(o.controlPort));
    value("width", QStringLiteral("Frame width, even, 64 … 4096 (default 640)."), QString::number(o.width));
    value("height", QStringLiteral("Frame height, even, 64 … 4096 (default 480)."), QString::number(o.height));
    value("fps", QStringLiteral("Video frames per second (default 30)."), QString::number(o.fps));
    // The empty default leaves bitrateKbit at 0 unless the option is given, and the header defines
    // 0 as deriving the rate from the frame size.
    value("bitrate", QStringLiteral("Video bit rate in kbit/s, 100 … 100000 (default: 2500 at 640x480, "
                                    "in proportion to the frame size)."),
          QString());
    value("status-rate", QStringLiteral("Status frames per second (default 30)."),
          QString::number(o.statusRate));
    value("streams", QStringLiteral("RTSP streams served, /cam0_0 on (1 … 3, default 3)."),
          QString::number(o.streams));
    value("cameras",
          QStringLiteral("Cameras served by this process, 1 … 64 (default 1): camera k on /camk_*, "
                         "its control link on --control-port + k (free ports with 0)."),
          QString::number(o.cameras));
    value("user", QStringLiteral("RTSP user name; enables basic authentication."), QString());
    value("password", QStringLiteral("RTSP password (with --user)."), QString());
    p.addOption(QCommandLineOption(QStringLiteral("stamp-time"),
                                   QStringLiteral("Stamp the wall-clock time into every video frame.")));
    value("hot-spot",
          QStringLiteral("Hot spot X,Y[,R[,T]]: centre and radius in pixels, temperature in degrees "
                         "(default the picture's centre, 12, 400). SIGUSR1 shows it, SIGUSR2 hides it."),
          QString());
    p.addOption(QCommandLineOption(QStringLiteral("hot-spot-on"), QStringLiteral("Show the hot spot from the start.")));
    value("events", QStringLiteral("Write one JSON object per line for every event to this file."),
          QString());
    // Every fault option defaults to empty, so its field stays at its off value (-1 or 0) unless
    // given.
    value("close-after-frames", QStringLiteral("Fault: close the connection after N status frames."),
          QString());
    value("garbage-between-frames", QStringLiteral("Fault: N garbage bytes between status frames."),
          QString());
    value("ack-error-at-block", QStringLiteral("Fault: acknowledge block N with an error status."),
          QString());
    value("ack-wrong-cmd-at-block",
          QStringLiteral("Fault: acknowledge with a wrong command code from block N on, 5 times."),
          QString());
    value("ack-none-at-block", QStringLiteral("Fault: do not acknowledge block N."), QString());
    value("flood-rate", QStringLiteral("Fault: send status frames at N per second."), QString());
    value("hang-after-frames",
          QStringLiteral("Fault: after N status frames send none, keeping the connection open."), QString());
    value("hang-seconds", QStringLiteral("Fault: with --hang-after-frames, resume after S seconds (0: never)."),
          QString());

    // Unknown options and missing values end here with Qt's own error text.
    if (!p.parse(args)) {
        message = p.errorText();
        return Parse::Error;
    }
    // Help is checked before any range validation, so -h still prints help alongside out-of-range
    // values.
    if (p.isSet(help)) {
        message = p.helpText();
        return Parse::Help;
    }
    if (!p.positionalArguments().isEmpty()) {
        message = QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().first());
        return Parse::Error;
    }

    o.address = p.value(QStringLiteral("address"));
    QHostAddress addr;
    // QHostAddress also parses IPv6 text, hence the protocol test; host names fail setAddress.
    if (!addr.setAddress(o.address) || addr.protocol() != QAbstractSocket::IPv4Protocol) {
        message = QStringLiteral("--address: not a dotted IPv4 address: %1").arg(o.address);
        return Parse::Error;
    }
    const IntOption ints[] = {
        {"rtsp-port", &o.rtspPort, 0, 65535},
        {"control-port", &o.controlPort, 0, 65535},
        {"width", &o.width, 64, 4096},
        {"height", &o.height, 64, 4096},
        {"fps", &o.fps, 1, 120},
        {"bitrate", &o.bitrateKbit, 100, 100000},
        {"status-rate", &o.statusRate, 0, 100000},
        {"streams", &o.streams, 1, 3},
        {"cameras", &o.cameras, 1, 64},
        {"close-after-frames", &o.closeAfterFrames, 0, 1 << 30},
        {"garbage-between-frames", &o.garbageBetweenFrames, 0, 1 << 20},
        {"ack-error-at-block", &o.ackErrorAtBlock, 0, 65535},
        {"ack-wrong-cmd-at-block", &o.ackWrongCmdAtBlock, 0, 65535},
        {"ack-none-at-block", &o.ackNoneAtBlock, 0, 65535},
        {"flood-rate", &o.floodRate, 1, 100000},
        {"hang-after-frames", &o.hangAfterFrames, 0, 1 << 30},
        {"hang-seconds", &o.hangSeconds, 0, 86400},
    };
    // For options with a numeric default, the text is that default and parses back to the same
    // value; an empty text means the option was neither given nor defaulted. For example, --width
    // 100x fails toInt and the message reports the 64 … 4096 range.
    for (const IntOption &io : ints) {
        const QString name = QString::fromLatin1(io.name);
        const QString text = p.value(name);
        if (text.isEmpty())
            continue;
        bool ok = false;
        const int v = text.toInt(&ok);
        if (!ok || v < io.minimum || v > io.maximum) {
            message = QStringLiteral("--%1: expected a whole number %2 … %3, got \"%4\"")
                          .arg(name)
                          .arg(io.minimum)
                          .arg(io.maximum)
                          .arg(text);
            return Parse::Error;
        }
        *io.target = v;
    }
    // 4:2:0 video needs even sizes; the status frame's edges are 12 bits.
    if (o.width % 2 || o.height % 2) {
        message = QStringLiteral("--width and --height must be even (got %1 x %2)").arg(o.width).arg(o.height);
        return Parse::Error;
    }
    // Camera k listens on controlPort + k, so the last one is controlPort + cameras - 1. For
    // example, 65500 with 64 cameras would need 65563 and is refused. Port 0 skips the check,
    // since each camera then takes a free port.
    if (o.controlPort > 0 && o.controlPort + o.cameras - 1 > 65535) {
        message = QStringLiteral("--control-port %1 with --cameras %2: the last camera's port would be %3, above 65535")
                      .arg(o.controlPort)
                      .arg(o.cameras)
                      .arg(o.controlPort + o.cameras - 1);
        return Parse::Error;
    }
    o.user = p.value(QStringLiteral("user"));
    o.password = p.value(QStringLiteral("password"));
    // A user without a password is accepted; only a password without a user is refused.
    if (o.user.isEmpty() && !o.password.isEmpty()) {
        message = QStringLiteral("--password needs --user");
        return Parse::Error;
    }
    o.stampTime = p.isSet(QStringLiteral("stamp-time"));
    const QString spot = p.value(QStringLiteral("hot-spot"));
    if (!spot.isEmpty()) {
        const QStringList parts = spot.split(QLatin1Char(','));
        double *targets[] = {&o.hotSpotX, &o.hotSpotY, &o.hotSpotRadius, &o.hotSpotTemperature};
        bool ok = parts.size() >= 2 && parts.size() <= 4;
        for (int i = 0; ok && i < parts.size(); ++i)
            *targets[i] = parts.at(i).trimmed().toDouble(&ok);
        ok = ok && o.hotSpotX >= 0 && o.hotSpotX < o.width && o.hotSpotY >= 0 && o.hotSpotY < o.height
             && o.hotSpotRadius >= 1 && o.hotSpotRadius <= 4096 && o.hotSpotTemperature >= -40
             && o.hotSpotTemperature <= 2000;
        if (!ok) {
            message = QStringLiteral("--hot-spot: expected X,Y[,R[,T]] inside the %1 x %2 picture, "
                                     "radius 1 … 4096, -40 … 2000 degrees, got \"%3\"")
                          .arg(o.width)
                          .arg(o.height)
                          .arg(spot);
            return Parse::Error;
        }
    }
    // Without --hot-spot the centre stays at -1, which the header defines as the picture's centre.
    o.hotSpotOn = p.isSet(QStringLiteral("hot-spot-on"));
    o.eventsFile = p.value(QStringLiteral("events"));
    return Parse::Ok;
}

// Builds the start-up line from the current fields. A fault appears only when its field differs
// from its off value; bit rate, streams and hot spot are left out.
QString CamSimOptions::summary() const
{
    QStringList faults;
    if (closeAfterFrames >= 0)
        faults << QStringLiteral("close after %1 frames").arg(closeAfterFrames);
    if (garbageBetweenFrames > 0)
        faults << QStringLiteral("%1 garbage bytes between frames").arg(garbageBetweenFrames);
    if (ackErrorAtBlock >= 0)
        faults << QStringLiteral("ack error at block %1").arg(ackErrorAtBlock);
    if (ackWrongCmdAtBlock >= 0)
        faults << QStringLiteral("wrong ack command at block %1").arg(ackWrongCmdAtBlock);
    if (ackNoneAtBlock >= 0)
        faults << QStringLiteral("no ack at block %1").arg(ackNoneAtBlock);
    if (floodRate > 0)
        faults << QStringLiteral("flood %1 frames/s").arg(floodRate);
    // The duration suffix appears only for a positive hangSeconds, since 0 means the hang never
    // ends.
    if (hangAfterFrames >= 0)
        faults << QStringLiteral("hang after %1 frames%2")
                      .arg(hangAfterFrames)
                      .arg(hangSeconds > 0 ? QStringLiteral(" for %1 s").arg(hangSeconds) : QString());
    // QString::arg fills the lowest-numbered placeholder left, so the .arg calls map to %1 … %11
    // in order. %4 occurs twice, so one address fills both the RTSP and the control endpoint. The
    // camera count is appended after formatting.
    return QStringLiteral("sorvik-camsim: %1x%2 at %3 fps, rtsp %4:%5 (%6)%7, control %4:%8, "
                          "status %9/s%10%11")
        .arg(width)
        .arg(height)
        .arg(fps)
        .arg(address)
        .arg(rtspPort)
        .arg(user.isEmpty() ? QStringLiteral("no login") : QStringLiteral("login as \"%1\"").arg(user))
        .arg(stampTime ? QStringLiteral(", time stamped") : QString())
        .arg(controlPort)
        .arg(statusRate)
        .arg(eventsFile.isEmpty() ? QString() : QStringLiteral(", events to %1").arg(eventsFile))
        .arg(faults.isEmpty() ? QString() : QStringLiteral(", faults: ") + faults.join(QStringLiteral(", ")))
        + (cameras > 1 ? QStringLiteral(", %1 cameras (faults on camera 0)").arg(cameras) : QString());
}
