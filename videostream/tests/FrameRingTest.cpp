/*
 * Unit tests for FrameRing's slot cycling and size handling: buffers come back in a fixed cycle of
 * Slots slots, a new size restarts at slot 0 with buffers of that size, and unusable sizes yield
 * null without spoiling the ring.
 */
#include "FrameRing.h"

#include <QtTest>

#include <cstring>
#include <set>

class FrameRingTest : public QObject
{
    Q_OBJECT

private slots:
    void cyclesThroughEightBuffers();
    void sizeChangeReallocatesAndRestartsAtSlotZero();
    void refusesUnusableSizes_data();
    void refusesUnusableSizes();
};

void FrameRingTest::cyclesThroughEightBuffers()
{
    FrameRing ring;
    // -1 before any buffer was handed out.
    QCOMPARE(ring.current(), -1);
    std::vector<unsigned char*> handed;
    for (int i = 0; i < 3 * FrameRing::Slots; ++i) {
        handed.push_back(ring.next(4, 2));
        QCOMPARE(ring.current(), i % FrameRing::Slots);
    }
    // The first Slots pointers must all differ and each later one repeat the one Slots calls
    // earlier: with Slots 8, the ninth call gets the first call's buffer.
    std::set<unsigned char*> distinct(handed.begin(), handed.begin() + FrameRing::Slots);
    QCOMPARE(int(distinct.size()), FrameRing::Slots);
    for (int i = FrameRing::Slots; i < int(handed.size()); ++i)
        QCOMPARE(handed[i], handed[i - FrameRing::Slots]);
    // Every buffer holds a whole picture of packed RGB.
    for (unsigned char* buffer : distinct)
        std::memset(buffer, 0x5A, 4 * 2 * FrameRing::BytesPerPixel);
}

void FrameRingTest::sizeChangeReallocatesAndRestartsAtSlotZero()
{
    FrameRing ring;
    for (int i = 0; i < 5; ++i)
        ring.next(640, 480);
    // Five calls fill slots 0 to 4.
    QCOMPARE(ring.current(), 4);

    unsigned char* first = ring.next(320, 240);
    QCOMPARE(ring.current(), 0);
    QCOMPARE(ring.width(), 320);
    QCOMPARE(ring.height(), 240);
    QCOMPARE(ring.slot(0), first);
    // The new slot must hold a whole 320x240 picture at 3 bytes per pixel.
    std::memset(first, 0xFF, 320 * 240 * 3);

    // Only the height changes (a decoder that rounded up and then cropped).
    for (int i = 0; i < 3; ++i)
        ring.next(320, 240);
    // After three more calls the ring is at slot 3; a height change alone still restarts it at
    // slot 0.
    ring.next(320, 242);
    QCOMPARE(ring.current(), 0);
    QCOMPARE(ring.height(), 242);
    std::memset(const_cast<unsigned char*>(ring.slot(0)), 0, 320 * 242 * 3);
}

void FrameRingTest::refusesUnusableSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("zero width") << 0 << 480;
    QTest::newRow("zero height") << 640 << 0;
    QTest::newRow("negative") << -640 << 480;
    // A height of one million is expected to be refused as unusable.
    QTest::newRow("absurd") << 1 << 1000000;
}

void FrameRingTest::refusesUnusableSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    FrameRing ring;
    ring.next(16, 16);
    // A refused size returns null, with a good size already set before it.
    QVERIFY(!ring.next(width, height));
    // A good picture afterwards gets a buffer again.
    QVERIFY(ring.next(16, 16));
}

QTEST_APPLESS_MAIN(FrameRingTest)
#include "FrameRingTest.moc"
