/*
 * Wires an alarm desk to its alarm clips and builds a clip track's header from the region model.
 * The desk's raises and clears reach the clips through queued connections. The clips' signals come
 * back to attach or detach a clip on the journal's raise rows, or to write "clip" rows. The desk
 * may have no journal, in which case all of that is skipped.
 */
#include "AlarmClipLinks.h"

#include "AlarmClipFiles.h"
#include "AlarmClips.h"
#include "AlarmDesk.h"
#include "AlarmJournal.h"
#include "RoiModel.h"

#include <QFileInfo>

namespace {

// A clip's own rows in the journal.
const char *const KIND_CLIP = "clip";

// Records one "clip" row stamped in UTC, or does nothing when the desk has no journal.
void journalClip(AlarmDesk &desk, const QString &path, const QString &detail)
{
    AlarmJournal *journal = desk.journal();
    if (!journal)
        return;
    AlarmJournal::Entry entry;
    entry.time = QDateTime::currentDateTimeUtc();
    entry.kind = QLatin1String(KIND_CLIP);
    // The area comes from the clip's file name; if the name does not parse, the row carries no
    // area.
    if (const auto parsed = AlarmClipFiles::parse(QFileInfo(path).fileName()))
        entry.area = parsed->area;
    entry.detail = detail;
    journal->record(entry);
}

} // namespace

void linkAlarmClips(AlarmDesk &desk, AlarmClips &clips)
{
    // Queued: everyone else who hears of a raise (the sound, the banner, the
    // panel, MQTT, D-Bus) hears of it first; the clip's work comes after.
    // The clear is queued as well, so it never overtakes its raise.
    QObject::connect(
        &desk, &AlarmDesk::alarmRaised, &clips,
        [&clips](int area, const QDateTime &time, int, double) { clips.alarmRaised(area, time); }, Qt::QueuedConnection);
    QObject::connect(
        &desk, &AlarmDesk::alarmCleared, &clips, [&clips](int area, const QDateTime &, int, double) { clips.alarmCleared(area); },
        Qt::QueuedConnection);
    // Attaches the path to the journal's raise row with this area and raise time.
    QObject::connect(&clips, &AlarmClips::clipForRaise, &desk,
                     [&desk](int area, const QDateTime &raisedAt, const QString &path) {
                         if (AlarmJournal *journal = desk.journal())
                             journal->attachClip(area, raisedAt, path);
                     });
    QObject::connect(&clips, &AlarmClips::clipFinished, &desk, [&desk](const QString &path, const QString &reason) {
        // An empty reason means the clip ended normally, and that leaves no row; only a cut or a
        // clip that ended by itself is journalled.
        if (!reason.isEmpty())
            journalClip(desk, path, QStringLiteral("ended %1 (%2)").arg(path, reason));
    });
    // The empty clip's row is written, then every raise row that links this path loses the link.
    QObject::connect(&clips, &AlarmClips::clipEmpty, &desk, [&desk](const QString &path) {
        journalClip(desk, path, QStringLiteral("empty %1 (no picture was written; the file is removed)").arg(path));
        if (AlarmJournal *journal = desk.journal())
            journal->detachClip(path);
    });
    QObject::connect(&clips, &AlarmClips::clipDeleted, &desk, [&desk](const QString &path, const QString &why) {
        journalClip(desk, path, QStringLiteral("deleted %1 (%2)").arg(path, why));
    });
}

AlarmTrackFile::Header alarmTrackHeader(const RoiModel &regions)
{
    AlarmTrackFile::Header header;
    header.frame = QSize(regions.frameWidth(), regions.frameHeight());
    // Only enabled rows become areas, each keeping its row number, so the numbers in header.areas
    // can skip values.
    for (int row = 0; row < kAreaCount; ++row) {
        if (!regions.isEnabled(row))
            continue;
        AlarmTrackFile::Area area;
        area.area = row;
        area.rect = regions.rowRect(row);
        area.condition = regions.row(row).condition;
        area.threshold = regions.temperature(row);
        header.areas << area;
    }
    return header;
}
