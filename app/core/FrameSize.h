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
