#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>

#include <memory>

// Reads an MP4 recording or alarm clip picture by picture with FFmpeg's
// libraries: open() walks every packet once for the pictures' time stamps
// (a fragmented file cut short by a crash is read up to its last whole
// fragment); frame() decodes any picture, going back to the key frame
// before it when it is not the next one. Only MP4 and MOV files open,
// whatever their name says, and nothing but the file itself is ever read.
// Not thread-safe: one thread uses one reader.
class ClipReader
{
public:
    ClipReader();
    ~ClipReader();
    ClipReader(const ClipReader &) = delete;
    ClipReader &operator=(const ClipReader &) = delete;

    bool open(const QString &path);
    void close();
    QString errorString() const { return m_error; }

    QSize size() const;
    // Each picture's presentation time in seconds, ascending: the time
    // stamps as the file holds them (an alarm clip's track uses the same clock).
    const QVector<double> &frameSeconds() const { return m_seconds; }
    int frameCount() const { return int(m_seconds.size()); }
    bool isKeyFrame(int index) const;

    // The picture at `index` as RGB888; null when it cannot be decoded.
    QImage frame(int index);

private:
    struct Private;
    std::unique_ptr<Private> d;
    QVector<double> m_seconds;
    QString m_error;
};
