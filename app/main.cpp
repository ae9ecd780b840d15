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
    QApplication app(argc, argv);
    return runSorvik(app, app.arguments());
}
