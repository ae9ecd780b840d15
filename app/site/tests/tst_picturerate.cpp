// How much of its stream a site tile decodes.

#include <QtTest>

#include "PictureRate.h"

// Covers all four combinations of the two flags: only a tile neither in alarm nor opened drops to
// key frames, and either flag alone asks for every picture.
class TestPictureRate : public QObject
{
    Q_OBJECT

private slots:
    void rate_data();
    void rate();
};

void TestPictureRate::rate_data()
{
    QTest::addColumn<bool>("inAlarm");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("everyPicture");
    QTest::newRow("idle tile: key frames only") << false << false << false;
    QTest::newRow("camera in alarm") << true << false << true;
    QTest::newRow("opened tile") << false << true << true;
    QTest::newRow("opened and in alarm") << true << true << true;
}

void TestPictureRate::rate()
{
    QFETCH(bool, inAlarm);
    QFETCH(bool, opened);
    QFETCH(bool, everyPicture);
    // Only equality with EveryPicture is checked, so any other rate counts as key frames only.
    QCOMPARE(pictureRate(inAlarm, opened) == PictureRate::EveryPicture, everyPicture);
}

QTEST_GUILESS_MAIN(TestPictureRate)
#include "tst_picturerate.moc"
