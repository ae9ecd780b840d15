#pragma once

#include <QString>

#include <optional>

// Parameter derivation for camera commands and the command wrapper's log
// line. Every parameter travels as an unsigned 16-bit word; negative values
// go as their two's complement (-5 -> 0xFFFB).

// "sendCmd - 0x2304 / 0x0001 (1) Sucess" or "... Failed": command and
// parameter as four upper-case hex digits, the parameter again in decimal.
// The word "Sucess" is the console's log text as operators know it.
QString sendCmdLogLine(unsigned short cmd, unsigned short param, bool ok);

// Range of the field's QIntValidator (bottom(), top()).
struct IntRange
{
    int bottom = 0;
    int top = 0;
};

// Range and decimals of the field's QDoubleValidator (bottom(), top(), decimals()).
struct DecimalRange
{
    double bottom = 0.0;
    double top = 0.0;
    int decimals = 0;
};

// What the line-edit helper sends and, when the value had to be clamped into
// the validator's range, the text to write back into the field.
struct LineEditParam
{
    unsigned short param = 0;
    bool rewrite = false;   // set the field's text to `text` before sending
    QString text;
};

// Integer field (scale 0): the text as a base-10 integer (not a number: 0),
// clamped into the validator range when there is one (written back as plain
// decimal when clamping changed it); the low 16 bits are sent.
LineEditParam lineEditIntegerParam(const QString &text, std::optional<IntRange> range);

// Decimal field (scale != 0): the text as a double (not a number: 0), clamped
// into the validator range when there is one (written back in fixed notation
// with the validator's decimals when clamping changed it); sent is the low 16
// bits of value x scale rounded to the nearest integer. The field holds the
// decimal number the operator sees: 2.3 x 100 is 229.99999999999997 in binary
// floating point and must go out as 230, not 229.
LineEditParam lineEditDecimalParam(const QString &text, double scale,
                                   std::optional<DecimalRange> range);

// Combo box: base + current index.
unsigned short comboParam(int index, int base);
// Double spin box: low 16 bits of value x scale rounded to the nearest
// integer, like a decimal field; a scale of 0 counts as 1.
unsigned short doubleSpinParam(double value, double scale);
// Spin box: low 16 bits of the value.
unsigned short spinParam(int value);

// Manual command fields ("Cmd 0x", "Param 0x"): hexadecimal text with an
// optional "0x" prefix, low 16 bits; text that is not a number gives 0.
unsigned short hexFieldValue(const QString &text);

// Low 16 bits of a value truncated toward zero; NaN and infinities give 0.
unsigned short low16(double value);

// Low 16 bits of value x scale rounded to the nearest integer (halves away
// from zero); NaN and infinities give 0. How every decimal the operator
// types becomes a parameter.
unsigned short scaledParam(double value, double scale);
