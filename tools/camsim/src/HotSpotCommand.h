#pragma once

#include <QByteArray>
#include <QString>

// A line on the simulator's standard input that shows or hides the hot spot
// of one camera or of all: "hot K on", "hot K off", "hot all on",
// "hot all off" (words separated by blanks, case as written).
struct HotSpotCommand
{
    int camera = -1; // -1: every camera
    bool on = false;

    // Parses one line (without its line end) for a process of `cameras`
    // cameras. False with a reason in error for anything else.
    static bool parse(const QByteArray &line, int cameras, HotSpotCommand &out, QString &error);
};
