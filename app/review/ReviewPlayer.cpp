#include "ReviewPlayer.h"

#include <algorithm>
#include <cmath>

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
    return int((x - *before <= *after - x ? before : after) - values.begin());
}

} // namespace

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
    return std::max(0, int(after - m_frames.begin()) - 1);
}

int ReviewPlayer::playedFrame(int startFrame, double elapsedSeconds) const
{
    return frameAt(frameSeconds(startFrame) + std::max(0.0, elapsedSeconds));
}

int ReviewPlayer::nearestLine(double seconds) const
{
    return nearestIndex(m_track, seconds);
}

double ReviewPlayer::chartX(double seconds) const
{
    if (m_track.isEmpty())
        return 0.0;
    if (seconds <= m_track.first())
        return 0.0;
    if (seconds >= m_track.last())
        return double(m_track.size() - 1);
    const auto after = std::upper_bound(m_track.begin(), m_track.end(), seconds);
    const int i = int(after - m_track.begin()) - 1;
    const double span = m_track.at(i + 1) - m_track.at(i);
    return span > 0.0 ? i + (seconds - m_track.at(i)) / span : double(i);
}

double ReviewPlayer::secondsAtChartX(double x) const
{
    if (m_track.isEmpty())
        return 0.0;
    if (!std::isfinite(x) || x <= 0.0)
        return m_track.first();
    if (x >= double(m_track.size() - 1))
        return m_track.last();
    const int i = int(std::floor(x));
    return m_track.at(i) + (x - i) * (m_track.at(i + 1) - m_track.at(i));
}
