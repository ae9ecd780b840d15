/*
 * Turns operator input into the 16-bit words camera commands carry and formats the log line of
 * each send. Integer paths end in wrap16, which keeps the low 16 bits of a 64-bit value; decimal
 * paths go through scaledParam, which rounds the scaled product, then low16, which truncates and
 * wraps. The line-edit helpers clamp into the validator's range first and hand back the clamped
 * text for the field.
 */
#include "CommandParams.h"

#include <algorithm>
#include <cmath>

namespace {

QString hex4(unsigned short value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// Going through unsigned long long keeps a negative's two's complement bits: -5 becomes 0xFFFB,
// and 70000 becomes 0x1170.
unsigned short wrap16(long long value)
{
    return static_cast<unsigned short>(static_cast<unsigned long long>(value) & 0xFFFFu);
}

}   // namespace

QString sendCmdLogLine(unsigned short cmd, unsigned short param, bool ok)
{
    // All three values are substituted in one arg() call; cmd 0x2302 with param 95 gives "sendCmd
    // - 0x2302 / 0x005F (95) Sucess".
    return QStringLiteral("sendCmd - 0x%1 / 0x%2 (%3)")
               .arg(hex4(cmd), hex4(param), QString::number(param))
           + (ok ? QStringLiteral(" Sucess") : QStringLiteral(" Failed"));
}

unsigned short low16(double value)
{
    if (!std::isfinite(value))
        return 0;
    // fmod keeps the exact integer part for any magnitude; the result lies in
    // (-65536, 65536) and converts without overflow.
    const double wrapped = std::fmod(std::trunc(value), 65536.0);
    // For example -1.9 truncates to -1, fmod keeps -1 and wrap16 gives 0xFFFF.
    return wrap16(static_cast<long long>(wrapped));
}

unsigned short scaledParam(double value, double scale)
{
    const double product = value * scale;
    if (!std::isfinite(product))
        return 0;
    // The product of a two-decimal value and 100 lies within a few units in
    // the last place of the integer meant; rounding finds it, truncating
    // loses one for about 4,600 of the 65,536 values.
    return low16(std::round(product));
}

LineEditParam lineEditIntegerParam(const QString &text, std::optional<IntRange> range)
{
    bool ok = false;
    long long value = text.toLongLong(&ok, 10);
    if (!ok)
        value = 0;
    LineEditParam p;
    // An inverted range (bottom above top) is ignored. Text "999" with range 0 to 100 sends 0x0064
    // and writes "100" back.
    if (range && range->bottom <= range->top) {
        const long long clamped = std::clamp<long long>(value, range->bottom, range->top);
        if (clamped != value) {
            value = clamped;
            p.rewrite = true;
            p.text = QString::number(value);
        }
    }
    p.param = wrap16(value);
    return p;
}

LineEditParam lineEditDecimalParam(const QString &text, double scale,
                                   std::optional<DecimalRange> range)
{
    bool ok = false;
    double value = text.toDouble(&ok);
    // A NaN from the text is also replaced by 0, since clamp cannot order it.
    if (!ok || std::isnan(value))
        value = 0.0;
    LineEditParam p;
    if (range && range->bottom <= range->top) {
        const double clamped = std::clamp(value, range->bottom, range->top);
        if (clamped != value) {
            value = clamped;
            p.rewrite = true;
            p.text = QString::number(value, 'f', std::max(0, range->decimals));
        }
    }
    p.param = scaledParam(value, scale);
    return p;
}

unsigned short comboParam(int index, int base)
{
    // Added in 64 bits so no int sum overflows; an empty combo box's index -1 with base 0 sends
    // 0xFFFF.
    return wrap16(static_cast<long long>(base) + index);
}

unsigned short doubleSpinParam(double value, double scale)
{
    if (scale == 0.0)
        scale = 1.0;
    return scaledParam(value, scale);
}

unsigned short spinParam(int value)
{
    return wrap16(value);
}

unsigned short hexFieldValue(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    const qulonglong value = t.toULongLong(&ok, 16);
    return ok ? static_cast<unsigned short>(value & 0xFFFFu) : 0;
}
