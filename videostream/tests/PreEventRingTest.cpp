#include "PreEventRing.h"
#include "StreamPacket.h"

#include <QtTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A camera's stream as the demuxer hands it over: 30 pictures a second on
// the 90 kHz RTP clock, a key frame every 30 pictures (one a second).
constexpr int Fps = 30;
constexpr int Gop = 30;
constexpr int64_t Tick = 90000 / Fps;
constexpr int KeySize = 5000;
constexpr int OtherSize = 1000;

class SyntheticStream
{
public:
    SyntheticStream(int width = 640)
    {
        holder = avformat_alloc_context();
        stream = avformat_new_stream(holder, nullptr);
        stream->time_base = AVRational{1, 90000};
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_H264;
        stream->codecpar->width = width;
        stream->codecpar->height = 480;
        parameters = StreamParameters::of(stream);
    }
    ~SyntheticStream() { avformat_free_context(holder); }

    // Picture `index` of the stream, `offset` ticks later on its clock.
    StreamPacket picture(int index, int64_t offset = 0) const
    {
        const bool key = index % Gop == 0;
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, key ? KeySize : OtherSize);
        std::memset(packet->data, index & 0xFF, size_t(packet->size));
        packet->pts = packet->dts = offset + index * Tick;
        if (key)
            packet->flags |= AV_PKT_FLAG_KEY;
        StreamPacket result(packet, parameters, int64_t(index) * 1000000000 / Fps);
        av_packet_free(&packet);
        return result;
    }

    // The picture index a packet of this stream was made from.
    static int indexOf(const StreamPacket& packet, int64_t offset = 0)
    {
        return int((packet.packet()->pts - offset) / Tick);
    }

    AVFormatContext* holder = nullptr;
    AVStream* stream = nullptr;
    std::shared_ptr<const StreamParameters> parameters;
};

void pushPictures(PreEventRing& ring, const SyntheticStream& stream, int from, int to)
{
    for (int i = from; i < to; ++i)
        ring.push(stream.picture(i));
}

// What one whole group of pictures holds in memory.
int64_t groupFootprint(const SyntheticStream& stream)
{
    int64_t bytes = 0;
    for (int i = 0; i < Gop; ++i)
        bytes += stream.picture(i).footprint();
    return bytes;
}

} // namespace

class PreEventRingTest : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheSecondsFromAKeyFrame_data();
    void keepsTheSecondsFromAKeyFrame();
    void byteBoundDropsWholeGroups_data();
    void byteBoundDropsWholeGroups();
    void holdsReferencesNotCopies();
    void anotherStreamEmptiesIt_data();
    void anotherStreamEmptiesIt();
    void offKeepsNothing();
    void newestGroupStartsAtTheNewestKeyFrame_data();
    void newestGroupStartsAtTheNewestKeyFrame();
};

void PreEventRingTest::keepsTheSecondsFromAKeyFrame_data()
{
    QTest::addColumn<double>("limit");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("oldest");   // picture the ring starts with
    QTest::addColumn<double>("seconds");

    // The newest key frame at least `limit` older than the newest picture,
    // and everything after it.
    QTest::newRow("2 s of 5 s") << 2.0 << 0 << 150 << 60 << 89 / 30.0;
    QTest::newRow("exactly 2 s to a key frame") << 2.0 << 0 << 91 << 30 << 2.0;
    QTest::newRow("a picture short of that") << 2.0 << 0 << 90 << 0 << 89 / 30.0;
    QTest::newRow("half a second") << 0.5 << 0 << 75 << 30 << 44 / 30.0;
    QTest::newRow("less stream than the limit") << 10.0 << 0 << 100 << 0 << 99 / 30.0;
    QTest::newRow("joined mid-group: starts at the next key frame") << 10.0 << 5 << 100 << 30
                                                                    << 69 / 30.0;
}

void PreEventRingTest::keepsTheSecondsFromAKeyFrame()
{
    QFETCH(double, limit);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, oldest);
    QFETCH(double, seconds);
    SyntheticStream stream;
    PreEventRing ring;
    ring.setLimits(limit, int64_t(1) << 30);
    pushPictures(ring, stream, from, to);

    const std::vector<StreamPacket> held = ring.contents();
    QCOMPARE(int(held.size()), to - oldest);
    QCOMPARE(ring.packets(), to - oldest);
    QVERIFY(held.front().isKey());
    for (size_t i = 0; i < held.size(); ++i)
        QCOMPARE(SyntheticStream::indexOf(held[i]), oldest + int(i));
    QVERIFY2(qAbs(ring.seconds() - seconds) < 1e-6, qPrintable(QString::number(ring.seconds())));
    int64_t bytes = 0;
    for (const StreamPacket& packet : held)
        bytes += packet.footprint();
    QCOMPARE(ring.bytes(), bytes);
}

void PreEventRingTest::byteBoundDropsWholeGroups_data()
{
    QTest::addColumn<double>("groupsAllowed"); // the bound, in whole groups' footprints
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("oldest");           // -1: nothing held

    QTest::newRow("five groups into two and a half") << 2.5 << 150 << 90;
    QTest::newRow("and the start of a sixth") << 2.5 << 155 << 90;
    QTest::newRow("a sixth that tips it over") << 2.5 << 170 << 120;
    QTest::newRow("exactly two groups") << 2.0 << 150 << 90;
    QTest::newRow("one group does not fit: nothing") << 0.9 << 150 << -1;
    QTest::newRow("nor does the start of the next") << 0.2 << 155 << -1;
    QTest::newRow("a new group's key frame alone fits") << 0.2 << 151 << 150;
}

void PreEventRingTest::byteBoundDropsWholeGroups()
{
    QFETCH(double, groupsAllowed);
    QFETCH(int, to);
    QFETCH(int, oldest);
    SyntheticStream stream;
    const int64_t bound = int64_t(groupsAllowed * double(groupFootprint(stream)));
    PreEventRing ring;
    ring.setLimits(3600.0, bound);
    pushPictures(ring, stream, 0, to);

    QVERIFY(ring.bytes() <= bound);
    const std::vector<StreamPacket> held = ring.contents();
    if (oldest < 0) {
        QVERIFY(held.empty());
        QVERIFY(!ring.hasKeyFrame());
        QCOMPARE(ring.bytes(), int64_t(0));
        return;
    }
    QVERIFY(ring.hasKeyFrame());
    QCOMPARE(int(held.size()), to - oldest);
    QVERIFY(held.front().isKey());
    QCOMPARE(SyntheticStream::indexOf(held.front()), oldest);
    QCOMPARE(SyntheticStream::indexOf(held.back()), to - 1);
}

void PreEventRingTest::holdsReferencesNotCopies()
{
    SyntheticStream stream;
    PreEventRing ring;
    ring.setLimits(10.0, int64_t(1) << 30);
    std::vector<const uint8_t*> sent;
    for (int i = 0; i < 45; ++i) {
        const StreamPacket packet = stream.picture(i);
        sent.push_back(packet.packet()->data);
        ring.push(packet);
    }
    const std::vector<StreamPacket> held = ring.contents();
    QCOMPARE(int(held.size()), 45);
    for (size_t i = 0; i < held.size(); ++i)
        QVERIFY(held[i].packet()->data == sent[i]);
    // Lowering the bound applies at once, whole groups at a time.
    ring.setLimits(0.2, int64_t(1) << 30);
    QCOMPARE(ring.packets(), 15);
    QCOMPARE(SyntheticStream::indexOf(ring.contents().front()), 30);
}

void PreEventRingTest::anotherStreamEmptiesIt_data()
{
    QTest::addColumn<bool>("newSize");
    QTest::addColumn<int64_t>("clockJump");
    QTest::newRow("another picture size") << true << int64_t(0);
    QTest::newRow("a new session's clock, earlier") << false << -int64_t(100) * 90000;
}

void PreEventRingTest::anotherStreamEmptiesIt()
{
    QFETCH(bool, newSize);
    QFETCH(int64_t, clockJump);
    SyntheticStream first;
    SyntheticStream other(newSize ? 320 : 640);
    PreEventRing ring;
    ring.setLimits(10.0, int64_t(1) << 30);
    pushPictures(ring, first, 0, 100);
    const SyntheticStream& next = newSize ? other : first;
    // Its pictures before the first key frame cannot join the old groups.
    for (int i = 20; i < 40; ++i)
        ring.push(next.picture(i, clockJump));
    const std::vector<StreamPacket> held = ring.contents();
    QCOMPARE(int(held.size()), 10);
    QCOMPARE(SyntheticStream::indexOf(held.front(), clockJump), 30);
    QVERIFY(held.front().parameters() == next.parameters);
}

void PreEventRingTest::offKeepsNothing()
{
    SyntheticStream stream;
    PreEventRing ring;
    QVERIFY(!ring.enabled());
    pushPictures(ring, stream, 0, 60);
    QCOMPARE(ring.packets(), 0);
    ring.setLimits(10.0, int64_t(1) << 30);
    pushPictures(ring, stream, 60, 90);
    QCOMPARE(ring.packets(), 30);
    ring.setLimits(0.0, int64_t(1) << 30);
    QVERIFY(!ring.enabled());
    QCOMPARE(ring.packets(), 0);
    QCOMPARE(ring.bytes(), int64_t(0));
    ring.setLimits(10.0, 0);
    QVERIFY(!ring.enabled());
}

void PreEventRingTest::newestGroupStartsAtTheNewestKeyFrame_data()
{
    QTest::addColumn<double>("limit");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("newestKey"); // -1: no key frame held
    QTest::addColumn<int>("held");      // packets in the whole ring

    QTest::newRow("several groups held") << 10.0 << 0 << 100 << 90 << 100;
    QTest::newRow("a key frame alone") << 10.0 << 0 << 91 << 90 << 91;
    // What the grabber keeps for a picture on demand while it does not decode.
    QTest::newRow("the shortest span: that group alone") << 1e-6 << 0 << 100 << 90 << 10;
    QTest::newRow("joined mid-group: nothing yet") << 10.0 << 5 << 25 << -1 << 0;
}

void PreEventRingTest::newestGroupStartsAtTheNewestKeyFrame()
{
    QFETCH(double, limit);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, newestKey);
    QFETCH(int, held);
    SyntheticStream stream;
    PreEventRing ring;
    ring.setLimits(limit, int64_t(1) << 30);
    pushPictures(ring, stream, from, to);
    QCOMPARE(ring.packets(), held);
    const std::vector<StreamPacket> group = ring.newestGroup();
    if (newestKey < 0) {
        QVERIFY(group.empty());
        return;
    }
    QCOMPARE(int(group.size()), to - newestKey);
    QVERIFY(group.front().isKey());
    for (size_t i = 0; i < group.size(); ++i)
        QCOMPARE(SyntheticStream::indexOf(group[i]), newestKey + int(i));
}

QTEST_GUILESS_MAIN(PreEventRingTest)
#include "PreEventRingTest.moc"
