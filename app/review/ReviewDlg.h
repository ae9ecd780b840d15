#pragma once

#include "AlarmTrackFile.h"
#include "ReviewDecoder.h"
#include "ReviewPlayer.h"

#include <QElapsedTimer>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class ReviewChart;
class TarnImageDisplay;
struct OverDraw_Rect;

namespace Ui {
class ReviewDlg;
}

// The Review window: an alarm clip or any MP4 recording, played, paused,
// stepped a picture at a time or moved with the slider, and beneath it the
// temperature track beside the file (same name, ".tsv") as a strip chart
// with a cursor at the picture shown; a click on the chart shows the picture
// nearest to that time. The clip's areas are drawn over the picture, red and
// marked "ALARM" while their alarm bit is set. Without a track the chart
// is hidden. Decoding runs on a thread of its own (ReviewDecoder).
class ReviewDlg : public QWidget
{
    Q_OBJECT

public:
    explicit ReviewDlg(QWidget *parent = nullptr);
    ~ReviewDlg() override;

    // Loads the file; clipLoaded tells how it went.
    void openClip(const QString &path);
    QString path() const { return m_path; }

    // What the window shows, for its readers and checks.
    const ReviewPlayer &player() const { return m_player; }
    bool isLoaded() const { return m_loaded; }
    bool hasTrack() const { return m_track.has_value(); }
    int shownFrame() const { return m_shown; }
    bool isPlaying() const;
    TarnImageDisplay *display() const;
    ReviewChart *chart() const;
    // The names written beside the areas ("Area3", "Area3 ALARM").
    QStringList areaLabels() const { return m_areaLabels; }

signals:
    void clipLoaded(bool ok);
    void frameShown(int index);

public slots:
    void on_pushButtonPlay_toggled(bool checked);
    void on_pushButtonStep_clicked();
    void on_pushButtonStepBack_clicked();
    void on_sliderPosition_valueChanged(int value);

private:
    void onLoaded(const ReviewDecoder::Clip &clip);
    void onDecoded(int index, const QImage &image);
    void seek(int frame);
    void playTick();
    void stopPlaying();
    void showTrack();
    void createAreaOverlays();
    void updateAreaOverlays(int line);
    void drawAreaLabels(QImage &picture) const;
    void updateTexts();

    Ui::ReviewDlg *ui;
    std::unique_ptr<ReviewDecoder> m_decoder;
    ReviewPlayer m_player;
    QString m_path;
    bool m_loaded = false;
    std::optional<AlarmTrackFile::Track> m_track;
    QSize m_pictureSize;
    int m_requested = -1;
    int m_shown = -1;
    QTimer m_playTimer;
    QElapsedTimer m_playClock;
    int m_playStart = 0;
    QVector<OverDraw_Rect *> m_areaRects;
    QStringList m_areaLabels;
};
