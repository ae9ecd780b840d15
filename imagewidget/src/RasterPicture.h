#pragma once

#include "BilinearResizer.h"

#include <QRectF>

class QPainter;
class QPixmap;
class QRegion;

// The software path's picture: draws a display's pixmap scaled into the
// raster image a painter paints on (a widget's backing store) with the
// project's resizer, writing the pixels directly. It samples as the OpenGL
// path's texture does, so both paths put the same picture on screen:
// the pixels whose centres lie in the target rectangle are drawn, each from
// the source position under its centre, clamped to the edge pixels;
// bilinear or nearest as the painter's SmoothPixmapTransform hint says.
//
// One per display (it keeps the resizer's tables between frames).
class RasterPicture
{
public:
    // Draws `pixmap` stretched to `target` (logical coordinates of the
    // painter), mirrored as asked, limited to `area`. False, with nothing
    // drawn, where it cannot write directly (a painter that is not on a
    // 32-bit raster image at a plain offset, a picture with transparent
    // pixels, opacity or a composition mode in effect): the caller then
    // draws with the painter.
    bool draw(QPainter& painter, const QPixmap& pixmap, const QRectF& target, const QRegion& area, bool mirrorX,
              bool mirrorY);

    // The pixels a target rectangle covers: those whose centres lie in it.
    static QRect coveredPixels(const QRectF& target);

private:
    BilinearResizer resizer;
};
