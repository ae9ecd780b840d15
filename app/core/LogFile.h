#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The operator log kept on disk: every line handed to append() is written,
// with its time stamp and an error mark, to "Sorvik-YYYY-MM-DD.log" in one
// folder (the line's local date picks the file). A file that would grow past
// maxBytes is rotated to "Sorvik-YYYY-MM-DD.1.log" (older parts shift up), and
// only the newest keepFiles files of the folder stay, so the log never fills
// a disk. append() only queues the line: a thread of the log file's own
// gathers lines for up to batchMs and does every disk access, so the caller
// never waits for the disk.
//
// A folder or file that cannot be written is reported once through the error
// callback (on the writer thread); lines keep being offered to the disk and a
// later success re-arms the report. When the disk falls more than maxQueued
// lines behind, newer lines are counted and dropped, and the count is written
// once the disk catches up.
class LogFile
{
public:
    struct Options {
        QString folder;                        // created when missing
        qint64 maxBytes = 10 * 1024 * 1024;    // 10 MiB per file
        int keepFiles = 5;                     // the newest files kept in the folder
        int maxQueued = 100000;                // lines waiting for the disk
        // Lines are gathered this long (or until batchLines wait) before a
        // write, so a burst of lines costs the disk one write, not hundreds.
        int batchMs = 100;
        int batchLines = 1000;
    };
    using ErrorCallback = std::function<void(const QString &message)>;

    explicit LogFile(const Options &options, ErrorCallback onError = ErrorCallback());
    ~LogFile();   // writes every queued line, then ends the thread

    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    void append(const QString &text, bool bError);
    void append(const QDateTime &when, const QString &text, bool bError);
    // Waits until every line queued so far has been offered to the disk.
    void flush();

    // "[2026-12-14 03:00:44.123] E text" for an error line, "... I text" otherwise.
    static QString formatLine(const QDateTime &when, const QString &text, bool bError);
    // "Sorvik-2026-12-14.log" for part 0, "Sorvik-2026-12-14.3.log" for part 3.
    static QString fileName(const QDate &date, int part = 0);
    // The date and part of a name made by fileName(); false for any other name.
    static bool parseFileName(const QString &name, QDate *date, int *part);

    QString folder() const { return opts.folder; }

private:
    struct Entry {
        QDateTime when;
        QString text;
        bool error;
    };

    void run();
    void writeBatch(std::deque<Entry> &batch, quint64 dropped);
    bool writeBytes(const QDate &date, const QByteArray &bytes);
    bool rotate(const QDate &date);
    void prune();
    void fail(const QString &message);

    const Options opts;
    const ErrorCallback onError;

    std::mutex mutex;
    std::condition_variable wake;      // work queued, or stopping
    std::condition_variable drained;   // a batch was written
    std::deque<Entry> queue;
    quint64 droppedLines = 0;
    quint64 queuedCount = 0;    // lines ever queued
    quint64 writtenCount = 0;   // lines ever taken off the queue and written (or failed)
    bool stopping = false;
    int flushWaiters = 0;       // flush() calls waiting: write at once

    // Writer thread only.
    bool failed = false;        // the failure was reported; re-armed by a success
    std::thread writer;
};
