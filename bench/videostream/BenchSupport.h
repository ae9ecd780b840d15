#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

class QProcess;

// What the video benchmarks share: their command line, the camera
// simulator they start, and the order statistics they print.
namespace BenchSupport {

// The value after `name` on the command line, or `fallback`.
QString argument(const QStringList& args, const QString& name, const QString& fallback);

// The simulator built with the benchmarks, if any (pass --camsim otherwise).
QString defaultCamsim();

// Reads the simulator's output until its ready line; the stream's location
// from that line, or an empty string after timeoutMs or once it exits.
QString waitUntilReady(QProcess& simulator, int timeoutMs);

// The value at `fraction` (0 ... 1) of the sorted values, nearest rank;
// 0 for none.
template <typename T>
double percentile(std::vector<T> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * (values.size() - 1) + 0.5));
    return double(values[index]);
}

} // namespace BenchSupport
