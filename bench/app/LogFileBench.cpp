// Times what the log file costs the thread that logs (the GUI thread in the
// console): append() per line, at the rate the log can reach (ten areas in
// alarm at 30 status frames a second write 300 lines a second) and flat out,
// and how long the writer thread then needs to get every line to disk.
// Prints the median and the worst append and the lines written per second.
//
//   bench_logfile [lines]      (default 200000; files go to a scratch folder)

#include "LogFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void report(const char *what, std::vector<double> &ns, double seconds, int lines)
{
    std::sort(ns.begin(), ns.end());
    std::printf("%-34s append median %6.0f ns, p99 %7.0f ns, worst %9.0f ns; %8.0f lines/s to disk\n", what,
                ns[ns.size() / 2], ns[ns.size() * 99 / 100], ns.back(), lines / seconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    QTemporaryDir dir;
    const QString text = QStringLiteral("Area 3 Alarm - Max 61.2 (limit 60.0) sendCmd - 0x2304 0x0001 Success");

    // The console's rate: 300 lines a second for three seconds.
    {
        LogFile log({dir.filePath(QStringLiteral("paced"))});
        std::vector<double> ns;
        const auto start = Clock::now();
        for (int i = 0; i < 900; ++i) {
            const QDateTime when = QDateTime::currentDateTime();   // the window takes it for its pane anyway
            const auto t0 = Clock::now();
            log.append(when, text, false);
            ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
            std::this_thread::sleep_until(start + std::chrono::microseconds(3333 * (i + 1)));
        }
        log.flush();
        report("300 lines/s (console's worst case)", ns,
               std::chrono::duration<double>(Clock::now() - start).count(), 900);
    }
    // Flat out: the queue fills faster than any disk takes it.
    {
        LogFile::Options o{dir.filePath(QStringLiteral("burst"))};
        o.maxQueued = lines;
        LogFile log(o);
        std::vector<double> ns;
        ns.reserve(size_t(lines));
        const auto start = Clock::now();
        const QDateTime when = QDateTime::currentDateTime();
        for (int i = 0; i < lines; ++i) {
            const auto t0 = Clock::now();
            log.append(when, text, i % 10 == 0);
            ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
        }
        log.flush();
        report("flat out", ns, std::chrono::duration<double>(Clock::now() - start).count(), lines);
    }
    return 0;
}
