#include "Station.h"

#include "Console.h"
#include "CredentialStore.h"
#include "FrameSize.h"
#include "LogFile.h"
#include "StatusDecoding.h"

#include <unistd.h>

namespace {

// Errors in red on a terminal; nothing but the text where the lines go to a
// file or the journal.
const char *const RED = "\033[31m";
const char *const RESET = "\033[0m";

Console::Options stationOptions()
{
    Console::Options options;
    options.decodePictures = false;
    options.retryFailedConnect = true;
    options.desktopAlerts = false;
    return options;
}

} // namespace

Station::Station(const Options &options, FILE *lines, QObject *parent)
    : QObject(parent), m_options(options), m_lines(lines)
{
    m_colour = m_lines && isatty(fileno(m_lines));
    m_console = std::make_unique<Console>(stationOptions());
    connect(m_console.get(), &Console::lineLogged, this, &Station::writeLine);
    // The edges of every alarm, as the window's log pane shows them; the
    // log file has the line for every frame.
    connect(m_console.get(), &Console::areaAlarmEdge, this, [this](int area, bool raised) {
        writeLine(QDateTime::currentDateTime(), areaAlarmLine(area, raised), false);
    });
}

Station::~Station()
{
    m_console->log(QStringLiteral("Station - stopping"), false);
    // Goodbyes to the broker, the link and the stream, clips closed, the
    // journal's last rows, the log written out.
    m_console.reset();
    if (m_lines)
        std::fflush(m_lines);
}

void Station::start()
{
    m_console->log(QStringLiteral("Image Size - %1x%2").arg(realWidth).arg(realHeight), false);
    m_console->log(m_console->credentials()->storeLine(), false);
    m_console->log(QStringLiteral("Station - no window; connecting and reconnecting for ever"), false);
    m_console->startAutomation(m_options.mqttBroker);
    m_console->connectWithRememberedLogin();
}

void Station::writeLine(const QDateTime &when, const QString &text, bool error)
{
    if (!m_lines)
        return;
    // One line each, whatever the text holds.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = LogFile::formatLine(when, flat, error).toUtf8();
    if (m_colour && error)
        std::fprintf(m_lines, "%s%s%s\n", RED, bytes.constData(), RESET);
    else
        std::fprintf(m_lines, "%s\n", bytes.constData());
    std::fflush(m_lines);
}
