#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

// Reads the OpenGL renderer this machine gives a display: runs the helper
// program tarn-glprobe (in the folder TARN_GLPROBE_RELDIR beside the
// library) once per process. A helper rather than a context of our own:
// making one would load the GL driver into the program for good, and a
// software rasterizer's driver brings tens of MiB of compiler code that a
// display drawing in software never needs.
//
// Nobody waits for it: the helper runs beside the event loop, and answered()
// comes once it printed the renderer, failed, or gave no answer in time.
// Until then displays draw in software (TarnImageDisplay).
//
// GUI thread only.
class RendererProbe : public QObject
{
    Q_OBJECT

public:
    // The process's probe, for its signal.
    static RendererProbe* instance();
    // Starts the helper unless it ran or runs; returns at once.
    static void start();
    // Whether the helper has answered (or failed, or was given up).
    static bool done();
    // The renderer (GL_RENDERER), or empty with `error` saying why none was
    // read. Never waits: empty with an empty error until done().
    static QString renderer(QString* error);
    // Where the helper is expected; the environment variable TARN_GLPROBE
    // names another.
    static QString helperPath();
    // The environment the helper runs in: this program's, without the
    // settings that join a Qt program to the accessibility bus. The helper
    // shows nothing a screen reader could read, and joining that bus is
    // what could keep it from answering.
    static QProcessEnvironment helperEnvironment(const QProcessEnvironment& program);

signals:
    // Once per run of the helper, when done() turns true.
    void answered();

private:
    RendererProbe() = default;
};
