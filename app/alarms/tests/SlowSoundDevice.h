#pragma once

// A sound device for the alarm sound's tests, through ALSA's own "file"
// plugin: what is played goes into a FIFO the test reads. Read slowly, a
// sound plays for seconds (time to cut it short); not read at all, the
// device blocks whoever plays on it, as a hung sound server does.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class SlowSoundDevice
{
public:
    SlowSoundDevice()
    {
        // The sound system's writes to a FIFO the test stopped reading
        // fail (EPIPE) rather than end the test.
        std::signal(SIGPIPE, SIG_IGN);
        m_fifo = m_dir.filePath(QStringLiteral("device.fifo"));
        m_config = m_dir.filePath(QStringLiteral("fifo.conf"));
        m_ok = m_dir.isValid() && ::mkfifo(QFile::encodeName(m_fifo).constData(), 0600) == 0;
        QFile config(m_config);
        m_ok = m_ok && config.open(QIODevice::WriteOnly);
        config.write(QByteArray("pcm.!default {\n    type file\n    slave { pcm { type null } }\n    file \"")
                     + QFile::encodeName(m_fifo) + "\"\n    format \"raw\"\n}\n");
    }
    ~SlowSoundDevice() { stopReading(); }

    bool isValid() const { return m_ok; }
    // Makes the device ALSA's default for what plays from now on.
    void use() const { qputenv("ALSA_CONFIG_PATH", QFile::encodeName(m_config)); }

    // Reads what is played, `bytesPerStep` every 20 ms (about 200 KB/s at
    // 4096: real time for CD-like sound).
    void startReading(int bytesPerStep = 4096)
    {
        stopReading();
        m_stop = false;
        m_reader = std::thread([this, bytesPerStep] {
            const int fd = ::open(QFile::encodeName(m_fifo).constData(), O_RDONLY | O_NONBLOCK);
            if (fd < 0)
                return;
            QByteArray buffer(bytesPerStep, '\0');
            while (!m_stop) {
                const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
                if (n > 0)
                    m_read += n;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(fd);
        });
    }
    void stopReading()
    {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
    }
    qint64 bytesRead() const { return m_read; }

private:
    QTemporaryDir m_dir;
    QString m_fifo, m_config;
    bool m_ok = false;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_read{0};
};
