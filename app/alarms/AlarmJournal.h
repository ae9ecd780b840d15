#pragma once

#include "AlarmJournalPruning.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The console's journal: every alarm raise, clear, acknowledge, silence and
// unknown, and the session's link, stream, recording and download events, as
// rows of an SQLite database ("Sorvik.db" in the working folder) that an
// operator finds again after a restart and exports as CSV.
//
// record() only queues the row: a thread of the journal's own opens the
// database (WAL), and writes what was queued in one transaction at most
// once a second, so the caller never waits for the disk and a kill -9 loses
// at most the last second. A database that cannot be opened or written is
// reported once through the error callback (on the writer thread); rows stay
// queued (up to maxQueued) and are offered again a second later, and a later
// success re-arms the report.
//
// The schema's version is stored in the file (PRAGMA user_version), so a
// later console can migrate it; a file of a newer version is left alone.
//
// The same thread prunes the oldest rows (JournalKeepDays, JournalKeepMiB: at
// the start, hourly and after every so many rows, in chunks between which
// writes and reads go on) and reads History's pages: keyset pages, newest
// first, each after the rows queued before it were written. A read still
// running when the journal ends is abandoned between two rows.
class AlarmJournal
{
public:
    static constexpr int SCHEMA_VERSION = 1;
    static constexpr const char *FILE_NAME = "Sorvik.db";

    // The kinds the console writes (the "kind" column). Other parts of the
    // console may journal kinds of their own through record().
    static constexpr const char *KIND_RAISE = "raise";
    static constexpr const char *KIND_CLEAR = "clear";
    static constexpr const char *KIND_ACKNOWLEDGE = "acknowledge";
    static constexpr const char *KIND_SILENCE = "silence";
    static constexpr const char *KIND_UNKNOWN = "unknown";
    static constexpr const char *KIND_KNOWN = "known";
    static constexpr const char *KIND_LINK = "link";
    static constexpr const char *KIND_STREAM = "stream";
    static constexpr const char *KIND_RECORDING = "recording";
    static constexpr const char *KIND_DOWNLOAD = "download";
    // The console itself: "started", "stopped" (a clean end); a journal
    // whose last console row says "started" when it is opened again was left
    // by a console that ended without saying so, and gets "stopped (unclean,
    // last row at <time>)" before anything else, the time being its newest
    // row's.
    static constexpr const char *KIND_CONSOLE = "console";
    static constexpr const char *CONSOLE_STARTED = "started";
    static constexpr const char *CONSOLE_STOPPED = "stopped";

    struct Entry
    {
        QDateTime time;            // when it happened (stored as UTC)
        QString kind;
        int area = -1;             // 0 ... 9, -1: not an area's event
        QString condition;         // "over", "under" or empty
        std::optional<double> threshold;   // degrees
        std::optional<double> peak;        // degrees
        QString detail;            // words: a state, a file, who acknowledged
    };

    struct Row : Entry
    {
        qint64 id = 0;
        QString clip;              // raise rows: the alarm clip's path, once attached
    };

    struct Filter
    {
        QDate day;                 // a local day; null: every day
        int area = -1;             // -1: every row, else that area's rows only
        int limit = 100000;        // the newest this many rows at most
    };

    struct Options
    {
        QString path;                  // the database file
        int commitIntervalMs = 1000;   // at most one transaction this often
        int maxQueued = 100000;        // rows waiting for the disk
        AlarmJournalPruning::Limits pruning;
        // The one line after a prune that deleted rows (on the journal's thread).
        std::function<void(const QString &line)> onPruned;
    };
    using ErrorCallback = std::function<void(const QString &message)>;

    // One page of History: the rows that match `filter`, newest first,
    // strictly older than the cursor (the last row of the page before; a
    // null time: from the newest row on). Keyset paging over the time index,
    // so a page deep in a million rows costs what the first one does.
    struct PageRequest
    {
        Filter filter;                 // its limit is not used
        QDateTime afterTime;
        qint64 afterId = 0;
        int size = 256;
    };
    struct Page
    {
        QVector<Row> rows;             // newest first
        bool end = false;              // no older row matches
        qint64 count = -1;             // counted reads: the rows that match
        QString error;                 // the read failed: why
    };
    using PageCallback = std::function<void(const Page &page)>;

    explicit AlarmJournal(const Options &options, ErrorCallback onError = ErrorCallback());
    ~AlarmJournal();   // writes every queued row, then ends the thread

    AlarmJournal(const AlarmJournal &) = delete;
    AlarmJournal &operator=(const AlarmJournal &) = delete;

    void record(const Entry &entry);
    // The clip of an alarm: written into the raise row of `area` raised at
    // `raisedAt` (the time of the raise as the desk told it).
    void attachClip(int area, const QDateTime &raisedAt, const QString &clipPath);
    // A clip that holds no evidence after all (it never got a picture):
    // every raise row linked to `clipPath` loses the link.
    void detachClip(const QString &clipPath);
    // Waits until everything queued so far was offered to the disk (written
    // at once, not at the next second). For readers that must see it.
    void flush();

    // History's reads, on the journal's thread after the rows queued so far
    // are written. `callback` is called on that thread with the journal
    // locked: it hands the page on (a queued call) and calls nothing of the
    // journal. A ticket to cancel.
    quint64 readPage(const PageRequest &request, PageCallback callback);
    quint64 countRows(const Filter &filter, PageCallback callback);
    // When it returns, the ticket's callback is not called any more (a read
    // running is abandoned between two rows).
    void cancelRead(quint64 ticket);

    QString path() const { return m_options.path; }
    // Counters for the figures: transactions committed, rows written.
    qint64 transactions() const;
    qint64 rowsWritten() const;

    // The rows of a journal file that match, oldest first; runs on the
    // calling thread with a connection of its own (the writer may go on
    // meanwhile). On failure an empty list and the reason in *error.
    static QVector<Row> read(const QString &path, const Filter &filter, QString *error = nullptr);
    // One page of a journal file on the calling thread (a connection of its own).
    static Page readPage(const QString &path, const PageRequest &request);
    // The rows as CSV (RFC 4180, a header line, UTC and local time).
    static QByteArray csv(const QVector<Row> &rows);
    // "2026-12-14T14:02:11.123Z"
    static QString timeText(const QDateTime &time);
    static QDateTime parseTime(const QString &text);

private:
    struct Op
    {
        enum class Kind { Insert, AttachClip, DetachClip } kind = Kind::Insert;
        Entry entry;
        QString clip;
    };

    struct ReadOp
    {
        quint64 ticket = 0;
        bool count = false;
        PageRequest request;
        PageCallback callback;
    };

    void run();
    void writeQueued(const QString &connection, std::unique_lock<std::mutex> &lock);
    void serveRead(const QString &connection, std::unique_lock<std::mutex> &lock);
    // One step of a prune (a chunk); false once it is done.
    bool pruneStep(const QString &connection);
    bool open(const QString &connection, QString *error);
    bool writeBatch(const QString &connection, const std::deque<Op> &batch, QString *error);
    // The console row for an end nobody wrote, when the last run left one.
    std::optional<Entry> uncleanEnd(const QString &connection);
    void fail(const QString &message);

    const Options m_options;
    const ErrorCallback m_onError;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;      // work queued, a flush, or stopping
    std::condition_variable m_drained;   // a batch was offered to the disk
    std::deque<Op> m_queue;
    quint64 m_dropped = 0;               // rows dropped while the disk was behind
    quint64 m_queuedCount = 0;           // ops ever queued
    quint64 m_doneCount = 0;             // ops ever written (or given up)
    int m_flushWaiters = 0;
    bool m_stopping = false;
    qint64 m_transactions = 0;
    qint64 m_rows = 0;

    // Writer thread only.
    bool m_open = false;
    bool m_failed = false;               // reported; re-armed by a success
    bool m_uncleanChecked = false;       // the last run's end looked at (once)
    bool m_refused = false;              // a newer schema: never written
    AlarmJournalPruning m_pruning;
    bool m_pruneRunning = false;         // between the chunks of one prune
    qint64 m_prunedByAge = 0;            // rows deleted by the running prune
    qint64 m_prunedBySize = 0;
    qint64 m_pruneLastUsed = -1;         // bytes used after its last size chunk

    // History's reads (under m_mutex), and the one being served.
    std::deque<ReadOp> m_reads;
    quint64 m_nextTicket = 1;
    quint64 m_currentRead = 0;
    std::atomic<bool> m_abortRead{false};

    std::thread m_writer;
};
