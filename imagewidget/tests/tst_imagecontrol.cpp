// TarnImageControl: frame formats, the processing pass on the worker thread,
// AGC, loading files, and re-initialisation while passes run.

#include "TarnImageControl.h"
#include "ImageProcessing.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts processed passes on the test thread (the signal arrives queued).
class PassWatcher : public QObject
{
public:
    // The connection's context is the watcher, which lives on the test thread. A signal emitted on
    // the worker is therefore queued and counted only while the test spins the event loop.
    explicit PassWatcher(TarnImageControl& control)
        : c(control)
    {
        connect(&c, &TarnImageControl::signalProcessDone, this, [this] { ++passes; });
    }

    // Runs `store` and waits until a pass that saw it has finished.
    template <typename F>
    bool process(F store)
    {
        const int before = passes;
        store();
        // qWaitFor processes events while it polls, and that lets the queued signals arrive. It
        // gives up after 20 s and returns false.
        return QTest::qWaitFor([&] { return passes > before; }, 20000);
    }

    QImage pixmapImage()
    {
        // The worker replaces the pixmap during a pass, so it is read and copied only under the
        // control's lock.
        c.lockPixmap();
        QImage img = c.pixmap()->toImage();
        c.unlockPixmap();
        return img;
    }

    TarnImageControl& c;
    int passes = 0;
};

std::vector<unsigned char> rgbaFrame(int w, int h, unsigned char alpha)
{
    // Pixel i has red = i modulo 256, green 100, blue 200 and the given alpha.
    std::vector<unsigned char> px(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
        px[i * 4 + 0] = static_cast<unsigned char>(i);
        px[i * 4 + 1] = 100;
        px[i * 4 + 2] = 200;
        px[i * 4 + 3] = alpha;
    }
    return px;
}

} // namespace

class TestImageControl : public QObject
{
    Q_OBJECT

private slots:
    void emptyControl();
    void greyFrameThroughGreyTable();
    void colourFrames();
    void rowLayouts_data();
    void rowLayouts();
    void alphaDetection_data();
    void alphaDetection();
    void offsetGainThreshold_data();
    void offsetGainThreshold();
    void sixteenBitShowsTopBits();
    void agcOnStoredFrame();
    void agcAreaKeptForSameSize();
    void agcWithoutSampleKeepsOffsetGain();
    void yv12Frame();
    void customHooks();
    void passesFollowStores();
    void loadPng();
    void loadFailureKeepsFrame();
    void rejectedChannelCounts_data();
    void rejectedChannelCounts();
    void reinitialisationWhilePassesRun();
};

void TestImageControl::emptyControl()
{
    TarnImageControl c;
    // Gives the worker a moment, then checks that an empty control still answers: no pixmap, zero
    // width, colour 0 and no alpha.
    QTest::qWait(20);
    c.lockPixmap();
    QVERIFY(c.pixmap()->isNull());
    c.unlockPixmap();
    QCOMPARE(c.getImgWidth(), 0);
    QCOMPARE(c.getColor(0, 0), 0u);
    QVERIFY(!c.hasAlpha());
    int count = -1;
    // Even with no frame and a null buffer, count comes back as the number of points from (0, 0)
    // to (3, 0), both ends included.
    c.getLineData(QPoint(0, 0), QPoint(3, 0), nullptr, count);
    QCOMPARE(count, 4);
}

void TestImageControl::greyFrameThroughGreyTable()
{
    TarnImageControl c;
    PassWatcher w(c);
    // Width 5: display rows are padded to 8 bytes, the pixmap must not show it.
    std::vector<unsigned char> px(5 * 3);
    for (int i = 0; i < 15; ++i)
        px[i] = static_cast<unsigned char>(i * 17);
    QVERIFY(w.process([&] { c.setImgBuf(px.data(), 5, 3, 1, false); }));
    const QImage img = w.pixmapImage();
    QCOMPARE(img.size(), QSize(5, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const int v = (y * 5 + x) * 17;
            QCOMPARE(img.pixel(x, y), qRgb(v, v, v));
        }
    QCOMPARE(c.getImgChannel(), 1);
    QCOMPARE(c.getImgByte(), 1);
    QCOMPARE(c.getImgBit(), 8);
    // For a single byte per sample, the size and the resolution are both width × height.
    QCOMPARE(c.getImgSize(), 15);
    QCOMPARE(c.getImgResolution(), 15);
    QCOMPARE(c.getColor(4, 2), 14u * 17);
    QVERIFY(!c.hasAlpha());
}

void TestImageControl::colourFrames()
{
    TarnImageControl c;
    PassWatcher w(c);
    const unsigned char rgb[6] = {1, 2, 3, 250, 128, 7};
    QVERIFY(w.process([&] { c.setImgBuf(rgb, 2, 1, 3, false); }));
    QImage img = w.pixmapImage();
    QCOMPARE(img.pixel(0, 0), qRgb(1, 2, 3));
    QCOMPARE(img.pixel(1, 0), qRgb(250, 128, 7));
    // getColor packs RGB as 0xRRGGBB and returns 0 for positions outside the frame.
    QCOMPARE(c.getColor(0, 0), 0x010203u);
    QCOMPARE(c.getColor(-1, 0), 0u);
    QCOMPARE(c.getColor(2, 0), 0u);
    QCOMPARE(c.getImgSizeByte(), 6);

    const unsigned char rgba[4] = {1, 2, 3, 255};
    QVERIFY(w.process([&] { c.setImgBuf(rgba, 1, 1, 4, true); }));
    // A four-channel frame adds its alpha as the top byte.
    QCOMPARE(c.getColor(0, 0), 0xFF010203u);
    QCOMPARE(w.pixmapImage().pixel(0, 0), qRgb(1, 2, 3));
}

void TestImageControl::alphaDetection_data()
{
    QTest::addColumn<bool>("oneTransparent");
    QTest::newRow("all opaque") << false;
    QTest::newRow("one alpha 254") << true;
}

void TestImageControl::alphaDetection()
{
    QFETCH(bool, oneTransparent);
    TarnImageControl c;
    PassWatcher w(c);
    auto px = rgbaFrame(8, 4, 255);
    if (oneTransparent)
        px[(2 * 8 + 5) * 4 + 3] = 254;
    QVERIFY(w.process([&] { c.setImgBuf(px.data(), 8, 4, 4, true); }));
    QCOMPARE(c.hasAlpha(), oneTransparent);
    const QImage img = w.pixmapImage();
    QCOMPARE(qAlpha(img.pixel(5, 2)), oneTransparent ? 254 : 255);
    QCOMPARE(qAlpha(img.pixel(0, 0)), 255);

    // Without detection the flag keeps its value.
    QVERIFY(w.process([&] { c.setImgBuf(rgbaFrame(8, 4, 255).data(), 8, 4, 4, false); }));
    QCOMPARE(c.hasAlpha(), oneTransparent);
}

void TestImageControl::offsetGainThreshold_data()
{
    QTest::addColumn<float>("gain");
    QTest::addColumn<int>("expected");
    // 200 × 1.005 would give 201, yet 200 is expected: a gain this close to 1 leaves the mapping
    // unchanged. 200 × 1.02 gives 204 and is applied.
    QTest::newRow("1.005 unchanged") << 1.005f << 200;
    QTest::newRow("1.02 mapped") << 1.02f << 204;
}

void TestImageControl::offsetGainThreshold()
{
    QFETCH(float, gain);
    TarnImageControl c;
    PassWatcher w(c);
    const unsigned char px[4] = {200, 200, 200, 200};
    QVERIFY(w.process([&] { c.setImgBuf(px, 2, 2, 1, false); }));
    QVERIFY(w.process([&] { c.setOffsetGain(0, gain); }));
    QCOMPARE(c.getOffset(), 0);
    QCOMPARE(c.getGain(), gain);
    QTEST(qRed(w.pixmapImage().pixel(1, 1)), "expected");
    // The stored frame stays as it was.
    QCOMPARE(c.getColor(1, 1), 200u);
}

void TestImageControl::sixteenBitShowsTopBits()
{
    TarnImageControl c;
    PassWatcher w(c);
    const unsigned short px[4] = {0x0000, 0x0123, 0x0ABC, 0x0FFF};
    // This overload takes 16-bit samples and a bit depth. At 12 bits the display keeps the top 8
    // bits: 0x123 → 0x12, 0xABC → 0xAB and 0xFFF → 0xFF.
    QVERIFY(w.process([&] { c.setImgBuf(px, 2, 2, 12); }));
    const QImage img = w.pixmapImage();
    QCOMPARE(qRed(img.pixel(1, 0)), 0x12);
    QCOMPARE(qRed(img.pixel(0, 1)), 0xAB);
    QCOMPARE(qRed(img.pixel(1, 1)), 0xFF);
    QCOMPARE(c.getImgByte(), 2);
    QCOMPARE(c.getImgBit(), 12);
    QCOMPARE(c.getColor(0, 1), 0x0ABCu);

    // Bits beyond 8 ... 16 are limited.
    QVERIFY(w.process([&] { c.setImgBuf(px, 2, 2, 40); }));
    // A bit depth outside 8 … 16 is clamped to the nearer end: 40 gives 16 and 3 gives 8.
    QCOMPARE(c.getImgBit(), 16);
    QVERIFY(w.process([&] { c.setImgBuf(px, 2, 2, 3); }));
    QCOMPARE(c.getImgBit(), 8);
}

void TestImageControl::agcOnStoredFrame()
{
    TarnImageControl c;
    PassWatcher w(c);
    // Columns spread evenly over 100 ... 140.
    std::vector<unsigned char> px(41 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 41; ++x)
            px[y * 41 + x] = static_cast<unsigned char>(100 + x);
    QVERIFY(w.process([&] { c.setImgBuf(px.data(), 41, 4, 1, false); }));
    QCOMPARE(qRed(w.pixmapImage().pixel(10, 0)), 110);
    // No new frame: enabling AGC reprocesses the stored one.
    QVERIFY(w.process([&] { c.enableAGC(true, 1, 0, 1.0f); }));
    QCOMPARE(c.getOffset(), 100);
    // 6.4 maps the 40-level spread from 100 to 140 onto 256 levels.
    QCOMPARE(c.getGain(), 6.4f);
    // (110 - 100) * 6.4 = 64
    QCOMPARE(qRed(w.pixmapImage().pixel(10, 0)), 64);
    // (140 - 100) × 6.4 = 256 is clamped to 255.
    QCOMPARE(qRed(w.pixmapImage().pixel(40, 0)), 255);
}

void TestImageControl::agcAreaKeptForSameSize()
{
    TarnImageControl c;
    PassWatcher w(c);
    // Left half dark (10 ... 20), right half bright (100 ... 140).
    const int W = 40, H = 2;
    std::vector<unsigned char> px(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            px[y * W + x] = static_cast<unsigned char>(x < 20 ? 10 + x / 2 : 100 + (x - 20) * 2);
    QVERIFY(w.process([&] { c.setImgBuf(px.data(), W, H, 1, false); }));
    QRect right;
    right.setLeft(20);
    right.setTop(0);
    // With QRect's inclusive edges, the area covers columns 20 … 40 and rows 0 … 2. That includes
    // only the bright half of the frame.
    right.setRight(W);
    right.setBottom(H);
    c.setAGCArea(right);
    QVERIFY(w.process([&] { c.enableAGC(true, 1, 0, 1.0f); }));
    QVERIFY(c.getOffset() >= 100);
    QVERIFY(w.process([&] { c.setImgBuf(px.data(), W, H, 1, false); }));
    QVERIFY(c.getOffset() >= 100);
    // A new size resets the area to the whole frame: the dark half counts again.
    QVERIFY(w.process([&] { c.setImgBuf(px.data(), W / 2, H, 1, false); }));
    QVERIFY(c.getOffset() < 30);
}

void TestImageControl::agcWithoutSampleKeepsOffsetGain()
{
    TarnImageControl c;
    PassWatcher w(c);
    const unsigned char px[4] = {10, 20, 30, 40};
    QVERIFY(w.process([&] { c.setImgBuf(px, 2, 2, 1, false); }));
    QVERIFY(w.process([&] { c.setOffsetGain(5, 2.0f); }));
    // The area lies entirely outside the 2×2 frame, so AGC has no pixels to measure.
    c.setAGCArea(QRect(50, 50, 10, 10));
    QVERIFY(w.process([&] { c.enableAGC(true, 0, 0, 1.0f); }));
    QCOMPARE(c.getOffset(), 5);
    QCOMPARE(c.getGain(), 2.0f);
    // The offset and gain stay in force: (20 - 5) × 2 = 30.
    QCOMPARE(qRed(w.pixmapImage().pixel(1, 0)), 30);
}

void TestImageControl::yv12Frame()
{
    TarnImageControl c;
    PassWatcher w(c);
    const int W = 4, H = 4;
    // The frame is a Y plane of W × H bytes followed by two quarter-size chroma planes, 16 + 8 =
    // 24 bytes, all set to neutral 128.
    std::vector<unsigned char> frame(W * H + 2 * (W / 2) * (H / 2), 128);
    frame[5] = 100;          // Y of pixel (1, 1)
    frame[W * H + 0] = 178;  // V of the top-left 2 x 2 block
    QVERIFY(w.process([&] { c.setImgBufYV12(frame.data(), W, H); }));
    QCOMPARE(c.getImgChannel(), 4);
    unsigned char e[4];
    TarnImage::yv12Entry(100, 178, 128, e);
    // The expected colour comes from the same conversion the control uses. The test therefore
    // checks where each sample is read from and how the result is packed: opaque alpha, then R, G,
    // B.
    QCOMPARE(c.getColor(1, 1), (0xFFu << 24) | (unsigned(e[0]) << 16) | (unsigned(e[1]) << 8) | e[2]);
    QCOMPARE(w.pixmapImage().pixel(1, 1), qRgb(e[0], e[1], e[2]));
    QVERIFY(!c.hasAlpha());
}

void TestImageControl::rowLayouts_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("channels");
    // Rows of a multiple of 4 bytes are read in place, the others through
    // the padded display buffer; both must give the same pixels.
    QTest::newRow("grey, packed rows") << 8 << 1;
    // The row byte counts are 8, 7, 12, 15 and 20. Only the first, third and fifth are multiples
    // of 4.
    QTest::newRow("grey, padded rows") << 7 << 1;
    QTest::newRow("RGB, packed rows") << 4 << 3;
    QTest::newRow("RGB, padded rows") << 5 << 3;
    QTest::newRow("RGBA") << 5 << 4;
}

void TestImageControl::rowLayouts()
{
    QFETCH(int, width);
    QFETCH(int, channels);
    const int height = 3;
    std::vector<unsigned char> px(static_cast<size_t>(width) * height * channels);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>(i * 37 + 11);
    for (int a = 0; channels == 4 && a < width * height; ++a)
        px[static_cast<size_t>(a) * 4 + 3] = 255;
    TarnImageControl c;
    PassWatcher w(c);
    QVERIFY(w.process([&] { c.setImgBuf(px.data(), width, height, channels, false); }));
    const QImage img = w.pixmapImage();
    QCOMPARE(img.size(), QSize(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = px.data() + (static_cast<size_t>(y) * width + x) * channels;
            const QRgb want = channels == 1 ? qRgb(p[0], p[0], p[0]) : qRgb(p[0], p[1], p[2]);
            // Only RGB is compared, because the alpha byte's meaning differs between the pixmap's
            // formats.
            QCOMPARE(img.pixel(x, y) & 0xFFFFFFu, want & 0xFFFFFFu);
        }
    }
}

void TestImageControl::customHooks()
{
    TarnImageControl c;
    PassWatcher w(c);
    // The hooks are connected directly and so run on the worker thread. Their counters are atomic
    // because the test thread reads them.
    std::atomic<int> pre{0}, post{0};
    connect(&c, &TarnImageControl::signalProcessCustomPre, &c,
            [&](void* src, void* dst, bool* processed) {
                // Invert into the second buffer.
                const int n = c.getImgSizeByte();
                for (int i = 0; i < n; ++i)
                    static_cast<unsigned char*>(dst)[i] = 255 - static_cast<unsigned char*>(src)[i];
                *processed = true;
                ++pre;
            },
            Qt::DirectConnection);
    connect(&c, &TarnImageControl::signalProcessCustomPost, &c,
            [&](void*, void*, bool*) { ++post; }, Qt::DirectConnection);
    const unsigned char px[2] = {10, 200};
    QVERIFY(w.process([&] { c.setImgBuf(px, 2, 1, 1, false); }));
    QVERIFY(pre >= 1 && post >= 1);
    QCOMPARE(qRed(w.pixmapImage().pixel(0, 0)), 245);
    QCOMPARE(qRed(w.pixmapImage().pixel(1, 0)), 55);
    QCOMPARE(c.getColor(0, 0), 10u);
}

// The worker runs when woken by a store, not on a tick: a store during a pass
// gets a pass of its own, and an idle control runs none.
void TestImageControl::passesFollowStores()
{
    TarnImageControl c;
    std::atomic<int> passes{0};
    const unsigned char first[2] = {10, 20};
    const unsigned char second[2] = {30, 40};
    connect(&c, &TarnImageControl::signalProcessCustomPre, &c,
            [&](void*, void*, bool*) {
                // The first pass stores the next frame while it runs.
                if (passes.fetch_add(1) == 0)
                    c.setImgBuf(second, 2, 1, 1, false);
            },
            Qt::DirectConnection);
    c.setImgBuf(first, 2, 1, 1, false);
    auto shown = [&] {
        c.lockPixmap();
        const QImage img = c.pixmap()->toImage();
        c.unlockPixmap();
        return !img.isNull() && qRed(img.pixel(0, 0)) == 30 && qRed(img.pixel(1, 0)) == 40;
    };
    QVERIFY(QTest::qWaitFor(shown, 10000));
    // At least two passes ran: the one for the first frame and the one for the store made inside
    // it.
    QVERIFY(passes >= 2);
    const int settled = passes;
    QTest::qWait(200);
    // No passes ran during 200 ms with nothing stored, so the worker is not ticking.
    QCOMPARE(int(passes), settled);
    // A new offset or gain, with no new frame, must also start a pass.
    c.setOffsetGain(5, 1.0f);
    QVERIFY(QTest::qWaitFor([&] { return passes > settled; }, 10000));
}

void TestImageControl::loadPng()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage src(3, 2, QImage::Format_RGB32);
    src.setPixel(0, 0, qRgb(255, 0, 0));
    src.setPixel(1, 0, qRgb(0, 255, 0));
    src.setPixel(2, 0, qRgb(0, 0, 255));
    src.setPixel(0, 1, qRgb(1, 2, 3));
    src.setPixel(1, 1, qRgb(10, 20, 30));
    src.setPixel(2, 1, qRgb(200, 100, 50));
    const QString colour = dir.filePath("colour.png");
    QVERIFY(src.save(colour));
    QImage grey(3, 1, QImage::Format_Grayscale8);
    grey.fill(0);
    grey.scanLine(0)[2] = 77;
    const QString greyFile = dir.filePath("grey.png");
    QVERIFY(grey.save(greyFile));

    TarnImageControl c;
    PassWatcher w(c);
    bool ok = false;
    // A colour PNG loads as four channels, whatever its alpha.
    QVERIFY(w.process([&] { ok = c.load(colour, nullptr, Qt::AutoColor); }));
    QVERIFY(ok);
    QCOMPARE(c.getImgWidth(), 3);
    QCOMPARE(c.getImgHeight(), 2);
    QCOMPARE(c.getImgChannel(), 4);
    QCOMPARE(c.getColor(0, 0), 0xFFFF0000u);
    QCOMPARE(c.getColor(2, 0), 0xFF0000FFu);
    // (200, 100, 50) packs as 0xC86432, under an opaque alpha byte.
    QCOMPARE(c.getColor(2, 1), 0xFFC86432u);
    QCOMPARE(w.pixmapImage().pixel(1, 1), qRgb(10, 20, 30));
    QVERIFY(!c.hasAlpha());

    // A greyscale PNG loads as one channel. Passing an explicit format works as well as detection
    // from the file.
    QVERIFY(w.process([&] { ok = c.load(greyFile, "PNG", Qt::AutoColor); }));
    QVERIFY(ok);
    QCOMPARE(c.getImgChannel(), 1);
    QCOMPARE(c.getColor(2, 0), 77u);
}

void TestImageControl::loadFailureKeepsFrame()
{
    TarnImageControl c;
    PassWatcher w(c);
    const unsigned char px[3] = {1, 2, 3};
    QVERIFY(w.process([&] { c.setImgBuf(px, 1, 1, 3, false); }));
    QTemporaryDir dir;
    QFile junk(dir.filePath("junk.png"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not an image at all");
    junk.close();
    // A missing file and a file that is not an image both fail, and the frame shown before stays
    // in place.
    QVERIFY(!c.load(dir.filePath("missing.png"), nullptr, Qt::AutoColor));
    QVERIFY(!c.load(junk.fileName(), nullptr, Qt::AutoColor));
    QCOMPARE(c.getImgChannel(), 3);
    QCOMPARE(c.getColor(0, 0), 0x010203u);
    QCOMPARE(w.pixmapImage().size(), QSize(1, 1));
}

void TestImageControl::rejectedChannelCounts_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("width");
    QTest::newRow("2 channels") << 2 << 2;
    QTest::newRow("5 channels") << 5 << 2;
    QTest::newRow("0 channels") << 0 << 2;
    QTest::newRow("zero width") << 3 << 0;
    QTest::newRow("negative width") << 3 << -4;
}

void TestImageControl::rejectedChannelCounts()
{
    QFETCH(int, channels);
    QFETCH(int, width);
    TarnImageControl c;
    PassWatcher w(c);
    const unsigned char px[3] = {9, 8, 7};
    QVERIFY(w.process([&] { c.setImgBuf(px, 1, 1, 3, false); }));
    std::vector<unsigned char> bad(64, 0);
    // Both rejected stores are checked straight away, without waiting for a pass. The control's
    // state must not have changed, even for a moment.
    c.setImgBuf(bad.data(), width, 2, channels, false);
    c.setImgBuf(static_cast<const unsigned char*>(nullptr), 1, 1, 3, false);
    QCOMPARE(c.getImgChannel(), 3);
    QCOMPARE(c.getImgWidth(), 1);
    QCOMPARE(c.getColor(0, 0), 0x090807u);
}

void TestImageControl::reinitialisationWhilePassesRun()
{
    // A storing thread keeps changing the frame size and format while the
    // worker runs passes. A hook reads the whole source buffer during every
    // pass, so a buffer freed or reallocated under a pass shows up here (and
    // under the sanitizers) as a crash or a report.
    TarnImageControl c;
    PassWatcher w(c);
    std::atomic<long> hookBytes{0};
    connect(&c, &TarnImageControl::signalProcessCustomPre, &c,
            [&](void* src, void*, bool*) {
                // Reads every byte that the current frame's size claims. If the buffer were
                // smaller than the size reported, the sum would read past its end.
                const int n = c.getImgSizeByte();
                unsigned sum = 0;
                for (int i = 0; i < n; ++i)
                    sum += static_cast<const unsigned char*>(src)[i];
                // The lowest bit of the sum goes into the total, so the summed bytes feed a result
                // that is kept.
                hookBytes += n + static_cast<long>(sum & 1);
            },
            Qt::DirectConnection);

    struct Shape { int w, h, ch; bool sixteen; };
    const Shape shapes[] = {{64, 48, 3, false}, {320, 240, 1, false}, {100, 80, 1, true},
                            {33, 17, 4, false}, {640, 480, 3, false}, {7, 5, 1, false}};
    // One buffer of 8-bit and one of 16-bit samples, each sized for the largest shape, 640×480
    // with up to four channels. Every shape reads a prefix of them.
    std::vector<unsigned char> bytes(640 * 480 * 4, 77);
    std::vector<unsigned short> words(640 * 480, 1234);
    std::atomic<bool> stop{false};
    std::atomic<int> stored{0};
    std::thread producer([&] {
        int i = 0;
        while (!stop) {
            // The shapes cycle, so each store changes size, channel count or sample width from the
            // one before.
            const Shape& s = shapes[i++ % (sizeof(shapes) / sizeof(shapes[0]))];
            if (s.sixteen)
                c.setImgBuf(words.data(), s.w, s.h, 12);
            else
                c.setImgBuf(bytes.data(), s.w, s.h, s.ch, true);
            ++stored;
            std::this_thread::yield();
        }
    });
    QElapsedTimer t;
    t.start();
    int lastPasses = 0;
    // At least 1.5 s and two rounds of all shapes (slow under the sanitizers).
    while ((t.elapsed() < 1500 || stored < 12) && t.elapsed() < 60000) {
        // The GUI side reads pixels and the pixmap meanwhile.
        c.getColor(3, 3);
        c.lockPixmap();
        const QSize sz = c.pixmap()->size();
        c.unlockPixmap();
        Q_UNUSED(sz);
        QTest::qWait(2);
        // Reads a plain int updated by queued signals on this same thread, so no lock is needed.
        lastPasses = w.passes;
    }
    stop = true;
    producer.join();
    QVERIFY(stored >= 12);
    QVERIFY(lastPasses > 0);
    QVERIFY(hookBytes > 0);

    // After the storm the last stored format is shown.
    const unsigned char px[6] = {1, 2, 3, 4, 5, 6};
    QVERIFY(w.process([&] { c.setImgBuf(px, 2, 1, 3, false); }));
    // Passes from the storm may still be queued, so the test retries until the 2×1 frame is the
    // one shown.
    QTRY_COMPARE_WITH_TIMEOUT(w.pixmapImage().size(), QSize(2, 1), 10000);
    QCOMPARE(w.pixmapImage().pixel(1, 0), qRgb(4, 5, 6));
}

// Unlike the resizer test, this one needs a GUI application object for the control's pixmap.
QTEST_MAIN(TestImageControl)
#include "tst_imagecontrol.moc"
