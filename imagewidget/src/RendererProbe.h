#pragma once

#include <QString>

// Reads the OpenGL renderer this machine gives a display: runs the helper
// program tarn-glprobe (in the folder TARN_GLPROBE_RELDIR beside the
// library) once per process. A helper rather than a context of our own:
// making one would load the GL driver into the program for good, and a
// software rasterizer's driver brings tens of MiB of compiler code that a
// display drawing in software never needs.
//
// GUI thread only.
class RendererProbe
{
public:
    // Starts the helper unless it ran or runs; returns at once.
    static void start();
    // The renderer (GL_RENDERER), or empty with `error` saying why none was
    // read. Starts the helper if needed and waits for it (at most 10 s).
    static QString renderer(QString* error);
    // Where the helper is expected.
    static QString helperPath();
};
