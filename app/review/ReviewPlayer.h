#pragma once

#include <QVector>

// The Review window's arithmetic: the clip's pictures and the temperature
// track's lines on one clock (seconds of the clip's presentation time), and
// the chart, whose X is the track's line number (the strip chart counts
// samples). No widget in sight: the window asks it which picture to show and
// where the chart's cursor goes.
class ReviewPlayer
{
public:
    // Presentation times of the pictures, ascending.
    void setFrames(const QVector<double> &seconds) { m_frames = seconds; }
    // Times of the track's lines in file order; empty without a track.
    // They ascend, except around a break in the stream, where the frames
    // that came while no picture did may overlap the pictures after it.
    void setTrack(const QVector<double> &seconds);

    int frameCount() const { return int(m_frames.size()); }
    int lineCount() const { return int(m_track.size()); }
    double frameSeconds(int frame) const;
    double firstSeconds() const { return m_frames.isEmpty() ? 0.0 : m_frames.first(); }
    double lastSeconds() const { return m_frames.isEmpty() ? 0.0 : m_frames.last(); }

    // The picture whose time stamp is nearest (the earlier one on a tie);
    // -1 without pictures.
    int nearestFrame(double seconds) const;
    // The picture on screen at that time while playing: the last one whose
    // time has come (the first one before it).
    int frameAt(double seconds) const;
    // Playing from `startFrame` for `elapsedSeconds`.
    int playedFrame(int startFrame, double elapsedSeconds) const;

    // The track line nearest in time; -1 without a track.
    int nearestLine(double seconds) const;
    // Chart X (fractional line number) of a time, between the lines around
    // it; clamped to the track's first and last line.
    double chartX(double seconds) const;
    // The time at chart X, the inverse of chartX within the track.
    double secondsAtChartX(double x) const;
    // A click on the chart: the picture nearest to the time under it.
    int frameForChartX(double x) const { return nearestFrame(secondsAtChartX(x)); }

private:
    QVector<double> m_frames;
    QVector<double> m_track;
    bool m_trackAscending = true;
    // A track that does not ascend: its times sorted, and their lines.
    QVector<double> m_sortedTimes;
    QVector<int> m_sortedLines;
};
