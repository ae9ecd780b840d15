// Feeds the temperature graph the way the main window does (26 values and the
// end of the sample per status frame, on the GUI thread, with the event loop
// running between frames) and prints the time per sample, the memory held by
// the series and the chart's paint time at full screen size.
//
// Usage: graphbench [--samples N] [--full N] [--view N] [--events-every N]
// Without --full it runs twice: with the dialog's ranges (full 18000, view
// 1000: past the first jump) and with full 4000 (jumps and a trim).
// --events-every N runs the event loop (and so a repaint) only every N
// samples, to reach the largest series (4 x full) in a shorter run.
// Run it on a display (xvfb-run -a -s "-screen 0 1920x1200x24" graphbench).

#include "TarnGraphWidget.h"
#include "TarnLineSeries.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const char *const kSeriesNames[26] = {
    "Center", "FrameMin", "FrameMax", "FrameAvg",
    "AreaMin0", "AreaMax0", "AreaMin1", "AreaMax1", "AreaMin2", "AreaMax2", "AreaMin3", "AreaMax3",
    "AreaMin4", "AreaMax4", "AreaMin5", "AreaMax5", "AreaMin6", "AreaMax6", "AreaMin7", "AreaMax7",
    "AreaMin8", "AreaMax8", "AreaMin9", "AreaMax9", "ColorbarMin", "ColorbarMax"};

long rssKiB()
{
    // /proc files report no size, so read them whole rather than by line.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLong();
    }
    return -1;
}

struct Stats
{
    double median;
    double p99;
    double worst;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

// Temperatures in degrees, moving slowly like a real scene, with a little noise.
double value(int series, int sample)
{
    const double base = 20 + series * 0.7;
    return base + 5 * std::sin(sample * 0.002 + series) + 0.1 * ((sample * 7919 + series * 104729) % 17 - 8);
}

void run(int samples, int full, int view, int eventsEvery)
{
    std::printf("\n== %d samples, X Range Full %d, View %d, 26 series (4 shown), event loop every %d sample(s) ==\n",
                samples, full, view, eventsEvery);

    auto *graph = new TarnGraphWidget;
    graph->chart()->setTheme(QtCharts::QChart::ChartThemeDark);
    graph->setTitle("Temperature");
    graph->setMouseTracking(true);
    graph->setAutoYRange(true);
    graph->setXRangeFull(full);
    graph->setXRangeView(0, view);
    for (int i = 0; i < 26; ++i) {
        graph->addSeries(kSeriesNames[i]);
        graph->setSeriesVisible(kSeriesNames[i], i < 4);
    }
    graph->resize(978 - 220, 724 - 20);   // the graph's part of the dialog
    graph->show();
    QApplication::processEvents();

    const long rssBefore = rssKiB();
    std::vector<double> feedMs;
    std::vector<double> frameMs;
    feedMs.reserve(samples);
    frameMs.reserve(samples);
    int jumps = 0;
    int trims = 0;
    double worstFeedAt = 0;
    int worstFeedSample = 0;
    QElapsedTimer total;
    total.start();
    for (int n = 0; n < samples; ++n) {
        const double xMinBefore = graph->xRange().fullMin();
        const int pointsBefore = graph->findSeries("Center")->count();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 26; ++i)
            graph->appendValue(i, value(i, n));
        graph->nextX();
        const double feed = t.nsecsElapsed() / 1e6;
        // What the GUI thread does until the next frame: the repaint the feed asked for.
        if ((n + 1) % eventsEvery == 0) {
            QApplication::processEvents();
            frameMs.push_back(t.nsecsElapsed() / 1e6);
        }
        feedMs.push_back(feed);
        if (feed > worstFeedAt) {
            worstFeedAt = feed;
            worstFeedSample = n + 1;
        }
        if (graph->xRange().fullMin() > xMinBefore + 1)
            ++jumps;
        if (graph->findSeries("Center")->count() < pointsBefore)
            ++trims;
    }
    const double seconds = total.nsecsElapsed() / 1e9;
    const long rssAfter = rssKiB();

    qint64 points = 0;
    for (QtCharts::QAbstractSeries *s : graph->chart()->series())
        points += static_cast<TarnLineSeries *>(s)->count();

    const Stats feed = stats(feedMs);
    const Stats frame = stats(frameMs);
    std::printf("jumps %d, trims %d, points per series at the end %d, total run %.1f s\n", jumps, trims,
                graph->findSeries("Center")->count(), seconds);
    std::printf("feed (26 appendValue + nextX):   median %.3f ms  p99 %.3f ms  worst %.3f ms (sample %d)\n",
                feed.median, feed.p99, feed.worst, worstFeedSample);
    std::printf("feed + event loop (incl. paint): median %.3f ms  p99 %.3f ms  worst %.3f ms\n", frame.median,
                frame.p99, frame.worst);
    std::printf("series memory: %lld points, %.1f MiB as QPointF + %.1f MiB OpenGL copy; RSS grew %.1f MiB\n",
                points, points * double(sizeof(QPointF)) / (1 << 20), points * 2.0 * sizeof(float) / (1 << 20),
                (rssAfter - rssBefore) / 1024.0);

    // Paint time at full screen size.
    const QRect screen = graph->screen()->geometry();
    graph->setGeometry(screen);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    std::vector<double> paintMs;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        graph->repaint();
        QApplication::processEvents();
        paintMs.push_back(t.nsecsElapsed() / 1e6);
    }
    const Stats paint = stats(paintMs);
    std::printf("paint at %dx%d: median %.2f ms  worst %.2f ms\n", screen.width(), screen.height(), paint.median,
                paint.worst);
    graph->setXRangeView(0, full);
    paintMs.clear();
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        graph->repaint();
        QApplication::processEvents();
        paintMs.push_back(t.nsecsElapsed() / 1e6);
    }
    const Stats paintAll = stats(paintMs);
    std::printf("paint at %dx%d with the whole full range in view: median %.2f ms  worst %.2f ms\n",
                screen.width(), screen.height(), paintAll.median, paintAll.worst);
    delete graph;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int samples = 20000;
    int full = 0;
    int view = 1000;
    int eventsEvery = 1;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--samples")
            samples = args[i + 1].toInt();
        else if (args[i] == "--full")
            full = args[i + 1].toInt();
        else if (args[i] == "--view")
            view = args[i + 1].toInt();
        else if (args[i] == "--events-every")
            eventsEvery = std::max(1, args[i + 1].toInt());
    }
    samples = std::max(samples, 1);
    if (full > 0) {
        run(samples, full, view, eventsEvery);
    } else {
        run(samples, 18000, view, eventsEvery);
        run(samples, 4000, view, eventsEvery);
    }
    return 0;
}
