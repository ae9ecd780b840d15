#include "TemperatureRecord.h"

#include "GraphLogging.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
// File format of the record.
const char *const kTimeHeader = "Time";
const char *const kTimeFormat = "yyMMdd:hhmmss.zzz";
const char *const kValueFormat = "%.2f";
const QChar kSeparator = QLatin1Char('\t');
const QChar kLineEnd = QLatin1Char('\n');

// Writes all of `bytes`, going on after a short write (the system took what
// fitted); false, with the file's error, when it takes no more.
bool writeAll(QFile &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
} // namespace

// The file and the lines waiting for it. Shared with the writer thread, which
// may outlive the record when it is closed behind a stalled disk.
struct TemperatureRecord::Writer
{
    void run();

    QFile file; // the writer thread's once it runs
    std::thread thread;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable doneWake;
    std::deque<QByteArray> queue;
    bool closing = false; // no more lines: write out the queue and close
    bool done = false;
    bool failed = false;  // the record ended: a write failed, or the disk fell too far behind
    QString error;
    std::function<void()> failureObserver; // told of the failure; cleared by close()
};

void TemperatureRecord::Writer::run()
{
    for (;;) {
        QByteArray line;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return !queue.empty() || closing; });
            if (queue.empty())
                break; // closing, and everything written
            line = std::move(queue.front());
            queue.pop_front();
        }
        if (!writeAll(file, line)) {
            const QString why = file.errorString();
            {
                std::lock_guard<std::mutex> lock(mutex);
                failed = true;
                error = why;
                queue.clear();
                // Under the lock: close() clears it before it returns.
                if (failureObserver)
                    failureObserver();
            }
            qCWarning(lcGraph) << "temperature record: write failed:" << file.fileName() << why;
            break;
        }
    }
    file.close();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    doneWake.notify_all();
}

TemperatureRecord::TemperatureRecord() = default;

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
    m_path = path;
    m_openError.clear();
    auto writer = std::make_shared<Writer>();
    writer->file.setFileName(path);
    // Unbuffered: each line goes to the system as it is written, and its
    // write is the one that fails on a full disk.
    if (!writer->file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate
                           | QIODevice::Unbuffered)) {
        m_openError = writer->file.errorString();
        qCWarning(lcGraph) << "cannot open temperature record" << path << m_openError;
        return false;
    }
    // Names pass through the translation lookup, so they are not plain ASCII
    // in every language; the file is always UTF-8 whatever the locale.
    if (!writeAll(writer->file, headerLine(names).toUtf8())) {
        m_openError = writer->file.errorString();
        qCWarning(lcGraph) << "cannot write temperature record" << path << m_openError;
        writer->file.close();
        return false;
    }
    writer->failureObserver = m_failureObserver;
    try {
        writer->thread = std::thread([writer] { writer->run(); });
    } catch (const std::system_error &error) {
        m_openError = QString::fromLocal8Bit(error.what());
        writer->file.close();
        return false;
    }
    qCDebug(lcGraph) << "temperature record" << path;
    m_writer = std::move(writer);
    m_columns = columns;
    m_pending = QVector<std::optional<float>>(m_columns.size());
    return true;
}

void TemperatureRecord::close()
{
    if (!m_writer)
        return;
    std::shared_ptr<Writer> writer = std::move(m_writer);
    m_columns.clear();
    m_pending.clear();
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(writer->mutex);
        writer->closing = true;
        writer->failureObserver = nullptr;
        writer->wake.notify_one();
        done = writer->doneWake.wait_for(lock, std::chrono::milliseconds(CloseWaitMs),
                                         [&] { return writer->done; });
    }
    if (done) {
        writer->thread.join();
        return;
    }
    // A stalled disk: the writer goes on with what it holds on its own,
    // keeping its share of the state alive.
    qCDebug(lcGraph) << "temperature record: the disk is slow; the rest is written in the background"
                     << writer->file.fileName();
    writer->thread.detach();
}

bool TemperatureRecord::failed() const
{
    if (!m_writer)
        return false;
    std::lock_guard<std::mutex> lock(m_writer->mutex);
    return m_writer->failed;
}

QString TemperatureRecord::errorString() const
{
    if (!m_writer)
        return m_openError;
    std::lock_guard<std::mutex> lock(m_writer->mutex);
    return m_writer->error;
}

void TemperatureRecord::addValue(int index, double value)
{
    if (!m_writer)
        return;
    const int column = m_columns.indexOf(index);
    if (column >= 0)
        m_pending[column] = float(value);
}

void TemperatureRecord::writeLine(const QDateTime &time)
{
    if (!m_writer)
        return;
    const QByteArray line = dataLine(time, m_pending).toUtf8();
    m_pending.fill(std::nullopt);
    {
        std::lock_guard<std::mutex> lock(m_writer->mutex);
        if (m_writer->failed)
            return;
        if (int(m_writer->queue.size()) >= MaxQueuedLines) {
            qCWarning(lcGraph) << "temperature record: the disk is" << m_writer->queue.size()
                               << "lines behind; ending" << m_path;
            // The record ends here; what the writer holds is still written.
            m_writer->failed = true;
            m_writer->error = QStringLiteral("disk too slow");
            m_writer->closing = true;
        } else {
            m_writer->queue.push_back(line);
        }
    }
    m_writer->wake.notify_one();
}
