#include "ProgramStart.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Sorvik"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SORVIK_VERSION));
    // Help, version and a bad command line need no display.
    if (commandLineNeedsNoWindow(argc, argv)) {
        QCoreApplication app(argc, argv);
        return answerCommandLine(app);
    }
    // The station draws nothing and needs no display either.
    if (commandLineRunsStation(argc, argv)) {
        QCoreApplication app(argc, argv);
        return runStation(app, app.arguments());
    }
    // Windows are plain raster surfaces: on X11 a window able to hold
    // OpenGL widgets loads the OpenGL driver when it is made, and a software
    // rasterizer's driver costs tens of MiB that a picture drawn in software
    // never uses. The live picture's OpenGL path draws into a window of its
    // own, and the temperature graph's window asks for OpenGL itself.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    return runSorvik(app, app.arguments());
}
