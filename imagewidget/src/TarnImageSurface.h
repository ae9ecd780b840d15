#pragma once

#include <QOpenGLWindow>

class TarnImageDisplay;
class QMouseEvent;
class QWheelEvent;

// The native OpenGL window a TarnImageDisplay draws into. It sits in a window
// container that covers the display, so a new picture is drawn and presented
// in the display's own part of the screen: the rest of the top-level window is
// neither composed again nor pushed to the display server for every frame, as
// it would be for an OpenGL widget that renders into a texture.
//
// Painting calls back into the display (initializeGL, paintGL, then its
// paintEvent with a painter on this window); mouse and wheel input is handed
// to the display as widget events, so both see exactly what a plain widget
// would.
class TarnImageSurface : public QOpenGLWindow
{
    Q_OBJECT

public:
    explicit TarnImageSurface(TarnImageDisplay* display);

    // True while the display paints on this window.
    bool painting() const { return inPaint; }
    // Draws and presents at once when the window is exposed, instead of
    // waiting for the platform's update tick; used for new pictures.
    void paintNow();

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void forwardMouse(QMouseEvent* e);

    TarnImageDisplay* display;
    bool inPaint = false;
};
