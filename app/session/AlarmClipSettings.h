#pragma once

class QSettings;

// Alarm clips as "Sorvik.ini" sets them up. A missing, unreadable or
// out-of-range value gives its default (out of range: the nearest limit).
//
//   AlarmClips           true   clips at all; false: no clip and no pre-event ring
//   AlarmPreSeconds      10     seconds kept before the raise (0: the clip starts at the raise)
//   AlarmBufferMiB       64     the pre-event ring's memory bound
//   AlarmPostSeconds     10     seconds after the last clear
//   AlarmClipMaxMinutes  10     longest clip
//   AlarmKeepGiB         5      the clip folder's quota (0: none)
//   AlarmKeepDays        30     age limit of clips (0: none)
struct AlarmClipSettings
{
    static constexpr const char *ENABLED_KEY = "AlarmClips";
    static constexpr const char *PRE_SECONDS_KEY = "AlarmPreSeconds";
    static constexpr const char *BUFFER_MIB_KEY = "AlarmBufferMiB";
    static constexpr const char *POST_SECONDS_KEY = "AlarmPostSeconds";
    static constexpr const char *MAX_MINUTES_KEY = "AlarmClipMaxMinutes";
    static constexpr const char *KEEP_GIB_KEY = "AlarmKeepGiB";
    static constexpr const char *KEEP_DAYS_KEY = "AlarmKeepDays";

    bool enabled = true;
    double preSeconds = 10.0;     // 0 ... 120
    int bufferMiB = 64;           // 1 ... 1024
    double postSeconds = 10.0;    // 0 ... 600
    double maxMinutes = 10.0;     // 0.1 ... 600
    double keepGiB = 5.0;         // 0 ... 1000000
    int keepDays = 30;            // 0 ... 36500

    static AlarmClipSettings load(const QSettings &settings);

    long long bufferBytes() const { return (long long)bufferMiB << 20; }
    long long keepBytes() const { return (long long)(keepGiB * double(1LL << 30)); }
};
