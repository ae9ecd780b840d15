#pragma once

#include <QtGlobal>

// X bookkeeping of the strip chart, kept apart from the chart so the jumps,
// the trimming rule and the view clamping can be checked on their own.
//
// Samples are numbered by a counter that grows by `step` per sample. The
// full range spans `rangeFull` samples and ends at (or ahead of) the newest
// one; the view is a window of `viewCount` samples starting `viewOffset`
// samples after the full range's minimum. When a series has collected more
// than a full range of samples since the last jump, both ranges jump ahead by
// a quarter of the view, so the visible axis moves in steps instead of every
// sample; old points are dropped in blocks at those jumps.
class GraphXRange
{
public:
    int step() const { return m_step; }
    int rangeFull() const { return m_rangeFull; }
    int viewOffset() const { return m_viewOffset; }
    int viewCount() const { return m_viewCount; }
    qint64 counter() const { return m_counter; }

    double fullMin() const { return m_fullMin; }
    double fullMax() const { return m_fullMax; }
    double viewMin() const { return m_viewMin; }
    double viewMax() const { return m_viewMax; }

    // Samples on the full range (at least 1). Does not move anything: the
    // caller trims with the new count, then calls fitFullToCount().
    void setRangeFull(int count);
    // Full range := (min, min + (rangeFull - 1) * step), then the view is
    // clamped into it again.
    void fitFullToCount();

    // Clamps the window into the full range: a window running past the end is
    // moved left, an empty or oversized one becomes the whole range.
    void setView(int offset, int count);

    // Following the newest sample: the offset of a window of viewCount
    // samples whose right end is the newest sample (the one before the
    // counter), or 0 while fewer samples than the window exist since the
    // full range's minimum.
    int newestViewOffset() const;
    // Moves the window there, keeping its width. Returns true when it moved.
    bool followNewest();

    // Samples a series keeps counted after a jump (a quarter view less than
    // the full range).
    int keepCount() const;
    // A jump is due once a series has collected more than a full range.
    bool jumpDue(int maxAppended) const { return maxAppended > m_rangeFull; }
    // Moves the full range and the view right by (rangeFull - keep) * step.
    void jump();
    // A series' appended count after a jump.
    int appendedAfterJump(int appended) const;
    // Oldest points to remove from a series holding `points` at a jump: none
    // until it holds more than four full ranges, then down to 2 * full + 1.
    int pointsToTrim(int points) const;

    // End of a sample: the counter advances by one step.
    void advance() { m_counter += m_step; }
    // After advance() and the trim: the full range follows a counter that ran
    // past its end (or that lies before its start) and the view follows it.
    // Returns true when the ranges moved.
    bool followCounter();

private:
    int m_step = 1;
    int m_rangeFull = 500;
    int m_viewOffset = 0;
    int m_viewCount = 0;
    qint64 m_counter = 0;
    double m_fullMin = 0;
    double m_fullMax = 0;
    double m_viewMin = 0;
    double m_viewMax = 0;
};
