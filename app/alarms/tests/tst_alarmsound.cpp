// The alarm sound through libcanberra and a real ALSA library, with the
// sound device chosen by the test's own ALSA configuration: ALSA's null
// device (plays, and nothing is heard), or no device at all, as on a PC
// without a sound card. No device is reported once, however often the
// sound is asked for; a sound that plays again re-arms the report. A
// device the test reads slowly (SlowSoundDevice) keeps a sound playing for
// seconds, to be cut short; one it does not read hangs, as a stopped sound
// server does, and must not hold up the quit.

#include <QtTest>

#include "AlarmSound.h"
#include "SlowSoundDevice.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <mutex>

class TestAlarmSound : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString nullDevice, noDevice;

    static void useAlsaConfig(const QString &path) { qputenv("ALSA_CONFIG_PATH", QFile::encodeName(path)); }

    // Plays `times` sounds one after the other, each to its end.
    static bool playAndWait(AlarmSound &sound, int times)
    {
        for (int i = 0; i < times; ++i) {
            const int before = sound.finished();
            sound.play();
            if (!QTest::qWaitFor([&] { return sound.finished() > before; }, 10000))
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        nullDevice = dir.filePath(QStringLiteral("null.conf"));
        noDevice = dir.filePath(QStringLiteral("none.conf"));
        QFile null(nullDevice);
        QVERIFY(null.open(QIODevice::WriteOnly));
        null.write("pcm.!default {\n    type null\n}\n");
        QFile none(noDevice);
        QVERIFY(none.open(QIODevice::WriteOnly));
    }

    void noDeviceIsReportedOnceAndASoundReArmsIt()
    {
        QStringList reports;
        std::mutex mutex;
        AlarmSound sound([&](const QString &reason) {
            std::lock_guard<std::mutex> lock(mutex);
            reports << reason;
        });
        useAlsaConfig(noDevice);
        QVERIFY(playAndWait(sound, 3));
        QCOMPARE(sound.attempts(), 3);
        {
            std::lock_guard<std::mutex> lock(mutex);
            QCOMPARE(reports.size(), 1);
            QVERIFY(!reports.first().isEmpty());
        }
        // A device again: the sound plays, nothing is reported.
        useAlsaConfig(nullDevice);
        QVERIFY(playAndWait(sound, 2));
        {
            std::lock_guard<std::mutex> lock(mutex);
            QCOMPARE(reports.size(), 1);
        }
        // Gone once more: reported once more.
        useAlsaConfig(noDevice);
        QVERIFY(playAndWait(sound, 2));
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(reports.size(), 2);
    }

    // A play asked for while one waits is one play, not a queue of them.
    void playsDoNotPileUp()
    {
        useAlsaConfig(nullDevice);
        AlarmSound sound;
        for (int i = 0; i < 50; ++i)
            sound.play();
        QCOMPARE(sound.attempts(), 50);
        QTest::qWait(1500);
        QVERIFY2(sound.finished() < 50, qPrintable(QString::number(sound.finished())));
        QVERIFY(sound.finished() >= 1);
    }

    // Silence or acknowledge: the sound already playing stops then, not at
    // its end. Without a stop it plays to its end.
    void stopCutsShortASoundPlaying_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("cut");
        QTest::newRow("stopped while playing") << true << 1;
        QTest::newRow("left to play") << false << 0;
    }

    void stopCutsShortASoundPlaying()
    {
        QFETCH(bool, stop);
        QFETCH(int, cut);
        SlowSoundDevice device;
        QVERIFY(device.isValid());
        device.use();
        device.startReading(16384);   // the six seconds' sound in about two
        AlarmSound sound;
        sound.play();
        // The sound system took it and the device has had some of it.
        QVERIFY(QTest::qWaitFor([&] { return sound.finished() == 1 && device.bytesRead() > 0; }, 10000));
        QTest::qWait(200);
        if (stop)
            sound.stop();
        // Long enough for the whole sound at the device's pace.
        const qint64 before = device.bytesRead();
        QTest::qWait(5000);
        QCOMPARE(sound.cancelled(), cut);
        qInfo("%lld bytes played before the stop, %lld in all", before, device.bytesRead());
    }

    // A sound system that hangs in the play (a stopped sound server, a
    // device that blocks) holds the quit no longer than QUIT_WAIT_MS.
    void quitDoesNotWaitForAHungSoundSystem()
    {
        SlowSoundDevice device;   // not read: the play hangs in the device's open
        QVERIFY(device.isValid());
        device.use();
        auto sound = std::make_unique<AlarmSound>();
        sound->play();
        QTest::qWait(500);
        QCOMPARE(sound->finished(), 0);   // still in the play

        std::atomic<bool> gone{false};
        QElapsedTimer quit;
        quit.start();
        std::thread owner([&] {
            sound.reset();
            gone = true;
        });
        const bool inTime = QTest::qWaitFor([&] { return gone.load(); }, 10000);
        const qint64 ms = quit.elapsed();
        // The device answers now: the play goes on (or fails), whichever
        // thread waits for it ends.
        device.startReading(1 << 16);
        owner.join();
        qInfo("the quit took %lld ms with the sound system hung", inTime ? ms : -1);
        QVERIFY2(inTime, "the quit waited for the hung sound system");
        QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    }
};

QTEST_GUILESS_MAIN(TestAlarmSound)
#include "tst_alarmsound.moc"
