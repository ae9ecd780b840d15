#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Clips for the Review tests, made by the ffmpeg program from pictures that
// carry their own number as a time stamp (the simulator's stamp layout), in
// the fragmented MP4 form the grabber writes.
namespace TestClip {

struct Options
{
    int frames = 90;
    int fps = 30;
    int keyInterval = 15;          // pictures from one key frame to the next
    QSize size = QSize(320, 240);
};

// Writes the clip; false (and the reason in error) when ffmpeg is missing
// or fails.
bool make(const QString &path, const Options &options, QString *error = nullptr);

// The clip at `from` copied picture for picture into another container
// (ffmpeg's format name: "mov", "mpegts"), written to `to` whatever its name.
bool remux(const QString &from, const QString &to, const QString &format, QString *error = nullptr);

// The number a picture carries, or -1 when it cannot be read.
int numberOf(const QImage &picture);

} // namespace TestClip
