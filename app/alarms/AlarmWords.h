#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstdint>

#include "AlarmTracker.h"

// The words the alarm desk uses, in one place: what the operator reads on
// the panel, in the banner and the notification (translated), and the fixed
// words of the automation interfaces and the journal (never translated:
// scripts read them).
class AlarmWords
{
    Q_DECLARE_TR_FUNCTIONS(AlarmWords)

public:
    // Operator's words: "Normal", "Active", "Active, acknowledged", "Cleared,
    // unacknowledged", "Unknown" (and "Unknown, unacknowledged" while a raise
    // still waits for acknowledgement).
    static QString stateText(const AlarmTracker::Area &area);
    // Fixed words: "normal", "active", "cleared", "unknown".
    static QString stateWord(AlarmTracker::State state);
    // Fixed words: "over", "under", empty for none.
    static QString conditionWord(AlarmTracker::Condition condition);
    // "over 120.0 °C", "under 5.0 °C", empty for none.
    static QString conditionText(AlarmTracker::Condition condition, double threshold);
    // "134.2 °C"; "-" for none (NaN).
    static QString temperatureText(double degrees);
    // "Area 3"
    static QString areaName(int area);
    // The local time of day of a UTC time in ms since 1970, "14:02:11".
    static QString clockText(int64_t utcMs);
    // "2026-12-14T14:02:11.123Z"; empty for -1.
    static QString isoUtc(int64_t utcMs);
    // The time isoUtc wrote, exactly in that form; -1 for any other text.
    static int64_t fromIsoUtc(const QString &text);

    // The status bar's banner while some raise waits for acknowledgement, the
    // newest first: "ALARM Area 3 over 120.0 °C - peak 134.2 °C since
    // 14:02:11 (2 more)"; empty when every alarm was acknowledged.
    static QString bannerText(const AlarmTracker &tracker);
    // One alarm as the banner and the notification tell it (without "ALARM"
    // and the count): "Area 3 over 120.0 °C - peak 134.2 °C since 14:02:11",
    // followed by ", cleared 14:02:40" or ", now unknown" where so.
    static QString alarmSentence(const AlarmTracker::Area &area);
};
