#pragma once

class AlarmClips;
class AlarmDesk;
class RoiModel;

#include "AlarmTrackFile.h"

// What ties the alarm clips to the rest of the console:
// - the desk's raises and clears drive the clips; each raise row of the
//   journal gets the clip that holds it, and a clip that ended by itself or
//   was deleted by retention is journalled (kind "clip");
// - a clip's track names the areas as the region editor holds them.
void linkAlarmClips(AlarmDesk &desk, AlarmClips &clips);

// The enabled areas of the region editor's rows, in camera pixels, with the
// camera's frame size: the header of a clip's temperature track.
AlarmTrackFile::Header alarmTrackHeader(const RoiModel &regions);
