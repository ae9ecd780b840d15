#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

// The temperature record: a tab-separated text file with a header line
// ("Time" and the recorded series' names) and one line per sample (the local
// time "yyMMdd:hhmmss.zzz" and the recorded values as "%.2f"). Every field,
// the last one included, is followed by a tab. The columns are fixed when the
// file is opened; showing or hiding series later does not change them.
//
// The file is created and its header written on the caller's thread, so a
// folder that cannot take it is known at once; the lines are written by a
// thread of its own, each handed to the system as it comes (a record cut
// short by a crash holds every line up to the last one), and every write is
// checked. A write that fails, or a disk that falls more than
// MaxQueuedLines behind, ends the record: failed() then says so and
// errorString() why.
class TemperatureRecord
{
public:
    // Five minutes of status frames at 30 a second.
    static constexpr int MaxQueuedLines = 9000;
    // What close() gives the writer to write out what it holds.
    static constexpr int CloseWaitMs = 1000;

    TemperatureRecord();
    ~TemperatureRecord();
    TemperatureRecord(const TemperatureRecord &) = delete;
    TemperatureRecord &operator=(const TemperatureRecord &) = delete;

    // Creates (or truncates) the file at path and writes the header for the
    // given series indexes and names, in column order. On failure the record
    // stays closed and errorString() tells why.
    bool open(const QString &path, const QVector<int> &columns, const QStringList &names);
    // Called on the writer's thread when the record fails (failed() is then
    // true), so the owner can hear of it at once rather than at its next
    // line. Never called once close() has returned. Set before open().
    void setFailureObserver(std::function<void()> observer) { m_failureObserver = std::move(observer); }
    // Ends the record: the writer writes out what it holds and closes the
    // file. Waits at most CloseWaitMs; a slower disk gets the rest written
    // in the background. Nothing happens when it is not open.
    void close();
    bool isOpen() const { return m_writer != nullptr; }
    // A line could not be written: nothing more is; close() it.
    bool failed() const;
    QString errorString() const;
    QString path() const { return m_path; }
    const QVector<int> &columns() const { return m_columns; }

    // One value of the current sample for series `index`, kept (in single
    // precision) when that series is recorded.
    void addValue(int index, double value);
    // Hands the current sample, stamped with `time`, to the writer and starts
    // the next one. A column that got no value in this sample is left empty
    // so the others stay under their names.
    void writeLine(const QDateTime &time);

    static QString headerLine(const QStringList &names);
    static QString dataLine(const QDateTime &time, const QVector<std::optional<float>> &values);

private:
    struct Writer;
    std::shared_ptr<Writer> m_writer;
    QString m_path;
    QString m_openError;
    std::function<void()> m_failureObserver;
    QVector<int> m_columns;
    QVector<std::optional<float>> m_pending;
};
