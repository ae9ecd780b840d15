#include "TemperatureRecord.h"

#include "GraphLogging.h"

namespace {
// File format of the record.
const char *const kTimeHeader = "Time";
const char *const kTimeFormat = "yyMMdd:hhmmss.zzz";
const char *const kValueFormat = "%.2f";
const QChar kSeparator = QLatin1Char('\t');
const QChar kLineEnd = QLatin1Char('\n');
} // namespace

TemperatureRecord::TemperatureRecord()
{
    // Names pass through the translation lookup, so they are not plain ASCII
    // in every language; the file is always UTF-8 whatever the locale.
    m_stream.setCodec("UTF-8");
}

TemperatureRecord::~TemperatureRecord()
{
    close();
}

QString TemperatureRecord::headerLine(const QStringList &names)
{
    QString line = QLatin1String(kTimeHeader) + kSeparator;
    for (const QString &name : names)
        line += name + kSeparator;
    return line + kLineEnd;
}

QString TemperatureRecord::dataLine(const QDateTime &time, const QVector<std::optional<float>> &values)
{
    QString line = time.toString(QLatin1String(kTimeFormat)) + kSeparator;
    for (const std::optional<float> &value : values) {
        if (value)
            line += QString::asprintf(kValueFormat, double(*value));
        line += kSeparator;
    }
    return line + kLineEnd;
}

bool TemperatureRecord::open(const QString &path, const QVector<int> &columns, const QStringList &names)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        qCWarning(lcGraph) << "cannot open temperature record" << path << m_file.errorString();
        return false;
    }
    qCDebug(lcGraph) << "temperature record" << path;
    m_columns = columns;
    m_pending = QVector<std::optional<float>>(m_columns.size());
    m_stream.setDevice(&m_file);
    m_stream << headerLine(names);
    m_stream.flush();
    return true;
}

void TemperatureRecord::close()
{
    if (!m_file.isOpen())
        return;
    m_stream.flush();
    m_stream.setDevice(nullptr);
    m_file.flush();
    m_file.close();
    m_columns.clear();
    m_pending.clear();
}

void TemperatureRecord::addValue(int index, double value)
{
    if (!m_file.isOpen())
        return;
    const int column = m_columns.indexOf(index);
    if (column >= 0)
        m_pending[column] = float(value);
}

void TemperatureRecord::writeLine(const QDateTime &time)
{
    if (!m_file.isOpen())
        return;
    m_stream << dataLine(time, m_pending);
    // One line per camera frame: handing it to the file at once costs little
    // and keeps the record complete up to the last sample if the program dies.
    m_stream.flush();
    m_pending.fill(std::nullopt);
}
