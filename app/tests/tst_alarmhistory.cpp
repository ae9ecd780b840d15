// The History window on a long journal: 200,000 rows in a file of the
// journal's own making. The window shows its first rows, follows the filters
// and scrolls without the GUI thread ever stopping long (a timer that should
// tick every 5 ms measures the longest gap), and closing it with the
// journal in the middle of a read never holds up the end of the program.
// The bound here is generous (a loaded 2-core machine); the figures for a
// million rows are bench_history's.

#include <QtTest>

#include "AlarmHistoryDlg.h"
#include "AlarmJournal.h"
#include "JournalFixture.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

constexpr qint64 ROWS = 200000;
// Generous: a loaded machine with two cores.
constexpr qint64 WORST_GAP_MS = 500;
constexpr qint64 QUIT_MS = 2000;

// The longest time the GUI thread did not answer a 5 ms timer.
class GapMeter : public QObject
{
public:
    GapMeter()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_worst = std::max(m_worst, m_since.restart());
        });
        m_since.start();
        m_timer.start();
    }
    qint64 worst() const { return std::max(m_worst, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_worst = 0;
};

} // namespace

class TestAlarmHistory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

private slots:
    void initTestCase()
    {
        m_path = m_dir.filePath(QStringLiteral("Sorvik.db"));
        // Two seconds apart: the last four and a half days.
        const QDateTime first = QDateTime::currentDateTimeUtc().addMSecs(-ROWS * 2000);
        QCOMPARE(JournalFixture::fill(m_path, ROWS, first, 2000), QString());
    }

    // Every day, an area, a day, scrolling down: the first rows come and
    // the GUI thread never stops for long.
    void longJournalNeverHoldsTheWindow()
    {
        AlarmJournal journal({m_path});
        AlarmHistoryDlg history(&journal);
        history.show();
        QVERIFY(QTest::qWaitForWindowExposed(&history));
        auto *allDays = history.findChild<QCheckBox *>(QStringLiteral("checkBoxAllDays"));
        auto *area = history.findChild<QComboBox *>(QStringLiteral("comboBoxArea"));
        auto *day = history.findChild<QDateEdit *>(QStringLiteral("dateEditDay"));
        auto *info = history.findChild<QLabel *>(QStringLiteral("labelHistoryInfo"));
        auto *view = history.findChild<QAbstractItemView *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(allDays && area && day && info && view);
        QSignalSpy loaded(&history, &AlarmHistoryDlg::loaded);

        GapMeter gaps;
        QElapsedTimer firstPage;
        firstPage.start();
        allDays->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && !history.isLoading(), 30000);
        const qint64 firstPageMs = firstPage.elapsed();
        QVERIFY(!history.rows().isEmpty());
        // The count follows.
        QTRY_VERIFY_WITH_TIMEOUT(info->text().contains(QLatin1String("row")), 30000);
        const auto noLongGap = [&gaps](const char *when) {
            const qint64 worst = gaps.worst();
            if (worst >= WORST_GAP_MS)
                qWarning("the GUI thread stopped for %lld ms (%s)", worst, when);
            return worst < WORST_GAP_MS;
        };
        QVERIFY(noLongGap("every day"));

        area->setCurrentIndex(area->findData(3));
        QTRY_VERIFY_WITH_TIMEOUT(loaded.size() >= 2 && !history.isLoading(), 30000);
        for (const auto &row : history.rows())
            QCOMPARE(row.area, 3);
        QVERIFY(noLongGap("one area"));

        allDays->setChecked(false);
        day->setDate(QDate::currentDate().addDays(-1));
        QTRY_VERIFY_WITH_TIMEOUT(!history.isLoading() && !history.rows().isEmpty()
                                     && history.rows().constFirst().time.toLocalTime().date() == day->date(),
                                 30000);
        QVERIFY(noLongGap("one day"));

        // Down to the end of what is there, three times: more rows come.
        const int before = history.rows().size();
        for (int i = 0; i < 3; ++i) {
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            QTest::qWait(300);
        }
        QTRY_VERIFY_WITH_TIMEOUT(history.rows().size() > before, 30000);
        const qint64 worst = gaps.worst();
        qInfo("first page %lld ms, worst GUI gap %lld ms", firstPageMs, worst);
        QVERIFY2(worst < WORST_GAP_MS, qPrintable(QStringLiteral("the GUI thread stopped for %1 ms").arg(worst)));
    }

    // The window closed, then the program ends, while the journal reads:
    // neither waits for the read.
    void closingDuringAReadNeverWaits()
    {
        auto journal = std::make_unique<AlarmJournal>(AlarmJournal::Options{m_path});
        auto history = std::make_unique<AlarmHistoryDlg>(journal.get());
        history->show();
        history->findChild<QCheckBox *>(QStringLiteral("checkBoxAllDays"))->setChecked(true);
        QTest::qWait(20);   // the read under way
        QElapsedTimer quit;
        quit.start();
        history.reset();
        journal.reset();
        QVERIFY2(quit.elapsed() < QUIT_MS, qPrintable(QStringLiteral("the end took %1 ms").arg(quit.elapsed())));
    }
};

QTEST_MAIN(TestAlarmHistory)
#include "tst_alarmhistory.moc"
