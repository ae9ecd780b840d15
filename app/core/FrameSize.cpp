/*
 * Holds the process-wide frame and display sizes with their start values and parses typed sizes;
 * on a refused text neither parser writes its outputs.
 */
#include "FrameSize.h"

#include <QString>
#include <QStringList>

int realWidth = 640;
int realHeight = 480;
std::atomic<int> displayWidth{1280};
std::atomic<int> displayHeight{720};

bool parseFrameSide(const QString &text, int *value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < FRAME_SIDE_MIN || v > FRAME_SIDE_MAX)
        return false;
    *value = v;
    return true;
}

bool parseFrameSize(const QString &text, int *width, int *height)
{
    // Splitting keeps empty parts, so "640x" or "640x480x2" do not give exactly two sides and are
    // refused.
    const QStringList sides = text.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseInsensitive);
    if (sides.size() != 2)
        return false;
    int w = 0;
    int h = 0;
    if (!parseFrameSide(sides.at(0), &w) || !parseFrameSide(sides.at(1), &h))
        return false;
    *width = w;
    *height = h;
    return true;
}
