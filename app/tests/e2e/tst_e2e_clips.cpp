// Alarm clips end to end: the real window, its camera session and its alarm
// desk against the simulator, whose pictures carry the wall-clock time they
// were rendered at (--stamp-time), and area alarms raised and cleared on demand (the area's threshold set below
// and above the scene). Checked on the files themselves:
// - two overlapping alarms give one clip that starts at least the pre-event
//   seconds before the raise and ends no earlier than the post seconds after
//   the last clear, with a temperature track whose times match the pictures;
//   the journal's raise rows name the clip;
// - a console killed with SIGKILL during a clip leaves a clip that plays up
//   to its last fragment and a track up to its last line;
// - a full disk ends the clip with the recordings' red line, and the desk
//   and the next alarm carry on;
// - retention with a tiny quota deletes the oldest clips and nothing else,
//   each deletion journalled.
#include "AlarmClipFiles.h"
#include "AlarmClipSettings.h"
#include "AlarmClips.h"
#include "AlarmBanner.h"
#include "AlarmDesk.h"
#include "AlarmHistoryDlg.h"
#include "AlarmJournal.h"
#include "AlarmPanel.h"
#include "AlarmTrackFile.h"
#include "CamSimProcess.h"
#include "ClipReader.h"
#include "ConsoleWindow.h"
#include "ModalAnswerer.h"
#include "ReviewDlg.h"
#include "RoiModel.h"
#include "TimeStamp.h"
#include "Vantor.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <sys/resource.h>

namespace {

constexpr double PreSeconds = 3.0;
constexpr double PostSeconds = 2.0;
// The simulator's pictures: 30 a second, a key frame at least every second.
constexpr double FrameSeconds = 1.0 / 30.0;
constexpr qint64 KeyIntervalMs = 1000;

// Areas 0 and 1 over most of the scene, alarm "over" a threshold no scene
// reaches; an alarm is raised by setting the threshold below the scene.
QList<CamSimProcess::Command> areaSetup()
{
    struct Sink : RoiCommandSink
    {
        QList<CamSimProcess::Command> commands;
        void sendField(unsigned short cmd, int, RoiField, unsigned short param) override { commands << qMakePair(int(cmd), int(param)); }
        void sendEnableWord(unsigned short cmd, unsigned short word) override { commands << qMakePair(int(cmd), int(word)); }
    } sink;
    RoiModel model(640, 480);
    model.setRow(0, true, 40, 40, 599, 439, 1, float(RoiModel::TemperatureMax), 0);
    model.setRow(1, true, 100, 100, 539, 379, 1, float(RoiModel::TemperatureMax), 0);
    model.applyAll(sink);
    return sink.commands;
}

void setAlarm(CameraSession *session, int area, bool on)
{
    session->sendCmd(RoiModel::commandCode(area, RoiField::Temperature),
                     RoiModel::temperatureParam(on ? RoiModel::TemperatureMin : RoiModel::TemperatureMax));
}

qint64 wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return qQNaN();
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The stamp a decoded picture carries (ms since 1970), -1 when unreadable.
qint64 stampOf(const QImage &picture)
{
    uint64_t ms = 0;
    if (picture.isNull()
        || !TimeStamp::read(picture.constBits(), picture.width(), picture.height(), int(picture.bytesPerLine()), ms))
        return -1;
    return qint64(ms);
}

// The camera's latency to a receiver of its own (wall clock at the
// callback minus the picture's stamp), measured beside the console.
struct LatencyProbe
{
    std::mutex mutex;
    QVector<double> latencies;
    Vantor grabber;

    static void onFrame(void *user, void *frame, int width, int height)
    {
        auto *probe = static_cast<LatencyProbe *>(user);
        uint64_t ms = 0;
        if (!TimeStamp::read(static_cast<const uint8_t *>(frame), width, height, width * 3, ms))
            return;
        std::lock_guard<std::mutex> lock(probe->mutex);
        probe->latencies << double(wallMs() - qint64(ms));
    }
    QVector<double> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return latencies;
    }
};

// A save folder on a file system of 1 MiB: a clip fills it. Where no file
// system can be mounted (no CAP_SYS_ADMIN), the process may write no file
// larger than 1 MiB instead: the same failure of a write, in the system's
// other words.
struct SmallFolder
{
    QTemporaryDir dir;
    QString failure = QStringLiteral("No space left on device");
    bool mounted = false;
    bool limited = false;
    rlimit limit{};

    SmallFolder()
    {
        mounted = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=1m") == 0;
        if (!mounted && ::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
            ::signal(SIGXFSZ, SIG_IGN);   // a refused write, not the end of the test
            rlimit small1MiB = limit;
            small1MiB.rlim_cur = 1 << 20;
            limited = ::setrlimit(RLIMIT_FSIZE, &small1MiB) == 0;
            failure = QString::fromLocal8Bit(std::strerror(EFBIG));
        }
    }
    ~SmallFolder()
    {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
        else if (limited)
            ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    bool ready() const { return dir.isValid() && (mounted || limited); }
    QString path() const { return dir.path(); }
};

// A save folder on a share that has stopped answering: a FUSE mount whose
// server never replies, so every look at it (a stat, a mkdir, an open)
// waits. release() is the share coming back as a failure: the waiting calls
// return an error. Needs CAP_SYS_ADMIN and /dev/fuse.
struct StalledFolder
{
    QTemporaryDir dir;
    int fd = -1;
    bool mounted = false;

    StalledFolder()
    {
        fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0 || !dir.isValid())
            return;
        const QByteArray options = QStringLiteral("fd=%1,rootmode=40000,user_id=%2,group_id=%3")
                                       .arg(fd)
                                       .arg(::getuid())
                                       .arg(::getgid())
                                       .toLatin1();
        mounted = ::mount("sorvik-stalled", QFile::encodeName(dir.path()).constData(), "fuse", MS_NOSUID | MS_NODEV,
                          options.constData())
                  == 0;
    }
    void release()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    ~StalledFolder()
    {
        release();
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
    QString path() const { return dir.path(); }
};

// The window with its alarm desk and its clips, and taps on the desk's
// raises and clears.
struct ClipConsole
{
    ConsoleWindow cw;
    ModalAnswerer answerer;
    AlarmDesk *desk;
    QVector<QPair<int, qint64>> raises;   // area, desk time (UTC ms)
    QVector<QPair<int, qint64>> clears;

    CameraSession *session() const { return cw.window()->cameraSession(); }
    AlarmClips *clips() const { return session()->alarmClips(); }

    ClipConsole(const QString &saveFolder, const AlarmClipSettings &settings) : desk(cw.window()->alarmDesk())
    {
        cw.child<QLineEdit>("lineEditFolder")->setText(saveFolder);
        cw.child<QSpinBox>("spinBoxCacheSize")->setValue(0);
        clips()->setSettings(settings);
        QObject::connect(desk, &AlarmDesk::alarmRaised, desk,
                         [this](int area, const QDateTime &t) { raises << qMakePair(area, t.toMSecsSinceEpoch()); });
        QObject::connect(desk, &AlarmDesk::alarmCleared, desk,
                         [this](int area, const QDateTime &t) { clears << qMakePair(area, t.toMSecsSinceEpoch()); });
    }

    // Connect, then wait for pictures, status frames and a full pre-event ring.
    bool connectTo(CamSimProcess &sim)
    {
        cw.setCamera(sim.address(), sim.controlPort());
        cw.pressConnect(answerer);
        if (!answerer.waitUntilAnswered(20000) || cw.waitForLogPrefix(QStringLiteral("RTSP playing"), 30000) < 0
            || !cw.waitForFrames(30, 20000))
            return false;
        QTest::qWait(int((PreSeconds + 1.5) * 1000));
        return true;
    }

    bool waitForRaise(int area, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] { return std::any_of(raises.begin(), raises.end(), [&](auto r) { return r.first == area; }); },
            timeoutMs);
    }
    bool waitForClear(int area, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] { return std::any_of(clears.begin(), clears.end(), [&](auto c) { return c.first == area; }); },
            timeoutMs);
    }
    qint64 raisedAt(int area) const
    {
        for (const auto &r : raises)
            if (r.first == area)
                return r.second;
        return -1;
    }
    qint64 clearedAt(int area) const
    {
        for (const auto &c : clears)
            if (c.first == area)
                return c.second;
        return -1;
    }
};

AlarmClipSettings testSettings()
{
    AlarmClipSettings s;
    s.preSeconds = PreSeconds;
    s.postSeconds = PostSeconds;
    return s;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// A stop gives the clip's writers a second, then lets them finish in the
// background: the files are complete once their sizes stay put.
bool waitUntilWritten(const QStringList &paths, int timeoutMs = 20000)
{
    const auto sizes = [&paths] {
        QVector<qint64> s;
        for (const QString &path : paths)
            s << QFileInfo(path).size();
        return s;
    };
    QElapsedTimer clock;
    clock.start();
    QVector<qint64> last = sizes();
    QElapsedTimer steady;
    steady.start();
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(100);
        const QVector<qint64> now = sizes();
        if (now != last) {
            last = now;
            steady.restart();
        } else if (steady.elapsed() >= 600) {
            return true;
        }
    }
    return false;
}

// The console to be killed, in a process of its own: connects, raises area
// 0, says where its clip goes and runs until it is killed.
int clipConsoleChild(const QString &address, quint16 port, const QString &saveFolder)
{
    AlarmClipSettings settings = testSettings();
    settings.postSeconds = 60;
    ClipConsole console(saveFolder, settings);
    console.cw.setCamera(address, port);
    console.cw.pressConnect(console.answerer);
    if (!console.answerer.waitUntilAnswered(20000) || console.cw.waitForLogPrefix("RTSP playing", 30000) < 0
        || !console.cw.waitForFrames(30, 20000))
        return 3;
    QTest::qWait(int((PreSeconds + 1.5) * 1000));
    setAlarm(console.session(), 0, true);
    if (console.cw.waitForLogPrefix("Alarm Clip Start - ", 20000) < 0)
        return 4;
    std::printf("clip %s\n", qPrintable(console.clips()->clipPath()));
    std::fflush(stdout);
    for (;;)
        QTest::qWait(1000);
}

} // namespace

class TestE2eClips : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CamSimProcess> sim;
    QTemporaryDir saveDir;

    QString alarmsFolder() const { return AlarmClipFiles::folder(saveDir.path()); }

private slots:
    void init()
    {
        QVERIFY(saveDir.isValid());
        QDir(alarmsFolder()).removeRecursively();
        sim = std::make_unique<CamSimProcess>();
        if (QByteArray(QTest::currentTestFunction()) == "retentionWithATinyQuota")
            return;   // no camera needed
        if (!sim->start({"--stamp-time"})) {
            if (sim->needsPrivilege())
                QSKIP(qPrintable(sim->errorText()));
            QFAIL(qPrintable(sim->errorText()));
        }
        QVERIFY2(sim->sendDirect(areaSetup()), qPrintable(sim->errorText()));
    }

    void cleanup()
    {
        sim.reset();
    }

    void overlappingAlarmsGiveOneClipAroundThem()
    {
        LatencyProbe probe;
        QVERIFY(probe.grabber.init(sim->rtspUrl().toUtf8().constData(), &probe, &LatencyProbe::onFrame, 0, nullptr));
        ClipConsole console(saveDir.path(), testSettings());
        QVERIFY2(console.connectTo(*sim), qPrintable(console.cw.logDump()));
        const int mark = console.cw.logMark();

        // Area 0, then area 1 while 0 is raised; 0 clears, then 1.
        setAlarm(console.session(), 0, true);
        QVERIFY(console.waitForRaise(0, 10000));
        const int started = console.cw.waitForLogPrefix(QStringLiteral("Alarm Clip Start - "), 10000, mark);
        QVERIFY2(started >= 0, qPrintable(console.cw.logDump(mark)));
        QTest::qWait(1000);
        setAlarm(console.session(), 1, true);
        QVERIFY(console.waitForRaise(1, 10000));
        QTest::qWait(1000);
        setAlarm(console.session(), 0, false);
        QVERIFY(console.waitForClear(0, 10000));
        setAlarm(console.session(), 1, false);
        QVERIFY(console.waitForClear(1, 10000));
        const int stopped = console.cw.waitForLogPrefix(QStringLiteral("Alarm Clip Stop - "), 20000, mark);
        QVERIFY2(stopped >= 0, qPrintable(console.cw.logDump(mark)));
        QVERIFY(stopped > started);
        probe.grabber.destroy();

        // One clip, named after the first raise, and its track.
        const qint64 raisedMs = console.raisedAt(0);
        const qint64 clearedMs = std::max(console.clearedAt(0), console.clearedAt(1));
        const QString base = AlarmClipFiles::baseName(QDateTime::fromMSecsSinceEpoch(raisedMs), 0);
        const QString name = console.cw.log().at(started).text.mid(QStringLiteral("Alarm Clip Start - ").size());
        QCOMPARE(name, base + ".mp4");
        QCOMPARE(filesIn(alarmsFolder()), QStringList({base + ".mp4", base + ".tsv"}));
        QCOMPARE(console.cw.log().at(stopped).text, "Alarm Clip Stop - " + name);
        const QString clipPath = QDir(alarmsFolder()).filePath(name);
        QVERIFY(waitUntilWritten({clipPath, AlarmClipFiles::trackPathFor(clipPath)}));

        // The journal's raise rows of both areas name that clip.
        console.desk->journal()->flush();
        QString error;
        const auto rows = AlarmJournal::read(console.desk->journal()->path(), AlarmJournal::Filter(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        int linked = 0;
        for (const auto &row : rows) {
            if (row.kind == AlarmJournal::KIND_RAISE) {
                QCOMPARE(row.clip, clipPath);
                ++linked;
            }
        }
        QCOMPARE(linked, 2);

        // The pictures: from at least the pre-event seconds before the raise
        // (within a key-frame interval), to the post seconds after the last clear.
        ClipReader reader;
        QVERIFY2(reader.open(clipPath), qPrintable(reader.errorString()));
        const qint64 firstStamp = stampOf(reader.frame(0));
        QVERIFY(firstStamp > 0);
        const qint64 preMs = qint64(PreSeconds * 1000);
        QVERIFY2(firstStamp <= raisedMs - preMs + KeyIntervalMs,
                 qPrintable(QStringLiteral("first picture %1 ms before the raise").arg(raisedMs - firstStamp)));
        QVERIFY2(firstStamp >= raisedMs - preMs - 3 * KeyIntervalMs,
                 qPrintable(QStringLiteral("first picture %1 ms before the raise").arg(raisedMs - firstStamp)));

        const auto track = AlarmTrackFile::read(AlarmClipFiles::trackPathFor(clipPath), &error);
        QVERIFY2(track, qPrintable(error));
        QCOMPARE(track->skippedLines, 0);
        QVERIFY(track->samples.size() > 100);
        // The areas as the console read them back from the camera.
        QCOMPARE(track->header.frame, QSize(640, 480));
        QCOMPARE(track->header.areas.size(), 2);
        QCOMPARE(track->header.areas[0].rect, QRect(QPoint(40, 40), QPoint(599, 439)));
        QCOMPARE(track->header.areas[0].condition, 1);

        // The clear on the clip's clock, from the track's own arrival times.
        const auto clipSecondsAt = [&](qint64 wall) {
            const auto &s = track->samples;
            for (int i = 1; i < s.size(); ++i) {
                if (s[i].clockMs >= wall)
                    return s[i - 1].seconds + double(wall - s[i - 1].clockMs) / 1000.0;
            }
            return s.last().seconds + double(wall - s.last().clockMs) / 1000.0;
        };
        const double lastPicture = reader.frameSeconds().last();
        // Three frames' slack: on a busy machine a picture may reach the
        // writer a little after its neighbours.
        QVERIFY2(lastPicture >= clipSecondsAt(clearedMs) + PostSeconds - 3 * FrameSeconds,
                 qPrintable(QStringLiteral("last picture at %1 s, clear at %2 s")
                                .arg(lastPicture)
                                .arg(clipSecondsAt(clearedMs))));

        // Track lines over the clip's span, ascending, with the alarm bits
        // of the raises and clears.
        QVERIFY(track->samples.first().seconds >= reader.frameSeconds().first() - FrameSeconds);
        QVERIFY(track->samples.last().seconds <= lastPicture + 0.5);
        for (int i = 1; i < track->samples.size(); ++i)
            QVERIFY(track->samples[i].seconds >= track->samples[i - 1].seconds);
        const auto bitsAt = [&](qint64 wall) {
            for (const auto &s : track->samples)
                if (s.clockMs >= wall)
                    return int(s.alarms);
            return -1;
        };
        QCOMPARE(bitsAt(raisedMs - 1000) & 3, 0);
        QCOMPARE(bitsAt(console.raisedAt(1) + 200) & 3, 3);

        // The track's times against the pictures: the picture at a line's
        // time arrived with the line, so its stamp is the line's arrival
        // less the camera's latency (measured by a receiver of its own).
        QVector<double> offsets;
        const QVector<double> frames = reader.frameSeconds();
        for (int i = 0; i < track->samples.size(); i += 3) {
            const auto &line = track->samples[i];
            const auto after = std::lower_bound(frames.begin(), frames.end(), line.seconds);
            int nearest = int(after - frames.begin());
            if (nearest == frames.size() || (nearest > 0 && line.seconds - frames[nearest - 1] < *after - line.seconds))
                --nearest;
            const qint64 stamp = stampOf(reader.frame(nearest));
            if (stamp > 0)
                offsets << double(line.clockMs - stamp);
        }
        const double latency = median(probe.taken());
        QVERIFY2(offsets.size() > 30, qPrintable(QString::number(offsets.size())));
        const double offset = median(offsets);
        qInfo("track line arrival - picture stamp: median %.1f ms; camera latency to a receiver: median %.1f ms",
              offset, latency);
        // Within two frames: the receiver measures the latency beside the
        // clip, not on the same pictures, and a busy machine moves each by
        // a frame's time; a wrong anchor is off by much more.
        QVERIFY2(qAbs(offset - latency) <= 2 * FrameSeconds * 1000.0,
                 qPrintable(QStringLiteral("track %1 ms, pictures %2 ms").arg(offset).arg(latency)));

        // "Open clip" on the panel's rows of both areas and on the raise
        // rows of History shows that clip in a Review window.
        auto *panel = console.cw.window()->findChild<AlarmPanel *>();
        QVERIFY(panel);
        const auto reviews = [&] { return console.cw.window()->findChildren<ReviewDlg *>(); };
        for (int area : {0, 1}) {
            auto *open = qobject_cast<QPushButton *>(
                panel->table()->cellWidget(panel->rowOfArea(area), AlarmPanel::COL_CLIP));
            QVERIFY(open && open->isEnabled());
            const int before = reviews().size();
            open->click();
            QCOMPARE(reviews().size(), before + 1);
            QCOMPARE(reviews().last()->path(), clipPath);
        }
        auto *unused = qobject_cast<QPushButton *>(panel->table()->cellWidget(panel->rowOfArea(5), AlarmPanel::COL_CLIP));
        QVERIFY(!unused->isEnabled());
        panel->showHistory();
        auto *history = panel->findChild<AlarmHistoryDlg *>();
        QVERIFY(history);
        QTRY_VERIFY_WITH_TIMEOUT(!history->isLoading() && !history->rows().isEmpty(), 10000);
        auto *table = history->findChild<QTableView *>("tableViewHistory");
        auto *openClip = history->findChild<QPushButton *>("pushButtonOpenClip");
        int raiseRow = -1;
        for (int row = 0; row < history->rows().size(); ++row) {
            table->setCurrentIndex(table->model()->index(row, 0));
            QCOMPARE(openClip->isEnabled(), !history->rows().at(row).clip.isEmpty());
            if (history->rows().at(row).kind == AlarmJournal::KIND_RAISE)
                raiseRow = row;
        }
        QVERIFY(raiseRow >= 0);
        table->setCurrentIndex(table->model()->index(raiseRow, 0));
        const int before = reviews().size();
        openClip->click();
        QCOMPARE(reviews().size(), before + 1);
        QCOMPARE(reviews().last()->path(), clipPath);
        QSignalSpy loaded(reviews().last(), &ReviewDlg::clipLoaded);
        QVERIFY(loaded.wait(20000));
        QCOMPARE(loaded.first().first().toBool(), true);
        QVERIFY(reviews().last()->hasTrack());
        for (ReviewDlg *review : reviews())
            delete review;
    }

    void killedDuringAClip()
    {
        QTemporaryDir childTemp;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", childTemp.path());   // what the killed console leaves goes with the test
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--clip-console", sim->address(), QString::number(sim->controlPort()), saveDir.path()});
        QVERIFY(child.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 90000);
        const QString said = QString::fromUtf8(child.readLine()).trimmed();
        QVERIFY2(said.startsWith("clip "), qPrintable(QString::fromUtf8(child.readAllStandardError()).right(3000)));
        const QString clipPath = said.mid(5);
        // The clip runs a few seconds, then the power goes.
        QTest::qWait(4000);
        const qint64 killedMs = wallMs();
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));

        ClipReader reader;
        QVERIFY2(reader.open(clipPath), qPrintable(reader.errorString()));
        // The ring's seconds and most of the four after the raise, to the last fragment.
        QVERIFY2(reader.frameSeconds().last() >= PreSeconds + 2.0,
                 qPrintable(QString::number(reader.frameSeconds().last())));
        const int last = reader.frameCount() - 1;
        QVERIFY(stampOf(reader.frame(last)) > 0);
        QVERIFY(stampOf(reader.frame(0)) > 0);

        QString error;
        const auto track = AlarmTrackFile::read(AlarmClipFiles::trackPathFor(clipPath), &error);
        QVERIFY2(track, qPrintable(error));
        QVERIFY(track->skippedLines <= 1);
        QVERIFY(track->samples.size() > 100);
        // Up to its last line: the status frames of the last seconds before
        // the kill are there (lines are handed to the file as they come; a
        // buffered file would lose tens of seconds). Two seconds, as a busy
        // machine may hold the killed console's threads that long.
        QVERIFY2(track->samples.last().clockMs >= killedMs - 2000,
                 qPrintable(QStringLiteral("last line %1 ms before the kill").arg(killedMs - track->samples.last().clockMs)));
    }

    void aFullDiskEndsTheClipAndTheDeskGoesOn()
    {
        SmallFolder small;
        QVERIFY(small.ready());
        const QString failure = small.failure;
        ClipConsole console(small.path(), testSettings());
        QVERIFY2(console.connectTo(*sim), qPrintable(console.cw.logDump()));
        const int mark = console.cw.logMark();
        setAlarm(console.session(), 0, true);
        const int started = console.cw.waitForLogPrefix("Alarm Clip Start - ", 10000, mark);
        QVERIFY2(started >= 0, qPrintable(console.cw.logDump(mark)));
        const QString name = console.cw.log().at(started).text.mid(QStringLiteral("Alarm Clip Start - ").size());
        const int ended = console.cw.waitForLog(
            [](const ConsoleWindow::LogLine &l) { return l.text.startsWith("Record Ended - ALARM_"); }, 60000, mark);
        QVERIFY2(ended >= 0, qPrintable(console.cw.logDump(mark)));
        const ConsoleWindow::LogLine line = console.cw.log().at(ended);
        QVERIFY(line.error);
        QCOMPARE(line.text, "Record Ended - " + name + " (write failed: " + failure + ")");
        QVERIFY(!console.clips()->isRecording());
        // What the full disk left plays.
        ClipReader reader;
        QVERIFY2(reader.open(QDir(AlarmClipFiles::folder(small.path())).filePath(name)), qPrintable(reader.errorString()));

        // The desk goes on: area 1 is raised, and its clip is tried afresh.
        const int next = console.cw.logMark();
        setAlarm(console.session(), 1, true);
        QVERIFY(console.waitForRaise(1, 10000));
        QVERIFY2(console.cw.waitForLog([](const ConsoleWindow::LogLine &l) { return l.text.startsWith("Alarm Clip Start"); },
                                       10000, next) >= 0,
                 qPrintable(console.cw.logDump(next)));
        QCOMPARE(console.desk->tracker().area(1).state, AlarmTracker::State::Active);
        QCOMPARE(console.desk->tracker().area(0).state, AlarmTracker::State::Active);
    }

    // The save folder is on a share that has stopped answering when an
    // alarm is raised: the banner is up and the window answers at once; the
    // clip's folder and file are the clip writer's to wait for, and when
    // the share comes back as a failure the start failure is said in red.
    void aStalledSaveFolderNeverHoldsTheAlarm()
    {
        StalledFolder stalled;
        if (!stalled.mounted)
            QSKIP("no FUSE mount here (needs /dev/fuse and CAP_SYS_ADMIN)");
        ClipConsole console(stalled.path(), testSettings());
        QVERIFY2(console.connectTo(*sim), qPrintable(console.cw.logDump()));
        auto *banner = console.cw.window()->findChild<AlarmBanner *>();
        QVERIFY(banner);
        QVERIFY(!banner->isVisible());
        const int mark = console.cw.logMark();

        QElapsedTimer clock;
        clock.start();
        qint64 raisedMs = -1;
        QObject::connect(console.desk, &AlarmDesk::alarmRaised, console.desk, [&] {
            if (raisedMs < 0)
                raisedMs = clock.elapsed();
        });
        // The share comes back (failing) after this long whatever happens,
        // so a window held by it is measured rather than hung.
        const int StallMs = 8000;
        std::thread comesBack([&stalled, StallMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(StallMs));
            stalled.release();
        });
        setAlarm(console.session(), 0, true);
        qint64 bannerMs = -1;
        (void)QTest::qWaitFor(
            [&] {
                if (raisedMs >= 0 && banner->isVisible() && bannerMs < 0)
                    bannerMs = clock.elapsed();
                return bannerMs >= 0;
            },
            20000);
        const bool answeredWhileStalled = bannerMs >= 0 && bannerMs < StallMs;
        comesBack.join();
        QVERIFY(raisedMs >= 0);
        qInfo("raise to banner with the save folder on a stalled share: %lld ms", bannerMs - raisedMs);
        QVERIFY2(answeredWhileStalled && bannerMs - raisedMs < 2000,
                 qPrintable(QStringLiteral("banner %1 ms after the raise").arg(bannerMs - raisedMs)));

        const QString failed = QStringLiteral("Alarm Clip Start Failed - %1 (the folder cannot be created)")
                                   .arg(QDir::toNativeSeparators(AlarmClipFiles::folder(stalled.path())));
        const int line = console.cw.waitForLogText(failed, 20000, mark);
        QVERIFY2(line >= 0, qPrintable(console.cw.logDump(mark)));
        QVERIFY(console.cw.log().at(line).error);
        QCOMPARE(console.clips()->clipOfArea(0), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!console.clips()->isRecording(), 10000);
    }

    void aClipThatEndedByItselfIsNotLoggedAsStopped()
    {
        // The clip runs into the full disk while the window is busy (no
        // event handled, so no news of the end); then the clip is stopped
        // (Connect, quit). The end that came first is what the log says.
        SmallFolder small;
        QVERIFY(small.ready());
        ClipConsole console(small.path(), testSettings());
        QVERIFY2(console.connectTo(*sim), qPrintable(console.cw.logDump()));
        const int mark = console.cw.logMark();
        setAlarm(console.session(), 0, true);
        const int started = console.cw.waitForLogPrefix("Alarm Clip Start - ", 10000, mark);
        QVERIFY2(started >= 0, qPrintable(console.cw.logDump(mark)));
        const QString name = console.cw.log().at(started).text.mid(QStringLiteral("Alarm Clip Start - ").size());
        QDeadlineTimer deadline(60000);
        while (console.clips()->clipState().ended == VantorRecordEnd::None && !deadline.hasExpired())
            QThread::msleep(20);
        QCOMPARE(int(console.clips()->clipState().ended), int(VantorRecordEnd::WriteFailed));
        QVERIFY(console.clips()->isRecording());   // the window has not heard
        console.clips()->stopClip();
        QVERIFY(!console.clips()->isRecording());
        const int ended = console.cw.waitForLogText("Record Ended - " + name + " (write failed: " + small.failure + ")",
                                                    10000, mark);
        QVERIFY2(ended >= 0, qPrintable(console.cw.logDump(mark)));
        QVERIFY(console.cw.log().at(ended).error);
        QCOMPARE(console.cw.findLog("Alarm Clip Stop - " + name, mark), -1);
    }

    void retentionWithATinyQuota()
    {
        // Clips of the last days, a recording and a snapshot someone put
        // there, and a clip of today; a quota of a few bytes.
        QDir().mkpath(alarmsFolder());
        const QDateTime now = QDateTime::currentDateTime();
        QStringList clips;   // oldest first
        for (int daysAgo : {5, 3, 1}) {
            const QString base = AlarmClipFiles::baseName(now.addDays(-daysAgo), daysAgo);
            clips << base;
            for (const char *suffix : {".mp4", ".tsv"}) {
                QFile f(QDir(alarmsFolder()).filePath(base + suffix));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(4096, 'x'));
                // Last written the day of its name, as a clip of that day is.
                QVERIFY(f.flush() && f.setFileTime(now.addDays(-daysAgo), QFileDevice::FileModificationTime));
            }
        }
        const QStringList strangers = {"SRVK_260101_000000_000.mp4", "SRVK_260101_000000_001.png", "notes.txt"};
        for (const QString &name : strangers) {
            QFile f(QDir(alarmsFolder()).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(100000, 'y'));
        }

        AlarmClipSettings settings = testSettings();
        settings.keepGiB = 6000.0 / double(1LL << 30);   // room for less than one clip
        settings.keepDays = 2;
        ClipConsole console(saveDir.path(), settings);
        const int mark = console.cw.logMark();
        console.clips()->runRetention();
        QTRY_VERIFY_WITH_TIMEOUT(console.cw.findLog("Alarm Clip Deleted - " + clips[2] + ".tsv (over the quota of "
                                                    + QString::number(settings.keepGiB) + " GiB)", mark) >= 0,
                                 10000);

        // Oldest first: the two past the age limit, then the newest for the quota.
        QStringList deleted;
        for (int i = mark; i < console.cw.log().size(); ++i) {
            const QString text = console.cw.log().at(i).text;
            if (text.startsWith("Alarm Clip Deleted - "))
                deleted << text.mid(21).section(' ', 0, 0);
        }
        QCOMPARE(deleted, QStringList({clips[0] + ".mp4", clips[0] + ".tsv", clips[1] + ".mp4", clips[1] + ".tsv",
                                       clips[2] + ".mp4", clips[2] + ".tsv"}));
        QVERIFY(console.cw.log().at(console.cw.findLog("Alarm Clip Deleted - " + clips[0] + ".mp4 (older than 2 days)",
                                                        mark)).error == false);
        QStringList left = filesIn(alarmsFolder());
        QStringList expected = strangers;
        left.sort();
        expected.sort();
        QCOMPARE(left, expected);

        // Each deletion journalled.
        console.desk->journal()->flush();
        const auto rows = AlarmJournal::read(console.desk->journal()->path(), AlarmJournal::Filter());
        QStringList journalled;
        for (const auto &row : rows)
            if (row.kind == "clip")
                journalled << QFileInfo(row.detail.section(' ', 1, 1)).fileName();
        QCOMPARE(journalled, deleted);
    }
};

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--clip-console") == 0) {
        QApplication app(argc, argv);
        return clipConsoleChild(QString::fromLocal8Bit(argv[2]), quint16(atoi(argv[3])), QString::fromLocal8Bit(argv[4]));
    }
    QApplication app(argc, argv);
    TestE2eClips test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_clips.moc"
