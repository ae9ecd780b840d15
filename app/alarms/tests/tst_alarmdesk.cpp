// The alarm desk on a camera session whose signals the test plays (link
// state, status frames, stream, recording), with a real journal file: what
// a raise and a clear tell the rest of the console (the clips follow these
// signals), what goes into the journal, that a journal that cannot be
// written gives one red line while the desk goes on, and the settings keys.

#include <QtTest>

#include "AlarmDesk.h"
#include "AlarmJournal.h"
#include "SlowSoundDevice.h"

#include <QSettings>
#include <QTemporaryDir>

#include <cstring>

namespace {

// A status frame with area alarm bits and area maxima in tenths of a degree.
sDataRx frame(unsigned bits, int area = -1, int maxTenths = 0)
{
    unsigned char bytes[100] = {};
    bytes[0] = 0xFA;
    bytes[1] = 0xFB;
    bytes[94] = static_cast<unsigned char>(bits & 0xFF);
    bytes[95] = static_cast<unsigned char>((bits >> 8) & 0xFF);
    if (area >= 0) {
        bytes[46 + 4 * area] = static_cast<unsigned char>(maxTenths & 0xFF);
        bytes[47 + 4 * area] = static_cast<unsigned char>((maxTenths >> 8) & 0xFF);
    }
    sDataRx data;
    std::memcpy(&data, bytes, sizeof data);
    return data;
}

AlarmDesk::Options quietOptions(const QString &journal)
{
    AlarmDesk::Options o;
    o.sound = false;
    o.notifications = false;
    o.clearMs = 200;
    o.journalPath = journal;
    return o;
}

QStringList kinds(const QVector<AlarmJournal::Row> &rows)
{
    QStringList k;
    for (const auto &r : rows)
        k << r.kind + (r.area >= 0 ? QString::number(r.area) : QString()) + (r.detail.isEmpty() ? QString() : ":" + r.detail);
    return k;
}

} // namespace

class TestAlarmDesk : public QObject
{
    Q_OBJECT

private slots:
    // A raise says which area, when, and the condition and threshold in
    // force; its clear after the clear delay says the same; both are
    // journalled with the link's change before them, the peak on the rows.
    void raiseAndClearTellTheRowInForce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        CameraSession session;
        AlarmDesk desk(&session, quietOptions(path));
        desk.setAreaRow(3, {true, AlarmTracker::Condition::Over, 120.0});
        QSignalSpy raised(&desk, &AlarmDesk::alarmRaised);
        QSignalSpy cleared(&desk, &AlarmDesk::alarmCleared);
        QSignalSpy changed(&desk, &AlarmDesk::areaStateChanged);

        emit session.linkStateChanged(CameraSession::LinkState::Live);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        emit session.statusFrame(frame(0x8, 3, 1342), false);
        QCOMPARE(raised.size(), 1);
        QCOMPARE(raised.at(0).at(0).toInt(), 3);
        const QDateTime at = raised.at(0).at(1).toDateTime();
        QVERIFY(at >= before.addMSecs(-1) && at <= QDateTime::currentDateTimeUtc());
        QCOMPARE(raised.at(0).at(2).toInt(), 1);
        QCOMPARE(raised.at(0).at(3).toDouble(), 120.0);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(desk.area(3).state, AlarmTracker::State::Active);
        QCOMPARE(desk.bannerText().left(36), QStringLiteral("ALARM Area 3 over 120.0 \u00B0C - peak 13"));

        // The row changes while the alarm holds: the clear still tells the raise's.
        desk.setAreaRow(3, {true, AlarmTracker::Condition::Under, 5.0});
        emit session.statusFrame(frame(0x0), false);
        QTest::qWait(250);
        emit session.statusFrame(frame(0x0), false);
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(cleared.at(0).at(0).toInt(), 3);
        QCOMPARE(cleared.at(0).at(2).toInt(), 1);
        QCOMPARE(cleared.at(0).at(3).toDouble(), 120.0);
        QVERIFY(desk.acknowledge(3, QLatin1String(AlarmDesk::FROM_PANEL)));
        QVERIFY(!desk.acknowledge(3, QLatin1String(AlarmDesk::FROM_PANEL)));

        desk.journal()->flush();
        const auto rows = AlarmJournal::read(path, {});
        QCOMPARE(kinds(rows), (QStringList{"link:Live", "raise3", "clear3", "acknowledge3:panel"}));
        QCOMPARE(rows[1].time, at);
        QCOMPARE(rows[1].condition, QStringLiteral("over"));
        QCOMPARE(*rows[1].threshold, 120.0);
        QVERIFY(qAbs(*rows[2].peak - 134.2) < 1e-4);
    }

    // A link that is no longer live turns every area Unknown at once; only
    // the area that had an alarm is journalled as unknown, with the reason.
    void lostLinkMakesTheDeskUnknown()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.db"));
        CameraSession session;
        AlarmDesk desk(&session, quietOptions(path));
        emit session.linkStateChanged(CameraSession::LinkState::Live);
        emit session.statusFrame(frame(0x20, 5, 900), false);
        QCOMPARE(desk.area(5).state, AlarmTracker::State::Active);
        QCOMPARE(desk.area(1).state, AlarmTracker::State::Normal);
        emit session.linkStateChanged(CameraSession::LinkState::Stale);
        for (const auto &a : desk.tracker().areas())
            QCOMPARE(a.state, AlarmTracker::State::Unknown);
        QVERIFY(desk.bannerText().endsWith(QStringLiteral(", now unknown")));
        desk.journal()->flush();
        QCOMPARE(kinds(AlarmJournal::read(path, {})),
                 (QStringList{"link:Live", "raise5", "link:Stale", "unknown5:Stale"}));
    }

    // The journal cannot be written (its folder is a file): one red line,
    // and the desk goes on raising and clearing.
    void unwritableJournalGivesOneRedLine()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("notAFolder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        CameraSession session;
        AlarmDesk desk(&session, quietOptions(blocker + QStringLiteral("/Sorvik.db")));
        QSignalSpy lines(&desk, &AlarmDesk::logLine);
        QSignalSpy raised(&desk, &AlarmDesk::alarmRaised);
        for (int i = 0; i < 3; ++i) {
            emit session.linkStateChanged(CameraSession::LinkState::Live);
            emit session.statusFrame(frame(0x1), false);
            emit session.linkStateChanged(CameraSession::LinkState::Lost);
            desk.journal()->flush();
            QTest::qWait(50);
        }
        QTRY_COMPARE(lines.size(), 1);
        QTest::qWait(300);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).at(0).toString().startsWith(QStringLiteral("Alarm journal not written - ")),
                 qPrintable(lines.at(0).at(0).toString()));
        QCOMPARE(lines.at(0).at(1).toBool(), true);
        QCOMPARE(raised.size(), 1);   // the same alarm through the link's flaps
    }

    // The settings keys: defaults, bad values, ranges.
    void optionsFromTheSettingsFile_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<int>("raiseMs");
        QTest::addColumn<int>("clearMs");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<int>("repeatS");
        QTest::newRow("nothing: the defaults") << "" << 0 << 2000 << true << 10;
        QTest::newRow("set") << "AlarmRaiseMs=500\nAlarmClearMs=0\nAlarmSound=false\nAlarmSoundRepeatS=3\n" << 500 << 0
                             << false << 3;
        QTest::newRow("not numbers: the defaults") << "AlarmRaiseMs=soon\nAlarmClearMs=\nAlarmSoundRepeatS=x\n" << 0
                                                   << 2000 << true << 10;
        QTest::newRow("out of range: brought in") << "AlarmRaiseMs=-5\nAlarmClearMs=999999\nAlarmSoundRepeatS=0\n" << 0
                                                  << 60000 << true << 1;
        QTest::newRow("sound off as 0") << "AlarmSound=0\n" << 0 << 2000 << false << 10;
    }

    void optionsFromTheSettingsFile()
    {
        QFETCH(QString, ini);
        QFETCH(int, raiseMs);
        QFETCH(int, clearMs);
        QFETCH(bool, sound);
        QFETCH(int, repeatS);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sorvik.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("[General]\n" + ini).toUtf8());
        file.close();
        QSettings settings(path, QSettings::IniFormat);
        const AlarmDesk::Options o = AlarmDesk::loadOptions(settings);
        QCOMPARE(o.raiseMs, raiseMs);
        QCOMPARE(o.clearMs, clearMs);
        QCOMPARE(o.sound, sound);
        QCOMPARE(o.soundRepeatS, repeatS);

        // Written back as read.
        AlarmDesk::saveOptions(settings, o);
        settings.sync();
        QSettings again(path, QSettings::IniFormat);
        const AlarmDesk::Options o2 = AlarmDesk::loadOptions(again);
        QCOMPARE(o2.raiseMs, raiseMs);
        QCOMPARE(o2.clearMs, clearMs);
        QCOMPARE(o2.sound, sound);
        QCOMPARE(o2.soundRepeatS, repeatS);
    }

    // The operator heard the alarm: silence and acknowledge stop the sound
    // already playing, not only its repeat; an acknowledge that leaves
    // another alarm waiting lets it play on. The sound plays on a device
    // the test reads (SlowSoundDevice): about two seconds.
    void operatorStopsTheSoundPlaying_data()
    {
        QTest::addColumn<unsigned>("bits");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("cut");
        QTest::newRow("silence") << 0x4u << "silence" << 1;
        QTest::newRow("acknowledge the alarm") << 0x4u << "acknowledge 2" << 1;
        QTest::newRow("acknowledge all") << 0x24u << "acknowledge all" << 1;
        QTest::newRow("acknowledge one of two: the other still sounds") << 0x24u << "acknowledge 2" << 0;
    }

    void operatorStopsTheSoundPlaying()
    {
        QFETCH(unsigned, bits);
        QFETCH(QString, action);
        QFETCH(int, cut);
        SlowSoundDevice device;
        QVERIFY(device.isValid());
        device.use();
        device.startReading(16384);
        CameraSession session;
        AlarmDesk::Options options = quietOptions(QString());
        options.sound = true;
        AlarmDesk desk(&session, options);
        desk.setAreaRow(2, {true, AlarmTracker::Condition::Over, 120.0});
        desk.setAreaRow(5, {true, AlarmTracker::Condition::Over, 120.0});
        emit session.linkStateChanged(CameraSession::LinkState::Live);
        emit session.statusFrame(frame(bits, 2, 1342), false);
        QCOMPARE(desk.soundsPlayed(), 1);
        QVERIFY(QTest::qWaitFor([&] { return device.bytesRead() > 0; }, 10000));
        QTest::qWait(200);

        const QString from = QLatin1String(AlarmDesk::FROM_PANEL);
        if (action == QLatin1String("silence"))
            QVERIFY(desk.silence(from));
        else if (action == QLatin1String("acknowledge all"))
            QCOMPARE(desk.acknowledgeAll(from), 2);
        else
            QVERIFY(desk.acknowledge(2, from));
        QTest::qWait(3000);
        QCOMPARE(desk.soundsCut(), cut);
    }
};

QTEST_GUILESS_MAIN(TestAlarmDesk)
#include "tst_alarmdesk.moc"
