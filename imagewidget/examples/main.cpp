// tarn-imageviewer: shows an image file in a TarnImageDisplay.
//   tarn-imageviewer [image file]

#include "ViewerWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ViewerWindow window;
    window.show();
    const QStringList args = app.arguments();
    if (args.size() > 1)
        window.openFile(args.at(1));
    return app.exec();
}
