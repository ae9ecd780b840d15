/*
 * Checks BilinearResizer against two scalar references, one for resize() and one for sample(),
 * which restate the resizer's formula pixel by pixel. Every test that names a code path runs the
 * Avx2, Sse41 and Portable paths on the same input and needs their bytes to equal the reference
 * exactly. Test pictures come from makePicture, built from a fixed seed so that any failure can be
 * reproduced. Other tests pin hand-worked values and check that no byte is written outside the
 * destination, whether the call succeeds or is refused.
 */
#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "BilinearResizer.h"

namespace {

// The resize formula evaluated pixel by pixel, exactly as written: the
// optimised resizer must give the same bytes.
void referenceResize(const unsigned char *pSrc, int sw, int sh, unsigned char *pDst, int dw, int dh,
                     int channels)
{
    for (int y = 0; y < dh; ++y) {
        // Maps the destination row back to the source, half a pixel toward the origin. Doubling
        // 480 rows to 960, row 0 gives -0.5 and row 1 gives 0.0.
        float fy = (float)y / (float)dh * (float)sh - 0.5f;
        // The negated test also catches NaN. It clamps the last rows to the last source row, so
        // they never read past it.
        if (!(fy < (float)(sh - 1)))
            fy = (float)(sh - 1);
        // The cast truncates toward zero, so -0.5 becomes row 0 with weight -0.5. That weight
        // extrapolates the first row instead of clamping it.
        const int iy = (int)fy;
        const float ay = fy - (float)iy;
        // With a single source row (sh = 1), both rows are row 0, so the vertical blend has no
        // effect.
        const int iy1 = iy + 1 < sh ? iy + 1 : sh - 1;   // beyond the edge: the edge pixel
        for (int x = 0; x < dw; ++x) {
            float fx = (float)x / (float)dw * (float)sw - 0.5f;
            if (!(fx < (float)(sw - 1)))
                fx = (float)(sw - 1);
            const int ix = (int)fx;
            const float ax = fx - (float)ix;
            const int ix1 = ix + 1 < sw ? ix + 1 : sw - 1;
            for (int c = 0; c < channels; ++c) {
                const int p00 = pSrc[(iy * sw + ix) * channels + c];
                const int p10 = pSrc[(iy * sw + ix1) * channels + c];
                const int p01 = pSrc[(iy1 * sw + ix) * channels + c];
                const int p11 = pSrc[(iy1 * sw + ix1) * channels + c];
                // The weights can fall below 0 or sit at the edge, so v can leave 0..255. The
                // clamps below bound it.
                const float top = p00 + (p10 - p00) * ax;
                const float bottom = p01 + (p11 - p01) * ax;
                float v = top + (bottom - top) * ay;
                if (v < 0.0f)
                    v = 0.0f;
                if (v > 255.0f)
                    v = 255.0f;
                // Truncates and does not round, unlike referenceSample's +0.5. With columns 100
                // and 200 at equal size, x = 0 gives 100 + 100 × -0.5 = 50.
                pDst[(y * dw + x) * channels + c] = (unsigned char)(int)v;
            }
        }
    }
}

// sample()'s formula evaluated pixel by pixel: positions in double, clamped
// to the edge pixels, weights and blending in single precision in the
// resizer's order, rounded to the nearest byte; nearest takes the pixel
// whose area holds the position.
void referenceSample(const unsigned char *pSrc, int sw, int sh, size_t srcStride, unsigned char *pDst,
                     size_t dstStride, const BilinearResizer::Axis &ax, const BilinearResizer::Axis &ay,
                     int channels, BilinearResizer::Filter filter)
{
    struct Tap { int i0, i1; float w; };
    // Clamps the source position into [0, size - 1]. Positions past either edge therefore repeat
    // the edge pixel, the way a clamped texture does, and never extrapolate.
    const auto tap = [filter](double f, int size) {
        if (f < 0.0)
            f = 0.0;
        if (f > size - 1)
            f = size - 1;
        if (filter == BilinearResizer::Filter::Nearest) {
            // Rounds half up to the nearest pixel centre: 0.75 gives pixel 1 and 0.25 gives pixel
            // 0. Both taps are the same pixel with weight 0, so the blend below returns it
            // unchanged.
            int n = static_cast<int>(std::floor(f + 0.5));
            if (n > size - 1)
                n = size - 1;
            return Tap{n, n, 0.0f};
        }
        const int i0 = static_cast<int>(std::floor(f));
        // At the last pixel, i1 repeats i0 and the weight is 0. For f = 1.0 with size 2, i0 = 1,
        // i1 = 1 and w = 0.
        return Tap{i0, i0 + 1 < size ? i0 + 1 : size - 1, static_cast<float>(f - i0)};
    };
    for (int y = 0; y < ay.count; ++y) {
        // The position is computed from first + index × step in double for each pixel, not by
        // adding the step again and again, so errors do not build up along a row.
        const Tap ty = tap(ay.first + y * ay.step, sh);
        for (int x = 0; x < ax.count; ++x) {
            const Tap tx = tap(ax.first + x * ax.step, sw);
            for (int c = 0; c < channels; ++c) {
                const auto at = [&](int row, int col) {
                    // Rows are addressed through srcStride, so the padding at the end of each
                    // source row is never read as pixels.
                    return static_cast<int>(pSrc[static_cast<size_t>(row) * srcStride + col * channels + c]);
                };
                const float top = static_cast<float>(at(ty.i0, tx.i0))
                                  + static_cast<float>(at(ty.i0, tx.i1) - at(ty.i0, tx.i0)) * tx.w;
                const float bottom = static_cast<float>(at(ty.i1, tx.i0))
                                     + static_cast<float>(at(ty.i1, tx.i1) - at(ty.i1, tx.i0)) * tx.w;
                // The +0.5 before truncation rounds to the nearest byte. 125.25 stores 125 and
                // 175.75 stores 176.
                float v = top + (bottom - top) * ty.w + 0.5f;
                if (v < 0.0f)
                    v = 0.0f;
                if (v > 255.0f)
                    v = 255.0f;
                pDst[static_cast<size_t>(y) * dstStride + x * channels + c] = (unsigned char)(int)v;
            }
        }
    }
}

enum Pattern { Random, Checker, Ramp };

// Samples are interleaved and rows are packed, with no padding. The same seed always gives the
// same Random picture.
std::vector<unsigned char> makePicture(int w, int h, int channels, Pattern pattern, unsigned seed)
{
    std::vector<unsigned char> p(static_cast<size_t>(w) * h * channels);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                unsigned char v = 0;
                switch (pattern) {
                // Keeps only the low byte of each 32-bit draw.
                case Random: v = static_cast<unsigned char>(rng()); break;
                case Checker: v = ((x + y + c) & 1) ? 255 : 0; break;   // drives the extrapolation out of 0..255
                // The value wraps modulo 256, so the ramp has jumps where it passes 255 as well as
                // smooth slopes.
                case Ramp: v = static_cast<unsigned char>(x * 3 + y * 5 + c * 70); break;
                }
                p[(static_cast<size_t>(y) * w + x) * channels + c] = v;
            }
        }
    }
    return p;
}

// Index of the first differing byte, or -1.
long firstDifference(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    // Walks a's length, so b must be at least as long.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return static_cast<long>(i);
    }
    return -1;
}

}   // namespace

class TestBilinearResizer : public QObject
{
    Q_OBJECT

private slots:
    void bitExact_data();
    void bitExact();
    void sizesChangeBetweenCalls();
    void destinationBounds();
    void invalidArguments();
    void firstRowAndColumnExtrapolated();
    void sampleBitExact_data();
    void sampleBitExact();
    void sampleKeepsOutsideTheWindow();
    void sampleAsATextureDoes();
    void sampleRefusesBadArguments();
};

void TestBilinearResizer::bitExact_data()
{
    QTest::addColumn<int>("sw");
    QTest::addColumn<int>("sh");
    QTest::addColumn<int>("dw");
    QTest::addColumn<int>("dh");
    QTest::addColumn<int>("channels");

    // The rows cover common camera sizes, both enlarged and reduced, plus sizes that do not divide
    // evenly. They also cover single-pixel rows and columns (1x1, 3x1, 1x9) and every channel
    // count from 1 to 4.
    QTest::newRow("640x480 -> 1280x960") << 640 << 480 << 1280 << 960 << 3;
    QTest::newRow("640x512 -> 1280x1024") << 640 << 512 << 1280 << 1024 << 3;
    QTest::newRow("1920x1080 -> 1280x960") << 1920 << 1080 << 1280 << 960 << 3;
    QTest::newRow("320x240 -> 1280x960") << 320 << 240 << 1280 << 960 << 3;
    QTest::newRow("384x288 -> 1280x1024") << 384 << 288 << 1280 << 1024 << 3;
    QTest::newRow("equal 33x21") << 33 << 21 << 33 << 21 << 3;
    QTest::newRow("7x5 -> 13x11") << 7 << 5 << 13 << 11 << 3;
    QTest::newRow("17x3 -> 1000x7") << 17 << 3 << 1000 << 7 << 3;
    QTest::newRow("100x100 -> 37x29") << 100 << 100 << 37 << 29 << 3;
    QTest::newRow("5x4 -> 6x2") << 5 << 4 << 6 << 2 << 3;
    QTest::newRow("1x1 -> 4x3") << 1 << 1 << 4 << 3 << 3;
    QTest::newRow("3x1 -> 8x2") << 3 << 1 << 8 << 2 << 3;
    QTest::newRow("1x9 -> 2x20") << 1 << 9 << 2 << 20 << 3;
    QTest::newRow("gray 640x480 -> 1280x960") << 640 << 480 << 1280 << 960 << 1;
    QTest::newRow("rgba 160x120 -> 333x250") << 160 << 120 << 333 << 250 << 4;
    QTest::newRow("two channels 50x40 -> 99x81") << 50 << 40 << 99 << 81 << 2;
}

void TestBilinearResizer::bitExact()
{
    QFETCH(int, sw);
    QFETCH(int, sh);
    QFETCH(int, dw);
    QFETCH(int, dh);
    QFETCH(int, channels);

    // A fresh seed for each pattern gives the Random pattern different content on every pass
    // through the loop.
    const size_t dstSize = BilinearResizer::bufferSize(dw, dh, channels);
    std::vector<unsigned char> expected(dstSize);
    std::vector<unsigned char> got(dstSize);
    BilinearResizer avx2(BilinearResizer::Path::Avx2);
    BilinearResizer sse41(BilinearResizer::Path::Sse41);
    BilinearResizer portable(BilinearResizer::Path::Portable);
    unsigned seed = 1;
    for (Pattern pattern : {Random, Checker, Ramp}) {
        const auto src = makePicture(sw, sh, channels, pattern, seed++);
        referenceResize(src.data(), sw, sh, expected.data(), dw, dh, channels);
        for (BilinearResizer *r : {&avx2, &sse41, &portable}) {
            // The destination is refilled with 0xA5 before each path. A byte that one path skips
            // cannot then inherit the value the previous path wrote.
            std::fill(got.begin(), got.end(), 0xA5);
            QVERIFY(r->resize(src.data(), sw, sh, got.data(), got.size(), dw, dh, channels));
            const long diff = firstDifference(got, expected);
            if (diff >= 0) {
                // Turns the byte index into coordinates: pixel = index / channels, x = pixel % dw,
                // y = pixel / dw, and the channel is index % channels.
                const long px = diff / channels;
                QFAIL(qPrintable(QStringLiteral("%1 path, pattern %2: pixel (%3, %4) channel %5 is "
                                                "%6, expected %7")
                                     .arg(r->pathName())
                                     .arg(int(pattern))
                                     .arg(px % dw)
                                     .arg(px / dw)
                                     .arg(diff % channels)
                                     .arg(got[diff])
                                     .arg(expected[diff])));
            }
        }
    }
}

void TestBilinearResizer::sizesChangeBetweenCalls()
{
    // One resizer serves a stream whose size changes, and a new picture must
    // not reuse rows interpolated from the previous one.
    BilinearResizer r;
    struct Case { int sw, sh, dw, dh; unsigned seed; };
    // Cases 1 and 2 keep the size and change the content. Case 4 keeps the destination size but
    // takes a much smaller source. Case 5 returns to the first size after two changes.
    const Case cases[] = {{640, 480, 1280, 960, 1}, {640, 480, 1280, 960, 2},
                          {640, 512, 1280, 1024, 3}, {64, 48, 1280, 960, 4},
                          {640, 480, 1280, 960, 5}};
    for (const Case &c : cases) {
        const auto src = makePicture(c.sw, c.sh, 3, Random, c.seed);
        std::vector<unsigned char> expected(BilinearResizer::bufferSize(c.dw, c.dh, 3));
        std::vector<unsigned char> got(expected.size());
        referenceResize(src.data(), c.sw, c.sh, expected.data(), c.dw, c.dh, 3);
        QVERIFY(r.resize(src.data(), c.sw, c.sh, got.data(), got.size(), c.dw, c.dh, 3));
        QCOMPARE(firstDifference(got, expected), -1L);
    }
}

void TestBilinearResizer::destinationBounds()
{
    const auto src = makePicture(640, 480, 3, Random, 9);
    const size_t needed = BilinearResizer::bufferSize(1280, 960, 3);
    // bufferSize is exactly dw × dh × channels, with no row padding.
    QCOMPARE(needed, size_t(1280 * 960 * 3));

    // Exactly enough room: nothing written past it.
    std::vector<unsigned char> buf(needed + 64, 0x5A);
    BilinearResizer r;
    QVERIFY(r.resize(src.data(), 640, 480, buf.data(), needed, 1280, 960, 3));
    for (size_t i = needed; i < buf.size(); ++i)
        QCOMPARE(int(buf[i]), 0x5A);

    // One byte short (a custom frame size beyond the buffer): refused, untouched.
    std::vector<unsigned char> small(needed - 1, 0x5A);
    QVERIFY(!r.resize(src.data(), 640, 480, small.data(), small.size(), 1280, 960, 3));
    for (unsigned char b : small)
        QCOMPARE(int(b), 0x5A);
}

void TestBilinearResizer::invalidArguments()
{
    const auto src = makePicture(4, 4, 3, Random, 3);
    std::vector<unsigned char> dst(1024, 0x11);
    BilinearResizer r;
    // Each call breaks one argument: a null source or destination, a zero or negative size, 0 or 5
    // channels, or a destination of 2^20 × 2^20 × 3 bytes against a 1024-byte buffer. Each must be
    // refused before any byte is written.
    QVERIFY(!r.resize(nullptr, 4, 4, dst.data(), dst.size(), 8, 8, 3));
    QVERIFY(!r.resize(src.data(), 4, 4, nullptr, dst.size(), 8, 8, 3));
    QVERIFY(!r.resize(src.data(), 0, 4, dst.data(), dst.size(), 8, 8, 3));
    QVERIFY(!r.resize(src.data(), 4, -1, dst.data(), dst.size(), 8, 8, 3));
    QVERIFY(!r.resize(src.data(), 4, 4, dst.data(), dst.size(), 0, 8, 3));
    QVERIFY(!r.resize(src.data(), 4, 4, dst.data(), dst.size(), 8, 8, 0));
    QVERIFY(!r.resize(src.data(), 4, 4, dst.data(), dst.size(), 8, 8, 5));
    QVERIFY(!r.resize(src.data(), 4, 4, dst.data(), dst.size(), 1 << 20, 1 << 20, 3));
    for (unsigned char b : dst)
        QCOMPARE(int(b), 0x11);
    // A zero dimension gives a zero size and not an error value.
    QCOMPARE(BilinearResizer::bufferSize(0, 5, 3), size_t(0));
}

void TestBilinearResizer::firstRowAndColumnExtrapolated()
{
    // At equal size every position sits half a pixel toward the origin: the
    // first column (row) is extrapolated as 1.5 x p0 - 0.5 x p1, the others
    // are the mean of a pixel and its left (upper) neighbour.
    BilinearResizer r;
    const unsigned char columns[] = {100, 200, 100, 200};
    unsigned char dst[4] = {};
    // With 2×2 → 2×2 and one channel, positions are -0.5 and 0.5: 100 + 100 × -0.5 = 50 (0x32) and
    // 100 + 100 × 0.5 = 150 (0x96).
    QVERIFY(r.resize(columns, 2, 2, dst, sizeof dst, 2, 2, 1));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(dst), 4).toHex(' '), QByteArray("32 96 32 96"));

    const unsigned char rows[] = {100, 100, 200, 200};
    QVERIFY(r.resize(rows, 2, 2, dst, sizeof dst, 2, 2, 1));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(dst), 4).toHex(' '), QByteArray("32 32 96 96"));

    // Extrapolation below 0 is clamped: 0 + (200 - 0) x -0.5 -> 0.
    const unsigned char dark[] = {0, 200};
    QVERIFY(r.resize(dark, 2, 1, dst, sizeof dst, 2, 1, 1));
    QCOMPARE(int(dst[0]), 0);
    QCOMPARE(int(dst[1]), 100);
}

// The software display's draws: a window of a scaled, mirrored, cropped or
// clamped picture, at strides of their own, must give the formula's bytes on
// every code path.
void TestBilinearResizer::sampleBitExact_data()
{
    QTest::addColumn<int>("sw");
    QTest::addColumn<int>("sh");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("xstep");
    QTest::addColumn<int>("dw");
    QTest::addColumn<double>("y0");
    QTest::addColumn<double>("ystep");
    QTest::addColumn<int>("dh");
    QTest::addColumn<bool>("nearest");

    // A 640x480 frame shown at 1280x960 and fitted to 960x720: step 2/3.
    QTest::newRow("default fit") << 640 << 480 << 4 << (0.5 * 2 / 3 - 0.5) << 2.0 / 3 << 960 << (0.5 * 2 / 3 - 0.5)
                                 << 2.0 / 3 << 720 << false;
    QTest::newRow("twice, 1:1") << 320 << 240 << 4 << -0.25 << 0.5 << 640 << -0.25 << 0.5 << 480 << false;
    QTest::newRow("shrunk, odd step") << 333 << 250 << 4 << 0.1 << 1.37 << 240 << -0.3 << 1.41 << 170 << false;
    // A negative step walks right to left from near the last column. The mirrored case also checks
    // that the paths handle steps that decrease.
    QTest::newRow("mirrored") << 200 << 150 << 4 << 199.3 << -0.61 << 320 << 0.2 << 0.61 << 240 << false;
    // The last x is -9.5 + 399 × 0.25 = 90.25 against a last column of 63, so both ends of the row
    // are clamped.
    QTest::newRow("window past both edges") << 64 << 48 << 4 << -9.5 << 0.25 << 400 << -3.0 << 0.25 << 220 << false;
    QTest::newRow("three channels") << 90 << 70 << 3 << -0.2 << 0.45 << 201 << 1.7 << 0.33 << 150 << false;
    QTest::newRow("grey") << 90 << 70 << 1 << 0.0 << 0.7 << 129 << 0.0 << 0.7 << 100 << false;
    QTest::newRow("nearest, 8x, off centre") << 640 << 480 << 4 << 211.3 << 0.125 << 600 << 97.9 << 0.125 << 400
                                             << true;
    QTest::newRow("nearest, mirrored") << 50 << 40 << 4 << 49.0 << -0.4 << 130 << 39.0 << -0.4 << 100 << true;
    // Starts a pixel before column 0 so that rounding for nearest meets the clamp at once.
    QTest::newRow("nearest, three channels") << 50 << 40 << 3 << -1.0 << 0.3 << 170 << 0.0 << 0.3 << 133 << true;
}

void TestBilinearResizer::sampleBitExact()
{
    QFETCH(int, sw);
    QFETCH(int, sh);
    QFETCH(int, channels);
    QFETCH(double, x0);
    QFETCH(double, xstep);
    QFETCH(int, dw);
    QFETCH(double, y0);
    QFETCH(double, ystep);
    QFETCH(int, dh);
    QFETCH(bool, nearest);
    const BilinearResizer::Axis ax{x0, xstep, dw};
    const BilinearResizer::Axis ay{y0, ystep, dh};
    const auto filter = nearest ? BilinearResizer::Filter::Nearest : BilinearResizer::Filter::Bilinear;
    // Source and destination rows with room to spare, as in real images.
    const size_t srcStride = static_cast<size_t>(sw) * channels + 12;
    const size_t dstStride = static_cast<size_t>(dw) * channels + 20;
    BilinearResizer avx2(BilinearResizer::Path::Avx2);
    BilinearResizer sse41(BilinearResizer::Path::Sse41);
    BilinearResizer portable(BilinearResizer::Path::Portable);
    unsigned seed = 11;
    for (Pattern pattern : {Random, Checker, Ramp}) {
        const auto packed = makePicture(sw, sh, channels, pattern, seed++);
        // Source padding is zero-filled and never read as pixels.
        std::vector<unsigned char> src(srcStride * sh, 0);
        for (int y = 0; y < sh; ++y)
            std::memcpy(src.data() + y * srcStride, packed.data() + static_cast<size_t>(y) * sw * channels,
                        static_cast<size_t>(sw) * channels);
        // Destination padding starts as 0xA5 in both buffers. Because firstDifference compares
        // whole buffers, any write into a row's padding fails the test.
        std::vector<unsigned char> expected(dstStride * dh, 0xA5);
        referenceSample(src.data(), sw, sh, srcStride, expected.data(), dstStride, ax, ay, channels, filter);
        for (BilinearResizer *r : {&avx2, &sse41, &portable}) {
            std::vector<unsigned char> got(dstStride * dh, 0xA5);
            QVERIFY(r->sample(src.data(), sw, sh, srcStride, got.data(), dstStride, ax, ay, channels, filter));
            const long diff = firstDifference(got, expected);
            if (diff >= 0)
                QFAIL(qPrintable(QStringLiteral("%1 path, pattern %2: byte %3 of row %4 is %5, expected %6")
                                     .arg(r->pathName())
                                     .arg(int(pattern))
                                     .arg(diff % long(dstStride))
                                     .arg(diff / long(dstStride))
                                     .arg(got[diff])
                                     .arg(expected[diff])));
        }
    }
}

void TestBilinearResizer::sampleKeepsOutsideTheWindow()
{
    // A window into a larger picture (a backing store): the bytes around it
    // and the rest of each row stay as they were, for every path.
    const auto src = makePicture(40, 30, 4, Random, 5);
    // The store is 100 pixels wide, and the window is 61×47 at (13, 7). The window ends at column
    // 74 and row 54, so store bytes lie on all four sides of it.
    const size_t stride = 100 * 4;
    for (auto path : {BilinearResizer::Path::Avx2, BilinearResizer::Path::Sse41, BilinearResizer::Path::Portable}) {
        for (auto filter : {BilinearResizer::Filter::Bilinear, BilinearResizer::Filter::Nearest}) {
            std::vector<unsigned char> store(stride * 80, 0x3C);
            BilinearResizer r(path);
            const int left = 13, top = 7, w = 61, h = 47;
            unsigned char *window = store.data() + top * stride + left * 4;
            // Source positions run to 0.1 + 60 × 0.6 = 36.1 and 0.2 + 46 × 0.6 = 27.8, inside the
            // 40×30 source. Every write therefore comes from a real pixel.
            QVERIFY(r.sample(src.data(), 40, 30, 40 * 4, window, stride, {0.1, 0.6, w}, {0.2, 0.6, h}, 4, filter));
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 100; ++x) {
                    const bool inside = x >= left && x < left + w && y >= top && y < top + h;
                    if (inside)
                        continue;
                    for (int c = 0; c < 4; ++c)
                        QCOMPARE(int(store[y * stride + x * 4 + c]), 0x3C);
                }
        }
    }
}

void TestBilinearResizer::sampleAsATextureDoes()
{
    // Doubling a 2x1 picture the way a texture is sampled: the outer pixels
    // keep their values (clamped, not extrapolated), the inner two lie a
    // quarter and three quarters of the way, rounded.
    BilinearResizer r;
    const unsigned char two[] = {100, 201};
    unsigned char dst[4] = {};
    // The positions are -0.25, 0.25, 0.75 and 1.25, clamped to 0, 0.25, 0.75 and 1. That gives
    // 100, 100 + 101 × 0.25 + 0.5 = 125.75 → 125, 176.25 → 176, and 201.
    QVERIFY(r.sample(two, 2, 1, 2, dst, 4, {-0.25, 0.5, 4}, {0.0, 1.0, 1}, 1, BilinearResizer::Filter::Bilinear));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(dst), 4).toHex(' '), QByteArray("64 7d b0 c9"));
    // Nearest: each source pixel twice.
    QVERIFY(r.sample(two, 2, 1, 2, dst, 4, {-0.25, 0.5, 4}, {0.0, 1.0, 1}, 1, BilinearResizer::Filter::Nearest));
    // Nearest rounds 0, 0.25, 0.75 and 1 to pixels 0, 0, 1 and 1.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(dst), 4).toHex(' '), QByteArray("64 64 c9 c9"));
}

void TestBilinearResizer::sampleRefusesBadArguments()
{
    const auto src = makePicture(8, 8, 4, Random, 3);
    std::vector<unsigned char> dst(4096, 0x11);
    BilinearResizer r;
    const BilinearResizer::Axis ok{0.0, 1.0, 8};
    const auto bilinear = BilinearResizer::Filter::Bilinear;
    QVERIFY(!r.sample(nullptr, 8, 8, 32, dst.data(), 32, ok, ok, 4, bilinear));
    QVERIFY(!r.sample(src.data(), 8, 8, 32, nullptr, 32, ok, ok, 4, bilinear));
    QVERIFY(!r.sample(src.data(), 0, 8, 32, dst.data(), 32, ok, ok, 4, bilinear));
    // An RGBA row of 8 pixels needs 32 bytes, so a stride of 31 is too small.
    QVERIFY(!r.sample(src.data(), 8, 8, 31, dst.data(), 32, ok, ok, 4, bilinear));   // source rows overlap
    QVERIFY(!r.sample(src.data(), 8, 8, 32, dst.data(), 31, ok, ok, 4, bilinear));   // destination rows overlap
    QVERIFY(!r.sample(src.data(), 8, 8, 32, dst.data(), 32, {0.0, 1.0, 0}, ok, 4, bilinear));
    // Non-finite positions and steps must be refused and not turned into pixel indices.
    QVERIFY(!r.sample(src.data(), 8, 8, 32, dst.data(), 32, ok, {NAN, 1.0, 8}, 4, bilinear));
    QVERIFY(!r.sample(src.data(), 8, 8, 32, dst.data(), 32, {0.0, INFINITY, 8}, ok, 4, bilinear));
    QVERIFY(!r.sample(src.data(), 8, 8, 32, dst.data(), 32, ok, ok, 5, bilinear));
    for (unsigned char b : dst)
        QCOMPARE(int(b), 0x11);
}

// The resizer tests need no GUI, so they run without a GUI application object.
QTEST_GUILESS_MAIN(TestBilinearResizer)
#include "tst_BilinearResizer.moc"
