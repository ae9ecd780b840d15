/*
 * Chooses a tile's decode rate: every picture when alarmed or opened.
 */
#include "PictureRate.h"

PictureRate pictureRate(bool cameraInAlarm, bool opened)
{
    return cameraInAlarm || opened ? PictureRate::EveryPicture : PictureRate::KeyFramesOnly;
}
