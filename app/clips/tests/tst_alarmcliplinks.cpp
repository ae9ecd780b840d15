// What the journal keeps of the alarm clips, through the links that tie the
// clips to the alarm desk: the desk (with a real journal in a temporary
// folder) and the clips on a grabber of the camera simulator's stream.
// The desk's raise row is written as the desk writes it, and its raise and
// clear are the desk's own signals, so the clips hear of them through the
// links' queued connections.
// - a Connect that replaces the stream under a running clip: the journal
//   has the clip's "ended ... (Connect replaced the stream)" row, and the
//   raise row links the clip that films the rest of the alarm, which exists;
// - a clip that never held a picture: an "empty ..." row, its file gone,
//   and its raise row links no clip any more.
#include "AlarmClipLinks.h"
#include "AlarmClips.h"
#include "AlarmDesk.h"
#include "AlarmJournal.h"
#include "CamSimProcess.h"
#include "CameraSession.h"
#include "Vantor.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const auto countFrame = [](void *user, void *, int, int) { ++*static_cast<int *>(user); };

AlarmClipSettings shortClips(double preSeconds, double postSeconds)
{
    AlarmClipSettings settings;
    settings.enabled = true;
    settings.preSeconds = preSeconds;
    settings.postSeconds = postSeconds;
    return settings;
}

// The clips' log lines, for the failure messages.
struct ClipLog
{
    explicit ClipLog(AlarmClips &clips)
    {
        connection = QObject::connect(&clips, &AlarmClips::logLine, &clips,
                                      [this](const QString &text, bool) { text_ += QStringLiteral("\n  ") + text; });
    }
    ~ClipLog() { QObject::disconnect(connection); }
    const char *text() const
    {
        copy = text_.toLocal8Bit();
        return copy.constData();
    }
    QMetaObject::Connection connection;
    QString text_;
    mutable QByteArray copy;
};

// A desk with its journal, linked to the clips.
struct Rig
{
    explicit Rig(const QString &folder, AlarmClips &clips) : desk(&session, options(folder))
    {
        linkAlarmClips(desk, clips);
    }
    static AlarmDesk::Options options(const QString &folder)
    {
        AlarmDesk::Options o;
        o.sound = false;
        o.notifications = false;
        o.journalPath = QDir(folder).filePath(QLatin1String(AlarmJournal::FILE_NAME));
        return o;
    }
    // The desk's raise: its journal row, then its signal.
    void raise(int area, const QDateTime &time)
    {
        AlarmJournal::Entry e;
        e.time = time;
        e.kind = QLatin1String(AlarmJournal::KIND_RAISE);
        e.area = area;
        e.condition = QStringLiteral("over");
        e.threshold = 120.0;
        desk.journal()->record(e);
        emit desk.alarmRaised(area, time, 0, 120.0);
    }
    void clear(int area) { emit desk.alarmCleared(area, QDateTime::currentDateTime(), 0, 120.0); }
    QVector<AlarmJournal::Row> rows(const QString &kind)
    {
        desk.journal()->flush();
        QString error;
        const auto all = AlarmJournal::read(desk.journal()->path(), AlarmJournal::Filter(), &error);
        if (!error.isEmpty())
            qWarning() << "journal not read:" << error;
        QVector<AlarmJournal::Row> out;
        for (const auto &row : all) {
            if (row.kind == kind)
                out << row;
        }
        return out;
    }
    QString raiseClip(int area)
    {
        const auto raises = rows(QLatin1String(AlarmJournal::KIND_RAISE));
        for (const auto &row : raises) {
            if (row.area == area)
                return row.clip;
        }
        return QStringLiteral("<no raise row>");
    }

    CameraSession session;
    AlarmDesk desk;
};

} // namespace

class TestAlarmClipLinks : public QObject
{
    Q_OBJECT

private slots:
    void connectCutIsJournalledAndTheRaiseLinksTheClipThatFollows()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CamSimProcess sim;
        QString error;
        QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
        Vantor grabber;
        AlarmClips clips(grabber);
        ClipLog log(clips);
        clips.setSettings(shortClips(2.0, 1.0));
        clips.setSaveFolder(dir.path());
        Rig rig(dir.path(), clips);
        int frames = 0;
        QVERIFY(grabber.init(sim.rtspUrl().toUtf8().constData(), &frames, countFrame, 0, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 60, 30000);

        rig.raise(4, QDateTime::currentDateTime());
        QTRY_VERIFY2_WITH_TIMEOUT(!clips.clipPath().isEmpty(), log.text(), 10000);
        const QString cut = clips.clipPath();
        QTRY_VERIFY_WITH_TIMEOUT(clips.clipState().bytesWritten > 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.raiseClip(4), cut, 10000);

        // What the camera session's Connect does around the new stream.
        clips.cutForNewStream();
        QVERIFY(grabber.init(sim.rtspUrl().toUtf8().constData(), &frames, countFrame, 0, nullptr));
        clips.resumeOnNewStream();
        QTRY_VERIFY2_WITH_TIMEOUT(!clips.clipPath().isEmpty() && clips.clipPath() != cut, log.text(), 30000);
        const QString next = clips.clipPath();
        rig.clear(4);
        QTRY_VERIFY2_WITH_TIMEOUT(!clips.isRecording(), log.text(), 20000);

        // The cut, once, in words; the clip that ended normally says nothing.
        const auto clipRows = rig.rows(QStringLiteral("clip"));
        QCOMPARE(clipRows.size(), 1);
        QCOMPARE(clipRows.first().area, 4);
        QCOMPARE(clipRows.first().detail, QStringLiteral("ended %1 (Connect replaced the stream)").arg(cut));
        // The raise row links the clip that films the rest of the alarm: a
        // file with pictures, as does the cut one.
        const QString linked = rig.raiseClip(4);
        QCOMPARE(linked, next);
        QVERIFY(QFileInfo(linked).size() > 0);
        QVERIFY(QFileInfo(cut).size() > 0);
        grabber.destroy();
    }

    // No ring, and the camera hangs (its pictures stop; the stream is lost
    // only after the grabber's two seconds of silence): the clip's file is
    // made, yet no picture ever reaches it. No post-event time, so the
    // clear ends the clip well within those two seconds; should the loss
    // come first on a loaded machine, the clip ends by itself, also empty.
    void aClipWithoutAPictureLeavesNoLink()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CamSimProcess sim;
        QString error;
        QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
        Vantor grabber;
        AlarmClips clips(grabber);
        ClipLog log(clips);
        clips.setSettings(shortClips(0.0, 0.0));
        clips.setSaveFolder(dir.path());
        Rig rig(dir.path(), clips);
        int frames = 0;
        QVERIFY(grabber.init(sim.rtspUrl().toUtf8().constData(), &frames, countFrame, 0, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 30, 30000);
        QVERIFY(sim.pause());
        QTest::qWait(250);   // what was on its way has arrived

        rig.raise(2, QDateTime::currentDateTime());
        QTRY_VERIFY2_WITH_TIMEOUT(!clips.clipPath().isEmpty(), log.text(), 10000);
        const QString path = clips.clipPath();
        // Linked while it runs, as every clip is.
        QTRY_COMPARE_WITH_TIMEOUT(rig.raiseClip(2), path, 10000);
        rig.clear(2);
        QTRY_VERIFY2_WITH_TIMEOUT(!clips.isRecording(), log.text(), 20000);
        QVERIFY(sim.resume());

        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(clips.clipOfArea(2), QString());
        QCOMPARE(rig.raiseClip(2), QString());
        QStringList details;
        for (const auto &row : rig.rows(QStringLiteral("clip"))) {
            QCOMPARE(row.area, 2);
            details << row.detail;
        }
        const QString empty = QStringLiteral("empty %1 (no picture was written; the file is removed)").arg(path);
        QVERIFY2(details.count(empty) == 1, qPrintable(details.join(QLatin1Char('\n'))));
        for (const QString &detail : details)
            QVERIFY2(detail == empty || detail.startsWith(QStringLiteral("ended %1 (").arg(path)), qPrintable(detail));
        grabber.destroy();
    }
};

QTEST_GUILESS_MAIN(TestAlarmClipLinks)
#include "tst_alarmcliplinks.moc"
