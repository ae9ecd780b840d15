// The plain image arithmetic: YV12 table, AGC statistics, offset/gain mapping,
// display rows, pixel values and line sampling.

#include "ImageProcessing.h"

#include <QtTest>
#include <algorithm>
#include <cstring>
#include <vector>

using namespace TarnImage;

// Qt Test suite that checks the TarnImage free functions one slot at a time: the YV12 lookup table
// and frame conversion, the offset/gain mapping and the test for skipping it, automatic gain
// control (AGC) over an area, 8-bit display rows, packed pixel values and line sampling. Each slot
// builds a frame of a few pixels in memory and describes it with a FrameFormat of width, height,
// channels, bytes per sample and significant bits. Each slot then calls one function and compares
// the result with values worked out by hand. Slots ending in _data fill a table that QtTest runs
// the matching slot against once per row.
class TestImageProcessing : public QObject
{
    Q_OBJECT

private slots:
    void yv12Entries_data();
    void yv12Entries();
    void yv12ConversionPicksPlanes();
    void yv12OddSizesStayInsidePlanes();
    void mappingThreshold_data();
    void mappingThreshold();
    void mappingClampsAndKeepsAlpha();
    void mapping16Bit();
    void agcExample();
    void agcFloorOfTenLevels_data();
    void agcFloorOfTenLevels();
    void agcNoSampleKeepsValues_data();
    void agcNoSampleKeepsValues();
    void agcStepAndArea();
    void displayRows16BitUseTopBits();
    void displayRowsArePadded();
    void pixelValues();
    void lineStraight();
    void lineDiagonal();
    void lineTooLongWritesNothing();
    void lineOutsideFrameIsClamped();
};

// Columns are the Y, V, U inputs in the same order yv12Entry takes them, followed by the expected
// red, green and blue outputs.
void TestImageProcessing::yv12Entries_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("v");
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::newRow("neutral grey") << 128 << 128 << 128 << 128 << 128 << 128;
    QTest::newRow("black") << 0 << 128 << 128 << 0 << 0 << 0;
    QTest::newRow("white") << 255 << 128 << 128 << 255 << 255 << 255;
    // R = 100 + 1.543307 * 50 = 177.17; G = 100 - 23.05 - 0 = 76.95; B = 100
    QTest::newRow("red chroma") << 100 << 178 << 128 << 177 << 76 << 100;
    // R = 100; G = 100 - 0.1796875 * 60 = 89.22; B = 100 + 1.818898 * 60 = 209.13
    QTest::newRow("blue chroma") << 100 << 128 << 188 << 100 << 89 << 209;
    // R = 250 + 1.543·127 and B = 250 + 1.819·127 both overflow to 255, while G = 250 − 0.461·127
    // − 0.180·127 ≈ 168.6 is truncated to 168 and not rounded.
    QTest::newRow("clamped high") << 250 << 255 << 255 << 255 << 168 << 255;
    // R and B fall below zero and are held at 0; G = 10 + 0.461·128 + 0.180·128 ≈ 92.
    QTest::newRow("clamped low") << 10 << 0 << 0 << 0 << 92 << 0;
}

void TestImageProcessing::yv12Entries()
{
    QFETCH(int, y);
    QFETCH(int, v);
    QFETCH(int, u);
    unsigned char rgba[4];
    yv12Entry(y, v, u, rgba);
    QTEST(int(rgba[0]), "r");
    QTEST(int(rgba[1]), "g");
    QTEST(int(rgba[2]), "b");
    // Alpha is always opaque, whatever the Y, V and U inputs are.
    QCOMPARE(int(rgba[3]), 255);
}

void TestImageProcessing::yv12ConversionPicksPlanes()
{
    const auto table = buildYV12Table();
    unsigned char probe[4];
    yv12Entry(200, 30, 220, probe);
    // The table holds 4 bytes for each (y, v, u) triple, indexed as y·65536 + v·256 + u, so the
    // entry for (200, 30, 220) must match a direct yv12Entry call.
    QCOMPARE(std::memcmp(table.get() + ((size_t(200) << 16) | (30 << 8) | 220) * 4, probe, 4), 0);

    // 4 x 2 frame: Y plane, then V (2 x 1) and U (2 x 1).
    const int w = 4, h = 2;
    std::vector<unsigned char> frame = {10, 20, 30, 40, 50, 60, 70, 80, /*V*/ 128, 200, /*U*/ 128, 60};
    std::vector<unsigned char> out(w * h * 4);
    convertYV12(frame.data(), w, h, table.get(), out.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char expect[4];
            // With one chroma row, both luma rows share it, and each pair of columns shares the V
            // byte at 8 + x/2 and the U byte at 10 + x/2.
            yv12Entry(frame[y * w + x], frame[8 + x / 2], frame[10 + x / 2], expect);
            QVERIFY2(std::memcmp(out.data() + (y * w + x) * 4, expect, 4) == 0, qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
        }
}

void TestImageProcessing::yv12OddSizesStayInsidePlanes()
{
    const auto table = buildYV12Table();
    const int w = 5, h = 3;
    // Exactly the planes the layout names: w*h + 2 * (w/2)*(h/2) bytes.
    std::vector<unsigned char> frame(w * h + 2 * (w / 2) * (h / 2), 128);
    // V plane 200, U plane 60: every pixel must take its chroma from the
    // right plane (an offset of w*h/4 put the U plane at the V plane's end
    // and past the buffer).
    const int chroma = (w / 2) * (h / 2);
    // For 5 × 3 the V plane is 2 × 1 = 2 bytes, from byte 15 up to byte 17, with U after it up to
    // the end of the 19-byte buffer.
    std::fill(frame.begin() + w * h, frame.begin() + w * h + chroma, 200);
    std::fill(frame.begin() + w * h + chroma, frame.end(), 60);
    std::vector<unsigned char> out(w * h * 4, 0);
    convertYV12(frame.data(), w, h, table.get(), out.data());
    unsigned char expect[4];
    yv12Entry(128, 200, 60, expect);
    // The last column and row have no chroma sample of their own under integer halving, yet they
    // must still come out with the same colour as every other pixel.
    for (int i = 0; i < w * h; ++i)
        QVERIFY2(std::memcmp(out.data() + i * 4, expect, 4) == 0, qPrintable(QString("pixel %1").arg(i)));
}

void TestImageProcessing::mappingThreshold_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<float>("gain");
    QTest::addColumn<bool>("skipped");
    // Offset 0 with gains from 0.995 up to 1.005 counts as the identity and is skipped, while gain
    // 1.02 or offset 1 already needs mapping.
    QTest::newRow("identity") << 0 << 1.0f << true;
    QTest::newRow("gain 1.005") << 0 << 1.005f << true;
    QTest::newRow("gain 0.995") << 0 << 0.995f << true;
    QTest::newRow("gain 1.02") << 0 << 1.02f << false;
    QTest::newRow("offset 1") << 1 << 1.0f << false;
}

void TestImageProcessing::mappingThreshold()
{
    QFETCH(int, offset);
    QFETCH(float, gain);
    QTEST(mappingSkipped(offset, gain), "skipped");
}

void TestImageProcessing::mappingClampsAndKeepsAlpha()
{
    FrameFormat fmt{2, 1, 4, 1, 8};
    unsigned char px[8] = {50, 100, 200, 7, 10, 0, 255, 77};
    // Source and destination are the same buffer here, so in-place mapping must work.
    mapOffsetGain(px, px, fmt, 20, 2.0f);
    // (50-20)*2=60, (100-20)*2=160, (200-20)*2=360 -> 255, alpha 7 stays
    QCOMPARE(int(px[0]), 60);
    QCOMPARE(int(px[1]), 160);
    // Results are clamped to the largest 8-bit value.
    QCOMPARE(int(px[2]), 255);
    QCOMPARE(int(px[3]), 7);
    // below the offset -> 0
    QCOMPARE(int(px[4]), 0);
    QCOMPARE(int(px[5]), 0);
    // px[6] = 255 is left unchecked; only the fourth channel of each pixel is checked as left
    // unchanged.
    QCOMPARE(int(px[7]), 77);

    // gain 1.02 changes samples, into a separate destination
    FrameFormat grey{3, 1, 1, 1, 8};
    const unsigned char src[3] = {100, 200, 250};
    unsigned char dst[3] = {};
    // Each result is (sample − offset) × gain with the fraction dropped: 250 × 1.02 = 255, which
    // is right at the limit.
    mapOffsetGain(src, dst, grey, 0, 1.02f);
    QCOMPARE(int(dst[0]), 102);
    QCOMPARE(int(dst[1]), 204);
    QCOMPARE(int(dst[2]), 255);
}

void TestImageProcessing::mapping16Bit()
{
    FrameFormat fmt{3, 1, 1, 2, 12};
    unsigned short px[3] = {1000, 3000, 5000};
    // (3000 − 1000) × 2 = 4000 fits in 12 bits, but (5000 − 1000) × 2 = 8000 does not.
    mapOffsetGain(px, px, fmt, 1000, 2.0f);
    QCOMPARE(int(px[0]), 0);
    QCOMPARE(int(px[1]), 4000);
    QCOMPARE(int(px[2]), 4095); // limited to 2^12 - 1
}

void TestImageProcessing::agcExample()
{
    // One row whose samples are spread evenly over 100 ... 140.
    FrameFormat fmt{41, 1, 1, 1, 8};
    std::vector<unsigned char> row(41);
    for (int x = 0; x < 41; ++x)
        row[x] = static_cast<unsigned char>(100 + x);
    QRect area;
    area.setLeft(0);
    area.setTop(0);
    // Right and bottom are set equal to the frame's width and height, which covers the whole row,
    // as in agcFloorOfTenLevels.
    area.setRight(41);
    area.setBottom(1);
    int offset = -1;
    float gain = -1;
    QVERIFY(computeAgc(row.data(), fmt, area, 1, 1.0f, &offset, &gain));
    QCOMPARE(offset, 100);
    // Offset is the bottom of the window and gain is 2^8 divided by the window width: 256 / (140 −
    // 100) = 6.4.
    QCOMPARE(gain, 6.4f);
}

void TestImageProcessing::agcFloorOfTenLevels_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<float>("gain");
    // Gain = 2^bits / 10: 256 / 10 = 25.6 and 16384 / 10 = 1638.4.
    QTest::newRow("8 bit") << 8 << 25.6f;
    QTest::newRow("14 bit") << 14 << 1638.4f;
}

void TestImageProcessing::agcFloorOfTenLevels()
{
    QFETCH(int, bits);
    // A flat frame: window of zero width, widened to 10 levels.
    const int w = 8, h = 4;
    int offset = 0;
    float gain = 0;
    QRect area(0, 0, w + 1, h + 1); // right() = w, bottom() = h
    if (bits == 8) {
        std::vector<unsigned char> px(w * h, 50);
        QVERIFY(computeAgc(px.data(), FrameFormat{w, h, 1, 1, 8}, area, 1, 1.0f, &offset, &gain));
        QCOMPARE(offset, 50);
    } else {
        std::vector<unsigned short> px(w * h, 5000);
        QVERIFY(computeAgc(px.data(), FrameFormat{w, h, 1, 2, bits}, area, 1, 1.0f, &offset, &gain));
        QCOMPARE(offset, 5000);
    }
    QTEST(gain, "gain");
}

void TestImageProcessing::agcNoSampleKeepsValues_data()
{
    QTest::addColumn<QRect>("area");
    // An empty rectangle, a rectangle wholly right of the 16 × 16 frame and one whose rows run
    // from −50 to −41 each hold no samples.
    QTest::newRow("empty") << QRect(5, 5, 0, 0);
    QTest::newRow("right of frame") << QRect(100, 0, 10, 10);
    QTest::newRow("above frame") << QRect(0, -50, 10, 10);
}

void TestImageProcessing::agcNoSampleKeepsValues()
{
    QFETCH(QRect, area);
    std::vector<unsigned char> px(16 * 16, 9);
    int offset = 33;
    float gain = 1.5f;
    // With nothing to measure, computeAgc returns false and leaves both outputs at their earlier
    // values.
    QVERIFY(!computeAgc(px.data(), FrameFormat{16, 16, 1, 1, 8}, area, 1, 1.0f, &offset, &gain));
    QCOMPARE(offset, 33);
    QCOMPARE(gain, 1.5f);
}

void TestImageProcessing::agcStepAndArea()
{
    // Step 0 counts as 1; an area reaching outside the frame is clipped, and
    // only the first three channels count.
    const int w = 4, h = 2;
    std::vector<unsigned char> px(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
        px[i * 4 + 0] = 100;
        px[i * 4 + 1] = 120;
        px[i * 4 + 2] = 140;
        px[i * 4 + 3] = 0; // alpha would pull the minimum to 0
    }
    int offset = 0;
    float gain = 0;
    // The area starts at (−3, −1) and is 40 wide and 40 high, so it is clipped to the 4 × 2 frame,
    // and the step of 0 is passed in place of 1.
    QVERIFY(computeAgc(px.data(), FrameFormat{w, h, 4, 1, 8}, QRect(-3, -1, 40, 40), 0, 1.0f, &offset, &gain));
    // mean 120, MAD 13.33 -> d 26.7: window limited by min 100 / max 140
    QCOMPARE(offset, 100);
    QCOMPARE(gain, 6.4f);
}

void TestImageProcessing::displayRows16BitUseTopBits()
{
    FrameFormat fmt{3, 1, 1, 2, 12};
    const unsigned short px[3] = {0x0ABC, 0x0FFF, 0x1FFF};
    // Three 1-byte pixels fill a row padded to 4 bytes.
    unsigned char out[4] = {};
    fillDisplay(px, fmt, out);
    // The sample is shifted right by bits − 8 = 4, so 0x0ABC becomes 0xAB.
    QCOMPARE(int(out[0]), 0xAB);
    QCOMPARE(int(out[1]), 0xFF);
    QCOMPARE(int(out[2]), 0xFF); // beyond the significant bits: held at white
}

void TestImageProcessing::displayRowsArePadded()
{
    // Rows are rounded up to a multiple of 4 bytes: 5 × 3 = 15 becomes 16, while 4 stays 4 and 3
    // becomes 4.
    QCOMPARE(displayStride(5, 3), 16);
    QCOMPARE(displayStride(4, 1), 4);
    QCOMPARE(displayStride(3, 1), 4);
    FrameFormat fmt{3, 2, 1, 1, 8};
    const unsigned char px[6] = {1, 2, 3, 4, 5, 6};
    unsigned char out[8] = {};
    fillDisplay(px, fmt, out);
    // The second source row starts at the padded stride of 4, not at byte 3.
    QCOMPARE(int(out[4]), 4);
    QCOMPARE(int(out[6]), 6);
}

void TestImageProcessing::pixelValues()
{
    const unsigned char rgb[6] = {1, 2, 3, 4, 5, 6};
    FrameFormat f3{2, 1, 3, 1, 8};
    // Three channels pack as 0xRRGGBB, with the first channel in the highest byte.
    QCOMPARE(pixelValue(rgb, f3, 0, 0), 0x010203u);
    QCOMPARE(pixelValue(rgb, f3, 1, 0), 0x040506u);
    // Coordinates outside the frame on either side, or below it, give 0 rather than reading past
    // the buffer.
    QCOMPARE(pixelValue(rgb, f3, -1, 0), 0u);
    QCOMPARE(pixelValue(rgb, f3, 2, 0), 0u);
    QCOMPARE(pixelValue(rgb, f3, 0, 1), 0u);
    const unsigned char rgba[4] = {1, 2, 3, 255};
    // A fourth channel goes into the top byte, above the three colour bytes.
    QCOMPARE(pixelValue(rgba, FrameFormat{1, 1, 4, 1, 8}, 0, 0), 0xFF010203u);
    const unsigned char grey[2] = {7, 9};
    QCOMPARE(pixelValue(grey, FrameFormat{2, 1, 1, 1, 8}, 1, 0), 9u);
    const unsigned short s16[2] = {4000, 65535};
    // A 16-bit sample is returned unscaled, up to 65535.
    QCOMPARE(pixelValue(s16, FrameFormat{2, 1, 1, 2, 16}, 1, 0), 65535u);
    // A null data pointer with a default format also gives 0.
    QCOMPARE(pixelValue(nullptr, FrameFormat{}, 0, 0), 0u);
}

void TestImageProcessing::lineStraight()
{
    const int w = 16, h = 8;
    std::vector<unsigned char> px(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[y * w + x] = static_cast<unsigned char>(x + 16 * y);
    FrameFormat fmt{w, h, 1, 1, 8};
    // Each channel buffer is sized by lineMaxLength for the frame, and is filled with −1 so that
    // unwritten entries show.
    std::vector<double> data(lineMaxLength(w, h), -1);
    double* pp[1] = {data.data()};
    int count = -1;
    // Samples run from the start point to the end point and include both ends: x = 10, 9, 8, 7 on
    // row 5, whose values are x + 80.
    lineSamples(px.data(), fmt, QPoint(10, 5), QPoint(7, 5), pp, count);
    QCOMPARE(count, 4);
    QCOMPARE(data[0], 10.0 + 80);
    QCOMPARE(data[3], 7.0 + 80);
    lineSamples(px.data(), fmt, QPoint(2, 1), QPoint(2, 3), pp, count);
    QCOMPARE(count, 3);
    QCOMPARE(data[2], 2.0 + 48);
    // When the start and end points are the same, no samples are taken.
    lineSamples(px.data(), fmt, QPoint(2, 1), QPoint(2, 1), pp, count);
    QCOMPARE(count, 0);
}

void TestImageProcessing::lineDiagonal()
{
    // Samples equal to x * 10 + y * 100 make the bilinear result exact.
    const int w = 8, h = 8;
    std::vector<unsigned short> px(w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                px[(y * w + x) * 3 + c] = static_cast<unsigned short>(x * 10 + y * 100 + c);
    FrameFormat fmt{w, h, 3, 2, 16};
    std::vector<double> d0(20), d1(20), d2(20);
    // One output buffer per channel; the data for channel c is the data for channel 0 plus c.
    double* pp[3] = {d0.data(), d1.data(), d2.data()};
    int count = 0;
    lineSamples(px.data(), fmt, QPoint(0, 0), QPoint(3, 4), pp, count);
    // The line length is 5 and it gives 6 samples, just as the straight length 3 gave 4.
    QCOMPARE(count, 6);
    for (int i = 0; i < 6; ++i) {
        // The expected positions step by (3, 4) / 6, so sample 5 sits at (2.5, 3.33); because the
        // samples are linear in x and y, interpolation matches them exactly.
        const double x = 0.5 * i, y = 4.0 / 6.0 * i;
        QVERIFY(qAbs(d0[i] - (x * 10 + y * 100)) < 1e-9);
        QVERIFY(qAbs(d2[i] - (x * 10 + y * 100 + 2)) < 1e-9);
    }
}

void TestImageProcessing::lineTooLongWritesNothing()
{
    std::vector<unsigned char> px(4 * 4, 1);
    std::vector<double> data(10, -7);
    double* pp[1] = {data.data()};
    int count = 0;
    // maxLen of 4 x 4 is trunc(sqrt(18) + 1) = 5
    QCOMPARE(lineMaxLength(4, 4), 5);
    // The length is sqrt(20² + 9²) ≈ 21.9, which gives 22 samples, more than the 5 allowed.
    lineSamples(px.data(), FrameFormat{4, 4, 1, 1, 8}, QPoint(-10, 0), QPoint(10, 9), pp, count);
    QCOMPARE(count, 22);
    // The count is still reported, but the buffers are left untouched.
    QCOMPARE(data[0], -7.0);
}

void TestImageProcessing::lineOutsideFrameIsClamped()
{
    std::vector<unsigned char> px = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<double> data(10, -7);
    double* pp[1] = {data.data()};
    int count = 0;
    // Horizontal line starting left of an 8 x 1 frame: the edge pixel repeats.
    lineSamples(px.data(), FrameFormat{8, 1, 1, 1, 8}, QPoint(-2, 0), QPoint(2, 0), pp, count);
    QCOMPARE(count, 5);
    // x = −2 and x = −1 both read the first pixel, and the samples end on x = 2, whose value is 3.
    QCOMPARE(data[0], 1.0);
    QCOMPARE(data[1], 1.0);
    QCOMPARE(data[4], 3.0);
}

// Generates main without creating an application object; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_APPLESS_MAIN(TestImageProcessing)
#include "tst_imageprocessing.moc"
