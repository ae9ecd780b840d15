#pragma once

#include <QString>
#include <QStringList>

// The simulator's command line. Defaults are the camera's own: the demo runs
// it without options.
struct CamSimOptions
{
    QString address = QStringLiteral("127.0.0.2");
    int rtspPort = 554;
    int controlPort = 32000;
    int width = 640, height = 480;
    int fps = 30;
    int bitrateKbit = 0; // video bit rate; 0: from the frame size
    int statusRate = 30;
    int streams = 3; // RTSP mounts served: /cam0_0 … /cam0_<streams - 1>
    // Cameras in this process: camera k serves /camK_* and its control link
    // on controlPort + k (each on a free port when controlPort is 0).
    int cameras = 1;
    QString user, password;
    bool stampTime = false;
    // The hot spot SIGUSR1 switches on and SIGUSR2 off: centre, radius
    // (picture pixels) and temperature; -1 centre: the picture's centre.
    double hotSpotX = -1, hotSpotY = -1, hotSpotRadius = 12, hotSpotTemperature = 400;
    bool hotSpotOn = false; // shown from the start
    QString eventsFile;
    // Fault injection for tests; -1 = off.
    int closeAfterFrames = -1;
    int garbageBetweenFrames = 0;
    int ackErrorAtBlock = -1;
    int ackWrongCmdAtBlock = -1;
    int ackNoneAtBlock = -1;
    int floodRate = 0;
    int hangAfterFrames = -1;
    int hangSeconds = 0;

    enum class Parse { Ok, Help, Error };
    // args includes the program name. On Error, message says why; on Help it
    // holds the help text.
    static Parse parse(const QStringList &args, CamSimOptions &out, QString &message);

    // One line for the start-up log: everything but the password.
    QString summary() const;
};
