// The simulator's control link through real sockets, driven by a plain test
// client that speaks the wire format itself.

#include "CamSimProcess.h"
#include "TestLink.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QtTest>

namespace {

// The frame rate the simulator reports unless another rate is configured; it is compared with byte
// FrameRate of each status frame.
constexpr int DefaultFps = 30;

// Offsets in the status frame.
constexpr int ImageState = 2;
// Each offset is the first byte of a field read with TestLink::u16 or s16, both little-endian.
// Some fields pack bits: the palette sits in the top four bits of the ImageState word, and the
// mask enables start at bit 11 of Enables.
constexpr int AgcByte = 5;
constexpr int EdgeLeft = 6;
constexpr int EdgeTop = 8;
constexpr int IdeLevel = 10;
constexpr int AgcAdapt = 11;
constexpr int Cali = 12;
constexpr int AreaTemp = 24;
constexpr int Centre = 26;
constexpr int Flags = 28;
constexpr int Zoom = 30;
constexpr int Focus = 32;
constexpr int FrameRate = 36;
constexpr int Mode = 37;
constexpr int FrameMin = 38;
constexpr int FrameMax = 40;
constexpr int FrameAvg = 42;
// Area k's minimum and maximum sit at AreaMin0 + 4k and AreaMax0 + 4k, so area 9's maximum is at
// 82, just before BarMin.
constexpr int AreaMin0 = 44;
constexpr int AreaMax0 = 46;
constexpr int BarMin = 84;
constexpr int BarMax = 86;
constexpr int Emissivity = 88;
constexpr int Offset = 90;
constexpr int Enables = 92;
constexpr int Alarms = 94;
constexpr int EdgeRight = 96;
constexpr int EdgeBottom = 98;

// Builds one 513-byte block: slice number `block` of the payload, padded with 0xFF to 512 bytes,
// then the 8-bit sum of those 512 bytes. For a 1000-byte payload, block 1 holds 488 data bytes and
// 24 bytes of padding. For an empty payload, block 0 is 512 bytes of 0xFF with a sum byte of 0x00.
QByteArray dataBlock(const QByteArray &payload, int block)
{
    QByteArray b = payload.mid(block * 512, 512);
    b.append(512 - b.size(), char(0xFF));
    uint8_t sum = 0;
    for (char c : b)
        sum = uint8_t(sum + uint8_t(c));
    b.append(char(sum));
    return b;
}

// Reads the next acknowledgement: 7 bytes FF 00 cmd(2) status(2) x.
bool readAck(TestLink &link, quint16 *cmd, quint16 *status, int timeoutMs = 5000)
{
    // Takes exactly 7 bytes from the front of the link's buffer. A status frame arriving first
    // fails the start-byte check, because it begins with FA FB rather than FF 00.
    const QByteArray a = link.read(7, timeoutMs);
    if (a.size() != 7 || uint8_t(a[0]) != 0xFF || uint8_t(a[1]) != 0x00)
        return false;
    *cmd = quint16(uint8_t(a[2]) << 8 | uint8_t(a[3]));
    *status = quint16(uint8_t(a[4]) << 8 | uint8_t(a[5]));
    return true;
}

// What the console does before a transfer: data off, then a quiet half second.
void quietForTransfer(TestLink &link)
{
    // 0x2304 is Data Tx Mode. Draining for 600 ms also discards any frames already queued, so the
    // next bytes read are acknowledgements.
    link.send(0x2304, 0);
    link.drain(600);
}

QByteArray testPayload(int size)
{
    QByteArray p(size, '\0');
    quint32 x = 12345;
    // A linear congruential generator with a fixed seed, so every run and every data row sees the
    // same bytes. Bits 16 to 23 of the state become each byte.
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        p[i] = char(x >> 16);
    }
    // Byte pairs that look like a command packet or a status frame must
    // travel as data.
    if (size >= 20) {
        // Bytes 10 to 16 form a Data Tx Mode packet with a correct checksum, 0x37 = 0x23 + 0x04 +
        // 0x00 + 0x10. Bytes 18 and 19 are the status frame sync. The simulator must treat both as
        // payload.
        p[10] = char(0xFF); p[11] = char(0x00); p[12] = char(0x23); p[13] = char(0x04);
        p[14] = char(0x00); p[15] = char(0x10); p[16] = char(0x37);
        p[18] = char(0xFA); p[19] = char(0xFB);
    }
    return p;
}

// A plain 32-bit sum of the bytes, compared with the apply event's "checksum".
quint32 byteSum(const QByteArray &p)
{
    quint32 s = 0;
    for (char c : p)
        s += uint8_t(c);
    return s;
}

bool isType(const QJsonObject &e, const char *type) { return e.value(QStringLiteral("type")).toString() == QLatin1String(type); }

} // namespace

class tst_CamSimControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void statusFramesAtConfiguredRate();
    void commandChangesReportedField_data();
    void commandChangesReportedField();
    void lensMovesWhileHeld();
    void emissivityAndOffsetApplied();
    void readBackWalkReportsEachRow();
    void areaTemperaturesAndAlarms();
    void hotSpotRaisesAndClearsAnAreaAlarm();
    void blockTransfer_data();
    void blockTransfer();
    void badBlockChecksumIsRefused();
    void rejectsBadPackets();
    void newConnectionReplacesOld();
    void severalCamerasKeepTheirOwnState();
    void hotSpotOfOneCamera();

    void faultCloseAfterFrames();
    void faultGarbageBetweenFrames();
    void faultAckError();
    void faultAckWrongCommand();
    void faultAckNone();
    void faultFloodRate();

private:
    // Started once in initTestCase and used by every row of commandChangesReportedField, so state
    // carries from one row to the next. The other tests start a fresh CamSimProcess each.
    CamSimProcess shared; // for the command table: one simulator, many commands
};

void tst_CamSimControl::initTestCase()
{
    QString error;
    QVERIFY2(shared.startLoopback({}, &error), qPrintable(error));
}

void tst_CamSimControl::cleanupTestCase() { shared.stop(); }

void tst_CamSimControl::statusFramesAtConfiguredRate()
{
    CamSimProcess sim;
    QString error;
    // Sets 10 status frames per second.
    QVERIFY2(sim.startLoopback({QStringLiteral("--status-rate"), QStringLiteral("10")}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    QVERIFY(!sim.findEvent([](const QJsonObject &e) { return isType(e, "connect"); }).isEmpty());

    QElapsedTimer clock;
    clock.start();
    int frames = 0;
    while (clock.elapsed() < 3000) {
        int skipped = -1;
        const QByteArray f = link.nextFrame(5000, &skipped);
        QCOMPARE(f.size(), 100);
        QCOMPARE(uint8_t(f[0]), uint8_t(0xFA));
        QCOMPARE(uint8_t(f[1]), uint8_t(0xFB));
        // skipped is 0 only when the sync sits at the very front of the buffer, which means no
        // bytes came between consecutive frames.
        QCOMPARE(skipped, 0); // frames follow each other with nothing between
        QCOMPARE(int(uint8_t(f[FrameRate])), DefaultFps);
        QCOMPARE(int(f[Mode]), 1);
        // Bytes 18 to 21 hold two version words, and both must be non-zero.
        QVERIFY(TestLink::u16(f, 18) != 0 && TestLink::u16(f, 20) != 0); // versions
        // Checks that the frame's minimum, average and maximum are in order.
        QVERIFY(TestLink::s16(f, FrameMin) <= TestLink::s16(f, FrameAvg));
        QVERIFY(TestLink::s16(f, FrameAvg) <= TestLink::s16(f, FrameMax));
        ++frames;
    }
    // 10 per second for 3 s; bounds generous for a busy machine.
    QVERIFY2(frames >= 12 && frames <= 45, qPrintable(QString::number(frames)));
}

void tst_CamSimControl::commandChangesReportedField_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("param");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("shift");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("expected");

    // Each row names a command, its parameter, and where the field appears: (u16 at offset >>
    // shift) & mask must equal expected. For palette, that is the top four bits of the ImageState
    // word, equal to 7.
    QTest::newRow("mirror") << 0x2022 << 1 << ImageState << 0 << 1 << 1;
    QTest::newRow("flip") << 0x2023 << 1 << ImageState << 1 << 1 << 1;
    QTest::newRow("invert") << 0x2024 << 1 << ImageState << 2 << 1 << 1;
    QTest::newRow("palette") << 0x2113 << 7 << ImageState << 12 << 0xF << 7;
    QTest::newRow("agc mode") << 0x2100 << 3 << 4 << 8 << 0xF << 3;
    // Because u16 is little-endian, reading at AgcAdapt - 1 and shifting by 8 yields byte 11
    // alone. "agc mode" and "data tx mode" read single bytes the same way.
    QTest::newRow("agc adapt frame") << 0x2101 << 40 << AgcAdapt - 1 << 8 << 0xFF << 40;
    QTest::newRow("ide level") << 0x2110 << 22 << IdeLevel << 0 << 0xFF << 22;
    QTest::newRow("cali mode") << 0x2031 << 2 << Cali << 0 << 0xF << 2;
    QTest::newRow("cali interval") << 0x2032 << 450 << Cali << 4 << 0xFFF << 450;
    QTest::newRow("info display") << 0x2300 << 0x5 << Flags << 0 << 0xF << 0x5;
    QTest::newRow("emissivity") << 0x2302 << 90 << Emissivity << 0 << 0xFFFF << 90;
    // 0xFF06 is -250 as a signed 16-bit value.
    QTest::newRow("user offset -2.50") << 0x2301 << 0xFF06 << Offset << 0 << 0xFFFF << 0xFF06;
    QTest::newRow("data tx mode 0") << 0x2304 << 0 << Mode - 1 << 8 << 0xFF << 0;
    QTest::newRow("data tx mode 1") << 0x2304 << 1 << Mode - 1 << 8 << 0xFF << 1;
    // Field-of-view step 2 shows up in the frame as zoom position 500.
    QTest::newRow("middle field of view") << 0x2201 << 2 << Zoom << 0 << 0xFFFF << 500;
    QTest::newRow("zoom position") << 0x2203 << 250 << Zoom << 0 << 0xFFFF << 250;
    QTest::newRow("focus position") << 0x2212 << 700 << Focus << 0 << 0xFFFF << 700;
    QTest::newRow("area enable") << 0x2310 << 0x0205 << Enables << 0 << 0x3FF << 0x205;
    QTest::newRow("mask enable") << 0x2311 << 0x5 << Enables << 11 << 0x7 << 0x5;
    // Parameter Set 1 resets the palette to 2, the same value an untouched camera reports in
    // severalCamerasKeepTheirOwnState.
    QTest::newRow("parameter init resets palette") << 0x21B0 << 1 << ImageState << 12 << 0xF << 2;
}

void tst_CamSimControl::commandChangesReportedField()
{
    QFETCH(int, cmd);
    QFETCH(int, param);
    QFETCH(int, offset);
    QFETCH(int, shift);
    QFETCH(int, mask);
    QFETCH(int, expected);

    TestLink link;
    QVERIFY(link.connectTo(shared.address(), shared.controlPort()));
    // Waits for a first frame, so the connection is live before the command is sent.
    QVERIFY(!link.nextFrame().isEmpty());
    QVERIFY(link.send(quint16(cmd), quint16(param)));
    // The event log must show this exact command and parameter before the frames are checked.
    QVERIFY(!shared.findEvent([&](const QJsonObject &e) {
                       return isType(e, "command") && e.value(QStringLiteral("cmd")).toInt() == cmd
                              && e.value(QStringLiteral("param")).toInt() == param;
                   }).isEmpty());
    // Lens moves take a moment; everything else shows in the next frames.
    QDeadlineTimer deadline(8000);
    int value = -1;
    while (!deadline.hasExpired()) {
        const QByteArray f = link.nextFrame(5000);
        QVERIFY(!f.isEmpty());
        // The loop keeps the last reading in value, so a mismatch after 8 s is shown by the
        // QCOMPARE below.
        value = (TestLink::u16(f, offset) >> shift) & mask;
        if (value == expected)
            break;
    }
    QCOMPARE(value, expected);
}

void tst_CamSimControl::lensMovesWhileHeld()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    // A fresh simulator reports zoom 0.
    const int start = TestLink::u16(link.nextFrame(), Zoom);
    QCOMPARE(start, 0);
    link.send(0x2200, 1); // "+" pressed
    QTest::qWait(500);
    link.send(0x2204, 0); // released
    // Lets frames produced while the lens was still moving pass before the stopped position is
    // read.
    link.drain(300);
    const int stopped = TestLink::u16(link.nextFrame(), Zoom);
    QVERIFY2(stopped > start, qPrintable(QString::number(stopped)));
    QTest::qWait(500);
    link.drain(100);
    QCOMPARE(int(TestLink::u16(link.nextFrame(), Zoom)), stopped); // stays where released

    const int focus = TestLink::u16(link.nextFrame(), Focus);
    link.send(0x2210, 0); // focus "-" sends 0
    QTest::qWait(300);
    link.send(0x2213, 0);
    link.drain(300);
    // Moving focus in the "-" direction lowers the reported position.
    QVERIFY(TestLink::u16(link.nextFrame(), Focus) < focus);
}

void tst_CamSimControl::emissivityAndOffsetApplied()
{
    // The scene's coldest object is a patch of ice at -8.0 degrees (blackbody
    // equivalent); reflected ambient is 20 degrees.
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    QCOMPARE(int(TestLink::s16(link.nextFrame(), FrameMin)), -95); // 20 + (-28 / 0.95)
    // Emissivity 100 removes the reflected-ambient correction, so the minimum becomes the ice's
    // own -8.0 degrees, reported as -80.
    link.send(0x2302, 100);
    link.drain(200);
    QCOMPARE(int(TestLink::s16(link.nextFrame(), FrameMin)), -80);
    link.send(0x2301, 1000); // +10.00 degrees
    link.drain(200);
    const QByteArray f = link.nextFrame();
    // A 10.00-degree offset raises the minimum from -80 to 20, while the Offset field echoes 1000.
    QCOMPARE(int(TestLink::s16(f, FrameMin)), 20);
    QCOMPARE(int(TestLink::s16(f, Offset)), 1000);
    QVERIFY(TestLink::s16(f, BarMin) < TestLink::s16(f, BarMax));
}

void tst_CamSimControl::readBackWalkReportsEachRow()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    const int palette = 5;
    link.send(0x2113, palette);
    // Every row gets edges that encode its row number. Only area rows 0 to 9 also get a
    // temperature, a condition and a colormap; mask rows 10 to 12 get edges only.
    for (int row = 0; row < 13; ++row) {
        const quint16 base = quint16(0x2320 + 16 * row);
        link.send(base + 0, quint16(10 + row));
        link.send(base + 1, quint16(20 + row));
        link.send(base + 2, quint16(300 + row));
        link.send(base + 3, quint16(200 + row));
        if (row < 10) {
            link.send(base + 4, quint16(3000 + 100 * row));
            link.send(base + 5, quint16(row % 3));
            link.send(base + 6, quint16(row % 11));
        }
    }
    // 0x2AA enables areas 1, 3, 5, 7 and 9, and 0x5 enables masks 0 and 2.
    const int areas = 0x2AA, masks = 0x5;
    link.send(0x2310, areas);
    link.send(0x2311, masks);

    // Modes 16 to 28 request the read-back of rows 0 to 12. frameWithMode skips frames still
    // reported in the previous mode.
    for (int m = 16; m <= 28; ++m) {
        const int row = m - 16;
        QVERIFY(link.send(0x2304, quint16(m)));
        const QByteArray f = link.frameWithMode(m);
        QVERIFY2(!f.isEmpty(), qPrintable(QStringLiteral("no frame for mode %1").arg(m)));
        // Only the low 12 bits of each edge word are compared.
        QCOMPARE(TestLink::u16(f, EdgeLeft) & 0xFFF, 10 + row);
        QCOMPARE(TestLink::u16(f, EdgeTop) & 0xFFF, 20 + row);
        QCOMPARE(TestLink::u16(f, EdgeRight) & 0xFFF, 300 + row);
        QCOMPARE(TestLink::u16(f, EdgeBottom) & 0xFFF, 200 + row);
        QCOMPARE(TestLink::u16(f, Enables) & 0x3FF, areas);
        QCOMPARE((TestLink::u16(f, Enables) >> 11) & 0x7, masks);
        if (row < 10) {
            QCOMPARE(int(TestLink::u16(f, AreaTemp)), 3000 + 100 * row);
            QCOMPARE((TestLink::u16(f, Flags) >> 4) & 0xF, row % 3);
            // While an area is read back, its colormap shows in the palette bits; mask rows show
            // the camera's own palette instead.
            QCOMPARE(TestLink::u16(f, ImageState) >> 12, row % 11);
        } else {
            QCOMPARE(TestLink::u16(f, ImageState) >> 12, palette);
        }
    }
    // After returning to mode 1, the palette is the one set before the walk and the EdgeRight word
    // reads 0.
    link.send(0x2304, 1);
    const QByteArray f = link.frameWithMode(1);
    QVERIFY(!f.isEmpty());
    QCOMPARE(TestLink::u16(f, ImageState) >> 12, palette);
    QCOMPARE(int(TestLink::u16(f, EdgeRight)), 0);
}

void tst_CamSimControl::areaTemperaturesAndAlarms()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    // Sets all seven fields of one area row. As the calls below use them, condition 1 alarms above
    // the threshold and 2 below it, with thresholds in hundredths of a degree.
    auto setArea = [&](int area, int l, int t, int r, int b, int tempHundredths, int condition) {
        const quint16 base = quint16(0x2320 + 16 * area);
        link.send(base + 0, quint16(l));
        link.send(base + 1, quint16(t));
        link.send(base + 2, quint16(r));
        link.send(base + 3, quint16(b));
        link.send(base + 4, quint16(tempHundredths));
        link.send(base + 5, quint16(condition));
        link.send(base + 6, 0);
    };
    setArea(0, 0, 0, 639, 479, 5000, 1);    // whole picture, over 50.00: the hot objects trip it
    setArea(1, 0, 40, 15, 60, 10000, 2);    // a corner of background, under 100.00: trips
    setArea(2, 0, 0, 639, 479, 20000, 1);   // over 200.00: never
    setArea(3, 0, 0, 639, 479, -500, 2);    // under -5.00: the ice patch trips it
    setArea(4, 0, 40, 15, 60, -500, 2);     // background under -5.00: never
    // 0x1F enables areas 0 to 4.
    link.send(0x2310, 0x1F);
    link.drain(300);

    QByteArray f = link.nextFrame();
    QVERIFY(!f.isEmpty());
    // Area 0 covers the whole picture, so its extremes equal the frame's.
    QCOMPARE(TestLink::s16(f, AreaMax0), TestLink::s16(f, FrameMax));
    QCOMPARE(TestLink::s16(f, AreaMin0), TestLink::s16(f, FrameMin));
    // Area 1's minimum and maximum sit 4 bytes after area 0's.
    const qint16 cornerMin = TestLink::s16(f, AreaMin0 + 4), cornerMax = TestLink::s16(f, AreaMax0 + 4);
    QVERIFY(cornerMin <= cornerMax);
    QVERIFY(cornerMin >= TestLink::s16(f, FrameMin));
    QVERIFY(cornerMax < TestLink::s16(f, FrameMax));
    QVERIFY(cornerMax < 400); // background, not an object
    // Bits 0, 1 and 3 are the three areas the comments above expect to trip.
    QCOMPARE(TestLink::u16(f, Alarms) & 0x3FF, 0x1 | 0x2 | 0x8);

    // A disabled area reports nothing and raises no alarm.
    link.send(0x2310, 0x1E);
    link.drain(300);
    f = link.nextFrame();
    QCOMPARE(TestLink::u16(f, Alarms) & 0x3FF, 0x2 | 0x8);
    // A disabled area reports 0 as its maximum.
    QCOMPARE(int(TestLink::s16(f, AreaMax0)), 0);
    QCOMPARE(TestLink::u16(f, Enables) & 0x3FF, 0x1E);
}

// The hot spot on demand: SIGUSR1 shows it, and the area around it alarms
// because its own measurement goes over the threshold; SIGUSR2 hides it and
// the alarm ends. Nothing else in the scene is as hot as the threshold.
void tst_CamSimControl::hotSpotRaisesAndClearsAnAreaAlarm()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({QStringLiteral("--hot-spot"), QStringLiteral("200,150,10,400")}, &error),
             qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    constexpr int area = 5;
    const quint16 base = quint16(0x2320 + 16 * area);
    // Area 5 spans columns 180 to 219 and rows 130 to 169, with condition 1 and a threshold of
    // 25000 hundredths. Enabling only bit 5 isolates its alarm.
    for (const auto &c : QList<QPair<int, int>>{{base + 0, 180}, {base + 1, 130}, {base + 2, 219}, {base + 3, 169},
                                                 {base + 4, 25000}, {base + 5, 1}, {base + 6, 0}, {0x2310, 1 << area}})
        QVERIFY(link.send(quint16(c.first), quint16(c.second)));
    link.drain(300);
    // Reads up to 60 frames looking for one whose area-5 alarm bit equals on. An empty result
    // means no such frame came.
    auto alarmFrame = [&](bool on) {
        for (int i = 0; i < 60; ++i) {
            const QByteArray f = link.nextFrame();
            if (!f.isEmpty() && bool(TestLink::u16(f, Alarms) & (1 << area)) == on)
                return f;
        }
        return QByteArray();
    };
    QByteArray f = link.nextFrame();
    QCOMPARE(TestLink::u16(f, Alarms) & 0x3FF, 0);
    // The area maximum is in tenths, so 2500 is the same 250-degree threshold.
    QVERIFY(TestLink::s16(f, AreaMax0 + 4 * area) < 2500);

    QVERIFY(sim.showHotSpot(true));
    f = alarmFrame(true);
    QVERIFY2(!f.isEmpty(), "no alarm with the hot spot shown");
    QCOMPARE(TestLink::u16(f, Alarms) & 0x3FF, 1 << area);
    QVERIFY2(TestLink::s16(f, AreaMax0 + 4 * area) > 2500, qPrintable(QString::number(TestLink::s16(f, AreaMax0 + 4 * area))));

    QVERIFY(sim.showHotSpot(false));
    f = alarmFrame(false);
    QVERIFY2(!f.isEmpty(), "the alarm stays with the hot spot hidden");
    QVERIFY(TestLink::s16(f, AreaMax0 + 4 * area) < 2500);
}

void tst_CamSimControl::blockTransfer_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QByteArray>("payload");
    // A 1000-byte payload needs two blocks, the second padded. A 1024-byte payload fills two
    // blocks exactly. An empty payload is still sent as one block of padding.
    QTest::newRow("firmware 1000 bytes") << 0xA000 << testPayload(1000);
    QTest::newRow("firmware 1024 bytes") << 0xA000 << testPayload(1024);
    QTest::newRow("firmware empty") << 0xA000 << QByteArray();
    QByteArray coeff;
    // Forty-five big-endian 16-bit values: index 0 is -1, index 1 is 300, index 44 is -20000, and
    // the rest are i × 7, so index 2 is 14.
    for (int i = 0; i < 45; ++i) {
        const int v = i == 0 ? -1 : i == 1 ? 300 : i == 44 ? -20000 : i * 7;
        coeff.append(char((v >> 8) & 0xFF));
        coeff.append(char(v & 0xFF));
    }
    QTest::newRow("coefficients") << 0xB000 << coeff;
}

void tst_CamSimControl::blockTransfer()
{
    QFETCH(int, cmd);
    QFETCH(QByteArray, payload);
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    QVERIFY(!link.nextFrame().isEmpty());
    quietForTransfer(link);

    // Rounds up, with a minimum of one block: 1000 gives 2, 1024 gives 2, 0 gives 1, and the 90
    // coefficient bytes give 1.
    const int blocks = qMax(1, (payload.size() + 511) / 512);
    for (int b = 0; b < blocks; ++b) {
        // The header packet, which carries the block index as its parameter, and the data block go
        // out in one write.
        QVERIFY(link.sendRaw(TestLink::packet(quint16(cmd), quint16(b)) + dataBlock(payload, b)));
        quint16 ackCmd = 0, status = 0;
        // An acknowledgement is expected after every block before the next block is sent.
        QVERIFY2(readAck(link, &ackCmd, &status), "no acknowledgement (or a status frame in its place)");
        QCOMPARE(int(ackCmd), cmd);
        QCOMPARE(int(status), 1);
    }
    // After the last acknowledgement, no other bytes may be waiting; a status frame sent during
    // the transfer would show up here.
    QCOMPARE(link.pending().size(), 0);
    // Each apply code is the block code plus 0x10: 0xA000 becomes 0xA010 and 0xB000 becomes
    // 0xB010.
    const quint16 apply = quint16(cmd + 0x10);
    link.send(apply, 1);
    const QJsonObject e = sim.findEvent([](const QJsonObject &ev) { return isType(ev, "apply"); });
    QVERIFY(!e.isEmpty());
    QCOMPARE(e.value(QStringLiteral("cmd")).toInt(), int(apply));
    QCOMPARE(e.value(QStringLiteral("param")).toInt(), 1);
    // size counts the payload without padding, so it is 1000 for the first row and 0 for the empty
    // one.
    QCOMPARE(e.value(QStringLiteral("size")).toInt(), payload.size());
    // The checksum arrives as a JSON number, so it is read as a double before narrowing.
    QCOMPARE(quint32(e.value(QStringLiteral("checksum")).toDouble()), byteSum(payload));
    // The assembled payload is the one sent, byte for byte.
    QCOMPARE(e.value(QStringLiteral("sha256")).toString().toLatin1(),
             QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
    QCOMPARE(e.value(QStringLiteral("complete")).toBool(), true);
    if (cmd == 0xB000) {
        const QJsonArray c = e.value(QStringLiteral("coefficients")).toArray();
        QCOMPARE(c.size(), 45);
        QCOMPARE(c.at(0).toInt(), -1);
        QCOMPARE(c.at(1).toInt(), 300);
        QCOMPARE(c.at(2).toInt(), 14);
        QCOMPARE(c.at(44).toInt(), -20000);
    }
    // Block events must be numbered 0, 1, … in order, one per block sent, and every one must be
    // ok.
    int blockEvents = 0;
    for (const QJsonObject &ev : sim.events())
        if (isType(ev, "block")) {
            QCOMPARE(ev.value(QStringLiteral("cmd")).toInt(), cmd);
            QCOMPARE(ev.value(QStringLiteral("block")).toInt(), blockEvents);
            QCOMPARE(ev.value(QStringLiteral("ok")).toBool(), true);
            ++blockEvents;
        }
    QCOMPARE(blockEvents, blocks);
    // Status frames come back once the transfer is over.
    QVERIFY(!link.nextFrame(5000).isEmpty());
}

void tst_CamSimControl::badBlockChecksumIsRefused()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    quietForTransfer(link);
    QByteArray block = dataBlock(testPayload(512), 0);
    // Adding one to the trailing sum byte breaks the checksum and leaves the payload unchanged.
    block[512] = char(uint8_t(block[512]) + 1);
    link.sendRaw(TestLink::packet(0xA000, 0) + block);
    // status starts at 9, so an acknowledgement that was never parsed cannot pass as 0.
    quint16 ackCmd = 0, status = 9;
    QVERIFY(readAck(link, &ackCmd, &status));
    QCOMPARE(int(ackCmd), 0xA000);
    QCOMPARE(int(status), 0);
    QVERIFY(!sim.findEvent([](const QJsonObject &e) {
                    return isType(e, "block") && !e.value(QStringLiteral("ok")).toBool();
                }).isEmpty());
}

void tst_CamSimControl::rejectsBadPackets()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    QByteArray bad = TestLink::packet(0x2113, 4);
    // The XOR with 0x55 changes only the checksum byte.
    bad[6] = char(uint8_t(bad[6]) ^ 0x55);
    // Junk, a packet with a broken checksum, then a good packet split in two.
    const QByteArray good = TestLink::packet(0x2113, 9);
    // The three junk bytes must cause one "start" rejection and the bad packet one checksum
    // rejection. The good packet's first three bytes must wait in the simulator until the rest
    // arrives 100 ms later.
    link.sendRaw(QByteArray("\x12\x34\x56", 3) + bad + good.left(3));
    QTest::qWait(100);
    link.sendRaw(good.mid(3));
    QVERIFY(!sim.findEvent([](const QJsonObject &e) {
                    return isType(e, "command") && e.value(QStringLiteral("param")).toInt() == 9;
                }).isEmpty());
    int starts = 0, checksums = 0, commands = 0;
    for (const QJsonObject &e : sim.events()) {
        if (isType(e, "reject"))
            (e.value(QStringLiteral("reason")).toString() == QLatin1String("start") ? starts : checksums)++;
        if (isType(e, "command"))
            ++commands;
    }
    QCOMPARE(starts, 1);
    QCOMPARE(checksums, 1);
    QCOMPARE(commands, 1);
    link.drain(200);
    // Palette 9 from the good packet took effect; palette 4 from the rejected packet did not.
    QCOMPARE(TestLink::u16(link.nextFrame(), ImageState) >> 12, 9);
}

void tst_CamSimControl::newConnectionReplacesOld()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
    TestLink first, second;
    QVERIFY(first.connectTo(sim.address(), sim.controlPort()));
    QVERIFY(!first.nextFrame().isEmpty());
    QVERIFY(second.connectTo(sim.address(), sim.controlPort()));
    // The simulator closes the older client once the second one connects.
    QVERIFY(first.closedByPeer(5000));
    QVERIFY(!second.nextFrame().isEmpty());
    QStringList types;
    for (const QJsonObject &e : sim.events())
        types << e.value(QStringLiteral("type")).toString();
    // The events must be exactly, in order: the first connect, its disconnect, and the second
    // connect.
    QCOMPARE(types, QStringList({QStringLiteral("connect"), QStringLiteral("disconnect"), QStringLiteral("connect")}));
}

// Several cameras in one process: each control link on its own port with
// its own state, all connected at once; events say which camera.
void tst_CamSimControl::severalCamerasKeepTheirOwnState()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({QStringLiteral("--cameras"), QStringLiteral("3")}, &error), qPrintable(error));
    QCOMPARE(sim.cameraCount(), 3);
    // controlPort() with no index returns camera 0's port.
    QVERIFY(sim.controlPort(0) == sim.controlPort());
    QVERIFY(sim.controlPort(1) != 0 && sim.controlPort(2) != 0);
    QVERIFY(sim.controlPort(1) != sim.controlPort(0) && sim.controlPort(2) != sim.controlPort(1));

    TestLink links[3];
    for (int k = 0; k < 3; ++k)
        QVERIFY2(links[k].connectTo(sim.address(), sim.controlPort(k)), qPrintable(QString::number(k)));
    for (int k = 0; k < 3; ++k)
        QVERIFY(!links[k].nextFrame().isEmpty());

    // Camera 1: an area and a palette of its own; camera 2: mirrored.
    const quint16 base = 0x2320 + 16 * 2;
    for (const auto &c : QList<QPair<int, int>>{{base + 0, 10}, {base + 1, 20}, {base + 2, 110}, {base + 3, 120},
                                                 {base + 4, 5000}, {base + 5, 1}, {base + 6, 0}, {0x2310, 1 << 2},
                                                 {0x2113, 7}})
        QVERIFY(links[1].send(quint16(c.first), quint16(c.second)));
    QVERIFY(links[2].send(0x2022, 1));
    // Both commands must be logged with their camera numbers before the links are drained and
    // frames are read.
    QVERIFY(sim.waitForEvent(
                [](const QJsonObject &e) {
                    return isType(e, "command") && e.value(QStringLiteral("camera")).toInt(-1) == 1
                           && e.value(QStringLiteral("cmd")).toInt() == 0x2113;
                },
                10000)
            >= 0);
    QVERIFY(sim.waitForEvent(
                [](const QJsonObject &e) {
                    return isType(e, "command") && e.value(QStringLiteral("camera")).toInt(-1) == 2
                           && e.value(QStringLiteral("cmd")).toInt() == 0x2022;
                },
                10000)
            >= 0);
    for (auto &l : links)
        l.drain(300);

    const QByteArray f0 = links[0].nextFrame(), f1 = links[1].nextFrame(), f2 = links[2].nextFrame();
    QVERIFY(!f0.isEmpty() && !f1.isEmpty() && !f2.isEmpty());
    QCOMPARE(TestLink::u16(f1, Enables) & 0x3FF, 1 << 2);
    QCOMPARE((TestLink::u16(f1, ImageState) >> 12) & 0xF, 7);
    // The enabled area 2 on camera 1 reports a non-zero maximum.
    QVERIFY(TestLink::s16(f1, AreaMax0 + 4 * 2) != 0);
    QCOMPARE(TestLink::u16(f1, ImageState) & 1, 0);
    // Camera 0 untouched by either.
    QCOMPARE(TestLink::u16(f0, Enables) & 0x3FF, 0);
    // Palette 2 is the untouched value, matching the Parameter Set row above.
    QCOMPARE((TestLink::u16(f0, ImageState) >> 12) & 0xF, 2);
    QCOMPARE(TestLink::u16(f0, ImageState) & 1, 0);
    QCOMPARE(int(TestLink::s16(f0, AreaMax0 + 4 * 2)), 0);
    // Camera 2: mirrored only.
    QCOMPARE(TestLink::u16(f2, ImageState) & 1, 1);
    QCOMPARE(TestLink::u16(f2, Enables) & 0x3FF, 0);
    QCOMPARE((TestLink::u16(f2, ImageState) >> 12) & 0xF, 2);
    // The same scene: frame temperatures agree to a few degrees (pictures
    // are taken at most a frame period apart).
    QVERIFY(qAbs(TestLink::s16(f0, FrameMax) - TestLink::s16(f1, FrameMax)) < 200);

    // Each camera's connection events carry its number; camera 0's too.
    for (int k = 0; k < 3; ++k)
        QVERIFY2(sim.waitForEvent(
                     [k](const QJsonObject &e) {
                         return isType(e, "connect") && e.value(QStringLiteral("camera")).toInt(-1) == k;
                     },
                     5000)
                     >= 0,
                 qPrintable(QString::number(k)));
    // A new console on camera 1 replaces only camera 1's.
    TestLink again;
    QVERIFY(again.connectTo(sim.address(), sim.controlPort(1)));
    // Only links[1] is closed; cameras 0 and 2 keep sending frames.
    QVERIFY(links[1].closedByPeer(5000));
    QVERIFY(!links[0].nextFrame().isEmpty());
    QVERIFY(!links[2].nextFrame().isEmpty());
    QVERIFY(!again.nextFrame().isEmpty());
}

// The hot spot of one camera ("hot K on|off" on standard input): that
// camera's area alarms, another camera's area over the same place does not;
// SIGUSR1/SIGUSR2 act on every camera.
void tst_CamSimControl::hotSpotOfOneCamera()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({QStringLiteral("--cameras"), QStringLiteral("2"), QStringLiteral("--hot-spot"),
                                QStringLiteral("200,150,10,400")},
                               &error),
             qPrintable(error));
    constexpr int area = 5;
    const quint16 base = quint16(0x2320 + 16 * area);
    TestLink links[2];
    for (int k = 0; k < 2; ++k) {
        QVERIFY(links[k].connectTo(sim.address(), sim.controlPort(k)));
        // Both cameras get the same area 5 with a threshold of 25000 hundredths, so only the hot
        // spot's placement can make their alarms differ.
        for (const auto &c : QList<QPair<int, int>>{{base + 0, 180}, {base + 1, 130}, {base + 2, 219}, {base + 3, 169},
                                                     {base + 4, 25000}, {base + 5, 1}, {base + 6, 0}, {0x2310, 1 << area}})
            QVERIFY(links[k].send(quint16(c.first), quint16(c.second)));
    }
    for (auto &l : links)
        l.drain(300);
    // The alarm bit of the area in the next frames of camera k, once it is
    // `on` (or the last frame's when it never is). Frames that waited in the
    // socket while another camera was read are dropped first.
    auto alarmOf = [&](int k, bool on) {
        links[k].drain(150);
        bool bit = !on;
        // bit starts opposite to on, so at least one frame is read. The loop stops at the first
        // match, after 60 frames, or when no frame arrives.
        for (int i = 0; i < 60 && bit != on; ++i) {
            const QByteArray f = links[k].nextFrame();
            if (f.isEmpty())
                break;
            bit = TestLink::u16(f, Alarms) & (1 << area);
        }
        return bit;
    };
    QCOMPARE(alarmOf(0, false), false);
    QCOMPARE(alarmOf(1, false), false);

    QVERIFY(sim.showHotSpotOf(1, true));
    QCOMPARE(alarmOf(1, true), true);
    QCOMPARE(alarmOf(0, true), false); // 60 frames without

    QVERIFY(sim.showHotSpotOf(1, false));
    QCOMPARE(alarmOf(1, false), false);

    // A line the simulator does not take is reported and changes nothing.
    QVERIFY(sim.showHotSpotOf(0, true));
    const int before = sim.eventCount();
    // Only cameras 0 and 1 exist, so a line naming camera 7 must be rejected, and the 1500 ms wait
    // ends without success.
    QVERIFY(!sim.showHotSpotOf(7, true, 1500)); // no such camera: no event
    // main logs the parse failure as a warning on standard error, prefixed with "standard input:".
    QVERIFY(sim.standardError().contains(QLatin1String("standard input: expected \"hot K on\"")));
    QCOMPARE(sim.eventsSince(before, QStringLiteral("hot-spot")).size(), 0);
    // Camera 0's hot spot, shown just before, is unaffected by the rejected line.
    QCOMPARE(alarmOf(0, true), true);

    // Signals: every camera.
    QVERIFY(sim.showHotSpot(false));
    // Looks only at events logged after `before`, and requires camera 1's hide event, so the
    // signal must have reached the second camera as well.
    QVERIFY(sim.waitForEvent(
                [](const QJsonObject &e) {
                    return isType(e, "hot-spot") && !e.value(QStringLiteral("on")).toBool()
                           && e.value(QStringLiteral("camera")).toInt(-1) == 1;
                },
                5000, before)
            >= 0);
    QCOMPARE(alarmOf(0, false), false);
    QCOMPARE(alarmOf(1, false), false);
    QVERIFY(sim.showHotSpot(true));
    QCOMPARE(alarmOf(0, true), true);
    QCOMPARE(alarmOf(1, true), true);
}

void tst_CamSimControl::faultCloseAfterFrames()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({QStringLiteral("--close-after-frames"), QStringLiteral("5")}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    // closedByPeer keeps the bytes received before the close, so the frames can be counted from
    // the buffer afterwards.
    QVERIFY(link.closedByPeer(10000));
    int frames = 0;
    while (!link.nextFrame(100).isEmpty())
        ++frames;
    QCOMPARE(frames, 5);
    QVERIFY(!sim.findEvent([](const QJsonObject &e) { return isType(e, "disconnect"); }).isEmpty());
}

void tst_CamSimControl::faultGarbageBetweenFrames()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({QStringLiteral("--garbage-between-frames"), QStringLiteral("7")}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    int skipped = -1;
    QVERIFY(!link.nextFrame(5000, &skipped).isEmpty());
    // Nothing comes before the first frame; after that, 7 bytes precede every frame.
    QCOMPARE(skipped, 0);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(link.nextFrame(5000, &skipped).size(), 100);
        QCOMPARE(skipped, 7);
    }
}

void tst_CamSimControl::faultAckError()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({QStringLiteral("--ack-error-at-block"), QStringLiteral("1")}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    quietForTransfer(link);
    const QByteArray payload = testPayload(1500);
    // Block 1 is refused once with status 0, and resending it succeeds, so the fault fires only
    // once.
    const int expected[] = {1, 0, 1}; // block 0, block 1 (fault), block 1 again
    const int sent[] = {0, 1, 1};
    for (int i = 0; i < 3; ++i) {
        link.sendRaw(TestLink::packet(0xA000, quint16(sent[i])) + dataBlock(payload, sent[i]));
        quint16 cmd = 0, status = 0;
        QVERIFY(readAck(link, &cmd, &status));
        QCOMPARE(int(cmd), 0xA000);
        QCOMPARE(int(status), expected[i]);
    }
}

void tst_CamSimControl::faultAckWrongCommand()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({QStringLiteral("--ack-wrong-cmd-at-block"), QStringLiteral("1")}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    quietForTransfer(link);
    const QByteArray payload = testPayload(1500);
    link.sendRaw(TestLink::packet(0xA000, 0) + dataBlock(payload, 0));
    quint16 cmd = 0, status = 0;
    QVERIFY(readAck(link, &cmd, &status));
    QCOMPARE(int(cmd), 0xA000);
    // The console resends a block whose acknowledgement names another command,
    // and gives up after five in a row: the fault answers exactly five.
    for (int attempt = 0; attempt < 6; ++attempt) {
        link.sendRaw(TestLink::packet(0xA000, 1) + dataBlock(payload, 1));
        QVERIFY(readAck(link, &cmd, &status));
        if (attempt < 5)
            QVERIFY2(cmd != 0xA000, qPrintable(QString::number(attempt)));
        else
            QCOMPARE(int(cmd), 0xA000);
        // The status stays 1 even while the acknowledgement names the wrong command.
        QCOMPARE(int(status), 1);
    }
}

void tst_CamSimControl::faultAckNone()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({QStringLiteral("--ack-none-at-block"), QStringLiteral("0")}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    quietForTransfer(link);
    const QByteArray payload = testPayload(600);
    link.sendRaw(TestLink::packet(0xA000, 0) + dataBlock(payload, 0));
    // Silence: neither an acknowledgement nor a status frame.
    QCOMPARE(link.read(7, 1200).size(), 0);
    // Resending the same block 0 gets a normal acknowledgement.
    link.sendRaw(TestLink::packet(0xA000, 0) + dataBlock(payload, 0));
    quint16 cmd = 0, status = 0;
    QVERIFY(readAck(link, &cmd, &status));
    QCOMPARE(int(status), 1);
    // The silent block is logged with ack "none".
    QVERIFY(!sim.findEvent([](const QJsonObject &e) {
                    return isType(e, "block") && e.value(QStringLiteral("ack")).toString() == QLatin1String("none");
                }).isEmpty());
}

void tst_CamSimControl::faultFloodRate()
{
    CamSimProcess sim;
    QString error;
    // Asks for 2000 status frames per second.
    QVERIFY2(sim.startLoopback({QStringLiteral("--flood-rate"), QStringLiteral("2000")}, &error), qPrintable(error));
    TestLink link;
    QVERIFY(link.connectTo(sim.address(), sim.controlPort()));
    QVERIFY(!link.nextFrame().isEmpty());
    QElapsedTimer clock;
    clock.start();
    int frames = 0;
    while (clock.elapsed() < 1500) {
        const QByteArray f = link.nextFrame();
        // Every frame must be complete even at this rate.
        QCOMPARE(f.size(), 100);
        ++frames;
    }
    // 3000 expected; the normal rate would give 45. Far apart on any machine.
    QVERIFY2(frames > 200, qPrintable(QString::number(frames)));
}

// A test entry point that needs no GUI application.
QTEST_GUILESS_MAIN(tst_CamSimControl)
#include "tst_CamSimControl.moc"
