#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Names of alarm clips and their temperature tracks. Each clip is a pair in
// the folder "alarms" under the save folder:
//   ALARM_<yyMMdd_HHmmss>_area<n>.mp4   the video, from before the raise
//   ALARM_<yyMMdd_HHmmss>_area<n>.tsv   its temperature track
// named after the local time of the raise that started it and that area
// (0 ... 9, as in "areaAlarm<n>"). Retention deletes only names of exactly
// this form, so a recording or snapshot put into the folder is never touched.
namespace AlarmClipFiles {

constexpr const char *FolderName = "alarms";
constexpr const char *VideoSuffix = "mp4";
constexpr const char *TrackSuffix = "tsv";

// "<save folder>/alarms"; an empty save folder is the working directory.
QString folder(const QString &saveFolder);
// "ALARM_260314_020304_area3" (no suffix).
QString baseName(const QDateTime &raised, int area);

struct Parsed
{
    QDateTime raised;   // local time, to the second
    int area = -1;
    QString suffix;     // "mp4" or "tsv"
};
// The parts of a clip's or track's file name (no folder); nothing for any
// other name, a valid-looking one with an impossible date included.
std::optional<Parsed> parse(const QString &fileName);

// The track that belongs to a clip (same folder, same name, ".tsv").
QString trackPathFor(const QString &videoPath);

} // namespace AlarmClipFiles
