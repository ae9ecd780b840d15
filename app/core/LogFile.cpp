/*
 * append() queues entries under the mutex, and the writer thread in run() takes the whole queue at
 * once. writeBatch() cuts the batch into per-date chunks for writeBytes(), which rotates, appends
 * and prunes. queuedCount and writtenCount let flush() wait for exactly the lines queued before
 * it. failed keeps failure reports to one per run of failures.
 */
#include "LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace {

const QString NAME_PREFIX = QStringLiteral("Sorvik-");
const QString NAME_SUFFIX = QStringLiteral(".log");

} // namespace

LogFile::LogFile(const Options &options, ErrorCallback errorCallback)
    : opts(options), onError(std::move(errorCallback))
{
    // The thread starts in the body, after every member is built, because run() uses them at once.
    writer = std::thread([this] { run(); });
}

LogFile::~LogFile()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    // stopping is set under the mutex so the writer cannot miss it between its check and its wait.
    // join() returns only after run() has written out the queue and any drop count.
    wake.notify_all();
    writer.join();
}

void LogFile::append(const QString &text, bool bError)
{
    append(QDateTime::currentDateTime(), text, bError);
}

void LogFile::append(const QDateTime &when, const QString &text, bool bError)
{
    bool wakeWriter = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The bound is at least one line even when maxQueued is zero or less. An overflowing line
        // is only counted; the writer was already signalled when the queue's first line came in.
        if (queue.size() >= size_t(std::max(1, opts.maxQueued))) {
            ++droppedLines;
            return;
        }
        queue.push_back(Entry{when, text, bError});
        ++queuedCount;
        // The writer waits for a first line, then gathers a batch: only the
        // first line and a full batch need to wake it (a system call each).
        wakeWriter = queue.size() == 1 || queue.size() == size_t(std::max(1, opts.batchLines));
    }
    if (wakeWriter)
        wake.notify_one();
}

void LogFile::flush()
{
    std::unique_lock<std::mutex> lock(mutex);
    // Only lines queued before this call are awaited; lines appended during the wait do not hold
    // it up.
    const quint64 target = queuedCount;
    // A waiting flush makes run() skip its gathering delay, and notify_all reaches a writer that
    // is in the middle of that delay.
    ++flushWaiters;
    wake.notify_all();
    // writtenCount also counts lines whose write failed, so a failing disk does not keep flush()
    // waiting.
    drained.wait(lock, [this, target] { return writtenCount >= target; });
    --flushWaiters;
}

QString LogFile::formatLine(const QDateTime &when, const QString &text, bool bError)
{
    return when.toString(QStringLiteral("[yyyy-MM-dd hh:mm:ss.zzz] ")) + (bError ? QLatin1Char('E') : QLatin1Char('I'))
           + QLatin1Char(' ') + text;
}

QString LogFile::fileName(const QDate &date, int part)
{
    QString name = NAME_PREFIX + date.toString(QStringLiteral("yyyy-MM-dd"));
    if (part > 0)
        name += QLatin1Char('.') + QString::number(part);
    return name + NAME_SUFFIX;
}

bool LogFile::parseFileName(const QString &name, QDate *date, int *part)
{
    // Part numbers start with 1-9 and have at most six digits, so ".0.log" and leading zeros are
    // refused. Part 0 is only the name with no number.
    static const QRegularExpression pattern(
        QStringLiteral("^Sorvik-(\\d{4}-\\d{2}-\\d{2})(?:\\.([1-9]\\d{0,5}))?\\.log$"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return false;
    const QDate d = QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd"));
    // A name that matches the pattern but holds no real calendar date is refused as well.
    if (!d.isValid())
        return false;
    *date = d;
    *part = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    return true;
}

void LogFile::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // A drop count alone is work too, so the drop notice gets written even when the queue is
        // empty.
        wake.wait(lock, [this] { return stopping || !queue.empty() || droppedLines > 0; });
        // The loop ends only with nothing left, so the destructor's join follows the last write.
        if (queue.empty() && droppedLines == 0 && stopping)
            return;
        // Gather a burst into one write, unless someone waits for the disk.
        const size_t enough = size_t(std::max(1, opts.batchLines));
        wake.wait_for(lock, std::chrono::milliseconds(std::max(0, opts.batchMs)), [this, enough] {
            return stopping || flushWaiters > 0 || queue.size() >= enough;
        });
        std::deque<Entry> batch;
        // The swap takes the queue in constant time, and the write runs with the lock released so
        // append() never waits on the disk.
        batch.swap(queue);
        const quint64 dropped = std::exchange(droppedLines, 0);
        const quint64 taken = batch.size();
        lock.unlock();
        writeBatch(batch, dropped);
        lock.lock();
        // The batch is counted after the write, whether it worked or not. Waiting flush() callers
        // then compare this count against their targets.
        writtenCount += taken;
        drained.notify_all();
    }
}

void LogFile::writeBatch(std::deque<Entry> &batch, quint64 dropped)
{
    if (dropped > 0) {
        // The notice takes the first line's time so it lands in that date's file ahead of the
        // lines after the gap. With no lines it takes the current time.
        const QDateTime now = batch.empty() ? QDateTime::currentDateTime() : batch.front().when;
        batch.push_front(Entry{now,
                               QStringLiteral("Log file: %1 lines dropped while the disk was behind").arg(dropped),
                               true});
    }
    // Consecutive lines of one date go to their file in one write, never
    // more than one file's worth at a time so rotation keeps its bound.
    while (!batch.empty()) {
        const QDate date = batch.front().when.date();
        QByteArray bytes;
        while (!batch.empty() && batch.front().when.date() == date) {
            const Entry &e = batch.front();
            const QByteArray line = formatLine(e.when, e.text, e.error).toUtf8() + '\n';
            // A chunk always takes at least one line, even one longer than maxBytes. Otherwise it
            // stops before passing maxBytes, and the next round starts a new chunk of the same
            // date.
            if (!bytes.isEmpty() && bytes.size() + line.size() > opts.maxBytes)
                break;
            bytes += line;
            batch.pop_front();
        }
        // A successful write re-arms the single failure report. A failed chunk's lines are not
        // retried.
        if (writeBytes(date, bytes))
            failed = false;
    }
}

bool LogFile::writeBytes(const QDate &date, const QByteArray &bytes)
{
    QDir dir(opts.folder);
    if (!dir.exists() && !QDir().mkpath(opts.folder)) {
        fail(QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(opts.folder)));
        return false;
    }
    const QString path = dir.filePath(fileName(date));
    const QFileInfo info(path);
    bool fresh = !info.exists();
    // Example: with maxBytes 10 MiB, a 9.9 MiB file and a 0.2 MiB chunk, the file becomes part 1
    // and the chunk starts a new part 0. An empty file is appended to regardless of size.
    if (!fresh && info.size() > 0 && info.size() + bytes.size() > opts.maxBytes) {
        if (!rotate(date))
            return false;
        fresh = true;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        fail(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        fail(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    file.close();
    // A new file may take the folder past its bound.
    if (fresh)
        prune();
    return true;
}

bool LogFile::rotate(const QDate &date)
{
    QDir dir(opts.folder);
    // With keepFiles 5, last is 4: part 4 is removed, then parts 3 to 4, 2 to 3, 1 to 2 and 0 to
    // 1, so each target is free before a file is renamed into it.
    const int last = std::max(1, opts.keepFiles - 1);
    dir.remove(fileName(date, last));
    for (int part = last - 1; part >= 0; --part) {
        const QString from = fileName(date, part);
        if (dir.exists(from) && !dir.rename(from, fileName(date, part + 1))) {
            fail(QStringLiteral("cannot rotate %1").arg(QDir::toNativeSeparators(dir.filePath(from))));
            return false;
        }
    }
    return true;
}

void LogFile::prune()
{
    QDir dir(opts.folder);
    struct Found {
        QDate date;
        int part;
        QString name;
    };
    std::vector<Found> files;
    // Only names that parseFileName accepts are collected, so other files in the folder are never
    // removed.
    const QStringList names = dir.entryList({NAME_PREFIX + QLatin1Char('*') + NAME_SUFFIX}, QDir::Files);
    for (const QString &name : names) {
        Found f{QDate(), 0, name};
        if (parseFileName(name, &f.date, &f.part))
            files.push_back(f);
    }
    // Oldest first: earlier dates, and within a date the higher parts.
    std::sort(files.begin(), files.end(), [](const Found &a, const Found &b) {
        if (a.date != b.date)
            return a.date < b.date;
        return a.part > b.part;
    });
    // Everything past the newest keepFiles files (at least one) is removed, across all dates. With
    // keepFiles 5 and seven files, the two oldest go.
    const int excess = int(files.size()) - std::max(1, opts.keepFiles);
    for (int i = 0; i < excess; ++i)
        dir.remove(files[size_t(i)].name);
}

void LogFile::fail(const QString &message)
{
    if (failed)
        return;
    failed = true;
    if (onError)
        onError(message);
}
