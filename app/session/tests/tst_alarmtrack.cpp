// The temperature track beside an alarm clip: its format read back as
// written, a file cut short, and the writer: which status frames of its
// ring a track gets, their times on the clip's clock, a failing disk, and a
// writer process killed with SIGKILL whose track keeps every line up to its
// last.
#include "AlarmTrackFile.h"
#include "AlarmTrackWriter.h"
#include "SorvikTCP.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <cstdio>
#include <cstring>

namespace {

constexpr qint64 Ms = 1000000;   // nanoseconds

// A status frame whose temperatures tell its number: centre = n / 10
// degrees, every other value n / 10 + its index; alarm bits n mod 1024.
sDataRx frame(int n)
{
    sDataRx d;
    std::memset(&d, 0, sizeof d);
    d.head[0] = 0xFA;
    d.head[1] = 0xFB;
    d.centerTemp = qint16(n);
    d.frameMinTemp = qint16(n + 10);
    d.frameMaxTemp = qint16(n + 20);
    d.frameAvgTemp = qint16(n + 30);
    for (int a = 0; a < 10; ++a) {
        d.area[a].minTemp = qint16(n + 40 + 20 * a);
        d.area[a].maxTemp = qint16(n + 50 + 20 * a);
    }
    d.colorbarMinTemp = qint16(-n);
    d.colorbarMaxTemp = qint16(n + 1000);
    d.alarmBits = quint16(0xFC00 | (n % 1024));   // the bits above 9 are not alarms
    return d;
}

AlarmTrackFile::Header header()
{
    AlarmTrackFile::Header h;
    h.frame = QSize(640, 480);
    AlarmTrackFile::Area a;
    a.area = 3;
    a.rect = QRect(QPoint(10, 20), QPoint(200, 150));
    a.condition = 1;
    a.threshold = 120.5;
    h.areas << a;
    a.area = 7;
    a.rect = QRect(QPoint(0, 0), QPoint(639, 479));
    a.condition = 2;
    a.threshold = -5.25;
    h.areas << a;
    return h;
}

// Frame numbers of a track's lines, read back from their centre temperature.
QList<int> numbers(const AlarmTrackFile::Track &track)
{
    QList<int> out;
    for (const auto &s : track.samples)
        out << qRound(s.values[0] * 10.0f);
    return out;
}

QList<int> range(int from, int to)   // inclusive
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out << i;
    return out;
}

int childMain(const QString &path)
{
    // The console to be killed: a track that gets a status frame every few
    // milliseconds; after each 30 it says on standard output how many the
    // writer has handed to the file.
    AlarmTrackWriter writer;
    writer.setRingSeconds(600);
    writer.start(path, header());
    writer.setAnchor(0, 0.0);
    for (int n = 0;; ++n) {
        writer.addStatus(frame(n), qint64(n) * 33 * Ms, 1700000000000 + n * 33);
        if (n % 30 == 29) {
            writer.flush();
            std::printf("%d\n", n + 1);
            std::fflush(stdout);
        }
        QThread::msleep(1);
    }
}

} // namespace

class TestAlarmTrack : public QObject
{
    Q_OBJECT

private slots:
    void formatReadsBackAsWritten()
    {
        AlarmTrackFile::Sample s;
        s.seconds = 12.3456;
        s.clockMs = 1773453784567;   // 2026-03-14T02:03:04.567Z
        for (int i = 0; i < kGraphValueCount; ++i)
            s.values[size_t(i)] = float(i) - 12.5f;
        s.values[3] = -0.04f;   // rounds to 0.0, written without a sign
        s.alarms = 0x208;

        const QByteArray text = AlarmTrackFile::headerText(header()) + AlarmTrackFile::sampleLine(s);
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.value(0), QByteArray("# Sorvik alarm track\t1"));
        QCOMPARE(lines.value(1), QByteArray("# frame\t640\t480"));
        QCOMPARE(lines.value(2), QByteArray("# area\t3\t10\t20\t200\t150\t1\t120.50"));
        QCOMPARE(lines.value(3), QByteArray("# area\t7\t0\t0\t639\t479\t2\t-5.25"));
        QCOMPARE(lines.value(4).split('\t').size(), 2 + 26 + 1);
        QVERIFY(lines.value(4).startsWith("Time\tClock\tCenter\tFrameMin\tFrameMax\tFrameAvg\tAreaMin0\tAreaMax0\t"));
        QVERIFY(lines.value(4).endsWith("\tAreaMax9\tColorbarMin\tColorbarMax\tAlarms"));
        QVERIFY2(lines.value(5).startsWith("12.346\t2026-03-14T02:03:04.567Z\t-12.5\t-11.5\t-10.5\t0.0\t-8.5\t"),
                 lines.value(5).constData());
        QVERIFY(lines.value(5).endsWith("\t520"));

        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        const auto track = AlarmTrackFile::read(buffer);
        QVERIFY(track);
        QCOMPARE(track->header.frame, QSize(640, 480));
        QCOMPARE(track->header.areas.size(), 2);
        QCOMPARE(track->header.areas[0].rect, QRect(QPoint(10, 20), QPoint(200, 150)));
        QCOMPARE(track->header.areas[1].condition, 2);
        QCOMPARE(track->header.areas[1].threshold, -5.25);
        QCOMPARE(track->samples.size(), 1);
        QCOMPARE(track->samples[0].seconds, 12.346);
        QCOMPARE(track->samples[0].clockMs, s.clockMs);
        QCOMPARE(track->samples[0].values[25], 12.5f);
        QCOMPARE(track->samples[0].alarms, quint16(0x208));
        QCOMPARE(track->skippedLines, 0);
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("skipped");
        const QByteArray head = AlarmTrackFile::headerText(header());
        AlarmTrackFile::Sample s;
        const QByteArray line = AlarmTrackFile::sampleLine(s);
        QTest::newRow("cut in the middle of the last line")
            << head + line + line + line.left(20) << true << 2 << 1;
        QTest::newRow("cut in the header") << head.left(head.size() - 5) << false << 0 << 0;
        QTest::newRow("empty") << QByteArray() << false << 0 << 0;
        QTest::newRow("a line that is no line")
            << head + line + "garbage\n" + line << true << 2 << 1;
        QTest::newRow("columns in another order, one more column")
            << QByteArray("Alarms\tExtra\tTime\tCenter\n5\tx\t1.5\t20.5\n") << true << 1 << 0;
        QTest::newRow("CR LF line ends") << QByteArray("Time\tCenter\r\n2.0\t3.0\r\n") << true << 1 << 0;
    }

    void damagedFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, readable);
        QFETCH(int, samples);
        QFETCH(int, skipped);
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        QString error;
        const auto track = AlarmTrackFile::read(buffer, &error);
        QCOMPARE(bool(track), readable);
        if (!track) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(track->samples.size(), samples);
        QCOMPARE(track->skippedLines, skipped);
        if (QTest::currentDataTag() == QLatin1String("columns in another order, one more column")) {
            QCOMPARE(track->samples[0].seconds, 1.5);
            QCOMPARE(track->samples[0].values[0], 20.5f);
            QCOMPARE(track->samples[0].alarms, quint16(5));
            QVERIFY(std::isnan(track->samples[0].values[1]));
        }
    }

    // The camera has areas 0 ... 9: an "area" line for any other number, or
    // a second line for the same area, is skipped (and counted), never an
    // area drawn over the clip or charted.
    void areaLinesBeyondTheTenAreas_data()
    {
        QTest::addColumn<QList<int>>("written");   // the area numbers of the "# area" lines, in order
        QTest::addColumn<QList<int>>("read");
        QTest::newRow("every area") << range(0, 9) << range(0, 9);
        QTest::newRow("area 10") << QList<int>{3, 10} << QList<int>{3};
        QTest::newRow("twelve areas") << range(0, 11) << range(0, 9);
        QTest::newRow("a negative area") << QList<int>{-1, 7} << QList<int>{7};
        QTest::newRow("a huge area") << QList<int>{65536, 2} << QList<int>{2};
        QTest::newRow("an area twice") << QList<int>{4, 4, 5} << QList<int>{4, 5};
    }

    void areaLinesBeyondTheTenAreas()
    {
        QFETCH(QList<int>, written);
        QFETCH(QList<int>, read);
        AlarmTrackFile::Header h;
        h.frame = QSize(640, 480);
        for (int line = 0; line < written.size(); ++line) {
            AlarmTrackFile::Area a;
            a.area = written.at(line);
            a.rect = QRect(QPoint(0, line), QPoint(10, line + 10));   // its top tells the line
            a.condition = 1;
            h.areas << a;
        }
        QBuffer buffer;
        buffer.setData(AlarmTrackFile::headerText(h) + AlarmTrackFile::sampleLine(AlarmTrackFile::Sample()));
        buffer.open(QIODevice::ReadOnly);
        const auto track = AlarmTrackFile::read(buffer);
        QVERIFY(track);
        QList<int> areas;
        for (const auto &a : track->header.areas) {
            QCOMPARE(a.rect.top(), written.indexOf(a.area));   // the first line of that area
            areas << a.area;
        }
        QCOMPARE(areas, read);
        QCOMPARE(track->skippedLines, written.size() - read.size());
        QCOMPARE(track->samples.size(), 1);
    }

    // Frames every 33 ms; the clip's first packet arrived with frame 100 and
    // sits at 0.25 s in the clip; the clip stops as frame 160 arrives.
    void trackTakesTheClipsSpanOnItsClock()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("ALARM_260314_020304_area3.tsv");
        AlarmTrackWriter writer;
        writer.setRingSeconds(10);
        for (int n = 0; n < 130; ++n)
            writer.addStatus(frame(n), n * 33 * Ms, 1700000000000 + n * 33);
        writer.start(path, header());
        // Frames go on arriving before the clip's origin is known.
        for (int n = 130; n < 140; ++n)
            writer.addStatus(frame(n), n * 33 * Ms, 1700000000000 + n * 33);
        writer.setAnchor(100 * 33 * Ms, 0.25);
        for (int n = 140; n < 170; ++n)
            writer.addStatus(frame(n), n * 33 * Ms, 1700000000000 + n * 33);
        writer.stop(160 * 33 * Ms);
        writer.addStatus(frame(170), 170 * 33 * Ms, 1700000000000 + 170 * 33);
        writer.flush();
        QVERIFY(!writer.writing());

        QString error;
        const auto track = AlarmTrackFile::read(path, &error);
        QVERIFY2(track, qPrintable(error));
        QCOMPARE(track->header.areas.size(), 2);
        QCOMPARE(numbers(*track), range(100, 159));
        for (const auto &s : track->samples) {
            const int n = qRound(s.values[0] * 10.0f);
            QCOMPARE(s.seconds, 0.25 + (n - 100) * 0.033);
            QCOMPARE(s.clockMs, 1700000000000 + n * 33);
            QCOMPARE(s.values[1], float(n + 10) / 10.0f);
            QCOMPARE(s.values[23], float(n + 50 + 180) / 10.0f);   // area 9 max
            QCOMPARE(s.values[24], float(-n) / 10.0f);
            QCOMPARE(s.alarms, quint16(n % 1024));
        }
    }

    // After a break the clip goes on right after its last picture: the
    // lines that arrived after the new anchor are on its clock.
    void aBreakInTheStreamMovesTheAnchor()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("t.tsv");
        AlarmTrackWriter writer;
        writer.setRingSeconds(60);
        writer.start(path, header());
        writer.setAnchor(10 * 33 * Ms, 0.0);
        for (int n = 0; n < 60; ++n)
            writer.addStatus(frame(n), n * 33 * Ms, 0);
        writer.flush();
        writer.setAnchor(10 * 33 * Ms, 0.0);   // the same anchor told again changes nothing
        writer.setAnchor(60 * 33 * Ms, 1.5);
        writer.setAnchor(50 * 33 * Ms, 0.5);   // anchors never go back
        for (int n = 60; n < 80; ++n)
            writer.addStatus(frame(n), n * 33 * Ms, 0);
        writer.stop(80 * 33 * Ms);
        writer.flush();
        const auto track = AlarmTrackFile::read(path);
        QVERIFY(track);
        QCOMPARE(numbers(*track), range(10, 79));
        for (const auto &s : track->samples) {
            const int n = qRound(s.values[0] * 10.0f);
            QCOMPARE(s.seconds, n < 60 ? (n - 10) * 0.033 : 1.5 + (n - 60) * 0.033);
        }
    }

    void ringKeepsItsSeconds()
    {
        AlarmTrackWriter writer;
        writer.setRingSeconds(2);
        for (int n = 0; n < 300; ++n)   // 10 s
            writer.addStatus(frame(n), n * 33 * Ms, 0);
        // 2 s of frames 33 ms apart, the newest included.
        QVERIFY2(qAbs(writer.ringSize() - 61) <= 1, qPrintable(QString::number(writer.ringSize())));

        // A new track takes only what the ring still has.
        QTemporaryDir dir;
        const QString path = dir.filePath("t.tsv");
        writer.start(path, header());
        writer.setAnchor(0, 0.0);
        writer.stop(300 * 33 * Ms);
        writer.flush();
        const auto track = AlarmTrackFile::read(path);
        QVERIFY(track);
        QCOMPARE(numbers(*track).first(), 300 - writer.ringSize());
        QCOMPARE(numbers(*track).last(), 299);
    }

    // Back-to-back clips while the writer is stuck on the first track's
    // disk (a FIFO nobody reads yet holds it in its open): the first track
    // still gets every line up to its own end before it is closed, and the
    // second gets its own.
    void aTrackEndsOnlyAfterItsOwnLastLine_data()
    {
        QTest::addColumn<bool>("stopped");   // the first clip was stopped before the next started
        QTest::addColumn<int>("firstLast");  // the first track's last frame
        QTest::newRow("stopped, then the next clip") << true << 49;
        QTest::newRow("the next clip without a stop") << false << 59;
    }
    void aTrackEndsOnlyAfterItsOwnLastLine()
    {
        QFETCH(bool, stopped);
        QFETCH(int, firstLast);
        QTemporaryDir dir;
        const QString slow = dir.filePath("first.tsv");
        QVERIFY(::mkfifo(QFile::encodeName(slow).constData(), 0600) == 0);
        const QString second = dir.filePath("second.tsv");
        AlarmTrackWriter writer;
        writer.setRingSeconds(60);
        writer.start(slow, header());
        writer.setAnchor(0, 0.0);
        for (int n = 0; n < 60; ++n)
            writer.addStatus(frame(n), n * 33 * Ms, 0);
        if (stopped)
            writer.stop(50 * 33 * Ms);
        writer.start(second, header());
        writer.setAnchor(40 * 33 * Ms, 0.0);
        for (int n = 60; n < 80; ++n)
            writer.addStatus(frame(n), n * 33 * Ms, 0);
        writer.stop(80 * 33 * Ms);

        // The disk comes back: whatever the writer hands to the first file.
        QByteArray firstText;
        std::thread reader([&] {
            const int fd = ::open(QFile::encodeName(slow).constData(), O_RDONLY);
            if (fd < 0)
                return;
            char buffer[4096];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                firstText.append(buffer, int(got));
            ::close(fd);
        });
        writer.flush();
        reader.join();

        QBuffer buffer(&firstText);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QString error;
        const auto first = AlarmTrackFile::read(buffer, &error);
        QVERIFY2(first, qPrintable(error));
        QCOMPARE(numbers(*first), range(0, firstLast));
        const auto next = AlarmTrackFile::read(second, &error);
        QVERIFY2(next, qPrintable(error));
        QCOMPARE(numbers(*next), range(40, 79));
    }

    void aClipThatNeverGotAPictureLeavesNoTrack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("t.tsv");
        AlarmTrackWriter writer;
        writer.start(path, header());
        writer.addStatus(frame(1), 1 * Ms, 0);
        writer.flush();
        QVERIFY(QFile::exists(path));   // the header is written at once
        writer.stop(2 * Ms);
        writer.flush();
        QVERIFY(!QFile::exists(path));
    }

    void aTrackThatCannotBeWrittenIsToldOnceAndTheNextOneWorks()
    {
        QTemporaryDir dir;
        QStringList errors;
        std::mutex mutex;
        AlarmTrackWriter writer([&](const QString &path, const QString &error) {
            std::lock_guard<std::mutex> lock(mutex);
            errors << path + " | " + error;
        });
        const QString bad = dir.filePath("no-such-folder/t.tsv");
        writer.start(bad, header());
        writer.setAnchor(0, 0.0);
        for (int n = 0; n < 10; ++n)
            writer.addStatus(frame(n), n * Ms, 0);
        writer.stop(100 * Ms);
        writer.flush();
        {
            std::lock_guard<std::mutex> lock(mutex);
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors[0].startsWith(bad + " | ") && errors[0].size() > bad.size() + 3, qPrintable(errors[0]));
        }

        const QString good = dir.filePath("t.tsv");
        writer.start(good, header());
        writer.setAnchor(0, 0.0);
        writer.stop(100 * Ms);
        writer.flush();
        QVERIFY(AlarmTrackFile::read(good));
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(errors.size(), 1);
    }

    // A full disk: /dev/full takes the file but refuses every byte.
    void aFullDisk()
    {
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full");
        QStringList errors;
        std::mutex mutex;
        AlarmTrackWriter writer([&](const QString &, const QString &error) {
            std::lock_guard<std::mutex> lock(mutex);
            errors << error;
        });
        writer.start("/dev/full", header());
        writer.setAnchor(0, 0.0);
        writer.addStatus(frame(1), 1 * Ms, 0);
        writer.stop(100 * Ms);
        writer.flush();
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("space", Qt::CaseInsensitive), qPrintable(errors[0]));
    }

    // Killed while frames keep coming: every line the writer had handed to
    // the file is there, whole and in order; nothing but a cut last line is lost.
    void survivesSigkillUpToItsLastLine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("killed.tsv");
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--write-track", path});
        QVERIFY(child.waitForStarted());
        int written = 0;
        QElapsedTimer waited;
        waited.start();
        while (written < 300 && waited.elapsed() < 60000) {
            child.waitForReadyRead(1000);
            while (child.canReadLine())
                written = child.readLine().trimmed().toInt();
        }
        QVERIFY2(written >= 300, "the writer process reported too little");
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        while (child.canReadLine())   // what it said before it died
            written = std::max(written, child.readLine().trimmed().toInt());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString error;
        const auto track = AlarmTrackFile::read(file, &error);
        QVERIFY2(track, qPrintable(error));
        QVERIFY2(track->samples.size() >= written,
                 qPrintable(QStringLiteral("%1 lines of %2").arg(track->samples.size()).arg(written)));
        QVERIFY(track->skippedLines <= 1);
        QCOMPARE(numbers(*track), range(0, track->samples.size() - 1));
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--write-track") == 0)
        return childMain(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestAlarmTrack test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_alarmtrack.moc"
