// The simulator's plain parts: packet parsing, command effects, status frame
// layout, measurement orientation, rendering and the video time stamp; and
// several cameras in one process: the shared scene, the per-camera event
// lines, the hot spot command and the --cameras option.

#include "CamSimOptions.h"
#include "CameraState.h"
#include "EventLog.h"
#include "FrameRenderer.h"
#include "HotSpotCommand.h"
#include "Measurement.h"
#include "PacketReader.h"
#include "Palette.h"
#include "SharedScene.h"
#include "SimCamera.h"
#include "StatusFrame.h"
#include "ThermalField.h"
#include "TimeStamp.h"
#include "WireFormat.h"

#include <QtTest>

#include <vector>

namespace {

std::vector<uint8_t> packet(uint16_t cmd, uint16_t param)
{
    const auto p = Wire::makePacket(cmd, param);
    return {p.begin(), p.end()};
}

void append(std::vector<uint8_t> &v, const std::vector<uint8_t> &w) { v.insert(v.end(), w.begin(), w.end()); }

int16_t s16(const StatusFrame::Frame &f, size_t o) { return int16_t(StatusFrame::word(f, o)); }

SimCamera::Snapshot snapshotOf(const ThermalField &field, const CameraState &st)
{
    SimCamera::Snapshot s;
    s.field = std::make_shared<const ThermalField>(field);
    s.state = st;
    s.measurement = Measurement::measure(field, st);
    s.limits = {0, 100};
    return s;
}

// 64 × 48 at 20 degrees, one hot pixel (80) at (10, 5), one cold (-10) at (50, 40).
ThermalField testField()
{
    ThermalField f(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            f.row(y)[x] = 20.0f;
    f.row(5)[10] = 80.0f;
    f.row(40)[50] = -10.0f;
    return f;
}

} // namespace

class tst_CamSimCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wireConstants();
    void packetReaderAnyChunking_data();
    void packetReaderAnyChunking();
    void packetReaderRejects();
    void lensPresetsAndAutoFocus();
    void calibrationClosesShutter();
    void thresholdWords_data();
    void thresholdWords();
    void statusFrameFields();
    void statusFrameReadBack();
    void measurementFollowsMirrorAndFlip();
    void rendererOrientationAndInvert_data();
    void rendererOrientationAndInvert();
    void palettesDiffer();
    void timeStampRoundTrip_data();
    void timeStampRoundTrip();
    void sceneHasHotAndColdObjectsThatMove();
    void camerasShareOnePictureKeepOwnState();
    void hotSpotCommand_data();
    void hotSpotCommand();
    void eventLineWithCamera_data();
    void eventLineWithCamera();
    void camerasOption_data();
    void camerasOption();
};

void tst_CamSimCore::wireConstants()
{
    // Byte values the console relies on.
    const auto p = Wire::makePacket(0x2304, 1);
    // The expected bytes are FF 00, the command high byte then low byte, the parameter high byte
    // then low byte, a sum byte and a closing 00. Here the sum is 0x23 + 0x04 + 0x00 + 0x01 =
    // 0x28.
    QCOMPARE(std::vector<uint8_t>(p.begin(), p.end()),
             std::vector<uint8_t>({0xFF, 0x00, 0x23, 0x04, 0x00, 0x01, 0x28, 0x00}));
    // Four 0xFF bytes sum to 0x3FC, and only the low byte 0xFC appears, so the sum byte keeps just
    // its low eight bits.
    QCOMPARE(int(Wire::makePacket(0xFFFF, 0xFFFF)[6]), 0xFC);
    const auto a = Wire::makeAck(0xA000, 1);
    // The acknowledgement is seven bytes, not eight, and its last byte is 00 where the packet sum
    // rule would give 0xA1.
    QCOMPARE(std::vector<uint8_t>(a.begin(), a.end()),
             std::vector<uint8_t>({0xFF, 0x00, 0xA0, 0x00, 0x00, 0x01, 0x00}));
}

void tst_CamSimCore::packetReaderAnyChunking_data()
{
    // A chunk of 1 feeds byte by byte, 3 and 7 cut packets and the block at odd offsets, and
    // 100000 hands the whole stream over in one call.
    QTest::addColumn<int>("chunk");
    QTest::newRow("1") << 1;
    QTest::newRow("3") << 3;
    QTest::newRow("7") << 7;
    QTest::newRow("100") << 100;
    QTest::newRow("all") << 100000;
}

void tst_CamSimCore::packetReaderAnyChunking()
{
    QFETCH(int, chunk);
    std::vector<uint8_t> stream;
    // The stream is 8 + 8 + 512 + 1 + 8 = 537 bytes: a command, the 0xA000 header, its 512-byte
    // payload, one checksum byte and a closing command.
    append(stream, packet(0x2113, 3));
    append(stream, packet(0xA000, 2));
    // The data block holds what looks like a command packet: it is data.
    std::vector<uint8_t> data(512, 0xFF);
    const auto fake = packet(0x2022, 1);
    std::copy(fake.begin(), fake.end(), data.begin() + 100);
    append(stream, data);
    stream.push_back(Wire::blockChecksum(data.data()));
    append(stream, packet(0x2304, 16));

    PacketReader r;
    std::vector<PacketReader::Item> items;
    // Each feed call gets at most chunk bytes, so the reader must carry partial packets and block
    // progress across calls. With chunk 7 that is 76 full calls and a last call of 5 bytes; with
    // 100 it is five calls and then 37.
    for (size_t i = 0; i < stream.size(); i += size_t(chunk)) {
        const size_t n = std::min(size_t(chunk), stream.size() - i);
        for (auto &it : r.feed(stream.data() + i, n))
            items.push_back(it);
    }
    // The block header and its payload arrive as one Block item, so the header is not also
    // reported as a Command.
    QCOMPARE(items.size(), size_t(3));
    QCOMPARE(int(items[0].kind), int(PacketReader::Kind::Command));
    QCOMPARE(int(items[0].cmd), 0x2113);
    QCOMPARE(int(items[0].param), 3);
    QCOMPARE(int(items[1].kind), int(PacketReader::Kind::Block));
    QCOMPARE(int(items[1].cmd), 0xA000);
    QCOMPARE(int(items[1].param), 2);
    QVERIFY(items[1].blockOk);
    // The payload holds only the 512 data bytes: the header before it and the checksum byte after
    // it are left out.
    QVERIFY(items[1].payload == data);
    QCOMPARE(int(items[2].cmd), 0x2304);
    QCOMPARE(int(items[2].param), 16);
}

void tst_CamSimCore::packetReaderRejects()
{
    // The three junk bytes before the next start produce a single RejectStart rather than one per
    // byte.
    std::vector<uint8_t> stream{0x12, 0x34, 0x56}; // junk: one rejection, not three
    auto bad = packet(0x2113, 4);
    // Byte 6 is the sum byte, so flipping its lowest bit leaves a well-formed packet whose sum no
    // longer matches.
    bad[6] ^= 0x01;
    append(stream, bad);
    // This FF is followed by the FF 00 that starts the next packet. The lone FF is rejected, and
    // the reader still finds the packet that begins on the second FF.
    stream.push_back(0xFF); // FF not followed by 00, then a real packet
    append(stream, packet(0x2022, 1));
    PacketReader r;
    const auto items = r.feed(stream.data(), stream.size());
    QCOMPARE(items.size(), size_t(4));
    QCOMPARE(int(items[0].kind), int(PacketReader::Kind::RejectStart));
    QCOMPARE(int(items[1].kind), int(PacketReader::Kind::RejectChecksum));
    QCOMPARE(int(items[2].kind), int(PacketReader::Kind::RejectStart));
    QCOMPARE(int(items[3].kind), int(PacketReader::Kind::Command));
    QCOMPARE(int(items[3].cmd), 0x2022);

    // A data block with a wrong checksum is still one block, reported as bad.
    std::vector<uint8_t> blk = packet(0xB000, 0);
    std::vector<uint8_t> payload(512, 7);
    append(blk, payload);
    // The sum plus one, wrapped to eight bits, always differs from the real checksum.
    blk.push_back(uint8_t(Wire::blockChecksum(payload.data()) + 1));
    append(blk, packet(0x2304, 1));
    const auto b = r.feed(blk.data(), blk.size());
    // The bad block still takes up its 512 payload bytes and its checksum byte, so the 0x2304
    // packet right after it is found intact.
    QCOMPARE(b.size(), size_t(2));
    QCOMPARE(int(b[0].kind), int(PacketReader::Kind::Block));
    QVERIFY(!b[0].blockOk);
    QCOMPARE(int(b[1].cmd), 0x2304);
}

void tst_CamSimCore::lensPresetsAndAutoFocus()
{
    // The last argument of apply and the argument of advance are a time in seconds, and the lens
    // positions move toward their targets as that time advances.
    CameraState st;
    QVERIFY(st.apply(Wire::CmdZoomFov, 3, 0.0));
    st.advance(1.0);
    // After one second the zoom is still under way, and by second ten it has reached ZoomMax.
    QVERIFY(st.zoom.position > 0 && st.zoom.position < CameraState::ZoomMax);
    st.advance(10.0);
    QCOMPARE(st.zoom.position, double(CameraState::ZoomMax));
    QVERIFY(st.defocus() > 1); // zooming moved the sharp point away
    // The offset is sent as the 16-bit word 0xFFEC and is read back as -20.
    QVERIFY(st.apply(Wire::CmdAfFocusOffset, uint16_t(-20), 10.0));
    QVERIFY(st.apply(Wire::CmdAfExecute, 0, 10.0));
    st.advance(20.0);
    // Auto-focus lands 20 below the sharp point, so the signed offset is kept and applied on top
    // of bestFocus.
    QCOMPARE(st.focus.position, st.bestFocus() - 20);

    // Zoom stop with auto-focus: releasing the zoom button refocuses.
    QVERIFY(st.apply(Wire::CmdZoomStopAndAf, 1, 20.0));
    QVERIFY(st.apply(Wire::CmdZoomMove, 2, 20.0));
    QVERIFY(st.apply(Wire::CmdZoomStop, 0, 21.0));
    st.advance(30.0);
    // One second of ZoomMove 2 ends 400 below ZoomMax. The focus check after it shows that the
    // stop triggered a new auto-focus, still with the -20 offset.
    QCOMPARE(st.zoom.position, CameraState::ZoomMax - 400.0);
    QCOMPARE(st.focus.position, st.bestFocus() - 20);

    QVERIFY(!st.apply(0x1234, 0, 30.0)); // unknown codes are refused
}

void tst_CamSimCore::calibrationClosesShutter()
{
    // calibrating(t) asks whether the shutter is closed at time t and does not change the state.
    CameraState st;
    st.apply(Wire::CmdCaliMode, 0, 0.0); // manual: only on request
    st.advance(1000.0);
    QVERIFY(!st.calibrating(1000.0));
    st.apply(Wire::CmdCaliExecute, 0, 1000.0);
    QVERIFY(st.calibrating(1000.1));
    // The shutter stays closed for ShutterTime after the request and reopens just after it.
    QVERIFY(!st.calibrating(1000.0 + CameraState::ShutterTime + 0.01));

    st.apply(Wire::CmdCaliInterval, 20, 1001.0);
    // Mode 2 with a 20 s interval starts calibrations on a timer. At 1015 only 15 s have passed
    // since the calibration at 1000.
    st.apply(Wire::CmdCaliMode, 2, 1001.0);
    st.advance(1015.0);
    QVERIFY(!st.calibrating(1015.0));
    st.advance(1021.0); // 20 s after the last calibration
    QVERIFY(st.calibrating(1021.0));
}

void tst_CamSimCore::thresholdWords_data()
{
    // Raw words count hundredths of a degree. 0xF830 is -2000 and 0xFDDA is -550 as two's
    // complement, yet 50000 reads as +500.00, so the word is not treated as a plain int16.
    QTest::addColumn<int>("raw");
    QTest::addColumn<double>("degrees");
    QTest::newRow("35.00") << 3500 << 35.0;
    QTest::newRow("-20.00") << 0xF830 << -20.0;
    QTest::newRow("-5.50") << 0xFDDA << -5.5;
    QTest::newRow("500.00") << 50000 << 500.0;
    QTest::newRow("0") << 0 << 0.0;
}

void tst_CamSimCore::thresholdWords()
{
    QFETCH(int, raw);
    QFETCH(double, degrees);
    QCOMPARE(CameraState::thresholdDegrees(uint16_t(raw)), degrees);
}

void tst_CamSimCore::statusFrameFields()
{
    CameraState st;
    st.emissivity = 100;
    // The fields are left, top, right, bottom, threshold word, mode, and a seventh value that
    // statusFrameReadBack finds in the top bits of ImageState. The comments on these lines read
    // mode 1 as over and mode 2 as under.
    st.regions[0] = {0, 0, 20, 10, 5000, 1, 3}; // over 50.00, contains the hot pixel
    st.regions[1] = {0, 0, 20, 10, 9000, 1, 0}; // over 90.00: no alarm
    st.regions[2] = {40, 30, 60, 47, 0, 2, 0};  // under 0.00, contains the cold pixel (masked)
    st.areaEnable = 0x7;
    // Masks sit after the AreaCount areas in regions, so this is mask 1, and bit 1 of maskEnable
    // turns it on.
    st.regions[Wire::AreaCount + 1] = {45, 35, 55, 45, 0, 0, 0}; // mask 1 over the cold pixel
    st.maskEnable = 0x2;
    const ThermalField field = testField();
    const auto snap = snapshotOf(field, st);
    // Temperatures in the frame are signed words in tenths of a degree, so 20.0 reads as 200 and
    // -10.0 as -100.
    const auto f = StatusFrame::build(st, snap, 30);

    QCOMPARE(int(f[0]), 0xFA);
    QCOMPARE(int(f[1]), 0xFB);
    QCOMPARE(int(s16(f, StatusFrame::CentreTemp)), 200);
    QCOMPARE(int(s16(f, StatusFrame::FrameMax)), 800);
    QCOMPARE(int(s16(f, StatusFrame::FrameMin)), 200); // the cold pixel is masked out
    QCOMPARE(int(s16(f, StatusFrame::AreaMax0)), 800);
    QCOMPARE(int(s16(f, StatusFrame::AreaMin0)), 200);
    // Areas measure through masks: area 2 sees the cold pixel.
    QCOMPARE(int(s16(f, StatusFrame::AreaMin0 + 8)), -100);
    // Area 0 (over 50, sees 80) sets bit 0 and area 2 (under 0, sees -10) sets bit 2. Area 1 stays
    // quiet because 80 is not over 90.
    QCOMPARE(StatusFrame::word(f, StatusFrame::AlarmBits), uint16_t(0x1 | 0x4));
    // Area enables fill the low bits and mask enables start at bit 11, with bit 10 set as well in
    // this frame.
    QCOMPARE(StatusFrame::word(f, StatusFrame::EnableBits), uint16_t(0x7 | 1 << 10 | 0x2 << 11));
    QCOMPARE(int(s16(f, StatusFrame::AreaMin0 + 12)), 0); // area 3 disabled
    QCOMPARE(int(s16(f, StatusFrame::ColorbarMin)), 0);
    // The 0 to 100 limits from snapshotOf come back in tenths, as 0 and 1000.
    QCOMPARE(int(s16(f, StatusFrame::ColorbarMax)), 1000);
    QCOMPARE(int(f[StatusFrame::FrameRate]), 30);
    QCOMPARE(int(f[StatusFrame::DataTxMode]), 1);
    // Outside read-back mode the top four bits of ImageState carry the camera's palette.
    QCOMPARE(int(StatusFrame::word(f, StatusFrame::ImageState) >> 12), st.palette);

    // Emissivity 0.50 and offset -1.00 on the reported temperatures.
    st.emissivity = 50;
    st.userOffset = -100;
    const auto g = StatusFrame::build(st, snapshotOf(field, st), 30);
    QCOMPARE(int(s16(g, StatusFrame::FrameMax)), 1390); // 20 + 60 / 0.5 - 1
    // The 20-degree centre gains nothing from the emissivity, and only the -1.00 offset applies,
    // giving 19.0, which reads as 190.
    QCOMPARE(int(s16(g, StatusFrame::CentreTemp)), 190);
    QCOMPARE(int(StatusFrame::word(g, StatusFrame::Emissivity)), 50);
    QCOMPARE(int(s16(g, StatusFrame::UserOffset)), -100);
    // The alarm compares the reported maximum: 139 > 90 now trips area 1 too.
    QCOMPARE(StatusFrame::word(g, StatusFrame::AlarmBits), uint16_t(0x1 | 0x2 | 0x4));
}

void tst_CamSimCore::statusFrameReadBack()
{
    CameraState st;
    st.palette = 6;
    // Area 4 is filled with distinct values so that each read-back field can be matched to its
    // source.
    st.regions[4] = {100, 200, 300, 400, 0xF830, 2, 9};
    st.regions[Wire::AreaCount + 2] = {11, 22, 33, 44, 0, 0, 0};
    st.areaEnable = 1 << 4;
    const auto snap = snapshotOf(testField(), st);

    // Modes from ReadBackFirst on select one region to echo into the frame. The echoed mode byte
    // is 20 here, four past ReadBackFirst.
    st.dataTxMode = Wire::ReadBackFirst + 4;
    auto f = StatusFrame::build(st, snap, 30);
    QCOMPARE(int(f[StatusFrame::DataTxMode]), 20);
    QCOMPARE(int(StatusFrame::word(f, StatusFrame::EdgeLeft)), 100);
    QCOMPARE(int(StatusFrame::word(f, StatusFrame::EdgeTop)), 200);
    QCOMPARE(int(StatusFrame::word(f, StatusFrame::EdgeRight)), 300);
    QCOMPARE(int(StatusFrame::word(f, StatusFrame::EdgeBottom)), 400);
    QCOMPARE(int(StatusFrame::word(f, StatusFrame::AreaTemp)), 0xF830);
    // The area's mode value, 2, sits in bits 4 to 7 of DisplayFlags.
    QCOMPARE((StatusFrame::word(f, StatusFrame::DisplayFlags) >> 4) & 0xF, 2);
    // While an area is being read back, its seventh value, 9, takes the place of the palette in
    // ImageState.
    QCOMPARE(StatusFrame::word(f, StatusFrame::ImageState) >> 12, 9);

    st.dataTxMode = Wire::ReadBackLast; // mask 2
    f = StatusFrame::build(st, snap, 30);
    QCOMPARE(int(StatusFrame::word(f, StatusFrame::EdgeLeft)), 11);
    QCOMPARE(int(StatusFrame::word(f, StatusFrame::EdgeBottom)), 44);
    QCOMPARE(StatusFrame::word(f, StatusFrame::ImageState) >> 12, 6);
    // A mask has no threshold of its own, so AreaTemp is 0, and ImageState shows the camera
    // palette 6 again.
    QCOMPARE(int(StatusFrame::word(f, StatusFrame::AreaTemp)), 0);

    st.dataTxMode = 1;
    f = StatusFrame::build(st, snap, 30);
    // With a normal mode the edge words are zero and not a leftover from an earlier read-back.
    QCOMPARE(int(StatusFrame::word(f, StatusFrame::EdgeRight)), 0);
    QCOMPARE(StatusFrame::word(f, StatusFrame::ImageState) >> 12, 6);
}

void tst_CamSimCore::measurementFollowsMirrorAndFlip()
{
    const ThermalField field = testField(); // hot pixel at sensor (10, 5)
    CameraState st;
    st.areaEnable = 1;
    // Areas are given in picture coordinates: x from 50 to 63 and y from 0 to 10 in a 64 × 48
    // field.
    st.regions[0] = {50, 0, 63, 10, 3500, 1, 0}; // right top corner of the picture

    Measurement m = Measurement::measure(field, st);
    QCOMPARE(m.frame.maxX, 10);
    QCOMPARE(m.frame.maxY, 5);
    QCOMPARE(m.areas[0].maximum, 20.0f);

    st.mirror = true; // the operator now sees the hot pixel at (53, 5), inside area 0
    m = Measurement::measure(field, st);
    // Mirroring maps x to 63 - x, so sensor x 10 becomes 53, and the reported maximum position
    // follows the picture, not the sensor.
    QCOMPARE(m.frame.maxX, 53);
    QCOMPARE(m.frame.maxY, 5);
    QCOMPARE(m.areas[0].maximum, 80.0f);
    // The 80 inside area 0 is over its 35.00 threshold, so alarm bit 0 is set.
    QCOMPARE(m.alarms, uint16_t(1));

    st.flip = true;
    m = Measurement::measure(field, st);
    QCOMPARE(m.frame.maxX, 53);
    // Flipping maps y to 47 - y, so 5 becomes 42, which is outside area 0's rows 0 to 10, and the
    // area drops back to 20.
    QCOMPARE(m.frame.maxY, 42);
    QCOMPARE(m.areas[0].maximum, 20.0f);
}

void tst_CamSimCore::rendererOrientationAndInvert_data()
{
    // The left half of the field is 10 and the right half is 30. Mirror swaps the sides and invert
    // reverses the grey ramp, so applying both puts the brighter side back on the right.
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<bool>("rightBrighter");
    QTest::newRow("plain") << false << false << true;
    QTest::newRow("mirror") << true << false << false;
    QTest::newRow("invert") << false << true << false;
    QTest::newRow("mirror+invert") << true << true << true;
}

void tst_CamSimCore::rendererOrientationAndInvert()
{
    QFETCH(bool, mirror);
    QFETCH(bool, invert);
    QFETCH(bool, rightBrighter);
    ThermalField field(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            field.row(y)[x] = x < 32 ? 10.0f : 30.0f;
    CameraState st;
    st.palette = 0; // grey
    st.infoFlags = 0;
    st.ideLevel = 0;
    st.mirror = mirror;
    st.invert = invert;
    std::vector<uint32_t> out(64 * 48);
    FrameRenderer r;
    // With limits 0 to 40, the two temperatures lie half the range apart.
    r.render(field, st, Measurement::measure(field, st), {0, 40}, false, out.data());
    // Row 24 at x 5 and x 58 samples well inside each half, away from the edge at x 32. The red
    // channel alone is enough because the grey palette has equal channels.
    const int left = Palette::red(out[size_t(24 * 64 + 5)]);
    const int right = Palette::red(out[size_t(24 * 64 + 58)]);
    QCOMPARE(right > left, rightBrighter);
    QVERIFY(std::abs(right - left) > 100);
}

void tst_CamSimCore::palettesDiffer()
{
    // Each pair of palettes is compared once, with b starting after a, and the failing pair is
    // named in the message.
    for (int a = 0; a < Palette::Count; ++a)
        for (int b = a + 1; b < Palette::Count; ++b)
            QVERIFY2(Palette::table(a) != Palette::table(b), qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
    // Grey runs from black to white.
    QCOMPARE(Palette::table(0)[0], Palette::pack(0, 0, 0));
    QCOMPARE(Palette::table(0)[255], Palette::pack(255, 255, 255));
}

void tst_CamSimCore::timeStampRoundTrip_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("640x480") << 640 << 480;
    QTest::newRow("640x512") << 640 << 512;
    QTest::newRow("320x240") << 320 << 240; // twenty blocks a row, three rows
}

void tst_CamSimCore::timeStampRoundTrip()
{
    QFETCH(int, width);
    QFETCH(int, height);
    // A uniform colour that is neither black nor white fills the frame, so only the stamp blocks
    // carry the encoded value.
    std::vector<uint32_t> frame(size_t(width * height), Palette::pack(128, 60, 200));
    // The low digits are nonzero, so a stamp that dropped the millisecond part would fail the
    // comparison.
    const uint64_t ms = 1797000000123ull;
    // The writer takes a stride in pixels, and the reader below takes a stride in bytes of packed
    // RGB, width * 3.
    TimeStamp::write(frame.data(), width, height, width, ms);
    // To packed RGB as a decoder would deliver it.
    std::vector<uint8_t> rgb(size_t(width * height * 3));
    for (size_t i = 0; i < frame.size(); ++i) {
        rgb[3 * i] = uint8_t(Palette::red(frame[i]));
        rgb[3 * i + 1] = uint8_t(Palette::green(frame[i]));
        rgb[3 * i + 2] = uint8_t(Palette::blue(frame[i]));
    }
    uint64_t read = 0;
    QVERIFY(TimeStamp::read(rgb.data(), width, height, width * 3, read));
    QCOMPARE(read, ms);
    QVERIFY(TimeStamp::stampHeight(width) <= height);

    // One flipped bit fails the check byte.
    const size_t centre = size_t((TimeStamp::Block / 2) * width + 3 * TimeStamp::Block + TimeStamp::Block / 2) * 3;
    // Setting all three channels to 255 minus the old red value turns a dark block light or a
    // light block dark, which flips that block's bit.
    rgb[centre] = rgb[centre + 1] = rgb[centre + 2] = uint8_t(255 - rgb[centre]);
    QVERIFY(!TimeStamp::read(rgb.data(), width, height, width * 3, read));
}

void tst_CamSimCore::sceneHasHotAndColdObjectsThatMove()
{
    SimCamera cam(160, 120, 30);
    auto a = cam.snapshot();
    QVERIFY(a->measurement.frame.maximum > 60); // hot objects
    QVERIFY(a->measurement.frame.minimum < 0);  // cold objects
    QVERIFY(a->measurement.frame.average > 10 && a->measurement.frame.average < 35); // mild background
    // Real time passes here, 300 ms, so the second snapshot comes from a later moment of the
    // scene.
    QTest::qWait(300);
    auto b = cam.snapshot();
    QVERIFY(b->time > a->time);
    // Either a moving maximum or a changed centre temperature counts as movement.
    const bool moved = a->measurement.frame.maxX != b->measurement.frame.maxX
                       || a->measurement.frame.maxY != b->measurement.frame.maxY
                       || a->measurement.centre != b->measurement.centre;
    QVERIFY(moved);
}

// Two cameras on one scene: one picture rendered per frame period for both,
// each camera's own settings and hot spot, camera 0's lens framing the
// picture.
void tst_CamSimCore::camerasShareOnePictureKeepOwnState()
{
    // One frame per second: both snapshots below fall in the same period
    // even on a busy machine.
    auto scene = std::make_shared<SharedScene>(160, 120, 1);
    // The true flag marks first as the camera whose lens frames the shared picture, as the zoom
    // check at the end shows.
    SimCamera first(scene, true), second(scene, false);
    ThermalScene::HotSpot spot;
    spot.x = 20;
    spot.y = 100;
    spot.radius = 6;
    // 400 is far above anything the shared scene renders, which the checks below against 200 rely
    // on.
    spot.temperature = 400;
    second.setHotSpot(spot, true);
    QVERIFY(second.applyCommand(Wire::CmdColorPalette, 5)); // a palette of its own
    QVERIFY(!first.hotSpotShown());
    QVERIFY(second.hotSpotShown());

    const auto a = first.snapshot();
    const auto b = second.snapshot();
    // Both snapshots fall in one frame period, so the scene renders only once for the two of them.
    QCOMPARE(scene->renders(), 1LL);
    QVERIFY(a->measurement.frame.maximum < 200);  // nothing in the scene is that hot
    QVERIFY(b->measurement.frame.maximum > 300);  // its hot spot
    // A camera with a hot spot draws it into a copy of the shared field, so the two snapshots hold
    // different pointers.
    QVERIFY(a->field != b->field);                // drawn into its own copy
    QCOMPARE(b->field->width(), 160);
    QVERIFY(a->state.palette != b->state.palette);
    // The palette command sent to the second camera leaves the first camera at the default.
    QCOMPARE(first.state().palette, CameraState().palette);

    // Without its hot spot the camera sees the shared picture itself.
    second.setHotSpot(spot, false);
    // Waiting more than one period at one frame per second forces a new picture, which becomes the
    // second render.
    QTest::qWait(1100);
    const auto c = first.snapshot();
    const auto d = second.snapshot();
    QCOMPARE(scene->renders(), 2LL);
    // Without a hot spot, both cameras hold the very same shared field object.
    QVERIFY(c->field == d->field);
    QVERIFY(d->measurement.frame.maximum < 200);

    // Camera 0 drives the lens: the second camera's zoom does not change
    // the picture, the first one's does (from the next picture on).
    QVERIFY(second.applyCommand(Wire::CmdZoomFov, 2)); // narrow field of view
    // The wait gives any lens move time to finish before the picture is read.
    QTest::qWait(3100);
    second.snapshot();
    const SharedScene::Picture wide = scene->picture(scene->now());
    // The picture keeps magnification 1.0 because the second camera does not drive the lens,
    // although its own state has zoomed in.
    QCOMPARE(wide.magnification, 1.0);
    QVERIFY(second.state().magnification() > 1.0);
}

void tst_CamSimCore::hotSpotCommand_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ok");
    // A camera of -1 means all cameras. With 16 cameras the valid numbers are 0 to 15.
    QTest::addColumn<int>("camera");
    QTest::addColumn<bool>("on");
    QTest::newRow("one camera on") << QByteArray("hot 3 on") << true << 3 << true;
    QTest::newRow("one camera off") << QByteArray("hot 0 off") << true << 0 << false;
    // Runs of blanks and a trailing carriage return are tolerated. Words must be lowercase, and
    // there must be exactly three.
    QTest::newRow("blanks around") << QByteArray("  hot   15  on \r") << true << 15 << true;
    QTest::newRow("all on") << QByteArray("hot all on") << true << -1 << true;
    QTest::newRow("all off") << QByteArray("hot all off") << true << -1 << false;
    QTest::newRow("camera beyond") << QByteArray("hot 16 on") << false << 0 << false;
    QTest::newRow("negative camera") << QByteArray("hot -1 on") << false << 0 << false;
    QTest::newRow("not a number") << QByteArray("hot x on") << false << 0 << false;
    QTest::newRow("neither on nor off") << QByteArray("hot 1 yes") << false << 0 << false;
    QTest::newRow("word missing") << QByteArray("hot 1") << false << 0 << false;
    QTest::newRow("word too many") << QByteArray("hot 1 on now") << false << 0 << false;
    QTest::newRow("other command") << QByteArray("cold 1 on") << false << 0 << false;
    QTest::newRow("capitals") << QByteArray("HOT 1 ON") << false << 0 << false;
    QTest::newRow("empty") << QByteArray("") << false << 0 << false;
}

void tst_CamSimCore::hotSpotCommand()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, ok);
    QFETCH(int, camera);
    QFETCH(bool, on);
    HotSpotCommand c;
    // 99 is a marker: a failed parse must leave the output untouched.
    c.camera = 99;
    QString error;
    QCOMPARE(HotSpotCommand::parse(line, 16, c, error), ok);
    if (ok) {
        QCOMPARE(c.camera, camera);
        QCOMPARE(c.on, on);
        QVERIFY(error.isEmpty());
    } else {
        QCOMPARE(c.camera, 99); // untouched
        // The error text must show the usage and the camera range, which comes from the count 16
        // passed to parse.
        QVERIFY2(error.contains(QLatin1String("hot K on")) && error.contains(QStringLiteral("0 … 15")),
                 qPrintable(error));
    }
}

void tst_CamSimCore::eventLineWithCamera_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("tagged");
    // The camera field goes right after the type value, ahead of any other fields, and a line that
    // is not an event passes through unchanged.
    QTest::newRow("type only") << QByteArray(R"({"type":"connect"})") << QByteArray(R"({"type":"connect","camera":7})");
    QTest::newRow("with fields") << QByteArray(R"({"type":"command","cmd":8964,"param":1})")
                                 << QByteArray(R"({"type":"command","camera":7,"cmd":8964,"param":1})");
    QTest::newRow("not an event") << QByteArray("junk") << QByteArray("junk");
}

void tst_CamSimCore::eventLineWithCamera()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, tagged);
    QCOMPARE(EventLog::withCamera(line, 7), tagged);

    // A camera's log writes through the file's log, marked.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    EventLog file;
    QVERIFY(file.open(dir.filePath(QStringLiteral("e.jsonl")), nullptr));
    // This log has no file of its own. It writes through file and adds camera 7 to each line.
    EventLog cam(file, 7);
    cam.connected();
    file.connected();
    cam.rtspLoginFailed("DESCRIBE", "/cam7_0");
    // The file's own log can also name a camera per call, here camera 2.
    file.rtspLoginFailed("DESCRIBE", "/cam2_0", 2);
    QFile f(dir.filePath(QStringLiteral("e.jsonl")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Lines appear in call order, one JSON object per line, each ending in a newline.
    QCOMPARE(f.readAll(), QByteArray(R"({"type":"connect","camera":7})" "\n"
                                     R"({"type":"connect"})" "\n"
                                     R"({"type":"rtsp-login-failed","camera":7,"method":"DESCRIBE","path":"/cam7_0"})" "\n"
                                     R"({"type":"rtsp-login-failed","camera":2,"method":"DESCRIBE","path":"/cam2_0"})" "\n"));
}

void tst_CamSimCore::camerasOption_data()
{
    QTest::addColumn<QStringList>("args");
    // Up to 64 cameras are accepted. Each takes one port counting up from the control port, so 16
    // cameras from 65520 end exactly at 65535, and 17 would need 65536.
    QTest::addColumn<int>("cameras"); // 0: refused
    QTest::newRow("default") << QStringList() << 1;
    QTest::newRow("sixteen") << QStringList{QStringLiteral("--cameras"), QStringLiteral("16")} << 16;
    // Port 0 means free ports, so no upper port limit applies and all 64 cameras pass.
    QTest::newRow("sixty-four, free ports")
        << QStringList{QStringLiteral("--cameras"), QStringLiteral("64"), QStringLiteral("--control-port"), QStringLiteral("0")}
        << 64;
    QTest::newRow("last port 65535")
        << QStringList{QStringLiteral("--cameras"), QStringLiteral("16"), QStringLiteral("--control-port"), QStringLiteral("65520")}
        << 16;
    QTest::newRow("last port beyond 65535")
        << QStringList{QStringLiteral("--cameras"), QStringLiteral("17"), QStringLiteral("--control-port"), QStringLiteral("65520")}
        << 0;
    QTest::newRow("none") << QStringList{QStringLiteral("--cameras"), QStringLiteral("0")} << 0;
    QTest::newRow("sixty-five") << QStringList{QStringLiteral("--cameras"), QStringLiteral("65")} << 0;
    QTest::newRow("not a number") << QStringList{QStringLiteral("--cameras"), QStringLiteral("many")} << 0;
}

void tst_CamSimCore::camerasOption()
{
    QFETCH(QStringList, args);
    QFETCH(int, cameras);
    CamSimOptions o;
    QString message;
    // A program name is put first as the first argument, so args holds only the options.
    const auto result = CamSimOptions::parse(QStringList{QStringLiteral("sorvik-camsim")} + args, o, message);
    if (cameras == 0) {
        QCOMPARE(result, CamSimOptions::Parse::Error);
        // A refusal names either the option or the 65535 port limit.
        QVERIFY2(message.contains(QLatin1String("--cameras")) || message.contains(QLatin1String("65535")),
                 qPrintable(message));
        return;
    }
    QCOMPARE(result, CamSimOptions::Parse::Ok);
    QCOMPARE(o.cameras, cameras);
    // The summary mentions the camera count only when there is more than one camera.
    QCOMPARE(o.summary().contains(QStringLiteral("%1 cameras").arg(cameras)), cameras > 1);
}

QTEST_GUILESS_MAIN(tst_CamSimCore)
#include "tst_CamSimCore.moc"
