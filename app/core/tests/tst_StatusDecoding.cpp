#include <QtTest>

#include <cstring>

#include "CommandParams.h"
#include "StatusDecoding.h"

namespace {

// A status record built byte by byte, as the camera sends it.
struct Frame
{
    unsigned char b[100] = {};
    Frame()
    {
        b[0] = 0xFA;
        b[1] = 0xFB;
    }
    Frame &u8(int off, int v)
    {
        b[off] = static_cast<unsigned char>(v);
        return *this;
    }
    Frame &u16(int off, int v)   // little-endian; negative values as two's complement
    {
        b[off] = static_cast<unsigned char>(v & 0xFF);
        b[off + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
        return *this;
    }
    sDataRx rec() const
    {
        sDataRx d;
        std::memcpy(&d, b, sizeof d);
        return d;
    }
};

}   // namespace

class TestStatusDecoding : public QObject
{
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
    void emptyFrame();
    void statusRow_data();
    void statusRow();
    void distanceNeverWritten();
    void rawRows();
    void lensPositions();
    void graphTemperaturesInOrder();
    void areaAlarms_data();
    void areaAlarms();
    void controlsRefreshValues();
    void regionReadBack_data();
    void regionReadBack();
    void readBackMaskIgnoresAreaFields();
    void thresholdWordRoundTrip_data();
    void thresholdWordRoundTrip();
};

void TestStatusDecoding::labels_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("label");
    QTest::newRow("head") << 0 << "Head";
    QTest::newRow("colormap") << 4 << "Colormap";
    QTest::newRow("agc adapt") << 5 << "AGC Adapt Frame";
    QTest::newRow("h/w") << 12 << "H/W Version";
    QTest::newRow("shutter") << 14 << "Shutter Temp";
    QTest::newRow("data tx") << 24 << "Data Tx Mode";
    QTest::newRow("area0 min") << 28 << "Area0 Min Temp";
    QTest::newRow("area0 max") << 29 << "Area0 Max Temp";
    QTest::newRow("area9 max") << 47 << "Area9 Max Temp";
    QTest::newRow("colorbar max") << 49 << "Colorbar Max Temp";
    QTest::newRow("emissivity") << 50 << "Emissivity Data";
    QTest::newRow("distance") << 52 << "Distance";
    QTest::newRow("area0 en") << 53 << "Area0 En";
    QTest::newRow("min max en") << 63 << "Min Max En";
    QTest::newRow("mask2 en") << 66 << "Mask2 En";
    QTest::newRow("area0 alarm") << 67 << "Area0 Alarm";
    QTest::newRow("area9 alarm") << 76 << "Area9 Alarm";
    QTest::newRow("condition") << 77 << "Area Condition";
    QTest::newRow("area temperature") << 78 << "Area Temperature";
}

void TestStatusDecoding::labels()
{
    QFETCH(int, row);
    QFETCH(QString, label);
    const QStringList labels = statusRowLabels();
    QCOMPARE(labels.size(), kStatusRowCount);
    QCOMPARE(labels.at(row), label);

    const QStringList raw = rawRowLabels();
    QCOMPARE(raw.size(), kRawRowCount);
    QCOMPARE(raw.first(), QStringLiteral("Packet0"));
    QCOMPARE(raw.last(), QStringLiteral("Packet49"));
}

void TestStatusDecoding::emptyFrame()
{
    const QStringList t = statusRowTexts(Frame().rec());
    QCOMPARE(t.size(), kStatusRowCount);
    for (int row = 0; row < kStatusRowCount; ++row) {
        QString expected = QStringLiteral("0");
        switch (row) {
        case 0: expected = QStringLiteral("0xFAFB"); break;
        case 12:
        case 13: expected = QStringLiteral("0x0000"); break;
        case 14: expected = QStringLiteral("-273"); break;
        case 50:
        case 51: expected = QStringLiteral("0.00"); break;
        case kStatusDistanceRow: expected = QString(); break;
        default: break;
        }
        QCOMPARE(t.at(row), expected);
    }
}

// Each case writes one field and lists the rows that change ("row=text|...");
// every other row must keep its empty-frame text, so a field that leaks into
// a neighbour's row fails too.
void TestStatusDecoding::statusRow_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");   // 1 = byte, 2 = little-endian word
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("changes");

    QTest::newRow("head") << 0 << 1 << 0x12 << "0=0x12FB";
    QTest::newRow("mirror") << 2 << 2 << 0x0001 << "1=1";
    QTest::newRow("flip") << 2 << 2 << 0x0002 << "2=1";
    QTest::newRow("invert") << 2 << 2 << 0x0004 << "3=1";
    QTest::newRow("colormap") << 2 << 2 << 0xB000 << "4=11";
    QTest::newRow("image bits 3-11 unread") << 2 << 2 << 0x0FF8 << "";
    QTest::newRow("agc adapt frame") << 11 << 1 << 200 << "5=200";
    QTest::newRow("agc mode low nibble") << 5 << 1 << 0xF3 << "6=3";
    QTest::newRow("ide level") << 10 << 1 << 30 << "7=30";
    QTest::newRow("cali mode and interval") << 12 << 2 << ((300 << 4) | 2) << "8=2|9=300";
    QTest::newRow("agc gain") << 14 << 2 << 65535 << "10=65535";
    QTest::newRow("agc offset") << 16 << 2 << 1234 << "11=1234";
    QTest::newRow("h/w version") << 18 << 2 << 0x1A2B << "12=0x1A2B";
    QTest::newRow("s/n version") << 20 << 2 << 0x00FF << "13=0x00FF";
    QTest::newRow("shutter 27300") << 22 << 2 << 27300 << "14=0";
    QTest::newRow("shutter 29800") << 22 << 2 << 29800 << "14=25";
    QTest::newRow("shutter 27305") << 22 << 2 << 27305 << "14=0.05";
    QTest::newRow("shutter 65535") << 22 << 2 << 65535 << "14=382.35";
    QTest::newRow("centre -123") << 26 << 2 << -123 << "15=-12.3";
    QTest::newRow("centre 253") << 26 << 2 << 253 << "15=25.3";
    QTest::newRow("centre -40") << 26 << 2 << -40 << "15=-4";
    QTest::newRow("temp info") << 28 << 2 << 0x0001 << "16=1";
    QTest::newRow("color bar") << 28 << 2 << 0x0002 << "17=1";
    QTest::newRow("center mark") << 28 << 2 << 0x0004 << "18=1";
    QTest::newRow("min max mark") << 28 << 2 << 0x0008 << "19=1";
    QTest::newRow("area condition") << 28 << 2 << 0x0050 << "77=5";
    QTest::newRow("delta data") << 28 << 2 << 0xAB00 << "20=171";
    QTest::newRow("zoom pos") << 30 << 2 << 40000 << "21=40000";
    QTest::newRow("focus pos") << 32 << 2 << 7 << "22=7";
    QTest::newRow("bytes 34-35 unread") << 34 << 2 << 0xFFFF << "";
    QTest::newRow("framerate") << 36 << 1 << 30 << "23=30";
    QTest::newRow("data tx mode") << 37 << 1 << 20 << "24=20";
    QTest::newRow("frame min") << 38 << 2 << -205 << "25=-20.5";
    QTest::newRow("frame max") << 40 << 2 << 1000 << "26=100";
    QTest::newRow("frame avg") << 42 << 2 << 1 << "27=0.1";
    QTest::newRow("area0 min") << 44 << 2 << 300 << "28=30";
    QTest::newRow("area0 max") << 46 << 2 << 301 << "29=30.1";
    QTest::newRow("area4 max") << 62 << 2 << -32768 << "37=-3276.8";
    QTest::newRow("area9 max") << 82 << 2 << 32767 << "47=3276.7";
    QTest::newRow("colorbar min") << 84 << 2 << 100 << "48=10";
    QTest::newRow("colorbar max") << 86 << 2 << 355 << "49=35.5";
    QTest::newRow("emissivity 95") << 88 << 2 << 95 << "50=0.95";
    QTest::newRow("emissivity 100") << 88 << 2 << 100 << "50=1.00";
    QTest::newRow("user offset -150") << 90 << 2 << -150 << "51=-1.50";
    QTest::newRow("user offset 1234") << 90 << 2 << 1234 << "51=12.34";
    QTest::newRow("area0 en") << 92 << 2 << 0x0001 << "53=1";
    QTest::newRow("area9 en") << 92 << 2 << 0x0200 << "62=1";
    QTest::newRow("min max en") << 92 << 2 << 0x0400 << "63=1";
    QTest::newRow("mask0 en") << 92 << 2 << 0x0800 << "64=1";
    QTest::newRow("mask2 en") << 92 << 2 << 0x2000 << "66=1";
    QTest::newRow("enable bits 14-15 unread") << 92 << 2 << 0xC000 << "";
    QTest::newRow("area0 alarm") << 94 << 2 << 0x0001 << "67=1";
    QTest::newRow("area9 alarm") << 94 << 2 << 0x0200 << "76=1";
    QTest::newRow("alarm bits 10-15 unread") << 94 << 2 << 0xFC00 << "";
    QTest::newRow("area temperature") << 24 << 2 << 2550 << "78=25.5";
    QTest::newRow("area temperature unsigned") << 24 << 2 << 65535 << "78=655.35";
    QTest::newRow("region edges unread") << 6 << 2 << 0xFFFF << "";
}

void TestStatusDecoding::statusRow()
{
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(int, value);
    QFETCH(QString, changes);

    Frame f;
    if (width == 1)
        f.u8(offset, value);
    else
        f.u16(offset, value);
    QStringList expected = statusRowTexts(Frame().rec());
    for (const QString &change : changes.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const int eq = change.indexOf(QLatin1Char('='));
        expected[change.left(eq).toInt()] = change.mid(eq + 1);
    }
    const QStringList texts = statusRowTexts(f.rec());
    QCOMPARE(texts.size(), kStatusRowCount);
    for (int row = 0; row < kStatusRowCount; ++row) {
        if (texts.at(row) != expected.at(row))
            QFAIL(qPrintable(QStringLiteral("row %1: \"%2\", expected \"%3\"")
                                 .arg(row).arg(texts.at(row), expected.at(row))));
    }
}

void TestStatusDecoding::distanceNeverWritten()
{
    Frame f;
    std::memset(f.b + 2, 0xFF, 98);
    const QStringList t = statusRowTexts(f.rec());
    QVERIFY(t.at(kStatusDistanceRow).isNull());
    for (int row = 0; row < kStatusRowCount; ++row) {
        if (row != kStatusDistanceRow)
            QVERIFY2(!t.at(row).isEmpty(), qPrintable(QString::number(row)));
    }
}

void TestStatusDecoding::rawRows()
{
    Frame f;
    f.u8(2, 0x12).u8(3, 0x34).u8(98, 0xAB).u8(99, 0x0C);
    const QStringList t = rawRowTexts(f.rec());
    QCOMPARE(t.size(), kRawRowCount);
    QCOMPARE(t.at(0), QStringLiteral("0xFAFB"));
    QCOMPARE(t.at(1), QStringLiteral("0x1234"));   // big-endian pairs, unlike the fields
    QCOMPARE(t.at(2), QStringLiteral("0x0000"));
    QCOMPARE(t.at(49), QStringLiteral("0xAB0C"));
}

void TestStatusDecoding::lensPositions()
{
    Frame f;
    f.u16(30, 65535).u16(32, 1234);
    QCOMPARE(zoomPositionText(f.rec()), QStringLiteral("65535"));
    QCOMPARE(focusPositionText(f.rec()), QStringLiteral("1234"));
}

void TestStatusDecoding::graphTemperaturesInOrder()
{
    // Series order: centre, frame min/max/avg, area0 min, area0 max, ...,
    // area9 max, colour bar min, max. Distinct raw values per source word.
    QVector<int> offsets = {26, 38, 40, 42};
    for (int i = 0; i < 20; ++i)
        offsets << 44 + 2 * i;
    offsets << 84 << 86;
    QCOMPARE(offsets.size(), kGraphValueCount);

    Frame f;
    for (int i = 0; i < offsets.size(); ++i)
        f.u16(offsets.at(i), -500 + 37 * i);
    const auto v = graphTemperatures(f.rec());
    for (int i = 0; i < kGraphValueCount; ++i) {
        const double expected = static_cast<double>(static_cast<float>(-500 + 37 * i) / 10.0f);
        QCOMPARE(v[i], expected);
    }
    // Shown like the status table: -123 reads as -12.3.
    f.u16(26, -123);
    QCOMPARE(QStringLiteral("%1").arg(graphTemperatures(f.rec())[0]), QStringLiteral("-12.3"));
}

void TestStatusDecoding::areaAlarms_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("none") << 0 << QStringList();
    QTest::newRow("areas 0 and 3") << 0x0009
                                   << QStringList{"areaAlarm0 - 1", "areaAlarm3 - 1"};
    QTest::newRow("area 9 only") << 0x0200 << QStringList{"areaAlarm9 - 1"};
    QTest::newRow("bits 10-15 ignored") << 0xFC00 << QStringList();
    QStringList all;
    for (int n = 0; n < 10; ++n)
        all << QStringLiteral("areaAlarm%1 - 1").arg(n);
    QTest::newRow("all") << 0xFFFF << all;
}

void TestStatusDecoding::areaAlarms()
{
    QFETCH(int, bits);
    QFETCH(QStringList, lines);
    QCOMPARE(areaAlarmLines(Frame().u16(94, bits).rec()), lines);
}

void TestStatusDecoding::controlsRefreshValues()
{
    Frame f;
    f.u16(2, 0x7005);            // mirror, invert, palette 7
    f.u16(12, (120 << 4) | 2);   // interval mode, 120
    f.u8(5, 0xA3);               // AGC mode 3 (high nibble unread)
    f.u8(11, 15).u8(10, 22);
    f.u16(88, 95);
    f.u16(28, 0x00FA);           // temp info off, colour bar on, centre off, min/max on
    f.u16(90, -150);
    const ControlsRefresh c = controlsRefresh(f.rec());
    QCOMPARE(c.mirror, true);
    QCOMPARE(c.flip, false);
    QCOMPARE(c.invert, true);
    QCOMPARE(c.caliMode, 2);
    QCOMPARE(c.caliInterval, QStringLiteral("120"));
    QCOMPARE(c.agcMode, 3);
    QCOMPARE(c.agcAdaptFrame, QStringLiteral("15"));
    QCOMPARE(c.ideLevel, QStringLiteral("22"));
    QCOMPARE(c.colorPalette, 7);
    QCOMPARE(c.emissivity, QStringLiteral("0.95"));
    QCOMPARE(c.tempInfo, false);
    QCOMPARE(c.colorBar, true);
    QCOMPARE(c.centerMark, false);
    QCOMPARE(c.minMaxMark, true);
    QCOMPARE(c.tempUserOffset, QStringLiteral("-1.5"));
}

void TestStatusDecoding::regionReadBack_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("enableBits");
    QTest::addColumn<bool>("txChecked");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("isMask");
    QTest::addColumn<int>("next");

    QTest::newRow("byte 37 = 5: nothing") << 5 << 0xFFFF << false << false << 0 << false << false << 0;
    QTest::newRow("15: nothing") << 15 << 0xFFFF << false << false << 0 << false << false << 0;
    QTest::newRow("29: nothing") << 29 << 0xFFFF << false << false << 0 << false << false << 0;
    QTest::newRow("area 0 enabled") << 16 << 0x0001 << false << true << 0 << true << false << 17;
    QTest::newRow("area 0 disabled") << 16 << 0xFFFE << false << true << 0 << false << false << 17;
    QTest::newRow("area 9") << 25 << 0x0200 << false << true << 9 << true << false << 26;
    QTest::newRow("mask 0 uses bit 11") << 26 << 0x0800 << false << true << 10 << true << true << 27;
    QTest::newRow("mask 0 not bit 10") << 26 << 0x0400 << false << true << 10 << false << true << 27;
    QTest::newRow("mask 2, tx off") << 28 << 0x2000 << false << true << 12 << true << true << 0;
    QTest::newRow("mask 2, tx on") << 28 << 0x0000 << true << true << 12 << false << true << 1;
}

void TestStatusDecoding::regionReadBack()
{
    QFETCH(int, mode);
    QFETCH(int, enableBits);
    QFETCH(bool, txChecked);
    QFETCH(bool, present);
    QFETCH(int, row);
    QFETCH(bool, enabled);
    QFETCH(bool, isMask);
    QFETCH(int, next);

    Frame f;
    f.u8(37, mode).u16(92, enableBits);
    f.u16(6, 0xF123).u16(8, 0x1045).u16(96, 0x2280).u16(98, 0xF1E0);   // high nibbles unread
    f.u16(28, 0x0030).u16(24, 3650).u16(2, 0x9000);

    const auto rb = ::regionReadBack(f.rec(), txChecked);
    QCOMPARE(rb.has_value(), present);
    if (!present)
        return;
    QCOMPARE(rb->row, row);
    QCOMPARE(rb->enabled, enabled);
    QCOMPARE(rb->left, 0x123);
    QCOMPARE(rb->top, 0x045);
    QCOMPARE(rb->right, 0x280);
    QCOMPARE(rb->bottom, 0x1E0);
    if (isMask) {
        QCOMPARE(rb->condition, -1);
        QCOMPARE(rb->temperature, 0.0f);
        QCOMPARE(rb->colormap, -1);
    } else {
        QCOMPARE(rb->condition, 3);
        QCOMPARE(rb->temperature, 36.5f);
        QCOMPARE(rb->colormap, 9);
    }
    QCOMPARE(int(rb->nextDataTxMode), next);
}

void TestStatusDecoding::readBackMaskIgnoresAreaFields()
{
    Frame f;
    f.u8(37, 27).u16(28, 0x00F0).u16(24, 65535).u16(2, 0xF000);
    const auto rb = ::regionReadBack(f.rec(), true);
    QVERIFY(rb.has_value());
    QCOMPARE(rb->row, 11);
    QCOMPARE(rb->condition, -1);
    QCOMPARE(rb->temperature, 0.0f);
    QCOMPARE(rb->colormap, -1);
    QCOMPARE(int(rb->nextDataTxMode), 28);
}

// A threshold as the region dialog sends it (its double-spin helper, scale
// 100) comes back from the camera's read-back frame as the same value.
void TestStatusDecoding::thresholdWordRoundTrip_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<int>("word");
    QTest::newRow("-20.00") << -20.0 << 0xF830;
    QTest::newRow("-0.01") << -0.01 << 0xFFFF;
    QTest::newRow("-2.00") << -2.0 << 0xFF38;
    QTest::newRow("0") << 0.0 << 0x0000;
    QTest::newRow("36.50") << 36.5 << 3650;
    QTest::newRow("635.35") << 635.35 << 0xF82F;
}

void TestStatusDecoding::thresholdWordRoundTrip()
{
    QFETCH(double, degrees);
    QFETCH(int, word);
    const unsigned short sent = doubleSpinParam(degrees, 100.0);
    QCOMPARE(int(sent), word);

    Frame f;
    f.u8(37, 16 + 4).u16(24, sent);
    const auto rb = ::regionReadBack(f.rec(), false);
    QVERIFY(rb.has_value());
    QCOMPARE(rb->temperature, static_cast<float>(degrees));
    QCOMPARE(regionThresholdDegrees(sent), static_cast<float>(degrees));
}

QTEST_GUILESS_MAIN(TestStatusDecoding)
#include "tst_StatusDecoding.moc"
