/*
 * Tests of TemperatureRecord's file output. Each test opens a record on a path with chosen series
 * indices and column names, gives values with addValue, ends each sample with writeLine, closes,
 * and then compares the file's bytes with the expected header and lines. Every expected field, the
 * last included, ends in a tab. Other tests check the static dataLine formatting, an open that
 * fails, a second close, writes after close, and a named pipe whose reader either takes nothing or
 * leaves.
 */
#include "TemperatureRecord.h"

#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

class TemperatureRecordTest : public QObject
{
    Q_OBJECT

private:
    // On a failed open this returns marker text, not an empty array, so a missing file cannot
    // match any expected content, an empty file included.
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("<cannot read>");
        return file.readAll();
    }
    // Builds a local time with milliseconds: at(2024, 1, 31, 23, 59, 59, 123) is expected in a
    // line as "240131:235959.123", with a two-digit year and three-digit milliseconds.
    static QDateTime at(int year, int month, int day, int h, int m, int s, int ms)
    {
        return QDateTime(QDate(year, month, day), QTime(h, m, s, ms));
    }
    // One sample of 26 series, 0 … 25, with the value of series i being base + i.
    static void feed(TemperatureRecord &record, double base)
    {
        // Gives a value to every index from 0 to 25, so any selection of series a test opens with
        // finds a value.
        for (int i = 0; i < 26; ++i)
            record.addValue(i, base + i);
    }

private slots:
    // Two decimals are expected: 0.005 prints as "0.00", and 2009 and 7 ms print as "09" and
    // "007".
    void writesHeaderAndLinesByteExact()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("SRVK_240131_235959_123.txt");
        TemperatureRecord record;
        QVERIFY(record.open(path, {0, 2}, {"Center", "FrameMax"}));
        // Only series 0 and 2 are selected, so the -1.0 and 99.0 given to the others must not
        // appear in the file.
        for (int i = 0; i < 26; ++i)
            record.addValue(i, i == 0 ? 35.1 : i == 2 ? 41.75 : -1.0);
        record.writeLine(at(2024, 1, 31, 23, 59, 59, 123));
        for (int i = 0; i < 26; ++i)
            record.addValue(i, i == 0 ? -4.0 : i == 2 ? 0.005 : 99.0);
        record.writeLine(at(2009, 7, 4, 3, 2, 1, 7));
        record.close();
        QCOMPARE(readAll(path), QByteArray("Time\tCenter\tFrameMax\t\n"
                                           "240131:235959.123\t35.10\t41.75\t\n"
                                           "090704:030201.007\t-4.00\t0.00\t\n"));
    }

    void valuesAreRoundedFromSinglePrecision_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // 2.675 is 2.67499995… in float, 0.005 is 0.00499999989…
        QTest::newRow("float above") << 0.126 << "0.13";
        QTest::newRow("float tiny") << 0.005 << "0.00";
        QTest::newRow("float below") << 2.675 << "2.67";
        QTest::newRow("negative") << -12.3 << "-12.30";
        QTest::newRow("large") << 1234.5678 << "1234.57";
        QTest::newRow("zero") << 0.0 << "0.00";
    }
    void valuesAreRoundedFromSinglePrecision()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        // dataLine takes the time and the values already picked per column. The value is narrowed
        // to float here, so each expected text is the rounding of the single-precision value, not
        // of the double.
        const QString line = TemperatureRecord::dataLine(at(2026, 12, 13, 9, 8, 7, 6), {float(value)});
        QCOMPARE(line, QString("261213:090807.006\t%1\t\n").arg(text));
    }

    void noColumnsGivesTimeOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("none.txt");
        TemperatureRecord record;
        // With empty index and name lists, the header is still "Time" plus a tab, and each line
        // still carries its time field.
        QVERIFY(record.open(path, {}, {}));
        feed(record, 20);
        record.writeLine(at(2026, 1, 2, 3, 4, 5, 600));
        record.close();
        QCOMPARE(readAll(path), QByteArray("Time\t\n260102:030405.600\t\n"));
    }

    void columnsFollowTheOpeningOrderNotTheFeedOrder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("order.txt");
        TemperatureRecord record;
        // Index 25 is fed 10 + 25, so ColorbarMax must read 35.00, placed third as in this list.
        QVERIFY(record.open(path, {0, 1, 25}, {"Center", "FrameMin", "ColorbarMax"}));
        // Fed in reverse: every value still lands under its own name.
        for (int i = 25; i >= 0; --i)
            record.addValue(i, 10 + i);
        record.writeLine(at(2026, 1, 1, 0, 0, 0, 0));
        record.close();
        QCOMPARE(readAll(path), QByteArray("Time\tCenter\tFrameMin\tColorbarMax\t\n"
                                           "260101:000000.000\t10.00\t11.00\t35.00\t\n"));
    }

    void anIncompleteSampleKeepsTheColumnsAligned()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("gap.txt");
        TemperatureRecord record;
        // Index 1 gets no value in the first sample, so an empty field between two tabs must keep
        // FrameMax in its own column.
        QVERIFY(record.open(path, {0, 1, 2}, {"Center", "FrameMin", "FrameMax"}));
        record.addValue(0, 1);
        record.addValue(2, 3);
        record.addValue(2, 4);   // a repeated index replaces, it does not add a field
        record.writeLine(at(2026, 1, 1, 0, 0, 0, 0));
        feed(record, 5);   // and nothing of the short sample is carried over
        record.writeLine(at(2026, 1, 1, 0, 0, 0, 33));
        record.close();
        QCOMPARE(readAll(path), QByteArray("Time\tCenter\tFrameMin\tFrameMax\t\n"
                                           "260101:000000.000\t1.00\t\t4.00\t\n"
                                           "260101:000000.033\t5.00\t6.00\t7.00\t\n"));
    }

    void linesAreOnDiskWhileRecording()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("live.txt");
        TemperatureRecord record;
        QVERIFY(record.open(path, {3}, {"FrameAvg"}));
        feed(record, 0);
        record.writeLine(at(2026, 1, 1, 0, 0, 0, 0));
        // Written by the record's own thread, without waiting for a close.
        QTRY_COMPARE(readAll(path), QByteArray("Time\tFrameAvg\t\n260101:000000.000\t3.00\t\n"));
        // Still open: the bytes compared above were written before any close.
        QVERIFY(record.isOpen());
    }

    void reopeningTruncatesAndNamesStayUtf8()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("again.txt");
        {
            QFile old(path);
            // The 200 bytes of 'x' written here must be gone after open, so open truncates the
            // file. The name's UTF-8 bytes must appear unchanged in the header.
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(200, 'x'));
        }
        TemperatureRecord record;
        const QString name = QString::fromUtf8("\xEC\xA4\x91\xEC\x8B\xAC");   // "centre" in Korean
        QVERIFY(record.open(path, {0}, {name}));
        record.close();
        QCOMPARE(readAll(path), QByteArray("Time\t\xEC\xA4\x91\xEC\x8B\xAC\t\n"));
    }

    void anUnopenablePathRecordsNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing/folder/x.txt");
        TemperatureRecord record;
        // The parent folders do not exist and are not created. Open fails and sets an error text,
        // and nothing after it creates the file.
        QVERIFY(!record.open(path, {0}, {"Center"}));
        QVERIFY(!record.isOpen());
        QVERIFY(!record.errorString().isEmpty());
        feed(record, 1);
        record.writeLine(QDateTime::currentDateTime());
        record.close();
        QVERIFY(!QFile::exists(path));
    }

    void closingTwiceAndWritingAfterCloseAreHarmless()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("closed.txt");
        TemperatureRecord record;
        QVERIFY(record.open(path, {0}, {"Center"}));
        record.close();
        // A second close and writes after close add nothing past the header, and columns() is
        // empty once closed.
        record.close();
        feed(record, 1);
        record.writeLine(QDateTime::currentDateTime());
        QCOMPARE(readAll(path), QByteArray("Time\tCenter\t\n"));
        QVERIFY(record.columns().isEmpty());
    }

    // A share that has stalled or gone away: a pipe whose reader takes
    // nothing, or has left.
    void aStalledDiskEndsTheRecordWithoutHoldingUpTheCaller_data()
    {
        QTest::addColumn<bool>("readerLeaves");
        QTest::newRow("the disk stalls") << false;
        QTest::newRow("the disk goes away") << true;
    }
    // The caller must never block on a pipe nobody drains. The record instead sets failed() with
    // an error text, stays open until close, and close itself returns within a bound.
    void aStalledDiskEndsTheRecordWithoutHoldingUpTheCaller()
    {
        QFETCH(bool, readerLeaves);
        std::signal(SIGPIPE, SIG_IGN);   // a reader gone is a write error here, not the test's end
        QTemporaryDir dir;
        const QString path = dir.filePath("share");
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // The reader end is opened first, without blocking. Opening a FIFO for writing needs a
        // reader to exist, so the record's open could not complete without it.
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        TemperatureRecord record;
        QVERIFY(record.open(path, {0, 1, 2, 3}, {"Center", "FrameMin", "FrameMax", "FrameAvg"}));
        // With no reader left, the record's writes to the pipe fail with EPIPE, since SIGPIPE is
        // ignored above.
        if (readerLeaves)
            ::close(reader);

        // Far more than the pipe holds: the caller never waits for it, and the
        // record ends (the write error, or the disk too far behind) instead
        // of growing without bound.
        QElapsedTimer clock;
        clock.start();
        int lines = 0;
        // The bound of twice MaxQueuedLines means the queue must overflow if nothing drains. The
        // loop stops at the first sample after which failed() is set.
        for (; lines < 2 * TemperatureRecord::MaxQueuedLines && !record.failed(); ++lines) {
            feed(record, lines);
            record.writeLine(at(2026, 1, 1, 0, 0, 0, 0));
            // The short wait lets the writer meet the write error before the queue can fill, so
            // EPIPE is the error expected, not "disk too slow".
            if (readerLeaves)
                QTest::qWait(1);
        }
        QVERIFY2(record.failed(), qPrintable(QString("%1 lines taken").arg(lines)));
        QCOMPARE(record.errorString(), readerLeaves ? QString::fromUtf8(std::strerror(EPIPE)) : QString("disk too slow"));
        QVERIFY(record.isOpen());
        clock.restart();
        record.close();
        // CloseWaitMs plus a 1.5 s margin: close must give up on the stalled pipe, not wait for it
        // to drain.
        QVERIFY2(clock.elapsed() < TemperatureRecord::CloseWaitMs + 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!record.isOpen());
        if (readerLeaves)
            return;

        // The disk catches up: what was taken before the end (every line but
        // the one that found the queue full) arrives, whole.
        QByteArray received;
        // Drains the pipe until poll finds nothing for 10 s or read returns end of file, which
        // follows once the record has closed its end.
        for (;;) {
            char buffer[65536];
            pollfd wait{reader, POLLIN, 0};
            if (::poll(&wait, 1, 10000) <= 0)
                break;
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received.append(buffer, int(n));
        }
        ::close(reader);
        const QList<QByteArray> got = received.split('\n');
        // With lines = 5, the first four samples were taken: that gives the header, 4 lines and
        // the empty piece after the last newline, 6 pieces in all.
        QCOMPARE(got.size(), lines + 1);   // the header, lines - 1 lines, nothing after the last newline
        QCOMPARE(got.first(), QByteArray("Time\tCenter\tFrameMin\tFrameMax\tFrameAvg\t"));
        QVERIFY(got.last().isEmpty());
        // The last line taken was fed in pass lines - 2. With lines = 5, got[4] must read 3.00,
        // 4.00, 5.00 and 6.00.
        const int base = lines - 2;   // fed to the last line taken
        QCOMPARE(got.at(lines - 1), QByteArray("260101:000000.000\t") + QByteArray::number(base) + ".00\t"
                                        + QByteArray::number(base + 1) + ".00\t" + QByteArray::number(base + 2)
                                        + ".00\t" + QByteArray::number(base + 3) + ".00\t");
    }
};

// The test runs without a GUI, but an event loop is still needed for QTRY_COMPARE and qWait.
QTEST_GUILESS_MAIN(TemperatureRecordTest)
#include "tst_temperaturerecord.moc"
