/*
 * Defines the console's options once and turns an argument list into one Action plus checked
 * option values. The constructor registers seven options with the parser, beside help and version;
 * parse() clears every result, lets QCommandLineParser split the arguments, then checks help,
 * version, stray arguments, frame size, work folder and render name in that order, stopping at the
 * first failure with the error text set. The accessors read what the latest parse() left.
 */
#include "CommandLine.h"

#include "FrameSize.h"

#include <QDir>
#include <QFileInfo>

#ifndef SORVIK_VERSION
#error "SORVIK_VERSION must name the program's version"
#endif

// Options given a value name (frame-size, workdir, mqtt, render) take a value; connect, station
// and site are plain switches. The frame-size help takes its bounds from FRAME_SIDE_MIN and
// FRAME_SIDE_MAX, the same constants the --frame-size error quotes.
CommandLine::CommandLine()
    : frameSizeOption(QStringList{QStringLiteral("frame-size")},
                      tr("Camera frame size WIDTHxHEIGHT, each from %1 to %2 pixels (skips the frame-size dialog).")
                          .arg(FRAME_SIDE_MIN)
                          .arg(FRAME_SIDE_MAX),
                      tr("WxH")),
      workDirOption(QStringList{QStringLiteral("workdir")},
                    tr("Folder of the settings file Sorvik.ini and of the log files (default: the current "
                       "folder)."),
                    tr("DIR")),
      connectOption(QStringList{QStringLiteral("connect")},
                    tr("Connect once the window is up, with the remembered login (anonymous when none is "
                       "remembered).")),
      mqttOption(QStringList{QStringLiteral("mqtt")},
                 tr("Publish temperatures, alarms and state to this MQTT broker (port 1883 unless given); "
                    "mqtts:// connects with TLS (port 8883 unless given)."),
                 tr("[mqtts://]host[:port]")),
      renderOption(QStringList{QStringLiteral("render")},
                   tr("How the live picture is drawn: auto (in software when the OpenGL renderer runs on the "
                      "CPU), opengl or software (default: the settings file's Render, else auto)."),
                   tr("auto|opengl|software")),
      stationOption(QStringList{QStringLiteral("station")},
                    tr("Run as an unattended station: no window; the frame size from --frame-size or the "
                       "settings file (RealW, RealH); connects at start and keeps reconnecting; operator "
                       "lines also on standard error; SIGTERM or SIGINT quits.")),
      siteOption(QStringList{QStringLiteral("site")},
                 tr("Show every camera whose console publishes to the MQTT broker (--mqtt or the settings "
                    "file's MqttHost) in one window, with one alarm list."))
{
    parser.setApplicationDescription(tr("Operator console for a network thermal camera."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(frameSizeOption);
    parser.addOption(workDirOption);
    parser.addOption(connectOption);
    parser.addOption(mqttOption);
    parser.addOption(renderOption);
    parser.addOption(stationOption);
    parser.addOption(siteOption);
}

// Case-insensitive but not trimmed: "OpenGL" passes, " opengl" does not, which is why parse()
// trims the --render value first.
bool CommandLine::isRenderName(const QString &name)
{
    for (const char *known : {"auto", "opengl", "software"})
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

CommandLine::Action CommandLine::parse(const QStringList &arguments, const QString &currentDir)
{
    // Every result is cleared first so a second parse() on the same object reports nothing left
    // from the first, such as hasFrameSize() staying true without --frame-size.
    error.clear();
    unknownOnly = false;
    frameSizeGiven = false;
    width = height = 0;
    workFolder.clear();
    broker.clear();
    renderName.clear();
    connectGiven = false;
    stationGiven = false;
    siteGiven = false;

    if (!parser.parse(arguments)) {
        error = parser.errorText();
        // Both a recorded unknown name and the parser's "Unknown option" message are needed before
        // the caller is told that only unknown options failed.
        unknownOnly = !parser.unknownOptionNames().isEmpty()
                      && error.startsWith(QLatin1String("Unknown option"));
        return BAD_USAGE;
    }
    // Help and version win before any value is checked: "--help --frame-size junk" prints help
    // rather than a frame-size error.
    if (parser.isSet(QStringLiteral("help")))
        return HELP;
    if (parser.isSet(QStringLiteral("version")))
        return VERSION;
    if (!parser.positionalArguments().isEmpty()) {
        error = tr("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
        return BAD_USAGE;
    }
    if (parser.isSet(frameSizeOption)) {
        const QString value = parser.value(frameSizeOption);
        if (!parseFrameSize(value, &width, &height)) {
            error = tr("--frame-size %1: the custom frame size must be two whole numbers from %2 to %3 "
                       "(width and height in pixels), written WIDTHxHEIGHT.")
                        .arg(value)
                        .arg(FRAME_SIDE_MIN)
                        .arg(FRAME_SIDE_MAX);
            return BAD_USAGE;
        }
        frameSizeGiven = true;
    }
    if (parser.isSet(workDirOption)) {
        const QString value = parser.value(workDirOption);
        // A relative folder is resolved against currentDir (or the process's folder): "logs" under
        // "/home/op" becomes "/home/op/logs"; an absolute one is kept as given. An empty value or
        // a path naming a file is refused.
        const QDir base(currentDir.isEmpty() ? QDir::currentPath() : currentDir);
        const QFileInfo info(value.isEmpty() ? QString() : base.absoluteFilePath(value));
        if (value.isEmpty() || !info.isDir()) {
            error = tr("--workdir %1: no such folder.").arg(value);
            return BAD_USAGE;
        }
        workFolder = info.absoluteFilePath();
    }
    if (parser.isSet(renderOption)) {
        const QString value = parser.value(renderOption).trimmed();
        if (!isRenderName(value)) {
            error = tr("--render %1: the picture is drawn auto, opengl or software.").arg(value);
            return BAD_USAGE;
        }
        // Stored lower-case after trimming, so " OpenGL " becomes "opengl".
        renderName = value.toLower();
    }
    connectGiven = parser.isSet(connectOption);
    stationGiven = parser.isSet(stationOption);
    siteGiven = parser.isSet(siteOption);
    // The broker text is not checked here; without --mqtt it is empty.
    broker = parser.value(mqttOption);
    return RUN;
}

QString CommandLine::helpText() const
{
    return parser.helpText();
}

QString CommandLine::versionText()
{
    // QStringLiteral needs a string literal, so SORVIK_VERSION must expand to one; the #error
    // above stops the build when it is not defined.
    return QStringLiteral("Sorvik %1").arg(QStringLiteral(SORVIK_VERSION));
}
