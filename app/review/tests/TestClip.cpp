/*
 * Builds H.264 test clips by piping raw pictures into a separate ffmpeg process, each picture
 * stamped with its own index through TimeStamp, and reads that index back from a decoded picture.
 * remux copies a finished clip into another container without encoding it again. When FFMPEG_BIN
 * is not defined at build time, make and remux only report "ffmpeg not found" and return false.
 */
#include "TestClip.h"

#include "TimeStamp.h"

#include <QProcess>

#include <vector>

namespace TestClip {

// ffmpeg reads rgb0 pictures from stdin ("-i -"). Equal -g and -keyint_min with -sc_threshold 0
// put a key frame exactly every keyInterval pictures, and -bf 0 keeps decode order equal to
// display order.
bool make(const QString &path, const Options &o, QString *error)
{
#ifndef FFMPEG_BIN
    Q_UNUSED(path);
    Q_UNUSED(o);
    if (error)
        *error = QStringLiteral("ffmpeg not found");
    return false;
#else
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral(FFMPEG_BIN),
                 {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb0", "-s",
                  QStringLiteral("%1x%2").arg(o.size.width()).arg(o.size.height()), "-r", QString::number(o.fps),
                  "-i", "-", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-bf", "0", "-g",
                  QString::number(o.keyInterval), "-keyint_min", QString::number(o.keyInterval), "-sc_threshold", "0",
                  "-pix_fmt", "yuv420p", "-movflags", "frag_keyframe+empty_moov+default_base_moof", "-f", "mp4",
                  path});
    if (!ffmpeg.waitForStarted(10000)) {
        if (error)
            *error = ffmpeg.errorString();
        return false;
    }
    const int w = o.size.width();
    const int h = o.size.height();
    // Four bytes a pixel to match rgb0; the size is computed in size_t so w * h cannot overflow
    // int.
    std::vector<uint32_t> picture(size_t(w) * size_t(h));
    for (int n = 0; n < o.frames; ++n) {
        // A picture of its own below the stamp, so no two pictures are alike.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture[size_t(y) * size_t(w) + size_t(x)] = uint32_t(((x + 3 * n) & 0xFF) << 8 | ((y + n) & 0xFF));
        // The stamp is written after the pattern, so it lies on top of it.
        TimeStamp::write(picture.data(), w, h, w, uint64_t(n));
        ffmpeg.write(reinterpret_cast<const char *>(picture.data()), qint64(picture.size() * 4));
        if (!ffmpeg.waitForBytesWritten(30000))
            break;
    }
    // Closing stdin is ffmpeg's end of input; without it, waitForFinished would only time out.
    ffmpeg.closeWriteChannel();
    // A timeout, a crash or a nonzero exit all fail, with ffmpeg's stderr as the reason.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(ffmpeg.readAllStandardError());
        return false;
    }
    return true;
#endif
}

// -c copy keeps every coded picture, and -f sets the container whatever the extension of `to`
// says.
bool remux(const QString &from, const QString &to, const QString &format, QString *error)
{
#ifndef FFMPEG_BIN
    Q_UNUSED(from);
    Q_UNUSED(to);
    Q_UNUSED(format);
    if (error)
        *error = QStringLiteral("ffmpeg not found");
    return false;
#else
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral(FFMPEG_BIN), {"-v", "error", "-y", "-i", from, "-c", "copy", "-f", format, to});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        if (error)
            *error = ffmpeg.errorString() + QLatin1Char(' ') + QString::fromUtf8(ffmpeg.readAllStandardError());
        return false;
    }
    return true;
#endif
}

// Only RGB888 pictures are read; rows are passed with their real stride (bytesPerLine), which may
// include padding.
int numberOf(const QImage &picture)
{
    if (picture.isNull() || picture.format() != QImage::Format_RGB888)
        return -1;
    uint64_t ms = 0;
    if (!TimeStamp::read(picture.constBits(), picture.width(), picture.height(), int(picture.bytesPerLine()), ms))
        return -1;
    return int(ms);
}

} // namespace TestClip
