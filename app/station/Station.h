#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdio>
#include <memory>

class Console;

// The console's face without a window: an unattended station on a server,
// run by systemd (one per camera) or by hand. It starts the automation
// interfaces, connects at start with the remembered login and keeps the
// link up for ever (the console reconnects); every operator line goes to
// the log file as always and to standard error, one line each (journald
// keeps them), red only on a terminal. Nothing decodes the picture: the
// grabber receives for the pre-event ring, the alarm clips and recordings,
// and a snapshot decodes the newest picture from the ring.
class Station : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString mqttBroker;   // --mqtt; empty: as "Sorvik.ini" says
    };

    // Builds the console in the current folder (the working folder).
    // `lines`: where the operator lines go besides the log file (standard
    // error; a test may hand a file).
    explicit Station(const Options &options, FILE *lines = stderr, QObject *parent = nullptr);
    ~Station() override;   // the console's ordered teardown

    Console &console() const { return *m_console; }

    // The first lines, the automation interfaces, then Connect.
    void start();

private:
    void writeLine(const QDateTime &when, const QString &text, bool error);

    Options m_options;
    FILE *m_lines;
    bool m_colour = false;
    std::unique_ptr<Console> m_console;
};
