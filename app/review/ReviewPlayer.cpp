/*
 * Keeps the pictures' and the track lines' times and answers lookups between them with binary
 * searches over ascending vectors. A track whose times do not ascend is looked up through a sorted
 * copy of its times paired with their original line numbers, and chartX then gives whole line
 * numbers only.
 */
#include "ReviewPlayer.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Index of the value nearest to `x` in an ascending list (the earlier on a
// tie); -1 for an empty list.
int nearestIndex(const QVector<double> &values, double x)
{
    if (values.isEmpty())
        return -1;
    const auto after = std::lower_bound(values.begin(), values.end(), x);
    if (after == values.begin())
        return 0;
    if (after == values.end())
        return int(values.size()) - 1;
    const auto before = after - 1;
    // Ties go to the earlier value: in {1, 2, 4}, x = 3 lies 1 from both 2 and 4 and gives index
    // 1.
    return int((x - *before <= *after - x ? before : after) - values.begin());
}

} // namespace

void ReviewPlayer::setTrack(const QVector<double> &seconds)
{
    m_track = seconds;
    m_trackAscending = std::is_sorted(m_track.begin(), m_track.end());
    m_sortedTimes.clear();
    m_sortedLines.clear();
    if (m_trackAscending)
        return;
    QVector<int> order(m_track.size());
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps lines with equal times in file order. Times {0, 1, 2, 1.5, 3} sort to {0,
    // 1, 1.5, 2, 3}, with lines {0, 1, 3, 2, 4}.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) { return m_track[a] < m_track[b]; });
    for (int line : qAsConst(order)) {
        m_sortedTimes << m_track[line];
        m_sortedLines << line;
    }
}

double ReviewPlayer::frameSeconds(int frame) const
{
    if (m_frames.isEmpty())
        return 0.0;
    return m_frames.at(std::clamp(frame, 0, int(m_frames.size()) - 1));
}

int ReviewPlayer::nearestFrame(double seconds) const
{
    return nearestIndex(m_frames, seconds);
}

int ReviewPlayer::frameAt(double seconds) const
{
    if (m_frames.isEmpty())
        return -1;
    const auto after = std::upper_bound(m_frames.begin(), m_frames.end(), seconds);
    // With pictures at 0, 0.04 and 0.08 s, a time of 0.05 s gives picture 1, and any time before 0
    // gives 0.
    return std::max(0, int(after - m_frames.begin()) - 1);
}

int ReviewPlayer::playedFrame(int startFrame, double elapsedSeconds) const
{
    return frameAt(frameSeconds(startFrame) + std::max(0.0, elapsedSeconds));
}

int ReviewPlayer::nearestLine(double seconds) const
{
    if (!m_trackAscending) {
        const int i = nearestIndex(m_sortedTimes, seconds);
        return i < 0 ? -1 : m_sortedLines.at(i);
    }
    return nearestIndex(m_track, seconds);
}

double ReviewPlayer::chartX(double seconds) const
{
    if (m_track.isEmpty())
        return 0.0;
    if (!m_trackAscending)
        return double(nearestLine(seconds));   // no line between lines to be sure of
    if (seconds <= m_track.first())
        return 0.0;
    if (seconds >= m_track.last())
        return double(m_track.size() - 1);
    const auto after = std::upper_bound(m_track.begin(), m_track.end(), seconds);
    const int i = int(after - m_track.begin()) - 1;
    const double span = m_track.at(i + 1) - m_track.at(i);
    // With lines at 10, 12 and 16 s, a time of 14 s gives 1.5. Two lines with the same time give a
    // span of 0 and the whole number.
    return span > 0.0 ? i + (seconds - m_track.at(i)) / span : double(i);
}

double ReviewPlayer::secondsAtChartX(double x) const
{
    if (m_track.isEmpty())
        return 0.0;
    // NaN and infinities give the first line's time; on the track above, x = 1.5 gives 12 + 0.5 *
    // 4 = 14 s back.
    if (!std::isfinite(x) || x <= 0.0)
        return m_track.first();
    if (x >= double(m_track.size() - 1))
        return m_track.last();
    const int i = int(std::floor(x));
    return m_track.at(i) + (x - i) * (m_track.at(i + 1) - m_track.at(i));
}
