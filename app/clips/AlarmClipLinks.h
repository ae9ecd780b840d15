#pragma once

class AlarmClips;
class AlarmDesk;
class RoiModel;

#include "AlarmTrackFile.h"

// What ties the alarm clips to the rest of the console:
// - the desk's raises and clears drive the clips, after everyone else has
//   heard of them; each raise row of the journal gets the clip that holds
//   it; a clip that ended by itself or was cut by Connect, one that never
//   held a picture (its raise rows lose their link) and one deleted by
//   retention are journalled (kind "clip");
// - a clip's track names the areas as the region editor holds them.
void linkAlarmClips(AlarmDesk &desk, AlarmClips &clips);

// The enabled areas of the region editor's rows, in camera pixels, with the
// camera's frame size: the header of a clip's temperature track.
AlarmTrackFile::Header alarmTrackHeader(const RoiModel &regions);
