#pragma once

// A journal file of many rows made fast for tests and benchmarks: the
// journal itself makes the file (its schema, its version), then one
// transaction on a connection of our own adds `rows` rows, `stepMs` apart
// from `first` on, cycling through the areas and the alarm kinds. Every
// `sameTimeEvery` rows share one time (several events in one millisecond
// happen: a raise and its acknowledge).

#include "AlarmJournal.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace JournalFixture {

inline QString fill(const QString &path, qint64 rows, const QDateTime &first, qint64 stepMs, int sameTimeEvery = 1)
{
    {
        AlarmJournal::Options options;
        options.path = path;
        options.pruning.keepDays = 0;
        options.pruning.keepMiB = 0;
        AlarmJournal journal(options);
        AlarmJournal::Entry e;
        e.time = first.addMSecs(-stepMs);
        e.kind = QLatin1String(AlarmJournal::KIND_CONSOLE);
        e.detail = QLatin1String(AlarmJournal::CONSOLE_STOPPED);   // no unclean end for the next
        journal.record(e);
        journal.flush();
    }
    QString error;
    const QString name = QStringLiteral("journal-fixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            return db.lastError().text();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO events (time, kind, area, condition, threshold, peak, detail)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?)"));
        static const char *const kinds[] = {AlarmJournal::KIND_RAISE, AlarmJournal::KIND_ACKNOWLEDGE,
                                            AlarmJournal::KIND_CLEAR, AlarmJournal::KIND_UNKNOWN};
        const int together = std::max(1, sameTimeEvery);
        for (qint64 i = 0; i < rows && error.isEmpty(); ++i) {
            q.addBindValue(AlarmJournal::timeText(first.addMSecs((i / together) * stepMs)));
            q.addBindValue(QLatin1String(kinds[i % 4]));
            q.addBindValue(int(i % 10));
            q.addBindValue(QStringLiteral("over"));
            q.addBindValue(60.0);
            q.addBindValue(60.0 + double(i % 50));
            q.addBindValue(QStringLiteral("row %1").arg(i));
            if (!q.exec())
                error = q.lastError().text();
        }
        if (error.isEmpty() && !db.commit())
            error = db.lastError().text();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace JournalFixture
