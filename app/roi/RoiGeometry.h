#pragma once

#include <QRect>
#include <QSize>

// Conversions between camera pixels (the frame size) and the pixels of the
// picture the region editor shows (the size of the image last handed to the
// main display). Each corner is converted on its own, each axis with its own
// ratio, and the rectangle rebuilt from the two corners (inclusive edges).
// A non-positive size on either side returns the rectangle unchanged.

// Camera to display: d = trunc(c * display / camera + 0.5).
QRect toDisplayRect(const QRect &camera, QSize cameraSize, QSize displaySize);

// Display to camera: c = trunc(d * camera / display), no rounding term, so a
// display pixel always maps into the camera pixel it lies in.
QRect toCameraRect(const QRect &display, QSize cameraSize, QSize displaySize);
