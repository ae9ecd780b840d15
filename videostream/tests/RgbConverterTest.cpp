#include "RgbConverter.h"

#include <QtTest>

extern "C" {
#include <libavutil/frame.h>
}

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FrameFreer
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// A decoder's picture: YUV 4:2:0 (limited range), the left half one colour
// and the right half another, with the decoder's padded rows.
std::unique_ptr<AVFrame, FrameFreer> twoColourPicture(int width, int height, const uint8_t left[3],
                                                      const uint8_t right[3])
{
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame.get(), 64);
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? (width + 1) / 2 : width;
        const int h = plane ? (height + 1) / 2 : height;
        const int split = plane ? width / 4 : width / 2;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
            std::memset(row, left[plane], size_t(split));
            std::memset(row + split, right[plane], size_t(w - split));
        }
    }
    return frame;
}

} // namespace

class RgbConverterTest : public QObject
{
    Q_OBJECT

private slots:
    void packedRgbRowsWithoutPadding_data();
    void packedRgbRowsWithoutPadding();
};

void RgbConverterTest::packedRgbRowsWithoutPadding_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("640 x 480") << 640 << 480;
    QTest::newRow("odd width and height") << 170 << 99;
    QTest::newRow("a single macroblock") << 16 << 16;
}

void RgbConverterTest::packedRgbRowsWithoutPadding()
{
    QFETCH(int, width);
    QFETCH(int, height);
    // BT.601 limited range: (Y, U, V) of pure red and of pure blue.
    const uint8_t red[3] = {81, 90, 240};
    const uint8_t blue[3] = {41, 240, 110};
    const auto frame = twoColourPicture(width, height, red, blue);
    // One byte past the picture shows a converter that writes its rows wider.
    const size_t bytes = size_t(width) * size_t(height) * RgbConverter::BytesPerPixel;
    std::vector<unsigned char> rgb(bytes + 1, 0xA5);
    RgbConverter converter;
    QVERIFY(converter.convert(frame.get(), rgb.data()));
    QCOMPARE(int(rgb[bytes]), 0xA5);
    // R, G, B in that order, every row exactly width * 3 bytes: well inside
    // each half the colour is what it should be, first row and last.
    for (int y : {0, height / 2, height - 1}) {
        const unsigned char* row = rgb.data() + size_t(y) * size_t(width) * 3;
        const unsigned char* inLeft = row + size_t(width / 8) * 3;
        const unsigned char* inRight = row + size_t(width - 1 - width / 8) * 3;
        QVERIFY2(inLeft[0] > 230 && inLeft[1] < 25 && inLeft[2] < 25,
                 qPrintable(QStringLiteral("row %1 left %2 %3 %4").arg(y).arg(inLeft[0]).arg(inLeft[1]).arg(inLeft[2])));
        QVERIFY2(inRight[0] < 25 && inRight[1] < 25 && inRight[2] > 230,
                 qPrintable(QStringLiteral("row %1 right %2 %3 %4").arg(y).arg(inRight[0]).arg(inRight[1]).arg(inRight[2])));
    }
    // The converter is kept for the next picture of the same size.
    QVERIFY(converter.convert(frame.get(), rgb.data()));
    QCOMPARE(int(rgb[bytes]), 0xA5);
}

QTEST_GUILESS_MAIN(RgbConverterTest)
#include "RgbConverterTest.moc"
