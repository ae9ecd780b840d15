// The control protocol's bytes: command packets, data blocks, the status-frame
// and acknowledgement state machines, and the sDataRx layout.

#include <QtTest>

#include <cstddef>
#include <cstring>
#include <vector>

#include "AckParser.h"
#include "LinkLog.h"
#include "LinkWire.h"
#include "SorvikTCP.h"
#include "StatusFrameParser.h"

namespace {

QByteArray bytes(const uint8_t *p, int n)
{
    return QByteArray(reinterpret_cast<const char *>(p), n);
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A status frame whose every byte is distinct from its neighbours.
QByteArray sampleFrame(uint8_t seed)
{
    // Sync bytes 0xFA 0xFB, then seed + 7i truncated to a byte, so sampleFrame(3) has 17 at index
    // 2 and 24 at index 3, and frames with different seeds differ.
    QByteArray frame(LinkWire::kStatusFrameSize, 0);
    frame[0] = char(0xFA);
    frame[1] = char(0xFB);
    for (int i = 2; i < frame.size(); ++i)
        frame[i] = char(uint8_t(seed + i * 7));
    return frame;
}

// Copies each frame the moment feed reports it, because the parser keeps reusing one buffer for
// the bytes that follow.
struct FrameCollector
{
    StatusFrameParser parser;
    QList<QByteArray> frames;

    void feed(const QByteArray &chunk)
    {
        for (char c : chunk) {
            if (parser.feed(uint8_t(c)))
                frames << QByteArray(reinterpret_cast<const char *>(&parser.frame()), sizeof(sDataRx));
        }
    }
};

} // namespace

class TestLinkWire : public QObject
{
    Q_OBJECT

private slots:
    void commandPacket_data();
    void commandPacket();
    void dataBlock_data();
    void dataBlock();

    void statusFrameChunking_data();
    void statusFrameChunking();
    void statusFrameResync_data();
    void statusFrameResync();

    void ackParser_data();
    void ackParser();
    void ackSplitAcrossReads();

    void statusRecordLayout();
    void traceCategories();
    void traceItems();
};

void TestLinkWire::commandPacket_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("param");
    QTest::addColumn<QByteArray>("expected");

    // In each row byte 6 is the low byte of the sum of bytes 2 to 5, as 0x23 + 0x04 + 0x00 + 0x01
    // = 0x28, between the FF 00 lead and a trailing zero.
    QTest::newRow("data tx mode 1") << 0x2304 << 1 << hex("FF00230400012800");
    QTest::newRow("all ones") << 0xFFFF << 0xFFFF << hex("FF00FFFFFFFFFC00");
    QTest::newRow("firmware block 3") << 0xA000 << 3 << hex("FF00A0000003A300");
    // -40 as a 16-bit parameter is 0xFFD8, so its checksum wraps: 0x23 + 0x10 + 0xFF + 0xD8 =
    // 0x20A, leaving 0x0A.
    QTest::newRow("negative parameter") << 0x2310 << int(uint16_t(int16_t(-40))) << hex("FF002310FFD80A00");
    QTest::newRow("zero") << 0 << 0 << hex("FF00000000000000");
}

void TestLinkWire::commandPacket()
{
    QFETCH(int, command);
    QFETCH(int, param);
    QFETCH(QByteArray, expected);
    const LinkWire::Packet packet = LinkWire::commandPacket(uint16_t(command), uint16_t(param));
    QCOMPARE(bytes(packet.data(), int(packet.size())).toHex(' '), expected.toHex(' '));
}

void TestLinkWire::dataBlock_data()
{
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<int>("offset");

    // A 1,000-byte payload: block 0 full, block 1 with 488 bytes and 24 fill bytes.
    QTest::newRow("1000 bytes, block 0") << 1000 << 0;
    QTest::newRow("1000 bytes, block 1") << 1000 << 512;
    // An empty payload gives a block of 512 fill bytes whose sum, 512 × 255 = 130560, is a
    // multiple of 256, so byte 512 is 0.
    QTest::newRow("empty payload") << 0 << 0;
    QTest::newRow("exactly one block") << 512 << 0;
    QTest::newRow("one byte") << 1 << 0;
}

void TestLinkWire::dataBlock()
{
    QFETCH(int, payloadSize);
    QFETCH(int, offset);
    // Byte i is i * 31 + 5 truncated, so neighbouring bytes differ and a shifted copy would fail.
    std::vector<uint8_t> payload(static_cast<size_t>(payloadSize));
    for (int i = 0; i < payloadSize; ++i)
        payload[size_t(i)] = uint8_t(i * 31 + 5);

    // The bytes the block carries, at most 512; the loop below expects 0xFF at every position past
    // them and sums those fill bytes into the checksum too.
    const int count = std::min(512, payloadSize - offset);
    const LinkWire::Block block = LinkWire::dataBlock(payload.data() + offset, count);

    QCOMPARE(int(block.size()), 513);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) {
        const uint8_t want = i < count ? payload[size_t(offset + i)] : uint8_t(0xFF);
        if (block[size_t(i)] != want)
            QFAIL(qPrintable(QString("byte %1 is %2, expected %3").arg(i).arg(block[size_t(i)]).arg(want)));
        sum += want;
    }
    QCOMPARE(int(block[512]), int(sum % 256));
}

void TestLinkWire::statusFrameChunking_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("1 byte") << 1;
    QTest::newRow("7 bytes") << 7;
    QTest::newRow("100 bytes") << 100;
    QTest::newRow("33 bytes") << 33;
}

void TestLinkWire::statusFrameChunking()
{
    QFETCH(int, chunk);
    // Noise before the frame, two frames, and the start of a third.
    const QByteArray stream = hex("0102FB00FA00") + sampleFrame(3) + sampleFrame(9) + sampleFrame(1).left(40);
    FrameCollector collector;
    for (int i = 0; i < stream.size(); i += chunk)
        collector.feed(stream.mid(i, chunk));

    QCOMPARE(collector.frames.size(), 2);
    QCOMPARE(collector.frames[0], sampleFrame(3));
    QCOMPARE(collector.frames[1], sampleFrame(9));
    // The 40 bytes of the third frame leave the parser 40 bytes in, since position counts bytes
    // matched including the sync pair.
    QCOMPARE(collector.parser.position(), 40);
}

void TestLinkWire::statusFrameResync_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QByteArray>("first");

    const QByteArray frame = sampleFrame(0x11);
    // The second 0xFA is dropped together with the state, then the 0xFB too.
    QTest::newRow("FA FA FB") << (hex("FA") + frame) << 0 << QByteArray();
    // The leading FA and the frame's own FA reset the parser, FB is then ignored while searching,
    // and the full frame after them is found intact.
    QTest::newRow("FA FA FB, then a frame") << (hex("FA") + frame.left(2) + frame) << 1 << frame;
    // No validation: a frame that lost bytes is completed with the next one's.
    QTest::newRow("short frame") << (frame.left(60) + frame) << 1 << (frame.left(60) + frame.left(40));
}

void TestLinkWire::statusFrameResync()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, frames);
    QFETCH(QByteArray, first);
    FrameCollector collector;
    collector.feed(stream);
    QCOMPARE(collector.frames.size(), frames);
    if (frames > 0)
        QCOMPARE(collector.frames[0], first);
}

void TestLinkWire::ackParser_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("status");

    // The parser gets a whole read at once and returns true for status 1, false for status 2;
    // command and status are kept either way, as the error row shows.
    QTest::newRow("ok") << hex("FF00A000000100") << true << 0xA000 << 1;
    // Bytes before FF are skipped, and the seventh byte of the acknowledgement is taken without
    // being checked, here 7E.
    QTest::newRow("ok after noise") << hex("FA FB 01 FF 00 B0 00 00 01 7E") << true << 0xB000 << 1;
    QTest::newRow("error status") << hex("FF00A000000200") << false << 0xA000 << 2;
    // The first complete acknowledgement decides; the rest of the read is dropped.
    QTest::newRow("error then ok in one read") << hex("FF00A000000200FF00A000000100") << false << 0xA000 << 2;
    // An acknowledgement for a command other than a block's is accepted too, and the eighth byte
    // after it is ignored.
    QTest::newRow("ok for another command") << hex("FF00230400010000") << true << 0x2304 << 1;
    // FF FF: the second FF is dropped with the state, so no acknowledgement starts.
    QTest::newRow("FF FF 00") << hex("FFFF00A000000100") << false << 0 << 0;
    QTest::newRow("empty read") << QByteArray() << false << 0 << 0;
}

void TestLinkWire::ackParser()
{
    QFETCH(QByteArray, chunk);
    QFETCH(bool, acknowledged);
    QFETCH(int, command);
    QFETCH(int, status);
    AckParser parser;
    QCOMPARE(parser.feed(reinterpret_cast<const uint8_t *>(chunk.constData()), chunk.size()), acknowledged);
    QCOMPARE(int(parser.command()), command);
    QCOMPARE(int(parser.status()), status);
}

void TestLinkWire::ackSplitAcrossReads()
{
    AckParser parser;
    const QByteArray ack = hex("FF00A000000155");
    // One parser is reused for every split point, so its position returning to 0 after each
    // acknowledgement is what lets the next iteration start clean; the final byte 0x55 is not
    // checked.
    for (int split = 1; split < ack.size(); ++split) {
        const QByteArray a = ack.left(split), b = ack.mid(split);
        QVERIFY2(!parser.feed(reinterpret_cast<const uint8_t *>(a.constData()), a.size()),
                 qPrintable(QString("split at %1").arg(split)));
        QCOMPARE(parser.position(), split);
        QVERIFY2(parser.feed(reinterpret_cast<const uint8_t *>(b.constData()), b.size()),
                 qPrintable(QString("split at %1").arg(split)));
        QCOMPARE(parser.position(), 0);
        QCOMPARE(int(parser.command()), 0xA000);
    }
}

void TestLinkWire::statusRecordLayout()
{
    // Values placed at the camera's offsets, little-endian, read back through
    // the named fields.
    QByteArray raw(100, 0);
    auto put16 = [&raw](int offset, int value) {
        raw[offset] = char(value & 0xFF);
        raw[offset + 1] = char((value >> 8) & 0xFF);
    };
    raw[0] = char(0xFA);
    raw[1] = char(0xFB);
    put16(2, 0x5005);
    raw[5] = char(0x23);
    put16(6, 0x0123);
    put16(8, 0x0456);
    raw[10] = char(7);
    raw[11] = char(8);
    put16(12, 0x0A12);
    put16(18, 0x1234);
    put16(22, 27300 + 2512);
    put16(24, 4550);
    put16(26, -123);
    put16(28, 0x3F4B);
    put16(30, 1200);
    put16(32, 3400);
    raw[36] = char(30);
    raw[37] = char(18);
    put16(38, -250);
    put16(40, 1234);
    put16(42, 456);
    // Ten areas of a minimum and a maximum each, 4 bytes apart, filling offsets 44 to 83.
    for (int n = 0; n < 10; ++n) {
        put16(44 + 4 * n, -10 * n - 1);
        put16(46 + 4 * n, 100 * n + 2);
    }
    put16(84, -200);
    put16(86, 1500);
    put16(88, 95);
    put16(90, -150);
    put16(92, 0x3C03);
    put16(94, 0x0201);
    put16(96, 0x0640);
    put16(98, 0x04E0);

    sDataRx rx;
    // The record is read with the struct's own size from these 100 bytes, the same way the
    // parser's bytes land in it.
    std::memcpy(&rx, raw.constData(), sizeof rx);
    QCOMPARE(int(rx.head[0]), 0xFA);
    QCOMPARE(int(rx.head[1]), 0xFB);
    QCOMPARE(int(rx.imageState), 0x5005);
    QCOMPARE(int(rx.agcMode), 0x23);
    QCOMPARE(int(rx.regionLeft), 0x0123);
    QCOMPARE(int(rx.regionTop), 0x0456);
    QCOMPARE(int(rx.ideLevel), 7);
    QCOMPARE(int(rx.agcAdaptFrame), 8);
    QCOMPARE(int(rx.cali), 0x0A12);
    QCOMPARE(int(rx.hwVersion), 0x1234);
    QCOMPARE(int(rx.shutterTemp), 27300 + 2512);
    QCOMPARE(int(rx.areaTemp), 4550);
    QCOMPARE(int(rx.centerTemp), -123);
    QCOMPARE(int(rx.displayFlags), 0x3F4B);
    QCOMPARE(int(rx.zoomPos), 1200);
    QCOMPARE(int(rx.focusPos), 3400);
    QCOMPARE(int(rx.frameRate), 30);
    QCOMPARE(int(rx.dataTxMode), 18);
    QCOMPARE(int(rx.frameMinTemp), -250);
    QCOMPARE(int(rx.frameMaxTemp), 1234);
    QCOMPARE(int(rx.frameAvgTemp), 456);
    for (int n = 0; n < 10; ++n) {
        QCOMPARE(int(rx.area[n].minTemp), -10 * n - 1);
        QCOMPARE(int(rx.area[n].maxTemp), 100 * n + 2);
    }
    QCOMPARE(int(rx.colorbarMinTemp), -200);
    QCOMPARE(int(rx.colorbarMaxTemp), 1500);
    QCOMPARE(int(rx.emissivity), 95);
    QCOMPARE(int(rx.tempUserOffset), -150);
    QCOMPARE(int(rx.enableBits), 0x3C03);
    QCOMPARE(int(rx.alarmBits), 0x0201);
    QCOMPARE(int(rx.regionRight), 0x0640);
    QCOMPARE(int(rx.regionBottom), 0x04E0);
}

void TestLinkWire::traceCategories()
{
    // Logging rules from the environment replace the defaults, so the default state cannot be
    // checked under them.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QSKIP("QT_LOGGING_RULES overrides the defaults");
    // Outcomes show by default; per-byte traces only on request.
    QVERIFY(lcLink().isDebugEnabled());
    QVERIFY(!lcLinkBytes().isDebugEnabled());
}

void TestLinkWire::traceItems()
{
    // Only the test thread writes traces here, so QTest::ignoreMessage can match them; the
    // per-byte category is switched on just for this test, and the rules are cleared at its end.
    QLoggingCategory::setFilterRules(QStringLiteral("sorvik.link.bytes.debug=true"));
    // feed logs its position and the byte as a decimal number before handling it: 0xFA at position
    // 0 is "parse 0 250".
    QTest::ignoreMessage(QtDebugMsg, "parse 0 250");
    QTest::ignoreMessage(QtDebugMsg, "parse 1 251");
    StatusFrameParser frames;
    frames.feed(0xFA);
    frames.feed(0xFB);

    const QByteArray acks = hex("FF00A000000100") + hex("FF00A000000200");
    // Seven per-byte lines per acknowledgement, their position restarting at 0 for the second one,
    // then one outcome line each.
    for (int i = 0; i < 2; ++i) {
        for (int q = 0; q < 7; ++q)
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QString("parseAck %1 %2").arg(q).arg(uint8_t(acks[7 * i + q]))));
    }
    QTest::ignoreMessage(QtDebugMsg, "parseAck Ack Ok 1");
    QTest::ignoreMessage(QtDebugMsg, "parseAck Ack Error 2");
    AckParser parser;
    // Each feed gets exactly one acknowledgement: the first, with status 1, is accepted; the
    // second, with status 2, is rejected.
    QVERIFY(parser.feed(reinterpret_cast<const uint8_t *>(acks.constData()), 7));
    QVERIFY(!parser.feed(reinterpret_cast<const uint8_t *>(acks.constData()) + 7, 7));
    QLoggingCategory::setFilterRules(QString());
}

// No application object is created; these tests only build and parse bytes.
QTEST_APPLESS_MAIN(TestLinkWire)
#include "tst_LinkWire.moc"
