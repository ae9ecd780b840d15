#pragma once

// How much of a camera's stream a site tile decodes. An idle tile decodes
// key frames only (about one picture a second, a fraction of the cost); a
// camera in alarm, or the tile the operator opened, every picture.
enum class PictureRate { KeyFramesOnly, EveryPicture };

PictureRate pictureRate(bool cameraInAlarm, bool opened);
