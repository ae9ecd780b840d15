// The alarm sound through libcanberra and a real ALSA library, with the
// sound device chosen by the test's own ALSA configuration: ALSA's null
// device (plays, and nothing is heard), or no device at all, as on a PC
// without a sound card. No device is reported once, however often the
// sound is asked for; a sound that plays again re-arms the report.

#include <QtTest>

#include "AlarmSound.h"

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
};

QTEST_GUILESS_MAIN(TestAlarmSound)
#include "tst_alarmsound.moc"
