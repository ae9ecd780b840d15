#pragma once

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <optional>

// The temperature record: a tab-separated text file with a header line
// ("Time" and the recorded series' names) and one line per sample (the local
// time "yyMMdd:hhmmss.zzz" and the recorded values as "%.2f"). Every field,
// the last one included, is followed by a tab. The columns are fixed when the
// file is opened; showing or hiding series later does not change them.
class TemperatureRecord
{
public:
    TemperatureRecord();
    ~TemperatureRecord();
    TemperatureRecord(const TemperatureRecord &) = delete;
    TemperatureRecord &operator=(const TemperatureRecord &) = delete;

    // Creates (or truncates) the file at path and writes the header for the
    // given series indexes and names, in column order. On failure the record
    // stays closed and errorString() tells why.
    bool open(const QString &path, const QVector<int> &columns, const QStringList &names);
    // Flushes and closes the file; nothing happens when it is not open.
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_file.errorString(); }
    QString path() const { return m_file.fileName(); }
    const QVector<int> &columns() const { return m_columns; }

    // One value of the current sample for series `index`, kept (in single
    // precision) when that series is recorded.
    void addValue(int index, double value);
    // Writes the current sample stamped with `time` and starts the next one.
    // A column that got no value in this sample is left empty so the others
    // stay under their names.
    void writeLine(const QDateTime &time);

    static QString headerLine(const QStringList &names);
    static QString dataLine(const QDateTime &time, const QVector<std::optional<float>> &values);

private:
    QFile m_file;
    QTextStream m_stream;
    QVector<int> m_columns;
    QVector<std::optional<float>> m_pending;
};
