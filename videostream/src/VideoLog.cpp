/*
 * Defines both categories; per-picture lines show only from warning level up.
 */
#include "VideoLog.h"

Q_LOGGING_CATEGORY(lcVideo, "sorvik.video")
Q_LOGGING_CATEGORY(lcVideoFrames, "sorvik.video.frames", QtWarningMsg)
