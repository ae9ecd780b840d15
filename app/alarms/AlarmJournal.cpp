/*
 * Records the console's events into an SQLite file on one background thread and serves History's
 * reads on that same thread. Callers on other threads queue inserts, clip attach and detach
 * operations, and read requests under one mutex. run() drains them in a loop: queued writes are
 * gathered for up to the commit interval and then go in as one transaction, one read is served per
 * turn, and a prune step runs when due. Reads carry tickets, so cancelRead can drop a queued read
 * or stop the running one through an atomic flag that is checked between rows. The static read and
 * readPage open their own short-lived connection, and csv, timeText and parseTime turn rows and
 * times into text.
 */
#include "AlarmJournal.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <chrono>

Q_LOGGING_CATEGORY(lcJournal, "sorvik.alarms.journal")

namespace {

const char *const DRIVER = "QSQLITE";
// Stored times are UTC with fixed-width fields down to milliseconds, so text order is time order;
// the time index, the day bounds and the keyset comparisons all compare these strings.
const char *const TIME_FORMAT = "yyyy-MM-dd'T'hh:mm:ss.zzz'Z'";
// The local time shown in the CSV export next to the UTC text.
const char *const LOCAL_FORMAT = "yyyy-MM-dd hh:mm:ss.zzz";

// Readers wait this long for the writer's transaction rather than fail.
const char *const CONNECT_OPTIONS = "QSQLITE_BUSY_TIMEOUT=5000";

// AUTOINCREMENT means an id is never reused after a prune, so ids only grow from the oldest row to
// the newest; the size prune and the stepped count rely on that.
const char *const CREATE_TABLE =
    "CREATE TABLE IF NOT EXISTS events ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time TEXT NOT NULL,"      // UTC, "2026-12-14T14:02:11.123Z": sorts as it reads
    " kind TEXT NOT NULL,"
    " area INTEGER,"            // 0 ... 9, NULL for the console's other events
    " condition TEXT,"          // "over", "under", NULL
    " threshold REAL,"
    " peak REAL,"
    " detail TEXT,"
    " clip TEXT)";              // raise rows: the alarm clip's path
// Serves the day filter, newest-first paging and the age prune, each of which bounds or orders by
// time.
const char *const CREATE_INDEX = "CREATE INDEX IF NOT EXISTS events_time ON events(time)";

// PRAGMA auto_vacuum's value for "incremental": a prune gives the pages back.
constexpr int AUTO_VACUUM_INCREMENTAL = 2;
// A prune gives back at most this many pages (of 4 KiB) at once.
constexpr qint64 VACUUM_PAGES_AT_ONCE = 16384;
// An idle journal looks this often whether the hourly prune is due.
constexpr std::chrono::seconds PRUNE_LOOK_INTERVAL(60);
// Counting every day's rows goes in steps of this many ids, so that a count
// is abandoned within one step when the journal ends.
constexpr qint64 COUNT_STEP_IDS = 50000;
// rowOf reads these columns by position, so their order and rowOf's indexes must stay in step.
const char *const ROW_COLUMNS = "id, time, kind, area, condition, threshold, peak, detail, clip";

// An empty string is stored as a typed NULL, so condition and detail read back as empty text
// either way.
QVariant nullable(const QString &text)
{
    return text.isEmpty() ? QVariant(QVariant::String) : QVariant(text);
}

// A missing optional is stored as a typed NULL of type Double, and rowOf turns it back into an
// unset optional.
QVariant nullable(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant(QVariant::Double);
}

// Never returns empty text, because writeQueued only reports a failure whose error text is
// non-empty.
QString errorText(const QSqlError &error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// A connection name no other thread or object uses.
QString uniqueConnection(const char *prefix)
{
    // Atomic because the writer thread and the static readers can each make connections at the
    // same time; every call yields a new suffix: 0, 1, 2 and so on.
    static std::atomic<int> counter{0};
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(counter.fetch_add(1));
}

// A field that contains a comma, quote, CR or LF is wrapped in quotes with its inner quotes
// doubled, so a"b becomes "a""b". Any other field is written as it is.
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A missing value gives an empty cell rather than 0.
QString numberText(const std::optional<double> &value)
{
    return value ? QString::number(*value) : QString();
}

// A row of a query over ROW_COLUMNS.
AlarmJournal::Row rowOf(const QSqlQuery &q)
{
    AlarmJournal::Row r;
    r.id = q.value(0).toLongLong();
    r.time = AlarmJournal::parseTime(q.value(1).toString());
    r.kind = q.value(2).toString();
    // A NULL area becomes -1, the same "no area" value that the insert and the filter use.
    r.area = q.value(3).isNull() ? -1 : q.value(3).toInt();
    r.condition = q.value(4).toString();
    if (!q.value(5).isNull())
        r.threshold = q.value(5).toDouble();
    if (!q.value(6).isNull())
        r.peak = q.value(6).toDouble();
    r.detail = q.value(7).toString();
    r.clip = q.value(8).toString();
    return r;
}

// The terms of a filter (a local day, an area), their values appended.
QStringList filterTerms(const AlarmJournal::Filter &filter, QVariantList *values)
{
    QStringList where;
    // A day runs from local midnight to the next local midnight, both converted to UTC text, so a
    // 23- or 25-hour day at a clock change is still covered whole. Values are appended in the same
    // order as their terms because binding is positional.
    if (filter.day.isValid()) {
        where << QStringLiteral("time >= ? AND time < ?");
        *values << AlarmJournal::timeText(QDateTime(filter.day, QTime(0, 0), Qt::LocalTime))
                << AlarmJournal::timeText(QDateTime(filter.day.addDays(1), QTime(0, 0), Qt::LocalTime));
    }
    // A negative area means every area.
    if (filter.area >= 0) {
        where << QStringLiteral("area = ?");
        *values << filter.area;
    }
    return where;
}

QString whereClause(const QStringList &terms)
{
    // Returns an empty string when there are no terms, so callers can append the result straight
    // after "FROM events".
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

// The error text of a read that cancelRead or the destructor stopped.
const char *const ABANDONED = "the read was abandoned";

// One keyset page on an open connection: (time, id) below the cursor, newest
// first, over the time index (whose rows carry the id), never OFFSET.
AlarmJournal::Page pageOn(QSqlDatabase db, const AlarmJournal::PageRequest &request, const std::atomic<bool> *abort)
{
    AlarmJournal::Page page;
    QVariantList values;
    QStringList terms = filterTerms(request.filter, &values);
    // The cursor is the last row already shown. Only rows strictly older in (time, id) order
    // match: with a cursor of (12:00:00.000, 40), a row at (12:00:00.000, 39) or at 11:59 matches,
    // while (12:00:00.000, 41) does not. The leading time <= ? lets the index bound the scan.
    if (request.afterTime.isValid()) {
        const QString after = AlarmJournal::timeText(request.afterTime);
        terms << QStringLiteral("time <= ? AND (time < ? OR id < ?)");
        values << after << after << request.afterId;
    }
    // A size below 1 is raised to 1, so every page can make progress.
    const int size = std::max(1, request.size);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Asking for one row more than the page size shows whether an older page exists without a
    // second query: size 256 asks for 257, and a 257th row sets end to false.
    if (!q.prepare(QStringLiteral("SELECT %1 FROM events%2 ORDER BY time DESC, id DESC LIMIT %3")
                       .arg(QLatin1String(ROW_COLUMNS), whereClause(terms))
                       .arg(size + 1))) {
        page.error = errorText(q.lastError());
        return page;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        page.error = errorText(q.lastError());
        return page;
    }
    // end is assumed until the extra row arrives, so a short result leaves it true.
    page.end = true;
    while (q.next()) {
        // An abandoned page keeps no rows, only the error, so a partial page is never taken for a
        // whole one.
        if (abort && abort->load()) {
            page.error = QLatin1String(ABANDONED);
            page.rows.clear();
            break;
        }
        if (page.rows.size() == size) {
            page.end = false;   // one more than asked for: an older row matches
            break;
        }
        page.rows.append(rowOf(q));
    }
    return page;
}

// The rows that match: a day through the time index at once, every day in
// steps of ids (abandoned between two steps).
qint64 countOn(QSqlDatabase db, const AlarmJournal::Filter &filter, const std::atomic<bool> *abort, QString *error)
{
    QVariantList values;
    const QStringList terms = filterTerms(filter, &values);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // With a day set, the time index already limits the rows, so a single COUNT runs.
    if (filter.day.isValid()) {
        if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM events%1").arg(whereClause(terms)))) {
            *error = errorText(q.lastError());
            return -1;
        }
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec() || !q.next()) {
            *error = errorText(q.lastError());
            return -1;
        }
        return q.value(0).toLongLong();
    }
    // With no day set, the count walks the id range in steps. MIN and MAX are NULL on an empty
    // table, which gives 0.
    if (!q.exec(QStringLiteral("SELECT MIN(id), MAX(id) FROM events")) || !q.next()) {
        *error = errorText(q.lastError());
        return -1;
    }
    if (q.value(0).isNull())
        return 0;
    const qint64 first = q.value(0).toLongLong(), last = q.value(1).toLongLong();
    QStringList stepTerms = terms;
    // Each step covers a half-open id range, so steps neither overlap nor skip ids: ids 1 to
    // 120000 go as [1, 50001), [50001, 100001) and [100001, 150001).
    stepTerms << QStringLiteral("id >= ? AND id < ?");
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM events%1").arg(whereClause(stepTerms)))) {
        *error = errorText(q.lastError());
        return -1;
    }
    qint64 count = 0;
    for (qint64 from = first; from <= last; from += COUNT_STEP_IDS) {
        // The abort flag is checked only between steps, so an abandoned count stops within one
        // step.
        if (abort && abort->load()) {
            *error = QLatin1String(ABANDONED);
            return -1;
        }
        // The prepared statement is reused for every step, with the filter values bound again
        // before the two id bounds, in stepTerms' order.
        for (const QVariant &v : values)
            q.addBindValue(v);
        q.addBindValue(from);
        q.addBindValue(from + COUNT_STEP_IDS);
        if (!q.exec() || !q.next()) {
            *error = errorText(q.lastError());
            return -1;
        }
        count += q.value(0).toLongLong();
    }
    return count;
}

} // namespace

// The writer thread starts at once and owns the database connection for the journal's whole life;
// open() runs lazily on the first write, read or prune.
AlarmJournal::AlarmJournal(const Options &options, ErrorCallback onError)
    : m_options(options), m_onError(std::move(onError)), m_pruning(options.pruning)
{
    m_writer = std::thread([this] { run(); });
}

AlarmJournal::~AlarmJournal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Setting m_stopping under the lock and then waking the thread makes run() write what is
        // still queued and then leave its loop; join waits for that, so each recorded row gets one
        // write attempt.
        m_stopping = true;
        // Nobody waits for History any more: the reads queued are dropped,
        // the one running stops at its next row.
        m_reads.clear();
        if (m_currentRead) {
            m_currentRead = 0;
            m_abortRead = true;
        }
    }
    m_wake.notify_all();
    m_writer.join();
}

void AlarmJournal::record(const Entry &entry)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only record() checks maxQueued. A full queue counts the entry in m_dropped, which is
        // logged after the next successful write. Clip operations are always queued.
        if (int(m_queue.size()) >= m_options.maxQueued) {
            ++m_dropped;
            return;
        }
        Op op;
        op.entry = entry;
        m_queue.push_back(std::move(op));
        // m_queuedCount counts every operation queued, re-queued ones included; flush() compares
        // it with m_doneCount.
        ++m_queuedCount;
    }
    m_wake.notify_all();
}

// The clip is matched to its raise row by area and by time text to the millisecond, so raisedAt
// must equal the time recorded with that raise.
void AlarmJournal::attachClip(int area, const QDateTime &raisedAt, const QString &clipPath)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Op op;
        op.kind = Op::Kind::AttachClip;
        op.entry.area = area;
        op.entry.time = raisedAt;
        op.clip = clipPath;
        m_queue.push_back(std::move(op));
        ++m_queuedCount;
    }
    m_wake.notify_all();
}

// Clears this clip path from every row that holds it.
void AlarmJournal::detachClip(const QString &clipPath)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Op op;
        op.kind = Op::Kind::DetachClip;
        op.clip = clipPath;
        m_queue.push_back(std::move(op));
        ++m_queuedCount;
    }
    m_wake.notify_all();
}

// Tickets come from one counter shared with countRows, so a ticket names one read. The callback
// runs on the writer thread while it holds the journal's mutex, so it must not call a journal
// method that takes that lock.
quint64 AlarmJournal::readPage(const PageRequest &request, PageCallback callback)
{
    quint64 ticket;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ticket = m_nextTicket++;
        ReadOp op;
        op.ticket = ticket;
        op.request = request;
        op.callback = std::move(callback);
        m_reads.push_back(std::move(op));
    }
    m_wake.notify_all();
    return ticket;
}

// The result comes back in Page::count, which is -1 on failure; the filter's day decides how
// countOn counts.
quint64 AlarmJournal::countRows(const Filter &filter, PageCallback callback)
{
    quint64 ticket;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ticket = m_nextTicket++;
        ReadOp op;
        op.ticket = ticket;
        op.count = true;
        op.request.filter = filter;
        op.callback = std::move(callback);
        m_reads.push_back(std::move(op));
    }
    m_wake.notify_all();
    return ticket;
}

// A queued read is removed. The running read is flagged so that serveRead skips its callback and
// pageOn or countOn stops at the next row or step. A finished or unknown ticket changes nothing.
void AlarmJournal::cancelRead(quint64 ticket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reads.erase(std::remove_if(m_reads.begin(), m_reads.end(), [ticket](const ReadOp &op) { return op.ticket == ticket; }),
                  m_reads.end());
    if (m_currentRead == ticket) {
        m_currentRead = 0;
        m_abortRead = true;
    }
}

// Waits until every operation queued before the call has been tried once, whether written or not.
// Raising m_flushWaiters cuts short run()'s wait to gather more rows.
void AlarmJournal::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 target = m_queuedCount;
    ++m_flushWaiters;
    m_wake.notify_all();
    m_drained.wait(lock, [&] { return m_doneCount >= target; });
    --m_flushWaiters;
}

qint64 AlarmJournal::transactions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transactions;
}

qint64 AlarmJournal::rowsWritten() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rows;
}

// Runs on the writer thread. Only the first of a run of failures reaches onError and a warning;
// later ones go to debug output until a successful write clears m_failed.
void AlarmJournal::fail(const QString &message)
{
    if (m_failed) {
        qCDebug(lcJournal).noquote() << "journal still not written:" << message;
        return;
    }
    qCWarning(lcJournal).noquote() << "journal not written:" << message;
    m_failed = true;
    if (m_onError)
        m_onError(message);
}

// ---------------------------------------------------------------- writer thread

void AlarmJournal::run()
{
    using Clock = std::chrono::steady_clock;
    // This thread's own connection name, since a Qt SQL connection is used only on the thread that
    // made it.
    const QString connection = uniqueConnection("sorvik-journal");
    const auto interval = std::chrono::milliseconds(m_options.commitIntervalMs);
    const Clock::time_point started = Clock::now();
    const auto elapsedMs = [&] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    };
    // The first batch can be written at once.
    Clock::time_point nextWrite = Clock::now();

    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // A prune that still has work keeps m_pruneRunning set, so it goes on each turn without
        // waiting for the next due time.
        bool pruneDue = m_pruneRunning || m_pruning.due(elapsedMs());
        if (!pruneDue) {
            // A minute at most, so that the hourly prune comes on an idle journal too.
            m_wake.wait_for(lock, PRUNE_LOOK_INTERVAL,
                            [&] { return m_stopping || !m_queue.empty() || !m_reads.empty(); });
            pruneDue = m_pruneRunning || m_pruning.due(elapsedMs());
        }
        // The loop ends only once the queue is empty, so operations queued before the destructor
        // are tried first.
        if (m_queue.empty() && m_stopping)
            break;
        if (!m_queue.empty()) {
            // Gather until a second has passed since the last transaction,
            // unless the journal is closing, a reader waits, or a prune goes
            // on (which sees what was recorded so far).
            if (!pruneDue && m_reads.empty())
                m_wake.wait_until(lock, nextWrite,
                                  [&] { return m_stopping || m_flushWaiters > 0 || !m_reads.empty(); });
            writeQueued(connection, lock);
            // The interval runs from the end of this write: with 1000 ms, rows recorded afterwards
            // gather until a second after this write ended.
            nextWrite = Clock::now() + interval;
        }
        if (m_stopping)
            continue;   // the rows still queued, then the end
        // One read per turn, and then the loop comes back, so queued writes go in between two
        // reads. A waiting read skips the gather wait and sees the rows recorded before it.
        if (!m_reads.empty()) {
            serveRead(connection, lock);
            continue;
        }
        // Each prune step runs with the mutex released, so record() and readPage() are not held up
        // by a long delete, and queued writes and reads get their turn between steps.
        if (pruneDue) {
            lock.unlock();
            QString error;
            bool more = false;
            if (!m_refused && open(connection, &error)) {
                if (!m_pruneRunning) {
                    m_pruneRunning = true;
                    m_prunedByAge = m_prunedBySize = 0;
                    m_pruneLastUsed = -1;
                }
                more = pruneStep(connection);
            }
            // The prune ends when a step frees nothing more, fails, or the file cannot be opened.
            // Its due time is then reset, and a non-empty summary is logged and passed to
            // onPruned.
            if (!more) {
                m_pruneRunning = false;
                m_pruning.pruned(elapsedMs());
                const QString line = m_pruning.summary(m_prunedByAge, m_prunedBySize);
                m_prunedByAge = m_prunedBySize = 0;
                if (!line.isEmpty()) {
                    qCInfo(lcJournal).noquote() << line;
                    if (m_options.onPruned)
                        m_options.onPruned(line);
                }
            }
            lock.lock();
        }
    }
    lock.unlock();

    // The connection is closed and removed on the thread that used it.
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
    lock.lock();
    // Wakes any flush() still waiting after the final batch.
    m_drained.notify_all();
}

void AlarmJournal::writeQueued(const QString &connection, std::unique_lock<std::mutex> &lock)
{
    std::deque<Op> batch;
    // One swap takes the whole queue, so the batch is written without the lock while record()
    // keeps queuing.
    batch.swap(m_queue);
    const quint64 dropped = m_dropped;
    m_dropped = 0;
    lock.unlock();

    QString error;
    bool written = false;
    // After a refusal nothing is written again; fail() reports the error only once.
    if (m_refused) {
        error = QStringLiteral("%1 has a newer journal version than this console's").arg(m_options.path);
    } else if (open(connection, &error)) {
        // Done once, on the first open. If the file's newest console row is a start, the previous
        // run never wrote its stop, so a stop row marked unclean goes in front of this batch,
        // before this run's own rows.
        if (!m_uncleanChecked) {
            m_uncleanChecked = true;
            if (const auto end = uncleanEnd(connection)) {
                Op op;
                op.entry = *end;
                batch.push_front(op);
            }
        }
        written = writeBatch(connection, batch, &error);
    }
    // A success clears m_failed so that the next failure is reported again; the prune's row tally
    // also counts clip operations.
    if (written) {
        m_failed = false;
        m_pruning.rowsWritten(qint64(batch.size()));
        if (dropped)
            qCWarning(lcJournal) << dropped << "journal rows dropped while the disk was behind";
    } else if (!error.isEmpty()) {
        fail(error);
        if (m_open) {   // try a fresh connection next time
            QSqlDatabase::database(connection, false).close();
            m_open = false;
        }
    }

    lock.lock();
    // The batch counts as done whether or not it was written, so flush() returns after one attempt
    // instead of waiting on a disk that keeps failing.
    m_doneCount += batch.size();
    if (written) {
        ++m_transactions;
        m_rows += qint64(batch.size());
    } else if (!m_stopping && !m_refused) {
        // Offered again a second later, in their order, before newer rows.
        const size_t room = size_t(std::max(0, m_options.maxQueued - int(m_queue.size())));
        while (batch.size() > room) {
            batch.pop_front();
            ++m_dropped;
        }
        // These operations were already counted as done, so they are counted as queued again for
        // later flushes.
        m_queuedCount += batch.size();
        m_queue.insert(m_queue.begin(), batch.begin(), batch.end());
    }
    m_drained.notify_all();
}

void AlarmJournal::serveRead(const QString &connection, std::unique_lock<std::mutex> &lock)
{
    ReadOp op = std::move(m_reads.front());
    m_reads.pop_front();
    // m_currentRead and m_abortRead let cancelRead reach this read while the lock is released.
    m_currentRead = op.ticket;
    m_abortRead = false;
    lock.unlock();

    Page page;
    QString error;
    if (m_refused) {
        page.error = QStringLiteral("journal version newer than this console's");
    } else if (!open(connection, &error)) {
        page.error = error;
    } else {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (op.count)
            page.count = countOn(db, op.request.filter, &m_abortRead, &page.error);
        else
            page = pageOn(db, op.request, &m_abortRead);
    }

    lock.lock();
    // The callback runs only if no cancel came in meanwhile. Because it runs under the mutex, a
    // cancelRead after this point waits until the callback returns.
    if (m_currentRead == op.ticket && op.callback)
        op.callback(page);
    m_currentRead = 0;
}

bool AlarmJournal::pruneStep(const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    // One step deletes either one chunk by age or the size excess, then returns whether another
    // step should follow.
    const int chunk = m_pruning.limits().chunkRows;
    // An invalid cutoff means there is no age limit.
    const QDateTime cutoff = m_pruning.cutoff(QDateTime::currentDateTimeUtc());
    if (cutoff.isValid()) {
        // The oldest first, one chunk a transaction.
        q.prepare(QStringLiteral("DELETE FROM events WHERE id IN"
                                 " (SELECT id FROM events WHERE time < ? ORDER BY time LIMIT ?)"));
        q.addBindValue(timeText(cutoff));
        q.addBindValue(chunk);
        if (!q.exec()) {
            qCWarning(lcJournal).noquote() << "journal not pruned:" << errorText(q.lastError());
            return false;
        }
        // While old rows remain, each step deletes another chunk; the size check runs only once
        // none are left.
        if (q.numRowsAffected() > 0) {
            m_prunedByAge += q.numRowsAffected();
            return true;
        }
    }
    // What the rows take: the pages in use (a deleted row's page goes to the
    // free list, which the next rows fill before the file grows).
    qint64 used = -1, rows = 0;
    // Bytes in use are (page_count - freelist_count) * page_size: 10000 pages with 2000 free at
    // 4096 bytes gives 32768000.
    if (q.exec(QStringLiteral("SELECT (SELECT page_count FROM pragma_page_count())"
                              " - (SELECT freelist_count FROM pragma_freelist_count()),"
                              " (SELECT page_size FROM pragma_page_size()),"
                              " (SELECT MAX(id) - MIN(id) + 1 FROM events)"))
        && q.next()) {
        used = q.value(0).toLongLong() * q.value(1).toLongLong();
        rows = q.value(2).toLongLong();   // ids only grow and go from the oldest: a close count
    }
    // If the size query fails, nothing is pruned by size.
    const qint64 over = used < 0 ? 0 : m_pruning.rowsOverSize(used, rows);
    // A chunk that freed nothing would free nothing again: stop there.
    if (over > 0 && (m_pruneLastUsed < 0 || used < m_pruneLastUsed)) {
        // Remembered so that the next step can tell whether this delete freed any pages.
        m_pruneLastUsed = used;
        // The lowest ids, that is the oldest rows, go first.
        q.prepare(QStringLiteral("DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY id LIMIT ?)"));
        q.addBindValue(over);
        if (!q.exec()) {
            qCWarning(lcJournal).noquote() << "journal not pruned:" << errorText(q.lastError());
            return false;
        }
        m_prunedBySize += q.numRowsAffected();
        return q.numRowsAffected() > 0;
    }
    // Files made by this console give the free pages back to the disk; an
    // older file (no auto-vacuum, which only a full rewrite could switch on)
    // keeps them for its next rows, so it stops growing without shrinking.
    if (m_prunedByAge + m_prunedBySize > 0 && q.exec(QStringLiteral("PRAGMA auto_vacuum")) && q.next()
        && q.value(0).toInt() == AUTO_VACUUM_INCREMENTAL && q.exec(QStringLiteral("PRAGMA freelist_count"))
        && q.next()) {
        // The pragma gives back a page a step, and the driver steps once a
        // call: one call a page, in one transaction, a bounded number at a
        // time (the next prune gives back the rest).
        const qint64 pages = std::min<qint64>(q.value(0).toLongLong(), VACUUM_PAGES_AT_ONCE);
        // This runs only if this prune deleted rows and the file uses incremental auto-vacuum; the
        // pages go back in one transaction, and a failure rolls them all back.
        if (pages > 0 && db.transaction()) {
            QSqlQuery vacuum(db);
            bool ok = vacuum.prepare(QStringLiteral("PRAGMA incremental_vacuum"));
            for (qint64 i = 0; ok && i < pages; ++i)
                ok = vacuum.exec();
            vacuum.finish();
            if (!ok || !db.commit())
                db.rollback();
        }
    }
    // Reaching this line ends the prune.
    return false;
}

bool AlarmJournal::open(const QString &connection, QString *error)
{
    // The connection stays open across calls; writeQueued clears m_open after a failed write so
    // that the next call reopens it.
    if (m_open)
        return true;
    // After a failed write the named connection still exists and is reused rather than added
    // again.
    QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                          : QSqlDatabase::addDatabase(QLatin1String(DRIVER), connection);
    if (!db.isValid()) {
        *error = QStringLiteral("the SQLite driver of Qt is missing");
        return false;
    }
    db.setDatabaseName(m_options.path);
    db.setConnectOptions(QLatin1String(CONNECT_OPTIONS));
    if (!db.open()) {
        *error = errorText(db.lastError());
        return false;
    }
    QSqlQuery q(db);
    // WAL: a reader never blocks the writer; with synchronous NORMAL a commit
    // is in the file (the operating system's) when it returns, so a killed
    // console loses nothing committed.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        *error = errorText(q.lastError());
        db.close();
        return false;
    }
    // user_version holds the schema version: 0 for a new file, SCHEMA_VERSION once created.
    const int version = q.value(0).toInt();
    if (version == 0) {
        // A new file, before WAL and the first table (or never): pruned
        // pages go back to the disk.
        q.exec(QStringLiteral("PRAGMA auto_vacuum = %1").arg(AUTO_VACUUM_INCREMENTAL));
    }
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        *error = errorText(q.lastError());
        db.close();
        return false;
    }
    // m_refused then stops every later write, read and prune for this journal object.
    if (version > SCHEMA_VERSION) {
        m_refused = true;
        *error = (QStringLiteral("%1 has journal version %2, newer than this console's %3; it is left as it is")
                 .arg(m_options.path)
                 .arg(version)
                 .arg(SCHEMA_VERSION));
        db.close();
        return false;
    }
    // Table, index and version go in one transaction, so a failure leaves the file at version 0
    // and the next open tries again.
    if (version < SCHEMA_VERSION) {
        // Version 0: a new file. Later versions migrate from here.
        if (!db.transaction() || !q.exec(QLatin1String(CREATE_TABLE)) || !q.exec(QLatin1String(CREATE_INDEX))
            || !q.exec(QStringLiteral("PRAGMA user_version = %1").arg(SCHEMA_VERSION)) || !db.commit()) {
            *error = errorText(q.lastError().isValid() ? q.lastError() : db.lastError());
            db.rollback();
            db.close();
            return false;
        }
    }
    m_open = true;
    return true;
}

std::optional<AlarmJournal::Entry> AlarmJournal::uncleanEnd(const QString &connection)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    // Only the newest console row counts: if it is a start, no stop followed it.
    if (!q.exec(QStringLiteral("SELECT detail FROM events WHERE kind = '%1' ORDER BY id DESC LIMIT 1")
                    .arg(QLatin1String(KIND_CONSOLE)))
        || !q.next() || q.value(0).toString() != QLatin1String(CONSOLE_STARTED))
        return std::nullopt;
    QString last;
    // The newest row of any kind gives the last known moment of that run; the text stays empty if
    // the query fails.
    if (q.exec(QStringLiteral("SELECT time FROM events ORDER BY id DESC LIMIT 1")) && q.next())
        last = q.value(0).toString();
    Entry e;
    // The stop row is stamped with the time it is found, not the time the run ended.
    e.time = QDateTime::currentDateTimeUtc();
    e.kind = QLatin1String(KIND_CONSOLE);
    e.detail = QStringLiteral("%1 (unclean, last row at %2)").arg(QLatin1String(CONSOLE_STOPPED), last);
    return e;
}

bool AlarmJournal::writeBatch(const QString &connection, const std::deque<Op> &batch, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // The whole batch is one transaction, so either all of it is committed or none is, and
    // writeQueued then retries the whole batch.
    if (!db.transaction()) {
        *error = errorText(db.lastError());
        return false;
    }
    QSqlQuery insert(db);
    QSqlQuery attach(db);
    // Insert and attach are prepared once and reused for each operation; detach is prepared per
    // operation.
    bool ok = insert.prepare(QStringLiteral("INSERT INTO events (time, kind, area, condition, threshold, peak, detail)"
                                            " VALUES (?, ?, ?, ?, ?, ?, ?)"))
              && attach.prepare(QStringLiteral("UPDATE events SET clip = ? WHERE kind = ? AND area = ? AND time = ?"));
    // failed names the query whose error is reported; null means the database's error is used.
    QSqlQuery *failed = ok ? nullptr : &insert;
    for (const Op &op : batch) {
        if (!ok)
            break;
        const Entry &e = op.entry;
        if (op.kind == Op::Kind::Insert) {
            insert.addBindValue(timeText(e.time));
            insert.addBindValue(e.kind);
            // An area of -1 is stored as a typed NULL integer.
            insert.addBindValue(e.area >= 0 ? QVariant(e.area) : QVariant(QVariant::Int));
            insert.addBindValue(nullable(e.condition));
            insert.addBindValue(nullable(e.threshold));
            insert.addBindValue(nullable(e.peak));
            insert.addBindValue(nullable(e.detail));
            ok = insert.exec();
            failed = &insert;
        } else if (op.kind == Op::Kind::DetachClip) {
            QSqlQuery detach(db);
            ok = detach.prepare(QStringLiteral("UPDATE events SET clip = NULL WHERE clip = ?"));
            detach.addBindValue(op.clip);
            ok = ok && detach.exec();
            failed = nullptr;
        } else {
            // Only raise rows receive a clip.
            attach.addBindValue(op.clip);
            attach.addBindValue(QLatin1String(KIND_RAISE));
            attach.addBindValue(e.area);
            attach.addBindValue(timeText(e.time));
            ok = attach.exec();
            failed = &attach;
        }
    }
    // On any failure the whole transaction is rolled back.
    if (!ok || !db.commit()) {
        *error = errorText(!ok && failed ? failed->lastError() : db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- reading

QVector<AlarmJournal::Row> AlarmJournal::read(const QString &path, const Filter &filter, QString *error)
{
    QVector<Row> rows;
    // A missing file is not an error: the result is empty and *error is left as it was.
    if (!QFileInfo::exists(path))
        return rows;   // nothing journalled yet
    const QString connection = uniqueConnection("sorvik-journal-read");
    QString failure;
    {
        // The block scope makes sure db and q are destroyed before removeDatabase.
        QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(DRIVER), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QLatin1String(CONNECT_OPTIONS));
        QStringList where;
        QVariantList values;
        if (filter.day.isValid()) {
            where << QStringLiteral("time >= ? AND time < ?");
            values << timeText(QDateTime(filter.day, QTime(0, 0), Qt::LocalTime))
                   << timeText(QDateTime(filter.day.addDays(1), QTime(0, 0), Qt::LocalTime));
        }
        if (filter.area >= 0) {
            where << QStringLiteral("area = ?");
            values << filter.area;
        }
        QString sql = QStringLiteral("SELECT id, time, kind, area, condition, threshold, peak, detail, clip FROM events");
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
        // The newest rows by id, up to filter.limit; a negative limit gives no rows.
        sql += QStringLiteral(" ORDER BY id DESC LIMIT %1").arg(std::max(0, filter.limit));

        QSqlQuery q(db);
        // The checks run in order: open, version read, a newer version (an error), version 0 (an
        // empty result with no error), then the query itself.
        if (!db.open()) {
            failure = errorText(db.lastError());
        } else if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
            failure = errorText(q.lastError());
        } else if (q.value(0).toInt() > SCHEMA_VERSION) {
            failure = QStringLiteral("journal version %1 is newer than this console's").arg(q.value(0).toInt());
        } else if (q.value(0).toInt() == 0) {
            // An empty journal: nothing written yet.
        } else if (!q.prepare(sql)) {
            failure = errorText(q.lastError());
        } else {
            for (const QVariant &v : values)
                q.addBindValue(v);
            if (!q.exec()) {
                failure = errorText(q.lastError());
            } else {
                while (q.next())
                    rows.append(rowOf(q));
            }
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // Reversed into oldest-first order.
    std::reverse(rows.begin(), rows.end());
    if (error)
        *error = failure;
    return rows;
}

AlarmJournal::Page AlarmJournal::readPage(const QString &path, const PageRequest &request)
{
    Page page;
    if (!QFileInfo::exists(path)) {
        page.end = true;   // nothing journalled yet
        return page;
    }
    const QString connection = uniqueConnection("sorvik-journal-page");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(DRIVER), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QLatin1String(CONNECT_OPTIONS));
        QSqlQuery q(db);
        if (!db.open()) {
            page.error = errorText(db.lastError());
        } else if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
            page.error = errorText(q.lastError());
        } else if (q.value(0).toInt() > SCHEMA_VERSION) {
            page.error = QStringLiteral("journal version %1 is newer than this console's").arg(q.value(0).toInt());
        } else if (q.value(0).toInt() == 0) {
            page.end = true;   // an empty journal
        } else {
            // Ends the version query before pageOn runs its own query on the same connection.
            q.finish();
            // No abort flag is passed, so the page runs to completion.
            page = pageOn(db, request, nullptr);
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return page;
}

QByteArray AlarmJournal::csv(const QVector<Row> &rows)
{
    // CRLF line ends; the header order matches the fields of each row.
    QString out = QStringLiteral("id,time,local time,kind,area,condition,threshold,peak,detail,clip\r\n");
    for (const Row &r : rows) {
        // Every row carries both UTC and local time text; an area of -1 gives an empty cell.
        const QStringList fields{QString::number(r.id),
                                 timeText(r.time),
                                 r.time.toLocalTime().toString(QLatin1String(LOCAL_FORMAT)),
                                 r.kind,
                                 r.area >= 0 ? QString::number(r.area) : QString(),
                                 r.condition,
                                 numberText(r.threshold),
                                 numberText(r.peak),
                                 r.detail,
                                 r.clip};
        QStringList quoted;
        for (const QString &f : fields)
            quoted << csvField(f);
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

// Any time spec is converted to UTC first: local midnight at UTC+2 becomes 22:00 of the day
// before.
QString AlarmJournal::timeText(const QDateTime &time)
{
    return time.toUTC().toString(QLatin1String(TIME_FORMAT));
}

QDateTime AlarmJournal::parseTime(const QString &text)
{
    // The trailing Z is a literal in the format, so the parsed time is then marked as UTC;
    // unreadable text gives an invalid QDateTime.
    QDateTime t = QDateTime::fromString(text, QLatin1String(TIME_FORMAT));
    t.setTimeSpec(Qt::UTC);
    return t;
}
