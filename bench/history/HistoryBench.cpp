// History on a journal of a million rows (run it under a display: xvfb-run):
//
//   bench_history [rows] [file]
//
// makes `rows` rows (default 1,000,000, a second apart, the newest now) in
// `file` (default: a scratch folder; an existing file of that name is used
// as it is), then for each filter (every day, one area, yesterday) prints
// the time from the filter's change to the first rows on screen, the time to
// the count, and the GUI thread's worst gap (a 5 ms timer's longest wait):
//
//   before  the History of old, reproduced as it was: the newest 100,000
//           rows read on a worker thread, then a QTableWidget filled with
//           them, 8 cells a row, on the GUI thread
//   after   AlarmHistoryDlg: keyset pages from the journal's thread into a
//           table model, the count after the first page; and scrolling down
//           20 pages

#include "AlarmHistoryDlg.h"
#include "AlarmJournal.h"
#include "AlarmWords.h"
#include "JournalFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <cstdio>
#include <functional>

namespace {

class GapMeter : public QObject
{
public:
    GapMeter()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_worst = std::max(m_worst, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    qint64 worst() const { return std::max(m_worst, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_worst = 0;
};

bool waitFor(const std::function<bool()> &done, int timeoutMs = 600000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Filter
{
    const char *name;
    AlarmJournal::Filter filter;
};

QVector<Filter> filters()
{
    AlarmJournal::Filter all;
    AlarmJournal::Filter area;
    area.area = 3;
    AlarmJournal::Filter yesterday;
    yesterday.day = QDate::currentDate().addDays(-1);
    return {{"every day", all}, {"area 3", area}, {"yesterday", yesterday}};
}

// The History of old, as it was: read on a worker, then every cell on the GUI thread.
void before(AlarmJournal *journal, const Filter &f)
{
    QTableWidget table;
    table.setColumnCount(8);
    table.resize(900, 480);
    table.show();
    waitFor([] { return true; }, 0);
    GapMeter gaps;
    QElapsedTimer clock;
    clock.start();
    QFutureWatcher<QVector<AlarmJournal::Row>> watcher;
    bool shown = false;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, [&] {
        const QVector<AlarmJournal::Row> rows = watcher.result();
        table.setRowCount(rows.size());
        for (int row = 0; row < rows.size(); ++row) {
            const AlarmJournal::Row &r = rows.at(row);
            const QStringList texts{r.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                    r.kind,
                                    r.area >= 0 ? AlarmWords::areaName(r.area) : QString(),
                                    r.condition,
                                    r.threshold ? AlarmWords::temperatureText(*r.threshold) : QString(),
                                    r.peak ? AlarmWords::temperatureText(*r.peak) : QString(),
                                    r.detail,
                                    r.clip};
            for (int column = 0; column < 8; ++column) {
                auto *item = new QTableWidgetItem(texts.at(column));
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                table.setItem(row, column, item);
            }
        }
        table.resizeColumnsToContents();
        if (!rows.isEmpty())
            table.scrollToBottom();
        shown = true;
    });
    const QString path = journal->path();
    const AlarmJournal::Filter filter = f.filter;
    watcher.setFuture(QtConcurrent::run([journal, path, filter] {
        journal->flush();
        return AlarmJournal::read(path, filter);
    }));
    waitFor([&] { return shown; });
    QCoreApplication::processEvents();
    const qint64 firstMs = clock.elapsed();
    std::printf("before  %-10s  first rows %6lld ms (all %d rows at once)          worst GUI gap %6lld ms\n", f.name,
                firstMs, table.rowCount(), gaps.worst());
    std::fflush(stdout);
}

void after(AlarmJournal *journal, const Filter &f)
{
    AlarmHistoryDlg history(journal);
    history.show();
    auto *allDays = history.findChild<QCheckBox *>(QStringLiteral("checkBoxAllDays"));
    auto *area = history.findChild<QComboBox *>(QStringLiteral("comboBoxArea"));
    auto *day = history.findChild<QDateEdit *>(QStringLiteral("dateEditDay"));
    auto *info = history.findChild<QLabel *>(QStringLiteral("labelHistoryInfo"));
    auto *view = history.findChild<QTableView *>();
    // The window as the panel opens it (today), settled first.
    const auto settle = [&] {
        waitFor([&] { return !history.isLoading(); });
        waitFor([&] { return info->text().contains(QLatin1String("row")) && !info->text().contains(QLatin1String("...")); });
    };
    history.reload();
    settle();
    if (f.filter.area >= 0) {   // every day, then the area
        allDays->setChecked(true);
        settle();
    }

    GapMeter gaps;
    QElapsedTimer clock;
    clock.start();
    bool first = false;
    QObject::connect(&history, &AlarmHistoryDlg::loaded, [&] { first = true; });
    if (f.filter.area >= 0)
        area->setCurrentIndex(area->findData(f.filter.area));
    else if (f.filter.day.isValid())
        day->setDate(f.filter.day);
    else
        allDays->setChecked(true);
    waitFor([&] { return first && !history.isLoading(); });
    QCoreApplication::processEvents();
    const qint64 firstMs = clock.elapsed();
    waitFor([&] { return info->text().contains(QLatin1String("row")) && !info->text().contains(QLatin1String("...")); });
    const qint64 countMs = clock.elapsed();
    const qint64 gapFilter = gaps.worst();
    for (int i = 0; i < 20; ++i) {
        const int had = history.rows().size();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        waitFor([&] { return history.rows().size() > had; }, 10000);
    }
    const qint64 scrollMs = clock.elapsed() - countMs;
    std::printf("after   %-10s  first rows %6lld ms, count %6lld ms (%s)  worst GUI gap %6lld ms;"
                " 20 pages down %lld ms (%d rows), worst gap %lld ms\n",
                f.name, firstMs, countMs, qPrintable(info->text()), gapFilter, scrollMs, int(history.rows().size()),
                gaps.worst());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    QTemporaryDir scratch;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.filePath(QStringLiteral("Sorvik.db"));
    if (!QFileInfo::exists(path)) {
        QElapsedTimer made;
        made.start();
        const QString error =
            JournalFixture::fill(path, rows, QDateTime::currentDateTimeUtc().addMSecs(-rows * 1000), 1000);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "the journal could not be made: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%lld rows made in %lld ms, %lld MiB\n", rows, made.elapsed(), QFileInfo(path).size() >> 20);
    }
    AlarmJournal::Options options;
    options.path = path;
    options.pruning.keepDays = 0;   // the figures are History's, not a prune's
    options.pruning.keepMiB = 0;
    AlarmJournal journal(options);
    for (const Filter &f : filters())
        before(&journal, f);
    for (const Filter &f : filters())
        after(&journal, f);
    return 0;
}
