/*
 * Builds and reads the file names of alarm clips and their tracks. baseName and parse mirror each
 * other: the raise time is written with a two-digit year and read back as 20yy, and the area as
 * one digit. parse rejects any other name, so code that deletes clips can skip files it did not
 * name. folder and trackPathFor only join paths; neither touches the disk.
 */
#include "AlarmClipFiles.h"

#include "SaveFileName.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace AlarmClipFiles {

namespace {
const char *const TimeFormat = "yyMMdd_HHmmss";
} // namespace

QString folder(const QString &saveFolder)
{
    return saveFilePath(saveFolder, QString::fromLatin1(FolderName));
}

QString baseName(const QDateTime &raised, int area)
{
    // With TimeFormat, area 3 raised at 02:03:04 on 14 March 2026 gives
    // "ALARM_260314_020304_area3"; an area of 10 or more would write two digits, which parse below
    // does not accept.
    return QStringLiteral("ALARM_%1_area%2").arg(raised.toString(QLatin1String(TimeFormat))).arg(area);
}

std::optional<Parsed> parse(const QString &fileName)
{
    // Anchored at both ends, so only a whole name matches: one area digit, and only the suffixes
    // mp4 or tsv. Built once, on the first call.
    static const QRegularExpression pattern(
        QStringLiteral("^ALARM_(\\d{6}_\\d{6})_area(\\d)\\.(mp4|tsv)$"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    // Two-digit years are this century's ("yy" alone would read 1900 + yy).
    QDateTime raised = QDateTime::fromString(QStringLiteral("20") + m.captured(1),
                                             QStringLiteral("yyyyMMdd_HHmmss"));
    // Well-formed digits can still be an impossible time, such as month 13, and these give no
    // result.
    if (!raised.isValid())
        return std::nullopt;
    Parsed parsed;
    parsed.raised = raised;
    parsed.area = m.captured(2).toInt();
    parsed.suffix = m.captured(3);
    return parsed;
}

QString trackPathFor(const QString &videoPath)
{
    const QFileInfo info(videoPath);
    // completeBaseName drops only the last suffix, so "ALARM_260314_020304_area3.mp4" becomes the
    // same name with ".tsv", in the same folder.
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + QLatin1String(TrackSuffix));
}

} // namespace AlarmClipFiles
