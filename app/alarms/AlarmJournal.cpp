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
const char *const TIME_FORMAT = "yyyy-MM-dd'T'hh:mm:ss.zzz'Z'";
const char *const LOCAL_FORMAT = "yyyy-MM-dd hh:mm:ss.zzz";

// Readers wait this long for the writer's transaction rather than fail.
const char *const CONNECT_OPTIONS = "QSQLITE_BUSY_TIMEOUT=5000";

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
const char *const CREATE_INDEX = "CREATE INDEX IF NOT EXISTS events_time ON events(time)";

QVariant nullable(const QString &text)
{
    return text.isEmpty() ? QVariant(QVariant::String) : QVariant(text);
}

QVariant nullable(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant(QVariant::Double);
}

QString errorText(const QSqlError &error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// A connection name no other thread or object uses.
QString uniqueConnection(const char *prefix)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(counter.fetch_add(1));
}

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString numberText(const std::optional<double> &value)
{
    return value ? QString::number(*value) : QString();
}

} // namespace

AlarmJournal::AlarmJournal(const Options &options, ErrorCallback onError)
    : m_options(options), m_onError(std::move(onError))
{
    m_writer = std::thread([this] { run(); });
}

AlarmJournal::~AlarmJournal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_writer.join();
}

void AlarmJournal::record(const Entry &entry)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (int(m_queue.size()) >= m_options.maxQueued) {
            ++m_dropped;
            return;
        }
        Op op;
        op.entry = entry;
        m_queue.push_back(std::move(op));
        ++m_queuedCount;
    }
    m_wake.notify_all();
}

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
    const QString connection = uniqueConnection("sorvik-journal");
    const auto interval = std::chrono::milliseconds(m_options.commitIntervalMs);
    Clock::time_point nextWrite = Clock::now();

    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty() && m_stopping)
            break;
        // Gather until a second has passed since the last transaction,
        // unless the journal is closing or a reader waits.
        m_wake.wait_until(lock, nextWrite, [&] { return m_stopping || m_flushWaiters > 0; });

        std::deque<Op> batch;
        batch.swap(m_queue);
        const quint64 dropped = m_dropped;
        m_dropped = 0;
        lock.unlock();

        QString error;
        bool written = false;
        if (m_refused) {
            error = QStringLiteral("%1 has a newer journal version than this console's").arg(m_options.path);
        } else if (open(connection, &error)) {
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
        if (written) {
            m_failed = false;
            if (dropped)
                qCWarning(lcJournal) << dropped << "journal rows dropped while the disk was behind";
        } else if (!error.isEmpty()) {
            fail(error);
            if (m_open) {   // try a fresh connection next time
                QSqlDatabase::database(connection, false).close();
                m_open = false;
            }
        }
        nextWrite = Clock::now() + interval;

        lock.lock();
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
            m_queuedCount += batch.size();
            m_queue.insert(m_queue.begin(), batch.begin(), batch.end());
        }
        m_drained.notify_all();
    }
    lock.unlock();

    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
    lock.lock();
    m_drained.notify_all();
}

bool AlarmJournal::open(const QString &connection, QString *error)
{
    if (m_open)
        return true;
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
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
        || !q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        *error = errorText(q.lastError());
        db.close();
        return false;
    }
    const int version = q.value(0).toInt();
    if (version > SCHEMA_VERSION) {
        m_refused = true;
        *error = (QStringLiteral("%1 has journal version %2, newer than this console's %3; it is left as it is")
                 .arg(m_options.path)
                 .arg(version)
                 .arg(SCHEMA_VERSION));
        db.close();
        return false;
    }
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
    if (!q.exec(QStringLiteral("SELECT detail FROM events WHERE kind = '%1' ORDER BY id DESC LIMIT 1")
                    .arg(QLatin1String(KIND_CONSOLE)))
        || !q.next() || q.value(0).toString() != QLatin1String(CONSOLE_STARTED))
        return std::nullopt;
    QString last;
    if (q.exec(QStringLiteral("SELECT time FROM events ORDER BY id DESC LIMIT 1")) && q.next())
        last = q.value(0).toString();
    Entry e;
    e.time = QDateTime::currentDateTimeUtc();
    e.kind = QLatin1String(KIND_CONSOLE);
    e.detail = QStringLiteral("%1 (unclean, last row at %2)").arg(QLatin1String(CONSOLE_STOPPED), last);
    return e;
}

bool AlarmJournal::writeBatch(const QString &connection, const std::deque<Op> &batch, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction()) {
        *error = errorText(db.lastError());
        return false;
    }
    QSqlQuery insert(db);
    QSqlQuery attach(db);
    bool ok = insert.prepare(QStringLiteral("INSERT INTO events (time, kind, area, condition, threshold, peak, detail)"
                                            " VALUES (?, ?, ?, ?, ?, ?, ?)"))
              && attach.prepare(QStringLiteral("UPDATE events SET clip = ? WHERE kind = ? AND area = ? AND time = ?"));
    QSqlQuery *failed = ok ? nullptr : &insert;
    for (const Op &op : batch) {
        if (!ok)
            break;
        const Entry &e = op.entry;
        if (op.kind == Op::Kind::Insert) {
            insert.addBindValue(timeText(e.time));
            insert.addBindValue(e.kind);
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
            attach.addBindValue(op.clip);
            attach.addBindValue(QLatin1String(KIND_RAISE));
            attach.addBindValue(e.area);
            attach.addBindValue(timeText(e.time));
            ok = attach.exec();
            failed = &attach;
        }
    }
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
    if (!QFileInfo::exists(path))
        return rows;   // nothing journalled yet
    const QString connection = uniqueConnection("sorvik-journal-read");
    QString failure;
    {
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
        sql += QStringLiteral(" ORDER BY id DESC LIMIT %1").arg(std::max(0, filter.limit));

        QSqlQuery q(db);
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
                while (q.next()) {
                    Row r;
                    r.id = q.value(0).toLongLong();
                    r.time = parseTime(q.value(1).toString());
                    r.kind = q.value(2).toString();
                    r.area = q.value(3).isNull() ? -1 : q.value(3).toInt();
                    r.condition = q.value(4).toString();
                    if (!q.value(5).isNull())
                        r.threshold = q.value(5).toDouble();
                    if (!q.value(6).isNull())
                        r.peak = q.value(6).toDouble();
                    r.detail = q.value(7).toString();
                    r.clip = q.value(8).toString();
                    rows.append(r);
                }
            }
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    std::reverse(rows.begin(), rows.end());
    if (error)
        *error = failure;
    return rows;
}

QByteArray AlarmJournal::csv(const QVector<Row> &rows)
{
    QString out = QStringLiteral("id,time,local time,kind,area,condition,threshold,peak,detail,clip\r\n");
    for (const Row &r : rows) {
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

QString AlarmJournal::timeText(const QDateTime &time)
{
    return time.toUTC().toString(QLatin1String(TIME_FORMAT));
}

QDateTime AlarmJournal::parseTime(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, QLatin1String(TIME_FORMAT));
    t.setTimeSpec(Qt::UTC);
    return t;
}
