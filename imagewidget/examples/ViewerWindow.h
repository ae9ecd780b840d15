#pragma once

#include <QMainWindow>

class QLabel;
class TarnImageDisplay;

// A small image viewer built on TarnImageDisplay: open a file, switch fit
// modes, rotate, mirror/flip and pick a selection mode; the status bar shows
// the pixel under the cursor, the selection and the zoom.
class ViewerWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit ViewerWindow(QWidget* parent = nullptr);

    bool openFile(const QString& fileName);

private slots:
    void slotOpen();
    void slotPixelInfo(QPoint pt, unsigned int uColor);
    void slotSelRect(QRect rect);
    void slotSelLine(QPoint ptStart, QPoint ptEnd);
    void slotZoom(double dZoom);

private:
    void buildMenus();

    TarnImageDisplay* display;
    QLabel* pixelLabel;
    QLabel* selectionLabel;
    QLabel* zoomLabel;
    double rotation = 0.0;
};
