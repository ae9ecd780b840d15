#pragma once

#include <atomic>

// Process-wide picture sizes.
//
// realWidth/realHeight: the camera's frame size, chosen in the frame-size
// dialog before the main window exists (640 x 480 unless chosen otherwise).
// Written only by that dialog, read on the GUI thread.
//
// displayWidth/displayHeight: the size of the image last handed to the main
// display (twice the frame size once a frame has arrived; 1280 x 720 before).
// Written by the frame callback on the video thread and read on the GUI
// thread, hence atomic (each value is read and written whole).
extern int realWidth;
extern int realHeight;
extern std::atomic<int> displayWidth;
extern std::atomic<int> displayHeight;

class QString;

// Frame sides outside this range are refused: the live picture is shown at
// twice the frame size and the display buffer is sized for that.
constexpr int FRAME_SIDE_MIN = 16;
constexpr int FRAME_SIDE_MAX = 2048;

// One side of a frame size as typed: true and the value when it is a decimal
// integer (surrounding blanks allowed) within FRAME_SIDE_MIN..FRAME_SIDE_MAX.
bool parseFrameSide(const QString &text, int *value);
// "WxH" (or "WXH"), both sides as parseFrameSide takes them.
bool parseFrameSize(const QString &text, int *width, int *height);
