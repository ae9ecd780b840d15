/*
 * Reads the alarm clip settings from an ini file into an AlarmClipSettings. Each number falls back
 * to its default when missing or unreadable, and is clamped to its range otherwise.
 */
#include "AlarmClipSettings.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// Returns fallback when the value is missing, is not a number, or is NaN or infinite. Any other
// value is clamped; for example, AlarmPreSeconds = 500 gives 120.
double number(const QSettings &settings, const char *key, double fallback, double low, double high)
{
    bool ok = false;
    const double value = settings.value(QLatin1String(key)).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return fallback;
    return std::clamp(value, low, high);
}

} // namespace

AlarmClipSettings AlarmClipSettings::load(const QSettings &settings)
{
    AlarmClipSettings s;
    const QVariant enabled = settings.value(QLatin1String(ENABLED_KEY));
    if (enabled.isValid()) {
        const QString text = enabled.toString().trimmed().toLower();
        // Only these four words turn clips off, in any case and with surrounding spaces. Any other
        // text, such as "maybe", leaves them on.
        if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no")
            || text == QLatin1String("off"))
            s.enabled = false;
    }
    s.preSeconds = number(settings, PRE_SECONDS_KEY, s.preSeconds, 0.0, 120.0);
    // Whole-number settings are rounded after clamping, half away from zero. For example, 2.5 MiB
    // gives 3.
    s.bufferMiB = int(std::lround(number(settings, BUFFER_MIB_KEY, s.bufferMiB, 1.0, 1024.0)));
    s.postSeconds = number(settings, POST_SECONDS_KEY, s.postSeconds, 0.0, 600.0);
    s.maxMinutes = number(settings, MAX_MINUTES_KEY, s.maxMinutes, 0.1, 600.0);
    s.keepGiB = number(settings, KEEP_GIB_KEY, s.keepGiB, 0.0, 1000000.0);
    s.keepDays = int(std::lround(number(settings, KEEP_DAYS_KEY, s.keepDays, 0.0, 36500.0)));
    return s;
}
