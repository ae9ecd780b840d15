#include <QtTest>

#include "CommandParams.h"

class TestCommandParams : public QObject
{
    Q_OBJECT

private slots:
    void logLine_data();
    void logLine();
    void integerField_data();
    void integerField();
    void decimalField_data();
    void decimalField();
    void otherHelpers();
    void hexField_data();
    void hexField();
};

void TestCommandParams::logLine_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("param");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("line");
    QTest::newRow("data tx mode") << 0x2304 << 1 << true << "sendCmd - 0x2304 / 0x0001 (1) Sucess";
    QTest::newRow("failed") << 0x2304 << 1 << false << "sendCmd - 0x2304 / 0x0001 (1) Failed";
    QTest::newRow("-5 as 65531") << 0x2102 << int(static_cast<unsigned short>(-5)) << true
                                 << "sendCmd - 0x2102 / 0xFFFB (65531) Sucess";
    QTest::newRow("upper-case digits") << 0x21B0 << 0xABCD << true
                                       << "sendCmd - 0x21B0 / 0xABCD (43981) Sucess";
    QTest::newRow("zero padded") << 0x0A << 0 << false << "sendCmd - 0x000A / 0x0000 (0) Failed";
}

void TestCommandParams::logLine()
{
    QFETCH(int, cmd);
    QFETCH(int, param);
    QFETCH(bool, ok);
    QFETCH(QString, line);
    QCOMPARE(sendCmdLogLine(static_cast<unsigned short>(cmd), static_cast<unsigned short>(param), ok),
             line);
}

void TestCommandParams::integerField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasRange");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("param");
    QTest::addColumn<bool>("rewrite");
    QTest::addColumn<QString>("shown");

    QTest::newRow("IDE 45 clamped to 30") << "45" << true << 0 << 30 << 30 << true << "30";
    QTest::newRow("IDE abc reads 0, text kept") << "abc" << true << 0 << 30 << 0 << false << "";
    QTest::newRow("IDE 15 as is") << "15" << true << 0 << 30 << 15 << false << "";
    QTest::newRow("interval abc clamped up") << "abc" << true << 10 << 600 << 10 << true << "10";
    QTest::newRow("interval 5 clamped up") << "5" << true << 10 << 600 << 10 << true << "10";
    QTest::newRow("min temp -5 -> 0xFFFB") << "-5" << true << -32768 << 32767 << 0xFFFB << false << "";
    QTest::newRow("-32768 -> 0x8000") << "-32768" << true << -32768 << 32767 << 0x8000 << false << "";
    QTest::newRow("beyond int clamps") << "99999999999" << true << -32768 << 32767 << 32767 << true
                                       << "32767";
    QTest::newRow("no validator: low 16 bits") << "70000" << false << 0 << 0 << (70000 & 0xFFFF)
                                               << false << "";
    QTest::newRow("no validator: negative") << "-1" << false << 0 << 0 << 0xFFFF << false << "";
    QTest::newRow("empty reads 0") << "" << false << 0 << 0 << 0 << false << "";
}

void TestCommandParams::integerField()
{
    QFETCH(QString, text);
    QFETCH(bool, hasRange);
    QFETCH(int, bottom);
    QFETCH(int, top);
    QFETCH(int, param);
    QFETCH(bool, rewrite);
    QFETCH(QString, shown);

    std::optional<IntRange> range;
    if (hasRange)
        range = IntRange{bottom, top};
    const LineEditParam p = lineEditIntegerParam(text, range);
    QCOMPARE(int(p.param), param);
    QCOMPARE(p.rewrite, rewrite);
    if (rewrite)
        QCOMPARE(p.text, shown);
}

void TestCommandParams::decimalField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("param");
    QTest::addColumn<bool>("rewrite");
    QTest::addColumn<QString>("shown");

    // Emissivity: 0.9..1, 2 decimals, scale 100.
    QTest::newRow("emissivity 0.5 -> 0.90, 90") << "0.5" << 100.0 << 0.9 << 1.0 << 90 << true << "0.90";
    QTest::newRow("emissivity 0.95") << "0.95" << 100.0 << 0.9 << 1.0 << 95 << false << "";
    QTest::newRow("emissivity 2 -> 1.00") << "2" << 100.0 << 0.9 << 1.0 << 100 << true << "1.00";
    QTest::newRow("emissivity abc -> 0.90") << "abc" << 100.0 << 0.9 << 1.0 << 90 << true << "0.90";
    // Offset: -327.68..327.67, scale 100, truncated toward zero.
    QTest::newRow("offset 1.15 -> 114") << "1.15" << 100.0 << -327.68 << 327.67 << 114 << false << "";
    QTest::newRow("offset -1.15 -> -114") << "-1.15" << 100.0 << -327.68 << 327.67
                                          << int(static_cast<unsigned short>(-114)) << false << "";
    QTest::newRow("offset -327.68") << "-327.68" << 100.0 << -327.68 << 327.67 << 0x8000 << false << "";
    QTest::newRow("offset 400 -> 327.67") << "400" << 100.0 << -327.68 << 327.67 << 32767 << true
                                          << "327.67";
}

void TestCommandParams::decimalField()
{
    QFETCH(QString, text);
    QFETCH(double, scale);
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(int, param);
    QFETCH(bool, rewrite);
    QFETCH(QString, shown);

    const LineEditParam p = lineEditDecimalParam(text, scale, DecimalRange{bottom, top, 2});
    QCOMPARE(int(p.param), param);
    QCOMPARE(p.rewrite, rewrite);
    if (rewrite)
        QCOMPARE(p.text, shown);
}

void TestCommandParams::otherHelpers()
{
    // No validator: whatever the text says, wrapped to 16 bits, never undefined.
    QCOMPARE(int(lineEditDecimalParam("2.5", 10.0, std::nullopt).param), 25);
    QCOMPARE(lineEditDecimalParam("2.5", 10.0, std::nullopt).rewrite, false);
    QCOMPARE(int(lineEditDecimalParam("655.37", 100.0, std::nullopt).param), 1);   // 65537
    QCOMPARE(int(lineEditDecimalParam("inf", 100.0, std::nullopt).param), 0);
    QCOMPARE(int(lineEditDecimalParam("nan", 100.0, DecimalRange{0.9, 1.0, 2}).param), 90);

    QCOMPARE(int(comboParam(2, 0)), 2);
    QCOMPARE(int(comboParam(3, 0x10)), 0x13);
    QCOMPARE(int(comboParam(-1, 0)), 0xFFFF);   // no selection

    QCOMPARE(int(doubleSpinParam(36.55, 0.0)), 36);   // scale 0 counts as 1
    QCOMPARE(int(doubleSpinParam(36.5, 10.0)), 365);
    QCOMPARE(int(doubleSpinParam(-0.99, 1.0)), 0);     // toward zero, not down
    QCOMPARE(int(doubleSpinParam(-20.5, 10.0)), int(static_cast<unsigned short>(-205)));

    QCOMPARE(int(spinParam(-5)), 0xFFFB);
    QCOMPARE(int(spinParam(65536 + 7)), 7);

    QCOMPARE(int(low16(-1.9)), 0xFFFF);
    QCOMPARE(int(low16(65535.9)), 0xFFFF);
    QCOMPARE(int(low16(-65536.0)), 0);
}

void TestCommandParams::hexField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("2304") << "2304" << 0x2304;
    QTest::newRow("0x prefix") << "0x2304" << 0x2304;
    QTest::newRow("0X prefix, lower digits") << "0Xab" << 0xAB;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("low 16 bits") << "12345" << 0x2345;
    QTest::newRow("not hex") << "xyz" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestCommandParams::hexField()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(int(hexFieldValue(text)), value);
}

QTEST_GUILESS_MAIN(TestCommandParams)
#include "tst_CommandParams.moc"
