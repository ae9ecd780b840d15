#include "ProgramStart.h"

#include "SiteWindow.h"

#include "CommandLine.h"
#include "Console.h"
#include "FrameSize.h"
#include "ModeSelDlg.h"
#include "MqttSettings.h"
#include "QuitSignals.h"
#include "SettingsFileGuard.h"
#include "SorvikDlg.h"
#include "Station.h"
#include "TarnImageDisplay.h"
#include "WindowSettings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QSettings>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

Q_LOGGING_CATEGORY(lcStart, "sorvik.start")

#ifndef SORVIK_TRANSLATIONS_RELDIR
#error "SORVIK_TRANSLATIONS_RELDIR must name the translations folder relative to the program's"
#endif

namespace {

const char *const TRANSLATION_FILE = "lang_ko.qm";
// How the live picture is drawn, when --render does not say: auto, opengl or
// software.
const char *const RENDER_KEY = "Render";

// Serialized values in the settings file never come from the console and can
// abort Qt's INI reader; take them out (keeping the original beside it) before
// the first dialog reads the file.
void repairSettingsFile()
{
    const SettingsRepair repair = dropSerializedSettings(QString::fromLatin1(kSettingsFileName));
    if (!repair.error.isEmpty())
        qCWarning(lcStart) << "settings file could not be checked:" << repair.error;
    if (repair.changed)
        qCWarning(lcStart).noquote() << "settings file: dropped unreadable values of"
                                     << repair.droppedKeys.join(QLatin1String(", "))
                                     << "- the original is kept as" << repair.backupPath;
}

// How the picture is drawn: --render, else the settings file's "Render",
// else chosen by the OpenGL renderer. Set before the first dialog, so the
// renderer is read (in a helper process) while the operator picks the
// frame size.
void chooseRenderPath(const CommandLine &commandLine)
{
    QString name = commandLine.render();
    if (name.isEmpty()) {
        const QSettings settings(QString::fromLatin1(kSettingsFileName), QSettings::IniFormat);
        const QString stored = settings.value(QLatin1String(RENDER_KEY)).toString().trimmed();
        if (CommandLine::isRenderName(stored))
            name = stored.toLower();
        else if (!stored.isEmpty())
            qCWarning(lcStart).noquote() << "settings file: Render=" + stored
                                         << "is not auto, opengl or software - the picture's drawing is chosen "
                                            "by the OpenGL renderer";
    }
    TarnImageDisplay::setRenderPath(name == QLatin1String("opengl")     ? TarnImageDisplay::RENDER_OPENGL
                                    : name == QLatin1String("software") ? TarnImageDisplay::RENDER_SOFTWARE
                                                                        : TarnImageDisplay::RENDER_AUTO);
}

void printTo(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    if (!text.endsWith(QLatin1Char('\n')))
        std::fputc('\n', stream);
    std::fflush(stream);
}

// Help, version and errors; -1 when the program goes on.
int answered(CommandLine::Action action, const CommandLine &commandLine)
{
    switch (action) {
    case CommandLine::HELP:
        printTo(stdout, commandLine.helpText());
        return 0;
    case CommandLine::VERSION:
        printTo(stdout, CommandLine::versionText());
        return 0;
    case CommandLine::BAD_USAGE:
        printTo(stderr, commandLine.errorText());
        return CommandLine::USAGE_EXIT_CODE;
    case CommandLine::RUN:
        break;
    }
    return -1;
}

// The console core, then the main window on top of it, until the event loop
// ends; --connect presses Connect once the window is shown.
int runMainWindow(QApplication &app, const CommandLine &commandLine)
{
    Console console;
    SorvikDlg window(console);
    window.show();
    console.startAutomation(commandLine.mqttBroker());
    if (commandLine.connectAtStart())
        QTimer::singleShot(0, &window, &SorvikDlg::connectWithRememberedLogin);
    return app.exec();
}

// The frame size a station runs with: --frame-size, else the size the
// frame-size dialog saved in "Sorvik.ini"; false when neither gives one.
bool stationFrameSize(const CommandLine &commandLine, int *width, int *height)
{
    if (commandLine.hasFrameSize()) {
        *width = commandLine.frameWidth();
        *height = commandLine.frameHeight();
        return true;
    }
    const QSettings settings(QString::fromLatin1(kSettingsFileName), QSettings::IniFormat);
    return parseFrameSide(settings.value(QLatin1String(ModeSelDlg::WIDTH_KEY)).toString(), width)
           && parseFrameSide(settings.value(QLatin1String(ModeSelDlg::HEIGHT_KEY)).toString(), height);
}

QStringList argumentList(int argc, char *argv[])
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

} // namespace

QString translationsFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                           + QStringLiteral(SORVIK_TRANSLATIONS_RELDIR));
}

bool installLocaleTranslation(QCoreApplication &app)
{
    // Qt's own texts (standard buttons, file dialogs) from Qt's translations
    // when the system has them (Debian: qttranslations5-l10n).
    static QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);

    static QTranslator translator;   // lives as long as the application refers to it
    // No file for the system's language is the usual case: the built-in
    // English texts stay.
    if (!translator.load(QLocale(), QStringLiteral("lang"), QStringLiteral("_"), translationsFolder()))
        return false;
    return app.installTranslator(&translator);
}

bool installTranslation(QApplication &app)
{
    const QString name = QString::fromLatin1(TRANSLATION_FILE);
    if (!QFileInfo::exists(name))
        return false;
    // Lives until the process ends, as the application refers to it.
    static QTranslator translator;
    if (!translator.load(name, QString(), QStringLiteral(""), QStringLiteral(""))) {
        qCDebug(lcStart) << "translation file not loadable:" << name;
        return false;
    }
    return app.installTranslator(&translator);
}

bool commandLineNeedsNoWindow(int argc, char *argv[])
{
    CommandLine commandLine;
    const CommandLine::Action action = commandLine.parse(argumentList(argc, argv));
    // Options this parser does not know may be the toolkit's own (-platform,
    // -style ...): the application object takes those out, so they are
    // judged after it exists.
    if (action == CommandLine::BAD_USAGE)
        return !commandLine.onlyUnknownOptions();
    return action != CommandLine::RUN;
}

int answerCommandLine(QCoreApplication &app)
{
    installLocaleTranslation(app);
    CommandLine commandLine;
    const int code = answered(commandLine.parse(app.arguments()), commandLine);
    return code < 0 ? 0 : code;
}

int runSorvik(QApplication &app)
{
    return runSorvik(app, QStringList{QCoreApplication::applicationFilePath()});
}

// The start both faces share: the system's translation, the command line
// (help, version and a bad command line end here) and the working folder.
// Returns the exit code when the program ends here, -1 when it goes on.
static int startFromCommandLine(QCoreApplication &app, const QStringList &arguments, CommandLine &commandLine)
{
    installLocaleTranslation(app);
    const int code = answered(commandLine.parse(arguments), commandLine);
    if (code >= 0)
        return code;
    if (!commandLine.workDir().isEmpty() && !QDir::setCurrent(commandLine.workDir())) {
        printTo(stderr, CommandLine::tr("--workdir %1: no such folder.").arg(commandLine.workDir()));
        return CommandLine::USAGE_EXIT_CODE;
    }
    return -1;
}

int runSorvik(QApplication &app, const QStringList &arguments)
{
    CommandLine commandLine;
    const int code = startFromCommandLine(app, arguments, commandLine);
    if (code >= 0)
        return code;

    installTranslation(app);
    repairSettingsFile();
    // The site view: no frame-size dialog, no camera of its own.
    if (commandLine.site())
        return SiteWindow::run(app, commandLine.mqttBroker());
    chooseRenderPath(commandLine);

    if (commandLine.hasFrameSize()) {
        realWidth = commandLine.frameWidth();
        realHeight = commandLine.frameHeight();
        return runMainWindow(app, commandLine);
    }
    // Destroyed after the main window: its destructor stores the custom size.
    ModeSelDlg modeSel(nullptr);
    modeSel.setModal(true);
    if (modeSel.exec() == 0)
        return 0;
    return runMainWindow(app, commandLine);
}

bool commandLineRunsStation(int argc, char *argv[])
{
    CommandLine commandLine;
    return commandLine.parse(argumentList(argc, argv)) == CommandLine::RUN && commandLine.station();
}

int runStation(QCoreApplication &app, const QStringList &arguments)
{
    CommandLine commandLine;
    const int code = startFromCommandLine(app, arguments, commandLine);
    if (code >= 0)
        return code;
    repairSettingsFile();
    int width = 0, height = 0;
    if (!stationFrameSize(commandLine, &width, &height)) {
        printTo(stderr, CommandLine::tr("--station needs the camera's frame size: --frame-size WIDTHxHEIGHT, or "
                                        "RealW and RealH (%1 to %2) in %3 in the working folder %4.")
                            .arg(FRAME_SIDE_MIN)
                            .arg(FRAME_SIDE_MAX)
                            .arg(QString::fromLatin1(kSettingsFileName))
                            .arg(QDir::currentPath()));
        return CommandLine::USAGE_EXIT_CODE;
    }
    realWidth = width;
    realHeight = height;
    // Standard error is the operator's log here (journald keeps it): the
    // diagnostic traces stay off unless QT_LOGGING_RULES turns them on.
    QLoggingCategory::setFilterRules(QStringLiteral("sorvik.*.debug=false"));

    // Made first, gone last: a second signal during the way down ends the
    // process at once.
    QuitSignals quitSignals;
    Station::Options options;
    options.mqttBroker = commandLine.mqttBroker();
    Station station(options);
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [&station](int signalNumber) {
        station.console().log(QStringLiteral("Station - quitting on signal %1").arg(signalNumber), false);
        QCoreApplication::quit();
    });
    station.start();
    return app.exec();
}
