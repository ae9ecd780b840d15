/*
 * Data-driven Qt tests pin down how operator input becomes a 16-bit command parameter and how a
 * sent command is logged. Each _data slot fills a table whose rows Qt feeds, one at a time, to the
 * slot of the same name. That slot fetches the columns by name, calls one helper from
 * CommandParams.h and compares the result. The line-edit helpers return a LineEditParam: param is
 * the wire value, and rewrite and text say whether the field must show a corrected value. Negative
 * inputs are expected as their two's-complement 16-bit pattern.
 */
#include <QtTest>

#include <cstdlib>

#include "CommandParams.h"

// Qt's test runner calls every private slot in declaration order, and calls each X_data slot
// before X to supply its rows.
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
    void everyTwoDecimalValue_data();
    void everyTwoDecimalValue();
    void otherHelpers();
    void hexField_data();
    void hexField();
};

// The expected line shows the command and the parameter as four upper-case hex digits, the
// parameter again in unsigned decimal, then the outcome word.
void TestCommandParams::logLine_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("param");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("line");
    QTest::newRow("data tx mode") << 0x2304 << 1 << true << "sendCmd - 0x2304 / 0x0001 (1) Sucess";
    QTest::newRow("failed") << 0x2304 << 1 << false << "sendCmd - 0x2304 / 0x0001 (1) Failed";
    // The cast stores the 16-bit pattern of -5, so the row expects 0xFFFB and 65531 rather than a
    // minus sign.
    QTest::newRow("-5 as 65531") << 0x2102 << int(static_cast<unsigned short>(-5)) << true
                                 << "sendCmd - 0x2102 / 0xFFFB (65531) Sucess";
    QTest::newRow("upper-case digits") << 0x21B0 << 0xABCD << true
                                       << "sendCmd - 0x21B0 / 0xABCD (43981) Sucess";
    // A command below 0x1000 is still padded to four digits: 0x0A prints as 0x000A.
    QTest::newRow("zero padded") << 0x0A << 0 << false << "sendCmd - 0x000A / 0x0000 (0) Failed";
}

void TestCommandParams::logLine()
{
    QFETCH(int, cmd);
    QFETCH(int, param);
    QFETCH(bool, ok);
    QFETCH(QString, line);
    // Both casts narrow to unsigned short, so the columns must hold values that fit 16 bits, as
    // 0xABCD does.
    QCOMPARE(sendCmdLogLine(static_cast<unsigned short>(cmd), static_cast<unsigned short>(param), ok),
             line);
}

// Where a range is given the value is clamped into [bottom, top], and rewrite says whether the
// field must show the clamped text. Text that does not parse reads as 0 before clamping, so "abc"
// stays 0 with bottom 0 but becomes 10 and is rewritten with bottom 10.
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
    // Zero already lies inside 0..30, so there is nothing to redraw and the typed text stays.
    QTest::newRow("IDE abc reads 0, text kept") << "abc" << true << 0 << 30 << 0 << false << "";
    QTest::newRow("IDE 15 as is") << "15" << true << 0 << 30 << 15 << false << "";
    QTest::newRow("interval abc clamped up") << "abc" << true << 10 << 600 << 10 << true << "10";
    QTest::newRow("interval 5 clamped up") << "5" << true << 10 << 600 << 10 << true << "10";
    // -5 lies inside the signed 16-bit range, so it is sent as its bit pattern 0xFFFB with no
    // rewrite.
    QTest::newRow("min temp -5 -> 0xFFFB") << "-5" << true << -32768 << 32767 << 0xFFFB << false << "";
    QTest::newRow("-32768 -> 0x8000") << "-32768" << true << -32768 << 32767 << 0x8000 << false << "";
    // A number too large even for int is still clamped to top rather than read as 0.
    QTest::newRow("beyond int clamps") << "99999999999" << true << -32768 << 32767 << 32767 << true
                                       << "32767";
    // With no range the helper keeps only the low 16 bits: 70000 & 0xFFFF is 4464, and the field
    // is left alone.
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

    // An empty optional stands for a field without a validator.
    std::optional<IntRange> range;
    if (hasRange)
        range = IntRange{bottom, top};
    const LineEditParam p = lineEditIntegerParam(text, range);
    QCOMPARE(int(p.param), param);
    QCOMPARE(p.rewrite, rewrite);
    // The shown text is checked only when a rewrite is asked for, because the test gives no
    // expected text otherwise.
    if (rewrite)
        QCOMPARE(p.text, shown);
}

// The wire value is the typed number times scale; a clamped value is shown with the range's two
// decimals, so 0.5 becomes "0.90" and is sent as 90.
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
    // Unparsable text is clamped to bottom, the same as a value below the range.
    QTest::newRow("emissivity abc -> 0.90") << "abc" << 100.0 << 0.9 << 1.0 << 90 << true << "0.90";
    // Offset: -327.68..327.67, scale 100, rounded to the value typed.
    QTest::newRow("offset 1.15 -> 115") << "1.15" << 100.0 << -327.68 << 327.67 << 115 << false << "";
    QTest::newRow("offset 2.3 -> 230") << "2.3" << 100.0 << -327.68 << 327.67 << 230 << false << "";
    QTest::newRow("offset -1.15 -> -115") << "-1.15" << 100.0 << -327.68 << 327.67
                                          << int(static_cast<unsigned short>(-115)) << false << "";
    // -327.68 times 100 is -32768, the lowest signed 16-bit value, sent as 0x8000.
    QTest::newRow("offset -327.68") << "-327.68" << 100.0 << -327.68 << 327.67 << 0x8000 << false << "";
    // 400 is clamped to the top, 327.67, sent as 32767 and shown with two decimals.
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

// Every two-decimal value of a range, typed as the operator types it, gives
// the integer it denotes x 100 through the decimal-field helper and the
// double-spin helper alike.
void TestCommandParams::everyTwoDecimalValue_data()
{
    // Both bounds are in hundredths and inclusive: the first row walks 67001 values.
    QTest::addColumn<int>("first");   // hundredths
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("hasRange");
    QTest::newRow("-20.00 .. 650.00, no validator") << -2000 << 65000 << false;
    QTest::newRow("offset field -327.68 .. 327.67") << -32768 << 32767 << true;
    QTest::newRow("emissivity field 0.90 .. 1.00") << 90 << 100 << true;
}

void TestCommandParams::everyTwoDecimalValue()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, hasRange);
    std::optional<DecimalRange> range;
    if (hasRange)
        range = DecimalRange{first / 100.0, last / 100.0, 2};
    for (int n = first; n <= last; ++n) {
        // "2.3" as typed and "2.30" as shown read as the same double.
        const int whole = std::abs(n) / 100;
        const int hundredths = std::abs(n) % 100;
        QString text = QStringLiteral("%1%2.%3")
                           .arg(n < 0 ? QStringLiteral("-") : QString())
                           .arg(whole)
                           .arg(hundredths, 2, 10, QLatin1Char('0'));
        // One trailing zero is dropped, as an operator would type it: 230 gives "2.3" and 200
        // gives "2.0".
        if (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        // The expected value is n wrapped to 16 bits: 65000 stays 65000, and -2000 becomes 63536.
        const int want = n & 0xFFFF;
        const LineEditParam p = lineEditDecimalParam(text, 100.0, range);
        if (int(p.param) != want || p.rewrite)
            QFAIL(qPrintable(QStringLiteral("field \"%1\" sent %2, typed x 100 is %3")
                                 .arg(text).arg(p.param).arg(want)));
        // The spin-box helper gets the same double that the text parses to, so both helpers must
        // round it the same way.
        const int spin = doubleSpinParam(text.toDouble(), 100.0);
        if (spin != want)
            QFAIL(qPrintable(QStringLiteral("spin box %1 sent %2, typed x 100 is %3")
                                 .arg(text).arg(spin).arg(want)));
    }
}

void TestCommandParams::otherHelpers()
{
    // No validator: whatever the text says, wrapped to 16 bits, never undefined.
    QCOMPARE(int(lineEditDecimalParam("2.5", 10.0, std::nullopt).param), 25);
    QCOMPARE(lineEditDecimalParam("2.5", 10.0, std::nullopt).rewrite, false);
    // 655.37 times 100 is 65537, which wraps to 1.
    QCOMPARE(int(lineEditDecimalParam("655.37", 100.0, std::nullopt).param), 1);   // 65537
    // Infinity with no range gives 0 rather than an undefined conversion.
    QCOMPARE(int(lineEditDecimalParam("inf", 100.0, std::nullopt).param), 0);
    // NaN with a range is treated like unparsable text and clamped to the bottom: 0.9 gives 90.
    QCOMPARE(int(lineEditDecimalParam("nan", 100.0, DecimalRange{0.9, 1.0, 2}).param), 90);

    QCOMPARE(int(comboParam(2, 0)), 2);
    // The index is combined with the second argument: 3 with 0x10 gives 0x13.
    QCOMPARE(int(comboParam(3, 0x10)), 0x13);
    QCOMPARE(int(comboParam(-1, 0)), 0xFFFF);   // no selection

    QCOMPARE(int(doubleSpinParam(36.45, 0.0)), 36);   // scale 0 counts as 1
    QCOMPARE(int(doubleSpinParam(36.5, 10.0)), 365);
    // -0.99 rounds to -1, sent as 0xFFFF.
    QCOMPARE(int(doubleSpinParam(-0.99, 1.0)), 0xFFFF);   // to the nearest, -1
    // 0.29 times 100 is just below 29 in binary; rounding gives 29 where truncation would give 28.
    QCOMPARE(int(doubleSpinParam(0.29, 100.0)), 29);    // 28.999... in binary
    QCOMPARE(int(doubleSpinParam(-20.5, 10.0)), int(static_cast<unsigned short>(-205)));

    QCOMPARE(int(spinParam(-5)), 0xFFFB);
    // Integers wrap to 16 bits: 65543 gives 7.
    QCOMPARE(int(spinParam(65536 + 7)), 7);

    // low16 truncates toward zero before wrapping: -1.9 becomes -1, which is 0xFFFF rather than
    // 0xFFFE, and 65535.9 becomes 65535.
    QCOMPARE(int(low16(-1.9)), 0xFFFF);
    QCOMPARE(int(low16(65535.9)), 0xFFFF);
    QCOMPARE(int(low16(-65536.0)), 0);

    QCOMPARE(int(scaledParam(2.3, 100.0)), 230);
    QCOMPARE(int(scaledParam(-2.3, 100.0)), int(static_cast<unsigned short>(-230)));
    // scaledParam rounds half away from zero: 1.25 gives 1, and -2.5 gives -3, which is 0xFFFD.
    QCOMPARE(int(scaledParam(0.125, 10.0)), 1);
    QCOMPARE(int(scaledParam(-0.25, 10.0)), 0xFFFD);     // halves away from zero
    // The product overflows to infinity, and the helper sends 0 for it.
    QCOMPARE(int(scaledParam(1e300, 1e300)), 0);
}

// Text is read as hex, with an optional 0x or 0X prefix and digits of either case, and only the
// low 16 bits are kept: 0x12345 gives 0x2345. Text that is not hex, or empty text, gives 0.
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

// The class has Q_OBJECT and is defined in this .cpp, so moc output for this file must be included
// for the slots to be found.
QTEST_GUILESS_MAIN(TestCommandParams)
#include "tst_CommandParams.moc"
