#pragma once

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The program's command line: --help, --version, --frame-size WxH (instead
// of the frame-size dialog, checked as that dialog checks its fields),
// --workdir DIR (folder of "Sorvik.ini" and the log file), --connect
// (Connect once the window is up, with the remembered login), --render
// auto|opengl|software (how the live picture is drawn, instead of the
// settings file's "Render") and --station (no window: an unattended
// station). Parsing only reads the arguments and the file system; the
// program acts on the result.
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    enum Action {
        RUN,        // start the console with the options below
        HELP,       // print helpText() on standard output, exit 0
        VERSION,    // print versionText() on standard output, exit 0
        BAD_USAGE   // print errorText() on standard error, exit USAGE_EXIT_CODE
    };
    static constexpr int USAGE_EXIT_CODE = 2;

    CommandLine();

    // arguments()[0] is the program. A relative --workdir is taken from
    // currentDir (the process's current directory when empty).
    Action parse(const QStringList &arguments, const QString &currentDir = QString());

    // Whether the last parse failed only on options this parser does not
    // know (such as the GUI toolkit's own, which the application object
    // takes out of the arguments later).
    bool onlyUnknownOptions() const { return unknownOnly; }

    QString errorText() const { return error; }
    // Needs the application object (it names the program).
    QString helpText() const;
    static QString versionText();   // "Sorvik 1.1"

    bool hasFrameSize() const { return frameSizeGiven; }
    int frameWidth() const { return width; }
    int frameHeight() const { return height; }
    QString workDir() const { return workFolder; }   // absolute; empty: stay where started
    bool connectAtStart() const { return connectGiven; }
    // --station: the console with no window (an unattended station).
    bool station() const { return stationGiven; }
    // --site: the site view (every console on the MQTT broker).
    bool site() const { return siteGiven; }
    // "host[:port]" of an MQTT broker to publish to; empty: as the settings say.
    QString mqttBroker() const { return broker; }
    // "auto", "opengl" or "software"; empty: as the settings say.
    QString render() const { return renderName; }

    // Whether `name` is one of the ways to draw the picture that --render and
    // the setting "Render" take (any letter case).
    static bool isRenderName(const QString &name);

private:
    QCommandLineParser parser;
    QCommandLineOption frameSizeOption;
    QCommandLineOption workDirOption;
    QCommandLineOption connectOption;
    QCommandLineOption mqttOption;
    QCommandLineOption renderOption;
    QCommandLineOption stationOption;
    QCommandLineOption siteOption;
    QString error;
    bool unknownOnly = false;
    bool frameSizeGiven = false;
    int width = 0;
    int height = 0;
    QString workFolder;
    bool connectGiven = false;
    bool stationGiven = false;
    bool siteGiven = false;
    QString broker;
    QString renderName;
};
