#pragma once

#include "AlarmTrackFile.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Loads a clip and decodes its pictures on a thread of its own, so a long
// seek (back to a key frame seconds away) never holds up the console's
// window. Requests are coalesced: while one picture is decoded only the
// newest request waits, so dragging the slider or playing faster than the
// disk asks for no backlog. Results arrive as queued signals.
class ReviewDecoder : public QObject
{
    Q_OBJECT
public:
    struct Clip
    {
        bool ok = false;
        QString error;                               // !ok: why
        QString path;
        QSize size;
        QVector<double> frameSeconds;
        std::optional<AlarmTrackFile::Track> track;  // the .tsv beside it, when there is one
        QString trackError;                          // a .tsv that could not be read
    };

    explicit ReviewDecoder(QObject *parent = nullptr);
    ~ReviewDecoder() override;   // waits for the picture being decoded

    // Opens the clip and the track beside it; loaded() tells.
    void open(const QString &path);
    // The picture at `index`; decoded() tells (a null image when it failed).
    void request(int index);

signals:
    void loaded(const ReviewDecoder::Clip &clip);
    void decoded(int index, const QImage &image);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    QString m_openPath;        // an open asked for
    int m_wanted = -1;         // the newest picture asked for
    std::thread m_thread;
};

Q_DECLARE_METATYPE(ReviewDecoder::Clip)
