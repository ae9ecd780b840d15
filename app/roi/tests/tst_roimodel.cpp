// Region model: ranges and clamping, the sync rules, the exact command
// sequences sent to the camera, the settings keys, and the coordinate
// conversions between camera and display pixels.

#include "RoiGeometry.h"
#include "RoiModel.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>
#include <vector>

using Command = std::pair<unsigned short, unsigned short>;
using Commands = std::vector<Command>;
Q_DECLARE_METATYPE(RoiField)

namespace {

// Records each command as a (code, value) pair in call order. The row and field arguments are
// dropped, so the tests check only the codes, the values and their order.
class RecordingSink : public RoiCommandSink
{
public:
    void sendField(unsigned short cmd, int, RoiField, unsigned short param) override
    {
        sent.emplace_back(cmd, param);
    }
    void sendEnableWord(unsigned short cmd, unsigned short word) override
    {
        sent.emplace_back(cmd, word);
    }
    Commands sent;
};

// Writes each pair as two four-digit hex numbers. This way a failing COMPARE_COMMANDS prints both
// whole sequences in a form that can be read side by side.
QString describe(const Commands &c)
{
    QStringList parts;
    for (const Command &cmd : c)
        parts << QString("%1 %2").arg(cmd.first, 4, 16, QChar('0')).arg(cmd.second, 4, 16, QChar('0'));
    return parts.join(", ");
}

#define COMPARE_COMMANDS(actual, expected) \
    QCOMPARE(describe(actual), describe(expected))

} // namespace

class TestRoiModel : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void defaultsWithoutKeys();
    void loadClamps_data();
    void loadClamps();
    void settingsRoundTrip();

    void setRowDerivesFromClampedEdges();
    void setRowLeavesMaskAlarmFieldsAlone();
    void syncOperations();
    void syncIgnoresDisabledAndInvalidRows();
    void setRowFromRectCutsAtFrame();

    void applyOneArea();
    void applyOneMask();
    void applyAllOnlyMask1();
    void applyAllOrder();
    void temperatureParam_data();
    void temperatureParam();
    void temperatureParamEveryTwoDecimalValue();

    void conversions_data();
    void conversions();

private:
    QString iniPath() const { return m_dir->filePath("Sorvik.ini"); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls init before each test function, so each test gets a new empty folder and its ini
// file starts with no keys.
void TestRoiModel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestRoiModel::defaultsWithoutKeys()
{
    QSettings ini(iniPath(), QSettings::IniFormat);
    // The unrelated key makes the file non-empty, so the defaults checked below come from the
    // missing region keys alone.
    ini.setValue("lineEditPort", "32000"); // other keys of the file do not matter
    RoiModel model(640, 480);
    model.load(ini);
    for (int row = 0; row < RoiModel::RowCount; ++row) {
        const RoiRow &r = model.row(row);
        QVERIFY2(!r.enabled, qPrintable(QString::number(row)));
        // A default row is one pixel at the origin: left = right = 0 gives width 0 - 0 + 1 = 1, as
        // checked next.
        QCOMPARE(model.rowRect(row), QRect(QPoint(0, 0), QPoint(0, 0)));
        QCOMPARE(r.x, 0);
        QCOMPARE(r.y, 0);
        QCOMPARE(r.width, 1);
        QCOMPARE(r.height, 1);
        if (RoiModel::isArea(row)) {
            QCOMPARE(r.condition, 0);
            QCOMPARE(r.temperature, 35.0);
            QCOMPARE(r.colormap, 0);
        }
    }
    QCOMPARE(model.areaEnableWord(), 0);
    QCOMPARE(model.maskEnableWord(), 0);
}

void TestRoiModel::loadClamps_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("row");
    QTest::addColumn<RoiField>("field");
    QTest::addColumn<int>("expected");

    // Left4 is stored as 10 in every case. So Right4 = 700 clamps to 639 and gives width 639 - 10
    // + 1 = 630.
    QTest::newRow("right past frame") << "Right4" << QVariant(700) << 4 << RoiField::Right << 639;
    QTest::newRow("width from clamped right") << "Right4" << QVariant(700) << 4 << RoiField::Width << 630;
    QTest::newRow("bottom past frame") << "Bottom11" << QVariant(9999) << 11 << RoiField::Bottom << 479;
    QTest::newRow("negative top") << "Top2" << QVariant(-5) << 2 << RoiField::Top << 0;
    // Left stops at 638, which is the frame width 640 minus 2.
    QTest::newRow("left at most width-2") << "Left0" << QVariant(639) << 0 << RoiField::Left << 638;
    // Condition caps at 2 and Colormap at 10; a negative Colormap goes to 0.
    QTest::newRow("condition index") << "Condition1" << QVariant(7) << 1 << RoiField::Condition << 2;
    QTest::newRow("colormap index") << "Colormap9" << QVariant(99) << 9 << RoiField::Colormap << 10;
    QTest::newRow("negative colormap") << "Colormap3" << QVariant(-1) << 3 << RoiField::Colormap << 0;
    // A stored text that is not a number loads as 0.
    QTest::newRow("not a number") << "Right5" << QVariant("abc") << 5 << RoiField::Right << 0;
}

void TestRoiModel::loadClamps()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, row);
    QFETCH(RoiField, field);
    QFETCH(int, expected);

    QSettings ini(iniPath(), QSettings::IniFormat);
    ini.setValue("Left4", 10);
    ini.setValue(key, stored);
    // Writes the keys to the file before the model reads them.
    ini.sync();
    RoiModel model(640, 480);
    model.load(ini);
    QCOMPARE(model.value(row, field), expected);
}

void TestRoiModel::settingsRoundTrip()
{
    RoiModel model(640, 512);
    model.setRow(0, true, 1, 2, 300, 400, 1, 45.25f, 3);
    model.setRow(7, false, 600, 500, 639, 511, 2, -19.5f, 10);
    model.setRow(9, true, 5, 6, 7, 8, 0, 650.0f, 0);
    model.setRow(10, true, 20, 30, 40, 50, -1, 0.0f, -1);
    model.setRow(12, false, 100, 100, 99, 99, -1, 0.0f, -1); // right < left is kept
    // Row 3's temperature is set from a double here. After the round trip, only its sent parameter
    // is compared (0.29 goes out as 29).
    model.setTemperature(3, 0.29);
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        model.save(ini);
    }

    // The file holds exactly the documented keys: edges and enable for every
    // row, alarm values only for areas.
    QSettings ini(iniPath(), QSettings::IniFormat);
    QStringList keys = ini.allKeys();
    // 13 rows times 5 keys (ID and four edges), plus 10 area rows times 3 alarm keys, gives 95.
    QCOMPARE(keys.size(), 13 * 5 + 10 * 3);
    for (const char *k : {"ID0", "Left0", "Top0", "Right0", "Bottom0", "Condition0", "Temperature0",
                          "Colormap0", "ID12", "Left12", "Bottom12", "Condition9"})
        QVERIFY2(keys.contains(k), k);
    // Row 10 and the rows after it save no alarm values.
    QVERIFY(!keys.contains("Condition10"));
    QCOMPARE(ini.value("Temperature0").toDouble(), 45.25);
    QCOMPARE(ini.value("Right12").toInt(), 99);
    QCOMPARE(ini.value("ID0").toBool(), true);

    RoiModel loaded(640, 512);
    loaded.load(ini);
    for (int row = 0; row < RoiModel::RowCount; ++row) {
        const RoiRow &a = model.row(row);
        const RoiRow &b = loaded.row(row);
        QCOMPARE(b.enabled, a.enabled);
        QCOMPARE(loaded.rowRect(row), model.rowRect(row));
        QCOMPARE(b.x, a.x);
        QCOMPARE(b.width, a.width);
        QCOMPARE(b.height, a.height);
        // Row 3 is left out because its temperature came in as a double; the fieldParam check
        // below compares it instead.
        if (RoiModel::isArea(row) && row != 3) {
            QCOMPARE(b.condition, a.condition);
            QCOMPARE(b.temperature, a.temperature);
            QCOMPARE(b.colormap, a.colormap);
        }
    }
    // Single precision on the way in must not change what is sent.
    QCOMPARE(loaded.fieldParam(3, RoiField::Temperature), model.fieldParam(3, RoiField::Temperature));
    // Row 12 keeps right 99 below left 100. Its width, 99 - 100 + 1 = 0, clamps to 1 after loading
    // too.
    QCOMPARE(loaded.row(12).width, 1);
}

void TestRoiModel::setRowDerivesFromClampedEdges()
{
    RoiModel model(640, 480);
    // Left -10 clamps to 0 and right 5000 clamps to 639, so width is 640. Bottom 19 lies above top
    // 20 and is kept as given.
    model.setRow(1, true, -10, 20, 5000, 19, 1, 30.0f, 2);
    const RoiRow &r = model.row(1);
    QCOMPARE(model.rowRect(1), QRect(QPoint(0, 20), QPoint(639, 19)));
    QCOMPARE(r.x, 0);
    QCOMPARE(r.y, 20);
    QCOMPARE(r.width, 640);
    QCOMPARE(r.height, 1); // bottom < top: 0 clamps to 1
    // Rows outside 0 ... 12 give a null rectangle, and setRow on them must change nothing.
    QVERIFY(model.rowRect(-1).isNull());
    QVERIFY(model.rowRect(13).isNull());

    model.setRow(13, true, 1, 1, 1, 1, 0, 0.0f, 0); // out of range: ignored
    model.setRow(-1, true, 1, 1, 1, 1, 0, 0.0f, 0);
    QCOMPARE(model.row(13).enabled, false);
}

void TestRoiModel::setRowLeavesMaskAlarmFieldsAlone()
{
    RoiModel model(640, 480);
    model.setRow(4, true, 1, 1, 10, 10, 2, 12.5f, 6);
    // The read-back passes -1 for a row whose alarm values it does not know.
    model.setRow(4, false, 2, 3, 20, 30, -1, 0.0f, -1);
    // The edges take the new values, but the -1 arguments leave area 4's condition, temperature
    // and colormap as first set.
    QCOMPARE(model.row(4).condition, 2);
    QCOMPARE(model.row(4).temperature, 12.5);
    QCOMPARE(model.row(4).colormap, 6);
    QCOMPARE(model.rowRect(4), QRect(QPoint(2, 3), QPoint(20, 30)));

    // Row 11 is a mask, so its alarm fields stay 0 whatever is passed.
    model.setRow(11, true, 5, 5, 9, 9, 2, 99.0f, 5);
    QCOMPARE(model.row(11).condition, 0);
    QCOMPARE(model.row(11).colormap, 0);
}

void TestRoiModel::syncOperations()
{
    RoiModel model(640, 480);
    // Left 10, top 20, right 109, bottom 69 give width 100 and height 50.
    model.setRow(0, true, 10, 20, 109, 69, 0, 0.0f, 0);

    // Typing into Left changes x and width with it.
    model.setValue(0, RoiField::Left, 30);
    // After Left = 30, width is 109 - 30 + 1 = 80. Height stays at 69 - 20 + 1 = 50.
    model.syncSizeFromEdges(0);
    QCOMPARE(model.row(0).x, 30);
    QCOMPARE(model.row(0).width, 80);
    QCOMPARE(model.row(0).height, 50);

    // Stepping X moves both edges, keeping right - left.
    model.setValue(0, RoiField::X, 31);
    // X = 31 moves left to 31 and right to 31 + (109 - 30) = 110.
    model.syncEdgesFromPos(0);
    QCOMPARE(model.rowRect(0), QRect(QPoint(31, 20), QPoint(110, 69)));

    // Size edits move right and bottom from left and top (x/y unused).
    model.setValue(0, RoiField::X, 400);
    model.setValue(0, RoiField::Width, 10);
    model.setValue(0, RoiField::Height, 5);
    // Right becomes 31 + 10 - 1 = 40 and bottom becomes 20 + 5 - 1 = 24. The X of 400 has no
    // effect.
    model.syncEdgesFromSize(0);
    QCOMPARE(model.rowRect(0), QRect(QPoint(31, 20), QPoint(40, 24)));

    // Moving to the frame's edge keeps the size up to the range limit.
    model.setValue(0, RoiField::X, 636);
    // Right would be 636 + (40 - 31) = 645, so it stops at 639.
    model.syncEdgesFromPos(0);
    QCOMPARE(model.rowRect(0), QRect(QPoint(636, 20), QPoint(639, 24)));

    // A reversed rectangle moves with its absolute extent.
    model.setRow(2, true, 50, 50, 40, 40, 0, 0.0f, 0);
    model.setValue(2, RoiField::Y, 100);
    // Row 2's rectangle is reversed by 10 pixels each way. Y = 100 gives top 100 and bottom 110,
    // and left 50 gives right 60.
    model.syncEdgesFromPos(2);
    QCOMPARE(model.rowRect(2), QRect(QPoint(50, 100), QPoint(60, 110)));
}

void TestRoiModel::syncIgnoresDisabledAndInvalidRows()
{
    RoiModel model(640, 480);
    // Row 5 is disabled, so the syncs and setRowFromRect below leave its edges and the typed width
    // of 100 as they are.
    model.setRow(5, false, 10, 10, 20, 20, 0, 0.0f, 0);
    model.setValue(5, RoiField::Width, 100);
    model.syncEdgesFromSize(5);
    model.syncEdgesFromPos(5);
    model.setRowFromRect(5, QRect(1, 1, 3, 3));
    QCOMPARE(model.rowRect(5), QRect(QPoint(10, 10), QPoint(20, 20)));
    QCOMPARE(model.row(5).width, 100);
    model.syncSizeFromEdges(5);
    QCOMPARE(model.row(5).width, 100);

    // Enabling changes nothing by itself; the next sync derives again.
    model.setEnabled(5, true);
    QCOMPARE(model.row(5).width, 100);
    model.syncSizeFromEdges(5);
    // Once enabled, the sync derives width from the old edges: 20 - 10 + 1 = 11.
    QCOMPARE(model.row(5).width, 11);

    // Rows -1 and 13 must only pass through without failing. Nothing is checked beyond the test
    // finishing.
    for (int bad : {-1, 13}) {
        model.syncSizeFromEdges(bad);
        model.syncEdgesFromSize(bad);
        model.syncEdgesFromPos(bad);
        model.setRowFromRect(bad, QRect(0, 0, 5, 5));
    }
}

void TestRoiModel::setRowFromRectCutsAtFrame()
{
    RoiModel model(640, 480);
    model.setRow(3, true, 0, 0, 0, 0, 0, 0.0f, 0);
    // The rectangle runs past the 640 x 480 frame, so its edges are cut at 639 and 479.
    model.setRowFromRect(3, QRect(QPoint(600, 470), QPoint(700, 500)));
    const RoiRow &r = model.row(3);
    QCOMPARE(model.rowRect(3), QRect(QPoint(600, 470), QPoint(639, 479)));
    QCOMPARE(r.x, 600);
    QCOMPARE(r.y, 470);
    QCOMPARE(r.width, 101); // from the rectangle as given
    QCOMPARE(r.height, 31);
}

void TestRoiModel::applyOneArea()
{
    RoiModel model(640, 480);
    // Row 0 is enabled so that bit 0 appears in the area word next to row 2's bit.
    model.setRow(0, true, 0, 0, 5, 5, 0, 0.0f, 0);
    model.setRow(2, true, 10, 20, 109, 69, 2, -5.5f, 4);
    RecordingSink sink;
    model.applyRow(2, sink);
    // Row 2's seven fields go out at 0x2340 ... 0x2346. The temperature -5.5 is sent as -550 in 16
    // bits, which is 0xFDDA. Then comes the area word with bits 0 and 2 set, which is 0x0005.
    COMPARE_COMMANDS(sink.sent, (Commands{{0x2340, 10}, {0x2341, 20}, {0x2342, 109}, {0x2343, 69},
                                          {0x2344, 0xFDDA}, {0x2345, 2}, {0x2346, 4}, {0x2310, 0x0005}}));

    // A disabled row still sends its values; only its bit is cleared.
    model.setEnabled(2, false);
    sink.sent.clear();
    model.applyRow(2, sink);
    // Seven field commands plus the word, exactly as for an enabled row.
    QCOMPARE(sink.sent.size(), size_t(8));
    QCOMPARE(sink.sent.back(), Command(0x2310, 0x0001));
}

void TestRoiModel::applyOneMask()
{
    RoiModel model(640, 480);
    model.setRow(12, true, 1, 2, 3, 4, -1, 0.0f, -1);
    model.setRow(10, true, 0, 0, 1, 1, -1, 0.0f, -1);
    model.setRow(9, true, 0, 0, 1, 1, 0, 0.0f, 0);
    RecordingSink sink;
    model.applyRow(12, sink);
    // Masks send their four edges only. Rows 10 and 12 set mask bits 0 and 2 (0x0005); area row 9
    // adds nothing to the mask word.
    COMPARE_COMMANDS(sink.sent, (Commands{{0x23E0, 1}, {0x23E1, 2}, {0x23E2, 3}, {0x23E3, 4},
                                          {0x2311, 0x0005}}));
}

void TestRoiModel::applyAllOnlyMask1()
{
    RoiModel model(640, 480);
    model.setRow(11, true, 8, 9, 100, 120, -1, 0.0f, -1);
    RecordingSink sink;
    model.applyAll(sink);
    // With no area enabled, applyAll sends the area word 0 and no area rows. Then comes row 11's
    // edges, the mask word with bit 1 (0x0002), and the mask word once more at the end.
    COMPARE_COMMANDS(sink.sent, (Commands{{0x2310, 0}, {0x23D0, 8}, {0x23D1, 9}, {0x23D2, 100},
                                          {0x23D3, 120}, {0x2311, 0x0002}, {0x2311, 0x0002}}));

    // Nothing enabled: both words, the mask word once.
    model.setEnabled(11, false);
    sink.sent.clear();
    model.applyAll(sink);
    COMPARE_COMMANDS(sink.sent, (Commands{{0x2310, 0}, {0x2311, 0}}));
}

void TestRoiModel::applyAllOrder()
{
    RoiModel model(640, 480);
    model.setRow(9, true, 1, 1, 2, 2, 1, 20.0f, 10);
    model.setRow(1, true, 3, 3, 4, 4, 0, 35.0f, 0);
    model.setRow(5, false, 5, 5, 6, 6, 0, 35.0f, 0);
    model.setRow(10, true, 7, 7, 8, 8, -1, 0.0f, -1);
    model.setRow(12, true, 9, 9, 10, 10, -1, 0.0f, -1);
    RecordingSink sink;
    model.applyAll(sink);
    // Enabled areas go out in row order, 1 and then 9, with disabled row 5 skipped. Their
    // temperatures are sent as x 100 (3500, 2000). The area word follows with bits 1 and 9, which
    // is 0x0202. Then each enabled mask is sent with the mask word after it, and a final mask word
    // closes the sequence.
    COMPARE_COMMANDS(sink.sent,
                     (Commands{{0x2330, 3}, {0x2331, 3}, {0x2332, 4}, {0x2333, 4}, {0x2334, 3500},
                               {0x2335, 0}, {0x2336, 0},
                               {0x23B0, 1}, {0x23B1, 1}, {0x23B2, 2}, {0x23B3, 2}, {0x23B4, 2000},
                               {0x23B5, 1}, {0x23B6, 10},
                               {0x2310, 0x0202},
                               {0x23C0, 7}, {0x23C1, 7}, {0x23C2, 8}, {0x23C3, 8}, {0x2311, 0x0005},
                               {0x23E0, 9}, {0x23E1, 9}, {0x23E2, 10}, {0x23E3, 10}, {0x2311, 0x0005},
                               {0x2311, 0x0005}}));
}

void TestRoiModel::temperatureParam_data()
{
    // Each case maps degrees to the 16-bit parameter: degrees x 100, with negatives as two's
    // complement, clamped to -20.00 ... 635.35.
    QTest::addColumn<double>("degrees");
    QTest::addColumn<int>("param");
    QTest::newRow("0.07") << 0.07 << 7;
    QTest::newRow("0.29") << 0.29 << 29;
    QTest::newRow("1.15") << 1.15 << 115;
    QTest::newRow("0") << 0.0 << 0;
    // 635.35 x 100 = 63535 = 0xF82F, while -20.00 gives 65536 - 2000 = 63536 = 0xF830. So the two
    // clamped ends are neighbouring codes.
    QTest::newRow("635.35, the top") << 635.35 << 0xF82F;
    QTest::newRow("650.00 clamped to 635.35") << 650.0 << 0xF82F;
    // -0.01 x 100 = -1, which in 16 bits is 0xFFFF.
    QTest::newRow("-0.01") << -0.01 << 0xFFFF;
    QTest::newRow("-0.29") << -0.29 << 0xFFE3;
    QTest::newRow("-5.5") << -5.5 << 0xFDDA;
    QTest::newRow("-20.00") << -20.0 << 0xF830;
    QTest::newRow("above range") << 700.0 << 0xF82F;
    QTest::newRow("below range") << -30.0 << 0xF830;
    QTest::newRow("third decimal rounds") << 12.345 << 1235; // held as 12.35, like the threshold box
}

void TestRoiModel::temperatureParam()
{
    QFETCH(double, degrees);
    QFETCH(int, param);
    RoiModel model(640, 480);
    // setTemperature takes a double and setRow takes a float, and both must give the same
    // parameter.
    model.setTemperature(6, degrees);
    QCOMPARE(int(model.fieldParam(6, RoiField::Temperature)), param);
    // The single-precision read-back path lands on the same value.
    model.setRow(6, true, 0, 0, 1, 1, 0, float(degrees), 0);
    QCOMPARE(int(model.fieldParam(6, RoiField::Temperature)), param);
}

// The threshold box's every value, -20.00 ... 635.35, goes out as the
// integer it shows x 100, also after the single-precision read-back path.
void TestRoiModel::temperatureParamEveryTwoDecimalValue()
{
    // These checks keep the loop's range tied to the model's limits.
    QCOMPARE(RoiModel::TemperatureMin, -20.0);
    QCOMPARE(RoiModel::TemperatureMax, 635.35);
    RoiModel model(640, 480);
    // n covers 65536 values. The expected parameter is n & 0xFFFF, the low 16 bits; for example, n
    // = -550 gives 0xFDDA.
    for (int n = -2000; n <= 63535; ++n) {
        // Going through text gives the double nearest the two-decimal value as it would be typed.
        const double degrees = QString::number(n / 100.0, 'f', 2).toDouble();
        model.setTemperature(2, degrees);
        const int sent = model.fieldParam(2, RoiField::Temperature);
        model.setRow(2, true, 0, 0, 1, 1, 0, float(degrees), 0);
        const int afterReadBack = model.fieldParam(2, RoiField::Temperature);
        if (sent != (n & 0xFFFF) || afterReadBack != sent)
            QFAIL(qPrintable(QStringLiteral("%1 sent as %2 (%3 after a read-back), shown x 100 is %4")
                                 .arg(degrees, 0, 'f', 2).arg(sent).arg(afterReadBack).arg(n & 0xFFFF)));
    }
}

void TestRoiModel::conversions_data()
{
    QTest::addColumn<QSize>("camera");
    QTest::addColumn<QSize>("display");
    QTest::addColumn<QRect>("cameraRect");
    QTest::addColumn<QRect>("displayRect");   // toDisplayRect(cameraRect)
    QTest::addColumn<QRect>("drawnRect");     // a display rectangle ...
    QTest::addColumn<QRect>("drawnInCamera"); // ... and its toCameraRect

    const QSize vga(640, 480);
    // Scale 2: camera right 639 maps to 1278. Back again, display 1279 is 639.5 and lands on 639,
    // and display 1 lands on 0.
    QTest::newRow("twice the frame")
        << vga << QSize(1280, 960) << QRect(QPoint(0, 0), QPoint(639, 479))
        << QRect(QPoint(0, 0), QPoint(1278, 958)) << QRect(QPoint(1, 1), QPoint(1279, 959))
        << QRect(QPoint(0, 0), QPoint(639, 479));
    // Each axis scales on its own: x by 2, y by 720 / 480 = 1.5. So y 3 gives 4.5 and then 5, and
    // y 5 gives 7.5 and then 8. Back again, x 41 / 2 = 20.5 gives 20.
    QTest::newRow("before the first frame")
        << vga << QSize(1280, 720) << QRect(QPoint(10, 3), QPoint(20, 5))
        << QRect(QPoint(20, 5), QPoint(40, 8)) << QRect(QPoint(20, 5), QPoint(41, 8))
        << QRect(QPoint(10, 3), QPoint(20, 5));
    // Scale 1.5: 1 gives 1.5 and then 2, and 3 gives 4.5 and then 5. Back again, 5 / 1.5 = 3.33
    // gives 3.
    QTest::newRow("rounds half up")
        << QSize(4, 4) << QSize(6, 6) << QRect(QPoint(1, 1), QPoint(3, 3))
        << QRect(QPoint(2, 2), QPoint(5, 5)) << QRect(QPoint(2, 2), QPoint(5, 5))
        << QRect(QPoint(1, 1), QPoint(3, 3));
    // A zero display size passes rectangles through unchanged in both directions.
    QTest::newRow("no size: unchanged")
        << vga << QSize(0, 0) << QRect(1, 2, 3, 4) << QRect(1, 2, 3, 4) << QRect(5, 6, 7, 8)
        << QRect(5, 6, 7, 8);
}

void TestRoiModel::conversions()
{
    QFETCH(QSize, camera);
    QFETCH(QSize, display);
    QFETCH(QRect, cameraRect);
    QFETCH(QRect, displayRect);
    QFETCH(QRect, drawnRect);
    QFETCH(QRect, drawnInCamera);
    QCOMPARE(toDisplayRect(cameraRect, camera, display), displayRect);
    QCOMPARE(toCameraRect(drawnRect, camera, display), drawnInCamera);
}

// Runs the tests with a QCoreApplication, so no window system is needed.
QTEST_GUILESS_MAIN(TestRoiModel)
#include "tst_roimodel.moc"
